/*
 * Tests the date and time picker by sending it messages, injecting keys and clicks, and reading
 * back its value. Each test makes a picker with a known picture, value and focus, acts on it, and
 * compares both the value and the change notifications. Those notifications reach the host window,
 * which logs their codes and then calls the hook that copies the full structures into the fixture.
 * The hook captures the fixture, so it is dropped when a test is done with it. The last test runs
 * a table of rows and compares the host's log instead.
 */
#include "win32/datetime.h"

#include "control_host.h"
#include "win32/timezone.h"
#include "win32/wallclock.h"

namespace {

using ctltest::Events;
using ctltest::HostTest;
using ctltest::NotifyAnswer;

// Does not check the date, so the tests can also build impossible ones such as 30 February to see
// them refused. Seconds, milliseconds and the day of the week stay zero.
SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  return st;
}

class DateTimeTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The fixed clock lasts from here until TearDown, which releases it before the host is
    // destroyed.
    clock_ = std::make_unique<win32::FixedWallClock>(1707912000);
  }
  void TearDown() override {
    clock_.reset();
    HostTest::TearDown();
  }
  // The value has to be one the picker accepts, since a refused one fails the test here. Focus is
  // set because the injected keys name no window. The host lies at the screen origin, so the
  // picker's rectangle of 10 to 210 by 10 to 34 is also its place on the screen.
  HWND Make(DWORD style, const char16_t* picture, SYSTEMTIME value) {
    HWND p = Child(DATETIMEPICK_CLASSW, style, {10, 10, 210, 34}, 700);
    UseFixedFont(p);
    if (picture) SendMessageW(p, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(picture));
    EXPECT_TRUE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value)));
    SetFocus(p);
    // Cleared and hooked up only after the set-up messages, so that seen_ holds just what the test
    // itself causes.
    seen_.clear();
    NotifyAnswer() = [this](NMHDR* n) -> LRESULT {
      // Copied whole, because the structure belongs to the sender and is only good while the
      // message is handled.
      if (n->code == DTN_DATETIMECHANGE) seen_.push_back(*reinterpret_cast<NMDATETIMECHANGE*>(n));
      return 0;
    };
    return p;
  }
  // The message's own answer goes to kind, and tells a picker with a date (GDT_VALID) from an
  // empty one (GDT_NONE). The returned structure starts zeroed, so it means a date only in the
  // first case.
  static SYSTEMTIME Get(HWND p, LRESULT* kind = nullptr) {
    SYSTEMTIME st{};
    const LRESULT r = SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
    if (kind) *kind = r;
    return st;
  }
  static void Type(const char* digits) {
    // The virtual key codes of the digits run on from 0x30, so '7' becomes 0x37. Other characters
    // must not be passed.
    for (const char* c = digits; *c; ++c) Key(0x30 + (*c - '0'));
  }
  std::unique_ptr<win32::FixedWallClock> clock_;
  std::vector<NMDATETIMECHANGE> seen_;
};

// The fields follow the picture, so with "dd.MM.yyyy" the day has the focus first, one Right
// reaches the month and two the year. Digits count one by one: "123" makes day 1, then 12, then
// starts over with 3, which gives three changes. Going from 31 March to February 2024 pulls the
// day back to 29.
TEST_F(DateTimeTest, KeysEditTheFieldsOfTheDatePicture) {
  struct Case {
    const char* what;
    SYSTEMTIME start;
    std::function<void()> act;
    SYSTEMTIME want;
    std::size_t changes;
  } cases[] = {
      {"up on the day", At(2024, 2, 14), [] { Key(VK_UP); }, At(2024, 2, 15), 1},
      {"the day wraps in its month", At(2024, 2, 29), [] { Key(VK_UP); }, At(2024, 2, 1), 1},
      {"down on the month", At(2024, 3, 14), [] { Key(VK_RIGHT); Key(VK_DOWN); }, At(2024, 2, 14), 1},
      {"month change keeps the day valid", At(2024, 3, 31), [] { Key(VK_RIGHT); Key(VK_DOWN); }, At(2024, 2, 29), 1},
      {"two digits make a day", At(2024, 3, 14), [] { Type("29"); }, At(2024, 3, 29), 2},
      {"a third digit starts over", At(2024, 3, 14), [] { Type("123"); }, At(2024, 3, 3), 3},
      {"the year takes four digits", At(2024, 3, 14), [] { Key(VK_RIGHT); Key(VK_RIGHT); Type("2025"); },
       At(2025, 3, 14), 3},
      {"no field past the last", At(2024, 3, 14), [] { Key(VK_RIGHT); Key(VK_RIGHT); Key(VK_RIGHT); Key(VK_UP); },
       At(2025, 3, 14), 1},
      {"letters do nothing", At(2024, 3, 14), [] { Key('A'); }, At(2024, 3, 14), 0},
  };
  for (const Case& c : cases) {
    HWND p = Make(0, u"dd.MM.yyyy", c.start);
    c.act();
    const SYSTEMTIME got = Get(p);
    EXPECT_EQ(got.wYear, c.want.wYear) << c.what;
    EXPECT_EQ(got.wMonth, c.want.wMonth) << c.what;
    EXPECT_EQ(got.wDay, c.want.wDay) << c.what;
    EXPECT_EQ(seen_.size(), c.changes) << c.what;
    // The last notification has to agree with what the picker answers when asked.
    if (!seen_.empty()) {
      EXPECT_EQ(seen_.back().dwFlags, static_cast<DWORD>(GDT_VALID));
      EXPECT_EQ(seen_.back().st.wDay, got.wDay) << c.what;
    }
    NotifyAnswer() = nullptr;
    DestroyWindow(p);
  }
}

