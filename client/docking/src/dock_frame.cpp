// The docking frame: the node list, the lock mode, activation, closing and the empty area.
#include "docking/dock_frame.h"

#include "docking/dock_messages.h"
#include "docking/float_frame.h"
#include "win32/sysmetrics.h"

// Runs the frame window around the node list: nodes are added, found, activated and closed here,
// and the space they leave is painted. Lookups walk m_arrNodes from the front and take the first
// match. Sizing and layout recalculation both end in DoSizeChanged, except while minimized.
// Painting treats the first four entries of m_arrSplitters apart from the bars after them. Closing
// saves the layout, then closes the floating nodes, then the frame itself.
IMPLEMENT_DYNAMIC(CDockFrame, CNewFrameWnd)

BEGIN_MESSAGE_MAP(CDockFrame, CNewFrameWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_CLOSE()
  ON_WM_GETMINMAXINFO()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_THEMECHANGED, OnThemeChanged)
  ON_REGISTERED_MESSAGE(DockMessages::s_nFloatMove, OnFloatMove)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CDockFrame* CDockFrame::s_pInstance = nullptr;

CDockFrame::CDockFrame() { s_pInstance = this; }

CDockFrame::~CDockFrame() {
  // Cleared only by the frame it points to, so the end of an older frame leaves a newer one
  // registered.
  if (s_pInstance == this) s_pInstance = nullptr;
}

void CDockFrame::ShowReBar(int, BOOL) {}
void CDockFrame::HideReBar() {}

BOOL CDockFrame::PreCreateWindow(CREATESTRUCT& cs) {
  DockMessages::EnsureRegistered();
  cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  // The class has no background brush and OnEraseBkgnd does nothing, so whatever shows between the
  // nodes has to come from OnPaint.
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
  return CNewFrameWnd::PreCreateWindow(cs);
}

BOOL CDockFrame::PreTranslateMessage(MSG* pMsg) { return CFrameWnd::PreTranslateMessage(pMsg); }

int CDockFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CNewFrameWnd::OnCreate(cs) == -1) return -1;
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  DockMessages::Register();
  m_hCursorNS = ::LoadCursorW(nullptr, IDC_SIZENS);
  m_hCursorWE = ::LoadCursorW(nullptr, IDC_SIZEWE);
  return 0;
}

void CDockFrame::OnDestroy() {
  // Set before the base class handler, so that code running during the teardown can already test
  // it.
  m_bDestroying = 1;
  KillTimer(1);
  CNewFrameWnd::OnDestroy();
}

void CDockFrame::OnClose() {
  // Saved first, while the floating nodes still exist.
  SaveLayoutAsLast();
  m_log.debug("CDockFrame::OnClose() 1");
  // Floating nodes are top-level windows of their own: they go first, by their own closing.
  for (INT_PTR i = m_arrNodes.GetSize() - 1; i >= 0; --i) {
    // Closing one node may take others out of the list. With five nodes, if the close at index 4
    // leaves two, indexes 3 and 2 are skipped and the loop goes on at 1.
    if (i >= m_arrNodes.GetSize()) continue;
    CFloatFrameWnd* node = m_arrNodes[i];
    if (node->m_nPlace == CFloatFrameWnd::kFloating) node->SendMessage(WM_CLOSE);
  }
  m_log.debug("CDockFrame::OnClose() 2");
  CNewFrameWnd::OnClose();
}

void CDockFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
  // The default handling comes first, so that it cannot overwrite the minimum size set after it.
  Default();
  info->ptMinTrackSize.x = 300;
  info->ptMinTrackSize.y = 300;
}

LRESULT CDockFrame::OnThemeChanged(WPARAM, LPARAM) {
  // The handle is only dropped here; the next OnPaint opens it again with the new theme.
  if (ThemeApi::Get().bActive) m_hTheme.Close();
  return 0;
}

void CDockFrame::OnSize(UINT type, int cx, int cy) {
  CNewFrameWnd::OnSize(type, cx, cy);
  m_log.debug("OnSize %d (%d,%d)", static_cast<int>(type), cx, cy);
  // A minimized window has no usable client area, and a layout fitted to it would squeeze the
  // docked nodes.
  if (type == SIZE_MINIMIZED) {
    m_log.debug("Minimized, returning");
    return;
  }
  DoSizeChanged();
}

void CDockFrame::RecalcLayout(BOOL bNotify) {
  m_log.debug("RecalcLayout");
  CNewFrameWnd::RecalcLayout(bNotify);
  DoSizeChanged();
}

BOOL CDockFrame::OnEraseBkgnd(CDC*) { return TRUE; }

