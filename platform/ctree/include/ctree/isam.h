// A keyed-record file: fixed-length records with unique indexes over several key segments, kept
// in one SQLite database. Text segments compare as bytes; integer segments are unsigned
// little-endian numbers in the record and sort by value (their sort form is byte-reversed). Keys
// are passed in the record's own layout. A record found by a lookup or a step becomes the current
// record, which can be read again, rewritten or deleted.
//
// The file remembers its layout and whether it was closed: opening a file that was not closed
// (the process ended with it open) reports kNotClosedSafely, one written with another layout
// kLayoutChanged, one whose indexes are gone kIndexesMissing; Rebuild then builds the indexes
// anew from the records. Every call returns 0 or one of the error codes below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace ctree {

enum : int {
  kNoError = 0,
  kDuplicateKey = 2,       // an index already holds the key
  kFileNotFound = 12,      // the data file does not exist
  kNotClosedSafely = 14,   // the file was open when its process ended
  kLayoutChanged = 15,     // record length or index definitions differ from the file's
  kNotOpen = 26,           // the file is not open
  kNoCurrentRecord = 100,  // no record is current
  kKeyNotFound = 101,      // no record with that key / no further key
  kBadIndex = 102,         // no index of that number
  kBadLength = 149,        // a record of the wrong length
  kEngineError = 35,       // the database refused the operation (unreadable file, i/o error)
  kIndexesMissing = 571,   // the data file is there but its indexes are not
};

struct KeySegment {
  std::uint32_t offset = 0;  // in the record
  std::uint32_t length = 0;
  bool integer = false;  // unsigned little-endian, sorted by value
};

struct IndexDefinition {
  int number = 0;  // the key number the calls name
  std::string file;  // its index file name (kept with the layout; SQLite keeps the index inside)
  std::vector<KeySegment> segments;
  std::size_t key_length() const;
};

struct FileDefinition {
  std::string data_file;  // path of the data file
  std::uint32_t record_length = 0;
  std::vector<IndexDefinition> indexes;
};

class IsamFile {
 public:
  explicit IsamFile(FileDefinition definition);
  ~IsamFile();  // closes the file when open
  IsamFile(const IsamFile&) = delete;
  IsamFile& operator=(const IsamFile&) = delete;

  const FileDefinition& definition() const { return definition_; }
  bool is_open() const;

  // Opens an existing file. A file that reports kNotClosedSafely, kLayoutChanged or
  // kIndexesMissing is left closed.
  int Open();
  // Creates the file empty (an existing one is replaced) and leaves it closed.
  int Create();
  // Closes the file and marks it closed safely.
  int Close();
  // Builds every index of the definition anew from the records of the closed file (records of
  // another length are dropped) and marks it closed safely. kDuplicateKey when two records share
  // a key.
  int Rebuild();
  // Gives the space of deleted records back (the file must be closed).
  int Compact();

  // Record operations on the open file; record buffers are record_length() bytes, keys the
  // index's key length.
  int Add(const std::uint8_t* record);
  int Find(int index, const std::uint8_t* key, std::uint8_t* record);
  // The key after / before `key` (which need not exist) in the index; `key` receives it.
  int Next(int index, std::uint8_t* key, std::uint8_t* record);
  int Previous(int index, std::uint8_t* key, std::uint8_t* record);
  int ReadCurrent(std::uint8_t* record);
  int RewriteCurrent(const std::uint8_t* record);
  int DeleteCurrent();
  // Number of records.
  std::uint64_t Count();

  // Groups the following changes into one transaction; without one every change stands alone.
  int Begin();
  int Commit();
  int Rollback();

  std::size_t key_length(int index) const;
  // The key of a record in the index's layout; empty for an unknown index.
  std::vector<std::uint8_t> RecordKey(int index, const std::uint8_t* record) const;
  // The SQLite error text of the last failure.
  const std::string& last_error() const { return last_error_; }

 private:
  struct Impl;
  // Binds the record (parameter 1) and its sort-form keys (2...) of a statement; the next free
  // parameter number. `keys` holds the bound keys until the statement has run.
  int BindRecord(sqlite3_stmt* stmt, const std::uint8_t* record, std::vector<std::vector<std::uint8_t>>& keys) const;

  FileDefinition definition_;
  std::unique_ptr<Impl> impl_;
  std::string last_error_;
};

}  // namespace ctree
