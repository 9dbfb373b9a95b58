// SHFileOperationW: copy, move, rename and delete of file lists and folder trees through the
// file layer (so share modes and attributes count as for any other caller). No recycle bin and
// no questions: what the caller asks is done, up to the first failure.
#include <string>
#include <vector>

#include "shell_internal.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/path_map.h"
#include "win32/shellapi.h"

namespace win32 {

namespace {

// Splits a list of null-terminated strings that ends with an empty one: "a\0b\0\0" gives a and b.
// The closing empty string is required, since nothing else stops the walk. A null list gives no
// items.
std::vector<std::u16string> FileOpList(LPCWSTR list) {
  std::vector<std::u16string> out;
  if (!list) return out;
  while (*list) {
    std::u16string item(list);
    list += item.size() + 1;
    out.push_back(std::move(item));
  }
  return out;
}

struct FileOpEntry {
  std::u16string path;
  bool directory = false;
};

// Calls `each(name, isDirectory)` for the entries of a folder listing (without "." and "..").
template <class Each>
DWORD FileOpEach(const std::u16string& pattern, Each each) {
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
  // A pattern that matches nothing counts as an empty listing, not an error.
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : e;
  }
  DWORD error = ERROR_SUCCESS;
  do {
    const std::u16string name(fd.cFileName);
    // In a do-while loop, continue jumps to the condition, so the search still advances past the
    // skipped entry.
    if (name == u"." || name == u"..") continue;
    // The first error from the callback ends the walk and becomes the result, after the search
    // handle has been closed.
    error = each(name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (error == ERROR_SUCCESS && FindNextFileW(find, &fd));
  FindClose(find);
  return error;
}

std::u16string FileOpJoin(const std::u16string& dir, std::u16string_view name) {
  // A root such as "C:\" already ends in a separator and must not get a second one.
  if (!dir.empty() && (dir.back() == u'\\' || dir.back() == u'/')) return dir + std::u16string(name);
  return dir + u"\\" + std::u16string(name);
}

// The sources with wildcards expanded (*wildcards tells whether there were any); a missing plain
// source fails.
DWORD FileOpSources(const std::vector<std::u16string>& names, bool filesOnly, std::vector<FileOpEntry>& out,
                    bool* wildcards) {
  *wildcards = false;
  for (const std::u16string& name : names) {
    std::u16string full;
    if (!FullWindowsPath(name, full)) return GetLastError();
    const std::u16string_view last = shell::LastComponent(full);
    if (last.find_first_of(u"*?") != std::u16string_view::npos) {
      *wildcards = true;
      // The folder part keeps its trailing separator, so entry names can be appended directly:
      // "C:\a\*.txt" leaves "C:\a\".
      const std::u16string dir = full.substr(0, full.size() - last.size());
      const DWORD e = FileOpEach(full, [&](const std::u16string& entry, bool isDir) {
        // filesOnly drops folders found through a wildcard; a folder named outright is still taken
        // below.
        if (!(isDir && filesOnly)) out.push_back({dir + entry, isDir});
        return ERROR_SUCCESS;
      });
      if (e != ERROR_SUCCESS) return e;
      continue;
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    out.push_back({full, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  }
  return ERROR_SUCCESS;
}

// Whether inner is outer itself or lies below it, ignoring case. The separator test keeps "C:\ab"
// from counting as inside "C:\a", and the length tests keep its index in bounds.
bool FileOpInside(const std::u16string& inner, const std::u16string& outer) {
  if (inner.size() < outer.size()) return false;
  if (!NamesEqualIgnoreCase(std::u16string_view(inner).substr(0, outer.size()), outer)) return false;
  return inner.size() == outer.size() || inner[outer.size()] == u'\\';
}

DWORD FileOpCopy(const FileOpEntry& src, const std::u16string& dst, bool recurse) {
  // FALSE lets the copy replace an existing file.
  if (!src.directory) return CopyFileW(src.path.c_str(), dst.c_str(), FALSE) ? ERROR_SUCCESS : GetLastError();
  // A folder already at the destination is accepted and the source's contents are merged into it;
  // a file of that name makes the copy fail.
  if (!CreateDirectoryW(dst.c_str(), nullptr)) {
    const DWORD attributes = GetFileAttributesW(dst.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return GetLastError();
  }
  return FileOpEach(FileOpJoin(src.path, u"*"), [&](const std::u16string& name, bool isDir) {
    // Without recursion the named folder and its direct files are copied, but its subfolders are
    // not even created.
    if (isDir && !recurse) return ERROR_SUCCESS;
    return FileOpCopy({FileOpJoin(src.path, name), isDir}, FileOpJoin(dst, name), recurse);
  });
}

DWORD FileOpDelete(const FileOpEntry& entry) {
  if (!entry.directory) {
    const DWORD attributes = GetFileAttributesW(entry.path.c_str());
    // Read-only files go too, as when the user confirms.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(entry.path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(entry.path.c_str()) ? ERROR_SUCCESS : GetLastError();
  }
  // RemoveDirectoryW takes only empty folders, so the contents go first, depth by depth.
  // FileOpEach has closed its search handle by the time the folder itself is removed.
  const DWORD e = FileOpEach(FileOpJoin(entry.path, u"*"), [&](const std::u16string& name, bool isDir) {
    return FileOpDelete({FileOpJoin(entry.path, name), isDir});
  });
  if (e != ERROR_SUCCESS) return e;
  return RemoveDirectoryW(entry.path.c_str()) ? ERROR_SUCCESS : GetLastError();
}

DWORD FileOpRun(const SHFILEOPSTRUCTW& op) {
  const bool filesOnly = (op.fFlags & FOF_FILESONLY) != 0;
  const bool recurse = (op.fFlags & FOF_NORECURSION) == 0;
  std::vector<FileOpEntry> sources;
  bool wildcards = false;
  // All sources are resolved before anything is changed, so a missing one fails the whole
  // operation with no file touched. A failure later on leaves the earlier entries done.
  if (DWORD e = FileOpSources(FileOpList(op.pFrom), filesOnly, sources, &wildcards); e != ERROR_SUCCESS) return e;

  // Handled before the targets are read, so a delete needs no pTo.
  if (op.wFunc == FO_DELETE) {
    for (const FileOpEntry& entry : sources)
      if (DWORD e = FileOpDelete(entry); e != ERROR_SUCCESS) return e;
    return ERROR_SUCCESS;
  }
  if (op.wFunc != FO_COPY && op.wFunc != FO_MOVE && op.wFunc != FO_RENAME) return ERROR_INVALID_PARAMETER;

  const std::vector<std::u16string> targets = FileOpList(op.pTo);
  const bool multi = (op.fFlags & FOF_MULTIDESTFILES) != 0;
  // The count is compared after wildcard expansion: a pattern matching three files needs three
  // targets.
  if (targets.empty() || (multi && targets.size() != sources.size())) return ERROR_INVALID_PARAMETER;
  if (op.wFunc == FO_RENAME && (sources.size() != 1 || targets.size() != 1)) return ERROR_INVALID_PARAMETER;

  std::u16string folder;
  bool intoFolder = false;
  if (!multi && op.wFunc != FO_RENAME) {
    if (!FullWindowsPath(targets[0], folder)) return GetLastError();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // Decides whether the target is a folder to fill or the new name itself. One file copied to a
    // missing "C:\out" becomes a file called out; two files, or any wildcard, make "C:\out" a
    // folder, created here if absent.
    intoFolder = (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ||
                 sources.size() > 1 || wildcards;
    if (intoFolder && attributes == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(folder.c_str(), nullptr))
      return GetLastError();
  }

  for (std::size_t i = 0; i < sources.size(); ++i) {
    const FileOpEntry& src = sources[i];
    std::u16string dst;
    if (intoFolder) {
      dst = FileOpJoin(folder, shell::LastComponent(src.path));
    } else if (!FullWindowsPath(multi ? targets[i] : targets[0], dst)) {
      return GetLastError();
    }
    // Refuses a target equal to the source or inside it. Copying a folder into its own subtree
    // could otherwise keep meeting its own output.
    if (FileOpInside(dst, src.path)) return ERROR_INVALID_PARAMETER;
    DWORD e = ERROR_SUCCESS;
    // Moves and renames share MoveFileExW, where MOVEFILE_COPY_ALLOWED permits a move to another
    // volume. Replacing is requested for files only, as that flag cannot replace a folder.
    if (op.wFunc == FO_COPY) {
      e = FileOpCopy(src, dst, recurse);
    } else if (!MoveFileExW(src.path.c_str(), dst.c_str(), src.directory ? MOVEFILE_COPY_ALLOWED
                                                                         : MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING)) {
      e = GetLastError();
    }
    if (e != ERROR_SUCCESS) return e;
  }
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace win32

int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp) {
  if (!lpFileOp || !lpFileOp->pFrom) return static_cast<int>(ERROR_INVALID_PARAMETER);
  // Nothing here asks the user, so no operation is ever reported as aborted.
  lpFileOp->fAnyOperationsAborted = FALSE;
  const DWORD error = win32::FileOpRun(*lpFileOp);
  // The same code is the return value and the last error, so success resets the last error to
  // zero.
  SetLastError(error);
  return static_cast<int>(error);
}
