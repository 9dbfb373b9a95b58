// The editable list box and its double-buffering device context.
#include "wizard/edit_list_box.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include "afxcoll.h"
#include "win32/commctrl.h"
#include "win32/gdi_dc.h"
#include "win32/input.h"
#include "win32/module.h"
#include "win32/rect.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/tooltip.h"
#include "wizard/inplace_edit.h"

namespace {

// Both kinds of in-place editor are created with this id, and OnNotify accepts an end-of-edit
// message only when it carries it.
constexpr int kEditListEditorId = 1;
constexpr int kEditListLinkCursor = 111;
constexpr UINT kEditListCancelMode = 0x001F;       // WM_CANCELMODE
constexpr UINT kEditListWheelPage = 0xFFFFFFFFu;   // the wheel setting "one page"

// GetKeyState sets the high bit of its SHORT while the key is down, so a held key reads as
// negative. The toggle state in the low bit does not matter here.
bool EditListShiftDown() { return GetKeyState(VK_SHIFT) < 0; }
bool EditListCtrlDown() { return GetKeyState(VK_CONTROL) < 0; }

}  // namespace

// ---- Rows.

void CEditListBoxRow::Reset(int rowId) {
  m_items.clear();
  m_rowId = rowId;
  // -1 means "not measured yet". AddRow measures only rows in this state, so a row that already
  // has a width keeps it along with its run positions.
  m_width = -1;
}

void CEditListBoxRow::AddText(const CString& text, int color) {
  _SEditListBoxItem run;
  run.text = text;
  // Plain text runs share id 0, so callers that want to address an item later through SetItem need
  // a different id for it.
  run.id = 0;
  run.color = color;
  m_items.push_back(std::move(run));
}

void CEditListBoxRow::AddItem(const CString& text, int id, int color, const CString& tooltip, bool inPlace,
                              const std::vector<CString>* choices) {
  _SEditListBoxItem run;
  run.text = text;
  run.id = id;
  run.color = color;
  run.tooltip = tooltip;
  // Clearing this flag makes the run clickable, reachable by the keyboard and underlined. Mouse
  // hit tests and both keyboard searches skip static runs.
  run.isStatic = false;
  run.inPlace = inPlace;
  if (choices) run.choices = *choices;
  m_items.push_back(std::move(run));
}

// Changes the first run with this id and stops, so a duplicate id later in the row is left alone.
// A null text keeps the old text, and color -1 keeps the old colour. The run positions are not
// recomputed here; CEditListBox::SetItem measures the row afterwards.
bool CEditListBoxRow::SetItem(int id, const CString* text, int color) {
  for (_SEditListBoxItem& run : m_items) {
    if (run.id != id) continue;
    if (text) run.text = *text;
    if (color != -1) run.color = color;
    return true;
  }
  return false;
}

CString CEditListBoxRow::GetText() const {
  CString all;
  for (const _SEditListBoxItem& run : m_items) all += run.text;
  return all;
}

// ---- Double buffering.

CMemDC::CMemDC(CDC* target) : target_(target) {
  target->GetClipBox(&rect_);
  const bool printer = target->GetDeviceCaps(TECHNOLOGY) == DT_RASPRINTER;
  if (!printer && CreateCompatibleDC(target)) {
    if (bitmap_.CreateCompatibleBitmap(target, rect_.right - rect_.left, rect_.bottom - rect_.top)) {
      oldBitmap_ = SelectObject(&bitmap_);
      // Lets callers draw in the target's own coordinates. With a clip box starting at (40, 10), a
      // pixel drawn at (40, 10) lands at (0, 0) of the bitmap.
      SetWindowOrg(rect_.left, rect_.top);
      memory_ = true;
      return;
    }
    DeleteDC();
  }
  // Draw on the target itself, sharing its handles.
  m_hDC = target->m_hDC;
  m_hAttribDC = target->m_hAttribDC;
}

CMemDC::~CMemDC() {
  if (memory_) {
    target_->BitBlt(rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, this, rect_.left,
                    rect_.top, SRCCOPY);
    // The bitmap has to leave the DC first, because GDI does not delete a bitmap that is still
    // selected into one.
    SelectObject(oldBitmap_);
    DeleteDC();
  } else {
    // The handles belong to the target. Left in place, they would be deleted by the CDC destructor
    // while the target still uses them.
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
  }
}

// ---- The control.

BEGIN_MESSAGE_MAP(CEditListBox, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
  ON_WM_VSCROLL()
  ON_WM_HSCROLL()
  ON_WM_MOUSEWHEEL()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_MESSAGE(kEditListCancelMode, OnCancelMode)
  ON_MESSAGE(WM_GETFONT, OnGetFontMsg)
  ON_WM_SETCURSOR()
  ON_WM_KEYDOWN()
  ON_WM_GETDLGCODE()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CEditListBox::CEditListBox() {
  // Text is measured only through this replaceable function, in Measure and EnsureLineHeight, so
  // run positions and line height come from the same source.
  m_textExtent = [](CDC* dc, const CString& text) {
    SIZE s{};
    ::GetTextExtentPoint32W(dc->GetSafeHdc(), text.GetString(), text.GetLength(), &s);
    return s;
  };
}

CEditListBox::~CEditListBox() {
  // The tooltip is a popup owned by the control's window and may already have gone with it, hence
  // the IsWindow test.
  if (m_tooltip && ::IsWindow(m_tooltip)) ::DestroyWindow(m_tooltip);
}

BOOL CEditListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
  if (!CWnd::Create(cls, u"", style | WS_CHILD, rect, parent, id)) return FALSE;
  MakeFonts();
  return TRUE;
}

