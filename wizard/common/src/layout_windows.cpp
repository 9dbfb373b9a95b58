// The layout-managed windows, the separator and the visual-styles loader.
#include "wizard/layout_windows.h"

#include <algorithm>
#include <string>

#include "win32/gdi_draw.h"
#include "win32/rect.h"
#include "win32/scoped_window_dc.h"
#include "win32/input.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/tabctrl.h"

namespace {

// Returns how much larger the outer window is than the inner window's client area. An outer window
// of 316 by 239 around a client area of 300 by 200 gives 16 by 39. The two handles differ when the
// window the user resizes is not the one that holds the layout.
SIZE LayoutNonClient(HWND outer, HWND inner) {
  RECT wr{}, cr{};
  ::GetWindowRect(outer, &wr);
  ::GetClientRect(inner, &cr);
  return SIZE{(wr.right - wr.left) - (cr.right - cr.left), (wr.bottom - wr.top) - (cr.bottom - cr.top)};
}

// The size limits of a layout window from its tree; false without a root.
bool LayoutApplyMinMax(const CLayoutMgr& layout, SIZE nonClient, MINMAXINFO* mmi) {
  SIZE min{}, max{};
  // Without a root mmi is left untouched, so the limits the base class put there stand.
  if (!layout.MinTrackSize(nonClient, &min)) return false;
  layout.MaxTrackSize(nonClient, &max);
  mmi->ptMinTrackSize = POINT{min.cx, min.cy};
  // A maximum of -1 means no limit in that direction, and the system's value stays. A real limit
  // goes into the maximised size as well, so maximising cannot exceed what dragging allows.
  if (max.cx != -1) mmi->ptMaxTrackSize.x = mmi->ptMaxSize.x = max.cx;
  if (max.cy != -1) mmi->ptMaxTrackSize.y = mmi->ptMaxSize.y = max.cy;
  return true;
}

// The point arrives in screen coordinates and the grip rectangle is relative to the window's
// corner, so the window's origin is subtracted first. Answering HTBOTTOMRIGHT makes the system
// start a diagonal resize when the user drags there; elsewhere the caller's own hit code passes
// through.
LRESULT LayoutGripHitTest(HWND h, CPoint point, LRESULT hit) {
  const RECT grip = LayoutSizeGripRect(h, true);
  RECT wr{};
  ::GetWindowRect(h, &wr);
  POINT p{point.x - wr.left, point.y - wr.top};
  return PtInRect(&grip, p) ? HTBOTTOMRIGHT : hit;
}

void LayoutRepositionBars(CWnd* wnd) { wnd->RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0); }

}  // namespace

// ---- Idle updating.

BEGIN_MESSAGE_MAP(CUpdatingDialog, CDialog)
  ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

LRESULT CUpdatingDialog::OnKickIdle(WPARAM, LPARAM) {
  // FALSE leaves controls without a command handler enabled instead of greying them.
  UpdateDialogControls(this, FALSE);
  return 0;
}

IMPLEMENT_DYNAMIC(CUpdatingPropertyPage, CPropertyPage)

BEGIN_MESSAGE_MAP(CUpdatingPropertyPage, CPropertyPage)
  ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

LRESULT CUpdatingPropertyPage::OnKickIdle(WPARAM, LPARAM) {
  UpdateDialogControls(this, FALSE);
  return 0;
}

IMPLEMENT_DYNAMIC(CUpdatingPropertySheet, CPropertySheet)

BEGIN_MESSAGE_MAP(CUpdatingPropertySheet, CPropertySheet)
  ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

LRESULT CUpdatingPropertySheet::OnKickIdle(WPARAM wParam, LPARAM lParam) {
  // The sheet updates nothing itself. It hands the idle message down, and each updating page
  // answers it in its own OnKickIdle.
  SendMessageToDescendants(WM_KICKIDLE, wParam, lParam);
  return 0;
}

// ---- Size grip.

RECT LayoutSizeGripRect(HWND h, bool window) {
  // With window set, the result is relative to the window's top left corner, frame included;
  // otherwise it is in client coordinates. Hit testing needs the first, painting the second. With
  // scroll bars 17 pixels thick, a 400 by 300 area gives a grip from 383,283 to 400,300.
  RECT r{};
  if (window) {
    ::GetWindowRect(h, &r);
    OffsetRect(&r, -r.left, -r.top);
  } else {
    ::GetClientRect(h, &r);
  }
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  return RECT{r.right - cx, r.bottom - cy, r.right, r.bottom};
}

