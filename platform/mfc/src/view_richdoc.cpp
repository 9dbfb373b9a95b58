// Rich edit documents with objects: the view answers the control's questions (storages, data
// about to be pasted or dropped, the context menu), the document gives the storages and keeps an
// item per object of the text, and saves the text with its objects as RTF.
#include <string>
#include <vector>

#include "afx_internal.h"
#include "afxarch_.h"
#include "afxcdlg_.h"
#include "afxframe_.h"
#include "afxrich.h"
#include "win32/edit.h"
#include "win32/paint.h"
#include "win32/richedit.h"

// Ties the OLE objects embedded in a rich edit control to document items, and streams the
// control's text through an archive. The control owns the list of objects; the document's items
// only mirror it, and SyncItems brings them into step after a text change, an insertion, a load,
// or before the selected item is looked up. OnCreate gives the control its callback and fetches
// the object interface, without which SyncItems, GetSelectedItem and GetCharPos have nothing to
// work on. Objects and items are matched by object pointer, storages and item numbers through the
// document's map.
IMPLEMENT_SERIAL(CRichEditCntrItem, COleClientItem, 1)
IMPLEMENT_DYNAMIC(CRichEditDoc, COleServerDoc)

namespace {

// The archive's file written or read by the control's streams.
DWORD CALLBACK RichArchiveStreamOut(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* done) {
  // The cookie is the file that Stream put into the EDITSTREAM, not the archive itself.
  auto* file = reinterpret_cast<CFile*>(cookie);
  try {
    file->Write(buffer, static_cast<UINT>(cb));
  } catch (CException* e) {
    // No C++ exception may pass through the control's own frames, so it ends here. The nonzero
    // return stops the streaming and comes back in dwError, from which Stream throws again on the
    // far side.
    e->Delete();
    *done = 0;
    return 1;
  }
  *done = cb;
  return 0;
}

// The end of the file needs no special case: a read of 0 bytes reported with a return of 0 tells
// the control that the input is finished.
DWORD CALLBACK RichArchiveStreamIn(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* done) {
  auto* file = reinterpret_cast<CFile*>(cookie);
  try {
    *done = static_cast<LONG>(file->Read(buffer, static_cast<UINT>(cb)));
  } catch (CException* e) {
    e->Delete();
    *done = 0;
    return 1;
  }
  return 0;
}

// HIMETRIC units are 2540 to the inch, taken here at 96 pixels to the inch, and adding 1270, half
// the divisor, rounds to the nearest pixel. For 1000 units: (96000 + 1270) / 2540 = 38, where
// plain division would give 37. The product is formed in 64 bits so that a large extent does not
// overflow.
int HimetricToPixels(LONG v) { return static_cast<int>((static_cast<long long>(v) * 96 + 1270) / 2540); }

}  // namespace

// ---- CRichEditView: the objects' side

BEGIN_MESSAGE_MAP(CRichEditView, CCtrlView)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_CONTROL_REFLECT(EN_CHANGE, OnTextChange)
  ON_COMMAND(ID_EDIT_FIND, OnEditFind)
  ON_COMMAND(ID_EDIT_REPLACE, OnEditReplace)
  ON_COMMAND(ID_EDIT_REPEAT, OnEditRepeat)
  ON_COMMAND(ID_EDIT_PASTE_SPECIAL, OnEditPasteSpecial)
  ON_REGISTERED_MESSAGE(g_afxFindMessage, OnFindReplaceCmd)
END_MESSAGE_MAP()

int CRichEditView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CCtrlView::OnCreate(lpcs) == -1) return -1;
  ::SendMessageW(m_hWnd, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&m_xRichEditOleCallback));
  ::SendMessageW(m_hWnd, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&m_lpRichEditOle));
  // A rich edit control sends EN_CHANGE only when its event mask asks for it, and OnTextChange
  // depends on that notification. The bit is added to the mask already set, so other events asked
  // for stay on.
  const LRESULT mask = ::SendMessageW(m_hWnd, EM_GETEVENTMASK, 0, 0);
  ::SendMessageW(m_hWnd, EM_SETEVENTMASK, 0, mask | ENM_CHANGE);
  return 0;
}

// The interface and the callback are given up while the window still exists, since the control
// must not call into the view once it is going. The pointer is cleared as well, because InsertItem
// and GetSelectedItem test it before use.
void CRichEditView::OnDestroy() {
  if (m_lpRichEditOle) m_lpRichEditOle->Release();
  m_lpRichEditOle = nullptr;
  ::SendMessageW(m_hWnd, EM_SETOLECALLBACK, 0, 0);
  CCtrlView::OnDestroy();
}