void CEditListBox::PreSubclassWindow() {
  CWnd::PreSubclassWindow();
  MakeFonts();
}

// Creates the plain and the underlined font from the system's message font, once. Both Create and
// PreSubclassWindow call it, so the first test makes repeated calls harmless.
void CEditListBox::MakeFonts() {
  if (m_font.GetSafeHandle()) return;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW lf = metrics.lfMessageFont;
  m_font.CreateFontIndirect(&lf);
  lf.lfUnderline = TRUE;
  m_underline.CreateFontIndirect(&lf);
  if (m_hWnd) SetFont(&m_font, FALSE);
}

// Lays the runs out from x = 0, without margin or scrolling, leaving one pixel of step between
// them. Widths of 30 and 20 give runs 0..30 and 31..51 and a row width of 51. Draw advances by the
// same step, and RunAt and RunRect rely on these positions, so the four must change together.
void CEditListBox::Measure(CEditListBoxRow& row) {
  // Without a window this is a screen DC, which allows rows to be measured before the control is
  // created.
  CClientDC dc(m_hWnd ? this : nullptr);
  CFont* old = m_font.GetSafeHandle() ? dc.SelectObject(&m_font) : nullptr;
  int x = 0;
  for (auto& run : row.m_items) {
    run.left = x;
    run.right = x + m_textExtent(&dc, run.text).cx;
    x = run.right + 1;
  }
  row.m_width = row.m_items.empty() ? 0 : row.m_items.back().right;
  if (old) dc.SelectObject(old);
}

// Stores a copy of the row, so later changes to the caller's object have no effect on the list.
void CEditListBox::AddRow(const CEditListBoxRow& row) {
  m_rows.push_back(std::make_unique<CEditListBoxRow>(row));
  if (m_rows.back()->m_width == -1) Measure(*m_rows.back());
  UpdateScrollBars();
  if (m_hWnd) Invalidate();
}

void CEditListBox::RemoveAllRows() {
  m_rows.clear();
  // These are all indexes into the rows just removed. Resetting m_editRow also makes OnNotify drop
  // the result of an editor that is still open.
  m_hotRow = m_hotRun = m_curRow = m_curRun = m_editRow = m_editRun = -1;
  m_selFirst = m_selLast = -1;
  if (m_hWnd) UpdateScrollBars();
}

// Changes the first item with this id in any row. A new text moves the runs behind it, so the
// whole row is measured again. The window is not invalidated here.
bool CEditListBox::SetItem(int id, const CString* text, int color) {
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    if (!m_rows[i]->SetItem(id, text, color)) continue;
    Measure(*m_rows[i]);
    UpdateScrollBars();
    return true;
  }
  return false;
}

// For callers that have changed a row's runs themselves: brings positions, width and scroll ranges
// up to date. An index out of range is ignored.
void CEditListBox::UpdateRow(int index) {
  if (index < 0 || index >= RowCount()) return;
  Measure(*m_rows[static_cast<std::size_t>(index)]);
  UpdateScrollBars();
}

void CEditListBox::SetColor(int index, COLORREF color) {
  // The palette has ten entries, 0 to 9. A run whose colour index lies outside them is drawn in
  // the row's normal text colour.
  if (index >= 0 && index < 10) m_colors[index] = color;
}

COLORREF CEditListBox::GetColor(int index) const { return index >= 0 && index < 10 ? m_colors[index] : 0; }

// Mode 0 allows no selection, mode 1 a single row id, and mode 2 a range that SelectRowId can
// extend. Changing the mode trims the present selection to fit: 0 clears it and 1 keeps just its
// first id.
void CEditListBox::SetSelectionMode(int mode) {
  m_selMode = mode;
  if (mode == 0) m_selFirst = m_selLast = -1;
  if (mode == 1) m_selLast = m_selFirst;
  if (m_hWnd) Invalidate();
}

void CEditListBox::SetShowSelectionAlways(bool show) {
  m_showSelAlways = show;
  if (m_hWnd) Invalidate();
}

// ---- Geometry and scrolling.

void CEditListBox::EnsureLineHeight(CDC* dc) {
  if (m_lineHeight != -1) return;
  CFont* old = dc->SelectObject(&m_underline);
  m_lineHeight = m_textExtent(dc, CString(u"Xp")).cy + 2;
  dc->SelectObject(old);
  UpdateScrollBars();
}

