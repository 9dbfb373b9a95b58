// Text output and measurement: TextOut, ExtTextOut, extents, metrics and character widths.
#include <cairo-ft.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "font_internal.h"
#include "text_internal.h"
#include "win32/codepage.h"
#include "win32/gdi_region.h"

namespace win32::gdi {

// Draws strings on a device context and measures them. The ANSI functions convert to UTF-16 and
// pass on to the wide ones, which go on to code points, so that one advance belongs to one code
// point. ExtTextOutW ends in DrawGlyphRun, which works in device pixels: it computes advances,
// places the text cell by the alignment, fills backgrounds and shows the glyphs through cairo.
// Measuring sums the same device advances and converts the total to logical units. Alignment and
// character extra live in the DC's state, where the setters here put them.
std::u16string FromAnsi(LPCSTR s, int c) {
  if (!s) return {};
  if (c < 0) c = int(std::strlen(s));
  if (c == 0) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s, c, nullptr, 0);
  std::u16string w(size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, s, c, w.data(), n);
  return w;
}

std::shared_ptr<const SizedFont> DcFont(const DC& dc) { return ResolveFont(*dc.st.font, dc); }

LONG DeviceExtent(const DC& dc, const SizedFont& f, std::u32string_view text) {
  LONG w = 0;
  // The extra is added after each character, the last one included, just as DrawGlyphRun does when
  // no dx is given.
  for (char32_t c : text) w += f.Advance(c) + dc.ScaleX(dc.st.charExtra);
  return w;
}

LONG ToLogicalX(const DC& dc, LONG devLen) {
  // Converting two points and taking the difference cancels the origins, so only the scale is
  // left; the absolute value covers axes that run the other way.
  POINT a = dc.ToLogical(POINT{0, 0}), b = dc.ToLogical(POINT{devLen, 0});
  return std::abs(b.x - a.x);
}
LONG ToLogicalY(const DC& dc, LONG devLen) {
  POINT a = dc.ToLogical(POINT{0, 0}), b = dc.ToLogical(POINT{0, devLen});
  return std::abs(b.y - a.y);
}

