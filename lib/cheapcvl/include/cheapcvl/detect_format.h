// File type detection: the format code of a file from its name's extension for a few formats and
// otherwise from its first 4095 bytes, with heuristics for telex, OEM, ANSI and 7-bit text, MIME
// mail and PostScript, and the fax check of TIFF files. Every offset read from the data is
// checked against what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cheapcvl/cvl_stream.h"

// Codes beyond the format table (translated to BIN by cvl_FormatCodeToMask).
enum : std::int16_t { CVL_FRM_MIDI = 39, CVL_FRM_DBL = 40, CVL_FRM_OLD_LOGO = 41 };

inline constexpr std::size_t CVL_DETECT_SAMPLE = 4095;

// The code of the file; 38 when it cannot be opened.
std::int16_t cvl_DetectFormat(const char* path);
std::uint32_t cvl_GetFileFormat(const char* path);
// As cvl_GetFileFormat, with the binary-extension rule applied to `name` instead of the path.
std::uint32_t cvl_GetFileFormatEx(const char* path, const char* name);

// Detection over the first bytes of a file already read; `stream` (positioned anywhere) serves
// the TIFF directory walk and `name` the extension rules.
std::int16_t cvl_DetectFormatData(const std::uint8_t* data, std::size_t length, const char* name,
                                  CVL_STREAM& stream);

// Process-wide list of extensions whose files are never text (comma, semicolon or blank
// separated, without dots, any case). Set by the converter's set-up; safe from any thread.
void cvl_SetBinaryExtensions(const char* list);
void cvl_ClearBinaryExtensions();
bool cvl_IsBinaryExtension(const char* name);

// TIFF directory values of the fax check.
struct CVL_TIFF_DIRECTORY {
  std::uint32_t width = 0, length = 0, compression = 0, fillOrder = 0, rowsPerStrip = 0;
  std::uint32_t xResolution = 0, yResolution = 0, t4Options = 0;
  // A resolution stored as a fraction with denominator 0 (its value is then the numerator).
  bool zeroDenominator = false;
};

// Reads one directory at the stream's position; 0, 12 for a short read or a value outside the
// file, 14 for two-dimensional G3 coding.
int cvl_ReadTiffDirectory(CVL_STREAM& stream, std::uint32_t entries, bool bigEndian,
                          CVL_TIFF_DIRECTORY& values, std::uint32_t& nextOffset);
// 32 (TG3), 33 (TG4) or 24 (BIN) for a TIFF whose first bytes are given.
std::int16_t GetTiffType(const std::uint8_t* data, std::size_t length, CVL_STREAM& stream);

// The printer-escape (telex) test: 0 not telex, 1 telex without control codes 1 to 8, 2 with.
int cvl_TelexTest(const std::uint8_t* data, std::size_t length);
