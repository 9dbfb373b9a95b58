// The name search behind the addressing line.
//
// PrefixSearchTpx / SubstringSearchTpx: one keystroke's background search (two characters: prefix
// lookups in four case variants; four characters: the full walk) through the real Tpx against the
// test server's directory holding 10k or 100k generated users; the counters give the directory
// requests per search and the time the search would take at 0.2 ms per request.
// Filter / SqliteLike: the local filtering of the proposals between searches beside SQLite's
// LIKE 'frag%' / LIKE '%frag%' over the same names in an in-memory table; the "ratio" row is
// filter time / SQLite time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_addressing/dba_directory.h"
#include "client_addressing/name_search.h"
#include "dba/directory.h"
#include "e2e/provider_env.h"
#include "testing_server/directory_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"

namespace {

namespace ad = veldra::addressing;

std::unique_ptr<testing_server::MessagingServer> g_server;
std::unique_ptr<testing_server::DirectoryService> g_directory;
std::unique_ptr<e2e::Child> g_provider;
std::atomic<std::uint64_t> g_reads{0};
std::vector<std::string> g_names100k;  // display names of the 100k fixture

const char* DomainOf(int users) { return users == 10000 ? "correl10k" : "correl100k"; }

bool StartWorld() {
  std::string root = (std::filesystem::temp_directory_path() / "veldra-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return false;
  setenv("VELDRA_ROOT", root.c_str(), 1);
  g_server = std::make_unique<testing_server::MessagingServer>();
  g_directory = std::make_unique<testing_server::DirectoryService>();
  for (int users : {10000, 100000}) {
    testing_server::DirectoryFixtureOptions options;
    options.sharedDomain = DomainOf(users);
    options.users = users;
    options.privateContacts = 0;
    auto fixture = testing_server::GenerateDirectoryFixture(*g_directory, options);
    if (users == 100000)
      for (auto& u : fixture.users) g_names100k.push_back(u.name);
  }
  g_directory->Serve(*g_server);
  auto read = g_server->GetRequestHandler(SMI_DBA_READ);
  g_server->SetRequestHandler(SMI_DBA_READ, [read](const testing_server::Exchange& ex) {
    ++g_reads;
    read(ex);
  });
  const std::uint16_t port = g_server->Start();
  g_provider = e2e::StartProvider(TPX_PROGRAM, port, root + "/logs");
  if (!g_provider) return false;
  if (!tpx::startup("BenchAddressing", nullptr) || !tpx::attach("TESTSRV")) return false;
  tpx::set_user_address("TESTSRV", "ALICE");
  DBA_Exit();
  return DBA_Init("TESTSRV", 1);
}

void StopWorld() {
  DBA_Exit();
  tpx::clear_user_address();
  tpx::cleanup();
  e2e::StopProvider(TPX_PROGRAM, g_provider, false);
  g_server->Stop();
}

void SearchThroughTpx(benchmark::State& state, const char* fragment) {
  const int users = static_cast<int>(state.range(0));
  ad::DbaDirectoryConfig config;
  config.sharedDomain = DomainOf(users);
  ad::DbaDirectory directory(config);
  std::uint64_t reads = 0, hits = 0, searches = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_reads.load();
    ad::SearchResults results;
    results.fragment = fragment;
    ad::RunNameSearch(directory, "TENANT1", results);
    reads += g_reads.load() - before;
    hits += results.hits.size();
    ++searches;
  }
  state.counters["requests"] = static_cast<double>(reads) / static_cast<double>(searches);
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(searches);
  state.counters["ms_at_0.2ms_per_request"] = 0.2 * static_cast<double>(reads) / static_cast<double>(searches);
}

void BM_PrefixSearchTpx(benchmark::State& state) { SearchThroughTpx(state, "Kr"); }
BENCHMARK(BM_PrefixSearchTpx)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SubstringSearchTpx(benchmark::State& state) { SearchThroughTpx(state, "rger"); }
BENCHMARK(BM_SubstringSearchTpx)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

std::vector<std::string> NamesOf(int users) {
  return std::vector<std::string>(g_names100k.begin(), g_names100k.begin() + users);
}

const char* FragmentOf(int kind) { return kind == 0 ? "sc" : "mitt"; }

void BM_Filter(benchmark::State& state) {
  const auto names = NamesOf(static_cast<int>(state.range(0)));
  const char* fragment = FragmentOf(static_cast<int>(state.range(1)));
  std::size_t shown = 0;
  for (auto _ : state) {
    auto map = ad::FilterProposals(names, fragment);
    shown = map.size();
    benchmark::DoNotOptimize(map.data());
  }
  state.counters["rows"] = static_cast<double>(shown);
}
BENCHMARK(BM_Filter)->ArgsProduct({{10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SqliteLike(benchmark::State& state) {
  const auto names = NamesOf(static_cast<int>(state.range(0)));
  const std::string fragment = FragmentOf(static_cast<int>(state.range(1)));
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE names(name TEXT)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO names VALUES(?)", -1, &insert, nullptr);
  for (const auto& n : names) {
    sqlite3_bind_text(insert, 1, n.c_str(), static_cast<int>(n.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const std::string pattern = state.range(1) == 0 ? fragment + "%" : "%" + fragment + "%";
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM names WHERE name LIKE ?", -1, &query, nullptr);
  std::size_t shown = 0;
  for (auto _ : state) {
    sqlite3_bind_text(query, 1, pattern.c_str(), -1, SQLITE_STATIC);
    std::vector<sqlite3_int64> rows;
    while (sqlite3_step(query) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(query, 0));
    sqlite3_reset(query);
    shown = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  state.counters["rows"] = static_cast<double>(shown);
}
BENCHMARK(BM_SqliteLike)->ArgsProduct({{10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!StartWorld()) {
    std::fprintf(stderr, "bench_addressing: cannot set up Tpx and the test server\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopWorld();
  return 0;
}