// Stepping a field wraps inside that field: 23 goes to 0 and the day stays 14.
TEST_F(DateTimeTest, TimePictureAndArrows) {
  HWND p = Make(DTS_TIMEFORMAT, u"HH:mm", At(2024, 2, 14, 23, 59));
  Key(VK_UP);
  EXPECT_EQ(Get(p).wHour, 0) << "the hour wraps";
  EXPECT_EQ(Get(p).wDay, 14) << "without carrying into the day";
  Key(VK_RIGHT);
  Type("07");
  EXPECT_EQ(Get(p).wMinute, 7);
  // The up-down arrows at the right step the focused field.
  RECT r;
  GetWindowRect(p, &r);
  Click({r.right - 4, r.top + 3});
  EXPECT_EQ(Get(p).wMinute, 8);
  Click({r.right - 4, r.bottom - 3});
  Click({r.right - 4, r.bottom - 3});
  EXPECT_EQ(Get(p).wMinute, 6);
  // One for the Up key, two for the digits and three for the clicks, which took the minute from 7
  // to 8 and back down to 6.
  EXPECT_EQ(seen_.size(), 6u);
  NotifyAnswer() = nullptr;
}

TEST_F(DateTimeTest, RangeAndInvalidValues) {
  HWND p = Make(0, u"dd.MM.yyyy", At(2024, 2, 14));
  SYSTEMTIME limits[2] = {At(2024, 2, 10), At(2024, 2, 20, 23, 59)};
  EXPECT_TRUE(SendMessageW(p, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(limits)));
  // Ten steps down from the 14th would pass the 10th if the lower limit did not stop them.
  for (int i = 0; i < 10; ++i) Key(VK_DOWN);
  EXPECT_EQ(Get(p).wDay, 10);
  SYSTEMTIME got[2];
  EXPECT_EQ(SendMessageW(p, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(got)), GDTR_MIN | GDTR_MAX);
  // A real date outside the range is accepted and moved into it, while a date that does not exist
  // is refused.
  SYSTEMTIME later = At(2024, 5, 1);
  EXPECT_TRUE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&later)));
  EXPECT_EQ(Get(p).wMonth, 2) << "clamped to the range";
  SYSTEMTIME bad = At(2024, 2, 30);
  EXPECT_FALSE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&bad)));
  EXPECT_FALSE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_NONE, 0)) << "only with DTS_SHOWNONE";
  EXPECT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
  NotifyAnswer() = nullptr;
}

TEST_F(DateTimeTest, NoneCheckBox) {
  HWND p = Make(DTS_SHOWNONE, u"dd.MM.yyyy", At(2024, 2, 14));
  EXPECT_TRUE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_NONE, 0));
  LRESULT kind = 0;
  Get(p, &kind);
  EXPECT_EQ(kind, GDT_NONE);
  // An empty picker ignores the arrow keys until Space ticks the box again.
  Key(VK_UP);
  EXPECT_TRUE(seen_.empty()) << "no value to change";
  Key(VK_SPACE);
  Get(p, &kind);
  EXPECT_EQ(kind, GDT_VALID);
  RECT r;
  GetWindowRect(p, &r);
  Click({r.left + 8, (r.top + r.bottom) / 2});
  Get(p, &kind);
  EXPECT_EQ(kind, GDT_NONE);
  // Only the user's two changes are reported; clearing the date by message is not.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].dwFlags, static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(seen_[1].dwFlags, static_cast<DWORD>(GDT_NONE));
  NotifyAnswer() = nullptr;
}

