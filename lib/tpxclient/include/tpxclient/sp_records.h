// The records that client programs and the service provider exchange outside SMI messages: the
// accept handshake on the mailslot, the frames on the two pipes, and the database-sync object
// carried inside SMI messages. One definition for both sides; every record is written and read
// field by field, and every reader checks the length it is given first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tpx::sp {

// --- Accept handshake ---------------------------------------------------------------------------

inline constexpr char kMailslotName[] = "\\\\.\\mailslot\\tpx";
inline constexpr char kAcceptSemaphoreName[] = "tpx.accept.sem";
inline constexpr std::int32_t kAcceptSemaphoreMaximum = 32;
inline constexpr std::uint32_t kProtocolVersion = 2;

// The accept semaphore's full name as both sides must spell it: "Global\" + the name when
// kernel objects take the machine-wide name space (UseGlobalNamespace), else the bare name.
std::string AcceptSemaphoreName();

// Written by a client to the mailslot: 12 bytes (8 to 11 bytes are the older form, version 0).
struct AcceptRequest {
  static constexpr std::size_t kSize = 12;
  static constexpr std::size_t kOldMinimum = 8;
  std::uint32_t process_id = 0;  // process in which the handle is valid
  std::uint32_t reply_pipe = 0;  // handle of the pipe end the service provider writes into
  std::uint32_t version = kProtocolVersion;

  std::array<std::uint8_t, kSize> Write() const;
  // False for fewer than 8 bytes; the version is taken as at most 2.
  static bool Read(const void* bytes, std::size_t length, AcceptRequest& out);
};

// Written by the service provider into the client's pipe: 12 bytes.
struct AcceptReply {
  static constexpr std::size_t kSize = 12;
  std::uint32_t request_pipe = 0;  // handle of the pipe end the client writes into
  std::uint32_t error = 0;         // 0 accepted, 21 database not ready
  std::uint32_t version = kProtocolVersion;

  std::array<std::uint8_t, kSize> Write() const;
  static bool Read(const void* bytes, std::size_t length, AcceptReply& out);
};

// --- Pipe frames ----------------------------------------------------------------------------------

inline constexpr std::uint16_t EVENT_TPX = 0x50;

enum FrameClass : std::uint16_t {
  kStartup = 0,
  kCleanup = 1,
  kServerEnum = 2,
  kAttach = 3,
  kDetach = 4,
  kLogWrite = 5,
  kSend = 6,
  kReceived = 7,
  kControl = 8,
  kStatus = 9,
  kKeepAlive = 10,
};

// Status values of a class-9 frame.
inline constexpr std::uint32_t kStatusConnectionLost = 0;
inline constexpr std::uint32_t kStatusWarning = 1;
inline constexpr std::uint32_t kStatusWarningCleared = 2;

// Control codes.
inline constexpr std::uint32_t kControlOwnAddress = 1;
inline constexpr std::uint32_t kControlResolveServer = 1000;
inline constexpr std::uint32_t kControlServerAddresses = 1001;
inline constexpr std::uint32_t kControlStoreServer = 1002;
inline constexpr std::uint32_t kControlProtocols = 1004;
inline constexpr std::uint32_t kControlDeleteDatabases = 3000;
inline constexpr std::uint32_t kControlServerAddress = 2;
inline constexpr std::uint32_t kControlAppletName = 3;
inline constexpr std::uint32_t kControlCloseServer = 1003;
inline constexpr std::uint32_t kControlLoginKey = 2000;

inline constexpr std::size_t kFrameHeaderSize = 8;  // u16 type, u16 class, u32 value
inline constexpr std::size_t kRequestHeadSize = 4;  // u16 type, u16 class
inline constexpr std::size_t kAppletTextSize = 64;
inline constexpr std::size_t kServerNameSize = 16;
inline constexpr std::size_t kWindowsUserSize = 256;
inline constexpr std::size_t kMessageBufferSize = 4096;
inline constexpr std::size_t kServerEntrySize = 20;

// The 8-byte head of every frame the service provider writes, and of the client's frames that
// carry a 32-bit value after the class.
struct FrameHeader {
  std::uint16_t type = EVENT_TPX;
  std::uint16_t frame_class = 0;
  std::uint32_t value = 0;

  void Write(std::uint8_t* out) const;
  static bool Read(const void* bytes, std::size_t length, FrameHeader& out);
};

