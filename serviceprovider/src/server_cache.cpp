/*
 * Keeps an ordered list of server texts in memory and mirrors it in one multi-string registry
 * value. Stored texts are parsed on loading and pass through the same add-or-update step as new
 * entries, which keeps one text per server prefix. Changes set dirty_, and a flush, at the latest
 * the one in the destructor, writes the whole list back. lock_ guards the list and dirty_; it is
 * not recursive, so code that already holds it must use flush_locked.
 */
#include "serviceprovider/server_cache.h"

#include <strings.h>

#include <algorithm>

#include "tpxclient/registry_key.h"

namespace sp {

namespace {

// Names and transports compare without regard to case, as servers are found by name.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The texts of a REG_MULTI_SZ value; empty strings end the list, a value of at most 2 bytes is
// an empty list.
std::vector<std::string> ReadMultiString(HKEY root, const std::string& key_path,
                                         const std::string& value) {
  // A missing key, another value type and a failed read all give an empty list, so the caller
  // cannot tell them from an empty value.
  std::vector<std::string> out;
  RegistryKey key;
  if (!key.Open(root, key_path.c_str(), false)) return out;
  DWORD size = 0, type = 0;
  if (!key.QueryValueSize(value.c_str(), &size, &type) || type != REG_MULTI_SZ || size <= 2)
    return out;
  std::vector<char> data(size + 2, '\0');
  DWORD got = size;
  if (!key.QueryValue(value.c_str(), REG_MULTI_SZ, data.data(), &got)) return out;
  // The second read may return fewer bytes than the first announced. The added terminator closes a
  // last string that was stored without one.
  data.resize(std::min<std::size_t>(got, size));
  data.push_back('\0');
  std::size_t i = 0;
  // For "A\0BC\0\0" the strings start at 0 and 2, and the empty one at 5 ends the loop.
  while (i < data.size() && data[i] != '\0') {
    std::size_t end = std::find(data.begin() + i, data.end(), '\0') - data.begin();
    out.emplace_back(data.data() + i, end - i);
    i = end + 1;
  }
  return out;
}

}  // namespace

// Reads nothing yet; load() fetches the stored entries.
ServerCache::ServerCache(HKEY root, std::string key_path, std::string value_name)
    : root_(root), key_path_(std::move(key_path)), value_name_(std::move(value_name)) {}

ServerCache::~ServerCache() { flush(); }

// Call this before adding entries, since a consistent load marks the list as equal to the stored
// value. The loop runs without lock_ because add_or_update and count take it themselves.
void ServerCache::load() {
  std::vector<std::string> stored = ReadMultiString(root_, key_path_, value_name_);
  if (stored.empty()) {
    log_.debug("no entries in persistent cache");
    return;
  }
  log_.debug("adding entries from persistent cache");
  bool consistent = true;
  for (const std::string& text : stored) {
    ServerEntry entry = ServerEntry::Parse(text);
    // Only complete entries of the one transport are kept; a text that replaced an earlier one
    // of the same server also leaves the stored value out of date.
    if (entry.transport != kTcpipTransportName || entry.name.empty() || entry.address.empty()) {
      consistent = false;
      continue;
    }
    // An update also returns true but leaves the count as it was, which reveals a second text for
    // the same server.
    std::size_t before = count();
    if (!add_or_update(entry, false) || count() == before) consistent = false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (consistent) {
    // Each add has set dirty_, though the list matches what was read; clearing it avoids a
    // needless write.
    dirty_ = false;
  } else {
    log_.debug("persistent cache is inconsistent - flushing");
    dirty_ = true;
    flush_locked();
  }
}

// Returns false only when the same text is present and no move was asked for. A new server goes to
// the end whatever move_to_top says.
bool ServerCache::add_or_update(const ServerEntry& entry, bool move_to_top) {
  const std::string text = entry.text();
  const std::string prefix = entry.prefix();
  std::lock_guard<std::mutex> hold(lock_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const std::string& e) { return StartsWith(e, prefix); });
  if (it == entries_.end()) {
    entries_.push_back(text);
    log_.debug("added <%s>", text.c_str());
    dirty_ = true;
    return true;
  }
  if (*it != text) {
    // Copied for the log, since erase destroys the text and invalidates the iterator.
    std::string old = *it;
    entries_.erase(it);
    if (move_to_top) {
      entries_.insert(entries_.begin(), text);
      log_.debug("updated <%s> to <%s> and moved to top", old.c_str(), text.c_str());
    } else {
      entries_.push_back(text);
      log_.debug("updated <%s> to <%s>", old.c_str(), text.c_str());
    }
    dirty_ = true;
    return true;
  }
  if (!move_to_top) {
    log_.debug("<%s> already in cache", text.c_str());
    return false;
  }
  // Brings the entry to the front and keeps the order of the others: A B C becomes C A B.
  std::rotate(entries_.begin(), it, it + 1);
  log_.debug("<%s> moved to top", text.c_str());
  dirty_ = true;
  return true;
}

// Positions shift when entries are moved or replaced, so an index holds only until the next
// change.
bool ServerCache::get(long index, ServerEntry& out) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return false;
  out = ServerEntry::Parse(entries_[index]);
  return true;
}

bool ServerCache::find(const std::string& name, ServerEntry& out) const {
  std::lock_guard<std::mutex> hold(lock_);
  // The "@" makes the whole name count: "srv1" does not match an entry for "srv10".
  const std::string prefix = name + "@";
  for (const std::string& e : entries_) {
    if (StartsWith(e, prefix)) {
      out = ServerEntry::Parse(e);
      return true;
    }
  }
  return false;
}

std::size_t ServerCache::count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

// Returns a copy, so callers can walk it while other threads change the cache.
std::vector<std::string> ServerCache::texts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_;
}

bool ServerCache::flush() {
  std::lock_guard<std::mutex> hold(lock_);
  return flush_locked();
}

// The caller must hold lock_. After a failed write dirty_ stays set, so the next flush tries
// again.
bool ServerCache::flush_locked() {
  if (!dirty_) return true;
  RegistryKey key;
  const auto n = static_cast<unsigned>(entries_.size());
  if (key.Open(root_, key_path_.c_str(), true) && key.SetMultiString(value_name_.c_str(), entries_)) {
    log_.debug("flushed %u entries", n);
    dirty_ = false;
    return true;
  }
  log_.error("could not flush %u entries", n);
  return false;
}

}  // namespace sp
