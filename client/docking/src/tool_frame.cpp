// The tool frame and the frame-facing part of its caption bar.
#include "docking/tool_frame.h"

#include <algorithm>

#include "docking/dock_frame.h"
#include "docking/dock_messages.h"
#include "docking/dock_theme.h"
#include "docking/float_frame.h"
#include "win32/sysmetrics.h"

// ---- CToolCap

IMPLEMENT_DYNAMIC(CToolCap, CControlBar)

BOOL CToolCap::Create(CWnd* parent, UINT id) {
  if (!CWnd::Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  SetBarStyle(CBRS_ALIGN_TOP);
  SetWindowText(u"The ToolCap");
  return TRUE;
}

CSize CToolCap::CalcFixedLayout(BOOL, BOOL) { return CalcDynamicLayout(0, 0); }

CSize CToolCap::CalcDynamicLayout(int, DWORD) {
  CRect dock(0, 0, 0, 0);
  if (CDockFrame* frame = CDockFrame::GetInstance(); frame && frame->m_hWnd) frame->GetClientRect(&dock);
  return CSize(dock.Width() + 20, GetHeight());
}

// ---- CToolFrame

IMPLEMENT_DYNCREATE(CToolFrame, CNewFrameWnd)

BEGIN_MESSAGE_MAP(CToolFrame, CNewFrameWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
  ON_MESSAGE(WM_COMMANDHELP, OnCommandHelp)
  ON_UPDATE_COMMAND_UI(ID_HELP_INDEX, OnUpdateHelpIndex)
  ON_REGISTERED_MESSAGE(DockMessages::s_nReBared, OnReBared)
  ON_REGISTERED_MESSAGE(DockMessages::s_nReactivate, OnReactivateView)
END_MESSAGE_MAP()

std::function<CWnd*()> CToolFrame::s_printSourceView;
std::function<bool(const CToolFrame*)> CToolFrame::s_isPreviewFrame;

CToolFrame::~CToolFrame() {
  if (m_wndStatusBar.m_hWnd) m_wndStatusBar.DestroyWindow();
  if (m_wndCap.m_hWnd) m_wndCap.DestroyWindow();
}

void CToolFrame::GetCreateRect(RECT& out) { out = RECT{0, 0, 0, 0}; }

BOOL CToolFrame::PreCreateWindow(CREATESTRUCT& cs) {
  DockMessages::EnsureRegistered();
  cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
  return CNewFrameWnd::PreCreateWindow(cs);
}

int CToolFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CNewFrameWnd::OnCreate(cs) == -1) return -1;
  if (!m_wndCap.Create(this, kCaptionBarId)) return -1;
  if (!m_wndStatusBar.CreateEx(this, SBT_TOOLTIPS, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, kStatusBarId)) return -1;
  m_wndStatusBar.ShowWindow(SW_HIDE);
  return 0;
}

