// SMI messages: the unit that client programs, the service provider and the messaging servers
// exchange. A message is one malloc'ed block of at most 4096 bytes: a 220-byte header followed by
// objects that carry data or name files. This header fixes the layout (shared by the client library
// and the service provider), the generators that build messages, and the accessors that walk them.
// Every walk is bounded by the length the caller holds (and by the 4096-byte maximum): a malformed
// message gives null or 0, never a read outside the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/smi_date.h"

// --- Layout ---------------------------------------------------------------------------------

inline constexpr std::uint16_t EVENT_SMI = 16;
inline constexpr std::uint16_t EVENT_CLASS_SF = 1;
inline constexpr std::uint16_t SMI_MHID = 4662;
inline constexpr std::uint32_t SMI_MOID = 0x11223344;

inline constexpr std::size_t SMI_HEADER_SIZE = 220;
inline constexpr std::size_t SMI_OBJECT_HEAD_SIZE = 16;
inline constexpr std::size_t SMI_FILENAME_SIZE = 128;  // file name field of a file object
inline constexpr std::size_t SMI_FILENAME_MAX = 126;   // longest file name a generator accepts
inline constexpr std::size_t SMI_FILE_OBJECT_SIZE = SMI_OBJECT_HEAD_SIZE + SMI_FILENAME_SIZE;
inline constexpr std::size_t SMI_MAX_SIZE = 4096;
inline constexpr std::size_t SMI_ADDRESS_SIZE = 64;

// Header field offsets.
namespace smi_offset {
inline constexpr std::size_t kEventType = 0;
inline constexpr std::size_t kEventClass = 2;
inline constexpr std::size_t kHeaderId = 4;
inline constexpr std::size_t kFlags = 6;  // carried over from a request into its answer
inline constexpr std::size_t kRecipient = 8;
inline constexpr std::size_t kSender = 72;
inline constexpr std::size_t kThirdAddress = 136;
inline constexpr std::size_t kValue = 200;
inline constexpr std::size_t kRequestType = 204;
inline constexpr std::size_t kMode = 208;
inline constexpr std::size_t kStatus = 210;
inline constexpr std::size_t kCallId = 212;
inline constexpr std::size_t kObjectCount = 216;
}  // namespace smi_offset

// Modes.
inline constexpr std::uint16_t SMI_REQUEST = 1;
inline constexpr std::uint16_t SMI_ANSWER = 2;

// Object types.
inline constexpr std::uint16_t SMI_OBJTYPE_FILE = 1;
inline constexpr std::uint16_t SMI_OBJTYPE_DATA = 2;

// Object flag of a file object: the receiver may delete the (temporary) file once it is sent.
inline constexpr std::uint16_t SMI_OBJFLAG_TEMPFILE = 1;

// Request types.
enum : std::uint32_t {
  SMI_SEND = 2,
  SMI_ROUTINFO = 4,
  SMI_DBA_READ = 5,
  SMI_DBA_WRITE = 6,
  SMI_DBA_DELETE = 7,
  SMI_DBA_MASTERUPDATE = 8,
  SMI_DBA_SLAVEUPDATE = 9,
  SMI_NRTSHUT = 22,
  SMI_CAPABILITIES = 23,
  SMI_FETCH = 24,
  SMI_STORNO = 25,
  SMI_ROUT = 26,
  SMI_DBA_SYNC = 28,
  SMI_NRTSTART = 29,
  SMI_LOGIN = 31,
  SMI_LOGOUT = 32,
  SMI_NSEND = 34,
  SMI_SFT_CMD = 38,
  SMI_BUSYLINE = 39,
  SMI_XCAPABILITIES = 41,
  SMI_DS_DIRSYNC = 46,
  SMI_DBA_LOCK = 47,
  SMI_REPLICATE = 48,
  SMI_REGISTERCAPABILITY = 49,
  SMI_NRTSHUTFAST = 50,
  SMI_TRANSACTION = 52,
  SMI_SESSION_START = 55,
  SMI_PWD_CHANGE = 56,
  SMI_STRONG_PWD_ENCRYPTION = 62,
  SMI_DBSYNC_PROGRESS = 63,
};

