// Painting of the tree view: the window colour, dotted lines joining items to their parents,
// square expand buttons, state images, images and labels. The selection is highlighted while the
// control has the focus (or always with TVS_SHOWSELALWAYS, then in the 3-D face colour); the drop
// target is highlighted instead of the selection while there is one. NM_CUSTOMDRAW asks the
// parent at the control and the item stages it subscribes to.
#include <algorithm>
#include <functional>
#include <vector>

#include "treeview_control.h"
#include "win32/gdi_bitmap.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::comctl {

namespace {

constexpr int kTreeButtonHalf = 4;  // buttons are 9 x 9

// Both ends are drawn and may come in either order. Lines are upright or level: when the x values
// differ, y1 is ignored and the line runs along y0. An upright line at x 5 from y 0 to 3 sets the
// pixels at y 1 and 3.
void TreeDottedLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
  // Dots on even pixel sums, so that lines meeting at a joint stay in step.
  if (x0 == x1) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
      if (((x0 + y) & 1) == 0) SetPixel(dc, x0, y, c);
  } else {
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
      if (((x + y0) & 1) == 0) SetPixel(dc, x, y0, c);
  }
}

// One strip of `count` images of w x h drawn by `draw` on a bitmap; pixels left in `key` are
// transparent.
HIMAGELIST TreeDrawnImages(int w, int h, int count, COLORREF key, const std::function<void(HDC)>& draw) {
  // The list needs ILC_MASK because the transparent pixels are stored as a mask, which
  // ImageList_AddMasked fills in below.
  HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR24 | ILC_MASK, count, 0);
  if (!list) return nullptr;
  // Declared outside the block so that the bitmap outlives the memory DC and is no longer selected
  // into it when the image list reads it.
  win32::ScopedGdiObject bmp;
  {
    win32::ScopedDC memory;
    {
      const win32::ScopedGetDC screen(nullptr);
      memory.reset(CreateCompatibleDC(screen.get()));
      // Made from the screen DC: a new memory DC holds a monochrome bitmap, and a bitmap
      // compatible with that would lose the colours.
      bmp.reset(CreateCompatibleBitmap(screen.get(), count * w, h));
    }
    const HDC dc = memory.get();
    const win32::ScopedSelectObject with_bmp(dc, bmp.get());
    RECT all{0, 0, count * w, h};
    FillRect(dc, &all, win32::ScopedGdiObject(CreateSolidBrush(key)).get());
    draw(dc);
  }
  ImageList_AddMasked(list, bmp.get(), key);
  return list;
}

}  // namespace

void TreeView::CheckImages() {
  // A list that is already set as the state images wins over the built-in boxes, and a second call
  // finds checkImages_ filled and does nothing.
  if (!(Style() & TVS_CHECKBOXES) || checkImages_ || stateImages_) return;
  // Three 16 x 16 images: none, an empty box and a ticked box.
  constexpr int kSize = 16;
  checkImages_ = TreeDrawnImages(kSize, kSize, 3, RGB(255, 0, 255), [](HDC dc) {
    // Image 0 is left wholly in the key colour, since state index 0 means no image. The boxes are
    // 13 x 13: for i = 1 the rectangle spans x 18 to 31 and y 2 to 15 in the strip.
    for (int i = 1; i <= 2; ++i) {
      RECT box{i * kSize + 2, 2, i * kSize + 15, 15};
      FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
      FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWTEXT));
      if (i == 2) {
        const win32::ScopedGdiObject pen(CreatePen(PS_SOLID, 2, GetSysColor(COLOR_WINDOWTEXT)));
        const win32::ScopedSelectObject with_pen(dc, pen.get());
        MoveToEx(dc, i * kSize + 5, 8, nullptr);
        LineTo(dc, i * kSize + 7, 11);
        LineTo(dc, i * kSize + 12, 5);
      }
    }
  });
  // Both members now hold the same handle. If the list could not be made, both stay null and the
  // next call tries again.
  stateImages_ = checkImages_;
}

