/*
 * Runs the bootstrapper end to end on INI files written by each test and checks exit codes,
 * started programs, trace messages and message boxes. One recording program takes the place of
 * msiexec and of the setup programs; it exits as the script file says and notes its arguments in
 * the record file. A test writes its INI file, calls Script to set exit codes and drop old
 * results, runs BootstrapperMain and then reads Calls and the trace. Further tests cover
 * command-line parsing, the choice of the INI path, the built program as a separate process, and
 * the trace prefix.
 */
#include <unistd.h>

#include <sstream>

#include "install_fixture.h"
#include "installstarter/bootstrapper.h"
#include "msi/msi.h"
#include "testing/run_command.h"
#include "win32/environment.h"
#include "win32/msgbox.h"
#include "win32/process.h"

namespace installstarter_test {
namespace {

using installstarter::BootstrapperMain;

struct Call {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Call&) const = default;
};
// Lets a failed comparison print the calls. The brackets show where each argument begins and ends,
// as in msiexec.exe [/I] [/qb], which matters for arguments with spaces.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << c.program;
  for (const auto& a : c.args) os << " [" << a << "]";
  return os;
}

// Fixture that links the recording program into the test's file tree and tells it through
// environment variables where its record and script files are.
class BootstrapperTest : public InstallTest {
 protected:
  void SetUp() override {
    // The base set-up goes first because root() and Native() are used right after it.
    InstallTest::SetUp();
    record_ = (root() / "calls.txt").string();
    script_ = (root() / "script.txt").string();
    SetEnvironmentVariableA("VELDRA_MSIEXEC_RECORD", record_.c_str());
    SetEnvironmentVariableA("VELDRA_MSIEXEC_SCRIPT", script_.c_str());
    SetEnvironmentVariableA("temp", "D:\\Temp");
    std::filesystem::create_directories(Native("D:\\Temp\\x"));
    // create_symlink makes no parent folders, so System32 must already exist at this point.
    std::filesystem::create_symlink(MSIEXEC_PROGRAM, Native("C:\\Windows\\System32\\msiexec"));
  }
  void TearDown() override {
    // Environment variables and the message box answerer outlive a test. The answerer set below
    // refers to a local vector, so leaving it in place would let a later box write to a dead
    // object.
    for (const char* v : {"VELDRA_MSIEXEC_RECORD", "VELDRA_MSIEXEC_SCRIPT", "temp"}) SetEnvironmentVariableA(v, nullptr);
    win32::SetMessageBoxAnswerer(nullptr);
    InstallTest::TearDown();
  }
  // A setup program of the medium: the stand-in under another name, exiting as scripted.
  static void SetupProgram(const std::string& windowsPath) {
    std::filesystem::create_symlink(MSIEXEC_PROGRAM, Native(windowsPath));
  }
  // Call this before a run. It replaces the exit codes and removes the old record and trace, so
  // later checks see only the next run. Removing a record that doesn't exist is not an error.
  void Script(const std::string& lines) {
    std::ofstream(script_) << lines;
    std::filesystem::remove(record_);
    trace_.clear();
  }
  // Each "call " line opens an entry and the "arg:" lines after it fill that entry. If nothing ran
  // there is no record file, and the result is an empty list.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("call ", 0) == 0) calls.push_back({line.substr(5), {}});
      else if (line.rfind("arg:", 0) == 0 && !calls.empty()) calls.back().args.push_back(line.substr(4));
    }
    return calls;
  }
  // For messages whose beginning is fixed but whose remainder the test doesn't pin down.
  bool TracedPrefix(const std::string& head) const {
    for (const auto& m : Messages())
      if (m.rfind(head, 0) == 0) return true;
    return false;
  }

  std::string record_, script_;
};

// Its UpgradeCode is the one in the first test's INI file, which lets a second run find the
// installed product.
constexpr const char* kClientPackage =
    "[Product]\nProductCode={AAAAAAAA-0000-0000-0000-000000000001}\n"
    "UpgradeCode={BBBBBBBB-0000-0000-0000-000000000001}\nName=Client\nVersion=1.0\n";

