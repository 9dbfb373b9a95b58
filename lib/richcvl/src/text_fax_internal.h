// What the text-to-fax renderer's parts share: loaded bitmap fonts, the plain layout and the
// per-conversion job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A loaded bitmap font: 256 glyphs of `strips` 8-pixel strips, `height` rows each; glyph g, strip
// s, row r at byte (g * strips + s) * height + r; a clear bit is ink.
struct FaxFont {
  std::vector<std::uint8_t> glyphs;
  std::uint16_t width = 0, height = 0, strips = 0;
  std::uint8_t reduced = 0;
};
using FaxFontRef = std::shared_ptr<const FaxFont>;

// Loads a ".fnt" file: 0, 74 (size out of range), 11 (short), or the open failure 9.
int cvl_LoadFaxFontFile(const std::string& path, FaxFont& font);

// The plain layout (pixels) and the font names, as CVL_SetTextToFaxLayout set them.
struct TextFaxPlainLayout {
  int left = 0, top = 0, width = 0, height = 0;
  int cellWidth = 18, lineHeight = 34;
  bool bold = false, landscape = false;
};
// The current plain layout; the defaults are applied first when no layout was ever set.
TextFaxPlainLayout cvl_TextFaxPlainLayout();
// A loaded body font by cut ("18a", "32fa"), or the telex font ("tlx"); null when not loaded.
FaxFontRef cvl_TextFaxFont(const std::string& cut);
// The telex strip rows (64 pixels = 8 bytes each, 624 rows); empty when not loaded.
std::shared_ptr<const std::vector<std::uint8_t>> cvl_TextFaxTelexStrip();
// Body font cut of a cell width, bold flag and text kind (kind 1: the "a" cut).
std::string cvl_TextFaxCut(int cellWidth, bool bold, int textKind);

inline constexpr int kTextFaxStripWidthBytes = 8;
inline constexpr int kTextFaxStripRows = 624;

// One text line on the page.
struct TextFaxLine {
  std::vector<std::uint8_t> text;  // up to `capacity` characters
  int x = 0, y = 0;
  FaxFontRef font;
  bool firstOfArea = false;
  int capacity = 0;
  int area = 0;
};

// One rectangle of text.
struct TextFaxArea {
  int left = 0, top = 0, width = 0, height = 0;
  bool bold = false;
  FaxFontRef font;
};

// One conversion.
struct TextFaxJob {
  int textKind = 0;
  int bandHeight = 100;
  int pageWidth = 1728, pageHeight = 2304;
  bool landscape = false;
  bool trim = false;
  bool telexStrip = false;
  std::vector<TextFaxArea> areas;
  std::vector<TextFaxLine> fieldLines;  // place-holder lines (fixed for the whole job)
  int pageNumberLine = -1;              // index into fieldLines
  int pageTotalLine = -1;               // index into fieldLines
  std::vector<TextFaxLine> bodyLines;   // refilled per page
  // Logo background: rows of logoStride bytes, set bit white.
  std::vector<std::uint8_t> logo;
  int logoWidth = 0, logoHeight = 0, logoStride = 0;
  int stripRow = 0;  // telex strip row, runs on across bands and pages
};

// Loads an old-format fax logo into the job: background, place-holder lines and text areas.
int cvl_LoadFaxLogo(const char* path, const struct FaxLogoPair* pairs, int pairCount,
                    TextFaxJob& job);
// The text lines of a value broken into at most `lines` lines of at most `perLine` characters:
// a line ends at the last blank that fits (dropped), a longer word is cut.
std::vector<std::string> cvl_BreakFieldText(const std::string& value, int perLine, int lines);