// Object tags.
enum : std::uint32_t {
  SMI_OBJTAG_SEND = 1,
  SMI_OBJTAG_DOC = 2,
  SMI_OBJTAG_ROUTINFO = 4,
  SMI_OBJTAG_DBAWRITE = 6,
  SMI_OBJTAG_DBAREAD = 7,
  SMI_OBJTAG_DBADEL = 8,
  SMI_OBJTAG_DBAUPDATE = 9,
  SMI_OBJTAG_CAPABIL = 12,
  SMI_OBJTAG_FETCH = 13,
  SMI_OBJTAG_STORNO = 14,
  SMI_OBJTAG_LOGIN = 16,
  SMI_OBJTAG_LOGOUT = 17,
  SMI_OBJTAG_LST = 18,
  SMI_OBJTAG_SFTDIR = 26,
  SMI_OBJTAG_SFTCMD = 27,
  SMI_OBJTAG_SFTKEY = 28,
  SMI_OBJTAG_BUSYLINE = 29,
  SMI_OBJTAG_GXC = 30,
  SMI_OBJTAG_XCAPABIL = 31,
  SMI_OBJTAG_DIRSYNC = 35,
  SMI_OBJTAG_DBALOCK = 36,
  SMI_OBJTAG_APLCAPABILITY = 37,
  SMI_OBJTAG_REPLINFO = 38,
  SMI_OBJTAG_TRANSACTION = 40,
  SMI_OBJTAG_BINARYBLOB = 41,
  SMI_OBJTAG_SESSION_START = 44,
  SMI_OBJTAG_PWD_CHANGE = 45,
  SMI_OBJTAG_DBSYNC = 30001,
};

// The 220-byte header as values. Read needs 220 bytes and takes the header id as it stands (the
// caller decides whether to insist on SMI_MHID); Write writes all 220 bytes.
struct SmiHeader {
  std::uint16_t event_type = EVENT_SMI;
  std::uint16_t event_class = EVENT_CLASS_SF;
  std::uint16_t header_id = SMI_MHID;
  std::uint16_t flags = 0;
  std::array<char, SMI_ADDRESS_SIZE> recipient{};
  std::array<char, SMI_ADDRESS_SIZE> sender{};
  std::array<char, SMI_ADDRESS_SIZE> third_address{};
  std::uint32_t value = 0;
  std::uint32_t request_type = 0;
  std::uint16_t mode = 0;
  std::uint16_t status = 0;
  std::uint32_t call_id = 0;
  std::uint32_t object_count = 0;

  // False when fewer than 220 bytes are given.
  static bool Read(const void* message, std::size_t length, SmiHeader& out);
  void Write(void* message) const;

  // Address fields as texts (up to the first zero, at most 64 characters).
  static std::string Text(const std::array<char, SMI_ADDRESS_SIZE>& field);
  // Sets an address field like strncpy: at most 64 characters, zero-padded; null clears it.
  static void SetText(std::array<char, SMI_ADDRESS_SIZE>& field, const char* text);
};

// The 16-byte head of an object.
struct SmiObjectHead {
  std::uint32_t moid = SMI_MOID;
  std::uint32_t tag = 0;
  std::uint32_t length = 0;
  std::uint16_t type = 0;
  std::uint16_t flags = 0;

  static SmiObjectHead Read(const void* object);  // reads 16 bytes
  void Write(void* object) const;
};

// Object description passed to SMI_GenObject. For a file object `data` is the file name (a
// zero-terminated text) and `length` the value of the object's length field.
struct SMI_OBJDESC {
  std::uint32_t tag = 0;
  std::uint32_t length = 0;
  std::uint16_t type = SMI_OBJTYPE_DATA;
  std::uint16_t flags = 0;
  const void* data = nullptr;
};

// --- Generators (the result is malloc'ed; the caller frees it with free) ----------------------