// Typing, deleting, pasting and undoing can all add or remove objects, so every change runs a full
// sync. A view whose document is of another class gets null from GetDocument and skips it.
void CRichEditView::OnTextChange() {
  if (CRichEditDoc* doc = GetDocument()) doc->SyncItems();
}

CRichEditDoc* CRichEditView::GetDocument() const { return dynamic_cast<CRichEditDoc*>(m_pDocument); }

CRichEditCntrItem* CRichEditView::GetSelectedItem() const {
  CRichEditDoc* doc = GetDocument();
  if (!doc || !m_lpRichEditOle) return nullptr;
  REOBJECT reo{};
  reo.cbStruct = sizeof reo;
  if (m_lpRichEditOle->GetObject(REO_IOB_SELECTION, &reo, REO_GETOBJ_POLEOBJ) != S_OK || !reo.poleobj) return nullptr;
  // The object may be so new that no item stands for it yet; syncing first lets the lookup find
  // one.
  doc->SyncItems();
  CRichEditCntrItem* item = doc->LookupItem(reo.poleobj);
  // GetObject handed out a counted reference, needed only for the comparison in LookupItem.
  reo.poleobj->Release();
  return item;
}

// Puts the item's object in place of the current selection. The REOBJECT only lends the item's
// pointers: no reference is added here, and the control takes those it keeps. As the object
// pointer is the item's own, the sync that follows finds this item again instead of making a
// second one.
HRESULT CRichEditView::InsertItem(CRichEditCntrItem* pItem) {
  if (!pItem || !pItem->GetOleObject() || !m_lpRichEditOle) return E_INVALIDARG;
  REOBJECT reo{};
  reo.cbStruct = sizeof reo;
  reo.cp = REO_CP_SELECTION;
  pItem->GetClassID(&reo.clsid);
  reo.poleobj = pItem->GetOleObject();
  reo.pstg = pItem->m_lpStorage;
  reo.polesite = static_cast<IOleClientSite*>(&pItem->m_xSite);
  reo.dvaspect = pItem->GetDrawAspect();
  reo.dwFlags = REO_RESIZABLE;
  const HRESULT hr = m_lpRichEditOle->InsertObject(&reo);
  if (SUCCEEDED(hr))
    if (CRichEditDoc* doc = GetDocument()) doc->SyncItems();
  return hr;
}

HRESULT CRichEditView::QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat, DWORD, BOOL bReally,
                                       HGLOBAL) {
  // Format 0 means the control has not settled on one; a paste type set in the view then decides.
  if (lpcfFormat && *lpcfFormat == 0 && m_nPasteType) *lpcfFormat = m_nPasteType;
  // With bReally off the control is only asking, as during a drag, so nothing may be pasted yet.
  if (!bReally || !lpdataobj) return S_OK;
  const CLIPFORMAT cf = lpcfFormat ? *lpcfFormat : 0;
  // Only an embedded object, or a format still open, is offered to OnPasteNativeObject. Returning
  // S_OK leaves the rest to the control's own pasting, as it does when the data has no such
  // storage to give.
  if (cf != 0 && cf != com::EmbedSourceFormat()) return S_OK;
  FORMATETC fe{com::EmbedSourceFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
  STGMEDIUM m{};
  if (FAILED(lpdataobj->GetData(&fe, &m))) return S_OK;
  const BOOL taken = m.tymed == TYMED_ISTORAGE && m.pstg && OnPasteNativeObject(m.pstg);
  ReleaseStgMedium(&m);
  // Taken by the view: the control pastes nothing.
  return taken ? DV_E_FORMATETC : S_OK;
}

// The default has no menu, which the callback reports to the control as E_FAIL.
HMENU CRichEditView::GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*) { return nullptr; }

// An override returns TRUE once it has inserted the object itself; FALSE lets the control go on
// with the paste.
BOOL CRichEditView::OnPasteNativeObject(LPSTORAGE) { return FALSE; }

