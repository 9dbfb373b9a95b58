// Writing an annotated fax page back on a page change: a 20-page fine G4 TIFF opened in the fax
// page document, a filled black rectangle drawn on a page, then the change to the next page
// (objects rendered into the page, the page re-coded, the file rewritten, the next page
// decoded), against ImageMagick drawing the same rectangle on that page and rewriting the file
// with Group 4 (`convert in.tif ( -clone N -fill black -draw "rectangle ..." ) -swap N +delete
// -compress Group4 out.tif`, a whole process, and net of `convert in.tif -compress Group4
// out.tif`, the same program reading and writing the file unchanged). Seven rounds; prints the
// medians in milliseconds and the ratio of the medians (ours / peer; below 1 means we are faster).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "fax_test_page.h"
#include "faxdoc/fax_document.h"
#include "richcvl/g3_codec.h"
#include "richcvl/tiff_file.h"
#include "win32/utf.h"

namespace {

constexpr int kWidth = 1728, kHeight = 2290, kPages = 20;

template <class F>
double Seconds(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("fax-page-writeback-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string master = dir + "/master.tif";
  {
    FaxTiffWriter writer;
    if (writer.Open(master) != 0) return 1;
    for (int n = 0; n < kPages; ++n) {
      FaxCodedPage coded;
      coded.coding = CVL_COD_G4;
      coded.width = kWidth;
      coded.height = kHeight;
      coded.resolution = 196;
      if (cvl_EncodeFaxPage(fax_test::MakeTestPage(kWidth, kHeight, n + 1), CVL_COD_G4, coded.data) != 0) return 1;
      coded.rowsPerStrip = kHeight;
      coded.stripCount = 1;
      if (writer.AppendPage(coded) != 0) return 1;
    }
    if (writer.Close() != 0) return 1;
  }

  std::vector<double> ours, peer, peerNet;
  for (int round = 0; round < 7; ++round) {
    const int page = 3 + round;  // a page in the middle of the file
    const std::string file = dir + "/doc.tif";
    std::filesystem::copy_file(master, file, std::filesystem::copy_options::overwrite_existing);
    {
      CFaxDoc doc;
      doc.m_bAutoDelete = FALSE;
      if (!doc.OnOpenDocument(win32::Utf8ToUtf16(file).c_str()) || doc.pageCount != kPages) return 1;
      for (int i = 0; i < page; ++i) doc.GoNextPage();
      auto* box = new CDrawRect(RECT{100, 200, 300, 260});
      box->pen.lopnColor = box->brush.lbColor = 0;
      doc.AddObject(box);
      ours.push_back(Seconds([&] { doc.GoNextPage(); }));
      if (doc.currentPage != page + 1 || doc.IsModified()) return 1;
    }
    const std::string n = std::to_string(page);
    const double whole = Seconds([&] {
      const std::string command = "convert " + master + " \\( -clone " + n +
                                  " -fill black -draw 'rectangle 100,200 299,259' \\) -swap " + n +
                                  " +delete -compress Group4 " + dir + "/peer.tif";
      if (std::system(command.c_str()) != 0) std::exit(1);
    });
    const double plain = Seconds([&] {
      if (std::system(("convert " + master + " -compress Group4 " + dir + "/plain.tif").c_str()) != 0) std::exit(1);
    });
    peer.push_back(whole);
    peerNet.push_back(std::max(whole - plain, 1e-6));
  }
  std::filesystem::remove_all(dir);
  const double o = Median(ours), p = Median(peer), pn = Median(peerNet);
  std::printf("%d-page %dx%d fine G4 TIFF, rectangle on one page, 7 rounds; medians in ms\n", kPages, kWidth, kHeight);
  std::printf("%-34s %8s %8s %8s %8s\n", "path", "ours", "peer", "ratio", "net");
  std::printf("%-34s %8.2f %8.2f %8.3f %8.3f\n", "page write-back on a page change", o * 1000, p * 1000, o / p, o / pn);
  std::printf("(peer net of reading and rewriting the file unchanged: %.2f ms)\n", pn * 1000);
  return 0;
}
