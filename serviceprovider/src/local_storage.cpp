/*
 * Keeps two record files, journal and correl, on an indexed file engine and answers read and
 * delete requests against them. Fixed tables translate a request's index number to an engine key
 * and say where that key's bytes lie in a record. Init builds the two file objects, Open opens
 * both or neither, and file() then hands out the one for a database number; until then the record
 * calls fail. Read and Delete check a request's head against those tables, then work through Find,
 * Next, Previous, Write and Remove. A recursive lock lets these methods call one another while
 * holding it.
 */
#include "serviceprovider/local_storage.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "ctree/isam.h"
#include "cutil/temp_names.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_date.h"
#include "tpxclient/wire.h"
#include "win32/systime.h"

namespace sp {

namespace {

// A write beyond the process's file-size limit then fails, and is reported, instead of ending the
// process. A handler someone installed stays.
void IgnoreFileSizeSignal() {
  static const bool done = [] {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)done;
}

namespace fs = std::filesystem;
namespace lwire = tpx::wire;

// Request index -> key number of the file.
struct StorageIndexMap {
  std::uint16_t db;
  std::uint16_t request_index;
  int key;
};
// Database and request index together select the key: index 5 gives key 11 in correl and nothing
// in the journal. Key numbers start at 1, which leaves 0 free to mean unknown.
constexpr StorageIndexMap kStorageIndexes[] = {
    {kDbJournal, 1, 1},  {kDbJournal, 16, 2}, {kDbJournal, 2, 3},  {kDbJournal, 3, 4},  {kDbJournal, 13, 5},
    {kDbJournal, 25, 6}, {kDbJournal, 32, 7}, {kDbJournal, 33, 8}, {kDbJournal, 34, 9}, {kDbCorrel, 5, 11},
    {kDbCorrel, 14, 12}, {kDbCorrel, 6, 13},  {kDbCorrel, 7, 14},  {kDbCorrel, 8, 15},  {kDbCorrel, 31, 16},
    {kDbCorrel, 35, 17}};

int StorageKeyNumber(std::uint16_t db, std::uint16_t request_index) {
  for (const StorageIndexMap& m : kStorageIndexes)
    if (m.db == db && m.request_index == request_index) return m.key;
  return 0;
}

constexpr ctree::KeySegment Int(std::uint32_t offset, std::uint32_t length) { return {offset, length, true}; }
constexpr ctree::KeySegment Text(std::uint32_t offset, std::uint32_t length) { return {offset, length, false}; }

ctree::FileDefinition JournalDefinition(const std::string& directory) {
  const ctree::KeySegment srv = Int(10, 2), mid = Int(0, 4), upd = Int(4, 4), org = Text(36, 64),
                          org_address = Text(100, 64), rec = Text(228, 64), success = Int(758, 2),
                          time = Text(764, 8), state = Int(1358, 2), box = Int(1616, 4);
  ctree::FileDefinition d;
  d.data_file = directory + "journal.dat";
  d.record_length = kJournalRecordSize;
  // itr.idx, ist.idx and ior.idx name state twice, and the repeat takes its own 2 bytes: itr.idx
  // has 64 + 4 + 2 + 2 + 4 = 76. A request key has to carry both copies.
  d.indexes = {{1, "midtpx.idx", {srv, mid}},
               {2, "updtpx.idx", {srv, upd}},
               {3, "org.idx", {org, upd}},
               {4, "rec.idx", {rec, upd}},
               {5, "suctpx.idx", {srv, success, upd}},
               {6, "timtpx.idx", {srv, time, upd}},
               {7, "itr.idx", {rec, box, state, state, mid}},
               {8, "ist.idx", {rec, state, state, box, mid}},
               {9, "ior.idx", {rec, state, state, org_address, box, mid}}};
  return d;
}

// Five of the seven keys start with the 64-byte domain, so the records of one domain are adjacent
// there; the other two start with the 2-byte server index.
ctree::FileDefinition CorrelDefinition(const std::string& directory) {
  const ctree::KeySegment srv = Int(10, 2), aid = Int(0, 4), upd = Int(4, 4), dom = Text(36, 64),
                          cls = Text(100, 16), cval = Text(116, 64), kname = Text(180, 16), kval = Text(196, 64);
  ctree::FileDefinition d;
  d.data_file = directory + "correl.dat";
  d.record_length = kCorrelRecordSize;
  d.indexes = {{11, "caidtpx.idx", {srv, aid}},
               {12, "cupdtpx.idx", {srv, upd}},
               {13, "cor1.idx", {dom, cls, cval, kname}},
               {14, "cor2v3.idx", {dom, cls, kname, kval, cval}},
               {15, "cor3.idx", {dom, cls, kname, cval}},
               {16, "cdup.idx", {dom, upd}},
               {17, "cor4.idx", {dom, cls, kval, cval, kname}}};
  return d;
}

// Every db other than the journal gets the correl definition. An unknown database does no harm to
// the callers because its key number is 0, which no definition has.
const ctree::FileDefinition& StorageDefinition(std::uint16_t db) {
  static const ctree::FileDefinition journal = JournalDefinition("");
  static const ctree::FileDefinition correl = CorrelDefinition("");
  return db == kDbJournal ? journal : correl;
}

std::string WithSlash(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

// A data file this close to 4 GB is compacted on opening even if the caller did not ask: the
// threshold is 4294967296 - 10485760 = 4284481536 bytes.
constexpr std::uint64_t kFourGigabytes = 4294967296ull;
constexpr std::uint64_t kCompactMargin = 10485760ull;

// The read request of an object: its 20-byte head and key.
struct StorageReadRequest {
  std::uint16_t marker = 0, db = 0, index = 0, key_length = 0, record_length = 0, mask = 0, max_count = 0,
                match_length = 0, flags = 0, direction = 0;
  std::vector<std::uint8_t> key;
};

// Reads ten 16-bit fields at offsets 0 to 18, then the key. A key shorter than announced is cut to
// what is there: with key_length 6 and a 24-byte payload, key holds 4 bytes, and Read refuses it
// because the sizes differ.
bool ParseStorageRead(const CSmiObj& object, StorageReadRequest& r) {
  if (object.is_file() || object.payload().size() < 20) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(object.payload().data());
  std::uint16_t* fields[] = {&r.marker,    &r.db,        &r.index,        &r.key_length, &r.record_length,
                             &r.mask,      &r.max_count, &r.match_length, &r.flags,      &r.direction};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = lwire::GetU16(p + 2 * i);
  const std::size_t available = object.payload().size() - 20;
  r.key.assign(p + 20, p + 20 + std::min<std::size_t>(available, r.key_length));
  return true;
}

void PutDbHeader(std::uint8_t* out, std::uint16_t db, std::uint16_t count) {
  lwire::PutU16(out, kTagDbHeader);
  lwire::PutU16(out + 2, db);
  lwire::PutU16(out + 4, count);
  lwire::PutU16(out + 6, 0);
  lwire::PutU32(out + 8, 0);
}

std::unique_ptr<CSmiHdr> StorageAnswerTo(const CSmiHdr& request) {
  auto answer = std::make_unique<CSmiHdr>();
  SmiHeader& h = answer->fields();
  h = request.fields();
  h.recipient = request.fields().sender;
  h.sender = request.fields().recipient;
  h.mode = SMI_ANSWER;
  // As a server's answer: 1 when done, 2 (set where a step fails) otherwise.
  h.status = kSmiStatusOk;
  h.object_count = 0;
  return answer;
}

// Writes local time. The bytes are copied because field points into a record buffer, where the
// alignment of SmiDate is not given.
void StampNow(std::uint8_t* field) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  SmiDate date{};
  SmiDateFromSystemTime(now, date, kSmiDateLocal);
  std::memcpy(field, &date, sizeof date);
}

bool StorageCopyFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace

// Names without a directory: 16 index files, 2 data files and 4 logs. A key added to a definition
// above brings a new file, which has to be listed here as well.
const std::vector<std::string>& LocalDatabaseFiles() {
  static const std::vector<std::string> names = {
      "caidtpx.idx", "cdup.idx",   "cor1.idx",    "cor2v3.idx",  "cor3.idx",          "cor4.idx",
      "correl.dat",  "cupdtpx.idx", "ior.idx",    "ist.idx",     "itr.idx",           "journal.dat",
      "midtpx.idx",  "org.idx",    "rec.idx",     "suctpx.idx",  "timtpx.idx",        "updtpx.idx",
      // The engine's write-ahead logs of the two data files.
      "correl.dat-wal", "correl.dat-shm", "journal.dat-wal", "journal.dat-shm"};
  return names;
}

LocalStorage::LocalStorage() = default;
LocalStorage::~LocalStorage() { Close(); }

void LocalStorage::Init(const std::string& directory) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Close();
  directory_ = WithSlash(directory);
  journal_ = std::make_unique<ctree::IsamFile>(JournalDefinition(directory_));
  correl_ = std::make_unique<ctree::IsamFile>(CorrelDefinition(directory_));
}

// Gate for the record calls: null while closed and for an unknown db. Callers must hold lock_, or
// Close or Init on another thread could intervene while the file is in use.
ctree::IsamFile* LocalStorage::file(std::uint16_t db) {
  if (!open_) return nullptr;
  if (db == kDbJournal) return journal_.get();
  if (db == kDbCorrel) return correl_.get();
  return nullptr;
}

bool LocalStorage::OpenFile(ctree::IsamFile& f, bool compact) {
  const fs::path data = f.definition().data_file;
  std::error_code ec;
  const bool exists = fs::is_regular_file(data, ec);
  if (exists && !compact) {
    const std::uint64_t size = fs::file_size(data, ec);
    if (!ec && size >= kFourGigabytes - kCompactMargin) compact = true;
  }
  if (exists && compact) {
    fs::path backup = data;
    // journal.dat is backed up as journal.bak. If no fresh backup can be made, compaction is
    // skipped and the file is opened as it is.
    backup.replace_extension(".bak");
    if (!fs::exists(backup, ec) || fs::remove(backup, ec)) {
      if (StorageCopyFile(data, backup)) {
        // The copy is put back when compaction fails, and only then is the backup deleted.
        if (f.Compact() != ctree::kNoError) StorageCopyFile(backup, data);
        fs::remove(backup, ec);
      }
    }
  }
  int rc = f.Open();
  if (rc == ctree::kNoError) return true;
  if (rc == ctree::kNotClosedSafely || rc == ctree::kLayoutChanged || rc == ctree::kIndexesMissing)
    return f.Rebuild() == ctree::kNoError && f.Open() == ctree::kNoError;
  return f.Create() == ctree::kNoError && f.Open() == ctree::kNoError;
}

// When correl fails to open, the journal is closed again, so open_ stands for the pair. A call
// while already open returns true and ignores compact. Init must have run before.
bool LocalStorage::Open(bool compact) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (open_) return true;
  if (!journal_) return false;
  IgnoreFileSizeSignal();
  if (!OpenFile(*journal_, compact)) return false;
  if (!OpenFile(*correl_, compact)) {
    journal_->Close();
    return false;
  }
  open_ = true;
  return true;
}

