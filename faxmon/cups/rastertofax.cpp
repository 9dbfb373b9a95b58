// CUPS filter of the fax queue: CUPS raster (1-bit black, from the queue's PPD) in, the fax
// printer driver's token stream out, for the zbfax backend to code into a fax file.
//   rastertofax job user title copies options [file]
// The PPD's resolution choice sets cupsCompression (3 G3, 4 G4) and the vertical resolution.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "faxmon/driver_tokens.h"

namespace {

bool WriteAll(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(1, s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job user title copies options [file]\n", argv[0]);
    return 1;
  }
  int fd = argc == 7 ? open(argv[6], O_RDONLY) : 0;
  if (fd < 0) {
    std::perror("ERROR: rastertofax");
    return 1;
  }
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (!ras) {
    std::fprintf(stderr, "ERROR: rastertofax: not a CUPS raster stream\n");
    return 1;
  }
  faxmon::DriverTokenWriter tokens;
  cups_page_header2_t h;
  int pages = 0;
  std::vector<unsigned char> line;
  while (cupsRasterReadHeader2(ras, &h)) {
    if (h.cupsBitsPerPixel != 1 || h.cupsBytesPerLine == 0) {
      std::fprintf(stderr, "ERROR: rastertofax: page %d is not 1-bit raster\n", pages + 1);
      cupsRasterClose(ras);
      return 1;
    }
    if (pages == 0 &&
        !tokens.BeginDocument(h.cupsCompression == 4, int(h.HWResolution[1]), double(h.PageSize[1]))) {
      std::fprintf(stderr, "ERROR: rastertofax: resolution %ux%u is not a fax resolution\n", h.HWResolution[0],
                   h.HWResolution[1]);
      cupsRasterClose(ras);
      return 1;
    }
    ++pages;
    std::fprintf(stderr, "PAGE: %d 1\n", pages);
    tokens.BeginPage();
    line.resize(h.cupsBytesPerLine);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      if (cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) break;
      // cupsColorSpace K: 1 = black, as the tokens want; W (white = 1) is inverted.
      if (h.cupsColorSpace == CUPS_CSPACE_W)
        for (auto& b : line) b = static_cast<unsigned char>(~b);
      tokens.Line(line.data(), line.size());
    }
    tokens.EndPage();
    if (!WriteAll(tokens.Take())) return 1;
  }
  cupsRasterClose(ras);
  if (pages == 0) {
    std::fprintf(stderr, "ERROR: rastertofax: no pages\n");
    return 1;
  }
  tokens.EndDocument();
  return WriteAll(tokens.Take()) ? 0 : 1;
}
