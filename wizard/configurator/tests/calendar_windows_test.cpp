// The calendar profiles sheet driven as a user would over the recording directory: profiles and
// their rules, day profiles on the day bar, polling for other clients' writes, and the time range
// dialog with a scripted playback file pick.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "calendar_driving.h"
#include "configurator/resource.h"
#include "win32/locale.h"
#include "configurator/day_profiles.h"
#include "configurator_fakes.h"
#include "testing/root_fixture.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/mmsystem.h"
#include "win32/scoped_window_dc.h"

namespace configurator {
namespace {

// Answers the playback file pick with a fixed choice and records what it was given.
struct ScriptedPicker : PlaybackFilePicker {
  int Pick(IDynamicCollection* files, const CString& login, const CString& title, const CString& prompt, CWnd*,
           std::vector<CString>& chosen) override {
    sawFiles = files != nullptr;
    seen = {login, title, prompt};
    chosen = answer;
    return result;
  }
  std::vector<CString> answer;
  int result = IDOK;
  bool sawFiles = false;
  std::vector<CString> seen;
};

class CalendarWindows : public testing_support::RootTest {
 protected:
  static constexpr const char* kDomain = "SRV1/$SYSTEM";
  void SetUp() override {
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    app_.SetRegistryKey(u"Veldra Test");
    Put("#A", "NAME", "Early");
    Put("#A", "OTHERWISE", "OPEN");
    Put("#B", "NAME", "Late");
    Put("#B", "OTHERWISE", "CLOSED");
    Put("OFFICE", "NAME", "Office");
    Put("OFFICE", "MO", "#A");
    Put("SHOP", "NAME", "Shop");
    Put("SHOP", "SA", "#A");
    Put("SHOP", "SU", "#B");
    SetPlaybackFilePicker(&picker_);
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    ASSERT_EQ(objects->GetCalendarProfiles(&profiles), S_OK);
  }
  void TearDown() override {
    SetPlaybackFilePicker(LoopPlaybackFilePicker());
    profiles.Release();
    objects.Release();
    CoUninitialize();
    RootTest::TearDown();
  }
  void Put(const std::string& cv, const std::string& key, const std::string& value) {
    directory.entries[{kDomain, "TIMEPROFILE", cv, key}] = value;
  }
  std::string Stored(const std::string& cv, const std::string& key) {
    auto it = directory.entries.find({kDomain, "TIMEPROFILE", cv, key});
    return it == directory.entries.end() ? "<none>" : it->second;
  }
  std::vector<std::string> KeysOf(const std::string& cv) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : directory.entries)
      if (std::get<2>(k) == cv) keys.push_back(std::get<3>(k));
    return keys;
  }
  void RunSheet(const std::function<void(HWND, CalendarProfilesSheet&)>& act) {
    RunCalendarSheet(driver_, profiles, act);
  }
  static std::vector<std::u16string> Rows(CReportCtrl& r, int column = 0) { return ReportRows(r, column); }
  void ClickRow(CReportCtrl& list, int row) { ClickReportRow(driver_, list, row); }
  static int RowOf(CReportCtrl& list, const std::u16string& text) { return ReportRowOf(list, text); }
  static LPARAM RowData(CReportCtrl& list, int row) { return ReportRowData(list, row); }
  void ShowDayPage(HWND sheet) { ShowSheetPage(driver_, sheet, 1); }
  static POINT At(CTimeIntervalCtrl& tic, int minute) { return MinutePoint(tic, minute); }
  static bool Exclaimed() {
    const auto sounds = win32::TakePlayedSounds();
    return std::any_of(sounds.begin(), sounds.end(),
                       [](const win32::PlayedSound& s) { return s.sound == u"SystemExclamation"; });
  }

  CalendarTestApp app_;
  ui::Driver driver_;
  FakeLibrary library;
  FakeDirectory directory;
  UseFakes fakes{library, directory};
  ScriptedPicker picker_;
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> profiles;
};

