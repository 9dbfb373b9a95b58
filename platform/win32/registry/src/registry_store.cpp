/*
 * Keeps each registry hive in an SQLite database, with keys as rows linked by parent id and values
 * as rows under their key. Apart from the plain existence check, the Hive operations take the
 * hive's lock, open a Txn, run Stmt objects borrowed from the StatementCache and turn exceptions
 * into ERROR_REGISTRY_IO_FAILED. A write lasts only if it reaches Commit; an early return rolls it
 * back. OpenHive shares one Hive per path within a process. Commits raise the change counter
 * directly, and once WatchRegistryHives has run, an inotify thread raises it for changes to the
 * files, whoever made them.
 */
#include "registry_store.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <stdexcept>

#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/utf.h"

namespace win32::reg {
namespace {

// FILETIME ticks (100 ns since 1601) of now.
std::int64_t NowTicks() {
  using namespace std::chrono;
  // The count since 1970 is cut to 100 ns units and shifted by the ticks between 1601 and 1970.
  // One second after the 1970 epoch gives 10000000 + 116444736000000000.
  auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return ns / 100 + 116444736000000000LL;
}

}  // namespace

// The connection's prepared statements, one per SQL text (the texts are literals, so their
// addresses name them). A statement in use by an enclosing caller is not shared: such a caller
// gets a statement of its own for the time it needs it.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() {
    // This has to run before the connection closes, because sqlite3_close refuses a connection
    // that still has unfinalized statements.
    for (auto& [sql, stmt] : stmts_) sqlite3_finalize(stmt);
  }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The cached statement (owned = false) or a fresh one the caller finalizes (owned = true).
  sqlite3_stmt* Take(const char* sql, bool* owned) {
    // The lookup compares addresses, not text, so callers must pass string literals. A string
    // built at run time could leave a stale address behind as a key.
    auto it = stmts_.find(sql);
    // Busy means stepped but neither run to its end nor reset. Reusing such a statement would
    // disturb the rows its holder is still reading.
    if (it != stmts_.end() && !sqlite3_stmt_busy(it->second)) {
      *owned = false;
      return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("registry: ") + sqlite3_errmsg(db_));
    // The first statement for a text goes into the cache. If an entry exists, it was busy, so the
    // new one belongs to the caller.
    if (it == stmts_.end()) {
      stmts_.emplace(sql, stmt);
      *owned = false;
    } else {
      *owned = true;
    }
    return stmt;
  }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_;
  std::unordered_map<const char*, sqlite3_stmt*> stmts_;
};

namespace {

// A statement from the connection's cache, reset (or finalized, when it was not cached) on
// scope exit.
class Stmt {
 public:
  Stmt(StatementCache& cache, const char* sql) : db_(cache.db()), s_(cache.Take(sql, &owned_)) {}
  ~Stmt() {
    if (owned_) {
      sqlite3_finalize(s_);
    } else {
      // The reset ends the statement's hold on the database and makes it reusable; clearing the
      // bindings keeps the next user from inheriting old values and frees the copies SQLite made.
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); return *this; }
  Stmt& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so temporaries such as the result of
    // FoldName can be bound. Parameters count from 1, while the columns read below count from 0.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, const BYTE* p, DWORD n) {
    // A null pointer would bind SQL NULL, which the NOT NULL data column rejects. A valid address
    // with length 0 binds an empty blob instead.
    static const BYTE empty = 0;
    sqlite3_bind_blob(s_, i, n ? p : &empty, static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  // True when a row is ready; throws on errors (busy past the time-out included).
  bool Step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("registry: ") + sqlite3_errmsg(db_));
  }
  std::int64_t Int(int c) { return sqlite3_column_int64(s_, c); }
  std::string Text(int c) {
    // The text has to be fetched before its byte count, since fetching may convert the column and
    // change the count.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, c))) : std::string();
  }
  std::vector<BYTE> Blob(int c) {
    auto p = static_cast<const BYTE*>(sqlite3_column_blob(s_, c));
    int n = sqlite3_column_bytes(s_, c);
    return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
  }

