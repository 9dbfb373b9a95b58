// Compound-file documents and their items, server documents and items, and files over streams.
#include <algorithm>

#include "afx_internal.h"
#include "afxarch_.h"
#include "afxole.h"
#include "afxview_.h"
#include "win32/clipboard.h"
#include "win32/file_system.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/globalmem.h"

// Stores a document and its items in a compound file: the archive goes into a stream named
// Contents, read and written through a CFile that wraps the stream, and the items' objects live in
// storages. Saving builds a complete new file beside the target, swaps it in, and then gives each
// client item a storage from the new file, so the order of release, move and reopen matters.
// Document and items point at each other, and adding or removing an item updates both sides.
// Server items record their drawing as an enhanced metafile, which supplies both their extent and
// their clipboard data.
IMPLEMENT_DYNAMIC(COleStreamFile, CFile)
IMPLEMENT_DYNAMIC(CDocItem, CCmdTarget)
IMPLEMENT_DYNAMIC(COleDocument, CDocument)
IMPLEMENT_DYNAMIC(COleServerItem, CDocItem)
IMPLEMENT_DYNAMIC(COleServerDoc, COleDocument)

namespace {

// Compound files require streams and storages opened inside another storage to use exclusive
// sharing, so the Contents stream needs this flag for reading as well as for writing.
constexpr DWORD kOleDocExclusive = STGM_SHARE_EXCLUSIVE;

// Turns a storage error into a file exception. Only a full medium gets its own cause; the original
// HRESULT travels along as the OS error.
void OleDocThrow(HRESULT hr) {
  AfxThrowFileException(hr == STG_E_MEDIUMFULL ? CFileException::diskFull : CFileException::genericException, hr);
}

}  // namespace

// ---- COleStreamFile

COleStreamFile::COleStreamFile(LPSTREAM lpStream) { Attach(lpStream); }
// Drops the reference without throwing, which a destructor that may run during unwinding depends
// on.
COleStreamFile::~COleStreamFile() { Abort(); }

// The new stream gains its reference before the old one loses its own, so attaching the stream
// that is already held cannot destroy it in between. Null simply lets go of the current stream.
void COleStreamFile::Attach(LPSTREAM lpStream) {
  if (lpStream) lpStream->AddRef();
  if (m_lpStream) m_lpStream->Release();
  m_lpStream = lpStream;
}

// The reference moves to the caller, who must release it; nothing is released here.
LPSTREAM COleStreamFile::Detach() {
  LPSTREAM s = m_lpStream;
  m_lpStream = nullptr;
  return s;
}

BOOL COleStreamFile::OpenStream(LPSTORAGE lpStorage, LPCWSTR lpszStreamName, DWORD nOpenFlags, CFileException* pError) {
  LPSTREAM s = nullptr;
  HRESULT hr = lpStorage ? lpStorage->OpenStream(lpszStreamName, nullptr, nOpenFlags, 0, &s) : E_INVALIDARG;
  if (FAILED(hr)) {
    if (pError) pError->m_cause = CFileException::fileNotFound, pError->m_lOsError = hr;
    return FALSE;
  }
  Attach(s);
  // Attach took its own reference, so the one that came from opening is given back here.
  // Afterwards the file object holds exactly one.
  s->Release();
  return TRUE;
}

BOOL COleStreamFile::CreateStream(LPSTORAGE lpStorage, LPCWSTR lpszStreamName, DWORD nOpenFlags, CFileException* pError) {
  LPSTREAM s = nullptr;
  HRESULT hr = lpStorage ? lpStorage->CreateStream(lpszStreamName, nOpenFlags, 0, 0, &s) : E_INVALIDARG;
  if (FAILED(hr)) {
    if (pError) pError->m_cause = CFileException::genericException, pError->m_lOsError = hr;
    return FALSE;
  }
  // As in OpenStream, Attach adds a reference and the creator's one is dropped right after.
  Attach(s);
  s->Release();
  return TRUE;
}

UINT COleStreamFile::Read(void* lpBuf, UINT nCount) {
  ULONG got = 0;
  // Reading fewer bytes than asked is no error: the count tells the caller where the data ended.
  // Only a failed call or a missing stream throws.
  if (HRESULT hr = m_lpStream ? m_lpStream->Read(lpBuf, nCount, &got) : E_UNEXPECTED; FAILED(hr)) OleDocThrow(hr);
  return got;
}

