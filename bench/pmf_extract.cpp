// Extracting a 100 MB original from a PMF container, against cp copying the same 100 MB file in
// the same run (both read from the page cache and write a new file).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"

extern char** environ;

namespace {

constexpr std::size_t kSize = 100u << 20;

struct Fixture {
  std::string dir, original, container;
  Fixture() {
    std::string t = (std::filesystem::temp_directory_path() / "veldra-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    dir = t;
    original = dir + "/original.bin";
    container = dir + "/message.pmf";
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    std::FILE* f = std::fopen(original.c_str(), "wb");
    for (std::size_t i = 0; i < kSize / block.size(); ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    PMF_HANDLE_PTR h;
    if (PMF_CreateAnsi(container.c_str(), h) != 0 ||
        PMF_AddOriginalFile(*h, cvl_MakeFileSpec(original.c_str(), "original.bin", CVL_MSK_BIN)) != 0)
      std::abort();
    PMF_Close(h);
    std::filesystem::create_directory(dir + "/out");
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BM_PmfExtract100MB(benchmark::State& state) {
  Fixture& f = Files();
  PMF_HANDLE_PTR h;
  if (PMF_OpenRead(f.container.c_str(), h) != 0) std::abort();
  const std::string tmpl = f.dir + "/out/x%d.tmp";
  for (auto _ : state) {
    CVL_FILELIST files;
    if (PMF_ExtractSet(*h, files, tmpl.c_str(), 0, nullptr, nullptr, false, false) != 0 ||
        files.size() != 1)
      std::abort();
    state.PauseTiming();
    std::remove(files[0].path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_PmfExtract100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cp100MB(benchmark::State& state) {
  Fixture& f = Files();
  const std::string target = f.dir + "/out/copy.bin";
  for (auto _ : state) {
    const char* argv[] = {"cp", f.original.c_str(), target.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0)
      std::abort();
    state.PauseTiming();
    std::remove(target.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Cp100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
