/*
 * Checks how a command line is split into a command and an options string. One table feeds words
 * to ParseCommandLine, with accepted short forms beside near misses; a second test covers what
 * remains as options and how JoinArguments rebuilds a line from an argument array.
 */
#include "tpxprogram/command_line.h"

#include <gtest/gtest.h>

namespace tpxprog {
namespace {

TEST(CommandLine, WordsAndAbbreviations) {
  struct Case {
    const char* line;
    Command command;
  } cases[] = {
      {"", Command::kStart},
      {"sta", Command::kStart},
      {"star", Command::kStart},
      {"start", Command::kStart},
      {"forcestart", Command::kStart},
      {"st", Command::kUsage},
      {"starts", Command::kUsage},
      {"sto", Command::kStop},
      {"stop", Command::kStop},
      {"stopp", Command::kUsage},
      {"qstop", Command::kQuietStop},
      {"install", Command::kInstall},
      {"inst", Command::kUsage},
      {"userinstall", Command::kUserInstall},
      {"remove", Command::kRemove},
      {"qremove", Command::kQuietRemove},
      {"/?", Command::kUsage},
      {"Start", Command::kUsage},
      {"startstartstartstart", Command::kUsage},
  };
  // A word counts only as a listed spelling: "sta" is a start and "sto" a stop, while the shared
  // prefix "st", the longer "stopp" and the capitalised "Start" all fall back to usage.
  for (const Case& c : cases)
    EXPECT_EQ(ParseCommandLine(c.line).command, c.command) << '"' << c.line << '"';
}

TEST(CommandLine, OptionsAreTheRestOfTheLine) {
  CommandLine c = ParseCommandLine("install server=ZVK:TCPIP/127.0.0.1:1113 more");
  EXPECT_EQ(c.command, Command::kInstall);
  EXPECT_EQ(c.options, "server=ZVK:TCPIP/127.0.0.1:1113 more");
  // Without a blank the options are the whole line.
  EXPECT_EQ(ParseCommandLine("stop").options, "stop");
  // Entry 0, the program name, is left out of the joined line.
  const char* argv[] = {"Tpx", "install", "server=x"};
  EXPECT_EQ(JoinArguments(3, argv), "install server=x");
}

}  // namespace
}  // namespace tpxprog
