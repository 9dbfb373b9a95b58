/*
 * Keeps the state and calls of the monitored phones in step with incoming telephony messages and
 * passes changes on as host events. HandleMessage parses a text, finds the listed phone by its
 * device and lets PhoneCall update it; the phone's OnStateChanged then posts events and, for a
 * CTelephone, OnCallsChanged redraws the two call lists. Monitoring is reference counted:
 * ConnectPhone lists a phone or raises its count, StopMonitorPhone and Release lower it, and
 * RefreshMonitors renews the monitors still in use and ends those at zero. phones_ holds bare
 * pointers, while owned_ deletes the phones that belong to the monitor.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "telephony/cti_commands.h"
#include "telephony/phone.h"

namespace telephony {

namespace {

CZyqClient& MonitorTrace() {
  static CZyqClient trace("Telephony");
  return trace;
}

constexpr std::int32_t kListUserEntry = 46;
constexpr std::int32_t kListUserEntry2 = 47;

bool MonitorIsUserEntry(const ListEntryRef& entry) {
  return entry.kind == kListUserEntry || entry.kind == kListUserEntry2;
}

}  // namespace

// --- CPhoneState / CTelephone ------------------------------------------------------------------

void CPhoneState::SetUsers(const std::string& first, const std::string& second) {
  user = first;
  second_user = second;
}

void CPhoneState::OnStateChanged(int /*call_index*/) {
  host_.PostEventText(kEventPhoneStateChanged, user);
}

void CTelephone::SetUsers(const std::string& first, const std::string& second) {
  last_seen_key_ = newest_key_;
  recent_numbers_.clear();
  CPhoneState::SetUsers(first, second);
  ClearCallList();
}

void CTelephone::SetCallLists(CallListView* active, CallListView* held) {
  active_list_ = active;
  held_list_ = held;
  OnCallsChanged();
}

void CTelephone::RemoveClearedWindow(void* window) {
  for (auto it = cleared_windows_.begin(); it != cleared_windows_.end(); ++it) {
    if (*it == window) {
      cleared_windows_.erase(it);
      return;
    }
  }
}

void CTelephone::OnStateChanged(int call_index) {
  CPhoneState::OnStateChanged(call_index);
  // ConnectPhone reports index 0 just after emptying the list, so that case ends here with only
  // the base class's event posted. Past this test calls.front() is sure to exist.
  if (call_index < 0 || static_cast<std::size_t>(call_index) >= calls.size()) return;
  const PHONE_CALL& call = calls[static_cast<std::size_t>(call_index)];
  if (call.state == kStateConnected || call.state == kStateConferenced) {
    for (void* window : cleared_windows_) host_.ClearWindowText(window);
    if (dial_field_ != nullptr) dial_field_->Clear();
  }
  // The first call's state selects the events, while any call id they carry is that of the call
  // that changed.
  switch (calls.front().state) {
    case kStateDead:
    case kStateIdle:
    case kStateConnected:
      host_.PostEvent(kEventCallEnded, 0);
      break;
    case kStateAlerting:
      host_.PostEvent(kEventRing, call.call_id);
      // No incoming-call window for a call from the user's own voice box or own number.
      if (call.number != host_.VoiceBoxNumber() && call.number != host_.OwnPhoneNumber()) {
        host_.PostEvent(kEventIncomingCall, call.call_id);
      }
      break;
    case kStateRinging:
      host_.PostEvent(kEventCallEnded, 0);
      host_.PostEvent(kEventHotPhone, call.call_id);
      break;
    default:
      break;
  }
}

void CTelephone::OnCallsChanged() {
  if (active_list_ == nullptr || held_list_ == nullptr) return;
  active_list_->SetRedraw(false);
  held_list_->SetRedraw(false);
  active_list_->DeleteAllItems();
  held_list_->DeleteAllItems();
  std::vector<std::string> shown_members;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const PHONE_CALL& call = calls[i];
    if (call.conference_list.empty()) {
      std::string text = call.incoming ? CallerName(host_, call) : CalleeName(host_, call);
      if (text.empty()) text = host_.LocalizeNumberForUser(call.number);
      AddCallLine(static_cast<int>(i), text);
      continue;
    }
    std::vector<std::string> members;
    std::size_t start = 0;
    // Empty members are skipped, so "12,,34" gives 12 and 34. After the last member start is one
    // past the text's length (7 for these 6 characters), which ends the loop.
    while (start <= call.conference_list.size()) {
      std::size_t comma = call.conference_list.find(',', start);
      if (comma == std::string::npos) comma = call.conference_list.size();
      std::string member = call.conference_list.substr(start, comma - start);
      start = comma + 1;
      if (member.empty()) continue;
      bool shown = false;
      // Leaves out members already shown for an earlier call, as several calls may carry the same
      // conference list. This call's own members join shown_members only after its loop.
      for (const std::string& s : shown_members) shown = shown || s == member;
      if (shown) continue;
      // An incoming value of 0 makes CalleeName look up the member's number; with 1 it would give
      // the session user's name.
      std::string text = CalleeName(host_, PHONE_CALL{member, {}, 0, 0, 0, 0});
      if (text.empty()) text = host_.LocalizeNumberForUser(member);
      AddCallLine(static_cast<int>(i), text);
      members.push_back(std::move(member));
    }
    shown_members.insert(shown_members.end(), members.begin(), members.end());
  }
  active_list_->SetRedraw(true);
  held_list_->SetRedraw(true);
}

