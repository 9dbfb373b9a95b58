// Registry reads and writes through the SQLite hive: the paths settings take at start-up,
// beside the same work done with SQLite directly (prepared statements, WAL, one transaction per
// call, as the hive does it).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "temp_root.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

// Opens the key once and keeps the handle for all callers. The statics initialise in order, root
// before key, and root.AsSystemRoot() runs ahead of the first registry call, so the order of these
// lines matters.
HKEY BenchKey() {
  static const bench::TempRoot root;
  static HKEY key = [] {
    root.AsSystemRoot();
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
    // Asks in lower case for the value stored as LogFilter, so the lookup has to match names
    // without regard to case.
    benchmark::DoNotOptimize(RegQueryValueExW(k, u"logfilter", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
  }
}
BENCHMARK(BM_QueryDword);

void BM_OpenQueryClose(benchmark::State& state) {
  // Called for its effect alone: the key and its LogFilter value must exist before the loop opens
  // them by path.
  BenchKey();
  for (auto _ : state) {
    win32::ScopedHKey k;
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vantorel AG\\Bench", 0, KEY_READ, k.receive());
    DWORD v = 0, size = 4;
    RegQueryValueExW(k.get(), u"LogFilter", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
  }
}
BENCHMARK(BM_OpenQueryClose);

void BM_SetDword(benchmark::State& state) {
  HKEY k = BenchKey();
  DWORD v = 0;
  for (auto _ : state) {
    // Changes the number every round, so no write repeats the value already stored.
    ++v;
    benchmark::DoNotOptimize(RegSetValueExW(k, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4));
  }
}
BENCHMARK(BM_SetDword);

// Sets cycling over 10,000 value names of one key.
std::u16string BenchName(int i) {
  std::string n = "Value" + std::to_string(i % 10000);
  return std::u16string(n.begin(), n.end());
}

// The names are built ahead of the loop to keep string work out of the timing. Since v is raised
// first, round 1 writes Value1 and round 10,000 writes Value0; from then on the rounds overwrite
// values instead of adding them.
void BM_SetDword10k(benchmark::State& state) {
  HKEY k = BenchKey();
  DWORD v = 0;
  std::vector<std::u16string> names;
  for (int i = 0; i < 10000; ++i) names.push_back(BenchName(i));
  for (auto _ : state) {
    ++v;
    benchmark::DoNotOptimize(RegSetValueExW(k, names[v % 10000].c_str(), 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&v), 4));
  }
}
BENCHMARK(BM_SetDword10k);

// The peer: one table of values keyed by (key, name), the same pragmas, statements prepared once.
class SqlitePeer {
 public:
  SqlitePeer() {
    // Must come before VELDRA_ROOT is read: a std::string can't be built from a null getenv
    // result.
    BenchKey();
    const std::string file = std::string(std::getenv("VELDRA_ROOT")) + "/peer.db";
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                      "CREATE TABLE IF NOT EXISTS v(key INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,"
                      " data BLOB NOT NULL, PRIMARY KEY(key, name))",
                 nullptr, nullptr, nullptr);
    // Prepared after the CREATE TABLE above, because SQLite compiles a statement against the
    // tables that exist.
    Prepare("BEGIN IMMEDIATE", &begin_);
    Prepare("COMMIT", &commit_);
    Prepare("INSERT OR REPLACE INTO v(key, name, type, data) VALUES(7, ?, 4, ?)", &set_);
    Prepare("SELECT type, data FROM v WHERE key = 7 AND name = ?", &get_);
    Prepare("BEGIN", &begin_read_);
  }
  // SQLITE_STATIC keeps only a pointer to the name, so the string must outlive the step; each call
  // binds afresh before stepping.
  void Set(const std::string& name, DWORD value) {
    Run(begin_);
    sqlite3_bind_text(set_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(set_, 2, &value, 4, SQLITE_TRANSIENT);
    Run(set_);
    Run(commit_);
  }
  // Returns 0 when the name is missing or its data isn't 4 bytes long. Names compare byte for byte
  // here, so "logfilter" would not find "LogFilter".
  DWORD Get(const std::string& name) {
    Run(begin_read_);
    sqlite3_bind_text(get_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    DWORD v = 0;
    if (sqlite3_step(get_) == SQLITE_ROW && sqlite3_column_bytes(get_, 1) == 4)
      std::memcpy(&v, sqlite3_column_blob(get_, 1), 4);
    // Reset only after the memcpy, as it invalidates the blob pointer, and before COMMIT, as an
    // unfinished SELECT would hold the read transaction open.
    sqlite3_reset(get_);
    Run(commit_);
    return v;
  }

 private:
  void Prepare(const char* sql, sqlite3_stmt** s) { sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, s, nullptr); }
  // One step completes these statements, since none returns rows; the reset readies them for the
  // next call.
  static void Run(sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt *begin_ = nullptr, *begin_read_ = nullptr, *commit_ = nullptr, *set_ = nullptr, *get_ = nullptr;
};

SqlitePeer& Peer() {
  static SqlitePeer peer;
  return peer;
}

void BM_PeerSqliteSet10k(benchmark::State& state) {
  SqlitePeer& peer = Peer();
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("Value" + std::to_string(i));
  DWORD v = 0;
  for (auto _ : state) {
    ++v;
    peer.Set(names[v % 10000], v);
  }
}
BENCHMARK(BM_PeerSqliteSet10k);

void BM_PeerSqliteQuery(benchmark::State& state) {
  SqlitePeer& peer = Peer();
  // Stores the row first, so that the timed Get calls find it and copy out 31.
  peer.Set("LogFilter", 31);
  for (auto _ : state) benchmark::DoNotOptimize(peer.Get("LogFilter"));
}
BENCHMARK(BM_PeerSqliteQuery);

}  // namespace

BENCHMARK_MAIN();
