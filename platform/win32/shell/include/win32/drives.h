// The logical drives of this machine: the drive letters that have a folder in the system root
// (drive_x/) or a folder named by $VELDRA_DRIVE_X (win32/path_map.h). C: is always there.
#pragma once

#include "win32/types.h"

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// Bit 0 is A:, bit 2 C:, ...
DWORD GetLogicalDrives();
// "C:\<nul>D:\<nul><nul>"; answers the length without the final null, or, when the buffer is too
// small, the size needed with it (and writes nothing).
DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer);
// "X:\" (or "X:", or null for the current directory's drive): DRIVE_FIXED for a drive that
// exists, DRIVE_REMOTE for a share "\\server\share\", else DRIVE_NO_ROOT_DIR.
UINT GetDriveTypeW(LPCWSTR lpRootPathName);
inline UINT GetDriveType(LPCWSTR p) { return GetDriveTypeW(p); }
inline DWORD GetLogicalDriveStrings(DWORD n, LPWSTR b) { return GetLogicalDriveStringsW(n, b); }