void DrawSizeGrip(CWnd* wnd, CDC* pDC) {
  RECT r = LayoutSizeGripRect(wnd->GetSafeHwnd(), false);
  ThemeLibrary& themes = ThemeLibrary::Instance();
  // The themed grip is tried first. If the application is not themed, the theme does not open or
  // drawing fails, control falls through to the classic frame control, so a grip is attempted
  // either way.
  if (themes.IsAppThemed()) {
    ThemeLibrary::Theme theme(wnd->GetSafeHwnd(), u"STATUS");
    if (theme && SUCCEEDED(themes.DrawThemeBackground(theme.get(), pDC->GetSafeHdc(), 3, 0, &r, nullptr))) return;
  }
  pDC->DrawFrameControl(&r, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}

// ---- Dialog.

BEGIN_MESSAGE_MAP(CLayoutDialog, CUpdatingDialog)
  ON_WM_WINDOWPOSCHANGED()
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_ERASEBKGND()
  ON_WM_NCHITTEST()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CLayoutDialog::CLayoutDialog(UINT nIDTemplate, CWnd* pParent, LPCWSTR section, bool sizeGrip)
    : CUpdatingDialog(nIDTemplate, pParent), m_sizeGrip(sizeGrip) {
  // A null section keeps m_section as it is. An empty section means the window's placement is
  // neither loaded nor saved.
  if (section) m_layout.m_section = section;
}

BOOL CLayoutDialog::OnInitDialog() {
  CUpdatingDialog::OnInitDialog();
  // The sizing border is added here, so the dialog template need not have it. SWP_FRAMECHANGED
  // makes the system recalculate the client area for the new border before the saved placement is
  // loaded.
  ModifyStyle(0, WS_THICKFRAME, SWP_FRAMECHANGED);
  if (!m_layout.m_section.IsEmpty()) m_layout.LoadWindowPlacement(m_layout.m_section);
  return TRUE;
}

void CLayoutDialog::OnSize(UINT nType, int cx, int cy) {
  CUpdatingDialog::OnSize(nType, cx, cy);
  // A minimised window reports a size of 0 by 0. Skipping it keeps the controls from being laid
  // out into nothing.
  if (cx == 0 && cy == 0) return;
  m_layout.UpdateLayout();
  LayoutRepositionBars(this);
}

void CLayoutDialog::OnGetMinMaxInfo(MINMAXINFO* mmi) {
  CUpdatingDialog::OnGetMinMaxInfo(mmi);
  RECT cr{};
  GetClientRect(&cr);
  // With an empty client area LayoutNonClient would count the whole window as frame and inflate
  // the minimum, so the base limits are kept.
  if (IsRectEmpty(&cr)) return;
  LayoutApplyMinMax(m_layout, LayoutNonClient(m_hWnd, m_hWnd), mmi);
}

BOOL CLayoutDialog::OnEraseBkgnd(CDC* pDC) {
  // The grip is drawn after the background, which would otherwise paint over it. Returning TRUE
  // tells Windows that no further erasing is needed.
  m_layout.EraseBackground(pDC);
  if (m_sizeGrip) DrawSizeGrip(this, pDC);
  return TRUE;
}

LRESULT CLayoutDialog::OnNcHitTest(CPoint point) {
  const LRESULT hit = CUpdatingDialog::OnNcHitTest(point);
  return m_sizeGrip ? LayoutGripHitTest(m_hWnd, point, hit) : hit;
}

void CLayoutDialog::OnWindowPosChanged(WINDOWPOS* pos) {
  // The base call comes first because default processing of this message is what sends WM_SIZE.
  // OnSize has therefore already run for a new size when the layout manager is told of the change.
  CUpdatingDialog::OnWindowPosChanged(pos);
  m_layout.WindowPosChanged(pos);
}

void CLayoutDialog::OnDestroy() {
  // The placement is saved while the window still exists and can be measured; the tree is released
  // before the base class finishes the teardown.
  if (!m_layout.m_section.IsEmpty()) m_layout.SaveWindowPlacement(m_layout.m_section);
  m_layout.ReleaseRoot();
  CUpdatingDialog::OnDestroy();
}

// ---- Dialog bar.

BEGIN_MESSAGE_MAP(CLayoutDialogBar, CDialogBar)
  ON_MESSAGE(WM_INITDIALOG, OnInitDialogMsg)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_ERASEBKGND()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CLayoutDialogBar::BarLayout::BarLayout(CLayoutDialogBar* bar) : CLayoutMgr(bar), bar_(bar) {
  m_borderWidth = m_borderHeight = 0;
}

void CLayoutDialogBar::BarLayout::GetLayoutRect(RECT* out) {
  CLayoutMgr::GetLayoutRect(out);
  // A floating bar keeps its controls 4 pixels clear of each edge: a rectangle from 0,0 to 200,100
  // becomes 4,4 to 196,96. A docked bar uses the full rectangle.
  if (bar_->IsFloating()) InflateRect(out, -4, -4);
}

LRESULT CLayoutDialogBar::OnInitDialogMsg(WPARAM, LPARAM) {
  // Default runs the bar's normal dialog initialisation before InitLayout builds on it. Its result
  // is returned unchanged, since it tells the system whether to set the default focus.
  const LRESULT r = Default();
  InitLayout();
  return r;
}

void CLayoutDialogBar::OnSize(UINT nType, int cx, int cy) {
  CDialogBar::OnSize(nType, cx, cy);
  if (cx == 0 && cy == 0) return;
  m_layout.UpdateLayout();
  LayoutRepositionBars(this);
}

// The bar adds no limits from its layout tree; the base class's answer stands.
void CLayoutDialogBar::OnGetMinMaxInfo(MINMAXINFO* mmi) { CDialogBar::OnGetMinMaxInfo(mmi); }

BOOL CLayoutDialogBar::OnEraseBkgnd(CDC* pDC) {
  m_layout.EraseBackground(pDC);
  return TRUE;
}

void CLayoutDialogBar::OnDestroy() {
  m_layout.ReleaseRoot();
  CDialogBar::OnDestroy();
}

// ---- Form view.

BEGIN_MESSAGE_MAP(CLayoutFormView, CFormView)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CLayoutFormView::CLayoutFormView(UINT nIDTemplate, LPCWSTR section) : CFormView(nIDTemplate) {
  if (section) m_layout.m_section = section;
}

void CLayoutFormView::OnSize(UINT nType, int cx, int cy) {
  CFormView::OnSize(nType, cx, cy);
  if (cx == 0 && cy == 0) return;
  // The scroll range is kept equal to the client size, so the form view never needs scroll bars
  // and the layout adapts the controls to the visible area instead.
  SetScrollSizes(MM_TEXT, CSize(cx, cy));
  m_layout.UpdateLayout();
}

void CLayoutFormView::OnGetMinMaxInfo(MINMAXINFO* mmi) {
  CFormView::OnGetMinMaxInfo(mmi);
  // The user resizes the frame, not the view, so everything between the frame's outer edge and the
  // view's client area counts as non-client. A frame of 800 by 600 around a view of 780 by 500
  // adds 20 by 100 to the tree's minimum. Without a frame the view measures itself.
  CWnd* frame = GetParentFrame();
  LayoutApplyMinMax(m_layout, LayoutNonClient(frame ? frame->GetSafeHwnd() : m_hWnd, m_hWnd), mmi);
}

BOOL CLayoutFormView::OnEraseBkgnd(CDC* pDC) {
  m_layout.EraseBackground(pDC);
  DrawSizeGrip(this, pDC);
  return TRUE;
}

// ---- Property page.

IMPLEMENT_DYNAMIC(CLayoutPropertyPage, CUpdatingPropertyPage)

BEGIN_MESSAGE_MAP(CLayoutPropertyPage, CUpdatingPropertyPage)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_WINDOWPOSCHANGING()
  ON_WM_ERASEBKGND()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CLayoutPropertyPage::CLayoutPropertyPage(UINT nIDTemplate, UINT nIDCaption)
    : CUpdatingPropertyPage(nIDTemplate, nIDCaption) {}

CLayoutPropertyPage::CLayoutPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption)
    : CUpdatingPropertyPage(lpszTemplateName, nIDCaption) {}

