// COleControl: COM identity, the dispatch interface from the dispatch map, events through a
// connection point, persistence through DoPropExchange, in-place activation and stock
// properties.
#include <algorithm>
#include <vector>

#include "occ_internal.h"
#include "olectl_propstream.h"
#include "win32/byte_order.h"
#include "win32/syscolor.h"

namespace {

// Pixels and HIMETRIC (0.01 mm) at 96 pixels per inch.
LONG CtlPixelsToHimetric(int px) { return static_cast<LONG>((static_cast<long long>(px) * 2540 + 48) / 96); }
// Rounds to the nearest pixel and undoes the conversion above: 100 pixels become 2646 HIMETRIC,
// and 2646 gives 100 again. The product is formed in 64 bits so that large extents do not
// overflow.
int CtlHimetricToPixels(LONG hm) { return static_cast<int>((static_cast<long long>(hm) * 96 + 1270) / 2540); }

}  // namespace

// Gives each nested interface the control's own IUnknown, so they all share one reference count
// and one identity. A pointer to one of them keeps the whole control alive.
#define VELDRA_CTL_UNKNOWN                                                                            \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return c->ExternalQueryInterface(&riid, ppv); } \
  ULONG AddRef() override { return c->ExternalAddRef(); }                                           \
  ULONG Release() override { return c->ExternalRelease(); }

// Holds the COM faces of one control as plain members. They live exactly as long as the control,
// which creates this object in its constructor and deletes it in its destructor, and each reaches
// the control through an uncounted pointer c.
struct AfxControlInterfaces {
  // What IPersistStreamInit and IPersistPropertyBag share.
  static HRESULT ClassIdOf(COleControl* c, CLSID* p) {
    if (!p) return E_POINTER;
    *p = c->GetClassID();
    return S_OK;
  }
  static HRESULT InitNewOf(COleControl* c) {
    c->OnResetState();
    // Cleared after the reset, so a freshly initialised control does not ask to be saved.
    c->m_bModified = FALSE;
    return S_OK;
  }
  // The stream record of the control's properties now.
  static std::vector<BYTE> RecordOf(COleControl* c) {
    AfxPropList list;
    // FALSE selects the saving direction: DoPropExchange fills the list, which is then packed into
    // bytes. GetSizeMax and SaveToStream both come through here, so the size reported matches what
    // would be written.
    AfxListPropExchange px(&list, FALSE);
    c->DoPropExchange(&px);
    return AfxWritePropRecord(list);
  }

  struct XOleObject : IOleObject {
    COleControl* c;
    VELDRA_CTL_UNKNOWN
    HRESULT SetClientSite(IOleClientSite* pClientSite) override {
      // The new site gains its reference before the old one is released, so setting the same site
      // again is harmless. OnSetClientSite runs last and already sees the new site, or null when
      // it was taken away.
      if (pClientSite) pClientSite->AddRef();
      c->ReleaseClientSite();
      c->m_pClientSite = pClientSite;
      c->OnSetClientSite();
      return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** pp) override {
      if (!pp) return E_POINTER;
      *pp = c->m_pClientSite;
      if (*pp) (*pp)->AddRef();
      return S_OK;
    }
    HRESULT Close(DWORD dwSaveOption) override {
      // The window and the in-place site go first; the client site remains, because OnClose may
      // still ask it to save.
      c->m_pInterfaces->inPlace.InPlaceDeactivate();
      c->OnClose(dwSaveOption);
      return S_OK;
    }
    HRESULT DoVerb(LONG iVerb, IOleClientSite*, HWND, const RECT*) override {
      // Primary, show and in-place activation all lead to the same activation. Hiding a control
      // that has no window still succeeds.
      switch (iVerb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
          return c->OnActivateInPlace(FALSE, nullptr);
        case OLEIVERB_UIACTIVATE:
          return c->OnActivateInPlace(TRUE, nullptr);
        case OLEIVERB_HIDE:
          if (c->m_hWnd) c->ShowWindow(SW_HIDE);
          return S_OK;
        case OLEIVERB_PROPERTIES: {
          HWND parent = c->m_hWnd ? ::GetParent(c->m_hWnd) : nullptr;
          return c->OnProperties(nullptr, parent, nullptr) ? S_OK : E_FAIL;
        }
        // This is a success code, so a caller has to compare for it; testing only for failure does
        // not reveal an unknown verb.
        default: return OLEOBJ_S_INVALIDVERB;
      }
    }
    HRESULT SetExtent(DWORD dwDrawAspect, SIZEL* psizel) override {
      if (dwDrawAspect != DVASPECT_CONTENT) return E_FAIL;
      if (!psizel) return E_POINTER;
      // Sizes here are HIMETRIC, not pixels. OnSetExtent refuses negative ones, which becomes
      // E_FAIL.
      return c->OnSetExtent(psizel) ? S_OK : E_FAIL;
    }
    HRESULT GetExtent(DWORD dwDrawAspect, SIZEL* psizel) override {
      if (dwDrawAspect != DVASPECT_CONTENT) return E_FAIL;
      if (!psizel) return E_POINTER;
      *psizel = c->m_cxExtent;
      return S_OK;
    }
    HRESULT GetMiscStatus(DWORD, DWORD* pdwStatus) override {
      if (!pdwStatus) return E_POINTER;
      *pdwStatus = c->GetMiscStatus();
      return S_OK;
    }
    HRESULT GetUserClassID(CLSID* pClsid) override {
      if (!pClsid) return E_POINTER;
      *pClsid = c->GetClassID();
      return S_OK;
    }
  } oleObject;

