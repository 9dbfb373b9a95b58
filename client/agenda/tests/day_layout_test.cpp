// The day columns' geometry without windows: the overlap layout, boxes and pixel conversions,
// times of a column across the clock changes (Python's zoneinfo as judge), the header's date
// texts (Python's babel as judge), the columns' rectangles per mode and the row selection.
#include "agenda/day_layout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "afx.h"
#include "testing/python_tool.h"
#include "win32/timezone.h"

namespace agenda {
namespace {

// UTF-8 of text of the basic plane (what Python prints).
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class DayLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(win32::SetProcessTimeZone("Europe/Berlin")); }
  void TearDown() override { win32::SetProcessTimeZone(""); }

  static std::int64_t At(int y, int mo, int d, int h, int mi) { return CTime(y, mo, d, h, mi, 0).GetTime(); }
  AgendaItem Entry(int h1, int m1, int h2, int m2, const char* subject = "x") const {
    AgendaItem e;
    e.start = At(2024, 11, 15, h1, m1);
    e.end = At(2024, 11, 15, h2, m2);
    e.subject = subject;
    e.visible = true;
    return e;
  }
  const std::int64_t day_ = CTime(2024, 11, 15, 0, 0, 0).GetTime();
};

TEST_F(DayLayoutTest, OverlapsTakeColumnsAndBoxesStayInsideTheGrid) {
  constexpr int kWidth = 300;
  std::vector<AgendaItem> entries{Entry(9, 0, 10, 0), Entry(9, 20, 9, 40), Entry(9, 40, 10, 20)};
  LayoutEntries(entries, day_);
  struct Want {
    int column, spanEnd, count;
  };
  const Want want[] = {{0, 1, 2}, {1, 2, 2}, {1, 2, 2}};
  const int t = (kWidth - 36) / 2;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].column, want[i].column);
    EXPECT_EQ(entries[i].spanEnd, want[i].spanEnd);
    EXPECT_EQ(entries[i].columnCount, want[i].count);
    const RECT box = GridBox(entries[i], day_, kWidth, 0);
    EXPECT_EQ(box.left, 30 + want[i].column * t);
    EXPECT_EQ(box.right, 28 + want[i].spanEnd * t);
  }

  // Alone: 30 .. width - 7 before the first layout, 30 .. width - 8 after it.
  std::vector<AgendaItem> alone{Entry(13, 0, 14, 0)};
  EXPECT_EQ(GridBox(alone[0], day_, kWidth, 0).right, kWidth - 7);
  LayoutEntries(alone, day_);
  EXPECT_EQ(GridBox(alone[0], day_, kWidth, 0).left, 30);
  EXPECT_EQ(GridBox(alone[0], day_, kWidth, 0).right, kWidth - 8);

  // Twelve at once: ten columns, the two left over in the last one, every box inside.
  std::vector<AgendaItem> crowd(12, Entry(8, 0, 9, 0));
  LayoutEntries(crowd, day_);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(crowd[i].column, std::min(i, 9));
    EXPECT_EQ(crowd[i].columnCount, 10);
    const RECT box = GridBox(crowd[i], day_, kWidth, 0);
    EXPECT_GE(box.left, 30);
    EXPECT_LE(box.right, kWidth - 8);
    EXPECT_LT(box.left, box.right);
  }

  // An entry into the next day covers the rest of this one; one that ends before it starts
  // marks nothing.
  std::vector<AgendaItem> late{Entry(23, 0, 23, 40), Entry(23, 30, 23, 30)};
  late[1].end = At(2024, 11, 16, 1, 0);
  late.push_back(Entry(22, 0, 21, 0));
  LayoutEntries(late, day_);
  EXPECT_EQ(late[1].column, 1);
  EXPECT_EQ(late[2].column, 0);
  EXPECT_EQ(late[2].columnCount, 1);
}

