/*
 * Holds the geometry and date logic of the agenda views, with no window of its own. Times are
 * turned into minutes of a shown day, and these into rows and pixels, or back again for clicks and
 * drops. LayoutEntries gives overlapping entries their columns and must run before GridBox, which
 * reads the column fields it leaves in each item. Other functions choose the days of a view,
 * divide the window among them and keep the selected rows.
 */
#include "agenda/day_layout.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "afx.h"
#include "win32/datefmt.h"

namespace agenda {

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr int kPixelsPerHour = kRowsPerHour * kRowHeight;  // 51

// 5 March 2024 becomes 20240305. Such numbers sort like dates, but their differences are not day
// counts.
int DayNumber(const CivilDate& d) { return d.year * 10000 + d.month * 100 + d.day; }

int ClampRow(int row) { return std::clamp(row, 0, kDayRows - 1); }

// The clock time of a point: v = y + 17 s - 18 pixels from 00:00.
int PixelToMinutes(int y, int scroll, bool snap) {
  const int v = y + kRowHeight * scroll - kHeaderHeight;
  // Points in the header or scrolled above midnight count as 00:00, and points past the last hour
  // as 24:00.
  if (v <= 0) return 0;
  const int hour = v / kPixelsPerHour;
  if (hour >= 24) return kMinutesPerDay;
  // With y 100 and no scroll, v is 82: hour 1 and 31 pixels, which make 31 * 60 / 51 = 36 minutes,
  // so 01:36, or 01:20 when snapped.
  int minute = (v % kPixelsPerHour) * 60 / kPixelsPerHour;
  if (snap) minute -= minute % kGranularity;
  return hour * 60 + minute;
}

}  // namespace

// A row that is only partly visible at the bottom is not counted.
int VisibleRows(int clientHeight) { return std::clamp((clientHeight - kHeaderHeight) / kRowHeight, 0, kDayRows); }

std::int64_t TimeOnDay(std::int64_t date, int minutes) {
  minutes = std::max(minutes, 0);
  // Minutes past the end of the day run on into the following days: 1440 is 00:00 of the next one.
  // Building the time from calendar fields keeps the clock time right on days when the clocks
  // change.
  const CivilDate day = AddDays(LocalDate(date), minutes / kMinutesPerDay);
  const int rest = minutes % kMinutesPerDay;
  return CTime(day.year, day.month, day.day, rest / 60, rest % 60, 0).GetTime();
}

// Clips a time to the given day: earlier days give 0 and later ones 1440, so an entry that crosses
// midnight covers just its part of this day.
int MinutesInDay(std::int64_t date, std::int64_t time) {
  const int day = DayNumber(LocalDate(date)), at = DayNumber(LocalDate(time));
  if (at < day) return 0;
  if (at > day) return kMinutesPerDay;
  const CTime t(time);
  return t.GetHour() * 60 + t.GetMinute();
}

std::int64_t RowToTime(std::int64_t date, int row) {
  // Row 5 is hour 5 / 3 = 1 with 2 * 20 minutes, so 01:40.
  return TimeOnDay(date, (row / kRowsPerHour) * 60 + (row % kRowsPerHour) * kGranularity);
}

ClockTime YToTime(int y, int scroll, bool snap) {
  const int m = PixelToMinutes(y, scroll, snap);
  // The bottom of the day comes out as 24:00, not as 00:00.
  return {m / 60, m % 60};
}

int TimeToY(int hour, int minute, int scroll) {
  // The inverse of PixelToMinutes: 01:20 without scroll gives 51 + 17 + 18 = 86. Multiplying
  // before dividing by 60 keeps the part of an hour from being rounded away.
  return (hour * kRowsPerHour - scroll) * kRowHeight + kRowsPerHour * minute * kRowHeight / 60 + kHeaderHeight;
}

