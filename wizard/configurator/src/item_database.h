// The Database part of a collection whose items are configuration objects it makes itself.
#pragma once

#include <string>

#include "configurator/resource.h"
#include "configurator/users.h"
#include "win32/resources.h"

namespace configurator {

// Text `id` of the module's string table in the thread's interface language; false when the
// program holds no such text.
inline bool ModuleText(UINT id, std::string& text) {
  char buffer[256] = {};
  const int n = LoadStringA(win32::ResourceModule(), id, buffer, sizeof buffer);
  text.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  return n > 0;
}

// What such a collection needs before it loads, and offers each of its items: the correlation
// database alone, with the object factory, or with both and the server connection.
enum class ItemServices { Correlation, All, AllWithTpx };

// Loads items of class T, offered the services S.
template <class T, ItemServices S>
class ATL_NO_VTABLE ItemLoader : public CollectionDatabase {
 public:
  HRESULT OnSinkAdvised(const IID& iid) override {
    if constexpr (S == ItemServices::Correlation)
      return Point(IID_ICorrelationDatabase)->First() ? DoRefresh() : S_OK;
    else
      return CollectionDatabase::OnSinkAdvised(iid);
  }
  HRESULT OnSinkUnadvised(const IID& iid) override { return UnadviseAllItems(iid); }

 protected:
  HRESULT AdviseServices(IUnknown* item) {
    if constexpr (S == ItemServices::Correlation) {
      return AdviseItem(item, IID_ICorrelationDatabase);
    } else if constexpr (S == ItemServices::AllWithTpx) {
      HRESULT hr = AdviseItemServices(item);
      if (FAILED(hr)) return hr;
      hr = AdviseItem(item, IID_ITpx);
      if (FAILED(hr)) UnadviseItemServices(item);  // the first two go again
      return hr;
    } else {
      return AdviseItemServices(item);
    }
  }
  HRESULT UnadviseServices(IUnknown* item) {
    if constexpr (S == ItemServices::Correlation) {
      return UnadviseItem(item, IID_ICorrelationDatabase);
    } else if constexpr (S == ItemServices::AllWithTpx) {
      const HRESULT hr = UnadviseItem(item, IID_ITpx);
      return FAILED(hr) ? hr : UnadviseItemServices(item);
    } else {
      return UnadviseItemServices(item);
    }
  }

  // An item with the Id `id` (none for a new one), offered the services; one reference.
  HRESULT NewItem(const std::string* id, CComObject<T>** out) {
    CComObject<T>* made = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    CComPtr<CComObject<T>> object(made);
    if (id) {
      OwnedBstr text(*id);
      hr = object->put_Id(text);
    }
    if (SUCCEEDED(hr)) hr = AdviseServices(object->GetUnknown());
    if (FAILED(hr)) return hr;
    *out = object.Detach();
    return S_OK;
  }

  // Lists a stored item (a load from the server).
  HRESULT AppendStored(const std::string& id) {
    CComPtr<CComObject<T>> object;
    const HRESULT hr = NewItem(&id, &object);
    if (FAILED(hr)) return hr;
    Append(object->GetUnknown());
    return S_OK;
  }
};

// Loads, makes and drops items of class T with interface I, offered the services S.
template <class T, class I, ItemServices S>
class ATL_NO_VTABLE ItemDatabase : public ItemLoader<T, S> {
 public:
  HRESULT CreateItem(VARIANT* newItem) override {
    if (!newItem) return E_POINTER;
    VariantInit(newItem);
    CComObject<T>* object = nullptr;
    const HRESULT hr = this->NewItem(nullptr, &object);
    if (FAILED(hr)) return hr;
    newItem->vt = VT_DISPATCH;
    newItem->pdispVal = static_cast<IDispatch*>(static_cast<IDispatchImpl<I>*>(object));
    return S_OK;
  }
  HRESULT CreateItemInDatabase(VARIANT* newItem) override { return CreateItem(newItem); }
  // A new item gives back what it was offered.
  HRESULT OnDiscardNewItem(VARIANT item) override {
    return IsObjectItem(item) ? this->UnadviseServices(item.punkVal) : E_INVALIDARG;
  }

 protected:
  // Takes an item back: with `deleteStored`, `remove`(database, Id) first deletes what is stored
  // of an item that has an Id.
  template <class Remove>
  HRESULT DropItem(VARIANT item, bool deleteStored, Remove remove) {
    if (!IsObjectItem(item)) return E_INVALIDARG;
    CComPtr<I> object;
    HRESULT hr = item.punkVal->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return hr;
    if (deleteStored) {
      CComPtr<ICorrelationDatabase> db;
      hr = this->FirstSink(&db);
      if (FAILED(hr)) return hr;
      OwnedBstr id;
      hr = object->get_Id(&id);
      if (FAILED(hr)) return hr;
      if (SysStringLen(id) != 0) {
        hr = remove(db.p, static_cast<BSTR>(id));
        if (FAILED(hr)) return hr;
      }
    }
    return this->UnadviseServices(object);
  }
};

}  // namespace configurator
