// Block transfers: BitBlt, StretchBlt, PatBlt, MaskBlt, TransparentBlt and the DIB-to-device
// calls. Raster operations are applied exactly, pixel by pixel, to the RGB values (on
// palette bitmaps the result is then mapped to the nearest palette colour).
#include <algorithm>
#include <cmath>
#include <cstring>

#include <pixman.h>

#include "gdi_internal.h"
#include "win32/gdi_region.h"

namespace win32::gdi {

bool RopUsesSource(DWORD rop) { return (((rop >> 2) ^ rop) & 0x330000) != 0; }
bool RopUsesPattern(DWORD rop) { return (((rop >> 4) ^ rop) & 0x0F0000) != 0; }

uint32_t Rop3(DWORD rop, uint32_t d, uint32_t s, uint32_t p) {
  uint32_t r;
  switch ((rop >> 16) & 0xFF) {
    case 0x00: r = 0; break;
    case 0xFF: r = ~0u; break;
    case 0xCC: r = s; break;
    case 0xF0: r = p; break;
    case 0xAA: r = d; break;
    case 0x55: r = ~d; break;
    case 0x33: r = ~s; break;
    case 0x0F: r = ~p; break;
    case 0x66: r = d ^ s; break;
    case 0x88: r = d & s; break;
    case 0xEE: r = d | s; break;
    case 0x5A: r = d ^ p; break;
    case 0xC0: r = p & s; break;
    case 0xBB: r = ~s | d; break;
    case 0x44: r = s & ~d; break;
    case 0x11: r = ~(d | s); break;
    case 0xFB: r = p | ~s | d; break;
    case 0x22: r = d & ~s; break;
    case 0xB8: r = (p & ~s) | (d & s); break;  // pattern through a mask
    default: {
      // The general ternary operation: bit k of the code is the result for P S D = k.
      unsigned code = (rop >> 16) & 0xFF;
      r = 0;
      for (unsigned k = 0; k < 8; ++k) {
        if (!(code & (1u << k))) continue;
        uint32_t m = ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
        r |= m;
      }
    }
  }
  return r & 0xFFFFFF;
}

static bool HatchBit(int hatch, int x, int y) {
  x &= 7;
  y &= 7;
  bool h = y == 7, v = x == 7, f = x == y, b = x == 7 - y;
  switch (hatch) {
    case HS_HORIZONTAL: return h;
    case HS_VERTICAL: return v;
    case HS_FDIAGONAL: return f;
    case HS_BDIAGONAL: return b;
    case HS_CROSS: return h || v;
    case HS_DIAGCROSS: return f || b;
  }
  return false;
}

// Pattern brush pixel (px, py) of a tile, in bitmap colours.
static uint32_t PatternPixel(const DC& dc, const Bitmap& pat, int px, int py) {
  uint32_t c = pat.px[size_t(py) * pat.width + px];
  if (pat.bpp == 1 && !pat.isDib) c = c ? ToRgb(dc.st.bkColor) : ToRgb(dc.st.textColor);
  return c;
}

// The brush colour at device pixel (x, y); false where a hatch shows a transparent background.
bool BrushAt(DC& dc, const Brush& br, int x, int y, uint32_t* out) {
  switch (br.log.lbStyle) {
    case BS_SOLID: *out = ToRgb(br.dcBrush ? dc.st.dcBrushColor : br.log.lbColor); return true;
    case BS_HATCHED:
      if (HatchBit(int(br.log.lbHatch), x - dc.st.brushOrg.x, y - dc.st.brushOrg.y)) {
        *out = ToRgb(br.log.lbColor);
        return true;
      }
      *out = ToRgb(dc.st.bkColor);
      return dc.st.bkMode == OPAQUE;
    case BS_PATTERN: {
      const Bitmap& pat = *br.pattern;
      int px = ((x - dc.st.brushOrg.x) % pat.width + pat.width) % pat.width;
      int py = ((y - dc.st.brushOrg.y) % pat.height + pat.height) % pat.height;
      *out = PatternPixel(dc, pat, px, py);
      return true;
    }
  }
  return false;
}

void FillDeviceRect(DC& dc, const RECT& r0, const Brush& brush) {
  if (brush.log.lbStyle == BS_NULL) return;
  RECT r = Normalized(r0);
  if (dc.device) {
    CairoContext cc(dc, r);
    if (!cc) return;
    if (!SetBrushSource(dc, cc.get(), brush)) return;
    cairo_rectangle(cc.get(), r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cc.get());
    return;
  }
  if (dc.prepare) dc.prepare(dc);
  if (!dc.bitmap) return;
  r = Offset(r, dc.origin.x, dc.origin.y);
  const RegionData& visible = dc.KeptVisible();
  if (brush.log.lbStyle == BS_SOLID && visible.rects.size() <= 1) {
    // A rectangle on a DC that shows one rectangle: one fill, nothing to combine.
    const RECT v = visible.rects.empty() ? RECT{} : Intersect(r, visible.rects[0]);
    if (IsEmpty(v)) return;
    PixelAccess acc(dc, v);
    Bitmap& bmp = acc.bmp;
    const uint32_t c = bmp.Quantize(ToRgb(brush.dcBrush ? dc.st.dcBrushColor : brush.log.lbColor));
    if (!pixman_fill(bmp.px.data(), bmp.width, 32, v.left, v.top, v.right - v.left, v.bottom - v.top, c))
      for (LONG y = v.top; y < v.bottom; ++y) std::fill_n(&bmp.At(v.left, y), v.right - v.left, c);
    acc.inFormat = true;
    return;
  }
  RegionData vis = RegionData::Combine(visible, RegionData::FromRect(r), RGN_AND);
  if (vis.rects.empty()) return;
  PixelAccess acc(dc, vis.Box());
  Bitmap& bmp = acc.bmp;
  // Brush coordinates of bitmap pixel (x, y): device pixel minus the brush origin.
  const LONG ox = dc.origin.x + dc.st.brushOrg.x, oy = dc.origin.y + dc.st.brushOrg.y;
  switch (brush.log.lbStyle) {
    case BS_SOLID: {
      const uint32_t c = bmp.Quantize(ToRgb(brush.dcBrush ? dc.st.dcBrushColor : brush.log.lbColor));
      for (const RECT& v : vis.rects)
        // pixman's fill is cairo's own for solid rectangles, a little faster than a plain loop.
        if (!pixman_fill(bmp.px.data(), bmp.width, 32, v.left, v.top, v.right - v.left, v.bottom - v.top, c))
          for (LONG y = v.top; y < v.bottom; ++y) std::fill_n(&bmp.At(v.left, y), v.right - v.left, c);
      acc.inFormat = true;
      return;
    }
    case BS_HATCHED: {
      // A row of the hatch is eight pixels repeated; a transparent background keeps its pixels.
      const uint32_t fore = bmp.Quantize(ToRgb(brush.log.lbColor)), back = bmp.Quantize(ToRgb(dc.st.bkColor));
      const bool opaque = dc.st.bkMode == OPAQUE;
      for (const RECT& v : vis.rects)
        for (LONG y = v.top; y < v.bottom; ++y) {
          bool on[8];
          for (int k = 0; k < 8; ++k) on[k] = HatchBit(int(brush.log.lbHatch), k, int(y - oy));
          uint32_t* row = &bmp.At(0, y);
          for (LONG x = v.left; x < v.right; ++x) {
            if (on[(x - ox) & 7]) row[x] = fore;
            else if (opaque) row[x] = back;
          }
        }
      acc.inFormat = true;
      return;
    }
    case BS_PATTERN: {
      const Bitmap& pat = *brush.pattern;
      for (const RECT& v : vis.rects)
        for (LONG y = v.top; y < v.bottom; ++y) {
          const int py = int(((y - oy) % pat.height + pat.height) % pat.height);
          int px = int(((v.left - ox) % pat.width + pat.width) % pat.width);
          uint32_t* row = &bmp.At(0, y);
          for (LONG x = v.left; x < v.right; ++x) {
            row[x] = PatternPixel(dc, pat, px, py);
            if (++px == pat.width) px = 0;
          }
        }
      return;  // pattern colours are quantised by the store
    }
  }
}

namespace {

struct Source {
  Bitmap* bmp = nullptr;
  LONG x = 0, y = 0, w = 0, h = 0;  // in source bitmap pixels; negative w/h mirror
  COLORREF bkColor = 0;             // the source DC's background (colour -> monochrome)
};

// The HALFTONE colour of a block: each channel's rounded mean.
struct HalftoneSum {
  uint32_t r = 0, g = 0, b = 0, n = 0;
  void Add(uint32_t c) {
    r += (c >> 16) & 0xFF;
    g += (c >> 8) & 0xFF;
    b += c & 0xFF;
    ++n;
  }
  uint32_t Average() const { return ((r + n / 2) / n << 16) | ((g + n / 2) / n << 8) | ((b + n / 2) / n); }
};

// Average or Boolean combination of a block of source pixels.
uint32_t Block(const Bitmap& b, const Pixels* copy, LONG x0, LONG x1, LONG y0,
               LONG y1, int mode) {
  auto at = [&](LONG x, LONG y) {
    x = std::clamp<LONG>(x, 0, b.width - 1);
    y = std::clamp<LONG>(y, 0, b.height - 1);
    return copy ? (*copy)[size_t(y) * b.width + x] : b.px[size_t(y) * b.width + x];
  };
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  if (mode == HALFTONE) {
    HalftoneSum sum;
    for (LONG y = y0; y < y1; ++y)
      for (LONG x = x0; x < x1; ++x) sum.Add(at(x, y));
    return sum.Average();
  }
  uint32_t acc = mode == BLACKONWHITE ? 0xFFFFFF : 0;
  for (LONG y = y0; y < y1; ++y)
    for (LONG x = x0; x < x1; ++x) acc = mode == BLACKONWHITE ? (acc & at(x, y)) : (acc | at(x, y));
  return acc;
}

struct BlitJob {
  DC* dst;
  RECT d;  // device rectangle as given (right - left may be negative: mirror)
  const Source* src = nullptr;
  DWORD rop = SRCCOPY;
  DWORD backRop = 0;             // MaskBlt: the rop where the mask is 0
  const Bitmap* mask = nullptr;  // MaskBlt
  POINT maskOrg{0, 0};
  bool transparent = false;  // TransparentBlt
  uint32_t transparentColor = 0;
};

void PrinterBlit(const BlitJob& j) {
  DC& dc = *j.dst;
  RECT d = Normalized(j.d);
  if (!j.src || !RopUsesSource(j.rop)) {
    DWORD code = (j.rop >> 16) & 0xFF;
    Brush solid;
    solid.log.lbStyle = BS_SOLID;
    if (code == 0x00 || code == 0xFF) {
      solid.log.lbColor = code ? RGB(255, 255, 255) : RGB(0, 0, 0);
      FillDeviceRect(dc, d, solid);
    } else if (code == 0xF0) {
      FillDeviceRect(dc, d, *dc.st.brush);
    }
    return;  // destination-only operations have no meaning on paper
  }
  CairoContext cc(dc, d);
  if (!cc) return;
  const Source& s = *j.src;
  s.bmp->LoadAll();
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::abs(s.w), std::abs(s.h));
  cairo_surface_flush(img);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img));
  int stride = cairo_image_surface_get_stride(img) / 4;
  LONG sx0 = std::min(s.x, s.x + s.w), sy0 = std::min(s.y, s.y + s.h);
  for (LONG y = 0; y < std::abs(s.h); ++y)
    for (LONG x = 0; x < std::abs(s.w); ++x) {
      LONG bx = std::clamp<LONG>(sx0 + x, 0, s.bmp->width - 1), by = std::clamp<LONG>(sy0 + y, 0, s.bmp->height - 1);
      uint32_t c = s.bmp->px[size_t(by) * s.bmp->width + bx];
      if (s.bmp->bpp == 1 && !s.bmp->isDib) c = c ? ToRgb(dc.st.bkColor) : ToRgb(dc.st.textColor);
      bool clear = j.transparent && c == j.transparentColor;
      data[y * stride + x] = clear ? 0 : (0xFF000000u | c);
    }
  cairo_surface_mark_dirty(img);
  cairo_t* cr = cc.get();
  cairo_translate(cr, d.left, d.top);
  cairo_scale(cr, double(d.right - d.left) / std::abs(s.w), double(d.bottom - d.top) / std::abs(s.h));
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), dc.st.stretchMode == HALFTONE ? CAIRO_FILTER_GOOD
                                                                             : CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_surface_destroy(img);
}

