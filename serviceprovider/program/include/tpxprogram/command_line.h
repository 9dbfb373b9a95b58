// The service provider's command line: the command word and the options that follow it.
#pragma once

#include <string>
#include <string_view>

namespace tpxprog {

enum class Command { kStart, kStop, kQuietStop, kInstall, kUserInstall, kRemove, kQuietRemove, kUsage };

struct CommandLine {
  Command command = Command::kStart;
  std::string options;
};

// The first word (up to the first blank, at most 15 characters) is the command, the rest of the
// line its options (the whole line when there is no blank). An empty line means "start"; "start"
// and "stop" may be shortened to 3 or more characters, the other words must match exactly.
CommandLine ParseCommandLine(std::string_view line);

// Joins program arguments into one command line, separated by single blanks.
std::string JoinArguments(int argc, const char* const* argv);

}  // namespace tpxprog
