/*
 * Drives a month calendar control with window messages, clicks and keys, then checks its
 * selection, its answers and the notifications it sends. The fixture pins the time zone, clock,
 * font and first weekday before a test body runs, so each grid cell stands for a known date. A
 * test aims with Cell, acts, and reads the result back with Sel or from the recorded events. Those
 * events build up during a test, so they are cleared before a step whose notifications are
 * counted. The last test runs a table of single behaviours, each on a calendar of its own.
 */
#include "win32/monthcal.h"

#include "control_host.h"
#include "win32/timezone.h"
#include "win32/wallclock.h"

namespace {

using ctltest::Events;
using ctltest::HostTest;
using ctltest::NotifyAnswer;

// Nothing is checked here: Day(2024, 2, 30) gives an impossible date, which the refusal tests rely
// on. The weekday and the time stay zero.
SYSTEMTIME Day(int y, int m, int d) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  return st;
}

// Only the date counts. Day leaves the weekday and time at zero, while an answer from the control
// may have them filled in.
bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// Today is Wednesday 14 February 2024 (noon UTC, the process zone UTC). With the fixed font a
// cell is 24 x 20; the grid starts at (4, 44) and February's first row begins Monday 29 January.
class MonthCalTest : public HostTest {
 protected:
  // The zone and the clock must be in place before the calendar is created, because it starts with
  // today selected. The font and the Monday start then fix the geometry that Cell assumes, and the
  // final clear drops whatever these steps reported.
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(win32::SetProcessTimeZone("UTC"));
    clock_ = std::make_unique<win32::FixedWallClock>(1707912000);
    cal_ = Child(MONTHCAL_CLASSW, 0, {0, 0, 200, 200}, 600);
    UseFixedFont(cal_);
    SendMessageW(cal_, MCM_SETFIRSTDAYOFWEEK, 0, 0);
    Events().clear();
  }
  void TearDown() override {
    DestroyWindow(cal_);
    clock_.reset();
    win32::SetProcessTimeZone("");
    HostTest::TearDown();
  }
  // The centre of a cell, counted from zero. Cell(3, 1) is (40, 114), which is 3 * 7 + 1 = 22 days
  // after 29 January: 20 February.
  static POINT Cell(int row, int col) { return {4 + col * 24 + 12, 44 + row * 20 + 10}; }
  // A query that is refused leaves the year at zero, which matches no date the tests expect.
  SYSTEMTIME Sel() const {
    SYSTEMTIME st{};
    SendMessageW(cal_, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&st));
    return st;
  }
  std::unique_ptr<win32::FixedWallClock> clock_;
  HWND cal_ = nullptr;
};

TEST_F(MonthCalTest, TodayComesFromTheWallClock) {
  SYSTEMTIME t{};
  ASSERT_TRUE(SendMessageW(cal_, MCM_GETTODAY, 0, reinterpret_cast<LPARAM>(&t)));
  EXPECT_TRUE(SameDay(t, Day(2024, 2, 14)));
  EXPECT_TRUE(SameDay(Sel(), Day(2024, 2, 14)));
  SYSTEMTIME other = Day(2030, 6, 1);
  SendMessageW(cal_, MCM_SETTODAY, 0, reinterpret_cast<LPARAM>(&other));
  SendMessageW(cal_, MCM_GETTODAY, 0, reinterpret_cast<LPARAM>(&t));
  EXPECT_TRUE(SameDay(t, other));
  // A null date drops the one set above, and today follows the fixed clock again.
  SendMessageW(cal_, MCM_SETTODAY, 0, 0);
  SendMessageW(cal_, MCM_GETTODAY, 0, reinterpret_cast<LPARAM>(&t));
  EXPECT_TRUE(SameDay(t, Day(2024, 2, 14)));
}

