// Directory searches and clean-up: list the entries that match a wildcard pattern with a small
// information record, walk a folder tree with a callback per folder and matching file, delete
// the matching files, delete the files older than some days. Like the file-system operations
// they log nothing and answer counts or callback results.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/regex.hpp>
#include <cstdint>
#include <string>

#include "foundation/smi_date.h"

namespace Vo {

struct FsFileInfo {
  char name[260];           // last component, NUL-terminated, zero-filled (ANSI code page)
  std::int32_t attributes;  // simplified attribute bits, -1 when unreadable
  std::int32_t size;        // low 32 bits of the size; 0 for a folder
  SmiDate created;          // all three: the time of the last write, UTC (mark 0)
  SmiDate modified;
  SmiDate accessed;
};

// Answers 0 to stop the search.
using FsFindCallback = std::int32_t (*)(const FsFileInfo* info, std::int32_t value1,
                                        std::int32_t value2);
// kind 1 for a folder, 0 for a file; a negative answer asks the walk to stop.
using FsWalkCallback = std::int32_t (*)(const boost::filesystem::path& path, std::int32_t kind,
                                        std::int32_t value);

// Fills the record for a path; the size and time errors of the file system pass out.
FsFileInfo& FsGetFileInfo(FsFileInfo& info, const boost::filesystem::path& path);

// '*' -> ".*", '?' -> ".?" (which also matches no character); every other character that has
// a meaning in a regular expression is escaped, so "file(1).txt" matches only itself.
std::string FsWildcardToRegex(const std::string& pattern);

// `search` is a file, a folder, or a folder and a wildcard pattern (ANSI code page; at most 511
// characters). Answers the number of entries handed to the callback; 0 on any error.
std::int32_t FsFindFiles(const char* search, FsFindCallback callback, std::int32_t value1,
                         std::int32_t value2);

// Walks `root` to `depth` levels (negative: no limit), children before their folder.
std::int32_t FsWalkDirectory(const boost::filesystem::path& root, std::int32_t depth,
                             const char* pattern, FsWalkCallback callback, std::int32_t value);
std::int32_t FsWalkDirectory(const boost::filesystem::path& root, std::int32_t depth,
                             const char* pattern, bool parentsFirst, FsWalkCallback callback,
                             std::int32_t value);

// Removes a file, every file of a folder, or the files of a folder that match a pattern (not
// below it); answers the number removed, 0 on any error.
std::int32_t FsDeleteFiles(const char* search);
// Removes the files (not folders) directly in `directory` whose names match; errors pass out.
std::int32_t FsDeleteMatchingFiles(const boost::filesystem::path& directory, const boost::regex& expression);

// Removes the files last written more than `days` days ago: `path` is a file, a folder (all its
// files) or a folder and a wildcard pattern; recursion -1 also searches subfolders (100 levels)
// whose names match. In test mode nothing is removed. Answers the number (to be) removed.
std::int32_t FsDeleteOldFiles(const boost::filesystem::path& path, std::int32_t days,
                              std::int32_t recursion, bool testOnly);
std::int32_t FsDeleteOldFilesIn(const std::string& directory, const std::string& pattern,
                                std::int32_t count, std::int32_t days, std::int32_t depth,
                                bool testOnly);

}  // namespace Vo
