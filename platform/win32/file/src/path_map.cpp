/*
 * Translates Windows paths to native ones and back. ParsePath splits a path into a root and
 * components with "." and ".." already resolved; Render writes that out as a full Windows path,
 * while MapPath walks it down the disk, with Descend matching names in any case. Drives and shares
 * are folders below SystemRoot(), unless an environment variable places a drive elsewhere, and
 * NativeToWindows reverses this. Refused paths set the last error and return false. Relative paths
 * depend on the current directory at the time of the call.
 */
#include "win32/path_map.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "win32/errors.h"
#include "win32/root.h"
#include "win32/utf.h"

namespace win32 {
namespace {

// Drive is "X:...", Unc is "\\server\share...", and Native is a path with a single leading
// backslash, counted from the native root "/".
enum class Kind { Drive, Unc, Native };

// `letter` is upper case and set only for Drive; `server` and `share` are set only for Unc.
// `comps` holds no empty, "." or ".." entries, and `trailing` tells whether the input ended in a
// separator.
struct Parsed {
  Kind kind = Kind::Native;
  char16_t letter = 0;
  std::u16string server, share;
  std::vector<std::u16string> comps;
  bool trailing = false;
};

bool Refuse(DWORD code) {
  SetLastError(code);
  return false;
}

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// The result is always absolute, which ParsePath relies on when it parses it in turn. Without a
// readable current directory the native root stands in.
std::u16string CurrentWindowsDirectory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return u"\\";
  return NativeToWindows(cwd.string());
}

// Windows drops trailing dots and blanks of a name ("a." is "a").
std::u16string TrimName(std::u16string c) {
  if (c == u"." || c == u"..") return c;
  std::size_t n = c.size();
  while (n > 0 && (c[n - 1] == u'.' || c[n - 1] == u' ')) --n;
  // A name of dots and blanks alone, such as "...", is kept whole, as trimming would leave an
  // empty component.
  if (n == 0) return c;
  c.resize(n);
  return c;
}

void AddComponents(std::u16string_view rest, std::vector<std::u16string>& comps) {
  std::size_t i = 0;
  // An empty piece after a final separator is dropped below; i = j + 1 then passes the end and
  // stops the loop.
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    std::u16string c(rest.substr(i, j - i));
    if (!c.empty() && c != u".") {
      if (c == u"..") {
        // At the root ".." has no effect, so "C:\..\a" is "C:\a". This works on the text alone,
        // before any link on disk is looked at.
        if (!comps.empty()) comps.pop_back();
      } else {
        comps.push_back(TrimName(std::move(c)));
      }
    }
    i = j + 1;
  }
}

// `depth` is 1 while the current directory is being parsed; a relative path is refused at that
// level, so the recursion ends after one step.
bool ParsePath(std::u16string_view in, Parsed& p, int depth = 0) {
  std::u16string s(in);
  if (s.empty()) return Refuse(ERROR_INVALID_NAME);
  // Native calls take zero-terminated strings and would see only the part before the zero.
  if (s.find(u'\0') != std::u16string::npos) return Refuse(ERROR_INVALID_NAME);
  for (auto& c : s)
    if (c == u'/') c = u'\\';
  if (s.rfind(u"\\\\?\\", 0) == 0) {
    // "\\?\C:\a" becomes "C:\a" and "\\?\UNC\srv\share" becomes "\\srv\share"; from there on the
    // ordinary rules apply.
    s.erase(0, 4);
    if (s.size() >= 4 && Upper(s[0]) == u'U' && Upper(s[1]) == u'N' && Upper(s[2]) == u'C' &&
        s[3] == u'\\')
      s.replace(0, 4, u"\\\\");
    if (s.empty()) return Refuse(ERROR_INVALID_NAME);  // the prefix alone names nothing
  }
  p = Parsed{};
  p.trailing = IsSep(s.back());
  std::u16string_view v(s);
  if (v.size() >= 2 && v[0] == u'\\' && v[1] == u'\\') {
    // For "\\srv\share\dir", b is 5 and c is 11, giving "srv", "share" and the rest from index 12.
    // The server and share stay out of comps, so ".." cannot remove them.
    std::size_t a = 2, b = v.find(u'\\', a);
    p.server = std::u16string(v.substr(a, b == v.npos ? v.npos : b - a));
    if (p.server.empty() || p.server == u"." || p.server == u"?" || b == v.npos)
      return Refuse(ERROR_BAD_PATHNAME);
    std::size_t c = v.find(u'\\', b + 1);
    p.share = std::u16string(v.substr(b + 1, c == v.npos ? v.npos : c - b - 1));
    if (p.share.empty()) return Refuse(ERROR_BAD_PATHNAME);
    p.kind = Kind::Unc;
    if (c != v.npos) AddComponents(v.substr(c + 1), p.comps);
    return true;
  }
  if (v.size() >= 2 && IsLetter(v[0]) && v[1] == u':') {
    p.kind = Kind::Drive;
    p.letter = Upper(v[0]);
    if (v.size() > 2 && v[2] == u'\\') {
      AddComponents(v.substr(3), p.comps);
      return true;
    }
    // "X:name" is relative to the current directory when that is on drive X, else to its root.
    std::u16string cwd = CurrentWindowsDirectory();
    if (depth == 0 && cwd.size() >= 2 && Upper(cwd[0]) == p.letter && cwd[1] == u':') {
      // The nested call resets p, and its flag would describe the current directory instead of
      // this path.
      bool trailing = p.trailing;
      if (!ParsePath(cwd, p, depth + 1)) return false;
      p.trailing = trailing;
    }
    AddComponents(v.substr(2), p.comps);
    return true;
  }
  // A single leading backslash means the native root, not the current drive: "\etc\hosts" maps to
  // "/etc/hosts".
  if (v[0] == u'\\') {
    p.kind = Kind::Native;
    AddComponents(v.substr(1), p.comps);
    return true;
  }
  if (depth > 0) return Refuse(ERROR_BAD_PATHNAME);
  std::u16string cwd = CurrentWindowsDirectory();
  bool trailing = p.trailing;
  if (!ParsePath(cwd, p, depth + 1)) return false;
  p.trailing = trailing;
  // Added on top of the current directory's components, so ".." can climb out of it: "..\c" in
  // "C:\a\b" gives "C:\a\c".
  AddComponents(v, p.comps);
  return true;
}