  struct XInPlace : IOleInPlaceObject {
    COleControl* c;
    VELDRA_CTL_UNKNOWN
    HRESULT GetWindow(HWND* phwnd) override {
      if (!phwnd) return E_POINTER;
      *phwnd = c->m_hWnd;
      // Before activation there is no window, so the call fails and the handle returned is null.
      return c->m_hWnd ? S_OK : E_FAIL;
    }
    HRESULT InPlaceDeactivate() override {
      if (!c->m_bInPlaceActive) return S_OK;
      // Cleared before the window is destroyed, so a nested call made from a window handler or
      // from the site returns at once at the check above.
      c->m_bInPlaceActive = FALSE;
      if (c->m_hWnd) c->DestroyWindow();
      if (IOleInPlaceSite* site = c->m_pInPlaceSite) {
        // The member is emptied before the site is called back, so re-entrant code finds no
        // in-place site. The local pointer keeps the reference until the Release below.
        c->m_pInPlaceSite = nullptr;
        site->OnInPlaceDeactivate();
        site->Release();
      }
      return S_OK;
    }
    HRESULT SetObjectRects(const RECT* lprcPosRect, const RECT* lprcClipRect) override {
      if (!lprcPosRect) return E_POINTER;
      return c->OnSetObjectRects(lprcPosRect, lprcClipRect) ? S_OK : E_FAIL;
    }
  } inPlace;

