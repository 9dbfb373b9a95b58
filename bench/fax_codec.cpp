// Fax page coding against libtiff's G3/G4 codecs, and display kernels against netpbm, on the same
// 50-page fine-resolution (1728x2300) fax of text and graphics, in one run of five rounds, each
// side measured in every round. Prints pages per second of both sides (medians over the rounds)
// and the ratio of the time a page takes, ours / peer (below 1 means we are faster), as the median
// and the range over the rounds.
//
// Coding: both sides code the 50 pages into a multi-page TIFF file (libtiff through
// TIFFWriteEncodedStrip, called directly) and both decode every page of the same file, the one we
// wrote (libtiff through TIFFReadEncodedStrip), so that they do the same work on the same bytes.
// Kernels: the peer's time is the CPU time of `pamscale 0.5` / `pamscale 0.25` of each of the first
// 10 pages minus that of `pamtopnm` of the same pages, and of `pamflip -r90` minus `pamflip -null`
// (the same program reading and writing the page unturned), so that process start and file
// input/output are not counted against it. The 25 % reduction is also shown against our 50 %.
#include <sys/resource.h>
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
#include "temp_root.h"

namespace {

constexpr int kPages = 50, kWidth = 1728, kHeight = 2300;
constexpr int kPeerPages = 10;  // pages netpbm scales and turns, one process each
constexpr int kRounds = 5;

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
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(t); ++strip)
      TIFFReadEncodedStrip(t, strip, buf.data(), static_cast<tmsize_t>(buf.size()));
    sum += buf[buf.size() / 2];
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return sum;
}

// The CPU time (user and system) the children of cmd took, in milliseconds: unlike wall time it
// is not stretched by other processes on a loaded machine.
double BenchProcessMs(const std::string& cmd) {
  auto children = [] {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
  };
  const double before = children();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  return children() - before;
}

// Milliseconds of each round, ours and the peer's, for one operation.
struct BenchTimes {
  std::vector<double> ours, peer;
};

double BenchMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BenchRow(const char* what, const BenchTimes& t, int peerPages = kPages) {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < t.ours.size() && r < t.peer.size(); ++r)
    if (t.peer[r] > 0) ratios.push_back((t.ours[r] / kPages) / (t.peer[r] / peerPages));
  const double ours = kPages * 1000.0 / BenchMedian(t.ours);
  if (ratios.empty()) {  // the peer's operation was lost in the noise of its process start and I/O
    std::printf("%-24s %10.1f %10s %8s\n", what, ours, "n/a", "n/a");
    return;
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-24s %10.1f %10.1f %8.2f (%.2f-%.2f over %zu rounds)\n", what, ours,
              peerPages * 1000.0 / BenchMedian(t.peer), BenchMedian(ratios), ratios.front(), ratios.back(),
              ratios.size());
}

}  // namespace

