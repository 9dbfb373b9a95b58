// The trace log's write path: lines per second to a file from several threads (one append per
// line, as specified), against the floor of a bare O_APPEND write of a line of the same
// length; and the cost of a disabled info() call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/zyq_client.h"

namespace {

std::string TempDir() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "veldra-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    setenv("VELDRA_ROOT", t.c_str(), 1);
    return t;
  }();
  return dir;
}

void BM_ErrorLineToFile(benchmark::State& state) {
  if (state.thread_index() == 0) {
    CZyqClient::SetLogFileName(TempDir() + "/bench.log");
    CZyqClient::OpenLogFile(true, true);
  }
  CZyqClient log("bench");
  int i = 0;
  for (auto _ : state) log.error("transaction %d answered with status %d after %d ms", ++i, 0, 12);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) CZyqClient::OpenLogFile(false, false);
}
BENCHMARK(BM_ErrorLineToFile)->Threads(1)->Threads(8)->UseRealTime();

void BM_AppendFloor(benchmark::State& state) {
  static int fd = -1;
  if (state.thread_index() == 0)
    fd = open((TempDir() + "/floor.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
  char line[120];
  std::memset(line, 'x', sizeof line);
  line[sizeof line - 1] = '\n';
  for (auto _ : state) benchmark::DoNotOptimize(write(fd, line, sizeof line));
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) close(fd);
}
BENCHMARK(BM_AppendFloor)->Threads(1)->Threads(8)->UseRealTime();

void BM_InfoDisabled(benchmark::State& state) {
  CZyqClient::OpenLogFile(false, false);
  CZyqClient::SetDebugOutput(false);
  CZyqClient log("quiet");
  for (auto _ : state) log.info("never formatted %d", 1);
}
BENCHMARK(BM_InfoDisabled);

}  // namespace

BENCHMARK_MAIN();
