// Layout, scrolling and painting of the report list. The vertical scroll unit is a row (icon mode:
// a line of cells), so that rows of different heights (preview areas) need no measuring of rows
// that are not shown; painting and hit testing walk only the rows on screen.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "report_window.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/imagelist.h"
#include "win32/input.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/scrollbar.h"
#include "win32/syscolor.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace reportctrl {

namespace {

// Side of the check box in pixels, shared by painting and hit testing so that clicks match what is
// drawn.
constexpr int kReportCheckSize = 13;

// Without an image list the size is 0 by 0, so layout reserves no room for images.
SIZE ReportImageSize(HIMAGELIST images) {
  int cx = 0, cy = 0;
  if (images) ImageList_GetIconSize(images, &cx, &cy);
  return {cx, cy};
}

void ReportFill(HDC dc, const RECT& r, COLORREF c) {
  // The temporary brush lives until the end of the statement and so outlasts the FillRect call.
  FillRect(dc, &r, win32::ScopedGdiObject(CreateSolidBrush(c)).get());
}

}  // namespace

// The brushes (one per colour) and the grid pen of one paint pass, made when first needed and
// deleted when the pass ends, so that painting a page does not make and delete them row by row.
class ReportWindow::PaintTools {
 public:
  // Has to be spelled out, because declaring the copy constructor suppresses the implicit default
  // one.
  PaintTools() = default;
  PaintTools(const PaintTools&) = delete;
  PaintTools& operator=(const PaintTools&) = delete;
  // A linear search is enough, as one pass uses few colours. The brush is used at once, before
  // another insertion can move the vector's elements.
  void Fill(HDC dc, const RECT& r, COLORREF c) {
    auto it = std::find_if(brushes_.begin(), brushes_.end(), [c](const auto& b) { return b.first == c; });
    if (it == brushes_.end()) it = brushes_.emplace(brushes_.end(), c, win32::ScopedGdiObject(CreateSolidBrush(c)));
    FillRect(dc, &r, it->second.get());
  }
  // The pen stays owned by this object. Callers must select their old pen back before it is
  // replaced or destroyed, since GDI does not delete a pen that is selected into a DC.
  HPEN GridPen() {
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    if (pen_ && penColour_ != c) pen_.reset();
    if (!pen_) pen_.reset(CreatePen(PS_SOLID, 1, c)), penColour_ = c;
    return pen_.get();
  }

 private:
  std::vector<std::pair<COLORREF, win32::ScopedGdiObject>> brushes_;
  win32::ScopedGdiObject pen_;
  COLORREF penColour_ = 0;
};

int ReportWindow::LineHeight() const {
  // Zero means not measured yet. The height is then kept, at no less than 1, so callers can divide
  // by the line height.
  if (textHeight_ == 0) {
    TEXTMETRICW tm{};
    {
      const win32::ScopedGetDC dc(hwnd_);
      // Declared after the DC, so the font is deselected before the DC is released.
      const win32::ScopedSelectObject with_font(dc.get(), Font());
      GetTextMetricsW(dc.get(), &tm);
    }
    textHeight_ = std::max(static_cast<int>(tm.tmHeight + tm.tmExternalLeading), 1);
  }
  const int content = std::max({textHeight_, static_cast<int>(ReportImageSize(images_).cy), kReportCheckSize});
  // The margin is added above and below, capped at 8: 16-pixel text and images with a margin of 4
  // give 24, and a margin of 20 counts as 8.
  return content + 2 * std::min(margin_, 8);
}

int ReportWindow::RowHeight(int row) {
  // LineHeight comes first because it also fills textHeight_, which the next line may add.
  int h = LineHeight();
  if (props_[RVP_SECONDLINE]) h += textHeight_;
  if (const RowRecord* rec = Record(row, FirstColumnId())) h += rec->preview;
  return h;
}

RECT ReportWindow::ListRect() const {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  // A header taller than the client area gives an empty list rather than an inverted one.
  cr.top = std::min<LONG>(cr.top + HeaderHeight(), cr.bottom);
  return cr;
}