void COleStreamFile::Write(const void* lpBuf, UINT nCount) {
  ULONG put = 0;
  HRESULT hr = m_lpStream ? m_lpStream->Write(lpBuf, nCount, &put) : E_UNEXPECTED;
  // A stream may report success and still take only part of the data. If 100 bytes are asked for
  // and 60 are written, this raises STG_E_MEDIUMFULL, which OleDocThrow maps to diskFull.
  if (FAILED(hr) || put != nCount) OleDocThrow(FAILED(hr) ? hr : STG_E_MEDIUMFULL);
}

ULONGLONG COleStreamFile::Seek(LONGLONG lOff, UINT nFrom) {
  LARGE_INTEGER move{};
  move.QuadPart = lOff;
  ULARGE_INTEGER at{};
  // The origin is passed through unchanged, because CFile's begin, current and end have the same
  // values 0, 1 and 2 as the stream's seek origins.
  if (HRESULT hr = m_lpStream ? m_lpStream->Seek(move, nFrom, &at) : E_UNEXPECTED; FAILED(hr)) OleDocThrow(hr);
  return at.QuadPart;
}

ULONGLONG COleStreamFile::GetPosition() const {
  // A move of zero from the current place reports the position without changing it. With no stream
  // the answer is 0 rather than an exception.
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  if (m_lpStream) m_lpStream->Seek(zero, STREAM_SEEK_CUR, &at);
  return at.QuadPart;
}

ULONGLONG COleStreamFile::GetLength() const {
  STATSTG st{};
  // STATFLAG_NONAME keeps the stream from allocating a name that would have to be freed here.
  if (m_lpStream) m_lpStream->Stat(&st, STATFLAG_NONAME);
  return st.cbSize.QuadPart;
}

void COleStreamFile::SetLength(ULONGLONG dwNewLen) {
  ULARGE_INTEGER size{};
  size.QuadPart = dwNewLen;
  if (HRESULT hr = m_lpStream ? m_lpStream->SetSize(size) : E_UNEXPECTED; FAILED(hr)) OleDocThrow(hr);
}

// Nothing is buffered in this class, so closing amounts to releasing the stream, and a second call
// finds a null pointer and does nothing.
void COleStreamFile::Close() { Abort(); }
void COleStreamFile::Abort() {
  if (m_lpStream) m_lpStream->Release();
  m_lpStream = nullptr;
}

// ---- CDocItem

CDocItem::~CDocItem() {
  // Takes the dying item out of the list, so that the document keeps no dangling pointer.
  // RemoveItem clears m_pDocument, so an item removed beforehand skips this.
  if (m_pDocument) m_pDocument->RemoveItem(this);
}

// ---- COleDocument

COleDocument::COleDocument() = default;

COleDocument::~COleDocument() {
  // The qualified call names the version that runs, since overrides of derived classes are out of
  // reach in a destructor. Items go before the storages they may still use.
  COleDocument::DeleteContents();
  ReleaseStorages();
}

void COleDocument::ReleaseStorages() {
  if (m_lpFileStg) m_lpFileStg->Release();
  if (m_lpScratchStg) m_lpScratchStg->Release();
  m_lpFileStg = m_lpScratchStg = nullptr;
  // The root pointer only borrows a storage and holds no reference of its own, so it is cleared
  // but not released.
  m_lpRootStg = nullptr;
}

LPSTORAGE COleDocument::ScratchStorage() {
  // Created at the first request and kept until ReleaseStorages. Without a name the system picks a
  // temporary file, and STGM_DELETEONRELEASE removes it with the last reference. Returns null if
  // creation fails, and the next call tries again.
  if (!m_lpScratchStg &&
      FAILED(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | kOleDocExclusive | STGM_DELETEONRELEASE, 0,
                              &m_lpScratchStg)))
    m_lpScratchStg = nullptr;
  return m_lpScratchStg;
}

LPSTORAGE COleDocument::GetItemStorageRoot() { return ScratchStorage(); }

void COleDocument::AddItem(CDocItem* pItem) {
  // Null and items already listed are ignored, so a pointer appears at most once and one erase in
  // RemoveItem is enough.
  if (!pItem || std::find(m_docItemList.begin(), m_docItemList.end(), pItem) != m_docItemList.end()) return;
  m_docItemList.push_back(pItem);
  pItem->m_pDocument = this;
}

void COleDocument::RemoveItem(CDocItem* pItem) {
  auto it = std::find(m_docItemList.begin(), m_docItemList.end(), pItem);
  // An item that is not in this list keeps its m_pDocument, which may belong to another document.
  if (it == m_docItemList.end()) return;
  m_docItemList.erase(it);
  pItem->m_pDocument = nullptr;
}

