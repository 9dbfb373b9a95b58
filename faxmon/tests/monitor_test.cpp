// The monitor loaded by the spooler: ports, file names and formats, the hand-off and the
// settings exchange of the client build.
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <future>
#include <regex>
#include <tuple>

#include "monitor_fixture.h"
#include "testing/run_command.h"
#include "testing/wait.h"
#include "win32/eventlog.h"
#include "win32/file.h"
#include "win32/formatmessage.h"
#include "win32/inifile.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/thread.h"
#include "win32/window.h"
#include "win32/scoped_generic.h"
#include "win32/scoped_hkey.h"

extern char** environ;

namespace faxmon_test {
namespace {

using faxmon::LauncherRecord;

class FaxMonitor : public MonitorTest {};

// Counts the lines that are not empty, so a log that does not exist yet gives 0. Callers compare
// two counts, since the number alone says nothing about one job.
int EventCount() {
  std::ifstream in(win32::EventLogFile("FaxMonitor"));
  int n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

TEST_F(FaxMonitor, FilesAreNamedFromTheDocumentAndReachTheOwnersLauncherOverItsPipe) {
  faxmon::SetLauncherChannel(nullptr);
  SetSetting(u"SendMethod", 7);
  std::vector<LauncherRecord> received;
  {
    // The launcher lives only in this block, because a second one for the same user's pipe is made
    // further down.
    PipeLauncher launcher(user, 2, 0);
    Print(u"Fax Tiff", u"C:\\Letters\\Offer 2024.doc", OnePage());
    Print(u"Fax Tiff", u"C:\\Letters\\Offer 2024.doc", OnePage());
    ASSERT_TRUE(launcher.WaitFor(2));
    // The records are copied out here, as the launcher that holds them ends with the block.
    received = launcher.received;
  }
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].command, 7);
  EXPECT_STREQ(received[0].path, "C:\\Faxes\\2024.TIF");
  // The name is the part after the last backslash or blank, without its extension: "Offer
  // 2024.doc" gives 2024. That file is still there when the second job comes, so a counter is put
  // after the name and 2024 becomes 20241.
  EXPECT_STREQ(received[1].path, "C:\\Faxes\\20241.TIF");
  EXPECT_EQ(received[0].status, 0);
  EXPECT_EQ(FaxFiles(), (std::vector<std::string>{"2024.TIF", "20241.TIF"}));
  EXPECT_EQ(GetSetting(HKEY_CURRENT_USER, u"Software\\Zelbrin\\FaxMon", u"LastFile"), u"C:\\Faxes\\20241.TIF");
  auto [rc, out] = testing_support::RunCommand("tiffinfo -D " + faxDir + "/2024.TIF 2>&1");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
  // The pipe's server must be the job's owner: a launcher of anyone else gets nothing.
  LauncherRecord request, answer;
  DWORD error = 0;
  PipeLauncher other(user, 2, 0);
  EXPECT_FALSE(faxmon::NamedPipeChannel().Call(u"\\\\.\\pipe\\veldralauncher_" + user, u"somebody-else", request,
                                               answer, 100, error));
  EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
  // The same pipe with its true owner answers, so the refusal above came from the owner's name and
  // not from a pipe that was out of reach.
  EXPECT_TRUE(faxmon::NamedPipeChannel().Call(u"\\\\.\\pipe\\veldralauncher_" + user, user, request, answer, 1000,
                                              error));
}

// A job printed to the port reaches the real launcher program of its owner over the pipe: the
// launcher starts the configured mail program with the fax file, which stays (DoNotRemoveFaxes).
TEST_F(FaxMonitor, AJobReachesTheOwnersRealLauncherWhichStartsTheMailProgram) {
  const std::filesystem::path program = root() / "mail program";
  std::filesystem::copy_file(ARGV_RECORDER, program);
  const std::filesystem::path record = root() / "argv.txt";
  // Must be set before the launcher is started: posix_spawn hands it this process's environment,
  // and the mail program gets the variable through the launcher.
  setenv("ARGV_RECORD", record.c_str(), 1);
  SetSetting(u"SendMethod", 1);
  // The program's path contains a blank and is therefore quoted; without the quotes it could not
  // be told from its arguments. The fax file is expected as a further argument after /p.
  SetSetting(u"Command", u"\"" + win32::Utf8ToUtf16(program.string()) + u"\" /p");
  SetSetting(u"DoNotRemoveFaxes", 1);
  const auto start = [](const char* argument) {
    std::vector<char*> argv{const_cast<char*>(LAUNCHER_PROGRAM)};
    if (argument) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, LAUNCHER_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  };
  const auto exitOf = [](pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // A process ended by a signal has no exit code and gives -1, so a crash cannot pass for the
    // expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const pid_t launcherPid = start(nullptr);
  const std::u16string pipe = u"\\\\.\\pipe\\veldralauncher_" + user;
  // The launcher creates its pipe some time after it was spawned. Printing before that would find
  // no pipe, hence the wait of up to 60000 milliseconds.
  ASSERT_TRUE(WaitNamedPipeW(pipe.c_str(), 60000));
  faxmon::SetLauncherChannel(nullptr);
  Print(u"Fax Tiff", u"C:\\Letters\\Invoice.doc", OnePage());
  // The record counts as written only when its line ends in a newline: getline that stops at the
  // end of the file sets eof, so a half-written line keeps the wait going.
  const bool started = testing_support::WaitForFileChanges({root()}, [&] {
    std::ifstream in(record);
    std::string line;
    return std::getline(in, line) && !in.eof();
  });
  // The launcher is stopped and the variable removed before started is asserted. A failing ASSERT
  // leaves the test at once and would leave the launcher running.
  EXPECT_EQ(exitOf(start("-kill")), 0);
  EXPECT_EQ(exitOf(launcherPid), 0);
  unsetenv("ARGV_RECORD");
  ASSERT_TRUE(started);
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[/p][" + faxDir + "/Invoice.TIF]");
  EXPECT_EQ(FaxFiles(), std::vector<std::string>{"Invoice.TIF"});
}

TEST_F(FaxMonitor, TheSendMethodPicksTheRequestAndTheAnswerKeepsOrDeletesTheFile) {
  // Method 0 is sent as command 2, while 1, 4, 7 and 8 are sent under their own numbers; 2 and 9
  // send nothing and keep the file. The file goes when the launcher answers with status 2, as in
  // the row for method 4, and also when no launcher is reached, as in the last row.
  struct Case {
    DWORD method;
    int command;  // -99: no request
    std::int32_t status;
    bool launcherThere;
    bool kept;
  } cases[] = {
      {0, 2, 0, true, true},    {1, 1, 0, true, true},    {2, -99, 0, true, true}, {4, 4, 2, true, false},
      {8, 8, 0, true, true},    {9, -99, 0, true, true},  {7, 7, 0, false, false},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    SetSetting(u"SendMethod", c.method);
    launcher.calls.clear();
    // The returned value tells whether a launcher was reached at all; the status counts only if it
    // was.
    launcher.answer = [&](const StandInLauncher::Request&, LauncherRecord& a) {
      a.status = c.status;
      return c.launcherThere;
    };
    int events = EventCount();
    // Every case prints under a new name, Job0, Job1 and so on. A file kept by an earlier case can
    // then neither satisfy the check for this one nor force a counter into its name.
    std::u16string doc = u"x\\Job" + win32::Utf8ToUtf16(std::to_string(k++));
    Print(u"Fax", doc + u".doc", OnePage());
    // substr(2) drops the leading "x\", so "x\Job0" becomes Job0.FAX.
    std::string file = win32::Utf16ToUtf8(doc.substr(2)) + ".FAX";
    EXPECT_EQ(std::filesystem::exists(faxDir + "/" + file), c.kept);
    if (c.command == -99) {
      EXPECT_TRUE(launcher.calls.empty());
      continue;
    }
    // Without a launcher the bounded attempts are made and one event is written.
    ASSERT_EQ(launcher.calls.size(), c.launcherThere ? 1u : 3u);
    EXPECT_EQ(launcher.calls[0].request.command, c.command);
    EXPECT_EQ(launcher.calls[0].pipe, u"\\\\.\\pipe\\veldralauncher_" + user);
    EXPECT_EQ(launcher.calls[0].owner, user);
    EXPECT_EQ(std::string(launcher.calls[0].request.path), "C:\\Faxes\\" + file);
    EXPECT_EQ(EventCount() - events, c.launcherThere ? 0 : 1);
  }
}

TEST_F(FaxMonitor, ThePrinterNamePicksTheFormatAndTheDocumentTheName) {
  // With this method no request is sent and the file stays, so the directory shows just what the
  // monitor wrote.
  SetSetting(u"SendMethod", 2);
  // The printer's name decides the extension and the document's the rest. Three rows fall back to
  // FAX and five digits: "Report" has neither a backslash nor a blank, "Sixteen_chars_xy" has 16
  // characters, and "me@home" contains an @. The last row has 15 characters and is still taken as
  // it is.
  struct Case {
    std::u16string printer, document;
    std::string data, file;  // a regular expression for the file name
  } cases[] = {
      {u"Fax Tiff", u"C:\\Letters\\Offer 2024.doc", OnePage(), "2024\\.TIF"},
      {u"Fax EC", u"a b.ps", "%!PS raw", "b\\.PS"},
      {u"Fax Text EC", u"a\\c.txt", "text", "c\\.PS"},
      {u"Fax Text Only", u"a\\d", "plain text", "d\\.TXT"},
      {u"Fax G4", u"a\\e", "FG4_RESOLU300" + OnePage().substr(13), "e\\.FG4"},
      {u"Fax", u"Report", OnePage(), "FAX\\d{5}\\.FAX"},
      {u"Fax", u"a\\Sixteen_chars_xy.doc", OnePage(), "FAX\\d{5}\\.FAX"},
      {u"Fax", u"a\\me@home.doc", OnePage(), "FAX\\d{5}\\.FAX"},
      {u"Fax", u"a\\ABCDEFGHIJKLMNO", OnePage(), "ABCDEFGHIJKLMNO\\.FAX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win32::Utf16ToUtf8(c.printer + u" " + c.document));
    // An empty directory for each case makes the count of one meaningful and keeps counters out of
    // the names. The file of the last case stays behind, and the loop after this one builds on it.
    std::filesystem::remove_all(faxDir);
    std::filesystem::create_directories(faxDir);
    Print(c.printer, c.document, c.data);
    auto files = FaxFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(c.file))) << files[0];
    std::ifstream in(faxDir + "/" + files[0], std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(in), {}};
    // Data starting with F is fax data and gets converted, so only the first two bytes of the
    // result are checked; II is the mark of a little-endian TIFF file.
    if (c.data[0] != 'F') EXPECT_EQ(content, c.data);  // raw formats keep the bytes
    else EXPECT_TRUE(content.rfind("II", 0) == 0 || content.rfind("FX", 0) == 0 || content.rfind("F4", 0) == 0);
  }
  // A 15-character name takes the counters 1 to 9 as they are; from 10 on it is cut to 14.
  for (int i = 0; i < 10; ++i) Print(u"Fax", u"a\\ABCDEFGHIJKLMNO", OnePage());
  auto files = FaxFiles();
  // One file is left from the last case above and ten are new. The indexes below need the names in
  // byte order: the digit 1 sorts before O, so the shortened name with 10 comes first, then the
  // plain name at index 1, then the counters 1 to 9 at 2 to 10.
  EXPECT_EQ(files.size(), 11u);
  EXPECT_EQ(files[0], "ABCDEFGHIJKLMN10.FAX");
  EXPECT_EQ(files[2], "ABCDEFGHIJKLMNO1.FAX");
  EXPECT_EQ(files[10], "ABCDEFGHIJKLMNO9.FAX");
}

TEST_F(FaxMonitor, OneShotOverridesAreTakenOnceFromTheProfile) {
  SetSetting(u"SendMethod", 2);
  std::filesystem::create_directories(Native(u"C:\\Other"));
  const char16_t* ini = u"C:\\Windows\\win.ini";
  std::filesystem::create_directories(Native(u"C:\\Windows"));
  // A file name without a backslash is dropped; the directory override applies once.
  WritePrivateProfileStringW(u"Fax Monitor", u"OverrideFilename", u"nobackslash.fax", ini);
  WritePrivateProfileStringW(u"Fax Monitor", u"OverrideDirectory", u"C:\\Other", ini);
  Print(u"Fax", u"a\\one", OnePage());
  EXPECT_TRUE(std::filesystem::exists(Native(u"C:\\Other\\one.FAX")));
  WCHAR buf[64];
  // The default is empty, so a length of 0 means that the entry holds nothing any more. The file
  // name is used up as well, although it was dropped and never named a file.
  EXPECT_EQ(GetPrivateProfileStringW(u"Fax Monitor", u"OverrideFilename", u"", buf, 64, ini), 0u);
  EXPECT_EQ(GetPrivateProfileStringW(u"Fax Monitor", u"OverrideDirectory", u"", buf, 64, ini), 0u);
  Print(u"Fax", u"a\\two", OnePage());
  EXPECT_TRUE(std::filesystem::exists(faxDir + "/two.FAX"));
  // A full path is written exactly as named, over an existing file.
  std::ofstream(Native(u"C:\\Other\\exact.bin")) << "old";
  WritePrivateProfileStringW(u"Fax Monitor", u"OverrideFilename", u"C:\\Other\\exact.bin", ini);
  Print(u"Fax", u"a\\three", OnePage());
  // The file was there before the job, so its existence would prove nothing; its size shows that
  // the old three bytes were replaced.
  EXPECT_GT(std::filesystem::file_size(Native(u"C:\\Other\\exact.bin")), faxmon::kFaxDataStart);
  EXPECT_FALSE(std::filesystem::exists(faxDir + "/three.FAX"));
}

// Fn must match the export's real signature, since the cast checks nothing. An export that is not
// found comes back as null. The module is not released here, so the pointer stays usable after the
// call.
template <class Fn>
Fn ExportOf(const char16_t* module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(LoadLibraryW(module), name));
}

