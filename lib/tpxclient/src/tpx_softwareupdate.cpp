// The software update client (see tpx_softwareupdate.h): a watchdog thread that reads watched
// values in passes, a download thread that fetches the watched folders once per process, and
// the refresh of the number-conversion configuration files.
#include "tpxclient/tpx_softwareupdate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/fs_operations.h"
#include "tpx_log.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_distrib.h"

namespace {

// Upper bound on the pause between two passes, not a fixed period: recheck and stop_watchdog both
// end the wait early through the condition variable.
constexpr auto kWatchInterval = std::chrono::minutes(30);
constexpr const char* kConfigFolder = "/config/nco";

// Shared by the caller's threads, the watchdog and the download thread. Each group of fields has
// its own lock, and work that may take long, such as getkey, get and Post, runs on copies taken
// under those locks.
struct SuState {
  // Interface.
  std::atomic<bool> enabled{false};
  std::mutex interface_lock;
  std::string applet;
  tpx::MessageTarget target;
  std::string base_folder;
  // Watch list.
  std::mutex watch_lock;
  // Keys and names are written and erased together under watch_lock, so an id is present in both
  // or in neither.
  std::map<std::string, std::string> keys;   // id -> key path ending in '/'
  std::map<std::string, std::string> names;  // id -> value name
  // Versions.
  std::mutex versions_lock;
  std::map<std::string, std::string> versions;
  // Watchdog.
  std::mutex watchdog_lock;
  // Must be joined before it is assigned again or destroyed, because std::thread terminates the
  // process otherwise. watchdog_lock covers the start as well as the join.
  std::thread watchdog;
  std::mutex signal_lock;
  std::condition_variable signal;
  bool stop = false;     // under signal_lock
  bool trigger = false;  // under signal_lock
  // Download.
  std::mutex download_thread_lock;
  std::thread download;
  std::atomic<bool> download_started{false};
  std::atomic<bool> cancel{false};
  std::mutex download_run_lock;  // held for a whole download
  std::mutex folder_lock;        // the folder alone, so that a second request does not wait for a run
  // Doubles as the claim on the one download: non-empty means that a run was requested, and both
  // trigger_download and start_download then refuse. Only SuCloseInterface empties it.
  std::string download_folder;
};

SuState& Su() {
  static SuState state;
  return state;
}

// Copies the target under interface_lock and posts after releasing it, so Post never runs with
// that lock held. With an empty target the message is dropped.
void SuPost(std::uint32_t code, std::uint32_t value) {
  SuState& s = Su();
  tpx::MessageTarget target;
  {
    std::lock_guard<std::mutex> g(s.interface_lock);
    target = s.target;
  }
  if (!target.Empty()) target.Post(code, value);
}

std::string SuApplet() {
  std::lock_guard<std::mutex> g(Su().interface_lock);
  return Su().applet;
}

// Strips only spaces and tabs at both ends. For "  1.2 " the first kept index is 2 and the last is
// 4, which gives substr(2, 3), "1.2". Text made up of blanks alone gives an empty string, which
// SuWatchPass treats like a missing key.
std::string SuTrimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The id of a watch entry: the text between its second and third '/'.
std::string SuWatchId(const std::string& watch_entry) {
  const std::size_t second = watch_entry.find('/', watch_entry.find('/') + 1);
  if (watch_entry.find('/') == std::string::npos || second == std::string::npos) return {};
  const std::size_t third = watch_entry.find('/', second + 1);
  if (third == std::string::npos) return {};
  return watch_entry.substr(second + 1, third - second - 1);
}

std::map<std::string, std::string> SuWatchedKeys() {
  std::lock_guard<std::mutex> g(Su().watch_lock);
  return Su().keys;
}

// One pass over a snapshot of the watch list. Entries may be added or removed while getkey runs;
// such a change takes effect in the next pass.
void SuWatchPass() {
  SuState& s = Su();
  std::map<std::string, std::string> keys, names;
  {
    std::lock_guard<std::mutex> g(s.watch_lock);
    keys = s.keys;
    names = s.names;
  }
  bool changed = false;
  for (const auto& [id, key_path] : keys) {
    const std::string& name = names[id];
    std::string value;
    if (!tpx::distrib::getkey(key_path, name, value) || SuTrimmed(value).empty()) {
      {
        std::lock_guard<std::mutex> g(s.versions_lock);
        // Forgetting the version makes the value count as changed when the key comes back, even if
        // it is the same as before.
        s.versions.erase(id);
      }
      tpx::detail::Log().debug("softwareupdate::watchdog_thread: key <%s> (<%s>) not found or empty", name.c_str(),
                               id.c_str());
      // Posted for each missing id in every pass, whereas the change message below goes out once
      // per pass however many values differ.
      SuPost(tpx::TPX_SOFTWARE_UPDATE_VERSION_CHANGED, tpx::softwareupdate::kVersionMissing);
      continue;
    }
    const std::string trimmed = SuTrimmed(value);
    std::lock_guard<std::mutex> g(s.versions_lock);
    // A new id starts with an empty string here. Since trimmed is never empty at this point, the
    // first successful reading always counts as a change.
    std::string& seen = s.versions[id];
    if (seen != trimmed) {
      tpx::detail::Log().debug("softwareupdate::watchdog_thread: value of key <%s> (<%s>) changed from <%s> to <%s>",
                               name.c_str(), id.c_str(), seen.c_str(), trimmed.c_str());
      seen = trimmed;
      changed = true;
    } else {
      tpx::detail::Log().debug("softwareupdate::watchdog_thread: value of key <%s> (<%s>) did not change. value is <%s>",
                               name.c_str(), id.c_str(), seen.c_str());
    }
  }
  if (changed) SuPost(tpx::TPX_SOFTWARE_UPDATE_VERSION_CHANGED, tpx::softwareupdate::kVersionChanged);
}

void SuWatchdogThread() {
  SuState& s = Su();
  tpx::detail::Log().debug("softwareupdate::watchdog_thread: started");
  for (;;) {
    {
      std::lock_guard<std::mutex> g(s.signal_lock);
      // Cleared before the pass, not after it: a recheck that arrives while the pass is running
      // sets the flag again, and the wait below then returns at once for another pass.
      s.trigger = false;
    }
    SuWatchPass();
    // This lock lasts until the end of the iteration and is gone before the next SuWatchPass, so
    // the thread never holds signal_lock while it takes watch_lock. A stop is noticed only here,
    // after the running pass has finished.
    std::unique_lock<std::mutex> l(s.signal_lock);
    s.signal.wait_for(l, kWatchInterval, [&s] { return s.stop || s.trigger; });
    if (s.stop) break;
  }
  tpx::detail::Log().debug("softwareupdate::watchdog_thread: terminates");
}

// Downloads the files of every watched folder. With `notify` each id gets its own subfolder and
// progress is posted; the result is that of the first id that failed (0 when none did).
std::uint32_t SuDownload(const std::string& folder, bool notify, const char* who) {
  SuState& s = Su();
  std::uint32_t overall = 0;
  for (const auto& [id, key_path] : SuWatchedKeys()) {
    // Cancelling is checked between ids here and after each received file below, so a get in
    // progress is completed first. Ids already finished keep their files.
    if (notify && s.cancel) {
      overall = tpx::softwareupdate::kDownloadCancelled;
      break;
    }
    std::string local = folder;
    if (!local.empty() && local.back() != '/' && local.back() != '\\') local += '/';
    // With folder "/tmp/su" and id "APP" the files go to "/tmp/su/APP/". Without notify all ids
    // share the folder itself.
    if (notify) local += id + '/';
    if (!Vo::FsDirectoryExists(local.c_str())) Vo::FsCreateDirectories(local.c_str());
    std::uint32_t result = 0;
    std::vector<std::string> downloaded;
    std::vector<tpx::distrib::Node> nodes;
    if (!tpx::distrib::ls(key_path, 1, nodes) || nodes.empty()) {
      result = tpx::softwareupdate::kDownloadFailed;
    } else {
      const std::uint32_t count = static_cast<std::uint32_t>(nodes.size());
      // The high 16 bits carry the number of files of this id and the low 16 bits those received
      // so far. With 3 files this first message is 0x30000, and after the second file it is
      // 0x30002. The count starts again for the next id.
      if (notify) SuPost(tpx::TPX_SOFTWARE_UPDATE_PROCESSED_FILE, count << 16);
      for (const tpx::distrib::Node& node : nodes) {
        // The first failure ends this id, but the outer loop still goes on to the next one.
        if (result != 0) break;
        tpx::detail::Log().debug("softwareupdate::%s: receiving file %s -> %s%s", who, node.path.c_str(),
                                 local.c_str(), node.name.c_str());
        std::string received;
        // The name from the listing must be a plain file name and also the last part of the remote
        // path; otherwise nothing is fetched and the id fails.
        if (!tpx::distrib::IsPlainFileName(node.name) || tpx::distrib::BaseName(node.path) != node.name) {
          tpx::detail::Log().error("softwareupdate::%s: refused file name \"%s\"", who, node.path.c_str());
          result = tpx::softwareupdate::kDownloadFailed;
        } else if (!tpx::distrib::get(node.path, local, &received)) {
          result = tpx::softwareupdate::kDownloadFailed;
        } else {
          // Recorded before the size check, so that a file of the wrong length is among those
          // removed by the cleanup below.
          downloaded.push_back(received);
          std::uint64_t size = 0;
          // The package counts only when it arrived whole.
          if (!Vo::FsGetFileSize64(received.c_str(), size) || size != node.size) {
            tpx::detail::Log().error("softwareupdate::%s: %s has %llu bytes, the listing says %u", who,
                                     received.c_str(), static_cast<unsigned long long>(size), node.size);
            result = tpx::softwareupdate::kDownloadFailed;
            break;
          }
          if (!notify) tpx::detail::Log().debug("softwareupdate::%s: ok (%s)", who, received.c_str());
          if (notify)
            SuPost(tpx::TPX_SOFTWARE_UPDATE_PROCESSED_FILE,
                   (count << 16) + static_cast<std::uint32_t>(downloaded.size()));
          if (notify && s.cancel) result = tpx::softwareupdate::kDownloadCancelled;
        }
      }
    }
    if (result != 0) {
      tpx::detail::Log().error("softwareupdate::%s: download failed - cleaning up...", who);
      // An id's files are kept together or not at all: one failure or a cancel removes those
      // already received for this id, while the files of other ids stay.
      for (const std::string& file : downloaded) {
        tpx::detail::Log().debug("softwareupdate::%s: removing %s", who, file.c_str());
        std::remove(file.c_str());
      }
      if (overall == 0) overall = result;
    }
  }
  return overall;
}

// Takes the folder by value, since the thread can outlive the caller's string. The finished
// message is posted even after a cancel or a failure, with the result as its value.
void SuDownloadThread(std::string folder) {
  std::lock_guard<std::mutex> run(Su().download_run_lock);
  const std::uint32_t result = SuDownload(folder, true, "download_thread");
  tpx::detail::Log().debug("softwareupdate::download_thread: terminates");
  SuPost(tpx::TPX_SOFTWARE_UPDATE_FINISHED, result);
}

bool SuRequireEnabled(const char* what) {
  if (Su().enabled) return true;
  tpx::detail::Log().error("SoftwareUpdate: Can't %s: SoftwareUpdate Interface not enabled", what);
  return false;
}

// The server part of the user address ("ZVK:server/user").
std::string SuServerName() {
  const std::string address = tpx::user_address();
  const std::size_t colon = address.find(':');
  const std::size_t slash = address.rfind('/');
  // In "ZVK:server/user" the colon is at 3 and the last slash at 10, so substr(4, 6) yields
  // "server". An address without a colon or a slash, or with the last slash before the colon,
  // gives an empty name.
  if (colon == std::string::npos || slash == std::string::npos || slash <= colon) return {};
  return address.substr(colon + 1, slash - colon - 1);
}

std::time_t SuNodeTime(const tpx::distrib::Node& node) {
  std::tm t{};
  // The year comes in two parts, century and year within it: 20 and 24 give 2024, and minus 1900
  // that is 124, as std::tm counts. Months are zero-based there as well, hence the minus 1 below.
  t.tm_year = static_cast<std::int8_t>(node.date[0]) * 100 + static_cast<std::int8_t>(node.date[1]) - 1900;
  t.tm_mon = node.date[2] - 1;
  t.tm_mday = node.date[3];
  t.tm_hour = node.date[4];
  t.tm_min = node.date[5];
  t.tm_sec = node.date[6];
  // Leaves it to mktime to work out whether daylight saving applies. The listing's date is thereby
  // read as local time.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace

bool SuOpenInterface(HMODULE, const char* applet, const tpx::MessageTarget& target, const char* base_folder) {
  SuState& s = Su();
  // Opening again while enabled changes nothing: applet, target and base folder stay as first
  // given until SuCloseInterface.
  if (s.enabled) return true;
  std::lock_guard<std::mutex> g(s.interface_lock);
  if (base_folder && *base_folder) {
    if (!Vo::FsDirectoryExists(base_folder)) Vo::FsCreateDirectory(base_folder);
    // The base folder is kept only if it exists by now and is readable and writable. Otherwise the
    // field stays as it was, and the interface can still be enabled, but with an empty base folder
    // sync_config returns false.
    if (Vo::FsDirectoryExists(base_folder) && Vo::FsHasReadWriteAccess(base_folder)) {
      s.base_folder = base_folder;
      if (s.base_folder.back() != '/' && s.base_folder.back() != '\\') s.base_folder += '/';
    }
  }
  s.applet = applet ? applet : "";
  s.target = target;
  s.enabled = !target.Empty();
  tpx::detail::Log().debug(s.enabled ? "SoftwareUpdate Interface in message mode" : "SoftwareUpdate Interface disabled");
  return s.enabled;
}

void SuCloseInterface() {
  // Both threads are joined before any state is cleared. They use the watch list, the versions and
  // the target, and the download's finished message still needs the target to be set.
  tpx::softwareupdate::stop_watchdog();
  tpx::softwareupdate::stop_download();
  SuState& s = Su();
  s.enabled = false;
  s.download_started = false;
  {
    std::lock_guard<std::mutex> g(s.watch_lock);
    s.keys.clear();
    s.names.clear();
  }
  {
    std::lock_guard<std::mutex> g(s.versions_lock);
    s.versions.clear();
  }
  {
    std::lock_guard<std::mutex> g(s.folder_lock);
    s.download_folder.clear();
  }
  std::lock_guard<std::mutex> g(s.interface_lock);
  s.target = {};
  s.base_folder.clear();
  tpx::detail::Log().debug("SoftwareUpdate Interface closed");
}

namespace tpx::softwareupdate {

bool add_watchdog(const std::string& watch_entry) {
  if (!SuRequireEnabled("enable watchdog")) return false;
  SuState& s = Su();
  // Once the download thread has been started the watch list takes no new entries until the
  // interface is closed.
  if (s.download_started) return false;
  std::lock_guard<std::mutex> g(s.watch_lock);
  {
    std::lock_guard<std::mutex> sg(s.signal_lock);
    s.trigger = false;
  }
  const std::size_t colon = watch_entry.find(':');
  if (colon == std::string::npos) return false;
  std::string key_path = watch_entry.substr(0, colon);
  const std::string name = watch_entry.substr(colon + 1);
  // "/update/APP/:VERSION" splits into key path "/update/APP/", value name "VERSION" and id "APP".
  const std::string id = SuWatchId(watch_entry);
  // The id names the download's local folder.
  if (key_path.empty() || name.empty() || !distrib::IsPlainFileName(id)) return false;
  if (key_path.back() != '/') key_path += '/';
  // Adding an id a second time replaces its key path and value name.
  s.keys[id] = key_path;
  s.names[id] = name;
  return true;
}

bool remove_watchdog(const std::string& id) {
  if (!SuRequireEnabled("enable watchdog")) return false;
  std::lock_guard<std::mutex> g(Su().watch_lock);
  Su().keys.erase(id);
  Su().names.erase(id);
  return true;
}

// Starts the thread if there is none. A running one is not woken; that is the job of recheck.
bool trigger_watchdog() {
  SuState& s = Su();
  std::lock_guard<std::mutex> g(s.watchdog_lock);
  if (!s.watchdog.joinable()) {
    {
      std::lock_guard<std::mutex> sg(s.signal_lock);
      // stop_watchdog leaves this flag set. Without the reset a new thread would make one pass and
      // then end.
      s.stop = false;
    }
    try {
      s.watchdog = std::thread(SuWatchdogThread);
    } catch (const std::system_error&) {
      return false;
    }
  }
  return true;
}

// The entry is added first, so that the first pass of a newly started thread already sees it.
bool watch(const std::string& watch_entry) { return add_watchdog(watch_entry) && trigger_watchdog(); }

bool watch_own_package() { return watch("/update/" + SuApplet() + "/:VERSION"); }

void stop_watchdog() {
  SuState& s = Su();
  std::lock_guard<std::mutex> g(s.watchdog_lock);
  if (!s.watchdog.joinable()) return;
  {
    std::lock_guard<std::mutex> sg(s.signal_lock);
    // Set under signal_lock so that the change cannot fall between the thread's test of the
    // predicate and its going to sleep, where the notification would be lost.
    s.stop = true;
  }
  s.signal.notify_all();
  s.watchdog.join();
}

// Asks for a pass without waiting for it. With forget the applet's own version is dropped, so that
// the pass reports a change even if the value is the same; other ids keep theirs. Several calls
// before the next pass result in a single one.
void recheck(bool forget) {
  SuState& s = Su();
  if (forget) {
    std::lock_guard<std::mutex> g(s.versions_lock);
    s.versions.erase(SuApplet());
  }
  {
    std::lock_guard<std::mutex> g(s.signal_lock);
    s.trigger = true;
  }
  s.signal.notify_all();
}

std::string version(const std::string& id) {
  std::lock_guard<std::mutex> g(Su().versions_lock);
  const auto it = Su().versions.find(id);
  return it == Su().versions.end() ? std::string() : it->second;
}

std::string get_version() { return version(SuApplet()); }

bool get_version_text(char* buffer, std::size_t size) {
  const std::string value = get_version();
  if (value.empty() || !buffer) return false;
  std::strncpy(buffer, value.c_str(), size);
  return true;
}

bool trigger_download(const std::string& folder) {
  SuState& s = Su();
  std::lock_guard<std::mutex> g(s.download_thread_lock);
  {
    std::lock_guard<std::mutex> f(s.folder_lock);
    if (!s.download_folder.empty() || folder.empty()) return false;
    s.download_folder = folder;
  }
  // A previous stop_download leaves this set, and the new run would end before its first id.
  // download_thread_lock keeps a stop from coming between this line and the start of the thread.
  s.cancel = false;
  try {
    s.download = std::thread(SuDownloadThread, folder);
  } catch (const std::system_error&) {
    return false;
  }
  s.download_started = true;
  return true;
}

// Runs in the caller's thread and returns when all ids are done. It posts no messages and ignores
// cancel; failures show up in the log only.
bool start_download(const std::string& folder) {
  SuState& s = Su();
  {
    std::lock_guard<std::mutex> f(s.folder_lock);
    if (!s.download_folder.empty() || folder.empty()) return false;
    s.download_folder = folder;
  }
  std::lock_guard<std::mutex> run(s.download_run_lock);
  SuDownload(folder, false, "start_download");
  return true;
}

void stop_download() {
  SuState& s = Su();
  // Held during the join, so the download thread must never take this lock. The wait can last as
  // long as the file now being received.
  std::lock_guard<std::mutex> g(s.download_thread_lock);
  if (!s.download.joinable()) return;
  s.cancel = true;
  s.download.join();
}

bool sync_config() {
  std::string base;
  {
    std::lock_guard<std::mutex> g(Su().interface_lock);
    base = Su().base_folder;
  }
  const std::string server = SuServerName();
  if (base.empty() || !distrib::IsPlainFileName(server)) return false;
  const std::string local = base + server;
  if (!Vo::FsDirectoryExists(local.c_str())) Vo::FsCreateDirectory(local.c_str());
  if (!Vo::FsHasReadWriteAccess(local.c_str())) return false;
  const std::string folder = kConfigFolder;
  std::string sync_file;
  // Fetched anew on each call. It holds the names of the files to keep up to date, one per line,
  // and without it nothing is synchronised.
  if (!distrib::get(folder + "/Client.sync", local, &sync_file)) return false;
  std::ifstream sync(sync_file);
  if (!sync) return false;
  // One listing serves all names; its dates decide below whether a local copy is out of date.
  std::vector<distrib::Node> nodes;
  if (!distrib::ls(folder, 2, nodes)) return false;
  for (std::string line; std::getline(sync, line);) {
    // getline removes only the line feed, so a file with CRLF line ends would otherwise give names
    // ending in a carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!distrib::IsPlainFileName(line)) {
      detail::Log().error("softwareupdate::sync_config: refused file name <%s>", line.c_str());
      continue;
    }
    const std::string remote = folder + "/" + line;
    const std::string file = local + "/" + line;
    if (Vo::FsFileExists(file.c_str())) {
      const distrib::Node* entry = nullptr;
      for (const distrib::Node& node : nodes)
        if (node.name == line) entry = &node;
      if (!entry) {
        detail::Log().debug("remote file <%s> does not exist", remote.c_str());
        continue;
      }
      // Local time minus remote time in seconds. A local file 60 seconds older gives -60 and is
      // fetched again; 0 or more keeps it.
      const long long diff = static_cast<long long>(Vo::FsGetLastWriteTime(file.c_str())) - static_cast<long long>(SuNodeTime(*entry));
      if (diff >= 0) {
        detail::Log().debug("remote file <%s> is not newer than local file (diff=%d seconds)", remote.c_str(),
                            static_cast<int>(diff));
        continue;
      }
      detail::Log().debug("remote file <%s> is %d seconds newer than local file", remote.c_str(),
                          static_cast<int>(-diff));
    } else {
      detail::Log().debug("remote file <%s> not found locally", remote.c_str());
    }
    // A file that cannot be fetched is only logged and the loop goes on, so true means that the
    // list was worked through, not that each file arrived.
    if (distrib::get(remote, local))
      detail::Log().debug("downloaded remote file <%s> to local directory <%s>", remote.c_str(), local.c_str());
    else
      detail::Log().debug("cannot download remote file <%s> to local directory <%s>", remote.c_str(), local.c_str());
  }
  return true;
}

}  // namespace tpx::softwareupdate
