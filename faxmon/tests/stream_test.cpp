// The driver token stream coded into FAX and TIFF files, judged by libtiff's tools and Pillow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

#include "faxmon/driver_stream.h"
#include "testing/run_command.h"

namespace faxmon {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string("/usr/bin/python3 ") + VELDRA_SOURCE_DIR + "/faxmon/tests/faxtool.py";

class StreamDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "faxmon-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Run(const std::string& args) {
    auto [rc, out] = testing_support::RunCommand(kTool + " " + args + " 2>&1");
    EXPECT_EQ(rc, 0) << args << "\n" << out;
    return out;
  }

  std::string Save(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return (dir / name).string();
  }

  fs::path dir;
};

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Codes a stream in pieces of random sizes between 1 and maxChunk bytes.
std::vector<std::uint8_t> Code(const std::vector<std::uint8_t>& stream, OutputFormat format, std::size_t maxChunk,
                               unsigned seed, DriverStream* reuse = nullptr) {
  DriverStream own;
  DriverStream& ds = reuse ? *reuse : own;
  MemorySink sink;
  ds.StartJob(format, &sink);
  std::mt19937 rnd(seed);
  std::size_t pos = 0;
  while (pos < stream.size()) {
    std::size_t n = std::min<std::size_t>(stream.size() - pos, 1 + rnd() % maxChunk);
    EXPECT_TRUE(ds.Write(stream.data() + pos, n));
    EXPECT_LE(ds.carryOver(), 1011u);
    pos += n;
  }
  EXPECT_TRUE(ds.EndJob());
  return sink.bytes;
}

struct ModeCase {
  const char* mode;
  const char* paper;
  long maxLines;
};

// Every resolution into both formats, fed in chunks of 1 byte to 64 KB: the pixels come back.
TEST_F(StreamDir, PagesOfEveryResolutionDecodeToTheirPixelsInBothFormats) {
  const ModeCase cases[] = {
      {"g3_200", "A4", 14028 / 6 - 66},  {"g3_100", "LE", 13200 / 12 - 33}, {"g3_150", "A5", 9924 / 12 - 33},
      {"g4_200", "A4", 14028 / 6 - 66},  {"g4_240", "LE", 13200 / 5 - 80},  {"g4_300", "A4", 14028 / 4 - 100},
      {"g4_400", "A5", 9924 / 3 - 132},
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::path pages = dir / c.mode;
    fs::create_directories(pages);
    Run(std::string("gen ") + pages.string() + " " + c.mode + " 2 " + std::to_string(seed) + " " + c.paper);
    auto stream = ReadAll(pages / "stream.bin");
    auto whole = Code(stream, OutputFormat::Tiff, stream.size(), seed);
    auto tiny = Code(stream, OutputFormat::Tiff, 16, seed + 1);
    auto big = Code(stream, OutputFormat::Tiff, 65536, seed + 2);
    EXPECT_EQ(tiny, whole);
    EXPECT_EQ(big, whole);
    Run("tiff " + Save(whole, std::string(c.mode) + ".tif") + " " + pages.string() + " " + std::to_string(c.maxLines));
    auto fax = Code(stream, OutputFormat::Fax, 4096, seed + 3);
    Run("fax " + Save(fax, std::string(c.mode) + ".fax") + " " + pages.string() + " " + std::to_string(c.maxLines));
    ++seed;
  }
}