TEST_F(CalendarWindows, ProfilesAreCreatedRenamedAndDeletedAndRulesRefuseADuplicateDay) {
  RunSheet([&](HWND sheet, CalendarProfilesSheet& s) {
    CalendarProfilesPage& page = s.ProfilesPage();
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(sheet, IDOK)), u"Close");
    EXPECT_EQ(Rows(page.Profiles()), (std::vector<std::u16string>{u"Office", u"Shop"}));
    // The first profile is selected and its rule shown with its day profile.
    EXPECT_EQ(Rows(page.Rules(), 1), (std::vector<std::u16string>{u"Early"}));
    ASSERT_TRUE(driver_.SavePng(sheet, testing_support::ScratchPath("calendar_profiles.png")));

    // New, then Escape at once: stored with the placeholder name.
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_PROFILE_NEW));
    driver_.Press(VK_ESCAPE);
    EXPECT_EQ(Stored("New Calendar Profile", "NAME"), "New Calendar Profile");
    EXPECT_EQ(Rows(page.Profiles()).back(), u"New Calendar Profile");

    // A second Monday rule for Office is refused with the message, the dialog stays; Cancel
    // then removes the rule the page created for it.
    ClickRow(page.Profiles(), RowOf(page.Profiles(), u"Office"));
    bool refused = false;
    driver_.ExpectDialog(IDD_CALENDAR_RULE, [&](HWND dialog) {
      EXPECT_EQ(ui::Driver::Text(dialog), u"Calendar Rule");
      driver_.Click(GetDlgItem(dialog, IDC_RULE_WEEKLY));
      SendDlgItemMessageW(dialog, IDC_RULE_WEEKDAY, CB_SETCURSEL, 0, 0);  // Monday
      SendDlgItemMessageW(dialog, IDC_RULE_DAY_PROFILE, CB_SETCURSEL, 1, 0);
      SendMessageW(dialog, WM_KICKIDLE, 0, 0);
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
      driver_.ExpectMessageBox(IDOK, u"A calendar rule for the selected day already exists.");
      driver_.Click(GetDlgItem(dialog, IDOK));
      refused = IsWindow(dialog) && IsWindowVisible(dialog);
      // Tuesday is free.
      SendDlgItemMessageW(dialog, IDC_RULE_WEEKDAY, CB_SETCURSEL, 1, 0);
      driver_.Click(GetDlgItem(dialog, IDOK));
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_RULE_NEW));
    EXPECT_TRUE(refused);
    EXPECT_EQ(Stored("OFFICE", "TU"), "#B");
    EXPECT_EQ(Stored("OFFICE", "MO"), "#A");
    EXPECT_EQ(Rows(page.Rules(), 1).size(), 2u);

    // Modify keeps the rule's own day: no duplicate of itself; a second "Any other day" is one.
    ClickRow(page.Rules(), 0);
    driver_.ExpectDialog(IDD_CALENDAR_RULE, [&](HWND dialog) {
      EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_RULE_WEEKLY), BST_CHECKED);
      EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_RULE_WEEKDAY, CB_GETCURSEL, 0, 0), 0);  // Monday
      driver_.Click(GetDlgItem(dialog, IDOK));
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_RULE_MODIFY));
    EXPECT_EQ(Stored("OFFICE", "MO"), "#A");
    Put("OFFICE", "OTHERWISE", "#B");
    page.Reload();  // the list comes back in the server's order
    ClickRow(page.Profiles(), RowOf(page.Profiles(), u"Office"));
    driver_.ExpectDialog(IDD_CALENDAR_RULE, [&](HWND dialog) {
      driver_.Click(GetDlgItem(dialog, IDC_RULE_OTHERWISE));
      SendDlgItemMessageW(dialog, IDC_RULE_DAY_PROFILE, CB_SETCURSEL, 0, 0);
      SendMessageW(dialog, WM_KICKIDLE, 0, 0);
      driver_.ExpectMessageBox(IDOK, u"A calendar rule for the selected day already exists.");
      driver_.Click(GetDlgItem(dialog, IDOK));
      driver_.Click(GetDlgItem(dialog, IDCANCEL));
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_RULE_NEW));
    EXPECT_EQ(Stored("OFFICE", "OTHERWISE"), "#B");
    directory.entries.erase({kDomain, "TIMEPROFILE", "OFFICE", "OTHERWISE"});
    page.Reload();
    ClickRow(page.Profiles(), RowOf(page.Profiles(), u"Office"));

    // A rule dialog cancelled after New leaves nothing behind.
    driver_.ExpectDialog(IDD_CALENDAR_RULE, [&](HWND dialog) { driver_.Click(GetDlgItem(dialog, IDCANCEL)); });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_RULE_NEW));
    EXPECT_EQ(KeysOf("OFFICE"), (std::vector<std::string>{"MO", "NAME", "TU"}));

    // Deleting asks first; No keeps the profile, Yes deletes it with its rules. Deleting the
    // last row selects the row before it.
    ClickRow(page.Profiles(), RowOf(page.Profiles(), u"New Calendar Profile"));
    driver_.ExpectMessageBox(IDNO, u"delete the selected calendar profile?");
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_PROFILE_DELETE));
    EXPECT_EQ(Stored("New Calendar Profile", "NAME"), "New Calendar Profile");
    driver_.ExpectMessageBox(IDYES, u"delete the selected calendar profile?");
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_PROFILE_DELETE));
    EXPECT_EQ(KeysOf("New Calendar Profile"), std::vector<std::string>{});
    ASSERT_EQ(Rows(page.Profiles()), (std::vector<std::u16string>{u"Office", u"Shop"}));
    ClickRow(page.Profiles(), 1);
    driver_.ExpectMessageBox(IDYES, u"delete the selected calendar profile?");
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_PROFILE_DELETE));
    EXPECT_EQ(KeysOf("SHOP"), std::vector<std::string>{});
    EXPECT_EQ(Rows(page.Profiles()), std::vector<std::u16string>{u"Office"});
    EXPECT_EQ(page.Profiles().GetItemState(0, RVIS_SELECTED), RVIS_SELECTED);
    EXPECT_EQ(Rows(page.Rules(), 0).size(), 2u);  // Office's rules shown again
  });
}

