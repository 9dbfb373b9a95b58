/*
 * Opens, closes, erases and measures the provider's local database, whose settings and flags live
 * in the registry key kDatabaseKey. Opens are counted: the first db_open runs db_setup, erases the
 * files if asked to, opens the storage and sets "_dirty", while later ones only raise the count.
 * The db_close that brings the count to zero closes the storage and deletes "_dirty". The store's
 * mutex guards the count and the paths, and it is recursive because locked methods call one
 * another. The store itself reaches db_open and db_close through callbacks set in the constructor.
 */
#include "tpxprogram/local_database.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "serviceprovider/registry_tree.h"
#include "tpxclient/registry_key.h"
#include "tpxprogram/provider_settings.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace tpxprog {

namespace {

namespace fs = std::filesystem;

constexpr char kDatabaseFolder[] = "Vantorel\\Service Provider\\database";
constexpr std::uint64_t kBytesPerMegabyte = 1000000;

}  // namespace

LocalDatabase::LocalDatabase(HKEY root, std::shared_ptr<sp::LocalStore> store) : root_(root), store_(std::move(store)) {
  store_->set_lifecycle({[this] { return db_open(); }, [this](bool force) { db_close(force); }});
}

LocalDatabase::~LocalDatabase() {
  // The callbacks hold this object's address, so they are dropped before it goes; the forced close
  // then ends the storage whatever the count.
  store_->set_lifecycle({});
  db_close(true);
}

void LocalDatabase::read_min_disk_free(RegistryKey& key) {
  std::string text;
  const bool present = key.QueryString("MinDiskFree", text);
  MinDiskFree limits = ParseMinDiskFree(present ? &text : nullptr);
  // A missing or malformed value is written back in its repaired form, so the registry shows the
  // limits in use.
  if (!present || limits.rewrite) key.SetString("MinDiskFree", FormatMinDiskFree(limits));
  // Megabytes are decimal: the default of 50 becomes 50000000 bytes.
  first_limit_ = std::uint64_t{limits.critical} * kBytesPerMegabyte;
  second_limit_ = std::uint64_t{limits.low} * kBytesPerMegabyte;
}

bool LocalDatabase::initial_setup() {
  std::lock_guard<std::recursive_mutex> hold(store_->lock());
  RegistryKey key;
  if (!key.Open(root_, sp::kDatabaseKey, true)) {
    log_.error("Cannot create registry hive HKLM\\%s", sp::kDatabaseKey);
    return false;
  }
  const std::uint32_t one = 1;
  key.SetValue("Enabled", REG_DWORD, &one, sizeof one);
  const std::string base = CommonAppData();
  const std::string directory = base + kDatabaseFolder;
  if (base.empty() || directory.find('\\') == std::string::npos) {
    log_.error("The path name is ill-formed: <%s>", directory.c_str());
    return false;
  }
  // Only the path is stored here; the folder itself is created by db_setup at the first open.
  key.SetString("Directory", directory);
  read_min_disk_free(key);
  log_.info("Initial database setup ok");
  return true;
}

bool LocalDatabase::db_setup() {
  std::lock_guard<std::recursive_mutex> hold(store_->lock());
  RegistryKey key;
  if (!key.Open(root_, sp::kDatabaseKey, true)) {
    log_.error("Cannot set registry hive to HKLM\\%s", sp::kDatabaseKey);
    return false;
  }
  std::uint32_t enabled = 1;
  if (!key.QueryDWORD("Enabled", enabled)) {
    enabled = 1;
    key.SetValue("Enabled", REG_DWORD, &enabled, sizeof enabled);
  }
  enabled_ = enabled != 0;
  if (!enabled_) {
    log_.info("Database setup ok, but database disabled");
    return true;
  }
  read_min_disk_free(key);
  // The folder is checked and locked once; directory_ is set only after the lock is taken, so a
  // failed step leaves it empty and the next open repeats them all.
  if (directory_.empty()) {
    std::string directory;
    if (!key.QueryString("Directory", directory) || directory.empty()) {
      log_.error("Database not properly configured (missing database directory entry)");
      return false;
    }
    std::string native;
    if (!win32::MapPath(win32::Utf8ToUtf16(directory), native)) {
      log_.error("Cannot create database directory <%s> (%s)", directory.c_str(), "invalid path");
      enabled_ = false;
      return false;
    }
    std::error_code ec;
    if (fs::exists(native, ec) && !fs::is_directory(native, ec)) {
      log_.error("Cannot access database directory <%s> because a file of the same name exists", directory.c_str());
      enabled_ = false;
      return false;
    }
    // create_directories returns false for a folder that already exists, so that case is tested
    // first.
    if (!fs::is_directory(native, ec) && !fs::create_directories(native, ec)) {
      log_.error("Cannot create database directory <%s> (%s)", directory.c_str(), ec.message().c_str());
      enabled_ = false;
      return false;
    }
    if (!FolderWriteTest(directory)) {
      log_.error("No write permission in directory <%s>", directory.c_str());
      enabled_ = false;
      return false;
    }
    if (!lock_.Take(directory)) {
      log_.error("Cannot lock directory <%s>", directory.c_str());
      enabled_ = false;
      return false;
    }
    directory_ = directory;
    native_ = native;
  }
  log_.info("Database setup ok");
  return true;
}