// New message with no object (length 0) or one zero-filled data object of `length` bytes.
std::uint8_t* SMI_GenHeader(const char* sender, const char* recipient, std::uint32_t value,
                            std::uint32_t request_type, std::uint16_t mode, std::uint32_t call_id,
                            std::uint32_t tag, std::uint32_t length);
// The same message written into `buffer` (`room` bytes) instead: its size, or 0 (nothing written)
// when it is too long or does not fit.
std::size_t SMI_FillHeader(void* buffer, std::size_t room, const char* sender, const char* recipient,
                           std::uint32_t value, std::uint32_t request_type, std::uint16_t mode,
                           std::uint32_t call_id, std::uint32_t tag, std::uint32_t length);
// The same with the address texts given with their lengths (at most 64 characters are taken).
std::size_t SMI_FillHeader(void* buffer, std::size_t room, std::string_view sender, std::string_view recipient,
                           std::uint32_t value, std::uint32_t request_type, std::uint16_t mode,
                           std::uint32_t call_id, std::uint32_t tag, std::uint32_t length);
// New message with the given objects.
std::uint8_t* SMI_GenObject(const char* sender, const char* recipient, std::uint32_t value,
                            std::uint32_t request_type, std::uint16_t mode, std::uint32_t call_id,
                            int count, const SMI_OBJDESC* objects);
// Answers to a request (its header must be complete: 220 bytes): addresses swapped, value, type
// and call id kept, mode SMI_ANSWER, the given answer status.
std::uint8_t* SMI_GenAnswer(const void* request, std::uint32_t tag, std::uint32_t length,
                            std::uint16_t status);
std::uint8_t* SMI_GenAnswerObjects(const void* request, int count, const SMI_OBJDESC* objects,
                                   std::uint16_t status);

// --- Accessors: `length` is the number of bytes the caller holds at `message` -------------------

// Total length of the message, 0 when it is not valid or does not lie within `length`.
std::size_t SMI_Size(const void* message, std::size_t length);
// A malloc'ed copy of SMI_Size bytes; false when the size is 0 or memory is short.
bool SMI_Copy(std::uint8_t** out, const void* message, std::size_t length);
// The object at `index` (0-based) or null; the whole object lies within the message.
const std::uint8_t* SMI_GetObject(const void* message, std::size_t length, int index);
std::uint8_t* SMI_GetObject(void* message, std::size_t length, int index);
// The first object with `tag`, or null.
const std::uint8_t* SMI_FindObject(const void* message, std::size_t length, std::uint32_t tag);
std::uint8_t* SMI_FindObject(void* message, std::size_t length, std::uint32_t tag);
// The payload of SMI_FindObject (object + 16), or null; `payload_length` (optional) receives the
// data length of a data object, 128 for a file object.
const std::uint8_t* SMI_GetObjectData(const void* message, std::size_t length, std::uint32_t tag,
                                      std::uint32_t* payload_length = nullptr);
std::uint8_t* SMI_GetObjectData(void* message, std::size_t length, std::uint32_t tag,
                                std::uint32_t* payload_length = nullptr);

// --- Names ----------------------------------------------------------------------------------

// Constant name of a request type, "SMI ???" for an unknown one.
const char* SMI_RequestName(std::uint32_t request_type);

// Appends "," and the current UTC time stamp "CCYY.MM.DD hh:mm:ss"; returns the string.
std::string& SMI_AppendTimestamp(std::string& text);
// True when the text holds "," followed by a time stamp; the date receives century, year, month,
// day, hour, minute, second (mark 0). The date is zeroed first.
bool SMI_ParseTimestamp(const char* text, SmiDate* date);
// True when both texts have the same name part (the text before the first ",").
bool SMI_SameName(const char* a, const char* b);
// True when the name part is shorter than 12 characters and all digits (empty counts).
bool SMI_IsNumericName(const char* text);

// Owner of a generated message.
struct SmiFree {
  void operator()(std::uint8_t* p) const;
};
using SmiMessagePtr = std::unique_ptr<std::uint8_t, SmiFree>;