// Client to service provider.
std::vector<std::uint8_t> StartupFrame(std::uint32_t process_id, const std::string& applet_text);
std::vector<std::uint8_t> CleanupFrame();
std::vector<std::uint8_t> ServerEnumFrame(std::uint32_t index);
std::vector<std::uint8_t> AttachFrame(const std::string& server, const std::string& windows_user);
std::vector<std::uint8_t> DetachFrame();
// Empty when the message is longer than 4096 bytes.
std::vector<std::uint8_t> SendFrame(const void* message, std::size_t length);
std::vector<std::uint8_t> ControlFrame(std::uint32_t code, const void* input, std::size_t length);

// Parsed forms of the client's frames, for the service provider and for tests.
struct StartupRequest {
  std::uint32_t process_id = 0;
  std::string applet_text;
};
struct AttachRequest {
  std::string server;
  std::string windows_user;
};
struct ControlRequest {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> input;
};
bool ReadStartupFrame(const void* bytes, std::size_t length, StartupRequest& out);
bool ReadAttachFrame(const void* bytes, std::size_t length, AttachRequest& out);
// The message bytes of a send frame; false when the frame is short or its length field does not
// match what follows (or exceeds 4096).
bool ReadSendFrame(const void* bytes, std::size_t length, std::vector<std::uint8_t>& message);
bool ReadControlFrame(const void* bytes, std::size_t length, ControlRequest& out);

// Service provider to client.
std::vector<std::uint8_t> AnswerFrame(std::uint16_t frame_class, std::uint32_t result);
// The same frame in place, for answers written on every call.
std::array<std::uint8_t, kFrameHeaderSize> AnswerHead(std::uint16_t frame_class, std::uint32_t result);
// Class 2: the server's name and 1 when an entry was filled; all zero (with result 259) past
// the last server.
std::vector<std::uint8_t> ServerEnumAnswer(std::uint32_t result, const std::string& server,
                                           bool filled);
// Class 7: flag, then the message in a zero-padded 4096-byte body when there is one.
std::vector<std::uint8_t> ReceivedFrame(const void* message, std::size_t length);
std::vector<std::uint8_t> ControlAnswer(std::uint32_t result, std::uint32_t code,
                                        const void* reply, std::size_t length);
std::vector<std::uint8_t> StatusFrame(std::uint32_t error, std::uint32_t status);
std::vector<std::uint8_t> KeepAliveFrame(std::uint32_t call_id, std::uint32_t second,
                                         std::uint32_t third);

struct ServerEntry {
  std::string name;
  bool filled = false;
};
struct ControlReply {
  std::uint32_t result = 0;
  std::uint32_t code = 0;
  std::vector<std::uint8_t> reply;
};
bool ReadServerEnumAnswer(const void* bytes, std::size_t length, ServerEntry& out);
// The received message (empty when the flag is 0).
bool ReadReceivedFrame(const void* bytes, std::size_t length, std::vector<std::uint8_t>& message);
bool ReadControlAnswer(const void* bytes, std::size_t length, ControlReply& out);

// Input and answer of control 2000: the login key of the client that logged the messaging user
// in to the server for the Windows user (0 when none, or when the asking process does not run
// under that Windows user).
struct LoginKeyQuery {
  static constexpr std::size_t kSize = 340;
  std::string windows_user;  // char[256]
  std::string server;        // char[16]
  std::string user;          // char[64]
  std::uint32_t key = 0;

  std::vector<std::uint8_t> Write() const;
  // False for fewer than 340 bytes.
  static bool Read(const void* bytes, std::size_t length, LoginKeyQuery& out);
};

// --- Database sync (object tag 30001 of SMI_DBA_SYNC and progress messages) -------------------

inline constexpr std::size_t kDbSyncRequestSize = 68;
inline constexpr std::size_t kDbSyncNotificationSize = 80;
inline constexpr std::size_t kDbNameSize = 64;

struct DbSyncRecord {
  std::uint32_t db_type = 0;
  std::string db_name;       // 1 to 63 characters
  std::uint32_t counter = 0;  // completion: records processed; progress: progress value
  std::uint32_t update_id = 0;
  std::uint32_t error = 0;

  // 68 bytes (request) or 80 bytes (notification); the name is cut to 63 characters.
  std::vector<std::uint8_t> Write(bool notification) const;
  // Reads 80 bytes, or 68 with the counters 0; false for any other length.
  static bool Read(const void* bytes, std::size_t length, DbSyncRecord& out);
};

}  // namespace tpx::sp