CRect CDockFrame::GetDockingArea() {
  CRect area(0, 0, 0, 0);
  // reposQuery only computes the client rectangle left over by the control bars and moves nothing.
  // Without a window the result is empty.
  if (m_hWnd) RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST, reposQuery, &area);
  return area;
}

void CDockFrame::OnPaint() {
  CPaintDC dc(this);
  bool docked = false;
  for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i)
    if (m_arrNodes[i]->m_nPlace == CFloatFrameWnd::kDocked) docked = true;
  if (m_arrSplitters.GetSize() <= 4 && !docked) {
    CRect area = GetDockingArea();
    DrawEdges(&dc, area, 0xC3, FALSE);
    area.DeflateRect(1, 1);
    DrawEdges(&dc, area, 0x3C, FALSE);
    area.DeflateRect(1, 1);
    dc.FillSolidRect(&area, ::GetSysColor(COLOR_BTNSHADOW));
  }
  if (ThemeApi::Get().bActive) m_hTheme.Open(m_hWnd, u"Toolbar");
  // Bars start at index 4; the first four entries are not painted. A bar falls back to the plain
  // button colour when no theme is open or the themed drawing fails.
  for (INT_PTR i = 4; i < m_arrSplitters.GetSize(); ++i) {
    const RECT& bar = m_arrSplitters[i].rc;
    if (!m_hTheme.IsOpen() || FAILED(m_hTheme.DrawBackground(dc.m_hDC, 0, 0, &bar, nullptr)))
      dc.FillSolidRect(&bar, ::GetSysColor(COLOR_BTNFACE));
  }
}

CFloatFrameWnd* CDockFrame::AddFloatFrame(int left, int top, int right, int bottom, BOOL visible) {
  CFloatFrameWnd* node = CFloatFrameWnd::CreateAt(RECT{left, top, right, bottom}, visible, nullptr);
  if (node) m_arrNodes.Add(node);
  return node;
}

CFloatFrameWnd* CDockFrame::GetActiveFrame() {
  for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i)
    if (m_arrNodes[i]->IsActive()) return m_arrNodes[i];
  return nullptr;
}

CWnd* CDockFrame::GetActiveToolFrame() {
  CFloatFrameWnd* node = GetActiveFrame();
  return node ? node->GetCurrentFrame() : nullptr;
}

BOOL CDockFrame::FindFloatFrameOf(int frameId, CFloatFrameWnd** out) const {
  for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i) {
    if (!m_arrNodes[i]->HasFrame(frameId)) continue;
    // Written only on a match, so after FALSE the caller's pointer is unchanged.
    if (out) *out = m_arrNodes[i];
    return TRUE;
  }
  return FALSE;
}

void CDockFrame::DetachFromFloatFrames(CWnd* frame) {
  for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i)
    if (m_arrNodes[i]->CloseFrame(frame)) return;
}

void CDockFrame::SetLockMode(int mode) {
  m_nLockMode = mode;
  for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i) m_arrNodes[i]->OnLockModeChanged(mode);
}

LRESULT CDockFrame::UpdateCaption(CWnd* view) {
  m_log.debug("UpdateCaption 1");
  if (!view || !view->m_hWnd) return 0;
  CWnd* frame = view->GetParentFrame();
  if (!frame) return 0;
  // The view may sit directly in a node or in a tool frame inside one; in the second case the node
  // is one parent frame further up.
  if (dynamic_cast<CFloatFrameWnd*>(frame)) return frame->SendMessage(WM_COMMAND, kCmdActivateNode);
  CWnd* node = frame->GetParentFrame();
  return node ? node->SendMessage(WM_COMMAND, kCmdActivateNode) : 0;
}

void CDockFrame::ForgetNode(CFloatFrameWnd* node) {
  // Walking backwards keeps the remaining indexes valid after RemoveAt. The active pointer is
  // cleared too, since it would otherwise outlive the node.
  for (INT_PTR i = m_arrNodes.GetSize() - 1; i >= 0; --i)
    if (m_arrNodes[i] == node) m_arrNodes.RemoveAt(i);
  if (m_pActiveNode == node) m_pActiveNode = nullptr;
}

void CDockFrame::ResetLayout() {
  HideReBar();
  m_bResetting = 1;
  // Entry 0 is read afresh each time, because destroying a node can change the list. m_bResetting
  // stays set until nodes and splitters are both gone.
  while (!m_arrNodes.IsEmpty()) {
    CFloatFrameWnd* node = m_arrNodes[0];
    node->DestroyWindow();
    // A node whose window was already gone is taken out here, so the loop ends.
    if (!m_arrNodes.IsEmpty() && m_arrNodes[0] == node) ForgetNode(node);
  }
  m_arrSplitters.RemoveAll();
  m_bResetting = 0;
  if (m_hWnd) Invalidate();
}
