// The text-to-fax renderer: lays plain text (OEM, ANSI or telex) out in text areas of a
// 1728-pixel page, draws it band by band with the library's own bitmap fonts (".fnt" files in the
// data directory), optionally onto an old-format fax logo, and codes the pages into an FG3, FG4,
// DCX, TG3 or TG4 file. Also the library's temporary-file settings.
//
// Fonts are process-wide and counted: the converter set-up calls cvl_CheckTextToFaxFiles once and
// the load functions per prepared conversion, and the matching releases afterwards. All of these
// and CVL_SetTextToFaxLayout are thread-safe; conversions only read the loaded fonts.
#pragma once

#include <cstdint>
#include <string>

#include "cheapcvl/pmf.h"

// Text kinds of cvl_TextToFax.
enum : int { CVL_TEXT_OEM = 0, CVL_TEXT_ANSI = 1, CVL_TEXT_TELEX = 2 };

// Preset layouts (the layout argument of cvl_TextToFax when no logo request is given).
enum : int {
  CVL_TEXTFAX_PLAIN = 0,   // the layout set by CVL_SetTextToFaxLayout
  CVL_TEXTFAX_LARGE = -1,  // 48 characters of 32 x 60 pixels per line
  CVL_TEXTFAX_SMALL = -2,  // 85 characters of 18 x 34 pixels per line
};

// Status numbers of the renderer (besides those of cvl_status.h and fax_page.h).
enum : int {
  CVL_ERR_FONT_SIZE = 74,       // font width outside 16..80 or height outside 20..100
  CVL_ERR_LOGO_VERSION = 75,    // old logo file version not 2 or 3
  CVL_ERR_FONT_GROUP = 77,      // a font of a group failed to load (or a needed font is not loaded)
  CVL_ERR_FILES_MISSING = 89,   // data files missing
  CVL_ERR_TARGET = 122,         // target format not served
};

inline constexpr std::int32_t CVL_FAXLOGO_MAGIC = 2345;
inline constexpr int CVL_TEXTFAX_MAX_NFF_PAGES = 200;
inline constexpr int CVL_TEXTFAX_MAX_DCX_PAGES = 1022;

// One place-holder value of a logo request.
struct FaxLogoPair {
  const char* name = nullptr;
  const char* value = nullptr;
};

// The request to put the text onto an old-format fax logo.
struct FaxLogoRequest {
  std::int32_t magic = CVL_FAXLOGO_MAGIC;
  std::uint32_t extraInfo = 0;  // not read by the renderer
  const char* path = nullptr;   // logo definition file
  const FaxLogoPair* pairs = nullptr;
  std::int32_t pairCount = 0;
};

// Renders a text file into a fax file. textKind: 0 OEM, 1 ANSI, 2 telex; targetFormat: 14 (FG3),
// 15 (FG4), 16 (DCX), 32 (TG3), 33 (TG4). layout: 0, -1 or -2 when logo is null; a logo request
// (magic 2345) takes the place of the layout. Answers 0 or an error code: 2, 9, 11, 12, 14 (text
// kind or layout), 75, 77 (the needed font is not loaded), 80 (page cap reached: the file is
// complete and valid with 200 pages for FG3/FG4, 1022 for DCX, the rest of the text dropped),
// 121 (the layout yields no line), 122 (target).
int cvl_TextToFax(const char* source, const char* target, int textKind, int targetFormat,
                  int layout, const FaxLogoRequest* logo = nullptr);

// Sets the font family ("Courier New" gives "kvco", anything else "kvlu"), the body font cut and
// the plain layout in characters and lines (0 = default); answers the line height in pixels.
// The renderer applies the defaults (face "", width 18, not bold, all zero) the first time the
// data files are checked or a conversion runs without a layout set.
int CVL_SetTextToFaxLayout(const char* faceName, int cellWidth, bool bold, int leftMargin,
                           int topMargin, int textWidth, int textHeight, bool landscape);

// Data directory of the font and data files; set by the converter's start-up. Stored with a "/"
// appended; a path of 510 characters or more is ignored.
void cvl_SetTextToFaxDataDir(const char* path);
std::string cvl_GetTextToFaxDataDir();

// Tests that the 29 data files exist. 0 (fonts available from now on) or 89 with the missing
// paths appended to the list. While the fonts are not available every load and release is a
// no-op that succeeds (and conversions needing a font answer 77).
int cvl_CheckTextToFaxFiles(CVL_FILELIST& missing);

// Font groups: 0 or 77 (what the group loaded is released again); a second load only raises the
// use counts. The large group is loaded once and shared by its holders: a second load counts a
// holder, and the group is released with its last holder.
int cvl_LoadTelexFont();
int cvl_LoadOemFonts();
int cvl_LoadAnsiFonts();
int cvl_LoadLargeFonts();
void cvl_ReleaseTelexFont();
void cvl_ReleaseOemFonts();
void cvl_ReleaseAnsiFonts();
void cvl_ReleaseLargeFonts();
// Use count of a body font by its cut ("16", "18fa", "32a", ...), or of the telex font ("tlx");
// -1 for an unknown name. For diagnostics and tests.
int cvl_TextFaxFontUseCount(const char* cut);

