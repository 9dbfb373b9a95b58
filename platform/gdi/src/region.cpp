// Regions as disjoint rectangles in y-x bands, their Boolean combinations, the shaped regions,
// clipping of device contexts and the rectangle helpers.
#include <algorithm>
#include <cmath>

#include "gdi_internal.h"
#include "win32/gdi_region.h"

namespace win32::gdi {
namespace {

using Spans = std::vector<std::pair<LONG, LONG>>;  // sorted, disjoint [x0, x1)

// Gives the merged x spans that the rectangles cover in the band [y0, y1). A rectangle counts only
// if it covers the band from top to bottom, so the caller must cut the bands at every top and
// bottom edge; one that covers a band partly would be dropped.
Spans SpansInBand(const Rects& rs, LONG y0, LONG y1) {
  Spans s;
  for (const RECT& r : rs)
    if (r.top <= y0 && r.bottom >= y1 && r.left < r.right) s.emplace_back(r.left, r.right);
  std::sort(s.begin(), s.end());
  Spans merged;
  for (auto& sp : s) {
    // Sorting by left edge means that only the last merged span can meet the next one. The test is
    // <=, so touching spans join too: [0, 5) and [5, 9) become [0, 9).
    if (!merged.empty() && sp.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, sp.second);
    else
      merged.push_back(sp);
  }
  return merged;
}

// Decides one point from its membership in the two operands. Only RGN_DIFF depends on their order.
bool Op(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Cuts the x axis at the ends of all spans of both lists, so that membership is constant between
// two neighbouring cuts and testing the left cut decides the whole piece. With a = [0, 10), b =
// [4, 6) and RGN_DIFF the cuts are 0, 4, 6, 10, and the pieces [0, 4) and [6, 10) remain.
Spans CombineSpans(const Spans& a, const Spans& b, int mode) {
  std::vector<LONG> xs;
  for (auto& s : a) xs.insert(xs.end(), {s.first, s.second});
  for (auto& s : b) xs.insert(xs.end(), {s.first, s.second});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto in = [](const Spans& s, LONG x) {
    for (auto& sp : s)
      if (x >= sp.first && x < sp.second) return true;
    return false;
  };
  Spans out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!Op(mode, in(a, xs[i]), in(b, xs[i]))) continue;
    // Pieces that follow each other without a gap are joined, which keeps the result comparable
    // with == in Builder::Add.
    if (!out.empty() && out.back().second == xs[i])
      out.back().second = xs[i + 1];
    else
      out.emplace_back(xs[i], xs[i + 1]);
  }
  return out;
}

// Builds a region from one span list per band, joining equal neighbouring bands.
struct Builder {
  Rects out;
  Spans prev;
  // Index in out of the first rectangle of the latest band; the rectangles from there to the end
  // are the ones that grow when the next band is equal.
  size_t prevStart = 0;
  LONG prevBottom = 0;
  // Bands must come from top to bottom without overlap. A band with the same spans that starts
  // where the last one ended only moves the bottoms down: [0, 10) for rows 0 to 10 and again for
  // rows 10 to 20 gives one rectangle 20 high. An empty list adds no rectangle but still ends the
  // current run.
  void Add(LONG y0, LONG y1, const Spans& s) {
    if (!s.empty() && s == prev && prevBottom == y0) {
      for (size_t i = prevStart; i < out.size(); ++i) out[i].bottom = y1;
    } else {
      prevStart = out.size();
      for (auto& sp : s) out.push_back(RECT{sp.first, y0, sp.second, y1});
    }
    prev = s;
    prevBottom = y1;
  }
};

}  // namespace

