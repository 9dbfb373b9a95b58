// NFF fax page files.
#include "richcvl/nff_file.h"

#include <algorithm>
#include <cstring>

#include "cheapcvl/cvl_status.h"
#include "win32/byte_order.h"

namespace {

// Answers 0 for a coding that has no type, which AppendPage turns into CVL_ERR_NO_MATCH. The table
// kCoding in ReadPage is the inverse and must change with this one: coding 4 is stored as type 3,
// and kCoding[3] gives 4 again.
std::uint16_t NffG3Type(unsigned coding) {
  switch (coding) {
    case 1: return 2;
    case 4: return 3;
    case 2: return 4;
    case 8: return 5;
    default: return 0;
  }
}

// High byte 1..4: 200, 240, 300, 400 dpi, the widths 1728, 2074, 2592 and 3456 going with them.
std::uint16_t NffG4Type(int width, int resolution) {
  int hi = resolution >= 400 ? 4 : resolution >= 300 ? 3 : resolution >= 240 ? 2 : 1;
  // The width decides only when the page has no positive resolution. Resolution 0 with width 2592
  // gives hi 3 and so type 0x0300.
  if (resolution <= 0) hi = width >= 3456 ? 4 : width >= 2592 ? 3 : width >= 2074 ? 2 : 1;
  return static_cast<std::uint16_t>(hi << 8);
}

// The width that a stored 0 stands for. AppendPage and ReadPage both rely on it, so a changed
// value here alters how existing files are read.
int NffDefaultWidth(bool g4, std::uint16_t type) {
  if (!g4) return 1728;
  switch (type >> 8) {
    case 2: return 2074;
    case 3: return 2592;
    case 4: return 3456;
    default: return 1728;
  }
}

}  // namespace

// Builds the whole header in memory. The caller must provide CVL_NFF_DATA_START bytes at out, all
// of which are cleared first.
void cvl_NffPutHeader(std::uint8_t* out, bool g4, std::uint16_t type,
                      const std::vector<NffPageRecord>& records) {
  std::memset(out, 0, CVL_NFF_DATA_START);
  win32::PutLe16(out, g4 ? CVL_NFF_MAGIC_FG4 : CVL_NFF_MAGIC_FG3);
  win32::PutLe16(out + 2, 200);
  win32::PutLe16(out + 4, type);
  out[6] = 1;
  win32::PutLe16(out + 8, static_cast<std::uint16_t>(records.size()));
  for (std::size_t n = 0; n < records.size() && n < CVL_NFF_TABLE_PAGES; ++n) {
    // The table starts at byte 54 with 56 bytes per page, so the entry of page index 2 starts at
    // 54 + 112 = 166.
    std::uint8_t* r = out + 54 + 56 * n;
    win32::PutLe16(r, records[n].width);
    win32::PutLe16(r + 2, records[n].height);
    win32::PutLe32(r + 6, records[n].offset);
    win32::PutLe32(r + 10, records[n].length);
  }
  // The two values go to bytes 102 and 106, inside the first entry, even when there are no records
  // yet.
  if (g4) {
    win32::PutLe32(out + 54 + 48, 9240);
    win32::PutLe32(out + 54 + 52, 13200);
  }
}

// The result of Close is lost here, so a caller who needs to know of a failed write must call
// Close itself.
FaxNffWriter::~FaxNffWriter() {
  if (file_) Close();
}

// Writes a header without pages to reserve its room. Close writes the real one over it once type
// and records are known.
int FaxNffWriter::Open(const std::string& path, bool g4) {
  file_ = std::fopen(path.c_str(), "wb+");
  if (!file_) return CVL_ERR_OPEN;
  g4_ = g4;
  type_ = 0;
  records_.clear();
  end_ = CVL_NFF_DATA_START;
  failed_ = false;
  std::vector<std::uint8_t> head(CVL_NFF_DATA_START);
  cvl_NffPutHeader(head.data(), g4_, 0, records_);
  if (std::fwrite(head.data(), 1, head.size(), file_) != head.size()) failed_ = true;
  return failed_ ? CVL_ERR_WRITE : CVL_OK;
}

int FaxNffWriter::AppendPage(const FaxCodedPage& page) {
  if (!file_) return CVL_ERR_WRITE;
  if (static_cast<int>(records_.size()) >= CVL_NFF_MAX_WRITTEN) return CVL_ERR_TOO_MANY_PAGES;
  std::uint16_t type;
  if (g4_) {
    if (page.coding != CVL_COD_G4_REV) return CVL_ERR_NO_MATCH;
    type = NffG4Type(page.width, page.resolution);
  } else {
    type = NffG3Type(page.coding);
    if (!type) return CVL_ERR_NO_MATCH;
  }
  // The header has one type word for the whole file, and the first page sets it.
  if (records_.empty()) type_ = type;
  if (page.width <= 0 || page.width > 0xFFFF || page.height < 0 || page.height > 0xFFFF)
    return CVL_ERR_NO_MATCH;
  NffPageRecord r;
  // A width equal to the type's default is stored as 0. In a G4 file of type 0x0200, 2074 becomes
  // 0 while 1728 is stored as it is.
  r.width = static_cast<std::uint16_t>(page.width == NffDefaultWidth(g4_, type_) ? 0 : page.width);
  r.height = static_cast<std::uint16_t>(page.height);
  r.offset = static_cast<std::uint32_t>(end_);
  r.length = static_cast<std::uint32_t>(page.data.size());
  // end_ moves only after a complete write, so a page that follows a failed one is written over
  // the partial bytes. The failure still shows in the result of Close.
  if (std::fseek(file_, end_, SEEK_SET) != 0 ||
      std::fwrite(page.data.data(), 1, page.data.size(), file_) != page.data.size()) {
    failed_ = true;
    return CVL_ERR_WRITE;
  }
  end_ += static_cast<long>(page.data.size());
  records_.push_back(r);
  return CVL_OK;
}

