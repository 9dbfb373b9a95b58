// The client's document template.
#include "docking/doc_template.h"

#include <vector>

#include "docking/float_frame.h"

// Creates documents together with their tool frames and carries a mode number from the caller into
// each frame. OpenDocumentInFrame makes the document, gets its frame from CreateFrameWithSignal,
// loads or initialises the document and then runs the first update; CreateFrameInMode makes a
// frame for a document that already exists. Modes 4 to 6 share a done signal between the opening
// code and the frame, so a failed opening is reported too. Mode 0 takes its own path at the first
// update and at closing. The static hooks are tested before each call and may stay unset.
std::function<void(CToolFrame*)> CPmfMultiDocTemplate::s_setPreviewFrame;
std::function<bool()> CPmfMultiDocTemplate::s_mainFrameClosing;
std::function<void(int)> CPmfMultiDocTemplate::s_signalBatchEvent;

CPmfMultiDocTemplate::CPmfMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                           CRuntimeClass* pViewClass)
    : CMultiDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

// Modes outside 4 to 6, such as 3 or 7, get a null pointer, so callers test it before use. The
// hook is read when the signal fires, not when it is made.
std::shared_ptr<CBatchDoneSignal> CPmfMultiDocTemplate::BatchSignalFor(int nMode) {
  if (nMode < 4 || nMode > 6) return nullptr;
  return std::make_shared<CBatchDoneSignal>([nMode] {
    if (s_signalBatchEvent) s_signalBatchEvent(nMode);
  });
}

CDocument* CPmfMultiDocTemplate::OpenDocumentInFrame(LPCWSTR pszPathName, int nMode, CFrameWnd** ppFrame,
                                                     BOOL bMakeVisible, CWnd* pParentWnd) {
  if (ppFrame) *ppFrame = nullptr;
  // A frame that was made sets the event itself when it goes; the signal sets it once.
  const std::shared_ptr<CBatchDoneSignal> done = BatchSignalFor(nMode);
  auto fail = [&] {
    if (done) done->Set();
    return static_cast<CDocument*>(nullptr);
  };
  CDocument* doc = CreateNewDocument();
  if (!doc) {
    AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
    return fail();
  }
  const BOOL autoDelete = doc->m_bAutoDelete;
  // Auto-delete is off while the frame is built: a view destroyed by a failed creation would
  // otherwise delete the document, and the delete below would hit it a second time.
  doc->m_bAutoDelete = FALSE;
  CFrameWnd* frame = CreateFrameWithSignal(doc, nMode, nullptr, pParentWnd, done);
  // Restored before loading, because the later failure exits destroy the frame and rely on the
  // document going with its last view.
  doc->m_bAutoDelete = autoDelete;
  if (!frame) {
    AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
    delete doc;
    return fail();
  }
  if (pszPathName) {
    BOOL opened;
    if (done) {
      opened = doc->OnOpenDocument(pszPathName);
    } else {
      doc->BeginWaitCursor();
      opened = doc->OnOpenDocument(pszPathName);
      doc->EndWaitCursor();
    }
    if (!opened) {
      frame->DestroyWindow();  // takes the document with it
      return fail();
    }
    doc->SetPathName(pszPathName);
  } else {
    SetDefaultTitle(doc);
    if (!bMakeVisible) doc->m_bEmbedded = TRUE;
    if (!doc->OnNewDocument()) {
      frame->DestroyWindow();
      return fail();
    }
    ++m_nUntitledCount;
  }
  // Filled in only once the document is ready, so the caller sees null after each failure.
  if (ppFrame) *ppFrame = frame;
  if (nMode == 0) {
    if (auto* tool = dynamic_cast<CToolFrame*>(frame)) {
      if (s_setPreviewFrame) s_setPreviewFrame(tool);
      if (auto* node = dynamic_cast<CFloatFrameWnd*>(tool->GetParent())) node->SelectTabOfFrame(tool);
    }
  }
  InitialUpdateFrame(frame, doc, bMakeVisible);
  return doc;
}

CFrameWnd* CPmfMultiDocTemplate::CreateFrameInMode(CDocument* pDoc, int nMode, CFrameWnd* pOther, CWnd* pParentWnd) {
  const std::shared_ptr<CBatchDoneSignal> done = BatchSignalFor(nMode);
  CFrameWnd* frame = CreateFrameWithSignal(pDoc, nMode, pOther, pParentWnd, done);
  // CreateFrameWithSignal does not signal a failure itself, so each of its callers must. A frame
  // that was made holds the signal and is left to set it.
  if (!frame && done) done->Set();
  return frame;
}

CFrameWnd* CPmfMultiDocTemplate::CreateFrameWithSignal(CDocument* pDoc, int nMode, CFrameWnd* pOther,
                                                       CWnd* pParentWnd,
                                                       const std::shared_ptr<CBatchDoneSignal>& done) {
  CCreateContext context;
  context.m_pCurrentFrame = pOther;
  context.m_pCurrentDoc = pDoc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  if (!m_pFrameClass) return nullptr;
  CObject* object = m_pFrameClass->CreateObject();
  auto* frame = dynamic_cast<CToolFrame*>(object);
  if (!frame) {
    delete object;  // only tool frames carry a dock mode
    return nullptr;
  }
  // Both are set before LoadFrame, so that handlers running during window creation already find
  // them.
  frame->m_nMode = nMode;
  frame->m_batchDone = done;
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, pParentWnd, &context)) {
    // A frame that failed to load has no window left to delete it with.
    delete frame;
    return nullptr;
  }
  return frame;
}

CDocument* CPmfMultiDocTemplate::CreateDocumentOnly(void*, void*) {
  CDocument* doc = CreateNewDocument();
  if (!doc) {
    AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
    return nullptr;
  }
  doc->m_bAutoDelete = TRUE;
  return doc;
}

void CPmfMultiDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
  auto* tool = dynamic_cast<CToolFrame*>(pFrame);
  if (tool && tool->m_nMode == 0)
    tool->InitialUpdateFrame(pDoc, bMakeVisible);
  else
    CMultiDocTemplate::InitialUpdateFrame(pFrame, pDoc, bMakeVisible);
}

void CPmfMultiDocTemplate::CloseAllDocuments(BOOL) {
  // Collected first: closing a document takes it out of the list.
  std::vector<CDocument*> docs;
  for (POSITION pos = GetFirstDocPosition(); pos;) docs.push_back(GetNextDoc(pos));
  for (CDocument* doc : docs) {
    // The frame of the first view decides. A mode 0 document stays open until the hook reports
    // that the main frame is closing; a mode 5 document, or one without a view, is closed at once.
    POSITION vpos = doc->GetFirstViewPosition();
    CView* view = vpos ? doc->GetNextView(vpos) : nullptr;
    CFrameWnd* frame = view ? view->GetParentFrame() : nullptr;
    auto* tool = dynamic_cast<CToolFrame*>(frame);
    const bool inPreview = tool && tool->m_nMode == 0;
    if (!inPreview || (s_mainFrameClosing && s_mainFrameClosing())) doc->OnCloseDocument();
  }
}
