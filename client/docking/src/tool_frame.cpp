// The tool frame and the frame-facing part of its caption bar.
#include "docking/tool_frame.h"

#include <algorithm>

#include "docking/dock_frame.h"
#include "docking/dock_messages.h"
#include "docking/dock_theme.h"
#include "docking/float_frame.h"
#include "docking/toolbar_ex.h"
#include "win32/sysmetrics.h"

// ---- CToolCap

void CountBorderInsets(DWORD flags, RECT& rect) {
  // The rectangle holds four border widths, not positions, which is why right and bottom grow as
  // well. A call adds to what is there, so SetBorders can sum the outer and inner edges.
  const CRect sides = EdgeBorderSizes(flags);
  rect.left += sides.left;
  rect.top += sides.top;
  rect.right += sides.right;
  rect.bottom += sides.bottom;
}

// A bar that carries toolbars and other child windows in rows. The Add methods record each place
// in m_items, in coordinates of the bar; RecalcLayout fits the windows to the present width,
// OnPaint draws row lines and separators from the same records, and GetHeight reads the last one.
// Items marked as owned are destroyed and deleted by the bar; the others belong to whoever added
// them.
IMPLEMENT_DYNAMIC(CToolCap, CControlBar)

BEGIN_MESSAGE_MAP(CToolCap, CControlBar)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_THEMECHANGED, OnThemeChanged)
END_MESSAGE_MAP()

CToolCap::~CToolCap() {
  // Done while the object is still a CToolCap, so that OnDestroy runs and RemoveAll frees the
  // owned items.
  if (m_hWnd) DestroyWindow();
  m_theme.Close();
}