int ReportWindow::IconsPerLine() const {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  // At least 1, since callers divide by it. A client width of 500 with cells 96 wide gives 5.
  return std::max(1, static_cast<int>(cr.right) / std::max(cellWidth_, 1));
}

int ReportWindow::IconCellHeight() const {
  // The 4 is the 2 pixels PaintIcons leaves above the image plus the 2 below the label.
  return ReportImageSize(images_).cy + LineHeight() + 4;
}

// Counts rows that fit completely, from top_ down: a height of 100 with rows of 20 gives 5, and a
// sixth cut off at the bottom is left out. In icon mode the result is in cells, whereas top_
// counts lines. It is at least 1, even in a tiny window.
int ReportWindow::VisibleRows() {
  const RECT list = ListRect();
  const int height = list.bottom - list.top;
  if (viewMode_ == RVV_ICON) return std::max(1, height / IconCellHeight()) * IconsPerLine();
  int y = 0, n = 0;
  for (int row = top_; row < model_.Count(); ++row) {
    y += RowHeight(row);
    if (y > height) break;
    ++n;
  }
  // Past the last row, count the rows of the base height that would still fit.
  if (top_ + n >= model_.Count() && y < height) n += (height - y) / LineHeight();
  return std::max(n, 1);
}

// The largest top_ that still fills the view, found by walking up from the last row. With 50 rows
// of 20 and a height of 100, rows 49 to 45 fit and the result is 45. If even the last row is too
// tall, the clamp makes it the top row; if everything fits, the result is 0.
int ReportWindow::MaxTop() {
  const RECT list = ListRect();
  const int height = list.bottom - list.top;
  if (viewMode_ == RVV_ICON) {
    // Rounds up, so a partly filled last line counts: 11 items at 4 per line make 3 lines.
    const int lines = (model_.Count() + IconsPerLine() - 1) / IconsPerLine();
    return std::max(0, lines - std::max(1, height / IconCellHeight()));
  }
  // Rows not on screen are not asked for: an uncached row counts without a preview area.
  int h = 0, row = model_.Count() - 1;
  while (row >= 0) {
    int rh = LineHeight() + (props_[RVP_SECONDLINE] ? textHeight_ : 0);
    if (const RowRecord* rec = model_.ownerData ? model_.Cache().Find(row) : model_.Stored(row)) rh += rec->preview;
    if (h + rh > height) break;
    h += rh;
    --row;
  }
  return std::clamp(row + 1, 0, std::max(model_.Count() - 1, 0));
}

// Showing or hiding one bar changes the client area and so what the other needs; the size
// messages that follow come back here and are left to the outer pass, which settles the bars
// again until the client area stays as it is (showing both bars ends it at the latest).
void ReportWindow::UpdateScrollBars() {
  if (!hwnd_ || updatingBars_) return;
  updatingBars_ = true;
  // For instance, the first pass adds a vertical bar, the narrower area then needs a horizontal
  // one in the second, and the third finds nothing changed.
  for (int pass = 0; pass < 3; ++pass) {
    RECT before{};
    GetClientRect(hwnd_, &before);
    SetScrollBars();
    RECT after{};
    GetClientRect(hwnd_, &after);
    if (EqualRect(&before, &after)) break;
  }
  updatingBars_ = false;
}

void ReportWindow::SetScrollBars() {
  const RECT list = ListRect();
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (viewMode_ == RVV_ICON) {
    const int lines = (model_.Count() + IconsPerLine() - 1) / IconsPerLine();
    // nMax is the last index, not a count. With 50 rows and a page of 5, the bar's furthest
    // position is 49 - 5 + 1 = 45, which agrees with MaxTop. The same applies to pixels in the
    // horizontal bar.
    si.nMax = std::max(lines - 1, 0);
    // The page is in lines here, like top_, so VisibleRows, which counts cells in this mode, would
    // not fit.
    si.nPage = static_cast<UINT>(std::max(1, static_cast<int>(list.bottom - list.top) / IconCellHeight()));
  } else {
    si.nMax = std::max(model_.Count() - 1, 0);
    si.nPage = static_cast<UINT>(VisibleRows());
  }
  si.nPos = top_;
  SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
  SCROLLINFO sh{};
  sh.cbSize = sizeof sh;
  sh.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // In icon mode the range is 0 with a page of at least 1, which hides the horizontal bar.
  sh.nMax = viewMode_ == RVV_ICON ? 0 : std::max(TotalWidth() - 1, 0);
  sh.nPage = static_cast<UINT>(std::max<LONG>(list.right, 1));
  sh.nPos = scrollX_;
  SetScrollInfo(hwnd_, SB_HORZ, &sh, TRUE);
}