// Counts the rows that fit in the client area, either whole ones or including a cut-off last one.
// A height of 100 with lines of 18 gives 5 whole rows, or 6 with the partial one. The result is 0
// before the line height is known.
int CEditListBox::VisibleRows(bool wholeOnly) const {
  if (m_lineHeight <= 0 || !m_hWnd) return 0;
  RECT cr{};
  GetClientRect(&cr);
  const int h = cr.bottom - cr.top;
  return wholeOnly ? h / m_lineHeight : (h + m_lineHeight - 1) / m_lineHeight;
}

int CEditListBox::RowAtPoint(POINT client) const {
  if (m_lineHeight <= 0) return -1;
  const int row = FirstVisible() + (client.y + 2) / m_lineHeight;
  // The test for a negative y is needed because the division would otherwise turn a point just
  // above the window into the first visible row.
  return client.y < 0 || row >= RowCount() ? -1 : row;
}

// Gives the row's rectangle in client coordinates, or false when the row is scrolled out of view.
// With row 3 on top and lines of 18, row 5 runs from 36 to 53, one less than the top of row 6.
bool CEditListBox::RowRect(int index, RECT* out) const {
  const int first = FirstVisible();
  const int last = std::min(first + VisibleRows(false), RowCount()) - 1;
  if (index < first || index > last) return false;
  RECT cr{};
  GetClientRect(&cr);
  out->left = 0;
  out->right = cr.right;
  out->top = (index - first) * m_lineHeight;
  out->bottom = out->top + m_lineHeight - 1;
  return true;
}

// The row may be out of range or out of view, which gives an empty rectangle, but the run index
// must be valid.
RECT CEditListBox::RunRect(int row, int run) const {
  RECT r{};
  if (row < 0 || row >= RowCount() || !RowRect(row, &r)) return r;
  const auto& item = m_rows[static_cast<std::size_t>(row)]->m_items[static_cast<std::size_t>(run)];
  const int h = GetScrollPos(SB_HORZ);
  r.left = item.left - h;
  r.right = item.right - h;
  return r;
}

void CEditListBox::UpdateScrollBars() {
  if (m_lineHeight <= 0 || !m_hWnd) return;
  int widest = 0;
  for (const auto& row : m_rows) widest = std::max(widest, row->m_width);
  m_extent = widest + 4;
  RECT cr{};
  GetClientRect(&cr);
  int height = cr.bottom - cr.top;
  // Adds back the strip taken by a visible horizontal bar, so that this bar alone does not make
  // the vertical one necessary.
  if (GetStyle() & WS_HSCROLL) height += GetSystemMetrics(SM_CYHSCROLL);
  const int rows = RowCount();
  SCROLLINFO v{};
  v.cbSize = sizeof v;
  v.fMask = SIF_RANGE | SIF_PAGE;
  // The vertical bar counts rows. With 20 rows of which 5 fit, the range is 0..19 with a page of
  // 5, so the last position is 15 and shows the final five rows. A range of 0 hides the bar.
  v.nMax = rows * m_lineHeight > height ? rows - 1 : 0;
  v.nPage = static_cast<UINT>(std::max(1, VisibleRows(true)));
  if (v.nMax == 0) v.nPage = 0;
  SetScrollInfo(SB_VERT, &v, TRUE);
  // Showing or hiding the vertical bar changes the client width, so it is read again before the
  // horizontal range, which counts pixels, is worked out.
  GetClientRect(&cr);
  SCROLLINFO hz{};
  hz.cbSize = sizeof hz;
  hz.fMask = SIF_RANGE | SIF_PAGE;
  hz.nMax = cr.right - cr.left < m_extent ? m_extent : 0;
  hz.nPage = hz.nMax ? static_cast<UINT>(cr.right - cr.left) : 0;
  SetScrollInfo(SB_HORZ, &hz, TRUE);
}

void CEditListBox::OnSize(UINT nType, int cx, int cy) {
  CWnd::OnSize(nType, cx, cy);
  UpdateScrollBars();
}

void CEditListBox::OnVScroll(UINT code, UINT pos, CScrollBar*) {
  int p = GetScrollPos(SB_VERT);
  const int page = VisibleRows(true);
  switch (code) {
    case SB_LINEUP: p -= 1; break;
    case SB_LINEDOWN: p += 1; break;
    case SB_PAGEUP: p -= page; break;
    case SB_PAGEDOWN: p += page; break;
    case SB_TOP: p = 0; break;
    case SB_BOTTOM: p = RowCount() - 1; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: p = static_cast<int>(pos); break;
    default: return;
  }
  // The sums above may run past either end; the scroll bar limits the position to its range.
  SetScrollPos(SB_VERT, p);
  Invalidate();
}

void CEditListBox::OnHScroll(UINT code, UINT pos, CScrollBar*) {
  RECT cr{};
  GetClientRect(&cr);
  const int w = cr.right - cr.left;
  int p = GetScrollPos(SB_HORZ);
  switch (code) {
    // Horizontal positions are pixels: a line step is a quarter of the client width and a page
    // step all of it.
    case SB_LINELEFT: p -= w / 4; break;
    case SB_LINERIGHT: p += w / 4; break;
    case SB_PAGELEFT: p -= w; break;
    case SB_PAGERIGHT: p += w; break;
    case SB_LEFT: p = 0; break;
    case SB_RIGHT: p = m_extent; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: p = static_cast<int>(pos); break;
    default: return;
  }
  SetScrollPos(SB_HORZ, p);
  Invalidate();
}

