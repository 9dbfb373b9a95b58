// Client items: an embedded object in a COleDocument, its site and notifications.
#include <string>

#include "afx_internal.h"
#include "afxarch_.h"
#include "afxole.h"
#include "afxview_.h"

// Ties one embedded OLE object to its container document through a storage, an object pointer and
// a nested site that receives the object's callbacks. Creating or loading an item first obtains a
// storage, then the object, and ends in FinishCreate, which hooks up the notifications. Calls from
// the object arrive at XSite, which turns them into state changes, hook calls and OnChange, and so
// into document updates. Release cuts these links in a fixed order and leaves the item empty,
// ready for another creation.
IMPLEMENT_SERIAL(COleClientItem, CDocItem, 1)

COleClientItem::COleClientItem(COleDocument* pContainerDoc) {
  if (pContainerDoc) pContainerDoc->AddItem(this);
}

COleClientItem::~COleClientItem() { Release(OLECLOSE_NOSAVE); }

// Names the substorage after the item number, so item 7 lives in "Embedding 7"; digits are plain
// ASCII and can be widened one by one. With create set, STGM_CREATE replaces an element of the
// same name. The caller owns the returned pointer. A null root returns before m_scLast is touched.
LPSTORAGE COleClientItem::OpenItemStorage(LPSTORAGE root, BOOL create) {
  if (!root) return nullptr;
  const std::string digits = std::to_string(m_dwItemNumber);
  const std::u16string name = u"Embedding " + std::u16string(digits.begin(), digits.end());
  LPSTORAGE stg = nullptr;
  HRESULT hr = create ? root->CreateStorage(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stg)
                      : root->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg);
  m_scLast = hr;
  return SUCCEEDED(hr) ? stg : nullptr;
}

