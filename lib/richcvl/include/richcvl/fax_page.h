// The in-memory fax page (one bit per pixel, set bit white) and the page coding values that tag
// coded page data throughout the conversion library, with the status numbers of the fax coders
// and fax files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Page coding values.
enum : std::uint16_t {
  CVL_COD_G3_NORMAL = 1,       // G3 one-dimensional, ~100 dpi vertical, FillOrder 1
  CVL_COD_G3_NORMAL_REV = 2,   // as 1, bits of every byte reversed (FillOrder 2)
  CVL_COD_G3_FINE = 4,         // G3 one-dimensional, fine resolution, FillOrder 1
  CVL_COD_G3_FINE_REV = 8,     // as 4, FillOrder 2
  CVL_COD_G4 = 16,             // G4, FillOrder 1
  CVL_COD_G4_REV = 32,         // G4, FillOrder 2
  CVL_COD_PCX = 64,            // PCX page, fine resolution
  CVL_COD_BITMAP = 128,        // uncompressed page bitmap
  CVL_COD_PCX_NORMAL = 512,    // PCX page, normal resolution
  CVL_COD_BITMAP_NORMAL = 1024,
  CVL_COD_TEXT = 2048,         // a text file to be rendered
};

// Status numbers of the fax coders and fax files (besides those of cheapcvl/cvl_status.h).
enum : int {
  CVL_ERR_OUTPUT_FULL = 57,
  CVL_ERR_INPUT_ENDED = 58,
  CVL_ERR_BAD_CODE = 63,
  CVL_ERR_BITMAP_SMALL = 65,
  CVL_ERR_BAD_DCX = 70,
  CVL_ERR_PAGE_SELECTION = 79,
  CVL_ERR_TOO_MANY_PAGES = 80,
  CVL_ERR_BMP_KIND = 91,
  CVL_ERR_BMP_NARROW = 92,
  CVL_ERR_BMP_SHORT = 93,
  CVL_ERR_LAYOUT = 121,
};

inline constexpr int CVL_FAX_MAX_WIDTH = 8192;    // widest row the coders accept
inline constexpr int CVL_FAX_MAX_HEIGHT = 65535;  // most rows of one page

// One page: rows top to bottom, each Stride() bytes (the width rounded up to 16 bits), the
// leftmost pixel in the most significant bit, a set bit white.
struct FaxPageBitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bits;

  std::size_t Stride() const { return static_cast<std::size_t>((width + 15) / 16) * 2; }
  std::uint8_t* Row(std::int32_t y) { return bits.data() + Stride() * static_cast<std::size_t>(y); }
  const std::uint8_t* Row(std::int32_t y) const {
    return bits.data() + Stride() * static_cast<std::size_t>(y);
  }
  // Sizes the page and makes it all white.
  void Reset(std::int32_t w, std::int32_t h) {
    width = w;
    height = h;
    bits.assign(Stride() * static_cast<std::size_t>(h), 0xFF);
  }
  bool operator==(const FaxPageBitmap&) const = default;
};

// The coding's family.
inline bool cvl_IsG3Coding(unsigned c) { return c == 1 || c == 2 || c == 4 || c == 8; }
inline bool cvl_IsG4Coding(unsigned c) { return c == 16 || c == 32; }
inline bool cvl_IsPcxCoding(unsigned c) { return c == 64 || c == 512; }
inline bool cvl_IsBitmapCoding(unsigned c) { return c == 128 || c == 1024; }
// Stored with every byte's bits reversed (TIFF FillOrder 2).
inline bool cvl_IsReversedCoding(unsigned c) { return c == 2 || c == 8 || c == 32; }
// The resolution a page of this width is taken to have when its file gives none that can be
// used: 1728 pixels or less 200 dpi, up to 2074 240, up to 2592 300, wider 400.
inline int cvl_FaxResolutionForWidth(int width) {
  return width <= 1728 ? 200 : width <= 2074 ? 240 : width <= 2592 ? 300 : 400;
}
// Normal (about 100 dpi) vertical resolution.
inline bool cvl_IsNormalCoding(unsigned c) { return c == 1 || c == 2 || c == 512 || c == 1024; }
// A page of normal vertical resolution: by its coding, or, for G4 and plain bitmap pages, whose
// codings carry no resolution of their own, by a known page resolution below 103 dpi.
inline bool cvl_IsNormalPage(unsigned c, int resolution) {
  return cvl_IsNormalCoding(c) || ((cvl_IsG4Coding(c) || c == 128) && resolution > 0 && resolution < 103);
}
