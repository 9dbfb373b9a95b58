/*
 * Serves profile calls by reading the whole file afresh, decoding it into UTF-16 lines and
 * searching those; no text is kept between calls. Reads pass through Load under a shared lock,
 * then a search or list builder, and end in CopyValue or CopyList. Writes give Update a lambda
 * that edits the lines, and one exclusive lock spans the read, the edit and the write-back. The
 * narrow functions widen their arguments, call the wide ones and narrow text results again.
 */
#include "win32/inifile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/path_map.h"
#include "win32/shell_folder.h"
#include "win32/text_buffer.h"

namespace {

// Decode picks the value from the byte-order mark and Encode puts the same mark back; Ansi also
// stands for a file with no recognised mark.
enum class Encoding { Ansi, Utf8Bom, Utf16Le };

// One file's lines as text, with the encoding to write them back in.
struct IniText {
  Encoding encoding = Encoding::Ansi;
  // Lines are held without their terminators. Encode ends each one with CR LF, so a file with bare
  // LF ends, or none after its last line, changes there when rewritten.
  std::vector<std::u16string> lines;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

// ASCII letters only. GetPrivateProfileIntW also relies on this to turn the hex digits a-f into
// A-F.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  // The ASCII fold settles the common case; the library comparison is asked only about characters
  // that still differ.
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i]) && !win32::NamesEqualIgnoreCase(a.substr(i, 1), b.substr(i, 1)))
      return false;
  return true;
}

// A section header "[name]" gives its name; anything else gives nothing.
std::optional<std::u16string> SectionName(const std::u16string& line) {
  std::u16string t = Trim(line);
  if (t.empty() || t[0] != u'[') return std::nullopt;
  // A missing "]" is tolerated: "[Main" gives "Main". In "[Main] x" the bracket is at 5, so
  // substr(1, 4) gives "Main" and the rest is ignored. "[]" gives an empty name, which still
  // counts as a header and ends the section before it.
  size_t close = t.find(u']');
  return Trim(std::u16string_view(t).substr(1, close == std::u16string::npos ? std::u16string::npos
                                                                              : close - 1));
}

// A "key=value" line gives its key and value (both trimmed); comments and other lines nothing.
bool KeyLine(const std::u16string& line, std::u16string& key, std::u16string& value) {
  std::u16string t = Trim(line);
  if (t.empty() || t[0] == u';' || t[0] == u'[') return false;
  // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c". Without one the
  // line is no key, and key and value are left as they were.
  size_t eq = t.find(u'=');
  if (eq == std::u16string::npos) return false;
  key = Trim(std::u16string_view(t).substr(0, eq));
  value = Trim(std::u16string_view(t).substr(eq + 1));
  return true;
}

// Where the lines of the first section named app lie: [begin, end) after its header.
struct SectionRange {
  // Deleting a section erases from header to end; replacing its lines erases only from begin to
  // end. The indexes hold only until lines are inserted or removed.
  size_t header = 0, begin = 0, end = 0;
};

std::optional<SectionRange> FindSection(const IniText& ini, std::u16string_view app) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    auto name = SectionName(ini.lines[i]);
    if (!name || !SameName(*name, app)) continue;
    // The range starts empty and grows to the next header of whatever name, or to the end of the
    // file. A header on the last line leaves begin equal to end.
    SectionRange r{i, i + 1, i + 1};
    while (r.end < ini.lines.size() && !SectionName(ini.lines[r.end])) ++r.end;
    return r;
  }
  return std::nullopt;
}

// Gives the index of the first matching line within the range; a later duplicate is not seen. The
// value is stored only on a match.
std::optional<size_t> FindKey(const IniText& ini, const SectionRange& r, std::u16string_view key,
                              std::u16string* value = nullptr) {
  std::u16string k, v;
  for (size_t i = r.begin; i < r.end; ++i) {
    if (KeyLine(ini.lines[i], k, v) && SameName(k, key)) {
      if (value) *value = v;
      return i;
    }
  }
  return std::nullopt;
}

