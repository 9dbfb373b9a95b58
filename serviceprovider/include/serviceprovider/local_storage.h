// The storage layer of the provider's local database: the journal file (2024-byte message
// records, database 1) and the correl file (268-byte directory records, database 2) in the
// database directory, kept as keyed-record files, and the directory read and delete requests of
// the client programs executed against them. Also the markers the database directory carries:
// the lock that keeps a second provider out, the write test and the free-space test. The layer
// logs nothing; its callers report failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serviceprovider/smi_object.h"

namespace ctree {
class IsamFile;
}

namespace sp {

inline constexpr std::uint16_t kDbJournal = 1;
inline constexpr std::uint16_t kDbCorrel = 2;
inline constexpr std::size_t kJournalRecordSize = 2024;
inline constexpr std::size_t kCorrelRecordSize = 268;

// Fields both records share.
namespace local_record {
inline constexpr std::size_t kId = 0;      // u32 message id / a_id
inline constexpr std::size_t kUpdate = 4;  // u32 update id
inline constexpr std::size_t kFlags = 8;   // u16
inline constexpr std::size_t kServer = 10; // u16 local server index
inline constexpr std::size_t kDeleteStamp = 12;   // 8-byte date of the last delete request
inline constexpr std::size_t kChangeStamp = 28;   // 8-byte date of the last flag change
inline constexpr std::size_t kInboxState = 1358;  // journal: u16
}  // namespace local_record

// Files of the local database, as the erase removes them.
const std::vector<std::string>& LocalDatabaseFiles();

// The request/answer database header and record header of transfer files and local answers.
inline constexpr std::uint16_t kTagDbHeader = 0x1002;
inline constexpr std::uint16_t kTagDbRecord = 0x1003;
inline constexpr std::size_t kDbHeaderSize = 12;
inline constexpr std::size_t kDbRecordHeadSize = 8;

class LocalStorage {
 public:
  LocalStorage();
  ~LocalStorage();
  LocalStorage(const LocalStorage&) = delete;
  LocalStorage& operator=(const LocalStorage&) = delete;

  // Remembers the directory; the files are not open.
  void Init(const std::string& directory);
  const std::string& directory() const { return directory_; }
  // Opens both files (repairing indexes, compacting or creating them as needed); true when both
  // are open. `compact` forces compaction.
  bool Open(bool compact);
  // True when both files closed cleanly (or nothing was open).
  bool Close();
  bool is_open() const { return open_; }

  // A directory read request (object tag 7): the answer, or null when there is none; `ok` false
  // when the read failed or found nothing. Records of server index `hidden_server` are passed
  // over like masked ones.
  std::unique_ptr<CSmiHdr> Read(const CSmiHdr& request, bool& ok, std::uint32_t hidden_server = 0x10000);
  // A delete request (object tag 8): the answer (status 2 when a key was not found or the
  // request is malformed).
  std::unique_ptr<CSmiHdr> Delete(const CSmiHdr& request);

  // Primitives on a database number; true on success. Keys are in the record layout.
  bool Add(std::uint16_t db, const std::uint8_t* record);
  bool ReadCurrent(std::uint16_t db, std::uint8_t* record);
  bool Write(std::uint16_t db, const std::uint8_t* record);
  bool Remove(std::uint16_t db);
  bool Find(std::uint16_t db, std::uint16_t index, const std::uint8_t* key, std::uint8_t* record);
  bool Next(std::uint16_t db, std::uint16_t index, std::uint8_t* key, std::uint8_t* record);
  bool Previous(std::uint16_t db, std::uint16_t index, std::uint8_t* key, std::uint8_t* record);
  // Changes between Begin and Commit are one transaction of that file.
  bool Begin(std::uint16_t db);
  bool Commit(std::uint16_t db);
  void Rollback(std::uint16_t db);

  // Key length of a request index, 0 for an index the database does not have.
  static std::size_t KeyLength(std::uint16_t db, std::uint16_t index);
  static std::size_t RecordLength(std::uint16_t db);
  // The record's key for a request index, in the record layout.
  static std::vector<std::uint8_t> RecordKey(std::uint16_t db, std::uint16_t index, const std::uint8_t* record);
  // True when the request flags hold neither exact nor prefix, or hold "all", or the first
  // match_length bytes of both keys agree.
  static bool CheckKey(std::uint16_t flags, const std::uint8_t* request_key, const std::uint8_t* found_key,
                       std::size_t match_length);

  // The storage lock: every operation holds it.
  std::recursive_mutex& lock() { return lock_; }

 private:
  ctree::IsamFile* file(std::uint16_t db);
  bool OpenFile(ctree::IsamFile& file, bool compact);

  std::recursive_mutex lock_;
  std::string directory_;
  std::unique_ptr<ctree::IsamFile> journal_;
  std::unique_ptr<ctree::IsamFile> correl_;
  bool open_ = false;
};

}  // namespace sp
