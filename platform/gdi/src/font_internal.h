// Fonts as the text code sees them: a LOGFONT resolved to a FreeType face at a pixel size,
// with Windows-style metrics and per-character advances.
#pragma once

#include <cairo.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "gdi_internal.h"

namespace win32::gdi {

struct SizedFont;

class Font : public GdiObject {
 public:
  Font() : GdiObject(OBJ_FONT) {}
  LOGFONTW log{};
  // The size last resolved for a DC, so that text calls on one DC find it at once.
  std::mutex memoLock;
  LONG memoHeight = 0;
  bool memoFixed = false;
  std::shared_ptr<const SizedFont> memo;
};

// A font at one device pixel size.
struct SizedFont {
  // Metrics in device pixels.
  LONG height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
  LONG aveCharWidth = 0, maxCharWidth = 0, emPixels = 0;
  bool fixedMetrics = false;  // the test mode: every advance is aveCharWidth
  bool bold = false, italic = false, underline = false, strikeOut = false;
  BYTE pitchAndFamily = 0, charSet = 0;
  std::string family;        // the installed family used
  cairo_font_face_t* face = nullptr;  // owned by the face cache
  void* ftFace = nullptr;             // FT_Face, owned by the face cache
  // Advance of one character in device pixels.
  LONG Advance(char32_t c) const;
  // Advances measured so far, shared by every copy of this size (guarded by the FreeType lock):
  // loading a hinted glyph costs far more than the text drawing around it.
  std::shared_ptr<std::unordered_map<char32_t, LONG>> advances = std::make_shared<std::unordered_map<char32_t, LONG>>();
  unsigned GlyphIndex(char32_t c) const;
  // Advances and glyph indexes of the ASCII characters once known (-1: not yet), read without
  // the lock; shared by every copy of this size.
  struct AsciiTable {
    AsciiTable() {
      for (auto& a : advance) a.store(-1, std::memory_order_relaxed);
      for (auto& g : glyph) g.store(-1, std::memory_order_relaxed);
    }
    std::array<std::atomic<int32_t>, 128> advance;
    std::array<std::atomic<int64_t>, 128> glyph;
  };
  std::shared_ptr<AsciiTable> ascii = std::make_shared<AsciiTable>();
};

// The font of lf at the DC's scale (heights in logical units become device pixels).
std::shared_ptr<const SizedFont> ResolveFont(const LOGFONTW& lf, const DC& dc);
// The same for a font object, remembered in it for the next call at the same size.
std::shared_ptr<const SizedFont> ResolveFont(Font& font, const DC& dc);
std::shared_ptr<GdiObject> MakeStockFont(int index);
LOGFONTA ToLogFontA(const LOGFONTW& w);
bool FixedFontMetrics();

// UTF-16 to code points (unpaired surrogates become U+FFFD).
std::u32string ToCodePoints(const WCHAR* s, size_t n);

}  // namespace win32::gdi
