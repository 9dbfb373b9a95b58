// Compound files with many elements: opening one reads and checks the whole directory, so the
// cost per element must stay flat as the directory grows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "atl/atlbase.h"
#include "com/objidl.h"
#include "temp_root.h"
#include "win32/utf.h"

namespace {

// A file in folder whose root holds count small streams, made once per count.
std::u16string BenchFile(const bench::TempRoot& folder, int count) {
  const std::u16string path = win32::Utf8ToUtf16(folder / "many.stg");
  CComPtr<IStorage> root;
  if (FAILED(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                              &root)))
    std::abort();
  for (int i = 0; i < count; ++i) {
    CComPtr<IStream> s;
    const std::u16string name = u"Stream " + win32::Utf8ToUtf16(std::to_string(i));
    if (FAILED(root->CreateStream(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s)))
      std::abort();
    s->Write("data", 4, nullptr);
  }
  return path;
}

void BM_OpenManyElements(benchmark::State& state) {
  const bench::TempRoot folder("veldra-bench-cfb");
  const std::u16string path = BenchFile(folder, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CComPtr<IStorage> root;
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                              &root)))
      std::abort();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OpenManyElements)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

}  // namespace

BENCHMARK_MAIN();