void CTelephone::AddCallLine(int call_index, const std::string& text) {
  if (call_index < 0 || static_cast<std::size_t>(call_index) >= calls.size()) return;
  const PHONE_CALL& call = calls[static_cast<std::size_t>(call_index)];
  CallListView* target =
      (call.state == kStateHold || call.state == kStateHeld) ? held_list_ : active_list_;
  if (target == nullptr) return;
  target->AddItem(text + "  (" + CallStateText(call.state) + ")", call.call_id);
}

// --- PhoneMonitor ------------------------------------------------------------------------------

PhoneMonitor::~PhoneMonitor() = default;

// False is returned only when the parser finds no telephony message (kNone); a failed status or a
// device that is not listed still counts as handled.
bool PhoneMonitor::HandleMessage(const std::string& text, std::uint32_t status) {
  if (IsPlayWaveText(text)) {
    host_.SendWaveCommand(text);
    return true;
  }
  if (IsScriptStartText(text)) {
    if (status == 5) host_.SendWaveCommand("SCRIPTSTART FAILED");
    return true;
  }
  const CtiKind kind = message_.Parse(text);
  switch (kind) {
    case CtiKind::kNone:
      return false;
    case CtiKind::kCapabilities:
      query_flags_ |= QueryFlagsOf(text);
      return true;
    case CtiKind::kMonitorReply:
      return true;
    case CtiKind::kMonitorStatus:
    case CtiKind::kPhoneState:
      break;
  }

  CPhoneState* phone = nullptr;
  for (CPhoneState* p : phones_) {
    if (p->device == message_.device) {
      phone = p;
      break;
    }
  }

  if (status == 1) {
    if (!confirmed_) {
      confirmed_ = true;
      host_.PostEvent(kEventTelephonyConfirmed, 1);
    }
    if (phone != nullptr) {
      // Kept because PhoneCall overwrites the state: idle is reported only on a change from a
      // state above idle, whereas busy goes out for each message that leaves the phone connected
      // or conferenced.
      const std::int32_t before = phone->state;
      PhoneCall(*phone);
      if (host_.IsPresenceActive()) {
        if (std::optional<std::string> id = host_.IdleNotifyUserId(phone->user)) {
          if (phone->state == kStateIdle && before > kStateIdle) {
            host_.PostEventText(kEventPhoneIdle, *id);
          } else if (phone->state == kStateConnected || phone->state == kStateConferenced) {
            host_.PostEventText(kEventPhoneBusy, *id);
          }
        }
      }
    }
    return true;
  }

  MonitorTrace().info("No success %d", static_cast<int>(status));
  // A failure has effects only for the own phone. Status 5 withdraws an earlier confirmation, and
  // since confirmed_ is then false, the next status 1 announces it anew; other statuses are passed
  // on with kEventMonitorFailed.
  if (phone != nullptr && phone->device == own_.device) {
    own_.state = kStateUnknown;
    if (status != 5) {
      host_.PostEvent(kEventMonitorFailed, status);
    } else if (confirmed_) {
      confirmed_ = false;
      host_.PostEvent(kEventTelephonyConfirmed, 5);
    }
  }
  return true;
}