// open_ is cleared first, so file() refuses from here on even if a close fails. Two separate
// results make sure that a failure on the journal does not skip closing correl.
bool LocalStorage::Close() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!open_) return true;
  open_ = false;
  const bool a = journal_->Close() == ctree::kNoError;
  const bool b = correl_->Close() == ctree::kNoError;
  return a && b;
}

std::size_t LocalStorage::RecordLength(std::uint16_t db) {
  return db == kDbJournal ? kJournalRecordSize : db == kDbCorrel ? kCorrelRecordSize : 0;
}

std::size_t LocalStorage::KeyLength(std::uint16_t db, std::uint16_t index) {
  const int key = StorageKeyNumber(db, index);
  if (!key) return 0;
  for (const ctree::IndexDefinition& d : StorageDefinition(db).indexes)
    if (d.number == key) return d.key_length();
  return 0;
}

// Cuts a key out of a full record by joining its segments: for request index 1 of the journal that
// is bytes 10 to 11, then 0 to 3. An unknown index gives an empty key.
std::vector<std::uint8_t> LocalStorage::RecordKey(std::uint16_t db, std::uint16_t index, const std::uint8_t* record) {
  const int key = StorageKeyNumber(db, index);
  for (const ctree::IndexDefinition& d : StorageDefinition(db).indexes) {
    if (d.number != key) continue;
    std::vector<std::uint8_t> out;
    for (const ctree::KeySegment& s : d.segments) out.insert(out.end(), record + s.offset, record + s.offset + s.length);
    return out;
  }
  return {};
}

