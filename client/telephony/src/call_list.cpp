/*
 * Keeps a user's call list in step with a phone journal whose keys begin with a YYMMDDhhmmss
 * stamp. LoadCallList walks the journal from the newest key downwards and has MakeCallListEntry
 * turn each stored text into an entry of entries_. It also keeps a short list of recent numbers
 * and the newest key, at which a later load stops, so that a reload reads just what was added
 * since. Finding, removing and redialling work on the loaded entries and so need a load first,
 * except that a single key can be looked up without one. DirectoryPhoneJournal supplies the
 * entries with a database cursor it holds between calls.
 */
#include "telephony/call_list.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dba/correl.h"
#include "dba/cursors.h"
#include "dba/entries.h"
#include "telephony/phone.h"

namespace telephony {

namespace {

constexpr std::size_t kJournalMaxRecent = 16;
constexpr std::size_t kJournalValueUsed = 64;

// Reads two digits at the given place and checks their range. The caller must make sure that at +
// 1 lies inside the key; JournalDate does so with its length test.
bool JournalTwoDigits(std::string_view key, std::size_t at, int low, int high, int& out) {
  const char a = key[at];
  const char b = key[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  out = (a - '0') * 10 + (b - '0');
  return out >= low && out <= high;
}

// YYMMDDhhmmss of a key into the eight date bytes; all zero when the stamp is not valid.
void JournalDate(std::string_view key, std::uint8_t (&date)[8]) {
  std::memset(date, 0, sizeof date);
  if (key.size() < 12) return;
  int yy = 0, mm = 0, dd = 0, h = 0, m = 0, s = 0;
  // All six parts are checked before a byte is written, so the date is either complete or all
  // zero. The day is tested against 31 whatever the month.
  if (!JournalTwoDigits(key, 0, 0, 99, yy) || !JournalTwoDigits(key, 2, 1, 12, mm) ||
      !JournalTwoDigits(key, 4, 1, 31, dd) || !JournalTwoDigits(key, 6, 0, 23, h) ||
      !JournalTwoDigits(key, 8, 0, 59, m) || !JournalTwoDigits(key, 10, 0, 59, s)) {
    return;
  }
  // The stored year has two digits: 90-99 are the 1990s, everything below the 2000s.
  date[0] = static_cast<std::uint8_t>(yy >= 90 ? 19 : 20);
  // Century and year are separate bytes: the stamp 240315142530 gives 20, 24, 3, 15, 14, 25, 30,
  // and the eighth byte stays 0.
  date[1] = static_cast<std::uint8_t>(yy);
  date[2] = static_cast<std::uint8_t>(mm);
  date[3] = static_cast<std::uint8_t>(dd);
  date[4] = static_cast<std::uint8_t>(h);
  date[5] = static_cast<std::uint8_t>(m);
  date[6] = static_cast<std::uint8_t>(s);
}

// Takes the leading digits only: "42s" gives 42, and a text without digits gives 0. Testing the
// range after each digit keeps the 64-bit sum from overflowing; 4294967296 already gives 0.
std::uint32_t JournalNumber(std::string_view text) {
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// Splits the stored text at '|' and keeps empty fields, so positions stay fixed: "UI|204||42" is a
// missed call from 204 with value 42. Text past the first 64 characters is dropped before the
// split. An empty text still yields one empty field, which makes fields[0] valid.
CallListEntry MakeCallListEntry(std::string_view key, std::string_view value,
                                std::string_view last_seen_key) {
  CallListEntry entry;
  value = value.substr(0, kJournalValueUsed);
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = value.find('|', start);
    fields.push_back(value.substr(start, bar == std::string_view::npos ? value.npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  const std::string_view code = fields[0];
  if (code == "UI") {
    entry.incoming = 1;
    entry.kind = CallListEntry::kMissed;
  } else if (code == "SI") {
    entry.incoming = 1;
    entry.kind = CallListEntry::kAnswered;
  } else if (code == "UO") {
    entry.kind = CallListEntry::kNotConnected;
  } else {
    entry.kind = CallListEntry::kConnected;  // SO and any unknown code
  }
  if (fields.size() > 1) entry.number.assign(fields[1]);
  if (fields.size() > 3) entry.value = JournalNumber(fields[3]);
  JournalDate(key, entry.date);
  // Only missed calls can be new. The keys are compared as text.
  entry.is_new = entry.kind == CallListEntry::kMissed && key > last_seen_key;
  return entry;
}

// Dropping loaded_ makes the next load read the whole journal instead of stopping at newest_key_.
// The recent numbers are kept.
void CTelephone::ClearCallList() {
  entries_.clear();
  loaded_ = false;
}

// Does nothing without a phone database or a user. The first load reads the whole journal; a later
// one adds what is newer than newest_key_. With remember_keys, last_load_keys_ holds the keys of
// this load, newest first; without it the list is left empty.
void CTelephone::LoadCallList(PhoneJournal& journal, bool remember_keys) {
  const std::string database = host_.PhoneDatabase();
  if (database.empty() || user.empty()) return;

  const bool reload = loaded_;
  // Fifteen nines sort above every key with a valid stamp, because no month begins with 9, so the
  // walk starts at the newest call.
  std::string key(15, '9');
  std::string newest = key;
  bool first = true;
  std::size_t inserted_front = 0;
  last_load_keys_.clear();

  while (true) {
    const std::optional<PhoneJournal::Entry> found = journal.ReadPreviousKey(database, user, key);
    // An entry of another class or user means that the walk has left this user's part of the
    // journal.
    if (!found || found->class_name != "USER" || found->class_value != user) break;
    // A key that does not go down would read the same entry forever.
    if (!(found->key < key)) break;
    key = found->key;
    if (key == "STATE") continue;
    if (first) {
      newest = key;
      first = false;
    }
    // Everything from here down was read by an earlier load. The newest key is taken before this
    // test, so a reload that finds nothing new keeps the old one.
    if (reload && key == newest_key_) break;

    CallListEntry entry = MakeCallListEntry(key, found->value, last_seen_key_);
    // The first load stops collecting at 16 numbers but goes on loading entries. A reload collects
    // even when the list is full, and the oldest numbers drop off the end.
    if (!entry.number.empty() && (recent_numbers_.size() < kJournalMaxRecent || reload)) {
      bool known = false;
      for (const std::string& n : recent_numbers_) known = known || n == entry.number;
      if (!known) {
        if (reload) {
          // The new calls of a reload come newest first: keep that order at the front.
          recent_numbers_.insert(recent_numbers_.begin() + static_cast<std::ptrdiff_t>(inserted_front++),
                                 entry.number);
          if (recent_numbers_.size() > kJournalMaxRecent) recent_numbers_.resize(kJournalMaxRecent);
        } else {
          recent_numbers_.push_back(entry.number);
        }
      }
    }
    // Assigning by key replaces an entry that is read again instead of doubling it. The number was
    // copied above, before the move empties the entry.
    entries_[key] = std::move(entry);
    if (remember_keys) last_load_keys_.push_back(key);
  }
  // An empty journal counts as loaded too; newest_key_ is then the fifteen nines, which match no
  // call, and the next load reads to the end again.
  loaded_ = true;
  newest_key_ = newest;
}

// Gives the record ids of one call, or of all loaded calls with the same kind and number. Keys
// without a record are left out, so the result can be shorter than the list of matches. With
// same_party, call this before RemoveCallListEntries, since the matches come from entries_.
std::vector<std::uint32_t> CTelephone::FindCallListRecords(PhoneJournal& journal,
                                                           const std::string& key,
                                                           bool same_party) {
  std::vector<std::uint32_t> ids;
  const std::string database = host_.PhoneDatabase();
  std::vector<std::string> keys;
  if (same_party) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return ids;
    for (const auto& [k, e] : entries_) {
      if (e.kind == it->second.kind && e.number == it->second.number) keys.push_back(k);
    }
  } else {
    keys.push_back(key);
  }
  for (const std::string& k : keys) {
    if (const std::optional<std::uint32_t> id = journal.ReadRecordId(database, user, k)) {
      ids.push_back(*id);
    }
  }
  return ids;
}

// Changes the loaded list only; the journal records and the recent numbers stay as they are.
void CTelephone::RemoveCallListEntries(const std::string& key, bool same_party) {
  if (!same_party) {
    entries_.erase(key);
    return;
  }
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  const CallListEntry like = it->second;
  // The keys are collected first because erasing inside the range loop would invalidate its
  // iterator.
  std::vector<std::string> keys;
  for (const auto& [k, e] : entries_) {
    if (e.incoming == like.incoming && e.kind == like.kind && e.number == like.number) {
      keys.push_back(k);
    }
  }
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) entries_.erase(*k);
}

// Dials the number of the newest journal entry whatever its kind, so a missed call is called back.
// Returns false when that entry is not loaded or has been removed.
bool CTelephone::RedialLast(void* window) {
  const auto it = entries_.find(newest_key_);
  if (it == entries_.end()) return false;
  return CallNumber(host_, *this, window, it->second.number);
}

// --- The journal in the directory ----------------------------------------------------------------

struct DirectoryPhoneJournal::Walk {
  // Database and user are stored beside the cursor so that the next read can tell whether it may
  // go on with it.
  std::string database;
  std::string user;
  DBA_ObjectCursorRev cursor;
};

// Constructor and destructor are defined here because walk_ can only be destroyed where Walk is a
// complete type.
DirectoryPhoneJournal::DirectoryPhoneJournal() = default;
DirectoryPhoneJournal::~DirectoryPhoneJournal() = default;

namespace {
// A record field that fills its array may have no terminating NUL, so the length is bounded by the
// array size.
std::string JournalField(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}
}  // namespace

std::optional<PhoneJournal::Entry> DirectoryPhoneJournal::ReadPreviousKey(
    const std::string& database, const std::string& user, const std::string& key) {
  // The cursor is reused only when it still stands on the key returned last; this spares opening a
  // new one for each step. Any other key, such as the fifteen nines of a new load, opens a fresh
  // cursor.
  const bool continues = walk_ && walk_->database == database && walk_->user == user &&
                         !walk_->cursor.AtEnd() &&
                         JournalField(walk_->cursor->keyname, sizeof walk_->cursor->keyname) == key;
  if (continues) {
    // The current record was already returned, so step past it.
    --walk_->cursor;
  } else {
    walk_ = std::make_unique<Walk>(
        Walk{database, user, DBA_ObjectCursorRev(database.c_str(), "USER", user.c_str(), nullptr)});
  }
  for (; !walk_->cursor.AtEnd(); --walk_->cursor) {
    const T_CORREL& r = *walk_->cursor;
    const std::string found = JournalField(r.keyname, sizeof r.keyname);
    // Only a strictly smaller key is returned, which skips newer calls and also keys that begin
    // with a letter, as letters sort above digits.
    if (found < key) {
      return Entry{JournalField(r.classname, sizeof r.classname),
                   JournalField(r.classvalue, sizeof r.classvalue), found,
                   JournalField(r.keyvalue, sizeof r.keyvalue)};
    }
  }
  walk_.reset();
  return std::nullopt;
}

std::optional<std::uint32_t> DirectoryPhoneJournal::ReadRecordId(const std::string& database,
                                                                 const std::string& user,
                                                                 const std::string& key) {
  T_CORREL record{};
  char value[64] = {};
  if (!DBA_DCorrelReadEntryA(database.c_str(), "USER", user.c_str(), key.c_str(), value, &record,
                             1)) {
    return std::nullopt;
  }
  return record.a_id;
}

}  // namespace telephony