bool LocalDatabase::open_storage() {
  std::error_code ec;
  // db_setup does not check the folder again once directory_ is set, so it is recreated here if it
  // has gone meanwhile.
  fs::create_directories(native_, ec);
  log_.info("Opening database...");
  store_->storage().Init(native_);
  // False from this first Open costs the stored data: the files are erased and Open is tried once
  // more. An exception skips that path and goes to db_open, which closes the storage but keeps the
  // files.
  if (store_->storage().Open(false)) return true;
  log_.error("Opening database failed");
  log_.info("Closing database...");
  if (!store_->storage().Close()) log_.error("Closing database failed");
  log_.info("Erasing local database due to opening failure...");
  remove_db_files();
  log_.info("Local database erased");
  log_.info("Opening database for the second time due to opening failure...");
  if (store_->storage().Open(false)) return true;
  log_.error("Opening database failed even after erase.");
  return false;
}

bool LocalDatabase::db_open() {
  std::lock_guard<std::recursive_mutex> hold(store_->lock());
  if (open_count_ > 0) {
    log_.debug("Database already open");
    ++open_count_;
    return true;
  }
  if (!db_setup()) return false;
  // A disabled database reports success without being counted, so the db_close that follows finds
  // zero and does nothing.
  if (!enabled_) return true;
  // A pending remove request takes precedence and is used up by the call; the dirty flag is looked
  // at only without one.
  if (take_remove_request()) {
    remove_db_files();
  } else if (is_dirty()) {
    if (remove_when_dirty()) {
      log_.warning("Database was not properly closed... database files will be erased now...");
      remove_db_files();
    } else {
      log_.warning("Database was not properly closed... opening may take a long time...");
    }
  }
  bool opened = false;
  try {
    opened = open_storage();
  } catch (const std::exception& e) {
    // A failure while opening is an open failure: nothing is marked open over files that are not.
    log_.error("Exception while initializing the database: %s", e.what());
    store_->storage().Close();
    opened = false;
  }
  if (!opened) return false;
  open_count_ = 1;
  log_.info("Database open");
  // Set while the database is open and deleted after a successful close, so a process that dies in
  // between leaves it for the next start to find.
  mark_dirty();
  return true;
}

void LocalDatabase::db_close(bool force) {
  std::lock_guard<std::recursive_mutex> hold(store_->lock());
  if (open_count_ == 0) return;
  // Two opens and one plain close go from 2 to 1 and leave the storage open; force goes straight
  // to 0.
  open_count_ = force ? 0 : open_count_ - 1;
  if (open_count_ > 0) return;
  if (store_->storage().Close()) {
    RegistryKey key;
    if (key.Open(root_, sp::kDatabaseKey, true)) key.DeleteValue("_dirty");
    log_.info("Database closed");
  } else {
    log_.error("Closing database failed");
  }
}

bool LocalDatabase::erase() {
  std::lock_guard<std::recursive_mutex> hold(store_->lock());
  // The erase request is kept when this refuses, so it can be met after the last close.
  if (open_count_ > 0) {
    log_.warning("db::erase: database still in use");
    return false;
  }
  remove_db_files();
  store_->clear_erase_request();
  return true;
}

int LocalDatabase::free_space_state() {
  std::lock_guard<std::recursive_mutex> hold(store_->lock());
  // Before the first setup there is no folder to measure, and 0 is returned.
  if (!enabled_ || directory_.empty()) return 0;
  return FreeSpaceLevel(directory_, first_limit_, second_limit_);
}

bool LocalDatabase::erase_requested() { return store_->erase_requested(); }
void LocalDatabase::request_erase() { store_->request_erase(); }

int LocalDatabase::open_count() {
  std::lock_guard<std::recursive_mutex> hold(store_->lock());
  return open_count_;
}

void LocalDatabase::mark_dirty() {
  RegistryKey key;
  const std::uint32_t one = 1;
  if (!key.Open(root_, sp::kDatabaseKey, true) || !key.SetValue("_dirty", REG_DWORD, &one, sizeof one))
    log_.error("Cannot set registry anchor to HKLM\\%s", sp::kDatabaseKey);
}

bool LocalDatabase::read_flag(const char* name) {
  RegistryKey key;
  if (!key.Open(root_, sp::kDatabaseKey, false)) {
    log_.error("Cannot set registry anchor to HKLM\\%s", sp::kDatabaseKey);
    return false;
  }
  bool set = false;
  key.QueryBool(name, set);
  return set;
}

bool LocalDatabase::is_dirty() { return read_flag("_dirty"); }
bool LocalDatabase::remove_when_dirty() { return read_flag("RemoveDirty"); }

bool LocalDatabase::take_remove_request() {
  RegistryKey key;
  if (!key.Open(root_, sp::kDatabaseKey, true)) {
    log_.error("Cannot set registry anchor to HKLM\\%s", sp::kDatabaseKey);
    return false;
  }
  bool set = false;
  key.QueryBool("_remove", set);
  // Deleted as soon as it is read, so one request erases the files once.
  key.DeleteValue("_remove");
  return set;
}

void LocalDatabase::remove_db_files() {
  std::lock_guard<std::recursive_mutex> hold(store_->lock());
  std::string native = native_;
  if (native.empty()) {
    // Not set up yet: the directory as configured.
    RegistryKey key;
    std::string directory;
    if (!key.Open(root_, sp::kDatabaseKey, false) || !key.QueryString("Directory", directory) ||
        !win32::MapPath(win32::Utf8ToUtf16(directory), native))
      return;
  }
  for (const std::string& name : sp::LocalDatabaseFiles()) {
    const fs::path path = fs::path(native) / name;
    // The error code overloads keep a file that cannot be removed from throwing; the loop goes on
    // to the next name.
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      log_.debug("file <%s> does not exist (ok)", path.string().c_str());
    } else if (fs::remove(path, ec)) {
      log_.info("file <%s> removed", path.string().c_str());
    } else {
      log_.warning("file <%s> not removed (errno=%d)", path.string().c_str(), ec.value());
    }
  }
}

}  // namespace tpxprog
