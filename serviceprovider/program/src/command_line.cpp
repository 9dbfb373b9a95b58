/*
 * Splits a command line at its first blank into a command word and options, maps the word to a
 * Command, and rebuilds such a line from argv.
 */
#include "tpxprogram/command_line.h"

namespace tpxprog {
namespace {

constexpr std::size_t kMaxWord = 15;

// A shortening of `full` of at least three characters.
bool IsAbbreviation(std::string_view word, std::string_view full) {
  // The lower limit keeps out "st", which would fit both start and stop; "sta" gives start and
  // "sto" gives stop.
  return word.size() >= 3 && word.size() <= full.size() && full.substr(0, word.size()) == word;
}

}  // namespace

CommandLine ParseCommandLine(std::string_view line) {
  CommandLine out;
  std::size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  out.options = std::string(blank == std::string_view::npos ? line : line.substr(blank + 1));
  // An empty line, or one that begins with a blank, means start.
  if (word.empty()) {
    out.command = Command::kStart;
  } else if (word.size() > kMaxWord) {
    out.command = Command::kUsage;
  } else if (word == "install") {
    out.command = Command::kInstall;
  } else if (word == "userinstall") {
    out.command = Command::kUserInstall;
  } else if (word == "remove") {
    out.command = Command::kRemove;
  } else if (word == "qremove") {
    out.command = Command::kQuietRemove;
  } else if (IsAbbreviation(word, "start") || word == "forcestart") {
    out.command = Command::kStart;
  } else if (IsAbbreviation(word, "stop")) {
    out.command = Command::kStop;
  } else if (word == "qstop") {
    out.command = Command::kQuietStop;
  } else {
    out.command = Command::kUsage;
  }
  return out;
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    // Arguments are joined by single blanks without quoting, so a blank inside an argument looks
    // like a separator afterwards.
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace tpxprog
