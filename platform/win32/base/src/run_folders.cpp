#include "win32/run_folders.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <filesystem>

#include "win32/root.h"

namespace win32 {

namespace {

// The account whose files this process makes: its effective one, unless it acts for another
// account's files (setfsuid, as the print backend does for a job's owner).
uid_t FileUid() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }

// Moves another account's folder out of the way; only the administrator may.
bool MoveAside(const std::string& dir, uid_t owner) {
  if (FileUid() != 0) {
    errno = EACCES;
    return false;
  }
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".foreign-u%u-%d", static_cast<unsigned>(owner), static_cast<int>(::getpid()));
  return ::rename(dir.c_str(), (dir + suffix).c_str()) == 0;
}

// Makes dir (mode) when missing; then it must be a real folder (no link) that `usable` accepts.
// A folder of another account that is not usable is moved aside once and made anew.
template <typename Usable>
bool MakeRunFolder(const std::string& dir, mode_t mode, Usable usable) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::mkdir(dir.c_str(), mode) == 0) {
      if (::chmod(dir.c_str(), mode) != 0) return false;  // not narrowed by the umask
    } else if (errno != EEXIST) {
      return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    const bool ours = st.st_uid == FileUid();
    if (S_ISDIR(st.st_mode) && usable(st, ours)) return true;
    if (ours || attempt > 0) {
      errno = EACCES;
      return false;
    }
    if (!MoveAside(dir, st.st_uid)) return false;
  }
  return false;
}

bool MakeShared(const std::string& dir) {
  return MakeRunFolder(dir, 01777, [&dir](const struct stat& st, bool ours) {
    const bool open = (st.st_mode & 01777) == 01777;
    if (ours && !open) return ::chmod(dir.c_str(), 01777) == 0;  // made by a plain create_directories
    return open && (ours || st.st_uid == 0 || FileUid() != 0);
  });
}

std::string RunRoot() {
  std::error_code ec;
  const std::filesystem::path root = SystemRoot();
  std::filesystem::create_directories(root, ec);
  const std::string run = (root / "run").string();
  return MakeShared(run) ? run : std::string();
}

constexpr int kFreshNames = 16;

bool MakePrivate(const std::string& dir) {
  return MakeRunFolder(dir, 0700, [](const struct stat& st, bool ours) { return ours && (st.st_mode & 077) == 0; });
}

// This account's runtime folder ($XDG_RUNTIME_DIR, made by the login for this account alone),
// with a folder per system root in it; empty when there is none that this account owns alone.
// Another account cannot make a name there first, as it can in the shared run folder.
std::string RuntimeBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return {};
  struct stat st {};
  if (::lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != FileUid() || (st.st_mode & 077) != 0)
    return {};
  char key[32];
  std::snprintf(key, sizeof key, "/veldra-%016zx", std::hash<std::string>{}(SystemRoot().string()));
  const std::string base = runtime + std::string(key);
  return MakePrivate(base) ? base : std::string();
}

}  // namespace

std::string SharedRunFolder(std::string_view sub) {
  const std::string run = RunRoot();
  if (run.empty()) return {};
  const std::string dir = run + "/" + std::string(sub);
  return MakeShared(dir) ? dir : std::string();
}

std::string PrivateRunFolder(std::string_view name) {
  // The administrator moves a squatter's folder aside; the other accounts keep theirs where no
  // one else can make it, when the login gave them a runtime folder.
  if (FileUid() != 0) {
    const std::string base = RuntimeBase();
    if (!base.empty()) {
      const std::string dir = base + "/" + std::string(name);
      return MakePrivate(dir) ? dir : std::string();
    }
  }
  const std::string run = RunRoot();
  if (run.empty()) return {};
  // Without one, a name that another account took first in the shared folder is passed over for
  // the next one ("<name>.1", ...), which every process of this account tries in the same order.
  const std::string first = run + "/" + std::string(name);
  for (int n = 0; n < kFreshNames; ++n) {
    const std::string dir = n == 0 ? first : first + "." + std::to_string(n);
    struct stat st {};
    if (FileUid() != 0 && ::lstat(dir.c_str(), &st) == 0 && st.st_uid != FileUid()) continue;
    return MakePrivate(dir) ? dir : std::string();
  }
  errno = EACCES;
  return {};
}

}  // namespace win32
