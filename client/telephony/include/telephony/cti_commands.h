// The command texts of the CTI text protocol and the address they go to. Every builder checks
// what it inserts before it formats: a device, reply address or computer name must be a single
// token (no blank, control character, "=" or double quote) and a number to dial may hold only
// dialable characters, so that no typed or stored text can add items to a command. A builder
// returns nothing for an argument that fails or a text over kMaxCommand characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telephony {

inline constexpr std::size_t kMaxCtiCommand = 255;
inline constexpr std::size_t kMaxCtiAddress = 63;

// A single token of a command: not empty, no blank, control character, "=" or double quote.
bool IsCtiToken(std::string_view text);
// A number to dial: not empty, only digits and + * # ( ) - / .
bool IsDialableNumber(std::string_view text);

// "ZVK:CTI/<device>", at most 63 characters; nothing for a device that is not a token.
std::optional<std::string> CtiAddress(std::string_view device);

namespace cti_command {
std::optional<std::string> Monitor(std::string_view device, std::string_view reply, bool off);
std::string QueryCapabilities();
std::optional<std::string> PhoneState(std::string_view device);
std::optional<std::string> PhoneCall(std::string_view own_device, std::string_view number,
                                     std::string_view computer, bool use_speaker);
std::optional<std::string> AnswerCall(std::uint32_t id, std::string_view computer);
std::optional<std::string> Alternate(std::uint32_t id, std::uint32_t held_id);
std::optional<std::string> Forward(std::uint32_t id, std::string_view to);
std::optional<std::string> ForwardHeld(std::uint32_t id, std::uint32_t held_id);
std::optional<std::string> Consultation(std::uint32_t id, std::string_view to);
std::optional<std::string> Hold(std::uint32_t id, bool take_back);
std::optional<std::string> ConferenceNext(std::uint32_t id, std::string_view number);
std::optional<std::string> ConferenceHeld(std::uint32_t id, std::uint32_t held_id);
std::optional<std::string> Deflect(std::uint32_t id, std::string_view to);
std::optional<std::string> Disconnect(std::uint32_t id);
std::optional<std::string> DisconnectDevice(std::string_view device);
}  // namespace cti_command

}  // namespace telephony
