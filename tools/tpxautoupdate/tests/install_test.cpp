// Installing downloaded packages with the real msiexec stand-in: the exact command line, exit
// codes 0, 3010 and 1603 and the flags they leave, the signature check (packages signed with a
// throwaway CA by the openssl program, whose own verdict must agree), the checked copy that runs,
// and a refused elevation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "msi/msi.h"
#include "testing/root_fixture.h"
#include "tpxautoupdate/application.h"
#include "tpxautoupdate/main_form.h"
#include "tpxautoupdate/package_check.h"
#include "tpxautoupdate/util.h"
#include "win32/debug_output.h"
#include "win32/environment.h"
#include "win32/message.h"
#include "win32/osversion.h"
#include "win32/path_map.h"
#include "win32/registry_text.h"
#include "win32/shell_model.h"
#include "win32/sysmsg.h"
#include "ui_driver/driver.h"
#include "win32/security.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// A user whose process may restart the system (the capability behind the shutdown privilege).
const win32::ProcessIdentity kMayReboot{1000, 1000, {1000}, {"ann"}, 1ull << 22};


namespace fs = std::filesystem;
using tpxautoupdate::Application;
using tpxautoupdate::Client;

// Installs packages through Application and starts a real child process for each accepted one. The
// fixture builds a temporary root with two certificate authorities, the registry value naming the
// trusted one, and a script in msiexec's place that passes its arguments on. A test writes and
// signs packages with Download, chooses exit codes with Script, then starts the installation
// directly or through the window's button. Results are read back from the recorded calls, the
// registry flags and the client rows. The hooks and environment variables are process-wide and
// must be undone after each test.
constexpr char kClientCode[] = "{6A1F0C20-8B11-4E6A-9C11-000000000001}";
constexpr char kPanelCode[] = "{6A1F0C20-8B11-4E6A-9C11-000000000021}";

// Single quotes keep spaces and '$' in a path from the shell; the path must hold no single quote
// itself.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The parentheses make the redirection cover the whole chain of commands, not just its last one. 0
// means that the chain succeeded.
int Shell(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()); }

