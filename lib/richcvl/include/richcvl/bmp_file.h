// Page pictures: one-bit BMP files read and written, grey BMP pictures (BMP_COL) and JPEG
// pictures of a page scaled down by pixel counts.
#pragma once

#include <string>

#include "richcvl/fax_page.h"

// Reads a one-bit, one-plane, uncompressed BMP at least 1200 pixels wide (91 other kind, 92 too
// narrow, 93 short read, 11 unreadable); its resolution follows from its width.
int cvl_ReadBmpPage(const std::string& path, FaxPageBitmap& page, int& resolution);
// Writes the page as a one-bit BMP (62-byte header, black then white); 9/13 on failure.
int cvl_WriteBmpPage(const std::string& path, const FaxPageBitmap& page, int resolution);

// Grey picture of the page at pictureWidth / page width (kept within 0.13 .. 0.95): a BMP of
// n * n + 1 grey levels (4 or 8 bits), or a JPEG (8-bit grey through libjpeg). 65 for a page
// narrower than 500 pixels or without rows; on any failure no file is left behind.
int cvl_WriteGreyBmp(const std::string& path, const FaxPageBitmap& page, int pictureWidth);
int cvl_WriteJpeg(const std::string& path, const FaxPageBitmap& page, int pictureWidth,
                  int quality = 85);