  struct XDispatch : AfxDispatchWithoutTypeInfo {
    COleControl* c;
    VELDRA_CTL_UNKNOWN
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
      if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
      // Only the first name, the member, is looked up. Further names would be named arguments,
      // which are not supported: each gets DISPID_UNKNOWN, and the call then returns
      // DISP_E_UNKNOWNNAME even if the member was found.
      HRESULT hr = c->GetDispIdOfName(rgszNames[0], &rgDispId[0]);
      for (UINT k = 1; k < cNames; ++k) {
        rgDispId[k] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
      }
      return hr;
    }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD wFlags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
      // Stands in for a null params pointer, so the member functions can read the argument count
      // without a check.
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      return c->InvokeDispatch(dispid, wFlags, params ? params : &none, result, excepInfo, argErr);
    }
  } dispatch;

  struct XOleControl : IOleControl {
    COleControl* c;
    VELDRA_CTL_UNKNOWN
    HRESULT OnAmbientPropertyChange(DISPID dispID) override {
      c->OnAmbientPropertyChange(dispID);
      return S_OK;
    }
    HRESULT FreezeEvents(BOOL bFreeze) override {
      // Freezes nest: after two freezes and one thaw the count is 1 and events are still held
      // back. Surplus thaws stop at 0, so they cannot cancel a later freeze.
      c->m_nFreezeEvents = std::max(0, c->m_nFreezeEvents + (bFreeze ? 1 : -1));
      return S_OK;
    }
  } oleControl;

  struct XPersistStream : IPersistStreamInit {
    COleControl* c;
    VELDRA_CTL_UNKNOWN
    HRESULT GetClassID(CLSID* p) override { return ClassIdOf(c, p); }
    // S_OK means dirty and S_FALSE means unchanged; both are success codes.
    HRESULT IsDirty() override { return c->m_bModified ? S_OK : S_FALSE; }
    HRESULT Load(IStream* pStm) override { return c->LoadFromStream(pStm); }
    HRESULT Save(IStream* pStm, BOOL fClearDirty) override { return c->SaveToStream(pStm, fClearDirty); }
    HRESULT GetSizeMax(ULARGE_INTEGER* pCbSize) override {
      if (!pCbSize) return E_POINTER;
      pCbSize->QuadPart = RecordOf(c).size();
      return S_OK;
    }
    HRESULT InitNew() override { return InitNewOf(c); }
  } persistStream;

  struct XPersistBag : IPersistPropertyBag {
    COleControl* c;
    VELDRA_CTL_UNKNOWN
    HRESULT GetClassID(CLSID* p) override { return ClassIdOf(c, p); }
    HRESULT InitNew() override { return InitNewOf(c); }
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
      if (!bag) return E_POINTER;
      // TRUE selects loading. The same DoPropExchange serves the bag, the stream record and the
      // reset.
      AfxBagPropExchange px(bag, TRUE);
      c->DoPropExchange(&px);
      // The control now equals what is stored, so it counts as unmodified, and the redraw shows
      // the new values.
      c->m_bModified = FALSE;
      c->InvalidateControl();
      return S_OK;
    }
    HRESULT Save(IPropertyBag* bag, BOOL fClearDirty, BOOL) override {
      if (!bag) return E_POINTER;
      AfxBagPropExchange px(bag, FALSE);
      c->DoPropExchange(&px);
      // A caller that only wants a copy passes FALSE, and the control stays dirty with regard to
      // its real storage.
      if (fClearDirty) c->m_bModified = FALSE;
      return S_OK;
    }
  } persistBag;

  struct XPropPages : ISpecifyPropertyPages {
    COleControl* c;
    VELDRA_CTL_UNKNOWN
    HRESULT GetPages(CAUUID* pPages) override {
      if (!pPages) return E_POINTER;
      ULONG n = 0;
      const CLSID* ids = c->GetPropPageIDs(n);
      // The result is made empty first, so every later return leaves a consistent count and
      // pointer. No pages is a success with zero elements.
      pPages->cElems = 0;
      pPages->pElems = nullptr;
      if (n == 0) return S_OK;
      // The array passes to the caller, who frees it with CoTaskMemFree, so it has to come from
      // the COM allocator. The count is set only after the copy is complete.
      pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * n));
      if (!pPages->pElems) return E_OUTOFMEMORY;
      std::copy_n(ids, n, pPages->pElems);
      pPages->cElems = n;
      return S_OK;
    }
  } propPages;

  // The outgoing event interface: sinks are held with a reference until Unadvise.
  struct XEventPoint : IConnectionPoint {
    COleControl* c;
    // Each pUnk was obtained as an IDispatch pointer, though CONNECTDATA types it as IUnknown.
    // FireEventV casts it back, so nothing else may be stored here.
    std::vector<CONNECTDATA> sinks;
    // Starts at 1, leaving 0 as the value Advise reports when no connection was made.
    DWORD nextCookie = 1;
    VELDRA_CTL_UNKNOWN
    HRESULT GetConnectionInterface(IID* pIID) override {
      if (!pIID) return E_POINTER;
      *pIID = c->m_iidEvents;
      return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** pp) override {
      if (!pp) return E_POINTER;
      *pp = &c->m_pInterfaces->container;
      // The container shares the control's count, so the reference handed out is counted on the
      // control.
      c->ExternalAddRef();
      return S_OK;
    }
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override {
      if (!pUnkSink || !pdwCookie) return E_POINTER;
      *pdwCookie = 0;
      IDispatch* sink = nullptr;
      // The event interface is tried first and plain IDispatch second, so a general script sink
      // can connect too. Whichever query succeeds adds the reference that the list holds.
      if (FAILED(pUnkSink->QueryInterface(c->m_iidEvents, reinterpret_cast<void**>(&sink))) &&
          FAILED(pUnkSink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink))))
        return CONNECT_E_CANNOTCONNECT;
      sinks.push_back({sink, nextCookie});
      *pdwCookie = nextCookie++;
      return S_OK;
    }
    HRESULT Unadvise(DWORD dwCookie) override {
      auto it = std::find_if(sinks.begin(), sinks.end(), [&](const CONNECTDATA& d) { return d.dwCookie == dwCookie; });
      if (it == sinks.end()) return CONNECT_E_NOCONNECTION;
      IUnknown* sink = it->pUnk;
      // The entry leaves the list before the sink is released: the release may run foreign code
      // that calls back in and changes the vector.
      sinks.erase(it);
      sink->Release();
      return S_OK;
    }
    HRESULT EnumConnections(IEnumConnections** pp) override {
      return com::CreateConnectionsEnum(sinks.data(), static_cast<ULONG>(sinks.size()), pp);
    }
    void ReleaseAll() {
      // Moves the list aside before releasing, so a sink that calls Unadvise from its own release
      // finds an empty list instead of one being walked.
      auto all = std::move(sinks);
      sinks.clear();
      for (CONNECTDATA& d : all) d.pUnk->Release();
    }
  } eventPoint;

  struct XContainer : IConnectionPointContainer {
    COleControl* c;
    VELDRA_CTL_UNKNOWN
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** pp) override {
      IConnectionPoint* point = &c->m_pInterfaces->eventPoint;
      return com::CreateConnectionPointsEnum(&point, 1, pp);
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
      if (!pp) return E_POINTER;
      *pp = nullptr;
      // IID_NULL marks a control without events, so it never matches, even if a caller asks for
      // exactly that id.
      if (riid != c->m_iidEvents || riid == IID_NULL) return CONNECT_E_NOCONNECTION;
      *pp = &c->m_pInterfaces->eventPoint;
      c->ExternalAddRef();
      return S_OK;
    }
  } container;

  explicit AfxControlInterfaces(COleControl* ctl) {
    // Every nested object needs its back pointer before the first COM call. An interface struct
    // added here must join this chain.
    oleObject.c = inPlace.c = dispatch.c = oleControl.c = persistStream.c = persistBag.c = propPages.c =
        eventPoint.c = container.c = ctl;
  }
};

#undef VELDRA_CTL_UNKNOWN

IMPLEMENT_DYNAMIC(COleControl, CWnd)

BEGIN_MESSAGE_MAP(COleControl, CWnd)
  ON_WM_PAINT()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

const AFX_DISPMAP* COleControl::GetThisDispatchMap() {
  // The lookup loops stop at the entry with a null name, so each map must end with one. A null
  // base function ends the chain of maps.
  static const AFX_DISPMAP_ENTRY entries[] = {{nullptr, 0, 0, 0, nullptr}};
  static const AFX_DISPMAP map = {nullptr, entries};
  return &map;
}

const AFX_EVENTMAP* COleControl::GetThisEventMap() {
  static const AFX_EVENTMAP_ENTRY entries[] = {{nullptr, 0, nullptr}};
  static const AFX_EVENTMAP map = {nullptr, entries};
  return &map;
}

// The event id starts as IID_NULL, which hides the connection point container until InitializeIIDs
// supplies a real one. The high bit in the default colours marks them as system colour indexes, as
// TranslateColor reads them.
COleControl::COleControl()
    : m_clrBackColor(0x80000000 | COLOR_WINDOW),
      m_clrForeColor(0x80000000 | COLOR_WINDOWTEXT),
      m_pInterfaces(new AfxControlInterfaces(this)),
      m_iidPrimary(IID_IDispatch),
      m_iidEvents(IID_NULL) {
  // 100 by 50 pixels are stored as 2646 by 1323 HIMETRIC.
  SetInitialSize(100, 50);
  // Counts the control as a live object of the module; the destructor gives the count back.
  AfxOleLockApp();
}