void DrawGlyphRun(DC& dc, POINT ref, std::u32string_view text, const INT* dx, UINT options,
                  const RECT* rect, bool useCp) {
  auto font = DcFont(dc);
  // Device advances (the thread's buffers, kept from call to call: text is drawn in many short runs).
  thread_local std::vector<LONG> adv;
  // Resizing keeps the capacity from earlier calls, and each entry is overwritten below, so no old
  // advance survives.
  adv.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    adv[i] = dx ? std::abs(dc.ScaleX(dx[i])) : font->Advance(text[i]) + dc.ScaleX(dc.st.charExtra);
  LONG width = 0;
  for (LONG a : adv) width += a;
  POINT p = dc.ToDevice(useCp ? dc.st.curPos : ref);
  UINT align = dc.st.textAlign;
  // TA_CENTER contains the bit of TA_RIGHT, so it must be compared as a whole and tested first.
  // With x = 100 and a width of 50 the text starts at 75 when centred and at 50 when
  // right-aligned.
  if ((align & TA_CENTER) == TA_CENTER) p.x -= width / 2;
  else if (align & TA_RIGHT) p.x -= width;
  LONG top = p.y;
  // The same holds for TA_BASELINE, which contains the bit of TA_BOTTOM. Without either, the
  // reference point is the top of the cell.
  if ((align & TA_BASELINE) == TA_BASELINE) top -= font->ascent;
  else if (align & TA_BOTTOM) top -= font->height;
  if (useCp) {
    // The current position moves past the text (before it for right alignment).
    LONG newX = (align & TA_RIGHT) && (align & TA_CENTER) != TA_CENTER ? p.x : p.x + width;
    // Only the horizontal place changes; the old position's device y is used, not the top shifted
    // by the vertical alignment.
    dc.st.curPos = dc.ToLogical(POINT{newX, dc.ToDevice(dc.st.curPos).y});
  }
  RECT cell{p.x, top, p.x + width, top + font->height};
  RECT drect{};
  if (rect) drect = dc.ToDevice(*rect);
  Brush bk;
  bk.log = LOGBRUSH{BS_SOLID, dc.st.bkColor, 0};
  // Done before the early return below, so a call with empty text and ETO_OPAQUE still fills its
  // rectangle.
  if (rect && (options & ETO_OPAQUE)) FillDeviceRect(dc, drect, bk);
  RECT bounds = cell;
  // bounds limits both the background and the glyphs, which keeps clipped text inside the
  // rectangle.
  if (rect && (options & ETO_CLIPPED)) bounds = Intersect(cell, drect);
  if (IsEmpty(bounds) || text.empty()) return;
  if (dc.st.bkMode == OPAQUE) FillDeviceRect(dc, bounds, bk);
  // Without a face there are no glyphs to show, but the position and the backgrounds have been
  // dealt with by now.
  if (!font->face) return;
  // Hinted metrics, and on raster targets grey or no antialiasing; made once, cairo copies them.
  static const std::array<cairo_font_options_t*, 3> kOptions = [] {
    const cairo_antialias_t modes[3] = {CAIRO_ANTIALIAS_DEFAULT, CAIRO_ANTIALIAS_GRAY, CAIRO_ANTIALIAS_NONE};
    std::array<cairo_font_options_t*, 3> made{};
    for (int i = 0; i < 3; ++i) {
      made[size_t(i)] = cairo_font_options_create();
      cairo_font_options_set_hint_metrics(made[size_t(i)], CAIRO_HINT_METRICS_ON);
      if (i) cairo_font_options_set_antialias(made[size_t(i)], modes[i]);
    }
    return made;
  }();
  const bool smooth = dc.bitmap && dc.bitmap->bpp >= 24;
  CairoFont cf;
  cf.face = font->face;
  // Index 0 is for targets that are not raster, 1 for bitmaps of 24 bits or more, and 2 for
  // shallower ones, whose few colours cannot hold grey edges.
  cf.options = kOptions[!dc.IsRaster() ? 0 : smooth ? 1 : 2];
  // The slant comes from the -0.2 term: y grows downwards, so points above the baseline have
  // negative y and move right. At 20 pixels per em, a point one em up moves by 4 pixels.
  if (font->italic) cairo_matrix_init(&cf.matrix, font->emPixels, 0, -0.2 * font->emPixels, font->emPixels, 0, 0);
  else cairo_matrix_init_scale(&cf.matrix, font->emPixels, font->emPixels);
  CairoContext cc(dc, bounds, &cf);
  if (!cc) return;
  cairo_t* cr = cc.get();
  cairo_rectangle(cr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
  cairo_clip(cr);
  if (dc.IsRaster()) cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  SetSource(cr, dc.st.textColor);
  thread_local std::vector<cairo_glyph_t> glyphs;
  glyphs.clear();
  double x = p.x;
  double baseline = top + font->ascent;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Tabs and line ends get no glyph, but their advance is still added below, so the following
    // text stays aligned with adv and width.
    if (c != '\t' && c != '\r' && c != '\n')
      glyphs.push_back(cairo_glyph_t{font->GlyphIndex(c), x, baseline});
    x += adv[i];
  }
  cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  if (font->bold && font->ftFace) {
    // Faces without a bold file get their strokes doubled one pixel to the right.
    for (auto& g : glyphs) g.x += 1;
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  }
  // Line thickness follows the font size but is at least one pixel: 28 pixels per em give 2, and
  // 10 give 1.
  LONG thick = std::max<LONG>(1, font->emPixels / 14);
  if (font->underline)
    FillSolid(dc, RECT{p.x, LONG(baseline) + 1, p.x + width, LONG(baseline) + 1 + thick}, dc.st.textColor);
  if (font->strikeOut) {
    LONG y = LONG(baseline) - font->ascent / 3;
    FillSolid(dc, RECT{p.x, y, p.x + width, y + thick}, dc.st.textColor);
  }
}

}  // namespace win32::gdi

