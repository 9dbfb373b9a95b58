// Printing through EM_FORMATRANGE: pages to the PDF printer read back by poppler, measuring
// without drawing, ranges, and EM_DISPLAYBAND drawing the formatted page again.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "richedit_host.h"
#include "testing/scoped_root.h"
#include "win32/codepage.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_print.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

class RichPrintTest : public retest::RichEditTest {
 protected:
  void SetUp() override {
    root_ = std::make_unique<testing_support::ScopedRoot>();
    RichEditTest::SetUp();
    SetFixedFontMetrics(false);  // real glyph advances, so that pdftotext sees ordinary words
  }
  void TearDown() override {
    RichEditTest::TearDown();
    root_.reset();
  }
  // Formats [from, end) page by page for dc in rc (twips), drawing each page between
  // StartPage/EndPage when printing; returns the first character of every page.
  static std::vector<LONG> Pages(HWND h, HDC dc, RECT rc, bool print, LONG from = 0, LONG to = -1) {
    std::vector<LONG> starts;
    const LONG end = to < 0 ? static_cast<LONG>(Text(h).size()) : to;
    FORMATRANGE fr{};
    fr.hdc = fr.hdcTarget = dc;
    fr.rcPage = RECT{0, 0, 11906, 16838};
    LONG cp = from;
    while (cp < end && starts.size() < 100) {
      starts.push_back(cp);
      fr.rc = rc;
      fr.chrg = CHARRANGE{cp, to};
      if (print) { EXPECT_GT(StartPage(dc), 0); }
      const LONG next = static_cast<LONG>(SendMessageW(h, EM_FORMATRANGE, print, reinterpret_cast<LPARAM>(&fr)));
      if (print) { EXPECT_GT(EndPage(dc), 0); }
      EXPECT_GT(next, cp);
      if (next <= cp) break;
      cp = next;
    }
    SendMessageW(h, EM_FORMATRANGE, FALSE, 0);  // release what the control kept for dc
    return starts;
  }
  std::unique_ptr<testing_support::ScopedRoot> root_;
};

