/*
 * Gives one set of read, write, seek and size calls over a stdio file, a stdio file with an extra
 * buffer, or a caller's memory block. The open calls pick the kind and the transfer calls switch
 * on it, so a closed stream reads and writes 0 bytes. A buffered stream opened for reading holds
 * read-ahead data, refilled after a seek; one opened for creation holds pending bytes, which are
 * flushed before a seek, a size query or the close. The stream owns a file it opened itself, but
 * only borrows an attached file or a memory block.
 */
#include "cheapcvl/cvl_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cheapcvl/cvl_status.h"

namespace {

void Reset(CVL_STREAM& s) {
  // A borrowed file is left open here; its owner closes it.
  if (s.file && s.ownsFile) StreamClose(s);
  s.kind = CVL_STREAM_NONE;
  s.mode = CVL_MODE_READ;
  s.file = nullptr;
  s.ownsFile = false;
  s.position = 0;
  s.buffer.clear();
  s.index = s.valid = 0;
  s.data = nullptr;
  s.size = 0;
}

const char* ModeText(int mode) {
  switch (mode) {
    case CVL_MODE_CREATE: return "wb+";
    case CVL_MODE_UPDATE: return "rb+";
    default: return "rb";
  }
}

bool FileExists(const char* path) {
  struct stat st {};
  // Directories are turned down because fopen can succeed on one in read mode, and only the reads
  // then fail.
  return path && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Writes what the write-behind buffer holds.
bool FlushBuffer(CVL_STREAM& s) {
  if (s.kind != CVL_STREAM_BUFFERED || s.mode != CVL_MODE_CREATE || s.index == 0) return true;
  const bool ok = std::fwrite(s.buffer.data(), 1, s.index, s.file) == s.index;
  // Cleared even after a short write, so the same bytes are never sent twice.
  s.index = 0;
  return ok;
}

void FillBuffer(CVL_STREAM& s) {
  s.index = 0;
  // The counters are 16 bits wide, so the buffer must stay below 65536 bytes for the cast to keep
  // the count.
  s.valid = static_cast<std::uint16_t>(std::fread(s.buffer.data(), 1, s.buffer.size(), s.file));
}

int OpenFile(CVL_STREAM& s, const char* path, int mode) {
  if (mode == CVL_MODE_READ && !FileExists(path)) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "Conversion: File does not exist: '%s'", path ? path : "");
    return CVL_ERR_MISSING;
  }
  std::FILE* f = cvl_FileOpen(path, mode);
  if (!f) return CVL_ERR_OPEN;
  // The old file is dropped only now, so a failed open leaves the stream as it was. The kind stays
  // CVL_STREAM_NONE until the caller sets it.
  Reset(s);
  s.file = f;
  s.ownsFile = true;
  s.mode = mode;
  return CVL_OK;
}

}  // namespace

CVL_STREAM::~CVL_STREAM() {
  if (file && ownsFile) StreamClose(*this);
}

std::FILE* cvl_FileOpen(const char* path, int mode) {
  if (!path) return nullptr;
  std::FILE* f = std::fopen(path, ModeText(mode));
  if (!f) cvl_Trace(CVL_TRACE_ERROR, 0, "Conversion: Error opening file: '%s'", path);
  return f;
}

void cvl_FileClose(std::FILE* file, const char* sourceFile, int line) {
  if (!file) {
    cvl_Trace(CVL_TRACE_DETAIL, 0, "Closing closed file (%u, %s %d)", 0u, sourceFile, line);
    return;
  }
  if (std::fclose(file) != 0)
    cvl_Trace(CVL_TRACE_ERROR, 0, "CVL: Error closing file (%u %d, %s %d)", 0u, errno,
              sourceFile, line);
}

int StreamOpen(CVL_STREAM& stream, const char* path, int mode) {
  const int rc = OpenFile(stream, path, mode);
  if (rc == CVL_OK) stream.kind = CVL_STREAM_PLAIN;
  return rc;
}