IniText Decode(const std::string& bytes) {
  IniText ini;
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    ini.encoding = Encoding::Utf16Le;
    // Starts after the mark and joins the low byte with the high one: AC 20 becomes 0x20AC. The
    // bytes go through unsigned char because a negative char would set the upper bits. An odd last
    // byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    ini.encoding = Encoding::Utf8Bom;
    // The mark is cut off first; left in, it would stand before the first "[" and hide that header
    // from SectionName.
    text = win32::MultiByteToWide(std::string_view(bytes).substr(3), 65001);
  } else {
    text = win32::MultiByteToWide(bytes, CP_ACP);
  }
  // For "a\r\nb" the LF is at 2 and the cut at 1, giving "a"; the next search starts at 3 and
  // gives "b". A line end at the very end of the text adds no empty line, because start then
  // equals the size.
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find(u'\n', start);
    size_t end = nl == std::u16string::npos ? text.size() : nl;
    size_t cut = (end > start && text[end - 1] == u'\r') ? end - 1 : end;
    ini.lines.emplace_back(text.substr(start, cut - start));
    if (nl == std::u16string::npos) break;
    start = nl + 1;
  }
  return ini;
}

std::string Encode(const IniText& ini) {
  std::u16string text;
  for (const auto& l : ini.lines) {
    text += l;
    text += u"\r\n";
  }
  switch (ini.encoding) {
    case Encoding::Utf16Le: {
      std::string out("\xFF\xFE", 2);
      for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
      }
      return out;
    }
    case Encoding::Utf8Bom:
      return "\xEF\xBB\xBF" + win32::WideToMultiByte(text, 65001);
    case Encoding::Ansi:
      break;
  }
  return win32::WideToMultiByte(text, CP_ACP);
}

// The native path of an INI file; a bare file name lies in the Windows folder.
bool ResolveFile(LPCWSTR fileName, std::string& native) {
  if (!fileName || !*fileName) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::u16string name(fileName);
  // A separator or a colon marks a path: "app.ini" goes to the Windows folder, while "C:app.ini"
  // is mapped as given.
  if (name.find_first_of(u"\\/:") == std::u16string::npos) {
    WCHAR dir[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_WINDOWS | CSIDL_FLAG_CREATE, nullptr, 0, dir)))
      return win32::Fail(ERROR_PATH_NOT_FOUND);
    name = std::u16string(dir) + u"\\" + name;
  }
  return win32::MapPath(name, native);
}