bool RunBlit(const BlitJob& j) {
  DC& dc = *j.dst;
  if (dc.device) {
    PrinterBlit(j);
    return true;
  }
  if (dc.prepare) dc.prepare(dc);
  if (!dc.bitmap) return false;
  LONG dw = j.d.right - j.d.left, dh = j.d.bottom - j.d.top;
  if (dw == 0 || dh == 0) return true;
  RECT target = Normalized(j.d);
  target = Offset(target, dc.origin.x, dc.origin.y);
  RegionData vis = RegionData::Combine(dc.Visible(), RegionData::FromRect(target), RGN_AND);
  if (vis.rects.empty()) return true;

  const Source* s = j.src;
  bool useSrc = s && (RopUsesSource(j.rop) || (j.mask && RopUsesSource(j.backRop)) || j.transparent);
  bool usePat = RopUsesPattern(j.rop) || (j.mask && RopUsesPattern(j.backRop));
  Pixels srcCopy;
  const Pixels* copy = nullptr;
  if (useSrc) {
    s->bmp->LoadAll();
    if (s->bmp == dc.bitmap.get()) {  // overlapping copy within one bitmap
      srcCopy = s->bmp->px;
      copy = &srcCopy;
    }
  }
  bool srcMonoDdb = useSrc && s->bmp->bpp == 1 && !s->bmp->isDib;
  bool dstMonoDdb = dc.bitmap->bpp == 1 && !dc.bitmap->isDib;
  uint32_t textRgb = ToRgb(dc.st.textColor), bkRgb = ToRgb(dc.st.bkColor);
  uint32_t srcBkRgb = s ? ToRgb(s->bkColor) : 0;
  int mode = dc.st.stretchMode;
  bool shrinkX = useSrc && std::abs(s->w) > std::abs(dw);
  bool shrinkY = useSrc && std::abs(s->h) > std::abs(dh);
  bool blockMode = (shrinkX || shrinkY) && mode != COLORONCOLOR;

  PixelAccess acc(dc, vis.Box());
  Bitmap& out = acc.bmp;
  const LONG dx0 = j.d.left + dc.origin.x, dy0 = j.d.top + dc.origin.y;
  if (useSrc && !usePat && !j.mask && !blockMode && ((j.rop >> 16) & 0xFF) == 0xCC) {
    // A plain source copy (the bitmap paints of SetDIBitsToDevice, StretchDIBits and BitBlt): row
    // by row, the source row found once per row and the source column without a division when
    // the width is not scaled; the same pixels as the general loop below.
    const LONG aw = std::abs(dw), ah = std::abs(dh), sw = std::abs(s->w), sh = std::abs(s->h);
    const uint32_t* pixels = copy ? copy->data() : s->bmp->px.data();
    // Unscaled, unmirrored and without colour changes a row is a straight copy of a run.
    const bool straight = sw == aw && dw > 0 && s->w > 0 && !j.transparent && !(srcMonoDdb && !dstMonoDdb) &&
                          !(dstMonoDdb && !srcMonoDdb && s->bmp->bpp != 1);
    const LONG firstX = dx0 - s->x;  // the destination column of source column 0
    for (const RECT& v : vis.rects) {
      for (LONG y = v.top; y < v.bottom; ++y) {
        const LONG ry = dh > 0 ? y - dy0 : dy0 - 1 - y;
        const LONG w0 = sh == ah ? ry : LONG((long long)ry * sh / ah);
        const LONG sy = s->h > 0 ? s->y + w0 : s->y - 1 - w0;
        if (sy < 0 || sy >= s->bmp->height) continue;  // outside the source: the row keeps its pixels
        const uint32_t* srow = pixels + size_t(sy) * s->bmp->width;
        uint32_t* drow = &out.At(0, y);
        if (straight) {
          const LONG x0 = std::max<LONG>(v.left, firstX), x1 = std::min<LONG>(v.right, firstX + s->bmp->width);
          for (LONG x = x0; x < x1; ++x) drow[x] = srow[x - firstX] & 0xFFFFFF;
          continue;
        }
        for (LONG x = v.left; x < v.right; ++x) {
          const LONG rx = dw > 0 ? x - dx0 : dx0 - 1 - x;
          const LONG u0 = sw == aw ? rx : LONG((long long)rx * sw / aw);
          const LONG sx = s->w > 0 ? s->x + u0 : s->x - 1 - u0;
          if (sx < 0 || sx >= s->bmp->width) continue;
          uint32_t sp = srow[sx];
          if (j.transparent && sp == j.transparentColor) continue;
          if (srcMonoDdb && !dstMonoDdb) sp = sp ? bkRgb : textRgb;
          else if (dstMonoDdb && !srcMonoDdb && s->bmp->bpp != 1) sp = sp == srcBkRgb ? 0xFFFFFF : 0;
          drow[x] = sp & 0xFFFFFF;  // as Rop3 leaves a copied pixel
        }
      }
    }
    return true;
  }
  for (const RECT& v : vis.rects) {
    for (LONG y = v.top; y < v.bottom; ++y) {
      // Offset of this row from the destination edge the source's first row maps to.
      LONG ry = dh > 0 ? y - dy0 : dy0 - 1 - y;
      for (LONG x = v.left; x < v.right; ++x) {
        LONG rx = dw > 0 ? x - dx0 : dx0 - 1 - x;
        uint32_t sp = 0, pp = 0;
        if (useSrc) {
          LONG aw = std::abs(dw), ah = std::abs(dh);
          LONG sw = std::abs(s->w), sh = std::abs(s->h);
          LONG u0 = LONG((long long)rx * sw / aw), u1 = LONG((long long)(rx + 1) * sw / aw);
          LONG w0 = LONG((long long)ry * sh / ah), w1 = LONG((long long)(ry + 1) * sh / ah);
          // Mirroring of the source itself.
          auto sxOf = [&](LONG u) { return s->w > 0 ? s->x + u : s->x - 1 - u; };
          auto syOf = [&](LONG w) { return s->h > 0 ? s->y + w : s->y - 1 - w; };
          if (blockMode) {
            LONG a = sxOf(u0), b = sxOf(std::max(u1, u0 + 1) - 1);
            LONG c = syOf(w0), e = syOf(std::max(w1, w0 + 1) - 1);
            sp = Block(*s->bmp, copy, std::min(a, b), std::max(a, b) + 1, std::min(c, e),
                       std::max(c, e) + 1, mode);
          } else {
            LONG sx = sxOf(u0), sy = syOf(w0);
            if (sx < 0 || sy < 0 || sx >= s->bmp->width || sy >= s->bmp->height)
              continue;  // outside the source: the destination keeps its pixel
            sp = copy ? (*copy)[size_t(sy) * s->bmp->width + sx] : s->bmp->px[size_t(sy) * s->bmp->width + sx];
          }
          if (j.transparent && sp == j.transparentColor) continue;
          if (srcMonoDdb && !dstMonoDdb) sp = sp ? bkRgb : textRgb;
          else if (dstMonoDdb && !srcMonoDdb && s->bmp->bpp != 1) sp = sp == srcBkRgb ? 0xFFFFFF : 0;
        }
        if (usePat) BrushAt(dc, *dc.st.brush, x - dc.origin.x, y - dc.origin.y, &pp);
        DWORD rop = j.rop;
        if (j.mask) {
          LONG mx = j.maskOrg.x + rx, my = j.maskOrg.y + ry;
          bool on = mx >= 0 && my >= 0 && mx < j.mask->width && my < j.mask->height &&
                    j.mask->px[size_t(my) * j.mask->width + mx] != 0;
          // Mask bit 1 (white) selects the foreground operation.
          rop = on ? j.rop : j.backRop;
        }
        uint32_t& dp = out.At(x, y);
        dp = Rop3(rop, dp, sp, pp);
      }
    }
  }
  return true;
}

