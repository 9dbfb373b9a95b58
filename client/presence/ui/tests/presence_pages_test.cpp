// The next-state dialog, the automatic change page and the test page, driven as a user would:
// the planned state against a fixed clock (refused ranges keep the dialog open with the right
// focus, NO_STATE clears the plan), the automatic change settings as stored, and the test worker
// stepping through the profiles with its interval bounds until Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "../res/presence_ui_res.h"
#include "client_presence/presence_client.h"
#include "client_presence/presence_directory.h"
#include "client_presence/presence_records.h"
#include "client_presence_ui/presence_pages.h"
#include "client_shell/recording_transaction_handler.h"
#include "testing/wait.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/systime.h"
#include "win32/wallclock.h"
#include "window_test_support.h"

namespace {

using presence_ui_test::PngPath;

// 10 March 2026, 10:30 UTC; the tests run in UTC, so that is the local time too.
constexpr std::time_t kNow = 1773138600;

// Gives the tests ALICE with two profiles, ALPHA and BETA, and a presence client whose queries end
// in a recording handler, so a test judges a page by what it would have sent. SetUp changes
// process-wide settings (time zone, send pause, zone conversion), and TearDown has to undo each of
// them for the tests that follow.
class PresencePages : public presence_ui_test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (const char* zone = std::getenv("TZ")) savedZone_ = zone;
    setenv("TZ", "UTC0", 1);
    tzset();
    // Without the pause the tests do not wait between monitor messages; TearDown sets it to 3
    // again.
    ClientUserPresence::SetMonitorSendPause(0);
    // State times are the user's local times as they are: the checks do not depend on a zone.
    auto same = [](const std::string&, const PresenceDateTime& in, PresenceDateTime& out) { return out = in, true; };
    SetPresenceZoneConversion({same, same});
    Put("SYS/$SYSTEM", "STRINGPRESENCE", "NO_STATE", "ENGLISH", "No state");
    Put("SYS/$SYSTEM", "STRINGPRESENCE", "FLD_STATE_CAL", "ENGLISH", "Next state");
    std::string key;
    // The key is the name in capitals: "Alpha" is sent as ALPHA. With NO_STATE in front, the state
    // chooser then holds NO_STATE, ALPHA, BETA at 0, 1, 2, which the tests below rely on.
    ASSERT_TRUE(CreateProfile("ALICE", "NO_STATE", "Alpha", &key));
    ASSERT_TRUE(CreateProfile("ALICE", "NO_STATE", "BETA", &key));
    bottom_ = Vo::RefHolder<RecordingTransactionHandler>::Adopt(new RecordingTransactionHandler("ZVK:SYS/ALICE"));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(
        new ClientUserPresenceImpl(bottom_.Get(), [](const std::string&) { return true; }));
    self_ = client_->GetUserPresence("ALICE", "", false);
    // The test worker goes on stepping only while this flag is set;
    // TestWorkerEndsByItselfWhenThePresenceIsNoLongerMonitored clears it.
    self_->SetMonitoringFlag(true);
  }
  void TearDown() override {
    // The order matters: the worker was started with self_ and sends through the client, so it has
    // to end first. Then the presence is released, the client shut down, and last the handler that
    // the client was given as a plain pointer.
    PresenceStepper::Instance().Stop();
    self_.Reset();
    client_->Shutdown();
    client_.Reset();
    bottom_.Reset();
    SetPresenceZoneConversion({});
    ClientUserPresence::SetMonitorSendPause(3);
    // A zone that was not set before is removed again and not left as an empty one. tzset then
    // makes the C library read the variable anew.
    if (savedZone_)
      setenv("TZ", savedZone_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    WindowTest::TearDown();
  }

  // The state texts sent for the kind ("STATE_SEL" or "STATE_CAL"), in order.
  std::vector<std::string> SentStates(const std::string& kind) const {
    // Cuts the quoted value out of each PRESENCE-PROPERTIES query that has the kind. The start
    // skips the kind and the two characters =" after it: STATE_CAL="<state></state>" yields
    // <state></state>. The value ends at the next quote, and queries without the kind add nothing,
    // so the size of the result counts the sends.
    std::vector<std::string> states;
    for (const std::string& q : bottom_->SentQueries())
      if (const auto at = q.find(kind + "=\""); q.rfind("PRESENCE-PROPERTIES", 0) == 0 && at != std::string::npos) {
        const auto start = at + kind.size() + 2;
        states.push_back(q.substr(start, q.find('"', start) - start));
      }
    return states;
  }

  static SYSTEMTIME PickerTime(HWND dialog, int id) {
    SYSTEMTIME t{};
    SendMessageW(GetDlgItem(dialog, id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    return t;
  }
  static void SetPicker(HWND dialog, int id, SYSTEMTIME t) {
    SendMessageW(GetDlgItem(dialog, id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
  }
  // Moves the state chooser's selection as the arrow keys do.
  void StepState(HWND dialog, int vk) {
    // The chooser is a ComboBoxEx, which wraps an ordinary combo box. The inner one takes the
    // keyboard, so it needs the focus before the key is pressed.
    HWND combo = reinterpret_cast<HWND>(SendMessageW(GetDlgItem(dialog, IDC_PRESENCE_STATE), CBEM_GETCOMBOCONTROL, 0, 0));
    SetFocus(combo);
    driver().Press(vk);
  }
  // Not the opposite of PickersDisabled: when some of the four pickers are enabled and others not,
  // both return false, so a half-switched dialog fails either check.
  static bool PickersEnabled(HWND dialog) {
    for (int id : {IDC_NEXT_FROM_DATE, IDC_NEXT_FROM_TIME, IDC_NEXT_UNTIL_DATE, IDC_NEXT_UNTIL_TIME})
      if (!IsWindowEnabled(GetDlgItem(dialog, id))) return false;
    return true;
  }
  static bool PickersDisabled(HWND dialog) {
    for (int id : {IDC_NEXT_FROM_DATE, IDC_NEXT_FROM_TIME, IDC_NEXT_UNTIL_DATE, IDC_NEXT_UNTIL_TIME})
      if (IsWindowEnabled(GetDlgItem(dialog, id))) return false;
    return true;
  }
  void SetInterval(HWND page, const char16_t* text) {
    SetWindowTextW(GetDlgItem(page, IDC_TEST_INTERVAL), text);
  }

  Vo::RefHolder<RecordingTransactionHandler> bottom_;
  // Holds bottom_ as a plain pointer, so it is declared after it and destroyed before it, in the
  // same order as TearDown.
  Vo::RefHolder<ClientUserPresenceImpl> client_;
  Vo::RefHolder<ClientUserPresence> self_;
  // Empty when TZ was not set, which TearDown must tell apart from a zone with an empty name.
  std::optional<std::string> savedZone_;
};

TEST_F(PresencePages, NextStateRefusesPastAndEmptyRangesThenSendsThePlan) {
  // Keeps the dialog's idea of now at 10:30 however long the test runs; otherwise a start time of
  // now could slip into the past between two clicks.
  win32::FixedWallClock clock(kNow);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  now.wSecond = 0;
  SYSTEMTIME minuteAgo = now, hourOn = now;
  // Confirms that the UTC setting took effect, and with it that the two times below stay within
  // the day: 10:29 and 11:30 need no carry.
  ASSERT_EQ(10, now.wHour);
  minuteAgo.wMinute = static_cast<WORD>(now.wMinute - 1);
  hourOn.wHour = static_cast<WORD>(now.wHour + 1);
  CDlgPresenceNextstate dialog(self_.Get());
  driver().ExpectDialog(IDD_PRESENCE_NEXTSTATE, [&](HWND h) {
    EXPECT_EQ(u"Next state", ui::Driver::Text(h));
    EXPECT_EQ(0, SendMessageW(GetDlgItem(h, IDC_PRESENCE_STATE), CB_GETCURSEL, 0, 0));  // NO_STATE
    EXPECT_TRUE(PickersDisabled(h));
    StepState(h, VK_DOWN);  // ALPHA
    ASSERT_TRUE(PickersEnabled(h));
    driver().SavePng(h, PngPath("next_state.png"));

    // The end is 10:29 today, one minute before the fixed now. That is refused as a past date, and
    // the focus goes to the end time for correction.
    SetPicker(h, IDC_NEXT_UNTIL_DATE, minuteAgo);
    SetPicker(h, IDC_NEXT_UNTIL_TIME, minuteAgo);
    driver().ExpectMessageBox(IDOK, u"Invalid date");
    driver().Click(GetDlgItem(h, IDOK));
    EXPECT_EQ(GetDlgItem(h, IDC_NEXT_UNTIL_TIME), GetFocus());

    // An end equal to the start is no longer in the past, so it gets the other message: the range
    // must be longer than nothing.
    SetPicker(h, IDC_NEXT_UNTIL_TIME, now);  // from = until = now
    driver().ExpectMessageBox(IDOK, u"The end time should be larger than the start time");
    driver().Click(GetDlgItem(h, IDOK));
    ASSERT_TRUE(IsWindow(h));
    EXPECT_TRUE(SentStates("STATE_CAL").empty());

    // The date picker still holds today from the first attempt, so changing the time is enough to
    // make 10:30 to 11:30.
    SetPicker(h, IDC_NEXT_UNTIL_TIME, hourOn);
    driver().Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(IDOK, dialog.DoModal());
  // One box for each refused range; the accepted one brings no message.
  EXPECT_EQ(2u, driver().MessageBoxes().size());
  char from[64], until[64];
  // Times go out as year, month, day, hour and minute without seconds: 202603101030 and
  // 202603101130. Leading zeros keep each field at its width.
  std::snprintf(from, sizeof from, "%04d%02d%02d%02d%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  std::snprintf(until, sizeof until, "%04d%02d%02d%02d%02d", now.wYear, now.wMonth, now.wDay, hourOn.wHour,
                now.wMinute);
  EXPECT_EQ(std::vector<std::string>{"<state>ALPHA</state><from>" + std::string(from) + "</from><until>" + until +
                                     "</until>"},
            SentStates("STATE_CAL"));
}

TEST_F(PresencePages, NextStateShowsThePlanAndNoStateClearsIt) {
  win32::FixedWallClock clock(kNow);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char plan[128];
  std::snprintf(plan, sizeof plan, "<state>BETA</state><from>%04d%02d%02d1100</from><until>%04d%02d%02d1245</until>",
                now.wYear, now.wMonth, now.wDay, now.wYear, now.wMonth, now.wDay);
  // The plan has to be in the properties before the dialog opens, since the dialog fills its
  // chooser and pickers from there: 1100 shows as 11 o'clock, 1245 as 12:45.
  self_->GetProperties().SetProperty("STATE_CAL", plan);
  CDlgPresenceNextstate dialog(self_.Get());
  driver().ExpectDialog(IDD_PRESENCE_NEXTSTATE, [&](HWND h) {
    EXPECT_EQ(2, SendMessageW(GetDlgItem(h, IDC_PRESENCE_STATE), CB_GETCURSEL, 0, 0));  // "BETA"
    EXPECT_EQ(11, PickerTime(h, IDC_NEXT_FROM_TIME).wHour);
    EXPECT_EQ(12, PickerTime(h, IDC_NEXT_UNTIL_TIME).wHour);
    EXPECT_EQ(45, PickerTime(h, IDC_NEXT_UNTIL_TIME).wMinute);
    EXPECT_TRUE(PickersEnabled(h));
    // From index 2 over ALPHA to NO_STATE at 0, which switches the pickers off again.
    StepState(h, VK_UP);
    StepState(h, VK_UP);  // NO_STATE
    EXPECT_TRUE(PickersDisabled(h));
    driver().Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_TRUE(driver().MessageBoxes().empty());
  // Clearing is a send of its own: an empty state without from and until, not the absence of a
  // query.
  EXPECT_EQ(std::vector<std::string>{"<state></state>"}, SentStates("STATE_CAL"));
}

TEST_F(PresencePages, AutomaticChangeShowsAndStoresTheSettings) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> stored;
    int shownHour;  // the pause start picker
    bool clickOffice;
    std::vector<std::pair<const char*, const char*>> written;
  };
  // The cases share one directory and depend on their order. The first needs ALICE to have no
  // settings; the second starts from what the first stored, overwritten by its own two values.
  // Times are stored as hours, minutes and seconds, so 113000 shows as 11 in the picker.
  const Case cases[] = {
      {"defaults", {}, 12, false,
       {{"AUTO_OFFICE", "0"}, {"AUTO_PAUSE", "0"}, {"PAUSE_START", "120000"}, {"PAUSE_END", "140000"},
        {"HOME_START", "170000"}}},
      {"stored", {{"AUTO_PAUSE", "1"}, {"PAUSE_START", "113000"}}, 11, true,
       {{"AUTO_OFFICE", "1"}, {"AUTO_PAUSE", "1"}, {"PAUSE_START", "113000"}, {"HOME_START", "170000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto [key, value] : c.stored) Put("SYS/A1", "USERINFO", "ALICE", key, value);
    CDlgAdvanced page("ALICE");
    Vo::WizardSheet sheet(u"Presence");
    sheet.AddPage(&page);
    driver().ExpectDialog(u"Presence", [&](HWND h) {
      HWND p = PropSheet_GetCurrentPageHwnd(h);
      // Only the second case stores AUTO_PAUSE as 1, so having stored values stands for the
      // expected check mark.
      EXPECT_EQ(!c.stored.empty(), IsDlgButtonChecked(p, IDC_AUTO_PAUSE) == BST_CHECKED);
      EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(p, IDC_AUTO_OFFICE));
      const SYSTEMTIME start = PickerTime(p, IDC_AUTO_PAUSE_START);
      EXPECT_EQ(c.shownHour, start.wHour);
      EXPECT_EQ(14, PickerTime(p, IDC_AUTO_PAUSE_END).wHour);
      EXPECT_EQ(17, PickerTime(p, IDC_AUTO_HOME_START).wHour);
      EXPECT_EQ(0, PickerTime(p, IDC_AUTO_HOME_START).wMinute);
      if (c.stored.empty()) driver().SavePng(h, PngPath("automatic_change.png"));
      if (c.clickOffice) driver().Click(GetDlgItem(p, IDC_AUTO_OFFICE));
      driver().Click(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(IDOK, sheet.DoModal());
    // OK writes the settings the user never touched as well: the first case clicks nothing and
    // still finds the shown defaults in the directory.
    for (auto [key, value] : c.written) EXPECT_EQ(value, Value("SYS/A1", "USERINFO", "ALICE", key)) << key;
  }
}

TEST_F(PresencePages, TestPageStepsThroughTheProfilesWithinItsIntervalBounds) {
  CAplTest page(self_.Get());
  Vo::WizardSheet sheet(u"Presence");
  sheet.AddPage(&page);
  driver().ExpectDialog(u"Presence", [&](HWND h) {
    HWND p = PropSheet_GetCurrentPageHwnd(h);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(p, IDC_TEST_START)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, IDC_TEST_STOP)));
    // Below the lower bound. Start raises it to 10 and writes the corrected number back into the
    // field; further down 5000 is lowered to 2000 in the same way.
    SetInterval(p, u"5");
    driver().Click(GetDlgItem(p, IDC_TEST_START));
    EXPECT_EQ(u"10", ui::Driver::Text(GetDlgItem(p, IDC_TEST_INTERVAL)));
    EXPECT_EQ(10u, CAplTest::Interval());
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, IDC_TEST_START)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(p, IDC_TEST_STOP)));
    driver().SavePng(h, PngPath("test_page.png"));
    // After the last profile the first comes again.
    ASSERT_TRUE(testing_support::PollUntil([&] { return SentStates("STATE_SEL").size() >= 3; }));
    // The worker has ended when the click returns, as the next check shows, so the list taken
    // after it no longer grows. It may hold more than three states, hence the comparison of the
    // first three.
    driver().Click(GetDlgItem(p, IDC_TEST_STOP));
    EXPECT_FALSE(PresenceStepper::Instance().Running());
    const auto states = SentStates("STATE_SEL");
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"<state>ALPHA</state>", "<state>BETA</state>", "<state>ALPHA</state>"}),
              std::vector<std::string>(states.begin(), states.begin() + 3));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(p, IDC_TEST_START)));

    SetInterval(p, u"5000");
    driver().Click(GetDlgItem(p, IDC_TEST_START));
    EXPECT_EQ(u"2000", ui::Driver::Text(GetDlgItem(p, IDC_TEST_INTERVAL)));
    EXPECT_EQ(2000u, CAplTest::Interval());
    // At 2000 the worker is most likely in its pause here. Closing the sheet must end it as Stop
    // does, which is checked after DoModal.
    driver().Click(GetDlgItem(h, IDCANCEL));  // stops the worker without waiting out its pause
  });
  sheet.DoModal();
  EXPECT_FALSE(PresenceStepper::Instance().Running());
}

