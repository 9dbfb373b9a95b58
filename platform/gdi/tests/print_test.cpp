// Printer DCs: a print job becomes a PDF that poppler's tools read back.
#include <cstdio>
#include <filesystem>
#include <string>

#include "gdi_fixture.h"
#include "testing/root_fixture.h"
#include "win32/gdi_print.h"

namespace {

// Runs the command through the shell and returns its standard output. The exit status is dropped
// and a failed popen gives an empty string, so callers notice a failure only by missing the text
// they search for.
std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool HavePoppler() { return std::filesystem::exists("/usr/bin/pdfinfo") && std::filesystem::exists("/usr/bin/pdftotext"); }

class Printing : public testing_support::RootTest {};

TEST_F(Printing, DefaultPdfPrinterIsInstalled) {
  WCHAR name[64];
  DWORD n = 64;
  ASSERT_TRUE(GetDefaultPrinterW(name, &n));
  EXPECT_EQ(std::u16string(name), u"PDF");
  DWORD needed = 0, count = 0;
  // Called without a buffer, the function fails but reports the size needed, which the second call
  // then supplies.
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count));
  // The buffer holds the records and also the strings they point to, so it must outlive info.
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
  EXPECT_EQ(std::u16string(info->pPrinterName), u"PDF");
  EXPECT_TRUE(info->Attributes & PRINTER_ATTRIBUTE_DEFAULT);
  EXPECT_EQ(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
}

TEST_F(Printing, TwoPageJobGivesPdfOfThePaperSize) {
  if (!HavePoppler()) FAIL() << "pdfinfo/pdftotext missing: install the Debian package poppler-utils";
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  // Only members flagged here are taken from the structure; without the flag the paper size would
  // not count.
  dm.dmFields = DM_PAPERSIZE;
  dm.dmPaperSize = DMPAPER_LETTER;
  HDC dc = CreateDCW(nullptr, u"PDF", nullptr, &dm);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2550);  // 8.5 in at 300 dpi
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3300);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  std::string path = (root() / "job.pdf").string();
  // Each byte becomes one UTF-16 unit, which is right only for an ASCII path.
  std::u16string wpath(path.begin(), path.end());
  DOCINFOW di{sizeof di, u"Quarterly report", wpath.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  LOGFONTW lf{};
  // Twelve points at 300 dpi are 12 * 300 / 72 = 50 pixels. The minus sign asks for that as
  // character height, without internal leading.
  lf.lfHeight = -(12 * GetDeviceCaps(dc, LOGPIXELSY) / 72);
  std::u16string face = u"Arial";
  // copy adds no terminator; the zeroed LOGFONTW provides it.
  face.copy(lf.lfFaceName, face.size());
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  for (const char16_t* text : {u"First page of the report", u"Second page with totals"}) {
    ASSERT_GT(StartPage(dc), 0);
    SetMapMode(dc, MM_LOENGLISH);  // a twip-or-inch caller: y grows upwards
    // In hundredths of an inch this is one inch right of and one inch below the origin, 300 device
    // pixels each way.
    TextOutW(dc, 100, -100, text, int(std::char_traits<char16_t>::length(text)));
    Rectangle(dc, 100, -200, 300, -300);
    SetMapMode(dc, MM_TEXT);
    ASSERT_GT(EndPage(dc), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // appears only when complete
  ASSERT_GT(EndDoc(dc), 0);
  // The font has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);
  std::string info = Capture("/usr/bin/pdfinfo '" + path + "'");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // PDF points are 1/72 inch, so 8.5 by 11 inches gives 612 by 792.
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;  // US Letter
  std::string text = Capture("/usr/bin/pdftotext '" + path + "' -");
  EXPECT_NE(text.find("First page of the report"), std::string::npos) << text;
  EXPECT_NE(text.find("Second page with totals"), std::string::npos) << text;
}

TEST_F(Printing, AbortedJobLeavesNoFile) {
  HDC dc = CreateDCW(nullptr, u"PDF", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  // 210 mm / 25.4 * 300 is about 2480 pixels.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2480);  // A4 by default
  std::string path = (root() / "aborted.pdf").string();
  std::u16string wpath(path.begin(), path.end());
  DOCINFOW di{sizeof di, u"x", wpath.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  // A page is left open on purpose, so the abort happens in the middle of the job.
  StartPage(dc);
  AbortDoc(dc);
  DeleteDC(dc);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Neither the final name nor the same name with ".part" added may remain.
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  // An unwritable output is refused at StartDoc.
  dc = CreateDCW(nullptr, u"PDF", nullptr, nullptr);
  DOCINFOW bad{sizeof bad, u"x", u"/nonexistent-dir/x.pdf", nullptr, 0};
  // StartDocW returns a positive job id on success, so zero or less means refusal.
  EXPECT_LE(StartDocW(dc, &bad), 0);
  DeleteDC(dc);
}

}  // namespace
