/*
 * Keeps directory records in an SQLite database and answers read, write, delete and lock requests
 * on them. Serve registers handlers that pass a request to Impl::Answer, which decodes it under
 * the lock and calls Read, Write or Delete. A row holds the whole record as bytes and, for each
 * index, a sort key derived from it, so a read is a byte comparison on one column. Each stored
 * change takes the next change number. The public methods take the same lock once and then call
 * helpers that do not lock.
 */
#include "testing_server/directory_service.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "server_impl.h"
#include "tpxclient/wire.h"

namespace testing_server {

// Values too long for their field are cut and still terminated. The record starts zeroed, so a_id
// is 0, which makes Write create an entry or take over the one with the same object key.
T_CORREL DirectoryRecord(const std::string& domain, const std::string& className, const std::string& classValue,
                         const std::string& keyName, const std::string& keyValue) {
  T_CORREL r{};
  std::snprintf(r.domain, sizeof r.domain, "%s", domain.c_str());
  std::snprintf(r.classname, sizeof r.classname, "%s", className.c_str());
  std::snprintf(r.classvalue, sizeof r.classvalue, "%s", classValue.c_str());
  std::snprintf(r.keyname, sizeof r.keyname, "%s", keyName.c_str());
  std::snprintf(r.keyvalue, sizeof r.keyvalue, "%s", keyValue.c_str());
  return r;
}

namespace {

// Indexes and the column holding each one's sort key. Column names come only from this table.
struct DirectoryIndexColumn {
  std::uint16_t index;
  const char* column;
};
// The schema, Save and Read all work from this table, so an index added here reaches all three.
// CREATE TABLE IF NOT EXISTS does not add a column to a database file that already has the table,
// though.
constexpr DirectoryIndexColumn kDirectoryColumns[] = {
    {dba::kIndexId, "k5"},          {dba::kIndexObject, "k6"},         {dba::kIndexKeyValue, "k7"},
    {dba::kIndexKeyObject, "k8"},   {dba::kIndexUpdate, "k14"},        {dba::kIndexDomainUpdate, "k31"},
    {dba::kIndexValueObject, "k35"}};

// Gives nullptr for an unknown index. Answer has to test for that before it calls Read, which puts
// the name straight into its SQL.
const char* DirectoryColumn(std::uint16_t index) {
  for (const auto& c : kDirectoryColumns)
    if (c.index == index) return c.column;
  return nullptr;
}

// The key as the directory orders it: numbers big-endian so that byte order is number order.
std::string DirectorySortKey(std::uint16_t index, std::vector<std::uint8_t> key) {
  // Stored keys and requested keys both pass through here and must be treated alike to compare.
  // The number 256 arrives as 00 01 00 00 and becomes 00 00 01 00, which sorts after 1 as 00 00 00
  // 01; unreversed, 256 would come first. A key too short for its number is left as it is.
  const dba::KeyField f = dba::IndexKeyFields(index);
  if (f.number >= 0 && key.size() >= static_cast<std::size_t>(f.number) + 4)
    std::reverse(key.begin() + f.number, key.begin() + f.number + 4);
  return std::string(key.begin(), key.end());
}

// The smallest key above every key that begins with `prefix` (byte order); empty when there is
// none (a prefix of 0xFF bytes only).
std::string PrefixSuccessor(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  // "AB" becomes "AC", and the bytes 41 FF become 42 because the FF was dropped first. The
  // unsigned cast keeps bytes from 0x80 up from being treated as negative.
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// Owns one prepared statement and finalizes it when it goes out of scope, also when Step throws.
// Copying is disabled because two owners would finalize the same statement.
struct DirectoryStatement {
  sqlite3_stmt* stmt = nullptr;
  DirectoryStatement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("directory: ") + sqlite3_errmsg(db));
  }
  ~DirectoryStatement() { sqlite3_finalize(stmt); }
  DirectoryStatement(const DirectoryStatement&) = delete;
  DirectoryStatement& operator=(const DirectoryStatement&) = delete;
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so callers may pass temporaries
  // such as a freshly built sort key. Parameters count from 1, result columns from 0.
  void Blob(int i, const std::string& b) { sqlite3_bind_blob(stmt, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT); }
  void Int(int i, std::int64_t v) { sqlite3_bind_int64(stmt, i, v); }
  // True means a row is ready and false means the statement has finished. Anything else is thrown,
  // so a failed write cannot pass for a finished one.
  bool Step() {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("directory: ") + sqlite3_errmsg(sqlite3_db_handle(stmt)));
    return false;
  }
  std::string ColumnBlob(int i) {
    // SQLite's pointer holds only until the next step or the finalize, so the bytes are copied out
    // here.
    const void* p = sqlite3_column_blob(stmt, i);
    return std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
  }
};