TEST_F(MonthCalTest, MouseAndKeysChangeTheSelection) {
  // Cast to int because the expected codes are kept in vectors of int.
  const int change = static_cast<int>(MCN_SELCHANGE), select = static_cast<int>(MCN_SELECT);
  // One action from 14 February: the date selected afterwards, the exact notifications in order,
  // and the month then on view. The buttons and keys change the selection without MCN_SELECT,
  // while a click on the day already selected gives MCN_SELECT alone.
  struct Case {
    const char* what;
    std::function<void()> act;
    SYSTEMTIME sel;
    std::vector<int> codes;
    int shownMonth;
  } cases[] = {
      {"a day", [] { Click(Cell(3, 1)); }, Day(2024, 2, 20), {change, select}, 2},
      {"a day of the month before", [] { Click(Cell(0, 1)); }, Day(2024, 1, 30), {change, select}, 1},
      {"the next button", [] { Click({176 - 4 - 12, 12}); }, Day(2024, 3, 14), {change}, 3},
      {"the previous button", [] { Click({4 + 12, 12}); }, Day(2024, 1, 14), {change}, 1},
      {"the selected day again", [] { Click(Cell(2, 2)); }, Day(2024, 2, 14), {select}, 2},
      {"right", [] { Key(VK_RIGHT); }, Day(2024, 2, 15), {change}, 2},
      {"down a week", [] { Key(VK_DOWN); }, Day(2024, 2, 21), {change}, 2},
      {"page down", [] { Key(VK_NEXT); }, Day(2024, 3, 14), {change}, 3},
      {"end", [] { Key(VK_END); }, Day(2024, 2, 29), {change}, 2},
  };
  // Each case goes back to 14 February first, so the rows do not depend on their order. The focus
  // is set for the key rows, and the events are cleared last so that only the action's own are
  // compared.
  for (const Case& c : cases) {
    SYSTEMTIME start = Day(2024, 2, 14);
    SendMessageW(cal_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&start));
    SetFocus(cal_);
    Events().clear();
    c.act();
    EXPECT_TRUE(SameDay(Sel(), c.sel)) << c.what << ": " << Sel().wMonth << "/" << Sel().wDay;
    EXPECT_EQ(Codes(), c.codes) << c.what;
    SYSTEMTIME shown[2];
    EXPECT_EQ(SendMessageW(cal_, MCM_GETMONTHRANGE, GMR_VISIBLE, reinterpret_cast<LPARAM>(shown)), 1);
    EXPECT_EQ(shown[0].wMonth, c.shownMonth) << c.what;
  }
}

TEST_F(MonthCalTest, TheNotificationCarriesTheSelection) {
  NMSELCHANGE seen{};
  NotifyAnswer() = [&](NMHDR* n) -> LRESULT {
    // The structure is copied out during the call, since the pointer is only good while the
    // notification is being handled.
    if (n->code == MCN_SELECT) seen = *reinterpret_cast<NMSELCHANGE*>(n);
    return 0;
  };
  // Row 4, column 4 is 32 days after 29 January.
  Click(Cell(4, 4));  // Friday 1 March
  EXPECT_TRUE(SameDay(seen.stSelStart, Day(2024, 3, 1)));
  EXPECT_TRUE(SameDay(seen.stSelEnd, Day(2024, 3, 1)));
}

TEST_F(MonthCalTest, RangeLimitsSelection) {
  SYSTEMTIME limits[2] = {Day(2024, 2, 10), Day(2024, 2, 20)};
  EXPECT_TRUE(SendMessageW(cal_, MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(limits)));
  SYSTEMTIME outside = Day(2024, 2, 25);
  EXPECT_FALSE(SendMessageW(cal_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&outside)));
  Click(Cell(4, 0));  // 26 February
  EXPECT_TRUE(SameDay(Sel(), Day(2024, 2, 14)));
  // Neither the refused message nor the click outside the range may notify.
  EXPECT_TRUE(Events().empty());
  // A month on from 14 February would be 14 March, so the key stops at the upper limit instead of
  // being ignored.
  Key(VK_NEXT);
  EXPECT_TRUE(SameDay(Sel(), Day(2024, 2, 20))) << "clamped to the range";
  SYSTEMTIME got[2];
  EXPECT_EQ(SendMessageW(cal_, MCM_GETRANGE, 0, reinterpret_cast<LPARAM>(got)), GDTR_MIN | GDTR_MAX);
  EXPECT_TRUE(SameDay(got[1], Day(2024, 2, 20)));
  // With GDTR_MIN alone only the first entry counts, and 30 February does not exist.
  SYSTEMTIME bad[2] = {Day(2024, 2, 30), Day(2024, 3, 1)};
  EXPECT_FALSE(SendMessageW(cal_, MCM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(bad)));
}

