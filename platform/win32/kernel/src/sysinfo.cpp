// The computer's name: the host name's first label, as a NetBIOS-style name in capitals.
#include "win32/sysinfo.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string SysinfoComputerName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "LOCALHOST";
  std::string name(host, strnlen(host, sizeof host));
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.empty()) name = "LOCALHOST";
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

template <class Ch>
BOOL SysinfoCopyName(Ch* buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = SysinfoComputerName();
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = static_cast<Ch>(static_cast<unsigned char>(name[i]));
  buffer[name.size()] = Ch{};
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

}  // namespace

BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) { return SysinfoCopyName(lpBuffer, nSize); }
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) { return SysinfoCopyName(lpBuffer, nSize); }
