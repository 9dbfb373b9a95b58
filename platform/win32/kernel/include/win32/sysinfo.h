// The computer's name as the system reports it.
#pragma once

#include "win32/errors.h"
#include "win32/types.h"

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// The host name's first label in capitals, at most MAX_COMPUTERNAME_LENGTH characters. *nSize is
// the buffer's size in characters; on success it becomes the length without the terminator.
// A buffer too small fails with ERROR_BUFFER_OVERFLOW and *nSize set to the size needed.
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);

typedef enum _COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS,
  ComputerNameDnsHostname,
  ComputerNameDnsDomain,
  ComputerNameDnsFullyQualified,
  ComputerNamePhysicalNetBIOS,
  ComputerNamePhysicalDnsHostname,
  ComputerNamePhysicalDnsDomain,
  ComputerNamePhysicalDnsFullyQualified,
} COMPUTER_NAME_FORMAT;

// The NetBIOS forms are GetComputerName's; the DNS forms come from the host name as it is
// (host label, domain after the first dot, the whole name). A buffer too small fails with
// ERROR_MORE_DATA and *nSize set to the size needed.
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);
