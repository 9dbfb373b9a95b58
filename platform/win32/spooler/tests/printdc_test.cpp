// Printer DCs printing through the root's spool: PDF pages read back by poppler, abort
// procedures, the spool's permissions and names from outside.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "spool_fixture.h"
#include "ui_driver/printing.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_text.h"
#include "win32/shellapi.h"
#include "win32/scoped_gdi.h"

namespace spooler_test {
namespace {

// Drives whole print jobs, from creating the printer DC to reading the delivered file. PrintPages
// makes the StartDoc, page and EndDoc calls in order, and the job id it answers leads through
// FindJob to the record whose status, page count and paths are checked. The abort test makes those
// calls by hand because it needs the result of each one. Tests that add the printer "Office PDF"
// give it the fixture's folder out, so the files found there come from their own jobs.
class PrintDc : public SpoolTest {};

// Prints one line per page; answers StartDoc's job id (<= 0 on failure).
int PrintPages(HDC dc, const std::u16string& doc, const std::vector<std::u16string>& pages,
               const std::u16string& output = u"") {
  // An empty output becomes a null pointer, which leaves the destination to the printer's port; a
  // path given here names the file itself.
  DOCINFOW di{sizeof di, doc.c_str(), output.empty() ? nullptr : output.c_str(), nullptr, 0};
  int job = StartDocW(dc, &di);
  if (job <= 0) return job;
  for (auto& text : pages) {
    if (StartPage(dc) <= 0) return -1;
    TextOutW(dc, 200, 200, text.c_str(), int(text.size()));
    if (EndPage(dc) <= 0) return -1;
  }
  // The job id is answered only once EndDoc has succeeded, so a positive result means the whole
  // document was handed over.
  return EndDoc(dc) > 0 ? job : -1;
}

TEST_F(PrintDc, TwoPagesReachThePdfPrinterInTheirPaperAndOrientation) {
  // The sizes are whole pixels at the printer's 300 dpi turned into points: A4 is 2480 x 3508
  // pixels, and 2480 * 72 / 300 = 595.2. A5 landscape is 2480 x 1748 pixels, which gives 419.52
  // points for its height.
  struct Case {
    short paper, orientation;
    const char* size;  // pdfinfo's "Page size"
  } cases[] = {{DMPAPER_A4, DMORIENT_PORTRAIT, "595.2 x 841.92 pts (A4)"},
               {DMPAPER_A5, DMORIENT_LANDSCAPE, "595.2 x 419.52 pts"},
               {DMPAPER_LETTER, DMORIENT_PORTRAIT, "612 x 792 pts (letter)"}};
  // The paper is given in tenths of a millimetre, so 2100 x 2970 is A4, followed by the resolution
  // in dpi. Each case then overrides this paper through its DEVMODE.
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Office PDF", u"PDF:", 2100, 2970, 300, OutDir()));
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    // Paper and orientation count only because their bits are set here; other members of the
    // zeroed DEVMODE are not named and so make no request.
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    dm.dmPaperSize = c.paper;
    dm.dmOrientation = c.orientation;
    win32::ScopedDC printer_dc(CreateDCW(nullptr, u"Office PDF", nullptr, &dm));
    HDC dc = printer_dc.get();
    ASSERT_NE(dc, nullptr);
    // The paper number makes the document name, and so the delivered file, different for each
    // case. DMPAPER_A5 is 11, which gives the "Report 11.pdf" that is rendered after the loop.
    std::u16string doc = u"Report " + win32::Utf8ToUtf16(std::to_string(c.paper));
    int job = PrintPages(dc, doc, {u"First page text", u"Second page text"});
    printer_dc.reset();
    ASSERT_GT(job, 0);
    auto rec = win32::spooler::FindJob(DWORD(job));
    ASSERT_TRUE(rec);
    // Comparing with both bits demands both; a plain truth test would pass with either one.
    EXPECT_EQ(rec->status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE), JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);
    EXPECT_EQ(rec->pages, 2u);
    EXPECT_EQ(rec->delivered, out / (win32::Utf16ToUtf8(doc) + ".pdf"));
    EXPECT_FALSE(std::filesystem::exists(rec->data));  // the spool file is gone
    std::string info = ui::Printing::PdfInfo(rec->delivered);
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find(c.size), std::string::npos) << info;
    std::string text = ui::Printing::PdfText(rec->delivered);
    auto first = text.find("First page text"), second = text.find("Second page text");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    // The extracted text ends each page with a form feed, so one lying between the two strings
    // shows that they are on different pages.
    EXPECT_NE(text.find('\f', first), std::string::npos);  // on pages of their own
    EXPECT_LT(text.find('\f', first), second);
  }
  // Needs the file the A5 case left in out, so it must follow the loop. Rendering page 2 shows
  // that the second page can be drawn as well as searched for text.
  auto png = ui::Printing::PdfPagePng(out / "Report 11.pdf", 2, root() / "a5-page2.png");
  EXPECT_TRUE(std::filesystem::exists(png));
}

