// The client's model of telephones: the calls of a phone, a monitored phone, the user's own
// telephone (which also fills the dial window's call lists and keeps the call journal), and the
// phone monitor that applies what the CTI service reports. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "telephony/call_list.h"
#include "telephony/cti_message.h"
#include "telephony/telephony_host.h"

namespace telephony {

// One call of a phone.
struct PHONE_CALL {
  std::string number;  // the other party's number
  std::string conference_list;  // comma-separated numbers, empty for an ordinary call
  std::uint32_t call_id = 0;
  std::int32_t incoming = 0;  // 1 when the other party called
  std::int32_t state = 0;
  std::uint64_t capabilities = 0;  // DEVCAPA mask
};

// One monitored phone.
class CPhoneState {
 public:
  explicit CPhoneState(TelephonyHost& host) : host_(host) {}
  virtual ~CPhoneState() = default;
  CPhoneState(const CPhoneState&) = delete;
  CPhoneState& operator=(const CPhoneState&) = delete;

  virtual void SetUsers(const std::string& user, const std::string& second_user);
  // Posts event 21 with the user.
  virtual void OnStateChanged(int call_index);
  virtual void OnCallsChanged() {}
  virtual void AddCallLine(int /*call_index*/, const std::string& /*text*/) {}
  virtual bool UsesSpeaker() const { return false; }

  std::vector<PHONE_CALL> calls;
  std::int32_t state = kStateNone;
  std::string device;
  std::string user;
  std::string second_user;
  bool delete_on_stop = true;  // the monitor owns and deletes the phone when monitoring ends
  std::int32_t ref_count = 0;

 protected:
  TelephonyHost& host_;
};

// The two list controls of the dial window, as the telephone fills them.
class CallListView {
 public:
  virtual ~CallListView() = default;
  virtual void SetRedraw(bool on) = 0;
  virtual void DeleteAllItems() = 0;
  // Appends a line; the call id is the line's item data.
  virtual void AddItem(const std::string& text, std::uint32_t call_id) = 0;
};

// The dial window's number field: emptied when a call connects.
class DialField {
 public:
  virtual ~DialField() = default;
  // Hides the selection, selects everything, replaces it with nothing, shows the selection.
  virtual void Clear() = 0;
};

// The user's own phone.
class CTelephone : public CPhoneState {
 public:
  explicit CTelephone(TelephonyHost& host) : CPhoneState(host) { delete_on_stop = false; }

  void SetUsers(const std::string& user, const std::string& second_user) override;
  void OnStateChanged(int call_index) override;
  void OnCallsChanged() override;
  void AddCallLine(int call_index, const std::string& text) override;
  bool UsesSpeaker() const override { return speaker_option; }

  void SetDevice(const std::string& text) { device = text; }
  void SetSpeakerOption(bool on) { speaker_option = on; }
  void SetDialField(DialField* field) { dial_field_ = field; }
  void SetCallLists(CallListView* active, CallListView* held);
  void AddClearedWindow(void* window) { cleared_windows_.push_back(window); }
  void RemoveClearedWindow(void* window);

  // --- Call journal ----------------------------------------------------------------------------
  // Reads the journal entries newer than the last load (all of them the first time).
  void LoadCallList(PhoneJournal& journal, bool remember_keys);
  void ClearCallList();
  // Record ids of the entry's journal entry, or of every entry with its kind and number.
  std::vector<std::uint32_t> FindCallListRecords(PhoneJournal& journal, const std::string& key,
                                                 bool same_party);
  void RemoveCallListEntries(const std::string& key, bool same_party);
  // Calls the number of the newest entry; false when there is none or the call failed.
  bool RedialLast(void* window);

  const std::map<std::string, CallListEntry>& CallList() const { return entries_; }
  const std::vector<std::string>& LastLoadKeys() const { return last_load_keys_; }
  const std::vector<std::string>& RecentNumbers() const { return recent_numbers_; }
  const std::string& NewestKey() const { return newest_key_; }
  const std::string& LastSeenKey() const { return last_seen_key_; }
  bool CallListLoaded() const { return loaded_; }

