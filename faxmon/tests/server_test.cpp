// The server build: PostScript jobs split into their documents for the mail application, fax
// jobs handed to the server's pipe with its named events.
#include <regex>

#include "monitor_fixture.h"
#include "testing/run_command.h"
#include "win32/debug_output.h"
#include "win32/named_objects.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace faxmon_test {
namespace {

using faxmon::LauncherRecord;

const std::string kTwoLetters =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n"
    "/F { /Helvetica findfont 12 scalefont setfont } def\n%%EndProlog\n"
    "%%BeginSetup\nF\n%%EndSetup\n"
    "%%Page: 1 1\n72 700 moveto (First letter) show\n72 680 moveto (@@END) show\nshowpage\n%%PageTrailer\n"
    "%%Page: 2 2\n72 700 moveto (Second letter) show\n% a comment with @@END is no marker\n"
    "72 680 moveto (x @@END y) show\nshowpage\n%%PageTrailer\n"
    "%%Trailer\n%%EOF\n";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Ghostscript renders the part; its text comes back.
void ExpectPrintablePart(const std::string& path, const std::string& text, const std::string& notText) {
  auto [rc, out] = testing_support::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + path + " 2>&1");
  EXPECT_EQ(rc, 0) << out;
  auto [rc2, words] =
      testing_support::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=- " + path);
  EXPECT_EQ(rc2, 0);
  EXPECT_NE(words.find(text), std::string::npos) << words;
  EXPECT_EQ(words.find(notText), std::string::npos) << words;
  std::string bytes = ReadText(path);
  EXPECT_FALSE(std::regex_search(bytes, std::regex(R"(\([^)]*@@END)"))) << bytes;  // the marker is blanked
  EXPECT_EQ(bytes.substr(bytes.size() - 10), std::string("\r\n%%EOF\r\n\x04"));
}

class ServerBuild : public MonitorTest {};

TEST_F(ServerBuild, APostScriptJobIsSplitIntoPrintableDocuments) {
  std::string job = faxDir + "/job.ps";
  std::ofstream(job, std::ios::binary) << kTwoLetters;
  EXPECT_EQ(faxmon::GetNPecEND(job), 2);
  EXPECT_EQ(faxmon::GetNPecEND(faxDir + "/missing.ps"), 0);
  ASSERT_TRUE(faxmon::ExtractPartFromPS(0, job, faxDir + "/p0.ps"));
  ASSERT_TRUE(faxmon::ExtractPartFromPS(1, job, faxDir + "/p1.ps"));
  ExpectPrintablePart(faxDir + "/p0.ps", "First letter", "Second");
  ExpectPrintablePart(faxDir + "/p1.ps", "Second letter", "First");
  EXPECT_FALSE(faxmon::ExtractPartFromPS(0, faxDir + "/missing.ps", faxDir + "/p2.ps"));
  EXPECT_FALSE(std::filesystem::exists(faxDir + "/p2.ps"));
}

TEST_F(ServerBuild, PostScriptPartsGoToTheMailApplicationAndTheJobFileIsRemoved) {
  SetSetting(u"DefaultDir", u"C:\\Faxes", true);
  Print(u"Fax EC", u"a\\letters.ps", kTwoLetters, u"QEL:");
  ASSERT_EQ(launcher.calls.size(), 2u);
  std::vector<std::string> parts;
  for (auto& c : launcher.calls) {
    EXPECT_EQ(c.pipe, u"\\\\.\\pipe\\dispator_faxpipe");
    EXPECT_EQ(c.request.command, 1);
    EXPECT_TRUE(std::regex_match(std::string(c.request.path), std::regex(R"(C:\\Faxes\\PS_\d{5}\.ps)")))
        << c.request.path;
    parts.push_back(Native(win32::Utf8ToUtf16(c.request.path)));
  }
  ExpectPrintablePart(parts[0], "First letter", "Second");
  ExpectPrintablePart(parts[1], "Second letter", "First");
  EXPECT_FALSE(std::filesystem::exists(faxDir + "/letters.PS"));
  // A host of the mail application goes into the pipe's name only when it is a plain name.
  launcher.calls.clear();
  SetSetting(u"Dispator_FaxPipe_Host", u"..\\evil", true);
  Print(u"Fax EC", u"a\\one.ps", "%!PS\n(@@END) pop\n", u"QEL:");
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0].pipe, u"\\\\.\\pipe\\dispator_faxpipe");
  // Without the mail application the job is refused and no file is made.
  launcher.reachable = false;
  auto before = FaxFiles();
  win32::spooler::AddLocalPrinter(u"Fax EC", u"QEL:");
  HANDLE h = nullptr;
  std::u16string p = u"Fax EC", doc = u"a\\refused.ps", type = u"RAW";
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(p.data(), &h, &d));
  DOC_INFO_1W di{doc.data(), nullptr, type.data()};
  StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
  DWORD written = 0;
  WritePrinter(h, const_cast<char*>("%!PS\n"), 5, &written);
  EndDocPrinter(h);
  ClosePrinter(h);
  EXPECT_EQ(FaxFiles(), before);
}