// Works in passes over a grid of rows and columns whose cells hold the index of the entry placed
// there, or -1. Entries are placed first, then neighbours are read from the full grid, then the
// column counts are evened out. Columns are given out in the order of the vector, and the
// neighbour lists hold indexes into it, so reordering the vector afterwards makes them wrong.
void LayoutEntries(std::vector<AgendaItem>& entries, std::int64_t date) {
  const int n = static_cast<int>(entries.size());
  std::array<std::array<int, kLayoutColumns>, kDayRows> grid;
  for (auto& row : grid) row.fill(-1);
  std::vector<std::pair<int, int>> rows(n);
  for (int i = 0; i < n; ++i) {
    AgendaItem& e = entries[i];
    const int first = ClampRow(MinutesInDay(date, e.start) / kGranularity);
    // The last second before the end decides the last row: 09:00 to 10:00 takes rows 27 to 29 and
    // leaves row 30 free. An entry that does not end after its start gets last below first and
    // takes no cell.
    const int last = e.end - 1 < e.start ? first - 1 : ClampRow(MinutesInDay(date, e.end - 1) / kGranularity);
    rows[i] = {first, last};
    e.rightNeighbours.clear();
    e.leftNeighbours.clear();
    e.column = 0;
    if (last < first) continue;
    int column = kLayoutColumns - 1;  // more than ten overlap: the last column, unmarked
    bool found = false;
    for (int c = 0; c < kLayoutColumns && !found; ++c) {
      bool free = true;
      // A column is usable only if it is free in all the rows of the entry.
      for (int r = first; r <= last && free; ++r) free = grid[r][c] < 0;
      if (free) {
        column = c;
        found = true;
      }
    }
    e.column = column;
    if (found)
      for (int r = first; r <= last; ++r) grid[r][column] = i;
  }
  for (int i = 0; i < n; ++i) {
    AgendaItem& e = entries[i];
    const auto [first, last] = rows[i];
    bool any = false;
    for (int c = e.column + 1; c < kLayoutColumns; ++c) {
      bool here = false;
      for (int r = first; r <= last; ++r)
        if (grid[r][c] >= 0) {
          // A neighbour is listed once for each row shared with it, so the length of the list is
          // not a count of neighbours.
          e.rightNeighbours.push_back(grid[r][c]);
          here = true;
        }
      if (!here) continue;
      // The entry may widen up to the nearest occupied column on its right, while the column count
      // reaches to the farthest one.
      if (!any) e.spanEnd = c;
      e.columnCount = c + 1;
      any = true;
    }
    for (int c = e.column - 1; c >= 0; --c)
      for (int r = first; r <= last; ++r)
        if (grid[r][c] >= 0) e.leftNeighbours.push_back(grid[r][c]);
    if (!any) e.spanEnd = e.columnCount = e.column + 1;
  }
  for (AgendaItem& e : entries) {
    // Overlapping entries need the same divisor for their widths, so each takes over the largest
    // count among its neighbours.
    for (int k : e.rightNeighbours) e.columnCount = std::max(e.columnCount, entries[k].columnCount);
    for (int k : e.leftNeighbours) e.columnCount = std::max(e.columnCount, entries[k].columnCount);
  }
  // Needs the final counts: an entry with nothing to its right extends to the last column.
  for (AgendaItem& e : entries)
    if (e.rightNeighbours.empty()) e.spanEnd = e.columnCount;
}

RECT GridBox(const AgendaItem& item, std::int64_t date, int width, int scroll) {
  const int start = MinutesInDay(date, item.start), end = MinutesInDay(date, item.end);
  RECT box{};
  box.top = TimeToY(start / 60, start % 60, scroll);
  // Even a very short entry stays one row high, so that it can be seen and hit.
  box.bottom = std::max(TimeToY(end / 60, end % 60, scroll), static_cast<int>(box.top) + kRowHeight);
  // A count of 0 means that the item has no layout, and it gets the full width.
  if (item.columnCount <= 0) {
    box.left = kBoxLeft;
    box.right = width - 7;
  } else {
    // With width 236 and two columns, t is 100: the first box ends at 128 and the second at 228.
    const int t = (width - 36) / item.columnCount;
    box.left = kBoxLeft + item.column * t;
    box.right = 28 + item.spanEnd * t;
  }
  return box;
}

RECT ListBox(int index, int width, int timeColumn) {
  const int y0 = kHeaderHeight + kRowHeight * index;
  return RECT{timeColumn, y0, width, y0 + kRowHeight};
}

