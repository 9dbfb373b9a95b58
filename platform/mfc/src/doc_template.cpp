// Document templates: making documents with their frames and views, single and multiple.
#include <algorithm>
#include <memory>

#include "afx_internal.h"

// Makes a document together with its frame window and view from three runtime classes and one
// resource id, and records which documents belong to each template. OpenDocumentFile drives the
// work: CreateNewDocument makes and registers the document, CreateFrameForDocument loads a frame
// whose create context carries the view class, the document is then started untitled or read from
// a path, and InitialUpdateFrame finishes the frame. The base class reaches its documents through
// GetFirstDocPosition and GetNextDoc, so the same loops serve a single pointer and a list.
// AddDocument and RemoveDocument keep that record in step with the document's m_pDocTemplate.
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

namespace {

// The lower-case extension of a path, with its dot ("" when none).
std::u16string TemplateExtension(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::size_t dot = path.rfind(u'.');
  // A dot before the last separator belongs to a folder: "a.b\readme" has no extension.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  std::u16string ext = path.substr(dot);
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext;
}

}  // namespace

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass) {
  LoadTemplate();
}

CDocTemplate::~CDocTemplate() = default;

void CDocTemplate::LoadTemplate() {
  // An already loaded string is kept, so calling this again costs nothing.
  if (m_strDocStrings.IsEmpty()) m_strDocStrings.LoadString(m_nIDResource);
}

// Picks one field of the newline-separated resource string. With "App\n\nText", index 2 gives
// "Text"; index 1 finds an empty field and returns FALSE, just as an index past the last field
// does. rString is emptied first, so it holds no old text on failure.
BOOL CDocTemplate::GetDocString(CString& rString, DocStringIndex index) const {
  rString.Empty();
  const std::u16string& all = m_strDocStrings.Str();
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = all.find(u'\n', start);
    if (start == std::u16string::npos) return FALSE;
    ++start;
  }
  const std::size_t end = all.find(u'\n', start);
  rString = CString(all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
  return !rString.IsEmpty();
}

void CDocTemplate::AddDocument(CDocument* pDoc) { pDoc->m_pDocTemplate = this; }

void CDocTemplate::RemoveDocument(CDocument* pDoc) {
  if (pDoc->m_pDocTemplate == this) pDoc->m_pDocTemplate = nullptr;
}

// Returns a snapshot, so a loop over it is not upset when closing a document changes the
// template's own list.
std::vector<CDocument*> CDocTemplate::DocumentsOfTemplate() const {
  std::vector<CDocument*> docs;
  for (POSITION pos = GetFirstDocPosition(); pos;) docs.push_back(GetNextDoc(pos));
  return docs;
}

CDocument* CDocTemplate::CreateNewDocument() {
  if (!m_pDocClass) return nullptr;
  CObject* object = m_pDocClass->CreateObject();
  auto* doc = dynamic_cast<CDocument*>(object);
  // The class may make something that is not a CDocument; that object is deleted here because
  // nobody else holds it.
  if (!doc) {
    delete object;
    return nullptr;
  }
  // This call is virtual: the derived template records the document in its own storage as well.
  AddDocument(doc);
  return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
  if (!m_pFrameClass) return nullptr;
  CCreateContext context;
  context.m_pCurrentFrame = pOther;
  context.m_pCurrentDoc = pDoc;
  // CFrameWnd::OnCreateClient reads this class from the context and makes the view while the
  // frame's window is being created.
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  CObject* object = m_pFrameClass->CreateObject();
  auto* frame = dynamic_cast<CFrameWnd*>(object);
  if (!frame) {
    delete object;
    return nullptr;
  }
  // A frame that failed to load has no window and is still ours to delete.
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
    delete frame;
    return nullptr;
  }
  return frame;
}

CFrameWnd* CDocTemplate::CreateFrameForDocument(CDocument* pDoc) {
  // The frame's views come and go while it is made: the document must not go with them.
  const BOOL autoDelete = pDoc->m_bAutoDelete;
  pDoc->m_bAutoDelete = FALSE;
  CFrameWnd* frame = CreateNewFrame(pDoc, nullptr);
  // Restored before the result is looked at, so the document has its own setting back on failure
  // too.
  pDoc->m_bAutoDelete = autoDelete;
  if (!frame) AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
  return frame;
}