 private:
  sqlite3* db_;
  // Must stay declared before s_. Members are initialized in declaration order, so the default
  // false is set first and Take, called for s_, then writes the real answer; the other way round
  // the flag would be overwritten and the extra statement leaked.
  bool owned_ = false;
  sqlite3_stmt* s_;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("registry: " + msg);
  }
}

// An exclusive flock on "<hive>.lock", held while a process creates the hive or switches it to
// WAL: SQLite answers a journal-mode change that meets another opener with SQLITE_BUSY at once,
// without consulting the busy handler, so openers take turns here instead.
class SetupLock {
 public:
  explicit SetupLock(const std::string& hive) {
    fd_ = ::open((hive + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("registry: cannot open " + hive + ".lock");
    // A signal can interrupt the wait for the lock, so EINTR tries again and other errors give up.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw std::runtime_error("registry: cannot lock " + hive + ".lock");
      }
    }
  }
  ~SetupLock() { ::close(fd_); }
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;

 private:
  int fd_ = -1;
};

DWORD Utf16Length(const std::string& utf8) {
  return static_cast<DWORD>(Utf8ToUtf16(utf8).size());
}

}  // namespace

// Folds names for case-insensitive lookup, so "Software" and "SOFTWARE" meet in one row. The
// result is stored in the fold columns, so a change to this rule would stop existing rows from
// being found.
std::string FoldName(const std::string& utf8) {
  std::u16string w = Utf8ToUtf16(utf8);
  std::u16string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size();) {
    UChar32 c;
    // Reads a whole code point and moves i on by one or two units, so characters outside the
    // 16-bit range are folded as one and not as two halves.
    U16_NEXT(w.data(), i, w.size(), c);
    UChar32 u = u_toupper(c);
    if (u <= 0xFFFF) {
      out += static_cast<char16_t>(u);
    } else {
      out += U16_LEAD(u);
      out += U16_TRAIL(u);
    }
  }
  return Utf16ToUtf8(out);
}

// Writes committed by this process (win32::RegistryWriteCount).
std::atomic<std::uint64_t> g_registryWrites{0};


// BEGIN IMMEDIATE for writers (so that two processes never deadlock upgrading a read lock),
// plain BEGIN for readers; rolled back unless committed.
class Hive::Txn {
 public:
  // The caller must hold the hive's lock and have no other Txn open on the connection, because
  // SQLite does not nest BEGIN and the step would throw.
  Txn(StatementCache& cache, bool write) : cache_(cache), write_(write) {
    Stmt(cache_, write ? "BEGIN IMMEDIATE" : "BEGIN").Step();
  }
  // Readers end here each time, as they do not commit and have nothing to lose. Statements
  // declared after the Txn are destroyed first, so they are already reset when ROLLBACK runs.
  ~Txn() {
    if (done_) return;
    try {
      Stmt(cache_, "ROLLBACK").Step();
    } catch (const std::exception&) {
      // Nothing was open to roll back.
    }
  }
  void Commit() {
    // If COMMIT fails it throws before done_ is set, and the destructor then rolls back.
    Stmt(cache_, "COMMIT").Step();
    done_ = true;
    if (write_) {
      g_registryWrites.fetch_add(1, std::memory_order_release);
      // Raised only after the commit, so a reader that sees the new number also finds the new
      // data. The inotify thread may count the same write again, so a difference means that
      // something changed, not how many writes took place.
      win32::g_registryChanges.fetch_add(1, std::memory_order_release);
    }
  }

 private:
  StatementCache& cache_;
  bool write_;
  bool done_ = false;
};

