// Control sites and containers: creating a control by CLSID into a window or a dialog template
// item, in-place activation at the site's rectangle, calls through the control's dispatch
// interface, events into the container's event sink map, and destruction in order.
#include <algorithm>
#include <string>

#include "afxocc_.h"
#include "occ_internal.h"
#include "win32/dlgitemhook.h"
#include "win32/syscolor.h"

namespace {

// Hosts ActiveX controls in windows. A container belongs to one window and owns its sites in
// creation order; each site creates one control, activates it in place and passes calls to it
// through IDispatch. AfxSiteInterfaces is the side the control sees: it reports the container's
// window, rectangle and ambient properties, and its event sink hands events to OnEvent, which
// looks them up in the window's event sink map. A wrapper CWnd and its site point at each other
// without ownership, so both links must be set and cleared together. Dialog items arrive through
// OccCreateDialogItem and have no wrapper until AfxBindControlSite.
LONG OccPixelsToHimetric(int px) { return static_cast<LONG>((static_cast<long long>(px) * 2540 + 48) / 96); }

}  // namespace

#define VELDRA_SITE_UNKNOWN                                                                            \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner->QueryInterface(riid, ppv); } \
  ULONG AddRef() override { return ++owner->refs; }                                                  \
  ULONG Release() override { return --owner->refs; }

// The site's COM objects. They live as long as the site; `refs` counts the references the
// control holds (zero again once the control is gone).
struct AfxSiteInterfaces {
  COleControlSite* site;
  ULONG refs = 0;

