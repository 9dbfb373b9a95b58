// One registry hive as a SQLite database: keys form a tree of rows, values hang off their key.
// Every operation is one transaction, so several threads and processes may share a hive.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win32/types.h"

namespace win32::reg {

using KeyId = std::int64_t;
inline constexpr KeyId kRootKey = 1;

struct ValueData {
  std::string name;  // UTF-8, case as created
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct KeyInfo {
  std::string name;  // UTF-8
  std::string keyClass;
  std::int64_t written = 0;  // FILETIME ticks
};

struct KeySummary {
  std::string keyClass;
  DWORD subKeys = 0, maxSubKeyLen = 0, maxClassLen = 0;  // lengths in UTF-16 units
  DWORD values = 0, maxValueNameLen = 0, maxValueLen = 0;
  std::int64_t written = 0;
};

// The upper-case form under which names are compared and ordered (UTF-8).
std::string FoldName(const std::string& utf8);

class StatementCache;

class Hive {
 public:
  // Opens (creating when missing) the database file; throws std::runtime_error on failure.
  explicit Hive(const std::string& file);
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  const std::string& file() const { return file_; }

  // Each returns a Win32 error code.
  DWORD Exists(KeyId id);
  DWORD Find(KeyId from, const std::vector<std::string>& path, KeyId* out);
  DWORD Create(KeyId from, const std::vector<std::string>& path, const std::string& keyClass,
               KeyId* out, bool* created);
  DWORD GetValue(KeyId id, const std::string& name, ValueData* out);
  DWORD SetValue(KeyId id, const std::string& name, DWORD type, const BYTE* data, DWORD size);
  DWORD DeleteValue(KeyId id, const std::string& name);
  DWORD DeleteKey(KeyId parent, const std::string& name);         // only without subkeys
  DWORD DeleteTree(KeyId id, bool keepSelf);
  DWORD EnumKey(KeyId id, DWORD index, KeyInfo* out);
  DWORD EnumValue(KeyId id, DWORD index, ValueData* out);
  DWORD Summary(KeyId id, KeySummary* out);

 private:
  class Txn;
  bool KeyRowExists(KeyId id);
  DWORD FindLocked(KeyId from, const std::vector<std::string>& path, KeyId* out);
  void DeleteBelow(KeyId id);
  void Touch(KeyId id);

  std::string file_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> stmts_;
  // Every use of the connection is under this lock (the connection itself is not serialised).
  std::mutex lock_;
};

// The hive stored in <root>/registry/<file>.db, shared by all users in this process.
std::shared_ptr<Hive> OpenHive(const std::string& path);

}  // namespace win32::reg
