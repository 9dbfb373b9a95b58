/*
 * Stores fixed-length records in an SQLite database and finds them through unique, sorted keys. A
 * record is one row of `records`: its bytes as a blob, plus a key column for each index, with the
 * key bytes arranged so that SQLite's byte-by-byte blob comparison gives the sort order. Create
 * makes an empty, closed file; Open checks the stored layout, the open mark and the indexes, then
 * sets the mark that Close clears again. Add, Find, Next and Previous leave a rowid in the shared
 * Impl, and ReadCurrent, RewriteCurrent and DeleteCurrent work on that row. When Open refuses a
 * file, Rebuild computes the keys and indexes afresh from the record blobs.
 */
#include "ctree/isam.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace ctree {

namespace {

// Column of an index's sort key and the name of its unique index. Both are made from the index
// number of the definition only; no outside text ever reaches the SQL.
std::string IsamKeyColumn(int number) { return "k" + std::to_string(number); }
std::string IsamIndexName(int number) { return "x" + std::to_string(number); }

// The file's layout as text: the record length and every index's segments.
std::string IsamLayoutText(const FileDefinition& d) {
  // For a 16-byte record with index 1 on an integer at 0 and index 2 on an integer at 4 and bytes
  // at 6, this gives "len=16;1:0,4i|;2:4,2i|6,10b|". Open compares the text as a whole, so any
  // change to its format makes existing files report kLayoutChanged until they are rebuilt.
  std::string text = "len=" + std::to_string(d.record_length);
  for (const IndexDefinition& index : d.indexes) {
    text += ";" + std::to_string(index.number) + ":";
    for (const KeySegment& s : index.segments)
      text += std::to_string(s.offset) + "," + std::to_string(s.length) + (s.integer ? "i" : "b") + "|";
  }
  return text;
}

// Record layout <-> sort form: integer segments are byte-reversed (the operation is its own
// inverse).
void IsamFlipIntegers(const IndexDefinition& index, std::uint8_t* key) {
  // SQLite compares blobs from the first byte on, so a little-endian integer has to be stored with
  // its high byte first. 256 is 00 01 00 00 in the record and would sort before 1 (01 00 00 00);
  // reversed they are 00 00 01 00 and 00 00 00 01. The resulting order is that of unsigned values.
  std::size_t at = 0;
  for (const KeySegment& s : index.segments) {
    if (s.integer) std::reverse(key + at, key + at + s.length);
    at += s.length;
  }
}

// Owns one prepared statement and finalizes it exactly once, which is why it can't be copied. An
// empty object is valid, because finalizing null does nothing.
class IsamStatement {
 public:
  IsamStatement() = default;
  IsamStatement(const IsamStatement&) = delete;
  IsamStatement& operator=(const IsamStatement&) = delete;
  ~IsamStatement() { sqlite3_finalize(stmt_); }
  int Prepare(sqlite3* db, const std::string& sql) {
    // A second Prepare replaces the first statement. If preparing fails, stmt_ stays null.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and reused many times.
    return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }
  void Finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  void Reset() {
    // sqlite3_reset keeps the bound values, so they are cleared separately. Callers bind local
    // buffers with SQLITE_STATIC, and after this call the statement no longer points at them.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The statements of one index.
struct IsamIndexStatements {
  IsamStatement find, next, previous;
};

}  // namespace

std::size_t IndexDefinition::key_length() const {
  std::size_t n = 0;
  for (const KeySegment& s : segments) n += s.length;
  return n;
}

struct IsamFile::Impl {
  // Null means closed; is_open() tests nothing else.
  sqlite3* db = nullptr;
  std::map<int, IsamIndexStatements> by_index;
  IsamStatement insert, rewrite, remove, read, count;
  // Zero is free to mean "none" because SQLite numbers the rows of a new table from 1.
  sqlite3_int64 current = 0;  // rowid of the current record, 0 for none
  bool in_transaction = false;