// The rule dialog's date from the picker and the lists: a weekday moves the picker's day onto
// it; a day of the month or a month and day that the picker's month or year lacks is kept.
TEST_F(CalendarWindows, TheRuleDialogBuildsItsDayFromThePickerAndTheLists) {
  const struct {
    const char* what;
    int radio, list, index;
    SYSTEMTIME picker;
    const char* key;
    int year, month, day;  // the rule's date after OK (0: not checked)
  } cases[] = {
      {"Tuesday from a Sunday", IDC_RULE_WEEKLY, IDC_RULE_WEEKDAY, 1, {2026, 12, 0, 27, 0, 0, 0, 0}, "TU", 2026, 12, 29},
      {"Tuesday from a Saturday", IDC_RULE_WEEKLY, IDC_RULE_WEEKDAY, 1, {2027, 1, 0, 2, 0, 0, 0, 0}, "TU", 2026, 12, 29},
      {"the 31st in November", IDC_RULE_MONTHLY, IDC_RULE_MONTH_DAY, 30, {2026, 11, 0, 10, 0, 0, 0, 0}, "D31", 0, 0, 0},
      {"29 February in 2026", IDC_RULE_YEARLY, IDC_RULE_YEAR_DAY, 28, {2026, 2, 0, 10, 0, 0, 0, 0}, "0229", 0, 0, 0},
  };
  RunSheet([&](HWND, CalendarProfilesSheet& s) {
    CalendarProfilesPage& page = s.ProfilesPage();
    ClickRow(page.Profiles(), RowOf(page.Profiles(), u"Shop"));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      driver_.ExpectDialog(IDD_CALENDAR_RULE, [&](HWND dialog) {
        SYSTEMTIME st = c.picker;
        SendDlgItemMessageW(dialog, IDC_RULE_PICKER, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
        driver_.Click(GetDlgItem(dialog, c.radio));
        SendDlgItemMessageW(dialog, c.list, CB_SETCURSEL, static_cast<WPARAM>(c.index), 0);
        if (c.radio == IDC_RULE_YEARLY) SendDlgItemMessageW(dialog, IDC_RULE_YEAR_MONTH, CB_SETCURSEL, 1, 0);
        SendDlgItemMessageW(dialog, IDC_RULE_DAY_PROFILE, CB_SETCURSEL, 1, 0);
        SendMessageW(dialog, WM_KICKIDLE, 0, 0);
        driver_.Click(GetDlgItem(dialog, IDOK));
      });
      driver_.Click(GetDlgItem(page.m_hWnd, IDC_RULE_NEW));
      EXPECT_EQ(Stored("SHOP", c.key), "#B");
      if (c.year) {
        CComPtr<ICalendarRule> rule;
        const int row = page.Rules().GetItemCount() - 1;
        reinterpret_cast<IUnknown*>(RowData(page.Rules(), row))->QueryInterface(IID_ICalendarRule,
                                                                                reinterpret_cast<void**>(&rule));
        ASSERT_TRUE(rule);
        DATE date = 0;
        rule->get_Date(&date);
        int y = 0, m = 0, d = 0, w = 0;
        ASSERT_TRUE(DayOfDate(date, y, m, d, w));
        EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({c.year, c.month, c.day}));
      }
      // The next case starts from a free Tuesday.
      directory.entries.erase({kDomain, "TIMEPROFILE", "SHOP", c.key});
      page.Reload();
      ClickRow(page.Profiles(), RowOf(page.Profiles(), u"Shop"));
    }
  });
}

