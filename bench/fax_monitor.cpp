// The fax monitor's coding path against libtiff: 50 fine-resolution pages of text-like raster
// turned into the driver's token stream, then parsed and coded into a TIFF (G3 and G4) in memory,
// against libtiff compressing the same bitmaps with TIFFWriteEncodedStrip into a file. Also the
// parser fed 1-16-byte pieces. Prints pages per second of both sides and the ratio of their times
// (ours / peer; below 1 means we are faster).
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fax_test_page.h"
#include "faxmon/driver_stream.h"
#include "faxmon/driver_tokens.h"
#include "libtiff_pages.h"
#include "temp_root.h"

namespace {

constexpr int kPages = 50, kWidth = 1728, kHeight = 2200;

double FmMedianMs(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

std::size_t FmCode(const std::string& stream, std::size_t minChunk, std::size_t maxChunk) {
  faxmon::DriverStream ds;
  faxmon::MemorySink sink;
  ds.StartJob(faxmon::OutputFormat::Tiff, &sink);
  std::mt19937 rnd(7);
  const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
  for (std::size_t pos = 0; pos < stream.size();) {
    std::size_t n = std::min(stream.size() - pos, minChunk + rnd() % (maxChunk - minChunk + 1));
    ds.Write(p + pos, n);
    pos += n;
  }
  ds.EndJob();
  return sink.bytes.size();
}

void FmRow(const char* what, double oursMs, double peerMs) {
  const double ours = kPages * 1000.0 / oursMs;
  if (peerMs <= 0) {
    std::printf("%-30s %10.1f %10s %8s\n", what, ours, "-", "-");
    return;
  }
  const double peer = kPages * 1000.0 / peerMs;
  std::printf("%-30s %10.1f %10.1f %8.2f\n", what, ours, peer, oursMs / peerMs);
}

}  // namespace

int main() {
  TIFFSetWarningHandler(nullptr);
  const bench::TempRoot root("veldra-bench-fax-monitor");
  const std::string& dir = root.path();
  std::vector<std::vector<std::uint8_t>> black;  // 1 = black rows of kWidth / 8 bytes
  std::string g3, g4;
  for (bool useG4 : {false, true}) {
    faxmon::DriverTokenWriter w;
    w.BeginDocument(useG4, 200, 842);
    for (int i = 0; i < kPages; ++i) {
      FaxPageBitmap page = fax_test::MakeTestPage(kWidth, kHeight, static_cast<unsigned>(i + 1));
      std::vector<std::uint8_t> rows;
      w.BeginPage();
      for (int y = 0; y < kHeight; ++y) {
        std::vector<std::uint8_t> row(page.Row(y), page.Row(y) + kWidth / 8);
        for (auto& b : row) b = static_cast<std::uint8_t>(~b);
        w.Line(row.data(), row.size());
        rows.insert(rows.end(), row.begin(), row.end());
      }
      w.EndPage();
      if (!useG4) black.push_back(std::move(rows));
    }
    w.EndDocument();
    (useG4 ? g4 : g3) = w.Take();
  }
  std::printf("%-30s %10s %10s %8s\n", "50 fine pages", "ours p/s", "libtiff", "ratio");
  const std::string peerPath = dir + "/peer.tif";
  FmRow("token stream to G3 TIFF", FmMedianMs(3, [&] { FmCode(g3, 65536, 65536); }),
        FmMedianMs(3, [&] { BenchWriteLibtiffPages(black, kWidth, kHeight, COMPRESSION_CCITTFAX3, peerPath); }));
  FmRow("token stream to G4 TIFF", FmMedianMs(3, [&] { FmCode(g4, 65536, 65536); }),
        FmMedianMs(3, [&] { BenchWriteLibtiffPages(black, kWidth, kHeight, COMPRESSION_CCITTFAX4, peerPath); }));
  FmRow("G4, fed in 1-16-byte pieces", FmMedianMs(3, [&] { FmCode(g4, 1, 16); }), 0);
  return 0;
}