RECT RegionData::Box() const {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  // Starts from the first rectangle and not from zeros, which would pull the box to the origin:
  // for a single rectangle at (5, 5) the left edge would come out as 0.
  RECT b = rects[0];
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

bool RegionData::Contains(int x, int y) const {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// Shifting all rectangles by the same amount keeps them disjoint and in band order, so no rebuild
// is needed.
void RegionData::Offset(int dx, int dy) {
  for (RECT& r : rects) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

// Accepts corners in either order, so {10, 0, 0, 5} becomes {0, 0, 10, 5}. A rectangle without
// area gives a region with no rectangles at all, not one holding an empty rectangle.
RegionData RegionData::FromRect(const RECT& r0) {
  RegionData d;
  RECT r = Normalized(r0);
  if (!IsEmpty(r)) d.rects.push_back(r);
  return d;
}

// Works band by band: all top and bottom edges of both operands cut the y axis, each band is
// solved as a one-dimensional problem by CombineSpans, and Builder puts the bands together. Taking
// {4, 4, 6, 6} out of {0, 0, 10, 10} cuts at 0, 4, 6 and 10 and leaves four rectangles: one above,
// two beside the hole and one below.
RegionData RegionData::Combine(const RegionData& a, const RegionData& b, int mode) {
  if (mode == RGN_COPY) return a;
  // The common case of drawing: a rectangle clipped to a rectangle.
  if (mode == RGN_AND && a.rects.size() <= 1 && b.rects.size() <= 1) {
    if (a.rects.empty() || b.rects.empty()) return RegionData{};
    // Disjoint operands make Intersect return a zero rectangle, which FromRect turns into an empty
    // list.
    return FromRect(Intersect(a.rects[0], b.rects[0]));
  }
  std::vector<LONG> ys;
  for (auto* rs : {&a.rects, &b.rects})
    for (const RECT& r : *rs) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Builder bld;
  // Written as i + 1 < size because ys is empty when neither operand has a rectangle, and size() -
  // 1 would wrap around.
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    Spans s = CombineSpans(SpansInBand(a.rects, ys[i], ys[i + 1]),
                           SpansInBand(b.rects, ys[i], ys[i + 1]), mode);
    // Bands without spans are passed on as well, so that equal bands on both sides of a gap stay
    // separate.
    bld.Add(ys[i], ys[i + 1], s);
  }
  RegionData d;
  d.rects = std::move(bld.out);
  return d;
}

RECT Normalized(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

RECT Offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
// Negative amounts shrink. Shrinking by more than half the size leaves the edges crossed, as {0,
// 0, 10, 10} by -6 gives {6, 6, 4, 4}, which IsEmpty reports as empty but Normalized would turn
// into a real rectangle.
RECT Inflate(RECT r, LONG dx, LONG dy) { return RECT{r.left - dx, r.top - dy, r.right + dx, r.bottom + dy}; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that merely touch have no common pixel; every empty overlap comes back as the same
  // zero rectangle.
  if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
  return r;
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Only appends to the current path; clipping or filling is left to the caller.
void AddRegionPath(cairo_t* cr, const RegionData& r) {
  for (const RECT& rc : r.rects)
    cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

// One span per scan line for rows y0..y1-1, from a function giving [x0, x1) of row y.
template <class F>
static RegionData ScanRegion(LONG y0, LONG y1, F span) {
  // Rows go in one pixel high, and Builder joins equal neighbours, so the straight middle of a
  // shape ends up as one tall rectangle.
  Builder bld;
  for (LONG y = y0; y < y1; ++y) {
    auto [a, b] = span(y);
    Spans s;
    if (a < b) s.emplace_back(a, b);
    bld.Add(y, y + 1, s);
  }
  RegionData d;
  d.rects = std::move(bld.out);
  return d;
}

// The round-rectangle (ellipse when the corners span the whole box) covering pixel centres.
static RegionData RoundRectData(RECT r, int ew, int eh) {
  r = Normalized(r);
  // Corner sizes may be negative or larger than the box: the sign is dropped and the size is
  // capped at the box, where the two corners of a side meet and the shape becomes an ellipse.
  ew = std::min<int>(std::abs(ew), r.right - r.left);
  eh = std::min<int>(std::abs(eh), r.bottom - r.top);
  double rx = ew / 2.0, ry = eh / 2.0;
  return ScanRegion(r.top, r.bottom, [&](LONG y) -> std::pair<LONG, LONG> {
    double cy = y + 0.5;
    // Vertical distance from the row's centre to the nearer corner's centre line; it stays 0 in
    // the straight part between the corners.
    double dy = 0;
    if (cy < r.top + ry) dy = r.top + ry - cy;
    else if (cy > r.bottom - ry) dy = cy - (r.bottom - ry);
    // Straight rows take the full width. This also keeps a zero corner height out of the division
    // below.
    if (ry <= 0 || dy <= 0) return {r.left, r.right};
    double t = 1.0 - (dy * dy) / (ry * ry);
    if (t < 0) return {0, 0};
    // Half width of the corner ellipse at this row. For a box of 10 by 10 with corners of 10, row
    // 0 has dy = 4.5, t = 0.19 and half about 2.18, so the row runs from 2.82 to 7.18 and is
    // rounded to [3, 7).
    double half = rx * std::sqrt(t);
    double x0 = r.left + rx - half, x1 = r.right - rx + half;
    return {LONG(std::lround(x0)), LONG(std::lround(x1))};
  });
}

static RegionData PolygonData(const POINT* pts, int n, int mode) {
  if (n < 3) return {};
  LONG y0 = pts[0].y, y1 = pts[0].y;
  for (int i = 1; i < n; ++i) {
    y0 = std::min(y0, pts[i].y);
    y1 = std::max(y1, pts[i].y);
  }
  Builder bld;
  for (LONG y = y0; y < y1; ++y) {
    // Sampling at the middle of the row means that it cannot pass exactly through a vertex, since
    // those have integer coordinates, so no crossing is counted twice there.
    double cy = y + 0.5;
    std::vector<std::pair<double, int>> xs;  // crossing x and winding direction
    for (int i = 0; i < n; ++i) {
      POINT a = pts[i], b = pts[(i + 1) % n];
      // A horizontal edge crosses no row centre, and its height of 0 would be a divisor below.
      if (a.y == b.y) continue;
      // The direction has to be taken before the swap, which puts the upper end into a.
      int dir = b.y > a.y ? 1 : -1;
      if (dir < 0) std::swap(a, b);
      if (cy < a.y || cy >= b.y) continue;
      xs.emplace_back(a.x + (cy - a.y) * (b.x - a.x) / double(b.y - a.y), dir);
    }
    std::sort(xs.begin(), xs.end());
    Spans s;
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += xs[i].second;
      // Gap i lies between crossings i and i + 1. For two nested squares drawn the same way round,
      // the sum runs 1, 2, 1, 0, so WINDING keeps the inner square, while any other mode counts
      // crossings and leaves it as a hole.
      bool inside = mode == WINDING ? wind != 0 : (i % 2) == 0;
      if (!inside) continue;
      // A pixel belongs to the span when its centre lies at or right of the left crossing and left
      // of the right one. Both ends are rounded alike, so polygons sharing an edge neither overlap
      // nor leave a gap: a crossing at 3.5 gives 3 for both.
      LONG a = LONG(std::ceil(xs[i].first - 0.5)), b = LONG(std::ceil(xs[i + 1].first - 0.5));
      if (a >= b) continue;
      if (!s.empty() && a <= s.back().second)
        s.back().second = std::max(s.back().second, b);
      else
        s.emplace_back(a, b);
    }
    bld.Add(y, y + 1, s);
  }
  RegionData d;
  d.rects = std::move(bld.out);
  return d;
}

// An empty region is still an object with a handle, so the creating functions do not fail for
// shapes without area.
static HRGN NewRegion(RegionData d) {
  auto r = std::make_shared<Region>();
  r->data = std::move(d);
  return Insert(r);
}

}  // namespace win32::gdi

using namespace win32::gdi;

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
  return NewRegion(RegionData::FromRect(RECT{x1, y1, x2, y2}));
}
HRGN CreateRectRgnIndirect(const RECT* r) {
  if (!r) return nullptr;
  return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}
HRGN CreateEllipticRgn(int x1, int y1, int x2, int y2) {
  // Corners as large as the box make the round rectangle an ellipse; reversed coordinates give
  // negative sizes here, which RoundRectData accepts.
  return NewRegion(RoundRectData(RECT{x1, y1, x2, y2}, x2 - x1, y2 - y1));
}
HRGN CreateEllipticRgnIndirect(const RECT* r) {
  if (!r) return nullptr;
  return CreateEllipticRgn(r->left, r->top, r->right, r->bottom);
}
HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h) {
  return NewRegion(RoundRectData(RECT{x1, y1, x2, y2}, w, h));
}
HRGN CreatePolygonRgn(const POINT* pts, int n, int mode) {
  if (!pts || n < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NewRegion(PolygonData(pts, n, mode));
}

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
  auto rg = Lookup<Region>(h);
  if (!rg) return FALSE;
  rg->data = RegionData::FromRect(RECT{l, t, r, b});
  return TRUE;
}

int CombineRgn(HRGN dst, HRGN s1, HRGN s2, int mode) {
  auto d = Lookup<Region>(dst), a = Lookup<Region>(s1);
  // The range test relies on the mode constants being consecutive from RGN_AND to RGN_COPY.
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    d->data = a->data;
  } else {
    // The second source is looked up only here, so RGN_COPY works with a null s2.
    auto b = Lookup<Region>(s2);
    if (!b) return ERROR;
    // Combine returns a new region before the assignment, so dst may be the same region as either
    // source.
    d->data = RegionData::Combine(a->data, b->data, mode);
  }
  return d->data.Complexity();
}

