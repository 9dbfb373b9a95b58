/*
 * Holds one fixed table that ties each format's mask bit to its numeric code, short and long name
 * and file extension, and answers lookups from any of these by scanning it. Lookups by mask go
 * through RowOf and need exactly one known bit, while WriteNames accepts a combination and lists
 * the name of every row whose bit is set. Nothing here changes after compilation, so the functions
 * keep no state between calls.
 */
#include "cheapcvl/format_codes.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace {

// One format. The text pointers refer to string literals, so the accessors can hand them out
// without copying and callers must not free them.
struct FormatRow {
  std::uint32_t mask;
  std::int16_t code;
  const char* shortName;
  const char* longName;
  const char* extension;
};

// Row order is visible outside: cvl_FormatMaskByRow and cvl_FormatRowByMask use the index, and
// name lists come out in this order. Each mask is a single bit. The number of rows has to match
// CVL_FORMAT_ROWS, since missing ones would become zero rows with null names, which
// cvl_FormatMaskByName would pass to strcasecmp.
constexpr FormatRow kRows[CVL_FORMAT_ROWS] = {
    {0x00040000u, 25, "PMF", "Multi Objects", "pmf"},
    {0x00020000u, 17, "EML", "Mime mail", "eml"},
    {0x00000001u, 2, "TLX", "Telex (ITA2)", "tlx"},
    {0x00000002u, 0, "ASC", "Text (ASCII)", "txt"},
    {0x00000004u, 1, "TXT", "Text (ANSI)", "txt"},
    {0x00000010u, 14, "FG3", "Fax (G3)", "fg3"},
    {0x00000020u, 15, "FG4", "Fax (G4)", "fg4"},
    {0x00000040u, 7, "WAV", "Voice (WAV)", "wav"},
    {0x00000080u, 6, "PCM", "Voice (PCM)", "pcm"},
    {0x00000200u, 4, "AS7", "ASCII 7-Bit", "txt"},
    {0x00000400u, 16, "DCX", "Fax (DCX)", "dcx"},
    {0x00000800u, 18, "PCL", "HP PCL-4", "pcl"},
    {0x00001000u, 19, "PS", "Postscript", "ps"},
    {0x00002000u, 23, "G721", "32K-ADPCM (g721)", "g721"},
    {0x00004000u, 21, "BMP", "Bitmap", "bmp"},
    {0x00100000u, 26, "BMP_COL", "Grayscale Bitmap", "bmp"},
    // The TIF_BMP extension is a process-wide text that nothing ever sets.
    {0x00010000u, 22, "TIF_BMP", "Tiff-Bitmap", ""},
    {0x00008000u, 20, "TIF", "Tiff-Fax", "tif"},
    {0x00000100u, 24, "BIN", "Binary", ""},
    {0x00080000u, 5, "MIT", "Mime Text", "txt"},
    {0x00200000u, 27, "JPG", "Grayscale Jpeg", "jpg"},
    {0x00400000u, 28, "AIFF", "Voice (AIFF)", "aif"},
    {0x00800000u, 29, "AU", "Voice (AU)", "au"},
    {0x01000000u, 30, "TIF_MUL", "Tiff-Multipage-Fax", "tif"},
    {0x02000000u, 31, "WAV_A", "Voice (WAV)A-Law", "wav"},
    {0x04000000u, 32, "TG3", "Tiff Fax (G3)", "tif"},
    {0x08000000u, 33, "TG4", "Tiff Fax (G4)", "tif"},
    {0x20000000u, 35, "WAV_C", "(WAV)Compressed", "wav"},
    {0x10000000u, 34, "WAV_MU", "Voice(WAV)Mu-Law", "wav"},
    {0x40000000u, 36, "RTF", "Rich Text Format", "rtf"},
    {0x80000000u, 37, "WAV_16", "Voice(WAV)16bit", "wav"},
};

