// The tabbed frame: item windows created with the frame's client, switched by tab or by code.
#include "docking/tabbed_frame.h"

#include <algorithm>
#include <vector>

#include "docking/dock_messages.h"
#include "docking/dock_theme.h"

// Holds several item windows, child views or whole child frames, and brings one of them at a time
// to the front. SetSharedView and the Add methods fill m_items; OnCreateClient then creates the
// queued classes, builds the tab control and moves the tab items into it. A tab click, SelectTab
// or SelectView ends in ActivateItem, which shows one window, hides the others and calls
// RecalcTabLayout. The order of m_items fixes both the first window ids and the tab numbers.
IMPLEMENT_DYNCREATE(CTabbedFrame, CToolFrame)

BEGIN_MESSAGE_MAP(CTabbedFrame, CToolFrame)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_NOTIFY(TCN_SELCHANGE, CTabbedFrame::kTabCtrlId, OnTabSelChange)
  ON_REGISTERED_MESSAGE(DockMessages::s_nReBared, OnTabbedReBared)
END_MESSAGE_MAP()

CTabbedFrame::~CTabbedFrame() { m_items.RemoveAll(); }

void CTabbedFrame::SetTabStyle(BOOL bShow, BOOL bHorizontal, BOOL bTop) {
  if (!bHorizontal) m_dwTabStyle = TCS_VERTICAL;
  else m_dwTabStyle = bTop ? 0 : (TCS_BUTTONS | TCS_BOTTOM);
  m_nTabHeight = DockFonts::Get().nNormalLineHeight + 8;
  // An existing control is only shown or hidden. Its style was fixed by Create in OnCreateClient,
  // which is why PlaceItemWindow asks the control for its style first.
  if (m_wndTab.m_hWnd) m_wndTab.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
  m_bShowTabs = bShow != FALSE;
}

void CTabbedFrame::SetSharedView(CRuntimeClass* pClass) {
  m_pSharedViewClass = pClass;
  // Unlike the other items this window is made at once, so the frame's own window must exist by
  // now. It takes kFirstPane, and OnCreateClient shifts the later ids by one.
  CView* view = CreateChildView(pClass, kFirstPane, WS_CHILD | WS_VISIBLE);
  if (view) view->ShowWindow(SW_HIDE);
  CWindowItem item;
  item.pWnd = view;
  m_items.Add(item);
  m_pSharedView = view;
}

// Only queues the class; an item added after OnCreateClient has run gets no window from it.
BOOL CTabbedFrame::AddView(CRuntimeClass* pClass) {
  CWindowItem item;
  item.pClass = pClass;
  m_items.Add(item);
  return TRUE;
}

BOOL CTabbedFrame::AddTab(CRuntimeClass* pClass, LPCTSTR pszCaption) {
  CWindowItem item;
  item.pClass = pClass;
  item.strCaption = pszCaption ? pszCaption : u"";
  item.bTab = 1;
  m_items.Add(item);
  return TRUE;
}

// The null class makes OnCreateClient point this tab at the shared view instead of creating a
// window.
BOOL CTabbedFrame::AddSharedTab(LPCTSTR pszCaption) { return AddTab(nullptr, pszCaption); }

CWnd* CTabbedFrame::CreateItemWindow(CRuntimeClass* pClass, UINT nID) {
  if (!pClass) return nullptr;
  if (!pClass->IsDerivedFrom(RUNTIME_CLASS(CFrameWnd))) return CreateChildView(pClass, nID, WS_CHILD | WS_VISIBLE);
  auto* frame = dynamic_cast<CFrameWnd*>(pClass->CreateObject());
  if (!frame) return nullptr;
  // A frame that fails to come into being has deleted itself.
  if (!frame->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, nullptr, 0, nullptr)) return nullptr;
  // CFrameWnd::Create has no parameter for a child id, so the id is set afterwards.
  frame->SetDlgCtrlID(static_cast<int>(nID));
  return frame;
}

