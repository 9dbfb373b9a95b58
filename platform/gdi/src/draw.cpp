// Lines, shapes, rectangle fills and gradients. One-pixel solid lines and rectangle fills are
// rasterised here for exact pixels; wide or styled pens, curves and polygon interiors are
// drawn by cairo with antialiasing off.
#include <algorithm>
#include <cmath>

#include "gdi_internal.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_region.h"
#include "win32/syscolor.h"

namespace win32::gdi {

// Draws lines, shapes, fills and gradients on a DC. The public functions look up the handle, turn
// logical coordinates into device units and choose a route: ThinLine and FillDeviceRect for exact
// pixels, or a CairoContext for wide pens, curves and polygons. Shape serves the filled figures by
// building a path once for the brush and again for the pen. Device units become bitmap pixels when
// the DC's origin is added, either by hand in the pixel loops or by the translation inside the
// cairo context.
uint32_t Rop2(int code, uint32_t pen, uint32_t dst) {
  // Bit k of `code - 1` says whether the result is set for one pair of pen bit (k & 2) and
  // destination bit (k & 1). R2_COPYPEN is 13, so t is 1100 in binary: both pairs with the pen
  // set, which is the pen itself. R2_XORPEN is 7, giving 0110, the pairs that differ.
  unsigned t = unsigned(code - 1) & 15;
  uint32_t r = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (t & (1u << k)) r |= ((k & 2) ? pen : ~pen) & ((k & 1) ? dst : ~dst);
  return r & 0xFFFFFF;
}

// Returns false for a style that paints nothing here, such as a null brush, and leaves the source
// as it was, so the caller must skip the fill.
bool SetBrushSource(DC& dc, cairo_t* cr, const Brush& brush) {
  switch (brush.log.lbStyle) {
    case BS_SOLID: SetSource(cr, brush.dcBrush ? dc.st.dcBrushColor : brush.log.lbColor); return true;
    case BS_HATCHED:
    case BS_PATTERN: {
      int w = brush.pattern ? brush.pattern->width : 8, h = brush.pattern ? brush.pattern->height : 8;
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_surface_flush(img);
      auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img));
      int stride = cairo_image_surface_get_stride(img) / 4;
      // Brushes repeat with the tile's size, so the tile is the brush at device (0,0)..(w,h).
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t c = 0;
          // Where BrushAt reports no colour the pixel is fully transparent and the destination
          // shows through. Alpha is either 0 or 255, so the premultiplied format needs no further
          // arithmetic.
          data[y * stride + x] = BrushAt(dc, brush, x, y, &c) ? (0xFF000000u | c) : 0;
        }
      cairo_surface_mark_dirty(img);
      cairo_pattern_t* pat = cairo_pattern_create_for_surface(img);
      cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
      cairo_set_source(cr, pat);
      // The context holds a reference to the pattern and the pattern one to the image, so both
      // local references can be dropped.
      cairo_pattern_destroy(pat);
      cairo_surface_destroy(img);
      return true;
    }
  }
  return false;
}

namespace {

bool NullPen(const DC& dc) { return dc.st.pen->Style() == PS_NULL; }

// A width of 0 or 1 means one device pixel whatever the mapping. Larger widths follow the
// horizontal scale: 3 at a scale of 2 gives 6, and scaling down stops at 1.
int PenDeviceWidth(const DC& dc) {
  int w = dc.st.pen->log.lopnWidth.x;
  if (w <= 1) return 1;
  return std::max(1, std::abs(dc.ScaleX(w)));
}

// Whether pen pixel number i along a line is on for the pen's style.
bool StyleOn(int style, int i) {
  static const int dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6},
                   dashdotdot[] = {9, 3, 3, 3, 3, 3};
  const int* p;
  int n;
  switch (style) {
    case PS_DASH: p = dash, n = 2; break;
    case PS_DOT: p = dot, n = 2; break;
    case PS_DASHDOT: p = dashdot, n = 4; break;
    case PS_DASHDOTDOT: p = dashdotdot, n = 6; break;
    default: return true;
  }
  // The runs alternate on and off, starting with on. PS_DASH has a period of 24: pixel 20 is past
  // the 18 lit ones and falls in the gap, and pixel 25 wraps to 1 and is lit.
  int total = 0;
  for (int k = 0; k < n; ++k) total += p[k];
  int pos = i % total;
  for (int k = 0; k < n; ++k) {
    if (pos < p[k]) return (k % 2) == 0;
    pos -= p[k];
  }
  return true;
}

