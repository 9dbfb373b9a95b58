// The ACD agent frame, its view and the control wrapper.
#include "docking/queue_agent.h"

#include "afxctl.h"

// ---- CVantorelQueueAgent

const GUID CVantorelQueueAgent::kClassId = {
    0x14D29175, 0x0833, 0x4586, {0xA1, 0x87, 0x74, 0x31, 0xCE, 0x24, 0x34, 0xA0}};

IMPLEMENT_DYNCREATE(CVantorelQueueAgent, CWnd)

BOOL CVantorelQueueAgent::Create(CWnd* parent, UINT id) {
  // The empty rect is enough because the view's OnSize stretches the control over its client area.
  return Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

BOOL CVantorelQueueAgent::Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Fails when the control's class cannot be instantiated, for example because it is not
  // registered. CQueueAgentView::OnCreate accepts that.
  return CreateControl(kClassId, windowName, style, rect, parent, id);
}

// Serves the methods that take no argument and return nothing. InvokeHelper reports a failed call
// by throwing, and nothing here catches it.
void CVantorelQueueAgent::Call(LONG dispid) {
  InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_NONE));
}

BOOL CVantorelQueueAgent::AskBool(LONG dispid) {
  // Starts as FALSE so that a call that delivers no result reads as "not possible". MFC converts
  // the control's VARIANT_BOOL to a BOOL for VT_BOOL.
  BOOL result = FALSE;
  InvokeHelper(dispid, DISPATCH_METHOD, VT_BOOL, &result, reinterpret_cast<const BYTE*>(VTS_NONE));
  return result;
}

void CVantorelQueueAgent::TpxLogin(LPCWSTR profile) {
  InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_BSTR), profile);
}
// The control finds its methods by these numbers, not by the names used here. A changed number
// would call another method or none.
void CVantorelQueueAgent::TpxLogoff() { Call(2); }
void CVantorelQueueAgent::DoLogoff() { Call(3); }
void CVantorelQueueAgent::DoLogin() { Call(4); }
void CVantorelQueueAgent::DoConfigure() { Call(5); }
BOOL CVantorelQueueAgent::CanLogoff() { return AskBool(6); }
BOOL CVantorelQueueAgent::CanLogin() { return AskBool(7); }
BOOL CVantorelQueueAgent::CanConfigure() { return AskBool(8); }

// ---- CQueueAgentView

IMPLEMENT_DYNCREATE(CQueueAgentView, CView)

std::function<void(CView*, UINT, UINT)> CQueueAgentView::s_insertViewMenu;

// Each command is paired with an update handler, through which MFC enables or greys its menu item
// according to the control's current answer.
BEGIN_MESSAGE_MAP(CQueueAgentView, CView)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
  ON_WM_DESTROY()
  ON_WM_SYSCOMMAND()
  ON_COMMAND(kCmdLogin, OnLogin)
  ON_COMMAND(kCmdLogoff, OnLogoff)
  ON_COMMAND(kCmdConfigure, OnConfigure)
  ON_UPDATE_COMMAND_UI(kCmdLogin, OnUpdateLogin)
  ON_UPDATE_COMMAND_UI(kCmdLogoff, OnUpdateLogoff)
  ON_UPDATE_COMMAND_UI(kCmdConfigure, OnUpdateConfigure)
END_MESSAGE_MAP()

int CQueueAgentView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  // Without the control (not registered) the view stays usable with its commands disabled.
  if (!m_wndAgent.Create(this, 0) && m_wndAgent.m_hWnd) m_wndAgent.DestroyWindow();
  return 0;
}

void CQueueAgentView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  // The control fills the client area. The flags leave its z-order alone and keep a resize from
  // activating it.
  if (HasControl()) m_wndAgent.SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CQueueAgentView::OnEraseBkgnd(CDC* dc) {
  // The control covers the whole client area, so painting behind it would only flicker. TRUE
  // reports the background as done.
  if (HasControl()) return TRUE;
  CRect client;
  GetClientRect(&client);
  CBrush shadow(::GetSysColor(COLOR_BTNSHADOW));
  dc->FillRect(&client, &shadow);
  return FALSE;
}

void CQueueAgentView::OnDestroy() {
  // The control's window goes first, while the view that hosts it still has its own.
  if (m_wndAgent.m_hWnd) m_wndAgent.DestroyWindow();
  CView::OnDestroy();
}

void CQueueAgentView::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == SC_KEYMENU) {
    auto* frame = dynamic_cast<CToolFrame*>(GetParentFrame());
    CWnd* main = AfxGetMainWnd();
    // The menu key is passed on only from a tool frame whose m_nMode is 0, and not when that frame
    // is itself the main window. The view's base class handles the command in every case.
    if (frame && frame->m_nMode == 0 && main && main->m_hWnd && main != frame) main->SendMessage(WM_SYSCOMMAND, id, lParam);
  }
  CView::OnSysCommand(id, lParam);
}

void CQueueAgentView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  CView::OnActivateView(activate, activated, deactivated);
  // The hook is optional, and calling an empty std::function would throw. The test on activated
  // limits it to the case where this very view becomes active.
  if (activate && activated == this && s_insertViewMenu) s_insertViewMenu(this, kAgentMenu, kAgentMenuTitle);
}

// The three command handlers test for the control themselves and do not rely on the menu item
// being greyed.
void CQueueAgentView::OnLogin() {
  if (HasControl()) m_wndAgent.DoLogin();
}
void CQueueAgentView::OnLogoff() {
  if (HasControl()) m_wndAgent.DoLogoff();
}
void CQueueAgentView::OnConfigure() {
  if (HasControl()) m_wndAgent.DoConfigure();
}
// The order matters: without a control the second half is not evaluated, so nothing is called on a
// missing object. With one, each update costs a call into the control.
void CQueueAgentView::OnUpdateLogin(CCmdUI* ui) { ui->Enable(HasControl() && m_wndAgent.CanLogin()); }
void CQueueAgentView::OnUpdateLogoff(CCmdUI* ui) { ui->Enable(HasControl() && m_wndAgent.CanLogoff()); }
void CQueueAgentView::OnUpdateConfigure(CCmdUI* ui) { ui->Enable(HasControl() && m_wndAgent.CanConfigure()); }

// ---- CQueueAgentFrame

IMPLEMENT_DYNCREATE(CQueueAgentFrame, CToolFrame)

BEGIN_MESSAGE_MAP(CQueueAgentFrame, CToolFrame)
  ON_WM_CREATE()
END_MESSAGE_MAP()

int CQueueAgentFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CToolFrame::OnCreate(cs) == -1) return -1;
  CString title;
  // If the string cannot be loaded, the title the window already has stays.
  if (title.LoadString(kTitleId)) SetWindowText(title);
  return 0;
}

BOOL CQueueAgentFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  auto* view = static_cast<CQueueAgentView*>(RUNTIME_CLASS(CQueueAgentView)->CreateObject());
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST, context))
    return FALSE;
  // A changed extended style shows in the window's border only after SWP_FRAMECHANGED makes
  // Windows recompute the frame.
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  // TRUE notifies the view, so its OnActivateView runs and can insert the view's menu.
  SetActiveView(view, TRUE);
  return TRUE;
}

// Null when the active view is of another kind or has no control. The control is a member of the
// view, so the pointer must not outlive it.
CVantorelQueueAgent* CQueueAgentFrame::GetAgentControl() {
  auto* view = dynamic_cast<CQueueAgentView*>(GetActiveView());
  return view && view->HasControl() ? &view->GetControl() : nullptr;
}