std::string DirectoryRecordBytes(const T_CORREL& r) {
  std::string bytes(dba::kCorrelSize, '\0');
  dba::CorrelToBytes(r, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

T_CORREL DirectoryRecordFrom(const std::string& bytes) {
  // A stored blob of the wrong length gives an empty record instead of a read past its end.
  if (bytes.size() != dba::kCorrelSize) return T_CORREL{};
  return dba::CorrelFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

}  // namespace

struct DirectoryService::Impl {
  // Guards db and failing. Answer takes it itself; the other methods expect the caller to hold it,
  // and since the mutex is not recursive they must not take it again.
  std::mutex lock;
  sqlite3* db = nullptr;
  std::vector<std::pair<std::string, std::string>> failing;  // (class name, key name) of FailWrites

  bool WriteFails(const T_CORREL& r) const {
    // An empty class or key matches anything: an empty class with key NAME stops NAME in every
    // class, and a pair of two empty strings stops every write request.
    for (const auto& [cls, key] : failing)
      if ((cls.empty() || cls == r.classname) && (key.empty() || key == r.keyname)) return true;
    return false;
  }

  explicit Impl(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails. The message is copied from it
      // first, and then it still has to be closed.
      const std::string error = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      throw std::runtime_error("directory: cannot open " + path + ": " + error);
    }
    std::string schema =
        "CREATE TABLE IF NOT EXISTS entries(a_id INTEGER PRIMARY KEY, upd INTEGER NOT NULL, flags INTEGER NOT NULL,"
        " record BLOB NOT NULL";
    for (const auto& c : kDirectoryColumns) schema += std::string(", ") + c.column + " BLOB NOT NULL";
    schema += ");";
    // Every write takes the next change number: MAX(upd) must not scan the table.
    schema += "CREATE INDEX IF NOT EXISTS i_upd ON entries(upd);";
    for (const auto& c : kDirectoryColumns)
      schema += std::string("CREATE INDEX IF NOT EXISTS i_") + c.column + " ON entries(" + c.column + ");";
    char* error = nullptr;
    // A constructor that throws never reaches the destructor, so the error text and the connection
    // are both released by hand before the throw.
    if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      sqlite3_close(db);
      throw std::runtime_error("directory: " + text);
    }
  }
  ~Impl() { sqlite3_close(db); }

  std::uint32_t NextUpdate() {
    // An aggregate query returns one row even for an empty table, where COALESCE turns the missing
    // maximum into 0 and the first number is 1. The lock keeps two writes from getting the same
    // number.
    DirectoryStatement s(db, "SELECT COALESCE(MAX(upd), 0) + 1 FROM entries");
    s.Step();
    return static_cast<std::uint32_t>(sqlite3_column_int64(s.stmt, 0));
  }

  std::optional<T_CORREL> Load(std::uint32_t a_id) {
    DirectoryStatement s(db, "SELECT record FROM entries WHERE a_id = ?1");
    s.Int(1, a_id);
    if (!s.Step()) return std::nullopt;
    return DirectoryRecordFrom(s.ColumnBlob(0));
  }

  std::optional<std::uint32_t> FindObjectKey(const T_CORREL& r) {
    DirectoryStatement s(db, "SELECT a_id FROM entries WHERE k6 = ?1");
    // The key has to be built exactly as Save builds column k6, or an existing entry would not be
    // found and a second one would be created.
    s.Blob(1, DirectorySortKey(dba::kIndexObject, dba::RecordKey(dba::kIndexObject, r)));
    if (!s.Step()) return std::nullopt;
    return static_cast<std::uint32_t>(sqlite3_column_int64(s.stmt, 0));
  }

  // Stores the record under its a_id (a new id when it is 0).
  void Save(T_CORREL& r) {
    // The id is assigned before the keys are built below, since they are derived from the record
    // as it then stands. The update number must be set by the caller for the same reason. r is a
    // reference, so the caller sees the new id.
    if (r.a_id == 0) {
      DirectoryStatement s(db, "SELECT COALESCE(MAX(a_id), 0) + 1 FROM entries");
      s.Step();
      r.a_id = static_cast<std::uint32_t>(sqlite3_column_int64(s.stmt, 0));
    }
    std::string sql = "INSERT OR REPLACE INTO entries(a_id, upd, flags, record";
    for (const auto& c : kDirectoryColumns) sql += std::string(", ") + c.column;
    sql += ") VALUES(?1, ?2, ?3, ?4";
    // The first four parameters are fixed, so the seven key columns take ?5 to ?11. The binding
    // loop below starts at 5 and walks the same table, which keeps column and value together.
    for (std::size_t i = 0; i < std::size(kDirectoryColumns); ++i) sql += ", ?" + std::to_string(i + 5);
    sql += ")";
    DirectoryStatement s(db, sql);
    s.Int(1, r.a_id);
    s.Int(2, r.update);
    s.Int(3, r.flags);
    s.Blob(4, DirectoryRecordBytes(r));
    int n = 5;
    for (const auto& c : kDirectoryColumns) s.Blob(n++, DirectorySortKey(c.index, dba::RecordKey(c.index, r)));
    s.Step();
  }

  // Write: a_id 0 creates (or takes the entry with the same object key), else replaces.
  std::uint32_t Write(std::uint32_t a_id, T_CORREL r, bool keep_flags) {
    if (a_id == 0) {
      if (auto existing = FindObjectKey(r)) a_id = *existing;
    } else if (!Load(a_id)) {
      // A write to an id that does not exist stores nothing and reports 0, which is never a valid
      // id here because new ones start at 1.
      return 0;
    }
    // Write requests always clear the flags, and with them any marks left by earlier deletes. Put
    // and PutAll keep the flags they are given.
    if (!keep_flags) r.flags = 0;
    r.update = NextUpdate();
    r.a_id = a_id;
    Save(r);
    return r.a_id;
  }

  bool Delete(std::uint16_t mask, std::uint32_t a_id) {
    auto r = Load(a_id);
    if (!r) return false;
    // Delete marks before it removes: the mask's bits are added to the flags, and the row goes
    // only once all 16 are set. Flags 0x00FF with mask 0xFF00 remove it, while mask 0x0001 on a
    // fresh entry only marks it. A marked row gets a new change number, so reads by change number
    // see it.
    r->flags = static_cast<std::uint16_t>(r->flags | mask);
    if (r->flags == 0xFFFF) {
      DirectoryStatement s(db, "DELETE FROM entries WHERE a_id = ?1");
      s.Int(1, a_id);
      s.Step();
      return true;
    }
    r->update = NextUpdate();
    Save(*r);
    return true;
  }

  std::vector<T_CORREL> Read(const dba::ReadRequest& q, std::size_t limit) {
    const char* column = DirectoryColumn(q.index);
    const std::string key = DirectorySortKey(q.index, q.key);
    const bool descending = q.direction == dba::kDescending;
    // Hides the rows that have every bit of the request's mask set: mask 0x0003 hides flags 0x0003
    // but not 0x0001, and mask 0 hides nothing. The column name comes from kDirectoryColumns, and
    // the request's values are bound as parameters.
    std::string sql = std::string("SELECT record FROM entries WHERE NOT (?1 != 0 AND (flags & ?1) = ?1) AND ") + column;
    if (q.flags & dba::kReadExact) {
      sql += " = ?2";
    } else {
      if (q.flags & dba::kReadAfter) sql += " > ?2";
      else if (q.flags & dba::kReadBefore) sql += " < ?2";
      else sql += descending ? " <= ?2" : " >= ?2";
      if ((q.flags & dba::kReadPrefix) && q.match_length > 0) {
        sql += std::string(" AND substr(") + column + ", 1, ?3) = ?4";
        // The range's bounds as well, so that the index walk ends with the prefix instead of
        // reading every later row: keys with the prefix lie in [prefix, prefix + 1).
        sql += std::string(" AND ") + column + " >= ?4";
        // For a prefix of 0xFF bytes only there is no upper bound, so the condition is left out
        // and the substr test alone decides.
        if (!PrefixSuccessor(key.substr(0, std::min<std::size_t>(q.match_length, key.size()))).empty())
          sql += std::string(" AND ") + column + " < ?6";
      }
    }
    sql += std::string(" ORDER BY ") + column + (descending ? " DESC" : " ASC") + " LIMIT ?5";
    DirectoryStatement s(db, sql);
    // Each number is bound whether or not the SQL built above uses it. Binding ?6 to a statement
    // that stops at ?5 only returns an error code, which Blob ignores.
    s.Int(1, q.mask);
    s.Blob(2, key);
    // Limits the requested prefix length to the key, so ?3 and the bytes in ?4 always have the
    // same length.
    const std::size_t match = std::min<std::size_t>(q.match_length, key.size());
    s.Int(3, static_cast<std::int64_t>(match));
    s.Blob(4, key.substr(0, match));
    s.Int(5, static_cast<std::int64_t>(limit));
    if (const std::string upper = PrefixSuccessor(key.substr(0, match)); !upper.empty()) s.Blob(6, upper);
    std::vector<T_CORREL> out;
    while (s.Step()) out.push_back(DirectoryRecordFrom(s.ColumnBlob(0)));
    return out;
  }

  Message Answer(const Message& request) {
    Message answer = Message::AnswerTo(request);
    // Treats a file object like a missing one, so each case has a single null test.
    const auto body = [&](std::uint32_t tag) -> const Object* {
      const Object* o = request.Find(tag);
      return o && !o->is_file() ? o : nullptr;
    };
    const auto bytes = [](const Object* o) { return reinterpret_cast<const std::uint8_t*>(o->data.data()); };
    const auto word = [](std::uint32_t tag, std::uint32_t value) {
      std::string w(4, '\0');
      tpx::wire::PutU32(reinterpret_cast<std::uint8_t*>(w.data()), value);
      return Object::Data(tag, w);
    };
    // Held for the whole request, so the ids of one delete are handled without another request in
    // between, and a result file matches the lowest change number in its header.
    std::lock_guard<std::mutex> g(lock);
    switch (request.request_type()) {
      case SMI_DBA_READ: {
        const Object* o = body(SMI_OBJTAG_DBAREAD);
        auto q = o ? dba::ReadRequest::Decode(bytes(o), o->data.size()) : std::nullopt;
        // The key must have exactly the length its index defines; Read relies on this and on the
        // index being known.
        if (!q || q->database != dba::kDirectoryDatabase || !DirectoryColumn(q->index) ||
            q->key.size() != dba::IndexKeyLength(q->index)) {
          answer.header.status = 2;
          return answer;
        }
        if (q->flags & dba::kReadCount) {
          // A count runs the same query with a limit of 65535, so larger results are reported as
          // 65535.
          answer.objects.push_back(word(SMI_OBJTAG_DBAREAD, static_cast<std::uint32_t>(Read(*q, 0xFFFF).size())));
        } else if (q->flags & dba::kReadFile) {
          const auto records = Read(*q, q->max_count);
          // The header carries the lowest change number the directory still has: a reader's copy
          // may drop what lies below it.
          DirectoryStatement low(db, "SELECT COALESCE(MIN(upd), 0) FROM entries");
          low.Step();
          const auto lowest = static_cast<std::uint32_t>(sqlite3_column_int64(low.stmt, 0));
          answer.objects.push_back(
              Object::File(SMI_OBJTAG_DBAREAD, dba::EncodeResultFile(dba::kDirectoryDatabase, records, lowest)));
        } else {
          const auto records = Read(*q, 1);
          answer.objects.push_back(
              Object::Data(SMI_OBJTAG_DBAREAD, records.empty() ? std::string() : DirectoryRecordBytes(records[0])));
        }
        return answer;
      }
      case SMI_DBA_WRITE: {
        const Object* o = body(SMI_OBJTAG_DBAWRITE);
        auto w = o ? dba::WriteRequest::Decode(bytes(o), o->data.size()) : std::nullopt;
        if (!w || !dba::CorrelFieldsTerminated(w->record) || WriteFails(w->record)) {
          answer.header.status = 2;
          return answer;
        }
        // The answer holds the id the record was stored under, or 0 if the request named an entry
        // that does not exist; the status is not changed in that case.
        answer.objects.push_back(word(SMI_OBJTAG_DBAWRITE, Write(w->a_id, w->record, false)));
        return answer;
      }
      case SMI_DBA_DELETE: {
        const Object* o = body(SMI_OBJTAG_DBADEL);
        auto d = o ? dba::DeleteRequest::Decode(bytes(o), o->data.size()) : std::nullopt;
        if (!d) {
          answer.header.status = 2;
          return answer;
        }
        for (std::uint32_t id : d->ids) {
          const auto r = Load(id);
          // One id that is missing or set to fail makes the status 2, but the loop goes on. A
          // status of 2 can therefore come with some ids deleted.
          if (r && WriteFails(*r)) answer.header.status = 2;
          else if (!Delete(d->mask, id)) answer.header.status = 2;
        }
        return answer;
      }
      case SMI_DBA_LOCK: {
        const Object* o = body(SMI_OBJTAG_DBALOCK);
        if (!o || o->data.size() != dba::kLockRecordSize) {
          answer.header.status = 2;
          return answer;
        }
        // Answers 1 to any lock record of the right size. No lock is kept, and nothing else here
        // checks for one.
        answer.objects.push_back(word(SMI_OBJTAG_DBALOCK, 1));
        return answer;
      }
      default:
        answer.header.status = 2;
        return answer;
    }
  }
};

