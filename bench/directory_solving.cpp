// Address solving and journal field formatting with warm caches beside plain std::unordered_map
// look-ups of the same keys, and the directory requests of a cold 1,000-row list.
//
// The real Tpx carries the directory requests to an in-process test server whose directory holds
// 200 users with an SMTP address each. The list rows name 300 distinct addresses (100 of them
// unknown to the directory) in a shuffled order; the warm benchmarks run over the same addresses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "dba/directory.h"
#include "dba/entries.h"
#include "directory/address_solving.h"
#include "directory/journal_format.h"
#include "directory/session.h"
#include "e2e/provider_env.h"
#include "temp_root.h"
#include "testing/scoped_root.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"

namespace {

// Measures the cost of turning sender addresses into display text, first with empty caches and
// then with filled ones. main starts a test server and a provider process, and Seed fills the
// directory and the two global lists that the benchmarks read. The cold benchmark also counts the
// read requests that reach the server, through g_server. The lists and g_server must therefore be
// set before the benchmarks run, and the server must outlive them.
constexpr const char* kServer = "TESTSRV";
constexpr int kKnown = 200, kDistinct = 300, kRows = 1000, kCalls = 100000;

std::vector<std::string> g_addresses;  // the distinct addresses
std::vector<directory::JRNREC> g_rows;  // the list rows
testing_server::MessagingServer* g_server = nullptr;

std::string Address(int i) { return "ZVK:SMTP/user" + std::to_string(i) + "@example.org"; }

// Puts two records per known user into the directory, 400 in all, then builds g_addresses before
// g_rows, because the rows pick their originators from it. Addresses 200 to 299 get no record.
void Seed(testing_server::DirectoryService& directory) {
  for (int i = 0; i < kKnown; ++i) {
    for (auto [key, value] : {std::pair<const char*, std::string>{"NAME", "User " + std::to_string(i)},
                              {"SMTP", "USER" + std::to_string(i) + "@EXAMPLE.ORG"}}) {
      T_CORREL r;
      std::snprintf(r.domain, sizeof r.domain, "%s", kServer);
      std::snprintf(r.classname, sizeof r.classname, "USER");
      // Both records of a user carry the same classvalue, which ties the name to the address: user
      // 7 has U007 in its NAME and its SMTP record.
      std::snprintf(r.classvalue, sizeof r.classvalue, "U%03d", i);
      std::snprintf(r.keyname, sizeof r.keyname, "%s", key);
      std::snprintf(r.keyvalue, sizeof r.keyvalue, "%s", value.c_str());
      directory.Put(r);
    }
  }
  for (int i = 0; i < kDistinct; ++i) g_addresses.push_back(Address(i));
  // The fixed seed repeats the same draws on every run, so results stay comparable.
  std::mt19937 random(5);
  for (int i = 0; i < kRows; ++i) {
    directory::JRNREC r;
    r.set_kind(directory::kKindInbox);
    r.set_u32(directory::jrn::kMid, i + 1);
    // The first 300 rows take each address once, so none is missing from the list; the other 700
    // draw at random and produce the repeats.
    r.set_text(directory::jrn::kOriginator, 64, g_addresses[i < kDistinct ? i : random() % kDistinct]);
    g_rows.push_back(r);
  }
  std::shuffle(g_rows.begin(), g_rows.end(), random);
}

// Counts over everything the server has received so far, so a caller needs the difference of two
// calls to get the reads of one stretch.
std::size_t DirectoryReads() {
  std::size_t n = 0;
  for (const auto& r : g_server->ReceivedMessages()) n += r.message.request_type() == SMI_DBA_READ;
  return n;
}

// The first column of a cold list: every row's originator formatted once.
void BM_ColdList(benchmark::State& state) {
  std::size_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied in every iteration, with the clock stopped; otherwise only the first pass would be
    // cold.
    directory::RemoveCaches(false);
    const std::size_t before = DirectoryReads();
    state.ResumeTiming();
    for (const directory::JRNREC& r : g_rows) benchmark::DoNotOptimize(directory::FormatJournalField(0, r).text);
    state.PauseTiming();
    // Overwritten each time, so the counters show the last iteration alone.
    requests = DirectoryReads() - before;
    state.ResumeTiming();
  }
  state.counters["rows"] = kRows;
  state.counters["distinct"] = kDistinct;
  state.counters["requests"] = static_cast<double>(requests);
  // 300 requests would give 1.0, one for each address; one request per row would give about 3.33.
  state.counters["requests_per_distinct"] = static_cast<double>(requests) / kDistinct;
}
// Wall time is used because waiting for the provider and server costs this thread no CPU time.
BENCHMARK(BM_ColdList)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Formats every row once, which touches all 300 addresses, so first-time work falls before the
// timed loops whichever benchmarks are selected.
void Warm() {
  for (const directory::JRNREC& r : g_rows) directory::FormatJournalField(0, r);
}

void BM_WarmSolveAddressOrName(benchmark::State& state) {
  Warm();
  std::string id;
  bool p = false, g = false, l = false;
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i)
      benchmark::DoNotOptimize(directory::SolveAddressOrName(g_addresses[i % kDistinct].c_str(), id, p, g, l));
  // The reported time covers all 100,000 calls of an iteration: 1 ms means 10 ns a call.
  state.counters["calls"] = kCalls;
}
BENCHMARK(BM_WarmSolveAddressOrName)->Unit(benchmark::kMillisecond);

void BM_WarmFormatJournalField(benchmark::State& state) {
  Warm();
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(directory::FormatJournalField(0, g_rows[i % kRows]).text);
  state.counters["calls"] = kCalls;
}
BENCHMARK(BM_WarmFormatJournalField)->Unit(benchmark::kMillisecond);

// The floor: the same keys in a plain map of the same answers.
void BM_UnorderedMapLookups(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  for (const std::string& a : g_addresses) map[a] = a.substr(9);
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) {
      const auto it = map.find(g_addresses[i % kDistinct]);
      // The conditional yields a new string, so the time includes copying the answer as well as
      // finding it.
      benchmark::DoNotOptimize(it == map.end() ? std::string() : it->second);
    }
  state.counters["calls"] = kCalls;
}
BENCHMARK(BM_UnorderedMapLookups)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testing_support::ScopedRoot root;
  const bench::RootGuard guard(root.path());
  testing_server::MessagingServer server;
  testing_server::DirectoryService directory;
  g_server = &server;
  Seed(directory);
  directory.Serve(server);
  const std::uint16_t port = server.Start();
  std::unique_ptr<e2e::Child> provider = e2e::StartProvider(TPX_PROGRAM, port, (root.path() / "logs").string());
  if (!provider) {
    std::fprintf(stderr, "bench_directory_solving: Tpx did not start\n");
    return 1;
  }
  int rc = 0;
  directory::SessionState session;
  session.SetNames(kServer, "ALICE", "PRIV");
  // Declared after the session it points to, so it is destroyed first.
  directory::ScopedSession installed(&session);
  if (!tpx::startup("DirectoryBench", nullptr) || !tpx::attach(kServer)) {
    std::fprintf(stderr, "bench_directory_solving: no session: %d\n", static_cast<int>(tpx::last_error()));
    rc = 1;
  } else {
    tpx::set_user_address(kServer, "ALICE");
    DBA_Exit();
    DBA_Init(kServer, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  DBA_Exit();
  // Startup may have succeeded even though attach failed, so the state decides here, not rc.
  if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
  // The client side is closed before the provider stops, and the server goes last because the
  // provider was started on its port.
  e2e::StopProvider(TPX_PROGRAM, provider, rc != 0);
  server.Stop();
  return rc;
}
