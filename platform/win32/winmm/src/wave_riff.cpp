/*
 * Turns a RIFF WAVE image into its format and sample bytes, and keeps a PCM WAVE file that grows
 * at its end. ParseImage copies no samples: the view it returns points into the caller's bytes,
 * which must outlive the Image. On the writing side, Open settles the 44-byte header, then Append
 * adds samples and WriteSizes rewrites the two size fields from the file's length. Open and Append
 * hold the file lock across reading the length and writing.
 */
#include "wave_riff.h"
#include "win32/byte_order.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace win32::wave {
namespace {

// 12 bytes of RIFF preamble, 8 + 16 of the format chunk and the 8-byte head of the data chunk.
constexpr long kHeaderSize = 44;

}  // namespace

std::optional<Image> ParseImage(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  Image image;
  bool haveFormat = false, haveData = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint32_t size = win32::GetLe32(bytes.data() + at + 4);
    // The loop condition keeps this subtraction from wrapping, and comparing this way round avoids
    // an overflow of at + 8 + size.
    if (size > bytes.size() - at - 8) return std::nullopt;
    const char* body = bytes.data() + at + 8;
    if (id == "fmt " && size >= 16) {
      image.format.wFormatTag = win32::GetLe16(body);
      image.format.nChannels = win32::GetLe16(body + 2);
      image.format.nSamplesPerSec = win32::GetLe32(body + 4);
      image.format.nAvgBytesPerSec = win32::GetLe32(body + 8);
      image.format.nBlockAlign = win32::GetLe16(body + 12);
      image.format.wBitsPerSample = win32::GetLe16(body + 14);
      haveFormat = true;
    } else if (id == "data" && !haveData) {
      image.data = bytes.substr(at + 8, size);
      haveData = true;
    }
    // Chunks start at even offsets, so an odd size skips one pad byte: a 5-byte body moves on by
    // 14.
    at += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
  if (!haveFormat || !haveData) return std::nullopt;
  return image;
}

SinkFile::~SinkFile() { Close(); }

namespace {

// An exclusive lock on the sink file for one change: processes that play at once take turns.
class SinkLock {
 public:
  // flock may be interrupted by a signal before the lock is granted, hence the retry.
  explicit SinkLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
    }
  }
  ~SinkLock() { ::flock(fd_, LOCK_UN); }
  SinkLock(const SinkLock&) = delete;
  SinkLock& operator=(const SinkLock&) = delete;

 private:
  int fd_;
};

// pwrite may take part of the bytes, so the rest is sent from where it stopped. The offset is
// explicit and the descriptor's own position stays unused.
bool WriteAt(int fd, const void* bytes, std::size_t size, off_t at) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

}  // namespace

bool SinkFile::Open(const std::filesystem::path& path, int bits, int channels, std::uint32_t rate) {
  Close();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  unsigned char header[kHeaderSize] = {};
  std::memcpy(header, "RIFF", 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  win32::PutLe32(header + 16, 16);
  win32::PutLe16(header + 20, WAVE_FORMAT_PCM);
  win32::PutLe16(header + 22, static_cast<std::uint16_t>(channels));
  win32::PutLe32(header + 24, rate);
  win32::PutLe32(header + 28, rate * block);
  win32::PutLe16(header + 32, block);
  win32::PutLe16(header + 34, static_cast<std::uint16_t>(bits));
  std::memcpy(header + 36, "data", 4);

  // No O_TRUNC here: it would wipe another process's samples before the lock is held.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  SinkLock lock(fd_);
  // An existing file of the same format, written by this writer (data last), is appended to.
  char old[kHeaderSize];
  struct stat st {};
  // The 28 bytes from offset 8 run from "WAVE" through the bits per sample. A length that
  // disagrees with the data size leads to a fresh header.
  if (::fstat(fd_, &st) == 0 && ::pread(fd_, old, kHeaderSize, 0) == kHeaderSize &&
      std::memcmp(old + 8, header + 8, 28) == 0 && std::memcmp(old + 36, "data", 4) == 0 &&
      st.st_size == kHeaderSize + off_t{win32::GetLe32(old + 40)})
    return true;
  if (::ftruncate(fd_, 0) != 0 || !WriteAt(fd_, header, sizeof header, 0) || !WriteSizes()) {
    Close();
    return false;
  }
  return true;
}

bool SinkFile::Append(const void* bytes, std::size_t size) {
  if (fd_ < 0) return false;
  if (size == 0) return true;
  // Each piece goes at the end as it is now, whoever else writes to the file meanwhile.
  SinkLock lock(fd_);
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && WriteAt(fd_, bytes, size, st.st_size) && WriteSizes();
}

// The sizes in the header, from the file's length (called with the lock held).
bool SinkFile::WriteSizes() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < kHeaderSize) return false;
  // Capped so that the RIFF size, 36 more than the data, still fits 32 bits. For 16000 data bytes
  // the fields become 16036 and 16000.
  const auto data = static_cast<std::uint32_t>(std::min<off_t>(st.st_size - kHeaderSize, 0xFFFFFFFFll - kHeaderSize));
  unsigned char riff[4], bytes[4];
  win32::PutLe32(riff, data + kHeaderSize - 8);
  win32::PutLe32(bytes, data);
  return WriteAt(fd_, riff, 4, 4) && WriteAt(fd_, bytes, 4, 40);
}

void SinkFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace win32::wave
