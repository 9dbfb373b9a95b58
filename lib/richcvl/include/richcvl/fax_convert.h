// The fax file converter: reads the pages of fax files (TIFF, NFF, DCX, BMP), re-codes them and
// writes one output (or one file per page for single-page targets), and serves the single-page
// operations of the fax document and viewer. Page re-coding between G3, G4, PCX and bitmaps,
// with width scaling and row doubling or dropping, lives here too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cheapcvl/pmf.h"
#include "richcvl/dcx_file.h"
#include "richcvl/nff_file.h"
#include "richcvl/tiff_file.h"

class CvlTextPageStream;

// Single-page operation request.
struct TIF_PAGEOP {
  std::uint16_t operation = 0;  // 1 replace, 2 read, 3 delete, 4 insert, 5 decode, 6 describe
  // Operations 1 and 4: a bottom-up one-bit bitmap (rows padded to 32 bits, set bit white);
  // operation 5: coded page data of `length` bytes.
  const std::uint8_t* data = nullptr;
  std::int32_t page = 0;  // index from 0
  std::int32_t width = 0, height = 0;
  bool flip = false;
  std::uint16_t coding = 0;
  FaxPageBitmap result;                     // operations 2 and 5
  std::vector<std::uint8_t> resultData;     // operation 6
  std::int32_t resolution = 0;
  std::uint32_t length = 0;
  std::int32_t lastPage = -1;  // operation 1: stop after this page (-1: all pages)
  std::uint32_t rowsPerStrip = 0, stripCount = 0;
};

// Re-codes one page into the target coding (1, 2, 4, 8, 16, 32, 64, 512, 128, 1024). The output
// width follows the target (G3 1728, or the source's up to 2592; G4 1728/2592/3456 by resolution;
// bitmaps rounded to 32 pixels; PCX the source's); rows are doubled from normal to fine and every
// second dropped from fine to normal. Same width and family copies the data (bits reversed when
// the orders differ).
int cvl_RecodePage(const FaxCodedPage& in, unsigned targetCoding, FaxCodedPage& out);

// Decodes any coded page (G3, G4, PCX, bitmap) into a page bitmap. Bitmap pages (128, 1024)
// hold rows of (width + 7) / 8 bytes, set bit white.
int cvl_DecodeCodedPage(const FaxCodedPage& in, FaxPageBitmap& page);

// Makes a G3 or G4 page of several strips one strip of the same coding (each G4 strip is coded
// on its own, so strips cannot simply be joined); other pages are left as they are.
int cvl_JoinStrips(FaxCodedPage& page);

// Reads the pages of one fax file of a format mask (TIF, TIF_MUL, TG3, TG4, FG3, FG4, DCX, BMP),
// or of a plain text file (ASC, AS7, TXT), whose pages are drawn with the system font at 200 dpi
// when it is opened.
class FaxFileReader {
 public:
  FaxFileReader();
  ~FaxFileReader();
  int Open(const std::string& path, std::uint32_t formatMask);
  // Text pages are drawn as they are asked for; counting them draws the text through once.
  int PageCount() const;
  // Whether page `index` exists: 0, or the code of drawing a text page.
  int HasPage(int index, bool& exists) const;
  int ReadPage(int index, FaxCodedPage& page) const;

 private:
  std::uint32_t format_ = 0;
  FaxTiffReader tiff_;
  FaxNffReader nff_;
  FaxDcxReader dcx_;
  FaxPageBitmap bmp_;
  int bmpResolution_ = 0;
  std::unique_ptr<CvlTextPageStream> text_;
};

// Runs the converter: pages of the sources (in order) to the target mask. A target list with
// exactly one entry names the output; else outputs are named from the template and appended.
// The selection (page numbers across all sources) marks which pages are written. With an
// operation request, the operation is performed on the first source instead (see TIF_PAGEOP).
int tif_Convert(const CVL_FILELIST& sources, CVL_FILELIST& targets, const char* tmpl,
                std::uint32_t targetMask, const char* selection, TIF_PAGEOP* op, bool render);

// Page access wrappers of the fax viewer (pages numbered from 1).
int tif_ReadPage(const char* path, std::uint32_t format, int page, bool flip, FaxPageBitmap& out);
int tif_GetPageInfo(const char* path, std::uint32_t format, int page, FaxCodedPage& out);
int tif_DecodePage(const FaxCodedPage& in, bool flip, FaxPageBitmap& out);