// Reads in binary, so package bytes come through unchanged; a missing file gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Offers two rows, 0 for Client and 1 for AgentPanel, both marked for installation. The tests
// address them by these numbers.
class PackageInstall : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    pki_ = root() / "pki";
    fs::create_directories(pki_);
    MakeAuthority("ca");
    // This authority is as well formed as the first but is not entered in the registry, so what it
    // signs must be refused.
    MakeAuthority("rogue");
    // The signer's certificate is issued with ca.key, so the authority has to exist first. -nodes
    // leaves the keys without a passphrase, which openssl would otherwise stop to ask for.
    ASSERT_EQ(Shell("cd " + Quote(pki_) +
                    " && openssl req -new -newkey rsa:2048 -nodes -subj /CN=signer -keyout signer.key -out signer.csr"
                    " && openssl x509 -req -in signer.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2"
                    " -out signer.crt"),
              0);
    // The value holds the path in its Windows form, and registry text needs each backslash
    // doubled.
    Registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantorel AG\\AutoUpdate]\n\"TrustedCA\"=\"" + Escaped(Windows(pki_ / "ca.crt")) +
             "\"\n");
    // Packages really run here (a program with the UI driver otherwise only records starts).
    win32::SetShellStartHook(nullptr);
    // The shell starts only programs under the system root: msiexec is reached through a script.
    const std::string system = Native("C:\\Windows\\System32\\msiexec.exe");
    std::ofstream(system) << "#!/bin/sh\nexec '" << MSIEXEC_PROGRAM << "' \"$@\"\n";
    fs::permissions(system, fs::perms::owner_all);
    record_ = root() / "msiexec.record";
    script_ = root() / "msiexec.script";
    std::ofstream(script_) << "";
    // These two files are the channel to the child process: Calls() reads the first, Script()
    // writes the second.
    SetEnvironmentVariableA("VELDRA_MSIEXEC_RECORD", record_.c_str());
    SetEnvironmentVariableA("VELDRA_MSIEXEC_SCRIPT", script_.c_str());

    CZyqClient::SetDebugOutput(true);
    mask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    win32::SetDebugOutputSink([this](const std::string& line) { trace_ += line; });
    // A prefix, not a folder: the row's id is appended, as in C:\Temp\TpxAutoUpdate-77-Client.
    app_.tempPath_ = "C:\\Temp\\TpxAutoUpdate-77-";
    app_.AddClientCodeToList("Client", "Unified Messaging Client", kClientCode, "Client.msi");
    app_.AddClientCodeToList("AgentPanel", "Agent Panel", kPanelCode, "AgentPanel.msi");
    for (std::size_t i = 0; i < app_.Clients.size(); ++i) {
      // Puts the rows in the state they have when listed after a download, since most tests here
      // use no window.
      app_.Clients[i].index = static_cast<int>(i);
      app_.Clients[i].to_install = true;
    }
  }
  void TearDown() override {
    SetEnvironmentVariableA("VELDRA_MSIEXEC_RECORD", nullptr);
    SetEnvironmentVariableA("VELDRA_MSIEXEC_SCRIPT", nullptr);
    win32::SetShellElevationHook(nullptr);
    win32::SetReportedVersion(nullptr);
    win32::SetDebugOutputSink(nullptr);
    CZyqClient::SetDebugOutput(false);
    CZyqClient::SetLevelMask(mask_);
    if (HasFailure()) std::fprintf(stderr, "--- trace:\n%s", trace_.c_str());
    RootTest::TearDown();
  }

  // Makes a self-signed certificate and its key, name.crt and name.key, in the pki folder.
  void MakeAuthority(const std::string& name) {
    ASSERT_EQ(Shell("cd " + Quote(pki_) + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
                    " -keyout " + name + ".key -out " + name + ".crt"),
              0);
  }
  // Gives the native path behind a Windows path and creates its parent folder, so that a caller
  // can write the file at once.
  static std::string Native(const std::string& windows) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(windows), native)) << windows;
    fs::create_directories(fs::path(native).parent_path());
    return native;
  }
  static std::string Windows(const fs::path& native) { return win32::Utf16ToUtf8(win32::NativeToWindows(native.string())); }
  static std::string Escaped(std::string text) {
    // After the insertion the original backslash sits at i + 1; stepping by 2 passes the pair,
    // while stepping by 1 would find it again without end. C:\a becomes C:\\a.
    for (std::size_t i = 0; (i = text.find('\\', i)) != std::string::npos; i += 2) text.insert(i, "\\");
    return text;
  }
  static void Registry(const std::string& text) {
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText(text, &error), ERROR_SUCCESS) << error;
  }
  // The downloaded package of a row; signed with the certificate and key `signer` unless empty.
  fs::path Download(const Client& c, const std::string& content, const std::string& signer = "signer") {
    const fs::path file = Native(app_.DownloadFolder(c) + "\\" + c.launchName);
    std::ofstream(file, std::ios::binary) << content;
    // Removes the signature of an earlier download, or the unsigned case would find an old one
    // beside the package.
    fs::remove(file.string() + ".p7s");
    if (!signer.empty()) {
      // The signature is detached: the .p7s holds no copy of the package. -binary signs the bytes
      // as they are, without converting line ends.
      EXPECT_EQ(Shell("openssl cms -sign -binary -outform DER -in " + Quote(file) + " -signer " +
                      Quote(pki_ / (signer + ".crt")) + " -inkey " + Quote(pki_ / (signer + ".key")) + " -out " +
                      Quote(file.string() + ".p7s")),
                0);
    }
    return file;
  }
  // The openssl program's own verdict on a package and its signature.
  bool OpensslAccepts(const fs::path& file) {
    // A detached signature needs the package named as its content. The authority is the same file
    // the registry names, so both verdicts rest on the same trust.
    return Shell("openssl cms -verify -binary -inform DER -in " + Quote(file.string() + ".p7s") + " -content " +
                 Quote(file) + " -CAfile " + Quote(pki_ / "ca.crt") + " -out /dev/null") == 0;
  }
  // The calls msiexec recorded: each call's arguments.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      // A line starting with "call " opens a new call and each "arg:" line adds one argument to
      // it. With no record file the list is empty, so deleting the file resets the count.
      if (line.rfind("call ", 0) == 0) calls.emplace_back();
      else if (line.rfind("arg:", 0) == 0 && !calls.empty()) calls.back().push_back(line.substr(4));
    }
    return calls;
  }
  // Replaces the whole script. Each line gives a package's file name and its exit code; "*" stands
  // for any package.
  void Script(const std::string& text) { std::ofstream(script_) << text; }

  fs::path pki_, record_, script_;
  std::string trace_;
  unsigned mask_ = 0;
  Application app_;
};

