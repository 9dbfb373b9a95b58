/*
 * Builds a two-column table of texts and values as a two-dimensional SAFEARRAY of variants, which
 * the caller then owns.
 */
#include "configurator/text_value_table.h"

#include "configurator/correlation_database.h"

namespace configurator {

HRESULT TextValueTable(const std::vector<std::pair<std::string, CComVariant>>& rows, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Column comes first, row second: row 3 has its text at [0, 3] and its value at [1, 3].
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {static_cast<ULONG>(rows.size()), 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (!array) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(rows.size()); ++i) {
    CComVariant text;
    text.vt = VT_BSTR;
    text.bstrVal = NewBstr(rows[static_cast<std::size_t>(i)].first);
    CComVariant value(rows[static_cast<std::size_t>(i)].second);
    LONG at[2] = {0, i};
    HRESULT hr = SafeArrayPutElement(array, at, &text);
    at[0] = 1;
    if (SUCCEEDED(hr)) hr = SafeArrayPutElement(array, at, &value);
    if (FAILED(hr)) {
      // Destroying the array also frees the elements already put.
      SafeArrayDestroy(array);
      return hr;
    }
  }
  *out = array;
  return S_OK;
}

}  // namespace configurator