// Turns a wheel movement into signed line steps, positive for up, or into plus or minus kWheelPage
// for the page setting. A delta of 120 with setting 3 gives 3 steps; a delta of 60 gives 1, as the
// fraction is dropped.
int CEditListBox::WheelSteps(int delta, UINT setting) {
  if (setting == 0) setting = 3;
  if (setting == kEditListWheelPage) return delta > 0 ? kWheelPage : -kWheelPage;
  const int steps = std::abs(delta) * static_cast<int>(setting) / WHEEL_DELTA;
  return delta > 0 ? steps : -steps;
}

BOOL CEditListBox::OnMouseWheel(UINT, short delta, CPoint) {
  // If the query fails this stays 0, which WheelSteps treats as three lines.
  UINT lines = 0;
  ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  const int steps = WheelSteps(delta, lines);
  if (std::abs(steps) == kWheelPage) {
    SendMessage(WM_VSCROLL, steps > 0 ? SB_PAGEUP : SB_PAGEDOWN);
    return TRUE;
  }
  for (int i = 0; i < std::abs(steps); ++i) SendMessage(WM_VSCROLL, steps > 0 ? SB_LINEUP : SB_LINEDOWN);
  return TRUE;
}

// Scrolls vertically to the rows with rowId and, separately, horizontally to one run. Passing -1
// as rowId skips the vertical part, and a run or row index out of range skips the horizontal part.
// With repaint false the caller has to invalidate.
void CEditListBox::EnsureVisible(int rowId, int runIndex, int rowIndex, bool repaint) {
  if (rowId != -1 && m_lineHeight > 0) {
    int pos = FirstVisible();
    const int whole = std::max(1, VisibleRows(true));
    // Several rows can share an id. Walking from the bottom up brings the last of them in first
    // and lets the topmost win if they don't all fit. With 5 whole rows from position 0 and the id
    // on rows 7 and 8, row 8 moves the position to 4, and row 7 is then already visible.
    for (int i = RowCount() - 1; i >= 0; --i) {
      if (m_rows[static_cast<std::size_t>(i)]->m_rowId != rowId) continue;
      if (i >= pos + whole) pos = i - whole + 1;
      if (i < pos) pos = i;
    }
    if (pos != FirstVisible()) SetScrollPos(SB_VERT, pos);
  }
  if (rowIndex >= 0 && rowIndex < RowCount() && runIndex >= 0 &&
      runIndex < static_cast<int>(m_rows[static_cast<std::size_t>(rowIndex)]->m_items.size())) {
    const auto& run = m_rows[static_cast<std::size_t>(rowIndex)]->m_items[static_cast<std::size_t>(runIndex)];
    RECT cr{};
    GetClientRect(&cr);
    int h = GetScrollPos(SB_HORZ);
    const int before = h;
    // Brings the right edge in with 4 pixels to spare: a run 180..260 in a width of 200 gives 64.
    // The next step then gives the left edge priority, so a run wider than the window shows its
    // beginning.
    if (run.right - h > cr.right - cr.left - 4) h = run.right + cr.left - cr.right + 4;
    h = std::min(h, run.left);
    if (h != before) SetScrollPos(SB_HORZ, h);
  }
  if (repaint) Invalidate();
}

// ---- Painting.

BOOL CEditListBox::OnEraseBkgnd(CDC*) { return TRUE; }

void CEditListBox::OnPaint() {
  CPaintDC paint(this);
  RECT cr{};
  GetClientRect(&cr);
  paint.IntersectClipRect(&cr);
  // Declared after the paint DC so that it is destroyed first and copies its bitmap while the
  // paint DC is still valid.
  CMemDC dc(&paint);
  Draw(&dc);
}