TEST_F(PackageInstall, MsiexecCommandLineIsExactAndRunsTheCheckedCopy) {
  const Client& c = app_.Clients[0];
  EXPECT_EQ(app_.MsiexecProgram(), "C:\\Windows\\System32\\msiexec.exe");
  // The arguments are built from the path text alone, so this path needs no file behind it.
  EXPECT_EQ(app_.MsiexecArguments(c, "C:\\p\\Client.msi"),
            " /i \"C:\\p\\Client.msi\" /qn MSIRESTARTMANAGERCONTROL=\"Disable\" REINSTALL=ALL REINSTALLMODE=vomus "
            "REBOOT=ReallySupress /lvx* \"C:\\Temp\\TpxAutoUpdate-77-Client\\msiexec.log\"");
  Download(c, "package bytes");
  Script("Client.msi=0\n");
  // Starts as true to show that exit code 0 makes LaunchUpdate reset it, not just leave it alone.
  bool reboot = true;
  EXPECT_TRUE(app_.LaunchUpdate(c, reboot));
  EXPECT_FALSE(reboot);
  // The copy lies in a folder of its own beside the download folder, and this is the path msiexec
  // must receive.
  const std::string copy = "C:\\Temp\\TpxAutoUpdate-77-Client.verified\\Client.msi";
  ASSERT_EQ(Calls().size(), 1u);
  // The quotes of the command line are gone once it is split, so "Disable" arrives bare.
  EXPECT_EQ(Calls()[0], (std::vector<std::string>{"/i", copy, "/qn", "MSIRESTARTMANAGERCONTROL=Disable", "REINSTALL=ALL",
                                                  "REINSTALLMODE=vomus", "REBOOT=ReallySupress", "/lvx*",
                                                  "C:\\Temp\\TpxAutoUpdate-77-Client\\msiexec.log"}));
  EXPECT_EQ(Slurp(Native(copy)), "package bytes");
  // The copy's folder is the owner's alone.
  EXPECT_EQ(fs::status(fs::path(Native(copy)).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// The signature verdicts, each cross-checked with the openssl program.
TEST_F(PackageInstall, OnlyPackagesSignedUnderTheConfiguredAuthorityRun) {
  const Client& c = app_.Clients[0];
  // msiexec would report success for any package, so a false result below can only come from the
  // check before it.
  Script("*=0\n");
  struct Case {
    const char* name;
    std::string signer;  // empty: no signature file
    bool tamper;
    bool accepted;
  };
  for (const Case& k : std::vector<Case>{{"signed by the test CA", "signer", false, true},
                                         {"tampered after signing", "signer", true, false},
                                         {"signed under another CA", "rogue", false, false},
                                         {"unsigned", "", false, false}}) {
    SCOPED_TRACE(k.name);
    // Without this the calls of the previous case would be counted again.
    fs::remove(record_);
    const fs::path file = Download(c, "package bytes", k.signer);
    // Added after signing, so the .p7s still belongs to the shorter content.
    if (k.tamper) std::ofstream(file, std::ios::app) << "!";
    bool reboot = false;
    EXPECT_EQ(app_.LaunchUpdate(c, reboot), k.accepted);
    EXPECT_EQ(Calls().size(), k.accepted ? 1u : 0u);
    if (!k.signer.empty()) { EXPECT_EQ(OpensslAccepts(file), k.accepted); }
  }
  // Without a configured authority nothing is trusted.
  Registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantorel AG\\AutoUpdate]\n\"TrustedCA\"=-\n");
  // This package is properly signed, so the missing registry value is the only reason left to
  // refuse it.
  Download(c, "package bytes");
  bool reboot = false;
  EXPECT_FALSE(app_.LaunchUpdate(c, reboot));
}

// The check covers every byte, whatever the size: a signed 31-byte script, a NUL and an unsigned
// tail is refused as a sparse file past 2 GiB and past 4 GiB (lengths a 32-bit count gets wrong).
// A FIFO at the package path is refused at once, not waited on.
TEST_F(PackageInstall, LargePackagesAreCheckedWholeAndNonRegularFilesRefused) {
  const Client& c = app_.Clients[0];
  Script("*=0\n");
  const std::string script = "#!/bin/sh\necho signed script!!\n";
  // The second size below depends on this exact length.
  ASSERT_EQ(script.size(), 31u);
  // 2^31 + 4096 turns negative in a signed 32-bit count. 2^32 + 31 is cut to 31 in 32 bits,
  // exactly the signed script's length, so a check with such a count would see only the signed
  // part and accept the file.
  for (const std::uintmax_t size : {(std::uintmax_t(1) << 31) + 4096, (std::uintmax_t(1) << 32) + 31}) {
    SCOPED_TRACE(size);
    fs::remove(record_);
    const fs::path file = Download(c, script);
    // Download has signed the script by now, so the NUL and everything after it lie outside the
    // signature.
    std::ofstream(file, std::ios::binary | std::ios::app) << '\0' << "echo unsigned tail\n";
    // Extends the file without writing the gigabytes in between; they read as zeros.
    fs::resize_file(file, size);
    bool reboot = false;
    EXPECT_FALSE(app_.LaunchUpdate(c, reboot));
    EXPECT_TRUE(Calls().empty());
    fs::remove(file);
  }
  // Signed first and then replaced, so a valid .p7s lies beside the FIFO and a missing signature
  // cannot be the reason for the refusal.
  const fs::path file = Download(c, script);
  fs::remove(file);
  // A plain open for reading waits until a FIFO gets a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  bool reboot = false;
  EXPECT_FALSE(app_.LaunchUpdate(c, reboot));
  EXPECT_TRUE(Calls().empty());
  // The trace has to name the unreadable file as the reason, not a bad signature.
  EXPECT_NE(trace_.find("the package cannot be read"), std::string::npos) << trace_;
}

TEST_F(PackageInstall, RunOverCheckedRowsSetsRestartStateAndOffersFailuresAgain) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> lines;
    bool reboot;
    int failures;
  };
  for (const Case& k : std::vector<Case>{
           {"3010 then 0", "Client.msi=3010\nAgentPanel.msi=0\n",
            {"Unified Messaging Client  succeeded", "Agent Panel  succeeded"}, true, 0},
           {"1603 fails that package only", "Client.msi=1603\nAgentPanel.msi=0\n",
            {"Unified Messaging Client  failed", "Agent Panel  succeeded"}, false, 1}}) {
    SCOPED_TRACE(k.name);
    // The case with 3010 leaves this flag set, and the next one expects it clear.
    tpxautoupdate::config::ClearFlag("RebootRequired");
    for (Client& c : app_.Clients) {
      // The run unmarks what it installed, so each case has to mark the rows anew.
      c.to_install = true;
      Download(c, c.id + " bytes");
    }
    Script(k.script);
    std::vector<int> steps;
    // The callback runs during the installation, which makes it the place to see a flag that is
    // gone again by the end.
    const tpxautoupdate::InstallRun run = app_.InstallChecked({true, true}, [&](int s, const tpxautoupdate::InstallRun&) {
      steps.push_back(s);
      // "Installing" is set for as long as the run goes.
      EXPECT_TRUE(tpxautoupdate::config::GetFlag("Installing"));
    });
    std::vector<std::string> lines;
    for (const auto& t : run.tasks) lines.push_back(t.line);
    EXPECT_EQ(lines, k.lines);
    // 3010 means success with a restart needed, and the 0 that follows must not cancel it. 1603 is
    // a failure and asks for no restart.
    EXPECT_EQ(run.rebootRequired, k.reboot);
    EXPECT_EQ(run.failures, k.failures);
    EXPECT_EQ(tpxautoupdate::config::GetFlag("RebootRequired"), k.reboot);
    EXPECT_FALSE(tpxautoupdate::config::GetFlag("Installing"));
    // A failed package stays marked for installation, so the list offers it again.
    EXPECT_EQ(app_.Clients[0].to_install, k.failures > 0);
    EXPECT_FALSE(app_.Clients[1].to_install);
    // Steps are counted from 1.
    EXPECT_EQ(steps.front(), 1);
  }
  // An unchecked row is not installed.
  fs::remove(record_);
  // The checks go by list row: false leaves out row 0. The callback may be null.
  app_.InstallChecked({false, true}, nullptr);
  ASSERT_EQ(Calls().size(), 1u);
  // Argument 0 is /i, so argument 1 is the package path.
  EXPECT_NE(Calls()[0][1].find("AgentPanel.msi"), std::string::npos);
}

