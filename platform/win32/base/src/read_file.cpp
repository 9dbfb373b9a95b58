#include "win32/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "win32/scoped_generic.h"

namespace win32 {

namespace {

template <typename Buffer>
bool ReadInto(const std::filesystem::path& path, Buffer& out, std::size_t limit) {
  out.clear();
  // Not blocking on open: a named pipe without a writer is refused below instead of waiting.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_valid()) return false;
  struct stat st {};
  // Kernel files (/proc) are regular files that report a size of 0: their bytes are read all the same.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size > 0) {
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > limit) return false;
    out.reserve(static_cast<std::size_t>(size));
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      out.clear();
      return false;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
}

}  // namespace

bool ReadWholeFile(const std::filesystem::path& path, std::string& out, std::size_t limit) {
  return ReadInto(path, out, limit);
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::size_t limit) {
  return ReadInto(path, out, limit);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::string bytes;
  if (!ReadInto(path, bytes, std::numeric_limits<std::size_t>::max())) return std::nullopt;
  return bytes;
}

}  // namespace win32