Hive::Hive(const std::string& file) : file_(file) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  // NOMUTEX switches off SQLite's own locking of the connection, so each use after construction
  // must hold lock_.
  int rc = sqlite3_open_v2(file.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // SQLite normally hands back a handle even when opening fails; it carries the message and
    // still has to be closed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("registry: cannot open " + file + ": " + msg);
  }
  try {
    stmts_ = std::make_unique<StatementCache>(db_);
    sqlite3_busy_timeout(db_, 30000);
    // Declared before the transaction, so it is released after it: other openers wait until the
    // journal mode, the tables and the root row are in place.
    SetupLock setup(file);
    Exec(db_, "PRAGMA journal_mode=WAL");
    Exec(db_, "PRAGMA synchronous=NORMAL");
    Exec(db_, "PRAGMA foreign_keys=OFF");
    Txn t(*stmts_, true);
    // UNIQUE(parent, fold) keeps two siblings from differing only in case. Values carry no foreign
    // key, so code that deletes a key must delete its values too.
    Exec(db_,
         "CREATE TABLE IF NOT EXISTS regkeys("
         " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
         " fold TEXT NOT NULL, class TEXT NOT NULL DEFAULT '', written INTEGER NOT NULL,"
         " UNIQUE(parent, fold));"
         "CREATE TABLE IF NOT EXISTS regvalues("
         " key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
         " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));");
    // Row 1 with parent 0 is the top of the tree; OR IGNORE leaves it alone when the file already
    // has it. The commit below happens on each open, so opening a hive also raises the write
    // counters.
    Stmt(*stmts_, "INSERT OR IGNORE INTO regkeys(id, parent, name, fold, written) VALUES(1, 0, '', '', ?)")
        .Bind(1, NowTicks())
        .Step();
    t.Commit();
  } catch (...) {
    // The transaction and the setup lock are already gone through unwinding, so only the cached
    // statements remain to be finalized before the close.
    stmts_.reset();
    sqlite3_close(db_);
    throw;
  }
}

Hive::~Hive() {
  stmts_.reset();
  sqlite3_close(db_);
}

bool Hive::KeyRowExists(KeyId id) {
  Stmt s(*stmts_, "SELECT 1 FROM regkeys WHERE id = ?");
  s.Bind(1, id);
  return s.Step();
}

// Callers run this within their own write transaction, so the time stamp is kept or rolled back
// with the change it records. An id without a row updates nothing.
void Hive::Touch(KeyId id) {
  Stmt(*stmts_, "UPDATE regkeys SET written = ? WHERE id = ?").Bind(1, NowTicks()).Bind(2, id).Step();
}

// Needs lock_ held and a transaction open, so that all steps of the walk see the same state. An
// empty path yields `from` itself, provided its row still exists.
DWORD Hive::FindLocked(KeyId from, const std::vector<std::string>& path, KeyId* out) {
  if (!KeyRowExists(from)) return ERROR_KEY_DELETED;
  KeyId cur = from;
  for (const auto& part : path) {
    // Scoped to the loop body, so the cached statement is reset before the next component takes it
    // again.
    Stmt s(*stmts_, "SELECT id FROM regkeys WHERE parent = ? AND fold = ?");
    s.Bind(1, cur).Bind(2, FoldName(part));
    if (!s.Step()) return ERROR_FILE_NOT_FOUND;
    cur = s.Int(0);
  }
  *out = cur;
  return ERROR_SUCCESS;
}