TEST_F(CalendarWindows, TheDayBarWritesItsRangesAndClosingDeletesNone) {
  RunSheet([&](HWND sheet, CalendarProfilesSheet& s) {
    ShowDayPage(sheet);
    DayProfilesPage& page = s.DayPage();
    ASSERT_TRUE(page.m_hWnd);
    EXPECT_EQ(Rows(page.DayProfiles()), (std::vector<std::u16string>{u"Early", u"Late"}));
    CTimeIntervalCtrl& tic = page.Intervals();
    EXPECT_EQ(tic.Model().DefaultType(), CString(u"OPEN"));

    // An interval of an hour at 08:00 (the model's insert, as the mouse or Insert make it).
    TIC_INTERVAL* gap = tic.Model().Intervals().front();
    ASSERT_TRUE(tic.Model().Insert(gap, 480, 540, u"CLOSED", nullptr));
    EXPECT_EQ(Stored("#A", "0800-0859"), "CLOSED");
    // Dragged by the mouse an hour later, then made half an hour longer with Shift+Right.
    driver_.Drag(At(tic, 500), {ui::Driver::DragTo(At(tic, 560))});
    driver_.Pump();
    EXPECT_EQ(Stored("#A", "0800-0859"), "<none>");
    EXPECT_EQ(Stored("#A", "0900-0959"), "CLOSED");
    tic.SetFocus();
    driver_.Keys("Shift+Right");
    driver_.Pump();
    EXPECT_EQ(Stored("#A", "0900-1029"), "CLOSED");
    // Space gives it the next type in the control's order.
    driver_.Press(VK_SPACE);
    driver_.Pump();
    EXPECT_EQ(Stored("#A", "0900-1029"), "BREAK");
    // Actions... opens the control's menu; its Properties edit the selected range's actions.
    driver_.ExpectPopupMenu(kTicCommandProperties);
    driver_.ExpectDialog(IDD_TIME_RANGE, [&](HWND h) {
      driver_.Click(GetDlgItem(h, IDC_RANGE_FORWARD));
      SetDlgItemTextW(h, IDC_RANGE_TARGET, u"300");
      driver_.Click(GetDlgItem(h, IDOK));
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_DAY_ACTIONS));
    driver_.Pump();
    EXPECT_EQ(Stored("#A", "0900-1029"), "BREAK|FOR=300");

    const std::string png = testing_support::ScratchPath("calendar_day_profiles.png");
    ASSERT_TRUE(driver_.SavePng(sheet, png));
    // The break in light yellow between its ends, the default "OPEN" in light green around it.
    win32::ScopedGetDC dc(tic.m_hWnd);
    const int y = tic.IntervalRect().top + 1;
    for (const auto& [minute, colour] : std::vector<std::pair<int, COLORREF>>{
             {500, 0x80FF80}, {545, 0x80FFFF}, {620, 0x80FFFF}, {700, 0x80FF80}})
      EXPECT_EQ(::GetPixel(dc.get(), tic.Model().MinuteToX(minute), y), colour) << minute;
  });
  // Closing the sheet deleted no range.
  EXPECT_NE(Stored("#A", "0900-1029"), "<none>");
  EXPECT_EQ(Stored("#A", "OTHERWISE"), "OPEN");
}

