/*
 * Finds, walks and deletes files by wildcard pattern. Patterns become case-insensitive regular
 * expressions that are matched against the last path component in the ANSI code page, except in
 * FsDeleteOldFilesIn, which leaves matching to the Win32 find calls. A search text is split at its
 * last separator into folder and pattern; without a wildcard, it names a file or a whole folder.
 * Walk and FsDeleteOldFilesIn descend recursively under a depth limit, and results go to the
 * caller through callbacks and counts.
 */
#include "foundation/fs_search.h"

#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <ctime>
#include <exception>

#include "foundation/fs_operations.h"
#include "fs_native.h"
#include "win32/codepage.h"
#include "win32/find_file.h"
#include "win32/utf.h"
#include "win32/wallclock.h"

namespace bfs = boost::filesystem;

namespace Vo {
namespace {

// Counts the terminator, so FsFindFiles accepts up to 511 characters.
constexpr std::size_t kSearchBuffer = 512;

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

boost::regex Compile(const std::string& pattern) {
  return boost::regex(FsWildcardToRegex(pattern), boost::regex::perl | boost::regex::icase);
}

// The last component of a path (either separator) in the ANSI code page.
std::string AnsiName(const bfs::path& p) {
  std::string text = p.string();
  std::size_t cut = text.find_last_of("\\/");
  if (cut != std::string::npos) text.erase(0, cut + 1);
  return win32::WideToMultiByte(win32::Utf8ToUtf16(text));
}

// The expression is built from the pattern's ANSI text: the name is matched in the same form.
bool NameMatches(const bfs::path& p, const boost::regex& re) { return boost::regex_match(AnsiName(p), re); }

// Splits at the last separator, '\' or '/'; `found` says whether there was one.
void SplitLast(const std::string& text, std::string& dir, std::string& file, bool& found) {
  std::size_t cut = text.find_last_of("\\/");
  found = cut != std::string::npos;
  dir = found ? text.substr(0, cut) : std::string();
  file = found ? text.substr(cut + 1) : text;
}

// A folder part that is empty after the split is the root of its path ("\x" or "D:\x").
std::string FolderOrRoot(const std::string& text, const std::string& dir) {
  // Needs a text that holds a separator or a dir that is not empty; the callers see to that. "D:"
  // gets its backslash because alone it means the current folder of that drive.
  if (dir.empty()) return text.substr(0, 1);
  if (dir.size() == 2 && dir[1] == ':') return dir + "\\";
  return dir;
}

std::int32_t Walk(const bfs::path& root, std::int32_t depth, const boost::regex& re,
                  bool parentsFirst, FsWalkCallback callback, std::int32_t value) {
  // Depth counts the levels still to visit: 1 lists the root's entries and does not look into its
  // folders. A negative depth does not meet 0 on the way down, so it sets no practical limit.
  if (depth == 0) return 1;
  bfs::path native = detail::NativePath(root);
  if (!bfs::exists(native)) return 0;
  std::int32_t answer = 0;
  for (bfs::directory_iterator it(native), end; it != end; ++it) {
    try {
      // Built on the caller's root instead of the native path, so the callback sees paths in the
      // form the caller used.
      bfs::path entry = root / it->path().filename();
      bfs::file_status st = it->status();
      if (bfs::is_directory(st)) {
        if (entry.string().find("System Volume Information") != std::string::npos) continue;
        // A link to a folder is reported but not entered: it could lead back up the tree.
        bool enter = !bfs::is_symlink(it->symlink_status());
        // Folders are reported whatever the pattern. With parentsFirst false the content comes
        // before its folder, which lets a callback delete both in turn; with true, a negative
        // answer for the folder ends the walk before it is entered.
        if (!parentsFirst) {
          if (enter) {
            answer = Walk(entry, depth - 1, re, parentsFirst, callback, value);
            if (answer < 0) return answer;
          }
          if (callback) answer = callback(entry, 1, value);
        } else {
          if (callback) {
            answer = callback(entry, 1, value);
            if (answer < 0) return answer;
          }
          if (enter) {
            answer = Walk(entry, depth - 1, re, parentsFirst, callback, value);
            if (answer < 0) return answer;
          }
        }
      } else if (NameMatches(it->path(), re)) {
        if (callback) answer = callback(entry, 0, value);
      }
    } catch (const std::exception&) {
      // skip this entry, go on with the next
    }
  }
  return answer;
}

}  // namespace

FsFileInfo& FsGetFileInfo(FsFileInfo& info, const bfs::path& path) {
  std::memset(&info, 0, sizeof info);
  std::string name = AnsiName(path);
  // One byte less than the field: after the memset above, the name stays terminated even when it
  // is cut.
  std::size_t n = std::min(name.size(), sizeof info.name - 1);
  std::memcpy(info.name, name.data(), n);
  info.attributes = FsGetAttributes(path);
  bfs::path native = detail::NativePath(path);
  if (FsFileExists(path))
    info.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(bfs::file_size(native)));
  // Raises filesystem_error for a missing path, which the callers here catch.
  std::time_t t = bfs::last_write_time(native);
  std::tm tm{};
  gmtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  SmiDate d{};
  // The year is split to fit 8-bit fields: 2024 becomes century 20 and year 24. The time is UTC,
  // as the mark says.
  d.century = static_cast<std::int8_t>(year / 100);
  d.year = static_cast<std::int8_t>(year % 100);
  d.month = static_cast<std::int8_t>(tm.tm_mon + 1);
  d.day = static_cast<std::int8_t>(tm.tm_mday);
  d.hour = static_cast<std::int8_t>(tm.tm_hour);
  d.minute = static_cast<std::int8_t>(tm.tm_min);
  d.second = static_cast<std::int8_t>(tm.tm_sec);
  d.mark = kSmiDateUtc;
  // The last write time fills all three fields, since it is the one time read here.
  info.created = info.modified = info.accessed = d;
  return info;
}

