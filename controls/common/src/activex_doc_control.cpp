/*
 * Hosts a document and its frame window inside an ActiveX control. When the control's window is
 * created, OnCreate asks the template for a frame; the template opens an empty document, and the
 * base class comes back through CreateNewFrame, which makes the frame a child of the control.
 * Control and template each keep a pointer to that frame, and OnDestroy clears both. The current
 * document is saved or dropped before another one is opened and before the control's window goes.
 */
#include "uicommon/activex_doc_control.h"

#include <cstdio>

#include "win32/debug_output.h"
#include "win32/file_system.h"

// ---- The template.

IMPLEMENT_DYNAMIC(CActiveXDocTemplate, CSingleDocTemplate)

CActiveXDocTemplate::CActiveXDocTemplate(CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                         CRuntimeClass* pViewClass)
    : CSingleDocTemplate(kResourceId, pDocClass, pFrameClass, pViewClass) {}

CActiveXDocTemplate::~CActiveXDocTemplate() = default;

CFrameWnd* CActiveXDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
  // Cleared first, so that each failing return below leaves null for CreateDocumentFrame to test.
  m_pFrameWnd = nullptr;
  if (!m_pFrameClass) return nullptr;
  CObject* object = m_pFrameClass->CreateObject();
  auto* frame = dynamic_cast<CFrameWnd*>(object);
  if (!frame) {
    delete object;
    return nullptr;
  }
  CCreateContext context;
  context.m_pCurrentDoc = pDoc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  context.m_pLastView = nullptr;
  context.m_pCurrentFrame = pOther;
  // Loaded as a child: no menu, no caption; the frame deletes itself when its window goes.
  if (!frame->LoadFrame(kResourceId, WS_CHILD | WS_VISIBLE, m_pParentWnd, &context)) {
    delete frame;
    return nullptr;
  }
  m_pFrameWnd = frame;
  return frame;
}

CDocument* CActiveXDocTemplate::OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible) {
  // Must come before m_strDocFile changes, since the old document is written to the path stored
  // there. The declined flag belongs to the old document too, so it is reset only afterwards.
  SaveCurrentDocument();
  m_bSaveDeclined = FALSE;
  m_strDocFile = lpszPathName ? lpszPathName : u"";
  if (bMakeVisible && lpszPathName) {
    const DWORD attributes = GetFileAttributesW(lpszPathName);
    // A missing file or a directory becomes a null path, with which the base class starts an empty
    // document instead of failing.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) lpszPathName = nullptr;
  }
  CWinApp* app = AfxGetApp();
  CWnd* const mainBefore = app ? app->m_pMainWnd : nullptr;
  CDocument* doc = CSingleDocTemplate::OpenDocumentFile(lpszPathName, bMakeVisible);
  // A frame inside a control is never the program's main window.
  if (app && app->m_pMainWnd != mainBefore && app->m_pMainWnd == m_pFrameWnd) app->m_pMainWnd = mainBefore;
  return doc;
}

// Writes a modified document back without asking, but only to a file that still exists and is
// writable. Otherwise the modified flag is cleared, so the base class finds nothing to ask the
// user about.
void CActiveXDocTemplate::SaveCurrentDocument() {
  CDocument* doc = m_pOnlyDoc;
  if (!doc) return;
  if (!m_bSaveDeclined && !m_strDocFile.IsEmpty() && doc->IsModified()) {
    const DWORD attributes = GetFileAttributesW(m_strDocFile.GetString());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
      doc->OnSaveDocument(m_strDocFile.GetString());
      return;
    }
  }
  // From no file, a vanished or read-only one, or declined by the user: dropped without a question.
  doc->SetModifiedFlag(FALSE);
}

CFrameWnd* CActiveXDocTemplate::CreateDocumentFrame(CWnd* pParent) {
  // Set before opening, because CreateNewFrame reads the parent while OpenDocumentFile is still
  // running.
  m_pParentWnd = pParent;
  m_pFrameWnd = nullptr;
  if (!OpenDocumentFile(nullptr, TRUE) || !m_pFrameWnd) return nullptr;
  m_pFrameWnd->ShowWindow(SW_SHOWNORMAL);
  return m_pFrameWnd;
}

// ---- The control.

IMPLEMENT_DYNAMIC(CActiveXDocControl, COleControl)

BEGIN_MESSAGE_MAP(CActiveXDocControl, COleControl)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(CActiveXDocControl, COleControl)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CActiveXDocControl, COleControl)
END_EVENT_MAP()

CActiveXDocControl::CActiveXDocControl() = default;

// The control owns the template it was given through SetDocTemplate.
CActiveXDocControl::~CActiveXDocControl() { delete m_pDocTemplate; }

void CActiveXDocControl::SetDocTemplate(CActiveXDocTemplate* pDocTemplate) { m_pDocTemplate = pDocTemplate; }

int CActiveXDocControl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (COleControl::OnCreate(lpCreateStruct) == -1) return -1;
  // Without a template or a frame the control is still created, only empty; the other handlers
  // therefore test the pointer.
  m_pFrameWnd = m_pDocTemplate ? m_pDocTemplate->CreateDocumentFrame(this) : nullptr;
  SetBorderStyle(0);
  SetTimer(kIdleTimer, kIdlePeriod);
  return 0;
}

void CActiveXDocControl::OnSize(UINT nType, int cx, int cy) {
  char line[96];
  std::snprintf(line, sizeof line, "CActiveXDocControl::OnSize  %u (%d, %d)\n", nType, cx, cy);
  OutputDebugStringA(line);
  COleControl::OnSize(nType, cx, cy);
  if (m_pFrameWnd && m_pFrameWnd->GetSafeHwnd()) {
    CRect client;
    GetClientRect(&client);
    m_pFrameWnd->SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CActiveXDocControl::OnTimer(UINT_PTR) {
  // An embedded control has no idle loop of its own: the bars of the hosted frame update here.
  SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  Default();
}

void CActiveXDocControl::OnDestroy() {
  KillTimer(kIdleTimer);
  // Has to run before the base class handler, while the frame, its view and the document still
  // exist.
  if (m_pDocTemplate) m_pDocTemplate->SaveCurrentDocument();
  COleControl::OnDestroy();
  // The frame goes with the control's window (and deletes itself).
  m_pFrameWnd = nullptr;
  if (m_pDocTemplate) m_pDocTemplate->m_pFrameWnd = nullptr;
}

HRESULT CActiveXDocControl::OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg) {
  if (!IsInPlaceActive() && !GetClientSite()) return E_UNEXPECTED;
  return COleControl::OnActivateInPlace(bUIActivate, pMsg);
}
