// The list view's painting: only the items in view are asked for and drawn (after a cache hint in
// owner-data lists), with the parent's custom draw at each stage, then grid lines and the focus.
#include <algorithm>

#include "listview_control.h"
#include "win32/gdi_region.h"
#include "win32/input.h"
#include "win32/ownerdraw.h"
#include "win32/scoped_gdi.h"

namespace win32::comctl {

namespace {

// Draws the list in nested stages, each of which the parent can alter or skip through the custom
// draw result. Paint sets up clipping and background, then hands each visible row to the parent
// whole or to PaintItem. PaintItem settles colours and font, lets the parent change them in the
// shared notification structure, and calls PaintCell once per column, or once outside report view.
// The flags returned at one stage decide whether the next one is announced, so the notifications
// must stay in this order. Colours set to default or none fall back here to a real one for text.
COLORREF LvOr(COLORREF c, COLORREF fallback) { return c == CLR_DEFAULT || c == CLR_NONE ? fallback : c; }

// The mask drops the other format bits, which would otherwise keep the cases from matching.
UINT LvAlign(int fmt) {
  switch (fmt & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
      return DT_RIGHT;
    case LVCFMT_CENTER:
      return DT_CENTER;
    default:
      return DT_LEFT;
  }
}

void LvFill(HDC dc, const RECT& r, COLORREF c) {
  FillRect(dc, &r, win32::ScopedGdiObject(CreateSolidBrush(c)).get());
}

}  // namespace

void ListView::CacheHint(int first, int last) {
  // An empty view sends nothing, and repainting an unchanged range does not repeat the hint.
  if (first > last || (first == hintFrom_ && last == hintTo_)) return;
  hintFrom_ = first;
  hintTo_ = last;
  NMLVCACHEHINT hint{};
  hint.iFrom = first;
  hint.iTo = last;
  Notify(&hint.hdr, LVN_ODCACHEHINT);
}

void ListView::MeasureOwnerDrawn() {
  ownerRowHeight_ = 0;
  if (!(Style() & LVS_OWNERDRAWFIXED) || !Parent()) return;
  MEASUREITEMSTRUCT mi{};
  mi.CtlType = ODT_LISTVIEW;
  mi.CtlID = static_cast<UINT>(GetWindowLongPtrW(hwnd_, GWLP_ID));
  // Filled in beforehand, so a parent that ignores the message leaves the normal row height in
  // place.
  mi.itemHeight = static_cast<UINT>(RowHeight());
  SendMessageW(Parent(), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  // Compared as unsigned, so a negative height written by the parent ends up as 1000, not as a
  // negative row height.
  ownerRowHeight_ = static_cast<int>(std::min<UINT>(mi.itemHeight, 1000));
}

// False means nothing was drawn and Paint must draw the row itself through PaintItem.
bool ListView::PaintOwnerDrawn(HDC dc, int i) {
  if (!Report() || !(Style() & LVS_OWNERDRAWFIXED) || !Parent()) return false;
  const bool focusWnd = GetFocus() == hwnd_;
  DRAWITEMSTRUCT di{};
  di.CtlType = ODT_LISTVIEW;
  di.CtlID = static_cast<UINT>(GetWindowLongPtrW(hwnd_, GWLP_ID));
  di.itemID = static_cast<UINT>(i);
  di.itemAction = ODA_DRAWENTIRE;
  const UINT state = SelFocusState(i);
  // A selection is hidden while the list lacks the keyboard focus, unless the style asks for it to
  // stay; PaintItem applies the same test.
  if ((state & LVIS_SELECTED) && (focusWnd || (Style() & LVS_SHOWSELALWAYS))) di.itemState |= ODS_SELECTED;
  if ((state & LVIS_FOCUSED) && focusWnd) di.itemState |= ODS_FOCUS;
  if (!IsWindowEnabled(hwnd_)) di.itemState |= ODS_DISABLED;
  di.hwndItem = hwnd_;
  di.hDC = dc;
  di.rcItem = Parts(i).bounds;
  // Owner-data lists hold no items to index, so their itemData stays 0.
  if (!m_.ownerData) di.itemData = static_cast<ULONG_PTR>(m_.items[static_cast<std::size_t>(i)].param);
  SendMessageW(Parent(), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
  return true;
}

void ListView::Paint(HDC dc, const RECT& cr) {
  // Undoes the clipping below and any font the parent selects during custom draw; each return path
  // must restore it.
  const int saved = SaveDC(dc);
  // The header and the label editor lie over the client area and are not repainted after us.
  for (HWND child : {header_, edit_}) {
    if (!child || !IsWindowVisible(child)) continue;
    RECT r;
    GetWindowRect(child, &r);
    // Two points make up the rectangle, so both corners go from screen to client coordinates.
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
  }
  const COLORREF bk = bk_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : bk_;
  if (bk != CLR_NONE) LvFill(dc, cr, bk);
  // Starts as an empty range, which both the hint and the item loop pass over.
  int first = 0, last = -1;
  VisibleRange(&first, &last);
  // Sent before any item is drawn, so the parent can load the range before single items are asked
  // for.
  if (m_.ownerData) CacheHint(first, last);
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.dwDrawStage = CDDS_PREPAINT;
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = cr;
  const LRESULT pre = Notify(&cd.nmcd.hdr, NM_CUSTOMDRAW);
  if (pre & CDRF_SKIPDEFAULT) {
    RestoreDC(dc, saved);
    return;
  }
  const RECT area = ClientArea();
  // Items never paint over the header.
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  // Owner-drawn rows are the parent's entirely; the others go through custom draw.
  for (int i = first; i <= last && i < m_.Count(); ++i)
    if (!PaintOwnerDrawn(dc, i)) PaintItem(dc, i, pre, cr);
  if (Report() && (ex_ & LVS_EX_GRIDLINES)) PaintGrid(dc, area);
  // Restored before the last notification, so the parent's post-paint drawing is not held to the
  // clip set up here.
  RestoreDC(dc, saved);
  if (pre & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
    Notify(&cd.nmcd.hdr, NM_CUSTOMDRAW);
  }
}

void ListView::PaintItem(HDC dc, int i, LRESULT prepaint, const RECT& cr) {
  const LvParts parts = Parts(i);
  // Bottom edges are exclusive, so an item that only touches the paint rectangle is skipped before
  // its data is fetched.
  if (parts.bounds.bottom <= cr.top || parts.bounds.top >= cr.bottom) return;
  const LvShown s = Shown(i, 0);
  const bool focusWnd = GetFocus() == hwnd_;
  const bool selected = (s.state & LVIS_SELECTED) && (focusWnd || (Style() & LVS_SHOWSELALWAYS));
  const COLORREF text = selected ? GetSysColor(focusWnd ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)
                                 : LvOr(text_, GetSysColor(COLOR_WINDOWTEXT));
  // A visible selection is drawn in highlight colours with the focus and in the button face colour
  // without it.
  const COLORREF back = selected ? GetSysColor(focusWnd ? COLOR_HIGHLIGHT : COLOR_3DFACE) : textBk_;
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = parts.bounds;
  cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
  // Reports the real selection, even when it is not being shown.
  cd.nmcd.uItemState = ((s.state & LVIS_SELECTED) ? CDIS_SELECTED : 0u) | ((s.state & LVIS_FOCUSED) ? CDIS_FOCUS : 0u);
  cd.nmcd.lItemlParam = s.param;
  cd.clrText = text;
  cd.clrTextBk = back;
  LRESULT item = CDRF_DODEFAULT;
  if (prepaint & CDRF_NOTIFYITEMDRAW) {
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    item = Notify(&cd.nmcd.hdr, NM_CUSTOMDRAW);
    // Leaves out the focus rectangle and the item's post-paint notification as well as the cells.
    if (item & CDRF_SKIPDEFAULT) return;
  }
  // The parent announces a new font after selecting it into the DC, so it is read back from there.
  const HFONT font = (item & CDRF_NEWFONT) ? static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT)) : Font();
  // Copied out because the sub-item notifications below overwrite the structure.
  const COLORREF itemText = cd.clrText, itemBack = cd.clrTextBk;
  const bool fullRow = Report() && (ex_ & LVS_EX_FULLROWSELECT);
  if (!Report()) {
    PaintCell(dc, i, 0, s, itemText, itemBack, font);
  } else {
    for (int col : m_.order) {
      COLORREF t = itemText, b = itemBack;
      const LvColumn& c = m_.columns[static_cast<std::size_t>(col)];
      if (item & CDRF_NOTIFYSUBITEMDRAW) {
        cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
        cd.iSubItem = c.subItem;
        // Reset for each column, or colours the parent chose for one cell would carry over to the
        // next.
        cd.clrText = itemText;
        cd.clrTextBk = itemBack;
        cd.nmcd.rc = CellRect(i, col);
        if (Notify(&cd.nmcd.hdr, NM_CUSTOMDRAW) & CDRF_SKIPDEFAULT) continue;
        t = cd.clrText;
        b = cd.clrTextBk;
      }
      // Without full-row select only the first column shows the selection.
      if (selected && !fullRow && c.subItem != 0) {
        t = LvOr(text_, GetSysColor(COLOR_WINDOWTEXT));
        b = textBk_;
      }
      // The first sub-item reuses what was fetched for the whole item; the others are looked up
      // here.
      PaintCell(dc, i, col, c.subItem == 0 ? s : Shown(i, c.subItem), t, b, font);
    }
  }
  if (focusWnd && (s.state & LVIS_FOCUSED)) {
    RECT f = fullRow ? parts.bounds : parts.label;
    // The full-row rectangle starts at the icon, leaving the state image outside it.
    if (fullRow) f.left = parts.icon.left;
    DrawFocusRect(dc, &f);
  }
  if (item & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
    // The sub-item stage may have left a single cell's rectangle here.
    cd.nmcd.rc = parts.bounds;
    Notify(&cd.nmcd.hdr, NM_CUSTOMDRAW);
  }
}

void ListView::PaintCell(HDC dc, int i, int col, const LvShown& s, COLORREF text, COLORREF back, HFONT font) {
  const bool report = Report();
  // First means sub-item 0, wherever its column is displayed, not the leftmost column.
  const bool first = !report || m_.columns[static_cast<std::size_t>(col)].subItem == 0;
  const bool fullRow = report && (ex_ & LVS_EX_FULLROWSELECT);
  const LvParts parts = first ? Parts(i) : LvParts{};
  RECT cell = report ? CellRect(i, col) : parts.bounds;
  RECT label = first ? parts.label : cell;
  // The background behind the text: the label, or the whole cell past the icons.
  if (back != CLR_DEFAULT && back != CLR_NONE) {
    RECT fill = label;
    if (report && first && fullRow) fill.left = parts.icon.left, fill.right = cell.right;
    if (report && !first) fill = cell;
    LvFill(dc, fill, back);
  }
  if (first) {
    // The state image number is one-based in bits 12 to 15: 0x2000 gives 2, which draws image 1,
    // and 0 means no image.
    const UINT stateIndex = (s.state & LVIS_STATEIMAGEMASK) >> 12;
    if (images_[LVSIL_STATE] && stateIndex > 0) {
      const SIZE st = StateIcon();
      ImageList_Draw(images_[LVSIL_STATE], static_cast<int>(stateIndex) - 1, dc, parts.state.left,
                     parts.state.top + (parts.state.bottom - parts.state.top - st.cy) / 2, ILD_TRANSPARENT);
    }
    const HIMAGELIST il = View() == LVS_ICON ? images_[LVSIL_NORMAL] : images_[LVSIL_SMALL];
    if (il && s.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(il, &cx, &cy);
      // The overlay bits sit at the same place in the item state and in the draw style, so they
      // pass through unshifted.
      const UINT style = ILD_TRANSPARENT | (s.state & LVIS_OVERLAYMASK) | ((s.state & LVIS_CUT) ? ILD_BLEND50 : 0);
      ImageList_Draw(il, s.image, dc, parts.icon.left, parts.icon.top + (parts.icon.bottom - parts.icon.top - cy) / 2,
                     style);
    }
  } else if ((ex_ & LVS_EX_SUBITEMIMAGES) && images_[LVSIL_SMALL] && s.image >= 0) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(images_[LVSIL_SMALL], &cx, &cy);
    ImageList_Draw(images_[LVSIL_SMALL], s.image, dc, cell.left, cell.top + (cell.bottom - cell.top - cy) / 2,
                   ILD_TRANSPARENT);
    // Moves only the text; the background is already filled, so the icon lies on the cell's
    // colour.
    label.left += cx;
  }
  RECT tr = label;
  // DT_NOPREFIX shows an ampersand in the text as it is instead of underlining the next letter.
  UINT flags = DT_NOPREFIX | DT_END_ELLIPSIS;
  if (View() == LVS_ICON) {
    flags |= DT_CENTER | ((Style() & LVS_NOLABELWRAP) ? DT_SINGLELINE : DT_WORDBREAK);
    InflateRect(&tr, -2, -1);
  } else {
    flags |= DT_SINGLELINE | DT_VCENTER |
             (report && !first ? LvAlign(m_.columns[static_cast<std::size_t>(col)].fmt) : DT_LEFT);
    // Negative amounts shrink the rectangle; the first column takes a third of the padding the
    // other columns get.
    InflateRect(&tr, report ? -kLvCellPadding / (first ? 3 : 1) : -2, 0);
  }
  DrawLabel(dc, s.text, tr, flags, font, text);
}

