/*
 * Checks the trace log client and the registry-backed log settings by reading back what they leave
 * in files, in the registry and in the captured debugger output. The TraceLog fixture returns the
 * client's static state to a known start around each test and collects debugger lines in
 * debugger_. Tests write through CZyqClient objects, then compare fixed columns of the file or
 * match whole lines with kHead. The LogConfig tests reuse the fixture because VoUnifiedLogCfg
 * reports its steps and failures to the same sink.
 */
#include "foundation/zyq_client.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "foundation/unified_log_cfg.h"
#include "testing/root_fixture.h"
#include "win32/debug_output.h"
#include "win32/eventlog.h"
#include "win32/registry.h"
#include "win32/registry_text.h"
#include "win32/systime.h"
#include "win32/thread.h"

namespace {

// Groups: 1 day, 2 to 5 time down to milliseconds, 6 topic padded to 33 characters, 7 level
// letter, 8 thread id, 9 text. The widths add up to 16 + 33 + 1 + 1 + 1 + 10 + 1 = 63, so columns
// can also be cut out by index.
const std::regex kHead(R"((\d\d)\.(\d\d):(\d\d):(\d\d)\.(\d{3}) (.{33}) ([FEWID1234*]) 0x([0-9A-F]{8}) (.*))");

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Hands Write a raw level number, so a test can pass a combination of level bits such as 3.
void WriteAt(CZyqClient& log, unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log.Write(level, format, args);
  va_end(args);
}

class TraceLog : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    Reset();
    // The sink captures this, so TearDown must put the previous one back before the fixture object
    // goes away.
    previousSink_ = win32::SetDebugOutputSink([this](const std::string& s) { debugger_.push_back(s); });
  }
  void TearDown() override {
    Reset();
    win32::SetDebugOutputSink(previousSink_);
    RootTest::TearDown();
  }
  // These settings are static and would leak from one test into the next. The file is closed
  // before the name is cleared, because a new name given to an open log reopens it at once.
  static void Reset() {
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLogFileName("");
    CZyqClient::SetLevelMask(0xFFF);
    CZyqClient::SetDebugOutput(false);
  }
  std::filesystem::path OpenFile() {
    auto file = root() / "trace.log";
    CZyqClient::SetLogFileName(file.string());
    // EXPECT is used because gtest's ASSERT macros cannot appear in a function that returns a
    // value.
    EXPECT_TRUE(CZyqClient::OpenLogFile(true, false));
    return file;
  }
  std::vector<std::string> debugger_;
  win32::DebugOutputSink previousSink_;
};

TEST_F(TraceLog, LineHeadCarriesTimeTopicLetterAndThread) {
  auto file = OpenFile();
  CZyqClient net("net");
  SYSTEMTIME before;
  GetSystemTime(&before);
  // %s takes the narrow string and %S the UTF-16 one; both must arrive as plain text in the same
  // line.
  net.info("hello %s %S %d", "narrow", u"wide", 42);
  auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kHead)) << lines[0];
  EXPECT_EQ(std::stoi(m[1]), before.wDay);
  EXPECT_EQ(m[6].str(), "net" + std::string(30, ' '));
  EXPECT_EQ(m[7].str(), "I");
  char tid[16];
  std::snprintf(tid, sizeof tid, "%08X", static_cast<unsigned>(GetCurrentThreadId()));
  EXPECT_EQ(m[8].str(), tid);
  EXPECT_EQ(m[9].str(), "hello narrow wide 42");
  EXPECT_EQ(lines[0].find("hello"), 63u);  // the head is 63 characters
  ASSERT_EQ(debugger_.size(), 1u);         // the debugger gets the same line
  EXPECT_EQ(debugger_[0], lines[0] + "\n");
}

TEST_F(TraceLog, LevelsMaskAndLetters) {
  auto file = OpenFile();
  CZyqClient log("lv");
  // Mask 6 is binary 110; of the next two calls the warning passes and the fatal line is dropped.
  CZyqClient::SetLevelMask(6);
  log.fatal("no");
  log.warning("yes");
  CZyqClient::SetLevelMask(0xFFF);
  // Levels outside the numbered range still get a letter: 9 is written as 4 and 0 as D.
  log.dbg(9, "four");
  log.dbg(0, "d");
  log.dbg(2, "two");
  WriteAt(log, 3, "combo");
  auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 5u);
  std::string letters;
  // The letter sits at index 50: 16 characters of time, 33 of topic and one space come before it.
  for (const auto& l : lines) letters += l[50];
  EXPECT_EQ(letters, "W4D2*");

  CZyqClient::OpenLogFile(false, false);
  debugger_.clear();
  log.info("silent");
  log.debug("silent");
  log.dbg(3, "silent");
  EXPECT_TRUE(debugger_.empty());  // nothing formatted without a file or debug output
  // An error reaches the debugger even with the file closed and debug output off, unlike the info
  // and debug lines above.
  log.error("still");
  EXPECT_EQ(debugger_.size(), 1u);
  CZyqClient::SetDebugOutput(true);
  log.info("now");
  EXPECT_EQ(debugger_.size(), 2u);
}