BOOL CToolFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
  m_nIDHelp = nIDResource;
  CString full;
  if (full.LoadString(nIDResource)) {
    const int nl = full.Find(u'\n');
    m_strTitle = nl < 0 ? full : full.Left(nl);
  }

  CWnd* parent = pParentWnd;
  CDockFrame* dock = CDockFrame::GetInstance();
  switch (m_nMode) {
    case 0: {
      CFloatFrameWnd* node = nullptr;
      // Without that node the frame starts as a child of the desktop until a node adopts it
      // (a child window cannot be made without a parent).
      parent = dock && dock->FindFloatFrameOf(11, &node) ? node : CWnd::FromHandle(::GetDesktopWindow());
      break;
    }
    case 4:
    case 5:
    case 7:
      parent = dock ? static_cast<CWnd*>(dock) : AfxGetMainWnd();
      break;
    case 6:
      parent = s_printSourceView ? s_printSourceView() : nullptr;
      break;
    default:
      break;
  }

  HICON icon = static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)),
                                               IMAGE_ICON, 0, 0, 0));
  LPCWSTR windowClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, icon);

  RECT rect{};
  GetCreateRect(rect);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const LONG workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  if (rect.right > workWidth) {
    const LONG dx = rect.right - workWidth;
    rect.left -= dx;
    rect.right -= dx;
  }
  if (rect.bottom > workHeight) {
    const LONG dy = rect.bottom - workHeight;
    rect.top -= dy;
    rect.bottom -= dy;
  }

  const DWORD style = m_nMode == 1 ? dwDefaultStyle : (WS_CHILD | WS_VISIBLE);
  const bool withMenu = m_nMode != 4 && m_nMode != 5 && m_nMode != 6;
  HMENU menu = nullptr;
  if (withMenu) {
    if (style & WS_CHILD)
      menu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nIDResource));  // a child's id
    else if (::FindResourceW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)), RT_MENU))
      menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)));
  }
  if (!CreateEx(0, windowClass, m_strTitle, style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr, menu, pContext)) {
    if (menu && !(style & WS_CHILD)) ::DestroyMenu(menu);
    return FALSE;
  }
  m_bDeleteWithWindow = TRUE;

  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = rect;
  SetWindowPlacement(&placement);
  if (m_nMode == 1 || (m_nMode >= 4 && m_nMode <= 7)) m_hMenuDefault = ::GetMenu(m_hWnd);
  if (::FindResourceW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)), RT_ACCELERATOR))
    m_hAccelTable = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)));
  if (!pContext) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  return TRUE;
}

void CToolFrame::PostNcDestroy() {
  if (m_bDeleteWithWindow) delete this;
}

void CToolFrame::SetDockInfo(const RECT& extra, DWORD outerEdges, DWORD innerEdges) {
  m_rectBorder = extra;
  m_rectExtra = extra;
  m_rectApplied = extra;
  m_dwOuterEdges = outerEdges;
  m_dwInnerEdges = innerEdges;
}

void CToolFrame::ApplyExtraBorder() {
  if (m_rectBorder.left == m_rectApplied.left && m_rectBorder.right == m_rectApplied.right) return;
  m_rectBorder.left += m_rectExtra.left;
  m_rectBorder.top += m_rectExtra.top;
  m_rectBorder.right += m_rectExtra.right;
  m_rectBorder.bottom += m_rectExtra.bottom;
  m_rectApplied = m_rectBorder;
}

void CToolFrame::RecalcLayout(BOOL) {
  if (!m_hWnd || m_bInRecalcLayout) return;
  ApplyExtraBorder();
  m_bInRecalcLayout = TRUE;
  // The caption bar's id lies outside the framework's bar range: every child bar takes its strip.
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposExtra, &m_rectBorder);
  m_bInRecalcLayout = FALSE;
}

void CToolFrame::GetViewAreaRect(RECT& out) {
  CRect client;
  GetClientRect(&client);
  if (m_wndCap.m_hWnd) {
    CRect cap;
    m_wndCap.GetWindowRect(&cap);
    client.top += cap.Height();
  }
  if (m_wndStatusBar.m_hWnd && m_wndStatusBar.IsWindowVisible()) {
    CRect status;
    m_wndStatusBar.GetWindowRect(&status);
    client.bottom = std::max<LONG>(0, client.bottom - status.Height());
  }
  out = client;
}

void CToolFrame::GetInnerRect(RECT& out) {
  GetViewAreaRect(out);
  const CRect outer = EdgeBorderSizes(m_dwOuterEdges), inner = EdgeBorderSizes(m_dwInnerEdges);
  out.left += outer.left + inner.left;
  out.top += outer.top + inner.top;
  out.right -= outer.right + inner.right;
  out.bottom -= outer.bottom + inner.bottom;
}

