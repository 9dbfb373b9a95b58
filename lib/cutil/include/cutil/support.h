// Small plain routines that the text interface, the directory library and others call: system
// error texts, the interlocked counter and an owner of temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the system's message for the Windows error code (0: the thread's last error) in the
// user's default language into the buffer, without trailing white space; when the system has no
// text, "FormatMessage(%u) failed: %u" with the code and the error of that failure. A null buffer
// means a new zero-filled 256-byte block (size is then 256) that the caller frees with free.
// Returns the buffer.
char* SystemErrorText(char* buffer, std::size_t size, std::uint32_t code);

// Interlocked increment; returns the new value.
std::int32_t AtomicIncrement(std::int32_t* counter);

// Standard output in untranslated mode: bytes go out as given, a "\n" is never widened (what
// the process wrote through the C stream so far is flushed first).
void StdoutRawMode();
// Writes the bytes to standard output as they are; the number written, less than `count` (0
// for no bytes) when the output fails.
std::size_t StdoutWrite(const void* bytes, std::size_t count);

// Owns a temporary file by name: the file is deleted when the holder is destroyed or given a new
// name, as long as the holder owns it.
class TempFileHolder {
 public:
  TempFileHolder() = default;
  explicit TempFileHolder(std::string name, bool owned = true);
  ~TempFileHolder();
  TempFileHolder(const TempFileHolder&) = delete;
  TempFileHolder& operator=(const TempFileHolder&) = delete;
  TempFileHolder(TempFileHolder&& other) noexcept;
  TempFileHolder& operator=(TempFileHolder&& other) noexcept;

  // Deletes the file held so far (when owned), then holds the new name.
  void Assign(std::string name, bool owned = true);
  // Gives up ownership: the file stays when the holder goes.
  void Release() { owned_ = false; }

  const std::string& Name() const { return name_; }
  bool Owned() const { return owned_; }

 private:
  void DeleteOwned();
  std::string name_;
  bool owned_ = false;
};