int FaxNffWriter::Close() {
  if (!file_) return failed_ ? CVL_ERR_WRITE : CVL_OK;
  std::vector<std::uint8_t> head(CVL_NFF_DATA_START);
  cvl_NffPutHeader(head.data(), g4_, type_, records_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(head.data(), 1, head.size(), file_) != head.size())
    failed_ = true;
  // Buffered data may reach the disk only in fclose, so its result counts as a write result.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return failed_ ? CVL_ERR_WRITE : CVL_OK;
}

int FaxNffReader::Open(const std::string& path) { return cvl_OpenReaderOnFile(*this, path); }

int FaxNffReader::OpenBytes(std::vector<std::uint8_t> bytes) {
  bytes_ = std::move(bytes);
  // The count is cleared before the checks, so ReadPage refuses every index after a failed open.
  // The bytes stay available to tif_GetResolution.
  count_ = 0;
  if (bytes_.size() < static_cast<std::size_t>(CVL_NFF_DATA_START)) return CVL_ERR_READ;
  const std::uint16_t magic = win32::GetLe16(bytes_.data());
  if (magic != CVL_NFF_MAGIC_FG3 && magic != CVL_NFF_MAGIC_FG4) return CVL_ERR_BAD_TIFF;
  g4_ = magic == CVL_NFF_MAGIC_FG4;
  type_ = win32::GetLe16(bytes_.data() + 4);
  const int count = win32::GetLe16(bytes_.data() + 8);
  if (count > CVL_NFF_TABLE_PAGES) return CVL_ERR_BAD_TIFF;
  count_ = count;
  return CVL_OK;
}

int FaxNffReader::Resolution() const {
  if (!g4_) return (type_ == 2 || type_ == 4) ? 100 : 200;
  switch (type_ >> 8) {
    case 2: return 240;
    case 3: return 300;
    case 4: return 400;
    default: return 200;
  }
}

// The index is not checked here. ReadPage checks it first, and cvl_SplitNffFile passes only pages
// that the selection parser has accepted.
NffPageRecord FaxNffReader::Record(int index) const {
  const std::uint8_t* r = bytes_.data() + 54 + 56 * static_cast<std::size_t>(index);
  NffPageRecord rec;
  rec.width = win32::GetLe16(r);
  rec.height = win32::GetLe16(r + 2);
  rec.offset = win32::GetLe32(r + 6);
  rec.length = win32::GetLe32(r + 10);
  return rec;
}

int FaxNffReader::ReadPage(int index, FaxCodedPage& page) const {
  if (index < 0 || index >= count_) return CVL_ERR_READ;
  const NffPageRecord rec = Record(index);
  // The offset is compared before it is subtracted, so the unsigned difference cannot wrap around.
  // An entry of length 0 counts as unreadable.
  if (rec.offset < CVL_NFF_DATA_START || rec.offset > bytes_.size() ||
      rec.length > bytes_.size() - rec.offset || rec.length == 0)
    return CVL_ERR_READ;
  page = FaxCodedPage{};
  if (g4_) {
    page.coding = CVL_COD_G4_REV;
  } else {
    static constexpr std::uint16_t kCoding[] = {0, 0, 1, 4, 2, 8};
    page.coding = type_ >= 2 && type_ <= 5 ? kCoding[type_] : std::uint16_t{CVL_COD_G3_FINE};
  }
  page.width = rec.width ? rec.width : NffDefaultWidth(g4_, type_);
  page.height = rec.height;
  page.resolution = Resolution();
  page.rowsPerStrip = rec.height;
  page.stripCount = 1;
  page.data.assign(bytes_.begin() + rec.offset, bytes_.begin() + rec.offset + rec.length);
  return CVL_OK;
}

// A null path and a file that cannot be opened as NFF both give 0, the same answer as a file with
// no pages.
int tif_CountNffPages(const char* path) {
  FaxNffReader r;
  if (!path || r.Open(path) != CVL_OK) return 0;
  return r.PageCount();
}

int tif_GetResolution(const char* path, int* resolution) {
  if (!path || !resolution) return CVL_ERR_READ;
  FaxNffReader n;
  const int rc = n.Open(path);
  if (rc == CVL_OK) {
    *resolution = n.Resolution();
    return CVL_OK;
  }
  // The file is tried as NFF first and then as TIFF. One that begins with 'F' but is too short for
  // the NFF header is refused without the TIFF attempt.
  if (rc == CVL_ERR_READ && n.Bytes().size() >= 2 && (n.Bytes()[0] == 'F')) return CVL_ERR_READ;
  FaxTiffReader t;
  FaxCodedPage p;
  if (t.Open(path) != CVL_OK || t.ReadPage(0, p) != CVL_OK) return CVL_ERR_READ;
  *resolution = p.resolution;
  return CVL_OK;
}