TEST_F(FaxMonitor, PortsAreReportedWithSizesFromTheirStrings) {
  using EnumFn = BOOL (*)(LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);
  for (auto [module, port, monitor, description] :
       {std::tuple{faxmon::kClientModule, u"ZBFAX:", u"Zelbrin Fax Monitor", u"Zelbrin Fax Port"},
        std::tuple{faxmon::kServerModule, u"QEL:", u"QEL Server Fax Monitor", u"QEL Server Fax Port"}}) {
    auto enumPorts = ExportOf<EnumFn>(module, "EnumPortsW");
    ASSERT_TRUE(enumPorts);
    // The size of a string in bytes with its terminator, at two bytes a character: "QEL:" takes (4
    // + 1) * 2 = 10 and "ZBFAX:" takes 14.
    auto chars = [](const char16_t* s) { return DWORD(std::char_traits<char16_t>::length(s) + 1) * 2; };
    const DWORD size2 = sizeof(PORT_INFO_2W) + chars(port) + chars(monitor) + chars(description);
    // 77 is a value the monitor would not report for its single port, so finding it again after
    // the failed call shows that count was left alone.
    DWORD needed = 0, count = 77;
    std::vector<BYTE> buf(size2);
    // One byte too few is the closest failing size. The call must still report the full size in
    // needed, because a caller uses that to allocate its buffer for the second try.
    EXPECT_FALSE(enumPorts(nullptr, 2, buf.data(), size2 - 1, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, size2);
    EXPECT_EQ(count, 77u);
    ASSERT_TRUE(enumPorts(nullptr, 2, buf.data(), size2, &needed, &count));
    auto* p2 = reinterpret_cast<PORT_INFO_2W*>(buf.data());
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(p2->pPortName), port);
    EXPECT_EQ(std::u16string(p2->pMonitorName), monitor);
    EXPECT_EQ(std::u16string(p2->pDescription), description);
    EXPECT_EQ(p2->fPortType, DWORD(PORT_TYPE_WRITE));
    EXPECT_EQ(enumPorts(nullptr, 1, nullptr, 0, &needed, &count), FALSE);
    EXPECT_EQ(needed, sizeof(PORT_INFO_1W) + chars(port));
    count = 0;
    // Level 0 has no structure to fill: it succeeds without a buffer, needs 0 bytes and still
    // counts the port.
    EXPECT_TRUE(enumPorts(nullptr, 0, nullptr, 0, &needed, &count));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(enumPorts(nullptr, 3, buf.data(), size2, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(enumPorts(nullptr, 1, buf.data(), size2, nullptr, &count));
  }
  // The spooler lists both ports; a wrong name does not open one and spoils nothing.
  using OpenFn = BOOL (*)(LPWSTR, PHANDLE);
  auto openPort = ExportOf<OpenFn>(faxmon::kClientModule, "OpenPort");
  HANDLE h = nullptr;
  // The client module refuses the server's port name, and it takes its own in lower case, so names
  // are compared without regard to case.
  std::u16string wrong = u"QEL:", right = u"zbfax:";
  EXPECT_FALSE(openPort(wrong.data(), &h));
  EXPECT_TRUE(openPort(right.data(), &h));
  // Adding a port is accepted for the port's description only, and adds nothing.
  using AddFn = BOOL (*)(LPWSTR, HWND, LPWSTR);
  auto addPort = ExportOf<AddFn>(faxmon::kClientModule, "AddPortW");
  // The first differs from the port's description only in case; the second is the monitor's name,
  // which is not accepted in its place.
  std::u16string desc = u"zelbrin fax port", other = u"Zelbrin Fax Monitor";
  EXPECT_TRUE(addPort(nullptr, nullptr, desc.data())) << GetLastError();
  EXPECT_FALSE(addPort(nullptr, nullptr, other.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(FaxMonitor, EventsCarryTheirTextsFromTheModulesMessageTable) {
  using DeleteFn = BOOL (*)(LPWSTR, HWND, LPWSTR);
  using OpenFn = BOOL (*)(LPWSTR, PHANDLE);
  auto deletePort = ExportOf<DeleteFn>(faxmon::kClientModule, "DeletePortW");
  auto openPort = ExportOf<OpenFn>(faxmon::kClientModule, "OpenPort");
  std::u16string port = u"ZBFAX:";
  // Deleting the port first is what makes the OpenPort below fail, and that failure writes the
  // event this test reads.
  ASSERT_TRUE(deletePort(nullptr, nullptr, port.data()));
  HANDLE h = nullptr;
  EXPECT_FALSE(openPort(port.data(), &h));
  std::ifstream in(win32::EventLogFile("FaxMonitor"));
  std::string line, last;
  while (std::getline(in, line)) last = line;
  EXPECT_NE(last.find(" ERROR 0 3221356546 Failed to execute the 'OpenPort'  function."), std::string::npos) << last;
  // The texts of every language the modules carry, for the reader of another language.
  WCHAR text[256] = {};
  // No arguments are passed, so inserts have to be ignored and left in the text as they are.
  // Language 0x0407 is German. The returned length leaves out the terminator, and a failed call
  // gives 0 and thus an empty string.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(faxmon::kServerModule), 0xC0040005, 0x0407, text, 256, nullptr);
  EXPECT_EQ(std::u16string(text, n), u"Fehler beim Schreiben in die Fax-Ausgabedatei.\r\n");
}

// The spooler's port list as the monitor reads it, noting the input state the call saw.
struct InputRecordingSpooler : faxmon::SpoolerCalls {
  bool OpenJobPrinter(const std::u16string&, HANDLE&) override { return false; }
  std::u16string JobOwner(HANDLE, DWORD) override { return {}; }
  void JobSent(HANDLE, DWORD) override {}
  bool PortExists(const std::u16string& port, bool& exists) override {
    // Both calls report the input state of the calling thread. They see the other thread's windows
    // only while the two are attached, so they must be made here, inside the lookup.
    focus = GetFocus();
    active = GetActiveWindow();
    asked = port;
    return SpoolerCalls::PortExists(port, exists);
  }
  HWND focus = nullptr, active = nullptr;
  std::u16string asked;
};

TEST_F(FaxMonitor, AddPortLooksUpThePortsAttachedToTheCallingWindowsInput) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"AddPortCaller";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // The caller: a window of another thread with its focus on a child.
  HWND top = nullptr, child = nullptr;
  DWORD callerThread = 0;
  std::promise<void> ready;
  std::thread caller([&] {
    top = CreateWindowExW(0, u"AddPortCaller", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                          nullptr);
    child = CreateWindowExW(0, u"AddPortCaller", u"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, top, nullptr, nullptr,
                            nullptr);
    SetFocus(child);
    callerThread = GetCurrentThreadId();
    // Sets the promise only after the windows, the focus and the thread's id are in place. The
    // main thread reads these variables without a lock and may do so only after its wait.
    ready.set_value();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(top);
  });
  ready.get_future().wait();

  InputRecordingSpooler spooler;
  faxmon::SetSpoolerCalls(&spooler);
  using AddFn = BOOL (*)(LPWSTR, HWND, LPWSTR);
  auto addPort = ExportOf<AddFn>(faxmon::kClientModule, "AddPortW");
  std::u16string desc = u"Zelbrin Fax Port";
  EXPECT_TRUE(addPort(nullptr, top, desc.data())) << GetLastError();
  EXPECT_EQ(spooler.asked, u"ZBFAX:");
  EXPECT_EQ(spooler.focus, child);
  EXPECT_EQ(spooler.active, top);
  // Detached after the call: this thread sees no focus again, the caller keeps its own.
  EXPECT_EQ(GetFocus(), nullptr);
  // Detaching fails when the threads are not attached, so this failure proves that the monitor has
  // already undone its own attachment.
  EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), callerThread, FALSE));
  // Without a window there is nothing to attach to.
  EXPECT_TRUE(addPort(nullptr, nullptr, desc.data()));
  EXPECT_EQ(spooler.focus, nullptr);
  // spooler is a local variable, so the monitor must let go of it before the test returns.
  faxmon::SetSpoolerCalls(nullptr);

  // WM_QUIT makes GetMessageW return 0 and ends the loop. The thread is joined before the class is
  // unregistered, because a class cannot be removed while a window of it exists.
  PostThreadMessageW(callerThread, WM_QUIT, 0, 0);
  caller.join();
  UnregisterClassW(u"AddPortCaller", nullptr);
}

TEST_F(FaxMonitor, ConfigurePortRoundTripsTheSettingsThroughTheLaunchersDialog) {
  SetSetting(u"SendMethod", 1);
  SetSetting(u"LotusDir", u"C:\\Notes");
  std::string seen;
  bool rewrite = true;
  launcher.answer = [&](const StandInLauncher::Request& call, LauncherRecord& a) {
    // The dialog: reads the three lines, then (OK) writes new ones or (Cancel) leaves them.
    std::ifstream in(Native(win32::Utf8ToUtf16(call.request.path)), std::ios::binary);
    seen.assign(std::istreambuf_iterator<char>(in), {});
    a.status = 0;
    // The command in the answer tells the monitor how the dialog ended: 11 makes it read the file
    // back, 1 leaves the settings alone.
    a.command = rewrite ? 11 : 1;
    if (rewrite) std::ofstream(Native(win32::Utf8ToUtf16(call.request.path))) << "7\r\nC:\\New Faxes\r\n\r\n";
    return true;
  };
  std::u16string port = u"ZBFAX:";
  ASSERT_TRUE(ConfigurePortW(nullptr, nullptr, port.data())) << GetLastError();
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0].request.command, 9);
  // One line each for SendMethod, DefaultDir and LotusDir, in this order. The directory is passed
  // with a closing backslash, while the one read back below is stored just as the dialog wrote it.
  // The empty third line of the reply clears LotusDir.
  EXPECT_EQ(seen, "1\r\nC:\\Faxes\\\r\nC:\\Notes\r\n");
  EXPECT_EQ(GetSetting(HKEY_LOCAL_MACHINE, SettingsKey(false), u"SendMethod"), u"7");
  EXPECT_EQ(GetSetting(HKEY_LOCAL_MACHINE, SettingsKey(false), u"DefaultDir"), u"C:\\New Faxes");
  EXPECT_EQ(GetSetting(HKEY_LOCAL_MACHINE, SettingsKey(false), u"LotusDir"), u"");
  // The file serves a single exchange and must be gone once the call returns.
  EXPECT_FALSE(std::filesystem::exists(Native(win32::Utf8ToUtf16(launcher.calls[0].request.path))));
  // Cancelled: nothing changes, and the call still succeeds.
  rewrite = false;
  ASSERT_TRUE(ConfigurePortW(nullptr, nullptr, port.data()));
  EXPECT_EQ(GetSetting(HKEY_LOCAL_MACHINE, SettingsKey(false), u"SendMethod"), u"7");
  // No launcher: the call fails.
  launcher.answer = [](const StandInLauncher::Request&, LauncherRecord&) { return false; };
  EXPECT_FALSE(ConfigurePortW(nullptr, nullptr, port.data()));
}

