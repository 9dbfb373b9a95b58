/*
 * Keeps an ordered list of VARIANTs behind a COM collection whose positions start at 1. The ways
 * of adding meet in Insert, which stores the item first and then asks the OnAdd hook. Removal asks
 * its hook first and drops the item only if the hook agrees. Either way a refusal leaves the list
 * as it was. Objects are matched by COM identity, not by the pointer passed in.
 */
#include "configurator/dynamic_collection.h"

#include <cstddef>

namespace configurator {

namespace {

// A 1-based position of VT_I2 or VT_I4; false for any other type.
bool CollectionPosition(const VARIANT& pos, long& out) {
  if (pos.vt == VT_I4) {
    out = pos.lVal;
    return true;
  }
  if (pos.vt == VT_I2) {
    out = pos.iVal;
    return true;
  }
  return false;
}

// The object's IUnknown identity, or null for an item that is no object.
CComPtr<IUnknown> ObjectIdentity(const VARIANT& v) {
  // One object may show a different pointer for each interface; COM guarantees a stable pointer
  // only for IUnknown, so that is the one to compare.
  CComPtr<IUnknown> identity;
  if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return identity;
  if (!v.punkVal) return identity;
  if (FAILED(v.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) identity.Release();
  return identity;
}

}  // namespace

// Values that are not objects are never the same here, not even two equal numbers, because a null
// identity on the left fails the first test.
bool SameObject(const VARIANT& a, const VARIANT& b) {
  const CComPtr<IUnknown> x = ObjectIdentity(a);
  return x && x.p == ObjectIdentity(b).p;
}

CComVariant PositionVariant(long position) { return CComVariant(position); }

HRESULT ItemAt(IStaticCollection* collection, long position, VARIANT* item) {
  // Overwrites *item without clearing it, so it must not hold anything on entry.
  VariantInit(item);
  return collection->Item(PositionVariant(position), item);
}

// Prefers IDispatch, which gives a VT_DISPATCH item that script clients can call; an object
// without it is wrapped as VT_UNKNOWN. The variant holds its own reference either way.
CComVariant ObjectItem(IUnknown* object) {
  CComPtr<IDispatch> dispatch;
  if (SUCCEEDED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch)
    return CComVariant(dispatch.p);
  return CComVariant(object);
}

IDynamicCollectionImpl::~IDynamicCollectionImpl() { ClearAll(); }

// Runs no hooks, unlike ClearItem, so the destructor can use it too.
void IDynamicCollectionImpl::ClearAll() { items_.clear(); }

HRESULT IDynamicCollectionImpl::get_Count(long* plCount) {
  if (!plCount) return E_POINTER;
  *plCount = static_cast<long>(items_.size());
  return S_OK;
}

HRESULT IDynamicCollectionImpl::Item(VARIANT varPos, VARIANT* pvarItem) {
  long pos = 0;
  if (!CollectionPosition(varPos, pos)) return E_INVALIDARG;
  if (!pvarItem) return E_POINTER;
  if (pos < 1 || pos > static_cast<long>(items_.size())) return E_INVALIDARG;
  VariantInit(pvarItem);
  // Position 1 is index 0. The copy takes its own reference, which the caller gives up with
  // VariantClear.
  return VariantCopy(pvarItem, &items_[pos - 1]);
}

HRESULT IDynamicCollectionImpl::get__NewEnum(IUnknown** ppunkEnum) {
  if (!ppunkEnum) return E_POINTER;
  IEnumVARIANT* e = nullptr;
  static_assert(sizeof(CComVariant) == sizeof(VARIANT), "the list is read as an array of VARIANTs");
  const HRESULT hr = com::CreateVariantEnum(items_.data(), static_cast<ULONG>(items_.size()), &e);
  *ppunkEnum = SUCCEEDED(hr) ? e : nullptr;
  return hr;
}

// S_OK with index -1 means not found, so callers must test both. If an object is in the list
// twice, the first one is taken.
HRESULT IDynamicCollectionImpl::FindObject(const VARIANT& item, long& index) const {
  if (item.vt != VT_UNKNOWN && item.vt != VT_DISPATCH) return E_NOTIMPL;
  index = -1;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameObject(items_[i], item)) {
      index = static_cast<long>(i);
      break;
    }
  return S_OK;
}

HRESULT IDynamicCollectionImpl::DropObject(const VARIANT& item, HRESULT (IDynamicCollectionImpl::*hook)(VARIANT)) {
  long index = -1;
  const HRESULT hr = FindObject(item, index);
  // An object that is not in the list gives S_OK: there is nothing to remove and no hook runs.
  if (FAILED(hr) || index < 0) return hr;
  // An item whose hook failed stays: its owner's links into it may still stand.
  const HRESULT refused = (this->*hook)(items_[index]);
  if (FAILED(refused)) return refused;
  Drop(static_cast<std::size_t>(index));
  return S_OK;
}

HRESULT IDynamicCollectionImpl::ClearItem(VARIANT varItem) {
  return DropObject(varItem, &IDynamicCollectionImpl::OnClearItem);
}

// The copy goes in before OnAdd runs, so the hook already finds the item in the list. The hook
// must not shift the items up to `at`, since a refusal drops whatever stands there.
HRESULT IDynamicCollectionImpl::Insert(std::size_t at, VARIANT varItem) {
  CComVariant copy;
  HRESULT hr = copy.Copy(&varItem);
  if (FAILED(hr)) return hr;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
  hr = OnAdd(varItem);
  if (FAILED(hr)) {
    Drop(at);  // take back exactly the copy just inserted
  }
  return hr;
}

// Gives up the item's reference, then closes the gap, so the items after it move down by one
// position.
void IDynamicCollectionImpl::Drop(std::size_t index) {
  items_[index].Clear();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

HRESULT IDynamicCollectionImpl::Add(VARIANT varItem) { return Insert(items_.size(), varItem); }

HRESULT IDynamicCollectionImpl::AddAt(VARIANT varPos, VARIANT varItem) {
  long pos = 0;
  if (!CollectionPosition(varPos, pos)) return E_INVALIDARG;
  // One past the end is allowed and appends: with three items, position 4 inserts at index 3.
  if (pos < 1 || pos > static_cast<long>(items_.size()) + 1) return E_INVALIDARG;
  return Insert(static_cast<std::size_t>(pos - 1), varItem);
}

// The caller keeps the new item in *pvarItem while the list holds a copy of its own. If Add is
// refused, *pvarItem still holds the item and the caller has to clear it.
HRESULT IDynamicCollectionImpl::AddNew(VARIANT* pvarItem) {
  if (!pvarItem) return E_POINTER;
  const HRESULT hr = CreateItem(pvarItem);
  return FAILED(hr) ? hr : Add(*pvarItem);
}

HRESULT IDynamicCollectionImpl::AddNewAt(VARIANT varPos, VARIANT* pvarItem) {
  if (!pvarItem) return E_POINTER;
  // The item is created before AddAt checks the position, so a bad position is reported only after
  // that.
  const HRESULT hr = CreateItem(pvarItem);
  return FAILED(hr) ? hr : AddAt(varPos, *pvarItem);
}

HRESULT IDynamicCollectionImpl::Remove(VARIANT varItem) {
  return DropObject(varItem, &IDynamicCollectionImpl::OnRemove);
}

HRESULT IDynamicCollectionImpl::RemoveAt(VARIANT varPos) {
  long pos = 0;
  if (!CollectionPosition(varPos, pos)) return E_NOTIMPL;
  if (pos < 1 || pos > static_cast<long>(items_.size())) return E_INVALIDARG;
  // Asked before anything changes; on a refusal the item keeps its place.
  const HRESULT refused = OnRemove(items_[pos - 1]);
  if (FAILED(refused)) return refused;
  Drop(static_cast<std::size_t>(pos - 1));
  return S_OK;
}

}  // namespace configurator
