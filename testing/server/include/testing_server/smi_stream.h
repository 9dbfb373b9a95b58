// The SMI object stream as the test server reads and writes it over a connected socket: the
// conversion between Message values and the stream (through the service provider's CSmiHdr
// stream form) and standard stream buffers over the socket. Also the building blocks of other
// small peers that speak the protocol (the benchmarks' file sink).
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <vector>

#include "testing_server/messaging_server.h"

namespace testing_server {

// Writes the message with the header flags it holds. File objects are read from their stored
// file, or staged from `data` in a temporary file that is removed when the write is over. Throws
// sp::smi_exception when an object cannot be carried (a data object over 4096 bytes, a file that
// cannot be staged or read).
void WriteMessage(std::ostream& out, const Message& message);
// The same, with the data objects' bytes lent to the encoder rather than copied: `message` is
// as it was when this returns or throws.
void WriteMessageLent(std::ostream& out, Message& message);

// What ReadMessage does with the content of file objects.
enum class FileContent {
  kStore,    // written to a stored file as it arrives (Object::stored)
  kDiscard,  // read past; the object keeps its size only (its stored file has no path)
};

// Reads the next message. Nothing when the stream ended (also inside a message); throws
// sp::smi_exception for a stream that is not an SMI object stream.
std::optional<Message> ReadMessage(std::istream& in, FileContent files = FileContent::kStore);

// Appends the stream form of a plain message (not coded, data objects of at most SMI_MAX_SIZE
// bytes) with the header flags it holds, the same bytes WriteMessage writes; false, with nothing
// appended, for any other message.
bool AppendPlainMessage(std::vector<char>& out, const Message& message);

// Sends all `size` bytes on a connected socket; false when the connection fails.
bool SendAll(int fd, const char* data, std::size_t size);

// Input buffer: hands out what recv delivers and ends at the peer's close or an error. A read
// larger than the buffer goes straight into the caller's memory.
class SocketInBuf : public std::streambuf {
 public:
  explicit SocketInBuf(int fd);

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char_type* s, std::streamsize n) override;

  // One recv into `to` (up to n bytes); 0 at the end of the stream or an error.
  std::size_t Receive(char* to, std::size_t n);

  int fd_;
  std::vector<char> area_;
};

// Reads the messages of a connected socket: each recv takes as much as the buffer has room for,
// and the messages are taken out of the buffer, a plain one decoded where it lies, any other
// through the stream form (ReadMessage). It receives only when no whole message is buffered.
class MessageReader : private SocketInBuf {
 public:
  explicit MessageReader(int fd, FileContent files = FileContent::kStore);

  // The next message, into `message` (whose storage is reused). False when the stream ended, also
  // inside a message; throws sp::smi_exception for a stream that is not an SMI object stream.
  bool Next(Message& message);
  // Whether the next message lies whole in the buffer, so that Next takes it without a recv.
  bool HasWhole() const;

 private:
  enum class Fill { kMore, kFull, kEnd };
  // Moves what is buffered to the front and receives after it.
  Fill More();

  FileContent files_;
};

// Output buffer: gathers up to 64 KB and sends it on sync; a write larger than that is sent
// straight from the caller's memory after what is pending.
class SocketOutBuf : public std::streambuf {
 public:
  explicit SocketOutBuf(int fd);
  ~SocketOutBuf() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char_type* s, std::streamsize n) override;
  int sync() override;

 private:
  bool SendPending();

  int fd_;
  std::vector<char> area_;
};

}  // namespace testing_server
