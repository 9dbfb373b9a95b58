// The server's directory ("QNX:DBA"): entries keyed by domain, class, class value and key name,
// kept in SQLite, answering the read, write, delete and lock requests of the directory library.
// Reads follow the index orders of the record layouts (texts as NUL-padded byte strings, numbers
// by value); an answer in memory carries the first qualifying record, a file answer all of them
// (up to the count asked for) as a result file. Deletes set mask bits in the record's flags and
// remove a record whose flags become 0xFFFF; every write and delete gives the record a new change
// number.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dba/correl.h"
#include "testing_server/messaging_server.h"

namespace testing_server {

// A record of the five texts as given (cut to their fields; flags and numbers 0).
T_CORREL DirectoryRecord(const std::string& domain, const std::string& className, const std::string& classValue,
                         const std::string& keyName, const std::string& keyValue);

class DirectoryService {
 public:
  // ":memory:" or a database file (created when missing). Throws std::runtime_error.
  explicit DirectoryService(const std::string& path = ":memory:");
  ~DirectoryService();
  DirectoryService(const DirectoryService&) = delete;
  DirectoryService& operator=(const DirectoryService&) = delete;

  // Answers the server's directory requests (read, write, delete, lock) from this directory.
  void Serve(MessagingServer& server);

  // Stores a record as a write does: a_id 0 creates (or replaces the entry with the same domain,
  // class, class value and key name), another a_id replaces that record. Returns the a_id, 0
  // when the a_id is unknown. Flags are kept as given.
  std::uint32_t Put(const T_CORREL& record);
  // Put for many records in one transaction (large fixtures).
  void PutAll(const std::vector<T_CORREL>& records);
  std::optional<T_CORREL> Get(std::uint32_t a_id) const;
  // Every record, by a_id.
  std::vector<T_CORREL> Records() const;

  // From now on writes and deletes of the entries with this class name and key name (an empty
  // text matches any) are answered with status 2 and change nothing, as a refusing directory
  // answers. Reads are not affected.
  void FailWrites(const std::string& className, const std::string& keyName);
  // Ends every FailWrites.
  void AcceptWrites();

  // The answer to a directory request (types 5, 6, 7 and 47); an error answer (status 2, no
  // object) for a malformed body.
  Message Answer(const Message& request);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Gives the server an empty in-memory directory of its own.
void InstallDirectoryService(MessagingServer& server);

}  // namespace testing_server
