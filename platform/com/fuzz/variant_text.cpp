// Converts arbitrary text held in a BSTR to every scalar type, and the results back to text: each
// conversion either succeeds or fails with a documented code, and nothing leaks or crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "com/oleauto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  // Each byte is one character (Latin-1), so that the seeds are plain text.
  src.bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(size));
  for (size_t i = 0; i < size; ++i) src.bstrVal[i] = data[i];
  const VARTYPE types[] = {VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_INT, VT_UINT,
                           VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_DECIMAL, VT_ERROR};
  for (VARTYPE vt : types) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &src, 0, vt);
    if (SUCCEEDED(hr)) {
      if (out.vt != vt) std::abort();
      VARIANT text;
      VariantInit(&text);
      if (SUCCEEDED(VariantChangeType(&text, &out, 0, VT_BSTR)) && text.vt != VT_BSTR) std::abort();
      VariantClear(&text);
    } else if (hr != DISP_E_TYPEMISMATCH && hr != DISP_E_OVERFLOW && hr != DISP_E_BADVARTYPE) {
      std::abort();
    }
    VariantClear(&out);
  }
  VariantClear(&src);
  return 0;
}