  HRESULT QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IUnknown* p = nullptr;
    // IUnknown always gives clientSite, since COM compares objects by that pointer. The event sink
    // isn't offered here; the control gets it through Advise.
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) p = &clientSite;
    else if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow) p = &inPlaceSite;
    else if (riid == IID_IOleControlSite) p = &controlSite;
    else if (riid == IID_IDispatch) p = &ambient;
    if (!p) return E_NOINTERFACE;
    ++refs;
    *ppv = p;
    return S_OK;
  }

  struct XClientSite : IOleClientSite {
    AfxSiteInterfaces* owner;
    VELDRA_SITE_UNKNOWN
    HRESULT SaveObject() override { return S_OK; }
    HRESULT ShowObject() override { return S_OK; }
  } clientSite;

  struct XInPlaceSite : IOleInPlaceSite {
    AfxSiteInterfaces* owner;
    VELDRA_SITE_UNKNOWN
    HRESULT GetWindow(HWND* phwnd) override {
      if (!phwnd) return E_POINTER;
      *phwnd = owner->site->m_pCtrlCont->m_pWnd->GetSafeHwnd();
      return *phwnd ? S_OK : E_FAIL;
    }
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override {
      owner->site->m_bInPlaceActive = true;
      return S_OK;
    }
    HRESULT GetWindowContext(RECT* pos, RECT* clip) override {
      // Both rectangles are in client coordinates of the container window: the site's own place,
      // and the whole client area as the clip.
      if (!pos || !clip) return E_POINTER;
      *pos = owner->site->m_rect;
      ::GetClientRect(owner->site->m_pCtrlCont->m_pWnd->GetSafeHwnd(), clip);
      return S_OK;
    }
    HRESULT OnPosRectChange(const RECT* r) override {
      if (!r) return E_POINTER;
      // MoveControl answers with SetObjectRects, which a control expects before it takes its new
      // place.
      owner->site->MoveControl(*r);
      return S_OK;
    }
    HRESULT OnInPlaceDeactivate() override {
      owner->site->m_bInPlaceActive = false;
      return S_OK;
    }
  } inPlaceSite;

  struct XControlSite : IOleControlSite {
    AfxSiteInterfaces* owner;
    VELDRA_SITE_UNKNOWN
    HRESULT OnControlInfoChanged() override { return S_OK; }
    HRESULT ShowPropertyFrame() override { return E_NOTIMPL; }
  } controlSite;

  // Ambient properties the container reports.
  struct XAmbient : AfxDispatchWithoutTypeInfo {
    AfxSiteInterfaces* owner;
    VELDRA_SITE_UNKNOWN
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
      if (!(wFlags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
      if (!result) return E_POINTER;
      VariantInit(result);
      const COleControlSite* s = owner->site;
      switch (dispid) {
        case DISPID_AMBIENT_USERMODE:
          result->vt = VT_BOOL;
          result->boolVal = s->m_bUserMode ? VARIANT_TRUE : VARIANT_FALSE;
          return S_OK;
        case DISPID_AMBIENT_UIDEAD:
          result->vt = VT_BOOL;
          result->boolVal = VARIANT_FALSE;
          return S_OK;
        case DISPID_AMBIENT_BACKCOLOR:
          result->vt = VT_I4;
          // The high bit marks an OLE colour as a system colour index instead of an RGB value, so
          // it follows the user's scheme.
          result->lVal = static_cast<LONG>(0x80000000u | COLOR_BTNFACE);
          return S_OK;
        case DISPID_AMBIENT_FORECOLOR:
          result->vt = VT_I4;
          result->lVal = static_cast<LONG>(0x80000000u | COLOR_BTNTEXT);
          return S_OK;
        case DISPID_AMBIENT_DISPLAYNAME:
          result->vt = VT_BSTR;
          // The string is allocated for the caller, who frees it with the VARIANT.
          result->bstrVal = SysAllocString(s->m_strName.GetString());
          return S_OK;
        case DISPID_AMBIENT_LOCALEID:
          result->vt = VT_I4;
          result->lVal = 0x0409;
          return S_OK;
        default:
          return DISP_E_MEMBERNOTFOUND;
      }
    }
  } ambient;

  // The sink of the control's events: a separate object answering the event interface.
  struct XEventSink : AfxDispatchWithoutTypeInfo {
    AfxSiteInterfaces* owner;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      // m_iidEvents must be known before Advise, since the connection point asks for that
      // interface while connecting.
      if (riid != IID_IUnknown && riid != IID_IDispatch && riid != owner->site->m_iidEvents) return E_NOINTERFACE;
      *ppv = static_cast<IDispatch*>(this);
      ++owner->refs;
      return S_OK;
    }
    ULONG AddRef() override { return ++owner->refs; }
    ULONG Release() override { return --owner->refs; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      // Handlers get an empty argument list instead of null. The result of OnEvent is dropped, so
      // the control sees success whether or not a handler ran.
      owner->site->OnEvent(dispid, params ? params : &none);
      return S_OK;
    }
  } eventSink;

  explicit AfxSiteInterfaces(COleControlSite* s) : site(s) {
    // Each sub-object forwards its reference counting here, so the links have to be set before the
    // site passes out any interface.
    clientSite.owner = inPlaceSite.owner = controlSite.owner = ambient.owner = eventSink.owner = this;
  }
};

#undef VELDRA_SITE_UNKNOWN

// ---- COleControlSite.

COleControlSite::COleControlSite(COleControlContainer* pCtrlCont)
    : m_pCtrlCont(pCtrlCont), m_pInterfaces(std::make_unique<AfxSiteInterfaces>(this)) {}

COleControlSite::~COleControlSite() { DestroyControl(); }