COleControl::~COleControl() {
  // Sinks and sites are released while m_pInterfaces still exists, since their release can call
  // back into the nested objects. The delete must therefore come after them.
  m_pInterfaces->eventPoint.ReleaseAll();
  if (m_pInPlaceSite) m_pInPlaceSite->Release();
  m_pInPlaceSite = nullptr;
  ReleaseClientSite();
  delete m_pInterfaces;
  AfxOleUnlockApp();
}

// ---- COM identity.

DWORD COleControl::ExternalAddRef() { return ++m_dwRef; }

DWORD COleControl::ExternalRelease() {
  if (m_dwRef == 0) return 0;
  if (--m_dwRef > 0) return m_dwRef;
  // Reached when the count falls to zero again during the teardown below; returning here prevents
  // a second delete.
  if (m_bFinalRelease) return 0;
  // The last reference: the window goes first (its handlers still see a whole object).
  m_bFinalRelease = TRUE;
  // An artificial reference keeps the count above zero while window handlers run. A handler that
  // fires an event raises it to 2 and lowers it to 1, and so does not start another teardown.
  m_dwRef = 1;
  if (m_hWnd) DestroyWindow();
  m_dwRef = 0;
  delete this;
  return 0;
}

HRESULT COleControl::ExternalQueryInterface(const IID* iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const IID& r = *iid;
  IUnknown* p = nullptr;
  auto* x = m_pInterfaces;
  // IUnknown is always answered with the same pointer, as COM identity demands: two interfaces
  // belong to one object if their IUnknown pointers are equal.
  if (r == IID_IUnknown || r == IID_IOleObject) p = &x->oleObject;
  else if (r == IID_IDispatch || (r == m_iidPrimary && r != IID_NULL)) p = &x->dispatch;
  else if (r == IID_IOleInPlaceObject || r == IID_IOleWindow) p = &x->inPlace;
  else if (r == IID_IOleControl) p = &x->oleControl;
  else if (r == IID_IPersistStreamInit || r == IID_IPersist) p = &x->persistStream;
  else if (r == IID_IPersistPropertyBag) p = &x->persistBag;
  else if (r == IID_ISpecifyPropertyPages) p = &x->propPages;
  else if (r == IID_IConnectionPointContainer && m_iidEvents != IID_NULL) p = &x->container;
  else p = GetInterfaceHook(r);
  if (!p) return E_NOINTERFACE;
  // The one reference for the caller, also when the pointer came from GetInterfaceHook. An
  // override of the hook therefore returns its interface without adding a reference for the
  // caller.
  ExternalAddRef();
  *ppv = p;
  return S_OK;
}

// The same pointer that a query for IUnknown yields, without a reference added.
IUnknown* COleControl::GetControllingUnknown() { return &m_pInterfaces->oleObject; }

IDispatch* COleControl::GetIDispatch(BOOL bAddRef) {
  // With FALSE the pointer is only borrowed and is valid as long as someone else keeps the control
  // alive.
  if (bAddRef) ExternalAddRef();
  return &m_pInterfaces->dispatch;
}

IUnknown* COleControl::GetInterfaceHook(const IID&) { return nullptr; }

void COleControl::InitializeIIDs(const IID* piidPrimary, const IID* piidEvents) {
  // A null argument keeps the id already set.
  if (piidPrimary) m_iidPrimary = *piidPrimary;
  if (piidEvents) m_iidEvents = *piidEvents;
}

const CLSID& COleControl::GetClassID() const { return GUID_NULL; }

void COleControl::ReleaseClientSite() {
  if (IOleClientSite* site = m_pClientSite) {
    // Emptied before the release, so code that runs during it sees no client site.
    m_pClientSite = nullptr;
    site->Release();
  }
}

// ---- The dispatch interface.

const AFX_DISPMAP_ENTRY* COleControl::FindDispEntry(DISPID dispid) const {
  // Goes from the most derived map to the base maps and returns the first match, so a derived
  // entry hides a base entry with the same id.
  for (const AFX_DISPMAP* map = GetDispatchMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    // Entries without a fixed id are numbered by their place in their own map, starting at 1: the
    // third entry answers to 3. Moving such entries changes the ids that clients see.
    DISPID position = 1;
    for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e->lpszName; ++e, ++position)
      if ((e->lDispID == DISPID_UNKNOWN ? position : e->lDispID) == dispid) return e;
  }
  return nullptr;
}