void CRichEditView::DeleteContents() {
  if (!m_hWnd) return;
  ::SendMessageW(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  ::SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
}

void CRichEditView::Stream(CArchive& ar, BOOL bSelection) {
  CRichEditDoc* doc = GetDocument();
  // A view without a rich edit document streams RTF.
  int format = doc ? doc->GetStreamFormat() : SF_RTF;
  if (bSelection) format |= SFF_SELECTION;
  // The archive buffers, while the callbacks use its file directly. Without the flush, bytes
  // written earlier through the archive would land after the text instead of before it.
  ar.Flush();
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(ar.GetFile()), 0, nullptr};
  if (ar.IsStoring()) {
    es.pfnCallback = RichArchiveStreamOut;
    ::SendMessageW(m_hWnd, EM_STREAMOUT, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&es));
  } else {
    es.pfnCallback = RichArchiveStreamIn;
    ::SendMessageW(m_hWnd, EM_STREAMIN, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&es));
  }
  // The callback's nonzero return arrives here as 1, so the exception carries that value and the
  // archive's file name, not the cause of the first exception.
  if (es.dwError != 0) AfxThrowFileException(CFileException::genericException, static_cast<LONG>(es.dwError), ar.m_strFileName);
}

// The dialog only picks a format; the pasting is the control's, which is told the format by its
// clipboard number. Cancelling leaves the text as it was.
void CRichEditView::OnEditPasteSpecial() {
  COlePasteSpecialDialog dlg(0, nullptr, this);
  dlg.AddStandardFormats();
  dlg.AddFormat(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Rich Text Format")), TYMED_HGLOBAL, u"Rich Text (RTF)");
  dlg.AddFormat(CF_UNICODETEXT, TYMED_HGLOBAL, u"Unformatted Text");
  if (dlg.DoModal() != IDOK) return;
  ::SendMessageW(m_hWnd, EM_PASTESPECIAL, dlg.GetSelectedFormat(), 0);
}

HRESULT CRichEditView::XRichEditOleCallback::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IRichEditOleCallback) {
    *ppv = static_cast<IRichEditOleCallback*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CRichEditView::XRichEditOleCallback::GetNewStorage(LPSTORAGE* lplpstg) {
  if (!lplpstg) return E_INVALIDARG;
  // Without a rich edit document there is no storage to give, and the failure keeps the control
  // from making the object.
  CRichEditDoc* doc = m_pView->GetDocument();
  *lplpstg = doc ? doc->GetNewItemStorage() : nullptr;
  return *lplpstg ? S_OK : E_OUTOFMEMORY;
}

HRESULT CRichEditView::XRichEditOleCallback::GetInPlaceContext(LPOLEINPLACEFRAME* frame, LPOLEINPLACEUIWINDOW* doc,
                                                               LPOLEINPLACEFRAMEINFO) {
  // The out pointers are cleared even though the call is declined, so the caller never reads stale
  // values.
  if (frame) *frame = nullptr;
  if (doc) *doc = nullptr;
  return E_NOTIMPL;
}

HRESULT CRichEditView::XRichEditOleCallback::QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat,
                                                             DWORD reco, BOOL fReally, HGLOBAL hMetaPict) {
  return m_pView->QueryAcceptData(lpdataobj, lpcfFormat, reco, fReally, hMetaPict);
}

HRESULT CRichEditView::XRichEditOleCallback::GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT* lplpdataobj) {
  if (lplpdataobj) *lplpdataobj = nullptr;
  return E_NOTIMPL;  // the control's own data
}

HRESULT CRichEditView::XRichEditOleCallback::GetContextMenu(WORD seltype, LPOLEOBJECT lpoleobj, CHARRANGE* lpchrg,
                                                            HMENU* lphmenu) {
  if (!lphmenu) return E_INVALIDARG;
  *lphmenu = m_pView->GetContextMenu(seltype, lpoleobj, lpchrg);
  return *lphmenu ? S_OK : E_FAIL;
}

// ---- CRichEditCntrItem

CRichEditCntrItem::CRichEditCntrItem(REOBJECT* preo, CRichEditDoc* pContainer) : COleClientItem(pContainer) {
  // Without an object the item stays empty: no references are taken and no client site is set.
  if (!preo || !preo->poleobj) return;
  m_lpObject = preo->poleobj;
  // The item holds its own references to object and storage, since SyncItems releases those it got
  // from the control right after the item is made.
  m_lpObject->AddRef();
  m_lpStorage = preo->pstg;
  if (m_lpStorage) m_lpStorage->AddRef();
  m_nDrawAspect = preo->dvaspect ? preo->dvaspect : DVASPECT_CONTENT;
  // An object the control made (pasted, dropped, read) reaches its container through the item.
  if (!preo->polesite) m_lpObject->SetClientSite(static_cast<IOleClientSite*>(&m_xSite));
  FinishCreate(S_OK);
}

// An aspect of 0 means none was given, and the item keeps the one it has.
void CRichEditCntrItem::SyncToRichEditObject(REOBJECT& reo) {
  if (reo.dvaspect) m_nDrawAspect = reo.dvaspect;
}