// Row positions and page lengths as the tokens set them.
TEST_F(StreamDir, CursorMovesAndPageLengthsFollowTheResolution) {
  const std::string black = "SEND_BLOCK001\xff";
  struct Case {
    std::string stream;
    std::string info;  // width height first-black-row per page
  } cases[] = {
      {"FG3_RESOLU200BEGINPAGE_CURSORDOWN00600" + black + "ENDPAGE___ENDDOC____", "1728 2272 100\n"},
      {"FG3_RESOLU150BEGINPAGE_CURSORDOWN00600" + black + "ENDPAGE___ENDDOC____", "1728 1136 50\n"},
      // A cursor move past the end of the page stops at its last line.
      {"PAPERSIZE_A5FG3_RESOLU100BEGINPAGE_CURSORDOWN99999" + black + "ENDPAGE___ENDDOC____", "1728 795 794\n"},
      // Lines beyond the maximum are kept.
      {"PAPERSIZE_A5FG3_RESOLU100BEGINPAGE_CURSORDOWN09516" + black + black + black + "ENDPAGE___ENDDOC____",
       "1728 796 793\n"},
      // Data before a page and after the document: the page begins itself; the rest is dropped.
      {"FG4_RESOLU400" + black + "ENDPAGE___ENDDOC____" + black + "ENDPAGE___", "3456 4544 0\n"},
      // Garbage, a bad digit and an unknown resolution are skipped byte by byte; a second
      // resolution token changes nothing.
      {"xxFG3_RESOLU200junkFG4_RESOLU999BEGINPAGE_CURSORDOWN0x600FG3_RESOLU100CURSORDOWN00006" + black +
           "ENDPAGE___ENDDOC____",
       "1728 2272 1\n"},
      // A page left open at the end of the document is ended; one begun twice keeps both.
      {"FG3_RESOLU200BEGINPAGE_" + black + "BEGINPAGE_CURSORDOWN00006" + black + "ENDDOC____",
       "1728 2272 0\n1728 2272 1\n"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(k);
    auto tiff = Code(Bytes(c.stream), OutputFormat::Tiff, 7, unsigned(k));
    EXPECT_EQ(Run("info " + Save(tiff, "c" + std::to_string(k++) + ".tif")), c.info);
  }
}

TEST_F(StreamDir, AFaxFileCodes197PagesOf200AndNothingPastItsTable) {
  std::string page = "BEGINPAGE_SEND_BLOCK002\xf0\x0f" "ENDPAGE___";
  std::string stream = "FG3_RESOLU100";
  for (int i = 0; i < 200; ++i) stream += page;
  // A later resolution token lifts the stop for a page: pages up to the table's end are coded, no
  // further.
  std::string more = stream;
  for (int i = 0; i < 10; ++i) more += "FG3_RESOLU100" + page;
  for (const auto& [s, pages] : {std::pair{stream + "ENDDOC____", 197}, std::pair{more + "ENDDOC____", 200}}) {
    DriverStream ds;
    auto fax = Code(Bytes(s), OutputFormat::Fax, 999, 5, &ds);
    EXPECT_EQ(ds.pagesCoded(), pages);
    ASSERT_GT(fax.size(), kFaxDataStart);
    EXPECT_EQ(fax[8] | fax[9] << 8, pages);
    // Every coded page's entry points into the data; entries after the last stay zero.
    for (int e = 0; e < int(kFaxEntries); ++e) {
      const std::uint8_t* entry = fax.data() + kFaxHeaderSize + e * kFaxEntrySize;
      bool zero = std::all_of(entry, entry + kFaxEntrySize, [](std::uint8_t b) { return b == 0; });
      EXPECT_EQ(zero, e >= pages) << e;
    }
  }
}

TEST_F(StreamDir, UnpairedEndPageAndAbortAreReportedAndStopCleanly) {
  DriverStream ds;
  MemorySink sink;
  ds.StartJob(OutputFormat::Fax, &sink);
  auto s = Bytes("FG3_RESOLU200ENDPAGE___BEGINPAGE_SEND_BLOCK001\x80");
  EXPECT_TRUE(ds.Write(s.data(), s.size()));
  EXPECT_TRUE(ds.pageMismatch());
  auto rest = Bytes("ABORT_____BEGINPAGE_ENDPAGE___");
  EXPECT_TRUE(ds.Write(rest.data(), rest.size()));
  EXPECT_TRUE(ds.EndJob());
  EXPECT_EQ(ds.pagesCoded(), 0);
  EXPECT_FALSE(ds.stopped());
  // The next job starts clean and keeps the paper size of the last one.
  ds.StartJob(OutputFormat::Tiff, &sink);
  EXPECT_FALSE(ds.pageMismatch());
}

// A sink that refuses writes after a number of bytes.
class FullSink : public MemorySink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  bool Append(const std::uint8_t* d, std::size_t n) override {
    if (bytes.size() + n > room_) return false;
    return MemorySink::Append(d, n);
  }

 private:
  std::size_t room_;
};