void CEditListBox::Draw(CDC* pDC) {
  RECT cr{};
  GetClientRect(&cr);
  pDC->FillSolidRect(&cr, GetSysColor(COLOR_WINDOW));
  // Must come before anything that uses m_lineHeight, since this may be the first paint.
  EnsureLineHeight(pDC);
  // Starting with the window colours makes the selection invisible when the control has no focus
  // and m_showSelAlways is off.
  COLORREF hiBack = GetSysColor(COLOR_WINDOW), hiText = GetSysColor(COLOR_WINDOWTEXT);
  if (m_hasFocus) {
    hiBack = GetSysColor(COLOR_HIGHLIGHT);
    hiText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  } else if (m_showSelAlways) {
    hiBack = GetSysColor(COLOR_BTNFACE);
    hiText = GetSysColor(COLOR_BTNTEXT);
  }
  const int hpos = GetScrollPos(SB_HORZ);
  CFont* old = pDC->SelectObject(&m_font);
  pDC->SetBkMode(TRANSPARENT);
  constexpr UINT kFormat = DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER;
  auto colorOf = [&](int index, COLORREF rowText) { return index >= 0 && index < 10 ? m_colors[index] : rowText; };
  for (int i = FirstVisible(); i < RowCount(); ++i) {
    const int top = (i - FirstVisible()) * m_lineHeight;
    if (top >= cr.bottom) break;
    const CEditListBoxRow& row = *m_rows[static_cast<std::size_t>(i)];
    // The selection is a range of row ids, not indexes, so rows sharing an id are highlighted
    // together. A row with id -1 never shows as selected.
    const bool selected = row.m_rowId != -1 && m_selFirst != -1 && row.m_rowId >= m_selFirst && row.m_rowId <= m_selLast;
    const COLORREF back = selected ? hiBack : GetSysColor(COLOR_WINDOW);
    const COLORREF text = selected ? hiText : GetSysColor(COLOR_WINDOWTEXT);
    RECT rr{cr.left, top, cr.right, top + m_lineHeight};
    pDC->FillSolidRect(&rr, back);
    int x = cr.left + 2 - hpos;
    for (const auto& run : row.m_items) {
      if (x > cr.right) break;
      RECT tr{x, top, x + run.right - run.left, top + m_lineHeight - 1};
      if (run.isStatic) {
        pDC->SelectObject(&m_font);
        pDC->SetTextColor(colorOf(run.color, text));
      } else {
        pDC->SelectObject(&m_underline);
        pDC->SetTextColor(selected && m_hasFocus ? hiText : colorOf(run.color, text));
      }
      pDC->DrawText(run.text, &tr, kFormat);
      x += run.right - run.left + 1;
    }
    // The current run is drawn a second time over the finished row, on a slightly larger highlight
    // with a focus rectangle.
    if (i == m_curRow && m_curRun >= 0 && (m_hasFocus || m_showSelAlways)) {
      const auto& run = row.m_items[static_cast<std::size_t>(m_curRun)];
      const int rx = cr.left + 2 - hpos + run.left;
      RECT tr{rx, top, rx + run.right - run.left, top + m_lineHeight - 1};
      RECT fill{tr.left - 2, tr.top - 1, tr.right + 2, tr.bottom + 2};
      pDC->FillSolidRect(&fill, hiBack);
      pDC->SelectObject(&m_underline);
      pDC->SetTextColor(m_hasFocus ? hiText : colorOf(run.color, text));
      pDC->DrawText(run.text, &tr, kFormat);
      RECT focus{fill.left + 1, fill.top + 1, fill.right - 1, fill.bottom - 1};
      pDC->DrawFocusRect(&focus);
    }
  }
  pDC->SelectObject(old);
}

// ---- Notifications and selection.

void CEditListBox::Notify(UINT code, int row, int run) {
  CWnd* parent = GetParent();
  if (!parent) return;
  NMEDITLISTBOX nm{};
  nm.hdr.hwndFrom = m_hWnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  nm.hdr.code = code;
  const CEditListBoxRow& r = *m_rows[static_cast<std::size_t>(row)];
  const auto& item = r.m_items[static_cast<std::size_t>(run)];
  nm.id = item.id;
  nm.text = item.text.GetString();
  nm.rowId = r.m_rowId;
  RECT line{};
  RowRect(row, &line);
  nm.rect = RECT{item.left, line.top, item.right, line.bottom};
  parent->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

// Only the header and rowId carry information here; the other fields stay zero.
void CEditListBox::NotifySelection(int rowId) {
  CWnd* parent = GetParent();
  if (!parent) return;
  NMEDITLISTBOX nm{};
  nm.hdr.hwndFrom = m_hWnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  nm.hdr.code = kEditListSelChange;
  nm.rowId = rowId;
  parent->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

// Selects one row id or, in mode 2 with extend set, widens the existing range to it. Extending
// only grows the range: an id already inside it changes nothing. The parent is notified from
// within a walk over m_rows, so its handler must not add or remove rows.
void CEditListBox::SelectRowId(int rowId, bool extend) {
  if (m_selMode == 0) return;
  if (extend && m_selMode == 2 && m_selFirst != -1 && rowId != -1) {
    // Rows can share an id, and the set limits the notification to one per newly added id.
    std::set<int> told;
    if (rowId < m_selFirst) {
      for (const auto& row : m_rows)
        if (row->m_rowId < m_selFirst && row->m_rowId >= rowId && told.insert(row->m_rowId).second)
          NotifySelection(row->m_rowId);
      m_selFirst = rowId;
    } else if (rowId > m_selLast) {
      // Walks from the bottom, so with rows in ascending id order, extending 5..5 to 8 reports 8,
      // 7 and 6, while m_selLast still holds 5.
      for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it)
        if ((*it)->m_rowId > m_selLast && (*it)->m_rowId <= rowId && told.insert((*it)->m_rowId).second)
          NotifySelection((*it)->m_rowId);
      m_selLast = rowId;
    }
  } else {
    m_selFirst = m_selLast = rowId;
    NotifySelection(rowId);
  }
  Invalidate();
}

// ---- Mouse.

int CEditListBox::RunAt(int row, int x) const {
  if (row < 0 || row >= RowCount()) return -1;
  // Reverses the offset used in Draw, which starts the runs at 2 minus the scroll position. With a
  // scroll position of 50, x = 12 becomes 60.
  const int at = x + GetScrollPos(SB_HORZ) - 2;
  const auto& items = m_rows[static_cast<std::size_t>(row)]->m_items;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].isStatic && at >= items[i].left && at <= items[i].right) return static_cast<int>(i);
  return -1;
}