CRichEditView* CRichEditCntrItem::FindView() const {
  auto* doc = dynamic_cast<CRichEditDoc*>(GetDocument());
  return doc ? doc->GetView() : nullptr;
}

// Walks the control's objects and compares pointers, as positions shift with every edit and are
// not stored. The answer is -1 when there is no view, no interface, no object, or no match in the
// text.
LONG CRichEditCntrItem::GetCharPos() const {
  CRichEditView* view = FindView();
  IRichEditOle* ole = view ? view->GetIRichEditOle() : nullptr;
  if (!ole || !m_lpObject) return -1;
  const LONG n = ole->GetObjectCount();
  for (LONG i = 0; i < n; ++i) {
    REOBJECT reo{};
    reo.cbStruct = sizeof reo;
    if (ole->GetObject(i, &reo, REO_GETOBJ_POLEOBJ) != S_OK) continue;
    const bool same = reo.poleobj == m_lpObject;
    if (reo.poleobj) reo.poleobj->Release();
    if (same) return reo.cp;
  }
  return -1;
}

// Gives the object's rectangle in the view's client coordinates, or an empty one when it cannot be
// located. The control supplies the top left corner and a HIMETRIC size: an object at (10, 20)
// sized 2540 by 1270 gives (10, 20, 106, 68).
void CRichEditCntrItem::OnGetItemPosition(CRect& rPosition) {
  rPosition.SetRectEmpty();
  CRichEditView* view = FindView();
  const LONG cp = GetCharPos();
  if (!view || cp < 0) return;
  POINTL at{};
  ::SendMessageW(view->GetSafeHwnd(), EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), cp);
  REOBJECT reo{};
  reo.cbStruct = sizeof reo;
  reo.cp = cp;
  // The object is looked up by character position, and no interfaces are requested, so there is
  // nothing to release.
  if (view->GetIRichEditOle()->GetObject(REO_IOB_USE_CP, &reo, REO_GETOBJ_NO_INTERFACES) != S_OK) return;
  rPosition = CRect(at.x, at.y, at.x + HimetricToPixels(reo.sizel.cx), at.y + HimetricToPixels(reo.sizel.cy));
}

BOOL CRichEditCntrItem::OnChangeItemPosition(const CRect& rectPos) {
  // The text places the object: only its in-place window follows.
  return COleClientItem::OnChangeItemPosition(rectPos);
}

// Only a change of the object's content is handled here: the document becomes modified and the
// object's rectangle is repainted. An object that cannot be located yields an empty rectangle and
// no repaint.
void CRichEditCntrItem::OnChange(OLE_NOTIFICATION nCode, DWORD dwParam) {
  if (nCode != OLE_CHANGED) {
    COleClientItem::OnChange(nCode, dwParam);
    return;
  }
  if (CDocument* doc = GetDocument()) doc->SetModifiedFlag();
  CRichEditView* view = FindView();
  if (!view || !view->GetSafeHwnd()) return;
  CRect r;
  OnGetItemPosition(r);
  if (!r.IsRectEmpty()) ::InvalidateRect(view->GetSafeHwnd(), &r, TRUE);
}

// ---- CRichEditDoc

CRichEditDoc::CRichEditDoc() = default;

int CRichEditDoc::GetStreamFormat() const { return m_bRTF ? SF_RTF : SF_TEXT; }

// With several views on the document, the first rich edit view in its list is the one whose text
// and objects count.
CRichEditView* CRichEditDoc::GetView() const {
  POSITION pos = GetFirstViewPosition();
  while (pos)
    if (auto* view = dynamic_cast<CRichEditView*>(GetNextView(pos))) return view;
  return nullptr;
}

CRichEditCntrItem* CRichEditDoc::CreateClientItem(REOBJECT* preo) const {
  return new CRichEditCntrItem(preo, const_cast<CRichEditDoc*>(this));
}

LPSTORAGE CRichEditDoc::GetNewItemStorage() {
  LPSTORAGE root = GetItemStorageRoot();
  if (!root) return nullptr;
  // The number is used up even if creating the storage fails, so a later call tries a fresh name:
  // after "Embedding 3" comes "Embedding 4".
  const DWORD number = m_dwNextItemNumber++;
  const std::string digits = std::to_string(number);
  const std::u16string name = u"Embedding " + std::u16string(digits.begin(), digits.end());
  LPSTORAGE stg = nullptr;
  if (FAILED(root->CreateStorage(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stg)))
    return nullptr;
  // Remembered until the control reports an object in this storage, when SyncItems gives the
  // number to its item. The map holds the bare pointer and no reference.
  m_storageNumbers[stg] = number;
  return stg;
}

