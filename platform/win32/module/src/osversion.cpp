/*
 * Answers version queries from a process-wide record, which starts as 5.1.2600 with Service Pack
 * 3. Queries copy the record under a lock and then work on the copy, so a concurrent
 * SetReportedVersion cannot mix two versions in one answer. VerSetConditionMask packs comparisons
 * into a mask that VerifyVersionInfoA unpacks with the same three-bit layout.
 */
#include "win32/osversion.h"

#include <cstring>
#include <mutex>

namespace {

OSVERSIONINFOEXA Default() {
  OSVERSIONINFOEXA v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = 5;
  v.dwMinorVersion = 1;
  v.dwBuildNumber = 2600;
  v.dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::strcpy(v.szCSDVersion, "Service Pack 3");
  v.wServicePackMajor = 3;
  v.wSuiteMask = VER_SUITE_SINGLEUSERTS;
  v.wProductType = VER_NT_WORKSTATION;
  return v;
}

std::mutex g_lock;
OSVERSIONINFOEXA g_version = Default();

OSVERSIONINFOEXA Current() {
  std::lock_guard g(g_lock);
  return g_version;
}

int Index(DWORD typeBit) {
  for (int i = 0; i < 8; ++i)
    if (typeBit == (1u << i)) return i;
  return -1;
}

bool Compare(DWORD actual, DWORD wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    case VER_AND: return (actual & wanted) == wanted;
    case VER_OR: return (actual & wanted) != 0;
    default: return false;
  }
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA)))
    return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // The size field tells which structure the caller holds; the larger one goes to the other
  // overload so that its extra fields are filled too.
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA))
    return GetVersionExA(reinterpret_cast<LPOSVERSIONINFOEXA>(info));
  OSVERSIONINFOEXA v = Current();
  info->dwMajorVersion = v.dwMajorVersion;
  info->dwMinorVersion = v.dwMinorVersion;
  info->dwBuildNumber = v.dwBuildNumber;
  info->dwPlatformId = v.dwPlatformId;
  std::memcpy(info->szCSDVersion, v.szCSDVersion, sizeof info->szCSDVersion);
  return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOEXA info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))
    return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  *info = Current();
  return TRUE;
}

// Each field owns three bits, starting at 3 times its bit index. VER_MAJORVERSION (2) has index 1,
// so VER_GREATER_EQUAL (3) is stored as 3 << 3 = 0x18. A typeBit with several bits set leaves the
// mask unchanged.
ULONGLONG VerSetConditionMask(ULONGLONG mask, DWORD typeBit, BYTE condition) {
  int i = Index(typeBit);
  if (i < 0 || condition == 0) return mask;
  mask &= ~(ULONGLONG{7} << (3 * i));
  return mask | (ULONGLONG{condition & 7u} << (3 * i));
}

BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA info, DWORD typeMask, ULONGLONG conditionMask) {
  if (!info || typeMask == 0 || (typeMask & ~0xFFu)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  OSVERSIONINFOEXA v = Current();
  // Both arrays follow the VER_ bit order, minor version before major, so that index i matches bit
  // i of typeMask.
  const DWORD actual[8] = {v.dwMinorVersion, v.dwMajorVersion, v.dwBuildNumber, v.dwPlatformId,
                           v.wServicePackMinor, v.wServicePackMajor, v.wSuiteMask, v.wProductType};
  const DWORD wanted[8] = {info->dwMinorVersion, info->dwMajorVersion, info->dwBuildNumber, info->dwPlatformId,
                           info->wServicePackMinor, info->wServicePackMajor, info->wSuiteMask, info->wProductType};
  for (int i = 0; i < 8; ++i) {
    if (!(typeMask & (1u << i))) continue;
    auto condition = static_cast<BYTE>((conditionMask >> (3 * i)) & 7);
    // A selected field without a condition is a caller error, kept apart from a failed comparison.
    if (!condition) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (!Compare(actual[i], wanted[i], condition)) return SetLastError(ERROR_OLD_WIN_VERSION), FALSE;
  }
  return TRUE;
}

namespace win32 {
void SetReportedVersion(const OSVERSIONINFOEXA* info) {
  std::lock_guard g(g_lock);
  g_version = info ? *info : Default();
  // The size is forced because GetVersionExA copies the whole record over the caller's structure.
  g_version.dwOSVersionInfoSize = sizeof g_version;
}
}  // namespace win32