// Decides whether a walk is still inside the requested range. With neither 0x1 nor 0x2, or with
// 0x4, every key passes; otherwise the first match_length bytes must agree.
bool LocalStorage::CheckKey(std::uint16_t flags, const std::uint8_t* request_key, const std::uint8_t* found_key,
                            std::size_t match_length) {
  if ((flags & 0x3) == 0 || (flags & 0x4)) return true;
  return std::memcmp(request_key, found_key, match_length) == 0;
}

bool LocalStorage::Add(std::uint16_t db, const std::uint8_t* record) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  return f && f->Add(record) == ctree::kNoError;
}

bool LocalStorage::ReadCurrent(std::uint16_t db, std::uint8_t* record) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  return f && f->ReadCurrent(record) == ctree::kNoError;
}

// Rewrites the record the file is positioned on, so a successful Find, Next or Previous on the
// same db has to come directly before. Remove depends on the position in the same way.
bool LocalStorage::Write(std::uint16_t db, const std::uint8_t* record) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  return f && f->RewriteCurrent(record) == ctree::kNoError;
}

bool LocalStorage::Remove(std::uint16_t db) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  return f && f->DeleteCurrent() == ctree::kNoError;
}

// Looks up the exact key. An unknown index or a closed file zeroes the record buffer, which must
// hold RecordLength(db) bytes.
bool LocalStorage::Find(std::uint16_t db, std::uint16_t index, const std::uint8_t* key, std::uint8_t* record) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  const int k = StorageKeyNumber(db, index);
  if (!f || !k) {
    std::memset(record, 0, RecordLength(db));
    return false;
  }
  return f->Find(k, key, record) == ctree::kNoError;
}

