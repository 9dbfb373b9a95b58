// Request code 6 against the recording Notes stand-in put where the launcher loads "nnotes.dll".
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/notes_send.h"
#include "launcher/record.h"
#include "notes/notes_standin.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/msgbox.h"
#include "win32/registry_text.h"
#include "win32/utf.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the \r\n of the ini files. A file that does not exist yields an empty string,
// which Started relies on while nothing has been recorded yet.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class NotesSend : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    c_ = root() / "drive_c";
    fs::create_directories(c_ / "Notes" / "Data");
    fs::create_directories(c_ / "Faxes");
    // The mail server and file here differ from those of the location document set below, so a
    // link built from the wrong source would show in its name or HINT. NAMES lists two address
    // books, of which the first is the one expected to be opened.
    std::ofstream(c_ / "Notes" / "notes.ini") << "[Notes]\r\nDirectory=C:\\Notes\\Data\r\n"
                                                 "Location=Office,1A2,,\r\nNAMES=names.nsf, other.nsf\r\n"
                                                 "MailServer=CN=Ini01\r\nMailFile=mail\\ini.nsf\r\n";
    // With this lock file in the data directory Notes counts as running; a test that needs it
    // stopped removes the file.
    std::ofstream(c_ / "Notes" / "Data" / "~notes.lck") << "";
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelbrin\\FaxMon]\n"
                                        "\"LotusDir\"=\"C:\\\\Notes\"\n\"DefaultDir\"=\"C:\\\\Faxes\"\n"
                                        "\"NotesIniPath\"=\"C:\\\\Notes\\\\notes.ini\"\n",
                                        &error),
              ERROR_SUCCESS)
        << error;
    // The argument recorder takes the place of notes.exe, so each start of Notes adds one line to
    // record_ with every argument in its own brackets.
    fs::copy_file(ARGV_RECORDER, c_ / "Notes" / "notes.exe");
    record_ = (root() / "notes-argv.txt").string();
    // The recorder finds its output file through this variable, which it inherits from the test
    // process; without it the recorder writes nothing.
    setenv("ARGV_RECORD", record_.c_str(), 1);
    script_.replica.Innards[0] = 0x11223344;
    script_.replica.Innards[1] = 0xAABBCCDD;
    script_.view = {{{0x1, 0x2}}, {{0x3, 0x4}}};
    script_.note = {{{0x5, 0x6}}, {{0x7, 0x8}}};
    // These are the items read from the location note. The blank in the mail file name also
    // exercises the link name, which becomes anna-muster.ndl.
    script_.location = {{"MailFile", "mail\\anna muster.nsf"}, {"MailType", "0"}, {"MailServer", "CN=Mail01"}};
  }
  void TearDown() override {
    unsetenv("ARGV_RECORD");
    RootTest::TearDown();
  }
  // Creates the fax natively but names it in the record by its Windows path, as the launcher maps
  // C: to drive_c. It must be called for every send, since the send deletes the file.
  launcher::LauncherRecord Fax() {
    std::ofstream(c_ / "Faxes" / "page.tif") << "II*";
    launcher::LauncherRecord r;
    r.command = launcher::kSendNotes;
    launcher::SetRecordPath(r, "C:\\Faxes\\page.tif");
    return r;
  }
  // The lines notes.exe recorded once `count` starts have written theirs.
  std::vector<std::string> Started(std::size_t count) {
    // The started program is a process of its own and may write its line after SendByNotes has
    // returned, so the whole file is read again until it has enough lines. The loop has no time
    // limit: count must not exceed the starts that really happen.
    std::vector<std::string> lines;
    while (lines.size() < count) {
      lines.clear();
      std::istringstream in(Slurp(record_));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() < count) std::this_thread::yield();
    }
    return lines;
  }
  fs::path c_;
  std::string record_;
  notes::StandInScript script_;
  ui::Driver ui_;
};