TEST_F(PresencePages, TestWorkerEndsByItselfWhenThePresenceIsNoLongerMonitored) {
  // The worker looks at the flag after a send and not before the first one, so exactly one state,
  // ALPHA, goes out before it ends.
  self_->SetMonitoringFlag(false);
  // Started without the page, so the interval is handed over directly.
  PresenceStepper::Instance().Start(self_.Get(), 10, "ENGLISH");
  ASSERT_TRUE(testing_support::PollUntil([] { return !PresenceStepper::Instance().Running(); }));
  EXPECT_EQ(std::vector<std::string>{"<state>ALPHA</state>"}, SentStates("STATE_SEL"));
  PresenceStepper::Instance().Stop();  // joins the ended worker
}

}  // namespace

namespace {

TEST_F(PresencePages, SettingsSheetAddsTheTestPageWhenTheMachineAsksForIt) {
  // The test page is the fifth page, added for a number other than zero. The last case stores the
  // same four bytes as text: 0x31 with its zero bytes reads as the string "1", and a value of the
  // wrong type must not add the page.
  struct Case {
    const char* name;
    std::optional<DWORD> type;
    DWORD value;
    int pages;
  } cases[] = {{"no value", std::nullopt, 0, 4}, {"zero", REG_DWORD, 0, 4}, {"set", REG_DWORD, 1, 5},
               {"text", REG_SZ, 0x31, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win32::ScopedHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vantorel AG\\Presence", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.receive(), nullptr));
    // Removes what the case before left. When there is no value the call fails, which does not
    // matter here.
    RegDeleteValueW(key.get(), u"TestPage");
    if (c.type)
      RegSetValueExW(key.get(), u"TestPage", 0, *c.type, reinterpret_cast<const BYTE*>(&c.value), sizeof c.value);
    CPresenceSheet sheet(self_.Get());
    driver().ExpectDialog(u"Presence Settings", [&](HWND h) {
      // Counted at the tab control, since a sheet creates its page windows when they are first
      // shown and counting windows would miss the others.
      EXPECT_EQ(c.pages, static_cast<int>(SendMessageW(reinterpret_cast<HWND>(SendMessageW(h, PSM_GETTABCONTROL, 0, 0)), TCM_GETITEMCOUNT, 0, 0)));
      HWND apply = GetDlgItem(h, IDC_PROPSHEET_APPLYNOW);
      // A sheet may leave out the Apply button or hide it; both count as not offered.
      EXPECT_TRUE(!apply || !IsWindowVisible(apply));
      driver().Click(GetDlgItem(h, IDCANCEL));
    });
    sheet.DoModal();
  }
}

}  // namespace

namespace {

// The profile list: @WORK (predefined), ALPHA, BETA; BETA is the current state.
class ProfilesPage : public PresencePages {
 protected:
  // The base has to run first: it creates self_, whose properties are set at the end.
  void SetUp() override {
    PresencePages::SetUp();
    Put("SYS/A1", "PROFILE", "@WORK", "$00BUSY", "<NO>");
    Put("SYS/$SYSTEM", "STRINGPRESENCE", "@WORK", "ENGLISH", "In the office");
    Put("SYS/$SYSTEM", "STRINGPRESENCE", "FLD_COMMENT", "ENGLISH", "Comment");
    WriteProfileField("ALICE", "BETA", "COMMENT", "back soon");
    // PR_STATE carries the key of the current state, NAME_PR_STATE the caption shown to the user;
    // the refusal to remove the state quotes the caption.
    self_->GetProperties().SetProperty("PR_STATE", "<state>BETA</state>");
    self_->GetProperties().SetProperty("NAME_PR_STATE", "Beta time");
  }
  // DoModal blocks until the sheet closes, so the handler that drives it is registered before. If
  // the test has left the sheet open, the handler cancels it, otherwise DoModal would not return.
  void Run(const std::function<void(HWND sheet, HWND page, HWND list)>& act) {
    CDlgPresenceProfiles page(self_.Get());
    Vo::WizardSheet sheet(u"Presence");
    sheet.AddPage(&page);
    driver().ExpectDialog(u"Presence", [&](HWND h) {
      HWND p = PropSheet_GetCurrentPageHwnd(h);
      act(h, p, GetDlgItem(p, IDC_PROFILE_LIST));
      if (IsWindow(h)) driver().Click(GetDlgItem(h, IDCANCEL));
    });
    sheet.DoModal();
  }
  void Choose(HWND list, int row) {
    // Moves the clock past the double-click time, so that two choices in a row stay single clicks.
    driver().Advance(1000);
    driver().Click(presence_ui_test::RowPoint(list, row, 30));
  }
  // The search starts before the first row and gives -1 when nothing is selected.
  static int Selected(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED)); }
  // Counts the stored fields, not the profiles: a profile with two fields adds two. Records with
  // flags set are left out.
  std::size_t ProfileRecords() const {
    std::size_t n = 0;
    for (const T_CORREL& r : directory_.Records())
      if (!std::strcmp(r.classname, "PROFILE") && r.flags == 0) ++n;
    return n;
  }
};

