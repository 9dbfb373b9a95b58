/*
 * Wraps registry access in two key classes and adds operations on whole key trees. CKey works on a
 * path as given, while CAppKey puts the application root before it and adds reads that store a
 * default when no value can be had. The root is shared by the whole process behind a lock, and is
 * derived from the program's file name unless SetAppRoot has set one. Trees can be deleted,
 * exported to a text file and imported again, so the exporting and importing code must keep to one
 * line format.
 */
#include "uicommon/registry_keys.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "name_case.h"
#include "win32/module.h"
#include "win32/path_map.h"
#include "win32/resources.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

constexpr DWORD kRegKeyNameMax = 255;
constexpr DWORD kRegEnumKeyChars = 100;
constexpr DWORD kRegEnumValueBytes = 256;
constexpr DWORD kRegValueNameChars = 255;
constexpr std::size_t kRegAppRootMax = 259;
constexpr char16_t kRegMainProgramRoot[] = u"Zovaderoriviza";

std::mutex g_regAppRootLock;
// Empty means not yet known. Setting an empty root therefore makes the next GetAppRoot derive it
// again.
std::u16string g_regAppRoot;

std::u16string RegText(LPCTSTR s) { return s ? std::u16string(s) : std::u16string(); }

// The text of REG_SZ-like data: up to the first terminator.
std::u16string RegDataText(const std::vector<BYTE>& data) {
  // An odd last byte is dropped, so 7 bytes give 3 characters. Stored text need not end in a
  // terminator, and without one it is taken whole.
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  if (auto z = text.find(u'\0'); z != std::u16string::npos) text.resize(z);
  return text;
}

// Reads a value whole; false when it is missing.
bool RegReadValue(HKEY key, LPCTSTR name, DWORD& type, std::vector<BYTE>& data) {
  if (!key) return false;
  // The value can grow between asking for its size and reading it. ERROR_MORE_DATA then starts
  // another round, up to four in all.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    data.resize(size);
    DWORD got = size;
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, data.empty() ? nullptr : data.data(), &got);
    if (rc == ERROR_SUCCESS) {
      // The value may also have shrunk since its size was asked for, so only the bytes really read
      // are kept.
      data.resize(got);
      return true;
    }
    if (rc != ERROR_MORE_DATA) return false;
  }
  return false;
}

