// Applying journal records to the provider's local store from transfer files, against a plain
// SQLite bulk insert of the same rows (record and index keys, same unique indexes) in one
// transaction through the sqlite3 library. Both write the same kind of file: write-ahead log,
// normal synchronisation, the same page cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "serviceprovider/local_store.h"
#include "temp_root.h"
#include "tpxclient/smi.h"
#include "tpxclient/wire.h"

namespace {

namespace fs = std::filesystem;
namespace bw = tpx::wire;

// Must stay a multiple of kPerFile, since each transfer file is written full: 100000 / 50 gives
// 2000 files. With a remainder the last file would run past kRecords and the total check would
// fail.
constexpr std::uint32_t kRecords = 100000;
constexpr std::uint32_t kPerFile = 50;  // a journal synchronisation page
// A multiple of 4, because the fill in JournalRecord copies four bytes a step (506 steps). It must
// also reach past the last index segment, which ends at 1616 + 4 = 1620, and fit the 16-bit length
// in the record head.
constexpr std::size_t kLen = 2024;

std::string BenchDir() {
  // Function-local static: the directory is made on the first call and shared by both benchmarks
  // until the process ends.
  static const bench::TempRoot root("veldra-bench-store");
  return root.path();
}

// The bytes depend on i alone, so both benchmarks store identical rows. The odd multiplier gives
// each i its own seed; i starts at 1 because a zero seed would stay zero through the shifts.
std::vector<std::uint8_t> JournalRecord(std::uint32_t i) {
  std::vector<std::uint8_t> r(kLen);
  std::uint32_t x = i * 2654435761u;
  for (std::size_t k = 0; k < kLen; k += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    std::memcpy(r.data() + k, &x, 4);
  }
  static const char* names[] = {"ZVK:SYS/ALICE", "ZVK:SYS/BOB", "ZVK:SYS/CAROL", "ZVK:SYS/DAVE"};
  // The fields go in after the random fill, which would otherwise overwrite them. Mid and update
  // id both equal i, and every index key holds one of them, so no row breaks a unique index.
  bw::PutU32(r.data(), i);          // mid
  bw::PutU32(r.data() + 4, i);      // update id
  bw::PutU16(r.data() + 8, 0);      // flags
  // The three names step at different rates, so 64 successive records run through all
  // combinations. Record 27 takes DAVE (27 % 4 = 3), CAROL (6 % 4 = 2) and BOB (27 / 16 = 1).
  bw::PutFieldText(r.data() + 36, 64, names[i % 4]);
  bw::PutFieldText(r.data() + 100, 64, names[(i / 4) % 4]);
  bw::PutFieldText(r.data() + 228, 64, names[(i / 16) % 4]);
  return r;
}

// The transfer files of all records: 12-byte header, then per record head and record.
std::vector<std::string> WriteTransferFiles() {
  std::vector<std::string> files;
  const std::string dir = BenchDir() + "/in";
  fs::create_directories(dir);
  for (std::uint32_t first = 1; first <= kRecords; first += kPerFile) {
    const std::string path = dir + "/t" + std::to_string(first);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::uint8_t head[12] = {};
    bw::PutU16(head, 0x1002);
    bw::PutU16(head + 2, 1);
    bw::PutU16(head + 4, static_cast<std::uint16_t>(kPerFile));
    std::fwrite(head, 1, sizeof head, f);
    for (std::uint32_t i = first; i < first + kPerFile; ++i) {
      std::uint8_t rh[8] = {};
      bw::PutU16(rh, 0x1003);
      bw::PutU16(rh + 2, 1);
      bw::PutU16(rh + 4, static_cast<std::uint16_t>(kLen));
      std::fwrite(rh, 1, sizeof rh, f);
      const auto r = JournalRecord(i);
      std::fwrite(r.data(), 1, r.size(), f);
    }
    // Closing flushes the buffered data, so that the later fs::file_size sees the whole file: 12 +
    // 50 * (8 + 2024) = 101612 bytes.
    std::fclose(f);
    files.push_back(path);
  }
  return files;
}

void BM_ApplyTransferFiles(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = BenchDir() + "/store";
    // Every iteration starts from an empty directory; records left by the one before would change
    // the work measured.
    fs::remove_all(db);
    fs::create_directories(db);
    const std::vector<std::string> files = WriteTransferFiles();
    sp::LocalStore store;
    store.storage().Init(db);
    if (!store.open_database()) state.SkipWithError("store not opened");
    state.ResumeTiming();
    std::uint32_t total = 0;
    // As the DB thread applies a synchronisation series: one batch, committed at its end.
    store.begin_batch();
    for (const std::string& path : files) {
      sp::CSmiHdr answer;
      answer.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_FILE, path.c_str(),
                                                     static_cast<std::uint32_t>(fs::file_size(path))));
      std::uint32_t count = 0;
      store.read_in(0, answer, count);
      total += count;
    }
    // Inside the timing, so the cost of ending the batch counts just as COMMIT does on the SQLite
    // side.
    store.end_batch();
    state.PauseTiming();
    if (total != kRecords) state.SkipWithError("records missing");
    store.close_database();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}

