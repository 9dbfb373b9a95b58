// The name search behind the addressing line.
//
// PrefixSearchTpx / SubstringSearchTpx: one keystroke's background search (two characters: prefix
// lookups in four case variants; four characters: the full walk) through the real Tpx against the
// test server's directory holding 10k or 100k generated users; the counters give the directory
// requests and the wall time of the first search (the session's tenants read) and of the later
// ones, and the time the search would take at 0.2 ms per request.
// Filter / SqliteLike: the local filtering of the proposals between searches beside SQLite's
// LIKE 'frag%' / LIKE '%frag%' over the same names in an in-memory table; the "ratio" row is
// filter time / SQLite time.
// Keystroke: keys typed into the addressing control (100 recent recipients, the background search
// through Tpx as above), each timed from its injection until the control's thread has handled
// every message it caused; p50 and p99 in milliseconds.
// KeyToListPrefix / KeyToListSubstring: the key that starts a background search in the control
// until list 1 shows the search's rows, with the directory requests it cost.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_addressing/dba_directory.h"
#include "client_addressing/name_search.h"
#include "client_addressing_ui/addressing_ctrl.h"
#include "dba/directory.h"
#include "dba/record_pages.h"
#include "e2e/provider_env.h"
#include "testing_server/directory_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "win32/input.h"
#include "temp_root.h"