BOOL CTabbedFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) {
  SendMessage(WM_SETREDRAW, FALSE);
  bool anyTab = false;
  const UINT firstId = kFirstPane + (m_pSharedViewClass ? 1 : 0);
  for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
    CWindowItem& item = m_items[i];
    if (item.pClass) {
      // With a shared view at index 0 on kFirstPane, the item at index 1 gets kFirstPane + 2.
      // Without one, index 0 gets kFirstPane itself.
      item.pWnd = CreateItemWindow(item.pClass, firstId + static_cast<UINT>(i));
      if (item.pWnd) item.pWnd->ShowWindow(SW_HIDE);
    } else if (!item.pWnd) {
      item.pWnd = m_pSharedView;  // a shared tab
    }
    if (item.pWnd && item.pWnd == m_pSharedView) item.bShared = 1;
    if (item.bTab) anyTab = true;
  }
  SendMessage(WM_SETREDRAW, TRUE);
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  if (anyTab && m_wndTab.Create(m_dwTabStyle | WS_CHILD | WS_CLIPCHILDREN, CRect(0, 0, 2400, m_nTabHeight), this,
                                kTabCtrlId)) {
    m_wndTab.SetFont(&DockFonts::Get().fontNormal);
    m_wndTab.SendMessage(TCM_SETMINTABWIDTH, 0, kMinTabWidth);
    if (m_bShowTabs) m_wndTab.ShowWindow(SW_SHOW);
    m_wndTab.SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    int tab = 0;
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
      CWindowItem& item = m_items[i];
      if (!item.bTab) continue;
      m_wndTab.InsertItem(tab++, item.strCaption);
      // From here on the window's coordinates are relative to the tab control, so RecalcTabLayout
      // gives it the control's client area and not the frame's inner rectangle.
      if (item.pWnd) item.pWnd->SetParent(&m_wndTab);
    }
  }
  return CToolFrame::OnCreateClient(lpcs, pContext);
}

void CTabbedFrame::SelectTab(int nTab, BOOL bNotify) {
  int seen = 0;
  for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
    // The first test short-circuits, so only tab items are counted: with view, tab, view, tab,
    // SelectTab(1) reaches index 3. A number without a match, such as -1 for no selection, changes
    // nothing.
    if (!m_items[i].bTab || seen++ != nTab) continue;
    // Setting the selection by code sends no TCN_SELCHANGE, so this does not come back through
    // OnTabSelChange.
    if (m_wndTab.m_hWnd) m_wndTab.SetCurSel(nTab);
    ActivateItem(static_cast<int>(i), bNotify);
    return;
  }
}

void CTabbedFrame::SelectView(int n, BOOL bNotify) {
  int seen = 0;
  for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
    if (m_items[i].bTab || seen++ != n) continue;
    ActivateItem(static_cast<int>(i), bNotify);
    return;
  }
}

void CTabbedFrame::ActivateItem(int nIndex, BOOL bNotify) {
  if (nIndex < 0) return;
  CWnd* wnd = m_items[nIndex].pWnd;  // an index past the array throws
  if (!wnd || !wnd->m_hWnd) return;
  auto* tool = dynamic_cast<CToolFrame*>(wnd);
  const auto hideOthers = [&](bool renumber) {
    UINT next = kFirstPane + 1;
    std::vector<CWnd*> done{wnd};
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
      CWnd* other = m_items[i].pWnd;
      // A window several items share gets one id, at its first item; the active one none.
      if (!other || !other->m_hWnd || std::find(done.begin(), done.end(), other) != done.end()) continue;
      done.push_back(other);
      if (renumber) other->SetDlgCtrlID(static_cast<int>(next++));
      other->ShowWindow(SW_HIDE);
      other->EnableWindow(FALSE);
    }
  };
  const auto front = [&] {
    wnd->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    wnd->ShowWindow(SW_SHOW);
    wnd->EnableWindow(TRUE);
  };
  // The window in front holds kFirstPane. With A, B, C on +0, +1, +2 and C chosen, A gets +1, B
  // gets +2 and C then takes +0.
  if (wnd->GetDlgCtrlID() != static_cast<int>(kFirstPane)) {
    hideOthers(true);
    wnd->SetDlgCtrlID(static_cast<int>(kFirstPane));
    front();
    if (tool) {
      // A child frame has an active view of its own, so the view is activated there and not in
      // this frame.
      if (CView* view = tool->FindChildView()) tool->SetActiveView(view, bNotify);
      tool->RecalcLayout();
    } else if (auto* view = dynamic_cast<CView*>(wnd)) {
      SetActiveView(view, bNotify);
    }
  } else {
    front();
    hideOthers(false);
    if (!tool) {
      if (auto* view = dynamic_cast<CView*>(wnd)) SetActiveView(view, bNotify);
      wnd->ShowWindow(SW_SHOW);
      wnd->EnableWindow(TRUE);
    }
  }
  RecalcTabLayout();
}

