/*
 * Draws or measures a page's header or footer, made of up to four text lines and one strip with a
 * horizontal rule. Placeholder characters are replaced by page numbers before a line is laid out.
 * Measuring runs the painting code with drawing switched off, so both share one line arithmetic.
 * Sizes come from the device context's resolution, so a height holds only for the kind of context
 * it was measured on.
 */
#include "uicommon/header_footer.h"

#include <algorithm>
#include <string>

#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/scoped_gdi.h"

namespace {

constexpr int kHfMaxLines = 4;
constexpr int kHfMaxWrapHeights = 3;
constexpr BYTE kHfClipTrueTypeAlways = 0x20;

// Character 1 becomes the page number and character 2 the page count, both in decimal. A null line
// gives an empty string.
std::u16string HfExpand(const WCHAR* line, int page, int pageCount) {
  std::u16string out;
  for (const WCHAR* p = line; p && *p; ++p) {
    if (*p == 1 || *p == 2) {
      const std::string n = std::to_string(*p == 1 ? page : pageCount);
      out.append(n.begin(), n.end());
    } else {
      out += *p;
    }
  }
  return out;
}

void HfRule(HDC dc, int left, int right, int y) {
  const win32::ScopedGdiObject pen(CreatePen(PS_SOLID, 3, RGB(0, 0, 0)));
  const win32::ScopedSelectObject with_pen(dc, pen.get());
  MoveToEx(dc, left, y, nullptr);
  LineTo(dc, right, y);
}

}  // namespace

void ExpandPagePlaceholders(const WCHAR* line, int page, int pageCount, WCHAR* out, int outSize) {
  if (!out || outSize <= 0) return;
  const std::u16string text = HfExpand(line, page, pageCount);
  // One place is kept for the terminator, so longer text is cut, and an outSize of 1 gives an
  // empty string.
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(outSize - 1));
  text.copy(out, n);
  out[n] = 0;
}

int PaintHeaderFooter(const HeaderFooterInfo& info, HDC dc, const RECT& rect, int page, int pageCount,
                      BOOL measureOnly) {
  const int dpiY = GetDeviceCaps(dc, LOGPIXELSY), dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  // A negative height asks for the character height without internal leading: 10 points at 600 dpi
  // give -10 * 600 / 72 = -83.
  const win32::ScopedGdiObject font(CreateFontW(-10 * dpiY / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                                               OUT_TT_PRECIS, kHfClipTrueTypeAlways, PROOF_QUALITY, FF_SWISS,
                                               u"Arial"));
  const win32::ScopedSelectObject with_font(dc, font.get());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int lineHeight = tm.tmHeight + tm.tmExternalLeading;
  const int indent = dpiX / 4;
  int y = rect.top;
  // Kind 0 has the rule above the text and other kinds have it below, so exactly one of the two
  // strips adds its height.
  if (info.kind == 0) {
    if (!measureOnly) HfRule(dc, rect.left, rect.right, y + tm.tmHeight / 2);
    y += lineHeight;
  }
  const int count = std::clamp(info.lineCount, 0, kHfMaxLines);
  for (int i = 0; i < count; ++i) {
    const std::u16string text = HfExpand(info.lines[i], page, pageCount);
    RECT r{rect.left + indent, y, rect.right, y + lineHeight};
    if (i == info.wrapLine) {
      RECT calc = r;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc,
                DT_CALCRECT | DT_WORDBREAK | DT_WORD_ELLIPSIS | DT_NOPREFIX);
      const int heights = lineHeight > 0 ? (calc.bottom - calc.top) / lineHeight : 1;
      // The division rounds down, hence the extra line: with a line height of 20, a measured 19
      // gives one line and 40 gives three, which is also the limit.
      r.bottom = r.top + std::min(heights + 1, kHfMaxWrapHeights) * lineHeight;
    }
    if (!measureOnly)
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_WORD_ELLIPSIS | DT_NOPREFIX);
    y += r.bottom - r.top;
  }
  if (info.kind != 0) {
    if (!measureOnly) HfRule(dc, rect.left, rect.right, y + tm.tmHeight / 2);
    y += lineHeight;
  }
  return y - rect.top;
}

int MeasureHeaderFooter(const HeaderFooterInfo& info, HDC dc, int width) {
  const RECT r{0, 0, width, 0};
  return PaintHeaderFooter(info, dc, r, 0, 0, TRUE);
}
