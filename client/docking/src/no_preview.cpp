// The no-preview frame and its empty view.
#include "docking/no_preview.h"

#include "docking/dock_frame.h"

// The main window's event message "VELDRA!"; the view hears it too. Registered before the first
// view is made (an id of 0 would catch WM_NULL).
UINT CNoPreviewWnd::s_nVeldraEvent = 0;

// Windows returns the same id for the same string throughout a session, so this matches whatever
// other window registers that name. The message map holds the variable's address, so an id filled
// in here is still the one dispatched on.
CNoPreviewWnd::CNoPreviewWnd() {
  if (!s_nVeldraEvent) s_nVeldraEvent = ::RegisterWindowMessageW(u"VELDRA!");
}

// ---- CNoPreviewWnd

IMPLEMENT_DYNCREATE(CNoPreviewWnd, CView)

BEGIN_MESSAGE_MAP(CNoPreviewWnd, CView)
  ON_WM_CREATE()
  ON_WM_SETFOCUS()
  ON_REGISTERED_MESSAGE(s_nVeldraEvent, OnVeldra)
END_MESSAGE_MAP()

int CNoPreviewWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
  return 0;
}

// Does nothing when the parent is not a CToolFrame, as the cast then gives null.
void CNoPreviewWnd::SetPreviewCaption() {
  if (auto* frame = dynamic_cast<CToolFrame*>(GetParentFrame())) {
    CString caption;
    caption.LoadString(CToolFrame::kPreviewStringId);
    frame->SetCaption(this, caption);
  }
}

void CNoPreviewWnd::OnInitialUpdate() {
  CView::OnInitialUpdate();
  SetPreviewCaption();
}

LRESULT CNoPreviewWnd::OnVeldra(WPARAM, LPARAM) {
  SetPreviewCaption();
  return 0;
}

void CNoPreviewWnd::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  CView::OnActivateView(activate, activated, deactivated);
  // Posted, not sent: OnVeldra sets the caption again only after the current activation has run
  // its course.
  if (activate) PostMessage(s_nVeldraEvent, 0, 0);
}

void CNoPreviewWnd::OnSetFocus(CWnd* old) {
  // The docking frame may not exist or may have no window yet; the base class gets the focus
  // message either way.
  if (CDockFrame* dock = CDockFrame::GetInstance(); dock && dock->m_hWnd) dock->UpdateCaption(this);
  CView::OnSetFocus(old);
}

// ---- CNoPreviewFrame

IMPLEMENT_DYNCREATE(CNoPreviewFrame, CToolFrame)

BEGIN_MESSAGE_MAP(CNoPreviewFrame, CToolFrame)
  ON_WM_CREATE()
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

BOOL CNoPreviewFrame::s_bPlainBorders = TRUE;

// The base call comes first because the frame needs its window before the text bar can become its
// child. Returning -1 makes the creation fail.
int CNoPreviewFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CToolFrame::OnCreate(cs) == -1) return -1;
  if (!s_bPlainBorders) {
    SetDockInfo(CRect(2, 2, 2, 2), 195, 3840);
    SetCapEdges(67, 1792);
  } else {
    SetCapEdges(2048, 0);
  }
  if (!m_wndText.CWnd::Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 2000, 40), this,
                              kTextBarId))
    return -1;
  // Text given to SetText before the window existed was kept in m_strText and is shown from here.
  if (!m_strText.IsEmpty()) m_wndText.SetLine(FALSE, 0, m_strText, FALSE, nullptr, FALSE);
  AddCapWindow(&m_wndText, 0);
  if (m_pView) SetActiveView(m_pView);
  return 0;
}

BOOL CNoPreviewFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  auto* view = static_cast<CNoPreviewWnd*>(RUNTIME_CLASS(CNoPreviewWnd)->CreateObject());
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST,
                    context)) {
    return FALSE;  // the view deletes itself when its window goes
  }
  // Set only once the view has a window, so OnCreate does not activate a view whose creation
  // failed.
  m_pView = view;
  return TRUE;
}

// Works before and after the frame is created. Without a bar window there is nothing to clear or
// lay out, and m_strText carries the text over to OnCreate.
void CNoPreviewFrame::SetText(const CString& text) {
  if (m_wndText.m_hWnd) m_wndText.Clear();
  m_strText = text;
  m_wndText.SetLine(FALSE, 0, text, FALSE, nullptr, FALSE);
  if (m_wndText.m_hWnd) {
    // The bar is laid out for the new text before it is redrawn.
    m_wndText.CalcDynamicLayout(-1, 0);
    m_wndText.RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

void CNoPreviewFrame::OnSysCommand(UINT id, LPARAM lParam) {
  // Alt+letter opens the main window's menu as well.
  if ((id & 0xFFF0) == SC_KEYMENU) {
    // The test against this keeps the frame from sending the command to itself without end when it
    // is the main window.
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd && main != this)
      main->SendMessage(WM_SYSCOMMAND, id, lParam);
  }
  CToolFrame::OnSysCommand(id, lParam);
}