BOOL CLayoutPropertyPage::OnInitDialog() {
  CUpdatingPropertyPage::OnInitDialog();
  m_layout.UpdateLayout();
  CPropertySheet* sheet = GetParentSheet();
  // In a wizard the page is locked from here on: OnWindowPosChanging refuses moves and sizes, and
  // only MoveLocked and OnSetActive lift the lock for a moment.
  if (sheet && sheet->IsWizard()) m_locked = true;
  return TRUE;
}

// MoveWindow sends WM_WINDOWPOSCHANGING before it returns, so the lock has to be off during the
// call. The earlier state is restored rather than forced on, so a page that was not locked stays
// that way.
void CLayoutPropertyPage::MoveLocked(const RECT& r) {
  const bool was = m_locked;
  m_locked = false;
  MoveWindow(&r);
  m_locked = was;
}

BOOL CLayoutPropertyPage::OnSetActive() {
  CPropertySheet* sheet = GetParentSheet();
  // The cast gives null under any other kind of sheet, and the page then stays where the platform
  // put it. PageRect is likewise ignored while empty.
  auto* layoutSheet = dynamic_cast<CLayoutPropertySheet*>(sheet);
  // A page made on its first activation goes where the sheet's layout puts pages (below a
  // header band, say), not where the platform would.
  const bool placed = layoutSheet && !IsRectEmpty(&layoutSheet->PageRect());
  if (sheet && sheet->IsWizard()) {
    if (placed) {
      m_locked = false;
      MoveWindow(&layoutSheet->PageRect());
    }
    // The lock is set even if no rectangle was available, so a wizard page always leaves
    // activation locked.
    m_locked = true;
  } else if (placed) {
    MoveWindow(&layoutSheet->PageRect());
  }
  // A move that keeps the size sends no WM_SIZE, so the layout is refreshed here explicitly,
  // before the base class activates the page.
  m_layout.UpdateLayout();
  return CUpdatingPropertyPage::OnSetActive();
}

