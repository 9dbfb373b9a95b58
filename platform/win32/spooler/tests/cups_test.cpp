// A CUPS queue as a printer: a private cupsd with its own ServerRoot, socket and a queue whose
// file: device receives the PDF; its PPD gives the paper, the job shows while the queue holds it.
#include <unistd.h>

#include <fstream>

#include "spool_fixture.h"
#include "spool_internal.h"
#include "testing/wait.h"
#include "testing/private_cupsd.h"
#include "testing/run_command.h"
#include "ui_driver/printing.h"
#include "win32/gdi_text.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_hkey.h"

namespace spooler_test {
namespace {

// Our own minimal PPD: A4 and A5 (A5 the default), 600 dpi, PDF through the "copypdf" filter.
const char kQueuePpd[] = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VELDRAQ.PPD"
*Manufacturer: "Veldra"
*Product: "(Veldra Test Queue)"
*ModelName: "Veldra Test Queue"
*ShortNickName: "Veldra Test Queue"
*NickName: "Veldra Test Queue"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 copypdf"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A5
*PageSize A4/A4: ""
*PageSize A5/A5: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A5
*PageRegion A4/A4: ""
*PageRegion A5/A5: ""
*CloseUI: *PageRegion
*DefaultImageableArea: A5
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea A5/A5: "0 0 420 595"
*DefaultPaperDimension: A5
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/600 dpi: ""
*CloseUI: *Resolution
)PPD";

class Cups : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    if (std::string missing = testing_support::PrivateCupsd::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    // cupsd runs its filters as the user lp: the folders it reads and writes are open to it.
    dir = root() / "cups";
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "bin/filter");
    for (auto p : {root(), dir, dir / "bin", dir / "bin" / "filter"})
      std::filesystem::permissions(p, std::filesystem::perms(0755));
    std::filesystem::permissions(dir / "out", std::filesystem::perms(0777));
    std::ofstream(dir / "bin/filter/copypdf") << "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n";
    std::filesystem::permissions(dir / "bin/filter/copypdf", std::filesystem::perms(0755));
    std::ofstream(dir / "queue.ppd") << kQueuePpd;
    std::string error;
    ASSERT_TRUE(cupsd.Start(dir, "info", "FileDevice Yes\n", &error)) << error;
    const std::string server = cupsd.socket().string();
    win32::ScopedHKey key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, key.receive(), nullptr);
    std::u16string value = win32::Utf8ToUtf16(server);
    RegSetValueExW(key.get(), u"CupsServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * 2));
    key.reset();
    if (!win32::spooler::CupsAvailable()) GTEST_SKIP() << "cupsd did not start here: " << CupsLog();
    auto [rc, text] = testing_support::RunCommand("CUPS_SERVER='" + server + "' /usr/sbin/lpadmin -p Queue -E -v 'file://" +
                                                  (dir / "out/queue.pdf").string() + "' -P '" +
                                                  (dir / "queue.ppd").string() + "' 2>&1");
    ASSERT_EQ(rc, 0) << text;
  }

  void TearDown() override {
    cupsd.Stop();
    SpoolTest::TearDown();
  }

  std::string CupsLog() const { return cupsd.Log(); }

  // The queue's jobs as EnumJobsW gives them.
  std::vector<JOB_INFO_1W> QueueJobs(HANDLE h, std::vector<BYTE>& buf) {
    DWORD count = 0;
    buf = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return EnumJobsW(h, 0, 100, 1, b, cb, n, &count); });
    auto* first = reinterpret_cast<JOB_INFO_1W*>(buf.data());
    return std::vector<JOB_INFO_1W>(first, first + count);
  }

  std::filesystem::path dir;
  testing_support::PrivateCupsd cupsd;
};

int PrintTwoPages(const std::u16string& printer, const std::u16string& doc) {
  win32::ScopedDC printer_dc(CreateDCW(nullptr, printer.c_str(), nullptr, nullptr));
  HDC dc = printer_dc.get();
  if (!dc) return -1;
  DOCINFOW di{sizeof di, doc.c_str(), nullptr, nullptr, 0};
  int job = StartDocW(dc, &di);
  for (const char16_t* text : {u"CUPS page one", u"CUPS page two"}) {
    StartPage(dc);
    TextOutW(dc, 100, 100, text, int(std::char_traits<char16_t>::length(text)));
    EndPage(dc);
  }
  int end = EndDoc(dc);
  printer_dc.reset();
  return end > 0 ? job : -1;
}

TEST_F(Cups, QueueIsAPrinterWhoseHeldJobsShowAndCancel) {
  auto names = ui::Printing::Printers();
  ASSERT_NE(std::find(names.begin(), names.end(), u"Queue"), names.end());
  HANDLE h = Open(u"Queue", PRINTER_ALL_ACCESS);
  ASSERT_NE(h, nullptr);
  // The queue's PPD: A5 at 600 dpi.
  DEVMODEW dm{};
  ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, &dm, nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_A5);
  EXPECT_EQ(dm.dmYResolution, 600);

  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE)) << GetLastError();
  ASSERT_GT(PrintTwoPages(u"Queue", u"Held report"), 0);
  std::vector<BYTE> buf;
  auto jobs = QueueJobs(h, buf);
  ASSERT_EQ(jobs.size(), 1u) << CupsLog();
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"Held report");
  EXPECT_EQ(std::u16string(jobs[0].pUserName), win32::spooler::CurrentUserName());
  EXPECT_EQ(jobs[0].TotalPages, 2u);
  // Held by its own hold, then released to wait for the queue again.
  ASSERT_TRUE(SetJobW(h, jobs[0].JobId, 0, nullptr, JOB_CONTROL_PAUSE)) << GetLastError();
  EXPECT_TRUE(QueueJobs(h, buf)[0].Status & JOB_STATUS_PAUSED);
  ASSERT_TRUE(SetJobW(h, jobs[0].JobId, 0, nullptr, JOB_CONTROL_RESUME)) << GetLastError();
  EXPECT_FALSE(QueueJobs(h, buf)[0].Status & JOB_STATUS_PAUSED);
  jobs = QueueJobs(h, buf);
  ASSERT_TRUE(SetJobW(h, jobs[0].JobId, 0, nullptr, JOB_CONTROL_CANCEL)) << GetLastError();
  EXPECT_TRUE(QueueJobs(h, buf).empty());

  // Printed on: the file device receives a PDF of both pages.
  ASSERT_GT(PrintTwoPages(u"Queue", u"Printed report"), 0);
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  // CUPS finished the job when it left the queue; each step of it rewrites the spool folder.
  ASSERT_TRUE(testing_support::WaitForFileChanges({dir / "spool", dir / "out"}, [&] { return QueueJobs(h, buf).empty(); }))
      << CupsLog();
  std::string info = ui::Printing::PdfInfo(dir / "out/queue.pdf");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(ui::Printing::PdfText(dir / "out/queue.pdf").find("CUPS page two"), std::string::npos);
  ClosePrinter(h);
}

}  // namespace
}  // namespace spooler_test