DirectoryService::DirectoryService(const std::string& path) : impl_(std::make_shared<Impl>(path)) {}
DirectoryService::~DirectoryService() = default;

void DirectoryService::Serve(MessagingServer& server) {
  // The handlers hold the Impl through this shared pointer, not the DirectoryService, so the
  // database stays open for as long as they are registered.
  std::shared_ptr<Impl> impl = impl_;
  for (std::uint32_t type : {SMI_DBA_READ, SMI_DBA_WRITE, SMI_DBA_DELETE, SMI_DBA_LOCK}) {
    // Reads and deletes of the journal database stay with the handler the server had.
    const std::uint32_t tag = type == SMI_DBA_READ     ? std::uint32_t{SMI_OBJTAG_DBAREAD}
                              : type == SMI_DBA_DELETE ? std::uint32_t{SMI_OBJTAG_DBADEL}
                                                       : 0u;
    // Only the handler present at this moment is kept, and only for reads and deletes. Writes and
    // locks have tag 0 and go straight to the directory.
    RequestHandler journal = tag ? server.GetRequestHandler(type) : RequestHandler();
    server.SetRequestHandler(type, [impl, journal, tag](const Exchange& ex) {
      if (journal && IsJournalRequest(ex.request, tag))
        journal(ex);
      else
        ex.Send(impl->Answer(ex.request));
    });
  }
}

