// The classic 3-D look: DrawEdge and DrawFrameControl.
#include <algorithm>

#include "gdi_internal.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_region.h"
#include "win32/syscolor.h"

using namespace win32::gdi;

namespace {

// One ring of an edge: top/left in tl, bottom/right in br, on the sides flags selects.
void Ring(HDC hdc, RECT& r, COLORREF tl, COLORREF br, UINT flags) {
  // All four sides are filled from the same r before it shrinks. Bottom and right come last, so
  // the top right and bottom left corners take br when all sides are drawn.
  if (flags & BF_TOP) FillSolidRect(hdc, RECT{r.left, r.top, r.right, r.top + 1}, tl);
  if (flags & BF_LEFT) FillSolidRect(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, tl);
  if (flags & BF_BOTTOM) FillSolidRect(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
  if (flags & BF_RIGHT) FillSolidRect(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
  // Only the sides that were drawn move inward, which puts the next ring directly inside this one.
  if (flags & BF_TOP) ++r.top;
  if (flags & BF_LEFT) ++r.left;
  if (flags & BF_BOTTOM) --r.bottom;
  if (flags & BF_RIGHT) --r.right;
}

}  // namespace

// Draws the outer ring, then the inner one, then the middle, each in what the previous step left
// of r. The caller's rectangle changes only with BF_ADJUST.
BOOL DrawEdge(HDC hdc, LPRECT rc, UINT edge, UINT flags) {
  if (!rc || !LookupDC(hdc)) return FALSE;
  RECT r = *rc;
  COLORREF light = GetSysColor(COLOR_3DLIGHT), hi = GetSysColor(COLOR_BTNHIGHLIGHT),
           shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW),
           face = GetSysColor(COLOR_BTNFACE);
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  // BF_MONO takes precedence over BF_FLAT. In both modes a ring has one colour, so raised and
  // sunken edges look the same.
  if (flags & BF_MONO) {
    if (outer) Ring(hdc, r, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME), flags);
    if (inner) Ring(hdc, r, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOW), flags);
  } else if (flags & BF_FLAT) {
    if (outer) Ring(hdc, r, shadow, shadow, flags);
    if (inner) Ring(hdc, r, face, face, flags);
  } else {
    // EDGE_RAISED on a 10 by 10 rectangle with BF_RECT draws light and dark at the border, then
    // highlight and shadow one pixel in, leaving 2,2,8,8. BF_SOFT swaps the two top-left colours.
    if (outer & BDR_RAISEDOUTER) Ring(hdc, r, (flags & BF_SOFT) ? hi : light, dark, flags);
    else if (outer & BDR_SUNKENOUTER) Ring(hdc, r, shadow, hi, flags);
    if (inner & BDR_RAISEDINNER) Ring(hdc, r, (flags & BF_SOFT) ? light : hi, shadow, flags);
    else if (inner & BDR_SUNKENINNER) Ring(hdc, r, dark, light, flags);
  }
  // The rings can use up a very small rectangle, and then there is no middle to fill.
  if ((flags & BF_MIDDLE) && !IsEmpty(r))
    FillSolidRect(hdc, r, (flags & BF_MONO) ? GetSysColor(COLOR_WINDOW) : face);
  if (flags & BF_ADJUST) *rc = r;
  return TRUE;
}

namespace {

void Lines(HDC hdc, COLORREF c, std::initializer_list<std::pair<POINT, POINT>> segs) {
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ old = SelectObject(hdc, pen);
  for (auto& s : segs) {
    MoveToEx(hdc, s.first.x, s.first.y, nullptr);
    LineTo(hdc, s.second.x, s.second.y);
  }
  // The old pen goes back first, because a pen must not be deleted while it is selected into a DC.
  SelectObject(hdc, old);
  DeleteObject(pen);
}

// A square centred in r of the smaller side.
RECT Square(const RECT& r) {
  // A 20 by 14 rectangle at the origin gives s = 14 and the square 3,0,17,14.
  LONG s = std::min(r.right - r.left, r.bottom - r.top);
  LONG x = r.left + (r.right - r.left - s) / 2, y = r.top + (r.bottom - r.top - s) / 2;
  return RECT{x, y, x + s, y + s};
}

}  // namespace