// Steps from key to the following entry and puts that entry's key in its place, so repeated calls
// with one buffer walk the index. The starting key need not exist; Read also starts from keys it
// did not find.
bool LocalStorage::Next(std::uint16_t db, std::uint16_t index, std::uint8_t* key, std::uint8_t* record) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  const int k = StorageKeyNumber(db, index);
  return f && k && f->Next(k, key, record) == ctree::kNoError;
}

bool LocalStorage::Previous(std::uint16_t db, std::uint16_t index, std::uint8_t* key, std::uint8_t* record) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  const int k = StorageKeyNumber(db, index);
  return f && k && f->Previous(k, key, record) == ctree::kNoError;
}

bool LocalStorage::Begin(std::uint16_t db) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  return f && f->Begin() == ctree::kNoError;
}

bool LocalStorage::Commit(std::uint16_t db) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ctree::IsamFile* f = file(db);
  return f && f->Commit() == ctree::kNoError;
}

void LocalStorage::Rollback(std::uint16_t db) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (ctree::IsamFile* f = file(db)) f->Rollback();
}

// Positions on a first record, collects up to max_count matches and packs them as one record, a
// count or a file. Null means no read object or no known answer form; later refusals come back as
// an answer with error status. ok is true only if at least one record was counted.
std::unique_ptr<CSmiHdr> LocalStorage::Read(const CSmiHdr& request, bool& ok, std::uint32_t hidden_server) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ok = false;
  const CSmiObj* object = request.FindObject(SMI_OBJTAG_DBAREAD);
  if (!object) return nullptr;
  StorageReadRequest q;
  const bool parsed = ParseStorageRead(*object, q);
  const bool walk_back = q.flags & 0x40, walk_forward = q.flags & 0x80, count_only = q.flags & 0x100;
  const std::uint16_t flags = q.flags & ~0x1C0;
  enum { kOne, kCount, kFile } form;
  // Exactly one of the bits 0x10 and 0x20 has to be set. A payload that could not be parsed left
  // flags at 0 and ends here with null.
  if ((flags & 0x30) == 0x10) form = kOne;
  else if ((flags & 0x30) == 0x20) form = count_only ? kCount : kFile;
  else return nullptr;

  std::unique_ptr<CSmiHdr> answer = StorageAnswerTo(request);
  std::uint8_t head[kDbHeaderSize];
  PutDbHeader(head, q.db, 0);
  // Moves the answer out, so it is empty afterwards and each use has to return at once.
  const auto fail = [&]() {
    answer->fields().status = kSmiStatusError;
    answer->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_DATA, nullptr, 0));
    return std::move(answer);
  };
  const std::size_t record_length = RecordLength(q.db);
  if (!parsed || q.marker != 0x1011 || !file(q.db) || !KeyLength(q.db, q.index) ||
      q.record_length != record_length || q.key_length != KeyLength(q.db, q.index) || q.key.size() != q.key_length)
    return fail();
  const bool forward = q.direction == 1;
  const auto step = [&](std::uint8_t* key, std::uint8_t* record) {
    return forward ? Next(q.db, q.index, key, record) : Previous(q.db, q.index, key, record);
  };
  // A record is hidden when it carries every bit of a non-zero mask or belongs to hidden_server:
  // mask 0x3 hides flags 0x7 but not 0x1.
  const auto hidden = [&](const std::uint8_t* record) {
    const std::uint16_t f = lwire::GetU16(record + local_record::kFlags);
    return (q.mask != 0 && (f & q.mask) == q.mask) || lwire::GetU16(record + local_record::kServer) == hidden_server;
  };
  const std::size_t match = std::min<std::size_t>(q.match_length, q.key_length);

  std::vector<std::uint8_t> key = q.key;
  std::vector<std::uint8_t> record(record_length);
  bool found = false;
  // With a walk bit the exact record is only the starting place, and the loop goes on to the
  // nearest record that is not hidden. key moves along, so CheckKey tests the record reached.
  if (Find(q.db, q.index, key.data(), record.data())) {
    found = true;
    if (walk_forward || walk_back) {
      found = false;
      while (walk_forward ? Next(q.db, q.index, key.data(), record.data())
                          : Previous(q.db, q.index, key.data(), record.data())) {
        if (!hidden(record.data())) {
          found = true;
          break;
        }
      }
    }
    if (found && !CheckKey(flags, q.key.data(), key.data(), match)) found = false;
  } else if (flags & 0x6) {
    // The exact key is absent. Flags 0x2 and 0x4 accept its neighbour in the given direction, and
    // 0x2 without 0x4 only if the prefix agrees. With 0x1 alone the result stays empty.
    if (q.direction != 1 && q.direction != 2) return fail();
    found = step(key.data(), record.data());
    if (found && (flags & 0x2) && !(flags & 0x4) && std::memcmp(key.data(), q.key.data(), match) != 0) found = false;
  }

  // Collect.
  std::uint16_t count = 0;
  std::vector<std::uint8_t> one;
  std::FILE* out = nullptr;
  char path[SMI_FILENAME_SIZE] = {};
  if (form == kFile) {
    out = TempFileOpenNew(path, sizeof path, nullptr, "tpx");
    if (!out) return fail();
    // The count is not known yet; this head holds the place and is overwritten after the walk.
    std::fwrite(head, 1, sizeof head, out);
  }
  std::uint32_t last_id = 0;
  // Without this flag a first record with id 0 would pass for a repeat of last_id.
  bool have_last = false;
  while (found && count < q.max_count) {
    const std::uint32_t id = lwire::GetU32(record.data() + local_record::kId);
    // Hidden records and direct repeats of an id do not use up max_count: ids 7, 7, 9 count as 2.
    if (!hidden(record.data()) && !(have_last && id == last_id)) {
      ++count;
      last_id = id;
      have_last = true;
      if (form == kFile) {
        std::uint8_t rh[kDbRecordHeadSize];
        lwire::PutU16(rh, kTagDbRecord);
        lwire::PutU16(rh + 2, q.db);
        lwire::PutU16(rh + 4, static_cast<std::uint16_t>(record_length));
        lwire::PutU16(rh + 6, 0);
        if (std::fwrite(rh, 1, sizeof rh, out) != sizeof rh ||
            std::fwrite(record.data(), 1, record_length, out) != record_length) {
          --count;
          break;
        }
      } else if (form == kOne) {
        one = record;
      }
      if (count >= q.max_count) break;
    }
    found = step(key.data(), record.data()) && CheckKey(flags, q.key.data(), key.data(), match);
  }

  PutDbHeader(head, q.db, count);
  if (form == kFile) {
    std::fseek(out, 0, SEEK_SET);
    std::fwrite(head, 1, sizeof head, out);
    const bool written = std::fflush(out) == 0;
    std::fseek(out, 0, SEEK_END);
    const long size = std::ftell(out);
    std::fclose(out);
    if (!written || size < 0) {
      ::unlink(path);
      return fail();
    }
    answer->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_FILE, path,
                                                static_cast<std::uint32_t>(size)));
  } else if (form == kCount) {
    answer->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_DATA, head, sizeof head));
  } else {
    // The one-record form carries data only if exactly one record was counted; for 0 or several
    // the object is empty.
    const bool single = count == 1;
    answer->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_DATA, single ? one.data() : nullptr,
                                                single ? static_cast<std::uint32_t>(one.size()) : 0));
  }
  ok = count > 0;
  return answer;
}