std::string EntryText(const AgendaItem& item, std::int64_t date) {
  const int start = MinutesInDay(date, item.start), end = MinutesInDay(date, item.end);
  // Times on the row grid can be read off the box itself. Others are written out, as in "09:10
  // 10:00 " before the subject; an entry running past midnight shows 24:00 as its end.
  if (start % kGranularity == 0 && end % kGranularity == 0) return item.subject;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%02d:%02d %02d:%02d ", start / 60, start % 60, end / 60, end % 60);
  return prefix + item.subject;
}

std::pair<std::int64_t, std::int64_t> TimesFromDrop(const AgendaItem& item, std::int64_t date, int y, int scroll) {
  // The start stays on the day: a point below the last row starts the entry at 23:40.
  const int minutes = std::min(PixelToMinutes(y, scroll, true), kMinutesPerDay - kGranularity);
  const std::int64_t start = TimeOnDay(date, minutes);
  // The length is kept, so a late drop may end on the next day.
  return {start, start + (item.end - item.start)};
}

std::pair<std::int64_t, std::int64_t> TimesFromRows(std::int64_t date, int from, int to) {
  // The end is the beginning of row to: rows 27 and 30 give 09:00 to 10:00.
  return {RowToTime(date, from), RowToTime(date, to)};
}

std::u16string FormatAgendaDate(std::int64_t date, const char16_t* picture, unsigned long locale) {
  const CivilDate day = LocalDate(date);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(day.year);
  st.wMonth = static_cast<WORD>(day.month);
  st.wDay = static_cast<WORD>(day.day);
  // SYSTEMTIME counts from Sunday as 0, so the Sunday value 7 has to wrap round.
  st.wDayOfWeek = static_cast<WORD>(WeekdayMondayFirst(day) % 7);
  char16_t text[128] = {};
  // Failure, including a text too long for the buffer, gives an empty string.
  if (GetDateFormatW(static_cast<LCID>(locale), 0, &st, picture, text, 128) <= 0) return {};
  return text;
}

std::u16string HeaderText(std::int64_t date, std::int64_t now, int width, unsigned long locale,
                          const std::function<int(const std::u16string&)>& measure) {
  if (SameLocalDay(date, now)) return u"Today";
  std::u16string text = FormatAgendaDate(date, u"dddd, d. MMMM", locale);
  // Shorter forms are tried until one fits; the last is returned without measuring.
  if (measure(text) <= width) return text;
  text = FormatAgendaDate(date, u"dddd, d. MMM", locale);
  if (measure(text) <= width) return text;
  return FormatAgendaDate(date, u"ddd, d", locale);
}

std::vector<RECT> ColumnRects(int count, bool workingWeek, int x0, int f, int height) {
  std::vector<RECT> out;
  const int g = height - 1;
  const auto add = [&](int x, int y, int w, int h) { out.push_back(RECT{x, y, x + w, y + h}); };
  if (count <= 0) return out;
  if (workingWeek) {
    const int w = f / count;
    // The last column takes the pixels lost in the division: 503 over 5 days gives four of 100 and
    // one of 103.
    for (int i = 0; i < count; ++i) add(x0 + i * w, 1, i == count - 1 ? f - i * w : w, g);
  } else if (count == 1) {
    add(x0, 1, f, height - 2);
  } else if (count < 28) {
    // The week stands in two halves: three days on the left, four on the right, where the last two
    // share one third of the height. The subtractions give the rounding remainders to the last
    // boxes.
    const int h = f / 2, m = g / 3, s = g / 6;
    add(x0, 1, h, m);
    add(x0, m + 1, h, m);
    add(x0, 2 * m + 1, h, g - 2 * m);
    add(x0 + h, 1, f - h, m);
    add(x0 + h, m + 1, f - h, m);
    add(x0 + h, 2 * m + 1, f - h, s);
    add(x0 + h, 2 * m + s + 1, f - h, g - 2 * m - s);
    // Fewer than seven days cut the list; more than seven are padded with empty rectangles.
    out.resize(static_cast<std::size_t>(count), RECT{});
  } else {
    const int rows = count == 28 ? 4 : count == 35 ? 5 : 6;
    // Seven days share six columns: Saturday lies above Sunday in the sixth. The last row and last
    // column take the remainders.
    const int r = g / rows, cell = f / 6;
    for (int i = 0; i < count; ++i) {
      const int row = std::min(i / 7, rows - 1), day = i % 7;
      const int y = 1 + row * r, h = row == rows - 1 ? g - r * (rows - 1) : r;
      if (day < 5)
        add(x0 + day * cell, y, cell, h);
      else if (day == 5)
        add(x0 + 5 * cell, y, f - 5 * cell, r / 2);
      else
        add(x0 + 5 * cell, y + r / 2, f - 5 * cell, h - r / 2);
    }
  }
  return out;
}

