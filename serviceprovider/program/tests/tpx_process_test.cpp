// Tpx as real processes: install, start, a second start, stop from another process, and the
// ordered shut-down seen in the trace on the console and in the run log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "e2e/child_process.h"
#include "tpxclient/registry_key.h"

namespace {

using e2e::Child;
using e2e::InOrder;

class TpxProcess : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    logDir_ = root() / "logs";
    // Trace to the console (read by the test) and into the log folder of this root.
    RegistryKey k;
    ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, "SOFTWARE\\Vantorel AG\\UnifiedLog", true));
    std::uint32_t one = 1, filter = 0xFFF;
    ASSERT_TRUE(k.SetValue("LogActive", REG_DWORD, &one, 4));
    ASSERT_TRUE(k.SetValue("LogFilter", REG_DWORD, &filter, 4));
    ASSERT_TRUE(k.SetValue("LogConsole", REG_DWORD, &one, 4));
    ASSERT_TRUE(k.SetString("LogPath", logDir_.string()));
  }
  std::string RunLog() {
    std::ifstream in(logDir_ / "tpx.run.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path logDir_;
};

// The main thread's shut-down and the window thread's end run side by side; each in order.
const std::vector<std::string> kMainThreadStop = {
    "waiting for accept thread", "accept thread finished",
    "stopping server mgr",       "server mgr stopped",     "stopping database",
    "database stopped",          "Maintenance thread finished", "Closing logfile"};
const std::vector<std::string> kWindowThreadStop = {
    "Accept thread finished", "WM_TPX_QUIT", "MessageLoop aborted",
    "Waiting for maintenance thread...", "Maintenance thread finished", "Closing logfile"};

TEST_F(TpxProcess, StartThenStopFromAnotherProcessShutsDownInOrder) {
  auto installed = e2e::Run(TPX_PROGRAM, {"install"});
  ASSERT_EQ(installed.code, 0) << installed.output;

  Child provider(TPX_PROGRAM, {"start"});
  ASSERT_TRUE(provider.WaitFor("Semaphore tpx.accept.sem released")) << provider.output();

  auto second = e2e::Run(TPX_PROGRAM, {"sta"});
  EXPECT_EQ(second.code, 0);
  EXPECT_NE(second.output.find("has already been started"), std::string::npos) << second.output;

  auto stop = e2e::Run(TPX_PROGRAM, {"stop"});
  EXPECT_EQ(stop.code, 0) << stop.output;
  EXPECT_EQ(provider.Wait(), 0) << provider.output();
  std::string missing;
  for (const auto* order : {&kMainThreadStop, &kWindowThreadStop}) {
    EXPECT_TRUE(InOrder(provider.output(), *order, &missing)) << missing << "\n" << provider.output();
    EXPECT_TRUE(InOrder(RunLog(), *order, &missing)) << missing;
  }
  EXPECT_NE(RunLog().find("*** This is the tpx run logfile"), std::string::npos);

  auto again = e2e::Run(TPX_PROGRAM, {"stop"});
  EXPECT_NE(again.output.find("is not running"), std::string::npos) << again.output;
  auto quiet = e2e::Run(TPX_PROGRAM, {"qstop"});
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.output, "");
}

// The end of the session (a termination signal) stops the provider the same way.
TEST_F(TpxProcess, EndOfSessionStopsTheProviderInOrder) {
  ASSERT_EQ(e2e::Run(TPX_PROGRAM, {"install"}).code, 0);
  Child provider(TPX_PROGRAM, {"start"});
  ASSERT_TRUE(provider.WaitFor("Semaphore tpx.accept.sem released")) << provider.output();
  provider.Terminate();
  EXPECT_EQ(provider.Wait(), 0) << provider.output();
  std::string missing;
  // The window thread waits for the main thread within the end-of-session message.
  EXPECT_TRUE(InOrder(provider.output(),
                      {"WM_ENDSESSION wParam=1", "Waiting for applets to disconnect",
                       "Waiting for maintenance thread...", "Maintenance thread finished",
                       "MessageLoop aborted", "Closing logfile"},
                      &missing))
      << missing << "\n" << provider.output();
  EXPECT_TRUE(InOrder(provider.output(), kMainThreadStop, &missing)) << missing << "\n" << provider.output();
  EXPECT_NE(e2e::Run(TPX_PROGRAM, {"stop"}).output.find("is not running"), std::string::npos);
}

TEST_F(TpxProcess, StartWithoutInstallationAndUnknownWords) {
  auto start = e2e::Run(TPX_PROGRAM, {"start"});
  EXPECT_EQ(start.code, 1);
  EXPECT_NE(start.output.find("not properly installed"), std::string::npos) << start.output;
  auto usage = e2e::Run(TPX_PROGRAM, {"st"});
  EXPECT_EQ(usage.code, 1);
  EXPECT_NE(usage.output.find("Usage: Tpx [command]"), std::string::npos) << usage.output;
}

