// The time interval control's window: layout, painting, mouse, keys, scroll bar and context menu
// over the interval model.
#include <algorithm>

#include "win32/gdi_draw.h"
#include "win32/gdi_text.h"
#include "win32/mmsystem.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "wizard/time_interval_ctrl.h"

namespace {

// RegisterClassOnce registers the window class under this name and Create opens the window with
// it, so both have to use the same constant.
constexpr char16_t kClassName[] = u"MFCTimeInterval";

// The static local runs the registration a single time and keeps its result. A class already known
// under this name counts as success. A failure is kept too, so each later construction of the
// control throws again.
void RegisterClassOnce() {
  static const bool registered = [] {
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    if (::GetClassInfoExW(AfxGetInstanceHandle(), kClassName, &known)) return true;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A system colour used as a class brush is passed as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    return AfxRegisterClass(&wc) != FALSE;
  }();
  if (!registered) AfxThrowResourceException();
}

CString MenuText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Turns minutes since midnight into hours and two-digit minutes: 570 gives "9:30", and 1440, the
// end of the day, gives "24:00".
CString Clock(int minutes) {
  CString text;
  text.Format(u"%d:%02d", minutes / 60, minutes % 60);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTimeIntervalCtrl, CWnd)
ON_WM_CONTEXTMENU()
ON_WM_DESTROY()
ON_WM_ENABLE()
ON_WM_ERASEBKGND()
ON_WM_GETDLGCODE()
ON_WM_HSCROLL()
ON_WM_KEYDOWN()
ON_WM_KILLFOCUS()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_SETFOCUS()
ON_WM_SIZE()
ON_WM_CAPTURECHANGED()
ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChangeMessage)
END_MESSAGE_MAP()

CTimeIntervalCtrl::CTimeIntervalCtrl() {
  // The class has to exist before Create can use it, so registration happens at construction and
  // its exception leaves the constructor.
  RegisterClassOnce();
  m_model.SetHost(this);
  // The cursor shown while an interval is moved: the system's four-way arrow.
  m_dragCursor = ::LoadCursorW(nullptr, IDC_SIZEALL);
}

// The model is a member and outlives this body, so it is cut off from its host first and cannot
// call back into a control that is being destroyed.
CTimeIntervalCtrl::~CTimeIntervalCtrl() { m_model.SetHost(nullptr); }

BOOL CTimeIntervalCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kClassName, u"", style | WS_CHILD, rect, parent, id);
}

bool CTimeIntervalCtrl::AddBlockType(const CString& key, const CString& name, COLORREF backColor,
                                     COLORREF textColor) {
  return m_model.AddBlockType(key, name, backColor, textColor);
}

