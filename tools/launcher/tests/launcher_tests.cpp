#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher.h"
#include "../rc/launcher_ids.h"
#include "launcher/send.h"
#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "testing/root_fixture.h"
#include "testing/wait.h"
#include "ui_driver/driver.h"
#include "win32/ddeml.h"
#include "win32/dialog.h"
#include "win32/eventlog.h"
#include "win32/message.h"
#include "win32/named_pipe.h"
#include "win32/registry_text.h"
#include "win32/scoped_generic.h"
#include "win32/utf.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Launcher : public testing_support::RootTest {
 protected:
  // Starts the launcher program with the given arguments; returns its process id.
  static pid_t Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), LAUNCHER_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, LAUNCHER_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }
  static int Exit(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static bool Serving() {
    return WaitNamedPipeA(launcher::LauncherPipeName().c_str(), 60000) != FALSE;
  }
  // The event ids the launcher wrote, in order.
  static std::vector<unsigned long> Events() {
    std::vector<unsigned long> ids;
    std::ifstream in(win32::EventLogFile("Launcher"));
    std::string date, time, type;
    unsigned category;
    unsigned long id;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      if (words >> date >> time >> type >> category >> id) ids.push_back(id);
    }
    return ids;
  }
};

// An independent peer speaks the record over the pipe's socket: every size and code the server
// must answer, a client that leaves without writing, and the stop request.
TEST_F(Launcher, PipeProtocolWithPythonPeer) {
  const pid_t pid = Start();
  ASSERT_TRUE(Serving());
  const std::string bare = launcher::LauncherPipeName().substr(9);
  const std::string script = R"(
import os, socket, struct
bare = )" + std::string("'") + bare + R"('.lower().encode()
h = 1469598103934665603
for c in bare:
    h = ((h ^ c) * 1099511628211) % (1 << 64)
path = os.path.join(os.environ['VELDRA_ROOT'], 'run', 'pipe', '%016x' % h)
def call(data):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(path)
    s.send(data)
    answer = s.recv(4096)
    s.close()
    return answer
def show(name, answer, sent):
    code, p, status = struct.unpack('<i260si', answer) if len(answer) == 268 else (None, b'', None)
    n = min(len(sent), 264)  # command and path come back as sent; the status is the answer's
    print(name, len(answer), code, status, answer[:n] == sent[:n])
ping = struct.pack('<i260si', 0, b'', 0)
show('ping', call(ping), ping)
for n in (100, 267, 300):
    data = struct.pack('<i', 1) + bytes((i % 251) + 1 for i in range(n - 4))
    show('size%d' % n, call(data), data)
four = struct.pack('<i260si', 4, b'C:\\fax.tif', 0)
show('code4', call(four), four)
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect(path)
s.close()
show('after', call(ping), ping)
stop = struct.pack('<i260si', -1, b'', 0)
show('stop', call(stop), stop)
)";
  EXPECT_EQ(testing_support::RunPython(script),
            "ping 268 0 0 True\n"
            "size100 268 1 1 True\n"
            "size267 268 1 1 True\n"
            "size300 268 1 1 True\n"
            "code4 268 4 2 True\n"
            "after 268 0 0 True\n"
            "stop 268 -1 0 True\n");
  EXPECT_EQ(Exit(pid), 0);
  EXPECT_EQ(Events(), std::vector<unsigned long>{0xC0020008ul});
}

// One launcher per user: a second one beeps and ends while the first serves on; "-kill" stops it.
TEST_F(Launcher, SecondLauncherEndsAndKillStops) {
  const pid_t first = Start();
  ASSERT_TRUE(Serving());
  EXPECT_EQ(Exit(Start()), 0);
  launcher::LauncherRecord ping;
  EXPECT_TRUE(launcher::CallLauncher(ping, 5000));
  EXPECT_EQ(ping.status, launcher::kAccepted);
  EXPECT_EQ(Exit(Start({"-kill"})), 0);
  EXPECT_EQ(Exit(first), 0);
  launcher::LauncherRecord after;
  EXPECT_FALSE(launcher::CallLauncher(after, 1));
  // With none running "-kill" ends at once.
  EXPECT_EQ(Exit(Start({"-kill"})), 0);
}