// The INI file gives no ProductCode, so it reads as "*" and is looked up through the upgrade code.
// The first run finds no related product and installs; the second finds the one just recorded and
// reinstalls.
TEST_F(BootstrapperTest, FirstInstallThenReinstallArgumentStrings) {
  WriteFile("C:\\media\\setup.ini",
            "[MsiInfo]\nMsiFileName=client.msi\nUpgradeCode={BBBBBBBB-0000-0000-0000-000000000001}\n"
            "[Options]\nDisplay=Basic\n[Properties]\nSERVER=mail host\n");
  WriteFile("C:\\media\\client.msi", kClientPackage);
  Script("");
  ASSERT_EQ(BootstrapperMain(u"--silent", u"C:\\media\\setup.exe"), 0);
  EXPECT_TRUE(Traced("IniFile Path: C:\\media\\setup.ini"));
  // The double spaces are expected: " /qb " and " /lvx* ... " each bring their own, and the
  // property text ends in one.
  EXPECT_TRUE(Traced("Command-line with Property String:  /I  \"C:\\media\\client.msi\"  /qb  /lvx* "
                     "\"D:\\Temp\\client.msi.log\"  SERVER=\"mail host\" "));
  // As the program receives them, the quotes are gone, and SERVER=mail host is a single argument
  // despite its space.
  EXPECT_EQ(Calls(), (std::vector<Call>{{"msiexec.exe",
                                         {"/I", "C:\\media\\client.msi", "/qb", "/lvx*",
                                          "D:\\Temp\\client.msi.log", "SERVER=mail host"}}}));
  EXPECT_EQ(MsiQueryProductStateW(u"{AAAAAAAA-0000-0000-0000-000000000001}"), INSTALLSTATE_DEFAULT);
  EXPECT_TRUE(std::filesystem::exists(Native("D:\\Temp\\client.msi.log")));

  // The same INI file is used again. REINSTALLMODE=vomus is the default from the Options section,
  // which doesn't set it here.
  Script("");
  ASSERT_EQ(BootstrapperMain(u"--silent", u"C:\\media\\setup.exe"), 0);
  EXPECT_TRUE(Traced("Product Already Installed, entering reinstallMode... "));
  EXPECT_TRUE(Traced("Command-line with Property String:  /I  \"C:\\media\\client.msi\"  REINSTALLMODE=vomus "
                     " /qb  /lvx* \"D:\\Temp\\client.msi.log\"  SERVER=\"mail host\" "));
}

TEST_F(BootstrapperTest, ExitCodesPerScenario) {
  SetupProgram("C:\\media\\a.exe");
  SetupProgram("C:\\media\\b.exe");
  // Two definite codes mean this is not a first run. The default check RunOnce would therefore
  // skip every prerequisite, which is why the sections below say RunAlways.
  const std::string main = "[MsiInfo]\nMsiFileName=client.msi\nProductCode={AAAAAAAA-0000-0000-0000-000000000009}\n"
                           "UpgradeCode={BBBBBBBB-0000-0000-0000-000000000009}\n";
  // Only B has SetVariable, so a failure of A ends the run with exit code 1 while a failure of B
  // lets it go on.
  const std::string twoPrereqs = "[PreRequisites]\nA=1\nB=1\n[A]\nRun=a.exe\nRunCheck=RunAlways\n"
                                 "[B]\nRun=b.exe\nRunCheck=RunAlways\nSetVariable=BOk\n";
  // The programs list gives what must have started, in order. In the restart case a.exe exits with
  // 3010 and b.exe with 1; b.exe still runs, msiexec does not, and the result is 3010.
  struct Case {
    const char* what;
    std::string ini, script;
    int exitCode;
    std::vector<std::string> programs;
  } cases[] = {
      {"requirements not met", main + "[Requirements]\nVariable=ghost\n", "", -1, {}},
      {"prerequisites pass, msiexec runs", main + twoPrereqs, "client.msi=0\n", 0, {"a.exe", "b.exe", "msiexec.exe"}},
      {"prerequisite fails without SetVariable", main + twoPrereqs, "a.exe=5\n", 1, {"a.exe"}},
      {"restart asked; a failure with SetVariable goes on", main + twoPrereqs, "a.exe=3010\nb.exe=1\n", 3010,
       {"a.exe", "b.exe"}},
      {"msiexec fails", main, "client.msi=1603\n", 1, {"msiexec.exe"}},
      {"msiexec asks for a restart", main, "client.msi=3010\n", 3010, {"msiexec.exe"}},
      {"prerequisite cannot start", main + "[PreRequisites]\nGone=1\n[Gone]\nRun=gone.exe\nRunCheck=RunAlways\n", "",
       1, {}},
      {"unusable run check", main + "[PreRequisites]\nA=1\n[A]\nRun=a.exe\nRunCheck=RegistryNumber(S\\V=x)\n", "", 1,
       {}},
  };
  // No case writes client.msi, so the cases that reach msiexec get its exit code from their
  // client.msi= script line.
  for (const auto& c : cases) {
    WriteFile("C:\\media\\setup.ini", c.ini);
    Script(c.script);
    EXPECT_EQ(BootstrapperMain(u"--silent", u"C:\\media\\setup.exe"), c.exitCode) << c.what;
    std::vector<std::string> programs;
    for (const auto& call : Calls()) programs.push_back(call.program);
    EXPECT_EQ(programs, c.programs) << c.what;
    if (std::string(c.what) == "prerequisite fails without SetVariable") {
      EXPECT_TRUE(Traced("Prerequisite terminated with exit code 5"));
      // A program that started and then failed gives no "Prereq: " message; that one appears when
      // a program can't be started, as checked below.
      EXPECT_FALSE(TracedPrefix("Prereq: "));
    }
    if (std::string(c.what) == "prerequisite cannot start") { EXPECT_TRUE(TracedPrefix("Prereq: gone.exe ")); }
  }
}