HRESULT COleControlSite::CreateControl(CWnd* pWndCtrl, REFCLSID clsid, LPCWSTR lpszWindowName, DWORD dwStyle,
                                       const RECT& rect, UINT nID, IStream* pPersist) {
  if (m_pObject) return E_UNEXPECTED;
  m_nID = nID;
  m_rect = rect;
  m_dwStyle = dwStyle;
  m_strName = lpszWindowName ? lpszWindowName : u"";
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&m_pObject));
  if (FAILED(hr)) {
    m_pObject = nullptr;
    return hr;
  }
  hr = m_pObject->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&m_pOleObject));
  // The site is set before the state is loaded, so the control can already read ambient properties
  // while initialising.
  if (SUCCEEDED(hr)) hr = m_pOleObject->SetClientSite(&m_pInterfaces->clientSite);
  if (SUCCEEDED(hr)) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(m_pObject->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      hr = pPersist ? persist->Load(pPersist) : persist->InitNew();
      persist->Release();
    } else if (pPersist) {
      // Saved state was supplied but the control can't take it, so creation fails rather than
      // starting from defaults.
      hr = E_NOINTERFACE;
    }
  }
  if (SUCCEEDED(hr)) {
    // Extents are in hundredths of a millimetre at a fixed 96 pixels per inch, rounded: 100 pixels
    // give (254000 + 48) / 96 = 2646.
    SIZEL size{OccPixelsToHimetric(m_rect.Width()), OccPixelsToHimetric(m_rect.Height())};
    m_pOleObject->SetExtent(DVASPECT_CONTENT, &size);
    if (FAILED(m_pObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pDispatch)))) m_pDispatch = nullptr;
    // Events are connected before activation so that the control's start-up events arrive.
    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(m_pObject->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
      IEnumConnectionPoints* e = nullptr;
      if (SUCCEEDED(points->EnumConnectionPoints(&e))) {
        IConnectionPoint* point = nullptr;
        // Only the first connection point is used, and a control without one is still hosted, just
        // without events.
        if (e->Next(1, &point, nullptr) == S_OK) {
          point->GetConnectionInterface(&m_iidEvents);
          // On success the reference moves to m_pEventPoint, which DestroyControl needs for
          // Unadvise.
          if (SUCCEEDED(point->Advise(&m_pInterfaces->eventSink, &m_dwEventSink))) m_pEventPoint = point;
          else point->Release();
        }
        e->Release();
      }
      points->Release();
    }
    const HWND parent = m_pCtrlCont->m_pWnd->GetSafeHwnd();
    // Activation may call back into inPlaceSite for the parent window and rectangle, so m_rect and
    // the container link must already be set.
    hr = m_pOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, &m_pInterfaces->clientSite, parent, &m_rect);
  }
  if (SUCCEEDED(hr)) {
    hr = m_pObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_pInPlaceObject));
    // The window handle is read only now because a control usually creates its window during
    // activation.
    if (SUCCEEDED(hr)) hr = m_pInPlaceObject->GetWindow(&m_hWnd);
  }
  if (FAILED(hr)) {
    // DestroyControl tests each pointer, so it can undo creation from whichever step failed.
    DestroyControl();
    return hr;
  }
  // The control's window answers to the site's id and takes the item's tab stop and group.
  ::SetWindowLongPtrW(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(nID));
  const LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style | static_cast<LONG_PTR>(dwStyle & (WS_TABSTOP | WS_GROUP)));
  if (!(dwStyle & WS_VISIBLE)) ::ShowWindow(m_hWnd, SW_HIDE);
  // The wrapper is linked last, so a failed creation doesn't leave it pointing at this site.
  if (pWndCtrl) {
    m_pWndCtrl = pWndCtrl;
    pWndCtrl->m_hWnd = m_hWnd;
    pWndCtrl->m_pCtrlSite = this;
  }
  return S_OK;
}

// Teardown has a fixed order: deactivate, disconnect events, close, cut the link to the site, then
// release. Disconnecting before Close keeps closing events away from the container's handlers. The
// pointers are cleared on the way, so a second call, as from the destructor, does nothing.
void COleControlSite::DestroyControl() {
  if (m_pInPlaceObject) m_pInPlaceObject->InPlaceDeactivate();
  if (m_pEventPoint) {
    m_pEventPoint->Unadvise(m_dwEventSink);
    m_pEventPoint->Release();
    m_pEventPoint = nullptr;
    m_dwEventSink = 0;
  }
  if (m_pOleObject) {
    m_pOleObject->Close(OLECLOSE_NOSAVE);
    m_pOleObject->SetClientSite(nullptr);
  }
  ReleaseAll();
  if (m_pWndCtrl) {
    // The wrapper can outlive the control, so it must not keep a handle or site that is gone.
    m_pWndCtrl->m_hWnd = nullptr;
    m_pWndCtrl->m_pCtrlSite = nullptr;
    m_pWndCtrl = nullptr;
  }
  m_hWnd = nullptr;
}