TEST_F(NotesSend, DocumentLinkFileAndCalls) {
  // With the extension library in the program directory the copy of notes.ini loads it.
  std::ofstream(c_ / "Notes" / "VantorelExt.dll") << "";
  std::string copy;
  // The copy of notes.ini is gone when SendByNotes returns, so it has to be read while the session
  // is being opened.
  script_.onInit = [&](int) { copy = Slurp(c_ / "Faxes" / "vo_1.tni"); };
  notes::InstallStandIn(script_);
  launcher::SendByNotes(Fax());
  EXPECT_TRUE(ui_.MessageBoxes().empty());
  EXPECT_NE(copy.find("EXTMGR_ADDINS=VantorelExt.dll"), std::string::npos) << copy;
  EXPECT_EQ(Slurp(c_ / "Faxes" / "anna-muster.ndl"),
            "Anna Muster/Zelbrin - ($All)\n<NDL>\n<REPLICA AABBCCDD:11223344>\n"
            "<VIEW OF00000002:00000001-ON00000004:00000003>\n<NOTE OF00000006:00000005-ON00000008:00000007>\n"
            "<HINT>CN=Mail01</HINT>\n<REM>Anna Muster/Zelbrin</REM>\n</NDL>\n");
  EXPECT_FALSE(fs::exists(c_ / "Faxes" / "page.tif"));
  EXPECT_FALSE(fs::exists(c_ / "Faxes" / "vo_1.tni"));
  const auto calls = notes::StandInCalls();
  // The whole sequence is compared, so order counts. The address book (20) is opened first to read
  // the location note: its id 418 is 0x1A2, the second field of Location in notes.ini. Both are
  // closed before the mail database (10) is opened with the server and file found there. The memo
  // (32) gets its fields and attachment before the update, the collection (40) is refreshed after
  // it, and notes and collection are closed before their database, with NotesTerm last.
  const std::vector<std::string> want = {
      "NotesInitIni (null)", "OSTranslate 1", "SECKFMGetUserName", "OSPathNetConstruct (null)||names.nsf",
      "NSFDbOpen names.nsf", "NSFNoteOpen 20 418", "NSFItemGetText 30 MailFile", "NSFItemGetText 30 MailType",
      "NSFItemGetText 30 MailServer", "NSFNoteClose 30", "NSFDbClose 20",
      "OSPathNetConstruct (null)|CN=Mail01|mail\\anna muster.nsf", "OSTranslate 0",
      "NSFDbOpen CN=Mail01!!mail\\anna muster.nsf", "NSFDbReplicaInfoGet 10", "NIFFindDesignNote 10 ($All) 8",
      "NIFOpenCollection 10 418", "NSFNoteOpen 10 418", "NSFNoteGetInfo 31 2", "NSFNoteClose 31",
      "NSFNoteCreate 10", "NSFItemSetText 32 Form=Memo", "NSFItemSetText 32 VantorelPrinter=1",
      "NSFNoteAttachFile 32 $FILE C:\\Faxes\\page.tif page.tif 1", "NSFNoteUpdate 32", "NSFNoteGetInfo 32 2",
      "NIFUpdateCollection 40", "NIFCloseCollection 40", "NSFNoteClose 32", "NSFDbClose 10", "NotesTerm"};
  EXPECT_EQ(calls, want);
  // Notes runs: the link file is its only argument.
  EXPECT_EQ(Started(1), std::vector<std::string>{"[C:\\Faxes\\anna-muster.ndl]"});
}

TEST_F(NotesSend, LocalMailFromIniStartsNotesAndKeepsIniUnchanged) {
  // A local mail type: empty HINT; Notes not running: started four times with the copy of
  // notes.ini, then with the link file. Without the extension library the copy is unchanged.
  fs::remove(c_ / "Notes" / "Data" / "~notes.lck");
  // There is no MailServer item here, and the HINT stays empty although notes.ini names a server.
  script_.location = {{"MailFile", "anna.nsf"}, {"MailType", "1"}};
  std::string copy;
  script_.onInit = [&](int) { copy = Slurp(c_ / "Faxes" / "vo_1.tni"); };
  notes::InstallStandIn(script_);
  launcher::SendByNotes(Fax());
  EXPECT_EQ(copy, Slurp(c_ / "Notes" / "notes.ini"));
  EXPECT_NE(Slurp(c_ / "Faxes" / "anna.ndl").find("<HINT></HINT>"), std::string::npos);
  // Four starts with the copy and one with the link file make five lines.
  const auto lines = Started(5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i], "[=C:\\Faxes\\vo_1.tni][anna.nsf]");
  // The last start names the original notes.ini rather than the copy, which is deleted by the end
  // of the request. The equals sign belongs to the first argument.
  EXPECT_EQ(lines[4], "[=C:\\Notes\\notes.ini][C:\\Faxes\\anna.ndl]");
  EXPECT_FALSE(fs::exists(c_ / "Faxes" / "vo_1.tni"));
}