// The pipe is created as first instance with an access list: a name another process holds is
// an error (event 0xC0020007), never joined; other accounts' clients cannot reach it.
TEST_F(Launcher, HeldPipeIsNotJoined) {
  win32::ScopedHandle held(CreateNamedPipeA(launcher::LauncherPipeName().c_str(), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 2, 0, 0, 0, nullptr));
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  // The holder does not answer the ping, so the launcher goes on to create the pipe and fails.
  std::thread refuse([&] {
    while (ConnectNamedPipe(held.get(), nullptr)) DisconnectNamedPipe(held.get());
  });
  EXPECT_EQ(Exit(Start()), 0);
  held.reset();
  refuse.join();
  EXPECT_EQ(Events(), std::vector<unsigned long>{0xC0020007ul});
}

TEST(LauncherRecord, PathEndsWithinItsBytesAndConfigFile) {
  launcher::LauncherRecord r;
  std::memset(r.path, 'x', sizeof r.path);
  EXPECT_EQ(launcher::RecordPath(r), std::string(259, 'x'));
  EXPECT_FALSE(launcher::SetRecordPath(r, std::string(260, 'y')));
  EXPECT_EQ(launcher::RecordPath(r), "");
  EXPECT_EQ(launcher::LauncherPipeName(std::string(70, 'u')),
            "\\\\.\\pipe\\veldralauncher_" + std::string(63, 'u'));
}

class PortConfigFile : public testing_support::RootTest {};

TEST_F(PortConfigFile, ReadsThreeLinesAndWritesThemBack) {
  const std::string file = (root() / "FX_00042.CFG").string();
  struct Case {
    const char* text;
    bool ok;
    int method;
    const char* dir;
    const char* lotus;
  } cases[] = {
      {"7\r\nC:\\Faxes\r\nC:\\Notes\r\n", true, 7, "C:\\Faxes", "C:\\Notes"},
      {"6\r\n\r\nC:\\Lotus\\Notes\r\n", true, 6, "", "C:\\Lotus\\Notes"},
      {"2\n", true, 2, "", ""},
      {"\r\nC:\\x\r\n", false, 0, "", ""},
      {"abc\r\n", false, 0, "", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    launcher::PortConfig config;
    EXPECT_EQ(launcher::ReadPortConfig(file, config), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(config.sendMethod, c.method) << c.text;
    EXPECT_EQ(config.defaultDir, c.dir) << c.text;
    EXPECT_EQ(config.lotusDir, c.lotus) << c.text;
  }
  EXPECT_TRUE(launcher::WritePortConfig(file, {8, "C:\\F", ""}));
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "8\r\nC:\\F\r\n\r\n");
  EXPECT_FALSE(launcher::WritePortConfig((root() / "missing" / "FX_1.CFG").string(), {}));
  launcher::PortConfig none;
  EXPECT_FALSE(launcher::ReadPortConfig((root() / "missing.CFG").string(), none));
}

class SendCommand : public testing_support::RootTest {
 protected:
  void TearDown() override {
    launcher::SetSendWait(nullptr);
    RootTest::TearDown();
  }
  static void Settings(const std::string& values) {
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelbrin\\FaxMon]\n" + values, &error),
              ERROR_SUCCESS)
        << error;
  }
  static std::string RegString(const std::string& s) {
    std::string out;
    for (char c : s) out += (c == '\\' || c == '"') ? std::string("\\") + c : std::string(1, c);
    return out;
  }
};

TEST(SplitProgramCommand, Table) {
  struct Case {
    const char* command;
    const char* program;
    std::vector<std::string> parameters;
  } cases[] = {
      {"\"/opt/my mail/send\" /p", "/opt/my mail/send", {"/p"}},
      {"\"/opt/my mail/send\"", "/opt/my mail/send", {}},
      {"xdg-email --attach", "xdg-email", {"--attach"}},
      {"mailer", "mailer", {}},
      {"\"unclosed quote", "\"unclosed", {"quote"}},
  };
  for (const auto& c : cases) {
    auto split = launcher::SplitProgramCommand(c.command);
    EXPECT_EQ(split.program, c.program) << c.command;
    EXPECT_EQ(split.parameters, c.parameters) << c.command;
  }
}

