// The number-conversion engine on a large shared configuration (5,000 or 50,000 locations, 250 rule
// sets made from the team's Munich fixture): cold start to the first conversion (InitNCOLib, load,
// one normalisation, release), taking over a one-field differential update written by another
// engine (an NCO's field, a location's field), and the heap a location and a rule set take and
// the process's peak (counters of the cold start's rows).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/cfg_diff_tree_builder.h"
#include "foundation/config_archive.h"
#include "foundation/xml_source.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/update_manager.h"
#include "temp_root.h"
#include "testing/scoped_root.h"

namespace {

namespace nc = Vo::NumberConversion;

constexpr char16_t kShare[] = u"C:\\Share\\NCO";

void StartupLoadFixture(nc::NCMainTree& tree) {
  std::ifstream in(VELDRA_SOURCE_DIR "/lib/numberconversion/tests/fixtures/NCOMainTree.xml");
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  auto source = Vo::RefHolder<Vo::Config::XMLMemorySource>::Adopt(new Vo::Config::XMLMemorySource(xml.data(), xml.size()));
  Vo::Config::ConfigArchiveXML archive(source.Get());
  tree.Update(*archive.Read());
}

constexpr int kLocations = 5000, kRuleSetPairs = 125;
int g_locations = kLocations;  // of the share being built

std::size_t StartupHeapBytes() { return mallinfo2().uordblks; }

// Heap bytes a location and a rule set (normalize and localize alike, with its NCO) take.
double g_bytesPerLocation = 0, g_bytesPerRuleSet = 0;

// The fixture grown to 5,000 locations and 125 normalize plus 125 localize rule sets, each rule
// set pair served by an NCO of its own.
void StartupGrow(nc::NCMainTree& tree) {
  const nc::Location& munich = tree.GetLocationAdmin().GetLocation(u"Munich");
  const int firstLocation = tree.GetLocationAdmin().GetLocationSet().GetChildCount();
  const std::size_t before = StartupHeapBytes();
  for (int i = firstLocation; i < g_locations; ++i) {
    Vo::RefHolder<nc::Location> copy = Vo::RefHolder<nc::Location>::Adopt(munich.Clone());
    copy->SetKey(Vo::String().Format(u"Site%03d", i));
    tree.GetLocationAdmin().AddLocation(*copy);
  }
  g_bytesPerLocation = static_cast<double>(StartupHeapBytes() - before) / (g_locations - firstLocation);
  const std::size_t beforeRules = StartupHeapBytes();
  const nc::RuleIn& in = tree.GetRuleInAdmin().GetItem(u"Munich normalize");
  const nc::RuleOut& out = tree.GetRuleOutAdmin().GetItem(u"Munich localize");
  for (int i = 1; i < kRuleSetPairs; ++i) {
    Vo::RefHolder<nc::RuleIn> ruleIn = Vo::RefHolder<nc::RuleIn>::Adopt(in.Clone());
    ruleIn->SetKey(Vo::String().Format(u"Normalize %02d", i));
    tree.GetRuleInAdmin().AddRuleIn(*ruleIn);
    Vo::RefHolder<nc::RuleOut> ruleOut = Vo::RefHolder<nc::RuleOut>::Adopt(out.Clone());
    ruleOut->SetKey(Vo::String().Format(u"Localize %02d", i));
    tree.GetRuleOutAdmin().AddRuleOut(*ruleOut);
    tree.GetNCOAdmin().AddNCO(nc::NumberConversionObject(Vo::String().Format(u"NCO %02d", i),
                                                         Vo::String().Format(u"Site%03d", i * 10 % g_locations),
                                                         Vo::String().Format(u"Normalize %02d", i),
                                                         Vo::String().Format(u"Localize %02d", i), u"German"));
  }
  g_bytesPerRuleSet = static_cast<double>(StartupHeapBytes() - beforeRules) / (2 * (kRuleSetPairs - 1));
}

struct StartupShare {
  testing_support::ScopedRoot root;
  const bench::RootGuard guard{root.path()};
  nc::NCMainTree writerTree;
  std::unique_ptr<nc::UpdateManager> writer;
  StartupShare() {
    StartupLoadFixture(writerTree);
    StartupGrow(writerTree);
    writer = std::make_unique<nc::UpdateManager>(writerTree, kShare, u"Writer", nullptr);
    if (writer->WriteFullUpdate(writerTree) != 1) std::abort();
  }
};

long StatusKb(const std::string& field);

// The share of that many locations; the one of another size goes first, so that the process
// holds one writer's tree at a time.
StartupShare& Share(int locations = kLocations) {
  static std::unique_ptr<StartupShare> share;
  if (!share || g_locations != locations) {
    share.reset();
    g_locations = locations;
    share = std::make_unique<StartupShare>();
  }
  return *share;
}

// peak_rss_bytes: the process's high-water mark from building the share on (the writer's tree, its
// full update, the engine's cold starts); engine_peak_rise_bytes: how far the starts took it above
// the resident memory before them.
void BM_ColdStartToFirstConversion(benchmark::State& state) {
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
  Share(static_cast<int>(state.range(0)));
  const long before = StatusKb("VmRSS:");
  for (auto _ : state) {
    if (!nc::InitNCOLib(u"Bench", kShare, nullptr, 0, false)) state.SkipWithError("the engine did not start");
    benchmark::DoNotOptimize(nc::NumberConversionAdmin::GetSingletonInst().Normalize(
        nc::NormalizeParam(u"0891234567", u"Fax", u"Office", nc::VariableSet())));
    nc::ReleaseNCOLib();
  }
  const long peak = StatusKb("VmHWM:");
  state.counters["bytes_per_location"] = g_bytesPerLocation;
  state.counters["bytes_per_rule_set"] = g_bytesPerRuleSet;
  state.counters["peak_rss_bytes"] = static_cast<double>(peak) * 1024;
  state.counters["engine_peak_rise_bytes"] = static_cast<double>(peak - before) * 1024;
}
BENCHMARK(BM_ColdStartToFirstConversion)->Arg(kLocations)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColdStartToFirstConversion)->Arg(10 * kLocations)->Unit(benchmark::kMillisecond)->Iterations(1);

