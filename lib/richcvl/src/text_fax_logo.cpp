// Old-format fax logos: the letterhead bitmap (G3 rows in blocks of 100), its text areas and its
// place-holders, read with every count and offset checked against the file.
#include <algorithm>
#include <cstring>

#include "cheapcvl/byte_order.h"
#include "cheapcvl/cvl_status.h"
#include "richcvl/g3_codec.h"
#include "richcvl/text_fax.h"
#include "richcvl/tiff_file.h"
#include "text_fax_internal.h"

namespace {

constexpr std::size_t kLogoRecordSize = 56;
constexpr std::size_t kLogoBitmapHeader = 28;
constexpr std::size_t kLogoAreaRecord = 84;
constexpr int kLogoBlockRows = 100;
constexpr std::size_t kLogoFileLimit = std::size_t(64) << 20;

bool LogoFontSizeValid(int size) {
  for (int s : {16, 18, 20, 24, 27, 30, 32, 48})
    if (s == size) return true;
  return false;
}

// The value of a place-holder from the caller's pairs: the first exact match.
const char* LogoPairValue(const char* name, const FaxLogoPair* pairs, int count) {
  for (int n = 0; pairs && n < count; ++n)
    if (pairs[n].name && pairs[n].value && std::strcmp(pairs[n].name, name) == 0)
      return pairs[n].value;
  return nullptr;
}

// Decodes the logo bitmap's blocks into job.logo.
int LogoReadBitmap(const std::vector<std::uint8_t>& f, std::size_t table, TextFaxJob& job) {
  const int blocks = (job.logoHeight + kLogoBlockRows - 1) / kLogoBlockRows;
  if (table > f.size() || (f.size() - table) / 4 < static_cast<std::size_t>(blocks) + 1)
    return CVL_ERR_READ;
  job.logo.assign(static_cast<std::size_t>(job.logoStride) * job.logoHeight, 0xFF);
  FaxPageBitmap block;
  for (int b = 0; b < blocks; ++b) {
    const std::uint32_t from = cvl_GetLe32(f.data() + table + 4 * b);
    const std::uint32_t to = cvl_GetLe32(f.data() + table + 4 * (b + 1));
    if (from > to || to > f.size()) return CVL_ERR_READ;
    const int rows = std::min(kLogoBlockRows, job.logoHeight - b * kLogoBlockRows);
    if (cvl_DecodeFaxPage(f.data() + from, to - from, CVL_COD_G3_FINE, job.logoWidth, rows,
                          block) != CVL_OK)
      return CVL_ERR_READ;
    const std::size_t n = std::min(block.Stride(), static_cast<std::size_t>(job.logoStride));
    for (int r = 0; r < rows; ++r)
      std::memcpy(job.logo.data() + static_cast<std::size_t>(b * kLogoBlockRows + r) * job.logoStride,
                  block.Row(r), n);
  }
  return CVL_OK;
}

// Turns the place-holder records into lines.
int LogoPrepareFields(const std::vector<std::uint8_t>& f, std::size_t count, int textKind,
                      const FaxLogoPair* pairs, int pairCount, TextFaxJob& job) {
  (void)textKind;
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint8_t* r = f.data() + 20 + n * kLogoRecordSize;
    if (cvl_GetLe16(r + 22) == 0) continue;
    char name[23] = {};
    std::memcpy(name, r, 22);
    const int size = static_cast<std::int16_t>(cvl_GetLe16(r + 24));
    const int perLine = std::min<int>(cvl_GetLe16(r + 28), 160);
    const int lines = static_cast<std::int16_t>(cvl_GetLe16(r + 30));
    const int x = static_cast<std::int16_t>(cvl_GetLe16(r + 32));
    const int y = static_cast<std::int16_t>(cvl_GetLe16(r + 34));
    const bool bold = r[36] != 0;
    const int kind = static_cast<std::int16_t>(cvl_GetLe16(r + 44));
    if (kind != 0) continue;  // picture place-holders are not drawn
    if (!LogoFontSizeValid(size) || x < 0 || y < 0) continue;
    FaxFontRef font = cvl_TextFaxFont(std::to_string(size) + (bold ? "fa" : "a"));
    if (!font) return CVL_ERR_FONT_GROUP;
    TextFaxLine line;
    line.x = x;
    line.y = y;
    line.font = font;
    line.capacity = 3;
    // The page number and the page total are the renderer's own, whatever the pairs say.
    if (std::strcmp(name, "PAGENUMBER") == 0 || std::strcmp(name, "PAGES") == 0) {
      (std::strcmp(name, "PAGES") == 0 ? job.pageTotalLine : job.pageNumberLine) =
          static_cast<int>(job.fieldLines.size());
      job.fieldLines.push_back(std::move(line));
      continue;
    }
    const char* value = LogoPairValue(name, pairs, pairCount);
    if (!value || perLine <= 0 || lines <= 0) continue;
    const auto parts = cvl_BreakFieldText(value, perLine, lines);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      TextFaxLine l;
      l.x = x;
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
    const std::size_t blank = value.rfind(' ', pos + width);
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

int cvl_LoadFaxLogo(const char* path, const FaxLogoPair* pairs, int pairCount, TextFaxJob& job) {
  if (!path || !*path) return CVL_ERR_OPEN;
  std::vector<std::uint8_t> f;
  if (!cvl_ReadWholeFile(path, f, kLogoFileLimit)) return CVL_ERR_OPEN;
  if (f.size() < 20) return CVL_ERR_READ;
  const std::uint32_t version = cvl_GetLe32(f.data() + 4);
  if (version != 2 && version != 3) return CVL_ERR_LOGO_VERSION;
  const std::uint32_t count = cvl_GetLe32(f.data() + 16);
  if ((f.size() - 20) / kLogoRecordSize < count ||
      f.size() - 20 - count * kLogoRecordSize < kLogoBitmapHeader)
    return CVL_ERR_READ;
  int rc = LogoPrepareFields(f, count, job.textKind, pairs, pairCount, job);
  if (rc != CVL_OK) return rc;
  const std::uint8_t* h = f.data() + 20 + count * kLogoRecordSize;
  if (cvl_GetLe16(h + 8) != 1 || cvl_GetLe16(h + 10) != 1) return CVL_ERR_READ;
  job.logoWidth = cvl_GetLe16(h + 2);
  job.logoHeight = std::min<int>(cvl_GetLe16(h + 4), job.pageHeight);
  job.logoStride = cvl_GetLe16(h + 6);
  if (job.logoWidth <= 0 || job.logoWidth > CVL_FAX_MAX_WIDTH || job.logoStride < (job.logoWidth + 7) / 8)
    return CVL_ERR_READ;
  if (job.logoHeight > 0) {
    rc = LogoReadBitmap(f, cvl_GetLe32(h + 12), job);
    if (rc != CVL_OK) return rc;
  }
  const TextFaxPlainLayout plain = cvl_TextFaxPlainLayout();
  if (version == 2) {
    const int top = static_cast<std::int16_t>(cvl_GetLe16(f.data() + 8));
    const int bottom = static_cast<std::int16_t>(cvl_GetLe16(f.data() + 10));
    if (bottom > top) {
      TextFaxArea a{plain.left, top, plain.width, bottom - top, plain.bold, nullptr};
      a.font = cvl_TextFaxFont(cvl_TextFaxCut(plain.cellWidth, plain.bold, job.textKind));
      if (!a.font) return CVL_ERR_FONT_GROUP;
      job.areas.push_back(a);
    }
  } else {
    const std::size_t table = cvl_GetLe32(f.data() + 12);
    if (table > f.size() || f.size() - table < 2) return CVL_ERR_READ;
    const int areas = cvl_GetLe16(f.data() + table);
    for (int n = 0; n < areas; ++n) {
      const std::size_t at = table + 2 + static_cast<std::size_t>(n) * kLogoAreaRecord;
      if (at > f.size() || f.size() - at < kLogoAreaRecord) return CVL_ERR_READ;
      const std::uint8_t* r = f.data() + at;
      if (cvl_GetLe16(r) != 11) break;
      const int x1 = cvl_GetLe16(r + 2), y1 = cvl_GetLe16(r + 4);
      const int x2 = cvl_GetLe16(r + 6), y2 = cvl_GetLe16(r + 8);
      const int cell = static_cast<std::int16_t>(cvl_GetLe16(r + 22 + 2));
      const bool bold = cvl_GetLe16(r + 22 + 8) != 0;
      if (x2 <= x1 || y2 <= y1) continue;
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
