// DCX files: a 4096-byte table (magic 987654321, the offsets of the pages, 0) and PCX pages, each
// a 128-byte PCX header followed by its run-length coded rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "richcvl/tiff_file.h"

inline constexpr std::uint32_t CVL_DCX_MAGIC = 987654321u;
inline constexpr int CVL_DCX_MAX_PAGES = 1022;  // the table keeps its closing 0

class FaxDcxWriter {
 public:
  FaxDcxWriter() = default;
  FaxDcxWriter(const FaxDcxWriter&) = delete;
  FaxDcxWriter& operator=(const FaxDcxWriter&) = delete;
  ~FaxDcxWriter();
  int Open(const std::string& path);
  // Appends a PCX page (codings 64, 512); 80 beyond the last table entry.
  int AppendPage(const FaxCodedPage& page);
  int Close();

 private:
  std::FILE* file_ = nullptr;
  std::vector<std::uint32_t> offsets_;
  bool failed_ = false;
};

class FaxDcxReader {
 public:
  // 11 unreadable, 70 wrong magic, 12 offsets out of order or outside the file.
  int Open(const std::string& path);
  int OpenBytes(std::vector<std::uint8_t> bytes);
  int PageCount() const { return static_cast<int>(offsets_.size()); }
  // The PCX data of page n (header dropped) with coding 64 or 512, size and resolution.
  int ReadPage(int index, FaxCodedPage& page) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> offsets_;
};

// Writes the 128-byte PCX header of a one-bit page.
void cvl_PcxPutHeader(std::uint8_t* h, int width, int height, int resolution);