TEST_F(CalendarWindows, DeletingAUsedDayProfileAsksAndRemovesItsRulesAfterIt) {
  RunSheet([&](HWND sheet, CalendarProfilesSheet& s) {
    ShowDayPage(sheet);
    DayProfilesPage& page = s.DayPage();
    // Early, selected from the start: Office's Monday and Shop's Saturday use it.
    directory.calls.clear();
    driver_.ExpectMessageBox(IDYES, u"is used in at least one calendar profile");
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_DAY_DELETE));
    EXPECT_EQ(KeysOf("#A"), std::vector<std::string>{});
    EXPECT_EQ(Stored("OFFICE", "MO"), "<none>");
    EXPECT_EQ(Stored("SHOP", "SA"), "<none>");
    EXPECT_EQ(Stored("SHOP", "SU"), "#B");
    // The day profile went first, then the rules.
    auto at = [&](const std::string& what) {
      const auto it = std::find_if(directory.calls.begin(), directory.calls.end(),
                                   [&](const std::string& c) { return c.find(what) != std::string::npos; });
      return it - directory.calls.begin();
    };
    EXPECT_LT(at("TIMEPROFILE #A NAME"), at("TIMEPROFILE OFFICE MO"));
    EXPECT_LT(at("TIMEPROFILE #A NAME"), at("TIMEPROFILE SHOP SA"));
    EXPECT_EQ(Rows(page.DayProfiles()), (std::vector<std::u16string>{u"Late"}));
    // An unused one asks the plain question; No keeps it.
    driver_.ExpectMessageBox(IDNO, u"Are you sure you want to delete the selected day profile?");
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_DAY_DELETE));
    EXPECT_EQ(Stored("#B", "NAME"), "Late");
  });
}

TEST_F(CalendarWindows, AFailedDeleteOfADayProfileIsReportedAndRemovesNothing) {
  directory.deleteResult = false;
  RunSheet([&](HWND sheet, CalendarProfilesSheet& s) {
    ShowDayPage(sheet);
    DayProfilesPage& page = s.DayPage();
    driver_.ExpectMessageBox(IDYES, u"is used in at least one calendar profile");
    driver_.ExpectMessageBox(IDOK, u"The server refused the change");
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_DAY_DELETE));
    EXPECT_EQ(Stored("OFFICE", "MO"), "#A");
    EXPECT_EQ(Stored("SHOP", "SA"), "#A");
    EXPECT_EQ(Rows(page.DayProfiles()).size(), 2u);
  });
}