void CLayoutPropertyPage::OnSize(UINT nType, int cx, int cy) {
  CUpdatingPropertyPage::OnSize(nType, cx, cy);
  if (cx != 0 || cy != 0) m_layout.UpdateLayout();
}

void CLayoutPropertyPage::OnGetMinMaxInfo(MINMAXINFO* mmi) {
  CUpdatingPropertyPage::OnGetMinMaxInfo(mmi);
  LayoutApplyMinMax(m_layout, LayoutNonClient(m_hWnd, m_hWnd), mmi);
}

void CLayoutPropertyPage::OnWindowPosChanging(WINDOWPOS* pos) {
  if (m_locked) {
    pos->flags |= SWP_NOSIZE | SWP_NOMOVE;
    // The position itself stays too, for a window manager that reads it back regardless.
    RECT r{};
    GetWindowRect(&r);
    // A child's WINDOWPOS is relative to its parent's client area, while GetWindowRect returns
    // screen coordinates, hence the conversion before the fields are filled.
    if (CWnd* parent = GetParent()) parent->ScreenToClient(&r);
    pos->x = r.left;
    pos->y = r.top;
    pos->cx = r.right - r.left;
    pos->cy = r.bottom - r.top;
  }
  CUpdatingPropertyPage::OnWindowPosChanging(pos);
}

BOOL CLayoutPropertyPage::OnEraseBkgnd(CDC* pDC) {
  CUpdatingPropertyPage::OnEraseBkgnd(pDC);
  // The base class does the painting, but its result is replaced by TRUE so that Windows does not
  // erase again.
  return TRUE;
}

void CLayoutPropertyPage::OnDestroy() {
  m_layout.ReleaseRoot();
  CUpdatingPropertyPage::OnDestroy();
}

// ---- Property sheet.

IMPLEMENT_DYNAMIC(CLayoutPropertySheet, CUpdatingPropertySheet)

BEGIN_MESSAGE_MAP(CLayoutPropertySheet, CUpdatingPropertySheet)
  ON_WM_CREATE()
  ON_WM_WINDOWPOSCHANGED()
  ON_MESSAGE(WM_INITDIALOG, OnInitDialogMsg)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_ERASEBKGND()
  ON_WM_NCHITTEST()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CLayoutPropertySheet::CLayoutPropertySheet(LPCWSTR caption, CWnd* pParent, UINT firstPage, LPCWSTR section,
                                           bool sizeGrip)
    : CUpdatingPropertySheet(caption, pParent, firstPage), m_sizeGrip(sizeGrip) {
  if (section) m_layout.m_section = section;
}

int CLayoutPropertySheet::OnCreate(LPCREATESTRUCT cs) {
  // Returning -1 from WM_CREATE makes the window's creation fail, so a failure in the base class
  // is passed on.
  if (CUpdatingPropertySheet::OnCreate(cs) == -1) return -1;
  ModifyStyle(0, WS_SYSMENU | WS_THICKFRAME, SWP_FRAMECHANGED);
  return 0;
}

LRESULT CLayoutPropertySheet::OnInitDialogMsg(WPARAM, LPARAM) {
  // The native sheet initialises itself first, because OnInitDialog looks up its tab control,
  // separator and buttons. The native result is returned, not the one from OnInitDialog.
  const LRESULT r = Default();
  OnInitDialog();
  return r;
}