// Common end of creating and loading, with m_lpObject and m_lpStorage already filled in. On
// failure both are released and nulled, so the item can be tried again. On success the state is
// set directly, so no OnChange is raised for it.
BOOL COleClientItem::FinishCreate(HRESULT hr) {
  m_scLast = hr;
  if (FAILED(hr) || !m_lpObject) {
    if (m_lpObject) m_lpObject->Release();
    m_lpObject = nullptr;
    if (m_lpStorage) m_lpStorage->Release();
    m_lpStorage = nullptr;
    return FALSE;
  }
  // The connection number is kept for Unadvise in Release. View changes need the separate
  // SetAdvise below, which has a single sink slot and no number.
  m_lpObject->Advise(static_cast<IAdviseSink*>(&m_xSite), &m_dwConnection);
  IViewObject* view = nullptr;
  if (SUCCEEDED(m_lpObject->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) {
    view->SetAdvise(DVASPECT_CONTENT, 0, static_cast<IAdviseSink*>(&m_xSite));
    view->Release();
  }
  m_lpObject->SetHostNames(u"Veldra", m_pDocument ? static_cast<LPCWSTR>(m_pDocument->GetTitle()) : u"");
  m_nItemState = loadedState;
  return TRUE;
}

// Every creation: a storage in the document's scratch storage, then the object made there.
#define OLE_ITEM_CREATE(call)                                                                                 \
  do {                                                                                                         \
    if (m_lpObject || !m_pDocument) return FALSE;                                                              \
    m_dwItemNumber = m_pDocument->m_dwNextItemNumber++;                                                        \
    m_lpStorage = OpenItemStorage(m_pDocument->ScratchStorage(), TRUE);                                        \
    if (!m_lpStorage) return FALSE;                                                                            \
    IOleClientSite* site = &m_xSite;                                                                           \
    return FinishCreate(call);                                                                                 \
  } while (0)

// The macro pastes the call into its own body, so site and m_lpStorage are read after the macro
// has set them. It refuses an item that already has an object or has no document. The number is
// taken before the storage is made, so a failed attempt leaves a gap in the numbering.
BOOL COleClientItem::CreateNewItem(REFCLSID clsid, DWORD render, CLIPFORMAT cfFormat) {
  FORMATETC fe{cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
  OLE_ITEM_CREATE(OleCreate(clsid, IID_IOleObject, render, cfFormat ? &fe : nullptr, site, m_lpStorage,
                            reinterpret_cast<void**>(&m_lpObject)));
}

BOOL COleClientItem::CreateFromFile(LPCWSTR lpszFileName, REFCLSID clsid, DWORD render) {
  OLE_ITEM_CREATE(OleCreateFromFile(clsid, lpszFileName, IID_IOleObject, render, nullptr, site, m_lpStorage,
                                    reinterpret_cast<void**>(&m_lpObject)));
}

BOOL COleClientItem::CreateFromData(COleDataObject* pDataObject, DWORD render, CLIPFORMAT cfFormat) {
  IDataObject* data = pDataObject ? pDataObject->GetIDataObject(FALSE) : nullptr;
  if (!data) return FALSE;
  FORMATETC fe{cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
  OLE_ITEM_CREATE(OleCreateFromData(data, IID_IOleObject, render, cfFormat ? &fe : nullptr, site, m_lpStorage,
                                    reinterpret_cast<void**>(&m_lpObject)));
}

BOOL COleClientItem::CreateStaticFromData(COleDataObject* pDataObject, DWORD render, CLIPFORMAT cfFormat) {
  IDataObject* data = pDataObject ? pDataObject->GetIDataObject(FALSE) : nullptr;
  if (!data) return FALSE;
  FORMATETC fe{cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
  OLE_ITEM_CREATE(OleCreateStaticFromData(data, IID_IOleObject, render, cfFormat ? &fe : nullptr, site, m_lpStorage,
                                          reinterpret_cast<void**>(&m_lpObject)));
}

BOOL COleClientItem::CreateFromClipboard(DWORD render, CLIPFORMAT cfFormat) {
  COleDataObject data;
  if (!data.AttachClipboard()) return FALSE;
  return CreateFromData(&data, render, cfFormat);
}

BOOL COleClientItem::CreateCloneFrom(const COleClientItem* pSrcItem) {
  if (!pSrcItem || !pSrcItem->m_lpObject) return FALSE;
  IDataObject* data = nullptr;
  HRESULT hr = pSrcItem->m_lpObject->GetClipboardData(0, &data);
  if (FAILED(hr)) {
    m_scLast = hr;
    return FALSE;
  }
  m_nDrawAspect = pSrcItem->m_nDrawAspect;
  // OLE_ITEM_CREATE returns from the function it is expanded in. Inside a lambda that return ends
  // just the lambda, so data->Release() below is still reached.
  auto create = [&]() -> BOOL {
    OLE_ITEM_CREATE(OleCreateFromData(data, IID_IOleObject, OLERENDER_DRAW, nullptr, site, m_lpStorage,
                                      reinterpret_cast<void**>(&m_lpObject)));
  };
  BOOL ok = create();
  data->Release();
  return ok;
}

#undef OLE_ITEM_CREATE

BOOL COleClientItem::CanPaste() {
  IDataObject* data = nullptr;
  if (FAILED(OleGetClipboard(&data))) return FALSE;
  HRESULT hr = OleQueryCreateFromData(data);
  data->Release();
  // S_FALSE means that nothing can be created, yet it would pass SUCCEEDED, so the codes are
  // compared one by one. OLE_S_STATIC means that a static item can be made.
  return hr == S_OK || hr == OLE_S_STATIC;
}

BOOL COleClientItem::Draw(CDC* pDC, LPCRECT lpBounds, DVASPECT nDrawAspect) {
  if (!m_lpObject || !pDC || !lpBounds) return FALSE;
  const DVASPECT aspect = nDrawAspect == static_cast<DVASPECT>(-1) ? m_nDrawAspect : nDrawAspect;
  m_scLast = OleDraw(m_lpObject, aspect, pDC->GetSafeHdc(), lpBounds);
  return m_scLast == S_OK;
}

// The size stays in the HIMETRIC units the object reports, where 2540 is one inch. On failure
// lpSize is left as it was.
BOOL COleClientItem::GetExtent(LPSIZE lpSize, DVASPECT nDrawAspect) {
  if (!m_lpObject || !lpSize) return FALSE;
  SIZEL size{};
  m_scLast = m_lpObject->GetExtent(nDrawAspect == static_cast<DVASPECT>(-1) ? m_nDrawAspect : nDrawAspect, &size);
  if (FAILED(m_scLast)) return FALSE;
  lpSize->cx = size.cx;
  lpSize->cy = size.cy;
  return TRUE;
}

void COleClientItem::SetDrawAspect(DVASPECT nDrawAspect) {
  if (nDrawAspect == m_nDrawAspect) return;
  m_nDrawAspect = nDrawAspect;
  OnChange(OLE_CHANGED_ASPECT, nDrawAspect);
}

BOOL COleClientItem::SetExtent(const CSize& size, DVASPECT nDrawAspect) {
  if (!m_lpObject) return FALSE;
  // An object that is loaded but not running may refuse SetExtent with OLE_E_NOTRUNNING, so it is
  // started first.
  if (FAILED(m_scLast = OleRun(m_lpObject))) return FALSE;
  SIZEL s{size.cx, size.cy};
  m_scLast = m_lpObject->SetExtent(nDrawAspect, &s);
  return SUCCEEDED(m_scLast);
}

void COleClientItem::Activate(LONG nVerb, CView* pView, LPMSG) { DoVerb(nVerb, pView); }

BOOL COleClientItem::DoVerb(LONG nVerb, CView* pView, LPMSG) {
  if (!m_lpObject) return FALSE;
  // Must be set before the calls below: OnGetItemPosition takes its rectangle from m_pView, and
  // the site answers GetWindow and CanInPlaceActivate from it while the verb runs. With a null
  // view, in-place activation is refused.
  m_pView = pView;
  CRect pos(0, 0, 0, 0);
  OnGetItemPosition(pos);
  HWND hwnd = pView ? pView->GetSafeHwnd() : nullptr;
  m_scLast = m_lpObject->DoVerb(nVerb, &m_xSite, hwnd, &pos);
  return SUCCEEDED(m_scLast);
}

void COleClientItem::Deactivate() {
  if (!m_lpObject || !IsInPlaceActive()) return;
  OnDeactivateUI(FALSE);
  IOleInPlaceObject* ip = nullptr;
  if (SUCCEEDED(m_lpObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&ip)))) {
    ip->InPlaceDeactivate();
    ip->Release();
  }
  // InPlaceDeactivate normally calls back into XSite::OnInPlaceDeactivate, which already runs
  // OnDeactivate. The second test covers an object that lacks the interface or did not call back,
  // without running the hook twice.
  if (IsInPlaceActive()) OnDeactivate();
}

void COleClientItem::Close(DWORD dwCloseOption) {
  if (!m_lpObject) return;
  Deactivate();
  m_lpObject->Close(dwCloseOption);
  // A callback during Close may have emptied the item; the test keeps it from being marked as
  // loaded again.
  if (m_nItemState != emptyState) SetItemState(loadedState);
}

// The order matters: close the object while its site is still connected, cut both advise links and
// the site, then drop the object before the storage it works on. m_xSite is part of this item, so
// a link left in place could call into freed memory.
void COleClientItem::Release(DWORD dwCloseOption) {
  if (!m_lpObject) return;
  Close(dwCloseOption);
  IViewObject* view = nullptr;
  if (SUCCEEDED(m_lpObject->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) {
    view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    view->Release();
  }
  if (m_dwConnection) m_lpObject->Unadvise(m_dwConnection);
  m_dwConnection = 0;
  m_lpObject->SetClientSite(nullptr);
  m_lpObject->Release();
  m_lpObject = nullptr;
  if (m_lpStorage) m_lpStorage->Release();
  m_lpStorage = nullptr;
  m_nItemState = emptyState;
  m_pView = nullptr;
}

void COleClientItem::Delete(BOOL bAutoDelete) {
  Release(OLECLOSE_NOSAVE);
  if (m_pDocument) m_pDocument->RemoveItem(this);
  if (bAutoDelete) delete this;
}

// HandsOffStorage makes the object let go of its storage before the item drops its own reference.
// The object itself stays in m_lpObject.
void COleClientItem::Detach() {
  IPersistStorage* ps = nullptr;
  if (m_lpObject && SUCCEEDED(m_lpObject->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&ps)))) {
    ps->HandsOffStorage();
    ps->Release();
  }
  if (m_lpStorage) m_lpStorage->Release();
  m_lpStorage = nullptr;
}

BOOL COleClientItem::IsRunning() const { return m_lpObject && OleIsRunning(m_lpObject); }

BOOL COleClientItem::UpdateLink() {
  if (!m_lpObject) return FALSE;
  m_scLast = m_lpObject->Update();
  // An object that is not running has nothing newer to fetch, so OLE_E_NOTRUNNING counts as
  // success.
  return SUCCEEDED(m_scLast) || m_scLast == OLE_E_NOTRUNNING;
}

BOOL COleClientItem::IsModified() const {
  IPersistStorage* ps = nullptr;
  if (!m_lpObject || FAILED(m_lpObject->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&ps)))) return FALSE;
  // A clean object answers S_FALSE, which SUCCEEDED would accept as well.
  const BOOL dirty = ps->IsDirty() == S_OK;
  ps->Release();
  return dirty;
}