TEST_F(TraceLog, PrefixAndLineLengthAreBounded) {
  auto file = OpenFile();
  CZyqClient log("len");
  // The prefix is stored at its full 40 characters, as GetPrefix shows, but a line carries just
  // the first 32 of them in brackets.
  log.SetPrefix(std::string(40, 'p'));
  log.error("t");
  log.SetPrefix(nullptr);  // changes nothing
  EXPECT_EQ(log.GetPrefix(), std::string(40, 'p'));
  log.SetPrefix("");
  log.error("%s", std::string(1000, 'x').c_str());
  log.SetPrefix(-12);
  log.error("n");
  auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(63), "[" + std::string(32, 'p') + "] t");
  // The 1000 characters are cut so that head and text together make 255; the newline comes on top,
  // giving the 256 bytes counted in the total below.
  EXPECT_EQ(lines[1].size(), 255u);
  EXPECT_EQ(lines[2].substr(63), "[-12] n");
  // Read in binary so that the byte count proves one newline per line, the shortened one included.
  std::ifstream raw(file, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(raw)), {});
  EXPECT_EQ(all.size(), lines[0].size() + 1 + 256 + lines[2].size() + 1);
}

TEST_F(TraceLog, TopicsAreSharedAndNumbersNeverReused) {
  int first;
  {
    // The name decides the topic number, whichever constructor is used; copying and assigning take
    // over the number too.
    CZyqClient a("shared"), b(std::string("shared"));
    EXPECT_EQ(a.Topic(), b.Topic());
    first = a.Topic();
    CZyqClient c(a);
    EXPECT_EQ(c.Topic(), first);
    CZyqClient d("other");
    const CZyqClient& same = d;  // self-assignment, through a reference the compiler does not flag
    d = same;
    d = a;
    EXPECT_EQ(d.Topic(), first);
    EXPECT_EQ(CZyqClient::GetTopicName(first), "shared");
  }
  // The holders of the topic are gone at the end of the block, so its number has lost its name.
  // Asking for the same name again gives a higher number, and a reference to the old one is
  // refused with 0, the topic of a default-constructed client.
  EXPECT_EQ(CZyqClient::GetTopicName(first), "<No Topic>");
  CZyqClient again("shared");
  EXPECT_GT(again.Topic(), first);
  EXPECT_EQ(CZyqClient::AddTopicRef(first), 0);

  auto file = OpenFile();
  CZyqClient none;
  EXPECT_EQ(none.Topic(), 0);
  none.error("x");
  auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(16, 33), "<No Topic>" + std::string(23, ' '));
}

TEST_F(TraceLog, OnlyTheTopicCreatorReportsEvents) {
  CZyqClient first("evtopic"), second("evtopic");
  first.eventLog(true);
  second.eventLog(true);
  first.error("from first");
  second.error("from second");
  first.debug("debug lines never go there");
  auto events = ReadLines(win32::EventLogFile("evtopic"));
  // One event remains of three calls: the second client did not create the topic, and the debug
  // line is not reported.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(" ERROR 0 0 "), std::string::npos);
  EXPECT_NE(events[0].find("from first"), std::string::npos);
}

TEST_F(TraceLog, DefaultFileIsTheProgramNameInTheCurrentDirectory) {
  auto cwd = std::filesystem::current_path();
  // The default name is relative, so the current directory must be the test root before the log is
  // opened.
  std::filesystem::current_path(root());
  EXPECT_TRUE(CZyqClient::OpenLogFile(true, false));
  EXPECT_EQ(CZyqClient::GetLogFileName(), "foundation_tests.log");
  EXPECT_TRUE(CZyqClient::IsLogFileOpen());
  CZyqClient::SetLogFileName((root() / "other.log").string());  // reopened at once
  EXPECT_TRUE(CZyqClient::OpenLogFile(true, true));             // open already: nothing happens
  CZyqClient::WriteToLogFile("raw text\n");
  // The checks so far are EXPECTs, which do not leave the test on failure, so the directory is
  // restored in any case. Later checks use paths under root().
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::exists(root() / "foundation_tests.log"));
  EXPECT_EQ(ReadLines(root() / "other.log"), std::vector<std::string>{"raw text"});
  CZyqClient::OpenLogFile(false, false);
  EXPECT_FALSE(CZyqClient::IsLogFileOpen());
  // A failed open must leave the log closed, not merely return false.
  CZyqClient::SetLogFileName((root() / "missing-dir" / "x.log").string());
  EXPECT_FALSE(CZyqClient::OpenLogFile(true, false));
  EXPECT_FALSE(CZyqClient::IsLogFileOpen());
}