void CToolFrame::OnPaint() {
  CPaintDC dc(this);
  ApplyExtraBorder();
  CRect area;
  GetViewAreaRect(area);
  const BOOL themed = ThemeApi::Get().bActive;
  if (m_dwOuterEdges) DrawEdges(&dc, area, m_dwOuterEdges, themed);
  if (m_dwInnerEdges) {
    if (m_dwOuterEdges & 0x0888) area.bottom -= 1;
    if (m_dwOuterEdges & 0x0444) area.right -= 1;
    if (m_dwOuterEdges & 0x0111) area.left += 1;
    if (m_dwOuterEdges & 0x0222) area.top += 1;
    DrawEdges(&dc, area, m_dwInnerEdges, themed);
  }
}

BOOL CToolFrame::OnEraseBkgnd(CDC*) { return TRUE; }

void CToolFrame::OnSize(UINT type, int cx, int cy) {
  CNewFrameWnd::OnSize(type, cx, cy);
  CRect area;
  GetViewAreaRect(area);
  InvalidateRect(&area, TRUE);
}

void CToolFrame::SetCaption(CView* pView, LPCWSTR text) {
  CString caption = text ? text : u"";
  if (m_nMode == 0 && s_isPreviewFrame && s_isPreviewFrame(this)) caption.LoadString(kPreviewStringId);
  SetWindowText(caption);
  if (auto* node = dynamic_cast<CFloatFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
    node->UpdateFrameCaption(pView, caption);
}

void CToolFrame::ShowStatusBar(BOOL show) {
  if (m_wndStatusBar.m_hWnd) m_wndStatusBar.ShowWindow(show && m_nMode == 1 ? SW_SHOW : SW_HIDE);
  RecalcLayout(TRUE);
}

CView* CToolFrame::FindChildView() {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    if (auto* view = dynamic_cast<CView*>(CWnd::FromHandlePermanent(child))) return view;
  return nullptr;
}

CView* CToolFrame::CreateChildView(CRuntimeClass* pClass, UINT nID, DWORD style) {
  if (!pClass) return nullptr;
  CObject* object = pClass->CreateObject();
  auto* view = dynamic_cast<CView*>(object);
  if (!view) {
    delete object;
    return nullptr;
  }
  CCreateContext context;
  context.m_pNewViewClass = pClass;
  // A view that fails to come into being has deleted itself.
  if (!view->Create(nullptr, nullptr, style, CRect(0, 0, 0, 0), this, nID, &context)) return nullptr;
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  return view;
}

void CToolFrame::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
  if (m_nMode != 0) {
    CNewFrameWnd::InitialUpdateFrame(pDoc, bMakeVisible);
    return;
  }
  if (!GetActiveView())
    if (auto* view = dynamic_cast<CView*>(GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE))) SetActiveView(view, FALSE);
  if (bMakeVisible) {
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
    int show = -1;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
      show = app->m_nCmdShow;
      app->m_nCmdShow = -1;
    }
    ActivateFrame(show);
  }
  if (pDoc) pDoc->UpdateFrameCounts();
  OnUpdateFrameTitle(TRUE);
}

LRESULT CToolFrame::OnCommandHelp(WPARAM wParam, LPARAM lParam) {
  if (CWinApp* app = AfxGetApp()) app->HtmlHelp(static_cast<DWORD_PTR>(lParam), static_cast<UINT>(wParam));
  return TRUE;
}

void CToolFrame::OnUpdateHelpIndex(CCmdUI* ui) { ui->Enable(TRUE); }

LRESULT CToolFrame::OnReBared(WPARAM wParam, LPARAM lParam) {
  if (CView* view = GetActiveView(); view && view->m_hWnd) view->SendMessage(DockMessages::ReBared(), wParam, lParam);
  return 0;
}

LRESULT CToolFrame::OnReactivateView(WPARAM, LPARAM) {
  CView* view = GetActiveView();
  if (!view) return 0;
  SetActiveView(nullptr, FALSE);
  SetActiveView(view, TRUE);
  return 0;
}
