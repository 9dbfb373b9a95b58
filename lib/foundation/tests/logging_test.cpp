/*
 * Checks how Vo::Logging formats messages, passes them to an output function and breaks long ones
 * into lines. Capture is that function here and stores its calls in g_lines, which outlives the
 * fixture and is therefore emptied in SetUp. A new logger is disabled, so SetOutput has to come
 * before any message that should arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/logging.h"

namespace {

struct Line {
  int level, id;
  std::string text;
};
std::vector<Line> g_lines;

// The growing count comes back as the result of the log call, so 1 and 2 prove the answer is
// passed on.
int Capture(int level, int id, const char* text) {
  g_lines.push_back({level, id, text});
  return static_cast<int>(g_lines.size());
}

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { g_lines.clear(); }
  Vo::Logging log;
};

TEST_F(LoggingTest, LevelsIdsAndDisabling) {
  EXPECT_EQ(log.Info("not yet"), 0);  // disabled at construction
  log.SetOutput(Capture, 42, 0);
  EXPECT_EQ(log.Error("a %d %s", 5, "x"), 1);
  EXPECT_EQ(log.DbgInfo3(7, "b"), 2);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].level, Vo::LogLevel::Error);
  EXPECT_EQ(g_lines[0].id, 42);
  EXPECT_EQ(g_lines[0].text, "a 5 x");
  EXPECT_EQ(g_lines[1].level, Vo::LogLevel::DbgInfo3);
  EXPECT_EQ(g_lines[1].id, 7);

  log.Disable();
  EXPECT_EQ(log.Fatal("x"), 0);
  log.SetOutput(nullptr, 1, 1);
  EXPECT_EQ(log.Warning("x"), 0);
  EXPECT_EQ(g_lines.size(), 2u);

  EXPECT_STREQ(Vo::LevelName(Vo::LogLevel::Fatal), "Fatal    ");
  EXPECT_STREQ(Vo::LevelName(Vo::LogLevel::DbgInfo1), "DbgInfo1 ");
  EXPECT_STREQ(Vo::LevelName(3), "---------");
}

TEST_F(LoggingTest, LongMessagesAreBrokenAtBlanks) {
  log.SetOutput(Capture, 1, 170);
  std::string msg(300, 'a');
  msg[160] = ' ';
  msg[100] = ' ';
  log.Info("%s", msg.c_str());
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].text, msg.substr(0, 161));  // keeps the blank
  // The later of the two blanks is used. The remaining 139 characters plus the three dots make
  // 142.
  EXPECT_EQ(g_lines[1].text, "..." + msg.substr(161));
  EXPECT_EQ(g_lines[1].text.size(), 142u);

  g_lines.clear();
  msg.assign(300, 'b');
  msg[149] = ' ';  // too far back: a hard cut instead
  log.Info("%s", msg.c_str());
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].text.size(), 170u);

  g_lines.clear();
  log.Info("%s", std::string(170, 'c').c_str());  // exactly the limit: one line
  EXPECT_EQ(g_lines.size(), 1u);

  g_lines.clear();
  log.SetOutput(Capture, 1, 0);
  log.Info("%s", std::string(1500, 'd').c_str());  // cut to 999 characters
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].text.size(), 999u);
}

TEST_F(LoggingTest, TinyLineLengthsEnd) {
  // The three dots alone fill a limit of 3, so these limits test that breaking 23 characters still
  // advances and ends.
  for (int m : {1, 2, 3, 4}) {
    g_lines.clear();
    log.SetOutput(Capture, 1, m);
    log.Info("%s", "one two three four five");
    ASSERT_FALSE(g_lines.empty()) << m;
    EXPECT_LT(g_lines.size(), 40u) << m;
    for (auto& l : g_lines) EXPECT_LE(l.text.size(), 4u) << m;
  }
}

}  // namespace
