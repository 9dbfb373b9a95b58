// Old-format fax logos: the letterhead bitmap (G3 rows in blocks of 100), its text areas and its
// place-holders, read with every count and offset checked against the file.
#include <algorithm>
#include <cstring>

#include "cheapcvl/cvl_status.h"
#include "richcvl/fax_kernels.h"
#include "richcvl/g3_codec.h"
#include "richcvl/text_fax.h"
#include "richcvl/tiff_file.h"
#include "text_fax_internal.h"
#include "win32/byte_order.h"

namespace {

// Reads a fax logo file into a TextFaxJob: fixed text lines, a one-bit background and the
// rectangles that take body text. cvl_LoadFaxLogo holds the whole file in memory and first turns
// the place-holder records into lines, only collecting pictures on the way. It then decodes the
// background and draws the collected pictures, which blacken bits of a bitmap that must exist by
// then. The text areas come last, from the plain layout for version 2 and from a table in the file
// for version 3. The first failing step ends the load with its status.
constexpr std::size_t kLogoRecordSize = 56;
constexpr std::size_t kLogoBitmapHeader = 28;
constexpr std::size_t kLogoAreaRecord = 84;
constexpr int kLogoBlockRows = 100;
constexpr std::size_t kLogoFileLimit = std::size_t(64) << 20;

// A record with another size is skipped by LogoPrepareFields; only a listed size whose font is not
// loaded fails the load.
bool LogoFontSizeValid(int size) {
  for (int s : {16, 18, 20, 24, 27, 30, 32, 48})
    if (s == size) return true;
  return false;
}

// The value of a place-holder from the caller's pairs: the first exact match.
const char* LogoPairValue(const char* name, const FaxLogoPair* pairs, int count) {
  // Null pairs give no match, and an entry with a null name or value is passed over, so a later
  // entry of the same name can still supply the value.
  for (int n = 0; pairs && n < count; ++n)
    if (pairs[n].name && pairs[n].value && std::strcmp(pairs[n].name, name) == 0)
      return pairs[n].value;
  return nullptr;
}

// Decodes the logo bitmap's blocks into job.logo.
int LogoReadBitmap(const std::vector<std::uint8_t>& f, std::size_t table, TextFaxJob& job) {
  // Rounded up so that a short last block counts: 2304 rows give (2304 + 99) / 100 = 24 blocks.
  const int blocks = (job.logoHeight + kLogoBlockRows - 1) / kLogoBlockRows;
  // The table holds one offset more than there are blocks, because block b runs from entry b to
  // entry b + 1. Dividing the remaining size keeps the test free of overflow.
  if (table > f.size() || (f.size() - table) / 4 < static_cast<std::size_t>(blocks) + 1)
    return CVL_ERR_READ;
  // Starts all white, so bytes that the decoded rows do not reach stay without ink.
  job.logo.assign(static_cast<std::size_t>(job.logoStride) * job.logoHeight, 0xFF);
  FaxPageBitmap block;
  for (int b = 0; b < blocks; ++b) {
    const std::uint32_t from = win32::GetLe32(f.data() + table + 4 * b);
    const std::uint32_t to = win32::GetLe32(f.data() + table + 4 * (b + 1));
    if (from > to || to > f.size()) return CVL_ERR_READ;
    // The last block may be short: with 2304 rows, block 23 holds min(100, 2304 - 2300) = 4 rows.
    const int rows = std::min(kLogoBlockRows, job.logoHeight - b * kLogoBlockRows);
    if (cvl_DecodeFaxPage(f.data() + from, to - from, CVL_COD_G3_FINE, job.logoWidth, rows,
                          block) != CVL_OK)
      return CVL_ERR_READ;
    // The decoder's stride and the logo's stride may differ; copying the smaller one stays inside
    // both rows.
    const std::size_t n = std::min(block.Stride(), static_cast<std::size_t>(job.logoStride));
    for (int r = 0; r < rows; ++r)
      std::memcpy(job.logo.data() + static_cast<std::size_t>(b * kLogoBlockRows + r) * job.logoStride,
                  block.Row(r), n);
  }
  return CVL_OK;
}

// A picture place-holder waiting for the logo bitmap.
struct LogoPicture {
  std::string path;
  // Position in logo pixels; the box is characters per line by number of lines, multiplied by the
  // font's cell size.
  int x, y, boxWidth, boxHeight;
};

// Reads a one-plane, one-bit, uncompressed BMP into a bitmap whose set bit is white (a palette
// whose first colour is white has its bits inverted), top row first whatever the file's row
// order. 12 for another kind of BMP, 9 when it cannot be read, 11 when it is cut short.
int LogoReadPicture(const std::string& path, FaxPageBitmap& pic) {
  std::vector<std::uint8_t> f;
  if (!cvl_ReadWholeFile(path, f, std::size_t(16) << 20)) return CVL_ERR_OPEN;
  // 62 bytes are the 14-byte file header, a 40-byte info header and two 4-byte palette entries, so
  // the fixed-offset reads below stay inside the file.
  if (f.size() < 62 || f[0] != 'B' || f[1] != 'M') return CVL_ERR_BAD_TIFF;
  const std::uint32_t bits = win32::GetLe32(f.data() + 10), dib = win32::GetLe32(f.data() + 14);
  const std::int32_t width = static_cast<std::int32_t>(win32::GetLe32(f.data() + 18));
  // Read as signed, because a negative BMP height marks rows stored top first.
  const std::int32_t height = static_cast<std::int32_t>(win32::GetLe32(f.data() + 22));
  if (win32::GetLe16(f.data() + 26) != 1 || win32::GetLe16(f.data() + 28) != 1 || win32::GetLe32(f.data() + 30) != 0)
    return CVL_ERR_BAD_TIFF;
  const int rows = height < 0 ? -height : height;
  // Limiting dib to the file size also keeps the 32-bit sum 14 + dib + 2 below from wrapping.
  if (width <= 0 || width > CVL_FAX_MAX_WIDTH || rows == 0 || rows > CVL_FAX_MAX_WIDTH || dib > f.size() - 18)
    return CVL_ERR_BAD_TIFF;
  // BMP rows are padded to four bytes: a width of 100 gives 131 / 32 = 4 words, so 16 bytes.
  const std::size_t stride = static_cast<std::size_t>((width + 31) / 32) * 4;
  if (bits > f.size() || (f.size() - bits) / stride < static_cast<std::size_t>(rows)) return CVL_ERR_READ;
  // The palette follows the DIB header, and its entries are stored blue, green, red. Only the red
  // byte of entry 0 is tested.
  const bool invert = 14 + dib + 2 < f.size() && f[14 + dib + 2] == 255;
  pic.Reset(width, rows);
  const std::size_t used = static_cast<std::size_t>(width + 7) / 8;
  for (int y = 0; y < rows; ++y) {
    // A positive height means the bottom row is stored first: with 10 rows, y = 0 reads stored row
    // 9.
    const std::uint8_t* src = f.data() + bits + stride * static_cast<std::size_t>(height > 0 ? rows - 1 - y : y);
    std::uint8_t* dst = pic.Row(y);
    for (std::size_t k = 0; k < used; ++k) dst[k] = invert ? static_cast<std::uint8_t>(~src[k]) : src[k];
    // The padding bits of the last byte are forced to white after the copy or inversion: a width
    // of 10 uses two bytes, and bits 10 to 15 are set.
    for (int x = width; x < static_cast<int>(used) * 8; ++x) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
  }
  return CVL_OK;
}

// Scales a picture into its box (one factor for both directions: widths through a position
// table on the row's runs, rows repeated or dropped) and blackens the logo under its ink.
int LogoDrawPicture(const LogoPicture& p, TextFaxJob& job) {
  FaxPageBitmap pic;
  const int rc = LogoReadPicture(p.path, pic);
  if (rc != CVL_OK) return rc;
  // The smaller ratio keeps the whole picture in its box: 400 x 100 in a box of 200 x 100 gives
  // min(0.5, 1.0), so it is drawn at 200 x 50.
  const double f = std::min(static_cast<double>(p.boxWidth) / pic.width,
                            static_cast<double>(p.boxHeight) / pic.height);
  const int width = static_cast<int>(pic.width * f), height = static_cast<int>(pic.height * f);
  // A picture that shrinks to nothing, or a logo without bitmap rows, is no failure; nothing is
  // drawn.
  if (width <= 0 || height <= 0 || job.logo.empty()) return CVL_OK;
  std::vector<int> table(static_cast<std::size_t>(pic.width) + 1);
  // Entry i is the scaled position of source column i; the extra last entry closes the final
  // column.
  for (int i = 0; i <= pic.width; ++i) table[static_cast<std::size_t>(i)] = static_cast<int>(i * f);
  FaxRunList runs, scaled;
  FaxPageBitmap row;
  row.Reset(width, 1);
  int written = 0;
  for (int k = 0; k < pic.height && written < height; ++k) {
    cvl_RowToRuns(pic.Row(k), pic.width, runs);
    if (width < pic.width)
      cvl_ScaleRunsDown(pic.width, width, runs, table.data(), scaled);
    else
      cvl_ScaleRunsUp(pic.width, width, runs, table.data(), scaled);
    cvl_RunsToRow(scaled, width, row.Row(0));
    // The number of copies comes from the running total, so rounding does not add up. With f = 2.5
    // the first source row is written int(2.5) - 0 = 2 times and the second 5 - 2 = 3 times; with
    // f = 0.5 the first row is dropped.
    for (int times = static_cast<int>((k + 1) * f) - written; times > 0 && written < height; --times, ++written) {
      const int ly = p.y + written;
      // A row outside the logo is not drawn but still counts as written, so the rows after it keep
      // their places.
      if (ly < 0 || ly >= job.logoHeight) continue;
      std::uint8_t* dst = job.logo.data() + static_cast<std::size_t>(ly) * job.logoStride;
      for (int x = 0; x < width; ++x) {
        const int lx = p.x + x;
        // White picture pixels are skipped, so the letterhead shows through them, and columns
        // outside the logo are clipped.
        if (lx < 0 || lx >= job.logoWidth || (row.Row(0)[x >> 3] & (0x80u >> (x & 7)))) continue;
        dst[lx >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (lx & 7)));
      }
    }
  }
  return CVL_OK;
}