TEST_F(TpxProcess, InstallAndRemove) {
  ASSERT_EQ(e2e::Run(TPX_PROGRAM, {"install", "server=zvk:tcpip/127.0.0.1:1113"}).code, 0);
  RegistryKey k;
  ASSERT_TRUE(k.Open(HKEY_LOCAL_MACHINE, "Software\\Vantorel AG\\Tpx\\Transport", false));
  char contact[128] = {};
  DWORD size = sizeof contact;
  ASSERT_TRUE(k.QueryValue("_contact", REG_MULTI_SZ, contact, &size));
  EXPECT_STREQ(contact, "ZVK:TCPIP/127.0.0.1:1113");
  k.Close();

  // A running provider cannot be removed or installed over.
  Child provider(TPX_PROGRAM, {"start"});
  ASSERT_TRUE(provider.WaitFor("WM_TPX_SERVER_READY")) << provider.output();
  auto busy = e2e::Run(TPX_PROGRAM, {"remove"});
  EXPECT_EQ(busy.code, 1);
  EXPECT_NE(busy.output.find("currently running"), std::string::npos) << busy.output;
  EXPECT_EQ(e2e::Run(TPX_PROGRAM, {"install"}).code, 1);
  ASSERT_EQ(e2e::Run(TPX_PROGRAM, {"qstop"}).code, 0);
  ASSERT_EQ(provider.Wait(), 0);

  auto removed = e2e::Run(TPX_PROGRAM, {"remove"});
  EXPECT_EQ(removed.code, 0);
  EXPECT_NE(removed.output.find("has been removed"), std::string::npos) << removed.output;
  EXPECT_FALSE(k.Open(HKEY_LOCAL_MACHINE, "Software\\Vantorel AG\\Tpx", false));
  auto none = e2e::Run(TPX_PROGRAM, {"remove"});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.output.find("is not installed"), std::string::npos) << none.output;
}

// Only the provider's own account (or root) may stop it.
TEST_F(TpxProcess, AnotherAccountCannotStopTheProvider) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a second account";
  ASSERT_EQ(chmod(root().c_str(), 0755), 0);
  ASSERT_EQ(e2e::Run(TPX_PROGRAM, {"install"}).code, 0);
  Child provider(TPX_PROGRAM, {"start"});
  ASSERT_TRUE(provider.WaitFor("WM_TPX_SERVER_READY")) << provider.output();

  const int nobody = 65534;
  auto denied = e2e::Run(TPX_PROGRAM, {"stop"}, nobody);
  EXPECT_EQ(denied.code, 1) << denied.output;
  EXPECT_NE(denied.output.find("access was denied"), std::string::npos) << denied.output;
  auto quiet = e2e::Run(TPX_PROGRAM, {"qstop"}, nobody);
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.output, "");

  ASSERT_EQ(e2e::Run(TPX_PROGRAM, {"stop"}).code, 0);
  EXPECT_EQ(provider.Wait(), 0);
}

// The file name the layer gives a named object's state in run/global (a 64-bit FNV-1a hash).
std::string StateFileName(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string(hex) + ".state";
}

// Another account plants an entry under the instance event's state file before root starts the
// provider: a link to a root-only file, a hard link to it, a FIFO, a file of its own. Root's
// provider never writes, truncates or opens up the file behind it.
TEST_F(TpxProcess, EntriesPlantedByAnotherAccountInTheSharedFolderAreNotFollowed) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  ASSERT_EQ(chmod(root().c_str(), 0755), 0);
  ASSERT_EQ(e2e::Run(TPX_PROGRAM, {"install"}).code, 0);
  const std::string as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  const std::filesystem::path global = root() / "run" / "global";
  std::filesystem::create_directories(global);
  ASSERT_EQ(chmod((root() / "run").c_str(), 01777), 0);
  ASSERT_EQ(chmod(global.c_str(), 01777), 0);
  const std::string planted = (global / StateFileName("tpx.instance.event")).string();
  const std::string target = (root() / "root-only").string();
  const std::string secret = "root only, not to be changed\n";

  struct Case {
    const char* what;
    std::string plant;  // run as the other account, or as root where the kernel stops it
    bool asOther;
    bool starts;  // the provider starts (on a fresh file of its own) rather than refusing the name
  } cases[] = {
      {"symbolic link", "ln -s " + target + " " + planted, true, false},
      // The kernel's link protection keeps another account from linking a root-only file; a
      // machine without it lets one, so root plants this one.
      {"hard link", "ln " + target + " " + planted, false, false},
      {"FIFO", "mkfifo -m 0666 " + planted, true, false},
      {"file of another account", "sh -c 'printf theirs > " + planted + "; chmod 0600 " + planted + "'", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(planted);
    { std::ofstream(target) << secret; }
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const auto [rc, out] = testing_support::RunCommand((c.asOther ? as : std::string()) + c.plant);
    ASSERT_EQ(rc, 0) << out;
    // What the other account's own file holds is watched through a descriptor opened now.
    const int theirs = ::open(planted.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);

    Child provider(TPX_PROGRAM, {"start"});
    if (c.starts) {
      EXPECT_TRUE(provider.WaitFor("WM_TPX_SERVER_READY")) << provider.output();
      EXPECT_EQ(e2e::Run(TPX_PROGRAM, {"qstop"}).code, 0);
    }
    EXPECT_EQ(provider.Wait(), 0) << provider.output();
    if (!c.starts) {
      EXPECT_EQ(provider.output().find("WM_TPX_SERVER_READY"), std::string::npos) << provider.output();
    }

    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), secret);
    if (theirs >= 0) {
      ASSERT_EQ(fstat(theirs, &st), 0);
      if (S_ISREG(st.st_mode)) {
        char buf[64] = {};
        EXPECT_EQ(pread(theirs, buf, sizeof buf, 0), c.asOther && st.st_uid == 65534 ? 6 : ssize_t(secret.size()));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
      }
      ::close(theirs);
    }
  }
}

}  // namespace

