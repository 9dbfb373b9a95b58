// Fax TIFF writer and reader.
#include "richcvl/tiff_file.h"

#include <algorithm>
#include <set>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/file_names.h"
#include "richcvl/fax_convert.h"
#include "richcvl/g3_codec.h"
#include "win32/byte_order.h"
#include "win32/read_file.h"

namespace {

// ReadPage refuses a page when one entry's value takes more than this, which bounds the strip
// tables: 505 LONG offsets take 2020 bytes and pass, 506 take 2024 and fail.
constexpr std::size_t kTiffMaxValueBytes = 2023;
constexpr unsigned kTiffMaxEntries = 300;
constexpr std::size_t kTiffMaxPages = 10000;

struct TiffEntry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};

// Writes the 12 bytes of an entry. A single SHORT fills the first two value bytes and the rest are
// zero; anything else goes out as one 32-bit word, so two SHORTs must come packed with the first
// in the low half: 2 and 5 are passed as 0x00050002.
void TiffPutEntry(std::uint8_t* p, TiffEntry e) {
  win32::PutLe16(p, e.tag);
  win32::PutLe16(p + 2, e.type);
  win32::PutLe32(p + 4, e.count);
  if (e.type == 3 && e.count == 1)
    win32::PutLe16(p + 8, static_cast<std::uint16_t>(e.value)), win32::PutLe16(p + 10, 0);
  else
    win32::PutLe32(p + 8, e.value);
}

}  // namespace

bool cvl_ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit) {
  return win32::ReadWholeFile(path, out, limit);
}

// Reduces the two resolutions to the lower one: 204 by 98 gives 98, 204 by 196 gives 200. A square
// page of about 100 dpi counts as 200, and 0 means that the file gave nothing usable.
int cvl_TiffPageResolution(double xres, double yres) {
  if (xres == yres && xres >= 98 && xres <= 102) return 200;
  // A value of 0 was not given: the other one stands alone.
  const double lower = xres <= 0 ? yres : yres <= 0 ? xres : std::min(xres, yres);
  // A file may hold any rational here: none, a negative or a huge one does not become an int as is.
  if (!(lower > 0)) return 0;
  // The cap comes before the cast because converting a double beyond int's range is undefined.
  // Adding 0.5 rounds to the nearest whole number.
  int r = static_cast<int>(std::min(lower, 65535.0) + 0.5);
  if (r >= 191 && r <= 199) r = 200;
  return r;
}

// ---- writer -----------------------------------------------------------------------------------

FaxTiffWriter::~FaxTiffWriter() {
  if (file_) std::fclose(file_);
}

int FaxTiffWriter::Open(const std::string& path, FaxTiffLayout layout) {
  if (file_) Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return CVL_ERR_OPEN;
  layout_ = layout;
  pages_ = 0;
  failed_ = false;
  // Offset 4 is the header's first-directory field, so the first AppendPage links its page there.
  lastNextField_ = 4;
  const std::uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  if (std::fwrite(header, 1, 8, file_) != 8) failed_ = true;
  return failed_ ? CVL_ERR_WRITE : CVL_OK;
}

