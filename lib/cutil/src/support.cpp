/*
 * Turns system error codes into text, increments shared counters, writes raw bytes to standard
 * output and deletes temporary files when their holder lets go of them. These parts do not depend
 * on one another. In the holder, DeleteOwned is the one place that removes a file; the destructor,
 * move assignment and Assign call it before the old name is lost.
 */
#include "cutil/support.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win32/crt_printf.h"
#include "win32/errors.h"
#include "win32/formatmessage.h"

// With a null buffer the text goes into a new 256-byte calloc block, which the caller must free.
char* SystemErrorText(char* buffer, std::size_t size, std::uint32_t code) {
  if (!buffer) {
    size = 256;
    buffer = static_cast<char*>(std::calloc(size, 1));
    if (!buffer) return nullptr;
  }
  if (size == 0) return buffer;
  // Code 0 stands for the last error.
  if (code == 0) code = GetLastError();
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                 static_cast<DWORD>(size), nullptr);
  if (n == 0) {
    const DWORD failure = GetLastError();
    const int len = _snprintf(buffer, size - 1, "FormatMessage(%u) failed: %u",
                              static_cast<unsigned>(code), static_cast<unsigned>(failure));
    buffer[len < 0 ? size - 1 : static_cast<std::size_t>(len)] = '\0';
    return buffer;
  }
  std::size_t len = strnlen(buffer, size);
  while (len > 0 && std::isspace(static_cast<unsigned char>(buffer[len - 1]))) --len;
  // Cuts the white space the message ends with; the bound keeps the terminator inside a completely
  // filled buffer.
  buffer[len < size ? len : size - 1] = '\0';
  return buffer;
}

std::int32_t AtomicIncrement(std::int32_t* counter) {
  return std::atomic_ref<std::int32_t>(*counter).fetch_add(1) + 1;
}

void StdoutRawMode() {
  // No newline translation happens on this platform: keeping the order of the C stream's
  // output before raw writes is all there is to do.
  std::fflush(stdout);
}

std::size_t StdoutWrite(const void* bytes, std::size_t count) {
  if (!bytes) return 0;
  std::fflush(stdout);
  const auto* p = static_cast<const char*>(bytes);
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(STDOUT_FILENO, p + written, count - written);
    // A signal that interrupts the write is no failure; other errors end the loop, and the caller
    // sees a short count.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

TempFileHolder::TempFileHolder(std::string name, bool owned)
    : name_(std::move(name)), owned_(owned) {}

TempFileHolder::~TempFileHolder() { DeleteOwned(); }

TempFileHolder::TempFileHolder(TempFileHolder&& other) noexcept
    : name_(std::move(other.name_)), owned_(other.owned_) {
  // The source gives up ownership, otherwise both destructors would remove the same file.
  other.owned_ = false;
  other.name_.clear();
}

TempFileHolder& TempFileHolder::operator=(TempFileHolder&& other) noexcept {
  if (this != &other) {
    DeleteOwned();
    name_ = std::move(other.name_);
    owned_ = other.owned_;
    other.owned_ = false;
    other.name_.clear();
  }
  return *this;
}

void TempFileHolder::Assign(std::string name, bool owned) {
  DeleteOwned();
  name_ = std::move(name);
  owned_ = owned;
}

void TempFileHolder::DeleteOwned() {
  if (owned_ && !name_.empty()) std::remove(name_.c_str());
  // Cleared even when the removal failed, so a file is tried once only.
  owned_ = false;
}
