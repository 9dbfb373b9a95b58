// What the telephony model needs from the program around it: the session's settings and
// addresses, the main window's "VELDRA!" events, the wave window, the transaction sends, the
// presence client and the directory. The shell implements it; tests use their own. Every
// operation has a harmless default (nothing sent, nothing found) so that a host overrides only
// what it has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace telephony {

// Event codes of the registered message "VELDRA!" posted by the telephony model.
enum TelephonyEvent : std::uint32_t {
  kEventHotPhone = 19,         // value: call id (a call rings: the hot-phone frame)
  kEventPhoneStateChanged = 21,  // text: the phone's user
  kEventIncomingCall = 25,     // value: call id (the incoming-call window)
  kEventCallEnded = 26,        // the incoming-call window closes
  kEventMonitorFailed = 43,    // value: the reply status
  kEventRing = 44,             // value: call id (ring sound)
  kEventTelephonyConfirmed = 46,  // value: 1 confirmed, 5 lost
  kEventPhoneIdle = 67,        // text: user id of a colleague whose phone became free
  kEventPhoneBusy = 69,        // text: user id of a colleague whose phone is in a call
};

class TelephonyHost {
 public:
  virtual ~TelephonyHost() = default;

  // --- The main window -------------------------------------------------------------------------
  virtual void PostEvent(std::uint32_t /*code*/, std::uintptr_t /*value*/) {}
  // An event whose second parameter is a heap copy of the text (the receiver frees it).
  virtual void PostEventText(std::uint32_t /*code*/, const std::string& /*text*/) {}
  // Sends "WAVECOMMAND" (60000, text) to the wave window and waits; false when there is none.
  virtual bool SendWaveCommand(const std::string& /*text*/) { return false; }
  // Empties the text of a window registered with CTelephone::AddClearedWindow.
  virtual void ClearWindowText(void* /*window*/) {}

  // --- Transactions ----------------------------------------------------------------------------
  // APL_TransactionSend with no data; true when the client library accepted it.
  virtual bool TransactionSend(const std::string& /*recipient*/, std::uint32_t /*number*/,
                               const std::string& /*text*/) {
    return false;
  }
  // APL_TransactionSendSimple (also what the shell's SendSimpleTransaction does).
  virtual bool TransactionSendSimple(const std::string& /*recipient*/,
                                     const std::string& /*text*/) {
    return false;
  }
  // Waits between the sends of a burst of MONITOR OFF commands (3 ms in the program).
  virtual void PauseBetweenSends() {}

  // --- Session ---------------------------------------------------------------------------------
  virtual std::string LocalNetworkAddress() const { return {}; }
  virtual std::string ComputerName() const { return {}; }
  virtual std::string SessionUser() const { return {}; }
  virtual std::string SessionNode() const { return {}; }
  virtual std::string OwnPhoneNumber() const { return {}; }  // the user's PHONE
  virtual std::string VoiceBoxNumber() const { return {}; }  // the user's VOICE
  virtual bool TelephoneMonitorEnabled() const { return true; }
  virtual bool IsPresenceActive() const { return false; }
  // The presence of a user, found without creating it: its user id when its option flag (notify
  // on idle) is set, nothing otherwise.
  virtual std::optional<std::string> IdleNotifyUserId(const std::string& /*user*/) {
    return std::nullopt;
  }
  // The phone database's name ("correlphone"); empty when the session has none.
  virtual std::string PhoneDatabase() const { return {}; }

  // --- Directory and numbers -------------------------------------------------------------------
  // The PHONE field of a directory user.
  virtual std::string UserPhoneNumber(const std::string& /*user*/) { return {}; }
  // The directory user owning a number; nothing when none does.
  virtual std::optional<std::string> SolvePhoneNumber(const std::string& /*number*/) {
    return std::nullopt;
  }
  // The caption of the directory field that holds the number; "" when not found.
  virtual std::string PhoneNumberFieldCaption(const std::string& /*number*/) { return {}; }
  virtual std::string RealNameCached(const std::string& /*user*/) { return {}; }
  virtual std::string LocalizeNumberForUser(const std::string& number) { return number; }
  // String 1236 "Unknown" of the program.
  virtual std::string UnknownText() const { return "Unknown"; }
};

}  // namespace telephony