// A one-pixel line in device units from a to b, the end point excluded, through ROP2.
void ThinLine(DC& dc, POINT a, POINT b) {
  if (dc.prepare) dc.prepare(dc);
  if (!dc.bitmap) return;
  RECT box = Normalized(RECT{a.x, a.y, b.x, b.y});
  box.right += 1;
  box.bottom += 1;
  box = Offset(box, dc.origin.x, dc.origin.y);
  RegionData vis = RegionData::Combine(dc.KeptVisible(), RegionData::FromRect(box), RGN_AND);
  if (vis.rects.empty()) return;
  // Just the box around the visible part is loaded, so every write below is first limited to a
  // visible rectangle.
  PixelAccess acc(dc, vis.Box());
  uint32_t pen = ToRgb(PenColor(dc));
  int style = dc.st.pen->Style();
  int rop2 = dc.st.rop2;
  if (a.x == b.x || a.y == b.y) {
    // Horizontal or vertical: pixel i of the line is c0 + i * step on the moving axis; the
    // steps inside each visible rectangle are one range.
    const bool horizontal = a.y == b.y;
    const LONG c0 = horizontal ? a.x + dc.origin.x : a.y + dc.origin.y;
    const LONG fixed = horizontal ? a.y + dc.origin.y : a.x + dc.origin.x;
    const LONG n = horizontal ? std::abs(b.x - a.x) : std::abs(b.y - a.y);
    const LONG step = (horizontal ? b.x > a.x : b.y > a.y) ? 1 : -1;
    const bool copy = rop2 == R2_COPYPEN;
    // In copy mode the pen is brought to the bitmap's format once, up front, and `inFormat` later
    // tells Store so. Results of other ROP2 codes are not quantised here.
    const uint32_t put = acc.bmp.Quantize(pen);
    for (const RECT& v : vis.rects) {
      const LONG flo = horizontal ? v.top : v.left, fhi = horizontal ? v.bottom : v.right;
      if (fixed < flo || fixed >= fhi) continue;
      const LONG lo = horizontal ? v.left : v.top, hi = horizontal ? v.right : v.bottom;
      // Turns the visible range lo to hi into step numbers. Going left from c0 = 10 with lo = 4
      // and hi = 8, i0 is 3 (pixel 7) and i1 is 7, so the last step is 6 (pixel 4). Clamping to 0
      // and n keeps to the line and leaves out its end point.
      LONG i0 = step > 0 ? lo - c0 : c0 - hi + 1, i1 = step > 0 ? hi - c0 : c0 - lo + 1;
      i0 = std::max<LONG>(i0, 0);
      i1 = std::min(i1, n);
      if (i0 >= i1) continue;
      const LONG first = c0 + i0 * step;
      uint32_t* d = horizontal ? &acc.bmp.At(first, fixed) : &acc.bmp.At(fixed, first);
      const ptrdiff_t stride = horizontal ? step : step * ptrdiff_t(acc.bmp.width);
      if (copy && style == PS_SOLID && horizontal) {
        // fill_n runs upwards in memory, so a line drawn leftwards starts from its far end.
        std::fill_n(step > 0 ? d : d - (i1 - i0 - 1), i1 - i0, put);
        continue;
      }
      // `i` counts from the line's own start, not from the visible part, so the dash pattern does
      // not shift between rectangles.
      for (LONG i = i0; i < i1; ++i, d += stride)
        if (StyleOn(style, int(i))) *d = copy ? put : Rop2(rop2, pen, *d);
    }
    acc.inFormat = copy;
    return;
  }
  // Bresenham's algorithm with dy kept negative, so `err` serves both axes. From (0,0) to (4,2) it
  // visits (0,0), (1,1), (2,1) and (3,2), then stops on reaching b without drawing it. Hidden
  // pixels still advance `i`, which keeps the dash phase.
  LONG dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  LONG err = dx + dy;
  LONG x = a.x, y = a.y;
  for (int i = 0; !(x == b.x && y == b.y); ++i) {
    LONG px = x + dc.origin.x, py = y + dc.origin.y;
    if (StyleOn(style, i) && vis.Contains(px, py)) {
      uint32_t& d = acc.bmp.At(px, py);
      d = rop2 == R2_COPYPEN ? pen : Rop2(rop2, pen, d);
    }
    LONG e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Replaces the current source, so a brush fill must be finished before this is called. Dash
// lengths grow with the pen: PS_DASH at width 4 sets the lengths 12 and 4.
void SetPenStroke(DC& dc, cairo_t* cr) {
  SetSource(cr, PenColor(dc));
  cairo_set_line_width(cr, PenDeviceWidth(dc));
  int style = dc.st.pen->Style();
  double w = PenDeviceWidth(dc);
  if (style == PS_DASH) {
    double d[] = {3 * w, w};
    cairo_set_dash(cr, d, 2, 0);
  } else if (style == PS_DOT) {
    double d[] = {w, w};
    cairo_set_dash(cr, d, 2, 0);
  } else if (style == PS_DASHDOT || style == PS_DASHDOTDOT) {
    double d[] = {3 * w, w, w, w};
    cairo_set_dash(cr, d, 4, 0);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// Dashed and dotted pens pass too, despite the name, since ThinLine handles their styles through
// StyleOn. Printer pages do not pass, as ThinLine needs bitmap pixels.
bool ThinSolidPen(const DC& dc) {
  return dc.IsRaster() && PenDeviceWidth(dc) == 1 && dc.st.pen->Style() != PS_NULL;
}

// Needs at least one point. The margin exceeds half the pen's width, which is how far a stroke
// with round caps and joins reaches.
RECT DeviceBounds(const DC& dc, const POINT* pts, int n) {
  RECT r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (int i = 1; i < n; ++i) {
    r.left = std::min(r.left, pts[i].x);
    r.top = std::min(r.top, pts[i].y);
    r.right = std::max(r.right, pts[i].x);
    r.bottom = std::max(r.bottom, pts[i].y);
  }
  int w = PenDeviceWidth(dc) + 2;
  r = Inflate(r, w, w);
  return r;
}

// ThinLine leaves out its end point, so a vertex shared by two segments is drawn by the second one
// alone; under R2_XORPEN drawing it twice would erase it. For cairo, adding 0.5 puts the path on
// pixel centres.
void Polyline(DC& dc, const std::vector<POINT>& dev, bool closed) {
  if (NullPen(dc) || dev.size() < 2) return;
  if (ThinSolidPen(dc)) {
    for (size_t i = 0; i + 1 < dev.size(); ++i) ThinLine(dc, dev[i], dev[i + 1]);
    if (closed) ThinLine(dc, dev.back(), dev.front());
    return;
  }
  CairoContext cc(dc, DeviceBounds(dc, dev.data(), int(dev.size())));
  if (!cc) return;
  cairo_t* cr = cc.get();
  for (size_t i = 0; i < dev.size(); ++i)
    (i ? cairo_line_to : cairo_move_to)(cr, dev[i].x + 0.5, dev[i].y + 0.5);
  if (closed) cairo_close_path(cr);
  SetPenStroke(dc, cr);
  cairo_stroke(cr);
}

// Fills then outlines a closed cairo path built by makePath (device units).
template <class F>
void Shape(DC& dc, const RECT& bounds, F makePath) {
  CairoContext cc(dc, RECT{bounds.left - 2, bounds.top - 2, bounds.right + 2, bounds.bottom + 2});
  if (!cc) return;
  cairo_t* cr = cc.get();
  cairo_set_fill_rule(cr, dc.st.polyFill == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  makePath(cr, 0.0);
  // cairo_fill uses up the path, but a brush that paints nothing leaves it in place, so the path
  // is cleared before the outline is built.
  if (SetBrushSource(dc, cr, *dc.st.brush)) cairo_fill(cr);
  cairo_new_path(cr);
  if (!NullPen(dc)) {
    // An inside-frame pen keeps its whole width within the bounds.
    double inset = dc.st.pen->Style() == PS_INSIDEFRAME ? (PenDeviceWidth(dc) - 1) / 2.0 : 0.0;
    // A 5-pixel pen gives an inset of 2. With the half pixel that Ellipse and RoundRect add, the
    // centre line lies 2.5 inside, so the stroke ends exactly at the bounds.
    makePath(cr, inset);
    SetPenStroke(dc, cr);
    cairo_stroke(cr);
  }
}

// Scales a unit circle, then restores the matrix before any stroke so that the pen is not
// stretched with it. An empty box adds no path.
void EllipsePath(cairo_t* cr, double l, double t, double r, double b) {
  double rx = (r - l) / 2.0, ry = (b - t) / 2.0;
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, l + rx, t + ry);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

// `ew` and `eh` are full corner diameters. Radii are capped at half the side, so a diameter of 30
// on a width of 10 gives a radius of 5. Corners run clockwise from the top right, and cairo_arc
// joins them with straight lines.
void RoundRectPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
  double rx = std::min(ew / 2, (r - l) / 2), ry = std::min(eh / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(r - rx, t + ry, -M_PI / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
  cairo_close_path(cr);
}

std::vector<POINT> ToDevice(const DC& dc, const POINT* pts, int n) {
  std::vector<POINT> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = dc.ToDevice(pts[i]);
  return v;
}

}  // namespace

void FillSolid(DC& dc, const RECT& deviceRect, COLORREF color) {
  Brush b;
  b.log = LOGBRUSH{BS_SOLID, color, 0};
  FillDeviceRect(dc, deviceRect, b);
}

}  // namespace win32::gdi

using namespace win32::gdi;

BOOL LineTo(HDC hdc, int x, int y) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  POINT a = dc->ToDevice(dc->st.curPos), b = dc->ToDevice(POINT{x, y});
  ::win32::gdi::Polyline(*dc, {a, b}, false);
  // The position moves even when a null pen or the clip kept the line from showing.
  dc->st.curPos = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int n) {
  auto dc = LookupDC(hdc);
  if (!dc || !pts || n < 2) return FALSE;
  ::win32::gdi::Polyline(*dc, ToDevice(*dc, pts, n), false);
  return TRUE;
}

BOOL PolylineTo(HDC hdc, const POINT* pts, int n) {
  auto dc = LookupDC(hdc);
  if (!dc || !pts || n < 1) return FALSE;
  // The current position becomes the first point, so a single point in `pts` is enough to make a
  // line.
  std::vector<POINT> v{dc->ToDevice(dc->st.curPos)};
  for (int i = 0; i < n; ++i) v.push_back(dc->ToDevice(pts[i]));
  ::win32::gdi::Polyline(*dc, v, false);
  dc->st.curPos = pts[n - 1];
  return TRUE;
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  RECT d = dc->ToDevice(RECT{l, t, r, b});
  if (NullPen(*dc)) {
    // Without a pen the interior is one pixel smaller on the right and bottom.
    FillDeviceRect(*dc, RECT{d.left, d.top, d.right - 1, d.bottom - 1}, *dc->st.brush);
    return TRUE;
  }
  int w = PenDeviceWidth(*dc);
  if (ThinSolidPen(*dc) || dc->st.pen->Style() == PS_INSIDEFRAME || w == 1) {
    // The frame lies inside the rectangle.
    FillDeviceRect(*dc, RECT{d.left + w, d.top + w, d.right - w, d.bottom - w}, *dc->st.brush);
    if (dc->st.pen->Style() == PS_SOLID || dc->st.pen->Style() == PS_INSIDEFRAME) {
      Brush pen;
      pen.log = LOGBRUSH{BS_SOLID, PenColor(*dc), 0};
      // Four fills that do not overlap: for a 10 by 8 rectangle and width 1, the top and bottom
      // rows span all 10 columns and the sides cover rows 1 to 6. Other ROP2 codes and dashed pens
      // go to Polyline instead.
      if (dc->st.rop2 == R2_COPYPEN) {
        FillDeviceRect(*dc, RECT{d.left, d.top, d.right, d.top + w}, pen);
        FillDeviceRect(*dc, RECT{d.left, d.bottom - w, d.right, d.bottom}, pen);
        FillDeviceRect(*dc, RECT{d.left, d.top + w, d.left + w, d.bottom - w}, pen);
        FillDeviceRect(*dc, RECT{d.right - w, d.top + w, d.right, d.bottom - w}, pen);
        return TRUE;
      }
    }
    ::win32::gdi::Polyline(*dc,
                           {POINT{d.left, d.top}, POINT{d.right - 1, d.top}, POINT{d.right - 1, d.bottom - 1},
                            POINT{d.left, d.bottom - 1}},
                           true);
    return TRUE;
  }
  // PS_INSIDEFRAME was dealt with above, so `inset` is 0 here and the path follows the rectangle's
  // edge.
  Shape(*dc, d, [&](cairo_t* cr, double inset) {
    cairo_rectangle(cr, d.left + inset, d.top + inset, d.right - d.left - 2 * inset, d.bottom - d.top - 2 * inset);
  });
  return TRUE;
}

BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int w, int h) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  RECT d = dc->ToDevice(RECT{l, t, r, b});
  double ew = std::abs(dc->ScaleX(w)), eh = std::abs(dc->ScaleY(h));
  Shape(*dc, d, [&](cairo_t* cr, double inset) {
    RoundRectPath(cr, d.left + 0.5 + inset, d.top + 0.5 + inset, d.right - 0.5 - inset, d.bottom - 0.5 - inset, ew, eh);
  });
  return TRUE;
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  RECT d = dc->ToDevice(RECT{l, t, r, b});
  Shape(*dc, d, [&](cairo_t* cr, double inset) {
    EllipsePath(cr, d.left + 0.5 + inset, d.top + 0.5 + inset, d.right - 0.5 - inset, d.bottom - 0.5 - inset);
  });
  return TRUE;
}

// Counts are checked before anything is drawn. All polygons go into one path, so the fill mode
// acts between them: under ALTERNATE a polygon inside another cuts a hole. `pts` must hold as many
// points as the counts add up to.
BOOL PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int polys) {
  auto dc = LookupDC(hdc);
  if (!dc || !pts || !counts || polys < 1) return FALSE;
  int total = 0;
  for (int i = 0; i < polys; ++i) {
    if (counts[i] < 2) return FALSE;
    total += counts[i];
  }
  auto dev = ToDevice(*dc, pts, total);
  RECT box = DeviceBounds(*dc, dev.data(), total);
  Shape(*dc, box, [&](cairo_t* cr, double) {
    int k = 0;
    for (int i = 0; i < polys; ++i) {
      for (int j = 0; j < counts[i]; ++j, ++k)
        (j ? cairo_line_to : cairo_move_to)(cr, dev[size_t(k)].x + 0.5, dev[size_t(k)].y + 0.5);
      cairo_close_path(cr);
    }
  });
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* pts, int n) {
  INT c = n;
  return PolyPolygon(hdc, pts, &c, 1);
}

