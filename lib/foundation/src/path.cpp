/*
 * Splits a path text into root, directory, name and extension, and joins the parts again for calls
 * to the file system. Set, SetDirectoryPath and SetFileName all go through Parse, which may ask
 * the disk whether the last part is a folder. A directory_ that is not empty ends in a backslash;
 * GetFullPath relies on this, as it joins the parts without adding one. Many of the system calls
 * here take ANSI text, so the wide path is narrowed before them.
 */
#include "foundation/path.h"

#include <map>
#include <string>
#include <vector>

#include "foundation/fs_operations.h"
#include "win32/codepage.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/scoped_generic.h"

namespace Vo {
namespace {

// Limits the full path in characters and sizes the ANSI buffers, where the terminator takes one
// place of the 260.
constexpr std::size_t kMaxPath = 260;
using U16 = std::u16string;

String FromAnsi(const char* text) { return String(win32::MultiByteToWide(text)); }

}  // namespace

Path::Path() = default;
Path::Path(const Path& other) = default;
Path::Path(const String& text, int type) { Parse(text, AllParts, type); }
Path::~Path() = default;
Path& Path::operator=(const Path& other) = default;

// The result of Set is dropped, so a text that is too long shows only as an empty path.
Path& Path::operator=(const String& text) {
  Set(text, Undetermined);
  return *this;
}

String Path::GetTypeName() const { return String(u"Path"); }

// Each stage takes its part off the front of t and leaves the rest to the next; parts without a
// flag keep their value. "D:\logs\app\run.txt" gives first_ "D", directory_ "logs\app\", name_
// "run" and extension_ "txt".
bool Path::Parse(const String& text, int flags, int type) {
  U16 t = text.Str();
  if (type != Undetermined) type_ = type;
  if ((flags & RootPart) && !t.empty()) {
    first_.Clear();
    type_ = Local;
    bool matched = false;
    if (type == Local || type == Undetermined) {
      std::size_t p = t.find(u':');
      if (p != U16::npos) {
        first_ = String(t.substr(0, p));
        type_ = Local;
        // "D:\dir" drops the backslash; a drive-relative "D:file" keeps its first character.
        std::size_t rest = p + 1;
        if (rest < t.size() && t[rest] == u'\\') ++rest;
        t = rest < t.size() ? t.substr(rest) : U16();
        matched = true;
      }
    }
    if (!matched && (type == Unc || type == Undetermined)) {
      // "\\srv\share\dir\f.txt" gives first_ "srv" and leaves "share\dir\f.txt", so the share
      // becomes the first folder of directory_, where GetShare finds it.
      std::size_t b = t.find(u"\\\\");
      if (b != U16::npos && t.size() > b + 2) {
        std::size_t d = t.find(u'\\', b + 2);
        if (d != U16::npos) {
          first_ = String(t.substr(b + 2, d - b - 2));
          type_ = Unc;
          t = t.substr(d + 1);
        }
      }
    }
  }
  if (flags & DirectoryPart) {
    directory_.Clear();
    if (!t.empty()) {
      std::size_t b = t.rfind(u'\\');
      if (b != U16::npos) {
        directory_ = String(t.substr(0, b + 1));
        t = t.substr(b + 1);
      }
      // A last part without a backslash is ambiguous, so the disk decides: in "C:\work", "work"
      // goes to directory_ if such a folder exists and is otherwise left for the name. The same
      // text can thus parse differently at another time.
      if (!t.empty() && FsDirectoryExists(FsPathFromWide(GetRoot().Str() + directory_.Str() + t))) {
        directory_ += String(t + u"\\");
        t.clear();
      }
    }
  }
  if (flags & NamePart) {
    name_.Clear();
    if (!t.empty()) {
      // The last dot divides the two: "a.tar.gz" gives the name "a.tar" and the extension "gz".
      std::size_t dot = t.rfind(u'.');
      if (dot == U16::npos) {
        name_ = String(t);
        t.clear();
      } else {
        name_ = String(t.substr(0, dot));
        t = t.substr(dot + 1);
      }
    }
  }
  if (flags & ExtensionPart) {
    extension_.Clear();
    if (!t.empty()) {
      // The name stage has already removed the dot; it is searched for again for calls that ask
      // for the extension without the name.
      std::size_t dot = t.rfind(u'.');
      extension_ = String(dot == U16::npos ? t : t.substr(dot + 1));
    }
  }
  // The limit applies to the joined path, including parts this call did not set. A failure clears
  // them all, so the former path is lost too.
  if (GetFullPath().GetLength() > kMaxPath) {
    Clear();
    return false;
  }
  return true;
}

bool Path::Set(const String& text, int type) { return Parse(text, AllParts, type); }
// The text should end in a backslash: a last part without one counts as a folder only if it exists
// on disk, and is dropped otherwise.
bool Path::SetDirectoryPath(const String& text, int type) {
  return Parse(text, RootPart | DirectoryPart, type);
}
bool Path::SetDirectory(const String& text) { return Parse(text, DirectoryPart, Undetermined); }
bool Path::SetFileName(const String& text) {
  return Parse(text, NamePart | ExtensionPart, Undetermined);
}

// "D", "D:" and "D:\" all store "D", since everything from the colon on is cut off.
void Path::SetDrive(const String& text) {
  std::size_t colon = text.Str().find(u':');
  first_ = colon == U16::npos ? text : String(text.Str().substr(0, colon));
  type_ = Local;
}

void Path::Clear() {
  first_.Clear();
  directory_.Clear();
  name_.Clear();
  extension_.Clear();
  type_ = Undetermined;
}

bool Path::AppendDirectory(const String& text) {
  U16 t = text.Str();
  // One leading backslash is removed and a trailing one added if needed, so "\sub" and "sub" both
  // append "sub\".
  if (!t.empty() && t[0] == u'\\') t.erase(0, 1);
  if (t.empty()) return false;
  if (t.back() != u'\\') t += u'\\';
  // The file name counts towards the limit as well. A refused folder leaves the path unchanged.
  if (GetFullPath().GetLength() + t.size() > kMaxPath) return false;
  directory_ += String(t);
  return true;
}

String Path::GetDrive() const { return type_ == Local ? first_ : String(); }
String Path::GetServer() const { return type_ == Unc ? first_ : String(); }

String Path::GetShare() const {
  if (type_ != Unc) return String();
  std::size_t cut = directory_.Str().find(u'\\');
  return String(directory_.Str().substr(0, cut));
}

String Path::GetDrivePrefix() const {
  return type_ == Local && !first_.IsEmpty() ? String(first_.Str() + u":\\") : String();
}

String Path::GetServerPrefix() const {
  return type_ == Unc && !first_.IsEmpty() ? String(u"\\\\" + first_.Str() + u"\\") : String();
}

String Path::GetRoot() const {
  if (type_ == Local) return GetDrivePrefix();
  if (type_ == Unc) return GetServerPrefix();
  return String();
}

String Path::GetFileName() const {
  if (!name_.IsEmpty() && !extension_.IsEmpty()) return String(name_.Str() + u"." + extension_.Str());
  return name_.IsEmpty() ? extension_ : name_;
}

String Path::GetDirectoryPath() const { return String(GetRoot().Str() + directory_.Str()); }
String Path::GetFullPath() const { return String(GetDirectoryPath().Str() + GetFileName().Str()); }
ANSIString Path::GetFullPathANSI() const { return ANSIString(GetFullPath()); }

// The trailing backslash is skipped to find the one before it: "a\b\" has its last at 3 and the
// one before at 1, which gives "a\". For "a\" there is none before, and the root alone is
// returned.
String Path::GetParentDirectoryPath() const {
  const U16& d = directory_.Str();
  std::size_t last = d.empty() ? U16::npos : d.rfind(u'\\', d.size() - 1);
  if (last != U16::npos && !d.empty() && last == d.size() - 1)
    last = last == 0 ? U16::npos : d.rfind(u'\\', last - 1);
  if (last == U16::npos) return GetRoot();
  return String(GetRoot().Str() + d.substr(0, last + 1));
}

bool Path::IsEmpty() const {
  return first_.IsEmpty() && directory_.IsEmpty() && name_.IsEmpty() && extension_.IsEmpty();
}

bool Path::IsDirectoryPath() const {
  return (!first_.IsEmpty() || !directory_.IsEmpty()) && name_.IsEmpty() && extension_.IsEmpty();
}

// Compares the texts without regard to case and does not ask the disk, so a relative and an
// absolute path to one file are different.
bool Path::operator==(const Path& other) const {
  return GetFullPath().CompareNoCase(other.GetFullPath()) == 0;
}

bool Path::Exists() const {
  return GetFileAttributesA(GetFullPathANSI().GetBuffer()) != INVALID_FILE_ATTRIBUTES;
}

bool Path::IsDirectory() const {
  DWORD a = GetFileAttributesA(GetFullPathANSI().GetBuffer());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Path::CreateDirectories() const {
  return CreateDirectoryRecursive(ANSIString(GetDirectoryPath()).GetBuffer());
}

bool Path::SetAsCurrentDirectory() const { return SetCurrentDirectory(GetDirectoryPath()); }

void Path::MakeAbsolute() {
  if (HasRoot()) return;
  char buffer[kMaxPath];
  DWORD n = GetFullPathNameA(GetFullPathANSI().GetBuffer(), kMaxPath, buffer, nullptr);
  // If the buffer is too small, the system returns the size it needs, which is at least kMaxPath;
  // the path then stays relative.
  if (n > 0 && n < kMaxPath) Parse(FromAnsi(buffer), AllParts, Undetermined);
}

// With the current directory "C:\work", the path "C:\work\a\b.txt" leaves "\a\", which becomes
// "a\"; the whole path is then "a\b.txt", because name and extension are not touched.
bool Path::MakeRelative() {
  if (!HasRoot()) return false;
  U16 w = GetCurrentDirectory().Str();
  U16 p = GetDirectoryPath().Str();
  if (w.empty() || p.size() < w.size()) return false;
  if (String(p.substr(0, w.size())).CompareNoCase(String(w)) != 0) return false;
  // The current directory must end at a folder boundary ("C:\work" is not a prefix of
  // "C:\workshop\"), and the rest is relative to it, so it loses its leading backslash.
  U16 rest = p.substr(w.size());
  if (w.back() != u'\\') {
    if (!rest.empty() && rest[0] != u'\\') return false;
    if (!rest.empty()) rest.erase(0, 1);
  }
  return SetDirectoryPath(String(rest), Undetermined);
}

// Files are appended to list, and the result is the count of the whole list, including entries
// from before the call. The name part of path is ignored.
unsigned Path::FindFiles(const Path& path, const String& pattern, StringList& list, bool recursive) {
  Path search(path);
  search.SetFileName(pattern);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(search.GetFullPathANSI().GetBuffer(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // In a do-while loop, continue goes to the condition, so FindNextFileA still moves on.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      // The entry's own name, not a re-parse of it, so that ".profile" stays ".profile".
      list.Add(String(path.GetDirectoryPath().Str() + FromAnsi(data.cFileName).Str()));
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  if (recursive) {
    // Folders need a second scan with a pattern that matches every name, as one such as "*.txt"
    // would hide most of them.
    search.SetFileName(String(u"*.*"));
    find = FindFirstFileA(search.GetFullPathANSI().GetBuffer(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        Path sub(search);
        // A folder whose path would exceed kMaxPath is skipped with all below it, which also
        // bounds the recursion.
        if (sub.AppendDirectory(FromAnsi(data.cFileName))) FindFiles(sub, pattern, list, recursive);
      } while (FindNextFileA(find, &data));
      FindClose(find);
    }
  }
  return list.GetCount();
}

// Sorts through a multimap keyed by the 64-bit creation time, where equal times keep their input
// order. Files whose time cannot be read are left out, so output may gain fewer entries than input
// has.
void Path::SortByCreationTime(const StringList& input, StringList& output, bool descending) {
  std::multimap<ULONGLONG, String> byTime;
  for (unsigned i = 0; i < input.GetCount(); ++i) {
    const String& file = input.GetAt(i);
    win32::ScopedHandle h(CreateFileW(file.GetBuffer(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) continue;
    FILETIME created;
    if (GetFileTime(h.get(), &created, nullptr, nullptr))
      byTime.emplace((ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime, file);
  }
  if (descending) {
    // Latest first; among equal times the input order is kept.
    std::vector<std::pair<ULONGLONG, String>> items(byTime.begin(), byTime.end());
    // Walking the map backwards would also reverse files with equal times; a stable sort keeps
    // them in order.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& item : items) output.Add(item.second);
  } else {
    for (const auto& item : byTime) output.Add(item.second);
  }
}

String Path::GetCurrentDirectory() {
  char buffer[kMaxPath];
  DWORD n = GetCurrentDirectoryA(kMaxPath, buffer);
  if (n == 0 || n >= kMaxPath) return String();
  return FromAnsi(buffer);
}

bool Path::SetCurrentDirectory(const String& text) {
  return SetCurrentDirectoryA(ANSIString(text).GetBuffer()) != FALSE;
}

// Changes text in place and returns the same object. An empty text stays empty, because a lone
// backslash would mean the root of the drive.
String& Path::AppendBackslash(String& text) {
  if (!text.IsEmpty() && text.Str().back() != u'\\') text += u'\\';
  return text;
}

bool Path::CreateDirectoryRecursive(const char* directory) {
  if (!directory) return false;
  std::string d = directory;
  if (!d.empty() && d.back() == '\\') d.pop_back();
  // Existence is asked of the attributes: the current directory stays as it is.
  DWORD a = GetFileAttributesA(d.c_str());
  // An existing file of that name is a failure, an existing folder a success.
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::size_t cut = d.rfind('\\');
  // Parents are made first: for "C:\a\b" the calls go down to "C:", which exists, then create
  // "C:\a" and lastly "C:\a\b".
  if (cut != std::string::npos && cut > 0 && !CreateDirectoryRecursive(d.substr(0, cut).c_str()))
    return false;
  if (CreateDirectoryA(d.c_str(), nullptr)) return true;
  // Another thread or process may have made it meanwhile.
  a = GetFileAttributesA(d.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace Vo