TEST_F(ProfilesPage, SwitchingSavesOnlyAnEditedProfileAndShowsTheNext) {
  Run([&](HWND sheet, HWND page, HWND list) {
    EXPECT_EQ(u"In the office", presence_ui_test::CellText(list, 0, 0));
    EXPECT_EQ(0, Selected(list));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_PROFILE_REMOVE)));  // predefined
    EXPECT_EQ(u"Comment", ui::Driver::Text(GetDlgItem(page, IDC_PROFILE_COMMENT_LABEL)));
    const std::size_t before = ProfileRecords();
    Choose(list, 2);  // BETA, without an edit
    // Leaving an unedited profile adds no records.
    EXPECT_EQ(before, ProfileRecords());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_PROFILE_REMOVE)));
    EXPECT_EQ(u"back soon", ui::Driver::Text(GetDlgItem(page, IDC_PROFILE_COMMENT)));
    driver().SavePng(sheet, PngPath("profiles_page.png"));

    SetWindowTextW(GetDlgItem(page, IDC_PROFILE_COMMENT), u"at lunch");
    Choose(list, 1);  // ALPHA: BETA keeps the edit
    EXPECT_EQ(u"", ui::Driver::Text(GetDlgItem(page, IDC_PROFILE_COMMENT)));
    std::string stored;
    EXPECT_TRUE(ReadProfileField("ALICE", "BETA", "COMMENT", stored, 256));
    EXPECT_EQ("at lunch", stored);
  });
}

