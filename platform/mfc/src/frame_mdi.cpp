// Frames with document windows inside: the main frame's client pane holds child frames; one of
// them is active and gets commands first.
#include <algorithm>
#include <vector>

#include "afxwin.h"

// Runs a main frame whose client pane holds child frames, one of them active. m_pActiveChild in
// the main frame is the shared state: MDIActivate sets it, a child's OnDestroy clears it, and
// command routing, the active document and the caption read it. Clicks lead to MDIActivate through
// the child's PreTranslateMessage and OnMouseActivate. The order of the children is not stored but
// read from the window stacking order, which MDINext changes to move on. The client pane must
// exist before a child frame is loaded.
IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
  ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// The child frames of the client pane, topmost first.
std::vector<CMDIChildWnd*> MdiChildren(HWND client) {
  std::vector<CMDIChildWnd*> children;
  // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it; windows that are not child
  // frames are left out.
  for (HWND h = ::GetWindow(client, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
    if (auto* child = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(h))) children.push_back(child);
  return children;
}

}  // namespace

// ---- The main frame.

BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext*) { return CreateClient(lpcs, nullptr); }

BOOL CMDIFrameWnd::CreateClient(LPCREATESTRUCT, CMenu*) {
  LPCWSTR cls = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW), ::GetSysColorBrush(COLOR_APPWORKSPACE));
  // Created with no size: the id makes it the pane that RecalcLayout fits between the bars, and
  // CFrameWnd::OnCreate calls that right after OnCreateClient.
  m_hWndMDIClient = ::CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, m_hWnd,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST)),
                                      AfxGetInstanceHandle(), nullptr);
  return m_hWndMDIClient != nullptr;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* pbMaximized) const {
  if (pbMaximized) *pbMaximized = m_pActiveChild && m_pActiveChild->IsZoomed();
  return m_pActiveChild;
}

void CMDIFrameWnd::MDIActivate(CWnd* pWndActivate) {
  auto* child = dynamic_cast<CMDIChildWnd*>(pWndActivate);
  if (!child || child->GetMDIFrame() != this) return;
  // Done before the test below, so a child that is already active still comes to the top.
  child->SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  CMDIChildWnd* old = m_pActiveChild;
  if (old == child) return;
  // Set before the views are told, so code they call already finds the new active child. The old
  // view is told first, and the caption follows last.
  m_pActiveChild = child;
  CView* oldView = old ? old->GetActiveView() : nullptr;
  CView* newView = child->GetActiveView();
  if (oldView) oldView->OnActivateView(FALSE, newView, oldView);
  if (newView) newView->OnActivateView(TRUE, newView, oldView);
  OnUpdateFrameTitle(TRUE);
}

void CMDIFrameWnd::MDINext() {
  const std::vector<CMDIChildWnd*> children = MdiChildren(m_hWndMDIClient);
  if (children.size() < 2) return;
  // The active child goes to the bottom; the one below it comes up.
  CMDIChildWnd* active = m_pActiveChild ? m_pActiveChild : children.front();
  active->SetWindowPos(&wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The list is read again because the order has changed: A, B, C with A active becomes B, C, A,
  // and B is activated.
  MDIActivate(MdiChildren(m_hWndMDIClient).front());
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  if (m_pActiveChild) return m_pActiveChild;
  return this;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
  return m_pActiveChild ? m_pActiveChild->GetActiveDocument() : CFrameWnd::GetActiveDocument();
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The active child and its view come first, then the main frame's own route, which ends at the
  // application.
  if (m_pActiveChild && m_pActiveChild->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---- The child frames.

BOOL CMDIChildWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
  auto* mdi = dynamic_cast<CMDIFrameWnd*>(pParentWnd ? pParentWnd : AfxGetMainWnd());
  if (!mdi || !mdi->m_hWndMDIClient) return FALSE;  // a child frame needs a main frame with a client pane
  // Set before the window is made, so handlers that run during creation can use it.
  m_pMDIFrame = mdi;
  // A child window cannot be a popup as well. It starts hidden; InitialUpdateFrame shows it later
  // through ActivateFrame.
  const DWORD style = (dwDefaultStyle | WS_CHILD | WS_CLIPSIBLINGS) & ~(WS_POPUP | WS_VISIBLE);
  if (!CFrameWnd::LoadFrame(nIDResource, style, CWnd::FromHandle(mdi->m_hWndMDIClient), pContext)) return FALSE;
  m_strTitle.Empty();  // the caption is the document's name alone
  // New children cascade from the top left corner of the client pane.
  CRect client;
  ::GetClientRect(mdi->m_hWndMDIClient, &client);
  // The new child is already in the list, hence the minus one: the first stands at 0, the second
  // at 24, the eighth at 168 and the ninth at 0 again.
  const int offset = static_cast<int>(MdiChildren(mdi->m_hWndMDIClient).size() - 1) % 8 * 24;
  const int width = std::max(120, static_cast<int>(client.Width()) * 2 / 3);
  const int height = std::max(80, static_cast<int>(client.Height()) * 2 / 3);
  SetWindowPos(nullptr, offset, offset, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CMDIChildWnd::MDIActivate() {
  if (m_pMDIFrame) m_pMDIFrame->MDIActivate(this);
}

void CMDIChildWnd::ActivateFrame(int nCmdShow) {
  ShowWindow(nCmdShow == -1 ? SW_SHOW : nCmdShow);
  MDIActivate();
}

BOOL CMDIChildWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // Calls CWnd rather than CFrameWnd, whose version would ask the view a second time and then the
  // application before the main frame had its turn.
  return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CDocument* doc = GetActiveDocument();
  UpdateFrameTitleForDocument(bAddToTitle && doc ? static_cast<LPCWSTR>(doc->GetTitle()) : nullptr);
  // The main caption shows the active child's document, so changes in other children leave it
  // alone.
  if (m_pMDIFrame && m_pMDIFrame->m_pActiveChild == this) m_pMDIFrame->OnUpdateFrameTitle(TRUE);
}

BOOL CMDIChildWnd::PreTranslateMessage(MSG* pMsg) {
  switch (pMsg->message) {
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
      if (m_pMDIFrame && m_pMDIFrame->MDIGetActive() != this) MDIActivate();
      break;
    default:
      break;
  }
  // The click is never consumed: the child is activated and the message still reaches its window.
  return FALSE;
}

LRESULT CMDIChildWnd::OnMouseActivate(WPARAM, LPARAM) {
  const LRESULT result = Default();  // the main frame becomes the active window as usual
  MDIActivate();
  return result;
}

void CMDIChildWnd::OnDestroy() {
  if (m_pMDIFrame && m_pMDIFrame->m_pActiveChild == this) {
    // Cleared before another child is activated, so MDIActivate finds no old child and does not
    // notify a view of the dying frame.
    m_pMDIFrame->m_pActiveChild = nullptr;
    // The next child in line becomes active.
    for (CMDIChildWnd* other : MdiChildren(m_pMDIFrame->m_hWndMDIClient)) {
      // The window being destroyed can still be among the pane's children here and must not be
      // chosen again.
      if (other == this) continue;
      m_pMDIFrame->MDIActivate(other);
      break;
    }
    // No other child took over, so the main frame's caption is refreshed here; otherwise
    // MDIActivate has already done it.
    if (!m_pMDIFrame->m_pActiveChild) m_pMDIFrame->OnUpdateFrameTitle(TRUE);
  }
  CFrameWnd::OnDestroy();
}
