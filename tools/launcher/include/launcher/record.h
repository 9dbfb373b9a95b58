// The one message on the launcher's pipe, the port configuration file that the fax monitor and
// the launcher exchange, and the pipe's per-user name.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace launcher {

// 268 bytes in both directions, little-endian, no padding.
#pragma pack(push, 1)
struct LauncherRecord {
  std::int32_t command = 0;  // request code; in an answer the code echoed or the dialog's result
  char path[260] = {};       // ANSI, NUL-terminated
  std::int32_t status = 0;   // answer: 0 accepted, 1 wrong size, 2 unknown code
};
#pragma pack(pop)
static_assert(sizeof(LauncherRecord) == 268);
static_assert(std::endian::native == std::endian::little, "the record is sent in host order");

// Request codes.
inline constexpr std::int32_t kStop = -1;
inline constexpr std::int32_t kPing = 0;
inline constexpr std::int32_t kSendProgram = 1;
inline constexpr std::int32_t kSendMapi = 2;
inline constexpr std::int32_t kSendNotes = 6;
inline constexpr std::int32_t kSendClient = 7;
inline constexpr std::int32_t kSendOutlook = 8;
inline constexpr std::int32_t kPortSettings = 9;
inline constexpr std::int32_t kPortDirectory = 10;
// The dialog's result when it rewrote the configuration file.
inline constexpr std::int32_t kConfigRewritten = 11;

// Answer status.
inline constexpr std::int32_t kAccepted = 0;
inline constexpr std::int32_t kWrongSize = 1;
inline constexpr std::int32_t kUnknownCode = 2;

// The record's path as a string, ended within its 260 bytes whatever the sender put there.
std::string RecordPath(const LauncherRecord& r);
// Sets the record's path; false (path left empty) when it does not fit with its terminator.
bool SetRecordPath(LauncherRecord& r, const std::string& path);

// "\\.\pipe\veldralauncher_" followed by the user's name (at most 63 characters used). With no
// name to be had the pipe is named after the account number, so it stays per user.
std::string LauncherPipeName();
std::string LauncherPipeName(const std::string& user);

// The native file of a path the monitor sends: a Windows path ("C:\...") is mapped, a native
// one taken as it is.
std::string NativeFilePath(const std::string& path);

// The port configuration file: three lines, the send method, the fax directory and the Lotus
// Notes directory.
struct PortConfig {
  int sendMethod = 0;
  std::string defaultDir;
  std::string lotusDir;
};
// `file` is a Windows or native path. False when the file cannot be read or its first line is not a number; a missing line is an
// empty value.
bool ReadPortConfig(const std::string& file, PortConfig& out);
// Writes the three lines (CR LF ended) to the file, replacing it whole; false on failure, when the
// old file is left as it was.
bool WritePortConfig(const std::string& file, const PortConfig& config);

}  // namespace launcher