std::string FsWildcardToRegex(const std::string& pattern) {
  std::string out;
  out.reserve(pattern.size() * 2);
  // "*.t?t" becomes ".*\.t.?t". As '?' stands for one character or none, it fits "a.txt" and
  // "a.tt". "*.*" fits just names that contain a dot.
  for (char c : pattern) {
    switch (c) {
      case '*': out += ".*"; break;
      case '?': out += ".?"; break;
      case '.': case '\\': case '+': case '(': case ')': case '[': case ']': case '{':
      case '}': case '^': case '$': case '|':
        out += '\\';
        out += c;
        break;
      default: out += c; break;
    }
  }
  return out;
}

std::int32_t FsFindFiles(const char* search, FsFindCallback callback, std::int32_t value1,
                         std::int32_t value2) {
  if (!search || std::strlen(search) + 1 > kSearchBuffer) return 0;
  std::int32_t count = 0;
  try {
    std::string text = search, dir, file;
    bool hasSep;
    SplitLast(text, dir, file, hasSep);
    bfs::path folder;
    boost::regex re;
    bool filter = HasWildcard(file);
    // Without a wildcard, an existing file is reported alone; any other text is taken as a folder,
    // and its entries, subfolders included, are reported unfiltered.
    if (!filter) {
      if (FsFileExists(text.c_str())) {
        FsFileInfo info;
        FsGetFileInfo(info, FsPathFromText(text.c_str()));
        if (callback) callback(&info, value1, value2);
        return 1;
      }
      folder = FsPathFromText(text.c_str());
    } else {
      // A bare pattern searches the current folder, as FsDeleteFiles does.
      folder = FsPathFromText(hasSep ? FolderOrRoot(text, dir).c_str() : ".");
      re = Compile(file);
    }
    for (bfs::directory_iterator it(detail::NativePath(folder)), end; it != end; ++it) {
      if (!bfs::exists(it->status())) continue;
      if (filter && !NameMatches(it->path(), re)) continue;
      ++count;
      FsFileInfo info;
      FsGetFileInfo(info, it->path());
      // The entry is counted before the callback runs, so the one at which it answers 0 to stop is
      // included.
      if (callback && callback(&info, value1, value2) == 0) break;
    }
    return count;
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t FsWalkDirectory(const bfs::path& root, std::int32_t depth, const char* pattern,
                             FsWalkCallback callback, std::int32_t value) {
  return FsWalkDirectory(root, depth, pattern, false, callback, value);
}

std::int32_t FsWalkDirectory(const bfs::path& root, std::int32_t depth, const char* pattern,
                             bool parentsFirst, FsWalkCallback callback, std::int32_t value) {
  try {
    // A null pattern becomes the empty expression, which fits no file name, so just folders are
    // reported.
    boost::regex re = Compile(pattern ? pattern : "");
    return Walk(root, depth, re, parentsFirst, callback, value);
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t FsDeleteMatchingFiles(const bfs::path& directory, const boost::regex& expression) {
  // Exceptions leave this function; FsDeleteFiles catches them for its own calls. Subfolders are
  // neither deleted nor entered.
  bfs::path native = detail::NativePath(directory);
  if (!bfs::is_directory(native)) return 0;
  std::int32_t count = 0;
  for (bfs::directory_iterator it(native), end; it != end; ++it) {
    if (!bfs::exists(it->status()) || bfs::is_directory(it->status())) continue;
    if (NameMatches(it->path(), expression) && FsRemove(it->path())) ++count;
  }
  return count;
}

std::int32_t FsDeleteFiles(const char* search) {
  // The 3 leaves room for the "./" put before a bare name and for the terminator, so 509
  // characters is the longest text.
  if (!search || !*search || std::strlen(search) + 3 > kSearchBuffer) return 0;
  try {
    std::string text = search, dir, file;
    bool hasSep;
    SplitLast(text, dir, file, hasSep);
    if (!hasSep) {
      text = "./" + text;
      dir = ".";
    }
    if (HasWildcard(file))
      return FsDeleteMatchingFiles(FsPathFromText(FolderOrRoot(text, dir).c_str()), Compile(file));
    if (FsFileExists(text.c_str())) return FsRemove(text.c_str()) ? 1 : 0;
    // Text without a wildcard that is no file is taken as a folder, and each file directly in it
    // is deleted: "C:\temp" empties that folder of files but keeps its subfolders.
    return FsDeleteMatchingFiles(FsPathFromText(text.c_str()), boost::regex(".*"));
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t FsDeleteOldFiles(const bfs::path& path, std::int32_t days, std::int32_t recursion,
                              bool testOnly) {
  std::string text = win32::WideToMultiByte(detail::WidePath(path));
  for (char& c : text)
    if (c == '/') c = '\\';
  std::size_t cut = text.find_last_of('\\');
  std::string tail = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  std::string dir, pattern;
  if (!HasWildcard(tail)) {
    dir = text;
    // A folder is searched with "*.*". For a single file the pattern stays empty, which tells
    // FsDeleteOldFilesIn to use the directory argument as the full path.
    if (bfs::is_directory(detail::NativePath(path))) pattern = "*.*";
  } else {
    dir = text.substr(0, cut);
    pattern = tail;
  }
  // A recursion of -1 allows 100 levels below the start; any other value stays in the starting
  // folder.
  return FsDeleteOldFilesIn(dir, pattern, 0, days, recursion == -1 ? 100 : 0, testOnly);
}

std::int32_t FsDeleteOldFilesIn(const std::string& directory, const std::string& pattern,
                                std::int32_t count, std::int32_t days, std::int32_t depth,
                                bool testOnly) {
  // Below the last level the count stays as it is (answering 0 here would drop the files
  // already counted in the folder above).
  if (depth < 0) return count;
  std::string search = pattern.empty() ? directory : directory + "\\" + pattern;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(search.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return count;
  const std::int64_t now = win32::WallClockTime();
  // Days in seconds, 64 bits wide: 30 days are 2,592,000. A file exactly that old is kept, since
  // just a greater age passes the test below.
  const std::int64_t limit = static_cast<std::int64_t>(days) * 86400;
  do {
    std::string name = data.cFileName;
    // Inside do-while, continue jumps to the condition, so FindNextFileA still moves on.
    if (name == "." || name == "..") continue;
    std::string full = pattern.empty() ? directory : directory + "\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The running count goes in and the new total comes back, hence an assignment and not a sum.
      count = FsDeleteOldFilesIn(full, pattern, count, days, depth - 1, testOnly);
      continue;
    }
    std::int32_t written = FsGetLastWriteTime(full.c_str());
    // Keeps a file whose time could not be read; an age computed from 0 would look very old.
    if (written == 0 || now - written <= limit) continue;
    // With testOnly nothing is removed, and the count tells how many files are old enough.
    if (testOnly || FsRemove(full.c_str())) ++count;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return count;
}

}  // namespace Vo
