/*
 * COM enumerators over a private copy of the caller's array, so later changes to that array do not
 * show. A policy says how one element type is copied and released, and SnapshotEnum builds the
 * enumeration on top of it. The exported functions pair an interface with its policy and go
 * through Create.
 */
#include <atomic>
#include <memory>
#include <vector>

#include "com/dispatch.h"
#include "com/ocidl.h"
#include "com/ole2.h"
#include "com/ref_counted.h"

namespace {

// How the element type of an enumerator is copied out and released.
struct EnumVariantPolicy {
  using Elem = VARIANT;
  static HRESULT Copy(Elem* dst, const Elem& src) {
    // VariantCopy first clears its destination, which is raw memory here and must be made a valid
    // empty VARIANT before that.
    VariantInit(dst);
    return VariantCopy(dst, &src);
  }
  static void Destroy(Elem& e) { VariantClear(&e); }
};
struct EnumConnectionsPolicy {
  using Elem = CONNECTDATA;
  static HRESULT Copy(Elem* dst, const Elem& src) {
    *dst = src;
    // The copied structure holds the same pointer, so it needs a reference of its own, given back
    // in Destroy.
    if (dst->pUnk) dst->pUnk->AddRef();
    return S_OK;
  }
  static void Destroy(Elem& e) {
    if (e.pUnk) e.pUnk->Release();
  }
};
struct EnumPointsPolicy {
  using Elem = IConnectionPoint*;
  static HRESULT Copy(Elem* dst, const Elem& src) {
    *dst = src;
    if (src) src->AddRef();
    return S_OK;
  }
  static void Destroy(Elem& e) {
    if (e) e->Release();
  }
};

// Formats carry no target device here, so a plain copy is enough.
struct EnumFormatPolicy {
  using Elem = FORMATETC;
  static HRESULT Copy(Elem* dst, const Elem& src) {
    // A plain copy would share the device block with the caller's memory. One such format makes
    // Create fail for the whole list.
    if (src.ptd) return DV_E_FORMATETC;
    *dst = src;
    return S_OK;
  }
  static void Destroy(Elem&) {}
};

// The items are held once, shared by clones; each enumerator keeps its own position.
template <class Itf, class Policy>
class SnapshotEnum final : public com::SingleInterface<Itf> {
 public:
  using Elem = typename Policy::Elem;
  struct Items {
    std::vector<Elem> v;
    // Runs when the last enumerator sharing the items is gone.
    ~Items() {
      for (Elem& e : v) Policy::Destroy(e);
    }
  };

  explicit SnapshotEnum(std::shared_ptr<Items> items, ULONG pos = 0) : items_(std::move(items)), pos_(pos) {}

  static HRESULT Create(const Elem* src, ULONG count, Itf** out) {
    if (!out || (count && !src)) return E_INVALIDARG;
    auto items = std::make_shared<Items>();
    // With the room reserved, push_back does not allocate after an element has taken its
    // references.
    items->v.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
      Elem e;
      HRESULT hr = Policy::Copy(&e, src[i]);
      // The elements copied so far are released by the Items destructor; the failed one was never
      // added.
      if (FAILED(hr)) return hr;
      items->v.push_back(e);
    }
    *out = new SnapshotEnum(std::move(items));
    return S_OK;
  }

  HRESULT Next(ULONG celt, Elem* out, ULONG* fetched) override {
    // A null fetched is accepted for at most one element, where S_OK or S_FALSE already tells the
    // count.
    if (!out || (celt > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < celt && pos_ < items_->v.size()) {
      HRESULT hr = Policy::Copy(&out[n], items_->v[pos_]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < n; ++i) Policy::Destroy(out[i]);
        if (fetched) *fetched = 0;
        return hr;
      }
      ++n;
      ++pos_;
    }
    if (fetched) *fetched = n;
    // With 5 items and the position at 3, asking for 4 copies 2, sets fetched to 2 and returns
    // S_FALSE.
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    // Comparing with what is left avoids the overflow that pos_ + celt could have. At position 3
    // of 5, skipping 4 moves to 5 and returns S_FALSE.
    ULONG left = static_cast<ULONG>(items_->v.size()) - pos_;
    pos_ += celt < left ? celt : left;
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(Itf** out) override {
    if (!out) return E_POINTER;
    *out = new SnapshotEnum(items_, pos_);
    return S_OK;
  }

 private:
  // Private, so outside code cannot delete the object past its reference count.
  ~SnapshotEnum() = default;
  std::shared_ptr<Items> items_;
  ULONG pos_;
};

}  // namespace

namespace com {

HRESULT CreateVariantEnum(const VARIANT* items, ULONG count, IEnumVARIANT** ppEnum) {
  return SnapshotEnum<IEnumVARIANT, EnumVariantPolicy>::Create(items, count, ppEnum);
}

HRESULT CreateConnectionsEnum(const CONNECTDATA* items, ULONG count, IEnumConnections** ppEnum) {
  return SnapshotEnum<IEnumConnections, EnumConnectionsPolicy>::Create(items, count, ppEnum);
}

HRESULT CreateConnectionPointsEnum(IConnectionPoint* const* items, ULONG count, IEnumConnectionPoints** ppEnum) {
  // As with the other element types, a null array is accepted when count is 0 and gives an empty
  // enumerator.
  return SnapshotEnum<IEnumConnectionPoints, EnumPointsPolicy>::Create(items, count, ppEnum);
}

HRESULT CreateFormatEnumerator(UINT cfmt, const FORMATETC* afmt, IEnumFORMATETC** ppenumFormatEtc) {
  return SnapshotEnum<IEnumFORMATETC, EnumFormatPolicy>::Create(afmt, cfmt, ppenumFormatEtc);
}

}  // namespace com
