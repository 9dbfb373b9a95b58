// Documents: title and file, views, loading and saving through Serialize, asking to save.
#include <algorithm>
#include <memory>

#include "afx_internal.h"
#include "afxarch_.h"
#include "afxfile_.h"
#include "win32/file_system.h"

// Keeps a document's path, title and modified flag in step with its views and its file on disk.
// Loading and saving both run Serialize through an archive over a file from GetFile, and failures
// end in ReportSaveLoadException. Save commands go through DoFileSave and DoSave, which settle the
// name before OnSaveDocument writes. The view list also governs lifetime: when the last view
// leaves and m_bAutoDelete is set, the document closes and deletes itself. Code that removes views
// or closes the document must therefore not use it afterwards without knowing that flag.
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
  ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
  ON_COMMAND(ID_FILE_SAVE, OnFileSave)
  ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

namespace {

// The name part of a path ("C:\dir\a.txt" -> "a.txt").
CString DocFileName(const CString& path) {
  // A path without a slash is returned whole, and one that ends in a slash gives an empty name.
  const std::u16string& s = path.Str();
  const std::size_t slash = s.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : CString(s.substr(slash + 1));
}

}  // namespace

CDocument::CDocument() = default;

CDocument::~CDocument() {
  // Views still attached lose their document; the template forgets it.
  for (CView* view : m_viewList) view->m_pDocument = nullptr;
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCWSTR lpszTitle) {
  m_strTitle = lpszTitle ? lpszTitle : u"";
  UpdateFrameCounts();
}

void CDocument::SetPathName(LPCWSTR lpszPathName, BOOL bAddToMRU) {
  char16_t full[MAX_PATH] = {};
  const DWORD n = ::GetFullPathNameW(lpszPathName, MAX_PATH, full, nullptr);
  // When the buffer is too small, the call returns the size it needs, so a result of MAX_PATH or
  // more means nothing usable was written. The path is then kept as given.
  m_strPathName = n > 0 && n < MAX_PATH ? CString(full) : CString(lpszPathName);
  SetTitle(DocFileName(m_strPathName));
  if (bAddToMRU) {
    if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName);
  }
}

// ---- Views.

POSITION CDocument::GetFirstViewPosition() const { return AfxVectorFirst(m_viewList); }
CView* CDocument::GetNextView(POSITION& rPosition) const {
  const auto* view = AfxVectorNext(m_viewList, rPosition);
  return view ? *view : nullptr;
}

void CDocument::AddView(CView* pView) {
  if (!pView || std::find(m_viewList.begin(), m_viewList.end(), pView) != m_viewList.end()) return;
  // A view belongs to one document at a time. Taking it from the old one may delete that document
  // if this was its last view.
  if (pView->m_pDocument && pView->m_pDocument != this) pView->m_pDocument->RemoveView(pView);
  m_viewList.push_back(pView);
  pView->m_pDocument = this;
  OnChangedViewList();
}

void CDocument::RemoveView(CView* pView) {
  const auto it = std::find(m_viewList.begin(), m_viewList.end(), pView);
  if (it == m_viewList.end()) return;
  m_viewList.erase(it);
  pView->m_pDocument = nullptr;
  OnChangedViewList();  // may delete this document
}

void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint) {
  // The loop walks a copy, so an OnUpdate that adds a view to the list cannot invalidate the
  // iteration.
  const std::vector<CView*> views = m_viewList;
  for (CView* view : views)
    if (view != pSender) view->OnUpdate(pSender, lHint, pHint);
}

void CDocument::OnChangedViewList() {
  if (m_viewList.empty() && m_bAutoDelete) {
    // The list is empty here, so no frames are left to destroy, and the call goes straight on to
    // clearing the contents and deleting the object.
    OnCloseDocument();
    return;
  }
  UpdateFrameCounts();
}