// Appends directory, resolution values and data at the file's end and then patches the previous
// link. A page refused for its coding, size or empty data is turned down before anything is
// written.
int FaxTiffWriter::AppendPage(const FaxCodedPage& in, int pageIndex, int pageCount) {
  if (!file_) return CVL_ERR_WRITE;
  // Pages are written as one strip: strips coded apart are joined by re-coding first.
  FaxCodedPage joined;
  // Only coded strips need this; the rows of a bitmap's strips simply follow one another. The join
  // alters its argument, so it works on a copy.
  if (in.stripCount > 1 && (cvl_IsG3Coding(in.coding) || cvl_IsG4Coding(in.coding))) {
    joined = in;
    if (const int rc = cvl_JoinStrips(joined); rc != CVL_OK) return rc;
  }
  const FaxCodedPage& page = joined.stripCount ? joined : in;
  const unsigned c = page.coding;
  unsigned compression;
  if (cvl_IsG3Coding(c))
    compression = 3;
  else if (cvl_IsG4Coding(c))
    compression = 4;
  else if (cvl_IsBitmapCoding(c))
    compression = 1;
  else
    return CVL_ERR_NO_MATCH;
  // The default layout writes both sizes as SHORT, hence 65535 at most. Height 0 is allowed and
  // means unknown; the rows are then estimated below.
  if (page.width <= 0 || page.width > 0xFFFF || page.height < 0 || page.height > 0xFFFF)
    return CVL_ERR_NO_MATCH;
  if (page.data.empty()) return CVL_ERR_READ;  // an empty strip makes a file readers refuse

  // The last link patch left the position inside an earlier directory.
  if (std::fseek(file_, 0, SEEK_END) != 0) return CVL_ERR_WRITE;
  long dir = std::ftell(file_);
  if (dir & 1) {  // directories start on a word boundary
    if (std::fputc(0, file_) == EOF) return CVL_ERR_WRITE;
    ++dir;
  }
  const bool fine = c == 4 || c == 8;
  std::uint32_t xres, yres;
  if (cvl_IsG3Coding(c)) {
    xres = 200;
    yres = fine ? 200 : 100;
  } else {
    xres = yres = static_cast<std::uint32_t>(page.resolution > 0 ? page.resolution : 200);
    // A normal-resolution G4 or bitmap page keeps its rows' resolution; its columns are a fax
    // page's (a square 98 dpi page would read back as a fine one).
    if (cvl_IsNormalPage(c, page.resolution) || (cvl_IsBitmapCoding(c) && xres <= 100)) xres = 200;
  }
  // Without a height the page is taken as 1.42 times as long as wide, with half the rows at 100
  // lines per inch or fewer: 1728 columns give 2453 rows, or 1226.
  const std::uint32_t rows = page.height > 0
                                 ? static_cast<std::uint32_t>(page.height)
                                 : static_cast<std::uint32_t>(page.width * 1.42 / (yres <= 100 ? 2 : 1));
  // Uncompressed page bitmaps hold white as a set bit, so they say BlackIsZero.
  const std::uint32_t photometric = cvl_IsBitmapCoding(c) ? 1 : 0;
  const std::uint32_t fillOrder = cvl_IsReversedCoding(c) ? 2 : 1;
  const bool pn = layout_ == FaxTiffLayout::PageNumber;
  const unsigned n = pn ? 15 : 13;
  // The count, the entries and the next link take 6 + 12 * n bytes, so base + 6 and base + 14 are
  // the two rationals and base + 22 is the strip. A first page at 8 with 13 entries has them at
  // 170, 178 and 186.
  const std::uint32_t base = static_cast<std::uint32_t>(dir) + 12 * n;
  std::vector<TiffEntry> e;
  // TIFF wants the entries in ascending tag order, so a new one goes in at its place, and n above
  // changes with it.
  e.push_back({254, 4, 1, pn ? 2u : 0u});
  if (!pn) e.push_back({255, 3, 1, 1});
  e.push_back({256, static_cast<std::uint16_t>(pn ? 4 : 3), 1, static_cast<std::uint32_t>(page.width)});
  e.push_back({257, static_cast<std::uint16_t>(pn ? 4 : 3), 1, rows});
  e.push_back({258, 3, 1, 1});
  e.push_back({259, 3, 1, compression});
  e.push_back({262, 3, 1, photometric});
  if (!pn) e.push_back({263, 3, 1, 1});
  e.push_back({266, 3, 1, fillOrder});
  e.push_back({273, 4, 1, base + 22});
  if (pn) {
    e.push_back({274, 3, 1, 1});
    e.push_back({277, 3, 1, 1});
    e.push_back({278, 4, 1, rows});
  }
  e.push_back({279, 4, 1, static_cast<std::uint32_t>(page.data.size())});
  e.push_back({282, 5, 1, base + 6});
  e.push_back({283, 5, 1, base + 14});
  if (pn)  // PageNumber is two SHORTs: this page's index, then the page count
    e.push_back({297, 3, 2,
                 static_cast<std::uint32_t>(pageIndex & 0xFFFF) |
                     static_cast<std::uint32_t>(pageCount & 0xFFFF) << 16});
  if (e.size() != n) return CVL_ERR_LAYOUT;

  // The zero-filled vector also supplies the next-directory link, which stays 0 and ends the chain
  // until another page is appended.
  std::vector<std::uint8_t> block(2 + 12 * n + 4 + 16);
  win32::PutLe16(block.data(), static_cast<std::uint16_t>(n));
  for (unsigned k = 0; k < n; ++k) TiffPutEntry(block.data() + 2 + 12 * k, e[k]);
  std::uint8_t* r = block.data() + 2 + 12 * n + 4;
  win32::PutLe32(r, xres);
  win32::PutLe32(r + 4, 1);
  win32::PutLe32(r + 8, yres);
  win32::PutLe32(r + 12, 1);
  bool ok = std::fwrite(block.data(), 1, block.size(), file_) == block.size() &&
            (page.data.empty() ||
             std::fwrite(page.data.data(), 1, page.data.size(), file_) == page.data.size());
  // Link the previous directory (or the header) to this one.
  std::uint8_t link[4];
  win32::PutLe32(link, static_cast<std::uint32_t>(dir));
  // The link is written last, and only after directory and data went out, so a page whose writing
  // failed is not linked.
  ok = ok && std::fseek(file_, lastNextField_, SEEK_SET) == 0 && std::fwrite(link, 1, 4, file_) == 4;
  lastNextField_ = dir + 2 + 12 * static_cast<long>(n);
  if (!ok) {
    failed_ = true;
    return CVL_ERR_WRITE;
  }
  ++pages_;
  return CVL_OK;
}

