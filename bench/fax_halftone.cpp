// A 1728x2300 one-bit fax page scaled to 50 % with HALFTONE into a 32-bpp bitmap, against
// ImageMagick scaling the same page (as PBM) in the same run. Prints both times and the ratio.
// The peer's time is `convert page.pbm -scale 50% out.pgm` minus `convert page.pbm out.pgm`,
// so that process start and file input/output are not counted against it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "win32/wingdi.h"

namespace {

constexpr int kWidth = 1728, kHeight = 2300;

// A page of "text": rows of short black runs, as a scanned letter has.
std::vector<unsigned char> PageBits() {
  int stride = ((kWidth + 31) / 32) * 4;
  std::vector<unsigned char> bits(size_t(stride) * kHeight, 0xFF);
  unsigned seed = 12345;
  for (int y = 100; y < kHeight - 100; ++y) {
    if ((y / 24) % 2) continue;  // line spacing
    for (int x = 80; x < kWidth - 80; ++x) {
      seed = seed * 1103515245 + 12345;
      if ((seed >> 16) % 3 == 0) bits[size_t(y) * stride + x / 8] &= ~(0x80 >> (x % 8));
    }
  }
  return bits;
}

double MedianMs(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  std::vector<unsigned char> bits = PageBits();
  unsigned char infoBuf[sizeof(BITMAPINFOHEADER) + 8];
  auto* info = reinterpret_cast<BITMAPINFO*>(infoBuf);
  // Top-down so that the PBM written below has the same rows in the same order.
  info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
  info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
  reinterpret_cast<RGBQUAD*>(info->bmiColors)[1] = RGBQUAD{255, 255, 255, 0};

  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO out{};
  out.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth / 2, -kHeight / 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* outBits = nullptr;
  HBITMAP target = CreateDIBSection(dc, &out, DIB_RGB_COLORS, &outBits, nullptr, 0);
  SelectObject(dc, target);
  SetStretchBltMode(dc, HALFTONE);
  double ours = MedianMs(7, [&] {
    StretchDIBits(dc, 0, 0, kWidth / 2, kHeight / 2, 0, 0, kWidth, kHeight, bits.data(), info, DIB_RGB_COLORS,
                  SRCCOPY);
  });

  // The same page as a raw PBM (1 = black, rows padded to bytes).
  auto dir = std::filesystem::temp_directory_path();
  std::string pbm = (dir / "veldra-bench-page.pbm").string(), pgm = (dir / "veldra-bench-out.pgm").string();
  if (FILE* f = std::fopen(pbm.c_str(), "wb")) {
    std::fprintf(f, "P4\n%d %d\n", kWidth, kHeight);
    int stride = ((kWidth + 31) / 32) * 4;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth / 8; ++x) std::fputc(~bits[size_t(y) * stride + x] & 0xFF, f);
    std::fclose(f);
  }
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    std::printf("fax page 50%% HALFTONE: ours %.2f ms; peer missing (install imagemagick)\n", ours);
    return 1;
  }
  std::string scale = "convert '" + pbm + "' -scale 50% '" + pgm + "'";
  std::string copy = "convert '" + pbm + "' '" + pgm + "'";
  double withScale = MedianMs(7, [&] { (void)std::system(scale.c_str()); });
  double without = MedianMs(7, [&] { (void)std::system(copy.c_str()); });
  double peer = std::max(0.01, withScale - without);
  std::printf("fax page 1728x2300 1-bit -> 864x1150 32-bit, 50%% HALFTONE\n");
  std::printf("ours %.2f ms | peer (convert -scale 50%%, net of I/O) %.2f ms | ratio ours/peer %.2f\n", ours, peer,
              ours / peer);
  std::filesystem::remove(pbm);
  std::filesystem::remove(pgm);
  DeleteDC(dc);
  DeleteObject(target);
  return 0;
}
