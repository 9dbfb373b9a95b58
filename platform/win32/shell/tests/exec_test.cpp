// ShellExecute: the table of requests and what each gives, and real starts through stub
// openers on PATH that write down the arguments they got.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/codepage.h"
#include "win32/scoped_generic.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/registry_text.h"
#include "win32/shell_model.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace exec_test {

// Writes how many arguments it got and each between brackets, one a line.
constexpr const char* kStubScript =
    "#!/bin/sh\n"
    "out=\"$SHELL_STUB_OUT\"\n"
    "printf '%s\\n' \"$(basename \"$0\")\" \"$#\" > \"$out.tmp\"\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
    "mv \"$out.tmp\" \"$out\"\n";

// Gives each test stub programs, a .txt association and a few files under a fresh root. Tests then
// look either at the recorded requests or at the file a started stub leaves behind.
class ShellExec : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    bin_ = (root() / "bin").string();
    std::filesystem::create_directories(bin_);
    WriteStub(bin_ + "/xdg-open");
    WriteStub(bin_ + "/xdg-email");
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    // The stubs' directory goes in front, so they are found before real openers of the same name.
    // The old PATH has to stay behind it, because the stub script itself calls basename and mv.
    setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    stubOut_ = (root() / "stub.out").string();
    // Started programs inherit this, and the stub takes its output path from it.
    setenv("SHELL_STUB_OUT", stubOut_.c_str(), 1);

    // Leads from .txt to txtfile to its open command, whose value after unescaping is
    // "C:\Windows\notepad" "%1". No edit command is registered, which the table's edit case relies
    // on.
    ASSERT_EQ(win32::ImportRegistryText(
                  "[HKEY_CLASSES_ROOT\\.txt]\n@=\"txtfile\"\n"
                  "[HKEY_CLASSES_ROOT\\txtfile]\n@=\"Text Document\"\n"
                  "[HKEY_CLASSES_ROOT\\txtfile\\shell\\open\\command]\n@=\"\\\"C:\\\\Windows\\\\notepad\\\" \\\"%1\\\"\"\n"),
              ERROR_SUCCESS);
    // The directories must come first: an ofstream makes a missing file but not a missing
    // directory.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\docs", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Windows", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Program Files", nullptr));
    // Stands where the association's command points, so opening a .txt file for real runs the
    // stub.
    WriteStub(Native(u"C:\\Windows\\notepad"));
    WriteStub(Native(u"C:\\Program Files\\tool.exe"));
    // .xyz gets no association, so b.xyz shows what happens to a document that has to go to the
    // opener.
    for (const char16_t* f : {u"C:\\docs\\a.txt", u"C:\\docs\\b.xyz", kOddName}) std::ofstream(Native(f)) << "x";
    std::ofstream(Native(u"C:\\docs\\site.url")) << "[InternetShortcut]\r\nURL=https://example.org/x?a=1\r\n";
    // The https address stands in another section and must be passed over; the one in the right
    // section has a scheme that is refused.
    std::ofstream(Native(u"C:\\docs\\evil.url")) << "[Other]\r\nURL=https://no\r\n[InternetShortcut]\r\nURL=javascript:x\r\n";
    // Points at itself. The table expects it to be handed to the opener as a document instead of
    // being followed without end.
    std::ofstream(Native(u"C:\\docs\\loop.url")) << "[InternetShortcut]\r\nURL=file:///C:/docs/loop.url\r\n";
  }
  void TearDown() override {
    // The environment belongs to the whole process, so without this later tests would look for
    // programs in a removed directory.
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("SHELL_STUB_OUT");
    RootTest::TearDown();
  }

  // The host path behind a Windows path. A failed mapping marks the test as failed but does not
  // stop it.
  static std::string Native(const std::u16string& path) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(path, native));
    return native;
  }
  static void WriteStub(const std::string& path) {
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before it is made executable.
    std::ofstream(path) << kStubScript;
    ::chmod(path.c_str(), 0755);
  }
  // The stub's name and arguments after it ran.
  std::vector<std::string> StubLines() const {
    // Gives no lines when no stub has run. The script writes to a .tmp file and renames it at the
    // end, so a half-written list is not seen here.
    std::ifstream in(stubOut_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // A legal file name full of characters that a command shell or an environment expansion would
  // act on: quote, semicolon, $( ), backquotes, %PATH% and an ampersand.
  static constexpr const char16_t* kOddName = u"C:\\docs\\it's a; b $(id) `id` %PATH% & c.txt";
  std::string bin_, oldPath_, stubOut_;
  ui::Driver driver_;
};

TEST_F(ShellExec, TableOfRequestsGivesCodesAndCommands) {
  // Made without startProcesses, so requests are worked out and recorded but nothing runs.
  ui::Shell shell(driver_);
  const std::u16string opener = win32::Utf8ToUtf16(bin_ + "/xdg-open");
  const std::u16string mailer = win32::Utf8ToUtf16(bin_ + "/xdg-email");
  using T = win32::ShellTarget;
  // One request and its outcome: result is the returned HINSTANCE as a number, where values above
  // 32 mean success, and error is the code kept in the record. Refused requests leave program and
  // arguments empty.
  struct Case {
    const char16_t* verb;
    std::u16string file;
    const char16_t* parameters;
    const char16_t* directory;
    UINT_PTR result;
    DWORD error;
    T target;
    std::u16string program;
    std::vector<std::u16string> arguments;
  };
  const std::u16string url = u"https://example.org/a?b=1&c=$(id);d";
  const std::u16string mail = u"mailto:someone@example.org?subject=Hello%20there";
  // The opener is a host program and gets host paths, while a program from an association gets the
  // Windows path, as the a.txt cases show.
  const std::u16string b = win32::Utf8ToUtf16(Native(u"C:\\docs\\b.xyz"));
  const std::u16string docs = win32::Utf8ToUtf16(Native(u"C:\\docs"));
  const std::u16string loop = win32::Utf8ToUtf16(Native(u"C:\\docs\\loop.url"));
  const Case cases[] = {
      {u"open", url, nullptr, nullptr, 42, 0, T::Url, opener, {url}},
      {nullptr, u"www.example.org", nullptr, nullptr, 42, 0, T::Url, opener, {u"http://www.example.org"}},
      {u"open", mail, nullptr, nullptr, 42, 0, T::Mail, mailer, {mail}},
      {u"open", u"C:\\docs\\a.txt", nullptr, nullptr, 42, 0, T::Document, u"C:\\Windows\\notepad", {u"C:\\docs\\a.txt"}},
      {u"open", u"a.txt", nullptr, u"C:\\docs", 42, 0, T::Document, u"C:\\Windows\\notepad", {u"C:\\docs\\a.txt"}},
      {u"open", u"file:///C:/docs/a.txt", nullptr, nullptr, 42, 0, T::Document, u"C:\\Windows\\notepad", {u"C:\\docs\\a.txt"}},
      {u"open", kOddName, nullptr, nullptr, 42, 0, T::Document, u"C:\\Windows\\notepad", {kOddName}},
      {nullptr, u"C:\\docs\\b.xyz", nullptr, nullptr, 42, 0, T::Document, opener, {b}},
      {u"explore", u"C:\\docs", nullptr, nullptr, 42, 0, T::Folder, opener, {docs}},
      {u"open", u"C:\\Program Files\\tool.exe", u"-x \"two words\" a;b", nullptr, 42, 0, T::Program,
       u"C:\\Program Files\\tool.exe", {u"-x", u"two words", u"a;b"}},
      {u"open", u"C:\\docs\\site.url", nullptr, nullptr, 42, 0, T::Url, opener, {u"https://example.org/x?a=1"}},
      {u"open", u"C:\\docs\\evil.url", nullptr, nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, T::Refused, {}, {}},
      {u"open", u"C:\\docs\\loop.url", nullptr, nullptr, 42, 0, T::Document, opener, {loop}},
      {u"print", u"C:\\docs\\a.txt", nullptr, nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, T::Print, u"C:\\docs\\a.txt", {}},
      {u"runas", u"C:\\Program Files\\tool.exe", nullptr, nullptr, SE_ERR_ACCESSDENIED, ERROR_CANCELLED, T::Refused, {}, {}},
      {u"edit", u"C:\\docs\\a.txt", nullptr, nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, T::Refused, {}, {}},
      {u"explore", u"C:\\docs\\a.txt", nullptr, nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, T::Refused, {}, {}},
      {u"open", u"C:\\docs\\missing.txt", nullptr, nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND, T::Refused, {}, {}},
      {u"open", u"C:\\docs\\say \"hi\".txt", nullptr, nullptr, SE_ERR_FNF, ERROR_INVALID_NAME, T::Refused, {}, {}},
      {u"open", u"C:\\nowhere\\x.txt", nullptr, nullptr, SE_ERR_PNF, ERROR_PATH_NOT_FOUND, T::Refused, {}, {}},
      {u"open", u"javascript:alert(1)", nullptr, nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, T::Refused, {}, {}},
      {u"open", u"ftp://example.org/x", nullptr, nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, T::Refused, {}, {}},
      {u"open", u"/bin/sh", u"-c id", nullptr, SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED, T::Refused, {}, {}},
      {u"open", u"https://example.org/\nx", nullptr, nullptr, SE_ERR_FNF, ERROR_INVALID_NAME, T::Refused, {}, {}},
  };
  for (const Case& c : cases) {
    // Names the request in a failure message, since all rows share the checks below.
    SCOPED_TRACE(win32::Utf16ToUtf8(c.file));
    const HINSTANCE r = ShellExecuteW(nullptr, c.verb, c.file.c_str(), c.parameters, c.directory, SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(r), c.result);
    const std::vector<win32::ShellExecuteRecord> records = shell.Executions();
    // Stops the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(records.empty());
    const win32::ShellExecuteRecord& rec = records.back();
    EXPECT_EQ(rec.request.file, c.file);
    EXPECT_EQ(rec.error, c.error);
    EXPECT_EQ(rec.command.target, c.target);
    EXPECT_EQ(rec.command.program, c.program);
    EXPECT_EQ(rec.command.arguments, c.arguments);
  }
  // The narrow form takes ANSI text.
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(ShellExecuteA(nullptr, "open", "C:\\docs\\a.txt", nullptr, nullptr, SW_SHOW)), 42u);
  EXPECT_EQ(shell.Executions().back().command.arguments, std::vector<std::u16string>{u"C:\\docs\\a.txt"});
  // One record for each row, refused ones included, and one for the ANSI call.
  EXPECT_EQ(shell.Executions().size(), std::size(cases) + 1);
  EXPECT_FALSE(std::filesystem::exists(stubOut_)) << "a recorded request started something";
}