int main() {
  TIFFSetWarningHandler(nullptr);
  const bench::TempRoot root("veldra-bench-fax-codec");
  const std::string& dir = root.path();
  std::vector<FaxPageBitmap> pages;
  std::vector<std::vector<std::uint8_t>> inverted;
  std::vector<std::string> pbm(kPeerPages);
  for (int i = 0; i < kPages; ++i) {
    pages.push_back(fax_test::MakeTestPage(kWidth, kHeight, static_cast<unsigned>(i + 1)));
    inverted.push_back(pages.back().bits);
    for (auto& b : inverted.back()) b = static_cast<std::uint8_t>(~b);
    if (i >= kPeerPages) continue;
    std::string& batch = pbm[static_cast<std::size_t>(i)];
    batch += "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
    batch.append(inverted.back().begin(), inverted.back().end());
  }
  std::printf("%d pages %dx%d; pages per second\n%-24s %10s %10s %8s\n", kPages, kWidth, kHeight,
              "operation", "ours", "peer", "ratio");

  const std::string ours = dir + "/ours.tif", theirs = dir + "/libtiff.tif";
  struct Codec {
    const char* name;
    unsigned coding, compression;
    BenchTimes encode, decode;
  } codecs[] = {{"G4", CVL_COD_G4, COMPRESSION_CCITTFAX4, {}, {}},
                {"G3", CVL_COD_G3_FINE, COMPRESSION_CCITTFAX3, {}, {}}};

  // Display kernels on DIB-style rows.
  const std::size_t stride = cvl_BitmapStride(kWidth, 1);
  std::vector<std::vector<std::uint8_t>> dibs;
  for (const auto& p : pages) {
    dibs.emplace_back(stride * kHeight, 0xFF);
    for (int y = 0; y < kHeight; ++y) std::memcpy(&dibs.back()[stride * y], p.Row(y), p.Stride());
  }
  const FaxGreyPlan plan = cvl_GreyScalePlan(kWidth, kHeight, 0.5, false);
  std::vector<std::uint8_t> grey(plan.stride * plan.height);
  const FaxGreyPlan quarterPlan = cvl_GreyScalePlan(kWidth, kHeight, 0.25, false);
  std::vector<std::uint8_t> quarterGrey(quarterPlan.stride * quarterPlan.height);
  std::vector<std::uint8_t> turned(cvl_BitmapStride(kHeight, 1) * kWidth);
  std::vector<std::string> pageFiles;
  for (std::size_t b = 0; b < pbm.size(); ++b) {
    const std::string name = dir + "/page" + std::to_string(b) + ".pbm";
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
      std::fwrite(pbm[b].data(), 1, pbm[b].size(), f);
      std::fclose(f);
    }
    pageFiles.push_back(name);
  }
  auto peer = [&](const std::string& tool) {
    std::string cmd;
    for (const auto& f : pageFiles) cmd += tool + " " + f + " > " + dir + "/out.pnm 2>/dev/null || exit 1; ";
    return BenchProcessMs(cmd);
  };
  BenchTimes scale, quarter, rotate;
  for (int round = 0; round < kRounds; ++round) {
    for (auto& c : codecs) {
      c.encode.ours.push_back(BenchMedianMs(1, [&] { fax_test::WriteFaxTiff(ours, pages, c.coding); }));
      c.encode.peer.push_back(
          BenchMedianMs(1, [&] { BenchWriteLibtiffPages(inverted, kWidth, kHeight, c.compression, theirs); }));
      c.decode.ours.push_back(BenchMedianMs(1, [&] { BenchOurDecode(ours); }));
      c.decode.peer.push_back(BenchMedianMs(1, [&] { BenchLibtiffDecode(ours); }));
    }
    scale.ours.push_back(BenchMedianMs(1, [&] {
      for (const auto& d : dibs) cvl_ScaleBitmap(d.data(), grey.data(), kWidth, kHeight, 2, 0.5, false);
    }));
    quarter.ours.push_back(BenchMedianMs(1, [&] {
      for (const auto& d : dibs) cvl_ScaleBitmap(d.data(), quarterGrey.data(), kWidth, kHeight, 2, 0.25, false);
    }));
    rotate.ours.push_back(BenchMedianMs(1, [&] {
      for (const auto& d : dibs) cvl_RotateBitmap(d.data(), turned.data(), kWidth, kHeight, 90, 1);
    }));
    const double base = peer("pamtopnm");
    scale.peer.push_back(peer("pamscale 0.5") - base);
    quarter.peer.push_back(peer("pamscale 0.25") - base);
    rotate.peer.push_back(peer("pamflip -r90") - peer("pamflip -null"));
  }
  for (const auto& c : codecs) {
    BenchRow((std::string(c.name) + " encode (libtiff)").c_str(), c.encode);
    BenchRow((std::string(c.name) + " decode (libtiff)").c_str(), c.decode);
  }
  BenchRow("grey 50% (pamscale)", scale, kPeerPages);
  BenchRow("grey 25% (pamscale)", quarter, kPeerPages);
  BenchRow("rotate 90 (pamflip)", rotate, kPeerPages);
  std::printf("grey 25%% / grey 50%% time: %.2f\n", BenchMedian(quarter.ours) / BenchMedian(scale.ours));
  return 0;
}