int StreamOpenBuffered(CVL_STREAM& stream, const char* path, int mode) {
  const int rc = OpenFile(stream, path, mode);
  if (rc != CVL_OK) return rc;
  // Set before the allocation, because StreamClose closes the file only for a plain or buffered
  // kind; the catch branch would otherwise leave it open.
  stream.kind = CVL_STREAM_BUFFERED;
  try {
    stream.buffer.assign(CVL_STREAM_BUFFER, 0);
  } catch (const std::bad_alloc&) {
    StreamClose(stream);
    return CVL_ERR_NOMEM;
  }
  if (mode == CVL_MODE_READ) FillBuffer(stream);
  return CVL_OK;
}

void StreamOpenMemory(CVL_STREAM& stream, void* data, std::size_t size) {
  Reset(stream);
  stream.kind = CVL_STREAM_MEMORY;
  // The block is neither copied nor freed, so it must outlive its use through the stream.
  stream.data = static_cast<std::uint8_t*>(data);
  stream.size = size;
}

void StreamAttach(CVL_STREAM& stream, std::FILE* file, int mode) {
  Reset(stream);
  stream.kind = CVL_STREAM_PLAIN;
  stream.file = file;
  stream.mode = mode;
  // The file may already be partly read, so counting starts from its present offset.
  stream.position = file ? ftello(file) : 0;
}

int StreamClose(CVL_STREAM& stream, const char* sourceFile, int line) {
  if (stream.kind == CVL_STREAM_PLAIN || stream.kind == CVL_STREAM_BUFFERED) {
    FlushBuffer(stream);
    if (stream.ownsFile) cvl_FileClose(stream.file, sourceFile, line);
  }
  stream.buffer.clear();
  stream.buffer.shrink_to_fit();
  stream.file = nullptr;
  stream.ownsFile = false;
  stream.kind = CVL_STREAM_NONE;
  return CVL_OK;
}

std::size_t StreamRead(CVL_STREAM& stream, void* buffer, std::size_t length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  switch (stream.kind) {
    case CVL_STREAM_PLAIN: {
      const std::size_t n = std::fread(out, 1, length, stream.file);
      stream.position += static_cast<std::int64_t>(length);
      return n;
    }
    case CVL_STREAM_BUFFERED: {
      std::size_t done = 0;
      while (done < length) {
        if (stream.index >= stream.valid) {
          // A buffer that was not full marked the end of the data.
          if (stream.valid < stream.buffer.size()) break;
          FillBuffer(stream);
          if (stream.valid == 0) break;
        }
        // Here index is below valid, so n is at least 1 and the loop moves on. With 10 bytes
        // wanted and 4 left in the buffer, it copies 4, refills and copies 6.
        const std::size_t n = std::min<std::size_t>(length - done, stream.valid - stream.index);
        std::memcpy(out + done, stream.buffer.data() + stream.index, n);
        stream.index = static_cast<std::uint16_t>(stream.index + n);
        done += n;
      }
      stream.position += static_cast<std::int64_t>(done);
      return done;
    }
    case CVL_STREAM_MEMORY:
      // Memory reads are all or nothing: with size 10 and position 8, a request for 4 returns 0
      // and the position stays 8. The range is checked first so that the unsigned subtraction
      // cannot wrap.
      if (stream.position < 0 || static_cast<std::size_t>(stream.position) > stream.size ||
          stream.size - static_cast<std::size_t>(stream.position) < length)
        return 0;
      std::memcpy(out, stream.data + stream.position, length);
      stream.position += static_cast<std::int64_t>(length);
      return length;
    default:
      return 0;
  }
}

std::size_t StreamReadAvailable(CVL_STREAM& stream, void* buffer, std::size_t length) {
  // Trims the request to the bytes left, so the same case of size 10 and position 8 yields 2 bytes
  // instead of none.
  if (stream.kind == CVL_STREAM_MEMORY && stream.position >= 0 &&
      static_cast<std::size_t>(stream.position) <= stream.size)
    length = std::min(length, stream.size - static_cast<std::size_t>(stream.position));
  return StreamRead(stream, buffer, length);
}

int StreamGetChar(CVL_STREAM& stream, std::uint8_t& byte) {
  return StreamRead(stream, &byte, 1) == 1 ? 1 : 0;
}