// StretchDIBits shrinking with HALFTONE (SRCCOPY, neither side mirrored) onto a colour bitmap:
// the same block averages as RunBlit, taken from the DIB's rows as they are needed instead of
// from a decoded copy of the whole DIB (a fax page is 16 MB as 32-bit pixels). False when the
// case is not this one; the caller then takes the general path.
bool HalftoneShrinkDib(DC& dc, const RECT& d, const DibRows& dib, LONG sx, LONG sy, LONG sw, LONG sh) {
  LONG dw = d.right - d.left, dh = d.bottom - d.top;
  if (dc.device || dc.st.stretchMode != HALFTONE || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 ||
      (sw <= dw && sh <= dh) || sh / dh + 1 > 64)
    return false;
  if (dc.prepare) dc.prepare(dc);
  if (!dc.bitmap || (dc.bitmap->bpp == 1 && !dc.bitmap->isDib)) return false;
  RECT target = Offset(d, dc.origin.x, dc.origin.y);
  RegionData vis = RegionData::Combine(dc.Visible(), RegionData::FromRect(target), RGN_AND);
  if (vis.rects.empty()) return true;
  // The source columns of each destination column; coordinates outside the DIB take its edge
  // pixels, as RunBlit's blocks do.
  const LONG dx0 = target.left, dy0 = target.top;
  std::vector<std::pair<LONG, LONG>> cols(static_cast<size_t>(dw));
  for (LONG i = 0; i < dw; ++i) {
    LONG u0 = LONG((long long)i * sw / dw), u1 = std::max(LONG((long long)(i + 1) * sw / dw), u0 + 1);
    cols[size_t(i)] = {sx + u0, sx + u1};
  }
  // Decoded rows, a few at a time: destination rows ask for rising source rows.
  struct CachedRow {
    LONG y = -1;
    std::vector<uint32_t> px;
  };
  std::vector<CachedRow> cache(static_cast<size_t>(sh / dh + 3));
  size_t nextSlot = 0;
  auto row = [&](LONG y) -> const uint32_t* {
    y = std::clamp<LONG>(y, 0, dib.height - 1);
    for (CachedRow& c : cache)
      if (c.y == y) return c.px.data();
    CachedRow& c = cache[nextSlot];
    nextSlot = (nextSlot + 1) % cache.size();
    c.px.resize(size_t(dib.width));
    dib.Decode(int(y), c.px.data());
    c.y = y;
    return c.px.data();
  };
  const LONG lastX = dib.width - 1;
  PixelAccess acc(dc, vis.Box());
  Bitmap& out = acc.bmp;
  for (const RECT& v : vis.rects)
    for (LONG y = v.top; y < v.bottom; ++y) {
      LONG ry = y - dy0;
      LONG w0 = LONG((long long)ry * sh / dh), w1 = std::max(LONG((long long)(ry + 1) * sh / dh), w0 + 1);
      const uint32_t* rows[64];  // a block is at most sh / dh + 1 rows high
      const LONG nrows = w1 - w0;
      for (LONG k = 0; k < nrows; ++k) rows[k] = row(sy + w0 + k);
      for (LONG x = v.left; x < v.right; ++x) {
        const auto [c0, c1] = cols[size_t(x - dx0)];
        HalftoneSum sum;
        for (LONG k = 0; k < nrows; ++k)
          for (LONG c = c0; c < c1; ++c) sum.Add(rows[k][std::clamp<LONG>(c, 0, lastX)]);
        uint32_t& dp = out.At(x, y);
        dp = Rop3(SRCCOPY, dp, sum.Average(), 0);
      }
    }
  return true;
}