TEST_F(PackageInstall, RealPackageInstallsAndIsThenDetectedWithItsVersion) {
  // Not const here: the search further down writes the installed state and version into this same
  // row.
  Client& c = app_.Clients[0];
  const fs::path out = root() / "built";
  fs::create_directories(out);
  // Builds a package that carries row 0's product code and the version expected below.
  ASSERT_EQ(Shell(std::string(MSIPACK_PROGRAM) + " --out " + Quote(out) + " --name Client.msi --product-code '" +
                  kClientCode + "' --upgrade-code '{6A1F0C20-8B11-4E6A-9C11-0000000000FF}' --product-name Client" +
                  " --version 8.11.10"),
            0);
  // No exit code is scripted in this test; the script file is still the empty one from SetUp.
  Download(c, Slurp(out / "Client.msi"));
  bool reboot = false;
  ASSERT_TRUE(app_.LaunchUpdate(c, reboot));
  app_.SearchInstalledClients();
  EXPECT_TRUE(c.installed);
  EXPECT_EQ(c.version, "8.11.10");
  // The other product code was not installed, so the search must leave its row alone.
  EXPECT_FALSE(app_.Clients[1].installed);
}

TEST_F(PackageInstall, RefusedElevationFailsThatPackageOnly) {
  // Reports version 6.1, Windows 7, so the system counts as Vista or later and the starts ask for
  // elevation.
  OSVERSIONINFOEXA seven{};
  seven.dwOSVersionInfoSize = sizeof seven;
  seven.dwMajorVersion = 6;
  seven.dwMinorVersion = 1;
  seven.dwBuildNumber = 7601;
  seven.dwPlatformId = 2;
  win32::SetReportedVersion(&seven);
  std::vector<std::u16string> asked;
  win32::SetShellElevationHook([&](const win32::ShellExecuteRequest& r) {
    asked.push_back(r.verb);
    // The return value is the user's answer: yes for AgentPanel.msi, no for the Client package.
    return r.parameters.find(u"AgentPanel.msi") != std::u16string::npos;
  });
  for (Client& c : app_.Clients) Download(c, c.id + " bytes");
  Script("*=0\n");
  const tpxautoupdate::InstallRun run = app_.InstallChecked({true, true}, nullptr);
  ASSERT_EQ(run.tasks.size(), 2u);
  EXPECT_EQ(run.tasks[0].line, "Unified Messaging Client  failed");
  EXPECT_EQ(run.tasks[1].line, "Agent Panel  succeeded");
  // Both were asked for, so the first refusal did not stop the run.
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"runas", u"runas"}));
  // The refused package never reached msiexec.
  EXPECT_EQ(Calls().size(), 1u);
}