// An open INI file held under an advisory lock for the length of one call.
class LockedFile {
 public:
  // The constructor cannot report failure, so callers must test ok() before Read or Write. Opening
  // for writing creates a missing file, but not a missing folder.
  LockedFile(const std::string& path, bool forWrite) {
    fd_ = ::open(path.c_str(), forWrite ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC),
                 0666);
    if (fd_ < 0) return;
    // flock waits while another process holds a conflicting lock; a wait broken by a signal is
    // started again.
    while (::flock(fd_, forWrite ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  ~LockedFile() {
    // Closing the descriptor also gives up the lock, so there is no separate unlock.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time and end the lock early.
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool Read(std::string& bytes) {
    bytes.clear();
    char buf[8192];
    off_t at = 0;
    for (;;) {
      // Reading by explicit offset does not depend on the file position. A short read is simply
      // appended, and only a result of 0 means the end of the file.
      ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return true;
      bytes.append(buf, static_cast<size_t>(n));
      at += n;
    }
  }

  bool Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    // The cut comes last: when 40 bytes are rewritten as 30, the old last 10 would otherwise
    // remain. The file is overwritten in place rather than replaced, so processes waiting for its
    // lock are still waiting on the same file.
    return ::ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
  }

 private:
  int fd_ = -1;
};

// Reads the file; a missing file reads as empty and sets ERROR_FILE_NOT_FOUND.
std::optional<IniText> Load(LPCWSTR fileName) {
  std::string native;
  if (!ResolveFile(fileName, native)) return std::nullopt;
  LockedFile f(native, false);
  std::string bytes;
  if (!f.ok() || !f.Read(bytes)) {
    // Must directly follow the failed open or read, while errno still holds its cause.
    win32::FailFromErrno();
    return std::nullopt;
  }
  return Decode(bytes);
}

// Reads, changes and writes back the file under one exclusive lock.
template <class Change>
BOOL Update(LPCWSTR fileName, Change change) {
  std::string native;
  if (!ResolveFile(fileName, native)) return FALSE;
  // The lock is taken before the read. If two writers could both read the old text, the later
  // write would drop the key added by the earlier one.
  LockedFile f(native, true);
  std::string bytes;
  if (!f.ok() || !f.Read(bytes)) return win32::FailFromErrno();
  // The lambda edits ini and returns whether it changed something. Deleting an absent key
  // therefore succeeds without rewriting the file.
  IniText ini = Decode(bytes);
  if (!change(ini)) return TRUE;  // nothing to change
  if (!f.Write(Encode(ini))) return win32::FailFromErrno();
  return TRUE;
}

// Copies a single string with the truncation rule of the single-value form.
DWORD CopyValue(std::u16string_view v, LPWSTR out, DWORD size) {
  DWORD n = static_cast<DWORD>(win32::CopyToBuffer(out, size, v));
  return n;
}

// Copies a NUL-separated list ending in a double NUL; a list that does not fit is cut and the
// result is size - 2, as the list forms report it.
DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR out, DWORD size) {
  // A list needs room for two NULs. One character can take only an empty string, and with size 0
  // the buffer is not touched.
  if (size < 2) {
    if (size == 1) out[0] = 0;
    return 0;
  }
  std::u16string all;
  for (const auto& s : items) {
    all += s;
    all += u'\0';
  }
  // Each item already brings its NUL, so one more closes the list: "k1" and "k2" make 6
  // characters, need 7 and return 6. An empty list has no item NUL, hence the extra one below.
  if (all.size() + 1 <= size) {
    std::copy(all.begin(), all.end(), out);
    out[all.size()] = 0;
    if (all.empty()) out[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  // With size 5 the same list is cut to "k1" and its NUL, followed by two more NULs, and 3 is
  // returned. The cut may fall inside an item.
  std::copy_n(all.data(), size - 2, out);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

std::vector<std::u16string> SectionNames(const IniText& ini) {
  std::vector<std::u16string> names;
  // Names come in file order with duplicates kept, although a lookup by name reaches only the
  // first such section.
  for (const auto& l : ini.lines)
    if (auto n = SectionName(l)) names.push_back(*n);
  return names;
}

std::vector<std::u16string> Keys(const IniText& ini, std::u16string_view app) {
  std::vector<std::u16string> keys;
  if (auto r = FindSection(ini, app)) {
    std::u16string k, v;
    for (size_t i = r->begin; i < r->end; ++i)
      if (KeyLine(ini.lines[i], k, v)) keys.push_back(k);
  }
  return keys;
}

// A value written between matching quotes is returned without them.
std::u16string Unquote(std::u16string v) {
  // The length test keeps a lone quote, whose first and last character are the same one. Only one
  // pair is removed, and blanks inside it survive because trimming came earlier.
  if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0])
    return v.substr(1, v.size() - 2);
  return v;
}

std::u16string Widen(LPCSTR s) { return win32::MultiByteToWide(s, CP_ACP); }

// Holds the wide form of an optional narrow argument.
struct WideArg {
  // Keeps null apart from empty, since a null key asks for the key list while an empty one is a
  // name. The pointer from get() lives only as long as this object, so callers hold it in a local
  // variable.
  explicit WideArg(LPCSTR s) : present(s != nullptr), text(s ? Widen(s) : std::u16string()) {}
  LPCWSTR get() const { return present ? text.c_str() : nullptr; }
  bool present;
  std::u16string text;
};

// Narrows a wide result of wideLen characters (a list keeps its NUL separators) into a narrow
// buffer with the same truncation rules as the wide forms.
DWORD NarrowResult(const std::u16string& wide, DWORD wideLen, LPSTR out, DWORD size, bool list) {
  // The text is measured again after conversion, because a multi-byte code page can need more
  // bytes than there were characters.
  std::string narrow = win32::WideToMultiByte(std::u16string_view(wide.data(), wideLen), CP_ACP);
  if (!list) {
    DWORD n = static_cast<DWORD>(win32::CopyToBuffer(out, size, narrow));
    return n;
  }
  // Callers have already turned away size 0, so out[0] exists here.
  if (size < 2) {
    out[0] = 0;
    return 0;
  }
  // The content keeps its last separator when it fits whole; a cut list gets two NULs.
  DWORD n = narrow.size() + 1 <= size ? static_cast<DWORD>(narrow.size()) : size - 2;
  std::copy_n(narrow.data(), n, out);
  out[n] = 0;
  // A list cut by the wide call may end without a NUL of its own. With size 5 and n of 3, out[3]
  // and out[4] then close it.
  if (n + 1 < size) out[n + 1] = 0;
  return n;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  auto ini = Load(lpFileName);
  // Saved at once, because later calls could change the last error; it is set again just before
  // returning.
  DWORD err = ini ? ERROR_SUCCESS : GetLastError();
  IniText empty;
  // A file that could not be read is searched as one without lines, so the caller still gets the
  // default or an empty list.
  const IniText& text = ini ? *ini : empty;
  DWORD result;
  if (!lpAppName) {
    result = CopyList(SectionNames(text), lpReturnedString, nSize);
  } else if (!lpKeyName) {
    result = CopyList(Keys(text, lpAppName), lpReturnedString, nSize);
  } else {
    std::u16string value;
    auto r = FindSection(text, lpAppName);
    if (r && FindKey(text, *r, lpKeyName, &value)) {
      result = CopyValue(Unquote(value), lpReturnedString, nSize);
    } else {
      // Only trailing spaces go, not tabs, and quotes in a default are kept.
      std::u16string def = lpDefault ? std::u16string(lpDefault) : std::u16string();
      while (!def.empty() && def.back() == u' ') def.pop_back();
      result = CopyValue(def, lpReturnedString, nSize);
      // An error from Load is kept; a missing section or key in a readable file reports
      // ERROR_FILE_NOT_FOUND as well.
      if (err == ERROR_SUCCESS) err = ERROR_FILE_NOT_FOUND;
    }
  }
  SetLastError(err);
  return result;
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                LPCWSTR lpFileName) {
  if (!lpAppName && !lpKeyName && !lpString) return TRUE;  // flushing: nothing is cached
  if (!lpAppName) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::u16string app(lpAppName);
  return Update(lpFileName, [&](IniText& ini) {
    auto r = FindSection(ini, app);
    if (!lpKeyName) {  // delete the section
      if (!r) return false;
      // Comments and blank lines up to the next header go with the section.
      ini.lines.erase(ini.lines.begin() + r->header, ini.lines.begin() + r->end);
      return true;
    }
    std::u16string key(lpKeyName);
    if (!r) {
      if (!lpString) return false;
      ini.lines.push_back(u"[" + app + u"]");
      ini.lines.push_back(key + u"=" + lpString);
      return true;
    }
    std::u16string k, v;
    if (auto at = FindKey(ini, *r, key)) {
      if (!lpString) {
        ini.lines.erase(ini.lines.begin() + *at);
      } else {
        // Parsed again to recover the key as the file spells it: writing "A" over "a = 1" gives
        // "a=one", without the blanks around "=".
        KeyLine(ini.lines[*at], k, v);
        ini.lines[*at] = k + u"=" + lpString;
      }
      return true;
    }
    if (!lpString) return false;
    // For "[S1]", "a=1", "" and "[S2]", end is 3 and the blank line moves insert back to 2, so the
    // new key stands next to "a=1". The bound at begin keeps it below the header.
    size_t insert = r->end;  // after the last non-blank line of the section
    while (insert > r->begin && Trim(ini.lines[insert - 1]).empty()) --insert;
    ini.lines.insert(ini.lines.begin() + insert, key + u"=" + lpString);
    return true;
  });
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                           LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  WCHAR buf[64];
  // The empty default makes a missing key look like an empty value, and both give nDefault. Text
  // beyond 63 characters is not seen.
  GetPrivateProfileStringW(lpAppName, lpKeyName, u"", buf, 64, lpFileName);
  std::u16string_view s(buf);
  if (s.empty()) return static_cast<UINT>(nDefault);
  size_t i = 0;
  bool negative = false;
  if (s[i] == u'-' || s[i] == u'+') negative = s[i++] == u'-';
  unsigned long long v = 0;
  // "0x1F" is read as 1 * 16 + 15 = 31. Both loops stop at the first character that is no digit,
  // so "12abc" gives 12 and "abc" gives 0, not the default. The mask keeps the low 32 bits:
  // 4294967296 becomes 0.
  if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    // isxdigit is defined only for unsigned char values and EOF, so characters from 128 up are
    // passed as 0.
    for (i += 2; i < s.size() && std::isxdigit(static_cast<int>(s[i] < 128 ? s[i] : 0)); ++i)
      v = (v * 16 + (s[i] <= u'9' ? s[i] - u'0' : (Fold(s[i]) - u'A' + 10))) & 0xFFFFFFFFu;
  } else {
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = (v * 10 + (s[i] - u'0')) & 0xFFFFFFFFu;
  }
  // A negative value reads as zero.
  return negative ? 0u : static_cast<UINT>(v);
}

DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                LPCWSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  auto ini = Load(lpFileName);
  std::vector<std::u16string> lines;
  if (ini && lpAppName) {
    if (auto r = FindSection(*ini, lpAppName)) {
      for (size_t i = r->begin; i < r->end; ++i) {
        std::u16string t = Trim(ini->lines[i]);
        // Lines without "=" are kept, and so are quotes and the blanks around "=", unlike in the
        // single-value form.
        if (!t.empty() && t[0] != u';') lines.push_back(t);
      }
    }
  }
  return CopyList(lines, lpReturnedString, nSize);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName) return win32::Fail(ERROR_INVALID_PARAMETER);
  if (!lpString) return WritePrivateProfileStringW(lpAppName, nullptr, nullptr, lpFileName);
  std::vector<std::u16string> body;
  // The first empty string ends the list. A list that is empty from the start leaves the section
  // with its header alone, whereas null deletes it.
  for (LPCWSTR p = lpString; *p; p += std::char_traits<char16_t>::length(p) + 1) body.emplace_back(p);
  std::u16string app(lpAppName);
  return Update(lpFileName, [&](IniText& ini) {
    auto r = FindSection(ini, app);
    if (!r) {
      ini.lines.push_back(u"[" + app + u"]");
      ini.lines.insert(ini.lines.end(), body.begin(), body.end());
    } else {
      // Erasing from begin onwards leaves the header in place with its old spelling, and begin
      // stays valid for the insertion that follows.
      ini.lines.erase(ini.lines.begin() + r->begin, ini.lines.begin() + r->end);
      ini.lines.insert(ini.lines.begin() + r->begin, body.begin(), body.end());
    }
    return true;
  });
}

