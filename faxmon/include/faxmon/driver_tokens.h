// Writes the fax printer driver's token stream from page rasters (1 = black, most significant
// bit leftmost): what the CUPS filter does for Linux programs that print to fax.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace faxmon {

class DriverTokenWriter {
 public:
  // `g4` with 200, 240, 300 or 400, or G3 with 200 or 100 (any other value is refused: false).
  // Paper by its length in points: A5 up to 650, letter up to 800, else A4.
  bool BeginDocument(bool g4, int resolution, double paperLengthPoints);
  void BeginPage();
  // One raster line of `size` bytes; trailing white bytes are dropped, blank lines become a
  // cursor move, and bytes past the widest line a fax holds (432) are cut.
  void Line(const std::uint8_t* bytes, std::size_t size);
  void EndPage();
  void EndDocument();

  // The tokens written so far; Take() hands them over and starts empty.
  std::string Take();

 private:
  void FlushBlank();
  std::string out_;
  int resolution_ = 200;
  long blank_ = 0;
};

}  // namespace faxmon