int pagesBeforeAbort = 0;
// The counter goes up before it is compared: starting from 0, the first call makes it 1, 1 < 1 is
// false, and the FALSE answer asks for the job to be cancelled.
BOOL AbortAfterFirstPage(HDC, int) { return ++pagesBeforeAbort < 1 ? TRUE : FALSE; }

TEST_F(PrintDc, AbortProcedureCancelsTheJobAndLeavesNoFile) {
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Office PDF", u"PDF:", 2100, 2970, 300, OutDir()));
  win32::ScopedDC printer_dc(CreateDCW(nullptr, u"Office PDF", nullptr, nullptr));
  HDC dc = printer_dc.get();
  ASSERT_NE(dc, nullptr);
  // The counter is a global that the callback changes, so it is set to its starting value before
  // the procedure can run.
  pagesBeforeAbort = 0;
  EXPECT_EQ(SetAbortProc(dc, AbortAfterFirstPage), 1);
  DOCINFOW di{sizeof di, u"Cancelled", nullptr, nullptr, 0};
  int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  TextOutW(dc, 10, 10, u"x", 1);
  // The abort procedure's FALSE shows up here as SP_APPABORT, while the StartPage before it still
  // succeeded.
  EXPECT_EQ(EndPage(dc), SP_APPABORT);
  EXPECT_LE(StartPage(dc), 0);  // the document is gone
  EXPECT_LE(EndDoc(dc), 0);
  printer_dc.reset();
  auto rec = win32::spooler::FindJob(DWORD(job));
  ASSERT_TRUE(rec);
  // The record outlives the cancelled job and carries the deleted status; only the output and the
  // spool data have to disappear.
  EXPECT_TRUE(rec->status & JOB_STATUS_DELETED);
  EXPECT_TRUE(std::filesystem::is_empty(out));
  // Only files ending in .spl are ruled out, so the folder may still hold other files of the
  // spooler.
  for (auto& e : std::filesystem::directory_iterator(win32::spooler::SpoolFolder()))
    EXPECT_NE(e.path().extension(), ".spl") << e.path();
}