void PhoneMonitor::PhoneCall(CPhoneState& phone) {
  // Without a call id the message concerns the phone as a whole, and a dead or idle phone keeps no
  // calls. OnStateChanged runs before the list is emptied, so it still sees the old calls.
  if (message_.call_id == 0) {
    MonitorTrace().info("PhoneCall::No index in parameters, this is a phone in state %s",
                        message_.state.c_str());
    if (!message_.state.empty()) {
      phone.state = CtiStateCode(message_.state);
      phone.OnStateChanged(0);
    }
    if (phone.state == kStateDead || phone.state == kStateIdle) {
      MonitorTrace().info("PhoneCall::Removing all calls (start at %d) %d %d",
                          static_cast<int>(phone.calls.size()) - 1, 0, 0);
      for (PHONE_CALL& call : phone.calls) call.state = kStateIdle;
      while (!phone.calls.empty()) phone.calls.pop_back();
      phone.OnCallsChanged();
    }
    return;
  }

  int index = FindCallIndex(phone, message_.call_id);
  if (index < 0) {
    PHONE_CALL call;
    call.call_id = message_.call_id;
    phone.calls.push_back(call);
    index = static_cast<int>(phone.calls.size()) - 1;
  }
  MonitorTrace().info("PhoneCall::CallSize: %d, monitorpoints %d",
                      static_cast<int>(phone.calls.size()), static_cast<int>(phones_.size()));
  PHONE_CALL& call = phone.calls[static_cast<std::size_t>(index)];
  ParseDevCapa(message_.devcapa, call.capabilities);
  call.conference_list = message_.conference_list;

  // The number kept is that of the other side. For device 20, caller 35 gives incoming 1 and
  // number 35, while caller 20 with callee 35 gives incoming 0 and number 35. If only callee 20 is
  // known, the call is incoming and its earlier number stays.
  if (!message_.caller.empty()) {
    if (message_.caller != phone.device) {
      call.incoming = 1;
      call.number = message_.caller;
    } else {
      call.incoming = 0;
      if (!message_.callee.empty()) call.number = message_.callee;
    }
  } else if (!message_.callee.empty()) {
    if (message_.callee != phone.device) {
      call.incoming = 0;
      call.number = message_.callee;
    } else {
      call.incoming = 1;
    }
  }

  if (!message_.state.empty()) {
    call.state = CtiStateCode(message_.state);
    // The first call stands for the phone; state changes of later calls leave phone.state alone.
    if (index == 0) phone.state = call.state;
  }
  // Runs while an ended call is still listed, so the handler can read its final state. The call is
  // removed only afterwards, and then the lists are redrawn.
  phone.OnStateChanged(index);

  // OnStateChanged may not change the list, but re-find the call rather than trust the index.
  index = FindCallIndex(phone, message_.call_id);
  if (index >= 0) {
    const int state = phone.calls[static_cast<std::size_t>(index)].state;
    if (state == kStateDead || state == kStateIdle) {
      phone.calls.erase(phone.calls.begin() + index);
      if (phone.calls.empty()) phone.state = kStateIdle;
    }
  }
  phone.OnCallsChanged();
  MonitorTrace().info("PhoneCall::CallSize: %d", static_cast<int>(phone.calls.size()));
}

bool PhoneMonitor::SendMonitor(const CPhoneState& phone, bool off) {
  const std::optional<std::string> address = CtiAddress(phone.device);
  const std::optional<std::string> text =
      cti_command::Monitor(phone.device, host_.LocalNetworkAddress(), off);
  if (!address || !text) {
    MonitorTrace().warning("MONITOR refused for device '%s'", phone.device.c_str());
    return false;
  }
  return host_.TransactionSendSimple(*address, *text);
}

bool PhoneMonitor::ConnectPhone(CPhoneState* phone, bool* already_monitored,
                                CPhoneState** monitored) {
  MonitorTrace().info("ConnectPhone");
  if (already_monitored != nullptr) *already_monitored = false;
  if (monitored != nullptr) *monitored = nullptr;
  if (phone == nullptr) return false;

  if (phones_.empty()) {
    // Capabilities are queried only when no phone is listed yet; HandleMessage collects the reply
    // in query_flags_.
    if (const std::optional<std::string> address = CtiAddress(phone->device)) {
      host_.TransactionSendSimple(*address, cti_command::QueryCapabilities());
    }
  }
  for (CPhoneState* listed : phones_) {
    // The device identifies a monitor. Another request for it only raises the count of the listed
    // object; the phone passed in is not kept and remains the caller's.
    if (listed->device == phone->device) {
      ++listed->ref_count;
      listed->OnStateChanged(0);
      if (monitored != nullptr) *monitored = listed;
      if (already_monitored != nullptr) *already_monitored = true;
      MonitorTrace().info("ConnectPhone already (%d) '%s, '%s'", listed->ref_count,
                          phone->user.c_str(), listed->device.c_str());
      return true;
    }
  }

  phones_.push_back(phone);
  // Only phones with delete_on_stop pass into owned_ and are deleted by Unlist. The others must
  // outlive their place in phones_.
  if (phone->delete_on_stop) owned_.emplace_back(phone);
  phone->calls.clear();
  phone->state = kStateUnknown;
  phone->ref_count = 1;
  phone->OnStateChanged(0);
  if (monitored != nullptr) *monitored = phone;
  MonitorTrace().info("ConnectPhone (%d) '%s, '%s'", phone->ref_count, phone->user.c_str(),
                      phone->device.c_str());
  // A phone without a device is listed but has nothing to monitor. If SendMonitor below returns
  // false, the phone stays listed all the same.
  if (phone->device.empty()) return true;
  return SendMonitor(*phone, false);
}

