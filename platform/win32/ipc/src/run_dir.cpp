/*
 * Maps the names of IPC objects to folders, file names and socket addresses, and opens files there
 * without following links. SplitObjectName yields a folder name and a bare name, RunFolder turns a
 * folder name into a directory, and NameKey gives a name of any length a fixed-size key. RunFolder
 * and SessionFolder both spell the account's folder from getuid, so the two spellings must stay
 * alike. Failures are reported through the last error, except in OpenExistingRunFile, which leaves
 * errno for OpenRunFile to act on.
 */
#include "run_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "win32/errors.h"
#include "win32/root.h"
#include "win32/run_folders.h"
#include "win32/utf.h"

namespace win32::ipc {

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RunFolder(std::string_view sub) {
  // The session folder of this account is its own; the others are where accounts meet.
  const bool own = sub == "session-u" + std::to_string(::getuid());
  // For uid 1000 only "session-u1000" is private; a session named by the environment goes to the
  // shared side.
  std::string dir = own ? PrivateRunFolder(sub) : SharedRunFolder(sub);
  if (dir.empty()) FailFromErrno();
  return dir;
}

Fd OpenExistingRunFile(const std::string& path) {
  // Non-blocking, so that a FIFO planted under the name cannot stall the open.
  Fd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP || errno == ENXIO) errno = EACCES;  // a link or a socket
    return fd;
  }
  struct stat st {};
  // Checks the open descriptor, not the path, so the entry examined is the one that was opened.
  if (::fstat(fd.get(), &st) < 0) return Fd();
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    errno = EACCES;
    return Fd();
  }
  return fd;
}

Fd OpenRunFile(const std::string& path, mode_t mode, bool& created, struct stat* st) {
  // A round tries to make the file, then to open the one in its way. Only a file that vanishes
  // between the two steps starts another round.
  for (int attempt = 0; attempt < 16; ++attempt) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) {
      created = true;
      // Exactly the mode asked for, not narrowed by the umask; the file is new and this account's.
      if (::fchmod(fd.get(), mode) < 0 || (st && ::fstat(fd.get(), st) < 0)) {
        FailFromErrno();
        return Fd();
      }
      return fd;
    }
    if (errno != EEXIST) {
      FailFromErrno();
      return fd;
    }
    fd = OpenExistingRunFile(path);
    if (!fd && errno == ENOENT) continue;  // removed meanwhile: make it
    if (!fd || (st && ::fstat(fd.get(), st) < 0)) {
      FailFromErrno();
      return Fd();
    }
    created = false;
    return fd;
  }
  SetLastError(ERROR_GEN_FAILURE);
  return Fd();
}

std::string NameKey(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char* hex = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the last digit back, so a small hash keeps its leading zeros.
  for (int i = 15; i >= 0; --i, h >>= 4) out[i] = hex[h & 15];
  return out;
}

bool SocketAddress(const std::string& path, sockaddr_un& addr, socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing zero, so one that exactly fills sun_path is refused.
  if (path.size() >= sizeof addr.sun_path) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(addr.sun_path, path.data(), path.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

namespace {

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = s[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = a - u'A' + u'a';
    if (b >= u'A' && b <= u'Z') b = b - u'A' + u'a';
    if (a != b) return false;
  }
  return true;
}

// The session folder: per account, or the session named by $VELDRA_SESSION.
std::string SessionFolder() {
  const char* s = std::getenv("VELDRA_SESSION");
  // An empty value counts as unset. Hashing keeps slashes and long values out of the folder name.
  if (s && *s) return "session-" + NameKey(s);
  return "session-u" + std::to_string(::getuid());
}

}  // namespace

bool SplitObjectName(std::u16string_view name, std::string& folder, std::string& bare) {
  constexpr std::size_t kMaxName = 260;
  if (StartsWithNoCase(name, u"Global\\")) {
    folder = "global";
    name.remove_prefix(7);
  } else {
    if (StartsWithNoCase(name, u"Local\\")) name.remove_prefix(6);
    folder = SessionFolder();
  }
  // Measured after the prefix is gone, so "Global\" does not count toward the 260.
  if (name.size() > kMaxName) return Fail(ERROR_FILENAME_EXCED_RANGE);
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return Fail(ERROR_INVALID_NAME);
  bare = Utf16ToUtf8(name);
  return true;
}

}  // namespace win32::ipc
