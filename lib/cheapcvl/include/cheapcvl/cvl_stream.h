// The conversion library's stream: a file read or written directly, a file through a 4002-byte
// read-ahead or write-behind buffer, or a block of memory. All file access of the library goes
// through it. A stream owns a file it opened (closed by StreamClose or its destructor) but not a
// FILE handed to StreamAttach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

enum CvlStreamKind : int { CVL_STREAM_NONE = 0, CVL_STREAM_PLAIN = 1, CVL_STREAM_BUFFERED = 2,
                           CVL_STREAM_MEMORY = 3 };
// Open modes: read ("rb"), create or truncate for reading and writing ("wb+"), update ("rb+").
enum CvlStreamMode : int { CVL_MODE_READ = 0, CVL_MODE_CREATE = 1, CVL_MODE_UPDATE = 2 };

inline constexpr std::size_t CVL_STREAM_BUFFER = 4002;

struct CVL_STREAM {
  CVL_STREAM() = default;
  CVL_STREAM(const CVL_STREAM&) = delete;
  CVL_STREAM& operator=(const CVL_STREAM&) = delete;
  ~CVL_STREAM();

  int kind = CVL_STREAM_NONE;
  int mode = CVL_MODE_READ;
  std::FILE* file = nullptr;
  bool ownsFile = false;
  std::int64_t position = 0;
  // Buffered kind: the buffer, the index of the next byte and the count of valid bytes.
  std::vector<std::uint8_t> buffer;
  std::uint16_t index = 0;
  std::uint16_t valid = 0;
  // Memory kind.
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Opens path for the stream with the mode's texts; the FILE, or null.
std::FILE* cvl_FileOpen(const char* path, int mode);
// Closes a FILE, reporting a missing or failing close to the trace hook with the caller's place.
void cvl_FileClose(std::FILE* file, const char* sourceFile, int line);

// 0; 53 when a file to be read does not exist; 9 when the open fails; 2 (buffered) without memory.
int StreamOpen(CVL_STREAM& stream, const char* path, int mode);
int StreamOpenBuffered(CVL_STREAM& stream, const char* path, int mode);
void StreamOpenMemory(CVL_STREAM& stream, void* data, std::size_t size);
// Wraps a FILE that the caller keeps owning; the position counter starts at the FILE's position.
void StreamAttach(CVL_STREAM& stream, std::FILE* file, int mode);
// Writes what a buffered stream in mode 1 still holds, closes an owned file; returns 0.
int StreamClose(CVL_STREAM& stream, const char* sourceFile = __builtin_FILE(),
                int line = __builtin_LINE());

std::size_t StreamRead(CVL_STREAM& stream, void* buffer, std::size_t length);
// Reads up to `length` bytes, also the rest of a memory block shorter than that.
std::size_t StreamReadAvailable(CVL_STREAM& stream, void* buffer, std::size_t length);
int StreamGetChar(CVL_STREAM& stream, std::uint8_t& byte);
std::size_t StreamWrite(CVL_STREAM& stream, const void* data, std::size_t length);
bool StreamSeek(CVL_STREAM& stream, std::int64_t offset, int origin);
std::int64_t StreamTell(const CVL_STREAM& stream);
// The size of the file (position kept) or of the memory block; -1 on an error.
std::int64_t StreamSize(CVL_STREAM& stream);
bool StreamEof(const CVL_STREAM& stream);

// True only when every byte was read or written.
bool StreamReadExact(CVL_STREAM& stream, void* buffer, std::size_t length);
bool StreamWriteExact(CVL_STREAM& stream, const void* data, std::size_t length);
bool StreamWriteLong(CVL_STREAM& stream, std::int32_t value);
bool StreamWriteByte(CVL_STREAM& stream, std::uint8_t value);