std::string RichPrintRun(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::vector<std::string> RichPrintWords(const std::string& s) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
      if (!cur.empty()) w.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

// Paragraphs of numbered words, some long enough to wrap, so that page breaks fall both
// between paragraphs and inside one.
std::u16string ThreePagesOfText() {
  std::string s;
  for (int p = 1; p <= 62; ++p) {
    s += "Paragraph " + std::to_string(p) + ":";
    const int words = p % 3 == 0 ? 40 : 6;
    for (int w = 1; w <= words; ++w) s += " w" + std::to_string(p) + "_" + std::to_string(w);
    if (p < 62) s += "\r";
  }
  return std::u16string(s.begin(), s.end());
}

TEST_F(RichPrintTest, ThreePagesPrintToPdfWithEveryLineOnceAndInOrder) {
  if (access("/usr/bin/pdftotext", X_OK) != 0 || access("/usr/bin/pdfinfo", X_OK) != 0)
    FAIL() << "pdftotext/pdfinfo missing: install the Debian package poppler-utils";
  HWND h = Make();
  const std::u16string text = ThreePagesOfText();
  SetWindowTextW(h, text.c_str());
  win32::ScopedDC printer(CreateDCW(nullptr, u"PDF", nullptr, nullptr));
  const HDC dc = printer.get();
  ASSERT_NE(dc, nullptr);
  const std::string path = (root_->path() / "pages.pdf").string();
  const std::u16string wpath(path.begin(), path.end());
  DOCINFOW di{sizeof di, u"Rich text", wpath.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  const RECT rc{1440, 1440, 11906 - 1440, 16838 - 1440};  // A4 with inch margins
  const std::vector<LONG> printed = Pages(h, dc, rc, true);
  ASSERT_GT(EndDoc(dc), 0);
  ASSERT_EQ(printed.size(), 3u);
  // Measuring alone breaks the pages at the same places.
  EXPECT_EQ(Pages(h, dc, rc, false), printed);
  printer.reset();

  const std::string info = RichPrintRun("/usr/bin/pdfinfo '" + path + "'");
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  const std::vector<std::string> want = RichPrintWords(win32::WideToMultiByte(text, 65001));
  EXPECT_EQ(RichPrintWords(RichPrintRun("/usr/bin/pdftotext '" + path + "' -")), want);
  // Each page holds exactly the text from its first character to the next page's.
  for (size_t page = 0; page < printed.size(); ++page) {
    const LONG end = page + 1 < printed.size() ? printed[page + 1] : static_cast<LONG>(text.size());
    const std::u16string part = text.substr(static_cast<size_t>(printed[page]), static_cast<size_t>(end - printed[page]));
    const std::string n = std::to_string(page + 1);
    EXPECT_EQ(RichPrintWords(RichPrintRun("/usr/bin/pdftotext -f " + n + " -l " + n + " '" + path + "' -")),
              RichPrintWords(win32::WideToMultiByte(part, 65001)))
        << "page " << n;
  }
}

// A picture in the text prints as an image of the page, between its words.
TEST_F(RichPrintTest, PicturesPrintAsImagesInTheText) {
  if (access("/usr/bin/pdfimages", X_OK) != 0 || access("/usr/bin/pdftotext", X_OK) != 0)
    FAIL() << "pdfimages/pdftotext missing: install the Debian package poppler-utils";
  HWND h = Make();
  // A 4 x 4 red PNG shown half an inch square.
  const std::string rtf =
      "{\\rtf1\\ansi Before {\\pict\\pngblip\\picw4\\pich4\\picwgoal720\\pichgoal720 "
      "89504e470d0a1a0a0000000d4948445200000004000000040802000000269309290000001049444154789c63f8cfc000470cc4"
      "7100ae930ff1d05f239e0000000049454e44ae426082} after.}";
  ASSERT_GT(retest::StreamIn(h, SF_RTF, rtf), 0);
  win32::ScopedDC printer(CreateDCW(nullptr, u"PDF", nullptr, nullptr));
  const HDC dc = printer.get();
  ASSERT_NE(dc, nullptr);
  const std::string path = (root_->path() / "picture.pdf").string();
  const std::u16string wpath(path.begin(), path.end());
  DOCINFOW di{sizeof di, u"Picture", wpath.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  EXPECT_EQ(Pages(h, dc, RECT{1440, 1440, 10000, 15000}, true).size(), 1u);
  ASSERT_GT(EndDoc(dc), 0);
  printer.reset();
  const std::string images = RichPrintRun("/usr/bin/pdfimages -list '" + path + "'");
  // The listing: two heading lines, then one line per image.
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 3) << images;
  EXPECT_EQ(RichPrintWords(RichPrintRun("/usr/bin/pdftotext '" + path + "' -")),
            (std::vector<std::string>{"Before", "after."}));
}

TEST_F(RichPrintTest, RangesReleaseAndAPageTooSmallForALine) {
  HWND h = Make();
  SetWindowTextW(h, u"alpha beta gamma\rdelta epsilon\rzeta");
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));  // a screen-resolution device: 96 dpi
  const HDC dc = memory.get();
  FORMATRANGE fr{};
  fr.hdc = dc;
  fr.rc = RECT{0, 0, 1440 * 4, 1440 * 4};
  struct Case {
    CHARRANGE chrg;
    LONG next;
  } cases[] = {
      {{0, -1}, 35},   // everything fits: the end of the text
      {{0, 10}, 10},   // stops at cpMax
      {{17, -1}, 35},  // from the second paragraph
      {{30, 30}, 30},  // an empty range
      {{50, -1}, 35},  // past the end: clamped
  };
  for (const Case& c : cases) {
    fr.rc = RECT{0, 0, 1440 * 4, 1440 * 4};
    fr.chrg = c.chrg;
    EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr)), c.next)
        << c.chrg.cpMin << ".." << c.chrg.cpMax;
  }
  // rc.bottom comes back as the bottom of the text laid out: one paragraph is lower than three.
  fr.rc = RECT{0, 0, 1440 * 4, 1440 * 4};
  fr.chrg = CHARRANGE{0, 16};
  SendMessageW(h, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr));
  const LONG oneParagraph = fr.rc.bottom;
  fr.rc = RECT{0, 0, 1440 * 4, 1440 * 4};
  fr.chrg = CHARRANGE{0, -1};
  SendMessageW(h, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr));
  EXPECT_GT(oneParagraph, 0);
  EXPECT_GT(fr.rc.bottom, oneParagraph * 2);
  EXPECT_LT(fr.rc.bottom, 1440 * 4);
  // A page lower than one line still takes a line, so a caller paging to the end advances.
  fr.rc = RECT{0, 0, 1440 * 4, 20};
  fr.chrg = CHARRANGE{0, -1};
  EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr)), 17);
  EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, FALSE, 0), 0);
  // After the release there is no formatted page to show.
  RECT band{0, 0, 100, 100};
  EXPECT_FALSE(SendMessageW(h, EM_DISPLAYBAND, 0, reinterpret_cast<LPARAM>(&band)));
  FORMATRANGE none{};
  EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&none)), 0);  // no DC
}