BOOL CDocTemplate::StartUntitled(CDocument* pDoc, BOOL bMakeVisible) {
  // The title is set before OnNewDocument runs, so the document already has one there.
  SetDefaultTitle(pDoc);
  if (!bMakeVisible) pDoc->m_bEmbedded = TRUE;  // made for a program, not the user
  return pDoc->OnNewDocument();
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
  pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

// Stops at the first document that refuses; those before it have already been asked and may have
// been saved.
BOOL CDocTemplate::SaveAllModified() {
  for (CDocument* doc : DocumentsOfTemplate())
    if (!doc->SaveModified()) return FALSE;
  return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
  for (CDocument* doc : DocumentsOfTemplate()) doc->OnCloseDocument();
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(LPCWSTR lpszPathName, CDocument*& rpDocMatch) {
  rpDocMatch = nullptr;
  const CString path(lpszPathName ? lpszPathName : u"");
  for (CDocument* doc : DocumentsOfTemplate()) {
    // Untitled documents have an empty path and are skipped, so a null path, treated as empty,
    // matches none of them.
    if (!doc->GetPathName().IsEmpty() && doc->GetPathName().CompareNoCase(path) == 0) {
      rpDocMatch = doc;
      return yesAlreadyOpen;
    }
  }
  CString filter;
  if (GetDocString(filter, filterExt) && !filter.IsEmpty()) {
    const std::u16string ext = TemplateExtension(path.Str());
    // The filter may list several extensions: ".txt;.log" or "*.txt;*.log".
    std::u16string list = filter.Str() + u";";
    // The added ";" ends the last entry like the others. For ".txt;*.log" the loop sees ".txt" and
    // then "*.log", which loses its star; a path ending in ".LOG" matches the second, since both
    // sides are lower-cased.
    for (std::size_t start = 0, end; (end = list.find(u';', start)) != std::u16string::npos; start = end + 1) {
      std::u16string one = list.substr(start, end - start);
      if (!one.empty() && one[0] == u'*') one.erase(0, 1);
      if (!ext.empty() && TemplateExtension(u"x" + one) == ext) return yesAttemptNative;
    }
  }
  return yesAttemptForeign;
}

// ---- One document.

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                       CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The document can outlive its template and must not keep a pointer to it.
  if (m_pOnlyDoc) m_pOnlyDoc->m_pDocTemplate = nullptr;
}

POSITION CSingleDocTemplate::GetFirstDocPosition() const {
  // The position is only a non-null mark and is never dereferenced. GetNextDoc sets it to null, so
  // a walk visits the document once.
  return m_pOnlyDoc ? reinterpret_cast<POSITION>(std::size_t{1}) : nullptr;
}

CDocument* CSingleDocTemplate::GetNextDoc(POSITION& rPos) const {
  CDocument* doc = rPos ? m_pOnlyDoc : nullptr;
  rPos = nullptr;
  return doc;
}

void CSingleDocTemplate::AddDocument(CDocument* pDoc) {
  CDocTemplate::AddDocument(pDoc);
  m_pOnlyDoc = pDoc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* pDoc) {
  CDocTemplate::RemoveDocument(pDoc);
  if (m_pOnlyDoc == pDoc) m_pOnlyDoc = nullptr;
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* pDocument) {
  CString title;
  if (!GetDocString(title, docName) || title.IsEmpty()) title = AfxLoadFrameworkString(AFX_IDS_UNTITLED);
  pDocument->SetTitle(title);
}

// Reuses the one document if there is one, and its frame if a view leads to it; otherwise makes
// what is missing. "created" decides the clean-up on failure: a new document is thrown away, a
// reused one stays.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible) {
  CDocument* doc = m_pOnlyDoc;
  CFrameWnd* frame = nullptr;
  bool created = false;
  if (doc) {
    // Asked before anything changes, so a refusal leaves the present document as it was.
    if (!doc->SaveModified()) return nullptr;
    POSITION pos = doc->GetFirstViewPosition();
    if (CView* view = doc->GetNextView(pos)) frame = view->GetParentFrame();
  } else {
    doc = CreateNewDocument();
    created = true;
  }
  if (!doc) {
    AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
    return nullptr;
  }
  if (!frame) {
    frame = CreateFrameForDocument(doc);
    if (!frame) {
      if (created) delete doc;
      return nullptr;
    }
  }
  // Kept so that the failure paths can destroy the window without going through the frame object
  // again.
  const HWND frameHandle = frame->m_hWnd;
  if (!lpszPathName) {
    if (!StartUntitled(doc, bMakeVisible)) {
      if (created) ::DestroyWindow(frameHandle);  // takes the view and the document with it
      return nullptr;
    }
  } else {
    const BOOL wasModified = doc->IsModified();
    // Cleared so that the flag can serve as a sign after a failed load: still clear means the old
    // contents were not touched, set means they were.
    doc->SetModifiedFlag(FALSE);
    if (!doc->OnOpenDocument(lpszPathName)) {
      if (created) {
        ::DestroyWindow(frameHandle);
      } else if (!doc->IsModified()) {
        doc->SetModifiedFlag(wasModified);  // the old contents are still there
      } else {
        // The old contents are gone: the reused document starts anew.
        SetDefaultTitle(doc);
        doc->OnNewDocument();
      }
      return nullptr;
    }
    doc->SetPathName(lpszPathName);
  }
  CWinApp* app = AfxGetApp();
  // Must come before InitialUpdateFrame, which applies the command line's show state only to the
  // frame that is the application's main window.
  if (created && app && !app->m_pMainWnd) app->m_pMainWnd = frame;
  InitialUpdateFrame(frame, doc, bMakeVisible);
  return doc;
}