// With the link gone there is no program to start, and the result must be 1 just as for a failed
// installation.
TEST_F(BootstrapperTest, MissingInstallerProgramIsAFailure) {
  std::filesystem::remove(Native("C:\\Windows\\System32\\msiexec"));
  WriteFile("C:\\media\\setup.ini", "[MsiInfo]\nMsiFileName=client.msi\n");
  Script("");
  EXPECT_EQ(BootstrapperMain(u"--silent", u"C:\\media\\setup.exe"), 1);
}

// The value a$1b$$ holds sequences that regex replacement would treat as special. It must reach
// both command lines unchanged when $(PropertyArray) is filled in.
TEST_F(BootstrapperTest, PrerequisitePackageAndLiteralSubstitution) {
  WriteFile("C:\\media\\setup.ini",
            "[MsiInfo]\nMsiFileName=client.msi\nProductCode={AAAAAAAA-0000-0000-0000-000000000009}\n"
            "UpgradeCode={BBBBBBBB-0000-0000-0000-000000000009}\n[Properties]\nVAL=a$1b$$\n"
            "[PreRequisites]\nAddin=1\n[Addin]\nRun=addin.msi\nRunCheck=RunAlways\n"
            "CmdOptions=$(PropertyArray) /l*v $(TempFolder)\\x.log\n");
  Script("*=0\n");
  ASSERT_EQ(BootstrapperMain(u"--silent --passthrough=\"X=1 Y=2\"", u"C:\\media\\setup.exe"), 0);
  // The two spaces before REBOOT arise because the property text already ends in one. The .msi
  // prerequisite is started through msiexec with /i and its full path.
  EXPECT_TRUE(Traced("Calling prereq: addin.msi VAL=a$1b$$  REBOOT=ReallySuppress /l*v D:\\Temp\\x.log"));
  EXPECT_TRUE(Traced("execution line: C:\\Windows\\System32\\msiexec.exe /i \"C:\\media\\addin.msi\" "
                     "VAL=a$1b$$  REBOOT=ReallySuppress /l*v D:\\Temp\\x.log"));
  const auto calls = Calls();
  // Stops the test if a call is missing, since the lines below index both entries.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/i", "C:\\media\\addin.msi", "VAL=a$1b$$",
                                                     "REBOOT=ReallySuppress", "/l*v", "D:\\Temp\\x.log"}));
  // The passthrough text arrives as two separate arguments, X=1 and Y=2, placed before the
  // properties from the INI file.
  const std::vector<std::string> tail(calls[1].args.end() - 3, calls[1].args.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"X=1", "Y=2", "VAL=a$1b$$"}));
}