BOOL EqualRgn(HRGN h1, HRGN h2) {
  auto a = Lookup<Region>(h1), b = Lookup<Region>(h2);
  if (!a || !b) return ERROR;
  // Regions are equal when no point belongs to just one of them, however their rectangles are
  // divided.
  return RegionData::Combine(a->data, b->data, RGN_XOR).rects.empty();
}

int OffsetRgn(HRGN h, int x, int y) {
  auto r = Lookup<Region>(h);
  if (!r) return ERROR;
  r->data.Offset(x, y);
  return r->data.Complexity();
}

int GetRgnBox(HRGN h, LPRECT rc) {
  auto r = Lookup<Region>(h);
  if (!r || !rc) return ERROR;
  *rc = r->data.Box();
  return r->data.Complexity();
}

BOOL PtInRegion(HRGN h, int x, int y) {
  auto r = Lookup<Region>(h);
  return r && r->data.Contains(x, y);
}

BOOL RectInRegion(HRGN h, const RECT* rc) {
  auto r = Lookup<Region>(h);
  if (!r || !rc) return FALSE;
  RECT n = Normalized(*rc);
  for (const RECT& x : r->data.rects)
    if (!IsEmpty(Intersect(x, n))) return TRUE;
  return FALSE;
}

// Clipping ------------------------------------------------------------------------------------