CView* CTabbedFrame::GetItemView(int nIndex) {
  CWnd* wnd = m_items[nIndex].pWnd;
  if (auto* view = dynamic_cast<CView*>(wnd)) return view;
  if (auto* tool = dynamic_cast<CToolFrame*>(wnd)) return tool->FindChildView();
  return nullptr;
}

// A tab number as SelectTab takes it, not an index into m_items.
int CTabbedFrame::GetCurTab() { return m_wndTab.GetCurSel(); }

void CTabbedFrame::RecalcTabLayout() {
  if (!m_hWnd) return;
  CRect inner;
  GetInnerRect(inner);
  int rows = 0;
  CRect tabClient(0, 0, 0, 0);
  if (m_wndTab.m_hWnd) {
    m_wndTab.MoveWindow(&inner);
    // Read after the move, because the new size can change how many rows the tabs need.
    rows = static_cast<int>(m_wndTab.SendMessage(TCM_GETROWCOUNT));
    m_wndTab.GetClientRect(&tabClient);
  }
  for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
    const CWindowItem& item = m_items[i];
    if (!item.pWnd || !item.pWnd->m_hWnd) break;
    PlaceItemWindow(item.pWnd, item.bTab ? tabClient : inner, rows);
  }
}

void CTabbedFrame::PlaceItemWindow(CWnd* wnd, const CRect& rect, int rows) {
  CRect r = rect;
  if (m_bShowTabs) {
    const DWORD style = m_wndTab.m_hWnd ? m_wndTab.GetStyle() : m_dwTabStyle;
    const int m = (style & TCS_BUTTONS) ? 0 : 7;
    const int h = m_nTabHeight;
    // Rows after the first add 3 less than a full height: h = 24 gives 24 for one row and 45 for
    // two. In a 400 by 300 area, one row of plain top tabs leaves 386 by 262 at (7, 31).
    const int t = h + (h - 3) * (rows - 1);
    if (style & TCS_BUTTONS) r = CRect(CPoint(rect.left + m, rect.top + m), CSize(rect.Width() - 2 * m, rect.Height() - 2 * m - t));
    else if (style & TCS_VERTICAL) r = CRect(CPoint(rect.left + m + t, rect.top + m), CSize(rect.Width() - 2 * m - t, rect.Height() - 2 * m));
    else r = CRect(CPoint(rect.left + m, rect.top + m + t), CSize(rect.Width() - 2 * m, rect.Height() - 2 * m - t));
  }
  wnd->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

int CTabbedFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CToolFrame::OnCreate(cs) == -1) return -1;
  ModifyStyle(0, WS_CLIPSIBLINGS);
  return 0;
}

void CTabbedFrame::OnSize(UINT type, int cx, int cy) {
  CToolFrame::OnSize(type, cx, cy);
  RecalcTabLayout();
}

BOOL CTabbedFrame::OnEraseBkgnd(CDC*) { return TRUE; }

void CTabbedFrame::OnPaint() {
  // The base class's CPaintDC validates the update region, so the strips are drawn afterwards
  // through a client DC, which is not limited to that region.
  CToolFrame::OnPaint();
  if (!m_bShowTabs || !m_wndTab.m_hWnd || (m_wndTab.GetStyle() & TCS_BUTTONS)) return;
  // Strips of the face colour along the inner rectangle's edges, around the tab control's frame.
  CClientDC dc(this);
  CRect inner;
  GetInnerRect(inner);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  dc.FillSolidRect(CRect(inner.left, inner.top, inner.right, inner.top + 5), face);
  dc.FillSolidRect(CRect(inner.left, inner.top, inner.left + 5, inner.bottom), face);
  dc.FillSolidRect(CRect(inner.left, inner.bottom - 5, inner.right, inner.bottom), face);
  dc.FillSolidRect(CRect(inner.right - 5, inner.top, inner.right, inner.bottom), face);
}

void CTabbedFrame::OnTabSelChange(NMHDR*, LRESULT* result) {
  SelectTab(GetCurTab(), TRUE);
  if (result) *result = 0;
}

LRESULT CTabbedFrame::OnTabbedReBared(WPARAM wParam, LPARAM lParam) {
  // The base handler tells only the active view. Here hidden items hear of it too, and a shared
  // window once for each item that holds it.
  for (INT_PTR i = 0; i < m_items.GetSize(); ++i)
    if (CWnd* wnd = m_items[i].pWnd; wnd && wnd->m_hWnd) wnd->SendMessage(DockMessages::ReBared(), wParam, lParam);
  return 0;
}