TEST_F(MonthCalTest, HitTestingAndSizes) {
  RECT need{};
  ASSERT_TRUE(SendMessageW(cal_, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need)));
  // Seven columns of 24 make 168, plus a margin of 4 on each side.
  EXPECT_EQ(need.right, 176);
  EXPECT_EQ(need.bottom, 190);
  // A zero year in day means that the spot has no date to compare. The six rows end at y = 164, so
  // (20, 176) lies below the grid, and (190, 195) is inside the 200 x 200 window but beyond the
  // 176 x 190 the calendar needs.
  struct Hit {
    POINT pt;
    UINT hit;
    SYSTEMTIME day;
  } hits[] = {
      {Cell(2, 2), MCHT_CALENDARDATE, Day(2024, 2, 14)},
      {Cell(0, 0), MCHT_CALENDARDATEPREV, Day(2024, 1, 29)},
      {Cell(5, 6), MCHT_CALENDARDATENEXT, Day(2024, 3, 10)},
      {{16, 12}, MCHT_TITLEBTNPREV, {}},
      {{160, 12}, MCHT_TITLEBTNNEXT, {}},
      {{20, 30}, MCHT_CALENDARDAY, {}},
      {{20, 176}, MCHT_TODAYLINK, {}},
      {{190, 195}, MCHT_NOWHERE, {}},
  };
  for (const Hit& h : hits) {
    MCHITTESTINFO info{};
    info.cbSize = sizeof info;
    info.pt = h.pt;
    EXPECT_EQ(static_cast<UINT>(SendMessageW(cal_, MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))), h.hit)
        << h.pt.x << "," << h.pt.y;
    if (h.day.wYear) { EXPECT_TRUE(SameDay(info.st, h.day)) << h.pt.x << "," << h.pt.y; }
  }
  SYSTEMTIME range[2];
  // GMR_DAYSTATE counts the partly shown months too: January, February and March, over the 42
  // cells from 29 January to 10 March.
  EXPECT_EQ(SendMessageW(cal_, MCM_GETMONTHRANGE, GMR_DAYSTATE, reinterpret_cast<LPARAM>(range)), 3);
  EXPECT_TRUE(SameDay(range[0], Day(2024, 1, 29)));
  EXPECT_TRUE(SameDay(range[1], Day(2024, 3, 10)));
}

TEST_F(MonthCalTest, MultipleSelection) {
  HWND multi = Child(MONTHCAL_CLASSW, MCS_MULTISELECT, {0, 200, 200, 400}, 601);
  // Both ends count, so this is five days, within the limit of seven; 1 to 16 February below is
  // sixteen.
  SYSTEMTIME span[2] = {Day(2024, 2, 12), Day(2024, 2, 16)};
  EXPECT_TRUE(SendMessageW(multi, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(span)));
  SYSTEMTIME got[2];
  ASSERT_TRUE(SendMessageW(multi, MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(got)));
  EXPECT_TRUE(SameDay(got[1], Day(2024, 2, 16)));
  SYSTEMTIME tooLong[2] = {Day(2024, 2, 1), Day(2024, 2, 16)};
  EXPECT_FALSE(SendMessageW(multi, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(tooLong))) << "more than 7 days";
  SYSTEMTIME one{};
  EXPECT_FALSE(SendMessageW(multi, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&one)));
}