BOOL CToolCap::Create(CWnd* parent, UINT id) {
  if (!CWnd::Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                    CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  // The alignment is what makes the framework's bar layout give this window a strip along the top
  // of its frame.
  SetBarStyle(CBRS_ALIGN_TOP);
  SetWindowText(u"The ToolCap");
  return TRUE;
}

void CToolCap::SetBorders(DWORD outer, DWORD inner) {
  m_dwOuter = outer;
  m_dwInner = inner;
  // Starting from zero lets a second call replace the borders. Items already added keep their
  // places, so borders are set before the first AddWindow.
  m_insets.SetRect(0, 0, 0, 0);
  CountBorderInsets(outer, m_insets);
  CountBorderInsets(inner, m_insets);
}

void CToolCap::AddWindow(CWnd* window, int width, int height, DWORD flags, int margin, BOOL owned) {
  if (!window || !window->m_hWnd) return;
  const size_t n = m_items.size();
  WININFO item;
  window->SetParent(this);
  item.window = window;
  item.width = width;
  item.owned = owned;
  item.height = (flags & kRightAlign) ? height : height + 2 * margin;
  if (n == 0) {
    item.y = m_insets.top;
    flags |= kNewRow | kNoSeparator;
  } else if (flags & kNewRow) {
    // The 2 extra pixels hold the row lines of OnPaint. A row at y = 2 that is 24 high has them at
    // 26 and 27, and the next row begins at 28.
    item.y = m_items[n - 1].y + m_items[n - 1].height + 2;
    flags |= kNoSeparator;
  } else {
    item.y = m_items[n - 1].y;
  }
  item.flags = flags;
  if (!(flags & kNewRow)) {
    // The row takes the height of its tallest item.
    size_t start = n - 1;
    while (start > 0 && !(m_items[start].flags & kNewRow)) --start;
    // The common height goes back into the whole row, because the next row and GetHeight look only
    // at the last item.
    int rowHeight = item.height;
    for (size_t i = start; i < n; ++i) rowHeight = std::max(rowHeight, m_items[i].height);
    for (size_t i = start; i < n; ++i) m_items[i].height = rowHeight;
    item.height = rowHeight;
  }
  item.x = (flags & kNewRow) ? m_insets.left : m_items[n - 1].x + m_items[n - 1].width;
  // Room for the separator: after an item at x = 4 that is 100 wide, this one gets x = 110 and its
  // window starts at 111.
  if (!(flags & kNoSeparator)) item.x += 6;
  m_items.push_back(item);

  if (flags & kRightAlign) {
    CRect client;
    GetClientRect(&client);
    window->SetWindowPos(nullptr, client.Width() - width - 4, item.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    window->SetWindowPos(nullptr, item.x + 1, item.y + margin, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetWindowPos(nullptr, 0, 0, 1000, GetHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

void CToolCap::AddCtrl(CWnd* window, DWORD flags) {
  if (!window || !window->m_hWnd) return;
  CRect r;
  window->GetWindowRect(&r);
  // The window's present size is taken as it is, so it must have been sized before. Its margin of
  // 1 makes the row item 2 pixels higher than the window.
  AddWindow(window, r.Width(), r.Height(), flags, 1, FALSE);
  window->ShowWindow(SW_SHOW);
}

void CToolCap::AddCtrlPadded(CWnd* window, DWORD flags) {
  if (!window || !window->m_hWnd) return;
  CRect r;
  window->GetWindowRect(&r);
  AddWindow(window, r.Width(), r.Height(), flags, 2, FALSE);
  window->ShowWindow(SW_SHOW);
}

// Sends the button size back to the toolbar and reads what the control made of it; the height is
// in the high word. The width and height returned are the larger of the MFC layout and the
// control's own maximum.
CSize CToolCap::MeasureToolBar(CToolBar* toolbar, int* buttonHeight) {
  const LRESULT size = toolbar->SendMessage(TB_GETBUTTONSIZE);
  toolbar->SendMessage(TB_SETBUTTONSIZE, 0, size);
  const LRESULT again = toolbar->SendMessage(TB_GETBUTTONSIZE);
  *buttonHeight = HIWORD(again);
  const CSize fixed = toolbar->CalcFixedLayout(FALSE, TRUE);
  SIZE max{0, 0};
  toolbar->SendMessage(TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&max));
  return CSize(std::max<LONG>(fixed.cx, max.cx), std::max<LONG>(fixed.cy, max.cy));
}

void CToolCap::AddToolBar(CToolBar* toolbar, DWORD flags) {
  if (!toolbar || !toolbar->m_hWnd) return;
  int buttonHeight = 0;
  const CSize size = MeasureToolBar(toolbar, &buttonHeight);
  AddWindow(toolbar, size.cx, buttonHeight, flags, 1, FALSE);
  toolbar->ShowWindow(SW_SHOW);
}

CToolBar* CToolCap::CreateToolBar(UINT toolbarId, DWORD flags, int dropDownButton, const std::vector<CString>& texts) {
  auto* toolbar = new CToolBarEx;
  const BOOL withText = !texts.empty() && !(flags & kNoListText);
  if (!toolbar->LoadImages(toolbarId, this, 0, 0, 0, 0, 16, 16, withText, FALSE)) {
    // Until AddWindow takes it over, the toolbar belongs to this method.
    delete toolbar;
    return nullptr;
  }
  toolbar->ModifyStyle(0, WS_CLIPCHILDREN);
  // Counts from 1, and 0 means no drop-down: 3 marks the button at index 2. Numbers past the last
  // button are ignored.
  if (dropDownButton > 0 && dropDownButton <= toolbar->GetCount()) {
    // A mask of 0 replaces the toolbar's whole set of extended styles.
    toolbar->SendMessage(TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    UINT id = 0, style = 0;
    int image = 0;
    toolbar->GetButtonInfo(dropDownButton - 1, id, style, image);
    toolbar->SetButtonInfo(dropDownButton - 1, id, style | TBSTYLE_DROPDOWN, image);
  }
  toolbar->ShowWindow(SW_SHOW);
  for (size_t i = 0; i < texts.size() && static_cast<int>(i) < toolbar->GetCount(); ++i)
    toolbar->SetButtonText(static_cast<int>(i), texts[i]);
  int buttonHeight = 0;
  MeasureToolBar(toolbar, &buttonHeight);
  // The width is taken after the texts and the arrow, since both widen the buttons. TRUE makes the
  // bar the owner, so the returned pointer is good until RemoveWindow or RemoveAll.
  AddWindow(toolbar, toolbar->CalcFixedLayout(FALSE, TRUE).cx, buttonHeight, flags, 1, TRUE);
  return toolbar;
}

void CToolCap::RemoveWindow(UINT controlId) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (!it->window || !it->window->m_hWnd || static_cast<UINT>(it->window->GetDlgCtrlID()) != controlId) continue;
    // An item that is not owned is only dropped from the list; its window lives on as a child of
    // the bar.
    if (it->owned) {
      it->window->DestroyWindow();
      delete it->window;
    }
    m_items.erase(it);
    RecalcLayout();
    return;
  }
}

void CToolCap::RemoveAll() {
  // The list is taken first: closing a window may reach the bar again.
  std::vector<WININFO> items;
  items.swap(m_items);
  for (const WININFO& item : items) {
    if (!item.owned || !item.window) continue;
    // WM_CLOSE lets the window end in its own way, and DestroyWindow follows for one that ignores
    // it. The object is read and deleted afterwards, so an owned window must not delete itself
    // when it closes.
    if (item.window->m_hWnd) item.window->SendMessage(WM_CLOSE);
    if (item.window->m_hWnd) item.window->DestroyWindow();
    delete item.window;
  }
  m_dwOuter = m_dwInner = 0;
  m_insets.SetRect(0, 0, 0, 0);
}

// Finds the first toolbar that has the command. The item index and button index are written only
// on success, and either pointer may be null.
CToolBar* CToolCap::FindToolBar(UINT command, int* index, int* button) {
  for (size_t i = 0; i < m_items.size(); ++i) {
    auto* toolbar = dynamic_cast<CToolBar*>(m_items[i].window);
    if (!toolbar || !toolbar->m_hWnd) continue;
    const int b = toolbar->CommandToIndex(command);
    if (b < 0) continue;
    if (index) *index = static_cast<int>(i);
    if (button) *button = b;
    return toolbar;
  }
  return nullptr;
}

void CToolCap::SetButtonInfo(UINT command, UINT style, int image) {
  int button = 0;
  if (CToolBar* toolbar = FindToolBar(command, nullptr, &button)) toolbar->SetButtonInfo(button, command, style, image);
}

int CToolCap::GetButtonRect(UINT command, RECT& rect) {
  int index = -1, button = 0;
  CToolBar* toolbar = FindToolBar(command, &index, &button);
  if (!toolbar) return -1;
  // The rectangle is in the toolbar's client coordinates, not the bar's. The returned item index
  // leads to that window through GetItemWindow; on -1 the rectangle is left alone.
  toolbar->GetItemRect(button, &rect);
  return index;
}

void CToolCap::SetDropDown(UINT command) {
  int index = -1, button = 0;
  CToolBar* toolbar = FindToolBar(command, &index, &button);
  if (!toolbar) return;
  toolbar->SendMessage(TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
  toolbar->SetButtonStyle(button, toolbar->GetButtonStyle(button) | TBSTYLE_DROPDOWN);
  // The arrow makes the button wider, so the toolbar and its recorded width are measured again.
  UpdateToolBarSize(index);
}

int CToolCap::UpdateToolBarSize(int item) {
  if (item < 0 || item >= GetItemCount()) AfxThrowInvalidArgException();
  auto* toolbar = dynamic_cast<CToolBar*>(m_items[item].window);
  if (!toolbar || !toolbar->m_hWnd) return m_items[item].width;
  int buttonHeight = 0;
  const CSize size = MeasureToolBar(toolbar, &buttonHeight);
  toolbar->SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // RecalcLayout widens a window up to this recorded width, so it has to follow the toolbar's new
  // size.
  m_items[item].width = size.cx;
  return size.cx;
}

const CToolCap::WININFO& CToolCap::GetItem(int index) const {
  if (index < 0 || index >= GetItemCount()) AfxThrowInvalidArgException();
  return m_items[index];
}

CWnd* CToolCap::GetItemWindow(int index) const { return GetItem(index).window; }

int CToolCap::GetHeight() const {
  if (m_items.empty()) return 0;
  // Enough because the last item lies in the last row and carries that row's height: y = 28,
  // height 24 and a lower inset of 2 give 54.
  return m_items.back().y + m_items.back().height + m_insets.bottom;
}

int CToolCap::DockWidth() {
  // The dock site comes before the parent. Without a live window the width is 0.
  CWnd* dock = m_pDockSite ? static_cast<CWnd*>(m_pDockSite) : GetParent();
  CRect client(0, 0, 0, 0);
  if (dock && dock->m_hWnd) dock->GetClientRect(&client);
  return client.Width();
}

CRect CToolCap::ItemRect(const WININFO& item) {
  CRect r;
  item.window->GetWindowRect(&r);
  ScreenToClient(&r);
  return r;
}

void CToolCap::RecalcLayout() {
  const int w = DockWidth();
  constexpr UINT kMove = SWP_NOZORDER | SWP_NOACTIVATE;
  for (const WININFO& item : m_items) {
    if (!item.window || !item.window->m_hWnd) continue;
    const CRect r = ItemRect(item);
    // The last pass may have cut this window at the bar's edge. It gets its recorded width back
    // first, so a bar that grows again shows it in full.
    if (r.Width() < item.width) item.window->SetWindowPos(nullptr, 0, 0, item.width, r.Height(), kMove | SWP_NOMOVE);
  }
  for (size_t i = 0; i < m_items.size(); ++i) {
    WININFO& item = m_items[i];
    if (!item.window || !item.window->m_hWnd) continue;
    const CRect r = ItemRect(item);
    if (item.flags & kRightAlign) {
      item.window->SetWindowPos(nullptr, w - m_insets.right - r.Width() - 1, item.y, 0, 0, kMove | SWP_NOSIZE);
    } else if (item.flags & kWrap) {
      auto* bar = dynamic_cast<CControlBar*>(item.window);
      if (!bar) continue;
      // The item is asked how high it becomes in the width left to its right; a CTextWnd wraps its
      // text here and moves its controls.
      const CSize size = bar->CalcDynamicLayout(w - item.x, 0);
      const int shift = size.cy + 2 - item.height;
      for (size_t j = i + 1; j < m_items.size(); ++j) m_items[j].y += shift;
      // Counts down from this item to the one that opened its row without going below index 0. A
      // bar that wraps to 40 makes the row 42 high.
      for (size_t j = i + 1; j-- > 0;) {
        m_items[j].height = size.cy + 2;
        if (m_items[j].flags & kNewRow) break;
      }
      item.window->SetWindowPos(nullptr, 0, 0, size.cx - 5, size.cy, kMove | SWP_NOMOVE);
      for (size_t j = i + 1; j < m_items.size(); ++j) {
        if (!m_items[j].window || !m_items[j].window->m_hWnd) continue;
        const CRect later = ItemRect(m_items[j]);
        m_items[j].window->SetWindowPos(nullptr, later.left, later.top + 1, 0, 0, kMove | SWP_NOSIZE);
      }
    } else if (item.flags & kFullWidth) {
      item.window->SetWindowPos(nullptr, 0, 0, w - 5, r.Height(), kMove | SWP_NOMOVE);
    }
  }
  for (const WININFO& item : m_items) {
    if (!item.window || !item.window->m_hWnd) continue;
    const CRect r = ItemRect(item);
    // Keeps 2 pixels free at the right. With w = 300, a window at 250 that is 80 wide would end at
    // 330 and is cut to 48.
    if (r.right >= w - 2)
      item.window->SetWindowPos(nullptr, 0, 0, std::max<int>(0, w - r.left - 2), r.Height(), kMove | SWP_NOMOVE);
    item.window->InvalidateRect(nullptr, FALSE);
  }
}

CSize CToolCap::CalcFixedLayout(BOOL, BOOL) { return CalcDynamicLayout(0, 0); }

CSize CToolCap::CalcDynamicLayout(int, DWORD) {
  // Must come before GetHeight, since a wrapping item can change the row heights.
  RecalcLayout();
  // As wide as the main dock frame and at least as wide as the own frame: a tool frame of its own,
  // wider than the dock frame or without one, keeps its whole bar (the layout clamps the width to
  // the frame).
  CRect dock(0, 0, 0, 0);
  if (CDockFrame* frame = CDockFrame::GetInstance(); frame && frame->m_hWnd) frame->GetClientRect(&dock);
  return CSize(std::max(dock.Width() + 20, DockWidth()), GetHeight());
}

void CToolCap::OnPaint() {
  CPaintDC dc(this);
  if (ThemeApi::Get().bActive && !m_theme.IsOpen()) m_theme.Open(m_hWnd, u"Toolbar");
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF dark = MixColors(face, ::GetSysColor(COLOR_BTNSHADOW));
  const COLORREF light = MixColors(face, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen darkPen(PS_SOLID, 1, dark), lightPen(PS_SOLID, 1, light);
  CBrush faceBrush(face), darkBrush(dark);

  CRect rect;
  GetClientRect(&rect);
  const BOOL themed = ThemeApi::Get().bActive;
  for (DWORD word : {m_dwOuter, m_dwInner}) {
    DrawEdges(&dc, rect, word, themed);
    // Each border takes its width off the rectangle, so the inner edges lie within the outer ones
    // and the background fills only what is left.
    const CRect sides = EdgeBorderSizes(word);
    rect.DeflateRect(sides.left, sides.top, sides.right, sides.bottom);
  }
  if (m_theme.IsOpen())
    m_theme.DrawBackground(dc.GetSafeHdc(), 0, 0, &rect, nullptr);
  else
    dc.FillRect(&rect, &faceBrush);

  CPen* oldPen = dc.SelectObject(&darkPen);
  for (const WININFO& item : m_items) {
    if (item.flags & kNewRow) {
      CRect row(rect.left, item.y, rect.right, item.y + item.height + ((item.flags & kNoRowLines) ? 2 : 0));
      if (item.flags & kDarkRow) dc.FillRect(&row, &darkBrush);
      if (!(item.flags & kNoRowLines)) {
        dc.SelectObject(&darkPen);
        dc.MoveTo(rect.left, item.y + item.height);
        dc.LineTo(rect.right, item.y + item.height);
        dc.SelectObject(&lightPen);
        dc.MoveTo(rect.left, item.y + item.height + 1);
        dc.LineTo(rect.right, item.y + item.height + 1);
      }
    }
    if (item.flags & kNoSeparator) continue;
    const int top = item.y + 2, bottom = item.y + item.height - 2;
    if (m_theme.IsOpen()) {
      const CRect sep(item.x - 3, top, item.x, bottom);
      m_theme.DrawBackground(dc.GetSafeHdc(), 5, 0, &sep, nullptr);
    } else {
      // Both lines fall into the 6 pixel gap left by AddWindow: for x = 110 they stand at 107 and
      // 108, clear of the item before, which ends at 104.
      dc.SelectObject(&darkPen);
      dc.MoveTo(item.x - 3, top);
      dc.LineTo(item.x - 3, bottom);
      dc.SelectObject(&lightPen);
      dc.MoveTo(item.x - 2, top);
      dc.LineTo(item.x - 2, bottom);
    }
  }
  // The pens are destroyed before the DC, so neither may still be selected at the end.
  dc.SelectObject(oldPen);
}

// OnPaint covers the whole client area, so erasing first would only cause flicker.
BOOL CToolCap::OnEraseBkgnd(CDC*) { return TRUE; }

LRESULT CToolCap::OnThemeChanged(WPARAM, LPARAM) {
  m_theme.Close();
  ThemeApi::UpdateThemeActive();
  return 0;
}

void CToolCap::OnDestroy() {
  // WM_DESTROY comes before the child windows are destroyed, so the owned ones can still be closed
  // properly here.
  RemoveAll();
  CControlBar::OnDestroy();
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
// Both hooks may be empty, so they are tested before each call.
std::function<bool(const CToolFrame*)> CToolFrame::s_isPreviewFrame;

CToolFrame::~CToolFrame() {
  if (m_wndStatusBar.m_hWnd) m_wndStatusBar.DestroyWindow();
  if (m_wndCap.m_hWnd) m_wndCap.DestroyWindow();
}

void CToolFrame::GetCreateRect(RECT& out) { out = RECT{0, 0, 0, 0}; }

BOOL CToolFrame::PreCreateWindow(CREATESTRUCT& cs) {
  // The message map reads the registered message numbers from variables, so they are needed before
  // the window gets its first message.
  DockMessages::EnsureRegistered();
  cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
  return CNewFrameWnd::PreCreateWindow(cs);
}

int CToolFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CNewFrameWnd::OnCreate(cs) == -1) return -1;
  if (!m_wndCap.Create(this, kCaptionBarId)) return -1;
  if (!m_wndStatusBar.CreateEx(this, SBT_TOOLTIPS, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, kStatusBarId)) return -1;
  // Hidden from the start; ShowStatusBar shows it only in mode 1.
  m_wndStatusBar.ShowWindow(SW_HIDE);
  return 0;
}

BOOL CToolFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
  m_nIDHelp = nIDResource;
  CString full;
  if (full.LoadString(nIDResource)) {
    // The title is the part before the first newline: "Viewer\nText" gives "Viewer".
    const int nl = full.Find(u'\n');
    m_strTitle = nl < 0 ? full : full.Left(nl);
  }

  CWnd* parent = pParentWnd;
  CDockFrame* dock = CDockFrame::GetInstance();
  // The mode picks the parent; modes not listed keep the one passed in.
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
  // Moves the rectangle back into the work area without changing its size: with a width of 1920,
  // 1700 to 2100 becomes 1520 to 1920. A window placement counts from the work area's corner,
  // hence widths and not screen positions.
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
    // For a child window the menu argument of CreateEx is its control id, so no menu is loaded.
    if (style & WS_CHILD)
      menu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nIDResource));  // a child's id
    else if (::FindResourceW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)), RT_MENU))
      menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)));
  }
  if (!CreateEx(0, windowClass, m_strTitle, style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr, menu, pContext)) {
    // A window that was created destroys its own menu; after a failure this has to be done here,
    // but not for a child's id, which is no handle.
    if (menu && !(style & WS_CHILD)) ::DestroyMenu(menu);
    return FALSE;
  }
  // From now on PostNcDestroy deletes the object with its window, so the frame must be on the heap
  // and nobody else may delete it.
  m_bDeleteWithWindow = TRUE;

  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = rect;
  SetWindowPlacement(&placement);
  if (m_nMode == 1 || (m_nMode >= 4 && m_nMode <= 7)) m_hMenuDefault = ::GetMenu(m_hWnd);
  if (::FindResourceW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)), RT_ACCELERATOR))
    m_hAccelTable = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)));
  // With a context, the initial update is left to the caller, who goes through InitialUpdateFrame.
  if (!pContext) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  return TRUE;
}

