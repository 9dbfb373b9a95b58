// The geometry of the agenda's day columns and of the view that holds them, without windows:
// rows of 20 minutes (72 a day), 17 pixels a row under an 18-pixel header; the layout of
// overlapping entries into side-by-side columns; boxes, pixel and row conversions; the header's
// date text; the rectangles of the columns in each mode; the selection of time rows; and the
// dates of the period steps. Times are local times: an hour of a column is the clock hour of its
// date, so a day of 23 or 25 hours keeps 24 clock hours of rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agenda/agenda_model.h"
#include "agenda/calendar_days.h"
#include "win32/windef.h"

namespace agenda {

inline constexpr int kRowHeight = 17;
inline constexpr int kHeaderHeight = 18;
inline constexpr int kRowsPerHour = 3;
inline constexpr int kGranularity = 20;  // minutes a row
inline constexpr int kDayRows = 72;      // rows 0 ... 71
inline constexpr int kTimeColumn = 29;
inline constexpr int kWideTimeColumn = 62;
inline constexpr int kBoxLeft = 30;
inline constexpr int kLayoutColumns = 10;  // side-by-side columns of overlapping entries
inline constexpr int kMonthCtrlWidth = 144;

// min(72, (height - 18) / 17), never negative.
int VisibleRows(int clientHeight);

// ---- Times of a column ------------------------------------------------------------------------

// The date's local time at `minutes` after its midnight on the clock (0 ... 1440; 1440 is the
// next day's midnight), whatever the length of the day.
std::int64_t TimeOnDay(std::int64_t date, int minutes);
// The clock minutes of a time within the day of `date`: 0 before the day, 1440 after it.
int MinutesInDay(std::int64_t date, std::int64_t time);
// The start of a row of the day: (row / 3) hours and (row mod 3) x 20 minutes; row 72 is 24:00.
std::int64_t RowToTime(std::int64_t date, int row);

struct ClockTime {
  int hour = 0;
  int minute = 0;
  friend bool operator==(const ClockTime&, const ClockTime&) = default;
};
// The clock time at a pixel row of the grid scrolled by `scroll` rows; with snap the minute is cut
// down to a multiple of 20. Points above the first row give 00:00, below the last 24:00.
ClockTime YToTime(int y, int scroll, bool snap);
// The pixel row of a clock time: (3h - scroll) x 17 + 3m x 17 / 60 + 18.
int TimeToY(int hour, int minute, int scroll);

// ---- Entries ----------------------------------------------------------------------------------

// Assigns columns to the entries of one day (`date`): first free of ten columns over the rows an
// entry covers, then neighbours, span end and column count. An entry that finds no free column
// (more than ten overlap) takes the last column without marking the grid.
void LayoutEntries(std::vector<AgendaItem>& entries, std::int64_t date);

// The box of an entry in the time grid of a column `width` pixels wide.
RECT GridBox(const AgendaItem& item, std::int64_t date, int width, int scroll);
// The box of the index-th entry in list mode.
RECT ListBox(int index, int width, int timeColumn);
// The text of an entry's box: the subject, after "hh:mm hh:mm " when a time is off the 20-minute
// raster.
std::string EntryText(const AgendaItem& item, std::int64_t date);
// The new start and end of a dragged entry dropped at pixel row y of a column: the clock time
// under the point cut to 20 minutes, the duration kept.
std::pair<std::int64_t, std::int64_t> TimesFromDrop(const AgendaItem& item, std::int64_t date, int y, int scroll);
// An entry typed on the rows from .. to (to exclusive, 72 = 24:00).
std::pair<std::int64_t, std::int64_t> TimesFromRows(std::int64_t date, int from, int to);

// ---- Texts ------------------------------------------------------------------------------------

// The date with a picture of GetDateFormat ("dddd, d. MMMM") in the locale.
std::u16string FormatAgendaDate(std::int64_t date, const char16_t* picture, unsigned long locale);
// The header text of a column: "Today" on today's day; else the long pattern, or when the
// measure says it is wider than `width` the one with the short month, or else "ddd, d" (the
// header draws that with an ellipsis).
std::u16string HeaderText(std::int64_t date, std::int64_t now, int width, unsigned long locale,
                          const std::function<int(const std::u16string&)>& measure);

// ---- The view ---------------------------------------------------------------------------------

// The rectangles (left, top, right, bottom) of n columns: one day over the area; a week of seven
// in two halves (Monday to Wednesday left in thirds, Thursday and Friday right in thirds, then
// Saturday a sixth and Sunday the rest); 28, 35 or 42 days as a month of weeks with the weekend
// sharing the sixth cell; working week side by side. `width` is the width left for the columns,
// `height` the client height.
std::vector<RECT> ColumnRects(int count, bool workingWeek, int x0, int width, int height);

// The dates of a mode's columns for the current date (00:00 local): day, working week (the
// Monday-to-Friday days of its week), week (Monday to Sunday), month (the month sheet).
enum class AgendaMode { Day, WorkingWeek, Week, Month };
struct ModeDay {
  CivilDate date;
  bool inPeriod = true;
};
std::vector<ModeDay> ModeDays(AgendaMode mode, const CivilDate& current);
// The mode of the columns shown.
AgendaMode ModeOf(bool workingWeek, std::size_t columns);
// The current date after "Next" (+1) or "Previous" (-1) in the mode: a day, a week, or the 1st of
// the following or preceding month.
CivilDate StepPeriod(AgendaMode mode, const CivilDate& current, int direction);
bool IsWorkDay(const CivilDate& date);  // Monday to Friday

// The selected time rows: an anchor (date and row) and an optional extension; rows are kept to
// 0 ... 71.
struct RowSelection {
  std::int64_t anchorDate = 0;
  int anchorRow = -1;  // -1: nothing selected
  std::int64_t extensionDate = 0;
  int extensionRow = -1;  // -1: no extension

  void Set(std::int64_t date, bool extend, int row);
  // First and last selected row of the day (inclusive); none when the selection does not touch
  // it. A day strictly between anchor and extension is selected whole; the earlier end day from
  // its row to the last row, the later one from the first row to its row.
  std::optional<std::pair<int, int>> Rows(std::int64_t date) const;
};

}  // namespace agenda