TEST_F(ProfilesPage, AFailedSaveIsReportedOnceAndKeepsTheEditForAnotherTry) {
  Run([&](HWND, HWND page, HWND list) {
    Choose(list, 1);  // ALPHA
    SetWindowTextW(GetDlgItem(page, IDC_PROFILE_COMMENT), u"in a meeting");
    directory_.FailWrites("PROFILE", "");
    driver().ExpectMessageBox(IDOK, u"could not be stored");
    Choose(list, 2);
    // Putting the selection back to ALPHA could itself start another save. Handling the waiting
    // messages first makes sure that a second report would be counted.
    driver().Pump();
    EXPECT_EQ(1u, driver().MessageBoxes().size());
    EXPECT_EQ(1, Selected(list));
    EXPECT_EQ(u"in a meeting", ui::Driver::Text(GetDlgItem(page, IDC_PROFILE_COMMENT)));
    directory_.AcceptWrites();
    Choose(list, 2);
    EXPECT_EQ(2, Selected(list));
  });
  std::string stored;
  EXPECT_TRUE(ReadProfileField("ALICE", "ALPHA", "COMMENT", stored, 256));
  EXPECT_EQ("in a meeting", stored);
}

TEST_F(ProfilesPage, BusyIsFixedOnlyForTheDoNotDisturbStateItself) {
  Put("SYS/A1", "PROFILE", "@DONTDISTURB", "$00BUSY", "<NO>");
  Put("SYS/A1", "PROFILE", "@DONTDISTURBX", "$00BUSY", "<NO>");
  Run([&](HWND, HWND page, HWND list) {
    HWND busy = GetDlgItem(page, IDC_PROFILE_BUSY);
    struct Case {
      int row;  // @DONTDISTURB, @DONTDISTURBX, @WORK in key order
      bool enabled;
      int shown;  // 0 "<NO>", 1 "<YES>"
    } cases[] = {{0, false, 1}, {1, true, 0}, {2, true, 0}};
    // The key must match as a whole. The state itself shows "<YES>" and is locked although "<NO>"
    // is stored, while the key with one more letter keeps its stored value and stays editable.
    for (const Case& c : cases) {
      Choose(list, c.row);
      EXPECT_EQ(c.enabled, IsWindowEnabled(busy) != FALSE) << c.row;
      EXPECT_EQ(c.shown, SendMessageW(busy, CB_GETCURSEL, 0, 0)) << c.row;
    }
  });
}