static BOOL ArcShape(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2, bool pie) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  RECT d = dc->ToDevice(RECT{l, t, r, b});
  POINT p1 = dc->ToDevice(POINT{x1, y1}), p2 = dc->ToDevice(POINT{x2, y2});
  // Dividing by the radii turns each radial into an angle on the unit circle that `path` scales
  // up. With rx 20 and ry 10, a point 20 right and 10 below the centre gives 45 degrees. Its
  // distance from the centre does not matter, just its direction.
  double cx = (d.left + d.right) / 2.0, cy = (d.top + d.bottom) / 2.0;
  double rx = (d.right - d.left) / 2.0 - 0.5, ry = (d.bottom - d.top) / 2.0 - 0.5;
  if (rx <= 0 || ry <= 0) return TRUE;
  // Counter-clockwise on the screen from the first radial to the second.
  double a1 = std::atan2((p1.y - cy) / ry, (p1.x - cx) / rx);
  double a2 = std::atan2((p2.y - cy) / ry, (p2.x - cx) / rx);
  auto path = [&](cairo_t* cr, double) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    if (pie) cairo_move_to(cr, 0, 0);
    // Angles grow clockwise on the screen because y points down, so the negative arc runs
    // counter-clockwise. For a pie the earlier move to the centre makes both radials part of the
    // path.
    cairo_arc_negative(cr, 0, 0, 1, a1, a2);
    if (pie) cairo_close_path(cr);
    cairo_restore(cr);
  };
  if (pie) {
    Shape(*dc, d, path);
  } else if (!NullPen(*dc)) {
    CairoContext cc(*dc, d);
    if (!cc) return TRUE;
    path(cc.get(), 0);
    SetPenStroke(*dc, cc.get());
    cairo_stroke(cc.get());
  }
  return TRUE;
}