void COleControlSite::ReleaseAll() {
  auto drop = [](auto*& p) {
    if (p) p->Release();
    p = nullptr;
  };
  drop(m_pInPlaceObject);
  drop(m_pDispatch);
  drop(m_pOleObject);
  drop(m_pObject);  // the last reference: the control goes
}

void COleControlSite::MoveControl(const RECT& rect) {
  // Stored first, because GetWindowContext reports m_rect and the control may ask for it during
  // the calls below.
  m_rect = rect;
  if (m_pOleObject) {
    SIZEL size{OccPixelsToHimetric(m_rect.Width()), OccPixelsToHimetric(m_rect.Height())};
    m_pOleObject->SetExtent(DVASPECT_CONTENT, &size);
  }
  if (m_pInPlaceObject) {
    RECT clip{};
    ::GetClientRect(m_pCtrlCont->m_pWnd->GetSafeHwnd(), &clip);
    m_pInPlaceObject->SetObjectRects(&m_rect, &clip);
  }
}

void COleControlSite::InvokeHelperV(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                    const BYTE* pbParamInfo, const AfxInvokeArg* pArgs, UINT nArgs) {
  AfxDispatchInvoke(m_pDispatch, dwDispID, wFlags, vtRet, pvRet, pbParamInfo, pArgs, nArgs);
}

void COleControlSite::GetProperty(DISPID dwDispID, VARTYPE vtProp, void* pvProp) {
  AfxDispatchInvoke(m_pDispatch, dwDispID, DISPATCH_PROPERTYGET, vtProp, pvProp, nullptr, nullptr, 0);
}

void COleControlSite::SetProperty(DISPID dwDispID, VARTYPE vtProp, const AfxInvokeArg& value) {
  // The parameter list is a zero-terminated string of one-byte types, so vtProp must fit in a
  // byte; VT_BSTR becomes {8, 0}.
  const char params[2] = {static_cast<char>(vtProp), 0};
  AfxDispatchInvoke(m_pDispatch, dwDispID, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                    reinterpret_cast<const BYTE*>(params), &value, 1);
}

HRESULT COleControlSite::ShowProperties() {
  if (!m_pOleObject) return E_UNEXPECTED;
  return m_pOleObject->DoVerb(OLEIVERB_PROPERTIES, &m_pInterfaces->clientSite, m_pCtrlCont->m_pWnd->GetSafeHwnd(),
                              &m_rect);
}

void COleControlSite::FreezeEvents(BOOL bFreeze) {
  IOleControl* ctl = nullptr;
  if (m_pObject && SUCCEEDED(m_pObject->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&ctl)))) {
    ctl->FreezeEvents(bFreeze);
    ctl->Release();
  }
}

void COleControlSite::SetUserMode(BOOL bUserMode) {
  // Changed before the notice goes out, because the control can answer it by reading the user mode
  // back through ambient.
  m_bUserMode = bUserMode;
  IOleControl* ctl = nullptr;
  if (m_pObject && SUCCEEDED(m_pObject->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&ctl)))) {
    ctl->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE);
    ctl->Release();
  }
}

BOOL COleControlSite::OnEvent(DISPID dispid, DISPPARAMS* pParams) {
  CWnd* target = m_pCtrlCont->m_pWnd;
  // The search starts at the window's own class and moves to its bases, so a derived entry for the
  // same control and event hides the base one. Each table ends with an entry whose pfn is null.
  for (const AFX_EVENTSINKMAP* map = target->GetEventSinkMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_EVENTSINKMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      if (e->nCtrlID != m_nID || e->dispid != dispid) continue;
      // A handler may set this to FALSE to report the event as unhandled; the search still stops
      // at the first match.
      BOOL handled = TRUE;
      try {
        if (FAILED(e->pfn(target, pParams, &handled))) return FALSE;
      } catch (CException* ex) {
        // The handler failed: the control's event call still returns normally.
        ex->Delete();
        return FALSE;
      }
      return handled;
    }
  }
  return FALSE;
}