TEST_F(ProfilesPage, ANewOnlineStatusIsListedAndTheShownEditIsKept) {
  Run([&](HWND, HWND page, HWND list) {
    Choose(list, 1);  // ALPHA
    SetWindowTextW(GetDlgItem(page, IDC_PROFILE_COMMENT), u"out");
    driver().ExpectDialog(IDD_PRESENCE_NEW_PROFILE, [&](HWND d) {
      EXPECT_EQ(0, SendMessageW(GetDlgItem(d, IDC_PRESENCE_STATE), CB_GETCURSEL, 0, 0));  // NO_STATE
      SetWindowTextW(GetDlgItem(d, IDC_NEW_PROFILE_NAME), u"Lunch");
      driver().Click(GetDlgItem(d, IDOK));
    });
    // Opens the dialog while ALPHA holds an unsaved comment. Afterwards the list has its three
    // rows and the new one, the selection is back at the first row, and the comment has been
    // stored on the way.
    driver().Click(GetDlgItem(page, IDC_PROFILE_ADD));
    EXPECT_EQ(4, presence_ui_test::RowCount(list));
    EXPECT_EQ(0, Selected(list));
  });
  std::string stored;
  EXPECT_TRUE(ReadProfileField("ALICE", "ALPHA", "COMMENT", stored, 256));
  EXPECT_EQ("out", stored);
  // The field is found under the capitals of the name, and a new profile has its BUSY record from
  // the start.
  EXPECT_TRUE(ReadProfileField("ALICE", "LUNCH", "BUSY", stored, 256));
}