TEST_F(FaxMonitor, TheTraceFileIsNamedInTheRegistryAndKeepsItsLastCopy) {
  win32::ScopedHKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zelbrin\\QEL\\QEL Globals\\Converter", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, key.receive(), nullptr), ERROR_SUCCESS);
  SetString(key.get(), u"FaxMonitorLogfile", u"C:\\fax.log");
  key.reset();
  // Something has to be in the file before the module starts, so that it can be found again under
  // the name ending in .1.
  std::ofstream(Native(u"C:\\fax.log")) << "the last run\n";
  // The module loaded anew: its first trace opens the file.
  auto init = ExportOf<BOOL (*)(LPWSTR)>(faxmon::kClientModule, "InitializeMonitor");
  ASSERT_TRUE(init(nullptr));
  SetSetting(u"SendMethod", 2);
  Print(u"Fax", u"a\\traced", OnePage());
  std::ifstream old(Native(u"C:\\fax.log.1"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the last run\n");
  std::ifstream in(Native(u"C:\\fax.log"));
  std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\d\d:\d\d:\d\d\.\d{3}  Calling InitializeMonitor\n)"))) << text;
  EXPECT_NE(text.find("StartDocPort: filename: C:\\Faxes\\traced.FAX\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ENDPAGE BEGIN LinesWritten 11 2272"), std::string::npos) << text;
}

// The pipe port of the client build, opened on the default printer "Fax Tiff"; its jobs' hand-offs
// are counted for WaitForHandOff.
class PipePortTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    SetSetting(u"SendMethod", 7);
    win32::spooler::AddLocalPrinter(u"Fax Tiff", u"ZBFAX:");
    std::filesystem::create_directories(Native(u"C:\\Windows"));
    WritePrivateProfileStringW(u"windows", u"device", u"Fax Tiff,winspool,ZBFAX:", u"C:\\Windows\\win.ini");
    // The device first leads somewhere else, so a test can tell that opening the port has
    // redirected it.
    ASSERT_TRUE(DefineDosDeviceW(0, u"ZBFAX", u"\\Device\\Parallel0"));
    // The lock is the one WaitForHandOff waits with. Its condition looks at launcher.calls, so the
    // request must already be recorded there when this callback notifies.
    launcher.answer = [this](const StandInLauncher::Request&, LauncherRecord& a) {
      std::lock_guard<std::mutex> lock(m_);
      a.status = 0;
      handed_.notify_all();
      return true;
    };
  }
  void TearDown() override {
    // A test that skips or fails before opening the port leaves port_ null, and there is nothing
    // to close. The port is closed before the fixture it relies on is taken down.
    if (port_) ExportOf<BOOL (*)(HANDLE)>(faxmon::kClientModule, "ClosePort")(port_);
    MonitorTest::TearDown();
  }
  void OpenPipePort() {
    std::u16string port = u"ZBFAX:";
    // A failing ASSERT leaves only this helper and not the test that called it; port_ is kept for
    // TearDown.
    ASSERT_TRUE(ExportOf<BOOL (*)(LPWSTR, PHANDLE)>(faxmon::kClientModule, "OpenPort")(port.data(), &port_));
  }
  // The path of the first job's fax file, once the launcher was handed it.
  std::string WaitForHandOff() {
    std::unique_lock<std::mutex> lock(m_);
    // The condition is checked before waiting, so a hand-off that came earlier is not missed.
    // ASSERT cannot be used in a function that returns a value; after a timeout the result is an
    // empty path.
    EXPECT_TRUE(handed_.wait_for(lock, std::chrono::minutes(2), [&] { return !launcher.calls.empty(); }));
    win32::spooler::RunOnSpoolerThread([] {});  // the job's end on the spooler's thread
    return launcher.calls.empty() ? std::string() : launcher.calls[0].request.path;
  }

 private:
  HANDLE port_ = nullptr;
  std::mutex m_;
  std::condition_variable handed_;
};