// The indexes of the journal: (offset, length, integer) per segment.
struct BenchSeg {
  // Offset and length are bytes within the record; integer marks segments whose bytes are reversed
  // when the key is built.
  std::uint32_t offset, length;
  bool integer;
};
const std::vector<std::vector<BenchSeg>>& JournalKeys() {
  const BenchSeg srv{10, 2, true}, mid{0, 4, true}, upd{4, 4, true}, org{36, 64, false}, orga{100, 64, false},
      rec{228, 64, false}, suc{758, 2, true}, tim{764, 8, false}, st{1358, 2, true}, box{1616, 4, true};
  static const std::vector<std::vector<BenchSeg>> keys = {
      {srv, mid}, {srv, upd}, {org, upd}, {rec, upd}, {srv, suc, upd}, {srv, tim, upd},
      {rec, box, st, st, mid}, {rec, st, st, box, mid}, {rec, st, st, orga, box, mid}};
  return keys;
}

void BM_SqliteBulkInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = BenchDir() + "/plain.db";
    // The side files must go with the database: SQLite would otherwise find an old write-ahead log
    // beside a new file.
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path + s);
    std::vector<std::vector<std::uint8_t>> rows;
    rows.reserve(kRecords);
    // All rows are built before the clock starts, about 202 MB held in memory, so making them is
    // not measured. Building the keys is, as it happens in the insert loop.
    for (std::uint32_t i = 1; i <= kRecords; ++i) rows.push_back(JournalRecord(i));
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string schema = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32768; CREATE TABLE records(rid INTEGER PRIMARY KEY, data BLOB NOT NULL";
    for (std::size_t k = 0; k < JournalKeys().size(); ++k) schema += ", k" + std::to_string(k) + " BLOB NOT NULL";
    schema += ");";
    for (std::size_t k = 0; k < JournalKeys().size(); ++k)
      schema += "CREATE UNIQUE INDEX x" + std::to_string(k) + " ON records(k" + std::to_string(k) + ");";
    sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
    std::string insert = "INSERT INTO records(data";
    for (std::size_t k = 0; k < JournalKeys().size(); ++k) insert += ", k" + std::to_string(k);
    insert += ") VALUES(?1";
    // Parameter 1 is the record, so key k binds to k + 2: k0 to ?2, up to k8 to ?10.
    for (std::size_t k = 0; k < JournalKeys().size(); ++k) insert += ", ?" + std::to_string(k + 2);
    insert += ")";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so these buffers must live and
    // stay unchanged until the row's step is done. Reusing them also keeps their capacity from row
    // to row.
    std::vector<std::vector<std::uint8_t>> keys(JournalKeys().size());
    for (const auto& r : rows) {
      sqlite3_bind_blob(stmt, 1, r.data(), static_cast<int>(r.size()), SQLITE_STATIC);
      for (std::size_t k = 0; k < JournalKeys().size(); ++k) {
        keys[k].clear();
        for (const BenchSeg& s : JournalKeys()[k]) {
          const auto at = keys[k].size();
          keys[k].insert(keys[k].end(), r.begin() + s.offset, r.begin() + s.offset + s.length);
          // SQLite compares blobs byte by byte from the front. An integer stored low byte first
          // must be turned round to sort by value: 258 as 02 01 00 00 becomes 00 00 01 02.
          if (s.integer) std::reverse(keys[k].begin() + at, keys[k].end());
        }
        sqlite3_bind_blob(stmt, static_cast<int>(k + 2), keys[k].data(), static_cast<int>(keys[k].size()), SQLITE_STATIC);
      }
      if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Finalize comes first, as sqlite3_close refuses to close a connection that still has a
    // statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
}

BENCHMARK(BM_ApplyTransferFiles)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SqliteBulkInsert)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