TEST_F(ProfilesPage, TheCurrentStateIsNotRemovedAndApplyMovesOnCyclically) {
  Run([&](HWND sheet, HWND page, HWND list) {
    Choose(list, 2);  // BETA, the current state
    driver().ExpectMessageBox(IDOK, u"You can not remove the state 'Beta time' as this is your current state.");
    driver().Click(GetDlgItem(page, IDC_PROFILE_REMOVE));
    EXPECT_EQ(3, presence_ui_test::RowCount(list));

    // Each apply selects the next row and wraps at the end: 2 to 0, then 0 to 1, which leaves
    // ALPHA chosen for the removal.
    SendMessageW(sheet, PSM_APPLY, 0, 0);  // from the last profile to the first
    EXPECT_EQ(0, Selected(list));
    SendMessageW(sheet, PSM_APPLY, 0, 0);
    EXPECT_EQ(1, Selected(list));

    driver().Click(GetDlgItem(page, IDC_PROFILE_REMOVE));  // ALPHA
    EXPECT_EQ(2, presence_ui_test::RowCount(list));
    // With ALPHA gone, BETA moves up from row 2 to row 1 and takes over the selection.
    EXPECT_EQ(1, Selected(list));  // BETA, now the last
  });
  // The zeroed cursor and the empty key start the walk; both carry its position from call to call.
  T_CORREL cursor{};
  std::string key;
  std::vector<std::string> keys;
  while (NextProfile("ALICE", key, nullptr, cursor, nullptr)) keys.push_back(key);
  EXPECT_EQ((std::vector<std::string>{"@WORK", "BETA"}), keys);
}

}  // namespace

