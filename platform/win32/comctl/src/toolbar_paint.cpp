// The toolbar's classic painting: flat or raised buttons, checked and pressed looks, images from
// the normal, hot or disabled list (greyed when there is no disabled list), texts, separators and
// drop-down arrows, with the parent's custom draw around each stage.
#include <algorithm>

#include "comctl_internal.h"
#include "toolbar_internal.h"
#include "win32/gdi_bitmap.h"
#include "win32/scoped_gdi.h"

namespace win32::comctl {

namespace {

constexpr int kToolbarImageTop = 3;     // image to the button's top when a text is below

// A small downward triangle (5 x 3) centred in r.
void ToolbarDrawArrow(HDC dc, const RECT& r, COLORREF colour) {
  // For r = {0, 0, 14, 22} this gives cx = 7 and cy = 10. The rows then cover x 5 to 9, 6 to 8 and
  // 7 alone at y 10, 11 and 12, as the right and bottom edges are exclusive.
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2 - 1;
  for (int row = 0; row < 3; ++row) FillSolidRect(dc, {cx - 2 + row, cy + row, cx + 3 - row, cy + row + 1}, colour);
}

}  // namespace

// Index is -1 for the stages of the whole toolbar, which leaves the item fields zero; otherwise it
// must be a valid index into buttons_. The returned CDRF_ and TBCDRF_ bits steer Paint and
// PaintButton.
LRESULT Toolbar::CustomDraw(HDC dc, DWORD stage, const RECT& r, int index) {
  NMTBCUSTOMDRAW nm{};
  nm.nmcd.dwDrawStage = stage;
  nm.nmcd.hdc = dc;
  nm.nmcd.rc = r;
  if (index >= 0) {
    const auto& b = buttons_[static_cast<std::size_t>(index)];
    nm.nmcd.dwItemSpec = static_cast<DWORD_PTR>(b.command);
    nm.nmcd.lItemlParam = static_cast<LPARAM>(b.data);
    UINT s = 0;
    if (b.state & TBSTATE_PRESSED) s |= CDIS_SELECTED;
    if (b.state & TBSTATE_CHECKED) s |= CDIS_CHECKED;
    if (!b.Enabled()) s |= CDIS_DISABLED | CDIS_GRAYED;
    if (b.state & TBSTATE_INDETERMINATE) s |= CDIS_INDETERMINATE;
    if (b.state & TBSTATE_MARKED) s |= CDIS_MARKED;
    if (index == hot_) s |= CDIS_HOT;
    nm.nmcd.uItemState = s;
  }
  nm.clrText = GetSysColor(COLOR_BTNTEXT);
  nm.clrBtnFace = GetSysColor(COLOR_BTNFACE);
  nm.clrBtnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  nm.clrTextHighlight = GetSysColor(COLOR_HIGHLIGHTTEXT);
  nm.clrMark = GetSysColor(COLOR_HIGHLIGHT);
  nm.clrHighlightHotTrack = GetSysColor(COLOR_HIGHLIGHT);
  nm.nStringBkMode = TRANSPARENT;
  nm.nHLStringBkMode = OPAQUE;
  return Send(&nm.nmcd.hdr, NM_CUSTOMDRAW);
}

void Toolbar::Paint(HDC dc, const RECT& cr) {
  const LRESULT answer = CustomDraw(dc, CDDS_PREPAINT, cr, -1);
  // Ends the whole paint, so neither the erase stages nor CDDS_POSTPAINT are sent after this
  // answer.
  if (answer & CDRF_SKIPDEFAULT) return;
  // Without TBSTYLE_CUSTOMERASE the answer stays CDRF_DODEFAULT, which is zero, so the base class
  // paints and no CDDS_POSTERASE follows.
  const LRESULT erase = (Style() & TBSTYLE_CUSTOMERASE) ? CustomDraw(dc, CDDS_PREERASE, cr, -1) : CDRF_DODEFAULT;
  if (!(erase & CDRF_SKIPDEFAULT)) Control::Paint(dc, cr);
  if (erase & CDRF_NOTIFYPOSTERASE) CustomDraw(dc, CDDS_POSTERASE, cr, -1);
  if (!(Style() & CCS_NODIVIDER)) {  // the divider above the buttons
    FillSolidRect(dc, {cr.left, 0, cr.right, 1}, GetSysColor(COLOR_3DSHADOW));
    FillSolidRect(dc, {cr.left, 1, cr.right, 2}, GetSysColor(COLOR_3DHILIGHT));
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const auto& b = buttons_[i];
    RECT clip;
    // Only the result of IntersectRect counts. Buttons that are hidden or outside cr are skipped
    // before the parent is asked about them.
    if (!b.Visible() || !IntersectRect(&clip, &b.rect, &cr)) continue;
    const int index = static_cast<int>(i);
    // Separators are never offered to the parent; their answer of 0 means default painting and no
    // post-paint stage.
    const bool askParent = (answer & CDRF_NOTIFYITEMDRAW) && !b.Separator();
    const LRESULT item = askParent ? CustomDraw(dc, CDDS_ITEMPREPAINT, b.rect, index) : 0;
    if (!(item & CDRF_SKIPDEFAULT)) PaintButton(dc, index, item);
    if (item & CDRF_NOTIFYPOSTPAINT) CustomDraw(dc, CDDS_ITEMPOSTPAINT, b.rect, index);
  }
  if (answer & CDRF_NOTIFYPOSTPAINT) CustomDraw(dc, CDDS_POSTPAINT, cr, -1);
}

// Paints from back to front: checked face, edges, image, text, arrows. The rectangle is first
// split into the main part and the drop-down part, which get their edges separately.
void Toolbar::PaintButton(HDC dc, int index, LRESULT cdAnswer) {
  const auto& b = buttons_[static_cast<std::size_t>(index)];
  const bool flat = (Style() & TBSTYLE_FLAT) != 0;
  if (b.Separator()) {
    if (flat) {  // an etched line down the middle
      // A separator from x = 10 to 18 gives x = 13: shadow in column 13, highlight in column 14.
      const int x = (b.rect.left + b.rect.right) / 2 - 1;
      FillSolidRect(dc, {x, b.rect.top + 2, x + 1, b.rect.bottom - 2}, GetSysColor(COLOR_3DSHADOW));
      FillSolidRect(dc, {x + 1, b.rect.top + 2, x + 2, b.rect.bottom - 2}, GetSysColor(COLOR_3DHILIGHT));
    }
    return;
  }
  const bool pressed = (b.state & TBSTATE_PRESSED) != 0, checked = (b.state & TBSTATE_CHECKED) != 0;
  const bool hot = index == hot_ && b.Enabled();
  const bool sunken = pressed || checked;
  RECT main = b.rect;
  const int arrow = ArrowWidth(b);
  // With b.rect from 0 to 38 and an arrow of 14, main is 0 to 24 and arrowPart 24 to 38. An arrow
  // of 0 leaves main whole and arrowPart empty.
  main.right -= arrow;
  const RECT arrowPart{main.right, b.rect.top, b.rect.right, b.rect.bottom};

  // Must come before the edges, because it fills all of main and would cover them.
  if (checked && !pressed) FillSolidRect(dc, main, GetSysColor(COLOR_3DHILIGHT));
  if (!(cdAnswer & TBCDRF_NOEDGES)) {
    RECT m = main, a = arrowPart;
    // A flat button has an edge only while sunken or hot, and sunken wins. The arrow part never
    // sinks: it is raised when hot here, and constantly in the non-flat look.
    if (flat) {
      if (sunken) DrawEdge(dc, &m, BDR_SUNKENOUTER, BF_RECT);
      else if (hot) DrawEdge(dc, &m, BDR_RAISEDINNER, BF_RECT);
      if (arrow && hot) DrawEdge(dc, &a, BDR_RAISEDINNER, BF_RECT);
    } else {
      DrawEdge(dc, &m, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      if (arrow) DrawEdge(dc, &a, EDGE_RAISED, BF_RECT);
    }
  }

  // Moves the image, the text and the inner arrow of BTNS_WHOLEDROPDOWN together; the split arrow
  // stays in place.
  const int shift = sunken && !(cdAnswer & TBCDRF_NOOFFSET) ? 1 : 0;
  RECT content = main;
  if (b.style & BTNS_WHOLEDROPDOWN) content.right -= kToolbarWholeArrow;
  const bool text = ShowsText(b);
  const bool list = (Style() & TBSTYLE_LIST) != 0;
  int ix, iy;
  if (list) {
    ix = content.left + 3;
    iy = content.top + (content.bottom - content.top - bitmapSize_.cy) / 2;
  } else {
    ix = content.left + (content.right - content.left - bitmapSize_.cx) / 2;
    // With 15-pixel images in a content 30 high, the image starts 7 below the top when alone, but
    // 3 below it when text follows.
    iy = text ? content.top + kToolbarImageTop : content.top + (content.bottom - content.top - bitmapSize_.cy) / 2;
  }
  PaintImage(dc, b, ix + shift, iy + shift, hot);
  const COLORREF ink = GetSysColor(b.Enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  if (text) {
    RECT tr = content;
    UINT flags = DT_SINGLELINE | DT_END_ELLIPSIS | ((b.style & BTNS_NOPREFIX) ? DT_NOPREFIX : 0);
    if (list) {
      // Based on the unshifted ix, since OffsetRect below adds the shift once. The image's room is
      // kept even if PaintImage draws nothing.
      tr.left = ix + bitmapSize_.cx + kToolbarListGap;
      flags |= DT_LEFT | DT_VCENTER;
    } else {
      tr.top = iy + bitmapSize_.cy + kToolbarTextGap;
      flags |= DT_CENTER | DT_TOP;
    }
    OffsetRect(&tr, shift, shift);
    DrawLabel(dc, b.text, tr, flags, Font(), ink);
  }
  if (arrow) ToolbarDrawArrow(dc, arrowPart, ink);
  if (b.style & BTNS_WHOLEDROPDOWN) {
    RECT ar{content.right, main.top, main.right, main.bottom};
    OffsetRect(&ar, shift, shift);
    ToolbarDrawArrow(dc, ar, ink);
  }
}

void Toolbar::PaintImage(HDC dc, const ToolbarButton& b, int x, int y, bool hot) {
  // The index must exist in images_ even when the hot or disabled list would supply the picture.
  if (!images_ || b.image < 0 || b.image >= ImageList_GetImageCount(images_)) return;
  const bool greyed = !b.Enabled() || (b.state & TBSTATE_INDETERMINATE);
  if (!greyed) {
    // A hot list too short for this index falls back to the normal image.
    const HIMAGELIST list = hot && hotImages_ && b.image < ImageList_GetImageCount(hotImages_) ? hotImages_ : images_;
    ImageList_Draw(list, b.image, dc, x, y, ILD_TRANSPARENT);
    return;
  }
  if (disabledImages_ && b.image < ImageList_GetImageCount(disabledImages_)) {
    ImageList_Draw(disabledImages_, b.image, dc, x, y, ILD_TRANSPARENT);
    return;
  }
  // No disabled image: the image's shape embossed, highlight below right and shadow on top.
  int cx = 0, cy = 0;
  ImageList_GetIconSize(images_, &cx, &cy);
  const win32::ScopedDC memory(CreateCompatibleDC(dc));
  const HDC mem = memory.get();
  const win32::ScopedGdiObject shape(CreateCompatibleBitmap(dc, cx, cy));
  // Locals are destroyed in reverse order, so the selection ends before the bitmap and then the DC
  // are released.
  const win32::ScopedSelectObject with_shape(mem, shape.get());
  ImageList_Draw(images_, b.image, mem, 0, 0, ILD_MASK);
  const COLORREF light = GetSysColor(COLOR_3DHILIGHT), dark = GetSysColor(COLOR_3DSHADOW);
  // The light pass has to come first. If (3,3) and (4,4) are both opaque, the light copy of (3,3)
  // lands on (4,4) and the dark pass then covers it, so light remains only along the lower right
  // rims.
  for (int pass = 0; pass < 2; ++pass)
    for (int py = 0; py < cy; ++py)
      for (int px = 0; px < cx; ++px)
        if ((GetPixel(mem, px, py) & 0xFFFFFF) == 0)  // opaque in the mask
          SetPixel(dc, x + px + (pass == 0 ? 1 : 0), y + py + (pass == 0 ? 1 : 0), pass == 0 ? light : dark);
}

}  // namespace win32::comctl