HRESULT COleControl::GetDispIdOfName(LPCWSTR name, DISPID* pdispid) const {
  *pdispid = DISPID_UNKNOWN;
  if (!name) return DISP_E_UNKNOWNNAME;
  for (const AFX_DISPMAP* map = GetDispatchMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    DISPID position = 1;
    for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e->lpszName; ++e, ++position) {
      // Names compare without regard to case. The id worked out here must follow the same
      // numbering as FindDispEntry, or Invoke would reach another member.
      if (CString(e->lpszName).CompareNoCase(name) == 0) {
        *pdispid = e->lDispID == DISPID_UNKNOWN ? position : e->lDispID;
        return S_OK;
      }
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT COleControl::InvokeDispatch(DISPID dispid, WORD wFlags, DISPPARAMS* params, VARIANT* result,
                                    EXCEPINFO* excepInfo, UINT* argErr) {
  const AFX_DISPMAP_ENTRY* e = FindDispEntry(dispid);
  if (!e) return DISP_E_MEMBERNOTFOUND;
  if (result) VariantInit(result);
  // A script host's METHOD|PROPERTYGET reads a property or calls a method alike.
  WORD flags = wFlags;
  // A method needs the method flag and drops any others. For properties only the exact pair of
  // method and get is reduced to a get; puts pass through unchanged.
  if (e->wFlags == DISPATCH_METHOD) {
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    flags = DISPATCH_METHOD;
  } else if (flags == (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
    flags = DISPATCH_PROPERTYGET;
  }
  const HRESULT hr = e->pfn(this, flags, params, result, argErr);
  // Dispatch errors such as DISP_E_TYPEMISMATCH describe the call itself, so they go back as they
  // are.
  if (SUCCEEDED(hr) || static_cast<LONG>(HRESULT_FACILITY(hr)) == FACILITY_DISPATCH) return hr;
  // Errors of the member itself travel as an exception with its code.
  if (excepInfo) {
    *excepInfo = EXCEPINFO{};
    excepInfo->scode = hr;
    // The string passes to the caller, who frees it along with the rest of the exception record.
    excepInfo->bstrDescription = m_strLastError.IsEmpty() ? nullptr : SysAllocString(m_strLastError.GetString());
  }
  // Emptied so that this text cannot turn up with a later, unrelated error.
  m_strLastError.Empty();
  return DISP_E_EXCEPTION;
}

void COleControl::SetNotSupported() { ThrowError(CTL_E_SETNOTSUPPORTED); }
void COleControl::GetNotSupported() { ThrowError(CTL_E_GETNOTSUPPORTED); }

void COleControl::ThrowError(SCODE sc, LPCWSTR pszDescription) {
  // Kept in the control because InvokeDispatch receives only an HRESULT and takes the description
  // from here. The throw below means that ThrowError does not return to its caller.
  m_strLastError = pszDescription ? pszDescription : u"";
  AfxThrowOleDispatchException(sc, pszDescription);
}

// ---- Events.

bool COleControl::EventInMap(DISPID dispid) const {
  // Ids follow the rule of the dispatch map: an explicit one if given, otherwise the 1-based place
  // within its map.
  for (const AFX_EVENTMAP* map = GetEventMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    DISPID position = 1;
    for (const AFX_EVENTMAP_ENTRY* e = map->lpEntries; e->lpszName; ++e, ++position)
      if ((e->dispid == DISPID_UNKNOWN ? position : e->dispid) == dispid) return true;
  }
  return false;
}

void COleControl::FireEventV(DISPID dispid, const BYTE* pbParams, const AfxInvokeArg* pArgs, UINT nArgs) {
  // Events fired during a freeze are dropped, not queued for later.
  if (m_nFreezeEvents > 0) return;
  std::vector<VARIANT> args;
  // The arguments are built once and shared by all sinks; if they cannot be built, no sink is
  // called.
  if (FAILED(AfxBuildDispArgs(pbParams, pArgs, nArgs, &args))) return;
  // A handler may disconnect sinks or release the control: work on a counted snapshot.
  std::vector<IUnknown*> sinks;
  for (const CONNECTDATA& d : m_pInterfaces->eventPoint.sinks) {
    d.pUnk->AddRef();
    sinks.push_back(d.pUnk);
  }
  // Keeps the control alive through the calls, even if a handler drops the last outside reference.
  ExternalAddRef();
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, nArgs, 0};
  for (IUnknown* s : sinks) {
    // The cast is valid because Advise stored a dispatch pointer. The result is ignored, so one
    // failing sink does not keep the event from the rest.
    static_cast<IDispatch*>(s)->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    s->Release();
  }
  AfxFreeDispArgs(&args);
  // May delete the control, so it comes last and no member is touched after it.
  ExternalRelease();
}

void COleControl::OnLButtonUp(UINT, CPoint) {
  Default();
  // The click is fired only if the event map of the class lists it, and after the default window
  // handling has run.
  if (EventInMap(DISPID_CLICK)) FireClick();
}

void COleControl::OnLButtonDblClk(UINT, CPoint) {
  Default();
  // Follows the same order and the same condition as the single click.
  if (EventInMap(DISPID_DBLCLICK)) FireDblClick();
}

// ---- Persistence.

void COleControl::DoPropExchange(CPropExchange* pPX) {
  // The exchange object decides the direction, so these calls serve loading, saving and resetting
  // alike. An override that adds properties must work in all three.
  ExchangeExtent(pPX);
  ExchangeStockProps(pPX);
}

void COleControl::OnResetState() {
  AfxResetPropExchange px;
  // Resetting is an exchange too, so a property left out of DoPropExchange keeps its old value.
  DoPropExchange(&px);
  InvalidateControl();
}

BOOL COleControl::ExchangeVersion(CPropExchange* pPX, DWORD dwVersionDefault, BOOL bConvert) {
  return pPX->ExchangeVersion(m_dwVersionLoaded, dwVersionDefault, bConvert);
}

BOOL COleControl::ExchangeExtent(CPropExchange* pPX) {
  LONG cx = m_cxExtent.cx, cy = m_cxExtent.cy;
  // The present size serves as the default, so data without an extent leaves the control as large
  // as it is.
  const LONG defX = cx, defY = cy;
  // The single & makes both exchanges run; with && a failure of the width would skip the height.
  BOOL ok = PX_Long(pPX, u"_ExtentX", cx, defX) & PX_Long(pPX, u"_ExtentY", cy, defY);
  // Only positive sizes from a load are applied. They go through OnSetExtent so that an existing
  // window is resized with them.
  if (pPX->IsLoading() && cx > 0 && cy > 0) {
    SIZEL s{cx, cy};
    OnSetExtent(&s);
  }
  return ok;
}

void COleControl::ExchangeStockProps(CPropExchange* pPX) {
  // Only the stock properties the dispatch map offers are stored.
  if (FindDispEntry(DISPID_BACKCOLOR)) PX_Color(pPX, u"BackColor", m_clrBackColor, 0x80000000 | COLOR_WINDOW);
  // The colour defaults equal the values set in the constructor. Loading writes straight into the
  // members, so the setters' change notifications do not run.
  if (FindDispEntry(DISPID_FORECOLOR)) PX_Color(pPX, u"ForeColor", m_clrForeColor, 0x80000000 | COLOR_WINDOWTEXT);
  if (FindDispEntry(DISPID_ENABLED)) PX_Bool(pPX, u"Enabled", m_bEnabled, TRUE);
  // Text and caption share m_strText, so either one in the dispatch map stores the same single
  // entry.
  if (FindDispEntry(DISPID_TEXT) || FindDispEntry(DISPID_CAPTION)) PX_String(pPX, u"Text", m_strText, u"");
  if (FindDispEntry(DISPID_BORDERSTYLE)) PX_Short(pPX, u"BorderStyle", m_sBorderStyle, short{0});
}

HRESULT COleControl::SaveToStream(IStream* pStm, BOOL fClearDirty) {
  if (!pStm) return E_POINTER;
  const std::vector<BYTE> bytes = AfxControlInterfaces::RecordOf(this);
  ULONG written = 0;
  const HRESULT hr = pStm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  // A stream can accept part of the data and report success; that counts as a full medium here,
  // and the modified flag stays set.
  if (written != bytes.size()) return STG_E_MEDIUMFULL;
  if (fClearDirty) m_bModified = FALSE;
  return S_OK;
}

HRESULT COleControl::LoadFromStream(IStream* pStm) {
  if (!pStm) return E_POINTER;
  BYTE head[4];
  ULONG got = 0;
  HRESULT hr = pStm->Read(head, 4, &got);
  if (FAILED(hr)) return hr;
  // The record starts with its length as four little-endian bytes: 10 00 00 00 announces a body of
  // 16 bytes. An incomplete head gives size 0 and is rejected on the next check.
  const std::size_t size = got == 4 ? win32::GetLe32(head) : 0;
  AfxPropList list;
  // The length comes from the data, so it is held against the limit before that much memory is
  // allocated.
  bool ok = got == 4 && size <= kAfxPropRecordMax;
  if (ok) {
    std::vector<BYTE> body(size);
    hr = size ? pStm->Read(body.data(), static_cast<ULONG>(size), &got) : S_OK;
    // A failed read returns with the properties as they were; only data that was read but makes no
    // sense leads to the reset below.
    if (FAILED(hr)) return hr;
    ok = (size == 0 || got == size) && AfxReadPropRecord(body.data(), body.size(), &list);
  }
  if (!ok) {
    // Damaged data: the control starts from its defaults rather than half a state.
    OnResetState();
    return E_FAIL;
  }
  // The list is complete and checked by now, so properties change only when the whole record could
  // be read.
  AfxListPropExchange px(&list, TRUE);
  DoPropExchange(&px);
  m_bModified = FALSE;
  InvalidateControl();
  return S_OK;
}

// ---- Size, drawing, activation.

void COleControl::SetInitialSize(int cx, int cy) {
  // Takes pixels, stores HIMETRIC and leaves any window as it is.
  m_cxExtent.cx = CtlPixelsToHimetric(cx);
  m_cxExtent.cy = CtlPixelsToHimetric(cy);
}

BOOL COleControl::GetControlSize(int* pcx, int* pcy) const {
  // Either pointer may be null if the caller wants only one of the dimensions.
  if (pcx) *pcx = CtlHimetricToPixels(m_cxExtent.cx);
  if (pcy) *pcy = CtlHimetricToPixels(m_cxExtent.cy);
  return TRUE;
}

BOOL COleControl::SetControlSize(int cx, int cy) {
  if (cx < 0 || cy < 0) return FALSE;
  // While active, neither the extent nor m_rcPos changes here; they follow when OnSetObjectRects
  // is called. Inactive, the new size is simply recorded.
  if (m_bInPlaceActive && m_pInPlaceSite) {
    // The container decides: it answers with SetObjectRects.
    RECT r{m_rcPos.left, m_rcPos.top, m_rcPos.left + cx, m_rcPos.top + cy};
    return SUCCEEDED(m_pInPlaceSite->OnPosRectChange(&r));
  }
  SetInitialSize(cx, cy);
  return TRUE;
}

BOOL COleControl::OnSetExtent(LPSIZEL lpSizeL) {
  if (lpSizeL->cx < 0 || lpSizeL->cy < 0) return FALSE;
  // The extent is kept even without a window.
  m_cxExtent = *lpSizeL;
  if (m_hWnd) {
    const int cx = CtlHimetricToPixels(lpSizeL->cx), cy = CtlHimetricToPixels(lpSizeL->cy);
    // The top left corner stays and only the far edges move: 2646 by 1323 HIMETRIC makes the
    // rectangle 100 by 50 pixels. m_rcPos must match the window, since GetRectInContainer reports
    // it.
    m_rcPos.right = m_rcPos.left + cx;
    m_rcPos.bottom = m_rcPos.top + cy;
    SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

BOOL COleControl::OnSetObjectRects(LPCRECT lpRectPos, LPCRECT) {
  m_rcPos = *lpRectPos;
  // The rectangle is in pixels, so the extent is worked out again here to keep both descriptions
  // of the size in step.
  m_cxExtent.cx = CtlPixelsToHimetric(m_rcPos.Width());
  m_cxExtent.cy = CtlPixelsToHimetric(m_rcPos.Height());
  if (m_hWnd) MoveWindow(&m_rcPos, TRUE);
  return TRUE;
}

BOOL COleControl::GetRectInContainer(LPRECT lpRect) const {
  // The position means something only while the control is active in a container.
  if (!m_bInPlaceActive || !lpRect) return FALSE;
  *lpRect = m_rcPos;
  return TRUE;
}

DWORD COleControl::GetMiscStatus() const {
  // Asks containers to set the client site before loading, so ambient properties can already be
  // read during the load, and to activate the control whenever it is visible.
  return OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
         OLEMISC_RECOMPOSEONRESIZE;
}

HRESULT COleControl::OnActivateInPlace(BOOL, LPMSG) {
  // Activating again succeeds without creating a second window or a second site reference.
  if (m_bInPlaceActive) return S_OK;
  if (!m_pClientSite) return E_UNEXPECTED;
  IOleInPlaceSite* site = nullptr;
  if (FAILED(m_pClientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site)))) return E_FAIL;
  HWND parent = nullptr;
  RECT pos{}, clip{};
  // Only S_OK permits activation. S_FALSE is a refusal although it is a success code, so a test
  // with SUCCEEDED would not do.
  if (site->CanInPlaceActivate() != S_OK || FAILED(site->GetWindow(&parent)) ||
      FAILED(site->GetWindowContext(&pos, &clip))) {
    site->Release();
    return E_FAIL;
  }
  site->OnInPlaceActivate();
  // The reference from QueryInterface passes to the member and is released by InPlaceDeactivate or
  // the destructor.
  m_pInPlaceSite = site;
  // Set before the window is created, because InPlaceDeactivate returns early when it is clear and
  // the failure path below relies on it to undo the activation.
  m_bInPlaceActive = TRUE;
  if (!CreateControlWindow(parent, CRect(pos), &clip)) {
    m_pInterfaces->inPlace.InPlaceDeactivate();
    return E_FAIL;
  }
  return S_OK;
}

BOOL COleControl::CreateControlWindow(HWND hWndParent, const CRect& rcPos, LPCRECT) {
  m_rcPos = rcPos;
  m_cxExtent.cx = CtlPixelsToHimetric(rcPos.Width());
  m_cxExtent.cy = CtlPixelsToHimetric(rcPos.Height());
  // A window that already exists is moved under the new parent and kept, together with its state.
  if (m_hWnd) {
    ::SetParent(m_hWnd, hWndParent);
    MoveWindow(&m_rcPos, TRUE);
    return TRUE;
  }
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  // The stock Enabled property may have been loaded before there was a window, so it is applied at
  // creation.
  if (!m_bEnabled) style |= WS_DISABLED;
  return CreateEx(0, nullptr, u"", style, rcPos.left, rcPos.top, rcPos.Width(), rcPos.Height(), hWndParent,
                  nullptr);
}

void COleControl::OnClose(DWORD dwSaveOption) {
  // Only this one option saves, and only a modified control with a site; the other options close
  // without saving.
  if (dwSaveOption == OLECLOSE_SAVEIFDIRTY && m_bModified && m_pClientSite) m_pClientSite->SaveObject();
}

void COleControl::OnSetClientSite() {}

BOOL COleControl::OnProperties(LPMSG, HWND hWndParent, LPCRECT) {
  // The container may show the pages itself; otherwise the control shows its own frame.
  IOleControlSite* site = nullptr;
  if (m_pClientSite &&
      SUCCEEDED(m_pClientSite->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&site)))) {
    const HRESULT hr = site->ShowPropertyFrame();
    site->Release();
    // Only E_NOTIMPL means that the container leaves the pages to the control. A different failure
    // is final and does not bring up a second frame.
    if (hr != E_NOTIMPL) return SUCCEEDED(hr);
  }
  ULONG n = 0;
  const CLSID* ids = GetPropPageIDs(n);
  ExternalAddRef();  // the frame holds the control while it is up
  const BOOL shown = AfxShowControlPropertyFrame(GetIDispatch(FALSE), AmbientDisplayName().GetString(), ids, n,
                                                 hWndParent);
  ExternalRelease();
  return shown;
}