// Each case runs twice: once with its own arguments, which must show exactly one box, and once
// with --silent, which must show none and return the same exit code.
TEST_F(BootstrapperTest, MessageBoxesUnlessSilent) {
  std::vector<win32::MessageBoxCall> boxes;
  win32::SetMessageBoxAnswerer([&](const win32::MessageBoxCall& call) {
    boxes.push_back(call);
    return IDOK;
  });
  SetupProgram("C:\\media\\a.exe");
  // LANG1033 is the only language section written, so the @ texts resolve through it whatever the
  // user's language is.
  const std::string lang = "[LANG1033]\nNoReq=Outlook is missing.\nAFailed=The runtime failed.\n";
  // The first case passes --Silent and still expects a box, because the switch is case-sensitive.
  // Without a FailMessage a built-in text appears, and the restart notice has style 0 instead of
  // the stop icon.
  struct Case {
    std::string ini, script;
    const char16_t* args;
    int exitCode;
    std::u16string text, caption;
    UINT style;
  } cases[] = {
      {"[Requirements]\nVariable=ghost\nFailMessage=@NoReq\n" + lang, "", u"--Silent", -1,
       u"Outlook is missing.", u"Error", MB_ICONSTOP},
      {"[Requirements]\nVariable=ghost\n", "", u"", -1, u"Error. Requirements not met. Check the INI file.",
       u"Error", MB_ICONSTOP},
      {"[PreRequisites]\nA=1\n[A]\nRun=a.exe\nRunCheck=RunAlways\nFailMessage=@AFailed\n" + lang, "a.exe=2\n",
       u"", 1, u"The runtime failed.", u"Error", MB_ICONSTOP},
      {"[PreRequisites]\nA=1\n[A]\nRun=a.exe\nRunCheck=RunAlways\n", "a.exe=3010\n", u"", 3010,
       u"One of the prerequisites has requested a reboot to complete its installation.\n\t\t\t\t\t\t\t\t"
       u"The main installation will not proceed. Make sure to restart the computer and then start this "
       u"bootstrapper again.",
       u"Reboot required", 0},
  };
  for (const auto& c : cases) {
    WriteFile("C:\\media\\setup.ini", c.ini);
    Script(c.script);
    boxes.clear();
    EXPECT_EQ(BootstrapperMain(c.args, u"C:\\media\\setup.exe"), c.exitCode) << c.ini;
    // Must be an ASSERT, because the following checks read boxes[0].
    ASSERT_EQ(boxes.size(), 1u) << c.ini;
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].style, c.style);
    EXPECT_EQ(boxes[0].owner, nullptr);
    boxes.clear();
    // Script isn't called again, so the same exit codes apply to this second run.
    EXPECT_EQ(BootstrapperMain(u"--silent", u"C:\\media\\setup.exe"), c.exitCode);
    EXPECT_TRUE(boxes.empty()) << c.ini;
  }
}

// Quotes around a whole token are removed and a token left empty disappears, while quotes inside a
// token stay. The passthrough value starts at the first --passthrough= anywhere in the text, so
// pre--passthrough=Z=1 yields Z=1. Closing quotes of both kinds are stripped from its end, which
// is why B='x y' loses its last quote.
TEST(CommandLine, TokensSilentAndPassthrough) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> tokens;
    bool silent;
    const char16_t* passthrough;
  } cases[] = {
      {u"--silent", {u"--silent"}, true, u""},
      {u"--Silent", {u"--Silent"}, false, u""},
      {u"\"C:\\a b\\x.ini\"  \t--silent", {u"C:\\a b\\x.ini", u"--silent"}, true, u""},
      {u"--passthrough='X=1'", {u"--passthrough='X=1'"}, false, u"X=1"},
      {u"--passthrough=\"A=1 B='x y'\"", {u"--passthrough=\"A=1 B='x y'\""}, false, u"A=1 B='x y"},
      {u"--passthrough=", {u"--passthrough="}, false, u""},
      {u"'\"' \"\" x", {u"x"}, false, u""},
      {u"pre--passthrough=Z=1 --passthrough=Y", {u"pre--passthrough=Z=1", u"--passthrough=Y"}, false, u"Z=1"},
  };
  for (const auto& c : cases) {
    installstarter::CommandLineParser parser(c.text);
    EXPECT_EQ(parser.tokens(), c.tokens) << win32::Utf16ToUtf8(c.text);
    EXPECT_EQ(parser.IsSilent(), c.silent) << win32::Utf16ToUtf8(c.text);
    EXPECT_EQ(parser.PassthroughValue(), c.passthrough) << win32::Utf16ToUtf8(c.text);
  }
}