CRichEditCntrItem* CRichEditDoc::LookupItem(LPOLEOBJECT lpobj) const {
  if (!lpobj) return nullptr;
  POSITION pos = GetStartPosition();
  while (COleClientItem* item = GetNextClientItem(pos))
    if (auto* rich = dynamic_cast<CRichEditCntrItem*>(item); rich && rich->GetOleObject() == lpobj) return rich;
  return nullptr;
}

// Marks and sweeps: existing items are unmarked, each one whose object is read from the control is
// marked, and those left unmarked are deleted. With objects A and B, deleting B and pasting C
// keeps A's item, creates one for C and deletes B's. An item pointer held across a call may
// therefore be dead afterwards.
void CRichEditDoc::SyncItems() {
  CRichEditView* view = GetView();
  IRichEditOle* ole = view ? view->GetIRichEditOle() : nullptr;
  if (!ole) return;
  std::vector<CRichEditCntrItem*> items;
  POSITION pos = GetStartPosition();
  while (COleClientItem* item = GetNextClientItem(pos))
    if (auto* rich = dynamic_cast<CRichEditCntrItem*>(item)) {
      rich->m_bMark = FALSE;
      items.push_back(rich);
    }
  const LONG n = ole->GetObjectCount();
  for (LONG i = 0; i < n; ++i) {
    REOBJECT reo{};
    reo.cbStruct = sizeof reo;
    if (ole->GetObject(i, &reo, REO_GETOBJ_POLEOBJ | REO_GETOBJ_PSTG) != S_OK) continue;
    CRichEditCntrItem* item = LookupItem(reo.poleobj);
    if (!item && reo.poleobj) {
      item = CreateClientItem(&reo);
      if (item) {
        // An item that already belongs to this document is not added a second time.
        if (item->GetDocument() != this) AddItem(item);
        auto number = m_storageNumbers.find(reo.pstg);
        if (number != m_storageNumbers.end()) item->m_dwItemNumber = number->second;
      }
    } else if (item) {
      item->SyncToRichEditObject(reo);
    }
    if (item) item->m_bMark = TRUE;
    // The references from GetObject are dropped only now, after a new item has taken its own and
    // the storage pointer has served as the map key.
    if (reo.poleobj) reo.poleobj->Release();
    if (reo.pstg) reo.pstg->Release();
  }
  // Items whose object left the text (deleted, cut, undone) go with it.
  for (CRichEditCntrItem* item : items)
    if (!item->m_bMark) {
      // The entry goes with its item; a later storage at the same address would otherwise inherit
      // the old number.
      if (item->m_lpStorage) m_storageNumbers.erase(item->m_lpStorage);
      RemoveItem(item);
      delete item;
    }
}

COleClientItem* CRichEditDoc::GetPrimarySelectedItem(CView* pView) {
  auto* view = dynamic_cast<CRichEditView*>(pView);
  if (!view) view = GetView();
  return view ? view->GetSelectedItem() : nullptr;
}

BOOL CRichEditDoc::IsModified() {
  // Typing sets the control's own flag, not the document's, so either one makes the document
  // modified.
  if (CDocument::IsModified()) return TRUE;
  CRichEditView* view = GetView();
  return view && view->GetSafeHwnd() && ::SendMessageW(view->GetSafeHwnd(), EM_GETMODIFY, 0, 0) != 0;
}

// Both flags are set together; clearing the document's alone would leave IsModified answering TRUE
// from the control.
void CRichEditDoc::SetModifiedFlag(BOOL bModified) {
  COleServerDoc::SetModifiedFlag(bModified);
  if (CRichEditView* view = GetView(); view && view->GetSafeHwnd())
    ::SendMessageW(view->GetSafeHwnd(), EM_SETMODIFY, bModified, 0);
}

void CRichEditDoc::Serialize(CArchive& ar) {
  CRichEditView* view = GetView();
  if (!view) AfxThrowNotSupportedException();
  view->Stream(ar, FALSE);
  // The control has just created the objects it read, and they need items before anyone asks the
  // document for them.
  if (ar.IsLoading()) SyncItems();
}

void CRichEditDoc::DeleteContents() {
  // The control lets go of its objects first; then the items do.
  if (CRichEditView* view = GetView()) view->DeleteContents();
  COleServerDoc::DeleteContents();
  // The numbers belonged to storages of the old contents. The counter for new names is not reset
  // here.
  m_storageNumbers.clear();
}
