// DCX fax files.
#include "richcvl/dcx_file.h"

#include <algorithm>
#include <cstring>

#include "cheapcvl/cvl_status.h"
#include "win32/byte_order.h"

// Writes and reads multi-page PCX containers: a 4096-byte table with the magic and little-endian
// page offsets, then the pages, each a 128-byte PCX header followed by its coded rows. The writer
// reserves the table in Open, gathers offsets in memory as AppendPage adds pages, and puts them
// into the table in Close, so the file lists no pages until then. The reader keeps the file's
// bytes in memory, checks the table when opening, and ReadPage cuts a page out and derives its
// coding from the header's resolution.
void cvl_PcxPutHeader(std::uint8_t* h, int width, int height, int resolution) {
  std::memset(h, 0, 128);
  h[0] = 10;
  h[1] = 3;
  h[2] = 1;
  h[3] = 1;
  // PCX stores the last column and row, not the size: a width of 1728 is written as 1727. The
  // first column and row stay 0 from the memset.
  win32::PutLe16(h + 8, static_cast<std::uint16_t>(width - 1));
  win32::PutLe16(h + 10, static_cast<std::uint16_t>(height - 1));
  int hd = 200, vd = 200;
  // A value of 98 to 101 marks a normal page, 200 across by 100 down. Higher values apply both
  // ways, and 97 or less leaves 200 by 200.
  if (resolution >= 98 && resolution <= 101)
    vd = 100;
  else if (resolution > 97)
    hd = vd = resolution;
  win32::PutLe16(h + 12, static_cast<std::uint16_t>(hd));
  win32::PutLe16(h + 14, static_cast<std::uint16_t>(vd));
  h[65] = 1;
  win32::PutLe16(h + 66, static_cast<std::uint16_t>((width + 7) / 8));
}

// The result of Close is lost here, so a caller that must know of write errors has to call Close
// itself.
FaxDcxWriter::~FaxDcxWriter() {
  if (file_) Close();
}

int FaxDcxWriter::Open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb+");
  if (!file_) return CVL_ERR_OPEN;
  offsets_.clear();
  failed_ = false;
  // Reserves the table's room so that the first page starts at offset 4096; Close overwrites these
  // zeros.
  std::vector<std::uint8_t> table(4096, 0);
  win32::PutLe32(table.data(), CVL_DCX_MAGIC);
  if (std::fwrite(table.data(), 1, table.size(), file_) != table.size()) failed_ = true;
  return failed_ ? CVL_ERR_WRITE : CVL_OK;
}

int FaxDcxWriter::AppendPage(const FaxCodedPage& page) {
  if (!file_) return CVL_ERR_WRITE;
  if (!cvl_IsPcxCoding(page.coding)) return CVL_ERR_NO_MATCH;
  // Close puts entry n at 4 + 4 * n inside 4096 bytes, so this limit must never exceed 1023.
  if (static_cast<int>(offsets_.size()) >= CVL_DCX_MAX_PAGES) return CVL_ERR_TOO_MANY_PAGES;
  if (page.width <= 0 || page.width > 0xFFFF || page.height <= 0 || page.height > 0xFFFF)
    return CVL_ERR_NO_MATCH;
  if (std::fseek(file_, 0, SEEK_END) != 0) return CVL_ERR_WRITE;
  const long at = std::ftell(file_);
  std::uint8_t h[128];
  // A normal page is stored as 100 and others as 200 or more, which is how ReadPage tells the two
  // codings apart again.
  cvl_PcxPutHeader(h, page.width, page.height,
                   page.coding == CVL_COD_PCX_NORMAL ? 100 : std::max(page.resolution, 200));
  if (std::fwrite(h, 1, 128, file_) != 128 ||
      std::fwrite(page.data.data(), 1, page.data.size(), file_) != page.data.size()) {
    // The offset is not recorded, so the table never lists the broken page, and Close still
    // reports the failure.
    failed_ = true;
    return CVL_ERR_WRITE;
  }
  offsets_.push_back(static_cast<std::uint32_t>(at));
  return CVL_OK;
}