void CDocument::UpdateFrameCounts() {
  std::vector<CFrameWnd*> frames;
  for (CView* view : m_viewList) {
    if (!view->m_hWnd) continue;
    CFrameWnd* frame = view->GetParentFrame();
    // Several views can share one frame; its title needs refreshing only once.
    if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
  }
  for (CFrameWnd* frame : frames) frame->OnUpdateFrameTitle(TRUE);
}

// ---- Life cycle.

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.Empty();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// The caller owns the returned file and hands it back through ReleaseFile. On failure the result
// is null and the unopened object is freed here.
CFile* CDocument::GetFile(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  auto file = std::make_unique<CFile>();
  if (!file->Open(lpszFileName, nOpenFlags, pError)) return nullptr;
  return file.release();
}

void CDocument::ReleaseFile(CFile* pFile, BOOL bAbort) {
  if (!pFile) return;
  if (bAbort) {
    pFile->Abort();
  } else {
    pFile->Close();
  }
  delete pFile;
}

BOOL CDocument::OnOpenDocument(LPCWSTR lpszPathName) {
  CFileException fe;
  CFile* file = GetFile(lpszPathName, CFile::modeRead | CFile::shareDenyWrite, &fe);
  // The file is opened before anything is cleared, so a failure here leaves the current contents
  // untouched.
  if (!file) {
    ReportSaveLoadException(lpszPathName, &fe, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
    return FALSE;
  }
  DeleteContents();
  SetModifiedFlag(TRUE);  // dirty while loading
  try {
    // The archive is destroyed before the catch block frees the file it uses. The flag keeps its
    // destructor from flushing during that unwinding, while the explicit Close lets errors surface
    // inside the try.
    CArchive ar(file, CArchive::load | CArchive::bNoFlushOnDelete);
    Serialize(ar);
    ar.Close();
  } catch (CException* e) {
    ReleaseFile(file, TRUE);
    // Throws away whatever was read before the error, so no half-loaded document remains.
    DeleteContents();
    ReportSaveLoadException(lpszPathName, e, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
    e->Delete();
    return FALSE;
  }
  ReleaseFile(file, FALSE);
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCWSTR lpszPathName) {
  const CString target(lpszPathName);
  // The data first goes to a neighbouring file, such as a.txt.~sav for a.txt, and replaces the
  // target only when complete. A failed Serialize thus leaves the old file as it was.
  const CString temp = target + u".~sav";
  CFileException fe;
  CFile* file = GetFile(temp, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &fe);
  if (!file) {
    // The message should name the file the user chose, not the temporary one.
    fe.m_strFileName = target;
    ReportSaveLoadException(lpszPathName, &fe, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    return FALSE;
  }
  try {
    CArchive ar(file, CArchive::store | CArchive::bNoFlushOnDelete);
    Serialize(ar);
    ar.Close();
    // Closed inside the try so that a late write error still counts as a failed save. The file was
    // opened for exclusive use, so it must also be closed before it can be renamed.
    file->Close();
  } catch (CException* e) {
    ReleaseFile(file, TRUE);
    ::DeleteFileW(temp);
    ReportSaveLoadException(lpszPathName, e, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    e->Delete();
    return FALSE;
  }
  delete file;
  if (!::MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING)) {
    ::DeleteFileW(temp);
    ReportSaveLoadException(lpszPathName, nullptr, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::ReportSaveLoadException(LPCWSTR, CException* e, BOOL, UINT nIDPDefault) {
  if (e && e->IsKindOf(RUNTIME_CLASS(CUserException))) return;  // the user was told already
  WCHAR text[512] = {};
  // With no exception, or one without a text, the default message is used. At most 511 characters
  // are copied into the zeroed 512, so the text stays terminated.
  if (!e || !e->GetErrorMessage(text, 512)) AfxLoadFrameworkString(nIDPDefault).Str().copy(text, 511);
  AfxMessageBox(text, MB_ICONEXCLAMATION, nIDPDefault);
}

void CDocument::OnCloseDocument() {
  // The frames go first (their views leave the list); the document must outlive that.
  const BOOL autoDelete = m_bAutoDelete;
  // Destroying the frames removes the views one by one. With the flag still set, the last removal
  // would come back here through OnChangedViewList and delete the document in mid-loop.
  m_bAutoDelete = FALSE;
  // Handles are collected first, since the view list shrinks as frames go. The IsWindow test then
  // skips a frame that vanished along with an earlier one.
  std::vector<HWND> frames;
  for (CView* view : m_viewList) {
    CFrameWnd* frame = view->m_hWnd ? view->GetParentFrame() : nullptr;
    if (frame && std::find(frames.begin(), frames.end(), frame->m_hWnd) == frames.end()) frames.push_back(frame->m_hWnd);
  }
  for (HWND frame : frames)
    if (::IsWindow(frame)) ::DestroyWindow(frame);
  m_bAutoDelete = autoDelete;
  DeleteContents();
  if (m_bAutoDelete) delete this;
}

// ---- Saving.

BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  CString name = m_strPathName.IsEmpty() ? m_strTitle : DocFileName(m_strPathName);
  if (name.IsEmpty()) name = AfxLoadFrameworkString(AFX_IDS_UNTITLED);
  CString prompt;
  AfxFormatString1(prompt, AFX_IDP_ASK_TO_SAVE, name);
  switch (AfxMessageBox(prompt, MB_YESNOCANCEL, AFX_IDP_ASK_TO_SAVE)) {
    case IDYES:
      return DoFileSave();
    case IDNO:
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* pFrame) {
  for (CView* view : m_viewList)
    if (view->m_hWnd && view->GetParentFrame() != pFrame) return TRUE;  // another frame still shows it
  return SaveModified();
}

// A null or empty path asks the user for one. With bReplace the document takes on the new name
// once saved; without it, the file is a copy and the path stays the same.
BOOL CDocument::DoSave(LPCWSTR lpszPathName, BOOL bReplace) {
  CString newName(lpszPathName ? lpszPathName : u"");
  if (newName.IsEmpty()) {
    newName = m_strPathName;
    if (bReplace && newName.IsEmpty()) {
      newName = m_strTitle;
      CString ext;
      if (m_pDocTemplate && m_pDocTemplate->GetDocString(ext, CDocTemplate::filterExt) && !ext.IsEmpty()) {
        // Turns the filter into a plain extension: "*.txt;*.log" is cut to "*.txt" and then to
        // ".txt", while a bare "txt" gains its dot. A document titled Notes is then offered as
        // Notes.txt.
        if (const int semi = ext.Find(u';'); semi >= 0) ext = ext.Left(semi);
        if (ext.Find(u'.') < 0) ext = u"." + ext;
        if (ext.Find(u'*') == 0) ext = ext.Mid(1);
        newName += ext;
      }
    }
    CWinApp* app = AfxGetApp();
    if (!app || !app->DoPromptFileName(newName, bReplace ? AFX_IDS_SAVEFILE : AFX_IDS_SAVEFILECOPY, 0, FALSE,
                                       m_pDocTemplate))
      return FALSE;
  }
  if (!OnSaveDocument(newName)) return FALSE;
  if (bReplace) SetPathName(newName);
  return TRUE;
}

BOOL CDocument::DoFileSave() {
  // A read-only file leads to the prompt for another name. INVALID_FILE_ATTRIBUTES has every bit
  // set, so it is ruled out before the read-only bit is tested; a file that has disappeared is
  // simply written again under its old path.
  const DWORD attributes = m_strPathName.IsEmpty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(m_strPathName);
  if (m_strPathName.IsEmpty() || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)))
    return DoSave(nullptr);
  return DoSave(m_strPathName);
}

void CDocument::OnFileClose() {
  if (!SaveModified()) return;
  // May delete this object, so it has to be the last step.
  OnCloseDocument();
}

void CDocument::OnFileSave() { DoFileSave(); }
void CDocument::OnFileSaveAs() { DoSave(nullptr); }

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The document's own handlers come first, then those of its template.
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