namespace {

// Reports on what the DC's Visible() gives after a change, not on the stored clip alone.
int ClipResult(DC& dc) {
  RegionData v = dc.Visible();
  return v.Complexity();
}

// Stands for the absent clip when a region has to be combined with it. The limits are far outside
// real coordinates, yet the width of 0x7FFFFFE still fits in a LONG.
RegionData FullDevice(DC&) {
  return RegionData::FromRect(RECT{-0x3FFFFFF, -0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF});
}

}  // namespace

int ExtSelectClipRgn(HDC hdc, HRGN h, int mode) {
  auto dc = LookupDC(hdc);
  if (!dc) return ERROR;
  if (!h) {
    // A null region means "no clip", which makes sense only for RGN_COPY; there is nothing to
    // combine in the other modes.
    if (mode != RGN_COPY) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
    }
    dc->st.clip.reset();
    return ClipResult(*dc);
  }
  auto r = Lookup<Region>(h);
  if (!r) return ERROR;
  if (mode == RGN_COPY) {
    // The DC takes a copy, so changing or deleting the region later does not move the clip. Its
    // coordinates are used as device units, without the conversion ClipWithRect does.
    dc->st.clip = r->data;
  } else {
    RegionData cur = dc->st.clip ? *dc->st.clip : FullDevice(*dc);
    dc->st.clip = RegionData::Combine(cur, r->data, mode);
  }
  return ClipResult(*dc);
}

int SelectClipRgn(HDC hdc, HRGN h) { return ExtSelectClipRgn(hdc, h, RGN_COPY); }

static int ClipWithRect(HDC hdc, int l, int t, int r, int b, int mode) {
  auto dc = LookupDC(hdc);
  if (!dc) return ERROR;
  RegionData rect = RegionData::FromRect(dc->ToDevice(RECT{l, t, r, b}));
  // With no clip set, excluding a rectangle must leave everything else visible, hence the huge
  // rectangle as a starting point.
  RegionData cur = dc->st.clip ? *dc->st.clip : FullDevice(*dc);
  dc->st.clip = RegionData::Combine(cur, rect, mode);
  return ClipResult(*dc);
}

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
  return ClipWithRect(hdc, l, t, r, b, RGN_AND);
}
int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
  return ClipWithRect(hdc, l, t, r, b, RGN_DIFF);
}

int OffsetClipRgn(HDC hdc, int x, int y) {
  auto dc = LookupDC(hdc);
  if (!dc) return ERROR;
  // The clip is stored in device units, so the logical offsets are scaled first. With no clip
  // there is nothing to move.
  if (dc->st.clip) dc->st.clip->Offset(dc->ScaleX(x), dc->ScaleY(y));
  return ClipResult(*dc);
}

int GetClipBox(HDC hdc, LPRECT rc) {
  auto dc = LookupDC(hdc);
  if (!dc || !rc) return ERROR;
  RegionData v = dc->Visible();
  RECT b = v.Box();
  // Visible() is in bitmap coordinates; report logical units.
  POINT p0 = dc->ToLogical(POINT{b.left - dc->origin.x, b.top - dc->origin.y});
  POINT p1 = dc->ToLogical(POINT{b.right - dc->origin.x, b.bottom - dc->origin.y});
  *rc = Normalized(RECT{p0.x, p0.y, p1.x, p1.y});
  return v.Complexity();
}

int GetClipRgn(HDC hdc, HRGN h) {
  auto dc = LookupDC(hdc);
  auto r = Lookup<Region>(h);
  // Three results: -1 for a bad handle, 0 when no clip is set, in which case the region keeps its
  // contents, and 1 when the clip was copied.
  if (!dc || !r) return -1;
  if (!dc->st.clip) return 0;
  r->data = *dc->st.clip;
  return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  POINT p = dc->ToDevice(POINT{x, y});
  return dc->Visible().Contains(p.x + dc->origin.x, p.y + dc->origin.y);
}

BOOL RectVisible(HDC hdc, const RECT* rc) {
  auto dc = LookupDC(hdc);
  if (!dc || !rc) return FALSE;
  // Visible() counts from the bitmap's corner, so the DC's origin is added after the conversion to
  // device units.
  RECT d = Offset(dc->ToDevice(*rc), dc->origin.x, dc->origin.y);
  for (const RECT& x : dc->Visible().rects)
    if (!IsEmpty(Intersect(x, d))) return TRUE;
  return FALSE;
}