// A process that holds the shutdown privilege asks the system for the restart; one that does not
// hold it asks nothing. Either refusal keeps the restart state.
TEST_F(PackageInstall, RestartRequestIsRecordedAndARefusalKeepsTheRestartState) {
  // The two identities differ only in the last field, the capability bits.
  const struct {
    win32::ProcessIdentity identity;
    std::size_t requests;
  } cases[] = {{kMayReboot, 1}, {{1000, 1000, {1000}, {"ann"}, 0}, 0}};
  for (const auto& c : cases) {
    win32::SetProcessIdentityForTesting(&c.identity);
    tpxautoupdate::config::SetFlag("RebootRequired");
    // Taking the requests also empties the list, so what is read after Reboot() belongs to that
    // call.
    win32::TakeExitWindowsRequests();
    // False in both cases: with the privilege the request is made but refused, without it none is
    // made.
    EXPECT_FALSE(app_.Reboot());
    const auto requests = win32::TakeExitWindowsRequests();
    ASSERT_EQ(requests.size(), c.requests);
    if (c.requests) {
      EXPECT_EQ(requests[0].flags, EWX_REBOOT);
      EXPECT_EQ(requests[0].reason, 0x40002u);
    }
    EXPECT_TRUE(tpxautoupdate::config::GetFlag("RebootRequired"));
  }
  // The identity points into this test's own table, so it must not stay set after the test.
  win32::SetProcessIdentityForTesting(nullptr);
}

