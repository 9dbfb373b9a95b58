// Telephone numbers in server addresses: the user part of a telephony address is normalized by
// the number conversion for the given user.
#pragma once

#include "afx.h"

// For an address "ZVK:service[.class]/number" whose service is FAXG3, FAXG4, VOICE, EFT,
// FAXG3REV, EFTREV or SMS, replaces the number by its normalized form (client type "GUI" or
// "TUI", the user's connect point) and returns TRUE when the address was rewritten. Any other
// address, an empty number, or a conversion that fails leaves the address unchanged: FALSE.
BOOL NormalizeAddressNumber(LPCTSTR clientType, CString& address, LPCTSTR userName);
