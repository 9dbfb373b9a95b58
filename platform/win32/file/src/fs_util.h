// Small helpers shared by the file functions.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "win32/errors.h"

namespace win32::detail {

// ENOENT means "file not found" when the parent folder exists, else "path not found".
inline DWORD NotFoundError(const std::string& native) {
  auto cut = native.find_last_of('/');
  if (cut == std::string::npos || cut == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string parent = native.substr(0, cut);
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

// Sets the last error for a failed native call on `native` and answers FALSE.
inline BOOL FailNative(const std::string& native) {
  int err = errno;
  if (err == ENOENT) return Fail(NotFoundError(native));
  if (err == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
  errno = err;
  return FailFromErrno();
}

}  // namespace win32::detail