std::uint32_t DirectoryService::Put(const T_CORREL& record) {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->Write(record.a_id, record, true);
}

void DirectoryService::PutAll(const std::vector<T_CORREL>& records) {
  std::lock_guard<std::mutex> g(impl_->lock);
  // One transaction spares SQLite a commit per record. Records are written in the order given, so
  // later ones get higher change numbers; the maximum already includes rows not yet committed on
  // this connection.
  sqlite3_exec(impl_->db, "BEGIN", nullptr, nullptr, nullptr);
  for (const T_CORREL& r : records) impl_->Write(r.a_id, r, true);
  sqlite3_exec(impl_->db, "COMMIT", nullptr, nullptr, nullptr);
}

// Rules add up until AcceptWrites clears them. They are checked only in Answer, for writes and
// deletes, so Put and PutAll still store matching records.
void DirectoryService::FailWrites(const std::string& className, const std::string& keyName) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->failing.emplace_back(className, keyName);
}

void DirectoryService::AcceptWrites() {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->failing.clear();
}

std::optional<T_CORREL> DirectoryService::Get(std::uint32_t a_id) const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->Load(a_id);
}

std::vector<T_CORREL> DirectoryService::Records() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  // No mask is applied, so entries that are marked but not yet removed are listed too.
  DirectoryStatement s(impl_->db, "SELECT record FROM entries ORDER BY a_id");
  std::vector<T_CORREL> out;
  while (s.Step()) out.push_back(DirectoryRecordFrom(s.ColumnBlob(0)));
  return out;
}

Message DirectoryService::Answer(const Message& request) { return impl_->Answer(request); }

// The temporary service is gone after this line; its database lives on in the handlers that Serve
// registered.
void InstallDirectoryService(MessagingServer& server) { DirectoryService().Serve(server); }

}  // namespace testing_server
