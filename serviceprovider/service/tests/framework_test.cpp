// The service framework and its command line through the real service manager, with a service
// whose operations the test scripts.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <cstring>
#include <fstream>

#include "e2e/child_process.h"
#include "service_fixture.h"
#include "tpxservice/event_log.h"
#include "tpxservice/service.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

using service_tests::ServiceRoot;

using StatusRow = std::array<DWORD, 7>;
// SERVICE_STATUS has no comparison operator, so each record becomes an array that can be compared
// with ==. The columns are type, state, accepted controls, Win32 exit code, service-specific code,
// checkpoint and wait hint.
std::vector<StatusRow> Rows(const std::vector<SERVICE_STATUS>& h) {
  std::vector<StatusRow> out;
  for (const auto& s : h)
    out.push_back({s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode,
                   s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint});
  return out;
}
// Keeps what stands before the first '|', so an entry "<id>|5" becomes "<id>". Without a '|', find
// returns npos and substr yields the whole entry.
std::vector<std::string> Ids(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.substr(0, e.find('|')));
  return out;
}
std::string Id(DWORD id) { return std::to_string(id); }

class Framework : public ServiceRoot {
 protected:
  // Installs the probe through its own command line and keeps an open handle in svc_. A failed
  // ASSERT here leaves only this helper; the test body that called it goes on.
  void Install(const std::string& options = "") {
    auto r = e2e::Run(FRAMEWORK_PROBE, {"install"});
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_NE(r.output.find("\r\nThe service has been installed.\r\n"), std::string::npos) << r.output;
    OpenService(svc_, "FrameworkProbe");
    ASSERT_TRUE(svc_.h);
    if (!options.empty()) {
      // The install command registers the bare program path, so options for the service process
      // are added afterwards by rewriting the registered command line. SERVICE_NO_CHANGE and the
      // null pointers leave all other settings as they are.
      const std::string path = std::string("\"") + FRAMEWORK_PROBE + "\" --serve " + options;
      ASSERT_TRUE(ChangeServiceConfigA(svc_.h, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                       path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
  }
  Service svc_;
};

// Drives one service through install, start, pause, continue and stop, then compares three
// independent traces of it: the status history, the event log and the console text.
TEST_F(Framework, LifeCycleReportsTheStatusSequenceAndEvents) {
  Install();
  // The record: quoted path, own process without desktop access, automatic start.
  win32::ScopedHKey k;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\FrameworkProbe", 0, KEY_READ, k.receive()),
            ERROR_SUCCESS);
  char text[1024];
  DWORD size = sizeof text, type = 0, v = 0;
  RegQueryValueExA(k.get(), "ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  EXPECT_EQ(std::string(text), std::string("\"") + FRAMEWORK_PROBE + "\"");
  // The size is an input and an output of RegQueryValueEx: the previous query overwrote it with
  // the length of the path, so it is set again.
  size = sizeof v;
  RegQueryValueExA(k.get(), "Type", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  EXPECT_EQ(v, SERVICE_WIN32_OWN_PROCESS);
  k.reset();

  // Written in capitals to show that command words are matched without regard to case.
  auto started = e2e::Run(FRAMEWORK_PROBE, {"STARTWAIT"});
  EXPECT_EQ(started.code, 0) << started.output;
  // Searched for and not compared as a whole, because the dots and pending lines before it depend
  // on timing.
  EXPECT_NE(started.output.find("-> SERVICE_RUNNING\r\nThe service has been started\r\n"), std::string::npos)
      << started.output;
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(svc_.h, SERVICE_CONTROL_PAUSE, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_PAUSED);
  ASSERT_TRUE(ControlService(svc_.h, SERVICE_CONTROL_PAUSE, &st));  // no operation while paused
  ASSERT_TRUE(ControlService(svc_.h, SERVICE_CONTROL_CONTINUE, &st));
  ASSERT_TRUE(ControlService(svc_.h, SERVICE_CONTROL_INTERROGATE, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  auto stopped = e2e::Run(FRAMEWORK_PROBE, {"stopwait"});
  EXPECT_EQ(stopped.code, 0) << stopped.output;
  EXPECT_NE(stopped.output.find("The service has been stopped\r\n"), std::string::npos) << stopped.output;
  ASSERT_TRUE(WaitState(svc_.h, SERVICE_STOPPED));

  const DWORD T = SERVICE_WIN32_OWN_PROCESS;
  // The accepted controls, 7, are stop (1), pause and continue (2) and shutdown (4) together; they
  // are 0 while the service starts. Pending rows carry a checkpoint and a wait hint, settled rows
  // have 0 in both. The comparison is exact, so one report too many or too few fails the test.
  const std::vector<StatusRow> expected = {
      {T, SERVICE_START_PENDING, 0, 0, 0, 1, 5000},   // ServiceMain
      {T, SERVICE_START_PENDING, 0, 0, 0, 2, 3000},   // progress reported by OnStart
      {T, SERVICE_RUNNING, 7, 0, 0, 0, 0},
      {T, SERVICE_PAUSE_PENDING, 7, 0, 0, 1, 5000},
      {T, SERVICE_PAUSED, 7, 0, 0, 0, 0},
      {T, SERVICE_PAUSED, 7, 0, 0, 0, 0},             // pause while paused: the state as it is
      {T, SERVICE_CONTINUE_PENDING, 7, 0, 0, 1, 5000},
      {T, SERVICE_RUNNING, 7, 0, 0, 0, 0},
      {T, SERVICE_RUNNING, 7, 0, 0, 0, 0},            // interrogate
      {T, SERVICE_STOP_PENDING, 7, 0, 0, 1, 5000},
      {T, SERVICE_STOPPED, 7, 0, 0, 0, 0}};
  EXPECT_EQ(Rows(History(svc_.h)), expected);
  // Five events for the whole run: the second pause and the interrogation leave none.
  EXPECT_EQ(Ids(Events("FrameworkProbe")),
            (std::vector<std::string>{Id(tpxsvc::kEvInstalled), Id(tpxsvc::kEvStarted), Id(tpxsvc::kEvPaused),
                                      Id(tpxsvc::kEvResumed), Id(tpxsvc::kEvStopped)}));
  const std::string console = Console("FrameworkProbe");
  EXPECT_NE(console.find("OnStart\n"), std::string::npos);
  // One unbroken text proves both the order and the absence of a second OnPause after the repeated
  // pause control.
  EXPECT_NE(console.find("_svc_handler(): received SERVICE_CONTROL_PAUSE\nOnPause\n"
                         "_svc_handler(): received SERVICE_CONTROL_PAUSE\n"
                         "_svc_handler(): received SERVICE_CONTROL_CONTINUE\nOnContinue\n"
                         "_svc_handler(): received SERVICE_CONTROL_INTERROGATE\n"
                         "_svc_handler(): received SERVICE_CONTROL_STOP\nOnStop(false)\n"),
            std::string::npos)
      << console;
  auto status = e2e::Run(FRAMEWORK_PROBE, {"status"});
  EXPECT_EQ(status.output, "The service is in the SERVICE_STOPPED status\r\n");
}

// The probe's OnStart result, 5, has to show up everywhere: in the exit fields of the status, in
// the event's parameter and as a failed startwait.
TEST_F(Framework, FailedStartEndsWithTheServiceSpecificCode) {
  Install("--start-result 5");
  auto r = e2e::Run(FRAMEWORK_PROBE, {"startwait"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("-> SERVICE_STOPPED\r\nThe service failed to start\r\n"), std::string::npos) << r.output;
  ASSERT_TRUE(WaitState(svc_.h, SERVICE_STOPPED));
  // Only the last two rows matter here; the earlier ones belong to the normal start sequence.
  const auto rows = Rows(History(svc_.h));
  ASSERT_GE(rows.size(), 2u);
  // 1066 is ERROR_SERVICE_SPECIFIC_ERROR, which tells the reader of the status to look at the next
  // field, here 5. The code already appears while the state is still SERVICE_START_PENDING.
  EXPECT_EQ(rows[rows.size() - 2], (StatusRow{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 1066, 5, 2, 3000}));
  EXPECT_EQ(rows.back(), (StatusRow{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 7, 1066, 5, 0, 0}));
  const auto events = Events("FrameworkProbe");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], Id(tpxsvc::kEvStartFailed) + "|5");
  EXPECT_EQ(events.back(), Id(tpxsvc::kEvStopped));
  // A service whose start failed was never running, so OnStop must not be called for it.
  EXPECT_EQ(Console("FrameworkProbe").find("OnStop"), std::string::npos);
}

// Unlike a failed start, a failed continue concerns a service that was running, so OnStop(false)
// has to follow OnContinue before the service ends with code 9.
TEST_F(Framework, FailedContinueStopsTheService) {
  Install("--continue-result 9");
  ASSERT_EQ(e2e::Run(FRAMEWORK_PROBE, {"startwait"}).code, 0);
  ASSERT_TRUE(ControlService(svc_.h, SERVICE_CONTROL_PAUSE, nullptr));
  ASSERT_TRUE(ControlService(svc_.h, SERVICE_CONTROL_CONTINUE, nullptr));
  ASSERT_TRUE(WaitState(svc_.h, SERVICE_STOPPED));
  SERVICE_STATUS st{};
  ASSERT_TRUE(QueryServiceStatus(svc_.h, &st));
  EXPECT_EQ(st.dwWin32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(st.dwServiceSpecificExitCode, 9u);
  const auto events = Events("FrameworkProbe");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], Id(tpxsvc::kEvResumeFailed) + "|9");
  EXPECT_EQ(events.back(), Id(tpxsvc::kEvStopped));
  EXPECT_NE(Console("FrameworkProbe").find("OnContinue\nOnStop(false)\n"), std::string::npos);
}

// Covers two ways for the system to go down, each with its own final event: the shutdown control
// sent by the service manager, and a signal sent directly to the service process.
TEST_F(Framework, SystemAndConsoleShutdownEndWithTheirEvents) {
  Install();
  // The service manager ends with the system: the shutdown control.
  ASSERT_EQ(e2e::Run(FRAMEWORK_PROBE, {"startwait"}).code, 0);
  std::ifstream lock(root() / "run" / "scm" / "manager.lock");
  pid_t manager = 0;
  lock >> manager;
  // If the file could not be read, manager would be 0, and kill with 0 signals the caller's whole
  // process group, the test included.
  ASSERT_GT(manager, 0);
  ASSERT_EQ(kill(manager, SIGTERM), 0);
  // Signal 0 delivers nothing and only checks that the process exists, so a nonzero result means
  // that the manager is gone.
  testing_support::PollUntil([&] { return kill(manager, 0) != 0; });
  EXPECT_EQ(Ids(Events("FrameworkProbe")).back(), Id(tpxsvc::kEvShutDown));
  EXPECT_NE(Console("FrameworkProbe").find("SERVICE_CONTROL_SHUTDOWN\nOnStop(true)\n"), std::string::npos);

  // A termination signal to the service's own process (the system going down without the
  // control): the console handler.
  ASSERT_EQ(e2e::Run(FRAMEWORK_PROBE, {"startwait"}).code, 0);
  BYTE buffer[sizeof(SERVICE_STATUS_PROCESS)];
  DWORD needed = 0;
  // The extended query is needed for the process id, which the plain SERVICE_STATUS lacks.
  ASSERT_TRUE(QueryServiceStatusEx(svc_.h, SC_STATUS_PROCESS_INFO, buffer, sizeof buffer, &needed));
  SERVICE_STATUS_PROCESS sp;
  // Copied out because a BYTE array need not have the alignment of the structure.
  std::memcpy(&sp, buffer, sizeof sp);
  ASSERT_EQ(kill(static_cast<pid_t>(sp.dwProcessId), SIGTERM), 0);
  ASSERT_TRUE(WaitState(svc_.h, SERVICE_STOPPED));
  EXPECT_EQ(Ids(Events("FrameworkProbe")).back(), Id(tpxsvc::kEvConsoleShutDown));
}

TEST_F(Framework, CommandWordsAndTheirErrors) {
  // Runs before Install, so the name is still unknown to the manager; 1060 is
  // ERROR_SERVICE_DOES_NOT_EXIST.
  auto missing = e2e::Run(FRAMEWORK_PROBE, {"status"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.output, "The specified service does not exist (1060)\r\n");
  // "?" asks for help: the usage, and success; a word it does not know shows the usage as a failure.
  auto usage = e2e::Run(FRAMEWORK_PROBE, {"?"});
  EXPECT_EQ(usage.code, 0);
  EXPECT_EQ(e2e::Run(FRAMEWORK_PROBE, {"sideways"}).code, 1);
  EXPECT_NE(usage.output.find("USAGE: TpxSvc <cmd>\n\nwhere cmd can be one of the following:\n"
                              "  install   - install the service\n"),
            std::string::npos);
  // The word is accepted as a synonym of remove, but the usage does not mention it.
  EXPECT_EQ(usage.output.find("qremove"), std::string::npos);

  Install();
  auto again = e2e::Run(FRAMEWORK_PROBE, {"install"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.output, "The service already exists in the service control manager database (1073)\r\n");
  ASSERT_EQ(e2e::Run(FRAMEWORK_PROBE, {"start"}).output,
            "The service control manager is now starting the service\r\n");
  // The start command returns before the service is up, so the test waits here; otherwise the
  // following remove might meet a different state.
  ASSERT_TRUE(WaitState(svc_.h, SERVICE_RUNNING));
  auto busy = e2e::Run(FRAMEWORK_PROBE, {"remove"});
  EXPECT_EQ(busy.code, 1);
  EXPECT_EQ(busy.output, "The service is not in the SERVICE_STOPPED status\r\n");
  // The refused removal must stop at the state check, before OnRemove can touch anything.
  EXPECT_EQ(Console("FrameworkProbe").find("OnRemove"), std::string::npos);
  ASSERT_EQ(e2e::Run(FRAMEWORK_PROBE, {"stopwait"}).code, 0);
  auto removed = e2e::Run(FRAMEWORK_PROBE, {"QREMOVE"});
  EXPECT_EQ(removed.code, 0) << removed.output;
  // The text fixes the order as well: OnRemove runs before the success message.
  EXPECT_NE(removed.output.find("OnRemove\n\r\nThe service has been removed.\r\n"), std::string::npos) << removed.output;
  EXPECT_EQ(e2e::Run(FRAMEWORK_PROBE, {"stop"}).output, "The specified service does not exist (1060)\r\n");
}

TEST_F(Framework, FailedInstallDeletesTheRecordAgain) {
  // The child process inherits this variable. It is cleared right after the run so that
  // installations in later tests are not affected.
  setenv("PROBE_INSTALL_FAILS", "1", 1);
  auto r = e2e::Run(FRAMEWORK_PROBE, {"install"});
  unsetenv("PROBE_INSTALL_FAILS");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("\r\nThe service installation failed.\r\n"), std::string::npos) << r.output;
  Service s;
  OpenService(s, "FrameworkProbe");
  // Install created the record before OnInstall failed, so a missing service shows that its
  // rollback worked.
  EXPECT_EQ(s.h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

// --- In this process ---

class Idle : public tpxsvc::CService {
 public:
  // The empty display name is deliberate: the test below expects the service name in its place.
  Idle() : CService("IdleService", "") {}

 protected:
  int OnStart() override { return 0; }
  void OnStop(bool) override {}
  void OnPause() override {}
  int OnContinue() override { return 0; }
  bool OnInstall() override { return true; }
  void OnRemove() override {}
};

TEST_F(ServiceRoot, RunOutsideTheManagerFailsAndASecondRunThrows) {
  Idle a;
  EXPECT_EQ(a.displayName(), "IdleService");
  // This process was not launched by the service manager, so the dispatcher cannot connect. The
  // event carries 1063, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
  EXPECT_FALSE(a.Run());
  EXPECT_EQ(Events("IdleService"), (std::vector<std::string>{Id(tpxsvc::kEvNoDispatcher) + "|1063"}));
  // Creating a second service object is allowed; only its Run throws, even though the first Run
  // has already failed and returned.
  Idle b;
  try {
    b.Run();
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Singleton CService already instantiated");
  }
}

TEST(EventStrings, NumbersTheCapacityAndTheMessages) {
  tpxsvc::CEventStrings s;
  // Base 10 is plain, 16 gets the prefix 0x and 8 a leading 0. Other bases name themselves: 5 in
  // base 3 is 1*3 + 2, hence "12(base:3)". The radix 40 falls back to hexadecimal.
  const struct {
    std::uint32_t value;
    unsigned radix;
    const char* text;
  } cases[] = {{255, 10, "255"}, {255, 16, "0xff"}, {8, 8, "010"}, {5, 3, "12(base:3)"}, {255, 40, "0xff"}, {0, 2, "0(base:2)"}};
  for (const auto& c : cases) s.AddNumber(c.value, c.radix);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(s.strings()[i], cases[i].text);
  // Six strings are present already, so 30 more would make 36; the count stops at the capacity of
  // 20 and the surplus is dropped.
  for (int i = 0; i < 30; ++i) s.Add("x");
  EXPECT_EQ(s.count(), 20);
  EXPECT_EQ(tpxsvc::EventMessage(tpxsvc::kEvNoStatus, {"4", "6"}),
            "The service could not notify the service control manager of its status '4'. \r\nThe specific error code is 6.\r\n");
  EXPECT_EQ(tpxsvc::EventTypeOf(tpxsvc::kEvPaused), EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(tpxsvc::EventTypeOf(tpxsvc::kEvDatabaseDirty), EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(tpxsvc::EventTypeOf(tpxsvc::kEvInitFailed), EVENTLOG_ERROR_TYPE);
  // An id without a message gives an empty text, not an error.
  EXPECT_EQ(tpxsvc::EventMessage(0x12345, {}), "");
}

}  // namespace
