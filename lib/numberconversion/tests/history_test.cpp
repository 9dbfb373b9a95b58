// The history log against real files below a test system root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/history_admin.h"
#include "numberconversion/names.h"
#include "testing/root_fixture.h"

namespace {

using Vo::NumberConversion::CallTypeValue;
using Vo::NumberConversion::ConversionAction;
using Vo::NumberConversion::HistoryAdmin;
using Vo::NumberConversion::LogEntry;

// Queues entries on a HistoryAdmin and, after Flush, reads the log files it wrote from disk. The
// names in an entry choose its file: NCO/name.log, or one in the client's folder called after the
// client or the connect point. The Log calls return only whether an entry was queued; a separate
// thread writes it, so failures on disk show up in the captured log and the missing file.
// HistoryEntry gives its entries a fixed time, which lets lines be compared exactly.
constexpr char16_t kHistoryShare[] = u"C:\\Share\\NCO";

Vo::RefHolder<LogEntry> HistoryEntry(const char16_t* nco, const char16_t* client, const char16_t* connectPoint,
                                     const char16_t* number) {
  auto entry = Vo::RefHolder<LogEntry>::Adopt(new LogEntry(number, client, connectPoint, CallTypeValue::National,
                                                           ConversionAction::Normalize));
  entry->SetNCO(nco);
  entry->SetNumberResult(u"+4989123");
  // The initializer zeroes the fields not set below. The time is written without the year, so this
  // one reads "07.03. 09:05:01:042".
  SYSTEMTIME fixed{};
  fixed.wYear = 2024;
  fixed.wMonth = 3;
  fixed.wDay = 7;
  fixed.wHour = 9;
  fixed.wMinute = 5;
  fixed.wSecond = 1;
  fixed.wMilliseconds = 42;
  entry->SetTime(fixed);
  return entry;
}

std::string ReadBytes(const std::filesystem::path& path) { return nc_test::ReadTextFile(path.string()); }

// The CR LF terminated lines of a file; a missing final CR LF fails the test.
std::vector<std::string> CrLfLines(const std::filesystem::path& path) {
  const std::string bytes = ReadBytes(path);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << path << " ends without CR LF";
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    // Steps over both bytes of the line end: "a\r\nb\r\n" yields "a" and "b". An empty file yields
    // no lines and no failure, and an unfinished last line is reported but not returned.
    at = end + 2;
  }
  return lines;
}

bool LoggedText(const std::vector<std::string>& lines, const char* text) {
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class HistoryTest : public testing_support::RootTest {
 protected:
  // An empty argument gives the history folder itself.
  std::filesystem::path History(const char* relative) const {
    return root() / "drive_c" / "Share" / "NCO" / "NCOHistory" / relative;
  }
  // Searches the whole root and not just the history folder, so the counts also catch a file
  // written in the wrong place.
  std::vector<std::filesystem::path> AllLogFiles() const {
    std::vector<std::filesystem::path> found;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root()))
      if (item.path().extension() == ".log") found.push_back(item.path());
    return found;
  }
};

}  // namespace