// Code 1 starts the configured program with the path as one argument and deletes the file when
// the test clock has let 30 seconds pass, unless DoNotRemoveFaxes keeps it.
TEST_F(SendCommand, StartsProgramAndDeletesAfterThirtySeconds) {
  const fs::path folder = root() / "my programs";
  fs::create_directories(folder);
  const fs::path program = folder / "recorder";
  fs::copy_file(ARGV_RECORDER, program);
  const fs::path record = root() / "argv.txt";
  setenv("ARGV_RECORD", record.c_str(), 1);

  for (bool keep : {false, true}) {
    fs::remove(record);
    Settings("\"Command\"=\"" + RegString("\"" + program.string() + "\" /p") + "\"\n"
             "\"DoNotRemoveFaxes\"=dword:0000000" + (keep ? "1" : "0") + "\n");
    const fs::path fax = root() / "fax file; rm -rf x.tif";
    std::ofstream(fax) << "II*";
    std::vector<DWORD> waits;
    launcher::SetSendWait([&](DWORD ms) {
      waits.push_back(ms);
      EXPECT_TRUE(fs::exists(fax));  // still there while the clock runs
    });
    launcher::LauncherRecord r;
    r.command = launcher::kSendProgram;
    ASSERT_TRUE(launcher::SetRecordPath(r, fax.string()));
    launcher::SendByCommand(r);
    ASSERT_TRUE(testing_support::WaitForFileChanges({root()}, [&] {
      std::ifstream in(record);
      std::string line;
      return std::getline(in, line) && in.eof() == false;
    }));
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[/p][" + fax.string() + "]");
    EXPECT_EQ(waits, keep ? std::vector<DWORD>{} : std::vector<DWORD>{30000});
    EXPECT_EQ(fs::exists(fax), keep);
  }
  unsetenv("ARGV_RECORD");
}

// Without a configured program the older client gets the file by DDE: asked at once, or started
// from `AppPath` and asked again every 3 s; what fails writes its events and the file is deleted
// in every case, with nothing of DDE left open.
TEST_F(SendCommand, DdeTable) {
  fs::create_directories(root() / "older client");
  const fs::path program = root() / "older client" / "veldra32";
  fs::copy_file(ARGV_RECORDER, program);
  const fs::path record = root() / "argv.txt";
  setenv("ARGV_RECORD", record.c_str(), 1);
  const std::string missing = (root() / "absent").string();
  const std::vector<std::pair<std::string, std::string>> server{{"VELDRA", "TOPIC"}};
  const std::vector<std::string> bothEvents{"3221356547", "3221356548"};
  struct Case {
    const char* what;
    std::string appPath;
    win32::DdeServerScript script;
    bool dialog, started, executed;
    std::vector<DWORD> waits;
    std::vector<std::string> events;
  } cases[] = {
      {"no older client", "", {}, true, false, false, {}, bothEvents},
      {"client answers", "", {server}, false, false, true, {}, {}},
      {"started, answers on the third try", program.string(), {server, 3}, false, true, true, {3000, 3000}, {}},
      {"started, never answers", program.string(), {}, false, true, false, std::vector<DWORD>(9, 3000), bothEvents},
      {"cannot be started", missing, {}, true, false, false, {}, bothEvents},
      {"execute not delivered", "", {server, 0, true}, false, false, false, {}, {"3221356548"}},
  };
  ui::Driver ui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelbrin\\Veldra32\\CurrentVersion]\n"
                                        "\"AppPath\"=\"" + RegString(c.appPath) + "\"\n",
                                        &error),
              ERROR_SUCCESS)
        << error;
    fs::remove(record);
    fs::remove(win32::EventLogFile("Launcher"));
    win32::ScriptDdeServers(c.script);
    std::vector<DWORD> waits;
    launcher::SetSendWait([&](DWORD ms) { waits.push_back(ms); });
    std::u16string shown = u"(none)";
    if (c.dialog)
      ui.ExpectDialog(IDD_SEND_ERROR, [&](HWND d) {
        shown = ui::Driver::Text(GetDlgItem(d, IDC_SEND_PROGRAM_PATH));
        if (!c.appPath.empty()) { EXPECT_TRUE(ui.SavePng(d, VELDRA_BINARY_DIR "/launcher_send_error.png")); }
        ui.Click(GetDlgItem(d, IDOK));
      });
    const fs::path fax = root() / "f.tif";
    std::ofstream(fax) << "II*";
    launcher::LauncherRecord r;
    r.command = launcher::kSendProgram;
    ASSERT_TRUE(launcher::SetRecordPath(r, fax.string()));
    launcher::SendByCommand(r);

    EXPECT_FALSE(fs::exists(fax));
    EXPECT_EQ(shown, c.dialog ? win32::Utf8ToUtf16(c.appPath) : u"(none)");
    EXPECT_EQ(waits, c.waits);
    std::vector<std::string> events;
    std::ifstream log(win32::EventLogFile("Launcher"));
    for (std::string line; std::getline(log, line);) {
      std::istringstream words(line);
      std::string word;
      for (int i = 0; i < 5 && words >> word; ++i) {
      }
      events.push_back(word);
    }
    EXPECT_EQ(events, c.events);
    const auto calls = win32::DdeCalls();
    const std::string execute = "DdeClientTransaction 0x4050 0xffffffff AC_AutoSend(" + fax.string() + ")\\0";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), execute), c.executed ? 1 : 0);
    EXPECT_EQ(win32::DdeOpenObjects(), 0);
    if (c.started) {
      EXPECT_TRUE(testing_support::WaitForFileChanges({root()}, [&] {
        std::ifstream in(record);
        std::string line;
        return std::getline(in, line) && line == "[-nologin]";
      }));
    }
  }
  unsetenv("ARGV_RECORD");
}

}  // namespace