void COleClientItem::GetClassID(CLSID* pClassID) const {
  if (!pClassID) return;
  *pClassID = CLSID_NULL;
  if (m_lpObject) m_lpObject->GetUserClassID(pClassID);
}

OLE_OBJTYPE COleClientItem::GetType() const {
  if (!m_lpObject) return OT_UNKNOWN;
  DWORD misc = 0;
  m_lpObject->GetMiscStatus(DVASPECT_CONTENT, &misc);
  return (misc & OLEMISC_STATIC) ? OT_STATIC : OT_EMBEDDED;
}

CString COleClientItem::GetUserType(USERCLASSTYPE nUserClassType) const {
  LPOLESTR text = nullptr;
  if (!m_lpObject || FAILED(m_lpObject->GetUserType(nUserClassType, &text)) || !text) return CString();
  CString result(text);
  CoTaskMemFree(text);
  return result;
}

void COleClientItem::GetClipboardData(COleDataSource* pDataSource, BOOL, LPPOINT, LPSIZE) {
  if (!pDataSource || !m_lpObject) return;
  IDataObject* data = nullptr;
  if (FAILED(m_scLast = m_lpObject->GetClipboardData(0, &data))) return;
  IEnumFORMATETC* e = nullptr;
  if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, &e))) {
    FORMATETC fe{};
    while (e->Next(1, &fe, nullptr) == S_OK) {
      // One entry per medium the format comes in (a storage here, bytes for other programs).
      for (DWORD bit = 1; bit <= TYMED_ENHMF; bit <<= 1) {
        // A FORMATETC may name several media in one mask, while GetData delivers one. With tymed
        // 9, which is TYMED_HGLOBAL (1) plus TYMED_ISTORAGE (8), the passes for bits 1 and 8 fetch
        // data and the other five are skipped.
        if (!(fe.tymed & bit)) continue;
        FORMATETC one = fe;
        one.tymed = bit;
        STGMEDIUM m{};
        if (SUCCEEDED(data->GetData(&one, &m))) pDataSource->CacheData(one.cfFormat, &m, &one);
      }
    }
    e->Release();
  }
  data->Release();
}

