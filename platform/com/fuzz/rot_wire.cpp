// Decodes a stream of marshalled VARIANTs (by reference allowed) and an EXCEPINFO from arbitrary
// bytes: every value read must encode again to exactly the bytes it came from, every failure
// must be one of the documented codes, and nothing may leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rot_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com::rot::RotReader r(data, size);
  for (int i = 0; i < 64 && !r.AtEnd(); ++i) {
    const std::size_t before = r.left();
    VARIANT v;
    VARTYPE ref = VT_EMPTY;
    HRESULT hr = r.Variant(&v, &ref);
    if (FAILED(hr)) {
      if (hr != RPC_E_INVALID_DATA && hr != DISP_E_BADVARTYPE && hr != E_OUTOFMEMORY) std::abort();
      if (v.vt != VT_EMPTY) std::abort();
      break;
    }
    // Encode again (as the same kind of reference) and compare with the bytes consumed.
    VARIANT outer;
    VariantInit(&outer);
    if (ref == VT_VARIANT) {
      outer.vt = VT_BYREF | VT_VARIANT;
      outer.pvarVal = &v;
    } else if (ref != VT_EMPTY) {
      outer.vt = VT_BYREF | ref;
      outer.byref = &v.llVal;
    } else {
      outer = v;
    }
    com::rot::RotWriter w;
    if (FAILED(w.Variant(outer))) std::abort();
    const std::size_t used = before - r.left();
    const uint8_t* start = data + (size - before);
    // BOOL values and NaN payloads travel bit for bit, so the bytes match exactly.
    if (w.bytes().size() != used || std::memcmp(w.bytes().data(), start, used) != 0) std::abort();
    VariantClear(&v);
  }
  com::rot::RotReader e(data, size);
  EXCEPINFO ei;
  if (com::rot::RotReadExcepInfo(e, &ei)) {
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
  }
  return 0;
}