namespace {

class SendClient : public testing_support::RootTest {};

// Code 7 hands the path to SendDocument of a running automation server in another process and
// deletes the file only after the call returned; with no server it writes event 0xC0020004 and
// deletes the file too.
TEST_F(SendClient, SendDocumentInAnotherProcessThenDelete) {
  const fs::path record = root() / "client.txt";
  setenv("CLIENT_RECORD", record.c_str(), 1);
  const fs::path fax = root() / "page one.tif";
  std::ofstream(fax) << "II*";
  launcher::LauncherRecord r;
  r.command = launcher::kSendClient;
  ASSERT_TRUE(launcher::SetRecordPath(r, fax.string()));

  FILE* server = popen(CLIENT_SERVER, "r");
  ASSERT_NE(server, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, server), nullptr);
  EXPECT_STREQ(line, "registered 0x00000000\n");
  launcher::SendToMainClient(r);
  EXPECT_EQ(pclose(server), 0);
  std::ifstream in(record);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, fax.string() + " present\n");
  EXPECT_FALSE(fs::exists(fax));
  EXPECT_FALSE(fs::exists(win32::EventLogFile("Launcher")));

  std::ofstream(fax) << "II*";
  launcher::SendToMainClient(r);
  EXPECT_FALSE(fs::exists(fax));
  std::ifstream events(win32::EventLogFile("Launcher"));
  std::string all((std::istreambuf_iterator<char>(events)), {});
  EXPECT_NE(all.find(" 3221356548 "), std::string::npos) << all;
  unsetenv("CLIENT_RECORD");
}

}  // namespace

namespace {

// The end of the session, seen by the watcher's message loop, stops the running launcher.
TEST_F(Launcher, EndSessionStopsLauncher) {
  const pid_t pid = Start();
  ASSERT_TRUE(Serving());
  std::promise<DWORD> id;
  std::thread watcher([&] { launcher::EndSessionWatcher([&](DWORD t) { id.set_value(t); }); });
  const DWORD thread = id.get_future().get();
  ASSERT_TRUE(PostThreadMessageW(thread, WM_ENDSESSION, TRUE, 0));
  EXPECT_EQ(Exit(pid), 0);
  ASSERT_TRUE(PostThreadMessageW(thread, WM_QUIT, 0, 0));
  watcher.join();
}

}  // namespace

