// The update pair of the configurator's calendar profiles (the poll of the calendar sheet) over
// 100 profiles of 10 rules each, beside a plain walk of the directory library over the same entries.
//
// Ours: this process logs in through the configurator's login object, as the wizard does; the
// real Tpx carries the directory requests to an in-process test server whose directory holds the
// profiles and 20 day profiles of two ranges. The calendar collection is loaded once; each
// iteration asks it for its update pair (a sync of the domain, the walk over the profiles' names,
// and a step through every field of every calendar profile).
//
// Floor: the same sync, walk and steps through the directory library directly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "configurator/calendar_profiles.h"
#include "configurator_server.h"
#include "dba/correl.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "testing_server/directory_service.h"
#include "tpxclient/tpx_dbsync.h"

namespace {

using configurator::OwnedBstr;

constexpr int kProfiles = 100, kRules = 10, kDays = 20;
constexpr unsigned kFields = kProfiles * (kRules + 1);  // the rules and each profile's name
constexpr const char* kDomain = "TESTSRV/$SYSTEM";

void Store(testing_server::DirectoryService& directory, const std::string& id, const std::string& key,
           const std::string& value) {
  T_CORREL r;
  std::snprintf(r.domain, sizeof r.domain, "%s", kDomain);
  std::snprintf(r.classname, sizeof r.classname, "TIMEPROFILE");
  std::snprintf(r.classvalue, sizeof r.classvalue, "%s", id.c_str());
  std::snprintf(r.keyname, sizeof r.keyname, "%s", key.c_str());
  std::snprintf(r.keyvalue, sizeof r.keyvalue, "%s", value.c_str());
  directory.Put(r);
}

// Each profile: a default day, the seven weekdays and two days of the month.
void SeedProfiles(testing_server::DirectoryService& directory) {
  static const char* kKeys[kRules] = {"OTHERWISE", "MO", "TU", "WE", "TH", "FR", "SA", "SU", "D01", "D15"};
  for (int d = 0; d < kDays; ++d) {
    const std::string id = "#Day" + std::to_string(d);
    Store(directory, id, "NAME", "Day " + std::to_string(d));
    Store(directory, id, "0800-1159", "OPEN|PLA=welcome.wav,ROU=CYCLE");
    Store(directory, id, "OTHERWISE", "CLOSED");
  }
  char id[16];
  for (int p = 0; p < kProfiles; ++p) {
    std::snprintf(id, sizeof id, "P%03d", p);
    Store(directory, id, "NAME", "Profile " + std::to_string(p));
    for (int r = 0; r < kRules; ++r) Store(directory, id, kKeys[r], "#Day" + std::to_string((p + r) % kDays));
  }
}

CComPtr<IqelObjects> g_objects;  // the login

void BM_CalendarUpdatePair(benchmark::State& state) {
  CComPtr<IDynamicCollection> calendars;
  long profiles = 0;
  if (g_objects->GetCalendarProfiles(&calendars) != S_OK || calendars->get_Count(&profiles) != S_OK ||
      profiles != kProfiles) {
    state.SkipWithError(("calendar collection: " + std::to_string(profiles) + " profiles").c_str());
    return;
  }
  for (auto _ : state) {
    unsigned long update = 0;
    unsigned int count = 0;
    if (calendars->GetEntriesUpdateId(&update, &count) != S_OK || count != kFields) {
      state.SkipWithError(("update pair: " + std::to_string(count) + " fields").c_str());
      break;
    }
    benchmark::DoNotOptimize(update);
  }
  state.counters["fields"] = kFields;
}
BENCHMARK(BM_CalendarUpdatePair)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DirectoryWalk(benchmark::State& state) {
  constexpr std::uint16_t kLive = 1;
  for (auto _ : state) {
    APL_DbSync(1, kDomain, 1);
    unsigned count = 0;
    std::uint32_t update = 0;
    char cv[dba::kClassValueSize] = {}, name[dba::kValueSize] = {};
    while (DBA_DCorrelFindNextObjectA(kDomain, "TIMEPROFILE", cv, "NAME", name, nullptr, kLive)) {
      if (cv[0] == '#') continue;  // day profiles are not counted
      char d[dba::kClassValueSize], c[dba::kClassValueSize] = "TIMEPROFILE", v[dba::kClassValueSize],
          k[dba::kValueSize] = {}, text[dba::kValueSize] = {};
      std::snprintf(d, sizeof d, "%s", kDomain);
      std::snprintf(v, sizeof v, "%s", cv);
      T_CORREL record;
      while (DBA_DCorrelNextEntryA(d, c, v, k, text, &record, kLive) && std::strcmp(c, "TIMEPROFILE") == 0 &&
             std::strcmp(v, cv) == 0) {
        ++count;
        if (record.update > update) update = record.update;
      }
    }
    if (count != kFields) {
      state.SkipWithError(("directory walk: " + std::to_string(count) + " fields").c_str());
      break;
    }
    benchmark::DoNotOptimize(update);
  }
  state.counters["fields"] = kFields;
}
BENCHMARK(BM_DirectoryWalk)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunConfiguratorBenchmarks(argc, argv, "bench_calendar_update_id", SeedProfiles, g_objects);
}
