/*
 * Builds the text commands for the telephony server as a verb followed by NAME=value items. Text
 * arguments are checked before they are put in, since a blank, quote or equals sign inside one
 * would change how the command is split. A builder returns nothing when an argument or the
 * finished length is not acceptable, and the caller must then send nothing. No state is kept and
 * nothing is sent from here.
 */
#include "telephony/cti_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telephony {

namespace {

// Joins the parts and refuses a text longer than a command buffer holds.
std::optional<std::string> CtiFinish(std::string text) {
  // Too long a text is refused, not cut: a cut command could end in a different number or id.
  if (text.size() > kMaxCtiCommand) return std::nullopt;
  return text;
}

std::string CtiId(std::uint32_t id) { return std::to_string(id); }

}  // namespace

// True for a text that stays one item in a command. "204 OFF" is refused, as it would turn a
// MONITOR command into its opposite. The cast matters where char is signed: bytes from 0x80 up
// would otherwise be negative and fail the test against 0x20.
bool IsCtiToken(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '=' || c == '"') return false;
  }
  return true;
}

// Every accepted character also passes IsCtiToken, so numbers need no second check. Blanks and
// letters are refused, so a number written with blanks must be stripped first.
bool IsDialableNumber(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == '(' ||
                    c == ')' || c == '-' || c == '/' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Device 204 becomes "ZVK:CTI/204". The prefix takes 8 characters of kMaxCtiAddress.
std::optional<std::string> CtiAddress(std::string_view device) {
  if (!IsCtiToken(device)) return std::nullopt;
  std::string address = "ZVK:CTI/";
  address += device;
  if (address.size() > kMaxCtiAddress) return std::nullopt;
  return address;
}

namespace cti_command {

// Starts the monitoring of a device, or ends it with the bare word OFF: "MONITOR DEVICE=204
// REPLY=PC7 OFF".
std::optional<std::string> Monitor(std::string_view device, std::string_view reply, bool off) {
  if (!IsCtiToken(device) || !IsCtiToken(reply)) return std::nullopt;
  std::string text = "MONITOR DEVICE=";
  text.append(device).append(" REPLY=").append(reply);
  if (off) text += " OFF";
  return CtiFinish(std::move(text));
}

std::string QueryCapabilities() { return "QUERY CAPABILITIES"; }

std::optional<std::string> PhoneState(std::string_view device) {
  if (!IsCtiToken(device)) return std::nullopt;
  return CtiFinish("PHONESTATE DEVICE=" + std::string(device));
}

std::optional<std::string> PhoneCall(std::string_view own_device, std::string_view number,
                                     std::string_view computer, bool use_speaker) {
  if (!IsCtiToken(own_device) || !IsDialableNumber(number) || !IsCtiToken(computer)) {
    return std::nullopt;
  }
  std::string text = "PHONECALL CALLER=";
  text.append(own_device).append(" CALLEE=").append(number).append(" COMPUTER=").append(computer);
  if (use_speaker) text += " OPTIONS=USESPEAKER";
  return CtiFinish(std::move(text));
}

std::optional<std::string> AnswerCall(std::uint32_t id, std::string_view computer) {
  if (!IsCtiToken(computer)) return std::nullopt;
  return CtiFinish("ANSWERCALL ID=" + CtiId(id) + " COMPUTER=" + std::string(computer));
}

// Ids are written as decimal digits, so a command made only of ids needs no token check.
std::optional<std::string> Alternate(std::uint32_t id, std::uint32_t held_id) {
  return CtiFinish("ALTERNATE ID=" + CtiId(id) + " HOLDID=" + CtiId(held_id));
}

std::optional<std::string> Forward(std::uint32_t id, std::string_view to) {
  if (!IsDialableNumber(to)) return std::nullopt;
  return CtiFinish("FORWARD ID=" + CtiId(id) + " TO=" + std::string(to));
}

// Names a held call as the target, where Forward names a number.
std::optional<std::string> ForwardHeld(std::uint32_t id, std::uint32_t held_id) {
  return CtiFinish("FORWARD ID=" + CtiId(id) + " HOLDID=" + CtiId(held_id));
}

// Id 0 is refused because CtiParseId returns 0 for an unusable id. The other builders take any id,
// so their callers must check it.
std::optional<std::string> Consultation(std::uint32_t id, std::string_view to) {
  if (id == 0 || !IsDialableNumber(to)) return std::nullopt;
  return CtiFinish("CONSULTATION ID=" + CtiId(id) + " TO=" + std::string(to));
}

// The same verb holds and takes back: "HOLD ID=7" and "HOLD ID=7 OFF".
std::optional<std::string> Hold(std::uint32_t id, bool take_back) {
  return CtiFinish("HOLD ID=" + CtiId(id) + (take_back ? " OFF" : ""));
}

std::optional<std::string> ConferenceNext(std::uint32_t id, std::string_view number) {
  if (!IsDialableNumber(number)) return std::nullopt;
  return CtiFinish("CONFERENCE ID=" + CtiId(id) + " NEXT=" + std::string(number));
}

std::optional<std::string> ConferenceHeld(std::uint32_t id, std::uint32_t held_id) {
  return CtiFinish("CONFERENCE ID=" + CtiId(id) + " HOLDID=" + CtiId(held_id));
}

std::optional<std::string> Deflect(std::uint32_t id, std::string_view to) {
  if (!IsDialableNumber(to)) return std::nullopt;
  return CtiFinish("DEFLECT ID=" + CtiId(id) + " TO=" + std::string(to));
}

std::optional<std::string> Disconnect(std::uint32_t id) {
  return CtiFinish("DISCONNECT ID=" + CtiId(id));
}

// Disconnects by device, for use when no call id is at hand.
std::optional<std::string> DisconnectDevice(std::string_view device) {
  if (!IsCtiToken(device)) return std::nullopt;
  return CtiFinish("DISCONNECT DEVICE=" + std::string(device));
}

}  // namespace cti_command
}  // namespace telephony