TEST_F(HistoryTest, EntriesLandInTheirFilesAndParseBack) {
  HistoryAdmin history(kHistoryShare, true);
  ASSERT_TRUE(history.IsPathAvailable());
  auto nco = HistoryEntry(u"Default", u"", u"", u"089123");
  auto client = HistoryEntry(u"Default", u"Office", u"", u"0891");
  auto connectPoint = HistoryEntry(u"Default", u"Office", u"CP1", u"0892");
  EXPECT_TRUE(history.LogNCO(*nco));
  // Queued before the connect point's entry because this one creates the folder Client/Office; a
  // connect point's entry does not create a missing client folder.
  EXPECT_TRUE(history.LogClient(*client));
  EXPECT_TRUE(history.LogConnectPoint(*connectPoint));
  EXPECT_TRUE(history.LogNCO(*nco));
  ASSERT_TRUE(history.Flush());

  const struct {
    const char* file;
    LogEntry* entry;
    std::size_t count;
  } cases[] = {{"NCO/Default.log", nco.Get(), 2}, {"Client/Office/Office.log", client.Get(), 1},
               {"Client/Office/CP1.log", connectPoint.Get(), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto lines = CrLfLines(History(c.file));
    ASSERT_EQ(lines.size(), c.count);
    for (const auto& line : lines) {
      auto back = Vo::RefHolder<LogEntry>::Adopt(new LogEntry());
      back->FromString(Vo::String(line));
      // Parsing a line and formatting it again has to reproduce the entry, so no field may get
      // lost on the way.
      EXPECT_EQ(back->ToString(), c.entry->ToString());
      EXPECT_EQ(back->GetTime(), Vo::String(u"07.03. 09:05:01:042"));
      EXPECT_EQ(back->GetNumberInput(), c.entry->GetNumberInput());
      EXPECT_EQ(back->GetConnectPoint(), c.entry->GetConnectPoint());
    }
  }
  EXPECT_EQ(AllLogFiles().size(), 3u);
}

// The history folders and files it makes belong to the share folder's group and are writable for
// it, like the rest of the share: every account of the group writes history.
TEST_F(HistoryTest, HistoryIsSharedWithTheGroupOfTheShare) {
  namespace fs = std::filesystem;
  const bool rootUser = ::geteuid() == 0;
  const gid_t group = rootUser ? 54321 : ::getegid();  // as root: a group of no other file
  const fs::path share = root() / "drive_c" / "Share" / "NCO";
  fs::create_directories(share);
  // Only root may give a folder to a group it is not in. Any other user keeps the own group, where
  // the group check below proves less.
  if (rootUser) {
    ASSERT_EQ(::chown(share.c_str(), static_cast<uid_t>(-1), group), 0);
  }
  // Set after the chown, since a change of ownership can clear the set-group-ID bit. That bit
  // makes new files and folders take over the folder's group.
  ASSERT_EQ(::chmod(share.c_str(), 02775), 0);
  {
    HistoryAdmin history(kHistoryShare, true);
    ASSERT_TRUE(history.IsPathAvailable());
    EXPECT_TRUE(history.LogNCO(*HistoryEntry(u"Default", u"", u"", u"1")));
    EXPECT_TRUE(history.LogClient(*HistoryEntry(u"Default", u"Office", u"", u"2")));
    ASSERT_TRUE(history.Flush());
  }
  const struct {
    const char* relative;
    mode_t mode;
  } cases[] = {{"", 02775}, {"NCO", 02775}, {"Client", 02775}, {"Client/Office", 02775},
               {"NCO/Default.log", 0664}, {"Client/Office/Office.log", 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    struct stat st{};
    ASSERT_EQ(::stat(History(c.relative).c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and set-ID bits. The match is exact,
    // so a umask such as 022, which would turn 0664 into 0644, must not show.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_gid, group);
  }
}

TEST_F(HistoryTest, WhatCannotBeWrittenIsDroppedAndLogged) {
  nc_test::LogCapture capture;
  HistoryAdmin history(kHistoryShare, false);
  auto early = HistoryEntry(u"Default", u"Office", u"", u"1");
  // Not started: nothing would ever write the entry, so it is not queued.
  EXPECT_FALSE(history.LogClient(*early));
  EXPECT_FALSE(history.Flush());

  history.Start();
  // A connect point whose client folder does not exist yet.
  auto orphan = HistoryEntry(u"Default", u"Lab", u"CP9", u"2");
  // Accepted, because the names are fine; that the folder is missing is found out only when the
  // entry is written.
  EXPECT_TRUE(history.LogConnectPoint(*orphan));
  ASSERT_TRUE(history.Flush());
  // A name that makes the path too long is not written anywhere else instead.
  const std::u16string longName(250, u'x');
  auto tooLong = HistoryEntry(u"Default", longName.c_str(), u"", u"3");
  EXPECT_TRUE(history.LogClient(*tooLong));
  ASSERT_TRUE(history.Flush());
  const auto lines = capture.Take();
  EXPECT_TRUE(LoggedText(lines, "is too long, entry dropped"));
  EXPECT_TRUE(LoggedText(lines, "HistoryAdmin: unable to open/create file"));
  EXPECT_TRUE(LoggedText(lines, "   error message: '"));
  EXPECT_TRUE(AllLogFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(History("Client/Lab")));
}

// Each old line has 45 bytes with its CR LF, so 30 of them make 1350, over the 1024 of the first
// case. Half of that maximum is 512, which holds 11 whole lines (495 bytes) but not 12 (540). In
// the second case the same file is far below the default and stays whole.
TEST_F(HistoryTest, AnOverlongFileIsCutToItsNewestHalfAtALine) {
  const struct {
    std::uint32_t maxKB;
    bool cut;
  } cases[] = {{1, true}, {0, false}};  // 0 stands for the default of 1024 KB
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxKB);
    std::filesystem::create_directories(History("NCO"));
    std::string old;
    for (int i = 0; i < 30; ++i) old += "old entry number " + std::to_string(100 + i) + " with some padding text\r\n";
    ASSERT_GT(old.size(), 1024u);
    // The stream is a temporary and closes at the end of this statement, before the history opens
    // the file.
    std::ofstream(History("NCO/Default.log"), std::ios::binary) << old;

    HistoryAdmin history(kHistoryShare, true);
    history.SetMaxFileSizeSource([&] { return c.maxKB; });
    auto entry = HistoryEntry(u"Default", u"", u"", u"0893");
    ASSERT_TRUE(history.LogNCO(*entry));
    ASSERT_TRUE(history.Flush());

    const std::string now = ReadBytes(History("NCO/Default.log"));
    const std::string added = Vo::ANSIString(entry->ToString()).Str() + "\r\n";
    ASSERT_GE(now.size(), added.size());
    EXPECT_EQ(now.substr(now.size() - added.size()), added);
    const std::string kept = now.substr(0, now.size() - added.size());
    if (c.cut) {
      // Whole old lines only, the newest ones, within half the maximum.
      EXPECT_LE(kept.size(), 512u);
      // The margin of 50 is a little more than one line, so dropping one line too many (450 bytes)
      // fails here.
      EXPECT_GT(kept.size(), 512u - 50u);
      // Searching backwards from position 0 can match only at the start, so what is kept begins
      // with a whole line.
      EXPECT_EQ(kept.rfind("old entry", 0), 0u) << kept;
      EXPECT_EQ(old.substr(old.size() - kept.size()), kept);
    } else {
      EXPECT_EQ(kept, old);
    }
    // The next case has to start without the file of this one.
    std::filesystem::remove_all(History(""));
  }
}

TEST_F(HistoryTest, NamesThatCouldLeaveTheHistoryFolderAreRefused) {
  nc_test::LogCapture capture;
  HistoryAdmin history(kHistoryShare, true);
  // Empty and parent names, both separators, a drive colon, a control character, a wildcard and
  // Windows device names, which are reserved even with an extension, as in lpt1.txt.
  const char16_t* bad[] = {u"", u"..", u"../../evil", u"a/b", u"a\\b", u"C:x", u"tab\tname", u"CON", u"lpt1.txt", u"x*y"};
  for (const char16_t* name : bad) {
    SCOPED_TRACE(Vo::ANSIString(name).Str());
    auto asNco = HistoryEntry(name, u"Office", u"CP1", u"1");
    auto asClient = HistoryEntry(u"Default", name, u"CP1", u"1");
    auto asConnectPoint = HistoryEntry(u"Default", u"Office", name, u"1");
    EXPECT_FALSE(history.LogNCO(*asNco));
    EXPECT_FALSE(history.LogClient(*asClient));
    // Here the connect point CP1 is fine and the client is bad: both names are part of the path,
    // so both are checked.
    EXPECT_FALSE(history.LogConnectPoint(*asClient));
    EXPECT_FALSE(history.LogConnectPoint(*asConnectPoint));
  }
  EXPECT_TRUE(LoggedText(capture.Take(), "HistoryAdmin: refused history entry"));
  // Ordinary names with dots and blanks still work.
  auto fine = HistoryEntry(u"Default", u"Sales Dept.v2", u"", u"1");
  EXPECT_TRUE(history.LogClient(*fine));
  ASSERT_TRUE(history.Flush());
  const auto files = AllLogFiles();
  // One file in all, so the refused entries left nothing behind.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], History("Client/Sales Dept.v2/Sales Dept.v2.log"));
}

TEST_F(HistoryTest, TheQueueIsBoundedWhileTheThreadIsBusy) {
  nc_test::LogCapture capture;
  HistoryAdmin history(kHistoryShare, true);
  history.SetMaxPending(3);
  // The first write stalls in asking for the maximum size until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Called on the writing thread, which therefore stands still here. The future is captured by
  // value, so the function holds its own share of it. The 0 returned later means the default size.
  history.SetMaxFileSizeSource([released] {
    released.wait();
    return std::uint32_t{0};
  });
  // Declared after history and so destroyed before it: if the test ends early, the writing thread
  // is let go before the HistoryAdmin is torn down. The flag prevents a second set_value, which
  // would throw.
  struct Releaser {
    std::promise<void>& p;
    bool done = false;
    void Go() {
      if (!done) p.set_value();
      done = true;
    }
    ~Releaser() { Go(); }
  } releaser{release};

  auto entry = HistoryEntry(u"Default", u"", u"", u"1");
  std::vector<bool> accepted;
  for (int i = 0; i < 5; ++i) accepted.push_back(history.LogNCO(*entry));
  // With a limit of 3 the fourth is already refused, although the first may be in the middle of
  // its write: an entry counts as pending until it is done.
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_TRUE(LoggedText(capture.Take(), "entry dropped"));

  // Has to come before Flush, which would otherwise wait for a thread that is itself waiting for
  // the test.
  releaser.Go();
  ASSERT_TRUE(history.Flush());
  EXPECT_EQ(CrLfLines(History("NCO/Default.log")).size(), 3u);
  // Room again once the thread has caught up.
  EXPECT_TRUE(history.LogNCO(*entry));
}

TEST_F(HistoryTest, LinesAreWrittenInTheAnsiCodePage) {
  HistoryAdmin history(kHistoryShare, true);
  auto entry = HistoryEntry(u"Default", u"M\u00fcller", u"", u"\u20ac 089");
  ASSERT_TRUE(history.LogClient(*entry));
  ASSERT_TRUE(history.Flush());
  // Windows-1252: u-umlaut is 0xFC, the euro sign 0x80.
  const auto files = AllLogFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string bytes = ReadBytes(files[0]);
  EXPECT_NE(bytes.find("Client: M\xFCller\t"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("NumberInput: \x80 089\t"), std::string::npos) << bytes;
  // The last field ends with a tab like the others, so a line closes with tab, CR and LF.
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "\t\r\n");
}