BOOL CLayoutPropertySheet::OnInitDialog() {
  const bool wizard = IsWizard();
  // This size later serves as the smallest the user may drag to, so it is taken before a saved
  // placement can change the window.
  GetWindowRect(&m_initialRect);
  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 0);
  HWND tab = ::GetDlgItem(m_hWnd, IDC_PROPSHEET_TAB);
  if (tab) {
    m_tabItem = m_layout.NewItem(tab);
  } else {
    // Without a tab control the page area is an elastic space at least as large as the page.
    RECT page{};
    // With no active page, or one without a window yet, the rectangle stays zero and the space
    // gets a minimum of 0 by 0.
    if (CPropertyPage* active = GetActivePage(); active && active->m_hWnd) ::GetWindowRect(active->m_hWnd, &page);
    m_tabItem = m_layout.NewItem(nullptr, 0, 0, 0, page.right - page.left, page.bottom - page.top);
  }
  // The sheet keeps m_tabItem as well, because LayoutPage reads this item's position to place the
  // pages.
  AddPageArea(root, m_tabItem);
  if (wizard) {
    // A wizard hides the tab control but keeps it in the tree, where its rectangle still marks out
    // the page area.
    if (tab) ::ShowWindow(tab, SW_HIDE);
    if (HWND line = ::GetDlgItem(m_hWnd, IDC_PROPSHEET_SEPARATOR)) root.AddItem(m_layout.NewItem(line, FixedHeight));
  }
  // A modeless sheet with tabs gets no button row; a wizard gets one in either case.
  if (wizard || !(m_psh.dwFlags & PSH_MODELESS)) {
    CLayoutMgr::PaneRef row = m_layout.NewPane(0, FixedHeight, wizard ? 0 : 5, 0, 0);
    AddButtons(row);
    if (!row.Get()->Children().empty()) root.AddPane(row, FixedHeight);
  }
  if (m_sizeGrip) root.AddItem(m_layout.NewSpace(1, m_sizeGripHeight));
  if (!m_layout.m_section.IsEmpty()) m_layout.LoadWindowPlacement(m_layout.m_section);
  // This call is needed even if the size has not changed. A WM_SIZE that came before the root
  // existed was recorded in m_lastSize without a layout, and OnSize ignores a repeat of it.
  LayoutPage();
  RECT r{};
  GetWindowRect(&r);
  if (HWND parent = ::GetParent(m_hWnd); parent && (GetStyle() & WS_CHILD)) ScreenToClient(&r);
  MoveWindow(&r);
  return TRUE;
}

void CLayoutPropertySheet::AddPageArea(CLayoutMgr::PaneRef root, CLayoutMgr::CPaneBase tabItem) { root.AddItem(tabItem); }

void CLayoutPropertySheet::AddButtons(CLayoutMgr::PaneRef row) {
  const bool wizard = IsWizard();
  row.AddItem(m_layout.NewFiller(0));
  // Buttons enter the row in the order of this table, and those the sheet does not have are
  // skipped.
  static constexpr int kButtons[] = {IDC_PROPSHEET_BACK, IDC_PROPSHEET_NEXT, IDC_PROPSHEET_FINISH, IDOK,
                                     IDCANCEL, IDC_PROPSHEET_APPLYNOW, IDHELP};
  // Suppresses the gap before the first button added. In a wizard that has just Back, Next and
  // Cancel, Back and Next get no gap and Cancel gets 12 pixels.
  bool first = true;
  for (int id : kButtons) {
    // Finish has a place of its own only with PSH_WIZARDHASFINISH. Otherwise LayoutPage puts it on
    // top of Next.
    if (id == IDC_PROPSHEET_FINISH && wizard && !(m_psh.dwFlags & PSH_WIZARDHASFINISH)) continue;
    HWND button = ::GetDlgItem(m_hWnd, id);
    if (!button) continue;
    // The Help and Apply controls can exist although the sheet's flags rule them out, so finding
    // the window is not enough.
    if (id == IDHELP && !(m_psh.dwFlags & PSH_HASHELP)) continue;
    if (id == IDC_PROPSHEET_APPLYNOW && (m_psh.dwFlags & PSH_NOAPPLYNOW)) continue;
    // Back and Next stand together; every other button keeps 12 pixels from its neighbour.
    if (wizard && !first && id != IDC_PROPSHEET_NEXT) row.AddItem(m_layout.NewSpace(0, 12));
    ::ShowWindow(button, SW_SHOW);
    row.AddItem(m_layout.NewItem(button, FixedWidth | FixedHeight));
    first = false;
  }
}

