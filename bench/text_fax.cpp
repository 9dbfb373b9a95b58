// Plain text to a G4 TIFF fax through the conversion engine: pages per second for a 200-page
// text against netpbm (`pbmtext | pbmtog3`, one pipeline per page) and, where installed,
// Ghostscript's tiffg4 device on the same text as PostScript (enscript or paps); and the peak
// resident memory of a 20-, 200- and 2,000-page conversion, each in a fresh process (this program
// started again with --peak-rss, which reports its own high-water mark, VmHWM).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "richcvl/convert_graph.h"
#include "richcvl/convert_setup.h"
#include "richcvl/tiff_file.h"
#include "temp_root.h"

namespace {

constexpr int kLinesPerPage = 45;

std::string BenchPageText(int page) {
  std::string s;
  char line[128];
  for (int l = 0; l < kLinesPerPage; ++l) {
    std::snprintf(line, sizeof line,
                  "Line %02d of page %03d: the quick brown fox jumps over the lazy dog 0123456789\r\n",
                  l + 1, page + 1);
    s += line;
  }
  return s;
}

std::string BenchText(int pages) {
  std::string s;
  for (int p = 0; p < pages; ++p) {
    if (p) s += '\f';
    s += BenchPageText(p);
  }
  return s;
}

double BenchSeconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool BenchHave(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Converts the text file to TG4 in `dir`; the result's page count, or -1. `converted` runs
// between the conversion and the count (which reads the result whole).
int BenchConvert(const std::string& text, const std::string& dir, void (*converted)() = nullptr) {
  CVL_FILELIST results;
  std::vector<std::uint16_t> errors;
  const CVL_FILELIST sources = {cvl_MakeFileSpec(text.c_str(), "bench.txt", CVL_MSK_TXT)};
  const int rc = cvl_XConvert(sources, results, CVL_MSK_TG4, (dir + "/r%d.tmp").c_str(), nullptr, &errors);
  if (rc != 0 || results.size() != 1) {
    std::fprintf(stderr, "conversion failed: %d\n", rc);
    return -1;
  }
  if (converted) converted();
  const int pages = tif_CountPages(results[0].path, nullptr);
  std::remove(results[0].path);
  return pages;
}

// The high-water mark of this process's resident set (KiB), -1 when unknown.
long BenchOwnPeakRss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Peak resident set (KiB) of a fresh process that converts a text of `pages` pages.
long BenchPeakRss(const std::string& dir, int pages) {
  const std::string text = dir + "/rss" + std::to_string(pages) + ".txt";
  std::ofstream(text, std::ios::binary) << BenchText(pages);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string cmd = "'" + self + "' --peak-rss " + std::to_string(pages) + " '" + text + "' '" + dir + "'";
  std::FILE* child = popen(cmd.c_str(), "r");
  if (!child) return -1;
  long rss = -1;
  if (std::fscanf(child, "%ld", &rss) != 1) rss = -1;
  return pclose(child) == 0 ? rss : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--peak-rss") {
    static long peak = -1;  // taken before the check of the result, which reads it whole
    if (BenchConvert(argv[3], argv[4], [] { peak = BenchOwnPeakRss(); }) != std::atoi(argv[2])) return 1;
    std::printf("%ld\n", peak);
    return 0;
  }
  constexpr int kPages = 200;
  const bench::TempRoot root("veldra-bench-text-fax");
  const std::string& dir = root.path();
  const std::string text = dir + "/text.txt";
  std::ofstream(text, std::ios::binary) << BenchText(kPages);

  // Ours (one warm-up conversion loads the tables and fonts first).
  BenchConvert(text, dir);
  auto start = std::chrono::steady_clock::now();
  const int made = BenchConvert(text, dir);
  const double ours = BenchSeconds(start);
  std::printf("ours: %d pages in %.3f s = %.1f pages/s\n", made, ours, made / ours);

  // netpbm: one pbmtext | pbmtog3 pipeline per page.
  double netpbm = -1;
  if (BenchHave("pbmtext") && BenchHave("pbmtog3")) {
    for (int p = 0; p < kPages; ++p) {
      std::string page = BenchPageText(p);
      for (char& c : page)
        if (c == '\r') c = ' ';
      std::ofstream(dir + "/p" + std::to_string(p) + ".txt", std::ios::binary) << page;
    }
    start = std::chrono::steady_clock::now();
    for (int p = 0; p < kPages; ++p) {
      const std::string base = dir + "/p" + std::to_string(p);
      const std::string cmd = "pbmtext < " + base + ".txt 2>/dev/null | pbmtog3 > " + base + ".g3 2>/dev/null";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    }
    netpbm = BenchSeconds(start);
    std::printf("netpbm pbmtext | pbmtog3: %d pages in %.3f s = %.1f pages/s; ratio ours/peer time %.3f\n",
                kPages, netpbm, kPages / netpbm, ours / netpbm);
  } else {
    std::printf("netpbm: not installed (Debian package netpbm)\n");
  }

  // Ghostscript on the same text as PostScript.
  const char* writer = BenchHave("enscript") ? "enscript" : BenchHave("paps") ? "paps" : nullptr;
  if (writer && BenchHave("gs")) {
    const std::string ps = dir + "/text.ps";
    const std::string make = std::string(writer) == "enscript"
                                 ? "enscript -q -B -p " + ps + " " + text
                                 : "paps " + text + " > " + ps;
    if (std::system(make.c_str()) == 0) {
      start = std::chrono::steady_clock::now();
      const std::string cmd = "gs -q -dNOPAUSE -dBATCH -r204x196 -sDEVICE=tiffg4 -sOutputFile=" + dir +
                              "/gs.tif " + ps;
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
      const double gs = BenchSeconds(start);
      const int gsPages = tif_CountPages((dir + "/gs.tif").c_str(), nullptr);
      std::printf("ghostscript tiffg4 (%s): %d pages in %.3f s = %.1f pages/s; ratio ours/peer %.3f\n",
                  writer, gsPages, gs, gsPages / gs, (ours / made) / (gs / gsPages));
    }
  } else {
    std::printf("ghostscript tiffg4: not run (needs ghostscript and enscript or paps)\n");
  }

  const long rss20 = BenchPeakRss(dir, 20), rss200 = BenchPeakRss(dir, 200), rss2000 = BenchPeakRss(dir, 2000);
  std::printf("peak RSS, each in a fresh process: 20 pages %ld KiB, 200 pages %ld KiB, 2000 pages %ld KiB\n",
              rss20, rss200, rss2000);
  return 0;
}