bool IsWorkDay(const CivilDate& date) { return WeekdayMondayFirst(date) <= 5; }

std::vector<ModeDay> ModeDays(AgendaMode mode, const CivilDate& current) {
  std::vector<ModeDay> out;
  const CivilDate monday = MondayOfWeek(current);
  switch (mode) {
    case AgendaMode::Day:
      out.push_back({current, true});
      break;
    case AgendaMode::WorkingWeek:
    case AgendaMode::Week:
      for (int i = 0; i < 7; ++i) {
        const CivilDate d = AddDays(monday, i);
        // Both week views walk from Monday to Sunday; the working week drops the weekend days.
        if (mode == AgendaMode::Week || IsWorkDay(d)) out.push_back({d, true});
      }
      break;
    case AgendaMode::Month:
      for (const SheetDay& d : MonthSheetDays(current.year, current.month)) out.push_back({d.date, d.inMonth});
      break;
  }
  return out;
}

AgendaMode ModeOf(bool workingWeek, std::size_t columns) {
  if (workingWeek) return AgendaMode::WorkingWeek;
  if (columns == 1) return AgendaMode::Day;
  // Month sheets have 28, 35 or 42 days, so 28 separates them from a week.
  return columns < 28 ? AgendaMode::Week : AgendaMode::Month;
}

CivilDate StepPeriod(AgendaMode mode, const CivilDate& current, int direction) {
  switch (mode) {
    case AgendaMode::Day:
      return AddDays(current, direction);
    case AgendaMode::WorkingWeek:
    case AgendaMode::Week:
      return AddDays(current, 7 * direction);
    case AgendaMode::Month:
      break;
  }
  // Stepping by months lands on the first of the month, not on the current day.
  return AddMonths(current, direction);
}

void RowSelection::Set(std::int64_t date, bool extend, int row) {
  row = ClampRow(row);
  // Extending needs an anchor; without one the call sets the anchor like a plain selection. A
  // negative row marks an anchor or extension as not set.
  if (extend && anchorRow >= 0) {
    extensionDate = date;
    extensionRow = row;
    return;
  }
  anchorDate = date;
  anchorRow = row;
  extensionRow = -1;
}

std::optional<std::pair<int, int>> RowSelection::Rows(std::int64_t date) const {
  if (anchorRow < 0) return std::nullopt;
  if (extensionRow < 0) {
    if (date != anchorDate) return std::nullopt;
    // An anchor alone gives its own row and the next one, except on the last row, where both are
    // the same.
    return std::pair{anchorRow, std::min(anchorRow + 1, kDayRows - 1)};
  }
  if (anchorDate == extensionDate) {
    if (date != anchorDate) return std::nullopt;
    return std::pair{std::min(anchorRow, extensionRow), std::max(anchorRow, extensionRow)};
  }
  // The extension may lie before the anchor, so the two ends are put in date order first. The
  // early day then runs to its last row, the late day from its first, and the days between are
  // covered whole.
  const bool anchorFirst = anchorDate < extensionDate;
  const std::int64_t early = anchorFirst ? anchorDate : extensionDate, late = anchorFirst ? extensionDate : anchorDate;
  const int earlyRow = anchorFirst ? anchorRow : extensionRow, lateRow = anchorFirst ? extensionRow : anchorRow;
  if (date == early) return std::pair{earlyRow, kDayRows - 1};
  if (date == late) return std::pair{0, lateRow};
  if (date > early && date < late) return std::pair{0, kDayRows - 1};
  return std::nullopt;
}

}  // namespace agenda