TEST_F(BootstrapperTest, ConfigurationFileBesideTheProgram) {
  WriteFile("C:\\m\\install_x.ini", "");
  WriteFile("C:\\m\\setup", "");
  std::filesystem::create_directories(Native("C:\\m\\dir.ini\\x"));
  EXPECT_EQ(installstarter::ConfigurationPath(u"C:\\m\\install_x.exe"), u"C:\\m\\install_x.ini");
  EXPECT_EQ(installstarter::ConfigurationPath(u"C:\\m\\other.exe"), u"C:\\m\\setup.ini");
  EXPECT_EQ(installstarter::ConfigurationPath(u"C:\\m\\dir.exe"), u"C:\\m\\setup.ini");
  WriteFile("C:\\m\\noext.ini", "");
  EXPECT_EQ(installstarter::ConfigurationPath(u"C:\\m\\noext"), u"C:\\m\\noext.ini");
}

TEST_F(BootstrapperTest, TheProgramRunsAsItsOwnProcess) {
  std::filesystem::copy_file(INSTALLSTARTER_PROGRAM, Native("C:\\media\\setup"));
  // Makes sure the owner may execute the copy, since the shell command below starts it directly.
  std::filesystem::permissions(Native("C:\\media\\setup"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  WriteFile("C:\\media\\client.msi", kClientPackage);
  WriteFile("C:\\media\\setup.ini", "[MsiInfo]\nMsiFileName=client.msi\n[Requirements]\nVariable=ghost\n");
  Script("");
  // The quotes keep the path in one piece for the shell, and the redirection drops the trace lines
  // that go to stderr.
  const std::string run = "'" + Native("C:\\media\\setup") + "' --silent 2>/dev/null";
  // A process exit status keeps only the low eight bits, so -1 arrives as 255.
  EXPECT_EQ(testing_support::RunCommand(run).first, 255);  // -1
  WriteFile("C:\\media\\setup.ini", "[MsiInfo]\nMsiFileName=client.msi\n[Options]\nDisplay=None\n");
  EXPECT_EQ(testing_support::RunCommand(run).first, 0);
  // The child process recorded the product, and this process can read it back.
  EXPECT_EQ(MsiQueryProductStateW(u"{AAAAAAAA-0000-0000-0000-000000000001}"), INSTALLSTATE_DEFAULT);
}

TEST_F(InstallTest, TraceLinesCarryThePrefix) {
  // The third SYSTEMTIME field is the weekday, which the prefix leaves out: {2014, 5, 1, 19, ...}
  // is 19 May. Five digits is a minimum width, so 312 becomes 00312 while 1234567 is not cut.
  EXPECT_EQ(installstarter::TraceLog::Prefix({2014, 5, 1, 19, 8, 3, 7, 45}, 312, 4420),
            u"2014-05-19 08:03:07.045 D P00312 T04420 ");
  EXPECT_EQ(installstarter::TraceLog::Prefix({2026, 12, 5, 31, 23, 59, 59, 999}, 1234567, 12345),
            u"2026-12-31 23:59:59.999 D P1234567 T12345 ");
  installstarter::TraceLog::Instance().SetClock([] { return SYSTEMTIME{2014, 5, 1, 19, 8, 3, 7, 45}; });
  // The temporary Line ends with the statement, so the text has been written before the checks
  // begin.
  installstarter::Trace() << u"x=" << 42;
  installstarter::Trace();
  ASSERT_EQ(trace_.size(), 2u);
  char pid[32];
  std::snprintf(pid, sizeof pid, "P%05u T", unsigned(getpid()));
  EXPECT_EQ(trace_[0].rfind(std::string("2014-05-19 08:03:07.045 D ") + pid, 0), 0u) << trace_[0];
  EXPECT_EQ(trace_[0].substr(trace_[0].size() - 5), " x=42");
  EXPECT_EQ(trace_[1].back(), ' ');  // an empty message still gives the prefix
}

}  // namespace
}  // namespace installstarter_test