// Makes one Notes call fail per case and checks the message and that neither the fax nor the copy
// of notes.ini stays behind.
TEST_F(NotesSend, FailuresCleanUp) {
  struct Case {
    std::string failing;
    const char* box;  // nullptr: no box
    // Used as a flag: if it is not null, the script stores the cancelled login in the registry.
    // The two NSFDbOpen rows differ only in this, and the cancelled one must stay silent.
    const char* loginState;
  } cases[] = {
      {"NotesInitIni", "Error while initiating notes api thread", nullptr},
      {"SECKFMGetUserName", "Error during user data lookup", nullptr},
      {"NSFDbOpen", "No mail file defined in the current location document.", nullptr},
      {"NSFDbOpen", nullptr, "CANCEL"},
      {"NSFDbReplicaInfoGet", "Error retrieving the replicainfo", nullptr},
      {"NIFFindDesignNote", "Error during opening view ($ALL)", nullptr},
      {"NIFOpenCollection", "Error during opening view collection", nullptr},
      {"NSFNoteCreate", "Error during creation of notes document", nullptr},
      {"NSFItemSetText", "Error while adding field to notes document", nullptr},
      {"NSFNoteAttachFile", "Error while attaching faxfile to notes document", nullptr},
      {"NSFNoteUpdate", "Error while updating notes document", nullptr},
      {"NIFUpdateCollection", "Error updating view collection", nullptr},
  };
  // The driver keeps the boxes of earlier cases, so the count is a running total; a case without a
  // box must leave it unchanged.
  std::size_t boxes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    // A copy for each case keeps the failing call and the onInit hook from reaching the next one.
    auto script = script_;
    script.failing = {c.failing};
    if (c.loginState) {
      // The user cancelled Notes' password prompt, which Notes' side records in the settings.
      script.onInit = [](int) {
        std::string error;
        win32::ImportRegistryText(
            "[HKEY_CURRENT_USER\\SOFTWARE\\VANTOREL AG\\Lotus Fax Extension]\n\"NotesLoginState\"=\"Cancel\"\n",
            &error);
      };
    }
    // NSFDbOpen fails for the address book too: the mail file then comes from notes.ini.
    notes::InstallStandIn(script);
    // The expectation has to be in place before the send, because the box is answered while
    // SendByNotes is still running.
    if (c.box) ui_.ExpectMessageBox(IDOK, win32::Utf8ToUtf16(c.box));
    launcher::SendByNotes(Fax());
    if (c.box) ++boxes;
    EXPECT_EQ(ui_.MessageBoxes().size(), boxes);
    EXPECT_FALSE(fs::exists(c_ / "Faxes" / "page.tif"));
    EXPECT_FALSE(fs::exists(c_ / "Faxes" / "vo_1.tni"));
    const auto calls = notes::StandInCalls();
    // Once initialisation has succeeded, every later failure must still end the session. If
    // NotesInitIni itself fails there is no session to end, so the last call is not checked.
    if (c.failing != "NotesInitIni") { EXPECT_EQ(calls.back(), "NotesTerm"); }
  }

}

