/*
 * Picks the call a telephony action applies to, tests whether the action is possible, and sends
 * the matching command to the host. The selection helpers search the call list of a CPhoneState
 * and serve both the capability tests and the commands, with id 0 meaning that no call was found.
 * Commands get their text from cti_command and pass through Phone::Send, which checks the phone
 * state, derives the address and numbers the message. Sending does not change call states here;
 * only DisconnectDevice empties the list. The party functions turn numbers into names and captions
 * for display.
 */
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/zyq_client.h"
#include "telephony/cti_commands.h"
#include "telephony/phone.h"

namespace telephony {

namespace {

CZyqClient& CommandTrace() {
  static CZyqClient trace("Telephony");
  return trace;
}

// The program-wide transaction number of the commands (the first command gets 2).
std::atomic<std::uint32_t> g_command_counter{1};

std::string CommandComputerName(const TelephonyHost& host) {
  std::string name = host.ComputerName();
  if (name.size() > 31) name.resize(31);
  return name;
}

std::string CommandTrim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// --- Call selection ----------------------------------------------------------------------------

std::uint32_t GetCallIdByState(const CPhoneState& phone, int state, int second_state) {
  // The whole list is searched for the preferred state before the second one is tried, so with
  // calls 5 (conferenced) and 8 (connected) ConnectedCallId gives 8, although 5 comes first.
  for (const PHONE_CALL& call : phone.calls) {
    if (call.state == state) return call.call_id;
  }
  // As second state, kStateDead means that there is no alternative to look for.
  if (second_state == kStateDead) return 0;
  for (const PHONE_CALL& call : phone.calls) {
    if (call.state == second_state) return call.call_id;
  }
  return 0;
}

int FindCallIndex(const CPhoneState& phone, std::uint32_t call_id) {
  for (std::size_t i = 0; i < phone.calls.size(); ++i) {
    if (phone.calls[i].call_id == call_id) return static_cast<int>(i);
  }
  return -1;
}

int GetCallState(const CPhoneState& phone, std::uint32_t call_id) {
  const int index = FindCallIndex(phone, call_id);
  return index < 0 ? kStateUnknown : phone.calls[static_cast<std::size_t>(index)].state;
}

std::optional<PHONE_CALL> GetLastActiveCall(const CPhoneState& phone) {
  // Searching from the back lets the call added last win among those above idle.
  for (auto it = phone.calls.rbegin(); it != phone.calls.rend(); ++it) {
    if (it->state > kStateIdle) return *it;
  }
  return std::nullopt;
}

std::uint32_t ConnectedCallId(const CPhoneState& phone) {
  return GetCallIdByState(phone, kStateConnected, kStateConferenced);
}

std::uint32_t HeldCallId(const CPhoneState& phone) {
  return GetCallIdByState(phone, kStateHold, kStateDead);
}

// An id that is not in the list, including 0 from a search without result, is answered from the
// last active call; with no such call the result is false.
bool HasCallCapability(const CPhoneState& phone, std::uint64_t bit, std::uint32_t call_id) {
  const int index = FindCallIndex(phone, call_id);
  if (index >= 0) return (phone.calls[static_cast<std::size_t>(index)].capabilities & bit) != 0;
  const std::optional<PHONE_CALL> last = GetLastActiveCall(phone);
  return last && (last->capabilities & bit) != 0;
}

// --- Capability tests --------------------------------------------------------------------------

bool CanHold(const CPhoneState& phone, bool take_back, std::uint32_t call_id) {
  // The direction decides which call is examined: taking back looks for a held call, holding for a
  // connected or else a conferenced one.
  if (call_id == 0) call_id = take_back ? HeldCallId(phone) : ConnectedCallId(phone);
  return HasCallCapability(phone, take_back ? kCapHoldOff : kCapHold, call_id);
}

bool CanConsult(const CPhoneState& phone, std::uint32_t call_id) {
  if (call_id == 0) call_id = ConnectedCallId(phone);
  return HasCallCapability(phone, kCapConsultation, call_id);
}

bool CanHangUp(const CPhoneState& phone, std::uint32_t call_id) {
  return HasCallCapability(phone, kCapDisconnect, call_id);
}

bool CanConference(const CPhoneState& phone, std::uint32_t call_id) {
  if (call_id == 0) call_id = ConnectedCallId(phone);
  return HasCallCapability(phone, kCapConference, call_id);
}

bool CanConferenceHeld(const CPhoneState& phone, std::uint32_t call_id) {
  if (!HasCallCapability(phone, kCapConference, call_id)) return false;
  if (HeldCallId(phone) != 0) return true;
  // Without a held call, a conference and a separate connected call must both exist, the same pair
  // that Phone::ConferenceHeld would join.
  return GetCallIdByState(phone, kStateConferenced, kStateDead) != 0 &&
         GetCallIdByState(phone, kStateConnected, kStateDead) != 0;
}

bool CanAlternate(const CPhoneState& phone, std::uint32_t call_id) {
  return HasCallCapability(phone, kCapAlternate, call_id);
}

bool CanForwardHeld(const CPhoneState& phone, std::uint32_t call_id) {
  if (call_id == 0) call_id = ConnectedCallId(phone);
  // Judged by call states alone, without a capability bit, since Phone::ForwardHeld needs one
  // talking call and one on hold.
  const int state = GetCallState(phone, call_id);
  return (state == kStateConnected || state == kStateConferenced) && HeldCallId(phone) != 0;
}

bool IsCallConnected(const CPhoneState& phone, std::uint32_t call_id) {
  if (call_id == 0) call_id = GetCallIdByState(phone, kStateConnected, kStateDead);
  return GetCallState(phone, call_id) == kStateConnected;
}

// --- Commands ----------------------------------------------------------------------------------

namespace Phone {

// The commands of this namespace end here. A phone below kStateIdle is refused without a log line,
// a missing text or address with a warning; otherwise the result is that of TransactionSend.
bool Send(TelephonyHost& host, const CPhoneState& phone, const std::optional<std::string>& text) {
  if (phone.state < kStateIdle) return false;
  const std::optional<std::string> address = CtiAddress(phone.device);
  if (!text || !address) {
    CommandTrace().warning("Phone::Send: command refused for device '%s'", phone.device.c_str());
    return false;
  }
  CommandTrace().info("Phone::Send: %s", text->c_str());
  // Incremented atomically and only after the checks, so refused commands use up no number and
  // parallel senders get different ones.
  const std::uint32_t number = ++g_command_counter;
  return host.TransactionSend(*address, number, *text);
}

// The number comes from the object's field if one is named, otherwise from number_text. If that
// value is empty, the object is asked for a number, and a cancelled or empty answer ends the
// attempt. With check_only nothing is sent.
bool Call(TelephonyHost& host, CPhoneState& phone, const std::string& field_name,
          const std::string& number_text, PhoneNumberSource* object, bool check_only,
          void* window) {
  if (phone.state <= kStateDead) {
    CommandTrace().info("Not connected with line, so no call");
    return false;
  }
  std::string number;
  if (!field_name.empty() && object != nullptr) {
    number = object->GetField(field_name);
    if (number.empty()) {
      if (check_only) return false;
      const std::optional<std::string> asked = object->AskPhoneNumber(window);
      if (!asked || asked->empty()) return false;
      number = *asked;
    } else if (check_only) {
      return true;
    }
  }
  if (number.empty()) {
    if (!number_text.empty()) {
      number = number_text;
    } else if (object != nullptr) {
      const std::optional<std::string> asked = object->AskPhoneNumber(window);
      if (!asked || asked->empty()) return false;
      number = *asked;
    }
  }
  // A new call needs exactly kStateIdle. The test comes after the prompt, so a state that changed
  // while the prompt was open counts too.
  if (number.empty() || phone.state != kStateIdle) return false;
  if (check_only) return true;
  return Send(host, phone,
              cti_command::PhoneCall(phone.device, number, CommandComputerName(host),
                                     phone.UsesSpeaker()));
}

bool AnswerCall(TelephonyHost& host, CPhoneState& phone, std::uint32_t id) {
  return Send(host, phone, cti_command::AnswerCall(id, CommandComputerName(host)));
}

bool Alternate(TelephonyHost& host, CPhoneState& phone, std::uint32_t id, std::uint32_t held_id) {
  return Send(host, phone, cti_command::Alternate(id, held_id));
}

bool Forward(TelephonyHost& host, CPhoneState& phone, std::uint32_t id, const std::string& to) {
  return Send(host, phone, cti_command::Forward(id, to));
}

bool ForwardHeld(TelephonyHost& host, CPhoneState& phone, std::uint32_t id) {
  if (id == 0) id = ConnectedCallId(phone);
  const std::uint32_t held = HeldCallId(phone);
  if (id == 0 || held == 0) return false;
  return Send(host, phone, cti_command::ForwardHeld(id, held));
}

bool Consultation(TelephonyHost& host, CPhoneState& phone, std::uint32_t id,
                  const std::string& number) {
  if (id == 0) return false;
  return Send(host, phone, cti_command::Consultation(id, number));
}

bool Hold(TelephonyHost& host, CPhoneState& phone, std::uint32_t id, bool take_back) {
  return Send(host, phone, cti_command::Hold(id, take_back));
}

bool ConferenceNext(TelephonyHost& host, CPhoneState& phone, std::uint32_t id,
                    const std::string& number) {
  return Send(host, phone, cti_command::ConferenceNext(id, number));
}

bool ConferenceHeld(TelephonyHost& host, CPhoneState& phone, std::uint32_t id) {
  // Looks for a plain connected call only, because a conference is wanted as the other side: with
  // 5 conferenced, 8 connected and none held, the command gets 8 and 5. A held call takes
  // precedence over the conference.
  if (id == 0) id = GetCallIdByState(phone, kStateConnected, kStateDead);
  if (id == 0) return false;
  std::uint32_t other = HeldCallId(phone);
  if (other == 0) other = GetCallIdByState(phone, kStateConferenced, kStateDead);
  if (other == 0) return false;
  return Send(host, phone, cti_command::ConferenceHeld(id, other));
}

bool Deflect(TelephonyHost& host, CPhoneState& phone, std::uint32_t id, const std::string& to) {
  return Send(host, phone, cti_command::Deflect(id, to));
}

bool Disconnect(TelephonyHost& host, CPhoneState& phone, std::uint32_t id) {
  if (id == 0) {
    // The order decides which call is dropped when no id is given: connected calls come last, so
    // with 7 connected and 9 alerting, 9 is ended. Hold states are not among those tried, so a
    // phone with only held calls gives false.
    for (int state : {kStateRinging, kStateAlerting, kStateDialing, kStateBusy, kStateConnecting,
                      kStateConferenced, kStateConnected}) {
      id = GetCallIdByState(phone, state, kStateDead);
      if (id != 0) break;
    }
    if (id == 0) return false;
  }
  return Send(host, phone, cti_command::Disconnect(id));
}

bool DisconnectDevice(TelephonyHost& host, CPhoneState& phone) {
  // An empty list already counts as success. The device-wide command goes out only if Disconnect
  // returned false, for example when all calls are on hold.
  if (phone.calls.empty() || Disconnect(host, phone, 0)) return true;
  const bool sent = Send(host, phone, cti_command::DisconnectDevice(phone.device));
  // The local list is emptied whatever the send returned; OnCallsChanged is not called here.
  phone.calls.clear();
  return sent;
}

}  // namespace Phone

// With neither field nor object there is nobody to ask, so an empty number gives false.
bool CallNumber(TelephonyHost& host, CTelephone& own, void* window, const std::string& number) {
  return Phone::Call(host, own, {}, number, nullptr, false, window);
}

// --- Party names -------------------------------------------------------------------------------

PartyId CallerUserId(TelephonyHost& host, std::int32_t incoming, const std::string& number) {
  // On an outgoing call the session user is the caller, on an incoming one the owner of the
  // number. An unresolved number gives an empty PartyId, which PartyNameOf turns into an empty
  // name.
  if (!incoming) return {host.SessionUser(), true};
  const std::optional<std::string> user = host.SolvePhoneNumber(number);
  return user ? PartyId{*user, true} : PartyId{};
}

PartyId CalleeUserId(TelephonyHost& host, std::int32_t incoming, const std::string& number) {
  if (incoming) return {host.SessionUser(), true};
  const std::optional<std::string> user = host.SolvePhoneNumber(number);
  return user ? PartyId{*user, true} : PartyId{};
}

namespace {
std::string PartyNameOf(TelephonyHost& host, const PartyId& id) {
  return id.user_id.empty() ? std::string() : host.RealNameCached(id.user_id);
}
}  // namespace

std::string CallerName(TelephonyHost& host, const PHONE_CALL& call) {
  return PartyNameOf(host, CallerUserId(host, call.incoming, call.number));
}

std::string CalleeName(TelephonyHost& host, const PHONE_CALL& call) {
  return PartyNameOf(host, CalleeUserId(host, call.incoming, call.number));
}

std::string CallerName(TelephonyHost& host, const CTelephone& own, const CallListEntry& entry,
                       bool fallback) {
  std::string name = PartyNameOf(host, CallerUserId(host, entry.incoming, entry.number));
  if (!fallback || !CommandTrim(name).empty()) return name;
  // The number is fetched with fallback off, because CallerNumber falls back to CallerName in turn
  // and the two could otherwise call each other without end. If it is blank too, PartyText gives
  // the unknown text.
  return PartyText(host, CallerNumber(host, own, entry, false), true);
}

std::string CalleeName(TelephonyHost& host, const CallListEntry& entry) {
  return PartyNameOf(host, CalleeUserId(host, entry.incoming, entry.number));
}

std::string CallerNumber(TelephonyHost& host, const CTelephone& own, const CallListEntry& entry,
                         bool fallback) {
  std::string number = entry.incoming ? entry.number : own.device;
  if (!fallback || !CommandTrim(number).empty()) return number;
  return PartyText(host, CallerName(host, own, entry, false), true);
}

std::string CalleeNumber(const CTelephone& own, const CallListEntry& entry) {
  return entry.incoming ? own.device : entry.number;
}

std::string PartyText(TelephonyHost& host, const std::string& text, bool fallback) {
  if (!fallback) return text;
  std::string trimmed = CommandTrim(text);
  return trimmed.empty() ? host.UnknownText() : trimmed;
}

std::string NumberFieldCaption(TelephonyHost& host, const CallListEntry& entry) {
  if (!host.SolvePhoneNumber(entry.number)) return {};
  return host.PhoneNumberFieldCaption(entry.number);
}

}  // namespace telephony