void CToolFrame::PostNcDestroy() {
  // The event is a member, so it is set before the object goes. Nothing may touch the frame after
  // the delete.
  if (m_batchDone) m_batchDone->Set();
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
  // CFrameWnd can rewrite m_rectBorder, for instance when border space is negotiated, and the
  // extra border then has to be added again. With an extra of 2, a left border reset to 10 becomes
  // 12; that is remembered in m_rectApplied, so the next call adds nothing.
  if (m_rectBorder.left == m_rectApplied.left && m_rectBorder.right == m_rectApplied.right) return;
  m_rectBorder.left += m_rectExtra.left;
  m_rectBorder.top += m_rectExtra.top;
  m_rectBorder.right += m_rectExtra.right;
  m_rectBorder.bottom += m_rectExtra.bottom;
  m_rectApplied = m_rectBorder;
}

void CToolFrame::RecalcLayout(BOOL) {
  // Moving the bars can bring another layout request; the flag turns it away until this one is
  // done.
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
  // A hidden status bar takes no space. With a client height of 600, a caption bar of 30 and a
  // visible status bar of 20, the area runs from 30 to 580.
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
    // Where the outer mask has an edge on a side, the inner edge starts one pixel further in
    // there, so as not to draw over it.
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
  // The edges move with the size, so the whole area is repainted; otherwise old edge lines could
  // remain inside it.
  InvalidateRect(&area, TRUE);
}