// ---- COleControlContainer.

COleControlContainer::~COleControlContainer() { DestroyAll(); }

COleControlSite* COleControlContainer::CreateControl(CWnd* pWndCtrl, REFCLSID clsid, LPCWSTR lpszWindowName,
                                                     DWORD dwStyle, const RECT& rect, UINT nID, IStream* pPersist,
                                                     HRESULT* phr) {
  // The site joins m_sites only after success, so FindItem can't see it during creation, and a
  // failed one is destroyed on return. The returned pointer stays owned by the container.
  auto site = std::make_unique<COleControlSite>(this);
  const HRESULT hr = site->CreateControl(pWndCtrl, clsid, lpszWindowName, dwStyle, rect, nID, pPersist);
  if (phr) *phr = hr;
  if (FAILED(hr)) return nullptr;
  m_sites.push_back(std::move(site));
  return m_sites.back().get();
}

COleControlSite* COleControlContainer::FindItem(UINT nID) const {
  for (const auto& s : m_sites)
    if (s->m_nID == nID) return s.get();
  return nullptr;
}

void COleControlContainer::DestroySite(COleControlSite* pSite) {
  auto it = std::find_if(m_sites.begin(), m_sites.end(), [&](const auto& s) { return s.get() == pSite; });
  if (it == m_sites.end()) return;
  // Taken out of the list before it is destroyed, so calls made during teardown can't find the
  // site or disturb the iterator. pSite is invalid once this returns.
  std::unique_ptr<COleControlSite> owned = std::move(*it);
  m_sites.erase(it);
  owned->DestroyControl();
}

void COleControlContainer::DestroyAll() {
  // The list is emptied first for the same reason; the sites themselves last until every control
  // has been destroyed.
  auto sites = std::move(m_sites);
  m_sites.clear();
  for (auto& s : sites) s->DestroyControl();
}

COleControlContainer* AfxGetControlContainer(CWnd* pWnd) {
  // Created on first need and owned by the window until AfxDestroyControlContainer.
  if (!pWnd->m_pCtrlCont) pWnd->m_pCtrlCont = new COleControlContainer(pWnd);
  return pWnd->m_pCtrlCont;
}

// ---- What the window code calls.

bool AfxBindControlSite(CWnd* pWnd, unsigned nID, CWnd* pParent) {
  if (!pParent || !pParent->m_pCtrlCont) return false;
  COleControlSite* site = pParent->m_pCtrlCont->FindItem(nID);
  if (!site || !site->m_hWnd) return false;
  // A site has at most one wrapper, so the previous one is unlinked and loses its window handle.
  if (site->m_pWndCtrl && site->m_pWndCtrl != pWnd) AfxUnbindControlSite(site->m_pWndCtrl);
  site->m_pWndCtrl = pWnd;
  pWnd->m_hWnd = site->m_hWnd;
  pWnd->m_pCtrlSite = site;
  return true;
}

void AfxUnbindControlSite(CWnd* pWnd) {
  COleControlSite* site = pWnd->m_pCtrlSite;
  // The site may already belong to another wrapper, whose link must stay.
  if (site && site->m_pWndCtrl == pWnd) site->m_pWndCtrl = nullptr;
  pWnd->m_pCtrlSite = nullptr;
  pWnd->m_hWnd = nullptr;
}

bool AfxDestroyWrappedControl(CWnd* pWnd) {
  COleControlSite* site = pWnd->m_pCtrlSite;
  if (!site) return false;
  site->m_pCtrlCont->DestroySite(site);
  return true;
}