std::u16string Render(const Parsed& p) {
  std::u16string out;
  switch (p.kind) {
    case Kind::Drive: out = {p.letter, u':', u'\\'}; break;
    case Kind::Unc: out = u"\\\\" + p.server + u"\\" + p.share + u"\\"; break;
    case Kind::Native: out = u"\\"; break;
  }
  for (std::size_t i = 0; i < p.comps.size(); ++i) {
    if (i) out += u'\\';
    out += p.comps[i];
  }
  // The roots already end in a backslash, so it is added only after a component.
  if (p.trailing && !p.comps.empty()) out += u'\\';
  return out;
}

// An empty name passes, which lets MapSearchPath accept "dir\" with an empty pattern.
bool ValidName(std::u16string_view c, bool allowWildcards) {
  for (char16_t ch : c) {
    if (ch < 0x20) return false;
    switch (ch) {
      case u'<': case u'>': case u':': case u'"': case u'|': case u'\\': case u'/':
        return false;
      case u'*': case u'?':
        if (!allowWildcards) return false;
        break;
      default: break;
    }
  }
  return true;
}

// Appends one component below `cur`, taking an existing entry of another case when the exact
// spelling is absent. `exists` turns false once a component is not found.
void Descend(std::string& cur, const std::u16string& comp, bool& exists) {
  std::string name = Utf16ToUtf8(comp);
  std::string exact = cur == "/" ? "/" + name : cur + "/" + name;
  // Below a missing component there is nothing to look up, so the rest is appended as written.
  if (!exists) {
    cur = exact;
    return;
  }
  struct stat st;
  // The exact spelling wins, so "Readme" and "README" in one folder can both be reached. lstat
  // also counts a link whose target is missing as present.
  if (lstat(exact.c_str(), &st) == 0) {
    cur = exact;
    return;
  }
  std::string found;
  if (DIR* d = opendir(cur.c_str())) {
    while (dirent* e = readdir(d)) {
      // If several entries differ only in case, the first one readdir returns is taken.
      if (NamesEqualIgnoreCase(Utf8ToUtf16(e->d_name), comp)) {
        found = e->d_name;
        break;
      }
    }
    closedir(d);
  }
  if (found.empty()) {
    exists = false;
    cur = exact;
  } else {
    cur = cur == "/" ? "/" + found : cur + "/" + found;
  }
}

// Compares whole components, so "/a/bc" is not under "/a/b".
bool IsUnder(const std::filesystem::path& p, const std::filesystem::path& base,
             std::filesystem::path& rest) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // trailing separator of the base
    if (pi == p.end() || *pi != *bi) return false;
  }
  rest.clear();
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) rest /= *pi;
  return true;
}

std::u16string JoinBackslash(const std::filesystem::path& rest) {
  std::u16string out;
  for (const auto& c : rest) {
    if (!out.empty()) out += u'\\';
    out += Utf8ToUtf16(c.string());
  }
  return out;
}

}  // namespace

// Walks both names by code point and needs both to end together: "ab" and "abc" differ. Folding is
// done only for code points that are not already equal.
bool NamesEqualIgnoreCase(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    UChar32 ca, cb;
    U16_NEXT(a.data(), i, a.size(), ca);
    U16_NEXT(b.data(), j, b.size(), cb);
    if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT))
      return false;
  }
  return i == a.size() && j == b.size();
}

std::string DriveFolder(char16_t letter) {
  if (!IsLetter(letter)) return {};
  std::string var = "VELDRA_DRIVE_";
  var += static_cast<char>(Upper(letter));
  if (const char* v = std::getenv(var.c_str()); v && *v) return std::string(v);
  std::filesystem::path dir = SystemRoot() / (std::string("drive_") + static_cast<char>(Lower(letter)));
  std::error_code ec;
  // The error code form does not throw; the path is returned whether or not the folder could be
  // made.
  std::filesystem::create_directories(dir, ec);  // every drive letter names an existing volume
  return dir.string();
}

