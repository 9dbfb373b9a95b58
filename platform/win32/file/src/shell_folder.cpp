/*
 * Resolves CSIDL numbers to Windows folder paths and, on request, creates the folder behind them.
 * SHGetFolderPathW takes the Windows form from FolderOf, maps it to a native path to test or
 * create it, and hands the Windows form back. SHGetSpecialFolderPathW wraps it and turns the
 * HRESULT into a BOOL.
 */
#include "win32/shell_folder.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "profile.h"
#include "win32/file_system.h"
#include "win32/path_map.h"

namespace {

std::u16string FolderOf(int csidl) {
  std::u16string profile = win32::detail::ProfileDirectory();
  // The mask drops flag bits such as CSIDL_FLAG_CREATE, which the caller tests on the unmasked
  // value.
  switch (csidl & 0xFF) {
    case CSIDL_PERSONAL: return profile + u"\\Documents";
    case CSIDL_FAVORITES: return profile + u"\\Favorites";
    case CSIDL_DESKTOPDIRECTORY: return profile + u"\\Desktop";
    case CSIDL_APPDATA: return profile + u"\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA: return profile + u"\\AppData\\Local";
    case CSIDL_COMMON_APPDATA: return u"C:\\ProgramData";
    case CSIDL_WINDOWS: return u"C:\\Windows";
    case CSIDL_SYSTEM: return u"C:\\Windows\\System32";
    case CSIDL_PROGRAM_FILES: return u"C:\\Program Files";
    case CSIDL_PROFILE: return profile;
    case CSIDL_COMMON_DOCUMENTS: return u"C:\\Users\\Public\\Documents";
    default: return {};
  }
}

}  // namespace

HRESULT SHGetFolderPathW(void*, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  // Every later failure leaves an empty string in the caller's buffer.
  path[0] = 0;
  std::u16string folder = FolderOf(csidl);
  if (folder.empty()) return E_INVALIDARG;
  std::string native;
  if (!win32::MapPath(folder, native)) return HRESULT_FROM_WIN32(GetLastError());
  std::error_code ec;
  bool exists = std::filesystem::is_directory(native, ec);
  if (!exists && (csidl & CSIDL_FLAG_CREATE)) {
    std::filesystem::create_directories(native, ec);
    if (ec) return HRESULT_FROM_WIN32(win32::ErrnoToWin32(ec.value()));
    exists = true;
  }
  // copy() writes no terminator, so the next line adds it.
  folder.copy(path, folder.size());
  path[folder.size()] = 0;
  // S_FALSE still delivers the path; it only says that the folder is absent.
  return exists ? S_OK : S_FALSE;
}

BOOL SHGetSpecialFolderPathW(void* hwnd, LPWSTR path, int csidl, BOOL create) {
  HRESULT hr = SHGetFolderPathW(hwnd, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr,
                                SHGFP_TYPE_CURRENT, path);
  // S_FALSE becomes FALSE, so without `create` a missing folder counts as failure although `path`
  // is filled.
  return hr == S_OK ? TRUE : FALSE;
}