// Where the Notes program directory and notes.ini are found, first hit winning.
TEST_F(NotesSend, FindsProgramDirectoryAndIni) {
  // Lotus8 starts with a notes.ini but no notes.exe, so it can serve as an ini location before it
  // becomes a program directory.
  fs::create_directories(c_ / "Lotus8");
  fs::create_directories(c_ / "Windows");
  std::ofstream(c_ / "Lotus8" / "notes.ini") << "[Notes]\r\n";
  std::string dir, ini;
  ASSERT_TRUE(launcher::_GetNotesBinaryPath(dir));
  EXPECT_EQ(dir, "C:\\Notes");  // LotusDir
  ASSERT_TRUE(launcher::_GetNotesIni(ini));
  EXPECT_EQ(ini, "C:\\Notes\\notes.ini");  // NotesIniPath of the machine settings, the last step
  std::string error;
  // The two registrations name different folders, so the result shows which one was used: the
  // user's 8.0 entry wins over the machine's 7.0 entry and over NotesIniPath.
  ASSERT_EQ(win32::ImportRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lotus\\Notes\\7.0]\n\"Path\"=\"C:\\\\Notes\"\n"
                                      "[HKEY_CURRENT_USER\\SOFTWARE\\Lotus\\Notes\\8.0]\n\"Path\"=\"C:\\\\Lotus8\"\n",
                                      &error),
            ERROR_SUCCESS)
      << error;
  ASSERT_TRUE(launcher::_GetNotesIni(ini));
  EXPECT_EQ(ini, "C:\\Lotus8\\notes.ini");  // the user's newest registration first
  std::ofstream(c_ / "Windows" / "lotus.ini") << "[Lotus Applications]\r\nNotes=C:\\Lotus8\\notes.exe\r\n";
  // The program that lotus.ini names is created too, so that the entry points at an existing file.
  std::ofstream(c_ / "Lotus8" / "notes.exe") << "";
  ASSERT_TRUE(launcher::_GetNotesBinaryPath(dir));
  EXPECT_EQ(dir, "C:\\Lotus8");  // lotus.ini names the program
  // Takes away the hits one by one: lotus.ini now names a missing program and LotusDir a missing
  // folder. The 7.0 registration still points to the existing C:\Notes, so the expected failure
  // also shows that the program directory is not taken from there.
  fs::remove_all(c_ / "Lotus8");
  ASSERT_EQ(win32::ImportRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelbrin\\FaxMon]\n\"LotusDir\"=\"C:\\\\Gone\"\n",
                                      &error),
            ERROR_SUCCESS);
  ui_.ExpectMessageBox(IDOK, u"Couldn't find Notes Path folder.");
  EXPECT_FALSE(launcher::_GetNotesBinaryPath(dir));
  // Running needs the lock file in the very directory asked about. In the last case the lock
  // exists in C:\Notes\Data, but C:\Nowhere is queried, so the answer is no.
  struct Case {
    const char* data;
    bool lock, running;
  } cases[] = {{"C:\\Notes\\Data", true, true}, {"C:\\Notes\\Data", false, false}, {"C:\\Nowhere", true, false}};
  for (const auto& c : cases) {
    if (c.lock) std::ofstream(c_ / "Notes" / "Data" / "~notes.lck") << "";
    else fs::remove(c_ / "Notes" / "Data" / "~notes.lck");
    EXPECT_EQ(launcher::_IsNotesRunning(c.data) != FALSE, c.running) << c.data;
  }
}

// Two overlapping requests are served one after the other: the first holds its Notes session
// open until the second either waits for it or starts a session of its own.
TEST_F(NotesSend, OverlappingRequestsRunOneAtATime) {
  std::mutex lock;
  std::condition_variable changed;
  int inits = 0;
  bool waited = false;
  // Removes the observer on every way out of the test. It is declared after the mutex, condition
  // variable and flag, so it is destroyed before them and the observer cannot outlive what it
  // refers to.
  const struct ObserverReset {
    ~ObserverReset() { launcher::SetNotesWaitObserver({}); }
  } reset;
  // Called when a request finds another one in progress and has to wait; this is what lets the
  // first session go on.
  launcher::SetNotesWaitObserver([&] {
    std::lock_guard g(lock);
    waited = true;
    changed.notify_all();
  });
  // Only the first session waits here. wait_for releases the mutex meanwhile, so the observer or a
  // second onInit can take it. If the requests overlapped, the second would raise inits to 2 and
  // wake the first with waited still false, and the check after the joins would fail instead of
  // the test hanging.
  script_.onInit = [&](int) {
    std::unique_lock g(lock);
    ++inits;
    changed.notify_all();
    // The limit only guards against a hang: one of the two always comes.
    if (inits == 1) { EXPECT_TRUE(changed.wait_for(g, std::chrono::seconds(60), [&] { return waited || inits > 1; })); }
  };
  notes::InstallStandIn(script_);
  auto fax = [&](const char* name) {
    std::ofstream(c_ / "Faxes" / name) << "II*";
    launcher::LauncherRecord r;
    r.command = launcher::kSendNotes;
    launcher::SetRecordPath(r, std::string("C:\\Faxes\\") + name);
    return r;
  };
  // Both files exist before either thread starts. Which request gets the first session is left
  // open, and no check depends on it.
  const auto first = fax("one.tif"), second = fax("two.tif");
  std::thread a([&] { launcher::SendByNotes(first); });
  std::thread b([&] { launcher::SendByNotes(second); });
  a.join();
  b.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(notes::StandInMaxSessions(), 1);
  EXPECT_FALSE(fs::exists(c_ / "Faxes" / "one.tif"));
  EXPECT_FALSE(fs::exists(c_ / "Faxes" / "two.tif"));
  EXPECT_EQ(Started(2).size(), 2u);
}

}  // namespace
