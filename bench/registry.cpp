// Registry reads and writes through the SQLite hive: the paths settings take at start-up.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "win32/registry.h"

namespace {

HKEY BenchKey() {
  static HKEY key = [] {
    std::string t = (std::filesystem::temp_directory_path() / "veldra-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    setenv("VELDRA_ROOT", t.c_str(), 1);
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vantorel AG\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &k, nullptr);
    const DWORD v = 31;
    RegSetValueExW(k, u"LogFilter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    return k;
  }();
  return key;
}

void BM_QueryDword(benchmark::State& state) {
  HKEY k = BenchKey();
  for (auto _ : state) {
    DWORD v = 0, size = 4;
    benchmark::DoNotOptimize(RegQueryValueExW(k, u"logfilter", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
  }
}
BENCHMARK(BM_QueryDword);

void BM_OpenQueryClose(benchmark::State& state) {
  BenchKey();
  for (auto _ : state) {
    HKEY k = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vantorel AG\\Bench", 0, KEY_READ, &k);
    DWORD v = 0, size = 4;
    RegQueryValueExW(k, u"LogFilter", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
  }
}
BENCHMARK(BM_OpenQueryClose);

void BM_SetDword(benchmark::State& state) {
  HKEY k = BenchKey();
  DWORD v = 0;
  for (auto _ : state) {
    ++v;
    benchmark::DoNotOptimize(RegSetValueExW(k, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4));
  }
}
BENCHMARK(BM_SetDword);

}  // namespace

BENCHMARK_MAIN();