// Both positions are clamped here, so callers may pass values beyond the ends. Nothing is redrawn
// when neither changes.
void ReportWindow::ScrollTo(int top, int x) {
  top = std::clamp(top, 0, MaxTop());
  RECT cr;
  GetClientRect(hwnd_, &cr);
  x = viewMode_ == RVV_ICON ? 0 : std::clamp(x, 0, std::max(0, TotalWidth() - static_cast<int>(cr.right)));
  if (top == top_ && x == scrollX_) return;
  const bool moved = x != scrollX_;
  top_ = top;
  scrollX_ = x;
  // The header follows horizontal movement only.
  if (moved) LayoutHeader();
  // A bar already at its place is left as it is: setting it again would paint it again.
  if (GetScrollPos(hwnd_, SB_VERT) != top_) SetScrollPos(hwnd_, SB_VERT, top_, TRUE);
  if (GetScrollPos(hwnd_, SB_HORZ) != scrollX_) SetScrollPos(hwnd_, SB_HORZ, scrollX_, TRUE);
  // No background erase is requested, because Paint fills the whole list area itself.
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void ReportWindow::OnScroll(int bar, int code) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd_, bar, &si);
  const bool vert = bar == SB_VERT;
  const int pos = vert ? top_ : scrollX_;
  const int line = vert ? 1 : 16;
  const int page = vert ? std::max(VisibleRows() - 1, 1) : std::max(static_cast<int>(si.nPage) - 16, 16);
  int next = pos;
  switch (code) {
    case SB_LINEUP: next = pos - line; break;
    case SB_LINEDOWN: next = pos + line; break;
    case SB_PAGEUP: next = pos - page; break;
    case SB_PAGEDOWN: next = pos + page; break;
    case SB_THUMBTRACK:
    // Taken from the scroll info because the position carried in the scroll message has only 16
    // bits.
    case SB_THUMBPOSITION: next = si.nTrackPos; break;
    case SB_TOP: next = 0; break;
    // Deliberately past the end; ScrollTo brings it back to the last valid position.
    case SB_BOTTOM: next = vert ? model_.Count() : TotalWidth(); break;
    default: return;
  }
  if (vert) ScrollTo(next, scrollX_);
  else ScrollTo(top_, next);
}

void ReportWindow::EnsureVisible(int row) {
  if (!model_.Valid(row)) return;
  if (viewMode_ == RVV_ICON) {
    const int line = row / IconsPerLine();
    // Turns the cell count back into lines, the unit of top_.
    const int lines = std::max(1, VisibleRows() / IconsPerLine());
    if (line < top_) ScrollTo(line, 0);
    else if (line >= top_ + lines) ScrollTo(line - lines + 1, 0);
    return;
  }
  if (row < top_) {
    ScrollTo(row, scrollX_);
    return;
  }
  // A row that already fits completely causes no scrolling.
  if (row < top_ + VisibleRows()) return;
  // Bottom-align: walk up from the row while the rows still fit.
  const RECT list = ListRect();
  const int height = list.bottom - list.top;
  // With rows of 20 and a height of 100, row 30 pulls in 29 to 26 and row 26 becomes the top. A
  // row taller than the view becomes the top itself.
  int h = RowHeight(row), top = row;
  while (top > 0) {
    const int rh = RowHeight(top - 1);
    if (h + rh > height) break;
    h += rh;
    --top;
  }
  ScrollTo(top, scrollX_);
}