void AfxDestroyControlContainer(CWnd* pWnd) {
  COleControlContainer* cont = pWnd->m_pCtrlCont;
  // Cleared before the delete, so AfxBindControlSite finds no container while the controls go.
  pWnd->m_pCtrlCont = nullptr;
  delete cont;
}

// ---- CWnd members for controls.

BOOL CWnd::CreateControl(const GUID& clsid, LPCWSTR pszWindowName, DWORD dwStyle, const RECT& rect,
                         CWnd* pParentWnd, UINT nID, CFile* pPersist, BOOL, WCHAR*) {
  // Initial properties come from the control's own defaults (no persisted file here).
  if (!pParentWnd || !pParentWnd->GetSafeHwnd() || m_hWnd || m_pCtrlSite || pPersist) return FALSE;
  COleControlContainer* cont = AfxGetControlContainer(pParentWnd);
  return cont->CreateControl(this, clsid, pszWindowName, dwStyle, rect, nID, nullptr) != nullptr;
}

BOOL CWnd::CreateControl(LPCWSTR pszClass, LPCWSTR pszWindowName, DWORD dwStyle, const RECT& rect,
                         CWnd* pParentWnd, UINT nID, CFile* pPersist, BOOL bStorage, WCHAR* bstrLicKey) {
  CLSID clsid{};
  if (!pszClass || FAILED(CLSIDFromString(pszClass, &clsid))) return FALSE;
  return CreateControl(clsid, pszWindowName, dwStyle, rect, pParentWnd, nID, pPersist, bStorage, bstrLicKey);
}

// No reference is added: the caller must call AddRef to keep the pointer beyond the site's life.
IUnknown* CWnd::GetControlUnknown() const { return m_pCtrlSite ? m_pCtrlSite->m_pObject : nullptr; }

void CWnd::InvokeHelperV(LONG dwDispID, WORD wFlags, WORD vtRet, void* pvRet, const BYTE* pbParamInfo,
                         const AfxInvokeArg* pArgs, UINT nArgs) {
  if (!m_pCtrlSite) AfxThrowOleDispatchException(E_UNEXPECTED, u"The window is not an ActiveX control.");
  m_pCtrlSite->InvokeHelperV(dwDispID, wFlags, vtRet, pvRet, pbParamInfo, pArgs, nArgs);
}

void CWnd::GetProperty(LONG dwDispID, WORD vtProp, void* pvProp) const {
  if (!m_pCtrlSite) AfxThrowOleDispatchException(E_UNEXPECTED, u"The window is not an ActiveX control.");
  m_pCtrlSite->GetProperty(dwDispID, vtProp, pvProp);
}

void CWnd::SetPropertyV(LONG dwDispID, WORD vtProp, const AfxInvokeArg& value) {
  if (!m_pCtrlSite) AfxThrowOleDispatchException(E_UNEXPECTED, u"The window is not an ActiveX control.");
  m_pCtrlSite->SetProperty(dwDispID, vtProp, value);
}

// ---- Dialog template items.

namespace {

HWND OccCreateDialogItem(const win32::DialogItemCreateInfo& info) {
  // The dialog must already have a permanent CWnd, since the container hangs on it; className has
  // to be text that CLSIDFromString accepts.
  CWnd* dlg = CWnd::FromHandlePermanent(info.hDlg);
  CLSID clsid{};
  if (!dlg || FAILED(CLSIDFromString(info.className, &clsid))) {
    ::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  HRESULT hr = S_OK;
  // No wrapper is given, so the site starts without one and AfxBindControlSite can link it later
  // by info.id.
  COleControlSite* site = AfxGetControlContainer(dlg)->CreateControl(nullptr, clsid, info.text, info.style, info.rect,
                                                                      info.id, nullptr, &hr);
  if (!site) {
    ::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  return site->m_hWnd;
}

}  // namespace

// Call this before creating dialogs whose templates hold controls, since their items are created
// through the hook at that time.
void AfxEnableControlContainer() { win32::SetDialogItemCreator(&OccCreateDialogItem); }