// Compares for equality, so zero or two combined bits find no row.
const FormatRow* RowOf(std::uint32_t mask) {
  for (const auto& r : kRows)
    if (r.mask == mask) return &r;
  return nullptr;
}

// Mask 0x6 selects ASC and TXT: "ASC" makes used 3, then a one-byte separator and "TXT" make it 7.
// The answer is false only if nothing was written.
bool WriteNames(std::uint32_t mask, char* buffer, std::size_t size, bool longNames,
                const char* separator) {
  if (!buffer || size == 0) return false;
  const std::size_t sepLen = std::strlen(separator);
  std::size_t used = 0;
  buffer[0] = '\0';
  for (const auto& r : kRows) {
    if (!(mask & r.mask)) continue;
    const char* name = longNames ? r.longName : r.shortName;
    const std::size_t len = std::strlen(name), sep = used ? sepLen : 0;
    // A name is written whole or not at all. The first one without room ends the list, and the
    // answer is still true for the names before it.
    if (used + sep + len + 1 >= size) break;
    if (sep) std::memcpy(buffer + used, separator, sep);
    std::memcpy(buffer + used + sep, name, len);
    used += sep + len;
    buffer[used] = '\0';
  }
  return used != 0;
}

// Room for every name of the table with its separator.
constexpr std::size_t kAllNames = 1024;

}  // namespace

// An unlisted code falls back to the binary mask, so converting it back does not yield the same
// code.
std::uint32_t cvl_FormatCodeToMask(int code) {
  for (const auto& r : kRows)
    if (r.code == code) return r.mask;
  return CVL_MSK_BIN;
}

std::int16_t cvl_FormatMaskToCode(std::uint32_t mask) {
  const FormatRow* r = RowOf(mask);
  return r ? r->code : std::int16_t{CVL_FRM_UNKNOWN};
}

// The PMF and EML bits are tested alone and first, so they decide even when other bits are set.
// Any other mask must match a row exactly.
const char* cvl_FormatExtension(std::uint32_t mask) {
  if (mask & CVL_MSK_PMF) return "pmf";
  if (mask & CVL_MSK_EML) return "eml";
  const FormatRow* r = RowOf(mask);
  return r ? r->extension : "";
}

std::uint32_t cvl_FormatMaskByRow(unsigned row) {
  return row < CVL_FORMAT_ROWS ? kRows[row].mask : 0;
}

// Subtracting the table start turns the row pointer into its index; -1 means no row.
int cvl_FormatRowByMask(std::uint32_t mask) {
  const FormatRow* r = RowOf(mask);
  return r ? static_cast<int>(r - kRows) : -1;
}

// Accepts the short or the long name in any letter case, and 0 stands for no match.
std::uint32_t cvl_FormatMaskByName(const char* name) {
  if (!name) return 0;
  for (const auto& r : kRows)
    if (strcasecmp(name, r.shortName) == 0 || strcasecmp(name, r.longName) == 0) return r.mask;
  return 0;
}

const char* cvl_FormatShortName(std::uint32_t mask) {
  const FormatRow* r = RowOf(mask);
  return r ? r->shortName : "";
}

const char* cvl_FormatLongName(std::uint32_t mask) {
  const FormatRow* r = RowOf(mask);
  return r ? r->longName : "";
}

bool cvl_FormatShortNames(std::uint32_t mask, char* buffer, std::size_t size) {
  return WriteNames(mask, buffer, size, false, ",");
}

bool cvl_FormatLongNames(std::uint32_t mask, char* buffer, std::size_t size) {
  return WriteNames(mask, buffer, size, true, ",");
}

// Without a size argument the buffer is taken to hold kAllNames bytes, so the caller must provide
// at least 1024.
bool cvl_FormatShortNames(std::uint32_t mask, char* buffer) {
  return WriteNames(mask, buffer, kAllNames, false, ",");
}

bool cvl_FormatLongNames(std::uint32_t mask, char* buffer) {
  return WriteNames(mask, buffer, kAllNames, true, ", ");
}
