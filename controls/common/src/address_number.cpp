/*
 * Replaces the number in a telephony address by its normalized form for the given client type and
 * user. The address is split, its number normalized, and the parts joined again.
 */
#include "uicommon/address_number.h"

#include <exception>
#include <string>

#include "dba/user_settings_cache.h"
#include "tpxclient/address.h"

BOOL NormalizeAddressNumber(LPCTSTR clientType, CString& address, LPCTSTR userName) {
  const CStringA text(address);
  std::string service, klass, number;
  if (!Adress_ParseStrings(text.GetString(), &service, &klass, &number) || number.empty()) return FALSE;
  bool telephony = false;
  for (const char* s : {"FAXG3", "FAXG4", "VOICE", "EFT", "FAXG3REV", "EFTREV", "SMS"})
    telephony |= service == s;
  if (!telephony) return FALSE;
  std::string normalized;
  try {
    // An exception from the normalization counts as "no change".
    normalized = dba::nco::NormalizeForUser(CStringA(clientType).GetString(), number, CStringA(userName).GetString());
  } catch (const std::exception&) {
    return FALSE;
  }
  // TRUE therefore tells the caller that address was really replaced.
  if (normalized.empty() || normalized == number) return FALSE;
  char rebuilt[ADDRESS_SIZE];
  if (!Adress_Build(rebuilt, service.c_str(), klass.empty() ? nullptr : klass.c_str(), normalized.c_str()))
    return FALSE;  // the normalized number does not fit: keep the address whole
  address = CString(rebuilt);
  return TRUE;
}
