// The computer's name: the host name's first label, as a NetBIOS-style name in capitals.
#include "win32/sysinfo.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string SysinfoHostName() {
  char host[256] = {};
  // One byte less than the buffer is offered, so the last zero stays as terminator even if a long
  // name is cut without one. A failure gives an empty string.
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return std::string(host, strnlen(host, sizeof host));
}

// For example, "web01.example.org" becomes "WEB01". An empty label falls back to LOCALHOST, so the
// result is never empty.
std::string SysinfoComputerName() {
  std::string name = SysinfoHostName();
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.empty()) name = "LOCALHOST";
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// On failure *size receives the room needed with the terminator, on success the length without it.
// "WEB01" with *size 5 fails and sets 6; with 6 it is copied and *size becomes 5. A null buffer
// therefore serves to ask for the size.
template <class Ch>
BOOL SysinfoCopyName(Ch* buffer, LPDWORD size, const std::string& name = SysinfoComputerName(),
                     DWORD tooSmall = ERROR_BUFFER_OVERFLOW) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(tooSmall);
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

BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT type, LPWSTR lpBuffer, LPDWORD nSize) {
  const std::string host = SysinfoHostName();
  const auto dot = host.find('.');
  std::string name;
  switch (type) {
    case ComputerNameNetBIOS: case ComputerNamePhysicalNetBIOS:
      return SysinfoCopyName(lpBuffer, nSize, SysinfoComputerName(), ERROR_MORE_DATA);
    case ComputerNameDnsHostname: case ComputerNamePhysicalDnsHostname:
      // Without a dot, substr(0, npos) takes the whole host name. Unlike the NetBIOS form, case
      // and length are kept.
      name = host.substr(0, dot);
      break;
    case ComputerNameDnsDomain: case ComputerNamePhysicalDnsDomain:
      // A host name without a dot has an empty domain; that is still a success, with just the
      // terminator written and *size set to 0.
      name = dot == std::string::npos ? std::string() : host.substr(dot + 1);
      break;
    case ComputerNameDnsFullyQualified: case ComputerNamePhysicalDnsFullyQualified:
      name = host;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  return SysinfoCopyName(lpBuffer, nSize, name, ERROR_MORE_DATA);
}