// ---- Many documents.

CMultiDocTemplate::CMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                     CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CMultiDocTemplate::~CMultiDocTemplate() {
  // Documents still listed must not point to a template that is gone.
  for (CDocument* doc : m_docList) doc->m_pDocTemplate = nullptr;
}

POSITION CMultiDocTemplate::GetFirstDocPosition() const { return AfxVectorFirst(m_docList); }
CDocument* CMultiDocTemplate::GetNextDoc(POSITION& rPos) const {
  const auto* doc = AfxVectorNext(m_docList, rPos);
  return doc ? *doc : nullptr;
}

void CMultiDocTemplate::AddDocument(CDocument* pDoc) {
  CDocTemplate::AddDocument(pDoc);
  // The same document may be added twice but is listed once, so loops do not visit it twice.
  if (std::find(m_docList.begin(), m_docList.end(), pDoc) == m_docList.end()) m_docList.push_back(pDoc);
}

void CMultiDocTemplate::RemoveDocument(CDocument* pDoc) {
  CDocTemplate::RemoveDocument(pDoc);
  std::erase(m_docList, pDoc);
}

void CMultiDocTemplate::SetDefaultTitle(CDocument* pDocument) {
  CString title;
  if (!GetDocString(title, docName) || title.IsEmpty()) title = AfxLoadFrameworkString(AFX_IDS_UNTITLED);
  CString number;
  // Counts before formatting: with the name "Doc" the titles run "Doc1", "Doc2". A number is used
  // up even if OnNewDocument then fails, and is not given out again.
  number.Format(u"%u", ++m_nUntitledCount);
  pDocument->SetTitle(title + number);
}

// Makes a new document on each call and does not look whether the path is already open;
// MatchDocType answers that question.
CDocument* CMultiDocTemplate::OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible) {
  CDocument* doc = CreateNewDocument();
  if (!doc) {
    AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
    return nullptr;
  }
  CFrameWnd* frame = CreateFrameForDocument(doc);
  if (!frame) {
    // No window holds the document yet, so it is deleted directly. Once the frame exists, the
    // failure paths below destroy the window instead.
    delete doc;
    return nullptr;
  }
  const HWND frameHandle = frame->m_hWnd;
  if (!lpszPathName) {
    if (!StartUntitled(doc, bMakeVisible)) {
      ::DestroyWindow(frameHandle);
      return nullptr;
    }
  } else {
    if (!doc->OnOpenDocument(lpszPathName)) {
      ::DestroyWindow(frameHandle);
      return nullptr;
    }
    // Set only after a successful read, so a failed file never becomes the document's path.
    doc->SetPathName(lpszPathName);
  }
  CWinApp* app = AfxGetApp();
  // The first frame becomes the main window if there is none yet; as above, this has to precede
  // InitialUpdateFrame.
  if (app && !app->m_pMainWnd) app->m_pMainWnd = frame;
  InitialUpdateFrame(frame, doc, bMakeVisible);
  return doc;
}
