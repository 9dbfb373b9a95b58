// A 1728x2300 one-bit fax page scaled to 50 % with HALFTONE into a 32-bpp bitmap, against cairo
// doing the same work in process: the page as a one-bit mask painted black at 50 % with cairo's
// GOOD filter (area averaging when shrinking) onto a white 32-bit surface. Seven rounds, each side
// once per round; prints the median times and the ratio ours / peer as median and range.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cairo_peer.h"
#include "win32/wingdi.h"
#include "win32/scoped_gdi.h"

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

double Ms(const std::function<void()>& f) {
  auto a = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

  win32::ScopedGdiObject target;  // goes after the DC it is selected into
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  BITMAPINFO out{};
  out.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth / 2, -kHeight / 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* outBits = nullptr;
  target.reset(CreateDIBSection(dc, &out, DIB_RGB_COLORS, &outBits, nullptr, 0));
  SelectObject(dc, target.get());
  SetStretchBltMode(dc, HALFTONE);
  BenchCairoMask mask(bits.data(), ((kWidth + 31) / 32) * 4, kWidth, kHeight);
  cairo_surface_t* peerTarget = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth / 2, kHeight / 2);
  auto peer = [&] {
    cairo_t* cr = cairo_create(peerTarget);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, 0.5, 0.5);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.surface);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_flush(peerTarget);
  };
  std::vector<double> ours, theirs, ratios;
  for (int round = 0; round < 7; ++round) {
    ours.push_back(Ms([&] {
      StretchDIBits(dc, 0, 0, kWidth / 2, kHeight / 2, 0, 0, kWidth, kHeight, bits.data(), info, DIB_RGB_COLORS,
                    SRCCOPY);
    }));
    theirs.push_back(Ms(peer));
    ratios.push_back(ours.back() / theirs.back());
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("fax page 1728x2300 1-bit -> 864x1150 32-bit, 50%% HALFTONE, 7 rounds\n");
  std::printf("ours %.2f ms | cairo A1 mask at 50%%, GOOD filter, in process %.2f ms | ratio ours/peer %.2f (%.2f-%.2f)\n",
              Median(ours), Median(theirs), Median(ratios), ratios.front(), ratios.back());
  cairo_surface_destroy(peerTarget);
  return 0;
}
