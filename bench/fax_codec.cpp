// Fax page coding against libtiff's G3/G4 codecs, and display kernels against ImageMagick, on the
// same 50-page fine-resolution (1728x2300) fax of text and graphics, in one run. Prints pages per
// second of both sides and their ratio (ours / peer; above 1 means we are faster).
//
// Coding: both sides code the 50 pages into a multi-page TIFF file and decode every page of one
// back from the file (libtiff through TIFFWriteEncodedStrip / TIFFReadEncodedStrip, called
// directly). Kernels: the peer's time is `convert pages.pbm -scale 50% out.pgm` (or `-rotate 90`)
// minus `convert pages.pbm out.pgm`, so that process start and file input/output are not counted
// against it; ImageMagick's memory limits let one process take 5 pages, and it runs on the first 10
// pages only (seconds a page), its pages per second counted on those.
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fax_test_page.h"
#include "libtiff_pages.h"
#include "richcvl/fax_kernels.h"
#include "richcvl/g3_codec.h"
#include "richcvl/tiff_file.h"

namespace {

constexpr int kPages = 50, kWidth = 1728, kHeight = 2300;
constexpr int kPeerBatch = 5;   // pages per ImageMagick process (its memory limits)
constexpr int kPeerPages = 10;  // pages ImageMagick scales and turns (each page costs it seconds)

double BenchMedianMs(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

std::size_t BenchOurDecode(const std::string& path) {
  FaxTiffReader r;
  r.Open(path);
  std::size_t sum = 0;
  for (int i = 0; i < r.PageCount(); ++i) {
    FaxCodedPage c;
    r.ReadPage(i, c);
    FaxPageBitmap b;
    cvl_DecodeFaxPage(c.data.data(), c.data.size(), c.coding, c.width, c.height, b);
    sum += b.bits[b.bits.size() / 2];
  }
  return sum;
}

std::size_t BenchLibtiffDecode(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(kWidth / 8) * kHeight);
  std::size_t sum = 0;
  do {
    TIFFReadEncodedStrip(t, 0, buf.data(), static_cast<tmsize_t>(buf.size()));
    sum += buf[buf.size() / 2];
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return sum;
}

double BenchProcessMs(const std::string& cmd) {
  return BenchMedianMs(1, [&] {
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  });
}

void BenchRow(const char* what, double oursMs, double peerMs, int peerPages = kPages) {
  if (peerMs <= 0) {  // the peer's operation was lost in the noise of its process start and I/O
    std::printf("%-24s %10.1f %10s %8s\n", what, kPages * 1000.0 / oursMs, "n/a", "n/a");
    return;
  }
  const double ours = kPages * 1000.0 / oursMs, peer = peerPages * 1000.0 / peerMs;
  std::printf("%-24s %10.1f %10.1f %8.2f\n", what, ours, peer, ours / peer);
}

}  // namespace

int main() {
  TIFFSetWarningHandler(nullptr);
  const std::string dir = (std::filesystem::temp_directory_path() / "fax_codec_bench").string();
  std::filesystem::create_directories(dir);
  std::vector<FaxPageBitmap> pages;
  std::vector<std::vector<std::uint8_t>> inverted;
  std::vector<std::string> pbm(kPeerPages / kPeerBatch);
  for (int i = 0; i < kPages; ++i) {
    pages.push_back(fax_test::MakeTestPage(kWidth, kHeight, static_cast<unsigned>(i + 1)));
    inverted.push_back(pages.back().bits);
    for (auto& b : inverted.back()) b = static_cast<std::uint8_t>(~b);
    if (i >= kPeerPages) continue;
    std::string& batch = pbm[static_cast<std::size_t>(i / kPeerBatch)];
    batch += "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
    batch.append(inverted.back().begin(), inverted.back().end());
  }
  std::printf("%d pages %dx%d; pages per second\n%-24s %10s %10s %8s\n", kPages, kWidth, kHeight,
              "operation", "ours", "peer", "ratio");

  const std::string ours = dir + "/ours.tif", theirs = dir + "/libtiff.tif";
  struct { const char* name; unsigned coding, compression; } codecs[] = {
      {"G4", CVL_COD_G4, COMPRESSION_CCITTFAX4}, {"G3", CVL_COD_G3_FINE, COMPRESSION_CCITTFAX3}};
  for (const auto& c : codecs) {
    const double encOurs = BenchMedianMs(3, [&] { fax_test::WriteFaxTiff(ours, pages, c.coding); });
    const double encPeer =
        BenchMedianMs(3, [&] { BenchWriteLibtiffPages(inverted, kWidth, kHeight, c.compression, theirs); });
    const double decOurs = BenchMedianMs(3, [&] { BenchOurDecode(ours); });
    const double decPeer = BenchMedianMs(3, [&] { BenchLibtiffDecode(theirs); });
    BenchRow((std::string(c.name) + " encode (libtiff)").c_str(), encOurs, encPeer);
    BenchRow((std::string(c.name) + " decode (libtiff)").c_str(), decOurs, decPeer);
  }

  // Display kernels on DIB-style rows.
  const std::size_t stride = cvl_BitmapStride(kWidth, 1);
  std::vector<std::vector<std::uint8_t>> dibs;
  for (const auto& p : pages) {
    dibs.emplace_back(stride * kHeight, 0xFF);
    for (int y = 0; y < kHeight; ++y) std::memcpy(&dibs.back()[stride * y], p.Row(y), p.Stride());
  }
  const FaxGreyPlan plan = cvl_GreyScalePlan(kWidth, kHeight, 0.5, false);
  std::vector<std::uint8_t> grey(plan.stride * plan.height);
  std::vector<std::uint8_t> turned(cvl_BitmapStride(kHeight, 1) * kWidth);
  const double scaleOurs = BenchMedianMs(3, [&] {
    for (const auto& d : dibs) cvl_ScaleBitmap(d.data(), grey.data(), kWidth, kHeight, 2, 0.5, false);
  });
  const double rotateOurs = BenchMedianMs(3, [&] {
    for (const auto& d : dibs) cvl_RotateBitmap(d.data(), turned.data(), kWidth, kHeight, 90, 1);
  });
  std::string batches;
  for (std::size_t b = 0; b < pbm.size(); ++b) {
    const std::string name = dir + "/pages" + std::to_string(b) + ".pbm";
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
      std::fwrite(pbm[b].data(), 1, pbm[b].size(), f);
      std::fclose(f);
    }
    batches += (b ? " " : "") + name;
  }
  auto peer = [&](const std::string& op, const char* ext) {
    return BenchProcessMs("for f in " + batches + "; do convert $f " + op + " " + dir + "/out%d." + ext +
                          " || exit 1; done");
  };
  const double base = peer("", "pbm");
  const double scalePeer = peer("-scale 50%", "pgm") - base;
  const double rotatePeer = peer("-rotate 90", "pbm") - base;
  BenchRow("grey 50% (ImageMagick)", scaleOurs, scalePeer, kPeerPages);
  BenchRow("rotate 90 (ImageMagick)", rotateOurs, rotatePeer, kPeerPages);
  std::printf("ImageMagick whole processes for %d pages: read+write %.0f ms, scale %.0f ms, rotate %.0f ms\n",
              kPeerPages, base, scalePeer + base, rotatePeer + base);
  std::filesystem::remove_all(dir);
  return 0;
}