  bool speaker_option = false;

 private:
  std::map<std::string, CallListEntry> entries_;
  std::vector<std::string> last_load_keys_;
  std::string last_seen_key_;
  std::string newest_key_ = std::string(16, '9');
  std::vector<std::string> recent_numbers_;
  bool loaded_ = false;
  CallListView* active_list_ = nullptr;
  CallListView* held_list_ = nullptr;
  DialField* dial_field_ = nullptr;
  std::vector<void*> cleared_windows_;
};

// A list entry of the message lists, as far as phone monitoring needs it.
struct ListEntryRef {
  std::int32_t kind = 0;  // 46 and 47 are user entries
  std::string user_id;
};

class PhoneMonitor {
 public:
  PhoneMonitor(TelephonyHost& host, CTelephone& own) : host_(host), own_(own) {}
  ~PhoneMonitor();
  PhoneMonitor(const PhoneMonitor&) = delete;
  PhoneMonitor& operator=(const PhoneMonitor&) = delete;

  // A received text (status 1) or a transaction reply (its status). True when it was a CTI or
  // pass-through message.
  bool HandleMessage(const std::string& text, std::uint32_t status);

  // Starts monitoring the phone, or raises the count of the listed phone with its device. A
  // phone that is listed and has its delete-on-stop byte set is owned by the monitor from then
  // on; an already monitored one stays the caller's.
  bool ConnectPhone(CPhoneState* phone, bool* already_monitored, CPhoneState** monitored);
  void MonitorUserPhone(const ListEntryRef& entry);
  void StopMonitorPhone(const ListEntryRef& entry);
  std::int32_t GetPhoneState(const ListEntryRef& entry) const;
  void Release();
  void StopMonitorAllPhones();
  void RefreshMonitors();
  void RenewOwnMonitor();

  // Applies the last parsed message to the phone.
  void PhoneCall(CPhoneState& phone);

  const CtiMessage& Message() const { return message_; }
  std::uint32_t QueryFlags() const { return query_flags_; }
  bool TelephonyConfirmed() const { return confirmed_; }
  const std::vector<CPhoneState*>& Phones() const { return phones_; }

 private:
  bool SendMonitor(const CPhoneState& phone, bool off);
  void Unlist(std::size_t index);

