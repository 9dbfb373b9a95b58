// Normalizing a list of 10,000 distinct German numbers to international form: our engine on the
// NCOMainTree.xml test configuration (warm result cache, cache off; 1 and 8 threads) side by side
// with libphonenumber's Parse + Format(E164) of the same numbers, and with libphonenumber behind
// the caching our engine does: a hash map of results in 16 shards, each under a readers-writer
// lock. Both sides get their requests built beforehand and write into a result object the caller
// keeps.
// Instructions per warm hit, both sides in one run: the inclusive cost of OursWarmHit and of
// PeerWarmHit over their calls, which callgrind_annotate shows with their call counts:
//   valgrind --tool=callgrind bench_number_conversion --benchmark_filter='WarmCache/real_time/threads:1$'
//            --benchmark_min_time=0.3
//   callgrind_annotate --inclusive=yes --tree=caller callgrind.out.<pid> | grep WarmHit
// Rounds with median and spread, the peers interleaved:
//   bench_number_conversion --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                           --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <phonenumbers/phonenumberutil.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/config_archive.h"
#include "foundation/xml_source.h"
#include "numberconversion/conversion_drivers.h"

namespace {

namespace nc = Vo::NumberConversion;

// National ("0" area subscriber) and international ("0049" …) forms, every number distinct.
const std::vector<std::string>& BenchNumbers() {
  static const std::vector<std::string> numbers = [] {
    const char* areas[] = {"30", "40", "89", "221", "69", "711", "211", "351", "341", "911"};
    std::vector<std::string> list;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 10000; ++i) {
      seed = seed * 1103515245u + 12345u;
      const std::string area = areas[i % 10];
      std::string subscriber = std::to_string(1000000 + (seed >> 8) % 8999999);
      subscriber += std::to_string(i % 10);  // keeps the list free of repeats
      list.push_back((i % 2 ? "0049" : "0") + area + subscriber);
    }
    return list;
  }();
  return numbers;
}

struct EngineSetup {
  nc::NCMainTree tree;
  std::vector<Vo::String> numbers;
  std::vector<nc::NormalizeParam> requests;  // "Fax" client, "Office" connect point, no variables
  const nc::NumberConversionObject* nco = nullptr;
  EngineSetup() {
    std::ifstream in(VELDRA_SOURCE_DIR "/lib/numberconversion/tests/fixtures/NCOMainTree.xml");
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    auto source = Vo::RefHolder<Vo::Config::XMLMemorySource>::Adopt(new Vo::Config::XMLMemorySource(xml.data(), xml.size()));
    Vo::Config::ConfigArchiveXML archive(source.Get());
    tree.Update(*archive.Read());
    nc::SetEngineMainTree(&tree);
    for (const auto& n : BenchNumbers()) numbers.emplace_back(n.c_str());
    for (const auto& n : numbers) requests.emplace_back(n, u"Fax", u"Office", nc::VariableSet());
    nco = &tree.GetNCOAdmin().GetNCO(u"MunichNCO");
    // Both sides must agree on what they compute.
    auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    for (std::size_t i = 0; i < 50; ++i) {
      i18n::phonenumbers::PhoneNumber parsed;
      std::string e164;
      util->Parse(BenchNumbers()[i], "DE", &parsed);
      util->Format(parsed, i18n::phonenumbers::PhoneNumberUtil::E164, &e164);
      if (Narrow(Normalize(numbers[i])) != e164) {
        std::fprintf(stderr, "disagreement on %s\n", BenchNumbers()[i].c_str());
        std::abort();
      }
    }
  }
  Vo::String Normalize(const Vo::String& number) {
    nc::VariableSet results;
    return NormalizeWithNCO(*nco, nc::NormalizeParam(number, u"Fax", u"Office", nc::VariableSet()), results, nullptr)
        .GetText();
  }
  static std::string Narrow(const Vo::String& s) {
    std::string out;
    for (std::size_t i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetBuffer()[i]));
    return out;
  }
};

EngineSetup& Engine() {
  static EngineSetup setup;
  return setup;
}