namespace {

namespace ad = veldra::addressing;

std::unique_ptr<testing_server::MessagingServer> g_server;
std::unique_ptr<testing_server::DirectoryService> g_directory;
std::unique_ptr<e2e::Child> g_provider;
std::unique_ptr<bench::TempRoot> g_root;
std::atomic<std::uint64_t> g_reads{0};
std::vector<std::string> g_names100k;  // display names of the 100k fixture
std::vector<std::string> g_names10k;   // display names of the 10k fixture

const char* DomainOf(int users) { return users == 10000 ? "correl10k" : "correl100k"; }

bool StartWorld() {
  g_root = std::make_unique<bench::TempRoot>();
  const std::string root = g_root->AsSystemRoot().path();
  g_server = std::make_unique<testing_server::MessagingServer>();
  g_directory = std::make_unique<testing_server::DirectoryService>();
  for (int users : {10000, 100000}) {
    testing_server::DirectoryFixtureOptions options;
    options.sharedDomain = DomainOf(users);
    options.users = users;
    options.privateContacts = 0;
    auto fixture = testing_server::GenerateDirectoryFixture(*g_directory, options);
    for (auto& u : fixture.users) (users == 100000 ? g_names100k : g_names10k).push_back(u.name);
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
  g_root.reset();
}

// Request counts and wall times of the first (cold: the directory object's tenant cache empty)
// and the later iterations of a benchmark.
struct RequestCounts {
  std::uint64_t first = 0, later = 0, laterRuns = 0;
  double firstMs = 0, laterMs = 0;
  bool any = false;
  void Add(std::uint64_t requests, double ms) {
    if (!any) {
      any = true;
      first = requests;
      firstMs = ms;
    } else {
      later += requests;
      laterMs += ms;
      ++laterRuns;
    }
  }
  void Report(benchmark::State& state) const {
    state.counters["requests_first"] = static_cast<double>(first);
    state.counters["ms_at_0.2ms_first"] = 0.2 * static_cast<double>(first);
    state.counters["ms_first"] = firstMs;
    if (laterRuns == 0) return;
    const double mean = static_cast<double>(later) / static_cast<double>(laterRuns);
    state.counters["requests_later"] = mean;
    state.counters["ms_at_0.2ms_later"] = 0.2 * mean;
    state.counters["ms_later"] = laterMs / static_cast<double>(laterRuns);
  }
};

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The directory of the search; VELDRA_BENCH_PAGE sets the records per page of its paged reads
// (to compare page sizes in one run).
ad::DbaDirectoryConfig BenchConfig(int users) {
  ad::DbaDirectoryConfig config;
  config.sharedDomain = DomainOf(users);
  if (const char* page = std::getenv("VELDRA_BENCH_PAGE")) config.pageRecords = static_cast<std::uint16_t>(std::atoi(page));
  return config;
}

void SearchThroughTpx(benchmark::State& state, const char* fragment) {
  const int users = static_cast<int>(state.range(0));
  ad::DbaDirectoryConfig config = BenchConfig(users);
  ad::DbaDirectory directory(config);
  RequestCounts counts;
  std::uint64_t hits = 0, searches = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_reads.load();
    const auto start = std::chrono::steady_clock::now();
    ad::SearchResults results;
    results.fragment = fragment;
    ad::RunNameSearch(directory, "TENANT1", results);
    counts.Add(g_reads.load() - before, MillisecondsSince(start));
    hits += results.hits.size();
    ++searches;
  }
  counts.Report(state);
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(searches);
}

void BM_PrefixSearchTpx(benchmark::State& state) { SearchThroughTpx(state, "Kr"); }
BENCHMARK(BM_PrefixSearchTpx)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SubstringSearchTpx(benchmark::State& state) { SearchThroughTpx(state, "mith"); }
BENCHMARK(BM_SubstringSearchTpx)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One directory read through Tpx: 0 records per request = one record answered in memory (a
// cursor step), else a page of that many records through a result file.
void BM_DirectoryReadTpx(benchmark::State& state) {
  const auto records = static_cast<std::uint16_t>(state.range(0));
  std::uint16_t match = 0;
  const auto key = dba::KeyNameRangeKey(dba::kIndexKeyObject, DomainOf(100000), "USER", "NAME", nullptr, &match);
  std::vector<T_CORREL> page;
  T_CORREL one;
  for (auto _ : state) {
    const bool ok = records == 0 ? DBA_SeekRecord(dba::kIndexKeyObject, key.data(), static_cast<std::uint16_t>(key.size()),
                                                  match, &one, true, 1)
                                 : dba::ReadRecordPage(dba::kIndexKeyObject, key, match, 1, records, page);
    if (!ok) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_DirectoryReadTpx)->Arg(0)->Arg(8)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::string> NamesOf(int users) {
  return std::vector<std::string>(g_names100k.begin(), g_names100k.begin() + users);
}

const char* FragmentOf(int kind) { return kind == 0 ? "sc" : "mith"; }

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

// Handles what is queued for this thread, as the message loop of a window holding the control.
void PumpControl(CWnd& host) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (CWnd::WalkPreTranslateTree(host.m_hWnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The addressing control in a headless window, as an editor holds it: 100 recent recipients
// (names of the directory), the background search through Tpx.
class ControlUnderTest {
 public:
  ControlUnderTest(const std::shared_ptr<ad::DbaDirectory>& directory, const std::vector<std::string>& names) {
    host_.CreateEx(0, AfxRegisterWndClass(0), u"Recipients", WS_POPUP | WS_VISIBLE, 0, 0, 420, 60, nullptr, nullptr);
    ad::AddressingServices services;
    services.directory = directory.get();
    services.search = directory;
    services.tenant = "TENANT1";
    ctrl_ = std::make_unique<ad::CAddressingCtrl>(services);
    ctrl_->m_pOwner = &host_;
    for (int i = 0; i < 100; ++i)
      ctrl_->m_recentRecipients.push_back(names[static_cast<std::size_t>(i * 97) % names.size()]);
    ctrl_->Create(WS_VISIBLE | WS_BORDER, CRect(10, 10, 400, 34), &host_, 1001);
    ctrl_->SetFocus();
    // The control resolves its recent recipients on a thread of its own when it is created; the
    // keys are timed once that is done (the user has not typed within the first moment).
    ctrl_->WaitForRecentRecipients();
    PumpControl(host_);
  }
  ~ControlUnderTest() {
    ctrl_->DestroyWindow();  // stops the search still running
    host_.DestroyWindow();
  }
  ControlUnderTest(const ControlUnderTest&) = delete;
  ControlUnderTest& operator=(const ControlUnderTest&) = delete;

  void Key(int vk) {
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
    PumpControl(host_);
  }
  // Lets the running search end and the control handle its notice.
  void Settle() {
    ctrl_->WaitForSearch();
    PumpControl(host_);
  }
  ad::CAddressingCtrl& Ctrl() { return *ctrl_; }

 private:
  CWnd host_;
  std::unique_ptr<ad::CAddressingCtrl> ctrl_;
};

std::vector<int> KeysOf(std::string_view word) {
  std::vector<int> keys;
  for (char c : word)
    if (std::isalpha(static_cast<unsigned char>(c))) keys.push_back(std::toupper(static_cast<unsigned char>(c)));
  return keys;
}

// Keys timed from injection until the control's thread has handled every message they caused;
// the background search runs on, and a new fragment replaces it. `words` words of six letters
// (names of the directory and a few strangers), each typed and taken back with Backspace.
void BM_Keystroke(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  const auto& names = users == 10000 ? g_names10k : g_names100k;
  ad::DbaDirectoryConfig config = BenchConfig(users);
  auto directory = std::make_shared<ad::DbaDirectory>(config);
  ControlUnderTest control(directory, names);
  std::vector<std::string> words;
  for (int i = 0; i < 12; ++i) words.push_back(names[static_cast<std::size_t>(i * 811) % names.size()].substr(0, 6));
  for (const char* w : {"Krzysz", "zzqqxx", "Mitter"}) words.emplace_back(w);
  std::vector<double> latencies;
  const std::uint64_t before = g_reads.load();
  for (auto _ : state) {
    for (const auto& word : words) {
      std::vector<int> keys = KeysOf(word);
      const std::size_t typed = keys.size();
      keys.insert(keys.end(), typed, VK_BACK);
      for (int vk : keys) {
        const auto start = std::chrono::steady_clock::now();
        control.Key(vk);
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    }
  }
  state.counters["keys"] = static_cast<double>(latencies.size());
  state.counters["requests"] = static_cast<double>(g_reads.load() - before);
  state.counters["p50_ms"] = Percentile(latencies, 0.50);
  state.counters["p99_ms"] = Percentile(latencies, 0.99);
  state.counters["max_ms"] = Percentile(latencies, 1.0);
}
BENCHMARK(BM_Keystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// From the key that starts a background search until list 1 shows its rows: "Kr" (prefix
// lookups) or "Smit" (the full walk), the keys before it typed and their search settled first.
// One directory object for every iteration: the first is cold, the later ones find the tenants
// already read. Requests counted while the last key is handled.
void KeyToList(benchmark::State& state, std::string_view word) {
  const int users = static_cast<int>(state.range(0));
  const auto& names = users == 10000 ? g_names10k : g_names100k;
  ad::DbaDirectoryConfig config = BenchConfig(users);
  auto directory = std::make_shared<ad::DbaDirectory>(config);
  RequestCounts counts;
  int rows = 0;
  for (auto _ : state) {
    ControlUnderTest control(directory, names);
    const std::vector<int> keys = KeysOf(word);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) control.Key(keys[i]);
    control.Settle();
    const std::uint64_t before = g_reads.load();
    const auto start = std::chrono::steady_clock::now();
    control.Key(keys.back());
    control.Settle();
    const double ms = MillisecondsSince(start);
    state.SetIterationTime(ms / 1000.0);
    counts.Add(g_reads.load() - before, ms);
    auto* list = control.Ctrl().ProposalList();
    rows = list && control.Ctrl().ProposalListShown() ? list->GetReportCtrl().GetItemCount() : 0;
  }
  counts.Report(state);
  state.counters["rows"] = rows;
}

void BM_KeyToListPrefix(benchmark::State& state) { KeyToList(state, "Kr"); }
BENCHMARK(BM_KeyToListPrefix)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_KeyToListSubstring(benchmark::State& state) { KeyToList(state, "Smit"); }
BENCHMARK(BM_KeyToListSubstring)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