// Works on text only: names are neither checked for forbidden characters nor matched to the case
// on disk.
bool FullWindowsPath(std::u16string_view path, std::u16string& full) {
  Parsed p;
  if (!ParsePath(path, p)) return false;
  full = Render(p);
  return true;
}

// The result need not exist, so it can also name a file about to be created. `native` is left
// alone on failure.
bool MapPath(std::u16string_view path, std::string& native) {
  Parsed p;
  if (!ParsePath(path, p)) return false;
  std::string cur;
  bool exists = true;
  switch (p.kind) {
    case Kind::Drive:
      cur = DriveFolder(p.letter);
      break;
    case Kind::Unc: {
      if (!ValidName(p.server, false) || !ValidName(p.share, false))
        return Refuse(ERROR_BAD_NETPATH);
      cur = (SystemRoot() / "unc").string();
      Descend(cur, p.server, exists);
      Descend(cur, p.share, exists);
      break;
    }
    case Kind::Native:
      cur = "/";
      exists = false;  // native paths are used exactly as written
      break;
  }
  for (const auto& c : p.comps) {
    // Native names may hold characters such as ':' or '*', so they skip this check.
    if (p.kind != Kind::Native && !ValidName(c, false)) return Refuse(ERROR_INVALID_NAME);
    Descend(cur, c, exists);
  }
  native = std::move(cur);
  return true;
}

// Splits off the last component before mapping, because MapPath refuses wildcards in drive and
// share paths and ParsePath would trim trailing dots from the pattern.
bool MapSearchPath(std::u16string_view path, std::string& nativeDir, std::u16string& pattern,
                   std::u16string& windowsDir) {
  std::size_t cut = path.find_last_of(u"\\/");
  std::u16string dir;
  if (cut == std::u16string_view::npos) {
    // "C:*.txt" searches the current directory of that drive, so the folder part is "C:" without a
    // backslash.
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == u':') {
      dir = std::u16string(path.substr(0, 2));
      pattern = std::u16string(path.substr(2));
    } else {
      dir = u".";
      pattern = std::u16string(path);
    }
  } else {
    // The separator stays with the folder: "C:\*" must give "C:\", since "C:" alone would mean the
    // current directory there.
    dir = std::u16string(path.substr(0, cut + 1));
    pattern = std::u16string(path.substr(cut + 1));
  }
  if (!ValidName(pattern, true)) return Refuse(ERROR_INVALID_NAME);
  if (!FullWindowsPath(dir, windowsDir)) return false;
  return MapPath(dir, nativeDir);
}

std::u16string NativeToWindows(const std::string& native) {
  namespace fs = std::filesystem;
  fs::path p = fs::path(native).lexically_normal();
  fs::path rest;
  std::error_code ec;
  fs::path root = SystemRoot();
  fs::path canon = fs::weakly_canonical(root, ec);
  // The root is tried both as configured and with links resolved, since the system reports the
  // current directory with links resolved.
  for (const fs::path& base : {root.lexically_normal(), ec ? root : canon}) {
    if (!IsUnder(p, base, rest)) continue;
    auto it = rest.begin();
    if (it == rest.end()) break;
    std::string first = it->string();
    // Below the root, "drive_c/a/b" becomes "C:\a\b".
    if (first.size() == 7 && first.rfind("drive_", 0) == 0 && IsLetter(first[6])) {
      fs::path sub;
      for (++it; it != rest.end(); ++it) sub /= *it;
      return std::u16string{Upper(first[6]), u':', u'\\'} + JoinBackslash(sub);
    }
    if (first == "unc") {
      std::vector<fs::path> parts(++it, rest.end());
      // A share path needs both server and share; with fewer parts the path falls through to the
      // forms below.
      if (parts.size() >= 2) {
        fs::path sub;
        for (std::size_t i = 2; i < parts.size(); ++i) sub /= parts[i];
        std::u16string out = u"\\\\" + Utf8ToUtf16(parts[0].string()) + u"\\" +
                             Utf8ToUtf16(parts[1].string()) + u"\\" + JoinBackslash(sub);
        return out;
      }
    }
    break;
  }
  // Drives placed by environment variables are tried in letter order, so the lowest letter wins
  // when two folders contain the path.
  for (char16_t l = u'A'; l <= u'Z'; ++l) {
    std::string var = "VELDRA_DRIVE_";
    var += static_cast<char>(l);
    const char* v = std::getenv(var.c_str());
    if (!v || !*v) continue;
    if (IsUnder(p, fs::path(v).lexically_normal(), rest))
      return std::u16string{l, u':', u'\\'} + JoinBackslash(rest);
  }
  // "/etc/x" becomes "\etc\x", which ParsePath reads back as the same native path.
  return u"\\" + JoinBackslash(p.relative_path());
}

}  // namespace win32
