// G3 (ITU-T T.4 one- and two-dimensional) and G4 (T.6) coding of fax pages and rows. Page data is
// produced most significant bit first (TIFF FillOrder 1); the reversed codings are handled by
// reversing every byte. G3 rows are each followed by an EOL whose final 1 bit ends a 16-bit word
// (at least 11 zero fill bits before it); a G3 page ends with RTC, a G4 page with EOFB.
//
// A row in run form is the list of its change positions: the first entry is where the first
// black run starts (0 when the row starts black), then alternately where each run of the other
// colour starts; the list ends with the row width, repeated so that readers may look two entries
// past the last change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "richcvl/fax_page.h"

using FaxRunList = std::vector<std::int32_t>;

// Change positions of a row bitmap (set bit white); bits beyond the width are ignored.
void cvl_RowToRuns(const std::uint8_t* row, int width, FaxRunList& runs);
// Writes a row bitmap of Stride bytes from a run list: white, with the black runs cleared.
void cvl_RunsToRow(const FaxRunList& runs, int width, std::uint8_t* row);

// Options of cvl_DecodeFaxPage.
enum : unsigned {
  CVL_DECODE_G3_2D = 0x01,  // G3 data is two-dimensional (each EOL followed by a 1D/2D tag bit)
};

// Codes a page: codings 1, 2, 4, 8 (G3 one-dimensional, with RTC) and 16, 32 (G4, with EOFB).
// 14 for any other coding, 2 when the page is empty or too wide.
int cvl_EncodeFaxPage(const FaxPageBitmap& page, unsigned coding, std::vector<std::uint8_t>& out);

// Decodes G3 or G4 page data of the given width. With a height above 0 exactly that many rows are
// produced (rows missing at the end of the data stay white); with 0 the rows up to RTC, EOFB or
// the end of the data. Answers 0, 14 (coding), 58 (data ended inside a row) or 63 (unknown code in
// G4 data; G3 data resynchronises at the next EOL). Data of several strips (one after another,
// each from a byte boundary) needs their rows per strip: each G4 strip is coded on its own.
int cvl_DecodeFaxPage(const std::uint8_t* data, std::size_t length, unsigned coding, int width,
                      int height, FaxPageBitmap& page, unsigned options = 0, int rowsPerStrip = 0);

// Process-wide coder tables: built once (thread-safe), counted per user. Codes are the format
// numbers of the bitmap (21), Group 3 (14) and Group 4 (15); 8, 9 and 13 are accepted as
// aliases of 14, 15 and 21. Answers 0, or 14 for a pair the coders do not serve.
int FaxCoderStart(int fromFormat, int toFormat);
// Releases one use; releasing more often than started logs a warning and leaves the count at 0.
int FaxCoderStop(int fromFormat, int toFormat);
// Current number of uses (for diagnostics and tests).
int FaxCoderUseCount();

// Row-by-row coding for callers that stream rows (the fax port monitor).
struct FaxRowCoderState {
  int width = 0;
  FaxRunList reference;  // G4 reference row, all white at the start
};
// An all-white G4 reference row of the width.
void FaxRefLineInit(int width, FaxRowCoderState& state);
void FaxRefLineFree(FaxRowCoderState& state);
// Run list of a row of `words` 16-bit words (most significant bit leftmost, 1 = white); the row
// is white from the end of the data to the width.
void FaxLineToRuns(const std::uint8_t* line, FaxRunList& runs, int words, int width);
// Appends a coded row to the bit buffer (bits counted from the most significant bit of byte 0)
// and advances bitCount: coding 8 is Group 3 (row followed by an EOL that ends a byte), 9 is
// Group 4 against state.reference, which then becomes this row. Answers 0, or 1 when the buffer
// of `size` bytes cannot hold the row (nothing is written then), 14 for another coding.
int FaxEncodeRuns(const FaxRunList& runs, int coding, FaxRowCoderState& state, std::size_t size,
                  std::uint8_t* buffer, std::size_t& bitCount);
// Appends RTC (six EOLs, 72 bits) or EOFB (two EOLs, 24 bits) at bitCount; the buffer must have
// room and be zero beyond bitCount.
void FaxPutRtc(std::uint8_t* buffer, std::size_t& bitCount);
void FaxPutEofb(std::uint8_t* buffer, std::size_t& bitCount);
// Reverses the bits of every byte in place (nothing for 0 or more than 20,000,000 bytes).
void FaxReverseBits(std::uint8_t* buffer, std::size_t count);
