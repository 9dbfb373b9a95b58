// The dial window and the hot-phone frame as the user drives them: command states over calls of
// the test server's CTI device, the keypad, contacts dropped on the view, the layout, a contact's
// Call through the directory, and the hot-phone caption.
#include "telephony_ui/dial_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../res/telephony_ui_res.h"
#include "client_doubles/recording_services.h"
#include "client_entries/object_list.h"
#include "directory/dba_object.h"
#include "addressing_fake_directory.h"
#include "directory/address_solving.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "telephony_e2e_fixture.h"
#include "telephony_fake_host.h"
#include "object_list_source.h"
#include "ui_driver/driver.h"

namespace telephony {
namespace {

using veldra::addressing::testing::CObjectListSource;

// Packs one file object into the memory block that a drag would carry and returns its bytes.
// GlobalSize may be larger than the amount asked for, so the string can have extra bytes at its
// end.
std::string ContactBlock(const std::string& name, std::uint32_t kind) {
  CFileObject contact(kind, name);
  HGLOBAL g = object_list::Build({}, {&contact});
  std::string out(static_cast<const char*>(GlobalLock(g)), GlobalSize(g));
  GlobalUnlock(g);
  GlobalFree(g);
  return out;
}

// A command's state as the frame's update pass would see it.
struct Probe : CCmdUI {
  // These defaults stand when no update handler answers, so an unhandled command reads as disabled
  // and unchecked.
  bool enabled = false;
  int check = 0;
  void Enable(BOOL on) override {
    enabled = on != FALSE;
    // Marks that a handler has decided, as the base class does; the base's work on menu items is
    // left out because the probe has no menu.
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int c) override { check = c; }
};
Probe StateOf(CDialView& view, UINT id) {
  Probe probe;
  probe.m_nID = id;
  // FALSE keeps DoUpdate from deciding by itself when a command has no handler, so the result
  // comes from the view's handlers alone.
  probe.DoUpdate(&view, FALSE);
  return probe;
}

// The dial frame on its own, sized as the test says.
CDialFrame* OpenDialFrame(int width, int height) {
  // Returns null if the frame cannot be loaded; otherwise the test owns the frame and ends it with
  // Close.
  auto* frame = new CDialFrame;
  frame->m_nMode = 1;
  if (!frame->LoadFrame(IDS_DIAL_TITLE, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) return nullptr;
  frame->MoveWindow(0, 0, width, height);
  frame->ShowWindow(SW_SHOW);
  return frame;
}

// The window goes first and the object after it. This needs a frame that does not delete itself
// when its window is destroyed.
void Close(CDialFrame* frame) {
  frame->DestroyWindow();
  delete frame;
}

std::u16string FieldText(CDialFrame& frame) { return ui::Driver::Text(frame.DialField()->m_hWnd); }

#ifdef TPX_PROGRAM

class DialWindowEndToEnd : public TelephonyEndToEnd {
 protected:
  void SetUp() override {
    TelephonyEndToEnd::SetUp();
    // OLE has to be initialised on this thread for the drag and drop test.
    ASSERT_TRUE(AfxOleInit());
    DialServices services;
    services.host = &host_;
    services.telephone = &own_;
    services.addressing.directory = &directory_;
    services.loggedIn = [] { return true; };
    // Available means idle or a higher state and no call in the list; both are read at the moment
    // of asking.
    services.phoneAvailable = [this] { return own_.state >= kStateIdle && own_.calls.empty(); };
    // One name is known here, and any other object gets an empty string, which the drop test uses
    // as the case without a name.
    services.contactName = [](const CFileObject& o) { return o.name == "Smith" ? std::string("Smith Sales") : ""; };
    SetDialServices(services);
    MonitorOwnPhone();
  }
  void TearDown() override {
    // The services hold pointers to members of this fixture and a lambda with its this pointer, so
    // they are withdrawn before the fixture is taken down.
    SetDialServices({});
    TelephonyEndToEnd::TearDown();
  }
  ui::Driver driver;
  veldra::addressing::testing::WindowTestDirectory directory_;
};

// The scenarios run in order on the same calls: each starts from the state the one before left
// behind, so they cannot be reordered or run singly.
TEST_F(DialWindowEndToEnd, CommandStatesFollowTheCalls) {
  CDialFrame* frame = OpenDialFrame(420, 320);
  ASSERT_TRUE(frame && frame->View());
  CDialView& view = *frame->View();
  const UINT commands[] = {ID_DIAL_CONSULT, ID_DIAL_FORWARD, ID_DIAL_CONFERENCE, ID_DIAL_ALTERNATE, ID_DIAL_HOLD,
                           ID_DIAL_HANGUP};
  // Gives one digit per command in the order of the array above: "011111" means that Consult is
  // disabled and the other five are enabled.
  auto states = [&] {
    std::string s;
    for (UINT id : commands) s += StateOf(view, id).enabled ? '1' : '0';
    return s;
  };
  struct Scenario {
    const char* name;
    std::function<void()> make;
    const char* number;
    const char* enabled;  // Consult, Forward, Conference, Alternate, Hold, Hang up
    int holdCheck;
  };
  // Declared outside the table because the steps capture them by reference: the second scenario
  // fills them in and the conference scenario uses them later.
  std::uint32_t first = 0, second = 0;
  const Scenario scenarios[] = {
      {"no call", [] {}, "", "000000", 0},
      {"connected and held",
       [&] {
         first = cti_.Ring("200", "301");
         Deliver(1, 0);
         ASSERT_TRUE(cti_.Connect("200", first));
         Deliver(1, 0);
         ASSERT_TRUE(cti_.Hold("200", first));
         Deliver(1, 0);
         second = cti_.Ring("200", "302");
         Deliver(1, 0);
         ASSERT_TRUE(cti_.Connect("200", second));
         Deliver(1, 0);
       },
       "", "011111", 1},
      {"connected and held, a number typed", [] {}, "303", "111111", 1},
      {"conference",
       [&] {
         // Ends the first call so that just the second is left, which the status line below turns
         // into a conference. Its three listed parties are the three rows expected in the active
         // list.
         ASSERT_TRUE(cti_.Clear("200", first));
         Deliver(1, 0);
         ASSERT_TRUE(cti_.Run("send 200 MONITORSTATUS DEVICE=200 ID=" + std::to_string(second) +
                              " CALLER=200 CALLEE=302 STATE=CONFERENCED CONFERENCELIST=302,303,304"));
         Deliver(1, 0);
       },
       "", "000111", 1},
  };
  for (const Scenario& s : scenarios) {
    s.make();
    // Written in each round, also when empty, so that a number from the scenario before does not
    // keep Consult enabled.
    frame->DialField()->SetWindowText(CString(s.number));
    driver.Pump();
    EXPECT_EQ(states(), s.enabled) << s.name;
    EXPECT_EQ(StateOf(view, ID_DIAL_HOLD).check, s.holdCheck) << s.name;
    EXPECT_TRUE(StateOf(view, ID_DIAL_FIND_CONTACT).enabled);
    if (std::string(s.name) == "conference") {
      EXPECT_EQ(view.ActiveList().GetItemCount(), 3);
      driver.SavePng(frame->m_hWnd, VELDRA_BINARY_DIR "/client_telephony_dial_window.png");
    }
  }
  Close(frame);
}

TEST_F(DialWindowEndToEnd, TheKeypadTypesAtTheCaretAndCallPlacesTheCall) {
  CDialFrame* frame = OpenDialFrame(420, 320);
  ASSERT_TRUE(frame && frame->View());
  CDialView& view = *frame->View();
  // The keypad is addressed by row and button, both from 0, and clicked at the centre of the
  // button's rectangle.
  auto press = [&](int row, int button) {
    CRect r;
    view.KeypadRow(row).GetItemRect(button, &r);
    driver.Click(ui::Driver::ScreenPoint(view.KeypadRow(row).m_hWnd, r.CenterPoint()));
  };
  frame->DialField()->SetWindowText(u"12");
  // The caret stands between the two digits. The field then goes from "12" to "1#2", "1#*2",
  // "1#*52" and "1#*502", which shows that the caret moves on behind each key.
  frame->DialField()->SetSel(1, 1);
  press(3, 2);  // "#"
  press(3, 0);  // "*"
  press(1, 1);  // "5"
  press(3, 1);  // "0"
  EXPECT_EQ(FieldText(*frame), u"1#*502");
  EXPECT_TRUE(StateOf(view, ID_DIAL_CALL).enabled);

  frame->DialField()->SetWindowText(u"301");
  driver.Pump();
  view.SendMessage(WM_COMMAND, ID_DIAL_CALL);
  Deliver(1, 1);  // the call's report, then the command's answer
  const auto requests = cti_.Requests();
  ASSERT_FALSE(requests.empty());
  // rfind with position 0 can match only at the start, so this checks that the request begins with
  // the word.
  EXPECT_EQ(requests.back().rfind("PHONECALL", 0), 0u) << requests.back();
  EXPECT_NE(requests.back().find("301"), std::string::npos) << requests.back();
  Close(frame);
}

// The name is taken over for an inbox entry of Smith but not for a local file of the same name, so
// the kind of the object decides as well as the name.
TEST_F(DialWindowEndToEnd, AContactDroppedOnTheViewGivesItsName) {
  CDialFrame* frame = OpenDialFrame(420, 320);
  ASSERT_TRUE(frame && frame->View());
  CObjectListSource source;
  // Placed at x = 500, beside the frame, which ends at 420, so that neither window covers the
  // other during the drag.
  source.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 500, 10, 60, 20, nullptr, nullptr);
  const struct {
    std::string block;
    std::u16string field;
  } cases[] = {
      {ContactBlock("Jones", kKindContact), u"555"},        // no NAME: unchanged
      {ContactBlock("Smith", kKindInboxEntry), u"Smith Sales"},
      {ContactBlock("Smith", kKindLocalFile), u"555"},      // not a contact
  };
  for (const auto& c : cases) {
    // Reset for each case, so that a field still reading "555" shows that the drop changed
    // nothing.
    frame->DialField()->SetWindowText(u"555");
    source.block = c.block;
    CRect keypadRow;
    frame->View()->KeypadRow(3).GetWindowRect(&keypadRow);
    driver.DragAndDrop(source.m_hWnd, frame->View()->m_hWnd);
    EXPECT_EQ(FieldText(*frame), c.field);
  }
  source.DestroyWindow();
  Close(frame);
}

// The phone database's journal of the user's calls, newest key last.
struct ListedJournal : PhoneJournal {
  std::map<std::string, std::string> entries;  // key -> value text
  int loads = 0;
  std::optional<Entry> ReadPreviousKey(const std::string&, const std::string& user, const std::string& key) override {
    // Fifteen nines sort behind the journal's keys, so reading from there starts a walk at the
    // newest entry. Counting those reads counts the loads.
    if (key == std::string(15, '9')) ++loads;
    // lower_bound finds the first key not below the given one, and the step back gives the largest
    // smaller key. Passing each returned key in again walks from newest to oldest, ending with
    // nullopt.
    auto it = entries.lower_bound(key);
    if (it == entries.begin()) return std::nullopt;
    --it;
    return Entry{"USER", user, it->first, it->second};
  }
  std::optional<std::uint32_t> ReadRecordId(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

TEST_F(DialWindowEndToEnd, ARecentNumberChosenFromTheDropDownFillsTheFieldAndEnterCallsIt) {
  host_.phone_database = "correlphone";
  ListedJournal journal;
  journal.entries = {{"260101120000001", "UO|301||0"},
                     {"260101130000001", "SO|089 555||0"},
                     {"260101140000001", "SO|089 556||0"},
                     {"260101150000001", "UO|301||0"}};  // the same number again: listed once
  DialServices services = GetDialServices();
  services.journal = &journal;
  // Two numbers lead to the same name with different fields, which forces the case where the list
  // has to tell equal names apart.
  services.solveNumber = [](const std::string& number) -> std::optional<SolvedNumber> {
    if (number == "089 555") return SolvedNumber{"Miller", "PRIVTEL", "Private phone"};
    if (number == "089 556") return SolvedNumber{"Miller", "VOICE", "Voice mail"};
    return std::nullopt;
  };
  SetDialServices(services);
  CDialFrame* frame = OpenDialFrame(420, 320);
  ASSERT_TRUE(frame && frame->NumberBox());
  CRtfComboBox& box = *frame->NumberBox();
  CRect boxRect;
  box.GetWindowRect(&boxRect);
  EXPECT_GE(boxRect.Width(), 200);  // shown whole in the frame's bar
  // Clicks four pixels from the right edge, inside the drop button's strip, and returns the list,
  // or null if none opened.
  auto open = [&] {
    CRect client;
    box.GetClientRect(&client);
    driver.Click(ui::Driver::ScreenPoint(box.m_hWnd, {client.right - 4, client.Height() / 2}));
    return box.DropDown();
  };
  // Looks the list up on each call, because each opening creates a new list window.
  auto rowPoint = [&](int row) {
    CRect r;
    box.DropDown()->GetReportCtrl().GetItemRect(row, &r);
    return ui::Driver::ScreenPoint(box.DropDown()->GetReportCtrl().m_hWnd, r.CenterPoint());
  };

  // The first opening loads the journal; newest first, one row per number, a second row of the
  // same contact told apart by its field.
  ASSERT_TRUE(open());
  EXPECT_EQ(journal.loads, 1);
  // From newest to oldest the journal gives 301, 089 556, 089 555 and 301 again. The repeat is
  // dropped, 089 556 becomes "Miller", and 089 555, whose name is then taken, gets its caption.
  const std::vector<CString> rows = {u"301", u"Miller", u"Miller [Private phone]"};
  EXPECT_EQ(box.Rows(), rows);
  EXPECT_EQ(box.DropDown()->GetReportCtrl().GetItemCount(), 3);
  CRect listRect;
  box.DropDown()->GetWindowRect(&listRect);
  EXPECT_EQ(listRect.top, boxRect.bottom);
  driver.SaveScreenPng(VELDRA_BINARY_DIR "/client_telephony_dial_recent_numbers.png");

  // A contact's row goes in as "name [FIELD]", and the number is that field's.
  driver.Click(rowPoint(2));
  EXPECT_FALSE(box.DropDown());
  // Just the beginning is compared, so the field may hold something behind the entry.
  EXPECT_EQ(FieldText(*frame).rfind(u"Miller [PRIVTEL]", 0), 0u);
  EXPECT_EQ(frame->View()->Number(), "089 555");

  // Down in the field opens the list again; a plain number replaces the entry; Enter in the
  // field places the call at the phone device. Keys pass the windows' pre-translation as in the
  // program's message loop.
  driver.SetPreTranslate([&](MSG& m) { return CWnd::WalkPreTranslateTree(frame->m_hWnd, &m) != FALSE; });
  EXPECT_EQ(::GetFocus(), frame->DialField()->m_hWnd);
  driver.Press(VK_DOWN);
  ASSERT_TRUE(box.DropDown());
  EXPECT_EQ(journal.loads, 1);  // the recent numbers are kept
  driver.Click(rowPoint(0));
  EXPECT_EQ(FieldText(*frame).rfind(u"301", 0), 0u);
  EXPECT_EQ(frame->View()->Number(), "301");
  EXPECT_EQ(::GetFocus(), frame->DialField()->m_hWnd);
  // Taken before Enter, so that the larger count below proves a new request and not one left from
  // earlier.
  const std::size_t before = cti_.Requests().size();
  driver.Press(VK_RETURN);
  driver.Pump();
  // The callback refers to the local frame pointer, so it is removed before the frame is closed.
  driver.SetPreTranslate(nullptr);
  Deliver(1, 1);
  const auto requests = cti_.Requests();
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(requests.back().rfind("PHONECALL", 0), 0u) << requests.back();
  EXPECT_NE(requests.back().find("301"), std::string::npos) << requests.back();
  Close(frame);
}

#endif  // TPX_PROGRAM

TEST(DialLayout, AViewUnderEightLinesGivesEachListThreeLines) {
  const int h = 13;
  const struct {
    int height;
    int listHeight;
  } cases[] = {{7 * h, 3 * h}, {4 * h, 3 * h}, {20 * h, 9 * h}};
  // The height counts as at least eight lines, and a list gets half of that less one line. For 91
  // or 52 pixels this is 104 / 2 - 13 = 39, for 260 it is 130 - 13 = 117. The waiting list then
  // starts at 13 + 52 + 4 = 69 or at 13 + 130 + 4 = 147.
  for (const auto& c : cases) {
    const DialLayout l = ComputeDialLayout(300, c.height, h);
    EXPECT_EQ(l.active.bottom - l.active.top, c.listHeight) << c.height;
    EXPECT_EQ(l.waiting.bottom - l.waiting.top, c.listHeight) << c.height;
    EXPECT_EQ(l.active.left, 74);
    EXPECT_EQ(l.active.top, h);
    EXPECT_EQ(l.waiting.top, h + std::max(c.height, 8 * h) / 2 + 4);
    EXPECT_EQ(l.keypad[3].top, 72);
  }
  // The real view under eight lines; made active, it brings the phone menu.
  ui::Driver driver;
  doubles::RecordingMainFrame mainFrame;
  client::InstallMainFrame(&mainFrame);
  FakeTelephonyHost host;
  CTelephone own(host);
  DialServices services;
  services.host = &host;
  services.telephone = &own;
  SetDialServices(services);
  ASSERT_TRUE(AfxOleInit());
  CDialFrame* frame = OpenDialFrame(400, 200);
  ASSERT_TRUE(frame && frame->View());
  CDialView& view = *frame->View();
  CRect client;
  view.GetClientRect(&client);
  const int line = view.LineHeight();
  // The line height depends on the font of the machine, so the check applies only if the view
  // really is under eight lines.
  if (client.Height() < 8 * line) {
    CRect list;
    view.ActiveList().GetWindowRect(&list);
    EXPECT_EQ(list.Height(), 3 * line);
  }
  // Taking the log here also empties it, so that what is read below comes from the activation
  // alone.
  EXPECT_NE(mainFrame.log.Take(), std::vector<std::string>{});
  // The view is made inactive first, so that setting it again is a real change and activates it.
  frame->SetActiveView(nullptr);
  frame->SetActiveView(&view);
  const std::vector<std::string> menus = mainFrame.log.Take();
  ASSERT_FALSE(menus.empty());
  EXPECT_NE(menus.back().find("InsertViewMenu("), std::string::npos) << menus.back();
  EXPECT_NE(menus.back().find("7151"), std::string::npos) << menus.back();
  EXPECT_NE(menus.back().find("&Dial Assistant"), std::string::npos) << menus.back();
  // The installed pointer refers to a local object, so it is taken back before the test returns.
  client::InstallMainFrame(nullptr);
  Close(frame);
  SetDialServices({});
}

// The hot-phone frame's list, recorded.
struct RecordingList : CorrespondenceList {
  void ShowUser(const std::string& userId) override { users.push_back(userId); }
  std::vector<std::string> users;
};

TEST(HotphoneFrame, ShowsTheFirstCallsPartyAndComesForwardOnlyForAKnownUser) {
  ui::Driver driver;
  FakeTelephonyHost host;
  // Just 302 belongs to a user. The call from 301 finds none, so its caption falls back to the
  // address form and the user id stays empty.
  host.user_phones["BOB"] = "302";
  host.real_names["BOB"] = "Bob Builder";
  CTelephone own(host);
  DialServices services;
  services.host = &host;
  services.telephone = &own;
  SetDialServices(services);
  const struct {
    const char* number;
    const char16_t* caption;
    const char* user;
    bool forward;
  } cases[] = {
      {"301", u"Correspondence with 'ZVK:VOICE/301'.", "", false},
      {"302", u"Correspondence with 'Bob Builder'.", "BOB", true},
  };
  for (const auto& c : cases) {
    CHotphoneFrame frame;
    frame.m_nMode = 1;
    ASSERT_TRUE(frame.LoadFrame(IDS_DIAL_TITLE, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    RecordingList list;
    frame.SetList(&list);
    own.calls = {{c.number, "", 7, 1, kStateAlerting, 0}};
    bool broughtForward = false;
    OnHotPhoneEvent(frame, [&] { broughtForward = true; });
    EXPECT_EQ(frame.CaptionText(), CString(c.caption));
    // The list is told exactly once per event, for an unknown caller too, who arrives as an empty
    // id.
    EXPECT_EQ(list.users, std::vector<std::string>{c.user});
    EXPECT_EQ(broughtForward, c.forward);
    // Closing only hides it while the program runs.
    frame.ShowWindow(SW_SHOW);
    frame.SendMessage(WM_CLOSE);
    EXPECT_TRUE(::IsWindow(frame.m_hWnd));
    EXPECT_FALSE(frame.IsWindowVisible());
    // WM_CLOSE has just hidden the window, so it is destroyed explicitly, while the list that the
    // frame points to still exists.
    frame.DestroyWindow();
  }
  SetDialServices({});
}

// A contact's Call, with its number from the directory, reaches the open dial window.
class DialerHook : public dba_test::DirectoryTest {};

// Makes the same call before, during and after the life of the dial window; the result tells
// whether a window was there to take it.
TEST_F(DialerHook, AContactsCallReachesTheDialWindow) {
  ui::Driver driver;
  directory::SessionState session;
  session.SetNames("SYS", "ALICE", "");
  session.SetFirstSyncDone(true);  // the directory is read directly
  directory::ScopedSession installed(&session);
  // Drops cached directory data, so that the entries written below are the ones read.
  directory::RemoveCaches(true);
  Put("SYS", "DATABASE", "SETTINGS", "PWD_TYPE", "");
  Put("SYS/$SYSTEM", "MASK", "USER", "PHONE", "CHAR");
  Put("SYS", "USER", "SMITH", "NAME", "Smith");
  Put("SYS", "USER", "SMITH", "PHONE", "301");
  FakeTelephonyHost host;
  CTelephone own(host);
  own.SetDevice("200");
  own.state = kStateIdle;
  DialServices services;
  services.host = &host;
  services.telephone = &own;
  SetDialServices(services);
  ASSERT_TRUE(AfxOleInit());
  directory::DbaObject smith;
  ASSERT_TRUE(smith.Set("SMITH", 0, false, false));
  EXPECT_FALSE(smith.Call());  // no dial window: nobody dials
  CDialFrame* frame = OpenDialFrame(400, 300);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(smith.Call());
  ASSERT_FALSE(host.sent.empty());
  // The recipient ends with the device set above, and the text carries the number stored for
  // SMITH, so both halves of the path are checked.
  EXPECT_EQ(host.sent.back().recipient, "ZVK:CTI/200");
  EXPECT_NE(host.sent.back().text.find("301"), std::string::npos) << host.sent.back().text;
  EXPECT_EQ(FieldText(*frame), u"301");
  Close(frame);
  host.sent.clear();
  EXPECT_FALSE(smith.Call());  // the window took the hook with it
  SetDialServices({});
}

}  // namespace
}  // namespace telephony