void PhoneMonitor::MonitorUserPhone(const ListEntryRef& entry) {
  auto phone = std::make_unique<CPhoneState>(host_);
  if (MonitorIsUserEntry(entry)) {
    phone->SetUsers(entry.user_id, host_.SessionNode());
    phone->device = host_.UserPhoneNumber(entry.user_id);
  }
  // This flag decides about ownership, not the return value, because ConnectPhone can also return
  // false for a phone it has listed.
  bool already = false;
  ConnectPhone(phone.get(), &already, nullptr);
  // Listed: the monitor owns it now. Already monitored: ours to delete.
  if (!already) phone.release();
}

void PhoneMonitor::StopMonitorPhone(const ListEntryRef& entry) {
  if (!MonitorIsUserEntry(entry)) return;
  for (CPhoneState* phone : phones_) {
    if (phone->user != entry.user_id) continue;
    MonitorTrace().info("StopMonitorPhone '%s, '%s' with new refcount %d", phone->user.c_str(),
                        phone->device.c_str(), phone->ref_count - 1);
    // Nothing is sent at this point. If ConnectPhone asks for the same device before the refresh,
    // the count goes from 0 back to 1 and the entry lives on.
    if (phone->ref_count == 1) {
      phone->ref_count = 0;  // listed until the next RefreshMonitors
    } else if (phone->ref_count > 1) {
      --phone->ref_count;
      phone->OnStateChanged(0);
    }
    return;
  }
}

std::int32_t PhoneMonitor::GetPhoneState(const ListEntryRef& entry) const {
  if (!MonitorIsUserEntry(entry)) return 0;
  for (const CPhoneState* phone : phones_) {
    // A listed user without a device gives 1, whatever the phone's state; a user who is not listed
    // gives 0.
    if (phone->user == entry.user_id) return phone->device.empty() ? 1 : phone->state;
  }
  return 0;
}

// Gives up one reference to the own phone only. At 0 the object stays in phones_ until
// RefreshMonitors ends its monitor.
void PhoneMonitor::Release() {
  own_.ClearCallList();
  MonitorTrace().info("StopMonitorPhone '%s, '%s' with new refcount %d", own_.user.c_str(),
                      own_.device.c_str(), own_.ref_count - 1);
  if (own_.ref_count == 1) {
    own_.ref_count = 0;
  } else if (own_.ref_count > 1) {
    --own_.ref_count;
    own_.OnStateChanged(0);
  }
}

// Erasing the entry from owned_ deletes the phone, so callers must not use their pointer to it
// afterwards.
void PhoneMonitor::Unlist(std::size_t index) {
  CPhoneState* phone = phones_[index];
  phones_.erase(phones_.begin() + static_cast<std::ptrdiff_t>(index));
  for (auto it = owned_.begin(); it != owned_.end(); ++it) {
    if (it->get() == phone) {
      owned_.erase(it);
      break;
    }
  }
}

void PhoneMonitor::StopMonitorAllPhones() {
  MonitorTrace().info("Stop monitor all phones %d", static_cast<int>(phones_.size()));
  while (!phones_.empty()) {
    CPhoneState* phone = phones_.front();
    // The message that ends the monitor has to go out before Unlist, which may delete the phone.
    if (!phone->device.empty()) SendMonitor(*phone, true);
    phone->ref_count = 0;
    Unlist(0);
    host_.PauseBetweenSends();
  }
  query_flags_ = 0;
  MonitorTrace().info("Stop monitor all phones: Ready");
}

void PhoneMonitor::RefreshMonitors() {
  if (!host_.TelephoneMonitorEnabled() || phones_.empty()) return;
  std::size_t i = 0;
  while (i < phones_.size()) {
    CPhoneState* phone = phones_[i];
    if (phone->ref_count > 0) {
      if (!phone->device.empty()) SendMonitor(*phone, false);
      ++i;
      continue;
    }
    MonitorTrace().info("Disconnect monitor DEVICE=%s", phone->device.c_str());
    if (!phone->device.empty()) SendMonitor(*phone, true);
    // The index stays put because the next phone moves into this slot: removing B from A, B, C at
    // i = 1 puts C at 1.
    Unlist(i);
  }
}

void PhoneMonitor::RenewOwnMonitor() {
  if (!own_.device.empty()) SendMonitor(own_, false);
}

}  // namespace telephony