bool MakeSource(HDC hdcSrc, int x, int y, int w, int h, Source* s, std::shared_ptr<DC>* keep) {
  auto src = LookupDC(hdcSrc);
  if (!src) return false;
  if (src->prepare) src->prepare(*src);
  if (!src->bitmap || src->device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *keep = src;
  POINT a = src->ToDevice(POINT{x, y}), b = src->ToDevice(POINT{x + w, y + h});
  s->bmp = src->bitmap.get();
  s->x = a.x + src->origin.x;
  s->y = a.y + src->origin.y;
  s->w = b.x - a.x;
  s->h = b.y - a.y;
  s->bkColor = src->st.bkColor;
  return true;
}

RECT DestRect(DC& dc, int x, int y, int w, int h) {
  POINT a = dc.ToDevice(POINT{x, y}), b = dc.ToDevice(POINT{x + w, y + h});
  return RECT{a.x, a.y, b.x, b.y};
}

}  // namespace

}  // namespace win32::gdi

using namespace win32::gdi;

BOOL StretchBlt(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws,
                int hs, DWORD rop) {
  auto dc = LookupDC(hdcDest);
  if (!dc) return FALSE;
  BlitJob j{dc.get(), DestRect(*dc, xd, yd, wd, hd)};
  j.rop = rop & 0x00FFFFFF;
  Source s;
  std::shared_ptr<DC> keep;
  if (RopUsesSource(j.rop)) {
    if (!MakeSource(hdcSrc, xs, ys, ws, hs, &s, &keep)) return FALSE;
    if (s.w == 0 || s.h == 0) return TRUE;
    j.src = &s;
  }
  return RunBlit(j);
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  auto src = RopUsesSource(rop & 0x00FFFFFF) ? LookupDC(hdcSrc) : nullptr;
  if (RopUsesSource(rop & 0x00FFFFFF) && !src) return FALSE;
  // BitBlt does not stretch: the source extent is the destination's in device units.
  int sw = cx, sh = cy;
  if (src) {
    RECT d = DestRect(*dc, x, y, cx, cy);
    POINT a = src->ToLogical(POINT{0, 0}), b = src->ToLogical(POINT{d.right - d.left, d.bottom - d.top});
    sw = b.x - a.x;
    sh = b.y - a.y;
  }
  return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, sw, sh, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  if (RopUsesSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return StretchBlt(hdc, x, y, w, h, nullptr, 0, 0, 0, 0, rop);
}

BOOL MaskBlt(HDC hdcDest, int xd, int yd, int w, int h, HDC hdcSrc, int xs, int ys, HBITMAP hbmMask,
             int xm, int ym, DWORD rop) {
  auto dc = LookupDC(hdcDest);
  if (!dc) return FALSE;
  if (!hbmMask) return BitBlt(hdcDest, xd, yd, w, h, hdcSrc, xs, ys, rop & 0x00FFFFFF);
  auto mask = Lookup<Bitmap>(hbmMask);
  if (!mask || mask->bpp != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  mask->LoadAll();
  BlitJob j{dc.get(), DestRect(*dc, xd, yd, w, h)};
  j.rop = rop & 0x00FFFFFF;
  j.backRop = ((rop >> 8) & 0x00FF0000) | 0x0000AA29;
  j.mask = mask.get();
  j.maskOrg = POINT{xm, ym};
  Source s;
  std::shared_ptr<DC> keep;
  if (RopUsesSource(j.rop) || RopUsesSource(j.backRop)) {
    if (!MakeSource(hdcSrc, xs, ys, w, h, &s, &keep)) return FALSE;
    RECT d = j.d;
    s.w = d.right - d.left;
    s.h = d.bottom - d.top;
    j.src = &s;
  }
  return RunBlit(j);
}

BOOL TransparentBlt(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws,
                    int hs, UINT crTransparent) {
  auto dc = LookupDC(hdcDest);
  if (!dc) return FALSE;
  if (wd < 0 || hd < 0 || ws < 0 || hs < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BlitJob j{dc.get(), DestRect(*dc, xd, yd, wd, hd)};
  Source s;
  std::shared_ptr<DC> keep;
  if (!MakeSource(hdcSrc, xs, ys, ws, hs, &s, &keep)) return FALSE;
  j.src = &s;
  j.transparent = true;
  j.transparentColor = ToRgb(crTransparent);
  return RunBlit(j);
}

int StretchDIBits(HDC hdc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
                  const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  auto dc = LookupDC(hdc);
  if (!dc || !bits || !bmi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto dib = DibRows::Open(bmi, bits, 0, usage, dc.get());
  if (!dib) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Source coordinates of a DIB count from its lower-left corner when it is bottom-up.
  int sy = bmi->bmiHeader.biHeight > 0 ? dib->height - ys - hs : ys;
  BlitJob j{dc.get(), DestRect(*dc, xd, yd, wd, hd)};
  j.rop = rop & 0x00FFFFFF;
  if (j.rop == SRCCOPY && HalftoneShrinkDib(*dc, j.d, *dib, xs, sy, ws, hs)) return dib->height;
  auto bmp = BitmapFromDib(bmi, bits, 0, usage, dc.get());
  if (!bmp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A DIB's colour table gives its colours (monochrome bitmaps would take the DC's colours).
  bmp->isDib = false;
  if (bmp->bpp == 1) bmp->bpp = 8;
  Source s{bmp.get(), xs, sy, ws, hs, dc->st.bkColor};
  if (ws < 0) s.x = xs;
  j.src = &s;
  if (!RunBlit(j)) return 0;
  return bmp->height;
}

int SetDIBitsToDevice(HDC hdc, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT start,
                      UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
  auto dc = LookupDC(hdc);
  if (!dc || !bits || !bmi) return 0;
  BITMAPINFOHEADER hdr = bmi->bmiHeader;
  if (start != 0 || LONG(lines) < std::abs(hdr.biHeight)) {
    // Band transfers: the bits hold scans start..start+lines-1 only.
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (!StretchDIBits(hdc, xd, yd, int(w), int(h), xs, ys, int(w), int(h), bits, bmi, usage, SRCCOPY)) return 0;
  return int(lines);
}