const CLSID* COleControl::GetPropPageIDs(ULONG& cPropPages) {
  // No pages by default; GetPages then reports an empty list.
  cPropPages = 0;
  return nullptr;
}

void COleControl::OnDraw(CDC*, const CRect&, const CRect&) {}

void COleControl::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  // The part that needs painting is copied from the paint structure, so OnDraw can limit its work
  // to it while still getting the whole client area as bounds.
  CRect invalid(dc.m_ps.rcPaint);
  OnDraw(&dc, rc, invalid);
}

void COleControl::InvalidateControl(LPCRECT lpRect, BOOL bErase) {
  // Without a window there is nothing to redraw, so property changes can call this before
  // activation.
  if (m_hWnd) InvalidateRect(lpRect, bErase);
}

void COleControl::Refresh() {
  InvalidateControl();
  // Paints at once instead of waiting for the message loop to get to the paint message.
  if (m_hWnd) UpdateWindow();
}

// ---- Ambient properties.

BOOL COleControl::GetAmbientProperty(DISPID dispid, VARTYPE vtProp, void* pvProp) {
  if (!m_pClientSite) return FALSE;
  IDispatch* ambient = nullptr;
  // Ambient properties are read from the client site's own IDispatch; a site without one offers
  // none.
  if (FAILED(m_pClientSite->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)))) return FALSE;
  BOOL ok = TRUE;
  try {
    AfxDispatchInvoke(ambient, dispid, DISPATCH_PROPERTYGET, vtProp, pvProp, nullptr, nullptr, 0);
  } catch (COleDispatchException* e) {
    // A property the container does not know arrives as this exception. It becomes FALSE, so that
    // callers use their fallback, and the interface is still released below.
    e->Delete();
    ok = FALSE;
  }
  ambient->Release();
  return ok;
}

