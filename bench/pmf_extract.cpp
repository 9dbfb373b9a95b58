// Extracting a 100 MB original from a PMF container, against cp copying the same 100 MB file in
// the same run. Both read from the page cache, write a new file and open their source in the
// timed part: ours from opening the container to closing it, cp as a whole process, so its
// figure includes its start (BM_CpStart times that alone, copying an empty file). The fixture
// is flushed to disk before anything is timed, so that its write-back does not land on
// whichever benchmark runs first. Compare over interleaved repetitions:
//   bench_pmf_extract --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "temp_root.h"

extern char** environ;

namespace {

constexpr std::size_t kSize = 100u << 20;

void FlushToDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) std::abort();
  close(fd);
}

struct Fixture {
  bench::TempRoot root;
  std::string original = root / "original.bin", container = root / "message.pmf",
              empty = root / "empty.bin", out = root / "out";
  Fixture() {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    std::FILE* f = std::fopen(original.c_str(), "wb");
    if (!f) std::abort();
    for (std::size_t i = 0; i < kSize / block.size(); ++i) std::fwrite(block.data(), 1, block.size(), f);
    if (std::fclose(f) != 0) std::abort();
    PMF_HANDLE_PTR h;
    if (PMF_CreateAnsi(container.c_str(), h) != 0 ||
        PMF_AddOriginalFile(*h, cvl_MakeFileSpec(original.c_str(), "original.bin", CVL_MSK_BIN)) != 0)
      std::abort();
    PMF_Close(h);
    std::fclose(std::fopen(empty.c_str(), "wb"));
    std::filesystem::create_directory(out);
    for (const std::string& p : {original, container, empty, root.path()}) FlushToDisk(p);
  }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BM_PmfExtract100MB(benchmark::State& state) {
  Fixture& f = Files();
  const std::string tmpl = f.out + "/x%d.tmp";
  for (auto _ : state) {
    PMF_HANDLE_PTR h;
    CVL_FILELIST files;
    if (PMF_OpenRead(f.container.c_str(), h) != 0 ||
        PMF_ExtractSet(*h, files, tmpl.c_str(), 0, nullptr, nullptr, false, false) != 0 || files.size() != 1)
      std::abort();
    PMF_Close(h);
    state.PauseTiming();
    std::remove(files[0].path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_PmfExtract100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp's own processor time (user and system, from wait4) is counted as cpu_ms beside the wall
// time: on a loaded machine it compares more steadily with our CPU column than wall times do.
void Cp(benchmark::State& state, const std::string& source, std::size_t size) {
  const std::string target = Files().out + "/copy.bin";
  double cpuMs = 0;
  for (auto _ : state) {
    const char* argv[] = {"cp", source.c_str(), target.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    rusage usage = {};
    if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        wait4(pid, &status, 0, &usage) != pid || status != 0)
      std::abort();
    state.PauseTiming();
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) cpuMs += t.tv_sec * 1e3 + t.tv_usec / 1e3;
    std::remove(target.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}

void BM_Cp100MB(benchmark::State& state) { Cp(state, Files().original, kSize); }
BENCHMARK(BM_Cp100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpStart(benchmark::State& state) { Cp(state, Files().empty, 0); }
BENCHMARK(BM_CpStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
