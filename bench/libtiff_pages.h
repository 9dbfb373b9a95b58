// The libtiff side of the fax benchmarks: one-bit pages (rows of WhiteIsZero bits, 1 = black)
// written as a multi-page TIFF, one strip a page, with TIFFWriteEncodedStrip.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

inline void BenchWriteLibtiffPages(const std::vector<std::vector<std::uint8_t>>& pages, int width, int height,
                                   unsigned compression, const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  for (const auto& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0);
    TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(p.data()), static_cast<tmsize_t>(p.size()));
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}