DWORD Hive::Exists(KeyId id) {
  std::lock_guard g(lock_);
  try {
    // A single SELECT is consistent by itself, so no Txn is opened here.
    return KeyRowExists(id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

DWORD Hive::Find(KeyId from, const std::vector<std::string>& path, KeyId* out) {
  std::lock_guard g(lock_);
  try {
    Txn t(*stmts_, false);
    return FindLocked(from, path, out);
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// The path is walked and completed in one write transaction, so a failure part way leaves no
// half-made branch. With {"Software", "Foo"} and Software present, the first step follows the
// existing row, the second inserts Foo, and Foo alone receives keyClass.
DWORD Hive::Create(KeyId from, const std::vector<std::string>& path, const std::string& keyClass,
                   KeyId* out, bool* created) {
  std::lock_guard g(lock_);
  try {
    Txn t(*stmts_, true);
    if (!KeyRowExists(from)) return ERROR_KEY_DELETED;
    KeyId cur = from;
    *created = false;
    for (size_t i = 0; i < path.size(); ++i) {
      std::string fold = FoldName(path[i]);
      Stmt s(*stmts_, "SELECT id FROM regkeys WHERE parent = ? AND fold = ?");
      s.Bind(1, cur).Bind(2, fold);
      if (s.Step()) {
        cur = s.Int(0);
        continue;
      }
      Stmt ins(*stmts_, "INSERT INTO regkeys(parent, name, fold, class, written) VALUES(?, ?, ?, ?, ?)");
      ins.Bind(1, cur).Bind(2, path[i]).Bind(3, fold)
          .Bind(4, i + 1 == path.size() ? keyClass : std::string()).Bind(5, NowTicks());
      ins.Step();
      // cur is still the parent here, whose time changes because it gained a subkey. The UPDATE
      // does not affect sqlite3_last_insert_rowid, so the next line still gets the new key's id.
      Touch(cur);
      cur = sqlite3_last_insert_rowid(db_);
      *created = true;
    }
    // Reached even when each component already existed, so opening through Create still counts as
    // a write.
    t.Commit();
    *out = cur;
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

DWORD Hive::GetValue(KeyId id, const std::string& name, ValueData* out) {
  std::lock_guard g(lock_);
  try {
    // The transaction lets the value query and the later existence check see the same state.
    Txn t(*stmts_, false);
    Stmt s(*stmts_, "SELECT name, type, data FROM regvalues WHERE key = ? AND fold = ?");
    s.Bind(1, id).Bind(2, FoldName(name));
    // Values of a deleted key go with it, so a hit proves the key; a miss asks which it was.
    if (!s.Step()) return KeyRowExists(id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    out->name = s.Text(0);
    out->type = static_cast<DWORD>(s.Int(1));
    out->data = s.Blob(2);
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

DWORD Hive::SetValue(KeyId id, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard g(lock_);
  try {
    Txn t(*stmts_, true);
    if (!KeyRowExists(id)) return ERROR_KEY_DELETED;
    std::string fold = FoldName(name);
    // An existing value keeps the case of its name.
    Stmt upd(*stmts_, "UPDATE regvalues SET type = ?, data = ? WHERE key = ? AND fold = ?");
    upd.Bind(1, type).BindBlob(2, data, size).Bind(3, id).Bind(4, fold);
    upd.Step();
    // Counts the rows the UPDATE matched, even if their contents stayed the same, so 0 means the
    // value does not exist yet. It must be read before Touch, whose own UPDATE would replace the
    // count.
    if (sqlite3_changes(db_) == 0) {
      Stmt ins(*stmts_, "INSERT INTO regvalues(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)");
      ins.Bind(1, id).Bind(2, name).Bind(3, fold).Bind(4, type).BindBlob(5, data, size);
      ins.Step();
    }
    Touch(id);
    t.Commit();
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

DWORD Hive::DeleteValue(KeyId id, const std::string& name) {
  std::lock_guard g(lock_);
  try {
    Txn t(*stmts_, true);
    if (!KeyRowExists(id)) return ERROR_KEY_DELETED;
    Stmt(*stmts_, "DELETE FROM regvalues WHERE key = ? AND fold = ?").Bind(1, id).Bind(2, FoldName(name)).Step();
    // Leaving without a commit rolls back, so a miss changes neither the key's time nor the
    // counters.
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    Touch(id);
    t.Commit();
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// Removes the descendants depth first and leaves the row and values of id itself to the caller,
// who must hold a write transaction. The recursion goes as deep as the tree.
void Hive::DeleteBelow(KeyId id) {
  std::vector<KeyId> children;
  {
    // The ids are collected and the statement closed before anything is deleted, so no cursor runs
    // over rows being removed and the nested calls can reuse the cached statement.
    Stmt s(*stmts_, "SELECT id FROM regkeys WHERE parent = ?");
    s.Bind(1, id);
    while (s.Step()) children.push_back(s.Int(0));
  }
  for (KeyId c : children) {
    DeleteBelow(c);
    Stmt(*stmts_, "DELETE FROM regvalues WHERE key = ?").Bind(1, c).Step();
    Stmt(*stmts_, "DELETE FROM regkeys WHERE id = ?").Bind(1, c).Step();
  }
}

DWORD Hive::DeleteKey(KeyId parent, const std::string& name) {
  std::lock_guard g(lock_);
  try {
    Txn t(*stmts_, true);
    KeyId id;
    if (DWORD e = FindLocked(parent, {name}, &id)) return e;
    // The check shares the write transaction with the delete, so another process cannot add a
    // child in between and leave it without a parent.
    Stmt kids(*stmts_, "SELECT 1 FROM regkeys WHERE parent = ? LIMIT 1");
    kids.Bind(1, id);
    if (kids.Step()) return ERROR_ACCESS_DENIED;
    Stmt(*stmts_, "DELETE FROM regvalues WHERE key = ?").Bind(1, id).Step();
    Stmt(*stmts_, "DELETE FROM regkeys WHERE id = ?").Bind(1, id).Step();
    Touch(parent);
    t.Commit();
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

DWORD Hive::DeleteTree(KeyId id, bool keepSelf) {
  std::lock_guard g(lock_);
  try {
    Txn t(*stmts_, true);
    if (!KeyRowExists(id)) return ERROR_KEY_DELETED;
    // The top row may be emptied but not removed, since lookups from a predefined key start at it.
    if (!keepSelf && id == kRootKey) return ERROR_ACCESS_DENIED;
    DeleteBelow(id);
    if (keepSelf) {
      Stmt(*stmts_, "DELETE FROM regvalues WHERE key = ?").Bind(1, id).Step();
      Touch(id);
    } else {
      KeyId parent = 0;
      {
        // The parent id has to be read before the row is deleted, because Touch needs it
        // afterwards.
        Stmt p(*stmts_, "SELECT parent FROM regkeys WHERE id = ?");
        p.Bind(1, id);
        if (p.Step()) parent = p.Int(0);
      }
      Stmt(*stmts_, "DELETE FROM regvalues WHERE key = ?").Bind(1, id).Step();
      Stmt(*stmts_, "DELETE FROM regkeys WHERE id = ?").Bind(1, id).Step();
      Touch(parent);
    }
    t.Commit();
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

DWORD Hive::EnumKey(KeyId id, DWORD index, KeyInfo* out) {
  std::lock_guard g(lock_);
  try {
    Txn t(*stmts_, false);
    if (!KeyRowExists(id)) return ERROR_KEY_DELETED;
    // The index is a position in folded-name order: of "b", "A" and "C", index 1 is "b". Adding or
    // deleting a key shifts the positions after it, so a loop that deletes as it goes should keep
    // asking for index 0.
    Stmt s(*stmts_, "SELECT name, class, written FROM regkeys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
    s.Bind(1, id).Bind(2, index);
    if (!s.Step()) return ERROR_NO_MORE_ITEMS;
    out->name = s.Text(0);
    out->keyClass = s.Text(1);
    out->written = s.Int(2);
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

DWORD Hive::EnumValue(KeyId id, DWORD index, ValueData* out) {
  std::lock_guard g(lock_);
  try {
    Txn t(*stmts_, false);
    if (!KeyRowExists(id)) return ERROR_KEY_DELETED;
    // The default value has an empty folded name and sorts first, so it is index 0 when it exists.
    Stmt s(*stmts_, "SELECT name, type, data FROM regvalues WHERE key = ? ORDER BY fold LIMIT 1 OFFSET ?");
    s.Bind(1, id).Bind(2, index);
    if (!s.Step()) return ERROR_NO_MORE_ITEMS;
    out->name = s.Text(0);
    out->type = static_cast<DWORD>(s.Int(1));
    out->data = s.Blob(2);
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

DWORD Hive::Summary(KeyId id, KeySummary* out) {
  std::lock_guard g(lock_);
  try {
    // One read transaction covers the three queries, so the counts and maxima describe the same
    // moment.
    Txn t(*stmts_, false);
    Stmt k(*stmts_, "SELECT class, written FROM regkeys WHERE id = ?");
    k.Bind(1, id);
    if (!k.Step()) return ERROR_KEY_DELETED;
    *out = KeySummary{};
    out->keyClass = k.Text(0);
    out->written = k.Int(1);
    Stmt s(*stmts_, "SELECT name, class FROM regkeys WHERE parent = ?");
    s.Bind(1, id);
    while (s.Step()) {
      ++out->subKeys;
      out->maxSubKeyLen = std::max(out->maxSubKeyLen, Utf16Length(s.Text(0)));
      out->maxClassLen = std::max(out->maxClassLen, Utf16Length(s.Text(1)));
    }
    // For a blob, length() gives its size in bytes, so the maximum is found without copying the
    // data out.
    Stmt v(*stmts_, "SELECT name, length(data) FROM regvalues WHERE key = ?");
    v.Bind(1, id);
    while (v.Step()) {
      ++out->values;
      out->maxValueNameLen = std::max(out->maxValueNameLen, Utf16Length(v.Text(0)));
      out->maxValueLen = std::max(out->maxValueLen, static_cast<DWORD>(v.Int(1)));
    }
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

std::shared_ptr<Hive> OpenHive(const std::string& path) {
  struct Cache {
    std::mutex lock;
    pid_t pid = 0;
    std::map<std::string, std::shared_ptr<Hive>> hives;
  };
  static Cache* cache = new Cache;  // outlives static destructors that may still use keys
  // Held while a hive is constructed, so two threads asking for the same path cannot open it
  // twice.
  std::lock_guard g(cache->lock);
  // The pid starts at 0, so the first call also passes here, with an empty map. After a fork the
  // moved pointers are leaked on purpose: their use counts cannot reach zero, and no destructor
  // closes the parent's connections.
  if (cache->pid != getpid()) {
    // A forked child must not use its parent's connections: drop them without closing.
    for (auto& [p, h] : cache->hives) new std::shared_ptr<Hive>(std::move(h));
    cache->hives.clear();
    cache->pid = getpid();
  }
  // Close hives of other roots (earlier test cases) that no open key uses any more.
  const auto folder = std::filesystem::path(path).parent_path();
  for (auto it = cache->hives.begin(); it != cache->hives.end();) {
    // A count of 1 means that the map is the sole owner. New references are handed out under this
    // lock, so the count cannot rise between the test and the erase.
    if (std::filesystem::path(it->first).parent_path() != folder && it->second.use_count() == 1)
      it = cache->hives.erase(it);
    else
      ++it;
  }
  auto& slot = cache->hives[path];
  if (!slot) {
    try {
      slot = std::make_shared<Hive>(path);
    } catch (...) {
      // The lookup above has already inserted an empty slot. Left behind, it would have a use
      // count of 0 and the sweep above would not remove it.
      cache->hives.erase(path);
      throw;
    }
  }
  return slot;
}

}  // namespace win32::reg

std::uint64_t win32::RegistryWriteCount() { return win32::reg::g_registryWrites.load(std::memory_order_acquire); }
// Writes of this process and changes of the watched hive files.
std::atomic<std::uint64_t> win32::g_registryChanges{0};

namespace {

// The inotify watch on the directories of the hive files: a thread reads its events and counts
// those that name a watched file (a hive, its -wal, -shm or -journal file) or say that events
// were lost.
struct HiveWatch {
  // Guards both maps, which must change together: dirs finds the watch of a directory, while files
  // serves the events, which carry only the watch number.
  std::mutex lock;
  int fd = -1;
  std::map<std::string, int> dirs;                  // directory -> watch
  std::map<int, std::set<std::string>> files;        // watch -> hive file names in it
};

HiveWatch& TheHiveWatch() {
  static auto* w = new HiveWatch;  // never destroyed: its thread runs until the process ends
  return *w;
}

// A prefix match, so "HKLM.db" also covers "HKLM.db-wal". It takes in the ".lock" file of
// SetupLock too, which costs no more than an extra count.
bool NamesAHive(const std::set<std::string>& hives, const char* name) {
  for (const std::string& h : hives)
    if (std::strncmp(name, h.c_str(), h.size()) == 0) return true;
  return false;
}

void ReadHiveEvents(HiveWatch* w) {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    // Blocks without holding the lock, so WatchRegistryHives can change the maps meanwhile. The
    // descriptor is set before the thread starts.
    const ssize_t n = read(w->fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bool changed = false;
    {
      std::lock_guard g(w->lock);
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        // Events vary in length, since a padded name of ev->len bytes follows each header. Moving
        // on before the tests lets each `continue` land on the next event.
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        // An overflow event belongs to no watch, so it has to be handled before the lookup. Lost
        // events may have concerned a hive, so it counts as a change.
        if (ev->mask & IN_Q_OVERFLOW) {
          changed = true;
          continue;
        }
        // Events still queued for a watch that WatchRegistryHives has dropped find no entry and
        // are skipped.
        auto it = w->files.find(ev->wd);
        if (it == w->files.end()) continue;
        if (ev->mask & IN_IGNORED) {
          // The directory went (a root removed): counted, so that readers set the watch again.
          w->files.erase(it);
          for (auto d = w->dirs.begin(); d != w->dirs.end(); ++d)
            if (d->second == ev->wd) {
              w->dirs.erase(d);
              break;
            }
          changed = true;
        } else if (ev->len && NamesAHive(it->second, ev->name)) {
          changed = true;
        }
      }
    }
    // One step per batch read, however many events it held, and taken after the lock is released.
    if (changed) win32::g_registryChanges.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace

// May be called again at any time: it drops watches on directories no longer used, renews the rest
// and restores one lost with its directory. False means that at least one directory is not
// watched, though others may be.
bool win32::WatchRegistryHives() {
  std::map<std::string, std::set<std::string>> wanted;
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::filesystem::path file = RegistryHiveFile(hive);
    // Grouped by directory because the watch is set on directories; files that share one share a
    // single watch.
    wanted[file.parent_path().string()].insert(file.filename().string());
  }
  HiveWatch& w = TheHiveWatch();
  std::lock_guard g(w.lock);
  if (w.fd < 0) {
    w.fd = inotify_init1(IN_CLOEXEC);
    if (w.fd < 0) return false;
    // The detached thread can use &w for as long as it runs because TheHiveWatch does not destroy
    // the object.
    std::thread(ReadHiveEvents, &w).detach();
  }
  for (auto it = w.dirs.begin(); it != w.dirs.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    inotify_rm_watch(w.fd, it->second);
    // Erased by watch number before the dirs entry goes, as that entry is where the number comes
    // from. The IN_IGNORED event caused by the removal then finds nothing and is not counted.
    w.files.erase(it->second);
    it = w.dirs.erase(it);
  }
  bool all = true;
  for (const auto& [dir, names] : wanted) {
    // The directory is made as the registry would make it on first use, so that it can be watched.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // For a directory already watched, inotify returns the same number, so a repeated call
    // overwrites the same entries. A failure to create the directory shows up here as a negative
    // result.
    const int wd = inotify_add_watch(w.fd, dir.c_str(),
                                     IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_ATTRIB | IN_ONLYDIR);
    if (wd < 0) {
      all = false;
      continue;
    }
    w.dirs[dir] = wd;
    w.files[wd] = names;
  }
  return all;
}