TEST_F(DateTimeTest, LocaleFormsAreShown) {
  HWND shortForm = Make(DTS_SHORTDATEFORMAT, nullptr, At(2024, 2, 14));
  HWND longForm = Make(DTS_LONGDATEFORMAT, nullptr, At(2024, 2, 14));
  // Both pickers are made in the same place, so the second moves down to keep the two texts apart.
  SetWindowPos(longForm, nullptr, 10, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  NotifyAnswer() = nullptr;
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  // The long form (with names) reaches further right than the short one.
  auto rightmostDark = [this](int top) {
    int last = -1;
    // Tests strips one pixel wide and stops 20 pixels short of the picker's right edge at 210, so
    // what is drawn at that end does not count as text. Gives -1 when nothing is dark.
    for (int x = 10; x < 190; ++x)
      if (DarkIn({x, top + 4, x + 1, top + 20})) last = x;
    return last;
  };
  const int shortEnd = rightmostDark(10), longEnd = rightmostDark(50);
  // Makes sure text was drawn past the left edge, or the comparison below would prove little.
  EXPECT_GT(shortEnd, 20);
  EXPECT_GT(longEnd, shortEnd);
  (void)shortForm;
}

// The documented date and time picker behaviour, one row each (a picker on 14 February 2024 10:30
// with the picture "yyyy-MM-dd", its year field focused).
TEST_F(DateTimeTest, DocumentedBehaviour) {
  using ctltest::Send;
  static const SYSTEMTIME kFeb30 = At(2024, 2, 30), kMar1 = At(2024, 3, 1);
  static const SYSTEMTIME kRange[2] = {At(2024, 1, 1), At(2024, 12, 31)};
  // Scratch space for the questions in the rows. It has two elements because DTM_GETRANGE writes a
  // pair; only the messages' answers are compared.
  SYSTEMTIME range[2]{};
  // Packs the date into one number, 2024-02-14 as 20240214, so that a row can compare it as a
  // result. Any other kind comes back negated and cannot be taken for a date.
  auto dayAfter = [](HWND p) {
    SYSTEMTIME st{};
    const LRESULT kind = SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
    return kind == GDT_VALID ? LRESULT{st.wYear * 10000 + st.wMonth * 100 + st.wDay} : -kind;
  };
  auto key = [](int vk) { return [=](HWND) { Key(vk); return LRESULT{0}; }; };
  const ctltest::Behaviour rows[] = {
      {"DTM_GETSYSTEMTIME answers GDT_VALID with the value", 0, {}, dayAfter, 20240214, {}, {}},
      {"DTM_SETSYSTEMTIME GDT_VALID answers nonzero and reports nothing", 0, {},
       Send(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&kMar1)), TRUE,
       {{DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(range), GDT_VALID}}, {}},
      {"DTM_SETSYSTEMTIME of a date that does not exist answers zero", 0, {},
       Send(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&kFeb30)), FALSE, {}, {}},
      {"DTS_SHOWNONE: GDT_NONE clears the date; DTM_GETSYSTEMTIME answers GDT_NONE", DTS_SHOWNONE, {},
       Send(DTM_SETSYSTEMTIME, GDT_NONE, 0), TRUE, {{DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(range), GDT_NONE}},
       {}},
      {"GDT_NONE without DTS_SHOWNONE answers zero", 0, {}, Send(DTM_SETSYSTEMTIME, GDT_NONE, 0), FALSE,
       {{DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(range), GDT_VALID}}, {}},
      {"DTM_SETRANGE answers nonzero; DTM_GETRANGE answers the limits set", 0, {},
       Send(DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(kRange)), TRUE,
       {{DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range), GDTR_MIN | GDTR_MAX}}, {}},
      {"DTM_GETRANGE with no limits answers 0", 0, {}, Send(DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)), 0, {},
       {}},
      {"DTM_SETMCCOLOR answers the old colour", 0, Send(DTM_SETMCCOLOR, MCSC_BACKGROUND, RGB(1, 2, 3)),
       Send(DTM_SETMCCOLOR, MCSC_BACKGROUND, RGB(4, 5, 6)), static_cast<LRESULT>(RGB(1, 2, 3)),
       {{DTM_GETMCCOLOR, MCSC_BACKGROUND, 0, static_cast<LRESULT>(RGB(4, 5, 6))}}, {}},
      {"DTM_GETMONTHCAL while the calendar is closed is NULL", 0, {}, Send(DTM_GETMONTHCAL), 0, {}, {}},
      {"Up on the focused field steps it and reports DTN_DATETIMECHANGE", 0, {},
       [&](HWND p) {
         // Key waits until the messages are handled, so the value read next is the stepped one.
         // The year comes first in this picture, hence 20250214.
         Key(VK_UP);
         return dayAfter(p);
       },
       20250214, {}, {DTN_DATETIMECHANGE}},
      {"choice: a key the picture field does not take changes nothing and reports nothing", 0, {}, key('X'), 0, {}, {}},
  };
  // No filter is passed, so any notification a row does not list makes it fail.
  CheckTable(rows, [&](DWORD style) { return Make(style, u"yyyy-MM-dd", At(2024, 2, 14, 10, 30)); });
  NotifyAnswer() = nullptr;
}

}  // namespace