POSITION COleDocument::GetStartPosition() const { return AfxVectorFirst(m_docItemList); }

CDocItem* COleDocument::GetNextItem(POSITION& pos) const {
  const auto* item = AfxVectorNext(m_docItemList, pos);
  return item ? *item : nullptr;
}

COleClientItem* COleDocument::GetNextClientItem(POSITION& pos) const {
  // Skips items of other kinds. The position has already moved past the returned item, so the
  // caller can pass it straight back for the next one.
  while (pos)
    if (auto* item = dynamic_cast<COleClientItem*>(GetNextItem(pos))) return item;
  return nullptr;
}

COleServerItem* COleDocument::GetNextServerItem(POSITION& pos) const {
  while (pos)
    if (auto* item = dynamic_cast<COleServerItem*>(GetNextItem(pos))) return item;
  return nullptr;
}

COleClientItem* COleDocument::GetInPlaceActiveItem(CWnd* pWnd) const {
  POSITION pos = GetStartPosition();
  // A null pWnd accepts an active item in whichever view it sits.
  while (COleClientItem* item = GetNextClientItem(pos))
    if (item->IsInPlaceActive() && (!pWnd || item->m_pView == pWnd)) return item;
  return nullptr;
}

COleClientItem* COleDocument::GetPrimarySelectedItem(CView*) { return nullptr; }

BOOL COleDocument::IsModified() {
  // The document's own flag answers first; otherwise one changed client item is enough to make the
  // whole document count as modified.
  if (CDocument::IsModified()) return TRUE;
  POSITION pos = GetStartPosition();
  while (COleClientItem* item = GetNextClientItem(pos))
    if (item->IsModified()) return TRUE;
  return FALSE;
}

void COleDocument::DeleteContents() {
  // Works on a copy, because removing items changes m_docItemList during the loop.
  const std::vector<CDocItem*> items = m_docItemList;
  for (CDocItem* item : items) {
    if (auto* client = dynamic_cast<COleClientItem*>(item)) {
      client->Delete(TRUE);
    } else {
      // Removing first clears the item's back pointer, so its destructor does not search the list
      // again.
      RemoveItem(item);
      delete item;
    }
  }
  // With the list emptied, numbering of items starts over.
  m_dwNextItemNumber = 1;
}

void COleDocument::OnCloseDocument() { CDocument::OnCloseDocument(); }

BOOL COleDocument::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  // Storages go only once the base class has accepted the new document; a refusal leaves them in
  // place.
  ReleaseStorages();
  return TRUE;
}