BOOL Pie(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return ArcShape(hdc, l, t, r, b, x1, y1, x2, y2, true);
}
BOOL Arc(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return ArcShape(hdc, l, t, r, b, x1, y1, x2, y2, false);
}

// Vertex numbers are checked element by element, so a bad one returns FALSE after earlier elements
// have already been drawn.
BOOL GradientFill(HDC hdc, PTRIVERTEX v, ULONG nv, PVOID mesh, ULONG nm, ULONG mode) {
  auto dc = LookupDC(hdc);
  if (!dc || !v || !mesh || mode > GRADIENT_FILL_TRIANGLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto chan = [](USHORT c) { return double(c >> 8); };
  for (ULONG m = 0; m < nm; ++m) {
    if (mode == GRADIENT_FILL_TRIANGLE) {
      const ULONG* tri = static_cast<const ULONG*>(mesh) + 3 * m;
      if (tri[0] >= nv || tri[1] >= nv || tri[2] >= nv) return FALSE;
      POINT p[3];
      for (int k = 0; k < 3; ++k) p[k] = dc->ToDevice(POINT{v[tri[k]].x, v[tri[k]].y});
      CairoContext cc(*dc, DeviceBounds(*dc, p, 3));
      if (!cc) continue;
      cairo_pattern_t* pat = cairo_pattern_create_mesh();
      // Two lines are enough for a triangle, as ending the patch closes it back to the start. The
      // corner numbers follow the order of `p`.
      cairo_mesh_pattern_begin_patch(pat);
      cairo_mesh_pattern_move_to(pat, p[0].x, p[0].y);
      cairo_mesh_pattern_line_to(pat, p[1].x, p[1].y);
      cairo_mesh_pattern_line_to(pat, p[2].x, p[2].y);
      for (int k = 0; k < 3; ++k)
        cairo_mesh_pattern_set_corner_color_rgb(pat, unsigned(k), chan(v[tri[k]].Red) / 255,
                                                chan(v[tri[k]].Green) / 255, chan(v[tri[k]].Blue) / 255);
      cairo_mesh_pattern_end_patch(pat);
      cairo_set_source(cc.get(), pat);
      cairo_move_to(cc.get(), p[0].x, p[0].y);
      cairo_line_to(cc.get(), p[1].x, p[1].y);
      cairo_line_to(cc.get(), p[2].x, p[2].y);
      cairo_fill(cc.get());
      cairo_pattern_destroy(pat);
      continue;
    }
    const GRADIENT_RECT& gr = static_cast<const GRADIENT_RECT*>(mesh)[m];
    if (gr.UpperLeft >= nv || gr.LowerRight >= nv) return FALSE;
    const TRIVERTEX& a = v[gr.UpperLeft];
    const TRIVERTEX& b = v[gr.LowerRight];
    RECT d = dc->ToDevice(RECT{a.x, a.y, b.x, b.y});
    bool horizontal = mode == GRADIENT_FILL_RECT_H;
    // The colours run from the upper-left vertex's edge to the lower-right one's.
    bool reversed = horizontal ? dc->ToDevice(POINT{a.x, a.y}).x > d.left : dc->ToDevice(POINT{a.x, a.y}).y > d.top;
    // ToDevice has already sorted the rectangle's edges, so the colours are swapped when the first
    // vertex ends up on the right or bottom side.
    const TRIVERTEX& c0 = reversed ? b : a;
    const TRIVERTEX& c1 = reversed ? a : b;
    LONG n = horizontal ? d.right - d.left : d.bottom - d.top;
    for (LONG i = 0; i < n; ++i) {
      // Dividing by n - 1 makes the first and last strips carry the exact end colours: 0 to 255
      // over 5 strips gives 0, 64, 128, 191, 255. A single strip takes the first colour.
      double f = n > 1 ? double(i) / (n - 1) : 0.0;
      auto mix = [&](USHORT x, USHORT y) { return BYTE(std::lround(chan(x) + (chan(y) - chan(x)) * f)); };
      COLORREF c = RGB(mix(c0.Red, c1.Red), mix(c0.Green, c1.Green), mix(c0.Blue, c1.Blue));
      RECT strip = horizontal ? RECT{d.left + i, d.top, d.left + i + 1, d.bottom}
                              : RECT{d.left, d.top + i, d.right, d.top + i + 1};
      FillSolid(*dc, strip, c);
    }
  }
  return TRUE;
}

// Rectangle painters ----------------------------------------------------------------------------

int FillRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
  auto dc = LookupDC(hdc);
  auto br = BrushFromHandle(hbr);
  if (!dc || !rc || !br) return FALSE;
  FillDeviceRect(*dc, dc->ToDevice(*rc), *br);
  return TRUE;
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
  auto dc = LookupDC(hdc);
  auto br = BrushFromHandle(hbr);
  if (!dc || !rc || !br) return FALSE;
  RECT d = dc->ToDevice(*rc);
  if (IsEmpty(d)) return TRUE;
  // The border is one device pixel thick whatever the mapping mode.
  FillDeviceRect(*dc, RECT{d.left, d.top, d.right, d.top + 1}, *br);
  FillDeviceRect(*dc, RECT{d.left, d.bottom - 1, d.right, d.bottom}, *br);
  FillDeviceRect(*dc, RECT{d.left, d.top + 1, d.left + 1, d.bottom - 1}, *br);
  FillDeviceRect(*dc, RECT{d.right - 1, d.top + 1, d.right, d.bottom - 1}, *br);
  return TRUE;
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
  if (!rc) return FALSE;
  return PatBlt(hdc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
  auto dc = LookupDC(hdc);
  if (!dc || !rc) return FALSE;
  if (!dc->IsRaster()) return TRUE;  // a focus mark has no place on paper
  if (dc->prepare) dc->prepare(*dc);
  RECT d = dc->ToDevice(*rc);
  if (IsEmpty(d) || !dc->bitmap) return TRUE;
  RECT box = d;
  box = Offset(box, dc->origin.x, dc->origin.y);
  RegionData vis = RegionData::Combine(dc->Visible(), RegionData::FromRect(box), RGN_AND);
  if (vis.rects.empty()) return TRUE;
  PixelAccess acc(*dc, vis.Box());
  // A dotted XOR frame: every other pixel of the border flips, so a second call removes it.
  auto flip = [&](LONG x, LONG y) {
    LONG bx = x + dc->origin.x, by = y + dc->origin.y;
    if (((x + y) & 1) == 0 && vis.Contains(bx, by)) acc.bmp.At(bx, by) ^= 0xFFFFFF;
  };
  // The horizontal loop owns the corners and the vertical one skips them. The checks for a
  // one-pixel height or width matter because flipping a pixel twice would cancel it.
  for (LONG x = d.left; x < d.right; ++x) {
    flip(x, d.top);
    if (d.bottom - 1 > d.top) flip(x, d.bottom - 1);
  }
  for (LONG y = d.top + 1; y < d.bottom - 1; ++y) {
    flip(d.left, y);
    if (d.right - 1 > d.left) flip(d.right - 1, y);
  }
  return TRUE;
}

void FillSolidRect(HDC hdc, const RECT& rc, COLORREF color) {
  auto dc = LookupDC(hdc);
  if (dc) FillSolid(*dc, dc->ToDevice(rc), color);
}

// The top-right and bottom-left corners belong to `br`, so the `tl` edges stop one short. Edges
// are one logical unit thick, unlike those of FrameRect.
void Draw3dRect(HDC hdc, const RECT& rc, COLORREF tl, COLORREF br) {
  FillSolidRect(hdc, RECT{rc.left, rc.top, rc.right - 1, rc.top + 1}, tl);
  FillSolidRect(hdc, RECT{rc.left, rc.top, rc.left + 1, rc.bottom - 1}, tl);
  FillSolidRect(hdc, RECT{rc.right - 1, rc.top, rc.right, rc.bottom}, br);
  FillSolidRect(hdc, RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, br);
}

// Regions ------------------------------------------------------------------------------------------

BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  auto dc = LookupDC(hdc);
  auto rg = Lookup<Region>(hrgn);
  auto br = BrushFromHandle(hbr);
  if (!dc || !rg || !br) return FALSE;
  for (const RECT& r : rg->data.rects) FillDeviceRect(*dc, dc->ToDevice(r), *br);
  return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN hrgn) {
  auto dc = LookupDC(hdc);
  return dc && FillRgn(hdc, hrgn, dc->st.brush->handle);
}

BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h) {
  auto rg = Lookup<Region>(hrgn);
  if (!rg || w < 0 || h < 0) return FALSE;
  // The frame is the region minus the region shrunk by w and h on every side.
  RegionData inner = rg->data;
  // Intersecting copies shifted to the four diagonals leaves the points whose diagonal neighbours
  // are inside too. For a 10 by 10 square with w = h = 1 that is the inner 8 by 8, so the frame is
  // a ring one unit thick.
  for (int dx : {-w, w})
    for (int dy : {-h, h}) {
      RegionData shifted = rg->data;
      shifted.Offset(dx, dy);
      inner = RegionData::Combine(inner, shifted, RGN_AND);
    }
  HRGN frame = CreateRectRgn(0, 0, 0, 0);
  Lookup<Region>(frame)->data = RegionData::Combine(rg->data, inner, RGN_DIFF);
  BOOL ok = FillRgn(hdc, frame, hbr);
  DeleteObject(frame);
  return ok;
}

BOOL InvertRgn(HDC hdc, HRGN hrgn) {
  auto rg = Lookup<Region>(hrgn);
  if (!rg) return FALSE;
  // Depends on the region's rectangles not overlapping, since a pixel inverted twice would return
  // to its old colour.
  for (const RECT& r : rg->data.rects) InvertRect(hdc, &r);
  return TRUE;
}
