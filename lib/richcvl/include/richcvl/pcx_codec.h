// PCX run-length coding of one-bit page rows (the pages of DCX files): runs of up to 63 equal
// bytes as 0xC0 + count and the byte, single bytes below 0xC0 as they are, others escaped by 0xC1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "richcvl/fax_page.h"

// Appends a coded row of rowBytes bytes; a PCX row wider than that (bytesPerLine) is completed
// with one run of white (0xFF).
void cvl_PcxEncodeRow(const std::uint8_t* row, int rowBytes, int bytesPerLine,
                      std::vector<std::uint8_t>& out);
// Decodes one row of bytesPerLine bytes from [p, end) into row (which holds bytesPerLine
// bytes) and advances p; 58 when the data ends first.
int cvl_PcxDecodeRow(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* row,
                     int bytesPerLine);

// Whole pages (set bit white in both forms).
void cvl_EncodePcxPage(const FaxPageBitmap& page, std::vector<std::uint8_t>& out);
int cvl_DecodePcxPage(const std::uint8_t* data, std::size_t length, int width, int height,
                      int bytesPerLine, FaxPageBitmap& page);