  ~Impl() { CloseDb(); }
  void CloseDb() {
    // Statements go before the connection: sqlite3_close_v2 keeps a connection alive until its
    // last statement is finalized, and with it the file would stay open.
    by_index.clear();
    for (IsamStatement* s : {&insert, &rewrite, &remove, &read, &count}) s->Finalize();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    current = 0;
    in_transaction = false;
  }
};

IsamFile::IsamFile(FileDefinition definition)
    : definition_(std::move(definition)), impl_(std::make_unique<Impl>()) {}

// Close, not just Impl's destructor, has to run here, since only Close clears the open mark.
// Without it, the next Open would report kNotClosedSafely.
IsamFile::~IsamFile() { Close(); }

bool IsamFile::is_open() const { return impl_->db != nullptr; }

std::size_t IsamFile::key_length(int index) const {
  for (const IndexDefinition& d : definition_.indexes)
    if (d.number == index) return d.key_length();
  return 0;
}

// Joins the segments in the order of the definition, which need not be their order in the record.
// The bytes stay in record layout, so a caller who wants to store or compare the key in SQL must
// still pass it through IsamFlipIntegers. An unknown index gives an empty key.
std::vector<std::uint8_t> IsamFile::RecordKey(int index, const std::uint8_t* record) const {
  for (const IndexDefinition& d : definition_.indexes) {
    if (d.number != index) continue;
    std::vector<std::uint8_t> key;
    key.reserve(d.key_length());
    for (const KeySegment& s : d.segments) key.insert(key.end(), record + s.offset, record + s.offset + s.length);
    return key;
  }
  return {};
}

namespace {

// Runs SQL without parameters (schema and transaction statements built from the definition).
int IsamExec(sqlite3* db, const std::string& sql, std::string& error) {
  // sqlite3_exec runs the statements one by one and stops at the first that fails. The message is
  // allocated by SQLite and must go back through sqlite3_free, which accepts null. `error` is
  // written only on failure.
  char* text = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &text);
  if (rc != SQLITE_OK) error = text ? text : sqlite3_errstr(rc);
  sqlite3_free(text);
  return rc;
}

int IsamOpenDb(const std::string& path, bool create, sqlite3*& db, std::string& error) {
  // Without the create flag a missing file is an error instead of a new empty database. NOMUTEX
  // drops SQLite's own locking of the connection, so two threads must not use one IsamFile at the
  // same time.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // Result codes now carry detail in their upper bits, so code that looks for a kind of error must
  // mask with 0xFF first.
  if (rc == SQLITE_OK) rc = sqlite3_extended_result_codes(db, 1);
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, 5000);
  // The write-ahead log keeps every committed change across a crash of the process; a commit
  // then needs no flush of its own.
  // A larger page cache keeps the indexes' upper levels in memory while records stream in.
  if (rc == SQLITE_OK)
    rc = IsamExec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32768", error);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. It holds the message and must
    // still be closed, and the caller gets null.
    if (error.empty()) error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    db = nullptr;
  }
  return rc;
}