TEST_F(StreamDir, AWriteFailureFailsTheCallWithItsEvent) {
  std::vector<std::uint32_t> events;
  DriverStream ds({nullptr, [&](std::uint32_t id) { events.push_back(id); }});
  FullSink sink(kFaxDataStart + 10);
  ds.StartJob(OutputFormat::Fax, &sink);
  std::string s = "FG3_RESOLU200BEGINPAGE_";
  for (int i = 0; i < 50; ++i) s += "SEND_BLOCK004\xaa\x55\xaa\x55";
  s += "ENDPAGE___ENDDOC____";
  auto b = Bytes(s);
  EXPECT_FALSE(ds.Write(b.data(), b.size()));
  EXPECT_EQ(events, std::vector<std::uint32_t>{kEvtWriteFailed});
  EXPECT_TRUE(ds.stopped());
  EXPECT_TRUE(ds.Write(b.data(), b.size()));  // the rest of the job is taken and ignored
}

// A PDF rasterised by CUPS with the fax queue's PPD: our filter's token stream codes into a TIFF
// of the chosen resolution and paper.
TEST_F(StreamDir, CupsTurnsAPdfIntoTokensThatCodeIntoAFax) {
  const std::string filter = std::string(VELDRA_BINARY_DIR) + "/faxmon/zbfax-rastertofax";
  if (access("/usr/sbin/cupsfilter", X_OK) != 0 || access("/usr/lib/cups/filter/gstoraster", X_OK) != 0)
    GTEST_SKIP() << "cupsfilter and its raster filters are not installed (Debian cups, cups-filters)";
  ASSERT_EQ(access(filter.c_str(), X_OK), 0) << filter;
  const std::string ppd = std::string(VELDRA_SOURCE_DIR) + "/faxmon/cups/zbfax.ppd";
  const std::string ps = (dir / "doc.ps").string(), pdf = (dir / "doc.pdf").string();
  std::ofstream(ps) << "%!PS\n/Helvetica findfont 30 scalefont setfont\n"
                       "72 700 moveto (Page one) show showpage 72 700 moveto (Page two) show showpage\n";
  auto [rc, out] = testing_support::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + pdf +
                                               " " + ps + " 2>&1");
  ASSERT_EQ(rc, 0) << out;
  struct Case {
    const char* option;
    const char* size;
  } cases[] = {{"FaxResolution=G3Normal", "1728 1136"}, {"FaxResolution=G4x300 -o PageSize=Letter", "2592 3200"}};
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string tokens = (dir / ("tokens" + std::to_string(k))).string();
    // CUPS rasterises the PDF as the PPD says; our filter makes the tokens of the raster.
    const std::string raster = tokens + ".ras";
    auto [crc, cerr] = testing_support::RunCommand("cupsfilter -p " + ppd + " -m application/vnd.cups-raster -o " +
                                                   c.option + " " + pdf + " 2>&1 > " + raster);
    ASSERT_EQ(crc, 0) << cerr;
    auto [frc, ferr] = testing_support::RunCommand(filter + " 1 user title 1 '' " + raster + " 2>&1 > " + tokens);
    ASSERT_EQ(frc, 0) << ferr;
    auto tiff = Code(ReadAll(tokens), OutputFormat::Tiff, 4096, unsigned(k));
    std::string info = Run("info " + Save(tiff, "cups" + std::to_string(k++) + ".tif"));
    // Two pages of the fax's width and length, each with black (the text) on it.
    std::istringstream lines(info);
    std::string line;
    int pages = 0;
    while (std::getline(lines, line)) {
      ++pages;
      EXPECT_EQ(line.rfind(c.size, 0), 0u) << line;
      EXPECT_EQ(line.find(" -1"), std::string::npos) << line;
    }
    EXPECT_EQ(pages, 2) << info;
  }
}

}  // namespace
}  // namespace faxmon