// One field of the configuration another engine changes: an NCO's location (argument 0) or a
// location's area code (argument 1).
void ChangeOneField(nc::NCMainTree& tree, int kind, int flip) {
  if (kind == 0) {
    tree.GetNCOAdmin().GetNCO(u"BerlinNCO").SetLocationReference(flip % 2 ? u"Munich" : u"Berlin");
  } else {
    nc::Location& site = tree.GetLocationAdmin().GetLocation(Vo::String().Format(u"Site%03d", g_locations / 2));
    site.GetLevel(nc::DomainLevelType::AreaCode, 0)->SetNumber(flip % 2 ? u"90" : u"89");
  }
}

// A field of /proc/self/status in KB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

void BM_TakeOverOneDiffUpdate(benchmark::State& state) {
  StartupShare& share = Share();
  nc::NCMainTree readerTree;
  nc::UpdateManager reader(readerTree, kShare, u"Reader", nullptr);
  reader.PerformUpdate();
  int flip = 0;
  // The most the resident memory rose above its level at the start of a take-over (the peak is
  // reset through /proc/self/clear_refs before each).
  long rssBefore = -1, peakRiseKb = 0;
  auto notePeak = [&] {
    if (rssBefore >= 0) peakRiseKb = std::max(peakRiseKb, StatusKb("VmHWM:") - rssBefore);
  };
  for (auto _ : state) {
    state.PauseTiming();
    notePeak();
    {
      Vo::RefHolder<nc::NCMainTree> changed = Vo::RefHolder<nc::NCMainTree>::Adopt(share.writerTree.Clone());
      Vo::Config::CfgDiffTreeBuilder builder(share.writerTree, true);
      ChangeOneField(*changed, static_cast<int>(state.range(0)), ++flip);
      if (share.writer->WriteDiffUpdate(*builder.BuildDiffTree(*changed)) != 1) state.SkipWithError("write failed");
    }
    // The writer is another process in use: its copies are gone and its freed memory is not
    // this reader's to sort out.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    rssBefore = StatusKb("VmRSS:");
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.PerformUpdate());
  }
  notePeak();
  state.counters["peak_rss_rise_bytes"] = static_cast<double>(peakRiseKb) * 1024;
  state.SetLabel(state.range(0) == 0 ? "an NCO's location" : "a location's area code");
}
BENCHMARK(BM_TakeOverOneDiffUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