TEST_F(TraceLog, ThreadsOfTwoProcessesWriteWholeLines) {
  const auto file = root() / "shared.log";
  const std::string cmd = std::string(ZYQ_TRACE_WRITER) + " '" + file.string() + "' 4 150";
  // The first writer runs in the background and the second in the foreground; wait returns the
  // first one's status, so a failure of either makes the command fail.
  ASSERT_EQ(std::system((cmd + " & p=$!; " + cmd + " && wait $p").c_str()), 0);
  auto lines = ReadLines(file);
  EXPECT_EQ(lines.size(), 2u * 4u * 150u);
  size_t longLines = 0;
  for (const auto& l : lines) {
    std::smatch m;
    // A line torn or mixed by concurrent writers would break the head pattern or the total count.
    ASSERT_TRUE(std::regex_match(l, m, kHead)) << l;
    ASSERT_LE(l.size(), 255u);
    EXPECT_EQ(m[6].str().substr(0, 6), "writer");
    if (l.size() == 255) ++longLines;
  }
  // Of the 150 lines per thread, 50 reach the full length, so cut lines are part of the contention
  // as well.
  EXPECT_EQ(longLines, 2u * 4u * 50u);

  // The same judgement by an independent reader: Python's re over the raw bytes.
  const std::string script =
      "import re,sys\n"
      "head=re.compile(rb'\\d\\d\\.\\d\\d:\\d\\d:\\d\\d\\.\\d{3} .{33} [FEWID1234*] 0x[0-9A-F]{8} ')\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "lines=data.split(b'\\n')\n"
      "assert lines[-1]==b'', 'unterminated last line'\n"
      "bad=[l for l in lines[:-1] if not head.match(l) or len(l)>255]\n"
      "print(len(lines)-1, len(bad))\n";
  // The quoted here-document marker keeps the shell from touching the script's backslashes, and
  // "-" makes Python read it from standard input with the log as its first argument.
  const std::string check = "/usr/bin/python3 - '" + file.string() + "' <<'PYEOF'\n" + script + "PYEOF\n";
  FILE* p = popen(check.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char out[64] = {};
  ASSERT_NE(fgets(out, sizeof out, p), nullptr) << "python3 missing: install the Debian package python3";
  ASSERT_EQ(pclose(p), 0);
  // Splitting at newlines leaves an empty piece after the last one, so 1201 pieces count as 1200
  // lines.
  EXPECT_STREQ(out, "1200 0\n");
}

class LogConfig : public TraceLog {};

TEST_F(LogConfig, ReadsUserThenMachineAndKeepsValuesReadBeforeAFailure) {
  {
    // The constructor itself reads the settings, first the user's key, then the machine's, which
    // gives the three messages expected below.
    VoUnifiedLogCfg none;
    EXPECT_FALSE(none.getLogActive());
    EXPECT_EQ(none.getLogFilter(), 0u);
    EXPECT_EQ(none.getLogPath(), "");
  }
  EXPECT_EQ(debugger_, (std::vector<std::string>{
      "VoUnifiedLogCfg::readCurrentSettings - ERROR - Could not open the registry key, using defaults\n",
      "VoUnifiedLogCfg::readCurrentSettings - Calling readFromRegistry for HKEY_LOCAL_MACHINE\n",
      "VoUnifiedLogCfg::readCurrentSettings - ERROR - Could not open the registry key, using defaults\n"}));

  // LogPath is left out, so reading this key fails part way; the two values read before that stay
  // in the object.
  ASSERT_EQ(win32::ImportRegistryText("[HKCU\\SOFTWARE\\Vantorel AG\\UnifiedLog]\n"
                                      "\"LogActive\"=dword:00000001\n\"LogFilter\"=dword:0000001f\n"), 0);
  VoUnifiedLogCfg partial;
  EXPECT_TRUE(partial.getLogActive());
  EXPECT_EQ(partial.getLogFilter(), 31u);
  EXPECT_EQ(partial.getLogPath(), "");
  // The filter is a bit mask: 5 is 4 + 1 and lies within 31, while 32 is the next bit above it.
  EXPECT_TRUE(partial.isInFilter(5));
  EXPECT_FALSE(partial.isInFilter(32));

  ASSERT_EQ(win32::ImportRegistryText("[HKLM\\SOFTWARE\\Vantorel AG\\UnifiedLog]\n"
                                      "\"LogActive\"=dword:00000000\n\"LogFilter\"=dword:00000007\n"
                                      "\"LogPath\"=\"C:\\\\logs\\\\\"\n"), 0);
  // The incomplete user key is still there, so the reader moves on to the machine key, whose
  // complete values replace 31 with 7 and true with false.
  VoUnifiedLogCfg machine;
  EXPECT_FALSE(machine.getLogActive());
  EXPECT_EQ(machine.getLogFilter(), 7u);
  EXPECT_EQ(machine.getLogPath(), "C:\\logs\\");
}

TEST_F(LogConfig, TraceFileInTheFolderWithOrWithoutItsSeparator) {
  // A path stored by another program may lack the separator the settings' own writer adds.
  const struct {
    const char* path;
    const char* file;
  } cases[] = {{"D:\\logs", "D:\\logs\\x.log"},
               {"D:\\logs\\", "D:\\logs\\x.log"},
               {"/srv/veldra/logs/", "/srv/veldra/logs/x.log"},
               {"", "x.log"}};
  for (const auto& c : cases) {
    VoUnifiedLogCfg cfg;
    cfg.setLogPath(c.path);
    // A separator is added just where the path has none at its end, and an empty path yields the
    // bare file name.
    EXPECT_EQ(cfg.getLogFile("x.log"), c.file) << c.path;
  }
}

TEST_F(LogConfig, WriteAppendsTheBackslashToThePath) {
  VoUnifiedLogCfg cfg;
  cfg.setLogActive(true);
  cfg.setLogFilter(0x1F);
  cfg.setLogPath("D:\\logs");
  ASSERT_TRUE(cfg.writeToRegistry(HKEY_CURRENT_USER));
  // Writing also changes the object's own path, so it agrees with what a fresh object reads back.
  EXPECT_EQ(cfg.getLogPath(), "D:\\logs\\");
  VoUnifiedLogCfg back;
  EXPECT_TRUE(back.getLogActive());
  EXPECT_EQ(back.getLogFilter(), 0x1Fu);
  EXPECT_EQ(back.getLogPath(), "D:\\logs\\");
  EXPECT_TRUE(cfg.writeCurrentSettings());
  // The earlier write named HKEY_CURRENT_USER, so this read depends on writeCurrentSettings having
  // stored the machine's values.
  EXPECT_TRUE(back.readFromRegistry(HKEY_LOCAL_MACHINE));
}

// The three shared values are written before the console setting: a console value that cannot be
// written leaves them saved. The write is made to fail by a trigger put into the hive's SQLite
// file with sqlite3(1).
TEST_F(LogConfig, SharedValuesAreSavedBeforeTheConsoleSetting) {
  VoUnifiedLogCfg cfg;
  cfg.setLogFilter(3);
  cfg.setLogPath("D:\\logs");
  // This first write must succeed, since the triggers need an existing hive file and table to
  // attach to.
  ASSERT_TRUE(cfg.writeToRegistry(HKEY_CURRENT_USER));
  const std::string hive = win32::RegistryHiveFile(HKEY_CURRENT_USER);
  // Both insert and update are covered because the value may exist already. ABORT undoes the
  // refused statement alone, so rows saved before it survive.
  const std::string sql =
      "CREATE TRIGGER no_console_insert BEFORE INSERT ON regvalues WHEN lower(NEW.name) = 'logconsole' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER no_console_update BEFORE UPDATE ON regvalues WHEN lower(NEW.name) = 'logconsole' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;";
  ASSERT_EQ(std::system("command -v sqlite3 >/dev/null"), 0) << "sqlite3 is missing: install the Debian package sqlite3";
  ASSERT_EQ(std::system(("sqlite3 '" + hive + "' \"" + sql + "\"").c_str()), 0) << hive;

  cfg.setLogFilter(7);
  cfg.setLogPath("E:\\other");
  EXPECT_FALSE(cfg.writeToRegistry(HKEY_CURRENT_USER));
  ASSERT_FALSE(debugger_.empty());
  EXPECT_EQ(debugger_.back(), "VoUnifiedLogCfg::writeToRegistry - ERROR - Could not save LogConsole value\n");
  VoUnifiedLogCfg back;
  EXPECT_EQ(back.getLogFilter(), 7u);
  EXPECT_EQ(back.getLogPath(), "E:\\other\\");
}

}  // namespace
