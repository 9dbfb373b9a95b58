// The service control manager through the real manager program: records, start, controls and
// their refusals, the status history, deletion of a running service, the system shutdown; the
// console control handlers; the systemd unit.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "testing/wait.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/wincon.h"
#include "win32/winsvc.h"

namespace {

// Closes a service handle at the end of a scope.
struct Sc {
  SC_HANDLE h = nullptr;
  // Not explicit, so that the result of an open or create call can initialise an Sc directly.
  Sc(SC_HANDLE x) : h(x) {}
  ~Sc() {
    if (h) CloseServiceHandle(h);
  }
  operator SC_HANDLE() const { return h; }
};

// Gives each test its own root with its own records and manager. No test starts the manager
// itself: starting a service brings it up, and TearDown ends it.
class Scm : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Set before the first service is started, as this is where a controller looks for the manager
    // program.
    setenv("VELDRA_SCM_PROGRAM", VELDRA_SCM_TOOL, 1);
    // On a machine run by systemd the units go into the root, and systemd is not told.
    std::filesystem::create_directories(root() / "units");
    setenv("VELDRA_SYSTEMD_UNIT_DIR", (root() / "units").c_str(), 1);
  }
  void TearDown() override {
    // Comes before the base teardown, because the manager has its lock file and the console files
    // under the root.
    EXPECT_TRUE(win32::StopServiceManager());
    RootTest::TearDown();
  }
  // Registers the probe under the given name. `args` is appended as it stands, so it has to begin
  // with a blank.
  SC_HANDLE Create(const std::string& name, const std::string& args = "") {
    Sc m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // The quotes keep a probe path with blanks in one piece. The service name follows as the
    // probe's first argument, which it registers its handler under.
    std::string path = std::string("\"") + SERVICE_PROBE + "\" " + name + args;
    return CreateServiceA(m, name.c_str(), ("Probe " + name).c_str(), SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                          path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  static DWORD State(SC_HANDLE s) {
    SERVICE_STATUS st{};
    // Zero is not a service state, so a failed query never matches a state that a test waits for.
    return QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
  }
  // Waits for a state the service reports by itself.
  static bool WaitState(SC_HANDLE s, DWORD state) {
    return testing_support::PollUntil([&] { return State(s) == state; });
  }
  pid_t ManagerPid() {
    std::ifstream in(root() / "run" / "scm" / "manager.lock");
    // Stays 0 when the lock file is missing or holds no number.
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
};

TEST_F(Scm, RecordsCarryTheCreateParametersAndNamesAreChecked) {
  Sc m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_TRUE(m.h);
  // The literal's own NUL adds the second terminator that ends the list.
  const char deps[] = "Alpha\0Beta\0";
  Sc s = CreateServiceA(m, "Svc", "Service display", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                        SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, "\"/opt/my prog/svc\"", nullptr,
                        nullptr, deps, nullptr, nullptr);
  ASSERT_TRUE(s.h) << GetLastError();
  win32::ScopedHKey k;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Svc", 0, KEY_READ, k.receive()),
            ERROR_SUCCESS);
  char text[256];
  DWORD size = sizeof text, type = 0, v = 0;
  ASSERT_EQ(RegQueryValueExA(k.get(), "ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "\"/opt/my prog/svc\"");
  // The size was overwritten with the length of ImagePath and has to be set back to the full
  // buffer.
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(k.get(), "DependOnService", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  // Five letters and a NUL, four letters and a NUL, and the closing NUL make 12 bytes. The length
  // is given because the text holds NULs.
  EXPECT_EQ(std::string(text, size), std::string("Alpha\0Beta\0\0", 12));
  size = sizeof v;
  ASSERT_EQ(RegQueryValueExA(k.get(), "Start", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, SERVICE_AUTO_START);
  k.reset();

  struct Case {
    const char* name;
    const char* display;
    DWORD error;
  } cases[] = {{"svc", "x", ERROR_SERVICE_EXISTS},
               {"Other", "service DISPLAY", ERROR_DUPLICATE_SERVICE_NAME},
               {"a/b", "y", ERROR_INVALID_NAME},
               {"", "z", ERROR_INVALID_NAME}};
  for (const Case& c : cases) {
    EXPECT_EQ(CreateServiceA(m, c.name, c.display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/true", nullptr, nullptr,
                             nullptr, nullptr, nullptr),
              nullptr)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(OpenServiceA(m, "Missing", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // Opened in another case and with the query right only. The deletion through q therefore fails,
  // while the same call through s, which has all rights, succeeds below.
  Sc q = OpenServiceA(m, "SVC", SERVICE_QUERY_STATUS);
  ASSERT_TRUE(q.h);
  EXPECT_EQ(State(q), SERVICE_STOPPED);  // no manager runs: stopped
  EXPECT_FALSE(DeleteService(q));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  // Nothing runs, so the record goes at once, although s and q are still open.
  EXPECT_TRUE(DeleteService(s));
  EXPECT_EQ(OpenServiceA(m, "Svc", SERVICE_QUERY_STATUS), nullptr);
}

TEST_F(Scm, ControlsFollowTheStatesAndTheHistoryIsKept) {
  Sc s = Create("Probe");
  ASSERT_TRUE(s.h) << GetLastError();
  ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
  // StartServiceA may return while the service is still starting, so the test waits before it
  // sends controls.
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  EXPECT_FALSE(StartServiceA(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  SERVICE_STATUS st{};
  // The status that comes back is already the one the handler reported in answer to the control,
  // so no wait is needed here.
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_PAUSE, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_PAUSED);
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_CONTINUE, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &st));
  // Refused before it reaches the service: neither the history nor the console text below has a
  // trace of it.
  EXPECT_FALSE(ControlService(s, 300, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  BYTE buffer[sizeof(SERVICE_STATUS_PROCESS)];
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, buffer, sizeof buffer, &needed));
  SERVICE_STATUS_PROCESS sp;
  // Copied out because a byte array need not be aligned for the structure.
  std::memcpy(&sp, buffer, sizeof sp);
  EXPECT_GT(sp.dwProcessId, 0u);

  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  // The stop call can return with SERVICE_STOP_PENDING, as the probe reports SERVICE_STOPPED later
  // from its main function.
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  std::vector<SERVICE_STATUS> h;
  ASSERT_TRUE(win32::QueryServiceStatusHistory(s, h));
  std::vector<DWORD> states;
  for (const auto& x : h) states.push_back(x.dwCurrentState);
  // After the start come pause and continue. The second SERVICE_RUNNING in a row is the answer to
  // the interrogate control, so equal states that follow each other are kept as separate entries.
  // The list can still be read after the service has ended.
  EXPECT_EQ(states, (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_PAUSED, SERVICE_RUNNING,
                                        SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  // The file is named after the service in lower case: "Probe" writes to probe.console.
  std::ifstream console(root() / "run" / "scm" / "probe.console");
  std::string text((std::istreambuf_iterator<char>(console)), {});
  // Pause, continue, interrogate and stop are 2, 3, 4 and 1. Searching for the four lines as one
  // text also proves their order and that nothing came between them.
  EXPECT_NE(text.find("control 2\ncontrol 3\ncontrol 4\ncontrol 1\n"), std::string::npos) << text;
}

TEST_F(Scm, ControlsOutsideTheAcceptedStatesAreRefused) {
  const auto release = root() / "release";
  // The inner quotes keep the file's path one argument even if the root has blanks in it.
  Sc s = Create("Slow", " --hold-start \"" + release.string() + "\"");
  ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitState(s, SERVICE_START_PENDING));
  SERVICE_STATUS st{};
  // The probe accepts no controls while it is held in SERVICE_START_PENDING. The refused call
  // fills in the status all the same, which is checked below.
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_EQ(st.dwCurrentState, SERVICE_START_PENDING);
  // Creating the file lets the probe go on; it looks for it every 20 milliseconds. The temporary
  // stream closes the file at the end of the statement.
  std::ofstream(release).put('1');
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
}

TEST_F(Scm, StartFailuresGiveTheirCodes) {
  Sc m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  Sc missing = CreateServiceA(m, "NoProgram", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "\"/nonexistent/prog\"",
                              nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(StartServiceA(missing, 0, nullptr));
  // The folder is missing as well as the program, hence the path error.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A program that never connects to the dispatcher.
  Sc plain = CreateServiceA(m, "Plain", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                            SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/true", nullptr,
                            nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(StartServiceA(plain, 0, nullptr));
  // /bin/true ends at once without connecting, and this is reported with the timeout code too.
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  // Names a service without a record. Creating the dependent service is still allowed; only the
  // start checks the name.
  const char deps[] = "Absent\0";
  Sc dependent = CreateServiceA(m, "Dependent", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/true", nullptr,
                                nullptr, deps, nullptr, nullptr);
  EXPECT_FALSE(StartServiceA(dependent, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DEPENDENCY_DELETED);
  // Ending without reporting SERVICE_STOPPED is seen as aborted.
  Sc abrupt = Create("Abrupt", " --exit-without-status");
  // Succeeds, because the probe connects and reports SERVICE_START_PENDING before it leaves.
  ASSERT_TRUE(StartServiceA(abrupt, 0, nullptr));
  ASSERT_TRUE(WaitState(abrupt, SERVICE_STOPPED));
  SERVICE_STATUS st{};
  ASSERT_TRUE(QueryServiceStatus(abrupt, &st));
  EXPECT_EQ(st.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
  // The right to query does not include the right to start, so this fails whatever state the
  // service is in.
  Sc noStart = OpenServiceA(m, "Abrupt", SERVICE_QUERY_STATUS);
  EXPECT_FALSE(StartServiceA(noStart, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Scm, ARunningServiceIsDeletedWhenItStops) {
  Sc s = Create("Doomed");
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  // Only marks the record while the service runs, which is why the second call finds it marked and
  // the name can still be opened.
  ASSERT_TRUE(DeleteService(s));
  EXPECT_FALSE(DeleteService(s));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  Sc m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_TRUE(Sc(OpenServiceA(m, "Doomed", SERVICE_QUERY_STATUS)).h);
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, nullptr));
  // Each handle is closed again within its own round. The result is not used, since the check
  // below repeats the open and also sets the last error that is read after it.
  testing_support::PollUntil([&] { return !Sc(OpenServiceA(m, "Doomed", SERVICE_QUERY_STATUS)).h; });
  EXPECT_EQ(OpenServiceA(m, "Doomed", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Scm, ManagerTerminationSendsTheShutdownControl) {
  Sc s = Create("Down");
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  const pid_t manager = ManagerPid();
  ASSERT_GT(manager, 0);
  ASSERT_EQ(kill(manager, SIGTERM), 0);
  // Signal 0 sends nothing and only tells whether the process exists, so the loop ends when the
  // manager is gone.
  testing_support::PollUntil([&] { return kill(manager, 0) != 0; });
  EXPECT_NE(kill(manager, 0), 0);
  std::ifstream console(root() / "run" / "scm" / "down.console");
  std::string text((std::istreambuf_iterator<char>(console)), {});
  // Shutdown is control 5, so the service was told of a shutdown and not merely stopped with
  // control 1.
  EXPECT_NE(text.find("control 5\n"), std::string::npos) << text;
}

TEST_F(Scm, TheDispatcherFailsOutsideTheManager) {
  // With NOTIFY_SOCKET set the probe would run as a systemd service, as in the test further down.
  // It is removed in case the tests themselves run under a unit.
  auto [code, out] = testing_support::RunCommand(std::string("env -u NOTIFY_SOCKET \"") + SERVICE_PROBE + "\" X");
  EXPECT_EQ(code, 1);
  // 1063 is the Win32 code for a process that was not started by the service controller. The exit
  // code 1 comes from the probe's main.
  EXPECT_NE(out.find("dispatcher failed 1063"), std::string::npos) << out;
}

TEST_F(Scm, ManagerFolderOpenToOthersIsRefused) {
  std::filesystem::create_directories(root() / "run" / "scm");
  // Mode 0777 lets other accounts in, which ManagerFolder does not accept.
  std::filesystem::permissions(root() / "run" / "scm", std::filesystem::perms::all);
  Sc s = Create("Any");
  // Creating a service touches only the registry, so the folder matters first when the service is
  // started.
  ASSERT_TRUE(s.h);
  EXPECT_FALSE(StartServiceA(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Closed to others again before TearDown, which expects to stop the manager without an error.
  std::filesystem::permissions(root() / "run" / "scm", std::filesystem::perms::owner_all);
}

// Under systemd: READY=1 once running, SIGTERM as the stop control, STOPPING=1 on the way out.
TEST_F(Scm, UnderSystemdTheServiceNotifiesAndStopsOnTermination) {
  const std::string path = (root() / "notify.sock").string();
  // Each notification is one datagram, so one receive yields one whole message. The descriptor is
  // closed on exec and does not reach the probe.
  int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Bound before the fork, so that the first message of the probe finds its receiver.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto next = [&](std::string& message) {
    pollfd p{sock, POLLIN, 0};
    // Gives up after 20 seconds, so a probe that stays silent fails the test and does not hang it.
    if (poll(&p, 1, 20000) != 1) return false;
    char b[512];
    const ssize_t n = recv(sock, b, sizeof b, 0);
    message.assign(b, n > 0 ? static_cast<std::size_t>(n) : 0);
    return n > 0;
  };
  const pid_t child = fork();
  if (child == 0) {
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    execl(SERVICE_PROBE, SERVICE_PROBE, "Unit", static_cast<char*>(nullptr));
    // Reached only if the exec failed. It ends the copy of the test process without running its
    // exit handlers or flushing buffers it shares with the parent.
    _exit(127);
  }
  ASSERT_GT(child, 0);
  std::string m;
  ASSERT_TRUE(next(m));
  EXPECT_EQ(m, "STATUS=Starting\n");
  ASSERT_TRUE(next(m));
  // The state text and READY=1 arrive in one message, and only once the probe reports
  // SERVICE_RUNNING.
  EXPECT_EQ(m, "STATUS=Running\nREADY=1\n");
  ASSERT_EQ(kill(child, SIGTERM), 0);
  ASSERT_TRUE(next(m));
  // The signal reached the probe as a stop control, and its SERVICE_STOP_PENDING became this
  // message.
  EXPECT_EQ(m, "STATUS=Stopping\nSTOPPING=1\n");
  ASSERT_TRUE(next(m));
  EXPECT_EQ(m, "STATUS=Stopped\n");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Exit code 0 means that the dispatcher returned success after the service had stopped.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(sock);
}

// --- Console control handlers ---

std::atomic<int> g_seen{-1}, g_ctrlC{0};
// Notes each event it is given but takes only the shutdown. -1 stands for "nothing seen", as
// CTRL_C_EVENT is itself 0. The two values are atomic because a handler can run on another thread
// than the test.
BOOL TakeShutdown(DWORD event) {
  if (event == CTRL_C_EVENT) ++g_ctrlC;
  g_seen = static_cast<int>(event);
  return event == CTRL_SHUTDOWN_EVENT;
}
// FALSE passes the event on to the handler installed before this one.
BOOL RefuseAll(DWORD) { return FALSE; }

TEST(Console, SignalsReachTheHandlersLastInstalledFirst) {
  ASSERT_TRUE(SetConsoleCtrlHandler(TakeShutdown, TRUE));
  // Installed last and so asked first. The shutdown still has to get past it to TakeShutdown.
  ASSERT_TRUE(SetConsoleCtrlHandler(RefuseAll, TRUE));
  g_seen = -1;
  ASSERT_EQ(raise(SIGTERM), 0);
  testing_support::PollUntil([] { return g_seen.load() >= 0; });
  EXPECT_EQ(g_seen.load(), static_cast<int>(CTRL_SHUTDOWN_EVENT));
  // CTRL_C ignored: no handler runs, and the process goes on. Signals are handed on in the
  // order they came, so once the shutdown after it has been seen, CTRL_C has been dealt with.
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
  g_seen = -1;
  g_ctrlC = 0;
  // The order of the two signals matters: the shutdown serves as the mark after which a missing
  // CTRL_C is certain.
  ASSERT_EQ(raise(SIGINT), 0);
  ASSERT_EQ(raise(SIGTERM), 0);
  testing_support::PollUntil([] { return g_seen.load() >= 0; });
  EXPECT_EQ(g_seen.load(), static_cast<int>(CTRL_SHUTDOWN_EVENT));
  EXPECT_EQ(g_ctrlC.load(), 0);
  EXPECT_TRUE(SetConsoleCtrlHandler(RefuseAll, FALSE));
  // Each removal takes away one installation, so there is none left for the second call.
  EXPECT_FALSE(SetConsoleCtrlHandler(RefuseAll, FALSE));
  EXPECT_TRUE(SetConsoleCtrlHandler(TakeShutdown, FALSE));
  // Ends the ignoring of CTRL_C, which would otherwise last for the rest of the process.
  EXPECT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
}

TEST(Console, WriteConsoleTakesOnlyStandardHandles) {
  DWORD written = 0;
  // An empty text checks the handle without putting anything into the test output.
  EXPECT_TRUE(WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), "", 0, &written, nullptr));
  EXPECT_FALSE(WriteConsoleA(reinterpret_cast<HANDLE>(1234), "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// --- systemd unit ---

TEST(SystemdUnit, UnitQuotesTheCommandAndPassesTheVerifier) {
  const std::string text = win32::ServiceUnitText("TpxSvc", "Display 100%", "\"/opt/a b/svc\" --x",
                                                  {"Net"}, SERVICE_AUTO_START);
  EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
  // The quoted path with its blank stays one word, and the argument gets quotes of its own.
  EXPECT_NE(text.find("ExecStart=\"/opt/a b/svc\" \"--x\"\n"), std::string::npos) << text;
  // The sign is doubled because systemd reads a single '%' as the start of a specifier.
  EXPECT_NE(text.find("Description=Display 100%%\n"), std::string::npos);
  EXPECT_NE(text.find("Requires=Net.service\n"), std::string::npos);
  EXPECT_NE(text.find("WantedBy=multi-user.target"), std::string::npos);
  EXPECT_EQ(win32::ServiceUnitName("a b"), "a\\x20b.service");

  // The checks of the text above have run by now; only the verifier's part is skipped.
  if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze (package systemd) not present";
  // The verifier needs an existing program; its dependencies left out (they are not installed).
  const auto dir = std::filesystem::temp_directory_path() / ("veldra-unit-" + std::to_string(getpid()));
  // The process id in the name keeps test runs at the same time apart.
  std::filesystem::create_directories(dir);
  const std::string unit = (dir / "veldra-probe.service").string();
  // The temporary stream is closed at the end of the statement, so the verifier reads a complete
  // file.
  std::ofstream(unit) << win32::ServiceUnitText("veldra-probe", "Probe", "\"/bin/true\"", {}, SERVICE_AUTO_START);
  // Error output is joined in, so that the verifier's complaints appear in the failure message.
  auto [code, out] = testing_support::RunCommand("/usr/bin/systemd-analyze verify --man=no '" + unit + "' 2>&1");
  EXPECT_EQ(code, 0) << out;
  std::filesystem::remove_all(dir);
}

}  // namespace
