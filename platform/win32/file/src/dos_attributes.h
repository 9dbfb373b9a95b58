// DOS attributes of native files: hidden, system and archive (and read-only of directories) are
// kept in the extended attribute "user.dosattrib" as decimal text; read-only of a file is the
// absence of its write permission. Also FILETIME <-> Linux time and the creation time, which
// SetFileTime keeps in "user.doscreation" because Linux cannot set a birth time.
#pragma once

#include <sys/stat.h>

#include <string>

#include "win32/types.h"

namespace win32::detail {

// The attributes of an existing path (stat already done); never 0 (NORMAL when none apply).
DWORD ReadAttributes(const std::string& native, const struct stat& st);
// Sets read-only, hidden, system, archive, temporary; NORMAL alone clears them. FALSE + error.
BOOL WriteAttributes(const std::string& native, DWORD attributes);
// Adds the archive bit to an open file's stored attributes (files change, so they need backup).
void MarkArchive(int fd);
// Stores hidden/system/archive of a newly created file.
void StoreNewFileAttributes(int fd, DWORD attributes);

FILETIME ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(const FILETIME& ft);
// Creation, last-access and last-write times of an open file or a path (fd < 0).
bool StoreCreationTime(int fd, const FILETIME& ft);
bool ReadTimes(int fd, const std::string& native, FILETIME* creation, FILETIME* access,
               FILETIME* write);

}  // namespace win32::detail