TEST_F(ShellExec, TestProgramsStartNothingUnlessATestAsks) {
  // No ui::Shell is made here, so this shows the default of a test program: the request succeeds
  // and is recorded, without a start.
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, u"open", u"https://example.org", nullptr, nullptr, 0)), 42u);
  EXPECT_EQ(win32::ShellExecuteRecords().back().command.arguments, std::vector<std::u16string>{u"https://example.org"});
  EXPECT_FALSE(std::filesystem::exists(stubOut_));
}

TEST_F(ShellExec, PrintGoesToThePrintPathOnceThereIsOne) {
  ui::Shell shell(driver_);
  // Before a hook is set, printing has nowhere to go and is refused.
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, u"print", u"C:\\docs\\a.txt", nullptr, nullptr, SW_HIDE)),
            SE_ERR_NOASSOC);
  std::vector<std::u16string> printed;
  // The hook's error code decides the outcome: ERROR_SUCCESS gives a value above 32,
  // ERROR_NOT_SUPPORTED one of 32 or less.
  win32::SetShellPrintHook([&](const win32::ShellExecuteRequest&, const std::u16string& path) {
    printed.push_back(path);
    return path.ends_with(u".txt") ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED;
  });
  EXPECT_GT(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, u"print", u"C:\\docs\\a.txt", nullptr, nullptr, SW_HIDE)), 32u);
  EXPECT_LE(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, u"print", u"C:\\docs\\b.xyz", nullptr, nullptr, SW_HIDE)), 32u);
  EXPECT_EQ(printed, (std::vector<std::u16string>{u"C:\\docs\\a.txt", u"C:\\docs\\b.xyz"}));
  // Nothing prints a URL or a program.
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, u"print", u"https://example.org", nullptr, nullptr, 0)),
            SE_ERR_NOASSOC);
  // Still two: the URL was refused before the hook was asked.
  EXPECT_EQ(printed.size(), 2u);
}

