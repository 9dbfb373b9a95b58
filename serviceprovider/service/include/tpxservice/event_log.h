// The service's event-log source, the insertion strings of one report, and the service's message
// table (English) with its event identifiers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

namespace tpxsvc {

// Event identifiers: severity in bits 31-30, facility in 27-16, message number in 15-0.
inline constexpr DWORD kEvInstalled = 0x00000001;
inline constexpr DWORD kEvStarted = 0x00020001;
inline constexpr DWORD kEvStopped = 0x00020004;
inline constexpr DWORD kEvShutDown = 0x00020005;
inline constexpr DWORD kEvConsoleShutDown = 0x00020006;
inline constexpr DWORD kEvPaused = 0x40020007;
inline constexpr DWORD kEvResumed = 0x40020008;
inline constexpr DWORD kEvFileLogging = 0x4002000A;
inline constexpr DWORD kEvNoConsoleHandler = 0x80000004;
inline constexpr DWORD kEvDatabaseDirty = 0x8002000C;
inline constexpr DWORD kEvNoDispatcher = 0xC0000002;
inline constexpr DWORD kEvNoCtrlHandler = 0xC0000003;
inline constexpr DWORD kEvNoResource = 0xC0000005;
inline constexpr DWORD kEvWaitFailed = 0xC0000006;
inline constexpr DWORD kEvNoStatus = 0xC0000007;
inline constexpr DWORD kEvStartFailed = 0xC0020002;
inline constexpr DWORD kEvStartFailedText = 0xC0020003;
inline constexpr DWORD kEvResumeFailed = 0xC0020009;
inline constexpr DWORD kEvInitFailed = 0xC002000B;
inline constexpr DWORD kEvLogFileFailed = 0xC002000D;
inline constexpr DWORD kEvFolderMissing = 0xC002000E;

// The insertion strings and raw data of one report; at most 20 strings.
class CEventStrings {
 public:
  static constexpr std::uint16_t kCapacity = 20;

  CEventStrings() = default;
  explicit CEventStrings(const char* text, const void* data = nullptr, std::uint32_t size = 0);
  explicit CEventStrings(std::uint32_t number);

  // A string past the capacity is ignored.
  void Add(const char* text);
  // Decimal for radix 10; "0x" and lower-case hex for 16 and for radixes outside 2..32; "0" and
  // octal for 8; otherwise the digits followed by "(base:<radix>)".
  void AddNumber(std::uint32_t value, unsigned radix = 10);
  void Clear();

  std::uint16_t count() const { return static_cast<std::uint16_t>(strings_.size()); }
  const std::vector<std::string>& strings() const { return strings_; }
  const std::vector<unsigned char>& data() const { return data_; }

 private:
  std::vector<std::string> strings_;
  std::vector<unsigned char> data_;
};

class CEventLog {
 public:
  explicit CEventLog(std::string sourceName);
  ~CEventLog();
  CEventLog(const CEventLog&) = delete;
  CEventLog& operator=(const CEventLog&) = delete;

  // Writes the source's registry key (EventMessageFile, TypesSupported 7, DebugMode 0).
  bool Configure(const std::string& messageFile);
  bool Register();
  void Deregister();
  // Dropped without a registered source.
  void Report(DWORD id);
  void Report(DWORD id, const CEventStrings& strings);

  const std::string& keyPath() const { return keyPath_; }
  bool registered() const { return handle_ != nullptr; }

 private:
  std::string source_;
  std::string keyPath_;
  HANDLE handle_ = nullptr;
};

// The event type for the severity bits of an identifier.
WORD EventTypeOf(DWORD id);
// The English message of an identifier with %1, %2 replaced; empty for an unknown identifier.
std::string EventMessage(DWORD id, const std::vector<std::string>& strings);

}  // namespace tpxsvc