// Sends WM_NOTIFY synchronously, which is why the structure can live on the stack. The parent must
// not keep its address after the call. Without a window or a parent nothing is sent, and the
// parent's answer is ignored.
void CTimeIntervalCtrl::Notify(UINT code, TIC_INTERVAL* interval) {
  CWnd* parent = GetParent();
  if (!m_hWnd || !parent) return;
  TIC_NMHDR nm{};
  nm.hdr.hwndFrom = m_hWnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  nm.hdr.code = code;
  nm.interval = interval;
  parent->SendMessage(WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// No is the default button, so pressing Enter straight away keeps the interval. Any result other
// than IDYES, including a message box that could not be shown, counts as a refusal.
bool CTimeIntervalCtrl::ConfirmDelete(const CString& text) {
  return ::MessageBoxW(m_hWnd, text.GetString(), nullptr, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CTimeIntervalCtrl::Refuse() { ::PlaySoundW(u"SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC); }

// The model can change before the window is created, in which case there is nothing to refresh.
// Otherwise the scroll bar is brought in line first, as page, position or zoom may have changed
// along with the intervals.
void CTimeIntervalCtrl::Changed() {
  if (!m_hWnd) return;
  SyncScrollBar();
  Invalidate(FALSE);
}

void CTimeIntervalCtrl::ReadColoursAndFonts() {
  m_face = ::GetSysColor(COLOR_BTNFACE);
  m_window = ::GetSysColor(COLOR_WINDOW);
  m_shadow = ::GetSysColor(COLOR_BTNSHADOW);
  m_highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  m_scrollHeight = ::GetSystemMetrics(SM_CYHSCROLL);
  LOGFONTW scale{};
  // A negative height asks for a character height of 12 pixels rather than a cell height.
  scale.lfHeight = -12;
  scale.lfWeight = FW_NORMAL;
  m_scaleFont = std::make_unique<CAutoFont>(scale);
  m_scaleFont->SetFaceName(u"Small Fonts");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW message{};
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    message = metrics.lfMessageFont;
  else
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof message, &message);
  // Normal and selected intervals share one base font and differ only in weight. Assigning the
  // pointers destroys the previous fonts, so this must not run while one of them is selected into
  // a device context.
  m_intervalFont = std::make_unique<CAutoFont>(message);
  m_selectedFont = std::make_unique<CAutoFont>(message);
  m_selectedFont->SetBold(true);
}

// Works from the bottom up: scroll bar, a gap of 5, the scale, then the intervals in the remaining
// height. With a 300 by 100 client, a scroll bar height of 17, a label width of 12 and a label
// height of 18, the scroll bar takes y 83 to 100, the scale 60 to 78 and the intervals 0 to 59,
// all between x 12 and 288.
void CTimeIntervalCtrl::Layout() {
  // A label width of 0 means no layout has been done yet, so the fonts needed for measuring are
  // still to be made.
  if (m_labelWidth == 0) ReadColoursAndFonts();
  {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(m_scaleFont.get());
    RECT text{0, 0, 400, 400};
    // DT_CALCRECT only measures: it shrinks the rectangle to the text and draws nothing.
    dc.DrawText(CString(u"24"), &text, DT_CALCRECT | DT_SINGLELINE);
    dc.SelectObject(old);
    // The minimum of 1 keeps a failed measurement from looking like the "not laid out yet" state.
    m_labelWidth = std::max<int>(1, text.right - text.left);
    // The extra 5 pixels hold the tick marks that PaintScale draws above the hour numbers.
    m_labelHeight = (text.bottom - text.top) + 5;
  }
  RECT client{};
  GetClientRect(&client);
  // One label width stays free on both sides, so the hour numbers centred on the first and last
  // tick have room to stick out.
  const int left = client.left + m_labelWidth, right = client.right - m_labelWidth;
  m_scrollRect = {left, client.bottom - m_scrollHeight, right, client.bottom};
  m_scaleRect = {left, 0, right, m_scrollRect.top - 5};
  // The top can be set only once the bottom is known, and the interval area below is derived from
  // it.
  m_scaleRect.top = m_scaleRect.bottom - m_labelHeight;
  m_intervalRect = {left, client.top, right, m_scaleRect.top - 1};
  m_model.SetBar(m_intervalRect.left, m_intervalRect.right);
  // The scroll bar is created by the first layout, because its rectangle is not known earlier.
  // Later layouts just move it.
  if (!m_scroll.m_hWnd)
    m_scroll.Create(SBS_HORZ | WS_CHILD | WS_VISIBLE | WS_TABSTOP, m_scrollRect, this, kScrollBarId);
  m_scroll.MoveWindow(&m_scrollRect);
  SyncScrollBar();
}

// Positions are whole hours. With range 0 to 23 and a page of 8, Windows lets the thumb go no
// further than 23 - 8 + 1 = 16, which shows hours 16 to 24 and matches the limit in OnHScroll.
// SIF_DISABLENOSCROLL keeps the bar visible but disabled when the page covers the whole range.
void CTimeIntervalCtrl::SyncScrollBar() {
  if (!m_scroll.m_hWnd) return;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = 23;
  si.nPage = static_cast<UINT>(m_model.Page());
  si.nPos = m_model.ScrollPos();
  m_scroll.SetScrollInfo(&si, TRUE);
  m_scroll.EnableWindow(IsWindowEnabled() && m_model.Zoom() > 0);
}

void CTimeIntervalCtrl::OnSize(UINT nType, int cx, int cy) {
  CWnd::OnSize(nType, cx, cy);
  Layout();
}

LRESULT CTimeIntervalCtrl::OnSysColorChangeMessage(WPARAM, LPARAM) {
  ReadColoursAndFonts();
  // Before the first layout this is skipped, since Layout will then run by itself when the window
  // gets its size.
  if (m_labelWidth) Layout();
  Invalidate(FALSE);
  return 0;
}

// OnPaint fills the whole client area, so erasing first would only cause flicker.
BOOL CTimeIntervalCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

// Without DLGC_WANTARROWS a dialog would use the arrow keys to move between controls and OnKeyDown
// would not see them.
UINT CTimeIntervalCtrl::OnGetDlgCode() { return CWnd::OnGetDlgCode() | DLGC_WANTARROWS; }

void CTimeIntervalCtrl::OnEnable(BOOL bEnable) {
  CWnd::OnEnable(bEnable);
  m_model.SetEnabled(bEnable != FALSE);
  Invalidate(FALSE);
  if (m_scroll.m_hWnd) m_scroll.EnableWindow(bEnable && m_model.Zoom() > 0);
}

void CTimeIntervalCtrl::OnDestroy() {
  // The drag has to end first: EndDrag passes the dragged interval to the parent, and that pointer
  // must still be valid, which it would not be after the deletion.
  EndDrag();
  m_model.DeleteAllIntervals();
  CWnd::OnDestroy();
}

// Finds the smallest step in hours at which neighbouring labels do not touch. With a width of 276,
// a page of 24 and a label width of 12, step 1 leaves 11 pixels, less than the 14 required, and
// step 2 leaves 23, so every second hour gets a number and the others a short tick.
void CTimeIntervalCtrl::PaintScale(CDC& dc) {
  const int width = m_scaleRect.right - m_scaleRect.left;
  const int page = m_model.Page();
  int step = 1;
  while (step < page && width * step / page < m_labelWidth + 2) ++step;
  const bool enabled = IsWindowEnabled() != FALSE;
  const auto draw = [&](int dx, int dy) {
    // The loop includes i == page to draw the closing tick at the right edge. Multiplying before
    // dividing keeps rounding errors from adding up across the scale.
    for (int i = 0; i <= page; ++i) {
      const int x = m_scaleRect.left + i * width / page + dx;
      // Steps count from the first visible hour, not from midnight, so the left edge has a number
      // at any scroll position.
      const bool labelled = i % step == 0;
      dc.MoveTo(x, m_scaleRect.top + dy);
      dc.LineTo(x, m_scaleRect.top + (labelled ? 5 : 3) + dy);
      if (!labelled) continue;
      CString hour;
      hour.Format(u"%d", i + m_model.ScrollPos());
      RECT r{x - m_labelWidth, m_scaleRect.top + 5 + dy, x + m_labelWidth, m_scaleRect.bottom + dy};
      dc.DrawText(hour, &r, DT_CENTER | DT_SINGLELINE | DT_NOCLIP);
    }
  };
  if (enabled) {
    draw(0, 0);
    return;
  }
  // Embossed: highlight one pixel down and right, then the shadow over it.
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  CPen light(PS_SOLID, 1, m_highlight), dark(PS_SOLID, 1, m_shadow);
  CPen* oldPen = dc.SelectObject(&light);
  const COLORREF oldText = dc.SetTextColor(m_highlight);
  draw(1, 1);
  dc.SelectObject(&dark);
  dc.SetTextColor(m_shadow);
  draw(0, 0);
  dc.SetTextColor(oldText);
  dc.SelectObject(oldPen);
  dc.SetBkMode(oldMode);
}

// Draws one interval as a filled box with its start at the top left, its end at the bottom right
// and the type's name in the middle. An interval whose type the model does not know is not drawn.
void CTimeIntervalCtrl::PaintInterval(CDC& dc, const TIC_INTERVAL& interval, bool focus) {
  const TIC_BLOCKTYPE* type = m_model.BlockType(interval.type);
  if (!type) return;
  const int firstMinute = m_model.ScrollPos() * 60, lastMinute = firstMinute + m_model.Page() * 60;
  // Touching the edge is not enough to be visible: with hours 8 to 16 shown, an interval ending at
  // minute 480 or starting at 960 is skipped.
  if (interval.End() <= firstMinute || interval.start >= lastMinute) return;
  RECT r{m_model.MinuteToX(interval.start), m_intervalRect.top, m_model.MinuteToX(interval.End()),
         m_intervalRect.bottom};
  CBrush fill(type->backColor);
  CBrush* oldBrush = dc.SelectObject(&fill);
  dc.Rectangle(&r);
  // The brush must leave the device context before it is destroyed at the end of the function. The
  // outline comes from the pen OnPaint has selected.
  dc.SelectObject(oldBrush);
  RECT inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  const COLORREF oldText = dc.SetTextColor(type->textColor);
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  CFont* oldFont = dc.SelectObject(interval.Selected() ? m_selectedFont.get() : m_intervalFont.get());
  dc.DrawText(Clock(interval.start), &inner, DT_LEFT | DT_TOP | DT_SINGLELINE);
  dc.DrawText(Clock(interval.End()), &inner, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  dc.DrawText(type->name, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  dc.SelectObject(oldFont);
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldText);
  if (focus && interval.Selected()) {
    RECT f{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    dc.DrawFocusRect(&f);
  }
}

void CTimeIntervalCtrl::OnPaint() {
  CPaintDC dc(this);
  RECT client{};
  GetClientRect(&client);
  dc.FillSolidRect(&client, m_face);
  CFont* oldFont = dc.SelectObject(m_scaleFont.get());
  PaintScale(dc);
  RECT edge = m_intervalRect;
  edge.right += 2;
  dc.DrawEdge(&edge, BDR_SUNKENOUTER, BF_RECT);
  CPen pen(PS_SOLID, 1, m_shadow);
  CPen* oldPen = dc.SelectObject(&pen);
  dc.SelectObject(m_intervalFont.get());
  // Saving the state lets RestoreDC remove the clip region, which keeps partly visible intervals
  // from painting over the margins.
  const int saved = dc.SaveDC();
  dc.IntersectClipRect(m_intervalRect.left + 1, m_intervalRect.top, m_intervalRect.right + 1,
                       m_intervalRect.bottom);
  if (IsWindowEnabled()) {
    const bool focus = ::GetFocus() == m_hWnd;
    // The default type is painted first, as a background that the real intervals then cover. A
    // disabled control shows neither.
    if (m_model.BlockType(m_model.DefaultType())) {
      TIC_INTERVAL whole;
      whole.type = m_model.DefaultType();
      PaintInterval(dc, whole, false);
    }
    for (TIC_INTERVAL* iv : m_model.Intervals()) PaintInterval(dc, *iv, focus);
  }
  dc.RestoreDC(saved);
  dc.SelectObject(oldPen);
  dc.SelectObject(oldFont);
}

void CTimeIntervalCtrl::OnSetFocus(CWnd* pOldWnd) {
  CWnd::OnSetFocus(pOldWnd);
  // Gives the keyboard something to act on when the control is entered with nothing selected.
  if (!m_model.Selected()) {
    const auto all = m_model.Intervals();
    if (!all.empty()) m_model.Select(all.front());
  }
  Invalidate(FALSE);
}

void CTimeIntervalCtrl::OnKillFocus(CWnd* pNewWnd) {
  CWnd::OnKillFocus(pNewWnd);
  Invalidate(FALSE);
}

// Selects the interval under the pointer and, unless it is a gap, starts a drag: hit code 1 moves
// it (mode 2), any other hit resizes it (mode 1). Capture keeps the mouse messages coming when the
// pointer leaves the window.
void CTimeIntervalCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
  CWnd::OnLButtonDown(nFlags, point);
  if (point.y < m_intervalRect.top || point.y >= m_intervalRect.bottom) return;
  TIC_INTERVAL* hit = nullptr;
  const int where = m_model.HitTest(point.x, &hit);
  if (!hit) return;
  m_model.Select(hit);
  if (!hit->IsGap()) {
    SetCapture();
    m_dragged = hit;
    if (where == 1) {
      m_dragMode = 2;
      // Remembers how far into the interval it was grabbed. Grabbed at minute 500 with its start
      // at 480, the offset is 20; with the pointer at 560, OnMouseMove asks for a move of 560 - 20
      // - 480 = 60 minutes.
      m_grabOffset = m_model.XToMinute(point.x) - hit->start;
      ::SetCursor(m_dragCursor);
    } else {
      m_dragMode = 1;
    }
  }
  // Focus comes after the selection, because OnSetFocus would otherwise select the first interval
  // when none was selected.
  if (::GetFocus() != m_hWnd) SetFocus();
}

void CTimeIntervalCtrl::OnMouseMove(UINT nFlags, CPoint point) {
  CWnd::OnMouseMove(nFlags, point);
  if (!m_dragMode || !m_dragged) return;
  // Both calls below take a difference from the interval's present end or start, not from where
  // the drag began, so each mouse message asks only for what is still missing.
  const int minute = m_model.XToMinute(point.x);
  if (m_dragMode == 1)
    m_model.Resize(m_dragged, minute - m_dragged->End());
  else
    m_model.Move(m_dragged, minute - m_grabOffset - m_dragged->start);
  Invalidate(FALSE);
}

// Shared end of a drag for button release, lost capture, the context menu and window destruction.
// Calling it with no drag running does nothing.
void CTimeIntervalCtrl::EndDrag() {
  if (!m_dragMode) return;
  const int mode = m_dragMode;
  TIC_INTERVAL* dragged = m_dragged;
  // The state is cleared before anything is sent. ReleaseCapture triggers OnCaptureChanged, which
  // calls EndDrag again, and the cleared mode makes that call return without a second
  // notification.
  m_dragMode = 0;
  m_dragged = nullptr;
  m_grabOffset = 0;
  if (dragged) Notify(mode == 1 ? TICN_RESIZED : TICN_MOVED, dragged);
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CTimeIntervalCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
  CWnd::OnLButtonUp(nFlags, point);
  EndDrag();
}

void CTimeIntervalCtrl::OnCaptureChanged(CWnd* pWnd) {
  CWnd::OnCaptureChanged(pWnd);
  // Capture passing to this same window does not end the drag.
  if (pWnd != this) EndDrag();
}

BOOL CTimeIntervalCtrl::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
  POINT p{};
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  TIC_INTERVAL* hit = nullptr;
  // Outside the interval band the hit code stays 0, so the scale and the scroll bar get the
  // default cursor.
  const int where = p.y >= m_intervalRect.top && p.y < m_intervalRect.bottom ? m_model.HitTest(p.x, &hit) : 0;
  // The sizing cursor appears over the resize zone of a real interval, but not while the context
  // menu is open.
  if (!m_menuTracking && where == 2 && hit && !hit->IsGap()) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
    return TRUE;
  }
  if (m_dragMode == 2 && hit && !hit->IsGap()) {
    ::SetCursor(m_dragCursor);
    return TRUE;
  }
  return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CTimeIntervalCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  const bool repeat = (nFlags & 0x4000) != 0;  // bit 30 of the key data: the key was down
  const bool ctrl = ::GetKeyState(VK_CONTROL) < 0, shift = ::GetKeyState(VK_SHIFT) < 0;
  m_model.Key(nChar, ctrl, shift, repeat);
  CWnd::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CTimeIntervalCtrl::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
  // The last position is the one that still fills the page: with a page of 8 it is 16, so paging
  // right from 14 gives 22 and is clamped to 16.
  const int page = m_model.Page(), last = 24 - page;
  int pos = m_model.ScrollPos();
  switch (nSBCode) {
    case SB_LINELEFT: pos -= 1; break;
    case SB_LINERIGHT: pos += 1; break;
    case SB_PAGELEFT: pos -= page; break;
    case SB_PAGERIGHT: pos += page; break;
    case SB_LEFT: pos = 0; break;
    case SB_RIGHT: pos = last; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = static_cast<int>(nPos); break;
    default: CWnd::OnHScroll(nSBCode, nPos, pScrollBar); return;
  }
  m_model.SetScrollPos(std::clamp(pos, 0, last));
  // Takes the focus back from the scroll bar, so the keys go on working on the intervals.
  SetFocus();
  Invalidate(FALSE);
}

// Opens the menu for the interval under the pointer or, when called from the keyboard, for the
// selected one. Without an interval there is no menu.
void CTimeIntervalCtrl::OnContextMenu(CWnd*, CPoint point) {
  TIC_INTERVAL* interval = nullptr;
  POINT at = point;
  if (point.x < 0 || point.y < 0) {
    interval = m_model.Selected();
    if (!IsWindowEnabled() || !IsWindowVisible() || !interval) return;
    const int firstMinute = m_model.ScrollPos() * 60, lastMinute = firstMinute + m_model.Page() * 60;
    // Limits the interval to its visible part so the menu opens over it: with hours 8 to 16 shown,
    // an interval from 7:00 to 10:00 is centred between 8:00 and 10:00.
    const int from = std::max(interval->start, firstMinute), to = std::min(interval->End(), lastMinute);
    at = {(m_model.MinuteToX(from) + m_model.MinuteToX(to)) / 2, (m_intervalRect.top + m_intervalRect.bottom) / 2};
    ClientToScreen(&at);
  } else {
    POINT client = point;
    ScreenToClient(&client);
    if (client.y >= m_intervalRect.top && client.y < m_intervalRect.bottom) m_model.HitTest(client.x, &interval);
    if (!interval) return;
  }
  // A running drag is finished and reported before the menu starts its own message loop.
  EndDrag();
  m_model.Select(interval);
  SetFocus();

  const TimeIntervalModel::Menu menu = m_model.MenuFor(interval);
  CMenu popup, status, insert, byDefault;
  popup.CreatePopupMenu();
  status.CreatePopupMenu();
  insert.CreatePopupMenu();
  byDefault.CreatePopupMenu();
  for (std::size_t i = 0; i < menu.types.size(); ++i) {
    // Entries of menu.types must be types the model knows, since the result is dereferenced
    // directly.
    const CString name = m_model.BlockType(menu.types[i])->name;
    status.AppendMenu(MF_STRING, menu.StatusId(i), name.GetString());
    insert.AppendMenu(MF_STRING, menu.NewId(i), name.GetString());
  }
  byDefault.AppendMenu(MF_STRING, menu.NoneId(), MenuText(kTicStringNone).GetString());
  for (std::size_t i = 0; i < menu.types.size(); ++i)
    byDefault.AppendMenu(MF_STRING, menu.DefaultId(i), m_model.BlockType(menu.types[i])->name.GetString());
  for (std::size_t i = 0; i < menu.types.size(); ++i)
    if (menu.types[i] == menu.checkedType) {
      // The radio mark needs the ids of all types to form one unbroken range. If no type matches
      // checkedType, the submenu stays unmarked.
      status.CheckMenuRadioItem(menu.StatusId(0), menu.StatusId(menu.types.size() - 1), menu.StatusId(i),
                                MF_BYCOMMAND);
      status.SetDefaultItem(menu.StatusId(i));
    }
  // "None" stays marked unless a type matches the current default.
  UINT defaultId = menu.NoneId();
  for (std::size_t i = 0; i < menu.types.size(); ++i)
    if (menu.types[i] == menu.checkedDefault) defaultId = menu.DefaultId(i);
  // The range runs from the "none" id over one id per type, so the default ids must follow it
  // directly: three types make four ids.
  byDefault.CheckMenuRadioItem(menu.NoneId(), menu.NoneId() + static_cast<UINT>(menu.types.size()), defaultId,
                               MF_BYCOMMAND);
  byDefault.SetDefaultItem(defaultId);

  const auto grey = [](bool greyed) { return greyed ? UINT(MF_GRAYED) : UINT(MF_ENABLED); };
  // Detach hands the submenu to the popup, which destroys it along with itself. Without it the
  // submenu's own CMenu would destroy the same handle a second time.
  popup.AppendMenu(MF_POPUP | grey(menu.statusGreyed), reinterpret_cast<UINT_PTR>(status.Detach()),
                   MenuText(kTicStringStatus).GetString());
  popup.AppendMenu(MF_STRING | grey(menu.combineGreyed), kTicCommandCombine, MenuText(kTicStringCombine).GetString());
  popup.AppendMenu(MF_STRING | grey(menu.deleteGreyed), kTicCommandDelete, MenuText(kTicStringDelete).GetString());
  popup.AppendMenu(MF_POPUP | grey(menu.newGreyed), reinterpret_cast<UINT_PTR>(insert.Detach()),
                   MenuText(kTicStringNew).GetString());
  popup.AppendMenu(MF_SEPARATOR);
  popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(byDefault.Detach()), MenuText(kTicStringDefault).GetString());
  popup.AppendMenu(MF_SEPARATOR);
  popup.AppendMenu(MF_STRING | grey(menu.zoomInGreyed), kTicCommandZoomIn, MenuText(kTicStringZoomIn).GetString());
  popup.AppendMenu(MF_STRING | grey(menu.zoomOutGreyed), kTicCommandZoomOut, MenuText(kTicStringZoomOut).GetString());
  if (menu.hasProperties) {
    popup.AppendMenu(MF_SEPARATOR);
    popup.AppendMenu(MF_STRING | grey(menu.propertiesGreyed), kTicCommandProperties,
                     MenuText(kTicStringProperties).GetString());
  }
  // OnSetCursor reads this flag while TrackPopupMenu runs its message loop, so it is set only
  // around that call.
  m_menuTracking = true;
  const UINT command = static_cast<UINT>(
      popup.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, this));
  m_menuTracking = false;
  // With TPM_RETURNCMD the chosen id is the return value, and 0 means the menu was closed without
  // a choice. The same menu description goes back to the model, because the ids were built from
  // its list of types.
  if (command) m_model.MenuCommand(interval, menu, command);
}