// The size includes the terminator, so "ab" is stored as 6 bytes. A null text is stored as an
// empty string.
bool RegWriteText(HKEY key, DWORD type, LPCTSTR text, LPCTSTR name) {
  if (!key) return false;
  const std::u16string t = RegText(text);
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(t.c_str()),
                        static_cast<DWORD>((t.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

bool RegWriteDword(HKEY key, DWORD value, LPCTSTR name) {
  if (!key) return false;
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS;
}

// GetAppRoot's text ends in a backslash, so the sub key can follow directly. A null sub key names
// the root itself.
std::u16string RegAppKeyName(LPCTSTR subKey) { return GetAppRoot().Str() + RegText(subKey); }

// The program's file name without directory and extension.
std::u16string RegProgramStem(LPCTSTR programPath) {
  std::u16string name = RegText(programPath);
  if (auto slash = name.find_last_of(u"\\/:"); slash != std::u16string::npos) name.erase(0, slash + 1);
  // Only the last dot cuts, so tool.v2.exe gives tool.v2.
  if (auto dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
  return name;
}

// The program's path; empty when it cannot be had.
std::u16string RegCurrentProgram() {
  WCHAR path[1024];
  const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  // A result that fills the buffer means the path was cut, and a cut path would give a wrong
  // program name.
  if (n == 0 || n >= 1024) return {};
  return std::u16string(path, n);
}

}  // namespace

// ---- CKey ----

void CKey::Close() {
  m_hKey.reset();
}

BOOL CKey::Create(HKEY root, LPCTSTR subKey) {
  // The former key is closed before the attempt, so after a failure the object holds no key at
  // all. Open does the same.
  Close();
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  m_hKey.reset(key);
  return TRUE;
}

BOOL CKey::Open(HKEY root, LPCTSTR subKey, REGSAM access) {
  Close();
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, access, &key) != ERROR_SUCCESS) return FALSE;
  m_hKey.reset(key);
  return TRUE;
}

// FALSE marks the end of the list, but also a key name of more than 100 characters. In both cases
// name is left empty.
BOOL CKey::EnumKey(DWORD index, CString& name) {
  name.Empty();
  if (!m_hKey) return FALSE;
  WCHAR buffer[kRegEnumKeyChars + 1];
  DWORD chars = kRegEnumKeyChars + 1;
  if (RegEnumKeyExW(m_hKey.get(), index, buffer, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return FALSE;
  name = CString(buffer, static_cast<int>(chars));
  return TRUE;
}

// Gives the data of the value at index, not its name, and reads it as text whatever its type. Data
// of more than 256 bytes gives FALSE.
BOOL CKey::EnumValueString(DWORD index, CString& text) {
  text.Empty();
  if (!m_hKey) return FALSE;
  WCHAR name[kRegValueNameChars + 1];
  DWORD nameChars = kRegValueNameChars + 1;
  std::vector<BYTE> data(kRegEnumValueBytes);
  DWORD size = kRegEnumValueBytes;
  DWORD type = 0;
  if (RegEnumValueW(m_hKey.get(), index, name, &nameChars, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    return FALSE;
  data.resize(size);
  text = CString(RegDataText(data));
  return TRUE;
}

// The index only supplies the value's name, and the data is then read by that name. number is
// unchanged on failure.
BOOL CKey::EnumValueDword(DWORD index, DWORD& number) {
  if (!m_hKey) return FALSE;
  WCHAR name[kRegValueNameChars + 1];
  DWORD nameChars = kRegValueNameChars + 1;
  if (RegEnumValueW(m_hKey.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return FALSE;
  // The whole value is read: a longer one gives its first 4 bytes.
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!RegReadValue(m_hKey.get(), name, type, data) || data.size() < 4) return FALSE;
  std::memcpy(&number, data.data(), 4);
  return TRUE;
}

// index is both the starting point and the result: on success it stands on the match, so a caller
// must add one before searching on. The comparison respects case, and an empty prefix matches any
// name. The first match decides, so if its data is not exactly 4 bytes the search ends with FALSE.
BOOL CKey::FindDwordByPrefix(DWORD& index, DWORD& number, LPCTSTR prefix) {
  if (!m_hKey) return FALSE;
  const std::u16string want = RegText(prefix);
  for (;; ++index) {
    WCHAR name[kRegValueNameChars + 1];
    DWORD nameChars = kRegValueNameChars + 1;
    if (RegEnumValueW(m_hKey.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return FALSE;
    // "Page12" cut to four characters equals the prefix "Page". A name shorter than the prefix
    // cannot match.
    if (std::u16string_view(name, nameChars).substr(0, want.size()) != want) continue;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!RegReadValue(m_hKey.get(), name, type, data) || data.size() != 4) return FALSE;
    std::memcpy(&number, data.data(), 4);
    return TRUE;
  }
}

// Returns TRUE even when no key is open, and the list is then empty.
BOOL CKey::EnumValueNames(CStringArray& names) {
  names.RemoveAll();
  if (!m_hKey) return TRUE;
  for (DWORD i = 0;; ++i) {
    WCHAR name[kRegValueNameChars + 1];
    DWORD nameChars = kRegValueNameChars + 1;
    if (RegEnumValueW(m_hKey.get(), i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.Add(CString(name, static_cast<int>(nameChars)));
  }
  return TRUE;
}

// The value's type is not checked: its bytes are read as UTF-16 text up to the first terminator.
// text is empty on failure.
BOOL CKey::GetString(CString& text, LPCTSTR name) {
  text.Empty();
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!RegReadValue(m_hKey.get(), name, type, data)) return FALSE;
  text = CString(RegDataText(data));
  return TRUE;
}

// size counts characters, and text is never cut: five characters need a size of 6. With less, the
// result is FALSE and the buffer stays as it was.
BOOL CKey::GetStringBuffer(LPTSTR buffer, DWORD size, LPCTSTR name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!buffer || size == 0 || !RegReadValue(m_hKey.get(), name, type, data)) return FALSE;
  const std::u16string text = RegDataText(data);
  if (text.size() + 1 > size) return FALSE;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return TRUE;
}

// The stored length must match exactly, so the buffer is either filled completely or not touched.
BOOL CKey::GetBinary(void* buffer, DWORD length, LPCTSTR name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!RegReadValue(m_hKey.get(), name, type, data) || data.size() != length) return FALSE;
  if (length) std::memcpy(buffer, data.data(), length);
  return TRUE;
}

// Data longer than 4 bytes gives its first 4. number is unchanged on failure.
BOOL CKey::GetDword(DWORD& number, LPCTSTR name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!RegReadValue(m_hKey.get(), name, type, data) || data.size() < 4) return FALSE;
  std::memcpy(&number, data.data(), 4);
  return TRUE;
}

BOOL CKey::SetExpandString(LPCTSTR text, LPCTSTR name) {
  return RegWriteText(m_hKey.get(), REG_EXPAND_SZ, text, name);
}

// The byte is stored as a full DWORD, which is the form GetFlagDefault reads back.
BOOL CKey::SetFlag(BYTE flag, LPCTSTR name) { return RegWriteDword(m_hKey.get(), flag, name); }

// ---- CAppKey ----

BOOL CAppKey::Create(HKEY root, LPCTSTR subKey) {
  // Keeps the sub key as the caller gave it, without the root, even if creating the key then
  // fails.
  m_strName = CString(RegText(subKey));
  const std::u16string full = RegAppKeyName(subKey);
  // The limit covers the root and the sub key together, so a long root leaves less room for the
  // sub key.
  if (full.size() > kRegKeyNameMax) {
    Close();
    return FALSE;
  }
  return CKey::Create(root, full.c_str());
}

BOOL CAppKey::Open(HKEY root, LPCTSTR subKey, REGSAM access) {
  m_strName = CString(RegText(subKey));
  const std::u16string full = RegAppKeyName(subKey);
  if (full.size() > kRegKeyNameMax) {
    // Closing here matches a failed CKey::Open, so an earlier key does not stay in use by mistake.
    Close();
    return FALSE;
  }
  return CKey::Open(root, full.c_str(), access);
}

BOOL CAppKey::SetString(LPCTSTR text, LPCTSTR name) { return RegWriteText(m_hKey.get(), REG_SZ, text, name); }

BOOL CAppKey::SetDword(DWORD number, LPCTSTR name) { return RegWriteDword(m_hKey.get(), number, name); }

BOOL CAppKey::SetBinary(const void* bytes, DWORD length, LPCTSTR name) {
  if (!m_hKey) return FALSE;
  return RegSetValueExW(m_hKey.get(), name, 0, REG_BINARY, static_cast<const BYTE*>(bytes), length) ==
         ERROR_SUCCESS;
}

// Always returns TRUE. When the value cannot be read, text gets the default, which is also written
// to the key so that later reads find it. A failed write is not reported.
BOOL CAppKey::GetStringDefault(CString& text, LPCTSTR defaultText, LPCTSTR name) {
  if (GetString(text, name)) return TRUE;
  text = CString(RegText(defaultText));
  SetString(text, name);
  return TRUE;
}

// GetStringBuffer also fails when the stored text does not fit, and the default then replaces that
// text in the registry too.
BOOL CAppKey::GetStringBufferDefault(LPTSTR buffer, DWORD size, LPCTSTR defaultText, LPCTSTR name) {
  if (GetStringBuffer(buffer, size, name)) return TRUE;
  if (!buffer || size == 0) return TRUE;
  const std::u16string def = RegText(defaultText);
  // Only the caller's copy is cut: with size 4 the default "black" arrives as "bla", while the key
  // receives the whole word.
  const std::size_t n = std::min<std::size_t>(def.size(), size - 1);
  std::memcpy(buffer, def.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
  SetString(def.c_str(), name);
  return TRUE;
}

BOOL CAppKey::GetStringDefaultRes(CString& text, UINT defaultId, LPCTSTR name) {
  CString def;
  def.LoadString(defaultId);
  return GetStringDefault(text, def, name);
}

// A stored value of another length counts as missing and is overwritten by the default. buffer and
// defaultBytes must each cover length bytes.
BOOL CAppKey::GetBinaryDefault(void* buffer, const void* defaultBytes, DWORD length, LPCTSTR name) {
  if (GetBinary(buffer, length, name)) return TRUE;
  SetBinary(defaultBytes, length, name);
  if (length) std::memcpy(buffer, defaultBytes, length);
  return TRUE;
}

// Callers cannot tell a stored value from the default. The write makes the default visible in the
// registry after the first read.
DWORD CAppKey::GetDwordDefault(DWORD defaultValue, LPCTSTR name) {
  DWORD value = 0;
  if (GetDword(value, name)) return value;
  SetDword(defaultValue, name);
  return defaultValue;
}

BOOL CAppKey::GetFlagDefault(BYTE defaultFlag, LPCTSTR name) {
  return GetDwordDefault(defaultFlag, name) != 0;
}

// ---- application root ----

CString DeriveAppRoot(LPCTSTR programPath) {
  std::u16string stem = RegProgramStem(programPath);
  // A path that gives no stem, such as an empty one, still has to lead to a usable key. The main
  // program is recognised in any mix of ASCII case and gets its own fixed name.
  if (stem.empty()) stem = u"NoName";
  else if (uicommon_detail::AsciiLower(stem) == u"veldra") stem = kRegMainProgramRoot;
  return CString(u"Software\\Vantorel AG\\" + stem + u"\\");
}

void SetAppRoot(LPCTSTR root) {
  std::u16string r = RegText(root);
  // Cut before the backslash is added, so a long root still ends in one.
  if (r.size() > kRegAppRootMax) r.resize(kRegAppRootMax);
  if (!r.empty() && r.back() != u'\\') {
    // At the limit the last character makes way for the backslash: 259 characters without one
    // become 258 plus the backslash, again 259.
    if (r.size() == kRegAppRootMax) r.pop_back();
    r += u'\\';
  }
  std::lock_guard lock(g_regAppRootLock);
  g_regAppRoot = r;
}

CString GetAppRoot() {
  std::lock_guard lock(g_regAppRootLock);
  // Deriving under the lock means that threads asking at the same time all get the same root.
  // Callers receive their own copy and need no lock to use it.
  if (g_regAppRoot.empty()) g_regAppRoot = DeriveAppRoot(RegCurrentProgram().c_str()).Str();
  return CString(g_regAppRoot);
}

// ---- key trees ----

void RegCollectKeys(HKEY root, LPCTSTR path, CStringArray& paths) {
  // A key that cannot be opened adds nothing to the list, and neither do the keys below it.
  win32::ScopedHKey key;
  if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, key.receive()) != ERROR_SUCCESS) return;
  // Child names first: deleting while enumerating would shift the indexes.
  std::vector<std::u16string> children;
  for (DWORD i = 0;; ++i) {
    WCHAR name[kRegKeyNameMax + 1];
    DWORD chars = kRegKeyNameMax + 1;
    if (RegEnumKeyExW(key.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, chars);
  }
  const std::u16string base = RegText(path);
  for (const auto& child : children) RegCollectKeys(root, (base + u"\\" + child).c_str(), paths);
  // A key is added after its children, so A with children B and C gives A\B, A\C, A.
  // RegDeleteAppTree works through the list in this order because RegDeleteKeyW refuses a key that
  // still has sub keys.
  paths.Add(CString(base));
}

// The result is TRUE in every case: a missing tree leaves the list empty, and failed deletions are
// not counted.
BOOL RegDeleteAppTree(HKEY root, LPCTSTR subKey) {
  CStringArray paths;
  RegCollectKeys(root, RegAppKeyName(subKey).c_str(), paths);
  for (INT_PTR i = 0; i < paths.GetSize(); ++i) RegDeleteKeyW(root, paths[i]);
  return TRUE;
}

namespace {

// Writes one key as a section and then each child as a section of its own. The result is false
// when this key cannot be opened or written. complete turns false when something was left out but
// the export went on, so the caller has to start it at true.
bool RegExportOne(HKEY root, const std::u16string& path, std::FILE* file, bool& complete) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, key.receive()) != ERROR_SUCCESS) return false;
  std::string out = "[" + win32::Utf16ToUtf8(path) + "]\n";
  std::vector<std::u16string> children;
  for (DWORD i = 0;; ++i) {
    WCHAR name[REG_MAX_VALUE_NAME + 1];
    DWORD chars = REG_MAX_VALUE_NAME + 1;
    if (RegEnumValueW(key.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::u16string valueName(name, chars);
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!RegReadValue(key.get(), valueName.c_str(), type, data)) continue;
    // Values of other types are passed over and do not clear complete.
    if (type != REG_SZ && type != REG_DWORD && type != REG_BINARY) continue;
    // A colon separates the fields of a line, and the import ends the name at the first one, so a
    // name with a colon could not be read back. Text may contain colons because it runs to the end
    // of its line.
    if (valueName.find(u':') != std::u16string::npos) {
      complete = false;
      continue;
    }
    const std::string n = win32::Utf16ToUtf8(valueName);
    if (type == REG_SZ) {
      const std::u16string text = RegDataText(data);
      // A line break in the text would end its line early and leave the rest as a bad line on
      // import.
      if (text.find_first_of(u"\r\n") != std::u16string::npos) {
        complete = false;
        continue;
      }
      out += "STR:" + n + ":" + win32::Utf16ToUtf8(text) + "\n";
    } else if (type == REG_DWORD) {
      DWORD v = 0;
      // v starts at 0, so on a little-endian machine the bytes missing from shorter data count as
      // zero.
      std::memcpy(&v, data.data(), std::min<std::size_t>(4, data.size()));
      out += "DWO:" + n + ":" + std::to_string(v) + "\n";
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "BIN:" + n + ":";
      for (BYTE b : data) {
        // The high half comes first, so a byte of 63 is written as 3f.
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      out += "\n";
    }
  }
  // The empty line closes the section, and RegImportFileAs refuses a section without it.
  out += "\n";
  for (DWORD i = 0;; ++i) {
    WCHAR name[kRegKeyNameMax + 1];
    DWORD chars = kRegKeyNameMax + 1;
    if (RegEnumKeyExW(key.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, chars);
  }
  // The whole section goes out before any child is visited, so a parent stands before its children
  // in the file.
  if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) return false;
  // A child that fails clears complete but does not keep its siblings from being written.
  for (const auto& child : children)
    if (!RegExportOne(root, path + u"\\" + child, file, complete)) complete = false;
  return true;
}

std::FILE* RegOpenFile(LPCTSTR windowsPath, const char* mode) {
  std::string native;
  if (!windowsPath || !*windowsPath || !win32::MapPath(windowsPath, native)) return nullptr;
  return std::fopen(native.c_str(), mode);
}

int RegHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result tells an empty line from the end of the file: a lone line break gives true with an
// empty line. A last line without a break is still delivered, and a carriage return at the end is
// removed.
bool RegReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

// Writes one value line; false for a bad line or a failed write.
bool RegImportValue(HKEY key, const std::string& line) {
  // A line is a three-letter tag, the name and the value, with colons between them. In
  // STR:Title:a:b the name runs from position 4 to the colon at 9, and the value is a:b.
  if (line.size() < 4 || line[3] != ':') return false;
  const std::string tag = line.substr(0, 3);
  const auto colon = line.find(':', 4);
  if (colon == std::string::npos) return false;
  const std::u16string name = win32::Utf8ToUtf16(line.substr(4, colon - 4));
  const std::string value = line.substr(colon + 1);
  if (tag == "STR") return RegWriteText(key, REG_SZ, win32::Utf8ToUtf16(value).c_str(), name.c_str());
  if (tag == "DWO") {
    // Ten digits are enough for the largest DWORD, 4294967295, and keep v far from overflowing
    // before the range check.
    if (value.empty() || value.size() > 10) return false;
    unsigned long long v = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    return RegWriteDword(key, static_cast<DWORD>(v), name.c_str());
  }
  if (tag == "BIN") {
    if (value.size() % 2) return false;
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < value.size(); i += 2) {
      const int hi = RegHexDigit(value[i]), lo = RegHexDigit(value[i + 1]);
      if (hi < 0 || lo < 0) return false;
      // The digits 3f give 3 * 16 + 15 = 63. An empty value leaves the vector empty and is stored
      // as binary data of length 0.
      bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return RegSetValueExW(key, name.c_str(), 0, REG_BINARY, bytes.data(),
                          static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  }
  return false;
}

}  // namespace

BOOL RegExportKey(HKEY root, LPCTSTR keyPath, LPCTSTR filePath) {
  // The key is tried before the file is opened, so a missing key does not create an empty file.
  win32::ScopedHKey probe;
  if (RegOpenKeyExW(root, keyPath, 0, KEY_ALL_ACCESS, probe.receive()) != ERROR_SUCCESS) return FALSE;
  // Appending keeps what the file already holds, so several keys can be exported into one file by
  // successive calls.
  std::FILE* file = RegOpenFile(filePath, "ab");
  if (!file) return FALSE;
  bool complete = true;
  const bool written = RegExportOne(root, RegText(keyPath), file, complete);
  // Closing writes out buffered data, so a full disk may show only here, and the result has to
  // count.
  const bool closed = std::fclose(file) == 0;
  return written && complete && closed;
}

BOOL RegExportAppKey(HKEY root, LPCTSTR subKey, LPCTSTR filePath) {
  return RegExportKey(root, RegAppKeyName(subKey).c_str(), filePath);
}

// An empty path is an error, but a file that cannot be opened counts as nothing to import and
// gives TRUE. Nothing is rolled back: after a bad line, the keys and values before it stay
// written.
BOOL RegImportFileAs(HKEY root, LPCTSTR filePath, BOOL adapt, LPCTSTR programPath) {
  if (!filePath || !*filePath) return FALSE;
  std::FILE* file = RegOpenFile(filePath, "rb");
  if (!file) return TRUE;
  // Closes the file on every return below, including those in the middle of a section.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  const std::u16string program = RegProgramStem(programPath);
  std::string line;
  while (RegReadLine(file, line)) {
    if (line.empty()) continue;
    // Outside a section only empty lines and headers may stand, and a header needs at least one
    // character between its brackets.
    if (line[0] != '[' || line.size() < 3) return FALSE;
    const auto close = line.find(']');
    if (close == std::string::npos || close < 2) return FALSE;
    std::u16string path = win32::Utf8ToUtf16(line.substr(1, close - 1));
    // With adapt, the main program's name in a path is replaced by that of the importing program,
    // so the settings arrive under its own root. The main program itself, or an unknown name,
    // leaves the paths as they are.
    if (adapt && uicommon_detail::AsciiLower(program) != u"veldra" && !program.empty()) {
      const std::u16string mark = kRegMainProgramRoot;
      // The search goes on behind the inserted name, so a program name that contains the mark is
      // not replaced again without end.
      for (auto at = path.find(mark); at != std::u16string::npos; at = path.find(mark, at + program.size()))
        path.replace(at, mark.size(), program);
    }
    CKey key;
    // Missing keys are created, so a section without values still leaves its key behind.
    if (!key.Create(root, path.c_str())) return FALSE;
    bool ended = false;
    while (RegReadLine(file, line)) {
      if (line.empty()) {
        ended = true;
        break;
      }
      if (!RegImportValue(key.GetHandle(), line)) return FALSE;
    }
    // The file ended inside a section, which is taken as a cut-off export even though the values
    // read so far are already stored.
    if (!ended) return FALSE;
  }
  return TRUE;
}

BOOL RegImportFile(HKEY root, LPCTSTR filePath, BOOL adapt) {
  return RegImportFileAs(root, filePath, adapt, RegCurrentProgram().c_str());
}

BOOL CAppKey::DeleteTree(HKEY root, LPCTSTR subKey) { return RegDeleteAppTree(root, subKey); }

BOOL CAppKey::ExportTree(HKEY root, LPCTSTR subKey, LPCTSTR filePath) {
  return RegExportAppKey(root, subKey, filePath);
}
