// Multi-page fax TIFF files: the writer appends pages (directory, two resolution rationals, one
// strip) to a little-endian file; the reader follows the directories of either byte order with
// every offset and count checked against the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "richcvl/fax_page.h"

// One page's coded data as a fax file holds it.
struct FaxCodedPage {
  std::vector<std::uint8_t> data;
  std::uint16_t coding = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t resolution = 0;  // vertical dots per inch as the page's coding reads it
  std::uint32_t rowsPerStrip = 0;
  std::uint32_t stripCount = 0;
  std::int32_t bytesPerLine = 0;  // PCX pages: bytes of a coded row
};

// Directory layouts of the writer.
enum class FaxTiffLayout { Short, PageNumber };

class FaxTiffWriter {
 public:
  FaxTiffWriter() = default;
  FaxTiffWriter(const FaxTiffWriter&) = delete;
  FaxTiffWriter& operator=(const FaxTiffWriter&) = delete;
  ~FaxTiffWriter();

  // Creates the file and writes its header; 9 when it cannot be created, 13 on a short write.
  int Open(const std::string& path, FaxTiffLayout layout = FaxTiffLayout::Short);
  // Appends a page of codings 1, 2, 4, 8, 16, 32, 128 or 1024 (bitmaps: set bit white, rows of
  // Stride bytes). pageIndex/pageCount fill PageNumber in the page-number layout.
  int AppendPage(const FaxCodedPage& page, int pageIndex = 0, int pageCount = 0);
  // Closes the file; 13 when the last writes failed.
  int Close();
  int PageCount() const { return pages_; }

 private:
  std::FILE* file_ = nullptr;
  FaxTiffLayout layout_ = FaxTiffLayout::Short;
  long lastNextField_ = 4;  // where the link to the next directory goes
  int pages_ = 0;
  bool failed_ = false;
};

// Reads the pages of a TIFF file held in memory.
class FaxTiffReader {
 public:
  // 0, 11 (unreadable), 12 (bad header or directory chain).
  int Open(const std::string& path);
  int OpenBytes(std::vector<std::uint8_t> bytes);
  int PageCount() const { return static_cast<int>(dirs_.size()); }
  bool BigEndian() const { return big_; }
  // Page n from 0: coded data of all strips, coding, size, resolution. 11 for a bad index or an
  // empty strip, 12 for a directory without strips, 14 for a compression the fax coders do not
  // serve. Two-dimensional G3 pages are re-coded one-dimensionally.
  int ReadPage(int index, FaxCodedPage& page) const;

 private:
  std::uint16_t U16(std::size_t at) const;
  std::uint32_t U32(std::size_t at) const;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> dirs_;
  bool big_ = false;
};

// Number of directories of a TIFF file (0 on any error); bigEndian is set for an "MM" file.
int tif_CountPages(const char* path, bool* bigEndian);
// Page resolution rule shared by the TIFF readers: the smaller of the two, 191..199 as 200,
// equal values of 98..102 as 200. A value of 0 (not given) leaves the other one; none left gives
// 0, and more than 65535 counts as 65535.
int cvl_TiffPageResolution(double xres, double yres);
// Reads a whole file; false when it cannot be read or exceeds the limit.
bool cvl_ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out,
                       std::size_t limit = std::size_t(1) << 30);
// Opens a fax file reader on a file's bytes (11 when the file cannot be read).
template <class Reader>
int cvl_OpenReaderOnFile(Reader& reader, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!cvl_ReadWholeFile(path, bytes)) return 11;
  return reader.OpenBytes(std::move(bytes));
}
