// The library's own fax page files (FG3 "FX", FG4 "F4"): a 54-byte header, a table of 200 page
// records of 56 bytes and the pages' coded data after it (11,254 bytes of header and table).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "richcvl/tiff_file.h"

inline constexpr std::uint16_t CVL_NFF_MAGIC_FG3 = 0x5846;
inline constexpr std::uint16_t CVL_NFF_MAGIC_FG4 = 0x3446;
inline constexpr int CVL_NFF_TABLE_PAGES = 200;
inline constexpr int CVL_NFF_MAX_WRITTEN = 198;
inline constexpr long CVL_NFF_DATA_START = 54 + 200 * 56;

// One page record as the file holds it.
struct NffPageRecord {
  std::uint16_t width = 0, height = 0;
  std::uint32_t offset = 0, length = 0;
};

class FaxNffWriter {
 public:
  FaxNffWriter() = default;
  FaxNffWriter(const FaxNffWriter&) = delete;
  FaxNffWriter& operator=(const FaxNffWriter&) = delete;
  ~FaxNffWriter();
  // Creates an FG3 (g4 false) or FG4 file; 9 when it cannot be created.
  int Open(const std::string& path, bool g4);
  // Appends a page: G3 codings 1, 2, 4, 8 into FG3, coding 32 into FG4 (the file's type follows
  // the first page). 80 for a page beyond the 198th, 14 for a coding the file cannot hold.
  int AppendPage(const FaxCodedPage& page);
  // Writes header and table and closes; 13 when a write failed.
  int Close();

 private:
  std::FILE* file_ = nullptr;
  bool g4_ = false;
  std::uint16_t type_ = 0;
  std::vector<NffPageRecord> records_;
  long end_ = CVL_NFF_DATA_START;
  bool failed_ = false;
};

class FaxNffReader {
 public:
  // 11 unreadable or short header/table, 12 wrong magic or page count above 200.
  int Open(const std::string& path);
  int OpenBytes(std::vector<std::uint8_t> bytes);
  int PageCount() const { return count_; }
  bool IsG4() const { return g4_; }
  int Resolution() const;
  // Page n from 0; 11 for an index beyond the pages or a record outside the file.
  int ReadPage(int index, FaxCodedPage& page) const;
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  NffPageRecord Record(int index) const;

 private:
  std::vector<std::uint8_t> bytes_;
  bool g4_ = false;
  std::uint16_t type_ = 0;
  int count_ = 0;
};

// Page count of an NFF file with the right magic, else 0.
int tif_CountNffPages(const char* path);
// The file's resolution (NFF rules, else the TIFF rule of its first page); 11 when unreadable.
int tif_GetResolution(const char* path, int* resolution);

// Writes the 54-byte header and the record table of an NFF file into `out` (11,254 bytes).
void cvl_NffPutHeader(std::uint8_t* out, bool g4, std::uint16_t type,
                      const std::vector<NffPageRecord>& records);