// With BackupPSFile the job's PostScript file and each part sent are kept as copies named with
// a "B" after them; without it no copy is made.
TEST_F(ServerBuild, BackupPSFileKeepsACopyOfTheJobAndOfEveryPart) {
  SetSetting(u"DefaultDir", u"C:\\Faxes", true);
  for (const DWORD backup : {1u, 0u}) {
    SCOPED_TRACE(backup);
    for (auto& e : std::filesystem::directory_iterator(faxDir)) std::filesystem::remove_all(e.path());
    launcher.calls.clear();
    SetSetting(u"BackupPSFile", backup, true);
    Print(u"Fax EC", u"a\\letters.ps", kTwoLetters, u"QEL:");
    ASSERT_EQ(launcher.calls.size(), 2u);
    std::vector<std::string> copies;
    for (const std::string& name : FaxFiles())
      if (name.back() == 'B') copies.push_back(name);
    if (!backup) {
      EXPECT_TRUE(copies.empty()) << copies.front();
      continue;
    }
    // The job's copy holds the job as printed; each part's copy holds what the part held.
    EXPECT_EQ(copies.size(), 3u);
    EXPECT_EQ(ReadText(faxDir + "/letters.PSB"), kTwoLetters);
    for (const auto& c : launcher.calls) {
      const std::string part = Native(win32::Utf8ToUtf16(c.request.path));
      ASSERT_TRUE(std::filesystem::exists(part + "B")) << part;
      EXPECT_EQ(ReadText(part + "B"), ReadText(part));
    }
  }
}

TEST_F(ServerBuild, FaxJobsSignalTheServersEventsInOrderAndReachItsPipe) {
  SetSetting(u"DefaultDir", u"C:\\Faxes", true);
  const std::u16string printer = u"Fax Tiff";
  HANDLE events[3];
  const char16_t* names[3] = {u"EVENT: Start printing on: ", u"EVENT: End page one on: ", u"EVENT: End printing on: "};
  for (int i = 0; i < 3; ++i) events[i] = win32::CreateNamedEvent(true, false, (names[i] + printer).c_str());
  std::vector<std::string> signalled;
  auto previous = win32::SetDebugOutputSink([&](const std::string& text) {
    if (text.rfind("OpenEvent", 0) == 0) signalled.push_back(text);
  });
  Print(printer, u"C:\\Letters\\Offer 2024.doc", OnePage(), u"QEL:");
  win32::SetDebugOutputSink(previous);
  EXPECT_EQ(signalled, (std::vector<std::string>{"OpenEvent succeedded <EVENT: Start printing on: Fax Tiff>",
                                                 "OpenEvent succeedded <EVENT: End page one on: Fax Tiff>",
                                                 "OpenEvent succeedded <EVENT: End printing on: Fax Tiff>"}));
  for (HANDLE e : events) {
    const win32::ScopedHandle owned(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  }
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0].pipe, u"\\\\.\\pipe\\qel_faxpipe");
  EXPECT_EQ(launcher.calls[0].owner, u"");
  EXPECT_STREQ(launcher.calls[0].request.path, "C:\\Faxes\\2024.FAX");
  // An aborted job: the server hears of it with an empty path, and the file is removed.
  launcher.calls.clear();
  Print(printer, u"a\\gone", "FG3_RESOLU200BEGINPAGE_ABORT_____", u"QEL:");
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_STREQ(launcher.calls[0].request.path, "");
  EXPECT_FALSE(std::filesystem::exists(faxDir + "/gone.FAX"));
}

// The server's pipe served by another program: a Python peer gets the records as they are laid out.
TEST_F(ServerBuild, APeerOnTheServersPipeGetsTheRecords) {
  faxmon::SetLauncherChannel(nullptr);
  SetSetting(u"DefaultDir", u"C:\\Faxes", true);
  const std::string cmd = std::string("/usr/bin/python3 ") + VELDRA_SOURCE_DIR + "/faxmon/tests/pipe_peer.py '" +
                          std::getenv("VELDRA_ROOT") + "' qel_faxpipe 2";
  FILE* peer = popen(cmd.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char line[512];
  ASSERT_TRUE(fgets(line, sizeof line, peer));
  ASSERT_STREQ(line, "ready\n");
  Print(u"Fax Tiff", u"C:\\Letters\\Offer 2024.doc", OnePage(), u"QEL:");
  Print(u"Fax", u"a\\odd", "FG3_RESOLU200ENDPAGE___BEGINPAGE_ENDPAGE___ENDDOC____", u"QEL:");
  std::string records;
  while (fgets(line, sizeof line, peer)) records += line;
  EXPECT_EQ(pclose(peer), 0);
  // The second job's pages did not pair up: its record says so.
  EXPECT_EQ(records, "1|C:\\Faxes\\2024.FAX|0\n1|C:\\Faxes\\odd.FAX|1\n");
}

}  // namespace
}  // namespace faxmon_test
