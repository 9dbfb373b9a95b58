// Grey scaling of fax pages for the viewer's display: ScaleDibGrey at 50 % and 25 % of a
// 1728x2290 fine page, per page and per 20-page document, against cairo doing the same in process:
// the page as a one-bit mask drawn at 50 % or 25 % with the GOOD filter (area averaging) into an
// 8-bit surface. Seven rounds, each side once per round; prints pages per second of both sides
// (medians) and the ratio of the times (ours / peer; below 1 means we are faster) as the median and
// range over the rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cairo_peer.h"
#include "fax_test_page.h"
#include "faxview/dib.h"

namespace {

constexpr int kDocPages = 20, kWidth = 1728, kHeight = 2290;

template <class F>
double GreyDibSeconds(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double GreyDibScale(const std::vector<BYTE*>& pages, double factor) {
  return GreyDibSeconds([&] {
    for (BYTE* page : pages) {
      BYTE* out = nullptr;
      ScaleDibGrey(page, out, factor, FALSE);
      FreeDib(out);
    }
  });
}

double GreyDibCairo(const BenchCairoMask& mask, double factor) {
  return GreyDibSeconds([&] {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(kWidth * factor),
                                                         static_cast<int>(kHeight * factor));
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_scale(cr, factor, factor);
    cairo_set_source_surface(cr, mask.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
  });
}

double GreyDibMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::vector<BYTE*> pages;
  std::vector<BYTE> firstRows;
  for (int i = 0; i < kDocPages; ++i) {
    const FaxPageBitmap p = fax_test::MakeTestPage(kWidth, kHeight, static_cast<unsigned>(i + 1));
    std::vector<BYTE> rows(static_cast<size_t>(kWidth + 31) / 32 * 4 * kHeight, 0xFF);
    const size_t stride = rows.size() / kHeight;
    for (int y = 0; y < kHeight; ++y) std::memcpy(&rows[stride * y], p.Row(y), p.Stride());
    pages.push_back(CreateMonoDib(kWidth, kHeight, rows.data()));
    if (i == 0) firstRows = rows;
  }
  const BenchCairoMask mask(firstRows.data(), firstRows.size() / kHeight, kWidth, kHeight);
  std::printf("%dx%d pages, 7 rounds; pages per second\n%-28s %10s %10s %8s\n", kWidth, kHeight, "operation", "ours",
              "peer", "ratio");
  for (int percent : {50, 25}) {
    const double factor = percent / 100.0;
    std::vector<double> ours, peer, document, ratios;
    for (int round = 0; round < 7; ++round) {
      ours.push_back(GreyDibScale({pages[0]}, factor));
      peer.push_back(GreyDibCairo(mask, factor));
      document.push_back(GreyDibScale(pages, factor));
      ratios.push_back(ours.back() / peer.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-28s %10.1f %10.1f %8.2f (%.2f-%.2f)\n", (std::to_string(percent) + "% one page").c_str(),
                1 / GreyDibMedian(ours), 1 / GreyDibMedian(peer), GreyDibMedian(ratios), ratios.front(),
                ratios.back());
    std::printf("%-28s %10.1f %10s %8s  (%.1f ms a document)\n", (std::to_string(percent) + "% 20-page document").c_str(),
                kDocPages / GreyDibMedian(document), "", "", GreyDibMedian(document) * 1000);
  }
  for (BYTE* p : pages) FreeDib(p);
  return 0;
}