// Each thread walks the list from its own offset so that threads do not move in lock step.
template <class F>
void WalkNumbers(benchmark::State& state, std::size_t count, F convert) {
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 1237 % count;
  for (auto _ : state) {
    convert(i);
    if (++i == count) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// One warm conversion of each side, out of line so that callgrind counts the instructions of a hit
// (inclusive cost over calls of these two functions).
[[gnu::noinline]] void OursWarmHit(EngineSetup& e, std::size_t i, nc::PhoneNumber& number, nc::VariableSet& results) {
  NormalizeWithNCO(*e.nco, e.requests[i], number, results, nullptr);
}

void BM_OursWarmCache(benchmark::State& state) {
  EngineSetup& e = Engine();
  if (state.thread_index() == 0) {
    e.tree.GetGlobalSettings().SetEnableNumberCache(true);
    e.tree.GetGlobalSettings().SetMaxNumberCacheItems(20000);
    for (const auto& n : e.numbers) e.Normalize(n);
  }
  nc::VariableSet results;
  nc::PhoneNumber number;
  WalkNumbers(state, e.requests.size(), [&](std::size_t i) {
    OursWarmHit(e, i, number, results);
    benchmark::DoNotOptimize(number);
  });
}
BENCHMARK(BM_OursWarmCache)->Threads(1)->Threads(8)->UseRealTime();

void BM_OursCacheOff(benchmark::State& state) {
  EngineSetup& e = Engine();
  if (state.thread_index() == 0) e.tree.GetGlobalSettings().SetEnableNumberCache(false);
  nc::VariableSet results;
  nc::PhoneNumber number;
  WalkNumbers(state, e.requests.size(), [&](std::size_t i) {
    NormalizeWithNCO(*e.nco, e.requests[i], number, results, nullptr);
    benchmark::DoNotOptimize(number);
  });
}
BENCHMARK(BM_OursCacheOff)->Threads(1)->Threads(8)->UseRealTime();

void BM_LibPhoneNumber(benchmark::State& state) {
  const auto& numbers = BenchNumbers();
  auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
  WalkNumbers(state, numbers.size(), [&](std::size_t i) {
    i18n::phonenumbers::PhoneNumber parsed;
    std::string e164;
    util->Parse(numbers[i], "DE", &parsed);
    util->Format(parsed, i18n::phonenumbers::PhoneNumberUtil::E164, &e164);
    benchmark::DoNotOptimize(e164);
  });
}
BENCHMARK(BM_LibPhoneNumber)->Threads(1)->Threads(8)->UseRealTime();

// libphonenumber behind a hash map of its results (number to E.164 text) in 16 shards, each under
// its own readers-writer lock (one lock for all would make the 8-thread peer wait on the lock's
// counter): a lookup under the shared side, a miss converted and stored under the exclusive side.
struct CachedPhoneNumbers {
  struct Shard {
    std::shared_mutex lock;
    std::unordered_map<std::string, std::string> results;
  };
  static constexpr std::size_t kShards = 16;
  std::array<Shard, kShards> shards;
  void Normalize(const std::string& number, std::string& e164) {
    Shard& shard = shards[std::hash<std::string>{}(number) % kShards];
    {
      std::shared_lock reader(shard.lock);
      if (auto it = shard.results.find(number); it != shard.results.end()) {
        e164 = it->second;
        return;
      }
    }
    auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    i18n::phonenumbers::PhoneNumber parsed;
    util->Parse(number, "DE", &parsed);
    util->Format(parsed, i18n::phonenumbers::PhoneNumberUtil::E164, &e164);
    std::unique_lock writer(shard.lock);
    shard.results.emplace(number, e164);
  }
};

[[gnu::noinline]] void PeerWarmHit(CachedPhoneNumbers& cache, const std::string& number, std::string& e164) {
  cache.Normalize(number, e164);
}

void BM_LibPhoneNumberWarmCache(benchmark::State& state) {
  static CachedPhoneNumbers cache;
  const auto& numbers = BenchNumbers();
  std::string e164;
  if (state.thread_index() == 0)
    for (const auto& n : numbers) cache.Normalize(n, e164);
  WalkNumbers(state, numbers.size(), [&](std::size_t i) {
    PeerWarmHit(cache, numbers[i], e164);
    benchmark::DoNotOptimize(e164);
  });
}
BENCHMARK(BM_LibPhoneNumberWarmCache)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