void COleClientItem::CopyToClipboard(BOOL bIncludeLink) {
  auto* source = new COleDataSource;
  GetClipboardData(source, bIncludeLink);
  // SetClipboard takes over the source, so it is not released here as it is in DoDragDrop.
  source->SetClipboard();
}

DROPEFFECT COleClientItem::DoDragDrop(LPCRECT, CPoint, BOOL bIncludeLink, DWORD dwEffects, LPCRECT lpRectStartDrag) {
  auto* source = new COleDataSource;
  GetClipboardData(source, bIncludeLink);
  const DROPEFFECT effect = source->DoDragDrop(dwEffects, lpRectStartDrag);
  source->InternalRelease();
  return effect;
}

// The archive carries two DWORDs, number and aspect; the object's own data goes to the substorage
// that the number names. An item stored as 3 and 1 is reloaded from "Embedding 3" with
// DVASPECT_CONTENT. Reads must keep the order of the writes. Failures leave as exceptions.
void COleClientItem::Serialize(CArchive& ar) {
  auto* doc = dynamic_cast<COleDocument*>(ar.m_pDocument);
  if (!doc) AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
  if (ar.IsStoring()) {
    ar << m_dwItemNumber << static_cast<DWORD>(m_nDrawAspect);
    IPersistStorage* ps = nullptr;
    LPSTORAGE stg = m_lpObject ? OpenItemStorage(doc->m_lpRootStg, TRUE) : nullptr;
    HRESULT hr = stg ? m_lpObject->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&ps)) : m_scLast;
    if (SUCCEEDED(hr)) hr = OleSave(ps, stg, FALSE);
    if (ps) ps->Release();
    if (stg) stg->Release();
    if (FAILED(hr)) AfxThrowFileException(CFileException::genericException, hr, ar.m_strFileName);
    return;
  }
  DWORD aspect = 0;
  ar >> m_dwItemNumber >> aspect;
  m_nDrawAspect = aspect ? aspect : DVASPECT_CONTENT;
  // The item must be in the document before FinishCreate, which takes the title for the host names
  // from m_pDocument.
  if (m_pDocument != doc) doc->AddItem(this);
  m_lpStorage = OpenItemStorage(doc->m_lpRootStg, FALSE);
  HRESULT hr = m_lpStorage ? OleLoad(m_lpStorage, IID_IOleObject, &m_xSite, reinterpret_cast<void**>(&m_lpObject))
                           : m_scLast;
  if (!FinishCreate(hr)) AfxThrowFileException(CFileException::genericException, hr, ar.m_strFileName);
}