void CToolFrame::SetCaption(CView* pView, LPCWSTR text) {
  CString caption = text ? text : u"";
  if (m_nMode == 0 && s_isPreviewFrame && s_isPreviewFrame(this)) caption.LoadString(kPreviewStringId);
  SetWindowText(caption);
  // The permanent map holds only windows with a lasting C++ object, so the cast sees the real
  // class of the parent and gives null for a foreign window.
  if (auto* node = dynamic_cast<CFloatFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
    node->UpdateFrameCaption(pView, caption);
}

void CToolFrame::ShowStatusBar(BOOL show) {
  if (m_wndStatusBar.m_hWnd) m_wndStatusBar.ShowWindow(show && m_nMode == 1 ? SW_SHOW : SW_HIDE);
  // The status bar's strip is taken from the views or given back to them.
  RecalcLayout(TRUE);
}

CView* CToolFrame::FindChildView() {
  // Looks at direct children only, front window first. A view that a tabbed frame has moved into
  // its tab control is not found this way.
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
  // The context names only the view class and no document, so the view starts without one.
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
      // The application's show command is used once, so that a later activation does not repeat
      // the start-up state.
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
  // SetActiveView does nothing for the view that is already active, so it is cleared first and the
  // view then gets its activation again.
  SetActiveView(nullptr, FALSE);
  SetActiveView(view, TRUE);
  return 0;
}