BOOL COleDocument::OnOpenDocument(LPCWSTR lpszPathName) {
  if (!m_bCompoundFile) return CDocument::OnOpenDocument(lpszPathName);
  LPSTORAGE file = nullptr;
  // Other readers are allowed but writers are not while the document holds the file. It is opened
  // before anything is discarded, so a failure here leaves the current contents untouched.
  HRESULT hr = StgOpenStorage(lpszPathName, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &file);
  if (FAILED(hr)) {
    CFileException fe(CFileException::genericException, hr, lpszPathName);
    ReportSaveLoadException(lpszPathName, &fe, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
    return FALSE;
  }
  DeleteContents();
  ReleaseStorages();
  // m_lpFileStg takes over the reference from StgOpenStorage, and m_lpRootStg is a second name for
  // the same storage.
  m_lpFileStg = file;
  m_lpRootStg = file;
  // The document counts as modified while loading and becomes unmodified only after Serialize and
  // Close have succeeded.
  SetModifiedFlag(TRUE);
  try {
    COleStreamFile contents;
    CFileException fe;
    if (!contents.OpenStream(file, u"Contents", STGM_READ | kOleDocExclusive, &fe))
      AfxThrowFileException(CFileException::fileNotFound, fe.m_lOsError, lpszPathName);
    // The archive does not flush when destroyed, so unwinding after an error does no more stream
    // work; the normal path calls Close itself.
    CArchive ar(&contents, CArchive::load | CArchive::bNoFlushOnDelete);
    ar.m_pDocument = this;
    Serialize(ar);
    ar.Close();
  } catch (CException* e) {
    // The archive and the stream are already destroyed by the time this handler runs, so the
    // storage can be released after the half-loaded items.
    DeleteContents();
    ReleaseStorages();
    ReportSaveLoadException(lpszPathName, e, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
    e->Delete();
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL COleDocument::OnSaveDocument(LPCWSTR lpszPathName) {
  if (!m_bCompoundFile) return CDocument::OnSaveDocument(lpszPathName);
  const CString target(lpszPathName);
  // The temporary file sits in the target's folder, for example a.doc.~sav beside a.doc.
  // MoveFileExW is called without leave to copy, so both names must be on one volume.
  const CString temp = target + u".~sav";
  LPSTORAGE out = nullptr;
  HRESULT hr = StgCreateDocfile(temp, STGM_CREATE | STGM_READWRITE | kOleDocExclusive, 0, &out);
  if (FAILED(hr)) {
    CFileException fe(CFileException::genericException, hr, lpszPathName);
    ReportSaveLoadException(lpszPathName, &fe, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    return FALSE;
  }
  LPSTORAGE own = m_lpRootStg;
  // Serialize refuses client items with objects when there is no root storage, so the new file
  // must become the root before it runs. The old root is kept for the error path.
  m_lpRootStg = out;
  try {
    {
      COleStreamFile contents;
      CFileException fe;
      if (!contents.CreateStream(out, u"Contents", STGM_CREATE | STGM_READWRITE | kOleDocExclusive, &fe))
        AfxThrowFileException(CFileException::genericException, fe.m_lOsError, lpszPathName);
      CArchive ar(&contents, CArchive::store | CArchive::bNoFlushOnDelete);
      ar.m_pDocument = this;
      Serialize(ar);
      // Close writes out what the archive still buffers, and the end of this block releases the
      // stream, both before the storage is committed.
      ar.Close();
    }
    if (HRESULT commit = out->Commit(STGC_DEFAULT); FAILED(commit)) OleDocThrow(commit);
  } catch (CException* e) {
    m_lpRootStg = own;
    // The items keep the storages they had: their save is not completed.
    out->Release();
    ::DeleteFileW(temp);
    ReportSaveLoadException(lpszPathName, e, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    e->Delete();
    return FALSE;
  }
  out->Release();
  // The items let go of their old storages before the old file goes.
  POSITION pos = GetStartPosition();
  while (COleClientItem* item = GetNextClientItem(pos)) item->Detach();
  // The old file must be let go before the move, since this document's own open storage would
  // stand in the way of replacing it.
  if (m_lpFileStg) m_lpFileStg->Release();
  m_lpFileStg = nullptr;
  if (!::MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING)) {
    ::DeleteFileW(temp);
    ReportSaveLoadException(lpszPathName, nullptr, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    return FALSE;
  }
  // The saved file is the document's from now on: each item takes its storage there.
  hr = StgOpenStorage(lpszPathName, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &m_lpFileStg);
  m_lpRootStg = SUCCEEDED(hr) ? m_lpFileStg : nullptr;
  pos = GetStartPosition();
  while (COleClientItem* item = GetNextClientItem(pos)) {
    // The reference returned here passes to the item below, so it is not released in this loop.
    LPSTORAGE stg = m_lpFileStg ? item->OpenItemStorage(m_lpFileStg, FALSE) : nullptr;
    IPersistStorage* ps = nullptr;
    if (item->m_lpObject &&
        SUCCEEDED(item->m_lpObject->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&ps)))) {
      // Tells the object that the save is over and which storage it uses from now on; until then
      // it may not write to storage again.
      ps->SaveCompleted(stg);
      ps->Release();
    }
    if (item->m_lpStorage) item->m_lpStorage->Release();
    item->m_lpStorage = stg;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

void COleDocument::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Items without an object (never made, or failed) have nothing to keep.
    std::vector<COleClientItem*> items;
    for (CDocItem* item : m_docItemList)
      if (auto* client = dynamic_cast<COleClientItem*>(item); client && client->GetOleObject()) items.push_back(client);
    // Objects live in storages: a document that is no compound file cannot hold them.
    if (!items.empty() && !m_lpRootStg) AfxThrowNotSupportedException();
    // Loading reads in this same order: next number, count, items. The count covers only items
    // with an object, so three client items of which one has none store 2.
    ar << m_dwNextItemNumber;
    ar.WriteCount(items.size());
    for (COleClientItem* item : items) ar.WriteObject(item);
  } else {
    ar >> m_dwNextItemNumber;
    DWORD_PTR count = ar.ReadCount();
    for (DWORD_PTR i = 0; i < count; ++i) {
      // ReadObject checks the stored class against COleClientItem and throws on a mismatch, which
      // is what makes the static cast below valid.
      CObject* ob = ar.ReadObject(RUNTIME_CLASS(COleClientItem));
      auto* item = static_cast<COleClientItem*>(ob);
      // An item may already have been given its document while it was being read; only those
      // without one are added.
      if (item && !item->m_pDocument) AddItem(item);
    }
  }
}

// ---- COleServerItem

COleServerItem::COleServerItem(COleDocument* pServerDoc, BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete) {
  // The document's list gets the item at once, so GetEmbeddedItem can find it without a separate
  // AddItem.
  if (pServerDoc) pServerDoc->AddItem(this);
}

BOOL COleServerItem::OnGetExtent(DVASPECT nDrawAspect, CSize& rSize) {
  if (nDrawAspect != DVASPECT_CONTENT) return FALSE;
  HENHMETAFILE emf = RenderEnhMetaFile();
  if (!emf) return FALSE;
  ENHMETAHEADER h{};
  GetEnhMetaFileHeader(emf, sizeof h, &h);
  DeleteEnhMetaFile(emf);
  // The header's frame is in units of 0.01 mm, so the difference is already the HIMETRIC extent
  // expected by OLE.
  rSize = CSize(h.rclFrame.right - h.rclFrame.left, h.rclFrame.bottom - h.rclFrame.top);
  return TRUE;
}

HENHMETAFILE COleServerItem::RenderEnhMetaFile() {
  // The size first (drawn into a scratch recording), then the picture at that size.
  CSize size(0, 0);
  // The frame is in 0.01 mm, so the probe is 25.4 mm, one inch, on each side. It serves only to
  // obtain the size; its recording is thrown away.
  RECT probe{0, 0, 2540, 2540};
  HDC scratch = CreateEnhMetaFileW(nullptr, nullptr, &probe, nullptr);
  if (!scratch) return nullptr;
  {
    CDC dc;
    dc.Attach(scratch);
    BOOL ok = OnDraw(&dc, size);
    // The CDC must let go of the handle before CloseEnhMetaFile ends it, or its destructor would
    // act on a dead DC.
    dc.Detach();
    DeleteEnhMetaFile(CloseEnhMetaFile(scratch));
    if (!ok || size.cx <= 0 || size.cy <= 0) return nullptr;
  }
  RECT frame{0, 0, size.cx, size.cy};
  HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  if (!rec) return nullptr;
  CDC dc;
  dc.Attach(rec);
  OnDraw(&dc, size);
  dc.Detach();
  // The caller owns the returned metafile and must delete it or pass it on.
  return CloseEnhMetaFile(rec);
}

void COleServerItem::GetClipboardData(COleDataSource* pDataSource) {
  if (!pDataSource) return;
  HENHMETAFILE emf = RenderEnhMetaFile();
  if (!emf) return;
  // A packed DIB of the picture for readers of bitmaps.
  if (HGLOBAL dib = com::PackedDibOfEnhMetaFile(emf)) pDataSource->CacheGlobalData(CF_DIB, dib);
  STGMEDIUM m{};
  m.tymed = TYMED_ENHMF;
  m.hEnhMetaFile = emf;
  // The metafile itself goes into the data source and is not deleted here. The DIB had to be made
  // earlier, while the handle still belonged to this function.
  FORMATETC fe{CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF};
  pDataSource->CacheData(CF_ENHMETAFILE, &m, &fe);
}

void COleServerItem::CopyToClipboard() {
  auto* source = new COleDataSource;
  GetClipboardData(source);
  source->SetClipboard();
}

void COleServerItem::NotifyChanged(DVASPECT) {
  // The item passes itself as the hint, so views can limit their redraw to it. An item without a
  // document notifies nobody.
  if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, 0, this);
}

// ---- COleServerDoc

COleServerItem* COleServerDoc::GetEmbeddedItem() {
  POSITION pos = GetStartPosition();
  // The first server item in the list is taken as the embedded one; OnGetEmbeddedItem is asked
  // only if there is none.
  if (COleServerItem* item = GetNextServerItem(pos)) return item;
  COleServerItem* item = OnGetEmbeddedItem();
  if (item && !item->GetDocument()) AddItem(item);
  return item;
}

void COleServerDoc::NotifyChanged() { UpdateAllItems(nullptr); }

void COleServerDoc::UpdateAllItems(COleServerItem* pSender, LPARAM lHint, CObject* pHint, DVASPECT nDrawAspect) {
  OnUpdateItems(pSender, lHint, pHint, nDrawAspect);
}

void COleServerDoc::OnUpdateItems(COleServerItem* pSender, LPARAM, CObject*, DVASPECT nDrawAspect) {
  POSITION pos = GetStartPosition();
  while (COleServerItem* item = GetNextServerItem(pos))
    if (item != pSender) item->NotifyChanged(nDrawAspect);
}
