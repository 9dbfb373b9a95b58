/*
 * Implements SAFEARRAYs with two allocations: one block for a hidden type header, the descriptor
 * and its bounds, and another for the elements. The element type sets feature flags, and these
 * decide how elements are copied and freed. Bounds are stored in reverse, last dimension first,
 * while callers pass dimension 1 first. A lock count guards the element block, so destroying or
 * resizing a locked array is refused. The functions work only on arrays created here, because they
 * read the header in front of the descriptor.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/oleauto.h"

namespace {

// The element type lives in a header just before the descriptor.
struct SafeArrayHeader {
  VARTYPE vt;
  // Fills the header to 16 bytes (2 + 14), so the descriptor after it keeps the alignment calloc
  // provides.
  std::uint16_t pad[7];
};
static_assert(sizeof(SafeArrayHeader) == 16);

// Steps back from the descriptor to its header; valid only for a pointer that came from
// SafeArrayAllocDescriptor.
SafeArrayHeader* SafeArrayHeaderOf(SAFEARRAY* psa) {
  return reinterpret_cast<SafeArrayHeader*>(reinterpret_cast<unsigned char*>(psa) - sizeof(SafeArrayHeader));
}

SAFEARRAYBOUND* SafeArrayBounds(SAFEARRAY* psa) { return psa->rgsabound; }

ULONG SafeArrayElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    // Zero marks a type that cannot be an element, and SafeArrayCreate refuses it.
    default: return 0;
  }
}

USHORT SafeArrayFeatures(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
  }
}

// Total element count, or false when it does not fit in memory.
bool SafeArrayCount(SAFEARRAY* psa, std::size_t* count) {
  std::size_t n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    ULONG c = psa->rgsabound[i].cElements;
    // Divides before multiplying, so the overflow is caught before it happens; an empty dimension
    // skips the division by zero.
    if (c && n > SIZE_MAX / c) return false;
    n *= c;
  }
  // The byte size has to fit as well as the element count.
  if (psa->cbElements && n > SIZE_MAX / psa->cbElements) return false;
  *count = n;
  return true;
}

// Releases what elements first to first + count - 1 own. The slots keep their stale pointers, so
// the caller must overwrite or free them next. Plain number types own nothing and pass through
// untouched.
void SafeArrayFreeElements(SAFEARRAY* psa, unsigned char* data, std::size_t first, std::size_t count) {
  if (!data) return;
  for (std::size_t i = first; i < first + count; ++i) {
    unsigned char* p = data + i * psa->cbElements;
    if (psa->fFeatures & FADF_BSTR) {
      SysFreeString(*reinterpret_cast<BSTR*>(p));
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      if (auto* u = *reinterpret_cast<IUnknown**>(p)) u->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(p));
    }
  }
}

// Offset of the element at rgIndices (rgIndices[0] = dimension 1, which varies fastest).
HRESULT SafeArrayOffset(SAFEARRAY* psa, const LONG* rgIndices, std::size_t* offset) {
  std::size_t off = 0, stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    // Undoes the reversed storage: with two dimensions, index 0 uses rgsabound[1].
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    // Computed in 64 bits, as an index minus a negative lower bound can exceed a LONG.
    long long rel = static_cast<long long>(rgIndices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
    // With zero-based dimensions of 3 and 4 elements, indices {1, 2} give 1 + 2 * 3 = 7, or byte
    // 28 for 4-byte elements.
    off += static_cast<std::size_t>(rel) * stride;
    stride *= b.cElements;
  }
  *offset = off * psa->cbElements;
  return S_OK;
}

// Copies one element value into `dst` (an uninitialised element slot) as the owner's copy.
HRESULT SafeArrayCopyElement(SAFEARRAY* psa, void* dst, const void* src) {
  if (psa->fFeatures & FADF_BSTR) {
    BSTR s = *static_cast<const BSTR*>(src);
    BSTR c = nullptr;
    if (s) {
      // Copies by byte length, which preserves embedded NULs and an odd final byte.
      c = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
      if (!c) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(dst) = c;
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* u = *static_cast<IUnknown* const*>(src);
    if (u) u->AddRef();
    *static_cast<IUnknown**>(dst) = u;
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* v = static_cast<VARIANT*>(dst);
    // VariantCopy clears its destination first, so the raw slot must hold a valid empty VARIANT.
    VariantInit(v);
    return VariantCopy(v, static_cast<const VARIANT*>(src));
  } else {
    std::memcpy(dst, src, psa->cbElements);
  }
  return S_OK;
}

SAFEARRAY* SafeArrayAllocDescriptor(VARTYPE vt, UINT cDims) {
  // SAFEARRAY already contains one bound, so only cDims - 1 are added; cDims must be at least 1 or
  // the subtraction wraps.
  std::size_t size = sizeof(SafeArrayHeader) + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  // Zeroed memory also starts the lock count at 0 and pvData at null.
  auto* block = static_cast<unsigned char*>(std::calloc(1, size));
  if (!block) return nullptr;
  reinterpret_cast<SafeArrayHeader*>(block)->vt = vt;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + sizeof(SafeArrayHeader));
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = SafeArrayFeatures(vt);
  psa->cbElements = SafeArrayElementSize(vt);
  return psa;
}

// Frees from the header, since that is the address calloc returned.
void SafeArrayFreeDescriptor(SAFEARRAY* psa) { std::free(SafeArrayHeaderOf(psa)); }

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (cDims == 0 || cDims > 64 || !rgsabound || SafeArrayElementSize(vt) == 0) return nullptr;
  SAFEARRAY* psa = SafeArrayAllocDescriptor(vt, cDims);
  if (!psa) return nullptr;
  // Stores the bounds in reverse, as SafeArrayOffset and the bound getters expect.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  std::size_t count;
  if (!SafeArrayCount(psa, &count)) {
    SafeArrayFreeDescriptor(psa);
    return nullptr;
  }
  // An empty array still gets one slot, so null here always means failure. Zeroed slots are valid
  // elements: null strings and pointers, or VT_EMPTY.
  psa->pvData = std::calloc(count ? count : 1, psa->cbElements);
  if (!psa->pvData) {
    SafeArrayFreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::size_t count = 0;
  // The result needs no check: creation and resizing already rejected counts that overflow.
  SafeArrayCount(psa, &count);
  SafeArrayFreeElements(psa, static_cast<unsigned char*>(psa->pvData), 0, count);
  std::free(psa->pvData);
  SafeArrayFreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  VARTYPE vt = SafeArrayHeaderOf(psa)->vt;
  SAFEARRAY* out = SafeArrayAllocDescriptor(vt, psa->cDims);
  if (!out) return E_OUTOFMEMORY;
  // Both sides use the stored order, so nothing is reversed here. The lock count is not copied,
  // and the new array starts unlocked.
  std::memcpy(out->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  std::size_t count = 0;
  SafeArrayCount(psa, &count);
  out->pvData = std::calloc(count ? count : 1, out->cbElements);
  if (!out->pvData) {
    SafeArrayFreeDescriptor(out);
    return E_OUTOFMEMORY;
  }
  for (std::size_t i = 0; i < count; ++i) {
    HRESULT hr = SafeArrayCopyElement(out, static_cast<unsigned char*>(out->pvData) + i * out->cbElements,
                                      static_cast<unsigned char*>(psa->pvData) + i * psa->cbElements);
    if (FAILED(hr)) {
      // Only the elements before i were copied, so only those are released.
      SafeArrayFreeElements(out, static_cast<unsigned char*>(out->pvData), 0, i);
      std::free(out->pvData);
      SafeArrayFreeDescriptor(out);
      return hr;
    }
  }
  *ppsaOut = out;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = SafeArrayHeaderOf(psa)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  // Dimensions count from 1, so of two dimensions, number 1 is found at index 1 and number 2 at
  // index 0.
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = SafeArrayBounds(psa)[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The upper bound is inclusive, so an empty dimension with lower bound 0 reports -1.
  const SAFEARRAYBOUND& b = SafeArrayBounds(psa)[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Stops at the largest 16-bit count instead of letting it grow further.
  if (psa->cLocks >= 0xFFFF) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// The lock keeps SafeArrayRedim and SafeArrayDestroy from moving or freeing the data. Each success
// needs one SafeArrayUnaccessData, after which the pointer may go stale.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Takes no lock, so the pointer holds only until the array is resized or destroyed; callers who
// need longer lock the array themselves.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  std::size_t off;
  HRESULT hr = SafeArrayOffset(psa, rgIndices, &off);
  if (FAILED(hr)) return hr;
  *ppvData = static_cast<unsigned char*>(psa->pvData) + off;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  std::size_t off;
  HRESULT hr = SafeArrayOffset(psa, rgIndices, &off);
  if (FAILED(hr)) return hr;
  // The caller receives its own copy, to be freed, released or cleared according to type. Whatever
  // pv held before is overwritten without being released.
  return SafeArrayCopyElement(psa, pv, static_cast<unsigned char*>(psa->pvData) + off);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  bool pointerValued = psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
  // Null is a legal value for string and interface elements and stores an empty slot; for other
  // types pv must point at data.
  if (!pv && !pointerValued) return E_INVALIDARG;
  std::size_t off;
  HRESULT hr = SafeArrayOffset(psa, rgIndices, &off);
  if (FAILED(hr)) return hr;
  unsigned char* slot = static_cast<unsigned char*>(psa->pvData) + off;
  // BSTR and interface elements are passed as the pointer itself, not a pointer to it.
  const void* source = pointerValued ? static_cast<const void*>(&pv) : pv;
  alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)];
  // The copy is made before the old element is released. A failed copy thus leaves the slot
  // unchanged, and storing an element over itself works.
  hr = SafeArrayCopyElement(psa, fresh, source);
  if (FAILED(hr)) return hr;
  SafeArrayFreeElements(psa, slot, 0, 1);
  // Moves the bytes and ownership with them, so fresh is not cleared.
  std::memcpy(slot, fresh, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::size_t oldCount = 0, newCount = 0;
  SafeArrayCount(psa, &oldCount);
  // Index 0 holds the last dimension, the slowest varying and the only one that can change.
  // Growing 3 by 4 to 3 by 5 raises the count from 12 to 15, and the first 12 elements keep their
  // offsets.
  SAFEARRAYBOUND saved = psa->rgsabound[0];
  psa->rgsabound[0] = *psaboundNew;
  if (!SafeArrayCount(psa, &newCount)) {
    psa->rgsabound[0] = saved;
    return E_OUTOFMEMORY;
  }
  // Surplus elements are released before realloc, because afterwards their slots may no longer
  // exist.
  if (newCount < oldCount)
    SafeArrayFreeElements(psa, static_cast<unsigned char*>(psa->pvData), newCount, oldCount - newCount);
  void* data = std::realloc(psa->pvData, (newCount ? newCount : 1) * psa->cbElements);
  if (!data) {
    if (newCount <= oldCount) return S_OK;  // a shrink keeps its larger block
    // A failed realloc leaves the old block valid, so restoring the bound returns the array to its
    // former state.
    psa->rgsabound[0] = saved;
    return E_OUTOFMEMORY;
  }
  // realloc does not clear added memory, and stray bytes would later be taken for owned pointers.
  if (newCount > oldCount)
    std::memset(static_cast<unsigned char*>(data) + oldCount * psa->cbElements, 0,
                (newCount - oldCount) * psa->cbElements);
  psa->pvData = data;
  return S_OK;
}
