// The user's call journal in the phone database: one directory entry per call (class "USER",
// class value the user, key YYMMDDhhmmss plus three characters, value "code|number|x|n"), read
// newest first into the own telephone's map; the recently used numbers; the party names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace telephony {

// One journal entry in memory.
struct CallListEntry {
  enum Kind : std::int32_t { kMissed = 0, kAnswered = 1, kNotConnected = 2, kConnected = 3 };

  std::string number;
  std::uint32_t value = 0;   // the fourth field, kept unchanged
  std::int32_t incoming = 0;  // 1 for UI and SI
  std::int32_t kind = kConnected;
  // century (19 or 20), year in the century, month, day, hour, minute, second, 0;
  // all 0 when the key holds no valid time stamp.
  std::uint8_t date[8] = {};
  bool is_new = false;  // a missed call newer than the last-seen key
};

// Builds an entry from its journal key and value text. Two-digit years 90-99 are 1990-1999,
// 00-89 are 2000-2089.
CallListEntry MakeCallListEntry(std::string_view key, std::string_view value,
                                std::string_view last_seen_key);

// The journal as the directory holds it. The program reads it from the phone database; tests
// give a list of their own.
class PhoneJournal {
 public:
  virtual ~PhoneJournal() = default;
  struct Entry {
    std::string class_name;
    std::string class_value;
    std::string key;
    std::string value;
  };
  // The entry with the greatest key below `key` in the database, whatever its object (the
  // caller checks class and class value); nothing when there is none or the read failed.
  virtual std::optional<Entry> ReadPreviousKey(const std::string& database,
                                               const std::string& user,
                                               const std::string& key) = 0;
  // The record id (first word of the directory record) of one entry; nothing when missing.
  virtual std::optional<std::uint32_t> ReadRecordId(const std::string& database,
                                                    const std::string& user,
                                                    const std::string& key) = 0;
};

// The journal read through the directory library: a descending walk over the user's object in
// the phone database. A read that continues from the entry the last read returned takes one
// step (one directory request); any other read starts a new walk.
class DirectoryPhoneJournal : public PhoneJournal {
 public:
  DirectoryPhoneJournal();
  ~DirectoryPhoneJournal() override;
  std::optional<Entry> ReadPreviousKey(const std::string& database, const std::string& user,
                                       const std::string& key) override;
  std::optional<std::uint32_t> ReadRecordId(const std::string& database, const std::string& user,
                                            const std::string& key) override;

 private:
  struct Walk;
  std::unique_ptr<Walk> walk_;
};

}  // namespace telephony
