// Painting a fax page for the view: a 1728x2290 fine G4 page at 50 % turned by 90 degrees into a
// 32-bit bitmap through the page image object, from the coded data (decode, grey scaling,
// rotation, palette painting) and from the cached display copy, against ImageMagick scaling and
// turning the same page as PBM (`convert page.pbm -scale 50% -rotate 90 out.bmp`, a whole process,
// and net of `convert page.pbm out.bmp`, the same program reading and writing the page as it is).
// Seven rounds, each side once per round; prints the medians in milliseconds and the ratio of the
// medians (ours / peer; below 1 means we are faster).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "fax_test_page.h"
#include "fax_test_util.h"
#include "faxdoc/page_image.h"
#include "richcvl/g3_codec.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

constexpr int kWidth = 1728, kHeight = 2290;

template <class F>
double PaintSeconds(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PaintMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const FaxPageBitmap page = fax_test::MakeTestPage(kWidth, kHeight, 1);
  std::vector<std::uint8_t> g4;
  if (cvl_EncodeFaxPage(page, CVL_COD_G4, g4) != 0) return 1;
  const std::string dir = (std::filesystem::temp_directory_path() / ("fax-page-paint-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  fax_test::WriteFile(dir + "/page.pbm", fax_test::ToPbm(page));

  const win32::ScopedGetDC screen(nullptr);
  const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
  const win32::ScopedGdiObject target(CreateCompatibleBitmap(screen.get(), kHeight / 2 + 8, kWidth / 2 + 8));
  const win32::ScopedSelectObject with_target(memory.get(), target.get());

  CDrawBitmap image;
  std::vector<double> uncached, cached, peer, peerNet;
  for (int round = 0; round < 7; ++round) {
    uncached.push_back(PaintSeconds([&] {
      image.SetPageData({kWidth, kHeight}, CVL_COD_G4, 0, g4.data(), static_cast<UINT>(g4.size()), 196, 0, 1);
      int zoom = 50;
      image.Paint(memory.get(), zoom, 90);
    }));
    cached.push_back(PaintSeconds([&] {
      int zoom = 50;
      image.Paint(memory.get(), zoom, 90);
    }));
    const double whole = PaintSeconds([&] {
      if (std::system(("convert " + dir + "/page.pbm -scale 50% -rotate 90 " + dir + "/out.bmp").c_str()) != 0)
        std::exit(1);
    });
    const double plain = PaintSeconds([&] {
      if (std::system(("convert " + dir + "/page.pbm " + dir + "/plain.bmp").c_str()) != 0) std::exit(1);
    });
    peer.push_back(whole);
    peerNet.push_back(std::max(whole - plain, 1e-6));
  }
  std::filesystem::remove_all(dir);
  const double p = PaintMedian(peer), pn = PaintMedian(peerNet);
  std::printf("%dx%d fine G4 page, 50 %% turned by 90, 7 rounds; medians in ms\n", kWidth, kHeight);
  std::printf("%-34s %8s %8s %8s %8s\n", "path", "ours", "peer", "ratio", "net");
  std::printf("%-34s %8.2f %8.2f %8.2f %8.2f\n", "from coded data", PaintMedian(uncached) * 1000, p * 1000,
              PaintMedian(uncached) / p, PaintMedian(uncached) / pn);
  std::printf("%-34s %8.2f %8.2f %8.3f %8.3f\n", "from the cached display copy", PaintMedian(cached) * 1000,
              p * 1000, PaintMedian(cached) / p, PaintMedian(cached) / pn);
  std::printf("(peer net of reading and writing the page unchanged: %.2f ms)\n", pn * 1000);
  return 0;
}
