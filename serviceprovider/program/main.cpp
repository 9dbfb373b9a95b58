// Tpx: the service provider program. The command line is one command word and its options.
#include "tpxprogram/command_line.h"
#include "tpxprogram/tpx_program.h"

int main(int argc, char** argv) {
  return tpxprog::RunTpx(tpxprog::JoinArguments(argc, argv));
}
