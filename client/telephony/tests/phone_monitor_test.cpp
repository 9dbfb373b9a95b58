/*
 * Drives the phone monitor with server messages and checks the phone states, events, list rows and
 * outgoing commands that result. ConnectPhone or MonitorUserPhone registers a phone; HandleMessage
 * then finds it by its device, updates its calls and reports to the host, which records
 * everything. Most tests first bring the own phone to idle, since commands need a known state, and
 * clear the records so that they compare just what their own steps cause. The monitor and the
 * telephone share the phone object, so tests also read or set its state directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "telephony/phone.h"
#include "telephony_fake_host.h"

namespace telephony {
namespace {

// Keeps the rows in the order they were added, so tests can compare text, call id and position at
// once. The redraw flag shows whether drawing was switched on again after a refill.
struct RecordingList : CallListView {
  void SetRedraw(bool on) override { redraw = on; }
  void DeleteAllItems() override { items.clear(); }
  void AddItem(const std::string& text, std::uint32_t call_id) override {
    items.emplace_back(text, call_id);
  }
  bool redraw = true;
  std::vector<std::pair<std::string, std::uint32_t>> items;
};

struct RecordingDialField : DialField {
  void Clear() override { ++clears; }
  int clears = 0;
};

class PhoneMonitorTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the addresses of lists and dial field are valid
  // although they are declared after own. The dial field is registered twice, as the field to
  // clear and as a window the host clears.
  PhoneMonitorTest() {
    own.SetDevice("200");
    own.SetUsers("ME", "NODE");
    own.SetCallLists(&active, &held);
    own.SetDialField(&dial);
    own.AddClearedWindow(&dial);
    host.user_phones = {{"BOB", "301"}, {"CARL", "303"}};
    host.real_names = {{"BOB", "Bob Miller"}, {"CARL", "Carl Jones"}};
  }

  // Connects the own phone and brings it to IDLE, then forgets what that recorded.
  void ConnectOwnIdle() {
    bool already = true;
    CPhoneState* monitored = nullptr;
    // Starts as true above, so the check below proves that ConnectPhone really writes it.
    ASSERT_TRUE(monitor.ConnectPhone(&own, &already, &monitored));
    EXPECT_FALSE(already);
    EXPECT_EQ(monitored, &own);
    // Connecting alone leaves the state unknown; this reply makes the phone idle.
    ASSERT_TRUE(monitor.HandleMessage("PHONESTATE DEVICE=200 STATE=IDLE", 1));
    ASSERT_EQ(own.state, kStateIdle);
    host.events.clear();
    host.sent.clear();
  }

  // Status 1 means success; the failure tests pass other values.
  bool Status(const std::string& items, std::uint32_t status = 1) {
    return monitor.HandleMessage("MONITORSTATUS " + items, status);
  }

  // The order matters: own takes the host and monitor takes both, and members are built in the
  // order of declaration.
  FakeTelephonyHost host;
  CTelephone own{host};
  PhoneMonitor monitor{host, own};
  RecordingList active;
  RecordingList held;
  RecordingDialField dial;
};

using Event = FakeTelephonyHost::Event;
using Sent = FakeTelephonyHost::Sent;

TEST_F(PhoneMonitorTest, ConnectSendsQueryThenMonitorAndCountsReferences) {
  bool already = false;
  ASSERT_TRUE(monitor.ConnectPhone(&own, &already, nullptr));
  EXPECT_EQ(own.state, kStateUnknown);
  EXPECT_EQ(own.ref_count, 1);
  // The capabilities are asked for before the phone is monitored, and both go to the address of
  // the device.
  EXPECT_EQ(host.sent, (std::vector<Sent>{{"ZVK:CTI/200", "QUERY CAPABILITIES", true},
                                          {"ZVK:CTI/200", "MONITOR DEVICE=200 REPLY=ZVK:NODE/ME", true}}));
  EXPECT_EQ(host.events, (std::vector<Event>{{kEventPhoneStateChanged, 0, "ME"}}));

  CPhoneState same_device(host);
  same_device.device = "200";
  CPhoneState* monitored = nullptr;
  // Phones are matched by device, not by object: the second object is not registered, the caller
  // gets own back, and its count goes from 1 to 2.
  ASSERT_TRUE(monitor.ConnectPhone(&same_device, &already, &monitored));
  EXPECT_TRUE(already);
  EXPECT_EQ(monitored, &own);
  EXPECT_EQ(own.ref_count, 2);
  EXPECT_EQ(host.sent.size(), 2u);  // no second MONITOR
}

TEST_F(PhoneMonitorTest, IncomingCallRingsConnectsHoldsAndEnds) {
  ConnectOwnIdle();
  // The own device is the CALLEE, so the call is incoming and the other party is the CALLER, 301.
  // DEVCAPA is read as hexadecimal.
  ASSERT_TRUE(Status("DEVICE=200 CALLER=301 CALLEE=200 ID=7 STATE=ALERTING DEVCAPA=3e1"));
  ASSERT_EQ(own.calls.size(), 1u);
  EXPECT_EQ(own.calls[0].number, "301");
  EXPECT_EQ(own.calls[0].incoming, 1);
  EXPECT_EQ(own.calls[0].capabilities, 0x3E1u);
  EXPECT_EQ(own.state, kStateAlerting);
  EXPECT_EQ(host.events, (std::vector<Event>{{kEventPhoneStateChanged, 0, "ME"},
                                             {kEventRing, 7, ""},
                                             {kEventIncomingCall, 7, ""}}));
  EXPECT_EQ(active.items, (std::vector<std::pair<std::string, std::uint32_t>>{
                              {"Bob Miller  (ALERTING)", 7}}));
  // A call that is still alerting leaves the dialled text alone; connecting clears it.
  EXPECT_EQ(dial.clears, 0);

  host.events.clear();
  // This message has no CALLER, yet the row below still says Bob Miller: the number stays with the
  // call from the first message.
  ASSERT_TRUE(Status("DEVICE=200 ID=7 STATE=CONNECTED"));
  EXPECT_EQ(dial.clears, 1);
  EXPECT_EQ(host.cleared, (std::vector<void*>{&dial}));
  // kEventCallEnded arrives here on connecting, and again when the call goes idle.
  EXPECT_EQ(host.Codes(), (std::vector<std::uint32_t>{kEventPhoneStateChanged, kEventCallEnded}));
  EXPECT_EQ(active.items[0].first, "Bob Miller  (Connected)");
  // Both lists must end with drawing switched on.
  EXPECT_TRUE(active.redraw && held.redraw);

  // Holding moves the row from the active list to the held one; the call id stays 7.
  ASSERT_TRUE(Status("DEVICE=200 ID=7 STATE=HOLD"));
  EXPECT_TRUE(active.items.empty());
  EXPECT_EQ(held.items, (std::vector<std::pair<std::string, std::uint32_t>>{
                            {"Bob Miller  (On hold)", 7}}));
  EXPECT_EQ(HeldCallId(own), 7u);

  host.events.clear();
  // IDLE with an ID removes that call, and as it was the last one the phone becomes idle too.
  ASSERT_TRUE(Status("DEVICE=200 ID=7 STATE=IDLE"));
  EXPECT_TRUE(own.calls.empty());
  EXPECT_EQ(own.state, kStateIdle);
  EXPECT_TRUE(held.items.empty());
  EXPECT_EQ(host.Codes(), (std::vector<std::uint32_t>{kEventPhoneStateChanged, kEventCallEnded}));
}

TEST_F(PhoneMonitorTest, AlertingFromOwnVoiceBoxRingsWithoutWindow) {
  ConnectOwnIdle();
  ASSERT_TRUE(Status("DEVICE=200 CALLER=299 ID=3 STATE=ALERTING"));
  // Compared with the call from 301 above, kEventIncomingCall is missing.
  EXPECT_EQ(host.Codes(), (std::vector<std::uint32_t>{kEventPhoneStateChanged, kEventRing}));
}

TEST_F(PhoneMonitorTest, RingingOutgoingCallShowsHotPhone) {
  ConnectOwnIdle();
  // Here the own device is the CALLER, so the call is outgoing and its number is the CALLEE.
  ASSERT_TRUE(Status("DEVICE=200 CALLER=200 CALLEE=303 ID=4 STATE=RINGING"));
  EXPECT_EQ(own.calls[0].incoming, 0);
  EXPECT_EQ(own.calls[0].number, "303");
  EXPECT_EQ(host.events.back(), (Event{kEventHotPhone, 4, ""}));
  // Counted from the end, because the test fixes just the last two events and their order.
  EXPECT_EQ(host.events[host.events.size() - 2].code, kEventCallEnded);
}

TEST_F(PhoneMonitorTest, ConferenceMembersAreShownOnce) {
  ConnectOwnIdle();
  // One call can fill several rows: 301 and 302 both appear with call id 7.
  ASSERT_TRUE(Status("DEVICE=200 CALLER=200 CALLEE=301 ID=7 STATE=CONFERENCED "
                     "CONFERENCELIST=301,302"));
  // 302 is already shown under call 7 and gets no second row, so call 8 adds 303 alone. The comma
  // at the end adds no empty member.
  ASSERT_TRUE(Status("DEVICE=200 CALLER=200 CALLEE=303 ID=8 STATE=CONFERENCED "
                     "CONFERENCELIST=302,303,"));
  EXPECT_EQ(active.items, (std::vector<std::pair<std::string, std::uint32_t>>{
                              {"Bob Miller  (Conference)", 7},
                              {"0302  (Conference)", 7},
                              {"Carl Jones  (Conference)", 8}}));
}

TEST_F(PhoneMonitorTest, PhoneWithoutCallIdDeadRemovesEveryCall) {
  ConnectOwnIdle();
  ASSERT_TRUE(Status("DEVICE=200 CALLER=301 ID=1 STATE=CONNECTED"));
  ASSERT_TRUE(Status("DEVICE=200 CALLER=303 ID=2 STATE=ALERTING"));
  ASSERT_EQ(own.calls.size(), 2u);
  // Two calls in different states are open, and a single message without an ID removes both.
  ASSERT_TRUE(Status("DEVICE=200 STATE=DEAD"));
  EXPECT_TRUE(own.calls.empty());
  EXPECT_EQ(own.state, kStateDead);
  EXPECT_TRUE(active.items.empty());
}

TEST_F(PhoneMonitorTest, FailureStatuses) {
  ASSERT_TRUE(monitor.ConnectPhone(&own, nullptr, nullptr));
  // Connecting has already reported a state change, which would hide whether the next message is
  // silent.
  host.events.clear();
  // Status 5 before any success: silent.
  EXPECT_TRUE(monitor.HandleMessage("PHONESTATE DEVICE=200", 5));
  EXPECT_TRUE(host.events.empty());
  // Status 8 for the own phone: state 2 and event 43 with the status.
  own.state = kStateIdle;
  // The text says IDLE, but with a failure status that state is not taken over.
  EXPECT_TRUE(monitor.HandleMessage("PHONESTATE DEVICE=200 STATE=IDLE", 8));
  EXPECT_EQ(own.state, kStateUnknown);
  EXPECT_EQ(host.events, (std::vector<Event>{{kEventMonitorFailed, 8, ""}}));
  // Confirmed once (an unknown device counts), then status 5 takes it back with event 46 (5).
  host.events.clear();
  EXPECT_TRUE(Status("DEVICE=999 STATE=IDLE"));
  // A second success from another device raises no second confirmation.
  EXPECT_TRUE(Status("DEVICE=998 STATE=IDLE"));
  EXPECT_EQ(host.events, (std::vector<Event>{{kEventTelephonyConfirmed, 1, ""}}));
  EXPECT_TRUE(Status("DEVICE=200 ID=1 STATE=IDLE", 5));
  EXPECT_EQ(host.events.back(), (Event{kEventTelephonyConfirmed, 5, ""}));
  // Besides sending the event, the failure resets the flag.
  EXPECT_FALSE(monitor.TelephonyConfirmed());
  // A failure for another phone changes nothing.
  monitor.MonitorUserPhone({46, "BOB"});
  host.events.clear();
  EXPECT_TRUE(Status("DEVICE=301 STATE=IDLE", 9));
  EXPECT_TRUE(host.events.empty());
  // Index 0 is the own phone and index 1 the one just added for BOB; neither its state nor the
  // events change.
  EXPECT_EQ(monitor.Phones()[1]->state, kStateUnknown);
}

TEST_F(PhoneMonitorTest, PassThroughCapabilitiesAndOtherTexts) {
  EXPECT_TRUE(monitor.HandleMessage("PLAYWAVE file=x.wav", 1));
  EXPECT_TRUE(monitor.HandleMessage("SCRIPTSTART a", 1));
  EXPECT_TRUE(monitor.HandleMessage("SCRIPTSTART a", 5));
  // The successful SCRIPTSTART is accepted but leaves no entry; the failed one is passed on as
  // SCRIPTSTART FAILED, without its argument.
  EXPECT_EQ(host.wave, (std::vector<std::string>{"PLAYWAVE file=x.wav", "SCRIPTSTART FAILED"}));
  EXPECT_FALSE(monitor.HandleMessage("playwave x", 1));  // exact case only; not CTI either
  EXPECT_FALSE(monitor.HandleMessage("PRESENCESTATUS USER=X", 1));

  EXPECT_TRUE(monitor.HandleMessage("QUERY CAPABILITIES CONFERENCE DEFLECT", 1));
  EXPECT_TRUE(monitor.HandleMessage("QUERY HOLDOFF", 1));
  // The flags of successive replies add up. HOLDOFF sets two of them, because the word also
  // contains HOLD.
  EXPECT_EQ(monitor.QueryFlags(), kQueryConference | kQueryDeflect | kQueryHold | kQueryHoldOff);
  EXPECT_TRUE(monitor.HandleMessage("MONITOR DEVICE=200 REPLY=x", 1));
  EXPECT_TRUE(host.events.empty());
}

TEST_F(PhoneMonitorTest, PresenceNoticesWhenAColleaguePhoneChanges) {
  host.presence_active = true;
  host.notify_users = {{"BOB", "bob-id"}};
  monitor.MonitorUserPhone({47, "BOB"});
  // Gives the phone a known idle state first, so that the next message is a change from idle to
  // busy.
  ASSERT_TRUE(Status("DEVICE=301 STATE=IDLE"));
  host.events.clear();
  ASSERT_TRUE(Status("DEVICE=301 CALLER=301 CALLEE=500 ID=5 STATE=CONNECTED"));
  // The notice carries the id the host lists for BOB, not the user name.
  EXPECT_EQ(host.events.back(), (Event{kEventPhoneBusy, 0, "bob-id"}));
  ASSERT_TRUE(Status("DEVICE=301 ID=5 STATE=IDLE"));
  EXPECT_EQ(host.events.back(), (Event{kEventPhoneIdle, 0, "bob-id"}));
  // Idle again from idle: no notice.
  host.events.clear();
  ASSERT_TRUE(Status("DEVICE=301 STATE=IDLE"));
  // The state change is still reported; just the presence notice is left out.
  EXPECT_EQ(host.Codes(), (std::vector<std::uint32_t>{kEventPhoneStateChanged}));
}

TEST_F(PhoneMonitorTest, UserPhonesAreCountedRenewedAndDropped) {
  ConnectOwnIdle();
  const ListEntryRef bob{46, "BOB"};
  monitor.MonitorUserPhone(bob);
  monitor.MonitorUserPhone(bob);
  monitor.MonitorUserPhone({12, "NOBODY"});  // not a user entry: listed without a device
  // Three requests lead to one MONITOR: the second for BOB raises the count, and the entry without
  // a device has nothing to send.
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"MONITOR DEVICE=301 REPLY=ZVK:NODE/ME"}));
  EXPECT_EQ(monitor.GetPhoneState(bob), kStateUnknown);
  // CARL has a phone but is not monitored, which gives 0 rather than kStateUnknown.
  EXPECT_EQ(monitor.GetPhoneState({46, "CARL"}), 0);
  ASSERT_EQ(monitor.Phones().size(), 3u);
  EXPECT_EQ(monitor.Phones()[1]->ref_count, 2);

  host.sent.clear();
  // The count drops from 2 to 1, so the refresh still renews the phone.
  monitor.StopMonitorPhone(bob);
  monitor.RefreshMonitors();
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"MONITOR DEVICE=200 REPLY=ZVK:NODE/ME",
                                                    "MONITOR DEVICE=301 REPLY=ZVK:NODE/ME"}));
  host.sent.clear();
  // The count reaches 0, but nothing is sent yet. The next refresh sends OFF and then drops the
  // phone, so leaving out the refresh would keep the server reporting it.
  monitor.StopMonitorPhone(bob);
  EXPECT_EQ(monitor.Phones().size(), 3u);  // listed until the next refresh
  monitor.RefreshMonitors();
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"MONITOR DEVICE=200 REPLY=ZVK:NODE/ME",
                                                    "MONITOR DEVICE=301 REPLY=ZVK:NODE/ME OFF"}));
  EXPECT_EQ(monitor.Phones().size(), 2u);
  EXPECT_EQ(monitor.GetPhoneState(bob), 0);

  host.sent.clear();
  ASSERT_TRUE(monitor.HandleMessage("QUERY HOLD", 1));
  monitor.StopMonitorAllPhones();
  // The entry without a device is dropped silently. The own phone is released as well, and the
  // query flags are cleared.
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"MONITOR DEVICE=200 REPLY=ZVK:NODE/ME OFF"}));
  EXPECT_TRUE(monitor.Phones().empty());
  EXPECT_EQ(monitor.QueryFlags(), 0u);
  EXPECT_EQ(own.ref_count, 0);
}

TEST_F(PhoneMonitorTest, CommandsChooseTheirCallAndRefuseBadInput) {
  ConnectOwnIdle();
  // Below state 4 nothing is sent.
  own.state = kStateUnknown;
  // The id is valid, so the refusal comes from the phone state alone.
  EXPECT_FALSE(Phone::Hold(host, own, 1, false));
  EXPECT_TRUE(host.sent.empty());
  own.state = kStateIdle;

  // A call placed from the idle phone, with the speaker option; a refused number sends nothing.
  own.SetSpeakerOption(true);
  EXPECT_TRUE(CallNumber(host, own, nullptr, "301"));
  EXPECT_FALSE(CallNumber(host, own, nullptr, "301 CALLER=666"));
  // The refused number leaves no trace here: the list holds the first call and nothing else.
  EXPECT_EQ(host.sent, (std::vector<Sent>{{"ZVK:CTI/200",
                                           "PHONECALL CALLER=200 CALLEE=301 COMPUTER=PC1 "
                                           "OPTIONS=USESPEAKER",
                                           false}}));

  // Sets up one connected, one ringing and one held call, so that a command given id 0 has to
  // choose between them.
  ASSERT_TRUE(Status("DEVICE=200 CALLER=301 ID=1 STATE=CONNECTED"));
  ASSERT_TRUE(Status("DEVICE=200 CALLER=303 ID=2 STATE=RINGING"));
  ASSERT_TRUE(Status("DEVICE=200 CALLER=304 ID=3 STATE=HOLD"));
  host.sent.clear();
  host.numbers.clear();
  EXPECT_TRUE(Phone::Disconnect(host, own, 0));   // the ringing call first
  EXPECT_TRUE(Phone::ForwardHeld(host, own, 0));  // connected 1 with held 3
  EXPECT_TRUE(Phone::ConferenceHeld(host, own, 0));
  // Id 0 is not replaced by the connected call here, unlike in the commands above.
  EXPECT_FALSE(Phone::Consultation(host, own, 0, "305"));
  EXPECT_TRUE(Phone::Hold(host, own, 3, true));
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"DISCONNECT ID=2", "FORWARD ID=1 HOLDID=3",
                                                    "CONFERENCE ID=1 HOLDID=3", "HOLD ID=3 OFF"}));
  // Four commands were sent and four numbers used, so the refused consultation took none.
  ASSERT_EQ(host.numbers.size(), 4u);
  for (std::size_t i = 1; i < host.numbers.size(); ++i) {
    // Compares neighbours instead of fixed values, since earlier commands in the program have
    // already moved the counter.
    EXPECT_EQ(host.numbers[i], host.numbers[i - 1] + 1);  // one program-wide counter
  }
  // The phone is busy: no new call, not even a check.
  EXPECT_FALSE(Phone::Call(host, own, {}, "301", nullptr, true, nullptr));
}

TEST_F(PhoneMonitorTest, CallTakesTheNumberFromTheDirectoryObject) {
  ConnectOwnIdle();
  // A directory object with a number under PHONE alone. Asking is counted and returns what the
  // test put in answer; an empty optional means no number was given.
  struct Contact : PhoneNumberSource {
    std::string GetField(const std::string& name) override { return name == "PHONE" ? "301" : ""; }
    std::optional<std::string> AskPhoneNumber(void*) override {
      ++asked;
      return answer;
    }
    int asked = 0;
    std::optional<std::string> answer;
  } contact;
  // The sixth argument, true, makes this a check: it tells whether a call is possible but sends
  // nothing.
  EXPECT_TRUE(Phone::Call(host, own, "PHONE", {}, &contact, true, nullptr));
  // MOBILE is empty, and a check does not ask for a number; the count of 1 further down proves it.
  EXPECT_FALSE(Phone::Call(host, own, "MOBILE", {}, &contact, true, nullptr));
  EXPECT_TRUE(host.sent.empty());
  // A real call does ask, but gets no answer and so fails.
  EXPECT_FALSE(Phone::Call(host, own, "MOBILE", {}, &contact, false, nullptr));
  EXPECT_EQ(contact.asked, 1);
  contact.answer = "302";
  // Now the answer 302 takes the place of the empty field, and the command goes out.
  EXPECT_TRUE(Phone::Call(host, own, "MOBILE", {}, &contact, false, nullptr));
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{"PHONECALL CALLER=200 CALLEE=302 COMPUTER=PC1"}));
}

TEST(PhoneCapabilities, TestsPickTheirCall) {
  FakeTelephonyHost host;
  CPhoneState phone(host);
  // Sets the three fields that the capability tests depend on.
  auto call = [](std::uint32_t id, int state, std::uint64_t caps) {
    PHONE_CALL c;
    c.call_id = id;
    c.state = state;
    c.capabilities = caps;
    return c;
  };
  // The capabilities are split between the calls, so a test that picked the wrong call would give
  // the wrong answer.
  phone.calls = {call(1, kStateConnected, kCapHold | kCapConsultation | kCapConference),
                 call(2, kStateHold, kCapHoldOff | kCapAlternate | kCapDisconnect)};
  EXPECT_TRUE(CanHold(phone, false, 0));
  // Taking a call off hold looks at the held call, 2, which has kCapHoldOff. Naming call 1 fails,
  // as it lacks that capability.
  EXPECT_TRUE(CanHold(phone, true, 0));
  EXPECT_FALSE(CanHold(phone, true, 1));
  EXPECT_TRUE(CanConsult(phone, 0));
  EXPECT_TRUE(CanConference(phone, 0));
  EXPECT_TRUE(CanConferenceHeld(phone, 1));
  // True although neither call was given a forwarding capability; with the idle call further down
  // it is false.
  EXPECT_TRUE(CanForwardHeld(phone, 0));
  EXPECT_TRUE(IsCallConnected(phone, 0));
  EXPECT_FALSE(IsCallConnected(phone, 2));
  // Id 0 for these means "no such call": the last call above state 4 decides.
  EXPECT_TRUE(CanAlternate(phone, 0));
  // Call 2 is the last above state 4 and has kCapDisconnect. Naming call 1 gives false, because
  // that capability is missing there.
  EXPECT_TRUE(CanHangUp(phone, 0));
  EXPECT_FALSE(CanHangUp(phone, 1));

  // Every capability bit is set, so a refusal must come from the state: idle is 4 and not above
  // it.
  phone.calls = {call(1, kStateIdle, ~0ull)};
  EXPECT_FALSE(CanHangUp(phone, 9));  // no call above state 4
  EXPECT_FALSE(CanForwardHeld(phone, 0));
  // An id that is not in the list gives kStateUnknown as its state and -1 as its index.
  EXPECT_EQ(GetCallState(phone, 9), kStateUnknown);
  EXPECT_EQ(FindCallIndex(phone, 9), -1);
}

}  // namespace
}  // namespace telephony
