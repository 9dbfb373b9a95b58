// The driver token writer (see driver_tokens.h).
#include "faxmon/driver_tokens.h"

#include <algorithm>
#include <cstdio>

namespace faxmon {

// Builds the token text that DriverStream parses, collecting it in out_ until Take hands it over.
// BeginDocument puts the paper size before the resolution, since the parser fixes the page length
// on the resolution token. Line counts blank rows in blank_, and FlushBlank turns them into cursor
// moves before the next row with black in it.
bool DriverTokenWriter::BeginDocument(bool g4, int resolution, double paperLengthPoints) {
  const bool ok = g4 ? (resolution == 200 || resolution == 240 || resolution == 300 || resolution == 400)
                     : (resolution == 200 || resolution == 100);
  if (!ok) return false;
  resolution_ = resolution;
  out_ += "PAPERSIZE_";
  out_ += paperLengthPoints <= 650 ? "A5" : paperLengthPoints <= 800 ? "LE" : "A4";
  out_ += "PORTRAIT__";
  char token[32];
  std::snprintf(token, sizeof token, "%s%03d", g4 ? "FG4_RESOLU" : "FG3_RESOLU", resolution);
  out_ += token;
  return true;
}

void DriverTokenWriter::BeginPage() {
  blank_ = 0;
  out_ += "BEGINPAGE_";
}

void DriverTokenWriter::FlushBlank() {
  // One line is 1200 / resolution units of 1/1200 inch; a move holds at most 99999 units.
  const long unit = 1200 / resolution_;
  while (blank_ > 0) {
    long lines = std::min(blank_, 99999 / unit);
    char token[32];
    std::snprintf(token, sizeof token, "CURSORDOWN%05ld", lines * unit);
    out_ += token;
    blank_ -= lines;
  }
}

void DriverTokenWriter::Line(const std::uint8_t* bytes, std::size_t size) {
  if (size > 432) size = 432;
  while (size > 0 && bytes[size - 1] == 0) --size;
  if (size == 0) {
    ++blank_;
    return;
  }
  // The pending move must come before the row, or the row would land too high.
  FlushBlank();
  char head[32];
  std::snprintf(head, sizeof head, "SEND_BLOCK%03zu", size);
  out_ += head;
  out_.append(reinterpret_cast<const char*>(bytes), size);
}

void DriverTokenWriter::EndPage() {
  blank_ = 0;  // white at the end of a page is the page's own padding
  out_ += "ENDPAGE___";
}

void DriverTokenWriter::EndDocument() { out_ += "ENDDOC____"; }

std::string DriverTokenWriter::Take() {
  std::string s;
  s.swap(out_);
  return s;
}

}  // namespace faxmon