// The documented month calendar behaviour, one row each (a fresh calendar on today, 14 February
// 2024, weeks starting on Monday).
TEST_F(MonthCalTest, DocumentedBehaviour) {
  using ctltest::Send;
  // The row calendars are created over the same rectangle, so this one must not be in the way of
  // their clicks.
  ShowWindow(cal_, SW_HIDE);
  static const SYSTEMTIME kMar3 = Day(2024, 3, 3), kFeb30 = Day(2024, 2, 30);
  static const SYSTEMTIME kWeek[2] = {Day(2024, 2, 5), Day(2024, 2, 9)};
  static const SYSTEMTIME kRange[2] = {Day(2024, 2, 1), Day(2024, 2, 29)};
  // Scratch space shared by the rows. It has two entries because the range messages write a pair
  // of dates.
  SYSTEMTIME out[2]{};
  // Packs the date into one number that fits a row's answer: 14 February 2024 becomes 20240214. A
  // refused query gives -1.
  auto selected = [](HWND c) {
    SYSTEMTIME st{};
    if (!SendMessageW(c, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&st))) return LRESULT{-1};
    return LRESULT{st.wYear * 10000 + st.wMonth * 100 + st.wDay};
  };
  // The window argument is ignored: the click goes to a point, which is right only for a calendar
  // at the host's origin.
  auto click = [](int row, int col) { return [=](HWND) { Click(Cell(row, col)); return LRESULT{0}; }; };
  // A row reads: description, window style, preparation, action, expected answer, follow-up
  // messages with their answers, expected notifications.
  const ctltest::Behaviour rows[] = {
      {"the selection starts on today", 0, {}, selected, 20240214, {}, {}},
      {"MCM_SETCURSEL answers nonzero and moves the selection", 0, {},
       Send(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&kMar3)), TRUE, {}, {}},
      {"MCM_SETCURSEL of a day that does not exist answers zero", 0, {},
       Send(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&kFeb30)), FALSE, {}, {}},
      {"MCM_SETCURSEL outside the range set answers zero", 0, Send(MCM_SETRANGE, GDTR_MIN | GDTR_MAX,
                                                                   reinterpret_cast<LPARAM>(kRange)),
       Send(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&kMar3)), FALSE, {}, {}},
      {"MCM_GETCURSEL of a MCS_MULTISELECT calendar answers zero", MCS_MULTISELECT, {},
       Send(MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(out)), FALSE, {}, {}},
      {"MCM_SETSELRANGE of a single-selection calendar answers zero", 0, {},
       Send(MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(kWeek)), FALSE, {}, {}},
      {"MCM_SETSELRANGE of a MCS_MULTISELECT calendar answers nonzero", MCS_MULTISELECT, {},
       Send(MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(kWeek)), TRUE,
       {{MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(out), TRUE}}, {}},
      {"the largest selection is seven days at first", MCS_MULTISELECT, {}, Send(MCM_GETMAXSELCOUNT), 7, {}, {}},
      {"MCM_SETMAXSELCOUNT answers nonzero", MCS_MULTISELECT, {}, Send(MCM_SETMAXSELCOUNT, 3), TRUE,
       {{MCM_GETMAXSELCOUNT, 0, 0, 3}}, {}},
      {"MCM_GETRANGE with no limits answers 0", 0, {}, Send(MCM_GETRANGE, 0, reinterpret_cast<LPARAM>(out)), 0, {}, {}},
      {"MCM_SETRANGE answers nonzero; MCM_GETRANGE answers the limits set", 0, {},
       Send(MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(kRange)), TRUE,
       {{MCM_GETRANGE, 0, reinterpret_cast<LPARAM>(out), GDTR_MIN | GDTR_MAX}}, {}},
      {"MCM_GETTODAY answers nonzero", 0, {}, Send(MCM_GETTODAY, 0, reinterpret_cast<LPARAM>(out)), TRUE, {}, {}},
      {"MCM_SETFIRSTDAYOFWEEK answers the old day, with the high word set once it is not the locale's", 0, {},
       Send(MCM_SETFIRSTDAYOFWEEK, 0, 6), MAKELONG(0, TRUE), {{MCM_GETFIRSTDAYOFWEEK, 0, 0, MAKELONG(6, TRUE)}}, {}},
      {"a click on a day: MCN_SELCHANGE, then MCN_SELECT", 0, {}, click(3, 1), 0, {}, {MCN_SELCHANGE, MCN_SELECT}},
      {"a click on the selected day: MCN_SELECT only", 0, {}, click(2, 2), 0, {}, {MCN_SELECT}},
  };
  // Font and first weekday are set again for each new calendar, since the click rows aim with
  // Cell. The Monday set here is also the old day 0 that the MCM_SETFIRSTDAYOFWEEK row expects.
  CheckTable(rows, [&](DWORD style) {
    HWND c = Child(MONTHCAL_CLASSW, style, {0, 0, 200, 200}, 601);
    UseFixedFont(c);
    SendMessageW(c, MCM_SETFIRSTDAYOFWEEK, 0, 0);
    return c;
  });
}

}  // namespace
