// The trace log's write path: lines per second to a file from several threads (one append per
// line, as specified), against the floor of a bare O_APPEND write of a line of the same
// length, and beside spdlog writing the same lines to a file: with a flush after each (every line
// in the kernel when the call returns, as ours), buffered (lines reach the kernel when the stdio
// buffer fills: a crash loses up to a buffer of them) and asynchronous (a queue and a writer
// thread: a crash loses what is queued, and a full queue blocks); and the cost of a disabled
// info() call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "foundation/zyq_client.h"
#include "temp_root.h"

namespace {

std::string TempDir() {
  static const bench::TempRoot root;
  static const std::string& dir = root.AsSystemRoot().path();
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

// One file logger for every run, made before the first thread uses it.
spdlog::logger& PeerLogger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = spdlog::basic_logger_mt("bench", TempDir() + "/spdlog.log", true);
    l->set_pattern("%d.%H:%M:%S.%e %-33n %L 0x%t %v");
    l->flush_on(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

void BM_PeerSpdlogFlushPerLine(benchmark::State& state) {
  spdlog::logger& logger = PeerLogger();
  int i = 0;
  for (auto _ : state) logger.error("transaction {} answered with status {} after {} ms", ++i, 0, 12);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerSpdlogFlushPerLine)->Threads(1)->Threads(8)->UseRealTime();

// The same file logger without the flush per line.
spdlog::logger& BufferedPeerLogger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = spdlog::basic_logger_mt("bench-buffered", TempDir() + "/spdlog-buffered.log", true);
    l->set_pattern("%d.%H:%M:%S.%e %-33n %L 0x%t %v");
    return l;
  }();
  return *logger;
}

void BM_PeerSpdlogBuffered(benchmark::State& state) {
  spdlog::logger& logger = BufferedPeerLogger();
  int i = 0;
  for (auto _ : state) logger.error("transaction {} answered with status {} after {} ms", ++i, 0, 12);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) logger.flush();
}
BENCHMARK(BM_PeerSpdlogBuffered)->Threads(1)->Threads(8)->UseRealTime();

// spdlog's asynchronous logger: the default queue of 8,192 lines, one writer thread, blocking when
// the queue is full (so every line is written; the time includes waiting for the writer).
spdlog::logger& AsyncPeerLogger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = spdlog::basic_logger_mt<spdlog::async_factory>("bench-async", TempDir() + "/spdlog-async.log", true);
    l->set_pattern("%d.%H:%M:%S.%e %-33n %L 0x%t %v");
    return l;
  }();
  return *logger;
}

void BM_PeerSpdlogAsync(benchmark::State& state) {
  spdlog::logger& logger = AsyncPeerLogger();
  int i = 0;
  for (auto _ : state) logger.error("transaction {} answered with status {} after {} ms", ++i, 0, 12);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerSpdlogAsync)->Threads(1)->Threads(8)->UseRealTime();

void BM_InfoDisabled(benchmark::State& state) {
  CZyqClient::OpenLogFile(false, false);
  CZyqClient::SetDebugOutput(false);
  CZyqClient log("quiet");
  for (auto _ : state) log.info("never formatted %d", 1);
}
BENCHMARK(BM_InfoDisabled);

}  // namespace

BENCHMARK_MAIN();
