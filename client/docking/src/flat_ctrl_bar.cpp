// The flat tab strip of a docking node.
#include "docking/flat_ctrl_bar.h"

#include <algorithm>

#include "docking/dock_messages.h"
#include "docking/dock_theme.h"
#include "win32/commctrl.h"
#include "win32/systime.h"

// Draws a strip of slanted tabs and reports what the user does with them. Changes to the tabs or
// the window size go through Layout, which measures the texts and stores a rectangle in each tab;
// painting and hit testing use only these rectangles. A click selects a tab through SetCurSel,
// which notifies the owner or parent with TCN_SELCHANGE. If m_bDragOut is set, a tab held down for
// longer than kPressMs is reported to the parent with the Squeeze message once the mouse moves.
IMPLEMENT_DYNCREATE(CFlatCtrlBar, CWnd)

BEGIN_MESSAGE_MAP(CFlatCtrlBar, CWnd)
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CFlatCtrlBar::InsertTab(int index, LPCWSTR text) {
  _CTab tab;
  tab.strText = text ? text : u"";
  if (index == GetTabCount())
    m_arrTabs.Add(tab);
  else
    m_arrTabs.InsertAt(index, tab);
  Layout();
}

void CFlatCtrlBar::DeleteTab(int index) {
  if (index >= 0 && index < GetTabCount()) m_arrTabs.RemoveAt(index);
  Layout();
}

void CFlatCtrlBar::SetTabText(int index, LPCWSTR text) {
  _CTab& tab = m_arrTabs[index];
  // An unchanged text needs no new measuring and no repaint.
  if (tab.strText == text) return;
  tab.strText = text;
  Layout();
}

int CFlatCtrlBar::GetCurSel() const {
  for (int i = 0; i < GetTabCount(); ++i)
    if (m_arrTabs[i].bSelected) return i;
  return -1;
}

void CFlatCtrlBar::SetCurSel(int index) {
  // Selecting the current tab again sends nothing, so a handler of the notification may call this
  // with the same index without looping.
  if (index == GetCurSel()) return;
  _CTab& chosen = m_arrTabs[index];  // checked before anything changes
  if (m_hWnd) Invalidate();
  for (int i = 0; i < GetTabCount(); ++i) m_arrTabs[i].bSelected = 0;
  chosen.bSelected = 1;
  if (!m_hWnd) return;
  NMHDR hdr{};
  hdr.hwndFrom = m_hWnd;
  hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  hdr.code = TCN_SELCHANGE;
  HWND target = ::GetWindow(m_hWnd, GW_OWNER);
  if (!target) target = ::GetParent(m_hWnd);
  // Sent and not posted, because hdr lives on the stack. The new selection is already set, so the
  // receiver can ask GetCurSel.
  if (target) ::SendMessageW(target, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

void CFlatCtrlBar::Layout() {
  const int count = GetTabCount();
  // Texts cannot be measured without a window; OnSize runs the layout again later.
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  int smallest = 10000;
  int sum = 0;
  if (count > 0) {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&DockFonts::Get().fontNormal);
    for (int i = 0; i < count; ++i) {
      _CTab& tab = m_arrTabs[i];
      CRect measure(0, 0, 0, 0);
      dc.DrawText(tab.strText, &measure, DT_CALCRECT | DT_SINGLELINE);
      tab.nTextWidth = measure.Width();
      smallest = std::min(smallest, tab.nTextWidth);
      sum += tab.nTextWidth + 15;
    }
    dc.SelectObject(old);
  }
  const int w = client.Width();
  // The factor for the tabs that are not the narrowest, when the strip must compress them.
  int others = 0;
  for (int i = 0; i < count; ++i)
    if (m_arrTabs[i].nTextWidth != smallest) others += m_arrTabs[i].nTextWidth + 11;
  // Shares out the room left beside the narrowest tab. For text widths 20, 40, 40 and a strip of
  // 130, others is 102 and the factor 87/102. The wide tabs become 43 each and the narrow one 31,
  // 117 in all, which fits between the margins of 6.
  const float factor = others > 0 ? static_cast<float>(w - smallest - 23) / static_cast<float>(others) : 0.0f;
  int x = 6;
  for (int i = 0; i < count; ++i) {
    _CTab& tab = m_arrTabs[i];
    int width;
    // Three cases: all tabs at their full width, the wider ones compressed, or equal shares when
    // even the narrowest width does not fit for each. Without tabs the loop does not run, so the
    // division by count is not reached.
    if (w >= sum + 12)
      width = tab.nTextWidth + 15;
    else if (w >= smallest * count + 12)
      width = tab.nTextWidth == smallest ? smallest + 11
                                         : static_cast<int>(static_cast<float>(tab.nTextWidth + 11) * factor);
    else
      width = (w - 12) / count;
    tab.rc = RECT{x, 0, x + width, client.bottom};
    x += width;
  }
  Invalidate(TRUE);
}

// OnPaint covers the whole client area, so erasing first would only cause flicker.
BOOL CFlatCtrlBar::OnEraseBkgnd(CDC*) { return TRUE; }

void CFlatCtrlBar::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Layout();
}