// Narrow forms: arguments and results pass through the ANSI code page.

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  WideArg app(lpAppName), key(lpKeyName), def(lpDefault), file(lpFileName);
  std::u16string wide(nSize + 2, u'\0');
  DWORD n = GetPrivateProfileStringW(app.get(), key.get(), def.get(), wide.data(), nSize,
                                     file.get());
  // Narrowing could change the last error, so the code from the wide call is saved and put back.
  DWORD err = GetLastError();
  DWORD r = NarrowResult(wide, n, lpReturnedString, nSize, !lpAppName || !lpKeyName);
  SetLastError(err);
  return r;
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName) {
  WideArg app(lpAppName), key(lpKeyName), value(lpString), file(lpFileName);
  return WritePrivateProfileStringW(app.get(), key.get(), value.get(), file.get());
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  WideArg app(lpAppName), key(lpKeyName), file(lpFileName);
  return GetPrivateProfileIntW(app.get(), key.get(), nDefault, file.get());
}

DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  WideArg app(lpAppName), file(lpFileName);
  std::u16string wide(nSize + 2, u'\0');
  DWORD n = GetPrivateProfileSectionW(app.get(), wide.data(), nSize, file.get());
  return NarrowResult(wide, n, lpReturnedString, nSize, true);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

BOOL WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
  WideArg app(lpAppName), file(lpFileName);
  // Null is passed on as null to delete the section; turned into an empty list it would only clear
  // the lines.
  if (!lpString) return WritePrivateProfileSectionW(app.get(), nullptr, file.get());
  std::u16string list;
  for (LPCSTR p = lpString; *p; p += std::char_traits<char>::length(p) + 1) {
    list += Widen(p);
    list += u'\0';
  }
  // Closes the list with the second NUL, at which the wide function stops reading.
  list += u'\0';
  return WritePrivateProfileSectionW(app.get(), list.c_str(), file.get());
}