// The meta value of `name`, or nullopt-like empty with `found` false.
int IsamReadMeta(sqlite3* db, const char* name, std::string& value, bool& found) {
  // A missing row is no error: the result is SQLITE_OK with `found` false. If the statement can't
  // be prepared, for instance because there is no meta table, `found` keeps the caller's value.
  IsamStatement s;
  int rc = s.Prepare(db, "SELECT value FROM meta WHERE name = ?1");
  if (rc != SQLITE_OK) return rc;
  sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_STATIC);
  rc = sqlite3_step(s.get());
  found = rc == SQLITE_ROW;
  if (found) {
    // The text belongs to the statement and dies with it, so it is copied into `value` before
    // returning.
    const unsigned char* text = sqlite3_column_text(s.get(), 0);
    value = text ? reinterpret_cast<const char*>(text) : "";
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int IsamWriteMeta(sqlite3* db, const char* name, const std::string& value) {
  IsamStatement s;
  // `name` is the primary key, so writing a name again replaces its value. Outside a transaction
  // the write commits at once; Create and Rebuild call this inside theirs.
  int rc = s.Prepare(db, "INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)");
  if (rc != SQLITE_OK) return rc;
  sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_STATIC);
  sqlite3_bind_text(s.get(), 2, value.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(s.get());
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string IsamTableSql(const FileDefinition& d, const char* table) {
  // An INTEGER PRIMARY KEY is the rowid itself, so VACUUM doesn't renumber the records.
  std::string sql = std::string("CREATE TABLE ") + table + "(rid INTEGER PRIMARY KEY, data BLOB NOT NULL";
  for (const IndexDefinition& index : d.indexes) sql += ", " + IsamKeyColumn(index.number) + " BLOB NOT NULL";
  return sql + ")";
}

// These unique indexes are what refuses duplicate keys; no other code looks for them. They are
// created on `records` by name, so Rebuild can run this only after its new table has taken that
// name.
std::string IsamIndexesSql(const FileDefinition& d) {
  std::string sql;
  for (const IndexDefinition& index : d.indexes)
    sql += "CREATE UNIQUE INDEX " + IsamIndexName(index.number) + " ON records(" + IsamKeyColumn(index.number) + ");";
  return sql;
}

void IsamRemoveFiles(const std::string& path) {
  // The side files go together with the database, because a leftover log must not meet a new file
  // of the same name. Errors, such as a file that isn't there, are ignored.
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

}  // namespace

int IsamFile::Create() {
  // An existing file is deleted with all its records, and the new one is left closed, so Open has
  // to follow.
  Close();
  IsamRemoveFiles(definition_.data_file);
  sqlite3* db = nullptr;
  last_error_.clear();
  if (IsamOpenDb(definition_.data_file, true, db, last_error_) != SQLITE_OK) return kEngineError;
  // Tables, indexes and meta rows are made in one transaction, so a failure on the way leaves no
  // partial schema. Closing the connection without COMMIT rolls it back.
  const std::string schema = "BEGIN;CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT);" +
                             IsamTableSql(definition_, "records") + ";" + IsamIndexesSql(definition_);
  int rc = IsamExec(db, schema, last_error_);
  if (rc == SQLITE_OK) rc = IsamWriteMeta(db, "layout", IsamLayoutText(definition_));
  if (rc == SQLITE_OK) rc = IsamWriteMeta(db, "open", "0");
  if (rc == SQLITE_OK) rc = IsamExec(db, "COMMIT", last_error_);
  if (rc != SQLITE_OK && last_error_.empty()) last_error_ = sqlite3_errmsg(db);
  sqlite3_close_v2(db);
  return rc == SQLITE_OK ? kNoError : kEngineError;
}

int IsamFile::Open() {
  if (is_open()) return kNoError;
  last_error_.clear();
  std::error_code ec;
  // Checked first so that a missing file gets its own code instead of a general engine error.
  if (!std::filesystem::is_regular_file(definition_.data_file, ec)) return kFileNotFound;
  sqlite3* db = nullptr;
  if (IsamOpenDb(definition_.data_file, false, db, last_error_) != SQLITE_OK) return kEngineError;
  const auto fail = [&](int code) {
    // The message lives in the connection, so it is fetched before closing.
    if (last_error_.empty()) last_error_ = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return code;
  };
  std::string layout, open;
  bool has_layout = false, has_open = false;
  if (IsamReadMeta(db, "layout", layout, has_layout) != SQLITE_OK || !has_layout ||
      IsamReadMeta(db, "open", open, has_open) != SQLITE_OK)
    return fail(kEngineError);
  // The layout is compared before the open mark, so a file with both problems reports
  // kLayoutChanged.
  if (layout != IsamLayoutText(definition_)) return fail(kLayoutChanged);
  if (has_open && open != "0") return fail(kNotClosedSafely);
  {
    IsamStatement s;
    if (s.Prepare(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?1") != SQLITE_OK)
      return fail(kEngineError);
    for (const IndexDefinition& index : definition_.indexes) {
      // A statement that has been stepped takes no new binding until it is reset.
      s.Reset();
      const std::string name = IsamIndexName(index.number);
      sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s.get()) != SQLITE_ROW) return fail(kEngineError);
      if (sqlite3_column_int(s.get(), 0) != 1) return fail(kIndexesMissing);
    }
  }
  // Set only after the checks above have passed. If the process dies before Close, the "1" stays
  // in the file and the next Open returns kNotClosedSafely.
  if (IsamWriteMeta(db, "open", "1") != SQLITE_OK) return fail(kEngineError);

  impl_->db = db;
  std::string columns;
  std::string values;
  // Parameter 1 is the record and the keys follow from 2, in the order of the definition. With
  // three indexes the keys are ?2 to ?4 and the rowid of the UPDATE is ?5. BindRecord counts the
  // same way, so both must change together.
  int n = 2;
  for (const IndexDefinition& index : definition_.indexes) {
    columns += ", " + IsamKeyColumn(index.number);
    values += ", ?" + std::to_string(n++);
  }
  std::string assign;
  n = 2;
  for (const IndexDefinition& index : definition_.indexes)
    assign += ", " + IsamKeyColumn(index.number) + " = ?" + std::to_string(n++);
  const std::string rid = "?" + std::to_string(n);
  // The chain stops at the first failure, so sqlite3_errmsg below still describes that statement.
  bool ok = impl_->insert.Prepare(db, "INSERT INTO records(data" + columns + ") VALUES(?1" + values + ")") == SQLITE_OK &&
            impl_->rewrite.Prepare(db, "UPDATE records SET data = ?1" + assign + " WHERE rid = " + rid) == SQLITE_OK &&
            impl_->remove.Prepare(db, "DELETE FROM records WHERE rid = ?1") == SQLITE_OK &&
            impl_->read.Prepare(db, "SELECT data FROM records WHERE rid = ?1") == SQLITE_OK &&
            impl_->count.Prepare(db, "SELECT count(*) FROM records") == SQLITE_OK;
  for (const IndexDefinition& index : definition_.indexes) {
    if (!ok) break;
    const std::string k = IsamKeyColumn(index.number);
    // The entry is created inside the map and prepared there, since statements can't be copied.
    IsamIndexStatements& s = impl_->by_index[index.number];
    // Next and previous compare with > and <, so the starting key need not exist in the file.
    // IsamStep relies on the column order rid, data, key.
    ok = s.find.Prepare(db, "SELECT rid, data FROM records WHERE " + k + " = ?1") == SQLITE_OK &&
         s.next.Prepare(db, "SELECT rid, data, " + k + " FROM records WHERE " + k + " > ?1 ORDER BY " + k + " LIMIT 1") == SQLITE_OK &&
         s.previous.Prepare(db, "SELECT rid, data, " + k + " FROM records WHERE " + k + " < ?1 ORDER BY " + k + " DESC LIMIT 1") == SQLITE_OK;
  }
  if (!ok) {
    last_error_ = sqlite3_errmsg(db);
    impl_->CloseDb();
    return kEngineError;
  }
  return kNoError;
}

int IsamFile::Close() {
  if (!is_open()) return kNoError;
  std::string ignored;
  // Closing discards uncommitted work. The rollback must come before the mark is written, or the
  // mark would belong to the open transaction and be lost with it.
  if (impl_->in_transaction) IsamExec(impl_->db, "ROLLBACK", ignored);
  int result = IsamWriteMeta(impl_->db, "open", "0") == SQLITE_OK ? kNoError : kEngineError;
  if (result != kNoError) last_error_ = sqlite3_errmsg(impl_->db);
  impl_->CloseDb();
  return result;
}

int IsamFile::Rebuild() {
  // Rebuild reads only the rowids and record blobs of the old table, never its key columns, and so
  // can serve a definition with other indexes. Everything up to COMMIT is one transaction: on any
  // failure the old table, indexes and layout text are still there.
  Close();
  last_error_.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(definition_.data_file, ec)) return kFileNotFound;
  sqlite3* db = nullptr;
  if (IsamOpenDb(definition_.data_file, false, db, last_error_) != SQLITE_OK) return kEngineError;
  int result = kEngineError;
  int rc = IsamExec(db, "BEGIN; DROP TABLE IF EXISTS records_new;" + IsamTableSql(definition_, "records_new"), last_error_);
  if (rc == SQLITE_OK) {
    // Both statements live in this block so that they are finalized before `records` is dropped;
    // SQLite refuses to drop a table that is still being read.
    IsamStatement read, write;
    std::string columns, values;
    // Here ?1 is the rowid and ?2 the record, so the keys start at 3, one later than in Open's
    // INSERT.
    int n = 3;
    for (const IndexDefinition& index : definition_.indexes) {
      columns += ", " + IsamKeyColumn(index.number);
      values += ", ?" + std::to_string(n++);
    }
    rc = read.Prepare(db, "SELECT rid, data FROM records ORDER BY rid");
    if (rc == SQLITE_OK)
      rc = write.Prepare(db, "INSERT INTO records_new(rid, data" + columns + ") VALUES(?1, ?2" + values + ")");
    while (rc == SQLITE_OK) {
      int step = sqlite3_step(read.get());
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) {
        rc = step;
        break;
      }
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(read.get(), 1));
      if (static_cast<std::uint32_t>(sqlite3_column_bytes(read.get(), 1)) != definition_.record_length || !data)
        continue;  // not a record of this file
      write.Reset();
      sqlite3_bind_int64(write.get(), 1, sqlite3_column_int64(read.get(), 0));
      sqlite3_bind_blob(write.get(), 2, data, static_cast<int>(definition_.record_length), SQLITE_TRANSIENT);
      n = 3;
      for (const IndexDefinition& index : definition_.indexes) {
        std::vector<std::uint8_t> key = RecordKey(index.number, data);
        IsamFlipIntegers(index, key.data());
        // SQLite takes its own copy, because `key` is gone at the end of this pass while the
        // statement is stepped only after the loop.
        sqlite3_bind_blob(write.get(), n++, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      }
      step = sqlite3_step(write.get());
      if (step != SQLITE_DONE) rc = step;
    }
  }
  // Dropping the table drops its indexes too, which frees their names for the new ones. Building
  // the indexes after the copy is also where duplicate keys come to light.
  if (rc == SQLITE_OK)
    rc = IsamExec(db, "DROP TABLE records; ALTER TABLE records_new RENAME TO records;", last_error_);
  if (rc == SQLITE_OK) {
    rc = IsamExec(db, IsamIndexesSql(definition_), last_error_);
    // The low byte is the basic code: a unique violation arrives as 2067, and 2067 & 0xFF is 19,
    // SQLITE_CONSTRAINT.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) result = kDuplicateKey;
  }
  if (rc == SQLITE_OK) rc = IsamWriteMeta(db, "layout", IsamLayoutText(definition_));
  if (rc == SQLITE_OK) rc = IsamWriteMeta(db, "open", "0");
  if (rc == SQLITE_OK) rc = IsamExec(db, "COMMIT", last_error_);
  if (rc == SQLITE_OK) {
    result = kNoError;
  } else {
    // Read before ROLLBACK, which would replace the connection's message.
    if (last_error_.empty()) last_error_ = sqlite3_errmsg(db);
    std::string ignored;
    IsamExec(db, "ROLLBACK", ignored);
  }
  sqlite3_close_v2(db);
  return result;
}