std::size_t StreamWrite(CVL_STREAM& stream, const void* data, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  switch (stream.kind) {
    case CVL_STREAM_PLAIN: {
      const std::size_t n = std::fwrite(in, 1, length, stream.file);
      stream.position += static_cast<std::int64_t>(length);
      return n;
    }
    case CVL_STREAM_BUFFERED: {
      std::size_t n = length;
      // Pending bytes go out first to keep the order of the data. After that a block larger than
      // the whole buffer is written directly, and a smaller one starts again at index 0.
      if (stream.index + length > stream.buffer.size()) {
        if (!FlushBuffer(stream)) return 0;
      }
      if (length > stream.buffer.size()) {
        n = std::fwrite(in, 1, length, stream.file);
      } else {
        std::memcpy(stream.buffer.data() + stream.index, in, length);
        stream.index = static_cast<std::uint16_t>(stream.index + length);
      }
      stream.position += static_cast<std::int64_t>(n);
      return n;
    }
    case CVL_STREAM_MEMORY:
      // The block never grows; a write that does not fit changes nothing.
      if (stream.position < 0 || static_cast<std::size_t>(stream.position) > stream.size ||
          stream.size - static_cast<std::size_t>(stream.position) < length)
        return 0;
      std::memcpy(stream.data + stream.position, in, length);
      stream.position += static_cast<std::int64_t>(length);
      return length;
    default:
      return 0;
  }
}

bool StreamSeek(CVL_STREAM& stream, std::int64_t offset, int origin) {
  switch (stream.kind) {
    case CVL_STREAM_PLAIN:
    case CVL_STREAM_BUFFERED: {
      if (stream.kind == CVL_STREAM_BUFFERED) {
        if (!FlushBuffer(stream)) return false;
        stream.index = stream.valid = 0;
      }
      if (fseeko(stream.file, static_cast<off_t>(offset), origin) != 0) return false;
      // Taken before the refill, since FillBuffer moves the file's own offset ahead by up to a
      // whole buffer.
      stream.position = ftello(stream.file);
      if (stream.kind == CVL_STREAM_BUFFERED && stream.mode == CVL_MODE_READ) FillBuffer(stream);
      return true;
    }
    case CVL_STREAM_MEMORY:
      stream.position = offset;
      return true;
    default:
      return false;
  }
}

std::int64_t StreamTell(const CVL_STREAM& stream) { return stream.position; }

std::int64_t StreamSize(CVL_STREAM& stream) {
  if (stream.kind == CVL_STREAM_MEMORY) return static_cast<std::int64_t>(stream.size);
  if (!stream.file) return -1;
  if (stream.kind == CVL_STREAM_BUFFERED && stream.mode == CVL_MODE_CREATE &&
      !FlushBuffer(stream))
    return -1;
  struct stat st {};
  // fstat sees only what has left the process, so the stdio buffer must go out as well as the
  // stream's own.
  std::fflush(stream.file);
  if (::fstat(fileno(stream.file), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool StreamEof(const CVL_STREAM& stream) {
  // Memory is at its end as soon as the position reaches the size; a plain file reports it only
  // after a read has run into the end.
  if (stream.kind == CVL_STREAM_MEMORY)
    return stream.position >= static_cast<std::int64_t>(stream.size);
  return stream.file && std::feof(stream.file);
}

bool StreamReadExact(CVL_STREAM& stream, void* buffer, std::size_t length) {
  return StreamRead(stream, buffer, length) == length;
}

bool StreamWriteExact(CVL_STREAM& stream, const void* data, std::size_t length) {
  return StreamWrite(stream, data, length) == length;
}

bool StreamWriteLong(CVL_STREAM& stream, std::int32_t value) {
  // Shifting an unsigned copy puts the low byte first on any host: 0x01020304 goes out as 04 03 02
  // 01, and -2 as FE FF FF FF.
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 24)};
  return StreamWriteExact(stream, bytes, 4);
}

bool StreamWriteByte(CVL_STREAM& stream, std::uint8_t value) {
  return StreamWriteExact(stream, &value, 1);
}
