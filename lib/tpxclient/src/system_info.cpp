/*
 * Describes the running Windows system: a readable version text and yes-or-no questions about
 * terminal services and installed product suites. The version functions start from ReadVersion and
 * branch on platform and major version. Facts the version structure does not carry are looked up
 * under HKEY_LOCAL_MACHINE. Nothing is cached, so each call asks the system again.
 */
#include "tpxclient/system_info.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "win32/osversion.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

// On failure the structure is zeroed again, so a caller that ignores the result sees platform 0
// and no leftovers of the failed call.
bool ReadVersion(OSVERSIONINFOEXA* v) {
  std::memset(v, 0, sizeof *v);
  v->dwOSVersionInfoSize = sizeof *v;
  if (GetVersionExA(v)) return true;
  std::memset(v, 0, sizeof *v);
  return false;
}

// False also covers a key that exists but may not be read.
bool KeyExists(const char* path) {
  win32::ScopedHKey k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, k.receive()) != ERROR_SUCCESS) return false;
  return true;
}

}  // namespace

std::string GetOSVersionText() {
  OSVERSIONINFOEXA v;
  ReadVersion(&v);
  const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
  // The length is bounded by the array, so a text that fills it without a terminator is still
  // copied within limits.
  const std::string sp(v.szCSDVersion, strnlen(v.szCSDVersion, sizeof v.szCSDVersion));
  std::string text;
  switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
      if (major == 4 && minor == 0) {
        text = "Microsoft Windows 95 ";
        // On Windows 95 and 98 the release letter is the second character, as in " B", hence the
        // size check before sp[1].
        if (sp.size() > 1 && (sp[1] == 'C' || sp[1] == 'B')) text += "OSR2 ";
      } else if (major == 4 && minor == 10) {
        text = "Microsoft Windows 98 ";
        if (sp.size() > 1 && sp[1] == 'A') text += "SE ";
      } else if (major == 4 && minor == 90) {
        text = "Microsoft Windows Millennium Edition";
      }
      return text;
    case VER_PLATFORM_WIN32_NT:
      break;
    default:
      return "Microsoft Win32s";
  }

  if (major == 5 && minor == 2) text = "Microsoft Windows Server 2003, ";
  else if (major == 5 && minor == 1) text = "Microsoft Windows XP ";
  else if (major == 5 && minor == 0) text = "Microsoft Windows 2000 ";
  else if (major <= 4) text = "Microsoft Windows NT ";

  const WORD suite = v.wSuiteMask;
  if (v.wProductType == VER_NT_WORKSTATION) {
    if (major == 4) text += "Workstation 4.0 ";
    else if (suite & VER_SUITE_PERSONAL) text += "Home Edition ";
    else text += "Professional ";
  } else if (v.wProductType == VER_NT_SERVER || v.wProductType == VER_NT_DOMAIN_CONTROLLER) {
    if (major == 5 && minor == 2) {
      // The order decides: a mask with both the Datacenter and the Enterprise bit is named
      // Datacenter.
      if (suite & VER_SUITE_DATACENTER) text += "Datacenter Edition ";
      else if (suite & VER_SUITE_ENTERPRISE) text += "Enterprise Edition ";
      else if (suite == VER_SUITE_BLADE) text += "Web Edition ";
      else text += "Standard Edition ";
    } else if (major == 5 && minor == 0) {
      if (suite & VER_SUITE_DATACENTER) text += "Datacenter Server ";
      else if (suite & VER_SUITE_ENTERPRISE) text += "Advanced Server ";
      else text += "Server ";
    } else {
      if (suite & VER_SUITE_ENTERPRISE) text += "Server 4.0, Enterprise Edition ";
      else text += "Server 4.0 ";
    }
  }

  // Service Pack 6a reports itself as "Service Pack 6"; the hotfix key tells the two apart.
  if (major == 4 && strcasecmp(sp.c_str(), "Service Pack 6") == 0 &&
      KeyExists("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009"))
    text += "Service Pack 6a";
  else
    text += sp;
  // Name, edition and service pack join up here, as in "Microsoft Windows XP Professional Service
  // Pack 2 (Build 2600 )".
  text += " (Build " + std::to_string(v.dwBuildNumber & 0xFFFF) + " )";
  return text;
}

bool IsTerminalServer() {
  OSVERSIONINFOEXA v;
  if (!ReadVersion(&v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5) return false;
  OSVERSIONINFOEXA want{};
  want.dwOSVersionInfoSize = sizeof want;
  want.wSuiteMask = VER_SUITE_TERMINAL;
  // VER_AND asks whether the requested suite bit is set, whatever other bits the system has.
  return VerifyVersionInfoA(&want, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND)) != FALSE;
}

bool UseGlobalNamespace() {
  OSVERSIONINFOEXA v;
  if (!ReadVersion(&v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
  if (v.dwMajorVersion >= 5) return true;
  // Version 4 has no suite mask test here, so the registry's suite list decides.
  return HasProductSuite("Terminal Server");
}

bool HasProductSuite(const char* name) {
  if (!name) return false;
  win32::ScopedHKey k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_QUERY_VALUE,
                    k.receive()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  std::vector<char> data;
  LSTATUS rc = RegQueryValueExA(k.get(), "ProductSuite", nullptr, &type, nullptr, &size);
  // The first query fetches type and size, the second the data. If the value grows in between, the
  // second fails and the answer is false.
  if (rc == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    data.resize(size + 2, '\0');  // room for the terminators a sloppy writer left out
    rc = RegQueryValueExA(k.get(), "ProductSuite", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  // Must come before the loop: after a failed first query the vector is empty and has no byte to
  // read.
  if (rc != ERROR_SUCCESS || type != REG_MULTI_SZ) return false;
  // The list is a run of terminated strings closed by an empty one; names are compared with case.
  for (const char* p = data.data(); *p; p += std::strlen(p) + 1)
    if (std::strcmp(p, name) == 0) return true;
  return false;
}