// Turns the place-holder records into lines.
int LogoPrepareFields(const std::vector<std::uint8_t>& f, std::size_t count, int textKind,
                      const FaxLogoPair* pairs, int pairCount, TextFaxJob& job,
                      std::vector<LogoPicture>& pictures) {
  (void)textKind;
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint8_t* r = f.data() + 20 + n * kLogoRecordSize;
    // A zero word here marks a record that is passed over.
    if (win32::GetLe16(r + 22) == 0) continue;
    // One byte longer than the stored field, so a name that fills all 22 bytes is still
    // terminated.
    char name[23] = {};
    std::memcpy(name, r, 22);
    const int size = static_cast<std::int16_t>(win32::GetLe16(r + 24));
    const int perLine = std::min<int>(win32::GetLe16(r + 28), 160);
    const int lines = static_cast<std::int16_t>(win32::GetLe16(r + 30));
    const int x = static_cast<std::int16_t>(win32::GetLe16(r + 32));
    const int y = static_cast<std::int16_t>(win32::GetLe16(r + 34));
    const bool bold = r[36] != 0;
    const int kind = static_cast<std::int16_t>(win32::GetLe16(r + 44));
    if (!LogoFontSizeValid(size) || x < 0 || y < 0) continue;
    // The font name is the size plus "a", or "fa" when bold: size 18 in bold asks for "18fa".
    FaxFontRef font = cvl_TextFaxFont(std::to_string(size) + (bold ? "fa" : "a"));
    if (!font) return CVL_ERR_FONT_GROUP;
    // For a nonzero kind the pair's value is the path of a picture, not text. Drawing waits until
    // the background has been decoded.
    if (kind != 0) {
      const char* value = LogoPairValue(name, pairs, pairCount);
      if (value && *value && perLine > 0 && lines > 0)
        pictures.push_back({value, x, y, perLine * font->width, lines * font->height});
      continue;
    }
    TextFaxLine line;
    line.x = x;
    line.y = y;
    line.font = font;
    line.capacity = 3;
    // The page number and the page total are the renderer's own, whatever the pairs say.
    if (std::strcmp(name, "PAGENUMBER") == 0 || std::strcmp(name, "PAGES") == 0) {
      (std::strcmp(name, "PAGES") == 0 ? job.pageTotalLine : job.pageNumberLine) =
          static_cast<int>(job.fieldLines.size());
      // The index stored above was taken before this push, so it names the line added here. Its
      // text stays empty; if the name occurs again, the later record's index replaces this one.
      job.fieldLines.push_back(std::move(line));
      continue;
    }
    const char* value = LogoPairValue(name, pairs, pairCount);
    // A name without a value, or a record without room for text, adds no line.
    if (!value || perLine <= 0 || lines <= 0) continue;
    const auto parts = cvl_BreakFieldText(value, perLine, lines);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      TextFaxLine l;
      l.x = x;
      // Each further line sits one font height lower: from y = 100 with a 30-row font the lines
      // start at 100, 130 and 160.
      l.y = y + static_cast<int>(k) * font->height;
      l.font = font;
      l.capacity = perLine;
      l.text.assign(parts[k].begin(), parts[k].end());
      job.fieldLines.push_back(std::move(l));
    }
  }
  return CVL_OK;
}

}  // namespace