void CLayoutPropertySheet::LayoutPage() {
  // WM_SIZE can arrive before OnInitDialog has built the tree, and there is nothing to lay out
  // then.
  if (!m_layout.Root()) return;
  const bool wizard = IsWizard();
  m_layout.UpdateLayout();
  if (wizard && !(m_psh.dwFlags & PSH_WIZARDHASFINISH)) {
    HWND next = ::GetDlgItem(m_hWnd, IDC_PROPSHEET_NEXT), finish = ::GetDlgItem(m_hWnd, IDC_PROPSHEET_FINISH);
    if (next && finish) {
      // Next and Finish share one place, as a wizard without PSH_WIZARDHASFINISH shows one or the
      // other. Finish is not in the tree, so it must be moved after every layout.
      const RECT r = m_layout.Surface().ControlRect(next);
      ::MoveWindow(finish, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
  }
  if (m_sizeGrip) LayoutRepositionBars(this);
  auto* tabItem = dynamic_cast<CLayoutMgr::PaneItem*>(m_tabItem.get());
  // A real tab control is measured directly; the elastic space has no window and gives its last
  // cell instead.
  RECT page = tabItem && tabItem->Window() ? m_layout.Surface().ControlRect(tabItem->Window()) : m_tabItem->LastCell();
  // A wizard page takes the whole rectangle, extended 5 pixels at the bottom. A tabbed page is
  // reduced to the area inside the tabs.
  if (wizard)
    page.bottom += 5;
  else if (tabItem && tabItem->Window())
    page = m_layout.Surface().TabDisplayArea(tabItem->Window(), page);
  // Kept for pages activated later, which fetch it through PageRect in OnSetActive.
  m_pageRect = page;
  if (CPropertyPage* active = GetActivePage(); active && active->m_hWnd) {
    // A layout page in a wizard is locked and would ignore a plain MoveWindow, so it is moved
    // through MoveLocked.
    if (auto* layoutPage = dynamic_cast<CLayoutPropertyPage*>(active); wizard && layoutPage)
      layoutPage->MoveLocked(page);
    else
      active->MoveWindow(&page);
  }
  if (IsWindowVisible()) {
    RedrawWindow();
    if (!wizard && tabItem && tabItem->Window())
      ::RedrawWindow(tabItem->Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  }
}

void CLayoutPropertySheet::OnSize(UINT nType, int cx, int cy) {
  CUpdatingPropertySheet::OnSize(nType, cx, cy);
  if (cx == 0 && cy == 0) return;
  // LayoutPage repaints the whole sheet, so a message that repeats the last size is dropped.
  if (cx == m_lastSize.cx && cy == m_lastSize.cy) return;
  m_lastSize = SIZE{cx, cy};
  LayoutPage();
}

void CLayoutPropertySheet::OnGetMinMaxInfo(MINMAXINFO* mmi) {
  CUpdatingPropertySheet::OnGetMinMaxInfo(mmi);
  if (!m_layout.Root()) return;
  // The page area is at least as large as every page wants.
  int minW = 0, minH = 0;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = GetPage(i);
    if (!page || !page->m_hWnd) continue;
    // Each page is asked with a fresh copy whose minimum is zero, so one page's answer does not
    // leak into the next. Pages of 300 by 200 and 250 by 260 give 300 by 260. Pages without a
    // window are skipped and count once they have been created.
    MINMAXINFO pm = *mmi;
    pm.ptMinTrackSize = POINT{0, 0};
    page->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&pm));
    minW = std::max<int>(minW, pm.ptMinTrackSize.x);
    minH = std::max<int>(minH, pm.ptMinTrackSize.y);
  }
  // Storing the pages' needs in the tab item lets the MinTrackSize call below include them in the
  // tree's total.
  if (auto* tabItem = dynamic_cast<CLayoutMgr::PaneItem*>(m_tabItem.get())) tabItem->SetMinSize(minW, minH);
  SIZE nonClient = LayoutNonClient(m_hWnd, m_hWnd);
  if (!IsWizard()) {
    if (HWND tab = ::GetDlgItem(m_hWnd, IDC_PROPSHEET_TAB)) {
      // The item's minimum is that of a page, so the tab control's own margins are added to the
      // frame. The rectangle holds margin widths, not coordinates: 4 left, 4 right, 24 top and 4
      // bottom add 8 by 28.
      const RECT f = m_layout.Surface().TabFrame(tab);
      nonClient.cx += f.left + f.right;
      nonClient.cy += f.top + f.bottom;
    }
  }
  SIZE min{};
  m_layout.MinTrackSize(nonClient, &min);
  // The sheet never shrinks below the size it first had: a tree minimum of 380 with an initial
  // width of 400 gives 400.
  mmi->ptMinTrackSize.x = std::max<LONG>(min.cx, m_initialRect.right - m_initialRect.left);
  mmi->ptMinTrackSize.y = std::max<LONG>(min.cy, m_initialRect.bottom - m_initialRect.top);
  // Dragging is limited to the maximised size; the tree's own maximum is not consulted here.
  mmi->ptMaxTrackSize = mmi->ptMaxSize;
}

BOOL CLayoutPropertySheet::OnEraseBkgnd(CDC* pDC) {
  m_layout.EraseBackground(pDC);
  if (m_sizeGrip) DrawSizeGrip(this, pDC);
  return TRUE;
}

LRESULT CLayoutPropertySheet::OnNcHitTest(CPoint point) {
  const LRESULT hit = CUpdatingPropertySheet::OnNcHitTest(point);
  return m_sizeGrip ? LayoutGripHitTest(m_hWnd, point, hit) : hit;
}

void CLayoutPropertySheet::OnWindowPosChanged(WINDOWPOS* pos) {
  CUpdatingPropertySheet::OnWindowPosChanged(pos);
  m_layout.WindowPosChanged(pos);
}

