// The ACD groups the logged-in user may see: every "GROUPATTR" object with a "CEA" entry, as
// `ACDGroup` items offered the connection's services.
#pragma once

#include "configurator/acd_group.h"

inline constexpr IID IID_IACDGroups = {0x5B0C4E1A, 0x7D3F, 0x4A62, {0x9E, 0x15, 0x3C, 0x8A, 0x0B, 0x6D, 0x21, 0xF4}};

struct IACDGroups : IDispatch {
  virtual HRESULT FindById(BSTR id, IACDGroup** out) = 0;
};

DECLARE_INTERFACE_IID(IACDGroups);

BEGIN_DISP_TABLE(IACDGroups)
DISP_METHOD_RET(1, u"FindById", FindById)
END_DISP_TABLE();

namespace configurator {

class ATL_NO_VTABLE ACDGroups : public CComObjectRootEx<CComSingleThreadModel>,
                                public TransactionCollection,
                                public IDispatchImpl<IACDGroups> {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(ACDGroups)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY2(IDispatch, IDynamicCollection)
  COM_INTERFACE_ENTRY(IACDGroups)
  COM_INTERFACE_ENTRY(IConfigSheetSupport)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()
  HRESULT FinalConstruct() { return TransactionStack::FinalConstruct(); }
  void FinalRelease() { TransactionCollection::FinalRelease(); }

  HRESULT GetTypeInfoCount(UINT* n) override { return IDispatchImpl<IDynamicCollection>::GetTypeInfoCount(n); }
  HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override {
    return IDispatchImpl<IDynamicCollection>::GetTypeInfo(i, l, t);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID l, DISPID* ids) override {
    return IDispatchImpl<IDynamicCollection>::GetIDsOfNames(riid, names, n, l, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID l, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e, UINT* a) override {
    return IDispatchImpl<IDynamicCollection>::Invoke(id, riid, l, f, p, r, e, a);
  }

  // A VT_BSTR position is a group's Id (compared case-sensitively).
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  // The group with this Id; 0x80070490 when none.
  HRESULT FindById(BSTR id, IACDGroup** out) override;
  // The groups sheet (close mode, no Apply).
  HRESULT CreateSheet(HWND parent, ConfigurationSheet** out) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ItemTransactionsCollection>(out); }
};

// The groups sheet over a groups collection (its list page), run modally.
HRESULT MakeACDGroupsSheet(IDynamicCollection* groups, IqelObjects* objects, HWND parent, ConfigurationSheet** out);

}  // namespace configurator