// Fills the notification, sends it and returns the parent's CDRF_ answer. text and back work in
// both directions: the parent sees the current colours and may replace them. They are null at the
// stages that have no colours, and n is null at the stages of the whole control.
LRESULT TreeView::CustomDraw(HDC dc, DWORD stage, const RECT& r, TreeNode* n, UINT itemState, COLORREF* text,
                             COLORREF* back) {
  NMTVCUSTOMDRAW cd{};
  cd.nmcd.dwDrawStage = stage;
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = r;
  cd.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(TreeModel::Handle(n));
  cd.nmcd.uItemState = itemState;
  cd.nmcd.lItemlParam = n ? n->param : 0;
  cd.clrText = text ? *text : CLR_NONE;
  cd.clrTextBk = back ? *back : CLR_NONE;
  cd.iLevel = n ? TreeModel::Level(n) : 0;
  const LRESULT r2 = Notify(&cd.nmcd.hdr, NM_CUSTOMDRAW);
  if (text) *text = cd.clrText;
  if (back) *back = cd.clrTextBk;
  return r2;
}

void TreeView::PaintLines(HDC dc, const TreeNode* n, const Geometry& g) {
  const DWORD style = Style();
  // Items at the top level get a cell for lines and a button only with TVS_LINESATROOT, and then
  // only if lines or buttons are wanted at all.
  const bool rootLines = (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
  const int mid = g.row.top + ItemHeight() / 2;
  const bool hasCell = g.x - indent_ + left_ >= 0 && (TreeModel::Level(n) > 0 || rootLines);
  if ((style & TVS_HASLINES) && hasCell) {
    const COLORREF c = lines_ == CLR_DEFAULT || lines_ == CLR_NONE ? GetSysColor(COLOR_GRAYTEXT) : lines_;
    const bool topLevel = model_.IsRoot(n->parent);
    // The joint: up to the previous sibling (or the parent), down to the next sibling, across.
    if (n->prev || !topLevel) TreeDottedLine(dc, g.buttonX, g.row.top, g.buttonX, mid, c);
    // The two halves meet at mid. In a row from 32 to 48, mid is 40: the upper half covers 32 to
    // 40 and this one 40 to 47, so the next row continues without a gap.
    if (n->next) TreeDottedLine(dc, g.buttonX, mid, g.buttonX, g.row.bottom - 1, c);
    TreeDottedLine(dc, g.buttonX, mid, g.x - 1, mid, c);
    // Lines of ancestors that have siblings below pass through this row.
    int x = g.buttonX - indent_;
    // x moves left by one indent for each ancestor, whether or not it gets a line, so every line
    // stays in its own ancestor's column. An ancestor without a next sibling gets none, as its
    // branch has ended above.
    for (const TreeNode* a = n->parent; a && !model_.IsRoot(a); a = a->parent, x -= indent_) {
      if (a->next && (TreeModel::Level(a) > 0 || rootLines)) TreeDottedLine(dc, x, g.row.top, x, g.row.bottom - 1, c);
    }
  }
  if ((style & TVS_HASBUTTONS) && hasCell && HasChildren(const_cast<TreeNode*>(n))) {
    // Right and bottom edges are exclusive, hence the + 1: with buttonX 20 the box spans 16 to 25,
    // nine pixels centred on 20. It is painted after the lines and covers their joint.
    RECT box{g.buttonX - kTreeButtonHalf, mid - kTreeButtonHalf, g.buttonX + kTreeButtonHalf + 1,
             mid + kTreeButtonHalf + 1};
    FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT minus{g.buttonX - 2, mid, g.buttonX + 3, mid + 1};
    FillRect(dc, &minus, GetSysColorBrush(COLOR_WINDOWTEXT));
    // The minus is always there; a collapsed item gets an upright bar across it, which makes a
    // plus.
    if (!(n->state & TVIS_EXPANDED)) {
      RECT plus{g.buttonX, mid - 2, g.buttonX + 1, mid + 3};
      FillRect(dc, &plus, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
  }
}

void TreeView::PaintItem(HDC dc, TreeNode* n, int firstRow, const RECT& cr, bool customItems, HFONT normal) {
  const Geometry g = Place(n, firstRow);
  const bool focused = GetFocus() == hwnd_;
  const bool isSelection = n == selected_;
  bool highlight = (n->state & TVIS_DROPHILITED) != 0;
  bool dim = false;
  // The selection gives way while another item is the drop target. Without the focus it is dimmed,
  // but not if it is already highlighted as the drop target itself.
  if (isSelection && (!drop_ || drop_ == n)) {
    if (focused) highlight = true;
    else if (Style() & TVS_SHOWSELALWAYS) dim = !highlight;
  }
  COLORREF text = text_ == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : text_;
  COLORREF back = back_ == CLR_NONE ? GetSysColor(COLOR_WINDOW) : back_;
  if (highlight) {
    text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    back = GetSysColor(COLOR_HIGHLIGHT);
  } else if (dim) {
    text = GetSysColor(COLOR_BTNTEXT);
    back = GetSysColor(COLOR_3DFACE);
  }
  UINT itemState = 0;
  if (n->state & TVIS_SELECTED) itemState |= CDIS_SELECTED;
  if (isSelection && focused) itemState |= CDIS_FOCUS;
  LRESULT answer = CDRF_DODEFAULT;
  // Remembered before the parent is asked, so that a background the parent changes is noticed
  // below and filled even on an item that is not highlighted.
  const COLORREF backBefore = back;
  HFONT font = (n->state & TVIS_BOLD) ? BoldFont() : normal;
  if (customItems) {
    // The font must be in the DC before the parent is asked: with CDRF_NEWFONT the parent has
    // selected its own, which is then read back from the DC.
    SelectObject(dc, font);
    answer = CustomDraw(dc, CDDS_ITEMPREPAINT, g.row, n, itemState, &text, &back);
    if (answer & CDRF_SKIPDEFAULT) return;
    if (answer & CDRF_NEWFONT) font = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
  }
  PaintLines(dc, n, g);
  const int h = ItemHeight();
  if (stateImages_) {
    // The state image index sits in bits 12 to 15, so a state of 0x2000 picks image 2.
    const int index = static_cast<int>((n->state & TVIS_STATEIMAGEMASK) >> 12);
    if (index > 0) {
      const SIZE s = ImageSize(stateImages_);
      ImageList_Draw(stateImages_, index, dc, g.stateLeft, g.row.top + (h - s.cy) / 2, ILD_TRANSPARENT);
    }
  }
  if (images_) {
    const int index = ImageOf(n, isSelection);
    if (index >= 0) {
      const SIZE s = ImageSize(images_);
      // The overlay bits of the item state lie where ImageList_Draw expects its overlay index, so
      // they are passed on unshifted.
      ImageList_Draw(images_, index, dc, g.imageLeft, g.row.top + (h - s.cy) / 2,
                     ILD_TRANSPARENT | (n->state & TVIS_OVERLAYMASK));
    }
  }
  RECT label = g.label;
  // Only the filled rectangle and the focus frame grow to the right edge; the text keeps the
  // item's own label rectangle.
  if ((Style() & TVS_FULLROWSELECT) && (highlight || dim)) label.right = cr.right;
  // In all other cases the background that Paint filled is already right.
  if (highlight || dim || back != backBefore) {
    FillRect(dc, &label, win32::ScopedGdiObject(CreateSolidBrush(back)).get());
  }
  RECT textRect = g.label;
  textRect.left += 2;
  DrawLabel(dc, TextOf(n), textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, font, text);
  if (isSelection && focused && !editing_) DrawFocusRect(dc, &label);
  if (customItems && (answer & CDRF_NOTIFYPOSTPAINT))
    CustomDraw(dc, CDDS_ITEMPOSTPAINT, g.row, n, itemState, nullptr, nullptr);
}

void TreeView::Paint(HDC dc, const RECT& cr) {
  const LRESULT answer = CustomDraw(dc, CDDS_PREPAINT, cr, nullptr, 0, nullptr, nullptr);
  if (answer & CDRF_SKIPDEFAULT) return;
  if (!widthValid_) UpdateScrollBars(true);
  const COLORREF back = back_ == CLR_NONE ? GetSysColor(COLOR_WINDOW) : back_;
  FillRect(dc, &cr, win32::ScopedGdiObject(CreateSolidBrush(back)).get());
  const HFONT font = Font();
  HGDIOBJ oldFont = SelectObject(dc, font);
  const int h = ItemHeight();
  // Rounded up so that a partly visible last row counts: a height of 100 with rows of 16 gives 7.
  const int rowsShown = (cr.bottom - cr.top + h - 1) / h;
  // Copy the rows: a callback answered while painting may change the tree.
  const std::vector<Row> rows = Rows();
  for (const Row& r : rows) {
    // Stopping here relies on the rows being in ascending order.
    if (r.first >= top_ + rowsShown) break;
    // The copied row may name an item that a callback has removed meanwhile, so it is looked up
    // again and skipped if gone.
    TreeNode* n = model_.Find(TreeModel::Handle(r.node));
    // An item may cover several rows: one starting at row 4 with integral 3 is still painted when
    // top_ is 6 and skipped when it is 7.
    if (!n || r.first + n->integral <= top_) continue;
    PaintItem(dc, n, r.first, cr, (answer & CDRF_NOTIFYITEMDRAW) != 0, font);
  }
  // PaintItem may leave another font selected, so the old one is put back once after the last row.
  SelectObject(dc, oldFont);
  PaintInsertMark(dc);
  if (answer & CDRF_NOTIFYPOSTPAINT) CustomDraw(dc, CDDS_POSTPAINT, cr, nullptr, 0, nullptr, nullptr);
}

void TreeView::PaintInsertMark(HDC dc) {
  if (!insertMark_) return;
  const int row = RowOf(insertMark_);
  if (row < 0) return;
  const Geometry g = Place(insertMark_, row);
  const int y = insertAfter_ ? g.label.bottom - 1 : g.label.top;
  // The mark is two pixels high and stays inside the label: for a label from 32 to 48 it covers 32
  // to 34 before the item, or 46 to 48 after it.
  RECT line{g.label.left, y - (insertAfter_ ? 1 : 0), g.label.right, y + (insertAfter_ ? 1 : 2)};
  FillRect(dc, &line, win32::ScopedGdiObject(CreateSolidBrush(insertColour_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : insertColour_)).get());
}

// Returns a new list with one image, the item's picture followed by its text, or null if the list
// cannot be created.
HIMAGELIST TreeView::DragImage(TreeNode* n) {
  const int h = ItemHeight();
  const SIZE image = ImageSize(images_);
  const HFONT font = (n->state & TVIS_BOLD) ? BoldFont() : Font();
  const std::u16string text = TextOf(n);
  // The 4 extra pixels leave 2 on each side of the text, which starts at image.cx + 2.
  const int w = image.cx + MeasureText(hwnd_, font, text).cx + 4;
  const int index = images_ ? ImageOf(n, false) : -1;
  // Drawn on the window colour, which the key never equals, so the picture is opaque.
  return TreeDrawnImages(w, h, 1, GetSysColor(COLOR_WINDOW) ^ 0x010101u, [&](HDC dc) {
    RECT all{0, 0, w, h};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    if (index >= 0) ImageList_Draw(images_, index, dc, 0, (h - image.cy) / 2, ILD_TRANSPARENT);
    RECT label{image.cx + 2, 0, w, h};
    DrawLabel(dc, text, label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, font, GetSysColor(COLOR_WINDOWTEXT));
  });
}

}  // namespace win32::comctl
