// The shell's special folders (CSIDL), all on drive C: of the system root: ProgramData, the
// user's profile with its AppData, Documents, Favorites and Desktop folders, Windows, System32,
// Program Files.
#pragma once

#include "win32/errors.h"
#include "win32/types.h"

inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FAVORITES = 0x0006;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_PROFILE = 0x0028;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// `path` receives at most MAX_PATH characters. The folder is made when CSIDL_FLAG_CREATE is
// given; otherwise a missing folder answers S_FALSE (the path is still filled in).
HRESULT SHGetFolderPathW(void* hwnd, int csidl, HANDLE token, DWORD flags, LPWSTR path);
HRESULT SHGetFolderPathA(void* hwnd, int csidl, HANDLE token, DWORD flags, LPSTR path);
BOOL SHGetSpecialFolderPathW(void* hwnd, LPWSTR path, int csidl, BOOL create);
BOOL SHGetSpecialFolderPathA(void* hwnd, LPSTR path, int csidl, BOOL create);