// Buffered data may fail to reach the disk only at fclose, so the file counts as written only when
// this returns CVL_OK. A repeated call gives the same answer.
int FaxTiffWriter::Close() {
  if (!file_) return failed_ ? CVL_ERR_WRITE : CVL_OK;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return failed_ ? CVL_ERR_WRITE : CVL_OK;
}

// ---- reader -----------------------------------------------------------------------------------

std::uint16_t FaxTiffReader::U16(std::size_t at) const {
  // No bounds check is made here: the caller has to know that the bytes at this offset exist.
  return big_ ? win32::GetBe16(bytes_.data() + at) : win32::GetLe16(bytes_.data() + at);
}
std::uint32_t FaxTiffReader::U32(std::size_t at) const {
  return big_ ? win32::GetBe32(bytes_.data() + at) : win32::GetLe32(bytes_.data() + at);
}

int FaxTiffReader::Open(const std::string& path) { return cvl_OpenReaderOnFile(*this, path); }

int FaxTiffReader::OpenBytes(std::vector<std::uint8_t> bytes) {
  bytes_ = std::move(bytes);
  dirs_.clear();
  if (bytes_.size() < 8) return CVL_ERR_READ;
  if (bytes_[0] == 'I' && bytes_[1] == 'I')
    big_ = false;
  else if (bytes_[0] == 'M' && bytes_[1] == 'M')
    big_ = true;
  else
    return CVL_ERR_BAD_TIFF;
  if (U16(2) < 42) return CVL_ERR_BAD_TIFF;
  std::set<std::uint32_t> seen;
  for (std::uint32_t off = U32(4); off != 0;) {
    // A link back to a visited directory would otherwise loop forever.
    if (!seen.insert(off).second || dirs_.size() >= kTiffMaxPages) return CVL_ERR_BAD_TIFF;
    if (std::size_t(off) + 2 > bytes_.size()) return CVL_ERR_BAD_TIFF;
    const unsigned n = U16(off);
    if (n > kTiffMaxEntries || std::size_t(off) + 2 + 12 * std::size_t(n) + 4 > bytes_.size())
      return CVL_ERR_BAD_TIFF;
    // Only directories whose entries and next link lie inside the file get here, and ReadPage
    // relies on that.
    dirs_.push_back(off);
    off = U32(off + 2 + 12 * std::size_t(n));
  }
  return dirs_.empty() ? CVL_ERR_BAD_TIFF : CVL_OK;
}

