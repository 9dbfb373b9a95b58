// The Windows platform classifier.
#include "foundation/windows_platform.h"

#include "win32/osversion.h"

// Maps the running Windows version to a small number: 1 or 2 for the 9x line, 3 to 7 for NT, 0
// when unknown; version 5.1 gives 5.
int GetWindowsPlatform() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return 0;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return info.dwMinorVersion == 0 ? 1 : 2;
  if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  if (info.dwMajorVersion < 5) return 3;
  if (info.dwMajorVersion == 5) {
    if (info.dwMinorVersion == 0) return 4;
    return info.dwMinorVersion == 1 ? 5 : 6;
  }
  return 7;
}
