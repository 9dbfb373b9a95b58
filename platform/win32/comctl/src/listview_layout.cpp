// The list view's geometry: where each item and its parts lie in every view, which item is under
// a point, what is visible, and scrolling. Every answer is computed from the index alone, so the
// cost of a query does not grow with the number of items.
#include <algorithm>

#include "listview_control.h"
#include "win32/header.h"
#include "win32/scrollbar.h"
#include "win32/sysmetrics.h"

namespace win32::comctl {

namespace {

// A missing image list measures 0 by 0, so state and small images that are not set take up no room
// in the layout.
SIZE LvImageSize(HIMAGELIST il) {
  int cx = 0, cy = 0;
  if (il) ImageList_GetIconSize(il, &cx, &cy);
  return {cx, cy};
}

// Rounds up for a of zero or more: 7 over 3 gives 3, and 6 over 3 gives 2. A divisor that is not
// positive gives 0.
int LvCeilDiv(int a, int b) { return b > 0 ? (a + b - 1) / b : 0; }

}  // namespace

SIZE ListView::SmallIcon() const { return LvImageSize(images_[LVSIL_SMALL]); }
SIZE ListView::StateIcon() const { return LvImageSize(images_[LVSIL_STATE]); }
// Without a normal image list the icon view still reserves a 32 by 32 space.
SIZE ListView::NormalIcon() const {
  const SIZE s = LvImageSize(images_[LVSIL_NORMAL]);
  return s.cx > 0 ? s : SIZE{32, 32};
}

// Measures again when Layout has reset the height to -1 or when Font() returns another handle.
int ListView::FontPx() const {
  const HFONT f = Font();
  if (fontPx_ < 0 || f != measuredFont_) {
    measuredFont_ = f;
    fontPx_ = FontHeight(hwnd_, f);
  }
  return fontPx_;
}

// The tallest of text and images decides: a 13 pixel font with 16 pixel small icons and no state
// images gives max(16, 17, 1) = 17. A height measured for owner drawing counts only in report view
// with LVS_OWNERDRAWFIXED.
int ListView::RowHeight() const {
  if (ownerRowHeight_ > 0 && Report() && (Style() & LVS_OWNERDRAWFIXED)) return ownerRowHeight_;
  const int font = FontPx();
  return std::max({font + 3, static_cast<int>(SmallIcon().cy) + 1, static_cast<int>(StateIcon().cy) + 1});
}

// Each axis falls back separately when its spacing is not set. The default leaves at least the
// icon plus 16 pixels across, and the icon, two lines of text and 8 pixels down.
SIZE ListView::IconCell() const {
  const SIZE icon = NormalIcon();
  const int font = FontPx();
  SIZE s{iconSpacing_.cx, iconSpacing_.cy};
  if (s.cx <= 0) s.cx = std::max(GetSystemMetrics(SM_CXICONSPACING), static_cast<int>(icon.cx) + 16);
  if (s.cy <= 0) s.cy = std::max(GetSystemMetrics(SM_CYICONSPACING), static_cast<int>(icon.cy) + 2 * font + 8);
  return s;
}

// The default is 100 pixels beside the images, so 116 with 16 pixel small icons and no state
// images.
int ListView::ListColumnWidth() const {
  return listColumnWidth_ > 0 ? listColumnWidth_ : 100 + SmallIcon().cx + StateIcon().cx;
}

int ListView::TotalColumnWidth() const {
  int w = 0;
  for (const LvColumn& c : m_.columns) w += c.width;
  return w;
}

RECT ListView::ClientArea() const {
  RECT r;
  GetClientRect(hwnd_, &r);
  // A header taller than the window leaves an empty area, not one whose top lies below its bottom.
  if (Report()) r.top = std::min(r.bottom, r.top + headerHeight_);
  return r;
}

// Columns are summed in display order, not index order. With widths 100 and 50, order {1, 0} and a
// scroll offset of 10, column 0 runs from -10 + 50 = 40 to 140. A column index out of range gets
// zero width, and the row is not checked against the item count.
RECT ListView::CellRect(int row, int col) const {
  const RECT area = ClientArea();
  const int h = RowHeight();
  int x = -scrollX_;
  for (int c : m_.order) {
    if (c == col) break;
    x += m_.columns[static_cast<std::size_t>(c)].width;
  }
  const int w =
      col >= 0 && col < static_cast<int>(m_.columns.size()) ? m_.columns[static_cast<std::size_t>(col)].width : 0;
  const int top = area.top + row * h - scrollY_;
  return {x, top, x + w, top + h};
}

// Counts whole rows only, and at least one, because callers divide by the result.
int ListView::RowsPerColumn() const {
  const RECT a = ClientArea();
  return std::max(1, static_cast<int>(a.bottom - a.top) / RowHeight());
}

// At least one, for the same reason. A 400 pixel area holds three columns of 116.
int ListView::PerRow() const {
  const RECT a = ClientArea();
  const int cell = View() == LVS_ICON ? IconCell().cx : ListColumnWidth();
  return std::max(1, static_cast<int>(a.right - a.left) / cell);
}

int ListView::LabelWidth(const std::u16string& s) const { return MeasureText(hwnd_, Font(), s).cx; }

// The index must be valid, since the stored item is read unchecked. Owner data keeps no items
// here, so its indent is 0.
LvParts ListView::Parts(int i) {
  LvParts p;
  const RECT area = ClientArea();
  const SIZE st = StateIcon(), sm = SmallIcon();
  const int h = RowHeight();
  const int indent = m_.ownerData ? 0 : std::max(m_.items[static_cast<std::size_t>(i)].indent, 0);
  // Lays state image, icon and label from left to right, with the indent counted in small icon
  // widths. With both images 16 wide and an indent of 2, the icon starts 48 pixels into the cell
  // and the label at 64. Unless the label fills the cell, it shrinks to its text plus 4 pixels; it
  // never ends left of its start.
  auto row = [&](RECT cell, bool fullLabel) {
    int x = cell.left;
    p.state = {x, cell.top, x + st.cx, cell.bottom};
    x += st.cx + indent * sm.cx;
    p.icon = {x, cell.top, x + sm.cx, cell.bottom};
    x += sm.cx;
    const int right = fullLabel ? cell.right : std::min<int>(cell.right, x + LabelWidth(Shown(i, 0).text) + 2 * 2);
    p.label = {x, cell.top, std::max(x, right), cell.bottom};
  };
  switch (View()) {
    case LVS_REPORT: {
      const RECT cell = CellRect(i, 0);
      row(cell, true);
      // The bounds span the row across all columns, while the other parts lie within column 0.
      p.bounds = {-scrollX_, cell.top, -scrollX_ + TotalColumnWidth(), cell.bottom};
      break;
    }
    case LVS_LIST:
    case LVS_SMALLICON: {
      const int w = ListColumnWidth();
      int col, r;
      // List view fills each column downwards, small icon view each row across. Item 8 is in
      // column 1, row 3 with five rows per column, but in column 2, row 2 with three items per
      // row.
      if (View() == LVS_LIST)
        col = i / RowsPerColumn(), r = i % RowsPerColumn();
      else
        col = i % PerRow(), r = i / PerRow();
      const int x = area.left + col * w - scrollX_, y = area.top + r * h - scrollY_;
      row({x, y, x + w, y + h}, false);
      p.bounds = {x, y, p.label.right, y + h};
      break;
    }
    default: {
      const SIZE cell = IconCell(), icon = NormalIcon();
      const int per = PerRow();
      const int x = area.left + (i % per) * cell.cx - scrollX_, y = area.top + (i / per) * cell.cy - scrollY_;
      const int iconLeft = x + (cell.cx - icon.cx) / 2;
      p.icon = {iconLeft, y + 2, iconLeft + icon.cx, y + 2 + icon.cy};
      // The state image stands left of the icon, with their bottoms aligned.
      p.state = {iconLeft - st.cx, p.icon.bottom - st.cy, iconLeft, p.icon.bottom};
      const int textW = LabelWidth(Shown(i, 0).text) + 4;
      const int w = std::min(textW, static_cast<int>(cell.cx));
      // Text wider than the cell gets a second line unless wrapping is off. In a 75 pixel cell
      // with a 13 pixel font, 100 pixels of text give a label 75 wide and 2 * 13 + 2 = 28 high.
      const int lines = textW > cell.cx && !(Style() & LVS_NOLABELWRAP) ? 2 : 1;
      const int font = FontPx();
      p.label = {x + (cell.cx - w) / 2, p.icon.bottom + 2, x + (cell.cx - w) / 2 + w,
                 p.icon.bottom + 2 + lines * font + 2};
      UnionRect(&p.bounds, &p.icon, &p.label);
      if (st.cx) UnionRect(&p.bounds, &p.bounds, &p.state);
      break;
    }
  }
  return p;
}

// Column 0 shares its cell with the state image and indent, so its parts come from Parts, and its
// bounds are those of the whole item. For the other columns the cell is split only when sub-item
// images are on and there is a small image list; otherwise the icon part has zero width.
RECT ListView::SubItemRect(int i, int sub, int code) {
  if (sub == 0) {
    const LvParts p = Parts(i);
    return code == LVIR_ICON ? p.icon : code == LVIR_LABEL ? p.label : p.bounds;
  }
  RECT cell = CellRect(i, sub);
  const int sm = SmallIcon().cx;
  const bool image = (ex_ & LVS_EX_SUBITEMIMAGES) && sm > 0;
  if (code == LVIR_ICON)
    cell.right = cell.left + (image ? sm : 0);
  else if (code == LVIR_LABEL && image)
    cell.left += sm;
  return cell;
}

// The inverse of the placement in Parts: a change to one needs the same change in the other.
int ListView::ItemAt(POINT p) const {
  const RECT area = ClientArea();
  // Needed because division truncates towards zero: a point just above the area would otherwise
  // land in row 0.
  if (p.y < area.top || p.x < area.left) return -1;
  const int h = RowHeight();
  int i = -1;
  switch (View()) {
    case LVS_REPORT:
      i = (p.y - area.top + scrollY_) / h;
      break;
    case LVS_LIST: {
      const int rows = RowsPerColumn();
      const int r = (p.y - area.top + scrollY_) / h;
      // The strip below the last whole row belongs to no item; without this test it would give the
      // first item of the next column.
      if (r >= rows) return -1;
      // With five rows, columns 116 wide and no scrolling, x 130 in row 3 gives 1 * 5 + 3 = item
      // 8.
      i = (p.x - area.left + scrollX_) / ListColumnWidth() * rows + r;
      break;
    }
    default: {
      const SIZE cell = View() == LVS_ICON ? IconCell() : SIZE{ListColumnWidth(), h};
      const int col = (p.x - area.left + scrollX_) / cell.cx;
      // Space right of the last cell would otherwise count as the next row: with three per row,
      // column 3 of row 0 would come out as item 3.
      if (col >= PerRow()) return -1;
      i = (p.y - area.top + scrollY_) / cell.cy * PerRow() + col;
      break;
    }
  }
  return m_.Valid(i) ? i : -1;
}

// Fills in the flags and returns the item, or -1 with iItem also -1. iSubItem is set to a column
// only when sub is true; otherwise it stays 0.
int ListView::HitTest(LVHITTESTINFO* h, bool sub) {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  const POINT p = h->pt;
  h->flags = 0;
  h->iItem = -1;
  h->iSubItem = 0;
  h->iGroup = 0;
  // Outside the window the flags can combine, such as above and to the left, and no item is looked
  // up.
  if (p.y < 0) h->flags |= LVHT_ABOVE;
  if (p.y >= cr.bottom) h->flags |= LVHT_BELOW;
  if (p.x < 0) h->flags |= LVHT_TOLEFT;
  if (p.x >= cr.right) h->flags |= LVHT_TORIGHT;
  if (h->flags) return -1;
  const int i = ItemAt(p);
  if (i < 0) {
    h->flags = LVHT_NOWHERE;
    return -1;
  }
  const LvParts parts = Parts(i);
  if (PtInRect(&parts.state, p))
    h->flags = LVHT_ONITEMSTATEICON;
  else if (PtInRect(&parts.icon, p))
    h->flags = LVHT_ONITEMICON;
  else if (PtInRect(&parts.label, p))
    h->flags = LVHT_ONITEMLABEL;
  int column = -1;
  if (Report()) {
    // Walks the columns to find the one under the point; it stays -1 beyond the last column and in
    // the other views.
    for (int c : m_.order) {
      const RECT cell = CellRect(i, c);
      if (p.x >= cell.left && p.x < cell.right) column = c;
    }
    // Beside the first column a row counts with full-row select, or for a sub-item hit test.
    if (!h->flags && column >= 0 && (sub || (ex_ & LVS_EX_FULLROWSELECT))) h->flags = LVHT_ONITEMLABEL;
  }
  if (!h->flags) {
    h->flags = LVHT_NOWHERE;
    if (!sub || column < 0) return -1;
  }
  h->iItem = i;
  h->iSubItem = sub ? std::max(column, 0) : 0;
  return i;
}

// The range includes items that are only partly visible. With no items last becomes -1 and lies
// before first, so a loop from first to last does nothing.
void ListView::VisibleRange(int* first, int* last) const {
  const RECT area = ClientArea();
  const int aw = area.right - area.left, ah = area.bottom - area.top;
  const int h = RowHeight();
  int f = 0, l = -1;
  switch (View()) {
    case LVS_REPORT:
      f = scrollY_ / h;
      // A 100 pixel area with 17 pixel rows shows six, the sixth cut off. ScrollTo keeps the
      // offset on a row boundary here, so the first row is whole.
      l = f + LvCeilDiv(ah, h) - 1;
      break;
    case LVS_LIST: {
      const int rows = RowsPerColumn(), w = ListColumnWidth();
      f = scrollX_ / w * rows;
      l = (scrollX_ / w + LvCeilDiv(aw + scrollX_ % w, w)) * rows - 1;
      break;
    }
    default: {
      const int ch = View() == LVS_ICON ? IconCell().cy : h;
      f = scrollY_ / ch * PerRow();
      // Finds the row holding the last visible pixel. At offset 70 with 100 pixels of height,
      // cells 75 high and four per row, that is row 169 / 75 = 2, so the range ends at item 11.
      l = ((scrollY_ + ah - 1) / ch + 1) * PerRow() - 1;
      break;
    }
  }
  *first = std::max(f, 0);
  *last = std::min(l, m_.Count() - 1);
}

// Only items that fit entirely count, so report view can give 0 and its callers raise that to 1.
// The icon views return the total count, which is why Neighbour takes a row as its page there.
int ListView::CountPerPage() const {
  const RECT a = ClientArea();
  switch (View()) {
    case LVS_REPORT:
      return std::max(0, static_cast<int>(a.bottom - a.top) / RowHeight());
    case LVS_LIST:
      return RowsPerColumn() * std::max(1, static_cast<int>(a.right - a.left) / ListColumnWidth());
    default:
      return m_.Count();
  }
}

// An empty list gives 0, as do the icon views.
int ListView::TopIndex() const {
  if (Report()) return std::min(scrollY_ / RowHeight(), std::max(m_.Count() - 1, 0));
  if (View() == LVS_LIST) return std::min(scrollX_ / ListColumnWidth() * RowsPerColumn(), std::max(m_.Count() - 1, 0));
  return 0;
}

int ListView::Neighbour(int from, int vk) const {
  const int n = m_.Count();
  if (n == 0) return -1;
  if (vk == VK_HOME) return 0;
  if (vk == VK_END) return n - 1;
  // With no focused item, the remaining keys start at the first item.
  if (from < 0) return 0;
  int step = 0;
  const DWORD view = View();
  const int page = std::max(1, view == LVS_REPORT ? CountPerPage() : view == LVS_LIST ? CountPerPage() : PerRow());
  switch (vk) {
    case VK_UP:
      step = view == LVS_REPORT || view == LVS_LIST ? -1 : -PerRow();
      break;
    case VK_DOWN:
      step = view == LVS_REPORT || view == LVS_LIST ? 1 : PerRow();
      break;
    case VK_LEFT:
      if (view == LVS_REPORT) return -1;
      step = view == LVS_LIST ? -RowsPerColumn() : -1;
      break;
    case VK_RIGHT:
      if (view == LVS_REPORT) return -1;
      step = view == LVS_LIST ? RowsPerColumn() : 1;
      break;
    case VK_PRIOR: {
      // The first item of the page, else a page further up.
      if (view == LVS_REPORT) {
        const int top = TopIndex();
        // Paging keeps one row of overlap: with row 10 on top and five to a page, item 13 goes to
        // 10, and 10 goes on to 6.
        return from != top ? top : std::max(0, from - (page - 1));
      }
      return std::max(0, from - page);
    }
    case VK_NEXT: {
      if (view == LVS_REPORT) {
        // The mirror of page up: in the same window item 12 goes to the last whole row, 14, and 14
        // goes on to 18, never past the last item.
        const int bottom = std::min(n - 1, TopIndex() + page - 1);
        return from != bottom ? bottom : std::min(n - 1, from + (page - 1));
      }
      return std::min(n - 1, from + page);
    }
    default:
      return -1;
  }
  // Arrow steps that leave the list give -1 and are not clamped. With four per row and ten items,
  // down from 6 would be 10, so the focus stays put.
  const long long to = static_cast<long long>(from) + step;
  return to >= 0 && to < n ? static_cast<int>(to) : -1;
}

void ListView::Layout() {
  // Forces the font to be measured again at its next use.
  fontPx_ = -1;
  if (header_) {
    const bool show = Report() && !(Style() & LVS_NOCOLUMNHEADER);
    if (show) {
      RECT rc;
      GetClientRect(hwnd_, &rc);
      WINDOWPOS wp{};
      HDLAYOUT l{&rc, &wp};
      SendMessageW(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&l));
      headerHeight_ = wp.cy;
      // The header is shifted left by the scroll offset and widened by as much, so it still
      // reaches the right edge: at offset 30 in a 400 pixel window it starts at -30 and is 430
      // wide.
      SetWindowPos(header_, nullptr, -scrollX_, 0, wp.cx + scrollX_, wp.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
      headerHeight_ = 0;
      ShowWindow(header_, SW_HIDE);
    }
  }
  // Comes last because the client area, and so every page size, depends on the header height just
  // set.
  UpdateScrollBars();
}

void ListView::UpdateScrollBars() {
  // SetScrollInfo can resize the client area and so lead back here before the loop is done; the
  // flag cuts that off and also keeps ScrollTo from calling back.
  if (inScrollUpdate_) return;
  inScrollUpdate_ = true;
  // Showing a bar narrows the client area, which may call for the other bar: settle twice.
  for (int pass = 0; pass < 2; ++pass) {
    // Passing the current offset brings it back into range after items, columns or the window size
    // have changed.
    ScrollTo(scrollX_, scrollY_);
    const RECT a = ClientArea();
    const int aw = a.right - a.left, ah = a.bottom - a.top;
    SCROLLINFO v{sizeof v, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    SCROLLINFO hz = v;
    const int n = m_.Count();
    switch (View()) {
      case LVS_REPORT:
        // Vertical positions count rows here and horizontal ones pixels: 100 items give a range of
        // 0 to 99. OnScroll multiplies by the same unit to get back to pixels, so the two must
        // agree.
        v.nMax = n - 1;
        v.nPage = static_cast<UINT>(CountPerPage());
        v.nPos = scrollY_ / RowHeight();
        hz.nMax = TotalColumnWidth() - 1;
        hz.nPage = static_cast<UINT>(std::max(aw, 0));
        hz.nPos = scrollX_;
        break;
      case LVS_LIST: {
        const int w = ListColumnWidth();
        // Positions count whole columns: 12 items at five to a column need three, so the range
        // ends at 2.
        hz.nMax = LvCeilDiv(n, RowsPerColumn()) - 1;
        hz.nPage = static_cast<UINT>(std::max(1, aw / w));
        hz.nPos = scrollX_ / w;
        break;
      }
      default: {
        const int ch = View() == LVS_ICON ? IconCell().cy : RowHeight();
        v.nMax = LvCeilDiv(n, PerRow()) * ch - 1;
        v.nPage = static_cast<UINT>(std::max(ah, 0));
        v.nPos = scrollY_;
        break;
      }
    }
    // A range of 0 to 0 with a page of 1 leaves nothing to scroll, so neither bar is shown.
    if (Style() & LVS_NOSCROLL) v.nMax = hz.nMax = 0, v.nPage = hz.nPage = 1;
    // An empty list, or one without columns, would otherwise have a maximum of -1.
    v.nMax = std::max(v.nMax, 0);
    hz.nMax = std::max(hz.nMax, 0);
    SetScrollInfo(hwnd_, SB_VERT, &v, TRUE);
    SetScrollInfo(hwnd_, SB_HORZ, &hz, TRUE);
  }
  inScrollUpdate_ = false;
}

void ListView::ScrollTo(int x, int y) {
  const RECT a = ClientArea();
  const int aw = a.right - a.left, ah = a.bottom - a.top;
  const int n = m_.Count();
  int maxX = 0, maxY = 0;
  switch (View()) {
    case LVS_REPORT: {
      const int h = RowHeight();
      maxX = std::max(0, TotalColumnWidth() - aw);
      // The end position leaves the last page full: 100 rows of 17 pixels, five to a page, stop at
      // 95 * 17 = 1615.
      maxY = std::max(0, n - std::max(CountPerPage(), 1)) * h;
      // Rounded down to a whole row, so the top row is never cut off and the row position in the
      // scroll bar is exact.
      y = y / h * h;
      break;
    }
    case LVS_LIST: {
      const int w = ListColumnWidth();
      // With 12 items in three columns of 116 and an area of 250, two columns fit and the offset
      // ends at 116.
      maxX = std::max(0, LvCeilDiv(n, RowsPerColumn()) - std::max(1, aw / w)) * w;
      x = x / w * w;
      y = 0;
      break;
    }
    default: {
      const int ch = View() == LVS_ICON ? IconCell().cy : RowHeight();
      maxY = std::max(0, LvCeilDiv(n, PerRow()) * ch - ah);
      x = 0;
      break;
    }
  }
  if (Style() & LVS_NOSCROLL) maxX = maxY = 0;
  x = std::clamp(x, 0, maxX);
  y = std::clamp(y, 0, maxY);
  // Stops here when nothing moves, which avoids a needless repaint and scroll bar update.
  if (x == scrollX_ && y == scrollY_) return;
  const bool moved = x != scrollX_;
  scrollX_ = x;
  scrollY_ = y;
  if (moved && header_ && Report() && IsWindowVisible(header_)) {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    SetWindowPos(header_, nullptr, -scrollX_, 0, rc.right + scrollX_, headerHeight_, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // When UpdateScrollBars is the caller, it sets the bars itself after this returns.
  if (!inScrollUpdate_) UpdateScrollBars();
  Redraw();
}

void ListView::OnScroll(int bar, WORD code) {
  const RECT a = ClientArea();
  const DWORD view = View();
  // The unit a scroll bar position counts in, a line and a page in pixels.
  int unit = 1, line = 8, page = bar == SB_VERT ? a.bottom - a.top : a.right - a.left;
  if (view == LVS_REPORT && bar == SB_VERT) unit = line = RowHeight(), page = std::max(1, CountPerPage()) * unit;
  if (view == LVS_LIST && bar == SB_HORZ)
    unit = line = ListColumnWidth(), page = std::max(1, static_cast<int>(a.right - a.left) / unit) * unit;
  // The position stays in pixels here; only the line step becomes a row height.
  if ((view == LVS_ICON || view == LVS_SMALLICON) && bar == SB_VERT) line = RowHeight();
  int& pos = bar == SB_VERT ? scrollY_ : scrollX_;
  int to = pos;
  switch (code) {
    // The horizontal codes, such as SB_LINELEFT and SB_PAGERIGHT, have the same values as the
    // vertical ones, so these cases serve both bars.
    case SB_LINEUP:
      to -= line;
      break;
    case SB_LINEDOWN:
      to += line;
      break;
    case SB_PAGEUP:
      to -= page;
      break;
    case SB_PAGEDOWN:
      to += page;
      break;
    case SB_TOP:
      to = 0;
      break;
    case SB_BOTTOM:
      // Far beyond any real content; ScrollTo clamps it to the end.
      to = 0x3FFFFFFF;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The scroll message carries only 16 bits of position, so the full value is read from the
      // bar; longer lists need it.
      SCROLLINFO si{sizeof si, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
      GetScrollInfo(hwnd_, bar, &si);
      to = (code == SB_THUMBTRACK ? si.nTrackPos : si.nPos) * unit;
      break;
    }
    default:
      return;
  }
  if (bar == SB_VERT)
    ScrollTo(scrollX_, to);
  else
    ScrollTo(to, scrollY_);
}

// Scrolls by the least that shows the item, and returns false only for an invalid index. With
// partial set, an item already showing in part at the far edge is left alone.
bool ListView::EnsureVisible(int i, bool partial) {
  if (!m_.Valid(i)) return false;
  const RECT a = ClientArea();
  if (Report()) {
    // With row 10 on top and five to a page, item 20 scrolls to row 16 and becomes the last whole
    // row. Item 15 is the cut-off row, which partial accepts if any of it is inside the area.
    const int h = RowHeight(), top = scrollY_ / h, page = std::max(1, CountPerPage());
    if (i < top)
      ScrollTo(scrollX_, i * h);
    else if (i >= top + page && !(partial && i == top + page && (i - top) * h < a.bottom - a.top))
      ScrollTo(scrollX_, (i - page + 1) * h);
    return true;
  }
  // These bounds already include the scroll offset, so the distance by which they stick out is
  // what must be added to it.
  const RECT b = Parts(i).bounds;
  if (View() == LVS_LIST) {
    if (b.left < a.left)
      ScrollTo(scrollX_ - (a.left - b.left), scrollY_);
    else if (b.right > a.right && !(partial && b.left < a.right)) {
      const int w = ListColumnWidth();
      // Rounded up to whole columns because ScrollTo rounds down: an overhang of 20 pixels would
      // otherwise move nothing.
      ScrollTo(scrollX_ + LvCeilDiv(b.right - a.right, w) * w, scrollY_);
    }
    return true;
  }
  if (b.top < a.top)
    ScrollTo(scrollX_, scrollY_ - (a.top - b.top));
  else if (b.bottom > a.bottom && !(partial && b.top < a.bottom))
    ScrollTo(scrollX_, scrollY_ + (b.bottom - a.bottom));
  return true;
}

}  // namespace win32::comctl