TEST_F(CalendarWindows, AnotherClientsWriteIsPickedUpWithinFiveSecondsAndOwnWritesAreNot) {
  RunSheet([&](HWND sheet, CalendarProfilesSheet& s) {
    CalendarProfilesPage& page = s.ProfilesPage();
    // An own change: the poll sees nothing new, so the list is not rebuilt.
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_PROFILE_NEW));
    driver_.Type(u"Depot");
    driver_.Press(VK_RETURN);
    ASSERT_EQ(Stored("Depot", "NAME"), "Depot");
    const LPARAM before = RowData(page.Profiles(), 0);
    driver_.Advance(5000);
    EXPECT_EQ(RowData(page.Profiles(), 0), before);  // the same objects: no reload
    // Another client adds a profile: shown after the next poll.
    Put("HALL", "NAME", "Hall");
    driver_.Advance(5000);
    EXPECT_GE(RowOf(page.Profiles(), u"Hall"), 0);
    EXPECT_NE(RowData(page.Profiles(), 0), before);
    // The day profile page polls its own list the same way.
    ShowDayPage(sheet);
    DayProfilesPage& days = s.DayPage();
    const LPARAM firstDay = RowData(days.DayProfiles(), 0);
    driver_.Advance(5000);
    EXPECT_EQ(RowData(days.DayProfiles(), 0), firstDay);
    Put("#C", "NAME", "Night");
    Put("#C", "OTHERWISE", "CLOSED");
    driver_.Advance(5000);
    EXPECT_EQ(Rows(days.DayProfiles()), (std::vector<std::u16string>{u"Early", u"Late", u"Night"}));
  });
}

// Without a picker of its own the dialog offers the playback file selection dialog, titled with
// the dialog's list title and prompt; cancelling it changes nothing.
TEST_F(CalendarWindows, SelectOpensThePlaybackFileSelectionDialog) {
  Put("#A", "0800-0859", "OPEN");
  CComPtr<IDynamicCollection> days;
  ASSERT_EQ(objects->GetDayProfiles(&days.p), S_OK);
  CComVariant item;
  ASSERT_EQ(days->Item(CComVariant(1L), &item), S_OK);
  CComPtr<IDayProfile> day;
  ASSERT_EQ(item.punkVal->QueryInterface(IID_IDayProfile, reinterpret_cast<void**>(&day)), S_OK);
  CComPtr<IDynamicCollection> ranges;
  ASSERT_EQ(day->get_TimeRanges(&ranges.p), S_OK);
  CComVariant first;
  ASSERT_EQ(ranges->Item(CComVariant(1L), &first), S_OK);
  CComPtr<ITimeRange> range;
  ASSERT_EQ(first.punkVal->QueryInterface(IID_ITimeRange, reinterpret_cast<void**>(&range)), S_OK);

  SetPlaybackFilePicker(LoopPlaybackFilePicker());
  TimeRangePropertiesDialog dialog(range, objects, nullptr);
  dialog.SetLoginProfile(u"Office");
  bool offered = false;
  driver_.ExpectDialog(IDD_TIME_RANGE, [&](HWND h) {
    driver_.Click(GetDlgItem(h, IDC_RANGE_PLAY));
    driver_.ExpectDialog(IDD_LOOP_FILES, [&](HWND files) {
      offered = true;
      driver_.Click(GetDlgItem(files, IDCANCEL));
    });
    driver_.Click(GetDlgItem(h, IDC_RANGE_SELECT));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDC_RANGE_PLAYBACK)), u"");
    driver_.Click(GetDlgItem(h, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(offered);
}

TEST_F(CalendarWindows, TheTimeRangeDialogWritesWhatIsValidAndTakesTheFirstPickedFile) {
  Put("#A", "0800-0859", "OPEN|ROU=LINEAR");
  CComPtr<IDynamicCollection> days;
  ASSERT_EQ(objects->GetDayProfiles(&days.p), S_OK);
  CComVariant item;
  ASSERT_EQ(days->Item(CComVariant(1L), &item), S_OK);
  CComPtr<IDayProfile> day;
  ASSERT_EQ(item.punkVal->QueryInterface(IID_IDayProfile, reinterpret_cast<void**>(&day)), S_OK);
  CComPtr<IDynamicCollection> ranges;
  ASSERT_EQ(day->get_TimeRanges(&ranges.p), S_OK);
  CComPtr<ITimeRange> range;
  long count = 0;
  ranges->get_Count(&count);
  for (long i = 1; i <= count && !range; ++i) {
    CComVariant r;
    ranges->Item(CComVariant(i), &r);
    CComPtr<ITimeRange> candidate;
    r.punkVal->QueryInterface(IID_ITimeRange, reinterpret_cast<void**>(&candidate));
    CComBSTR id;
    candidate->get_Id(&id);
    if (CString(id.m_str) != u"OTHERWISE") range = candidate;
  }
  ASSERT_TRUE(range);

  picker_.answer = {u"first.wav", u"second.wav"};
  TimeRangePropertiesDialog dialog(range, objects, nullptr);
  dialog.SetLoginProfile(u"Office");
  driver_.ExpectDialog(IDD_TIME_RANGE, [&](HWND h) {
    EXPECT_EQ(ui::Driver::Text(h), u"Time Range Properties");
    // Routing mode 3 opens with "Linear" chosen; no playback, no forward.
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_RANGE_ROUTING), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageW(h, IDC_RANGE_MODES, CB_GETCURSEL, 0, 0), 2);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_RANGE_PLAYBACK)));
    // Play checked with no file: OK is off, and pressed anyway it only sounds.
    driver_.Click(GetDlgItem(h, IDC_RANGE_PLAY));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDOK)));
    Exclaimed();
    SendMessageW(h, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(Exclaimed());
    EXPECT_TRUE(IsWindow(h));
    // Two files picked: the first is taken, with the sound.
    driver_.Click(GetDlgItem(h, IDC_RANGE_SELECT));
    EXPECT_TRUE(Exclaimed());
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDC_RANGE_PLAYBACK)), u"first.wav");
    // A forward target, and routing "Cycle" (index 1: mode 2).
    driver_.Click(GetDlgItem(h, IDC_RANGE_FORWARD));
    SendDlgItemMessageW(h, IDC_RANGE_MODES, CB_SETCURSEL, 1, 0);
    // A target with the value's separator in it is refused: the message, and the dialog stays.
    SetDlgItemTextW(h, IDC_RANGE_TARGET, u"200,ROU=x");
    driver_.ExpectMessageBox(IDOK, u"The server refused the change");
    driver_.Click(GetDlgItem(h, IDOK));
    EXPECT_TRUE(IsWindow(h));
    SetDlgItemTextW(h, IDC_RANGE_TARGET, u"200");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDOK)));
    driver_.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(picker_.sawFiles);
  EXPECT_EQ(picker_.seen, (std::vector<CString>{u"Office", u"List", u"Select a playback file."}));
  const std::string stored = Stored("#A", "0800-0859");
  EXPECT_NE(stored.find("PLA=first.wav"), std::string::npos) << stored;
  EXPECT_NE(stored.find("FOR=200"), std::string::npos) << stored;
  EXPECT_NE(stored.find("ROU=CYCLE"), std::string::npos) << stored;
}

}  // namespace
}  // namespace configurator