// Works on a copy, so rc is left unchanged. An unknown type sets ERROR_INVALID_PARAMETER, while a
// null rc or unknown DC returns FALSE without setting an error here.
BOOL DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state) {
  if (!rc || !LookupDC(hdc)) return FALSE;
  COLORREF text = GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  RECT r = *rc;
  bool pushed = state & DFCS_PUSHED;
  // Except with DFCS_FLAT, b is shrunk to the interior, two pixels in on each side, so the glyphs
  // drawn afterwards are centred within the edge.
  auto button = [&](RECT& b) {
    if (state & DFCS_FLAT) {
      FillSolidRect(hdc, b, GetSysColor(COLOR_BTNFACE));
    } else {
      DrawEdge(hdc, &b, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST | (pushed ? 0 : BF_SOFT));
    }
  };
  switch (type) {
    case DFC_BUTTON: {
      // The low byte selects the kind of control; flags such as DFCS_PUSHED and DFCS_CHECKED lie
      // above it.
      UINT kind = state & 0xFF;
      if (kind == DFCS_BUTTONPUSH || (state & DFCS_BUTTONPUSH)) {
        button(r);
        return TRUE;
      }
      RECT box = Square(r);
      if (kind & DFCS_BUTTONRADIO) {
        HBRUSH fill = CreateSolidBrush(GetSysColor(pushed ? COLOR_BTNFACE : COLOR_WINDOW));
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ ob = SelectObject(hdc, fill), op = SelectObject(hdc, pen);
        Ellipse(hdc, box.left, box.top, box.right, box.bottom);
        if (state & DFCS_CHECKED) {
          SelectObject(hdc, GetStockObject(BLACK_BRUSH));
          // Insetting by a quarter makes the dot half as wide as the circle: a box of 16 gives s =
          // 4 and a dot of 8.
          LONG s = (box.right - box.left) / 4;
          Ellipse(hdc, box.left + s, box.top + s, box.right - s, box.bottom - s);
        }
        // The original brush and pen are restored before the created ones are deleted. The black
        // brush is a stock object and is not deleted.
        SelectObject(hdc, ob);
        SelectObject(hdc, op);
        DeleteObject(fill);
        DeleteObject(pen);
        return TRUE;
      }
      // BF_ADJUST turns in into the area inside the sunken edge, so the fill and the check mark do
      // not paint over it.
      RECT in = box;
      DrawEdge(hdc, &in, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      FillSolidRect(hdc, in, GetSysColor(pushed || (state & DFCS_INACTIVE) ? COLOR_BTNFACE : COLOR_WINDOW));
      if (state & DFCS_CHECKED) {
        LONG w = in.right - in.left, h = in.bottom - in.top;
        // Three copies one pixel apart vertically make the tick thick. For a 10 by 10 interior at
        // the origin, copy k runs from (2, 4 + k) through (4, 6 + k) to (8, 2 + k).
        for (int k = 0; k < 3; ++k)
          Lines(hdc, text, {{POINT{in.left + w / 5, in.top + h / 2 + k - 1}, POINT{in.left + 2 * w / 5, in.top + 7 * h / 10 + k - 1}},
                            {POINT{in.left + 2 * w / 5, in.top + 7 * h / 10 + k - 1}, POINT{in.right - w / 5, in.top + 3 * h / 10 + k - 1}}});
      }
      return TRUE;
    }
    case DFC_CAPTION: {
      button(r);
      RECT g = Square(r);
      // The negative amounts shrink the square by a quarter on each side, so 16 becomes 8. A
      // pushed button then shifts the glyph by one pixel to look pressed in.
      g = Inflate(g, -(g.right - g.left) / 4, -(g.bottom - g.top) / 4);
      if (pushed) g = Offset(g, 1, 1);
      UINT kind = state & 0xFF;
      if (kind == DFCS_CAPTIONCLOSE) {
        // The second pass is one pixel to the right and thickens the cross. LineTo leaves out its
        // end point, so the ends lie one step past the last pixel wanted.
        for (int k = 0; k < 2; ++k)
          Lines(hdc, text, {{POINT{g.left + k, g.top}, POINT{g.right + k, g.bottom}},
                            {POINT{g.right - 1 + k, g.top}, POINT{g.left - 1 + k, g.bottom}}});
      } else if (kind == DFCS_CAPTIONMIN) {
        FillSolidRect(hdc, RECT{g.left, g.bottom - 2, g.right, g.bottom}, text);
      } else {
        Lines(hdc, text, {{POINT{g.left, g.top}, POINT{g.right, g.top}}});
        RECT f = g;
        HBRUSH b = CreateSolidBrush(text);
        // FrameRect takes the brush as an argument, so nothing is selected or restored, but the
        // brush still has to be deleted here.
        FrameRect(hdc, &f, b);
        DeleteObject(b);
      }
      return TRUE;
    }
    case DFC_SCROLL: {
      UINT kind = state & 0xFF;
      if (kind == DFCS_SCROLLSIZEGRIP) {
        FillSolidRect(hdc, r, GetSysColor(COLOR_BTNFACE));
        LONG s = std::min(r.right - r.left, r.bottom - r.top);
        // Each period of four pixels has one highlight diagonal, two shadow diagonals and a gap.
        // For k = 1 they start 2, 3 and 4 pixels left of the corner, and for k = 5 at 6, 7 and 8.
        for (LONG k = 1; k + 1 < s; k += 4) {
          Lines(hdc, GetSysColor(COLOR_BTNHIGHLIGHT), {{POINT{r.right - k - 1, r.bottom}, POINT{r.right, r.bottom - k - 1}}});
          Lines(hdc, GetSysColor(COLOR_BTNSHADOW), {{POINT{r.right - k - 2, r.bottom}, POINT{r.right, r.bottom - k - 2}},
                                                    {POINT{r.right - k - 3, r.bottom}, POINT{r.right, r.bottom - k - 3}}});
        }
        return TRUE;
      }
      button(r);
      RECT g = Square(r);
      LONG cx = (g.left + g.right) / 2 + (pushed ? 1 : 0), cy = (g.top + g.bottom) / 2 + (pushed ? 1 : 0);
      // The lower limit of 1 keeps the arrow from collapsing to nothing in a tiny button. A square
      // of 16 gives a = 4, so the up arrow has a base 8 wide at cy + 2 and its tip at cy - 2.
      LONG a = std::max<LONG>(1, (g.right - g.left) / 4);
      POINT tri[3];
      switch (kind) {
        case DFCS_SCROLLUP: tri[0] = {cx - a, cy + a / 2}, tri[1] = {cx + a, cy + a / 2}, tri[2] = {cx, cy - a / 2}; break;
        case DFCS_SCROLLLEFT: tri[0] = {cx + a / 2, cy - a}, tri[1] = {cx + a / 2, cy + a}, tri[2] = {cx - a / 2, cy}; break;
        case DFCS_SCROLLRIGHT: tri[0] = {cx - a / 2, cy - a}, tri[1] = {cx - a / 2, cy + a}, tri[2] = {cx + a / 2, cy}; break;
        // The down arrow also serves the kinds not listed above.
        default: tri[0] = {cx - a, cy - a / 2}, tri[1] = {cx + a, cy - a / 2}, tri[2] = {cx, cy + a / 2}; break;
      }
      // Pen and brush share the text colour, so the outline and the inside form one solid arrow.
      HBRUSH b = CreateSolidBrush(text);
      HPEN p = CreatePen(PS_SOLID, 1, text);
      HGDIOBJ ob = SelectObject(hdc, b), op = SelectObject(hdc, p);
      Polygon(hdc, tri, 3);
      SelectObject(hdc, ob);
      SelectObject(hdc, op);
      DeleteObject(b);
      DeleteObject(p);
      return TRUE;
    }
    case DFC_MENU:
      FillSolidRect(hdc, r, GetSysColor(COLOR_MENU));
      return TRUE;
  }
  // Reached only for a type without a case, since each case returns.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
