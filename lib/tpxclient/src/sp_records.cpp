/*
 * Builds and reads the byte records exchanged during the accept handshake, in the frames that
 * follow it, and for database synchronisation. A frame begins with a 16-bit type and a 16-bit
 * class; most continue with a 32-bit value and then their own fields. Each writer has a fixed
 * layout that its reader repeats by offset, so both must change together. Readers test pointer and
 * length before they take a field, and return false on a mismatch.
 */
#include "tpxclient/sp_records.h"

#include <algorithm>
#include <cstring>

#include "tpxclient/system_info.h"
#include "tpxclient/wire.h"

namespace tpx::sp {

std::string AcceptSemaphoreName() {
  // The prefix puts the name into the Windows namespace shared by all sessions; without it the
  // object is visible in the caller's session only.
  return std::string(UseGlobalNamespace() ? "Global\\" : "") + kAcceptSemaphoreName;
}

namespace {

using wire::GetU16;
using wire::GetU32;
using wire::PutU16;
using wire::PutU32;

const std::uint8_t* Bytes(const void* p) { return static_cast<const std::uint8_t*>(p); }

// A frame of `size` bytes that starts with the type and the class.
std::vector<std::uint8_t> Frame(std::uint16_t frame_class, std::size_t size) {
  // Zero-filled, so unused fields and text padding carry no stray memory. The size must be at
  // least 4 for the two fields below.
  std::vector<std::uint8_t> f(size, 0);
  PutU16(f.data(), EVENT_TPX);
  PutU16(f.data() + 2, frame_class);
  return f;
}

bool IsFrame(const void* bytes, std::size_t length, std::uint16_t frame_class, std::size_t minimum) {
  // The length is tested before the first read, and every minimum passed in covers at least the
  // type and the class. Callers can then subtract their header size from the length without
  // wrapping.
  return bytes != nullptr && length >= minimum && GetU16(Bytes(bytes)) == EVENT_TPX &&
         GetU16(Bytes(bytes) + 2) == frame_class;
}

}  // namespace

// --- Accept handshake -----------------------------------------------------------------------

std::array<std::uint8_t, AcceptRequest::kSize> AcceptRequest::Write() const {
  std::array<std::uint8_t, kSize> out{};
  PutU32(out.data(), process_id);
  PutU32(out.data() + 4, reply_pipe);
  PutU32(out.data() + 8, version);
  return out;
}

bool AcceptRequest::Read(const void* bytes, std::size_t length, AcceptRequest& out) {
  if (bytes == nullptr || length < kOldMinimum) return false;
  out.process_id = GetU32(Bytes(bytes));
  out.reply_pipe = GetU32(Bytes(bytes) + 4);
  // A short request from an older peer carries no version and counts as 0. A newer peer is held to
  // the highest version known here, so the result never exceeds kProtocolVersion.
  out.version = length >= kSize ? std::min(GetU32(Bytes(bytes) + 8), kProtocolVersion) : 0;
  return true;
}

std::array<std::uint8_t, AcceptReply::kSize> AcceptReply::Write() const {
  std::array<std::uint8_t, kSize> out{};
  PutU32(out.data(), request_pipe);
  PutU32(out.data() + 4, error);
  PutU32(out.data() + 8, version);
  return out;
}

bool AcceptReply::Read(const void* bytes, std::size_t length, AcceptReply& out) {
  // Unlike the request, the reply has no short form, and its version is taken as sent.
  if (bytes == nullptr || length < kSize) return false;
  out.request_pipe = GetU32(Bytes(bytes));
  out.error = GetU32(Bytes(bytes) + 4);
  out.version = GetU32(Bytes(bytes) + 8);
  return true;
}

// --- Frames -----------------------------------------------------------------------------------

void FrameHeader::Write(std::uint8_t* out) const {
  // Writes 8 bytes, and the caller has to provide the room.
  PutU16(out, type);
  PutU16(out + 2, frame_class);
  PutU32(out + 4, value);
}

// Checks the length only; the caller judges type and class.
bool FrameHeader::Read(const void* bytes, std::size_t length, FrameHeader& out) {
  if (bytes == nullptr || length < kFrameHeaderSize) return false;
  out.type = GetU16(Bytes(bytes));
  out.frame_class = GetU16(Bytes(bytes) + 2);
  out.value = GetU32(Bytes(bytes) + 4);
  return true;
}

std::vector<std::uint8_t> StartupFrame(std::uint32_t process_id, const std::string& applet_text) {
  auto f = Frame(kStartup, kFrameHeaderSize + kAppletTextSize);
  PutU32(f.data() + 4, process_id);
  // At most 63 characters, so that the text stays terminated.
  wire::PutFieldText(f.data() + 8, kAppletTextSize,
                     std::string_view(applet_text).substr(0, kAppletTextSize - 1));
  return f;
}

std::vector<std::uint8_t> CleanupFrame() { return Frame(kCleanup, kRequestHeadSize); }

std::vector<std::uint8_t> ServerEnumFrame(std::uint32_t index) {
  auto f = Frame(kServerEnum, kFrameHeaderSize);
  PutU32(f.data() + 4, index);
  return f;
}

std::vector<std::uint8_t> AttachFrame(const std::string& server, const std::string& windows_user) {
  // This frame has no value field: the server name follows the class directly at offset 4.
  auto f = Frame(kAttach, kRequestHeadSize + kServerNameSize + kWindowsUserSize);
  // The server name fills its 16 bytes without terminator when it is 16 characters long.
  wire::PutFieldText(f.data() + 4, kServerNameSize, server);
  // Cut one short of the field, so a terminator always remains, unlike the server name above.
  wire::PutFieldText(f.data() + 4 + kServerNameSize, kWindowsUserSize,
                     std::string_view(windows_user).substr(0, kWindowsUserSize - 1));
  return f;
}

std::vector<std::uint8_t> DetachFrame() { return Frame(kDetach, kRequestHeadSize); }

// An empty vector means refusal: the message is too long, or null with a length. An empty message
// is allowed and gives a frame with a header only.
std::vector<std::uint8_t> SendFrame(const void* message, std::size_t length) {
  std::vector<std::uint8_t> frame;
  if (length > kMessageBufferSize || (message == nullptr && length != 0)) return frame;
  frame.resize(kFrameHeaderSize);
  PutU16(frame.data(), EVENT_TPX);
  PutU16(frame.data() + 2, kSend);
  PutU32(frame.data() + 4, static_cast<std::uint32_t>(length));
  frame.insert(frame.end(), Bytes(message), Bytes(message) + length);
  return frame;
}

std::vector<std::uint8_t> ControlFrame(std::uint32_t code, const void* input, std::size_t length) {
  // A null input counts as empty whatever its length says, so that the length field matches the
  // data that follows.
  if (input == nullptr) length = 0;
  auto f = Frame(kControl, 12 + length);
  PutU32(f.data() + 4, code);
  PutU32(f.data() + 8, static_cast<std::uint32_t>(length));
  if (length) std::memcpy(f.data() + 12, input, length);
  return f;
}

bool ReadStartupFrame(const void* bytes, std::size_t length, StartupRequest& out) {
  // The output is left alone when the frame does not match.
  if (!IsFrame(bytes, length, kStartup, kFrameHeaderSize + kAppletTextSize)) return false;
  out.process_id = GetU32(Bytes(bytes) + 4);
  out.applet_text = wire::GetFieldText(Bytes(bytes) + 8, kAppletTextSize);
  return true;
}

bool ReadAttachFrame(const void* bytes, std::size_t length, AttachRequest& out) {
  if (!IsFrame(bytes, length, kAttach, kRequestHeadSize + kServerNameSize + kWindowsUserSize))
    return false;
  out.server = wire::GetFieldText(Bytes(bytes) + 4, kServerNameSize);
  out.windows_user = wire::GetFieldText(Bytes(bytes) + 4 + kServerNameSize, kWindowsUserSize);
  return true;
}

bool ReadSendFrame(const void* bytes, std::size_t length, std::vector<std::uint8_t>& message) {
  if (!IsFrame(bytes, length, kSend, kFrameHeaderSize)) return false;
  const std::uint32_t n = GetU32(Bytes(bytes) + 4);
  // The stated length must match the bytes present exactly; trailing bytes are refused as well as
  // missing ones. The limit is the same one SendFrame applies.
  if (n > kMessageBufferSize || length - kFrameHeaderSize != n) return false;
  message.assign(Bytes(bytes) + kFrameHeaderSize, Bytes(bytes) + kFrameHeaderSize + n);
  return true;
}

bool ReadControlFrame(const void* bytes, std::size_t length, ControlRequest& out) {
  if (!IsFrame(bytes, length, kControl, 12)) return false;
  const std::uint32_t n = GetU32(Bytes(bytes) + 8);
  // Exact match again, tested before the output is touched.
  if (length - 12 != n) return false;
  out.code = GetU32(Bytes(bytes) + 4);
  out.input.assign(Bytes(bytes) + 12, Bytes(bytes) + 12 + n);
  return true;
}

// An answer uses the layout of a request header, with the result in the value field. The other
// answers start from it and grow by their own fields.
std::array<std::uint8_t, kFrameHeaderSize> AnswerHead(std::uint16_t frame_class, std::uint32_t result) {
  std::array<std::uint8_t, kFrameHeaderSize> f{};
  PutU16(f.data(), EVENT_TPX);
  PutU16(f.data() + 2, frame_class);
  PutU32(f.data() + 4, result);
  return f;
}

std::vector<std::uint8_t> AnswerFrame(std::uint16_t frame_class, std::uint32_t result) {
  const auto head = AnswerHead(frame_class, result);
  return {head.begin(), head.end()};
}

std::vector<std::uint8_t> ServerEnumAnswer(std::uint32_t result, const std::string& server,
                                           bool filled) {
  auto f = AnswerFrame(kServerEnum, result);
  // The entry is sent in full size even when there is no server, with zeros in place of name and
  // flag, because the reader insists on the full length.
  f.resize(kFrameHeaderSize + kServerEntrySize, 0);
  if (filled) {
    wire::PutFieldText(f.data() + 8, kServerNameSize, server);
    PutU32(f.data() + 8 + kServerNameSize, 1);
  }
  return f;
}

std::vector<std::uint8_t> ReceivedFrame(const void* message, std::size_t length) {
  if (message == nullptr) length = 0;
  // A longer message is cut to the buffer size, and the length field states the cut length.
  length = std::min(length, kMessageBufferSize);
  auto f = AnswerFrame(kReceived, 0);
  // Two sizes exist: 12 bytes without a message, or 12 plus the whole message buffer with zeros
  // after the message. A 100-byte message still takes the full buffer.
  f.resize(12 + (length ? kMessageBufferSize : 0), 0);
  PutU32(f.data() + 8, static_cast<std::uint32_t>(length));
  if (length) std::memcpy(f.data() + 12, message, length);
  return f;
}

std::vector<std::uint8_t> ControlAnswer(std::uint32_t result, std::uint32_t code,
                                        const void* reply, std::size_t length) {
  if (reply == nullptr) length = 0;
  auto f = AnswerFrame(kControl, result);
  // Result at 4, code at 8, reply length at 12, reply from 16 on.
  f.resize(16 + length, 0);
  PutU32(f.data() + 8, code);
  PutU32(f.data() + 12, static_cast<std::uint32_t>(length));
  if (length) std::memcpy(f.data() + 16, reply, length);
  return f;
}

std::vector<std::uint8_t> StatusFrame(std::uint32_t error, std::uint32_t status) {
  auto f = AnswerFrame(kStatus, error);
  f.resize(12, 0);
  PutU32(f.data() + 8, status);
  return f;
}

std::vector<std::uint8_t> KeepAliveFrame(std::uint32_t call_id, std::uint32_t second,
                                         std::uint32_t third) {
  auto f = AnswerFrame(kKeepAlive, 0);
  // The three values take offsets 8, 12 and 16, which makes 20 bytes; the result field stays 0.
  f.resize(20, 0);
  PutU32(f.data() + 8, call_id);
  PutU32(f.data() + 12, second);
  PutU32(f.data() + 16, third);
  return f;
}

bool ReadServerEnumAnswer(const void* bytes, std::size_t length, ServerEntry& out) {
  if (!IsFrame(bytes, length, kServerEnum, kFrameHeaderSize + kServerEntrySize)) return false;
  out.name = wire::GetFieldText(Bytes(bytes) + 8, kServerNameSize);
  // Any value but 0 counts as filled, though the writer uses 1.
  out.filled = GetU32(Bytes(bytes) + 8 + kServerNameSize) != 0;
  return true;
}

bool ReadReceivedFrame(const void* bytes, std::size_t length, std::vector<std::uint8_t>& message) {
  if (!IsFrame(bytes, length, kReceived, 12)) return false;
  // Cleared before the second length test, so a frame that is too short leaves an empty message
  // and not the old one.
  message.clear();
  if (GetU32(Bytes(bytes) + 8) == 0) return true;
  if (length < 12 + kMessageBufferSize) return false;
  // Returns the whole buffer with its padding, not just the stated length, which is only tested
  // for zero. The caller has to take the real length from the message itself.
  message.assign(Bytes(bytes) + 12, Bytes(bytes) + 12 + kMessageBufferSize);
  return true;
}

bool ReadControlAnswer(const void* bytes, std::size_t length, ControlReply& out) {
  if (!IsFrame(bytes, length, kControl, 16)) return false;
  const std::uint32_t n = GetU32(Bytes(bytes) + 12);
  // Bytes after the reply are tolerated here, whereas ReadControlFrame wants an exact length.
  if (length - 16 < n) return false;
  out.result = GetU32(Bytes(bytes) + 4);
  out.code = GetU32(Bytes(bytes) + 8);
  out.reply.assign(Bytes(bytes) + 16, Bytes(bytes) + 16 + n);
  return true;
}

std::vector<std::uint8_t> LoginKeyQuery::Write() const {
  std::vector<std::uint8_t> out(kSize, 0);
  wire::PutFieldText(out.data(), kWindowsUserSize,
                     std::string_view(windows_user).substr(0, kWindowsUserSize - 1));
  // The offsets are fixed: 16 bytes of server name from 256, 64 bytes of user from 272, the key at
  // 336. Read uses the same numbers.
  wire::PutFieldText(out.data() + 256, kServerNameSize, server);
  wire::PutFieldText(out.data() + 272, 64, std::string_view(user).substr(0, 63));
  PutU32(out.data() + 336, key);
  return out;
}

bool LoginKeyQuery::Read(const void* bytes, std::size_t length, LoginKeyQuery& out) {
  if (bytes == nullptr || length < kSize) return false;
  out.windows_user = wire::GetFieldText(Bytes(bytes), kWindowsUserSize);
  out.server = wire::GetFieldText(Bytes(bytes) + 256, kServerNameSize);
  out.user = wire::GetFieldText(Bytes(bytes) + 272, 64);
  out.key = GetU32(Bytes(bytes) + 336);
  return true;
}

// --- Database sync ------------------------------------------------------------------------------

std::vector<std::uint8_t> DbSyncRecord::Write(bool notification) const {
  // A request carries type and name only; a notification adds three numbers after them. The length
  // alone tells the two apart on reading.
  std::vector<std::uint8_t> out(notification ? kDbSyncNotificationSize : kDbSyncRequestSize, 0);
  PutU32(out.data(), db_type);
  wire::PutFieldText(out.data() + 4, kDbNameSize,
                     std::string_view(db_name).substr(0, kDbNameSize - 1));
  if (notification) {
    PutU32(out.data() + 68, counter);
    PutU32(out.data() + 72, update_id);
    PutU32(out.data() + 76, error);
  }
  return out;
}

bool DbSyncRecord::Read(const void* bytes, std::size_t length, DbSyncRecord& out) {
  // Only the two exact sizes pass, since nothing inside the record names its kind.
  if (bytes == nullptr || (length != kDbSyncRequestSize && length != kDbSyncNotificationSize))
    return false;
  out.db_type = GetU32(Bytes(bytes));
  out.db_name = wire::GetFieldText(Bytes(bytes) + 4, kDbNameSize);
  const bool full = length == kDbSyncNotificationSize;
  // A request sets the three numbers to 0, so a reused output object keeps nothing from an earlier
  // notification.
  out.counter = full ? GetU32(Bytes(bytes) + 68) : 0;
  out.update_id = full ? GetU32(Bytes(bytes) + 72) : 0;
  out.error = full ? GetU32(Bytes(bytes) + 76) : 0;
  return true;
}

}  // namespace tpx::sp
