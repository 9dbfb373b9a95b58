// CompareStringW over 100,000 pairs of names (German collation, case ignored) beside ICU's
// ucol_strcoll called directly with a collator of the same settings: the cost of the locale
// layer on top of ICU. A second run names the user's default locale, which checks the user's
// settings for changes on each call.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unicode/ucol.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_root.h"
#include "win32/locale.h"

namespace {

// Built once, on the first call. The benchmarks fetch the list before their timed loops, so
// building it is not measured, and all of them compare the same pairs.
const std::vector<std::pair<std::u16string, std::u16string>>& Pairs() {
  static const auto pairs = [] {
    const char16_t* first[] = {u"Anna", u"\u00c4nne", u"Bernd", u"J\u00fcrgen", u"Stefan", u"\u00d6zlem",
                               u"Ren\u00e9", u"Sabine", u"Gr\u00e9goire", u"M\u00e5ns", u"J\u00f6rg",
                               u"Ulrike", u"Zo\u00eb", u"Bj\u00f6rn", u"Fran\u00e7oise", u"Kai"};
    const char16_t* last[] = {u"M\u00fcller", u"Mueller", u"Schmidt", u"Schr\u00f6der", u"Wei\u00df",
                              u"Weiss", u"Gro\u00dfe", u"B\u00e4cker", u"Becker", u"Dupont",
                              u"Lef\u00e8vre", u"\u00c5kesson", u"Zimmermann", u"Ko\u00e7", u"Novak",
                              u"Hofmann", u"Sch\u00e4fer", u"Kr\u00fcger", u"Wagner", u"Lindstr\u00f6m"};
    // 20 last names by 16 first names give 320 entries, the first being "Müller, Anna".
    std::vector<std::u16string> names;
    for (const auto* l : last)
      for (const auto* f : first) names.push_back(std::u16string(l) + u", " + f);
    std::vector<std::pair<std::u16string, std::u16string>> out;
    // A fixed seed makes the pairs the same in every run. The low bits of such a generator repeat
    // quickly: 320 is divisible by 64, so without the shift by 8 the index modulo 64 would recur
    // every 64 draws.
    unsigned seed = 59;
    for (int i = 0; i < 100000; ++i) {
      seed = seed * 1103515245u + 12345u;
      const auto& a = names[(seed >> 8) % names.size()];
      seed = seed * 1103515245u + 12345u;
      out.emplace_back(a, names[(seed >> 8) % names.size()]);
    }
    return out;
  }();
  return pairs;
}

void BM_CompareStringW(benchmark::State& state, LCID locale) {
  const auto& pairs = Pairs();
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [a, b] : pairs)
      sum += CompareStringW(locale, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                            static_cast<int>(b.size()));
    // The sum is only there to keep the compiler from dropping the comparisons; its value is not
    // checked.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(pairs.size()));
}

void BM_IcuStrcoll(benchmark::State& state) {
  const auto& pairs = Pairs();
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open("de_DE", &status);
  // Secondary strength ignores case but still tells accents apart, to match NORM_IGNORECASE:
  // "müller" equals "Müller" but not "Muller". ICU calls do nothing once status holds a failure,
  // so the one check below covers both calls.
  ucol_setAttribute(c, UCOL_STRENGTH, UCOL_SECONDARY, &status);
  if (U_FAILURE(status)) state.SkipWithError("ucol_open failed");
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [a, b] : pairs)
      sum += ucol_strcoll(c, a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(pairs.size()));
  ucol_close(c);
}

// Both sides in turn within each iteration, on thread CPU time, so that a loaded machine slows
// them alike: the ratio is the figure to read.
void BM_Interleaved(benchmark::State& state, LCID locale) {
  const auto& pairs = Pairs();
  UErrorCode status = U_ZERO_ERROR;
  // The ICU side stays on de_DE whichever locale is passed in, so the user_default run is also set
  // against German collation.
  UCollator* c = ucol_open("de_DE", &status);
  ucol_setAttribute(c, UCOL_STRENGTH, UCOL_SECONDARY, &status);
  if (U_FAILURE(status)) state.SkipWithError("ucol_open failed");
  // Seconds of processor time used by this thread; time spent waiting while other threads run is
  // left out.
  auto cpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  };
  double icu = 0, ours = 0;
  for (auto _ : state) {
    int sum = 0;
    double t0 = cpu();
    for (const auto& [a, b] : pairs)
      sum += ucol_strcoll(c, a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()));
    // One reading ends the ICU share and starts the other, so no time between the two loops goes
    // uncounted.
    double t1 = cpu();
    for (const auto& [a, b] : pairs)
      sum += CompareStringW(locale, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                            static_cast<int>(b.size()));
    double t2 = cpu();
    icu += t1 - t0;
    ours += t2 - t1;
    benchmark::DoNotOptimize(sum);
  }
  // The totals are seconds over all iterations, so 0.5 s in 10 iterations is shown as 50 ms. The
  // ratio needs no division by n, and above 1 it means CompareStringW took longer.
  const double n = static_cast<double>(state.iterations());
  state.counters["icu_ms"] = icu / n * 1e3;
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["ratio"] = ours / icu;
  ucol_close(c);
}

BENCHMARK(BM_IcuStrcoll)->Unit(benchmark::kMillisecond);
// The second argument becomes part of the benchmark's name, which a filter can select; the third
// is passed on as locale.
BENCHMARK_CAPTURE(BM_Interleaved, de_DE, LCID(0x0407))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Interleaved, user_default, LOCALE_USER_DEFAULT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompareStringW, de_DE, LCID(0x0407))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompareStringW, user_default, LOCALE_USER_DEFAULT)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The user's default comes from a fresh, empty registry (en-US), not the caller's.
  const bench::TempRoot root;
  // Must come before the benchmarks run, so that the first lookup of the user's locale already
  // finds the empty registry. This step is why main is written out here; root lives until main
  // returns, after the last run.
  root.AsSystemRoot();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