TEST_F(DayLayoutTest, PixelsRowsAndTextsOfEntries) {
  struct Case {
    int y, scroll;
    bool snap;
    ClockTime want;
  };
  const Case cases[] = {
      {18, 0, false, {0, 0}},      {18 + 51 * 9 + 17, 0, false, {9, 20}}, {103, 24, true, {9, 40}},
      {100, 24, true, {9, 20}},    {100, 24, false, {9, 36}},            {0, 0, true, {0, 0}},
      {18 + 51 * 24, 0, true, {24, 0}}, {5000, 10, true, {24, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(YToTime(c.y, c.scroll, c.snap), c.want) << c.y << "/" << c.scroll;
  EXPECT_EQ(TimeToY(10, 0, 24), 120);
  EXPECT_EQ(TimeToY(9, 10, 0), 18 + 27 * 17 + 8);

  EXPECT_EQ(EntryText(Entry(9, 10, 9, 50, "Call"), day_), "09:10 09:50 Call");
  EXPECT_EQ(EntryText(Entry(9, 20, 10, 0, "Call"), day_), "Call");
  const RECT shortBox = GridBox(Entry(9, 0, 9, 5), day_, 200, 0);
  EXPECT_EQ(shortBox.bottom - shortBox.top, kRowHeight);
  EXPECT_EQ(ListBox(0, 200, kTimeColumn).top, 18);
  EXPECT_EQ(ListBox(1, 200, kWideTimeColumn).top, 35);
  EXPECT_EQ(ListBox(1, 200, kWideTimeColumn).left, kWideTimeColumn);

  const auto [start, end] = TimesFromRows(day_, 30, 32);
  EXPECT_EQ(start, At(2024, 11, 15, 10, 0));
  EXPECT_EQ(end, At(2024, 11, 15, 10, 40));
  EXPECT_EQ(TimesFromRows(day_, 71, 72).second, At(2024, 11, 16, 0, 0));
  const auto [dropStart, dropEnd] = TimesFromDrop(Entry(9, 0, 10, 0), day_, TimeToY(14, 0, 24) + 5, 24);
  EXPECT_EQ(dropStart, At(2024, 11, 15, 14, 0));
  EXPECT_EQ(dropEnd, At(2024, 11, 15, 15, 0));
}

// On the days of the clock changes the rows keep their clock times: Python's zoneinfo gives the
// same instants for the clock times of those days.
TEST_F(DayLayoutTest, ClockTimesOfDaysWithClockChanges) {
  // Clock time: the wall clock reading m minutes after midnight, not m minutes of elapsed time.
  const std::string wall =
      "import datetime as d, zoneinfo\nz = zoneinfo.ZoneInfo('Europe/Berlin')\n"
      "for day in [(2024, 3, 31), (2024, 10, 27)]:\n"
      "  base = d.datetime(*day)\n"
      "  for m in [0, 60, 180, 600, 1420, 1440]:\n"
      "    w = base + d.timedelta(minutes=m)\n"
      "    print(int(base.replace(tzinfo=z).timestamp()), m, int(w.replace(tzinfo=z).timestamp()))\n";
  std::istringstream out(testing_support::RunPython(wall));
  int rows = 0;
  long long midnight = 0, expected = 0;
  int minutes = 0;
  while (out >> midnight >> minutes >> expected) {
    ++rows;
    EXPECT_EQ(TimeOnDay(midnight, minutes), expected) << midnight << "+" << minutes;
    if (minutes < 1440) {
      EXPECT_EQ(MinutesInDay(midnight, expected), minutes);
    }
    EXPECT_EQ(RowToTime(midnight, minutes / 20), expected);
  }
  EXPECT_EQ(rows, 12);
}

// The header's patterns in English and German equal the CLDR patterns "EEEE, d. MMMM" and
// "MMMM yyyy" that Python's babel formats.
TEST_F(DayLayoutTest, HeaderTextsEqualBabel) {
  const std::string script =
      "import datetime, babel.dates as b\n"
      "for loc in ['en', 'de']:\n"
      "  for day in [(2024, 1, 1), (2024, 3, 31), (2024, 5, 4), (2024, 12, 25)]:\n"
      "    t = datetime.date(*day)\n"
      "    print(b.format_date(t, 'EEEE, d. MMMM', locale=loc) + '|' + b.format_date(t, 'MMMM yyyy', locale=loc))\n";
  std::istringstream out(testing_support::RunPython(script));
  const unsigned long locales[] = {0x0409, 0x0407};
  const CivilDate days[] = {{2024, 1, 1}, {2024, 3, 31}, {2024, 5, 4}, {2024, 12, 25}};
  std::string line;
  int n = 0;
  for (const unsigned long locale : locales)
    for (const CivilDate& day : days) {
      ASSERT_TRUE(std::getline(out, line));
      const std::int64_t date = LocalMidnight(day);
      const std::u16string ours = FormatAgendaDate(date, u"dddd, d. MMMM", locale) + u"|" +
                                  FormatAgendaDate(date, u"MMMM yyyy", locale);
      EXPECT_EQ(Utf8(ours), line) << locale;
      ++n;
    }
  EXPECT_EQ(n, 8);

  // Today reads "Today"; narrower columns get the short month, then "ddd, d".
  const std::int64_t date = LocalMidnight({2024, 5, 4});
  const auto length = [](const std::u16string& s) { return static_cast<int>(s.size()); };
  EXPECT_EQ(HeaderText(date, date + 3600, 5, 0x0409, length), u"Today");
  EXPECT_EQ(HeaderText(date, date + 86400, 100, 0x0409, length), u"Saturday, 4. May");
  EXPECT_EQ(HeaderText(date, date + 86400, 100, 0x0407, length), u"Samstag, 4. Mai");
  EXPECT_EQ(HeaderText(LocalMidnight({2024, 12, 25}), date, 18, 0x0409, length), u"Wednesday, 25. Dec");
  EXPECT_EQ(HeaderText(LocalMidnight({2024, 12, 25}), date, 10, 0x0409, length),
            FormatAgendaDate(LocalMidnight({2024, 12, 25}), u"ddd, d", 0x0409));
  EXPECT_EQ(HeaderText(LocalMidnight({2024, 12, 25}), date, 10, 0x0409, length), u"Wed, 25");
}

TEST_F(DayLayoutTest, ColumnRectanglesOfEachMode) {
  const auto text = [](const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
  };
  // Day: the whole area but the top line and the bottom pixel.
  EXPECT_EQ(text(ColumnRects(1, false, 144, 500, 400)[0]), "144,1,500x398");
  // Week: g = 399, thirds of 133, Saturday a sixth (66), Sunday the rest; the right half takes the
  // odd pixel.
  const std::vector<RECT> week = ColumnRects(7, false, 144, 501, 400);
  const char* const wantWeek[] = {"144,1,250x133", "144,134,250x133", "144,267,250x133", "394,1,251x133",
                                  "394,134,251x133", "394,267,251x66", "394,333,251x67"};
  ASSERT_EQ(week.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(text(week[i]), wantWeek[i]) << i;
  // Month of five rows: weekdays f / 6 wide, Saturday the upper half of the sixth cell.
  const std::vector<RECT> month = ColumnRects(35, false, 0, 600, 401);
  ASSERT_EQ(month.size(), 35u);
  EXPECT_EQ(text(month[0]), "0,1,100x80");
  EXPECT_EQ(text(month[4]), "400,1,100x80");
  EXPECT_EQ(text(month[5]), "500,1,100x40");
  EXPECT_EQ(text(month[6]), "500,41,100x40");
  EXPECT_EQ(text(month[28]), "0,321,100x80");
  EXPECT_EQ(text(month[34]), "500,361,100x40");
  EXPECT_EQ(ColumnRects(28, false, 0, 600, 401)[27].bottom, 401);
  EXPECT_EQ(ColumnRects(42, false, 0, 600, 401)[41].bottom, 401);
  // Working week: equal columns, the last takes the rest.
  const std::vector<RECT> work = ColumnRects(5, true, 144, 503, 400);
  EXPECT_EQ(text(work[0]), "144,1,100x399");
  EXPECT_EQ(text(work[4]), "544,1,103x399");
}

TEST_F(DayLayoutTest, ModesPeriodsAndSelectedRows) {
  const CivilDate friday{2024, 11, 15};
  const std::vector<ModeDay> work = ModeDays(AgendaMode::WorkingWeek, friday);
  ASSERT_EQ(work.size(), 5u);
  EXPECT_EQ(work.front().date, (CivilDate{2024, 11, 11}));
  EXPECT_EQ(work.back().date, (CivilDate{2024, 11, 15}));
  EXPECT_EQ(ModeDays(AgendaMode::Week, {2024, 11, 17}).front().date, (CivilDate{2024, 11, 11}));  // Sunday: 7th day
  const std::vector<ModeDay> month = ModeDays(AgendaMode::Month, friday);
  ASSERT_EQ(month.size(), 35u);
  EXPECT_FALSE(month[3].inPeriod);
  EXPECT_TRUE(month[4].inPeriod);
  EXPECT_EQ(ModeDays(AgendaMode::Month, {2021, 2, 10}).size(), 28u);  // starts on a Monday
  EXPECT_EQ(ModeDays(AgendaMode::Month, {2024, 9, 10}).size(), 42u);  // starts on a Sunday
  EXPECT_EQ(ModeOf(false, 1), AgendaMode::Day);
  EXPECT_EQ(ModeOf(false, 7), AgendaMode::Week);
  EXPECT_EQ(ModeOf(false, 28), AgendaMode::Month);
  EXPECT_EQ(ModeOf(true, 5), AgendaMode::WorkingWeek);
  EXPECT_EQ(StepPeriod(AgendaMode::Month, {2024, 12, 15}, 1), (CivilDate{2025, 1, 1}));
  EXPECT_EQ(StepPeriod(AgendaMode::Month, {2024, 1, 15}, -1), (CivilDate{2023, 12, 1}));
  EXPECT_EQ(StepPeriod(AgendaMode::Week, {2024, 3, 28}, 1), (CivilDate{2024, 4, 4}));

  const std::int64_t d1 = LocalMidnight({2024, 11, 11}), d2 = LocalMidnight({2024, 11, 12}),
                     d3 = LocalMidnight({2024, 11, 13});
  using Rows = std::optional<std::pair<int, int>>;
  RowSelection s;
  EXPECT_EQ(s.Rows(d1), Rows());
  s.Set(d1, true, 30);  // nothing to extend: an anchor
  EXPECT_EQ(s.Rows(d1), Rows({30, 31}));
  s.Set(d1, false, 71);
  EXPECT_EQ(s.Rows(d1), Rows({71, 71}));  // the last row: nothing past the day
  s.Set(d1, true, 65);
  EXPECT_EQ(s.Rows(d1), Rows({65, 71}));
  s.Set(d3, true, 90);
  EXPECT_EQ(s.Rows(d1), Rows({71, 71}));
  EXPECT_EQ(s.Rows(d2), Rows({0, 71}));
  EXPECT_EQ(s.Rows(d3), Rows({0, 71}));
  s.Set(d3, false, 10);
  s.Set(d1, true, 40);
  EXPECT_EQ(s.Rows(d1), Rows({40, 71}));
  EXPECT_EQ(s.Rows(d3), Rows({0, 10}));
  EXPECT_EQ(s.Rows(LocalMidnight({2024, 11, 14})), Rows());
}

}  // namespace
}  // namespace agenda