int IsamFile::Compact() {
  // Unlike Create and Rebuild, this doesn't close the file itself but refuses while it is open
  // here.
  if (is_open()) return kEngineError;
  last_error_.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(definition_.data_file, ec)) return kFileNotFound;
  sqlite3* db = nullptr;
  if (IsamOpenDb(definition_.data_file, false, db, last_error_) != SQLITE_OK) return kEngineError;
  const int rc = IsamExec(db, "VACUUM", last_error_);
  // With a write-ahead log the compacted pages first go to the log. The main file shrinks when the
  // log is written back, at the latest when the last connection closes.
  sqlite3_close_v2(db);
  return rc == SQLITE_OK ? kNoError : kEngineError;
}

namespace {

int IsamStepError(sqlite3* db, int rc, std::string& error) {
  error = sqlite3_errmsg(db);
  return (rc & 0xFF) == SQLITE_CONSTRAINT ? kDuplicateKey : kEngineError;
}

}  // namespace

int IsamFile::BindRecord(sqlite3_stmt* stmt, const std::uint8_t* record,
                         std::vector<std::vector<std::uint8_t>>& keys) const {
  // Nothing is copied: `record` and `keys` belong to the caller and must outlive the step. The
  // return value is the next free parameter number, 5 with three indexes, where RewriteCurrent
  // puts the rowid.
  sqlite3_bind_blob(stmt, 1, record, static_cast<int>(definition_.record_length), SQLITE_STATIC);
  int n = 2;
  keys.clear();
  keys.reserve(definition_.indexes.size());
  for (const IndexDefinition& index : definition_.indexes) {
    keys.push_back(RecordKey(index.number, record));
    IsamFlipIntegers(index, keys.back().data());
    sqlite3_bind_blob(stmt, n++, keys.back().data(), static_cast<int>(keys.back().size()), SQLITE_STATIC);
  }
  return n;
}

