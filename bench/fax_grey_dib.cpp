// Grey scaling of fax pages for the viewer's display: ScaleDibGrey at 50 % and 25 % of a
// 1728x2290 fine page, per page and per 20-page document, against ImageMagick reducing the same
// pages (as PBM) to grey with `-filter box -resize`. Prints pages per second of both sides and
// the ratio of the times (ours / peer; below 1 means we are faster). The peer's time is its process with the
// resize minus the same process without it (both reading the page, turning it grey and writing to
// `null:`), so that start and file input are not counted against it. Each time is the median of
// five runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fax_test_page.h"
#include "faxview/dib.h"

namespace {

constexpr int kDocPages = 20, kWidth = 1728, kHeight = 2290;

template <class F>
double GreyDibMedianSeconds(F f) {
  std::vector<double> t;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

double GreyDibSeconds(const std::vector<BYTE*>& pages, double factor) {
  return GreyDibMedianSeconds([&] {
    for (BYTE* page : pages) {
      BYTE* out = nullptr;
      ScaleDibGrey(page, out, factor, FALSE);
      FreeDib(out);
    }
  });
}

double GreyDibProcessSeconds(const std::string& command) {
  return GreyDibMedianSeconds([&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  });
}

}  // namespace

int main() {
  const std::string dir = (std::filesystem::temp_directory_path() / "fax_grey_dib_bench").string();
  std::filesystem::create_directories(dir);
  std::vector<BYTE*> pages;
  for (int i = 0; i < kDocPages; ++i) {
    const FaxPageBitmap p = fax_test::MakeTestPage(kWidth, kHeight, static_cast<unsigned>(i + 1));
    std::vector<BYTE> rows(static_cast<size_t>(kWidth + 31) / 32 * 4 * kHeight, 0xFF);
    const size_t stride = rows.size() / kHeight;
    for (int y = 0; y < kHeight; ++y) std::memcpy(&rows[stride * y], p.Row(y), p.Stride());
    pages.push_back(CreateMonoDib(kWidth, kHeight, rows.data()));
    if (i == 0) {  // the peer's page: PBM keeps 1 for black
      std::string pbm = "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
      for (int y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < p.Stride(); ++x) pbm += static_cast<char>(~p.Row(y)[x]);
      if (std::FILE* f = std::fopen((dir + "/page.pbm").c_str(), "wb")) {
        std::fwrite(pbm.data(), 1, pbm.size(), f);
        std::fclose(f);
      }
    }
  }
  std::printf("%dx%d pages; pages per second\n%-28s %10s %10s %8s\n", kWidth, kHeight, "operation", "ours", "peer",
              "ratio");
  const std::string page = dir + "/page.pbm";
  const double base = GreyDibProcessSeconds("convert " + page + " -colorspace Gray null:");
  for (int percent : {50, 25}) {
    const double factor = percent / 100.0;
    const double onePage = GreyDibSeconds({pages[0]}, factor);
    const double document = GreyDibSeconds(pages, factor);
    const double peer = GreyDibProcessSeconds("convert " + page + " -filter box -resize " + std::to_string(percent) +
                                              "% -colorspace Gray null:") - base;
    const double peerRate = peer > 0 ? 1 / peer : 0;
    std::printf("%-28s %10.1f %10.1f %8.4f\n", (std::to_string(percent) + "% one page").c_str(), 1 / onePage, peerRate,
                peerRate > 0 ? peerRate * onePage : 0.0);
    std::printf("%-28s %10.1f %10s %8s  (%.1f ms a document)\n", (std::to_string(percent) + "% 20-page document").c_str(),
                kDocPages / document, "", "", document * 1000);
  }
  for (BYTE* p : pages) FreeDib(p);
  std::filesystem::remove_all(dir);
  return 0;
}
