// The server cache: the provider's list of known messaging servers, most recently confirmed
// first, kept between runs in the registry value "ServerCache" (REG_MULTI_SZ of entry texts) of
// the Transport key. An entry is identified by its name and transport; comparisons ignore case,
// as servers are found by name (a later spelling replaces the earlier one). All operations are safe from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "serviceprovider/server_entry.h"
#include "win32/registry.h"

namespace sp {

class ServerCache {
 public:
  // The value `value_name` below root\key_path.
  ServerCache(HKEY root, std::string key_path, std::string value_name = "ServerCache");
  ~ServerCache();  // flushes
  ServerCache(const ServerCache&) = delete;
  ServerCache& operator=(const ServerCache&) = delete;

  // Merges the stored list into this one. Texts of another transport and duplicates are dropped
  // and the value is rewritten without them.
  void load();
  // Adds a new server at the end, or replaces the text of a known one (at the front with
  // move_to_top, else at the end); with move_to_top an unchanged entry moves to the front.
  // False when nothing changed.
  bool add_or_update(const ServerEntry& entry, bool move_to_top);
  // The index-th entry; false for an index outside the list.
  bool get(long index, ServerEntry& out) const;
  // The first entry of that name (in any case).
  bool find(const std::string& name, ServerEntry& out) const;
  std::size_t count() const;
  std::vector<std::string> texts() const;
  // Writes the list when it differs from the registry; false when that write failed (the list
  // stays marked and the next flush tries again).
  bool flush();

 private:
  bool flush_locked();

  HKEY root_;
  std::string key_path_;
  std::string value_name_;
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
  bool dirty_ = false;
  CZyqClient log_{"ServerCache"};
};

}  // namespace sp