void COleControl::OnAmbientPropertyChange(DISPID) {}

BOOL COleControl::AmbientUserMode() {
  BOOL b = TRUE;
  // With no site or no answer the control behaves as in a running program rather than in a
  // designer.
  return GetAmbientProperty(DISPID_AMBIENT_USERMODE, VT_BOOL, &b) ? b : TRUE;
}

OLE_COLOR COleControl::AmbientBackColor() {
  LONG v = 0;
  // Read as a signed 32-bit value and cast, which keeps the high bit that marks a system colour.
  // The fallback is the window background.
  return GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, VT_I4, &v) ? static_cast<OLE_COLOR>(v) : 0x80000000 | COLOR_WINDOW;
}

OLE_COLOR COleControl::AmbientForeColor() {
  LONG v = 0;
  return GetAmbientProperty(DISPID_AMBIENT_FORECOLOR, VT_I4, &v) ? static_cast<OLE_COLOR>(v)
                                                                 : 0x80000000 | COLOR_WINDOWTEXT;
}

CString COleControl::AmbientDisplayName() {
  CString s;
  return GetAmbientProperty(DISPID_AMBIENT_DISPLAYNAME, VT_BSTR, &s) ? s : CString();
}

LCID COleControl::AmbientLocaleID() {
  LONG v = 0;
  return GetAmbientProperty(DISPID_AMBIENT_LOCALEID, VT_I4, &v) ? static_cast<LCID>(v) : LCID{0x0409};
}