// Applies one flag word to each listed key; the payload is a 16-byte head and then count keys. A
// bad head refuses the request before any record changes, while a key that is missing or cannot be
// changed sets the error status and the loop goes on. No commit happens here.
std::unique_ptr<CSmiHdr> LocalStorage::Delete(const CSmiHdr& request) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::unique_ptr<CSmiHdr> answer = StorageAnswerTo(request);
  const CSmiObj* object = request.FindObject(SMI_OBJTAG_DBADEL);
  const auto refuse = [&]() {
    answer->fields().status = kSmiStatusError;
    std::uint8_t minus[4];
    lwire::PutU32(minus, 0xFFFFFFFFu);
    answer->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBADEL, SMI_OBJTYPE_DATA, minus, 4));
    return std::move(answer);
  };
  if (!object || object->is_file() || object->payload().size() < 16) return refuse();
  const auto* p = reinterpret_cast<const std::uint8_t*>(object->payload().data());
  const std::uint16_t marker = lwire::GetU16(p), db = lwire::GetU16(p + 2), index = lwire::GetU16(p + 4),
                      key_length = lwire::GetU16(p + 6), record_length = lwire::GetU16(p + 8),
                      set = lwire::GetU16(p + 10), count = lwire::GetU16(p + 12);
  if (marker != 0x1011 || !file(db) || !KeyLength(db, index) || key_length != KeyLength(db, index) ||
      record_length != RecordLength(db) || object->payload().size() < 16 + std::size_t{count} * key_length)
    return refuse();
  std::vector<std::uint8_t> record(record_length);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* key = p + 16 + std::size_t{i} * key_length;
    if (!Find(db, index, key, record.data())) {
      answer->fields().status = kSmiStatusError;
      continue;
    }
    // New bits join those the record has: 0x0001 with set 0x0002 gives 0x0003. A result of 0xFFFF
    // removes the record instead of rewriting it.
    const std::uint16_t flags = lwire::GetU16(record.data() + local_record::kFlags) | set;
    lwire::PutU16(record.data() + local_record::kFlags, flags);
    StampNow(record.data() + local_record::kDeleteStamp);
    bool done;
    if (flags == 0xFFFF) {
      done = Remove(db);
    } else {
      if (db == kDbJournal && index == 1 && (set & 0x2)) lwire::PutU16(record.data() + local_record::kInboxState, 4);
      StampNow(record.data() + local_record::kChangeStamp);
      done = Write(db, record.data());
    }
    if (!done) answer->fields().status = kSmiStatusError;
  }
  return answer;
}

}  // namespace sp