// Collects the wanted tags, derives the coding, gathers the strips into page.data and brings
// unusual pages into the library's form. The caller's page is untouched until the coding is known.
int FaxTiffReader::ReadPage(int index, FaxCodedPage& page) const {
  if (index < 0 || index >= PageCount()) return CVL_ERR_READ;
  const std::uint32_t dir = dirs_[static_cast<std::size_t>(index)];
  const unsigned n = U16(dir);
  static constexpr unsigned kTypeSize[] = {0, 1, 1, 2, 4, 8};
  std::uint32_t width = 0, height = 0, compression = 1, fillOrder = 1, t4 = 0, rowsPerStrip = 0;
  std::uint32_t photometric = 0, resolutionUnit = 2;
  double xres = 0, yres = 0;
  std::vector<std::uint32_t> offsets, counts;
  bool haveHeight = false;
  for (unsigned k = 0; k < n; ++k) {
    const std::size_t at = dir + 2 + 12 * std::size_t(k);
    const std::uint16_t tag = U16(at);
    const std::uint16_t type = U16(at + 2);
    const std::uint32_t count = U32(at + 4);
    if (type < 1 || type > 5 || count == 0) continue;
    const std::size_t size = kTypeSize[type] * std::size_t(count);
    // This applies before the tag is looked at, so an oversized value of a tag that is not used
    // also fails the page.
    if (size > kTiffMaxValueBytes) return CVL_ERR_BAD_TIFF;
    std::size_t v = at + 8;
    if (size > 4) {
      v = U32(at + 8);
      if (v + size > bytes_.size()) return CVL_ERR_BAD_TIFF;
    }
    auto item = [&](std::uint32_t i) -> std::uint32_t {
      switch (type) {
        case 1: case 2: return bytes_[v + i];
        case 3: return U16(v + 2 * i);
        case 4: return U32(v + 4 * i);
        default: return 0;
      }
    };
    // A zero denominator gives 0, which cvl_TiffPageResolution takes as not given.
    auto rational = [&]() -> double {
      if (type != 5) return item(0);
      const std::uint32_t den = U32(v + 4);
      return den ? double(U32(v)) / den : 0.0;
    };
    switch (tag) {
      case 256: width = item(0); break;
      // The flag tells an explicit height of 0, which is refused, from a missing height, which is
      // accepted.
      case 257: height = item(0); haveHeight = true; break;
      case 259: compression = item(0); break;
      case 262: photometric = item(0); break;
      case 266: fillOrder = item(0); break;
      case 278: rowsPerStrip = item(0); break;
      case 282: xres = rational(); break;
      case 283: yres = rational(); break;
      case 292: t4 = item(0); break;
      case 296: resolutionUnit = item(0); break;
      case 273:
        offsets.clear();
        for (std::uint32_t i = 0; i < count; ++i) offsets.push_back(item(i));
        break;
      case 279:
        counts.clear();
        for (std::uint32_t i = 0; i < count; ++i) counts.push_back(item(i));
        break;
      default: break;
    }
  }
  if (offsets.empty() || counts.empty()) return CVL_ERR_BAD_TIFF;
  if (haveHeight && height == 0) return CVL_ERR_READ;  // a page without rows
  if (resolutionUnit == 3) {  // pixels per centimetre
    // 77 lines per centimetre become 195.58 per inch, which then counts as 200.
    xres *= 2.54;
    yres *= 2.54;
  } else if (resolutionUnit == 1) {
    // No unit: only the aspect is known. The width gives the resolution, and rows about half as
    // dense as columns make a normal-resolution page.
    const bool normal = xres > 0 && yres > 0 && yres * 1.5 < xres;
    xres = cvl_FaxResolutionForWidth(static_cast<int>(width));
    yres = normal ? xres / 2 : xres;
  }
  // G3 is normal below 103 lines per inch and fine from there on, with 0 for a missing value
  // counting as normal; the reversed bit order picks the second code of each pair.
  unsigned coding;
  const bool rev = fillOrder == 2;
  if (compression == 3)
    coding = yres < 103 ? (rev ? 2 : 1) : (rev ? 8 : 4);
  else if (compression == 4)
    coding = rev ? 32 : 16;
  else if (compression == 1)
    coding = 128;
  else
    return CVL_ERR_NO_MATCH;
  page = FaxCodedPage{};
  page.coding = static_cast<std::uint16_t>(coding);
  // An oversized value is cut to one above the limit: it fits the signed field and can still be
  // told as too large.
  page.width = static_cast<std::int32_t>(std::min<std::uint32_t>(width, CVL_FAX_MAX_WIDTH + 1));
  page.height = static_cast<std::int32_t>(std::min<std::uint32_t>(height, CVL_FAX_MAX_HEIGHT + 1));
  page.resolution = cvl_TiffPageResolution(xres, yres);
  page.rowsPerStrip = rowsPerStrip;
  page.stripCount = static_cast<std::uint32_t>(offsets.size());
  const std::size_t strips = std::min(offsets.size(), counts.size());
  for (std::size_t s = 0; s < strips; ++s) {
    const std::size_t off = offsets[s];
    if (off >= bytes_.size()) continue;  // a strip beyond the file reads as empty
    const std::size_t len = std::min<std::size_t>(counts[s], bytes_.size() - off);
    page.data.insert(page.data.end(), bytes_.begin() + off, bytes_.begin() + off + len);
  }
  if (page.data.empty()) return CVL_ERR_READ;
  // Pages leave here in the library's form: one-dimensional G3, and white as the set bit of a
  // bitmap (BlackIsZero) or the zero of coded data (WhiteIsZero).
  const bool twoD = compression == 3 && (t4 & 1);
  // A bitmap without the photometric tag has the initial 0 here and so counts as inverted.
  const bool inverted = compression == 1 ? photometric == 0 : photometric == 1;
  if (compression == 1) {
    // Bitmaps are held leftmost pixel in the high bit, white set, whatever the file's order.
    if (rev) cvl_ReverseBitsInPlace(page.data.data(), page.data.size());
    if (inverted)
      for (auto& b : page.data) b = static_cast<std::uint8_t>(~b);
  } else if (compression != 1 && (twoD || inverted)) {
    // Two-dimensional or inverted pages are decoded to a bitmap and coded again; other coded pages
    // keep their bytes.
    FaxPageBitmap bm;
    const unsigned source = compression == 4 ? coding : (rev ? 8 : 4);
    int rc = cvl_DecodeFaxPage(page.data.data(), page.data.size(), source, page.width,
                               page.height, bm, twoD ? unsigned{CVL_DECODE_G3_2D} : 0u,
                               page.stripCount > 1 ? static_cast<int>(rowsPerStrip) : 0);
    if (rc != CVL_OK) return rc;
    if (inverted)
      for (auto& b : bm.bits) b = static_cast<std::uint8_t>(~b);
    // G3 comes out in the normal bit order, whatever it had before, so only codes 1 and 4 occur.
    const unsigned target = compression == 4 ? coding : (yres < 103 ? 1 : 4);
    rc = cvl_EncodeFaxPage(bm, target, page.data);
    if (rc != CVL_OK) return rc;
    page.coding = static_cast<std::uint16_t>(target);
    page.rowsPerStrip = static_cast<std::uint32_t>(page.height);
    page.stripCount = 1;
  }
  return CVL_OK;
}

int tif_CountPages(const char* path, bool* bigEndian) {
  FaxTiffReader r;
  if (!path || r.Open(path) != CVL_OK) return 0;
  if (bigEndian) *bigEndian = r.BigEndian();
  return r.PageCount();
}