// Black pixels of a 32-bpp bitmap, row by row.
std::vector<bool> RichPrintInk(HDC dc, HBITMAP bmp, int w, int hgt) {
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -hgt, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<DWORD> px(static_cast<size_t>(w) * static_cast<size_t>(hgt));
  GetDIBits(dc, bmp, 0, static_cast<UINT>(hgt), px.data(), &bi, DIB_RGB_COLORS);
  std::vector<bool> ink;
  for (DWORD p : px) ink.push_back((p & 0xFFFFFF) != 0xFFFFFF);
  return ink;
}

TEST_F(RichPrintTest, DisplayBandDrawsTheFormattedPageAgain) {
  HWND h = Make();
  SetWindowTextW(h, u"Band text\rsecond line");
  constexpr int kW = 200, kH = 80;
  win32::ScopedGdiObject abmp_owner, bbmp_owner;  // go after the DCs they are selected into
  win32::ScopedDC a_owner, b_owner;
  {
    const win32::ScopedGetDC screen(nullptr);
    auto canvas = [&](win32::ScopedDC& dc, win32::ScopedGdiObject& bmp) {
      dc.reset(CreateCompatibleDC(nullptr));
      bmp.reset(CreateCompatibleBitmap(screen.get(), kW, kH));
      SelectObject(dc.get(), bmp.get());
      RECT all{0, 0, kW, kH};
      FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    };
    canvas(a_owner, abmp_owner);
    canvas(b_owner, bbmp_owner);
  }
  const HDC a = a_owner.get(), b = b_owner.get();
  const HBITMAP abmp = abmp_owner.get(), bbmp = bbmp_owner.get();
  FORMATRANGE fr{};
  fr.hdc = a;
  fr.rc = RECT{150, 150, kW * 15, kH * 15};  // 10 pixels in at 96 dpi
  fr.chrg = CHARRANGE{0, -1};
  EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&fr)), 21);
  const std::vector<bool> drawn = RichPrintInk(a, abmp, kW, kH);
  EXPECT_GT(std::count(drawn.begin(), drawn.end(), true), 50);
  // Measured only: nothing drawn; the band then draws it in the same place.
  fr.rc = RECT{150, 150, kW * 15, kH * 15};
  EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr)), 21);
  fr.hdc = b;
  fr.rc = RECT{150, 150, kW * 15, kH * 15};
  EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr)), 21);
  const std::vector<bool> blank = RichPrintInk(b, bbmp, kW, kH);
  EXPECT_EQ(std::count(blank.begin(), blank.end(), true), 0);
  RECT band{10, 10, kW, kH};
  EXPECT_TRUE(SendMessageW(h, EM_DISPLAYBAND, 0, reinterpret_cast<LPARAM>(&band)));
  EXPECT_EQ(RichPrintInk(b, bbmp, kW, kH), drawn);
  SendMessageW(h, EM_FORMATRANGE, FALSE, 0);
}

}  // namespace