namespace {

// Another account's launcher serves a pipe of its own beside this one; a process of that account
// can neither reach this user's pipe (its socket admits only this account and root) nor take
// its name while this launcher holds it. Needs root to act as another account.
TEST_F(Launcher, OtherAccountServesItsOwnPipe) {
  if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  fs::permissions(root(), fs::perms::all);  // the other account shares the system root
  const pid_t mine = Start();
  ASSERT_TRUE(Serving());
  const std::string as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  ASSERT_EQ(std::system((as + LAUNCHER_PROGRAM + " &").c_str()), 0);
  // The other launcher names its pipe after its own account, whatever that account is called.
  std::string otherPipe;
  ASSERT_TRUE(testing_support::PollUntil([&] {
    for (const auto& e : fs::directory_iterator(root() / "run" / "pipe"))
      if (e.path().extension() != ".lock") {
        struct stat st;
        if (::stat(e.path().c_str(), &st) == 0 && st.st_uid == 65534) return otherPipe = e.path().string(), true;
      }
    return false;
  }));
  // This user's pipe, reached by a client of the other account: refused.
  const std::string script = R"(
import glob, os, socket
for p in sorted(glob.glob(os.environ['VELDRA_ROOT'] + '/run/pipe/*')):
    if p.endswith('.lock') or os.stat(p).st_uid == os.getuid(): continue
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        s.connect(p); s.send(b'\0' * 268); print('answered' if s.recv(300) else 'closed')
    except OSError as e:
        print('refused')
)";
  const fs::path file = root() / "probe.py";
  std::ofstream(file) << script;
  fs::permissions(file, fs::perms::all);
  const auto [rc, out] = testing_support::RunCommand(as + "/usr/bin/python3 " + file.string());
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "refused\n");
  // Root (the print monitor's account) reaches both: stop the other one, then this one.
  EXPECT_EQ(testing_support::RunPython("import socket, struct\n"
                                       "s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)\n"
                                       "s.connect('" + otherPipe + "')\n"
                                       "s.send(struct.pack('<i260si', -1, b'', 0))\n"
                                       "print(struct.unpack('<i260si', s.recv(300))[2])\n"),
            "0\n");
  EXPECT_TRUE(testing_support::PollUntil([&] { return !fs::exists(otherPipe); }));
  launcher::LauncherRecord stop;
  stop.command = launcher::kStop;
  EXPECT_TRUE(launcher::CallLauncher(stop, 5000));
  EXPECT_EQ(Exit(mine), 0);
}

// Another account serves this user's pipe name first (a peer process of that account): the
// launcher's start ping is not taken for a running launcher of this user; the squatter is
// reported (event 0xC0020007 with its account) and gets no request but the ping's connection.
TEST_F(Launcher, PipeNameSquattedByAnotherAccountIsReportedNotObeyed) {
  if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  fs::permissions(root(), fs::perms(0755));
  for (auto p : {root() / "run", root() / "run" / "pipe"}) {
    fs::create_directories(p);
    fs::permissions(p, fs::perms(01777));
  }
  // The squatter answers any record (also a ping) and prints what it got.
  const std::string name = launcher::LauncherPipeName().substr(std::strlen("\\\\.\\pipe\\"));
  FILE* squatter = popen(("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 " VELDRA_SOURCE_DIR
                          "/faxmon/tests/pipe_peer.py '" + root().string() + "' '" + name + "' 2")
                             .c_str(),
                         "r");
  ASSERT_NE(squatter, nullptr);
  char line[512] = {};
  ASSERT_TRUE(fgets(line, sizeof line, squatter));
  ASSERT_STREQ(line, "ready\n");
  EXPECT_EQ(Exit(Start()), 0);
  const std::vector<unsigned long> events = Events();
  EXPECT_EQ(events, std::vector<unsigned long>{0xC0020007});
  std::ifstream in(win32::EventLogFile("Launcher"));
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("[data feff0000]"), std::string::npos) << all;  // the account, 65534, as the entry's data
  // The squatter was never sent a request: the ping's connection was closed unanswered.
  launcher::LauncherRecord stop;
  stop.command = launcher::kStop;
  EXPECT_FALSE(launcher::CallLauncher(stop, 1000));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  std::string got;
  while (fgets(line, sizeof line, squatter)) got += line;
  pclose(squatter);
  EXPECT_EQ(got, "bad size 0\nbad size 0\n");
}

}  // namespace

