// Plain text to a G4 TIFF fax through the conversion engine: a 200-page text against
// Ghostscript's own text printer (gslp.ps, which needs no other tool) writing the same text to
// its tiffg4 device on 1728 x 2304 pages at 200 dpi in an 11-point sans font, each run timed on
// wall and CPU time (the child's for Ghostscript), five rounds in turn; and the peak resident
// memory of a 20-, 200- and 2,000-page conversion, each in a fresh process (this program started
// again with --peak-rss, which reports its own high-water mark, VmHWM). --output <file> writes
// the 200-page result to file (to compare the coded bytes of two builds).
#include <sys/resource.h>
#include <time.h>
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

double BenchOwnCpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double BenchChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

bool BenchHave(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Ghostscript's gslp.ps, found through gs's own library search path.
std::string BenchGslp() {
  std::FILE* p = popen("gs -q -dNODISPLAY -dBATCH -dNOSAFER -c '(gslp.ps) findlibfile { pop = } { pop } ifelse quit' "
                       "2>/dev/null", "r");
  if (!p) return {};
  char path[4096] = {};
  const bool got = std::fgets(path, sizeof path, p) != nullptr;
  pclose(p);
  std::string s = got ? path : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Converts the text file to TG4 in `dir`; the result's page count, or -1. `converted` runs
// between the conversion and the count (which reads the result whole).
int BenchConvert(const std::string& text, const std::string& dir, void (*converted)() = nullptr,
                 const char* keep = nullptr) {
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
  if (keep) std::filesystem::copy_file(results[0].path, keep, std::filesystem::copy_options::overwrite_existing);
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
  if (argc == 3 && std::string(argv[1]) == "--output") return BenchConvert(text, dir, nullptr, argv[2]) == kPages ? 0 : 1;

  // Ghostscript reads the same text with plain line ends (it would show a carriage return).
  const std::string gslp = BenchHave("gs") ? BenchGslp() : std::string();
  const std::string plain = dir + "/plain.txt";
  {
    std::string t = BenchText(kPages);
    std::string out;
    for (char c : t)
      if (c != '\r') out += c;
    std::ofstream(plain, std::ios::binary) << out;
  }
  const std::string gsCmd = "gs -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read='" + dir +
                            "/' -sDEVICE=tiffg4 -r200 -dDEVICEWIDTHPOINTS=622 -dDEVICEHEIGHTPOINTS=829 "
                            "-dFIXEDMEDIA -sOutputFile='" + dir + "/gs.tif' -- '" + gslp + "' -B -fHelvetica11 '" +
                            plain + "' >/dev/null 2>&1";
  if (gslp.empty()) std::printf("ghostscript: not run (needs the Debian package ghostscript)\n");

  BenchConvert(text, dir);  // one warm-up conversion loads the tables and fonts first
  double oursWall = 0, oursCpu = 0, gsWall = 0, gsCpu = 0;
  int made = 0, gsPages = 0;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    double cpu = BenchOwnCpu();
    made = BenchConvert(text, dir);
    const double w = BenchSeconds(start), c = BenchOwnCpu() - cpu;
    double gw = 0, gc = 0;
    if (!gslp.empty()) {
      start = std::chrono::steady_clock::now();
      cpu = BenchChildrenCpu();
      if (std::system(gsCmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", gsCmd.c_str());
      gw = BenchSeconds(start);
      gc = BenchChildrenCpu() - cpu;
      gsPages = tif_CountPages((dir + "/gs.tif").c_str(), nullptr);
    }
    std::printf("round %d: ours %d pages %.3f s wall %.3f s cpu; ghostscript %d pages %.3f s wall %.3f s cpu\n",
                round + 1, made, w, c, gsPages, gw, gc);
    oursWall += w, oursCpu += c, gsWall += gw, gsCpu += gc;
  }
  std::printf("ours: %d pages in %.3f s (cpu %.3f s) = %.1f pages/s\n", made, oursWall / kRounds,
              oursCpu / kRounds, made / (oursWall / kRounds));
  if (!gslp.empty() && gsPages > 0)
    std::printf("ghostscript gslp.ps tiffg4: %d pages in %.3f s (cpu %.3f s) = %.1f pages/s; ratio ours/peer a page: "
                "cpu %.3f, wall %.3f\n",
                gsPages, gsWall / kRounds, gsCpu / kRounds, gsPages / (gsWall / kRounds),
                (oursCpu / made) / (gsCpu / gsPages), (oursWall / made) / (gsWall / gsPages));

  const long rss20 = BenchPeakRss(dir, 20), rss200 = BenchPeakRss(dir, 200), rss2000 = BenchPeakRss(dir, 2000);
  std::printf("peak RSS, each in a fresh process: 20 pages %ld KiB, 200 pages %ld KiB, 2000 pages %ld KiB\n",
              rss20, rss200, rss2000);
  return 0;
}