int IsamFile::Add(const std::uint8_t* record) {
  if (!is_open()) return kNotOpen;
  IsamStatement& s = impl_->insert;
  s.Reset();
  std::vector<std::vector<std::uint8_t>> keys;
  BindRecord(s.get(), record, keys);
  const int rc = sqlite3_step(s.get());
  s.Reset();
  // A refused insert undoes only itself. An open transaction goes on, and the current record stays
  // what it was.
  if (rc != SQLITE_DONE) return IsamStepError(impl_->db, rc, last_error_);
  impl_->current = sqlite3_last_insert_rowid(impl_->db);
  return kNoError;
}

int IsamFile::Find(int index, const std::uint8_t* key, std::uint8_t* record) {
  if (!is_open()) return kNotOpen;
  auto it = impl_->by_index.find(index);
  if (it == impl_->by_index.end()) return kBadIndex;
  const IndexDefinition* def = nullptr;
  // Open filled by_index from this same definition, so an index found there is found here too.
  for (const IndexDefinition& d : definition_.indexes)
    if (d.number == index) def = &d;
  // The caller's key is in record layout, as RecordKey returns it, and must hold key_length()
  // bytes. The copy is flipped so that the caller's buffer stays unchanged.
  std::vector<std::uint8_t> sort(key, key + def->key_length());
  IsamFlipIntegers(*def, sort.data());
  IsamStatement& s = it->second.find;
  s.Reset();
  sqlite3_bind_blob(s.get(), 1, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) {
    impl_->current = sqlite3_column_int64(s.get(), 0);
    // Column pointers are valid only until the statement is reset, so the copy comes first.
    std::memcpy(record, sqlite3_column_blob(s.get(), 1), definition_.record_length);
    s.Reset();
    return kNoError;
  }
  s.Reset();
  // A miss clears the caller's record but leaves the current record as it was.
  std::memset(record, 0, definition_.record_length);
  if (rc == SQLITE_DONE) return kKeyNotFound;
  return IsamStepError(impl_->db, rc, last_error_);
}