BOOL CEditListBox::PreTranslateMessage(MSG* pMsg) {
  // The tooltip does not subclass the control, so it sees mouse messages only if they are relayed
  // here.
  if (m_tooltip && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST)
    ::SendMessageW(m_tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
  return CWnd::PreTranslateMessage(pMsg);
}

// Creates the tooltip on first use, with the whole control as its single tool, and afterwards just
// exchanges the text. An empty text switches the tip off.
void CEditListBox::ShowTip(const CString& text) {
  if (!m_tooltip) {
    ::InitCommonControls();
    m_tooltip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
    if (!m_tooltip) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = m_hWnd;
    ti.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    ti.lpszText = const_cast<LPWSTR>(u"");
    ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = m_hWnd;
  ti.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
  ti.lpszText = const_cast<LPWSTR>(text.GetString());
  ::SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  ::SendMessageW(m_tooltip, TTM_ACTIVATE, !text.IsEmpty(), 0);
}

void CEditListBox::HideTip() {
  if (m_tooltip) ::SendMessageW(m_tooltip, TTM_ACTIVATE, FALSE, 0);
}

void CEditListBox::OnMouseMove(UINT flags, CPoint point) {
  RECT cr{};
  GetClientRect(&cr);
  if (!PtInRect(&cr, point)) {
    // The capture keeps move messages coming after the pointer has left, which is how leaving is
    // noticed. While a button is held, the capture and the hot run are kept.
    if (!(flags & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) {
      if (m_captured) ::ReleaseCapture();
      m_captured = false;
      m_hotRow = m_hotRun = -1;
      HideTip();
    }
    return;
  }
  if (!m_captured) {
    SetCapture();
    m_captured = true;
  }
  const int row = RowAtPoint(point);
  const int run = RunAt(row, point.x);
  if (run >= 0) {
    if (!m_linkCursor) {
      m_linkCursor = ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kEditListLinkCursor));
      if (!m_linkCursor) m_linkCursor = ::LoadCursorW(nullptr, IDC_HAND);
    }
    m_cursor = m_linkCursor;
    // The tip is updated only on entering another run, not on every move within the same one.
    if (row != m_hotRow || run != m_hotRun) ShowTip(m_rows[static_cast<std::size_t>(row)]->m_items[static_cast<std::size_t>(run)].tooltip);
    m_hotRow = row;
    m_hotRun = run;
  } else {
    m_cursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // While the left button is down, the pressed run stays hot when the pointer slides onto plain
    // text, and OnLButtonUp still acts on it.
    if (!(flags & MK_LBUTTON)) m_hotRow = m_hotRun = -1;
    HideTip();
  }
  ::SetCursor(m_cursor);
}

BOOL CEditListBox::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message) {
  // m_cursor is null until the first mouse move. OnMouseMove also sets the cursor itself, because
  // Windows sends no WM_SETCURSOR while the mouse is captured.
  if (hitTest == HTCLIENT && m_cursor) {
    ::SetCursor(m_cursor);
    return TRUE;
  }
  return CWnd::OnSetCursor(pWnd, hitTest, message);
}

void CEditListBox::OnLButtonDown(UINT, CPoint point) {
  SetCapture();
  m_captured = true;
  SetFocus();
  const int row = RowAtPoint(point);
  if (row < 0) {
    m_hotRow = m_hotRun = -1;
    return;
  }
  // The hot run normally comes from the preceding mouse move. It is looked up here if there is
  // none or if it belongs to another row.
  if (m_hotRun < 0 || m_hotRow != row) {
    m_hotRow = row;
    m_hotRun = RunAt(row, point.x);
    if (m_hotRun < 0) m_hotRow = -1;
  }
  // A press on plain or empty space selects the row at once, whereas a press on an editable run
  // takes effect on release.
  if (m_hotRun < 0) SelectRowId(m_rows[static_cast<std::size_t>(row)]->m_rowId, EditListShiftDown());
  EnsureVisible(m_rows[static_cast<std::size_t>(row)]->m_rowId, m_hotRun, row, true);
}

void CEditListBox::OnLButtonUp(UINT, CPoint) {
  if (m_captured) ::ReleaseCapture();
  m_captured = false;
  if (m_hotRun >= 0 && m_hotRow >= 0) {
    // Copied and cleared before the calls below, since the editor and the parent's handler can
    // cause further messages to reach this control.
    const int row = m_hotRow, run = m_hotRun;
    m_hotRow = m_hotRun = -1;
    SetCurrent(row, run);
    OpenEditor(row, run);
    Notify(kEditListClicked, row, run);
  }
  m_hotRow = m_hotRun = -1;
}