TEST_F(PipePortTest, ItsClientsBytesBecomeFaxJobsOnTheDefaultPrinter) {
  OpenPipePort();
  // The device now leads to the pipe, whose client's bytes become a job of the default printer.
  WCHAR targets[256] = {};
  ASSERT_GT(QueryDosDeviceW(u"ZBFAX", targets, 256), 0u);
  EXPECT_EQ(std::u16string(targets), u"\\Device\\NamedPipe\\Spooler\\ZBFAX");
  win32::ScopedHandle client(CreateFileW(u"\\\\.\\pipe\\Spooler\\ZBFAX", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(client.get(), INVALID_HANDLE_VALUE) << GetLastError();
  const std::string data = OnePage();
  DWORD written = 0;
  // The page is sent in two writes, split after 30 bytes, to show that a job does not depend on
  // where the client's writes begin and end.
  ASSERT_TRUE(WriteFile(client.get(), data.data(), 30, &written, nullptr));
  ASSERT_TRUE(WriteFile(client.get(), data.data() + 30, DWORD(data.size() - 30), &written, nullptr));
  // Closing the handle ends the client's connection, so the port knows that no more bytes will
  // come.
  client.reset();
  const std::string path = WaitForHandOff();
  // The bytes bring no document name the test could predict, so only the directory and the
  // extension of the default printer's format are checked.
  EXPECT_TRUE(std::regex_match(path, std::regex(R"(C:\\Faxes\\.+\.TIF)"))) << path;
  auto [rc, out] = testing_support::RunCommand("tiffinfo -D '" + Native(win32::Utf8ToUtf16(path)) + "' 2>&1");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(launcher.calls[0].owner, user);
}

// A client of another account: the port acts for it, so the job is that account's (its
// launcher is handed the file) and the fax file is written as that account. Needs root to act
// as another account.
TEST_F(PipePortTest, ActsForAClientOfAnotherAccount) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  namespace fs = std::filesystem;
  fs::permissions(root(), fs::perms(0755));  // the other account shares the system root
  for (auto p : {root() / "run", root() / "run" / "pipe"}) {
    fs::create_directories(p);
    // World-writable with the sticky bit: the other account can create entries here but cannot
    // remove those of others.
    fs::permissions(p, fs::perms(01777));
  }
  // The fax file is created under the client's account, which therefore needs write access to this
  // directory.
  fs::permissions(faxDir, fs::perms::all);
  const fs::path job = root() / "job.bin";
  { std::ofstream(job, std::ios::binary) << OnePage(); }
  OpenPipePort();
  // setpriv switches to account and group 65534 and drops the extra groups before Python starts.
  // The result is 0 only if the client itself ended with 0.
  ASSERT_EQ(std::system(("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 " VELDRA_SOURCE_DIR
                         "/faxmon/tests/pipe_client.py '" + root().string() + "' 'Spooler\\ZBFAX' '" + job.string() + "'")
                            .c_str()),
            0);
  const std::string path = WaitForHandOff();
  ASSERT_FALSE(path.empty());
  passwd* nobody = getpwuid(65534);
  ASSERT_NE(nobody, nullptr);
  EXPECT_EQ(launcher.calls[0].owner, win32::Utf8ToUtf16(nobody->pw_name));
  struct stat st {};
  ASSERT_EQ(::stat(Native(win32::Utf8ToUtf16(path)).c_str(), &st), 0) << path;
  // The test runs as root, so a file written without acting for the client would belong to 0.
  EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
}  // namespace faxmon_test