void CFlatCtrlBar::DrawTab(CDC& dc, const _CTab& tab, CPen& shadowPen) {
  const RECT& r = tab.rc;
  // The sides slant by a quarter of the height. At height 20, a tab from 6 to 60 runs from 1 to 65
  // at the top and from 11 to 55 at the bottom, so neighbours overlap.
  const int s = (r.bottom - r.top) / 4;
  const POINT corners[4] = {{r.left - s, r.top}, {r.left + s, r.bottom - 1}, {r.right - s, r.bottom - 1},
                            {r.right + s, r.top}};
  CBrush fill;
  fill.CreateSolidBrush(::GetSysColor(tab.bSelected ? COLOR_WINDOW : COLOR_BTNFACE));
  CBrush* oldBrush = dc.SelectObject(&fill);
  CPen* oldPen = dc.SelectObject(&shadowPen);
  dc.Polygon(corners, 4);
  if (tab.bSelected) {
    // The selected tab is open towards the frame above it.
    CPen open;
    open.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_WINDOW));
    dc.SelectObject(&open);
    dc.MoveTo(corners[0].x, corners[0].y);
    dc.LineTo(corners[3].x, corners[3].y);
    // The pen named open is destroyed at the end of this block and must be out of the dc before
    // that.
    dc.SelectObject(&shadowPen);
  }
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
  CRect text(r.left + 7, r.top + 1, r.right - 4, r.bottom);
  dc.DrawText(tab.strText, &text, DT_END_ELLIPSIS | DT_SINGLELINE);
}

void CFlatCtrlBar::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  // Drawn off screen, then copied in one piece.
  CDC dc;
  dc.CreateCompatibleDC(&paint);
  CBitmap bitmap;
  // Made compatible with the paint DC, since a new memory DC holds a monochrome bitmap. The
  // minimum of 1 keeps the size valid for an empty window.
  bitmap.CreateCompatibleBitmap(&paint, std::max(1, client.Width()), std::max(1, client.Height()));
  CBitmap* oldBitmap = dc.SelectObject(&bitmap);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  CPen shadow;
  shadow.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CPen* oldPen = dc.SelectObject(&shadow);
  CFont* oldFont = dc.SelectObject(&DockFonts::Get().fontNormal);
  dc.SetBkMode(TRANSPARENT);
  dc.MoveTo(0, 0);
  dc.LineTo(6, 0);
  int xEnd = 0;
  const int selected = GetCurSel();
  for (int i = 0; i < GetTabCount(); ++i) {
    // The selected tab is drawn after the loop, so that it lies over the slanted sides of its
    // neighbours.
    if (i == selected) continue;
    DrawTab(dc, m_arrTabs[i], shadow);
    xEnd = m_arrTabs[i].rc.right;
  }
  if (selected >= 0) {
    const RECT& r = m_arrTabs[selected].rc;
    DrawTab(dc, m_arrTabs[selected], shadow);
    xEnd = std::max(xEnd, static_cast<int>(r.right + (r.bottom - r.top) / 4));
  }
  dc.SelectObject(&shadow);
  dc.MoveTo(xEnd, 0);
  dc.LineTo(client.right, 0);
  paint.BitBlt(0, 0, client.Width(), client.Height(), &dc, 0, 0, SRCCOPY);
  // The old objects go back before the local font, pen and bitmap users go out of scope, as a
  // selected GDI object cannot be deleted properly.
  dc.SelectObject(oldFont);
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBitmap);
}

void CFlatCtrlBar::OnLButtonDown(UINT, CPoint point) {
  // The hit test uses the cursor's present position, while m_ptPress keeps the point from the
  // message.
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  for (int i = 0; i < GetTabCount(); ++i) {
    const RECT& r = m_arrTabs[i].rc;
    if (cursor.x < r.left || cursor.x > r.right || cursor.y < r.top || cursor.y > r.bottom) continue;
    SetCurSel(i);
    if (m_bDragOut && m_hWnd) {
      m_nPressed = i;
      m_dwPressTime = ::GetTickCount();
      m_ptPress = point;
      SetCapture();
    }
    break;
  }
  if (m_hWnd) Default();
}

void CFlatCtrlBar::OnMouseMove(UINT, CPoint) {
  Default();
  // The unsigned difference stays right when the tick count wraps. The time is checked only here,
  // so holding the mouse still reports nothing until it moves.
  if (m_nPressed < 0 || ::GetTickCount() - m_dwPressTime <= kPressMs) return;
  ::ReleaseCapture();
  if (HWND parent = ::GetParent(m_hWnd))
    ::PostMessageW(parent, DockMessages::Squeeze(), static_cast<WPARAM>(m_nPressed),
                   MAKELPARAM(m_ptPress.x, m_ptPress.y));
  // Ends the press, so one press posts at most one message.
  m_nPressed = -1;
}

void CFlatCtrlBar::OnLButtonUp(UINT, CPoint) {
  if (m_nPressed >= 0) {
    ::ReleaseCapture();
    m_nPressed = -1;
  }
  Default();
}