// Fails for rows above the view or starting below it. A row cut off at the bottom succeeds, with
// its full height in the rectangle. In list mode the position is the sum of the row heights from
// top_, since heights differ.
bool ReportWindow::RowRect(int row, RECT* r) {
  if (!model_.Valid(row) || row < (viewMode_ == RVV_ICON ? top_ * IconsPerLine() : top_)) return false;
  const RECT list = ListRect();
  if (viewMode_ == RVV_ICON) {
    const int per = IconsPerLine(), ch = IconCellHeight();
    const int y = list.top + (row / per - top_) * ch;
    if (y >= list.bottom) return false;
    const int x = (row % per) * cellWidth_;
    *r = {x, y, x + cellWidth_, y + ch};
    return true;
  }
  int y = list.top;
  for (int k = top_; k < row; ++k) {
    y += RowHeight(k);
    if (y >= list.bottom) return false;
  }
  *r = {list.left, y, list.right, y + RowHeight(row)};
  return true;
}

// In list mode the rectangle covers just the first text line, without second line or preview, and
// may lie left or right of the visible area. It fails for a column that is not shown. In icon mode
// the column is ignored and the whole icon cell is returned.
bool ReportWindow::CellRect(int row, int column, RECT* r) {
  // The x positions are sums of widths in display order, so a stale order has to be refreshed
  // first.
  if (orderDirty_) RefreshColumnOrder();
  RECT rr;
  if (!RowRect(row, &rr)) return false;
  if (viewMode_ == RVV_ICON) {
    *r = rr;
    return true;
  }
  int x = -scrollX_;
  for (int id : model_.Shown()) {
    const Column* c = model_.FindColumn(id);
    const int w = c ? c->width : 0;
    if (id == column) {
      *r = {x, rr.top, x + w, rr.top + LineHeight()};
      return true;
    }
    x += w;
  }
  return false;
}

// Takes client coordinates. It walks the same geometry as PaintRow and PaintIcons, so a layout
// change there needs the same change here.
RVHITTESTINFO ReportWindow::HitTest(POINT p) {
  if (orderDirty_) RefreshColumnOrder();
  RVHITTESTINFO h{p, RVHT_NOWHERE, -1, -1};
  const RECT list = ListRect();
  RECT cr;
  GetClientRect(hwnd_, &cr);
  if (p.x < 0 || p.x >= cr.right || p.y < 0 || p.y >= cr.bottom) return h;
  if (p.y < list.top) {
    h.nFlags = RVHT_ONHEADER;
    return h;
  }
  if (viewMode_ == RVV_ICON) {
    const int per = IconsPerLine();
    const int k = p.x / std::max(cellWidth_, 1);
    const int row = (top_ + (p.y - list.top) / IconCellHeight()) * per + k;
    // Without the test on k, the strip right of the last full cell would hit the next line: at
    // width 500 with cells of 96, x = 490 gives k = 5, which is that line's first row number.
    if (k < per && model_.Valid(row)) {
      h.iItem = row;
      h.iSubItem = FirstColumnId();
      h.nFlags = RVHT_ONITEMTEXT;
    } else {
      h.nFlags = RVHT_BELOWITEMS;
    }
    return h;
  }
  int y = list.top, row = top_;
  for (; row < model_.Count(); ++row) {
    const int rh = RowHeight(row);
    if (p.y < y + rh) break;
    y += rh;
    if (y >= list.bottom) {
      row = model_.Count();
      break;
    }
  }
  // After this loop x is the left edge of the column that was hit; the check box and image tests
  // below start from it.
  int x = -scrollX_;
  for (int id : model_.Shown()) {
    const Column* c = model_.FindColumn(id);
    const int w = c ? c->width : 0;
    if (p.x >= x && p.x < x + w) {
      h.iSubItem = id;
      break;
    }
    x += w;
  }
  if (row >= model_.Count()) {
    h.nFlags = RVHT_BELOWITEMS;
    // Below the last row there is no cell, so the column found above is withdrawn.
    h.iSubItem = -1;
    return h;
  }
  h.iItem = row;
  // The second text line and the preview area both answer as preview; iSubItem still names the
  // column under the point.
  if (p.y >= y + LineHeight()) {
    h.nFlags = RVHT_ONITEMPREVIEW;
    return h;
  }
  h.nFlags = RVHT_ONITEMTEXT;
  if (h.iSubItem >= 0) {
    const RowRecord* rec = Record(row, h.iSubItem);
    const Cell* cell = rec ? rec->Find(h.iSubItem) : nullptr;
    // Follows the order of PaintRow: check box, then image, a margin before each. A column at x =
    // 100 with a margin of 4 has its box at 104 to 116 and its image from 121.
    int cx = x + margin_;
    if (cell && cell->check >= 0) {
      if (p.x >= cx && p.x < cx + kReportCheckSize) h.nFlags = RVHT_ONITEMCHECK;
      cx += kReportCheckSize + margin_;
    }
    if (cell && cell->image >= 0 && images_) {
      const int iw = ReportImageSize(images_).cx;
      if (h.nFlags == RVHT_ONITEMTEXT && p.x >= cx && p.x < cx + iw) h.nFlags = RVHT_ONITEMIMAGE;
    }
  } else {
    // Right of the last column, iItem still names the row although the flag says nowhere.
    h.nFlags = RVHT_NOWHERE;
  }
  return h;
}

