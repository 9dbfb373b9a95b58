// The application object: profile settings round trip through the registry under the
// application's key, the command line as the shell passes it, and the thread's message loop
// (thread messages to the map, idle passes, the exit code of WM_QUIT).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/scoped_hkey.h"
#include "win32/synch.h"
#include "win32/thread.h"

namespace {

// The name handed to the base becomes a folder of the registry path: with the key "Veldra Test",
// section "Window" is stored under HKEY_CURRENT_USER in Software\Veldra Test\Viewer\Window.
class CProfileApp : public CWinApp {
 public:
  CProfileApp() : CWinApp(u"Viewer") {}
};

class WinAppProfile : public testing_support::RootTest {};

TEST_F(WinAppProfile, SettingsRoundTripUnderTheApplicationKey) {
  CProfileApp app;
  app.SetRegistryKey(u"Veldra Test");
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Width", 640), 640u);  // absent: the default
  EXPECT_EQ(app.GetProfileString(u"Window", u"Title", u"none"), CString(u"none"));
  BYTE* data = nullptr;
  UINT size = 99;
  EXPECT_FALSE(app.GetProfileBinary(u"Window", u"Placement", &data, &size));
  EXPECT_EQ(data, nullptr);

  // Zero bytes in the middle and at the end show that the length comes from the stored size and
  // not from a terminator.
  const BYTE placement[] = {1, 0, 0xFF, 7, 0};
  // GetProfileInt returns an unsigned value, so the -3 written here is cast back to int when read.
  // In the registry it is the DWORD 0xFFFFFFFD, which is 2^32 - 3.
  ASSERT_TRUE(app.WriteProfileInt(u"Window", u"Width", -3));
  ASSERT_TRUE(app.WriteProfileString(u"Window", u"Title", u"Inbox \u00e9t\u00e9"));
  ASSERT_TRUE(app.WriteProfileBinary(u"Window", u"Placement", const_cast<BYTE*>(placement), sizeof placement));

  EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Window", u"Width", 0)), -3);
  EXPECT_EQ(app.GetProfileString(u"Window", u"Title"), CString(u"Inbox \u00e9t\u00e9"));
  ASSERT_TRUE(app.GetProfileBinary(u"Window", u"Placement", &data, &size));
  // The buffer that GetProfileBinary hands out belongs to the caller and is released with
  // delete[]. Holding it here frees it even when a later ASSERT leaves the test early.
  const std::unique_ptr<BYTE[]> owned(data);
  EXPECT_EQ(std::vector<BYTE>(data, data + size), std::vector<BYTE>(placement, placement + sizeof placement));

  // The values sit where other programs look for them, with their registry types.
  win32::ScopedHKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Veldra Test\\Viewer\\Window", 0, KEY_READ, key.receive()), ERROR_SUCCESS);
  DWORD type = 0, value = 0, bytes = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"Width", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 0xFFFFFFFDu);
  // A null data pointer asks for the type and size alone, so no buffer for the text is needed.
  EXPECT_EQ(RegQueryValueExW(key.get(), u"Title", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The handle is closed before the section is removed below, so the test holds no open key on
  // what it deletes.
  key.reset();

  // A string of another type is not read as text; removing entries and sections works.
  EXPECT_EQ(app.GetProfileString(u"Window", u"Width", u"dflt"), CString(u"dflt"));
  // A null value deletes one entry; a null entry name, two lines further on, deletes the whole
  // section, which is why Width then falls back to its default of 5.
  ASSERT_TRUE(app.WriteProfileString(u"Window", u"Title", nullptr));
  EXPECT_EQ(app.GetProfileString(u"Window", u"Title", u"gone"), CString(u"gone"));
  ASSERT_TRUE(app.WriteProfileString(u"Window", nullptr, nullptr));
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Width", 5), 5u);
}

TEST_F(WinAppProfile, WithoutARegistryKeySettingsGoToTheProfileFile) {
  CProfileApp app;
  // SetRegistryKey is not called in this test, so m_pszProfileName decides where settings go. Each
  // char of the path is widened to one UTF-16 unit, which holds for ASCII paths only.
  const std::u16string file = [&] {
    const std::string p = (root() / "viewer.ini").string();
    return std::u16string(p.begin(), p.end());
  }();
  app.m_pszProfileName = file.c_str();
  const BYTE bytes[] = {0x00, 0xAB, 0x10};
  ASSERT_TRUE(app.WriteProfileInt(u"Window", u"Width", 480));
  ASSERT_TRUE(app.WriteProfileString(u"Window", u"Title", u"Inbox"));
  ASSERT_TRUE(app.WriteProfileBinary(u"Window", u"Placement", const_cast<BYTE*>(bytes), sizeof bytes));
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Width", 0), 480u);
  EXPECT_EQ(app.GetProfileString(u"Window", u"Title"), CString(u"Inbox"));
  EXPECT_EQ(app.GetProfileString(u"Window", u"Placement"), CString(u"00AB10"));  // hex digit pairs in the file
  BYTE* data = nullptr;
  UINT size = 0;
  ASSERT_TRUE(app.GetProfileBinary(u"Window", u"Placement", &data, &size));
  const std::unique_ptr<BYTE[]> owned(data);
  EXPECT_EQ(std::vector<BYTE>(data, data + size), std::vector<BYTE>(bytes, bytes + sizeof bytes));
  // Text that is not hex digit pairs is no binary value.
  ASSERT_TRUE(app.WriteProfileString(u"Window", u"Placement", u"0G"));
  // "0G" has an even length, so it is the G that makes it fail. The first buffer stays with owned,
  // whatever this call does to data.
  EXPECT_FALSE(app.GetProfileBinary(u"Window", u"Placement", &data, &size));
}

// One command line and what parsing it must give; an empty file or printer means that none was
// named.
struct CommandLineCase {
  const char16_t* line;
  int command;
  const char16_t* file;
  const char16_t* printer;
  bool embedded;
  bool splash;
};

TEST(WinAppCommandLine, ParsesFilesFlagsAndPrintTargets) {
  // Both "/" and "-" start a flag, and case does not matter. After -pt come file, printer, driver
  // and port, of which the first two are checked. A later print flag replaces an earlier one: in
  // "/pt f P1 /pt P2" the file f stays, P1 is dropped and P2 is the printer, while "-pt drv X /p"
  // ends as a plain print without a printer. In the last case a backslash before a quote makes the
  // quote part of the name.
  const CommandLineCase cases[] = {
      {u"", CCommandLineInfo::FileNew, u"", u"", false, true},
      {u"\"C:\\My Files\\note.pmf\"", CCommandLineInfo::FileOpen, u"C:\\My Files\\note.pmf", u"", false, true},
      {u"/p report.pmf", CCommandLineInfo::FilePrint, u"report.pmf", u"", false, true},
      {u"-pt report.pmf \"Office Laser\" drv LPT1:", CCommandLineInfo::FilePrintTo, u"report.pmf", u"Office Laser", false, true},
      {u"-pt drv X /p", CCommandLineInfo::FilePrint, u"drv", u"", false, true},
      {u"/pt f P1 /pt P2", CCommandLineInfo::FilePrintTo, u"f", u"P2", false, true},
      {u"/Embedding", CCommandLineInfo::FileNew, u"", u"", true, false},
      {u"/UNREGSERVER", CCommandLineInfo::AppUnregister, u"", u"", false, true},
      {u"a\\\"b", CCommandLineInfo::FileOpen, u"a\"b", u"", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
    CWinApp app(u"Cmd");
    CCommandLineInfo info;
    // WinMain stores the line; InitInstance of the plain application succeeds and Run would
    // wait, so quit first.
    PostQuitMessage(0);
    app.WinMain(nullptr, c.line, SW_SHOWNORMAL);
    app.ParseCommandLine(info);
    EXPECT_EQ(info.m_nShellCommand, c.command);
    EXPECT_EQ(info.m_strFileName, CString(c.file));
    EXPECT_EQ(info.m_strPrinterName, CString(c.printer));
    EXPECT_EQ(info.m_bRunEmbedded != FALSE, c.embedded);
    EXPECT_EQ(info.m_bShowSplash != FALSE, c.splash);
    // The next case runs another application on this same thread, so this one lets go of the
    // thread before it is destroyed.
    app.DetachFromCurrentThread();
  }
}

// Filled by CLoopThread's idle and message handlers in the order they run; the test clears it
// before starting the loop.
std::vector<std::string> g_loopLog;

class CLoopThread : public CWinApp {
 public:
  CLoopThread() : CWinApp(u"Loop") {}
  // The first idle pass posts a message without a window, then asks to quit. Windows delivers
  // WM_QUIT only once no posted message is left, so OnWorkItem still runs before the loop ends.
  // With a message already waiting after pass 0, there is no pass 1, and the log is "idle 0",
  // "work 3,4".
  BOOL OnIdle(LONG count) override {
    g_loopLog.push_back("idle " + std::to_string(count));
    if (count == 0 && !quitPosted) {
      quitPosted = true;
      PostThreadMessageW(GetCurrentThreadId(), WM_APP + 5, 3, 4);
      PostQuitMessage(17);
    }
    return CWinApp::OnIdle(count);
  }
  // Limits the posting to one time, since the idle count can start again at 0 after a message has
  // been handled.
  bool quitPosted = false;

 protected:
  afx_msg void OnWorkItem(WPARAM w, LPARAM l) { g_loopLog.push_back("work " + std::to_string(w) + "," + std::to_string(l)); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLoopThread, CWinApp)
  ON_THREAD_MESSAGE(WM_APP + 5, OnWorkItem)
END_MESSAGE_MAP()

TEST(WinThread, RunHandsThreadMessagesToTheMapAndIdlesUntilQuit) {
  ui::Driver driver;
  g_loopLog.clear();
  CLoopThread app;
  EXPECT_EQ(app.Run(), 17);
  EXPECT_EQ(g_loopLog, (std::vector<std::string>{"idle 0", "work 3,4"}));
  EXPECT_EQ(AfxGetThread(), &app);
  app.DetachFromCurrentThread();
}

TEST(WinThread, WorkerThreadRunsItsFunctionAndReportsItsExitCode) {
  // Both are static so that the lambda needs no capture, which lets it convert to a plain thread
  // function, and so that they outlive the test if the wait times out.
  static std::atomic<int> seen{0};
  static int five = 5;
  CWinThread* worker = AfxBeginThread(
      [](LPVOID p) -> UINT {
        seen = *static_cast<int*>(p);
        return 9;
      },
      &five, 0, 0, CREATE_SUSPENDED);
  ASSERT_NE(worker, nullptr);
  // The thread was created suspended so that this is set before it can run. With automatic
  // deletion the object could be gone, and its handle closed, before the wait below; now the test
  // must delete it.
  worker->m_bAutoDelete = FALSE;
  worker->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(worker->m_hThread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(worker->m_hThread, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(seen, 5);
  delete worker;
}

TEST(WinThread, WorkersReachTheApplicationsMainWindow) {
  ui::Driver driver;
  CProfileApp app;
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
  app.m_pMainWnd = &main;
  static std::atomic<HWND> seenFromWorker{nullptr};
  CWinThread* worker = AfxBeginThread([](LPVOID) -> UINT {
    // The worker has no main window of its own set, so the lookup has to arrive at the
    // application's. The handle is kept because it identifies the window whichever CWnd object
    // wraps it.
    seenFromWorker = AfxSafeHwnd(AfxGetMainWnd());
    return 0;
  }, nullptr, 0, 0, CREATE_SUSPENDED);
  ASSERT_NE(worker, nullptr);
  worker->m_bAutoDelete = FALSE;
  worker->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(worker->m_hThread, 10000), WAIT_OBJECT_0);
  delete worker;
  EXPECT_EQ(seenFromWorker.load(), main.m_hWnd);
  // Cleared first, so that the application does not point at a window that is being destroyed.
  app.m_pMainWnd = nullptr;
  main.DestroyWindow();
}

}  // namespace
