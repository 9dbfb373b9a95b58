// The server's distribution service: a file tree held in memory (folders of files, keys on files
// and folders, flags) answering the text commands of request type 38 ("get", "put", "ls",
// "getkey", "setkey", "getkeys", "rm", "cp", "mv", "mkdir", "mktree", "getflag",
// "getfileformat", "clean_inventory"). Answer status 1 is success, 2 failure. Paths are
// compared without a trailing '/'. A file's listing entry carries the folder's path, a '/' and
// its name, the name, the size and the date given.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing_server/messaging_server.h"

namespace testing_server {

class DistributionService {
 public:
  using Date = std::array<std::uint8_t, 8>;  // century, year, month, day, hour, minute, second, 'c'
  static constexpr Date kDefaultDate = {20, 26, 1, 1, 12, 0, 0, 'c'};

  DistributionService();

  // Answers request type 38 on the server from this tree.
  void Serve(MessagingServer& server);

  // Adds or replaces a file. The name is taken as given (a test may give a hostile one).
  void AddFile(const std::string& folder, const std::string& name, std::string content, Date date = kDefaultDate);
  std::optional<std::string> File(const std::string& path) const;
  // Every file path, sorted.
  std::vector<std::string> Files() const;
  void SetKey(const std::string& path, const std::string& key, const std::string& value);
  std::optional<std::string> Key(const std::string& path, const std::string& key) const;
  void SetFlag(const std::string& name, std::uint8_t flag);
  // "get" of this path is answered with status 2 from now on.
  void FailGet(const std::string& path);
  // The command `verb` ("setkey", "rm", ...) on this path is answered with status 2 from now on.
  void Refuse(const std::string& verb, const std::string& path);
  // "get" of this path sends only the first `bytes` bytes of the file (its listing is unchanged).
  void ServeShort(const std::string& path, std::size_t bytes);
  // Every command text received, in order.
  std::vector<std::string> Commands() const;

  Message Answer(const Message& request);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace testing_server