  TelephonyHost& host_;
  CTelephone& own_;
  CtiMessage message_;
  std::vector<CPhoneState*> phones_;
  std::vector<std::unique_ptr<CPhoneState>> owned_;
  std::uint32_t query_flags_ = 0;
  bool confirmed_ = false;
};

// --- Call selection ----------------------------------------------------------------------------
// Id of the first call in `state`; else, unless `second_state` is 3, of the first in that; else 0.
std::uint32_t GetCallIdByState(const CPhoneState& phone, int state, int second_state);
int FindCallIndex(const CPhoneState& phone, std::uint32_t call_id);
int GetCallState(const CPhoneState& phone, std::uint32_t call_id);
std::optional<PHONE_CALL> GetLastActiveCall(const CPhoneState& phone);
// The first call in state 12, else in 13.
std::uint32_t ConnectedCallId(const CPhoneState& phone);
std::uint32_t HeldCallId(const CPhoneState& phone);
// The call's DEVCAPA has the bit; with no call of that id, the last call above state 4 decides.
bool HasCallCapability(const CPhoneState& phone, std::uint64_t bit, std::uint32_t call_id);

// --- Capability tests --------------------------------------------------------------------------
bool CanHold(const CPhoneState& phone, bool take_back, std::uint32_t call_id);
bool CanConsult(const CPhoneState& phone, std::uint32_t call_id);
bool CanHangUp(const CPhoneState& phone, std::uint32_t call_id);
bool CanConference(const CPhoneState& phone, std::uint32_t call_id);
bool CanConferenceHeld(const CPhoneState& phone, std::uint32_t call_id);
bool CanAlternate(const CPhoneState& phone, std::uint32_t call_id);
bool CanForwardHeld(const CPhoneState& phone, std::uint32_t call_id);
bool IsCallConnected(const CPhoneState& phone, std::uint32_t call_id);

// A directory object that can name a phone number (the shell's DbaObject).
class PhoneNumberSource {
 public:
  virtual ~PhoneNumberSource() = default;
  virtual std::string GetField(const std::string& field_name) = 0;
  // May ask the user; nothing when no number results.
  virtual std::optional<std::string> AskPhoneNumber(void* window) = 0;
};

// --- Commands ----------------------------------------------------------------------------------
namespace Phone {
// Sends a command text to the phone's CTI address; false without sending when the phone is
// below state 4 or the text was refused (nothing).
bool Send(TelephonyHost& host, const CPhoneState& phone, const std::optional<std::string>& text);
bool Call(TelephonyHost& host, CPhoneState& phone, const std::string& field_name,
          const std::string& number_text, PhoneNumberSource* object, bool check_only,
          void* window);
bool AnswerCall(TelephonyHost& host, CPhoneState& phone, std::uint32_t id);
bool Alternate(TelephonyHost& host, CPhoneState& phone, std::uint32_t id, std::uint32_t held_id);
bool Forward(TelephonyHost& host, CPhoneState& phone, std::uint32_t id, const std::string& to);
bool ForwardHeld(TelephonyHost& host, CPhoneState& phone, std::uint32_t id);
bool Consultation(TelephonyHost& host, CPhoneState& phone, std::uint32_t id,
                  const std::string& number);
bool Hold(TelephonyHost& host, CPhoneState& phone, std::uint32_t id, bool take_back);
bool ConferenceNext(TelephonyHost& host, CPhoneState& phone, std::uint32_t id,
                    const std::string& number);
bool ConferenceHeld(TelephonyHost& host, CPhoneState& phone, std::uint32_t id);
bool Deflect(TelephonyHost& host, CPhoneState& phone, std::uint32_t id, const std::string& to);
bool Disconnect(TelephonyHost& host, CPhoneState& phone, std::uint32_t id);
bool DisconnectDevice(TelephonyHost& host, CPhoneState& phone);
}  // namespace Phone

// Phone::Call on the own telephone with only the number.
bool CallNumber(TelephonyHost& host, CTelephone& own, void* window, const std::string& number);

// --- Party names -------------------------------------------------------------------------------
// The user id and whether the number was solved (the logged-in user counts as solved).
struct PartyId {
  std::string user_id;
  bool solved = false;
};
PartyId CallerUserId(TelephonyHost& host, std::int32_t incoming, const std::string& number);
PartyId CalleeUserId(TelephonyHost& host, std::int32_t incoming, const std::string& number);
std::string CallerName(TelephonyHost& host, const PHONE_CALL& call);
std::string CalleeName(TelephonyHost& host, const PHONE_CALL& call);
// For an entry; with `fallback` an empty name becomes the caller number, then "Unknown".
std::string CallerName(TelephonyHost& host, const CTelephone& own, const CallListEntry& entry,
                       bool fallback);
std::string CalleeName(TelephonyHost& host, const CallListEntry& entry);
// With `fallback` an empty number becomes the caller name, then "Unknown".
std::string CallerNumber(TelephonyHost& host, const CTelephone& own, const CallListEntry& entry,
                         bool fallback);
std::string CalleeNumber(const CTelephone& own, const CallListEntry& entry);
// Copies the text; with `fallback` trimmed and "Unknown" when empty.
std::string PartyText(TelephonyHost& host, const std::string& text, bool fallback);
std::string NumberFieldCaption(TelephonyHost& host, const CallListEntry& entry);

}  // namespace telephony