TEST_F(ShellExec, ExRefusesRunasWithCancelledAndGivesNoProcess) {
  ui::Shell shell(driver_);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"runas";
  info.lpFile = u"C:\\Program Files\\tool.exe";
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(info.hInstApp), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(info.hProcess, nullptr);
  // A wrong size is refused as a bad parameter; the right one is put back below before the
  // structure is used again.
  info.cbSize = 12;
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The elevation prompt: a refusal is the same cancel; consent runs the program as "open" does.
  std::vector<std::u16string> asked;
  bool consent = false;
  // Called with the request, and its answer decides: false ends in ERROR_CANCELLED, true lets the
  // program through.
  win32::SetShellElevationHook([&](const win32::ShellExecuteRequest& r) {
    asked.push_back(r.file);
    return consent;
  });
  info.cbSize = sizeof info;
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
  consent = true;
  EXPECT_TRUE(ShellExecuteExW(&info));
  EXPECT_EQ(shell.Executions().back().command.target, win32::ShellTarget::Program);
  EXPECT_EQ(shell.Executions().back().command.program, u"C:\\Program Files\\tool.exe");
  // One question for each of the two calls made since the hook was set.
  EXPECT_EQ(asked.size(), 2u);
  // SEE_MASK_NOCLOSEPROCESS leaves the process handle to the caller, who has to close it.
  win32::ScopedHandle(info.hProcess).reset();
  // The hook refers to local variables of this test, so it must be gone before they are.
  win32::SetShellElevationHook(nullptr);
}