namespace {

// `key` is both start and result: the found key replaces it, so calling again with the same buffer
// walks the index. With 256 stored and 260 absent, a step back from 04 01 00 00 searches below 00
// 00 01 04, finds 00 00 01 00 and returns 00 01 00 00. At the end `key` is zeroed, while `record`
// and `current` are left alone.
int IsamStep(sqlite3* db, IsamStatement& s, const IndexDefinition& def, std::uint8_t* key, std::uint8_t* record,
             std::uint32_t record_length, sqlite3_int64& current, std::string& error) {
  std::vector<std::uint8_t> sort(key, key + def.key_length());
  IsamFlipIntegers(def, sort.data());
  s.Reset();
  sqlite3_bind_blob(s.get(), 1, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) {
    current = sqlite3_column_int64(s.get(), 0);
    std::memcpy(record, sqlite3_column_blob(s.get(), 1), record_length);
    std::memcpy(key, sqlite3_column_blob(s.get(), 2), def.key_length());
    IsamFlipIntegers(def, key);
    s.Reset();
    return kNoError;
  }
  s.Reset();
  std::memset(key, 0, def.key_length());
  if (rc == SQLITE_DONE) return kKeyNotFound;
  error = sqlite3_errmsg(db);
  return kEngineError;
}

}  // namespace

// The step starts from `key`, not from the current record, so a walk can go on after that record
// was deleted. Since the key is zeroed at the end, one more call starts over from the front.
int IsamFile::Next(int index, std::uint8_t* key, std::uint8_t* record) {
  if (!is_open()) return kNotOpen;
  auto it = impl_->by_index.find(index);
  if (it == impl_->by_index.end()) return kBadIndex;
  for (const IndexDefinition& d : definition_.indexes)
    if (d.number == index)
      return IsamStep(impl_->db, it->second.next, d, key, record, definition_.record_length, impl_->current, last_error_);
  return kBadIndex;
}

int IsamFile::Previous(int index, std::uint8_t* key, std::uint8_t* record) {
  if (!is_open()) return kNotOpen;
  auto it = impl_->by_index.find(index);
  if (it == impl_->by_index.end()) return kBadIndex;
  for (const IndexDefinition& d : definition_.indexes)
    if (d.number == index)
      return IsamStep(impl_->db, it->second.previous, d, key, record, definition_.record_length, impl_->current,
                      last_error_);
  return kBadIndex;
}