// The state is stored before OnChange runs, so a handler reads the new value. Setting the same
// state again is silent.
void COleClientItem::SetItemState(UINT nState) {
  if (m_nItemState == nState) return;
  m_nItemState = nState;
  OnChange(OLE_CHANGED_STATE, nState);
}

// State, aspect and close codes have no effect here; a derived class that needs them must handle
// them itself. The null sender means that no view is left out of the update.
void COleClientItem::OnChange(OLE_NOTIFICATION nCode, DWORD) {
  if (!m_pDocument) return;
  if (nCode == OLE_CHANGED || nCode == OLE_SAVED) {
    m_pDocument->SetModifiedFlag();
    m_pDocument->UpdateAllViews(nullptr);
  }
}

BOOL COleClientItem::OnChangeItemPosition(const CRect& rectPos) {
  IOleInPlaceObject* ip = nullptr;
  if (!m_lpObject || FAILED(m_lpObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&ip)))) return FALSE;
  HRESULT hr = ip->SetObjectRects(&rectPos, &rectPos);
  ip->Release();
  return SUCCEEDED(hr);
}

// The object gets the view's whole client area. Without a view rPosition is left alone, which is
// why callers pass in an empty rectangle.
void COleClientItem::OnGetItemPosition(CRect& rPosition) {
  if (m_pView) m_pView->GetClientRect(&rPosition);
}