TEST_F(ShellExec, AllowedOwnSchemeUsesItsAssociationElseTheOpener) {
  ui::Shell shell(driver_);
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, nullptr, u"veldra:inbox", nullptr, nullptr, 0)), SE_ERR_NOASSOC);
  // Allowed as "Veldra" but requested as "veldra:", so the match must ignore case.
  win32::AllowShellScheme(u"Veldra");
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, nullptr, u"veldra:inbox", nullptr, nullptr, 0)), 42u);
  EXPECT_EQ(shell.Executions().back().command.arguments, std::vector<std::u16string>{u"veldra:inbox"});
  ASSERT_EQ(win32::ImportRegistryText("[HKEY_CLASSES_ROOT\\veldra\\shell\\open\\command]\n"
                                      "@=\"\\\"C:\\\\Program Files\\\\tool.exe\\\" --open \\\"%1\\\"\"\n"),
            ERROR_SUCCESS);
  // The space must not split the address: "%1" stands in quotes in the command, so it arrives as
  // the single argument "veldra:inbox a".
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, nullptr, u"veldra:inbox a", nullptr, nullptr, 0)), 42u);
  const win32::ShellCommand cmd = shell.Executions().back().command;
  EXPECT_EQ(cmd.program, u"C:\\Program Files\\tool.exe");
  EXPECT_EQ(cmd.arguments, (std::vector<std::u16string>{u"--open", u"veldra:inbox a"}));
}

// Real starts: the stubs get each argument whole, with nothing split, quoted away or expanded.
TEST_F(ShellExec, StartedProgramsGetTheirArgumentsUnsplitAndUnexpanded) {
  // With startProcesses the requests run for real, here against the stubs.
  ui::Shell shell(driver_, /*startProcesses=*/true);
  struct Case {
    std::u16string file;
    const char* program;
    std::string argument;
  };
  // Mixes spaces, shell operators, both kinds of quotes and a backslash right before a quote, the
  // pair that is easily lost when a command line is quoted and split again.
  const std::u16string url = u"https://example.org/a b;c&d=$(id)|e'f\"g\\\" %PATH% $HOME `id`";
  const Case cases[] = {
      {url, "xdg-open", win32::Utf16ToUtf8(url)},
      {u"mailto:a@example.org?subject=Hi%20\"there\"; $(id)", "xdg-email",
       "mailto:a@example.org?subject=Hi%20\"there\"; $(id)"},
      {kOddName, "notepad", win32::Utf16ToUtf8(kOddName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // Removes the previous round's output, which could otherwise be read as this round's.
    std::filesystem::remove(stubOut_);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = c.file.c_str();
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    ASSERT_NE(info.hProcess, nullptr);
    // The stub's last step puts its output in place, so the file is complete once the process has
    // ended.
    ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // Starts at 1 so that a failed query cannot pass for a clean exit.
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    win32::ScopedHandle(info.hProcess).reset();
    // The second line is the argument count. An argument split at a space would make it more than
    // 1, and an expanded one would differ between the brackets.
    EXPECT_EQ(StubLines(), (std::vector<std::string>{c.program, "1", "[" + c.argument + "]"}));
  }
}

}  // namespace exec_test
