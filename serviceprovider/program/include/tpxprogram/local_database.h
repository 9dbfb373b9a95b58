// The lifecycle of the provider's local database: its registry settings (the Database key:
// Enabled, Directory, MinDiskFree and the anchors _dirty, _remove, RemoveDirty), the checks and
// lock of its directory, opening (with repair or erase of a database that is unusable or was not
// closed cleanly), counted closing, erasing on request, and the free-space state of its drive.
// It installs itself as the store's lifecycle, so that the servers open and close the database
// through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/zyq_client.h"
#include "serviceprovider/local_store.h"
#include "tpxclient/registry_key.h"
#include "tpxprogram/directory_checks.h"
#include "win32/registry.h"

namespace tpxprog {

class LocalDatabase {
 public:
  LocalDatabase(HKEY root, std::shared_ptr<sp::LocalStore> store);
  ~LocalDatabase();
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

  // Installation: Enabled = 1, Directory below the common application-data folder, MinDiskFree.
  bool initial_setup();
  // Reads the settings and checks, creates and locks the directory; true when the database can
  // be used or is disabled.
  bool db_setup();
  // True when open (the count raised) or disabled.
  bool db_open();
  // Lowers the open count (to 0 with `force`); the files close when it reaches 0.
  void db_close(bool force);
  // Removes the files of a closed database; false while it is open.
  bool erase();
  // 0 enough space, 2 below the second limit, 3 below the first; 0 when disabled.
  int free_space_state();
  bool erase_requested();
  void request_erase();

  // Registry anchors of the Database key.
  void mark_dirty();
  bool is_dirty();
  bool remove_when_dirty();
  bool take_remove_request();
  void remove_db_files();

  int open_count();
  const std::string& directory() const { return directory_; }

 private:
  bool read_flag(const char* name);
  void read_min_disk_free(RegistryKey& key);
  bool open_storage();

  HKEY root_;
  std::shared_ptr<sp::LocalStore> store_;
  int open_count_ = 0;
  bool enabled_ = true;
  std::string directory_;  // as configured (Windows form)
  std::string native_;     // where it lives on this machine
  std::uint64_t first_limit_ = 50000000, second_limit_ = 25000000;
  DirectoryLock lock_;
  CZyqClient log_{"Database"};
};

}  // namespace tpxprog