TEST_F(PrintDc, SpoolIsPrivateAndOutsideNamesStayInTheirFolder) {
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Office PDF", u"PDF:", 2100, 2970, 300, OutDir()));
  HANDLE h = Open(u"Office PDF", PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE);
  // Pausing has to come before printing: the job's data file must still exist when its mode and
  // owner are read below.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));  // jobs stay in the spool
  win32::ScopedDC printer_dc(CreateDCW(nullptr, u"Office PDF", nullptr, nullptr));
  HDC dc = printer_dc.get();
  // The document name tries to climb two folders up and also holds a newline and a slash, all of
  // which matter when a file name is made from it.
  int job = PrintPages(dc, u"../../escape\n/name", {u"page"});
  printer_dc.reset();
  ASSERT_GT(job, 0);
  auto rec = win32::spooler::FindJob(DWORD(job));
  ASSERT_TRUE(rec);
  struct stat st {};
  ASSERT_EQ(stat(win32::spooler::SpoolFolder().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: the folder is open to its owner
  // alone, and the data file below is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(rec->data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  // The job is looked up again because it is delivered only after the resume, and the path checked
  // next belongs to that delivery.
  rec = win32::spooler::FindJob(DWORD(job));
  ASSERT_TRUE(rec);
  // The parent being exactly out shows that neither the dots nor the slashes of the document name
  // chose a folder.
  EXPECT_EQ(rec->delivered.parent_path(), out);
  EXPECT_TRUE(std::filesystem::exists(rec->delivered));
  ClosePrinter(h);
  // Printer names that are no names.
  for (const char16_t* bad : {u"..", u"a\\b", u"a,b", u"a/b", u"tab\there"}) {
    EXPECT_EQ(CreateDCW(nullptr, bad, nullptr, nullptr), nullptr);
    HANDLE p = nullptr;
    // OpenPrinterW takes a pointer to writable characters, so the literal is copied into a string
    // first.
    std::u16string n = bad;
    EXPECT_FALSE(OpenPrinterW(n.data(), &p, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  }
  // An output file in a folder that does not exist is refused at StartDoc.
  printer_dc.reset(CreateDCW(nullptr, u"Office PDF", nullptr, nullptr));
  dc = printer_dc.get();
  std::u16string missing = win32::Utf8ToUtf16((root() / "no" / "such" / "x.pdf").string());
  EXPECT_LE(PrintPages(dc, u"doc", {u"page"}, missing), 0);
  printer_dc.reset();
}

TEST_F(PrintDc, OutputFileOfTheDocumentWins) {
  win32::ScopedDC printer_dc(CreateDCW(nullptr, u"PDF", nullptr, nullptr));
  HDC dc = printer_dc.get();
  ASSERT_NE(dc, nullptr);
  // The target lies beside the folder out, not in it, so finding the text there shows that the
  // path passed to StartDoc was used.
  auto target = root() / "chosen.pdf";
  ASSERT_GT(PrintPages(dc, u"doc", {u"Only page"}, win32::Utf8ToUtf16(target.string())), 0);
  printer_dc.reset();
  EXPECT_NE(ui::Printing::PdfText(target).find("Only page"), std::string::npos);
}

TEST_F(PrintDc, ShellPrintOfTextAndPdfDocuments) {
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Office PDF", u"PDF:", 2100, 2970, 300, OutDir()));
  // The print verb below names no printer, so the job goes to the default one, which must be set
  // first.
  ASSERT_TRUE(SetDefaultPrinterW(u"Office PDF"));
  auto text = root() / "notes.txt";
  std::ofstream(text) << "Minutes of the meeting\n\tItem one\nItem two\n";
  auto print = [](const std::filesystem::path& p) {
    std::u16string path = win32::Utf8ToUtf16(p.string());
    // ShellExecuteW answers a number dressed as a handle: values above 32 mean success, and
    // smaller ones are error codes such as SE_ERR_NOASSOC.
    return reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, u"print", path.c_str(), nullptr, nullptr, SW_HIDE));
  };
  ASSERT_GT(print(text), 32u);
  // The document is named after the file with its extension, and .pdf is added to that, which is
  // also why copy.pdf arrives as copy.pdf.pdf.
  std::string got = ui::Printing::PdfText(out / "notes.txt.pdf");
  EXPECT_NE(got.find("Minutes of the meeting"), std::string::npos) << got;
  EXPECT_NE(got.find("Item two"), std::string::npos) << got;
  // A PDF goes as it is: the printed file has the same bytes.
  auto pdf = root() / "copy.pdf";
  std::filesystem::copy_file(out / "notes.txt.pdf", pdf);
  ASSERT_GT(print(pdf), 32u);
  std::ifstream a(pdf, std::ios::binary), b(out / "copy.pdf.pdf", std::ios::binary);
  // The empty braces stand for the end-of-stream iterator, so both files are read whole and
  // compared byte by byte.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
  auto other = root() / "picture.xyz";
  std::ofstream(other) << "?";
  EXPECT_EQ(print(other), SE_ERR_NOASSOC);
}

}  // namespace
}  // namespace spooler_test
