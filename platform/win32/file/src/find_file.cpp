/*
 * Lists the entries of a folder that match a wildcard pattern, through a handle that is stepped
 * and then closed. FindFirstFileW maps the path to a native folder, gathers and sorts all matches
 * at once and keeps them in a FindObject; FindNextFileW only moves an index over that snapshot, so
 * later changes on disk do not show. For matching, Compile turns the pattern into tokens and
 * Matcher runs them against the name, both sides case-folded as whole code points.
 */
#include "win32/find_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "dos_attributes.h"
#include "fs_util.h"
#include "win32/handles.h"
#include "win32/path_map.h"
#include "win32/root.h"
#include "win32/text_buffer.h"
#include "win32/utf.h"

namespace win32 {
namespace {

std::u32string Fold(std::u16string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    UChar32 c;
    U16_NEXT(s.data(), i, s.size(), c);
    // Simple folding maps one code point to one, so a '?' still stands for one character, even one
    // that takes two UTF-16 units.
    out += static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  return out;
}

// Pattern tokens after the system's rewriting: a '*' followed by '.' stops at the name's last
// dot, a '?' matches nothing before a dot or at the end, and a '.' followed only by wildcards
// (or nothing) also matches the end of the name.
enum : char32_t { kStar = 0x110000, kDosStar, kQuestion, kDosDot };

std::u32string Compile(std::u16string_view pattern) {
  std::u32string p = Fold(pattern);
  std::u32string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c == U'*') {
      // "*.*" becomes kDosStar, kDosDot, kStar and so matches "README": the first star takes the
      // whole name, the dot matches its end and the last star takes nothing.
      out += static_cast<char32_t>((i + 1 < p.size() && p[i + 1] == U'.') ? kDosStar : kStar);
    } else if (c == U'?') {
      out += kQuestion;
    } else if (c == U'.') {
      // Stays true when nothing follows the dot, so "a." matches "a" just as "a.*" does.
      bool onlyWild = true;
      for (std::size_t j = i + 1; j < p.size(); ++j)
        if (p[j] != U'*' && p[j] != U'?') onlyWild = false;
      out += onlyWild ? char32_t(kDosDot) : U'.';
    } else {
      out += c;
    }
  }
  return out;
}

// Whether p[pi..] matches n[ni..]. Each (pi, ni) pair is decided once (memo: 0 unknown,
// 1 no, 2 yes), so patterns full of stars cost at most |p| * |n| steps.
class Matcher {
 public:
  // Both sizes get one more slot because "pattern used up" and "name used up" are positions of
  // their own. The strings are held by reference and must outlive the matcher.
  Matcher(const std::u32string& p, const std::u32string& n)
      : p_(p), n_(n), memo_((p.size() + 1) * (n.size() + 1), 0) {}
  bool operator()(std::size_t pi, std::size_t ni) {
    // The reference stays valid through the recursion because memo_ is never resized. Every step
    // raises pi or ni, so a pair is not entered again while still undecided.
    std::uint8_t& m = memo_[pi * (n_.size() + 1) + ni];
    if (m == 0) m = Step(pi, ni) ? 2 : 1;
    return m == 2;
  }

 private:
  bool Step(std::size_t pi, std::size_t ni) {
    if (pi == p_.size()) return ni == n_.size();
    char32_t t = p_[pi];
    switch (t) {
      case kStar:
        // Either the star ends here, or it takes one more character and stays the current token.
        return (*this)(pi + 1, ni) || (ni < n_.size() && (*this)(pi, ni + 1));
      case kDosStar: {
        // Any run that does not pass the name's last dot.
        std::size_t lastDot = n_.rfind(U'.');
        // With "*.txt" and "a.b.txt" the last dot is at 3, so the star may take "a.b" and leaves
        // ".txt" to the literal tokens.
        bool canTake = ni < n_.size() && (lastDot == std::u32string::npos || ni < lastDot);
        return (*this)(pi + 1, ni) || (canTake && (*this)(pi, ni + 1));
      }
      case kQuestion:
        // "a?.txt" matches "a.txt": at the dot the '?' is passed over without using up a
        // character.
        if (ni < n_.size() && n_[ni] != U'.') return (*this)(pi + 1, ni + 1);
        return (*this)(pi + 1, ni);
      case kDosDot:
        if (ni == n_.size()) return (*this)(pi + 1, ni);
        return n_[ni] == U'.' && (*this)(pi + 1, ni + 1);
      default:
        return ni < n_.size() && n_[ni] == t && (*this)(pi + 1, ni + 1);
    }
  }

  const std::u32string& p_;
  const std::u32string& n_;
  std::vector<std::uint8_t> memo_;
};

struct Entry {
  std::u16string name;
  DWORD attributes;
  FILETIME creation, access, write;
  std::uint64_t size;
};

// The result of one search. `next` is the index of the entry to hand out next and equals
// entries.size() once all are delivered.
class FindObject : public KernelObject {
 public:
  const char* TypeName() const override { return "Find"; }
  std::vector<Entry> entries;
  std::size_t next = 0;
};

