// A CUPS queue as a printer: a private cupsd with its own ServerRoot, socket and a queue whose
// file: device receives the PDF; its PPD gives the paper, the job shows while the queue holds it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "spool_fixture.h"
#include "spool_internal.h"
#include "testing/wait.h"
#include "testing/run_command.h"
#include "ui_driver/printing.h"
#include "win32/gdi_text.h"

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
    if (access("/usr/sbin/cupsd", X_OK) != 0 || access("/usr/sbin/lpadmin", X_OK) != 0 ||
        access("/usr/lib/cups/daemon/cups-exec", X_OK) != 0)
      GTEST_SKIP() << "cupsd cannot run here: install the Debian packages cups-daemon and cups-client";
    // cupsd runs its filters as the user lp: the folders it reads and writes are open to it.
    dir = root() / "cups";
    for (auto sub : {"spool", "tmp", "cache", "state", "log", "out", "bin/filter", "bin/daemon"})
      std::filesystem::create_directories(dir / sub);
    for (auto p : {root(), dir, dir / "bin", dir / "bin" / "filter"})
      std::filesystem::permissions(p, std::filesystem::perms(0755));
    std::filesystem::permissions(dir / "out", std::filesystem::perms(0777));
    socket = dir / "cups.sock";
    std::ofstream(dir / "cupsd.conf") << "Listen " << socket.string() << "\nLogLevel info\nWebInterface No\n"
                                      << "Browsing No\nDefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                      << "  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                                      << "    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n"
                                      << "IdleExitTimeout 86400\nDirtyCleanInterval 0\n";
    std::ofstream(dir / "cups-files.conf") << "FileDevice Yes\nServerRoot " << dir.string() << "\nRequestRoot "
                                           << (dir / "spool").string() << "\nTempDir " << (dir / "tmp").string()
                                           << "\nCacheDir " << (dir / "cache").string() << "\nStateDir "
                                           << (dir / "state").string() << "\nErrorLog " << (dir / "log/error_log").string()
                                           << "\nAccessLog " << (dir / "log/access_log").string() << "\nPageLog "
                                           << (dir / "log/page_log").string() << "\nServerBin " << (dir / "bin").string()
                                           << "\nDataDir /usr/share/cups\n";
    std::ofstream(dir / "bin/filter/copypdf") << "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n";
    std::filesystem::permissions(dir / "bin/filter/copypdf", std::filesystem::perms(0755));
    std::filesystem::create_symlink("/usr/lib/cups/daemon/cups-exec", dir / "bin/daemon/cups-exec");
    std::ofstream(dir / "queue.ppd") << kQueuePpd;
    // The listening socket is ours and handed to cupsd as a socket-activated service: a client
    // may connect at once and is answered when cupsd is ready; if cupsd ends, the socket closes
    // with it (the test keeps no copy) and the client's call fails.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socket.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << errno;
    ASSERT_EQ(listen(listener, 64), 0);
    chmod(socket.c_str(), 0777);
    pid = fork();
    if (pid == 0) {
      dup2(listener, 3);  // clears close-on-exec on the copy
      setenv("LISTEN_FDS", "1", 1);
      setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
      execl("/usr/sbin/cupsd", "cupsd", "-l", "-c", (dir / "cupsd.conf").c_str(), "-s",
            (dir / "cups-files.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(listener);
    ASSERT_GT(pid, 0);
    std::string server = socket.string();
    HKEY key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    std::u16string value = win32::Utf8ToUtf16(server);
    RegSetValueExW(key, u"CupsServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * 2));
    RegCloseKey(key);
    const bool up = win32::spooler::CupsAvailable();
    if (!up) GTEST_SKIP() << "cupsd did not start here: " << CupsLog();
    auto [rc, text] = testing_support::RunCommand("CUPS_SERVER='" + server + "' /usr/sbin/lpadmin -p Queue -E -v 'file://" +
                                                  (dir / "out/queue.pdf").string() + "' -P '" +
                                                  (dir / "queue.ppd").string() + "' 2>&1");
    ASSERT_EQ(rc, 0) << text;
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    SpoolTest::TearDown();
  }

  std::string CupsLog() const {
    std::ifstream in(dir / "log/error_log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The queue's jobs as EnumJobsW gives them.
  std::vector<JOB_INFO_1W> QueueJobs(HANDLE h, std::vector<BYTE>& buf) {
    DWORD count = 0;
    buf = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return EnumJobsW(h, 0, 100, 1, b, cb, n, &count); });
    auto* first = reinterpret_cast<JOB_INFO_1W*>(buf.data());
    return std::vector<JOB_INFO_1W>(first, first + count);
  }

  std::filesystem::path dir, socket;
  pid_t pid = 0;
};

int PrintTwoPages(const std::u16string& printer, const std::u16string& doc) {
  HDC dc = CreateDCW(nullptr, printer.c_str(), nullptr, nullptr);
  if (!dc) return -1;
  DOCINFOW di{sizeof di, doc.c_str(), nullptr, nullptr, 0};
  int job = StartDocW(dc, &di);
  for (const char16_t* text : {u"CUPS page one", u"CUPS page two"}) {
    StartPage(dc);
    TextOutW(dc, 100, 100, text, int(std::char_traits<char16_t>::length(text)));
    EndPage(dc);
  }
  int end = EndDoc(dc);
  DeleteDC(dc);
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