// In a window class with CS_DBLCLKS the second press of a double click arrives here instead of in
// OnLButtonDown, so it does not select again.
void CEditListBox::OnLButtonDblClk(UINT, CPoint) {}

LRESULT CEditListBox::OnGetFontMsg(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_font.GetSafeHandle()); }

LRESULT CEditListBox::OnCancelMode(WPARAM, LPARAM) {
  if (m_captured) ::ReleaseCapture();
  m_captured = false;
  // Forgetting the hot run keeps a later button release from counting as a click.
  m_hotRow = m_hotRun = -1;
  return 0;
}

// ---- Editing.

void CEditListBox::OpenEditor(int row, int run) {
  if (row < 0 || row >= RowCount()) return;
  const auto& item = m_rows[static_cast<std::size_t>(row)]->m_items[static_cast<std::size_t>(run)];
  if (!item.inPlace) return;
  RECT r = RunRect(row, run);
  // Set before the editor is created, because OnNotify uses them to find the run that receives the
  // result.
  m_editRow = row;
  m_editRun = run;
  if (!item.choices.empty()) {
    CStringArray choices;
    for (const CString& c : item.choices) choices.Add(c);
    new CInPlaceComboBox(this, r, CBS_DROPDOWNLIST, kEditListEditorId, choices, item.text, 1);
  } else {
    r.left -= 3;
    r.top -= 2;
    r.right += 4;
    r.bottom += 2;
    new CInPlaceEdit(this, r, 0, kEditListEditorId, item.text, 1);
  }
}

BOOL CEditListBox::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr && hdr->code == kInPlaceEndLabelEdit && hdr->idFrom == kEditListEditorId) {
    // Fails if the rows were removed during the edit; the message is then consumed without effect.
    if (m_editRow >= 0 && m_editRow < RowCount()) {
      const auto* record = reinterpret_cast<const InPlaceEndRecord*>(lParam);
      const int row = m_editRow, run = m_editRun;
      auto& item = m_rows[static_cast<std::size_t>(row)]->m_items[static_cast<std::size_t>(run)];
      // The new text is stored, with null taken as empty, and measured before the parent is
      // notified, so the parent's handler already sees the final state.
      item.text = CString(CStringA(record->text ? record->text : ""));
      Measure(*m_rows[static_cast<std::size_t>(row)]);
      UpdateScrollBars();
      EnsureVisible(-1, run, row, false);
      RECT rr{};
      if (RowRect(row, &rr)) InvalidateRect(&rr);
      Notify(kEditListEndEdit, row, run);
      m_editRow = m_editRun = -1;
    }
    *pResult = 0;
    return TRUE;
  }
  return CWnd::OnNotify(wParam, lParam, pResult);
}

// ---- Keyboard.

UINT CEditListBox::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS; }

void CEditListBox::SetCurrent(int row, int run) {
  m_curRow = row;
  m_curRun = run;
}

// From startRow (after the run afterRun in it), on through the following rows from their first
// editable run, wrapping to row 0 and back to the start row's beginning.
bool CEditListBox::SearchForward(int startRow, int afterRun) {
  const int n = RowCount();
  for (int step = 0; step <= n; ++step) {
    const int row = (startRow + step) % n;
    const auto& items = m_rows[static_cast<std::size_t>(row)]->m_items;
    const int from = step == 0 ? afterRun + 1 : 0;
    const int to = step == n ? afterRun : static_cast<int>(items.size()) - 1;
    for (int i = std::max(from, 0); i <= to && i < static_cast<int>(items.size()); ++i)
      if (!items[static_cast<std::size_t>(i)].isStatic) {
        SetCurrent(row, i);
        return true;
      }
  }
  SetCurrent(startRow, -1);
  return false;
}

// The mirror image of SearchForward, also requiring at least one row. INT_MAX as beforeRun means
// "from the end of the row".
bool CEditListBox::SearchBackward(int startRow, int beforeRun) {
  const int n = RowCount();
  for (int step = 0; step <= n; ++step) {
    // Adding n keeps the index from going negative: from row 0 of 3, one step back is -1 % 3 = -1,
    // then 2.
    const int row = ((startRow - step) % n + n) % n;
    const auto& items = m_rows[static_cast<std::size_t>(row)]->m_items;
    const int size = static_cast<int>(items.size());
    const int from = step == 0 ? std::min(beforeRun, size) - 1 : size - 1;
    const int to = step == n ? beforeRun : 0;
    for (int i = from; i >= std::max(to, 0); --i)
      if (!items[static_cast<std::size_t>(i)].isStatic) {
        SetCurrent(row, i);
        return true;
      }
  }
  SetCurrent(startRow, -1);
  return false;
}

bool CEditListBox::ParentIsDialog() const {
  HWND parent = ::GetParent(m_hWnd);
  char16_t cls[16] = {};
  if (parent) ::GetClassNameW(parent, cls, 16);
  // "#32770" is the window class of standard Windows dialogs.
  return parent && std::u16string_view(cls) == u"#32770";
}