namespace {

// The user is in BETA, whose stored comment matches; the location differs from the profile.
class StatePage : public ProfilesPage {
 protected:
  // BETA has the comment "back soon" stored but no location, so of these two fields the location
  // alone differs from the profile.
  void SetUp() override {
    ProfilesPage::SetUp();
    Put("SYS/$SYSTEM", "MASK", "USER", "PHONE", "x");
    Put("SYS/$SYSTEM", "FIELDDESC", "PHONE", "ENGLISH", "Phone");
    // The page offers this number as a target for the call diversion.
    Put("SYS", "USER", "ALICE", "PHONE", "+49 30 1234");
    PresenceProperties& p = self_->GetProperties();
    p.SetProperty("STATE_SEL", "<state>BETA</state>");
    p.SetProperty("COMMENT", "back soon");
    p.SetProperty("LOCATION", "Room 4");
    p.SetProperty("BUSY", "<NO>");
  }
  void Run(const std::function<void(HWND sheet, HWND page)>& act) {
    CDlgPresenceCurrentState page(self_.Get());
    Vo::WizardSheet sheet(u"Presence");
    sheet.AddPage(&page);
    driver().ExpectDialog(u"Presence", [&](HWND h) {
      act(h, PropSheet_GetCurrentPageHwnd(h));
      if (IsWindow(h)) driver().Click(GetDlgItem(h, IDCANCEL));
    });
    sheet.DoModal();
  }
  // Whether some pixel of the window is pure red.
  static bool DrawsRed(HWND window) {
    // Paints what is still pending, otherwise the pixels read below could be older than the
    // label's present colour.
    UpdateWindow(window);
    RECT r{};
    GetClientRect(window, &r);
    HDC dc = GetDC(window);
    bool red = false;
    for (int y = 0; y < r.bottom && !red; ++y)
      for (int x = 0; x < r.right && !red; ++x) red = GetPixel(dc, x, y) == RGB(255, 0, 0);
    ReleaseDC(window, dc);
    return red;
  }
  // Returns the whole queries, where SentStates cuts out one value; an empty result means that no
  // property was sent.
  std::vector<std::string> SentProperties() const {
    std::vector<std::string> sent;
    for (const std::string& q : bottom_->SentQueries())
      if (q.rfind("PRESENCE-PROPERTIES", 0) == 0) sent.push_back(q);
    return sent;
  }
};

TEST_F(StatePage, DifferingLabelsDrawRedAndApplyWithoutChangeSendsNothing) {
  Run([&](HWND sheet, HWND page) {
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_STATE_DIFFERS)));
    EXPECT_EQ(u"Red settings are different from the profile settings.",
              ui::Driver::Text(GetDlgItem(page, IDC_STATE_DIFFERS)));
    EXPECT_TRUE(DrawsRed(GetDlgItem(page, IDC_PROFILE_LOCATION_LABEL)));
    EXPECT_FALSE(DrawsRed(GetDlgItem(page, IDC_PROFILE_COMMENT_LABEL)));
    EXPECT_TRUE(DrawsRed(GetDlgItem(page, IDC_STATE_DIFFERS)));
    driver().SavePng(sheet, PngPath("current_state.png"));
    // Fields that differ from the profile are not changes by the user, so nothing goes out
    // although the location is red.
    SendMessageW(sheet, PSM_APPLY, 0, 0);
  });
  EXPECT_TRUE(SentProperties().empty());
}

