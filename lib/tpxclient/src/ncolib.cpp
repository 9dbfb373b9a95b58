// The number-conversion library's start after login and release at logout.
#include "tpxclient/ncolib.h"

#include <mutex>

#include "session_internal.h"
#include "tpx_log.h"
#include "tpxclient/tpx_api.h"
#include "win32/codepage.h"

namespace tpx {
namespace {

// One instance is shared by the whole process, and each field is read or written only while mutex
// is held.
struct NcoHooks {
  std::mutex mutex;
  NcoLibEntryPoints entry_points;
  SyncConfigProc sync;
  std::string base;
  bool at_logout = false;
};
NcoHooks& Nco() {
  // Allocated once and never freed, so the hooks stay usable even while other static objects are
  // being destroyed at exit.
  static NcoHooks* h = new NcoHooks();
  return *h;
}

bool NcoInitIn(const std::string& folder) {
  NcoLibEntryPoints ep;
  {
    // The entry points are copied under the lock and called after it is dropped; std::mutex is not
    // recursive, so a library callback into one of the setters would otherwise deadlock.
    std::lock_guard lock(Nco().mutex);
    ep = Nco().entry_points;
  }
  try {
    // An unset hook takes the same path as a failing one: logged below and reported as false.
    if (!ep.init) throw std::runtime_error("no number-conversion library");
    return ep.init(win32::MultiByteToWide(applet_name()), win32::MultiByteToWide(folder), true);
  } catch (const std::exception& e) {
    detail::Log().error("Failed to init NCOLib: <%s>", e.what());
    return false;
  }
}

}  // namespace

namespace detail {

void NcoStartAfterLogin(const std::string& server) {
  SyncConfigProc sync;
  {
    std::lock_guard lock(Nco().mutex);
    sync = Nco().sync;
  }
  std::string folder;
  // The result of the start is dropped, so a failure shows up only in the log.
  if (sync && sync(server, folder)) NcoInitIn(folder);
}

void NcoRelease() {
  NcoLibEntryPoints ep;
  {
    std::lock_guard lock(Nco().mutex);
    ep = Nco().entry_points;
  }
  try {
    if (ep.release) ep.release();
  } catch (...) {
    // Release failures are not the caller's concern.
  }
}

}  // namespace detail

void SetNcoLibEntryPoints(NcoLibEntryPoints entry_points) {
  std::lock_guard lock(Nco().mutex);
  Nco().entry_points = std::move(entry_points);
}

void SetSyncConfig(SyncConfigProc sync) {
  std::lock_guard lock(Nco().mutex);
  Nco().sync = std::move(sync);
}

void SetSoftwareUpdateBase(const std::string& folder) {
  std::lock_guard lock(Nco().mutex);
  Nco().base = folder;
}

bool ncolib_init(const std::string& directory) {
  std::string base;
  {
    std::lock_guard lock(Nco().mutex);
    base = Nco().base;
  }
  // The two parts are joined as they stand, with no separator added; an unset base leaves the
  // directory alone.
  return NcoInitIn(base + directory);
}

void ncolib_release() {
  detail::Log().debug("Releasing NCOLib");
  detail::NcoRelease();
}

void set_ncolib_at_logout(int flag, bool value) {
  // Any flag other than 0 leaves the stored value unchanged.
  if (flag != 0) return;
  std::lock_guard lock(Nco().mutex);
  Nco().at_logout = value;
}

bool ncolib_at_logout() {
  std::lock_guard lock(Nco().mutex);
  return Nco().at_logout;
}

}  // namespace tpx