void ListView::PaintGrid(HDC dc, const RECT& area) {
  const win32::ScopedGdiObject pen(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DFACE)));
  // Declared after the pen, so it is destroyed first, while the pen still exists.
  const win32::ScopedSelectObject with_pen(dc, pen.get());
  // Each line lies on a row's last pixel, and the remainder keeps it there while scrolling: with
  // rows of 20, a top of 24 and a scroll of 30, the first line is at 24 + 19 - 10 = 33.
  const int h = RowHeight();
  // Row lines fill the view even below the last item; column lines run its full height.
  for (int y = area.top + h - 1 - (scrollY_ % h); y < area.bottom; y += h) {
    MoveToEx(dc, area.left, y, nullptr);
    // Ends at the last column's right edge when the columns are narrower than the view.
    LineTo(dc, std::min<int>(area.right, -scrollX_ + TotalColumnWidth()), y);
  }
  // Adds up widths in display order, less the scroll: widths 100 and 50 scrolled by 30 put lines
  // at 69 and 119, the last pixel of each column.
  int x = -scrollX_;
  for (int c : m_.order) {
    x += m_.columns[static_cast<std::size_t>(c)].width;
    MoveToEx(dc, x - 1, area.top, nullptr);
    LineTo(dc, x - 1, area.bottom);
  }
}

}  // namespace win32::comctl