TEST_F(StatePage, AGrownPageStretchesAndMovesItsAnchoredControls) {
  Run([&](HWND sheet, HWND page) {
    auto rectOf = [&](int id) {
      RECT r{};
      HWND control = GetDlgItem(page, id);
      GetWindowRect(control, &r);
      // Turns both corners from screen into page coordinates, so that the result depends on the
      // place within the page alone.
      MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
      return r;
    };
    // 0 and 40 stretch a control with the page, 40 and 40 move it along with the right edge, 0 and
    // 0 leave it in place.
    struct Case {
      int id;
      int dLeft, dRight;  // expected moves of the edges when the page grows by 40 x 30
    } cases[] = {{IDC_PRESENCE_STATE, 0, 40},  {IDC_STATE_SETTINGS_GROUP, 0, 40}, {IDC_PROFILE_COMMENT, 0, 40},
                 {IDC_STATE_NEXT, 40, 40},     {IDC_PROFILE_PHONE, 0, 0},         {IDC_PROFILE_LOCATION, 0, 0}};
    std::vector<RECT> before;
    for (const Case& c : cases) before.push_back(rectOf(c.id));
    RECT client{};
    GetClientRect(page, &client);
    // The client size serves as the outer size, which holds because the page has no border of its
    // own.
    SetWindowPos(page, nullptr, 0, 0, client.right + 40, client.bottom + 30, SWP_NOMOVE | SWP_NOZORDER);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const RECT now = rectOf(cases[i].id);
      EXPECT_EQ(before[i].left + cases[i].dLeft, now.left) << cases[i].id;
      EXPECT_EQ(before[i].right + cases[i].dRight, now.right) << cases[i].id;
      EXPECT_EQ(before[i].top, now.top) << cases[i].id;  // every anchor keeps the top
      EXPECT_EQ(before[i].bottom, now.bottom) << cases[i].id;
    }
    driver().SavePng(sheet, PngPath("current_state_grown.png"));
    // Back to its size (the grown page covers the sheet's buttons): the controls are where they were.
    SetWindowPos(page, nullptr, 0, 0, client.right, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(before[i].right, rectOf(cases[i].id).right);
  });
}

TEST_F(StatePage, AnotherProfileFillsTheFieldsAndApplySendsWhatChanged) {
  Run([&](HWND sheet, HWND page) {
    const std::size_t before = ProfileRecords();
    HWND states = GetDlgItem(page, IDC_PRESENCE_STATE);
    SendMessageW(states, CB_SETCURSEL, 1, 0);  // ALPHA
    // CB_SETCURSEL does not notify the parent, so the message that a user's choice would cause is
    // sent by hand.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_PRESENCE_STATE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(states));
    EXPECT_EQ(u"", ui::Driver::Text(GetDlgItem(page, IDC_PROFILE_COMMENT)));
    // Picking another profile fills the fields from it; it must not write the shown values back to
    // either profile.
    EXPECT_EQ(before, ProfileRecords());  // nothing saved
    SetWindowTextW(GetDlgItem(page, IDC_PROFILE_PHONE), u"5551234");
    HWND diversion = GetDlgItem(page, IDC_PROFILE_DIVERSION);
    ASSERT_EQ(1, SendMessageW(diversion, CB_GETCOUNT, 0, 0));
    SendMessageW(diversion, CB_SETCURSEL, 0, 0);  // "Phone#: +49 30 1234"
    SendMessageW(sheet, PSM_APPLY, 0, 0);
  });
  const auto sent = SentProperties();
  auto has = [&](const std::string& part) {
    return std::any_of(sent.begin(), sent.end(), [&](const std::string& q) { return q.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("STATE_SEL=\"<state>ALPHA</state>\"")) << testing::PrintToString(sent);
  EXPECT_TRUE(has("5551234"));
  EXPECT_TRUE(has("+49 30 1234"));
  // The diversion goes out as the number itself and not as a reference to the field it came from.
  EXPECT_FALSE(has("ZVK:PHONE"));
}

}  // namespace