int FaxDcxWriter::Close() {
  // A repeated call does nothing more than return the saved result.
  if (!file_) return failed_ ? CVL_ERR_WRITE : CVL_OK;
  std::vector<std::uint8_t> table(4096, 0);
  win32::PutLe32(table.data(), CVL_DCX_MAGIC);
  for (std::size_t n = 0; n < offsets_.size(); ++n) win32::PutLe32(table.data() + 4 + 4 * n, offsets_[n]);
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(table.data(), 1, table.size(), file_) != table.size())
    failed_ = true;
  // Buffered data may reach the disk only now, so a failing fclose counts as a write error.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return failed_ ? CVL_ERR_WRITE : CVL_OK;
}

int FaxDcxReader::Open(const std::string& path) { return cvl_OpenReaderOnFile(*this, path); }

int FaxDcxReader::OpenBytes(std::vector<std::uint8_t> bytes) {
  bytes_ = std::move(bytes);
  offsets_.clear();
  if (bytes_.size() < 8) return CVL_ERR_READ;
  if (win32::GetLe32(bytes_.data()) != CVL_DCX_MAGIC) return CVL_ERR_BAD_DCX;
  // A file shorter than the full table is scanned as far as it goes; a zero entry ends the list
  // earlier.
  const std::size_t tableEnd = std::min<std::size_t>(4096, bytes_.size());
  for (std::size_t at = 4; at + 4 <= tableEnd; at += 4) {
    const std::uint32_t off = win32::GetLe32(bytes_.data() + at);
    if (off == 0) break;
    // Pages lie after the table, one after another, each with room for its header.
    const std::uint32_t prev = offsets_.empty() ? 0 : offsets_.back();
    if (off < 8 || off <= prev || std::size_t(off) + 128 > bytes_.size()) return CVL_ERR_BAD_TIFF;
    offsets_.push_back(off);
  }
  return CVL_OK;
}

int FaxDcxReader::ReadPage(int index, FaxCodedPage& page) const {
  if (index < 0 || index >= PageCount()) return CVL_ERR_READ;
  const std::size_t off = offsets_[static_cast<std::size_t>(index)];
  const std::size_t end = index + 1 < PageCount() ? offsets_[static_cast<std::size_t>(index) + 1]
                                                  : bytes_.size();
  const std::uint8_t* h = bytes_.data() + off;
  // Takes single-plane pages with one bit per pixel. The caller's page is untouched until the
  // header checks have passed.
  if (h[0] != 10 || h[3] != 1 || h[65] != 1) return CVL_ERR_NO_MATCH;
  const int xmin = win32::GetLe16(h + 4), ymin = win32::GetLe16(h + 6);
  const int xmax = win32::GetLe16(h + 8), ymax = win32::GetLe16(h + 10);
  if (xmax < xmin || ymax < ymin) return CVL_ERR_READ;
  page = FaxCodedPage{};
  page.width = xmax - xmin + 1;
  page.height = ymax - ymin + 1;
  // Dots per inch: 0 (as the text renderer writes) reads as 200; values that are no fax
  // resolution (other writers put the image size there) give the default of the page's width.
  auto dpi = [&](int v) {
    if (v == 0) return 200;
    if ((v >= 98 && v <= 101) || v == 200 || v == 240 || v == 300 || v == 400) return v;
    return cvl_FaxResolutionForWidth(page.width);
  };
  // The width must be set before this, because dpi falls back on it for odd values.
  const int hd = dpi(win32::GetLe16(h + 12)), vd = dpi(win32::GetLe16(h + 14));
  // The smaller direction decides: 200 by 100 gives 100 and so a normal page, 300 by 300 gives a
  // page of 300.
  const int res = std::min(hd, vd);
  if (res > 101) {
    page.coding = CVL_COD_PCX;
    page.resolution = res;
  } else if (res >= 98) {
    page.coding = CVL_COD_PCX_NORMAL;
    page.resolution = 100;
  } else {
    page.coding = CVL_COD_PCX;
    page.resolution = 200;
  }
  page.bytesPerLine = win32::GetLe16(h + 66);
  page.rowsPerStrip = static_cast<std::uint32_t>(page.height);
  page.stripCount = 1;
  page.data.assign(bytes_.begin() + static_cast<long>(off) + 128, bytes_.begin() + static_cast<long>(end));
  return CVL_OK;
}
