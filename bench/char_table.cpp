// OEM/ANSI conversion of a 64-byte text, the size of a typical wire field, against glibc's iconv
// doing the same conversion.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "foundation/char_table.h"

namespace {

// Every fifth byte, from the first on, is 0xE4 (ä in CP1252), so 13 of the 64 bytes lie outside
// ASCII and need a real mapping.
std::string Sample() {
  std::string s;
  for (int i = 0; s.size() < 64; ++i) s += (i % 5 == 0) ? '\xe4' : static_cast<char>('a' + i % 26);
  return s;
}

void BM_CharTableAnsiToOem(benchmark::State& state) {
  const std::string text = Sample();
  // The call passes no buffer size; 65 leaves room for the 64 characters and a terminator.
  char out[65];
  for (auto _ : state) {
    CharTable::AnsiToOem(text.c_str(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64);
}
BENCHMARK(BM_CharTableAnsiToOem);

void BM_IconvCp1252ToCp850(benchmark::State& state) {
  const std::string text = Sample();
  iconv_t cd = iconv_open("CP850", "CP1252");
  // iconv_open reports failure as -1 cast to the handle type, so a null test would miss it.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv has no CP850");
    return;
  }
  char out[128];
  for (auto _ : state) {
    // iconv advances both pointers and lowers both counts, so they are set afresh in each pass;
    // otherwise later passes would find no input left.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size(), outLeft = sizeof out;
    char* o = out;
    iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(out);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64);
}
BENCHMARK(BM_IconvCp1252ToCp850);

}  // namespace

BENCHMARK_MAIN();