BOOL COleControl::AmbientUIDead() {
  BOOL b = FALSE;
  // An unanswered query counts as a live interface, so the control goes on responding.
  return GetAmbientProperty(DISPID_AMBIENT_UIDEAD, VT_BOOL, &b) ? b : FALSE;
}

// ---- Stock properties.

void COleControl::SetBackColor(OLE_COLOR clr) {
  // The value is stored and marked as modified before the notification, so an override of the
  // handler already sees the new state. The other setters keep this order.
  m_clrBackColor = clr;
  SetModifiedFlag();
  OnBackColorChanged();
}

void COleControl::SetForeColor(OLE_COLOR clr) {
  m_clrForeColor = clr;
  SetModifiedFlag();
  OnForeColorChanged();
}

void COleControl::SetEnabled(BOOL bEnabled) {
  // Reduces every nonzero value to TRUE, so the member can be compared and stored as a plain flag.
  m_bEnabled = bEnabled ? TRUE : FALSE;
  SetModifiedFlag();
  OnEnabledChanged();
}

void COleControl::OnEnabledChanged() {
  // Before activation only the member changes; CreateControlWindow applies it later.
  if (m_hWnd) EnableWindow(m_bEnabled);
}

// Returns a fresh copy that the caller has to free with SysFreeString.
BSTR COleControl::GetText() { return SysAllocString(m_strText.GetString()); }

void COleControl::SetText(LPCWSTR pszText) {
  // Null is taken as empty text.
  m_strText = pszText ? pszText : u"";
  SetModifiedFlag();
  OnTextChanged();
}

void COleControl::SetBorderStyle(short sBorderStyle) {
  // ThrowError leaves by exception, so an invalid style changes neither the member nor the
  // modified flag.
  if (sBorderStyle != 0 && sBorderStyle != 1) ThrowError(CTL_E_INVALIDPROPERTYVALUE);
  m_sBorderStyle = sBorderStyle;
  SetModifiedFlag();
  OnBorderStyleChanged();
}

LONG COleControl::GetHwnd() { return static_cast<LONG>(reinterpret_cast<INT_PTR>(m_hWnd)); }

COLORREF COleControl::TranslateColor(OLE_COLOR clr, HPALETTE) {
  // The high bit marks a system colour whose index is in the low byte: 0x80000005 asks GetSysColor
  // for index 5. For other values the top byte is dropped, so 0x02112233 becomes 0x00112233. The
  // palette is not used.
  if (clr & 0x80000000) return ::GetSysColor(static_cast<int>(clr & 0xFF));
  return clr & 0x00FFFFFF;
}