int IsamFile::ReadCurrent(std::uint8_t* record) {
  if (!is_open()) return kNotOpen;
  if (impl_->current == 0) return kNoCurrentRecord;
  IsamStatement& s = impl_->read;
  s.Reset();
  sqlite3_bind_int64(s.get(), 1, impl_->current);
  const int rc = sqlite3_step(s.get());
  // If the row no longer exists, `record` is left untouched and the result is kNoCurrentRecord.
  if (rc == SQLITE_ROW) std::memcpy(record, sqlite3_column_blob(s.get(), 0), definition_.record_length);
  s.Reset();
  if (rc == SQLITE_ROW) return kNoError;
  if (rc == SQLITE_DONE) return kNoCurrentRecord;
  return IsamStepError(impl_->db, rc, last_error_);
}

int IsamFile::RewriteCurrent(const std::uint8_t* record) {
  if (!is_open()) return kNotOpen;
  if (impl_->current == 0) return kNoCurrentRecord;
  IsamStatement& s = impl_->rewrite;
  s.Reset();
  std::vector<std::vector<std::uint8_t>> keys;
  // Record and key columns change in one UPDATE, so they can't drift apart. The rowid stays, and
  // the record remains current even when its keys change.
  const int n = BindRecord(s.get(), record, keys);
  sqlite3_bind_int64(s.get(), n, impl_->current);
  const int rc = sqlite3_step(s.get());
  s.Reset();
  if (rc != SQLITE_DONE) return IsamStepError(impl_->db, rc, last_error_);
  // An UPDATE that matches no row also ends with SQLITE_DONE; only the change count shows that the
  // row was gone.
  return sqlite3_changes(impl_->db) == 1 ? kNoError : kNoCurrentRecord;
}

int IsamFile::DeleteCurrent() {
  if (!is_open()) return kNotOpen;
  if (impl_->current == 0) return kNoCurrentRecord;
  IsamStatement& s = impl_->remove;
  s.Reset();
  sqlite3_bind_int64(s.get(), 1, impl_->current);
  const int rc = sqlite3_step(s.get());
  s.Reset();
  if (rc != SQLITE_DONE) return IsamStepError(impl_->db, rc, last_error_);
  const bool deleted = sqlite3_changes(impl_->db) == 1;
  // Cleared even when no row was deleted, so a second call returns kNoCurrentRecord without
  // touching the database.
  impl_->current = 0;
  return deleted ? kNoError : kNoCurrentRecord;
}

std::uint64_t IsamFile::Count() {
  if (!is_open()) return 0;
  IsamStatement& s = impl_->count;
  s.Reset();
  // SQLite keeps no row count, so this scans the table or an index and takes longer as the file
  // grows. Zero also stands for a closed file or a failed query.
  std::uint64_t n = sqlite3_step(s.get()) == SQLITE_ROW ? static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0)) : 0;
  s.Reset();
  return n;
}

int IsamFile::Begin() {
  if (!is_open()) return kNotOpen;
  // Begins don't nest: a second one joins the running transaction, and the first Commit or
  // Rollback ends it. Outside a transaction each change commits on its own.
  if (impl_->in_transaction) return kNoError;
  if (IsamExec(impl_->db, "BEGIN", last_error_) != SQLITE_OK) return kEngineError;
  impl_->in_transaction = true;
  return kNoError;
}

int IsamFile::Commit() {
  if (!is_open()) return kNotOpen;
  if (!impl_->in_transaction) return kNoError;
  // Cleared before the attempt, because the transaction is over whether or not COMMIT succeeds.
  impl_->in_transaction = false;
  if (IsamExec(impl_->db, "COMMIT", last_error_) == SQLITE_OK) return kNoError;
  // A commit that could not be written (disk full, file-size limit) leaves nothing half done: the
  // engine rolls most such failures back itself, and the rest here.
  std::string ignored;
  // Autocommit is off only while a transaction is still open, that is, when the engine hasn't
  // already rolled back.
  if (!sqlite3_get_autocommit(impl_->db)) IsamExec(impl_->db, "ROLLBACK", ignored);
  return kEngineError;
}

int IsamFile::Rollback() {
  if (!is_open()) return kNotOpen;
  if (!impl_->in_transaction) return kNoError;
  impl_->in_transaction = false;
  // The current row may have been added in this transaction, and its rowid could later go to
  // another record.
  impl_->current = 0;
  return IsamExec(impl_->db, "ROLLBACK", last_error_) == SQLITE_OK ? kNoError : kEngineError;
}

}  // namespace ctree
