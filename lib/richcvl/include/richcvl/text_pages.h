// Text pages drawn with a system font (the fax file converter's path for plain text), the
// painting of the total page count into a finished fax from its logo's field list file (".fpi"),
// the header-line stamp and the fine-resolution re-write of normal-resolution TIFF files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cheapcvl/pmf.h"
#include "richcvl/conv_options.h"
#include "richcvl/fax_page.h"
#include "richcvl/tiff_file.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_text.h"

// Process-wide text layout of the system-font pages (pixels at 200 dpi, font size in points).
// These are the start values; nothing in the system changes them.
struct CvlTextLayout {
  int leftMargin = 180, topMargin = 180, rightMargin = 180, bottomMargin = 180;
  int pageHeight = 2304;
  int resolutionG3 = 200, resolutionG4 = 200;
  int fontSize = 11;
  LOGFONTA font{};  // empty face: the system's default font
};
const CvlTextLayout& cvl_TextLayout();

// Page width in pixels of a text page at a resolution (1728 at 100 and 200, 2592 at 300, 3456
// at 400) and its height in rows (page height x resolution / 200).
int cvl_TextPageWidth(int resolution);
int cvl_TextPageHeight(int resolution);

// Draws as much of text[*position, length) as fits on one page into the DC (which holds a white
// 1-bpp page bitmap of the text page's size), advances *position and sets *done when the text is
// used up. coding selects the resolution of the G3 or G4 layout when resolution is 0. Answers 0,
// or 2 when no font could be made (the page stays as far as drawn). Pages may be drawn on several
// threads at once, each on its own DC.
int cvl_DrawTextPage(HDC dc, int resolution, unsigned coding, const char* text, std::size_t length,
                     std::size_t* position, bool* done);

// Renders text into page bitmaps (set bit white) of the given resolution, page by page through
// `page` (which may stop the run with a non-zero answer): runs of more than 80 non-blank
// characters are broken by a blank, and every page is drawn by cvl_DrawTextPage onto a white
// bitmap of the page width and the page height plus 200 rows. Answers 0, 2 (no bitmap or font)
// or the callback's answer.
int cvl_RenderText(std::string text, int resolution,
                   const std::function<int(const FaxPageBitmap&)>& page);
// A text file (read whole; ASC converted from OEM to ANSI when oem is set) into pages coded G4
// (coding 16) at 200 dpi, as the fax file converter reads text sources. 11 when unreadable.
int cvl_RenderTextFile(const char* path, bool oem, std::vector<FaxCodedPage>& pages);

// The pages of cvl_RenderTextFile drawn one at a time, as a reader asks for them: only the text,
// the drawing canvas and the page last drawn are held, whatever the number of pages.
class CvlTextPageStream {
 public:
  CvlTextPageStream();
  ~CvlTextPageStream();
  CvlTextPageStream(const CvlTextPageStream&) = delete;
  CvlTextPageStream& operator=(const CvlTextPageStream&) = delete;

  // Reads the file as cvl_RenderTextFile does and draws the first page (so that a missing font
  // shows here): 0, 11 when unreadable, or the drawing's code.
  int Open(const char* path, bool oem);
  // Whether page `index` (from 0) exists, drawing up to it; an earlier page than the one last
  // drawn is drawn again from the start. 0 or the drawing's code.
  int HasPage(int index, bool& exists);
  // Page `index`; 11 past the last page.
  int ReadPage(int index, FaxCodedPage& page);
  // The number of pages: drawn through to the end once when not known yet.
  int PageCount();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One record of a field list file (".fpi"), 108 bytes.
struct CvlFieldRecord {
  std::uint16_t mark = 1;
  std::uint16_t kind = 0;  // 5 text area, 7 place-holder
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  char fieldName[21] = {};
  std::uint32_t colour = 0;
  std::uint32_t formatFlags = 0;
  LOGFONTA font{};
};
inline constexpr std::size_t CVL_FPI_RECORD_SIZE = 108;
inline constexpr int CVL_FPI_MAX_RECORDS = 300;
// Reads at most 300 whole records; false when the file cannot be opened.
bool cvl_ReadFieldList(const char* path, std::vector<CvlFieldRecord>& records);
// Encodes one record (for writers and tests).
void cvl_PutFieldRecord(const CvlFieldRecord& record, std::uint8_t* out);

// Re-writes a TG3/TG4 (TIFF) or FG3/FG4 (NFF) fax into a new file named from the template ("%d"
// filled with the first free number, CVL_GetFilename), with the total page count painted into every "PAGES"
// place-holder of the logo's field list of each painted page. 0 with newPath set when a new file
// was written; 0 with newPath empty when nothing was to be done (not a TIFF or NFF file, no
// options, nothing to paint); otherwise an error code, and then the original is untouched and
// no partial file is left (9 when a page's field list cannot be opened, 2 no bitmap, the
// re-coding's code).
int cvl_PaintPageCounts(const char* faxPath, const char* tmpl, std::string& newPath,
                        CVL_CONVOPTIONS* options, std::uint32_t targetMask);

// Writes a copy of a TIFF fax to outPath with a header line (30 rows, 15 at normal resolution)
// in front of every page; "%1" in the header is the page number, "%2" the page count. With draw
// off the strip stays white. outputKind is the TIFF layout (0 short, 1 page-number).
int cvl_StampPageHeaders(const char* tiffPath, const char* header, const char* outPath, bool draw,
                         const char* tmpl, int outputKind);

// Re-writes every TIF, TIF_MUL or TG3 file of the list whose resolution is 102 dpi or less as a
// fine-resolution TG3 file (named from the template), deletes the old file and renames the
// entry; an entry whose conversion fails stays as it was. Answers the number of files re-written.
int cvl_PatchTiffsForNotes(CVL_FILELIST& files, const char* tmpl);
