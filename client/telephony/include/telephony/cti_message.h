// The CTI text protocol: what the server's CTI service sends back (monitor status, phone state,
// capabilities, MONITOR echoes), parsed into one record; the call-state words and their codes and
// display texts; the server's capability bits and a call's DEVCAPA capability bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telephony {

// Call and phone state codes. 0 and 1 never come from a STATE word.
enum CallState : int {
  kStateNone = 0,
  kStateUnknown = 2,  // any word not listed, the empty one included; a phone being connected
  kStateDead = 3,
  kStateIdle = 4,
  kStateHeld = 5,  // the other side holds the call
  kStateDialing = 6,
  kStateAlerting = 7,  // the own phone signals an incoming call
  kStateRinging = 8,
  kStateHold = 9,  // this side holds the call
  kStateBusy = 10,
  kStateConnecting = 11,
  kStateConnected = 12,
  kStateConferenced = 13,
};

// What a received text is.
enum class CtiKind : int {
  kNone = 0,           // not a CTI message
  kMonitorStatus = 1,  // "MONITORSTATUS ...": a change on a monitored phone
  kPhoneState = 2,     // answer to PHONESTATE
  kCapabilities = 3,   // answer to QUERY CAPABILITIES
  kMonitorReply = 4,   // echo of a MONITOR command
};

// Server capability bits (QueryFlags), from the words of a QUERY answer.
inline constexpr std::uint32_t kQueryConference = 0x001;
inline constexpr std::uint32_t kQueryAnswerCall = 0x002;
inline constexpr std::uint32_t kQueryAlternate = 0x004;
inline constexpr std::uint32_t kQueryForward = 0x008;
inline constexpr std::uint32_t kQueryConsultation = 0x010;
inline constexpr std::uint32_t kQueryDeflect = 0x020;
inline constexpr std::uint32_t kQueryDisconnect = 0x040;
inline constexpr std::uint32_t kQueryHold = 0x080;
inline constexpr std::uint32_t kQueryHoldOff = 0x100;

// Call capability bits of a DEVCAPA mask.
inline constexpr std::uint64_t kCapDisconnect = 0x001;
inline constexpr std::uint64_t kCapHold = 0x020;
inline constexpr std::uint64_t kCapHoldOff = 0x040;
inline constexpr std::uint64_t kCapConference = 0x080;
inline constexpr std::uint64_t kCapConsultation = 0x100;
inline constexpr std::uint64_t kCapAlternate = 0x200;

// One parsed message. Every parse empties all fields first; text values keep at most
// kMaxValue characters (kMaxConferenceList for the conference list) and end at a decoded NUL.
struct CtiMessage {
  static constexpr std::size_t kMaxValue = 126;
  static constexpr std::size_t kMaxConferenceList = 510;

  std::string callee;
  std::string caller;
  std::uint32_t call_id = 0;
  std::string line;
  std::string state;
  std::string cause;
  std::string device;
  std::string error;
  std::string devcapa;
  std::string conference_list;
  std::int32_t off = 0;  // 1 when an OFF item was present

  // Recognises the kind by the text's prefix (case ignored) and reads its name=value items:
  // at most 10 (4 for a MONITOR echo), names matched case-insensitively as prefixes of the
  // known names, quoted values with C escapes decoded. Unknown names and surplus items are
  // dropped. The text itself is not changed.
  CtiKind Parse(std::string_view text);
};

// Decodes the C escapes of a quoted value's body: \a \b \e \f \n \r \t, \x with up to two hex
// digits, up to three octal digits (the value taken modulo 256); a backslash before any other
// character stands for that character.
std::string DecodeCtiEscapes(std::string_view body);

// STATE word (case ignored) to its code; kStateUnknown for anything else.
int CtiStateCode(std::string_view word);

// Display text of a state code: the word itself for DEAD, IDLE, ALERTING and CONNECTING, the
// program's string for the others (English when the running language lacks it), "" otherwise.
std::string CallStateText(int code);

// The server capability bits named anywhere in a text (case-sensitive, as substrings: a text
// with HOLDOFF also has HOLD).
std::uint32_t QueryFlagsOf(std::string_view text);

// The leading hexadecimal number of a DEVCAPA value (an optional "0x" allowed; saturates at
// 2^64-1). False when the value has no hexadecimal digit: the caller keeps its old mask.
bool ParseDevCapa(std::string_view value, std::uint64_t& mask);

// True when a received text begins (exact case) with the pass-through words.
bool IsPlayWaveText(std::string_view text);
bool IsScriptStartText(std::string_view text);

}  // namespace telephony