void CLayoutPropertySheet::OnDestroy() {
  if (!m_layout.m_section.IsEmpty()) m_layout.SaveWindowPlacement(m_layout.m_section);
  // The sheet's own reference to the tab item is dropped before the tree it belongs to.
  m_tabItem.Release();
  m_layout.ReleaseRoot();
  CUpdatingPropertySheet::OnDestroy();
}

// ---- Separator.

BEGIN_MESSAGE_MAP(CSeparator, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CSeparator::OnPaint() {
  // Draws an etched line from a dark and a light line side by side, then the caption over it.
  // CPaintDC also validates the update region, without which WM_PAINT would keep coming.
  CPaintDC dc(this);
  RECT r{};
  GetClientRect(&r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  // A control taller than it is wide becomes a vertical line and its text is not drawn. At 10
  // pixels wide the shadow falls at x 4 and the highlight at x 5.
  if (h > w) {
    const int x = r.left + w / 2 - 1;
    dc.FillSolidRect(x, r.top, 1, h, shadow);
    dc.FillSolidRect(x + 1, r.top, 1, h, light);
    return;
  }
  const int y = r.top + h / 2 - 1;
  dc.FillSolidRect(r.left, y, w, 1, shadow);
  dc.FillSolidRect(r.left, y + 1, w, 1, light);
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  const DWORD style = GetStyle();
  UINT format = DT_SINGLELINE | DT_VCENTER;
  // Without this flag DrawText takes an ampersand as the mark of an underlined shortcut letter.
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  CString padded;
  // The blanks leave a gap between the text and the line. Left-aligned text gets them on its right
  // side alone, so it starts flush with the edge.
  if ((style & SS_TYPEMASK) == SS_CENTER) {
    padded = CString(u"  ") + text + u"  ";
    format |= DT_CENTER;
  } else if ((style & SS_TYPEMASK) == SS_RIGHT) {
    padded = CString(u"  ") + text + u"  ";
    format |= DT_RIGHT;
  } else {
    padded = text + u"  ";
    format |= DT_LEFT;
  }
  CFont* font = GetFont();
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(GetSysColor(COLOR_BTNFACE));
  dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
  // Only the text's own extent covers the line.
  RECT tr = r;
  // The font must already be selected here, or the extent would be that of another font.
  const CSize extent = dc.GetTextExtent(padded);
  // In a control 200 pixels wide, centred text of 60 pixels starts at 70 and ends at 130, and the
  // line stays visible on both sides.
  if (format & DT_CENTER) {
    tr.left = r.left + (w - extent.cx) / 2;
  } else if (format & DT_RIGHT) {
    tr.left = r.right - extent.cx;
  }
  // Text wider than the control is cut off at its right edge.
  tr.right = std::min<LONG>(r.right, tr.left + extent.cx);
  dc.FillSolidRect(&tr, GetSysColor(COLOR_BTNFACE));
  // The rectangle already carries the alignment, so the centre and right flags are removed before
  // drawing.
  dc.DrawText(padded, &tr, (format & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT);
  // The original font goes back before the paint DC is released, so the control's font is not left
  // selected in it.
  if (old) dc.SelectObject(old);
}

BOOL CSeparator::OnEraseBkgnd(CDC* pDC) {
  RECT r{};
  GetClientRect(&r);
  pDC->FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

// ---- Visual styles.

namespace {
using ThemeDllGetVersion = HRESULT (*)(void* info);
// Has the layout of the DLLVERSIONINFO structure that DllGetVersion fills in. The caller must set
// cbSize first, as the function uses it to recognise the structure.
struct ThemeDllVersionInfo {
  DWORD cbSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
};
}  // namespace

// Loads UxTheme only if the common controls in use are newer than version 5: with 5.82 it is not
// loaded, with 6.0 it is. Which one LoadLibrary finds depends on the application's manifest.
ThemeLibrary::ThemeLibrary() {
  HMODULE comctl = LoadLibraryW(u"comctl32.dll");
  if (!comctl) return;
  if (auto get = reinterpret_cast<ThemeDllGetVersion>(GetProcAddress(comctl, "DllGetVersion"))) {
    ThemeDllVersionInfo info{sizeof(ThemeDllVersionInfo), 0, 0, 0, 0};
    if (SUCCEEDED(get(&info)) && info.dwMajorVersion > 5) uxtheme_ = LoadLibraryW(u"UxTheme.dll");
  }
  // The common controls were needed just for the version query, so this reference is returned
  // whether or not UxTheme was loaded.
  FreeLibrary(comctl);
}

ThemeLibrary::~ThemeLibrary() {
  if (uxtheme_) FreeLibrary(uxtheme_);
}

// The library is created on the first call and shared by all callers; the language makes this
// initialisation thread-safe and destroys the object at program exit.
ThemeLibrary& ThemeLibrary::Instance() {
  static ThemeLibrary library;
  return library;
}

// Nothing is cached: the entry is looked up on every call, and a missing library or a missing
// function both give null.
FARPROC ThemeLibrary::Find(const char* name) const { return uxtheme_ ? GetProcAddress(uxtheme_, name) : nullptr; }

// The macro's name argument is also the exported name looked up. Both paths return from the
// enclosing method, so nothing placed after it would run. The cast is unchecked, so Sig must match
// the real function's signature exactly.
#define THEME_CALL(name, fail, Sig, ...)                               \
  do {                                                                 \
    if (auto fn = reinterpret_cast<Sig>(Find(#name))) return fn(__VA_ARGS__); \
    return fail;                                                       \
  } while (0)

HTHEME ThemeLibrary::OpenThemeData(HWND h, LPCWSTR classList) {
  THEME_CALL(OpenThemeData, nullptr, HTHEME (*)(HWND, LPCWSTR), h, classList);
}
// Without the library the drawing and query calls return E_FAIL, which callers can treat like any
// failed theme call, as DrawSizeGrip does.
HRESULT ThemeLibrary::CloseThemeData(HTHEME theme) { THEME_CALL(CloseThemeData, E_FAIL, HRESULT (*)(HTHEME), theme); }
HRESULT ThemeLibrary::DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip) {
  THEME_CALL(DrawThemeBackground, E_FAIL, HRESULT (*)(HTHEME, HDC, int, int, const RECT*, const RECT*), theme, dc, part,
             state, rect, clip);
}
HRESULT ThemeLibrary::DrawThemeText(HTHEME theme, HDC dc, int part, int state, LPCWSTR text, int count, DWORD flags,
                                    DWORD flags2, const RECT* rect) {
  THEME_CALL(DrawThemeText, E_FAIL, HRESULT (*)(HTHEME, HDC, int, int, LPCWSTR, int, DWORD, DWORD, const RECT*), theme,
             dc, part, state, text, count, flags, flags2, rect);
}
HRESULT ThemeLibrary::GetThemeBackgroundContentRect(HTHEME theme, HDC dc, int part, int state, const RECT* bounds,
                                                    RECT* content) {
  THEME_CALL(GetThemeBackgroundContentRect, E_FAIL, HRESULT (*)(HTHEME, HDC, int, int, const RECT*, RECT*), theme, dc,
             part, state, bounds, content);
}
HRESULT ThemeLibrary::GetThemeInt(HTHEME theme, int part, int state, int prop, int* value) {
  THEME_CALL(GetThemeInt, E_FAIL, HRESULT (*)(HTHEME, int, int, int, int*), theme, part, state, prop, value);
}
HRESULT ThemeLibrary::GetThemeColor(HTHEME theme, int part, int state, int prop, COLORREF* color) {
  THEME_CALL(GetThemeColor, E_FAIL, HRESULT (*)(HTHEME, int, int, int, COLORREF*), theme, part, state, prop, color);
}
// FALSE without the library sends callers down their unthemed path with no separate test for it.
BOOL ThemeLibrary::IsAppThemed() { THEME_CALL(IsAppThemed, FALSE, BOOL (*)()); }
BOOL ThemeLibrary::IsThemeActive() { THEME_CALL(IsThemeActive, FALSE, BOOL (*)()); }
BOOL ThemeLibrary::IsThemeBackgroundPartiallyTransparent(HTHEME theme, int part, int state) {
  THEME_CALL(IsThemeBackgroundPartiallyTransparent, FALSE, BOOL (*)(HTHEME, int, int), theme, part, state);
}

#undef THEME_CALL

// The region argument is ignored and the whole window rectangle is drawn. A false result means the
// themed border was not drawn, so the caller can use another one.
bool ThemeLibrary::DrawThemedBorder(HWND h, HRGN) {
  if (!IsAppThemed() || !IsThemeActive()) return false;
  Theme theme(h, u"EDIT");
  if (!theme) return false;
  RECT r{};
  ::GetWindowRect(h, &r);
  // A window DC has its origin at the window's top left corner, frame included, so the screen
  // rectangle is moved to 0,0.
  OffsetRect(&r, -r.left, -r.top);
  const win32::ScopedGetDC dc(h, ::GetWindowDC(h));
  return SUCCEEDED(DrawThemeBackground(theme.get(), dc.get(), 0, 0, &r, nullptr));
}

// The handle may be null, without the library or when the class list has no theme data, so users
// test the object before drawing with it.
ThemeLibrary::Theme::Theme(HWND h, LPCWSTR classList) : theme_(Instance().OpenThemeData(h, classList)) {}

// Closes the handle when the object leaves scope, so early returns such as the one in DrawSizeGrip
// do not leak it.
ThemeLibrary::Theme::~Theme() {
  if (theme_) Instance().CloseThemeData(theme_);
}