// Walks the value with pos at the start of the next line and stops after `lines` lines, dropping
// what is left. "AB CDE" at 2 per line gives "AB", "CD" and "E". An empty value or a limit of zero
// or less gives no lines.
std::vector<std::string> cvl_BreakFieldText(const std::string& value, int perLine, int lines) {
  std::vector<std::string> out;
  if (perLine <= 0) return out;
  const std::size_t width = static_cast<std::size_t>(perLine);
  std::size_t pos = 0;
  while (pos < value.size() && static_cast<int>(out.size()) < lines) {
    if (value.size() - pos <= width) {
      out.push_back(value.substr(pos));
      break;
    }
    // The search starts one place past the last character that fits, so a word that exactly fills
    // the line is kept whole when a blank follows it.
    const std::size_t blank = value.rfind(' ', pos + width);
    // A blank at pos itself does not count, since breaking there would give an empty line.
    if (blank != std::string::npos && blank > pos) {
      out.push_back(value.substr(pos, blank - pos));
      pos = blank + 1;
    } else {
      out.push_back(value.substr(pos, width));
      pos += width;
    }
  }
  return out;
}

// Fills the job step by step and does not undo anything on failure, so after an error it may
// already hold lines, a background or areas.
int cvl_LoadFaxLogo(const char* path, const FaxLogoPair* pairs, int pairCount, TextFaxJob& job) {
  if (!path || !*path) return CVL_ERR_OPEN;
  std::vector<std::uint8_t> f;
  if (!cvl_ReadWholeFile(path, f, kLogoFileLimit)) return CVL_ERR_OPEN;
  if (f.size() < 20) return CVL_ERR_READ;
  const std::uint32_t version = win32::GetLe32(f.data() + 4);
  if (version != 2 && version != 3) return CVL_ERR_LOGO_VERSION;
  const std::uint32_t count = win32::GetLe32(f.data() + 16);
  // The count is checked by division first, so the product in the next condition cannot overflow;
  // the bitmap header must then still fit behind the records.
  if ((f.size() - 20) / kLogoRecordSize < count ||
      f.size() - 20 - count * kLogoRecordSize < kLogoBitmapHeader)
    return CVL_ERR_READ;
  std::vector<LogoPicture> pictures;
  int rc = LogoPrepareFields(f, count, job.textKind, pairs, pairCount, job, pictures);
  if (rc != CVL_OK) return rc;
  const std::uint8_t* h = f.data() + 20 + count * kLogoRecordSize;
  if (win32::GetLe16(h + 8) != 1 || win32::GetLe16(h + 10) != 1) return CVL_ERR_READ;
  job.logoWidth = win32::GetLe16(h + 2);
  // Rows below the page height are never decoded.
  job.logoHeight = std::min<int>(win32::GetLe16(h + 4), job.pageHeight);
  job.logoStride = win32::GetLe16(h + 6);
  // The stride must cover the width, because LogoDrawPicture addresses bytes up to (logoWidth - 1)
  // / 8 in each row: 1728 pixels need at least 216 bytes.
  if (job.logoWidth <= 0 || job.logoWidth > CVL_FAX_MAX_WIDTH || job.logoStride < (job.logoWidth + 7) / 8)
    return CVL_ERR_READ;
  if (job.logoHeight > 0) {
    rc = LogoReadBitmap(f, win32::GetLe32(h + 12), job);
    if (rc != CVL_OK) return rc;
  }
  for (const auto& p : pictures)
    if ((rc = LogoDrawPicture(p, job)) != CVL_OK) return rc;
  const TextFaxPlainLayout plain = cvl_TextFaxPlainLayout();
  // Version 2 stores only a top and a bottom; the left edge, width and font come from the plain
  // layout. When bottom is not below top no area is added, and the load ends with the status for
  // no areas.
  if (version == 2) {
    const int top = static_cast<std::int16_t>(win32::GetLe16(f.data() + 8));
    const int bottom = static_cast<std::int16_t>(win32::GetLe16(f.data() + 10));
    if (bottom > top) {
      TextFaxArea a{plain.left, top, plain.width, bottom - top, plain.bold, nullptr};
      a.font = cvl_TextFaxFont(cvl_TextFaxCut(plain.cellWidth, plain.bold, job.textKind));
      if (!a.font) return CVL_ERR_FONT_GROUP;
      job.areas.push_back(a);
    }
  } else {
    const std::size_t table = win32::GetLe32(f.data() + 12);
    if (table > f.size() || f.size() - table < 2) return CVL_ERR_READ;
    const int areas = win32::GetLe16(f.data() + table);
    for (int n = 0; n < areas; ++n) {
      const std::size_t at = table + 2 + static_cast<std::size_t>(n) * kLogoAreaRecord;
      if (at > f.size() || f.size() - at < kLogoAreaRecord) return CVL_ERR_READ;
      const std::uint8_t* r = f.data() + at;
      // A record that does not begin with 11 ends the list, even when the stored count is higher.
      if (win32::GetLe16(r) != 11) break;
      const int x1 = win32::GetLe16(r + 2), y1 = win32::GetLe16(r + 4);
      const int x2 = win32::GetLe16(r + 6), y2 = win32::GetLe16(r + 8);
      const int cell = static_cast<std::int16_t>(win32::GetLe16(r + 22 + 2));
      const bool bold = win32::GetLe16(r + 22 + 8) != 0;
      // Empty rectangles are passed over before the font lookup, so they cannot fail the load for
      // a missing font.
      if (x2 <= x1 || y2 <= y1) continue;
      // Right and bottom edges are clipped to the page: x1 = 100 and x2 = 1800 on a 1728-pixel
      // page give a width of 1628.
      TextFaxArea a{x1, y1, std::min(x2, job.pageWidth) - x1, std::min(y2, job.pageHeight) - y1,
                    bold, nullptr};
      a.font = cvl_TextFaxFont(cvl_TextFaxCut(cell, bold, job.textKind));
      if (!a.font) return CVL_ERR_FONT_GROUP;
      job.areas.push_back(a);
    }
  }
  if (job.areas.empty()) return CVL_ERR_BAD_TIFF;  // 12: no text definitions
  return CVL_OK;
}
