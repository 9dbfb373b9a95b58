// Tpx: the service provider program. The command line is one command word and its options.
#include <cstdio>
#include <cstring>

#include "tpxprogram/command_line.h"
#include "tpxprogram/messages.h"
#include "tpxprogram/tpx_program.h"

int main(int argc, char** argv) {
  // Asked for help, the usage goes to standard output and the program succeeds; any other word
  // it does not know shows the usage as a failure.
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "/?"))) {
    std::fputs(tpxprog::MessageText(tpxprog::kMsgUsage).c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  return tpxprog::RunTpx(tpxprog::JoinArguments(argc, argv));
}
