// Document format codes: the 31-row format table that binds each format's 16-bit code to its
// one-bit 32-bit mask, its short and long names and its default file-name extension, and the
// translations between them. The row order is neither the bit order nor the code order; the
// conversion graph indexes its points matrix by row.
#pragma once

#include <cstddef>
#include <cstdint>

// Format codes (16 bits). 3 and 8 to 13 name no format; 38 is "unknown".
enum : std::int16_t {
  CVL_FRM_ASC = 0, CVL_FRM_TXT = 1, CVL_FRM_TLX = 2, CVL_FRM_AS7 = 4, CVL_FRM_MIT = 5,
  CVL_FRM_PCM = 6, CVL_FRM_WAV = 7, CVL_FRM_FG3 = 14, CVL_FRM_FG4 = 15, CVL_FRM_DCX = 16,
  CVL_FRM_EML = 17, CVL_FRM_PCL = 18, CVL_FRM_PS = 19, CVL_FRM_TIF = 20, CVL_FRM_BMP = 21,
  CVL_FRM_TIF_BMP = 22, CVL_FRM_G721 = 23, CVL_FRM_BINARY = 24, CVL_FRM_PMF = 25,
  CVL_FRM_BMP_COL = 26, CVL_FRM_JPG = 27, CVL_FRM_AIFF = 28, CVL_FRM_AU = 29, CVL_FRM_TIF_MUL = 30,
  CVL_FRM_WAV_A = 31, CVL_FRM_TG3 = 32, CVL_FRM_TG4 = 33, CVL_FRM_WAV_MU = 34, CVL_FRM_WAV_C = 35,
  CVL_FRM_RTF = 36, CVL_FRM_WAV_16 = 37, CVL_FRM_UNKNOWN = 38,
};

// Format masks (one bit per format).
enum : std::uint32_t {
  CVL_MSK_TLX = 0x00000001u, CVL_MSK_ASC = 0x00000002u, CVL_MSK_TXT = 0x00000004u,
  CVL_MSK_FG3 = 0x00000010u, CVL_MSK_FG4 = 0x00000020u, CVL_MSK_WAV = 0x00000040u,
  CVL_MSK_PCM = 0x00000080u, CVL_MSK_BIN = 0x00000100u, CVL_MSK_AS7 = 0x00000200u,
  CVL_MSK_DCX = 0x00000400u, CVL_MSK_PCL = 0x00000800u, CVL_MSK_PS = 0x00001000u,
  CVL_MSK_G721 = 0x00002000u, CVL_MSK_BMP = 0x00004000u, CVL_MSK_TIF = 0x00008000u,
  CVL_MSK_TIF_BMP = 0x00010000u, CVL_MSK_EML = 0x00020000u, CVL_MSK_PMF = 0x00040000u,
  CVL_MSK_MIT = 0x00080000u, CVL_MSK_BMP_COL = 0x00100000u, CVL_MSK_JPG = 0x00200000u,
  CVL_MSK_AIFF = 0x00400000u, CVL_MSK_AU = 0x00800000u, CVL_MSK_TIF_MUL = 0x01000000u,
  CVL_MSK_WAV_A = 0x02000000u, CVL_MSK_TG3 = 0x04000000u, CVL_MSK_TG4 = 0x08000000u,
  CVL_MSK_WAV_MU = 0x10000000u, CVL_MSK_WAV_C = 0x20000000u, CVL_MSK_RTF = 0x40000000u,
  CVL_MSK_WAV_16 = 0x80000000u,
};

// Mask groups.
enum : std::uint32_t {
  CVL_GRP_FAX_TARGETS = 0x0C000030u,
  CVL_GRP_PLAIN_TEXT = 0x00000206u,
  CVL_GRP_TEXT = 0x00080206u,
  CVL_GRP_TEXT_OR_RTF = 0x40000206u,
  CVL_GRP_TIFF_SOURCES = 0x0D00C430u,
  CVL_GRP_TIFF_TARGETS = 0x0D30C430u,
};

inline constexpr unsigned CVL_FORMAT_ROWS = 31;

// The mask of a code; every code that names no format (also negative ones) gives BIN.
std::uint32_t cvl_FormatCodeToMask(int code);
// The code of a mask with exactly one bit of the table; 38 for any other mask.
std::int16_t cvl_FormatMaskToCode(std::uint32_t mask);
// The default extension: "pmf" for any mask with the PMF bit, then "eml" for the EML bit, else the
// extension of a one-format mask; "" otherwise (and for BIN and TIF_BMP).
const char* cvl_FormatExtension(std::uint32_t mask);
// The mask of a row, 0 above the last row.
std::uint32_t cvl_FormatMaskByRow(unsigned row);
// The row of a one-format mask, -1 for any other.
int cvl_FormatRowByMask(std::uint32_t mask);
// Short or long name (any case) to mask, first match in row order; 0 when nothing matches.
std::uint32_t cvl_FormatMaskByName(const char* name);
// The names of a one-format mask; "" for any other.
const char* cvl_FormatShortName(std::uint32_t mask);
const char* cvl_FormatLongName(std::uint32_t mask);

// Writes the short (long) names of the formats in the mask, in row order, joined by ",". Writing
// stops before the first name whose separator, text and terminator would reach the buffer size
// (so "FG3,FG4" needs a size of 9). False (buffer emptied)
// when nothing was written, and at once for a missing buffer or a size of 0.
bool cvl_FormatShortNames(std::uint32_t mask, char* buffer, std::size_t size);
bool cvl_FormatLongNames(std::uint32_t mask, char* buffer, std::size_t size);
// Unbounded forms: short names joined by ",", long names by ", " (the human-readable list).
// The caller's buffer must hold every name (at most 512 bytes).
bool cvl_FormatShortNames(std::uint32_t mask, char* buffer);
bool cvl_FormatLongNames(std::uint32_t mask, char* buffer);