void CEditListBox::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  const int n = RowCount();
  const int last = n - 1;
  // m_curRow and m_curRun were set by the search that ran as the argument, so only a successful
  // one is scrolled to. The repaint is needed either way, as a failed search clears the current
  // run.
  auto navigated = [&](bool found) {
    if (found) EnsureVisible(m_rows[static_cast<std::size_t>(m_curRow)]->m_rowId, m_curRun, m_curRow, false);
    Invalidate();
  };
  const int key = static_cast<int>(nChar);
  if ((key == VK_LEFT || key == VK_RIGHT) && EditListCtrlDown()) {
    SendMessage(WM_HSCROLL, key == VK_LEFT ? SB_PAGELEFT : SB_PAGERIGHT);
    EnsureVisible(-1, m_curRun, m_curRow, true);
    return;
  }
  switch (key) {
    case VK_RIGHT:
      if (n == 0) return;
      if (m_curRow < 0)
        navigated(SearchForward(std::min(FirstVisible(), last), -1));
      else
        navigated(SearchForward(m_curRow, m_curRun));
      return;
    case VK_LEFT:
      if (n == 0) return;
      if (m_curRow < 0) {
        // With no current row the search starts at the last row in view, which becomes row 0
        // through the max below when the line height is not known yet.
        const int lastVisible = std::min(FirstVisible() + VisibleRows(false), n) - 1;
        navigated(SearchBackward(std::max(lastVisible, 0), INT_MAX));
      } else {
        navigated(SearchBackward(m_curRow, m_curRun < 0 ? INT_MAX : m_curRun));
      }
      return;
    case VK_DOWN:
    case VK_NEXT:
    case VK_HOME: {
      if (n == 0) return;
      // Home keeps this value. Rows without an editable run are passed over, since the search goes
      // on into the following rows.
      int row = 0;
      if (key == VK_DOWN) row = m_curRow < 0 || m_curRow >= last ? 0 : m_curRow + 1;
      if (key == VK_NEXT) {
        row = std::max(m_curRow, 0) + VisibleRows(false);
        // Paging past the end wraps to the top: from row 17 of 20 with 6 visible, 23 is beyond 19
        // and gives row 0.
        if (row > last) row = 0;
      }
      navigated(SearchForward(row, -1));
      return;
    }
    case VK_UP:
    case VK_PRIOR:
    case VK_END: {
      if (n == 0) return;
      // End keeps this value. Up, Page Up and End all land on the last editable run of the row
      // they reach, unlike Down, which takes the first.
      int row = last;
      if (key == VK_UP) row = m_curRow <= 0 ? last : m_curRow - 1;
      if (key == VK_PRIOR) {
        row = (m_curRow < 0 ? 0 : m_curRow) - VisibleRows(false);
        if (row < 0) row = last;
      }
      navigated(SearchBackward(row, INT_MAX));
      return;
    }
    case VK_SPACE: {
      const int row = m_curRow >= 0 ? m_curRow : FirstVisible();
      if (row >= 0 && row < n) SelectRowId(m_rows[static_cast<std::size_t>(row)]->m_rowId, EditListShiftDown());
      return;
    }
    case VK_RETURN:
      if (m_curRow >= 0 && m_curRun >= 0) OpenEditor(m_curRow, m_curRun);
      return;
    case VK_TAB:
      // For WM_NEXTDLGCTL, 1 moves to the previous control and 0 to the next.
      if (ParentIsDialog()) GetParent()->SendMessage(WM_NEXTDLGCTL, EditListShiftDown() ? 1 : 0, 0);
      return;
    case VK_ESCAPE:
      // Posted rather than sent, so the dialog handles the cancel after this handler has returned.
      if (ParentIsDialog()) GetParent()->PostMessage(WM_COMMAND, IDCANCEL, 0);
      return;
    default:
      CWnd::OnKeyDown(nChar, nRepCnt, nFlags);
      if (CWnd* parent = GetParent()) {
        // The parent gets the key with its original lParam, including repeat count and scan code.
        const MSG* msg = GetCurrentMessage();
        parent->SendMessage(WM_KEYDOWN, nChar, msg ? msg->lParam : 0);
      }
  }
}

void CEditListBox::OnSetFocus(CWnd* pOldWnd) {
  CWnd::OnSetFocus(pOldWnd);
  m_hasFocus = true;
  // On the first focus the top visible row becomes current, with its first editable run if it has
  // one, giving the keyboard a place to start.
  if (m_curRun < 0 && m_curRow < 0 && RowCount() > 0) {
    const int row = std::min(FirstVisible(), RowCount() - 1);
    m_curRow = row;
    const auto& items = m_rows[static_cast<std::size_t>(row)]->m_items;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!items[i].isStatic) {
        m_curRun = static_cast<int>(i);
        break;
      }
  }
  if (m_curRun >= 0) Invalidate();
}

void CEditListBox::OnKillFocus(CWnd* pNewWnd) {
  CWnd::OnKillFocus(pNewWnd);
  m_hasFocus = false;
  RECT rr{};
  if (m_curRow >= 0 && RowRect(m_curRow, &rr)) InvalidateRect(&rr);
}