// Must cover the whole list area with paint, as scrolling invalidates without erasing. The
// caller's font is selected back on every way out.
void ReportWindow::Paint(HDC dc, const RECT& update) {
  if (orderDirty_) RefreshColumnOrder();
  const RECT list = ListRect();
  const HGDIOBJ oldFont = SelectObject(dc, Font());
  SetBkMode(dc, TRANSPARENT);
  if (model_.Count() == 0) {
    ReportFill(dc, list, bkColor_);
    if (!emptyText_.empty()) {
      RECT r = list;
      InflateRect(&r, -8, 0);
      r.top += 8;
      SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      DrawTextW(dc, emptyText_.c_str(), static_cast<int>(emptyText_.size()), &r, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    return;
  }
  if (viewMode_ == RVV_ICON) {
    PaintIcons(dc, list);
    SelectObject(dc, oldFont);
    return;
  }
  PaintTools tools;
  int y = list.top;
  for (int row = top_; row < model_.Count() && y < list.bottom; ++row) {
    const RECT r{list.left, y, list.right, y + RowHeight(row)};
    // Rows outside the update area are not painted, but their heights are still added up because
    // later rows depend on them.
    if (r.bottom > update.top && r.top < update.bottom) PaintRow(dc, row, r, tools);
    y = r.bottom;
  }
  if (y < list.bottom) {
    const RECT rest{list.left, y, list.right, list.bottom};
    tools.Fill(dc, rest, bkColor_);
    // The vertical grid continues through the empty space below the last row.
    if (Style() & RVS_SHOWVGRID) {
      const HGDIOBJ oldPen = SelectObject(dc, tools.GridPen());
      int x = -scrollX_;
      for (int id : model_.Shown()) {
        const Column* c = model_.FindColumn(id);
        x += c ? c->width : 0;
        MoveToEx(dc, x - 1, y, nullptr);
        LineTo(dc, x - 1, list.bottom);
      }
      SelectObject(dc, oldPen);
    }
  }
  SelectObject(dc, oldFont);
}

// Draws back to front: row background, cells, the owner's area, grid, focus rectangle. Moving the
// grid or the focus rectangle earlier would let the fills cover them.
void ReportWindow::PaintRow(HDC dc, int row, const RECT& rowRect, PaintTools& tools) {
  const RowRecord* rec = RecordAllColumns(row);
  // The model's own bits and those the owner gave with the record are combined, so either can mark
  // a row or make it bold.
  const UINT state = model_.State(row) | (rec ? rec->state : 0);
  // An open cell editor counts as focus, so the selection keeps its active colours while editing.
  const bool focus = GetFocus() == hwnd_ || (editor_ && IsChild(hwnd_, GetFocus()));
  const bool marked = (state & (RVIS_SELECTED | RVIS_HIGHLIGHT)) != 0;
  const DWORD style = Style();
  COLORREF back = (style & RVS_SHOWALTERNATE) && (row % 2) ? altColor_ : bkColor_;
  COLORREF fore = GetSysColor(COLOR_WINDOWTEXT);
  bool markedColours = false;
  // Highlighted rows get the full selection colours even without focus. Selected rows without
  // focus do so only with RVS_SHOWCOLORALWAYS; RVS_SHOWSELALWAYS gives them the grey background
  // and normal text, and with neither style they look unselected.
  if (marked && (focus || (style & RVS_SHOWCOLORALWAYS) || (state & RVIS_HIGHLIGHT))) {
    back = GetSysColor(COLOR_HIGHLIGHT);
    fore = GetSysColor(COLOR_HIGHLIGHTTEXT);
    markedColours = true;
  } else if (marked && (style & RVS_SHOWSELALWAYS)) {
    back = GetSysColor(COLOR_BTNFACE);
    markedColours = true;
  }
  tools.Fill(dc, rowRect, back);
  const HGDIOBJ oldFont = SelectObject(dc, (state & RVIS_BOLD) ? BoldFont() : Font());
  const int lineH = LineHeight();
  int x = -scrollX_;
  RECT focusCell{};
  for (int id : model_.Shown()) {
    const Column* col = model_.FindColumn(id);
    const int w = col ? col->width : 0;
    const RECT cell{x, rowRect.top, x + w, rowRect.top + lineH};
    // Advanced before the tests that skip a cell, so skipped columns still push the later ones to
    // their place.
    x += w;
    if (id == model_.focusColumn) focusCell = cell;
    if (cell.right <= rowRect.left || cell.left >= rowRect.right || w <= 0) continue;
    const Cell* c = rec ? rec->Find(id) : nullptr;
    if (!c) continue;
    // The cell's colour is a palette index; negative or too large values mean the row's colour.
    // Marked rows ignore it so that the selection stays readable.
    if (!markedColours && c->bkColor >= 0 && c->bkColor < kReportPaletteSize) tools.Fill(dc, cell, palette_[static_cast<std::size_t>(c->bkColor)]);
    RECT inner{cell.left + margin_, cell.top, cell.right - margin_, cell.bottom};
    // inner shrinks from the left as box and image are drawn. Once no width remains, the later
    // parts are left out.
    if (c->check >= 0 && inner.right > inner.left) {
      // Centred in the first line: a line height of 24 puts the box (24 - 13) / 2 = 5 pixels down.
      RECT box{inner.left, cell.top + (lineH - kReportCheckSize) / 2, inner.left + kReportCheckSize,
               cell.top + (lineH - kReportCheckSize) / 2 + kReportCheckSize};
      DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (c->check > 0 ? DFCS_CHECKED : 0));
      inner.left += kReportCheckSize + margin_;
    }
    if (c->image >= 0 && images_ && inner.right > inner.left) {
      const SIZE is = ReportImageSize(images_);
      ImageList_Draw(images_, c->image, dc, inner.left, cell.top + (lineH - is.cy) / 2, 0);
      inner.left += is.cx + margin_;
    }
    if (!c->text.empty() && inner.right > inner.left) {
      COLORREF tc = fore;
      if (!markedColours && c->textColor >= 0 && c->textColor < kReportPaletteSize) tc = palette_[static_cast<std::size_t>(c->textColor)];
      SetTextColor(dc, tc);
      const UINT align = (col->format & RVCF_JUSTIFYMASK) == RVCF_RIGHT    ? DT_RIGHT
                         : (col->format & RVCF_JUSTIFYMASK) == RVCF_CENTER ? DT_CENTER
                                                                           : DT_LEFT;
      DrawTextW(dc, c->text.c_str(), static_cast<int>(c->text.size()), &inner,
                align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
  }
  // Selected back before the owner draws, so that a bold row does not pass its font on to the
  // preview.
  SelectObject(dc, oldFont);
  // The second text line and the preview area are the owner's to draw.
  if (rowRect.bottom > rowRect.top + lineH) {
    NMRVDRAWPREVIEW n{};
    n.hDC = dc;
    // The rectangle scrolls with the columns and spans them all: a total width of 900 scrolled by
    // 100 in a 500-pixel list runs from -100 to 800.
    n.rect = {rowRect.left - scrollX_, rowRect.top + lineH, std::max<LONG>(rowRect.right, TotalWidth() - scrollX_), rowRect.bottom};
    n.iItem = row;
    n.nState = state;
    SetTextColor(dc, fore);
    win32::SendNotifyToParent(hwnd_, &n.hdr, RVN_ITEMDRAWPREVIEW);
  }
  if (style & (RVS_SHOWHGRID | RVS_SHOWVGRID)) {
    const HGDIOBJ oldPen = SelectObject(dc, tools.GridPen());
    if (style & RVS_SHOWHGRID) {
      // The line lies on the last pixel row inside the rectangle, so it takes no extra height.
      MoveToEx(dc, rowRect.left, rowRect.bottom - 1, nullptr);
      LineTo(dc, rowRect.right, rowRect.bottom - 1);
    }
    if (style & RVS_SHOWVGRID) {
      int gx = -scrollX_;
      for (int id : model_.Shown()) {
        const Column* c = model_.FindColumn(id);
        gx += c ? c->width : 0;
        MoveToEx(dc, gx - 1, rowRect.top, nullptr);
        LineTo(dc, gx - 1, rowRect.bottom);
      }
    }
    // The pen belongs to tools and must not be selected when tools deletes it.
    SelectObject(dc, oldPen);
  }
  if (focus && row == model_.current) {
    RECT fr = rowRect;
    // Falls back to the whole row when the focus column is not shown or has no width.
    if ((style & RVS_FOCUSSUBITEMS) && focusCell.right > focusCell.left) fr = focusCell;
    DrawFocusRect(dc, &fr);
  }
}

// Shows only the first column's image and text. Cells are filled line by line from top_, and a
// selected label looks the same with or without focus.
void ReportWindow::PaintIcons(HDC dc, const RECT& list) {
  ReportFill(dc, list, bkColor_);
  const int per = IconsPerLine(), ch = IconCellHeight();
  const SIZE is = ReportImageSize(images_);
  const int column = FirstColumnId();
  const bool focus = GetFocus() == hwnd_;
  for (int line = top_, y = list.top; y < list.bottom; ++line, y += ch) {
    for (int k = 0; k < per; ++k) {
      const int row = line * per + k;
      // Row numbers rise from cell to cell, so the first invalid one means no further cell has a
      // row.
      if (!model_.Valid(row)) return;
      const RowRecord* rec = Record(row, column);
      const Cell* c = rec ? rec->Find(column) : nullptr;
      const UINT state = model_.State(row) | (rec ? rec->state : 0);
      const RECT cell{k * cellWidth_, y, (k + 1) * cellWidth_, y + ch};
      if (c && c->image >= 0 && images_) ImageList_Draw(images_, c->image, dc, cell.left + (cellWidth_ - is.cx) / 2, y + 2, 0);
      // The label gets what the image leaves: with 32-pixel images and a line height of 20 the
      // cell is 56 high, and the label runs from y + 34 to y + 54.
      RECT text{cell.left + margin_, y + 2 + is.cy, cell.right - margin_, cell.bottom - 2};
      const bool marked = (state & (RVIS_SELECTED | RVIS_HIGHLIGHT)) != 0;
      if (marked) ReportFill(dc, text, GetSysColor(COLOR_HIGHLIGHT));
      const HGDIOBJ oldFont = SelectObject(dc, (state & RVIS_BOLD) ? BoldFont() : Font());
      SetTextColor(dc, GetSysColor(marked ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      if (c && !c->text.empty())
        DrawTextW(dc, c->text.c_str(), static_cast<int>(c->text.size()), &text,
                  DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      SelectObject(dc, oldFont);
      if (focus && row == model_.current) DrawFocusRect(dc, &text);
    }
  }
}

}  // namespace reportctrl