bool Describe(const std::string& native, std::u16string name, Entry& e) {
  struct stat st;
  // stat follows links, so a link is described by its target, and one whose target is gone is left
  // out of the results.
  if (stat(native.c_str(), &st) != 0) return false;
  e.name = std::move(name);
  e.attributes = detail::ReadAttributes(native, st);
  e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  detail::ReadTimes(-1, native, &e.creation, &e.access, &e.write);
  return true;
}

void Fill(const Entry& e, WIN32_FIND_DATAW* d) {
  *d = WIN32_FIND_DATAW{};
  d->dwFileAttributes = e.attributes;
  d->ftCreationTime = e.creation;
  d->ftLastAccessTime = e.access;
  d->ftLastWriteTime = e.write;
  // A size of 0x140000000 is split into high 1 and low 0x40000000.
  d->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(e.size);
  win32::CopyToBuffer(d->cFileName, e.name);
}

// Whether the folder is the top of a drive, share or the native root: those list no "." or "..".
bool IsRootFolder(const std::u16string& windowsDir) {
  // Trailing backslashes go first, so "C:\" is tested as "C:"; one character is always kept, which
  // leaves "\" intact.
  std::u16string full = windowsDir;
  while (full.size() > 1 && full.back() == u'\\') full.pop_back();
  if (full.size() == 2 && full[1] == u':') return true;
  if (full == u"\\" || full.empty()) return true;
  // Past the leading pair, "\\srv\share" has one backslash and is a root, while "\\srv\share\dir"
  // has two and is not.
  if (full.rfind(u"\\\\", 0) == 0) return std::count(full.begin() + 2, full.end(), u'\\') <= 1;
  return false;
}

}  // namespace

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  std::u32string p = Compile(pattern), n = Fold(name);
  return Matcher(p, n)(0, 0);
}

}  // namespace win32

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  using namespace win32;
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string nativeDir;
  std::u16string spec, windowsDir;
  if (!MapSearchPath(pattern, nativeDir, spec, windowsDir)) return INVALID_HANDLE_VALUE;
  struct stat st;
  // A missing folder is reported as a bad path, apart from the "file not found" of a folder
  // without matches.
  if (stat(nativeDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (spec.empty()) {  // "dir\" names no file
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  bool wild = spec.find_first_of(u"*?") != std::u16string::npos;
  // A plain name goes through MapPath to find it in any case. The name reported is taken from the
  // native path, so asking for "readme.TXT" can return "README.txt".
  if (!wild) {
    std::string native;
    Entry e;
    std::u16string full = windowsDir;
    if (full.back() != u'\\') full += u'\\';
    if (MapPath(full + spec, native) && Describe(native, Utf8ToUtf16(native.substr(native.find_last_of('/') + 1)), e))
      find->entries.push_back(std::move(e));
  } else {
    std::vector<Entry> found;
    if (!IsRootFolder(windowsDir)) {
      // These go straight into the result, ahead of the sorted names, and must match the pattern
      // too: "*" lists them, "*.txt" does not.
      for (const char* dot : {".", ".."}) {
        Entry e;
        if (WildcardMatch(spec, Utf8ToUtf16(dot)) && Describe(nativeDir + "/" + dot, Utf8ToUtf16(dot), e))
          find->entries.push_back(std::move(e));
      }
    }
    if (DIR* d = opendir(nativeDir.c_str())) {
      while (dirent* de = readdir(d)) {
        std::string n = de->d_name;
        // Already handled above, and not wanted at all for a root folder.
        if (n == "." || n == "..") continue;
        std::u16string wn = Utf8ToUtf16(n);
        Entry e;
        if (WildcardMatch(spec, wn) && Describe(nativeDir + "/" + n, wn, e)) found.push_back(std::move(e));
      }
      closedir(d);
    }
    // Listings come sorted by name, ignoring case, as on the system's usual volumes.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
      return Fold(a.name) < Fold(b.name);
    });
    for (auto& e : found) find->entries.push_back(std::move(e));
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The first entry is delivered by this call, so stepping starts at index 1.
  Fill(find->entries[0], data);
  find->next = 1;
  SetLastError(NO_ERROR);
  return InsertHandle(find);
}

// The index moves only when an entry is delivered; after the last one, each further call fails
// with ERROR_NO_MORE_FILES.
BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
  auto find = win32::LookupHandleAs<win32::FindObject>(h);
  if (!find) return FALSE;
  if (!data) return win32::Fail(ERROR_INVALID_PARAMETER);
  if (find->next >= find->entries.size()) return win32::Fail(ERROR_NO_MORE_FILES);
  win32::Fill(find->entries[find->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  // The typed lookup keeps this call from closing a handle of another kind.
  if (!win32::LookupHandleAs<win32::FindObject>(h)) return FALSE;
  return CloseHandle(h);
}
