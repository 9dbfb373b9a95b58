// The two-column tables that configuration objects hand to their editors for lists and menus:
// a SAFEARRAY of VARIANT, column 0 a text, column 1 its value, one row per entry.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "atl/atlbase.h"

namespace configurator {

// 2 by rows.size() VARIANTs, first dimension the column, lower bounds 0; the texts as VT_BSTR.
HRESULT TextValueTable(const std::vector<std::pair<std::string, CComVariant>>& rows, SAFEARRAY** out);

}  // namespace configurator