namespace configurator {
namespace {

// Every language of the module has the sheet's texts, and giving a string block a language
// leaves none of the block's older texts empty there.
TEST(CalendarTexts, EveryLanguageHasEveryTextOfTheBlocksItUses) {
  const UINT ids[] = {IDS_CAL_ACTIONS, IDS_CAL_CLOSED, IDS_DELETE, IDS_NAME, IDS_MODIFY, IDS_RENAME, IDS_CAL_NEW,
                      IDS_CAL_DUPLICATE_RULE, IDS_CAL_DELETE_USED_DAY_PROFILE, IDS_ACD_AGENTS, IDS_USERS, 17503, 17507,
                      17511, IDS_CAL_SAVE_FAILED};
  for (const LANGID language : {0x0409, 0x0407, 0x040C, 0x0410, 0x0413, 0x0816, 0x0C0A}) {
    SetThreadUILanguage(language);
    for (const UINT id : ids) {
      CString text;
      EXPECT_TRUE(text.LoadString(id) && !text.IsEmpty()) << std::hex << language << " " << std::dec << id;
    }
  }
  SetThreadUILanguage(0);
  CString german;
  SetThreadUILanguage(0x0407);
  german.LoadString(IDS_CAL_CLOSED);
  SetThreadUILanguage(0);
  EXPECT_EQ(german, CString(u"Geschlossen"));
}

}  // namespace
}  // namespace configurator