// The same through the window as a user drives it: a failed package is offered again, checked;
// the next run needs a restart and the button becomes Restart, which asks the system.
TEST_F(PackageInstall, InstallButtonOffersFailuresAgainThenRestarts) {
  win32::SetProcessIdentityForTesting(&kMayReboot);
  ui::Driver driver;
  app_.isAdmin_ = true;
  // A fixed first wait of 60 minutes in place of the random one.
  tpxautoupdate::MainForm::SetFirstTickMinutes([] { return 60; });
  tpxautoupdate::MainForm form(app_);
  ASSERT_TRUE(form.Create());
  // An empty handler, so an exit request from the window would not end the test program.
  form.SetExitHandler([] {});
  for (Client& c : app_.Clients) {
    c.availVersion = "8.11.10";
    Download(c, c.id + " bytes");
  }
  // The same "downloads finished" notice that fills the list; SetUp has already marked both rows.
  SendMessageW(form.hwnd(), tpxautoupdate::WM_TPX_NOTIFY, 9, 0);
  ShowWindow(form.hwnd(), SW_SHOW);
  EXPECT_EQ(form.Checked(), (std::vector<bool>{true, true}));

  Script("Client.msi=1603\nAgentPanel.msi=0\n");
  driver.Click(form.Control(tpxautoupdate::IDC_BTNINSTALL));
  EXPECT_TRUE(form.updates_available_);
  EXPECT_FALSE(form.reboot_required_);
  // Only the failed package is left, so the list shrinks to one row: Client has index 0 and
  // AgentPanel, now installed, has -1.
  EXPECT_EQ(form.Checked(), std::vector<bool>{true});
  EXPECT_EQ(app_.Clients[0].index, 0);
  EXPECT_EQ(app_.Clients[1].index, -1);
  EXPECT_TRUE(IsWindowEnabled(form.Control(tpxautoupdate::IDC_BTNINSTALL)));
  EXPECT_EQ(form.TimerInterval(), 60u * 60000u);

  // AgentPanel is no longer listed, so the second run needs a code for the Client package alone.
  Script("Client.msi=3010\n");
  driver.Click(form.Control(tpxautoupdate::IDC_BTNINSTALL));
  EXPECT_TRUE(form.reboot_required_);
  EXPECT_EQ(ui::Driver::Text(form.Control(tpxautoupdate::IDC_BTNINSTALL)), u"Restart");
  EXPECT_TRUE(tpxautoupdate::config::GetFlag("RebootRequired"));
  // Drops earlier requests, so the one counted below comes from the next click.
  win32::TakeExitWindowsRequests();
  // The same control now asks for the restart instead of installing.
  driver.Click(form.Control(tpxautoupdate::IDC_BTNINSTALL));
  EXPECT_EQ(win32::TakeExitWindowsRequests().size(), 1u);
  // Refused here: the program keeps running in the restart state.
  EXPECT_FALSE(form.really_closing_);
  EXPECT_TRUE(tpxautoupdate::config::GetFlag("RebootRequired"));
  // This fixture's TearDown does not reset the drawn wait or the identity, so the test does it
  // here.
  tpxautoupdate::MainForm::SetFirstTickMinutes(nullptr);
  win32::SetProcessIdentityForTesting(nullptr);
}

}  // namespace
