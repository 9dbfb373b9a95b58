// The configurator's plain collection: an ordered list of VARIANT items with 1-based positions,
// answering IStaticCollection and IDynamicCollection. Derived collections supply the hooks.
#pragma once

#include <vector>

#include "atl/atlcom.h"
#include "configurator/interfaces.h"

BEGIN_DISP_TABLE(IDynamicCollection)
DISP_PROPGET(8, u"Count", get_Count)
DISP_METHOD_RET(0, u"Item", Item)
DISP_PROPGET(-4, u"_NewEnum", get__NewEnum)
DISP_METHOD(11, u"Refresh", Refresh)
DISP_METHOD(19, u"ClearItem", ClearItem)
DISP_METHOD(12, u"Add", Add)
DISP_METHOD(13, u"AddAt", AddAt)
DISP_METHOD_RET(14, u"AddNew", AddNew)
DISP_METHOD_RET(15, u"AddNewAt", AddNewAt)
DISP_METHOD(16, u"Remove", Remove)
DISP_METHOD(17, u"RemoveAt", RemoveAt)
END_DISP_TABLE();

BEGIN_DISP_TABLE(IStaticCollection)
DISP_PROPGET(8, u"Count", get_Count)
DISP_METHOD_RET(0, u"Item", Item)
DISP_PROPGET(-4, u"_NewEnum", get__NewEnum)
DISP_METHOD(11, u"Refresh", Refresh)
DISP_METHOD(19, u"ClearItem", ClearItem)
END_DISP_TABLE();

namespace configurator {

CAtlModule* ConfiguratorModule();

// Holds `object`'s I in `slot`, in place of what the slot held.
template <class I>
HRESULT QueryInterfaceInto(IUnknown* object, CComPtr<I>& slot) {
  slot.Release();
  return object->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&slot));
}

// Whether two object items name the same COM object (their IUnknown identities are equal); false
// when either is no object.
bool SameObject(const VARIANT& a, const VARIANT& b);

// A 1-based collection position as a VARIANT (VT_I4).
CComVariant PositionVariant(long position);
// The collection's item at a 1-based position; `item` is initialised first.
HRESULT ItemAt(IStaticCollection* collection, long position, VARIANT* item);
// An object as a VARIANT item: VT_DISPATCH when it answers IDispatch, else VT_UNKNOWN; it holds
// one reference.
CComVariant ObjectItem(IUnknown* object);

class IDynamicCollectionImpl : public IDispatchImpl<IDynamicCollection> {
 public:
  virtual ~IDynamicCollectionImpl();

  HRESULT get_Count(long* plCount) override;
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  HRESULT get__NewEnum(IUnknown** ppunkEnum) override;
  HRESULT Refresh() override { return DoRefresh(); }
  HRESULT GetEntriesUpdateId(unsigned long* pulUpdateId, unsigned int* puiEntriesNumber) override {
    return DoGetEntriesUpdateId(pulUpdateId, puiEntriesNumber);
  }
  HRESULT ClearItem(VARIANT varItem) override;
  HRESULT Add(VARIANT varItem) override;
  HRESULT AddAt(VARIANT varPos, VARIANT varItem) override;
  HRESULT AddNew(VARIANT* pvarItem) override;
  HRESULT AddNewAt(VARIANT varPos, VARIANT* pvarItem) override;
  HRESULT Remove(VARIANT varItem) override;
  HRESULT RemoveAt(VARIANT varPos) override;

  virtual void ClearAll();
  virtual HRESULT DoGetEntriesUpdateId(unsigned long*, unsigned int*) { return S_OK; }
  virtual HRESULT DoRefresh() { return S_OK; }
  virtual HRESULT OnClearItem(VARIANT) { return S_OK; }
  virtual HRESULT OnAdd(VARIANT) { return S_OK; }
  virtual HRESULT CreateItem(VARIANT*) { return E_FAIL; }
  virtual HRESULT OnRemove(VARIANT) { return S_OK; }
  // The list as it is, for the parts of one collection.
  const std::vector<CComVariant>& Items() const { return items_; }

 protected:
  std::vector<CComVariant> items_;

 private:
  // Index of the first item equal to an object item; -1 when none; E_NOTIMPL for a non-object.
  HRESULT FindObject(const VARIANT& item, long& index) const;
  HRESULT Insert(std::size_t at, VARIANT varItem);
  void Drop(std::size_t index);
  // Runs the hook on the first equal object item and drops it; a failing hook keeps the item.
  HRESULT DropObject(const VARIANT& item, HRESULT (IDynamicCollectionImpl::*hook)(VARIANT));
};

// The creatable collection (aggregatable: an outer object may hold it as its inner part).
class ATL_NO_VTABLE CDynamicCollection : public CComObjectRootEx<CComSingleThreadModel>,
                                         public CComCoClass<CDynamicCollection, &CLSID_DynamicCollection>,
                                         public IDynamicCollectionImpl {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  static HRESULT UpdateRegistry(BOOL bRegister);
  DECLARE_AGGREGATABLE(CDynamicCollection)
  BEGIN_COM_MAP(CDynamicCollection)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
};

// The plain collection over IStaticCollection alone: the same list and hooks, filled by its owner
// (C++ callers); a host reaches neither IDynamicCollection nor, through IDispatch, its members.
class ATL_NO_VTABLE CStaticCollection : public CComObjectRootEx<CComSingleThreadModel>,
                                        public IDynamicCollectionImpl {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(CStaticCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgdispid) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return com::DispTableGetIDsOfNames(DispTableOf<IStaticCollection>::Get(), rgszNames, cNames, rgdispid);
  }
  HRESULT Invoke(DISPID dispidMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pdispparams, VARIANT* pvarResult,
                 EXCEPINFO* pexcepinfo, UINT* puArgErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return com::DispTableInvoke(DispTableOf<IStaticCollection>::Get(), static_cast<IStaticCollection*>(this),
                                dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
  }
};

}  // namespace configurator