using namespace win32::gdi;

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR s, UINT c, const INT* dx) {
  auto dc = LookupDC(hdc);
  if (!dc || (c && !s)) return FALSE;
  std::u32string text = ToCodePoints(s, c);
  // lpDx gives one advance per UTF-16 unit; a surrogate pair's two entries are summed.
  std::vector<INT> adv;
  if (dx) {
    for (UINT i = 0; i < c; ++i) {
      // A pair counts only if its second half lies within the c units, so dx[i + 1] is not read
      // past the end.
      bool pairStart = s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < c && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
      // adv must end up with one entry per code point, as DrawGlyphRun indexes it that way. For a
      // letter followed by a surrogate pair, dx of {5, 6, 7} becomes {5, 13}.
      adv.push_back(dx[i] + (pairStart ? dx[i + 1] : 0));
      if (pairStart) ++i;
    }
  }
  DrawGlyphRun(*dc, POINT{x, y}, text, dx ? adv.data() : nullptr, options, rect,
               (dc->st.textAlign & TA_UPDATECP) != 0);
  return TRUE;
}

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR s, UINT c, const INT* dx) {
  std::u16string w = FromAnsi(s, int(c));
  // With lpDx, each ANSI byte has its entry; a character of the ANSI code page is one byte here.
  return ExtTextOutW(hdc, x, y, options, rect, w.c_str(), UINT(w.size()), w.size() == c ? dx : nullptr);
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR s, int c) {
  if (c < 0) return FALSE;
  return ExtTextOutW(hdc, x, y, 0, nullptr, s, UINT(c), nullptr);
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR s, int c) {
  if (c < 0) return FALSE;
  return ExtTextOutA(hdc, x, y, 0, nullptr, s, UINT(c), nullptr);
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR s, int c, LPSIZE sz) {
  auto dc = LookupDC(hdc);
  if (!dc || !sz || c < 0 || (c && !s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto font = DcFont(*dc);
  // The sum is taken in device pixels and converted once, which avoids adding up a rounding error
  // per character.
  LONG w = DeviceExtent(*dc, *font, ToCodePoints(s, size_t(c)));
  sz->cx = ToLogicalX(*dc, w);
  sz->cy = ToLogicalY(*dc, font->height);
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR s, int c, LPSIZE sz) {
  // Refused here because FromAnsi would take a negative count as a zero-terminated string.
  if (c < 0) return FALSE;
  std::u16string w = FromAnsi(s, c);
  return GetTextExtentPoint32W(hdc, w.c_str(), int(w.size()), sz);
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  auto dc = LookupDC(hdc);
  if (!dc || !tm) return FALSE;
  auto f = DcFont(*dc);
  *tm = TEXTMETRICW{};
  tm->tmHeight = ToLogicalY(*dc, f->height);
  tm->tmAscent = ToLogicalY(*dc, f->ascent);
  tm->tmDescent = ToLogicalY(*dc, f->descent);
  tm->tmInternalLeading = ToLogicalY(*dc, f->internalLeading);
  tm->tmExternalLeading = ToLogicalY(*dc, f->externalLeading);
  tm->tmAveCharWidth = ToLogicalX(*dc, f->aveCharWidth);
  tm->tmMaxCharWidth = ToLogicalX(*dc, f->maxCharWidth);
  // A weight of 0 in the font request means "don't care" and is reported as normal.
  tm->tmWeight = dc->st.font->log.lfWeight ? dc->st.font->log.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = GetDeviceCaps(hdc, LOGPIXELSY);
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f->italic;
  tm->tmUnderlined = f->underline;
  tm->tmStruckOut = f->strikeOut;
  // Some fonts are recognised as fixed pitch only by "Mono" in the family name, whatever their
  // pitch bits say.
  bool fixedPitch = (f->pitchAndFamily & 3) == FIXED_PITCH || f->family.find("Mono") != std::string::npos;
  // TMPF_FIXED_PITCH set means a variable-pitch font (the name is historical).
  tm->tmPitchAndFamily = BYTE((fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                              (f->pitchAndFamily & 0xF0));
  tm->tmCharSet = f->charSet;
  return TRUE;
}

BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT out) {
  auto dc = LookupDC(hdc);
  if (!dc || !out || last < first) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto f = DcFont(*dc);
  // The caller's array needs last - first + 1 entries, since both ends are included: 65 to 67
  // writes out[0] to out[2]. The character extra is not part of these widths.
  for (UINT c = first; c <= last; ++c) out[c - first] = ToLogicalX(*dc, f->Advance(char32_t(c)));
  return TRUE;
}

BOOL GetCharWidthW(HDC hdc, UINT first, UINT last, LPINT out) { return GetCharWidth32W(hdc, first, last, out); }

UINT SetTextAlign(HDC hdc, UINT align) {
  auto dc = LookupDC(hdc);
  if (!dc) return UINT(-1);  // GDI_ERROR
  UINT old = dc->st.textAlign;
  dc->st.textAlign = align;
  return old;
}

UINT GetTextAlign(HDC hdc) {
  auto dc = LookupDC(hdc);
  return dc ? dc->st.textAlign : UINT(-1);
}

int SetTextCharacterExtra(HDC hdc, int extra) {
  auto dc = LookupDC(hdc);
  // Zero and small negative numbers are possible earlier values, so failure is reported with the
  // lowest int.
  if (!dc) return int(0x80000000);
  int old = dc->st.charExtra;
  dc->st.charExtra = extra;
  return old;
}