void COleClientItem::OnActivate() {}
// The state change sits in this hook and not in the site, so a replacement must call it or the
// item stays active.
void COleClientItem::OnDeactivate() { SetItemState(loadedState); }
void COleClientItem::OnDeactivateUI(BOOL) {}

// ---- the site

HRESULT COleClientItem::XSite::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown is answered with the IOleClientSite pointer each time, because COM compares IUnknown
  // pointers to tell whether two interfaces belong to one object.
  if (riid == IID_IUnknown || riid == IID_IOleClientSite)
    *ppv = static_cast<IOleClientSite*>(this);
  else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
    *ppv = static_cast<IOleInPlaceSite*>(this);
  else if (riid == IID_IAdviseSink)
    *ppv = static_cast<IAdviseSink*>(this);
  else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

// Nothing is written here; marking the document modified leads to a later save through Serialize.
HRESULT COleClientItem::XSite::SaveObject() {
  if (m_pOwner->m_pDocument) m_pOwner->m_pDocument->SetModifiedFlag();
  return S_OK;
}
HRESULT COleClientItem::XSite::ShowObject() {
  m_pOwner->OnShowItem();
  return S_OK;
}
HRESULT COleClientItem::XSite::OnShowWindow(BOOL fShow) {
  m_pOwner->SetItemState(fShow ? openState : loadedState);
  return S_OK;
}
HRESULT COleClientItem::XSite::GetWindow(HWND* phwnd) {
  if (!phwnd) return E_POINTER;
  *phwnd = m_pOwner->m_pView ? m_pOwner->m_pView->GetSafeHwnd() : nullptr;
  return *phwnd ? S_OK : E_FAIL;
}
HRESULT COleClientItem::XSite::CanInPlaceActivate() {
  // S_FALSE refuses in-place activation, and the object then normally opens in its own window. An
  // item shown as an icon is refused too.
  return m_pOwner->m_pView && m_pOwner->m_nDrawAspect == DVASPECT_CONTENT ? S_OK : S_FALSE;
}
HRESULT COleClientItem::XSite::OnInPlaceActivate() {
  m_pOwner->SetItemState(activeState);
  m_pOwner->OnActivate();
  return S_OK;
}
HRESULT COleClientItem::XSite::GetWindowContext(RECT* pos, RECT* clip) {
  CRect r(0, 0, 0, 0);
  m_pOwner->OnGetItemPosition(r);
  if (pos) *pos = r;
  if (clip) *clip = r;
  return S_OK;
}
HRESULT COleClientItem::XSite::OnPosRectChange(const RECT* pos) {
  if (!pos) return E_INVALIDARG;
  return m_pOwner->OnChangeItemPosition(CRect(*pos)) ? S_OK : E_FAIL;
}
HRESULT COleClientItem::XSite::OnInPlaceDeactivate() {
  m_pOwner->OnDeactivate();
  return S_OK;
}
void COleClientItem::XSite::OnDataChange(FORMATETC*, STGMEDIUM*) { m_pOwner->OnChange(OLE_CHANGED, m_pOwner->m_nDrawAspect); }
void COleClientItem::XSite::OnViewChange(DWORD dwAspect, LONG) { m_pOwner->OnChange(OLE_CHANGED, dwAspect); }
void COleClientItem::XSite::OnSave() { m_pOwner->OnChange(OLE_SAVED, 0); }
// Just an open item falls back to loaded: an active one leaves that state through
// OnInPlaceDeactivate, and an empty one must stay empty.
void COleClientItem::XSite::OnClose() {
  m_pOwner->OnChange(OLE_CLOSED, 0);
  if (m_pOwner->m_nItemState == openState) m_pOwner->SetItemState(loadedState);
}
