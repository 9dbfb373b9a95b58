/*
 * Does calendar arithmetic, zone conversion and text formatting on SmiDate values whose mark is
 * either an hour offset from -12 to 12 or one of the local-zone marks. Public functions check
 * their input with Valid, and the unchecked helpers rely on that. Results are mostly reported
 * through Report, which keeps the code per thread, so functions that return a number or a pointer
 * need SmiDate_LastError to tell a failure from a real value. The configured zone is shared by all
 * threads and gives the local marks an hour offset when one has been set.
 */
#include "tpxclient/smi_date_hours.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tpxclient/string_resources.h"
#include "win32/charcase.h"
#include "win32/timezone.h"

namespace {

// The last error belongs to the calling thread; the configured zone is shared and atomic.
thread_local int last_error = 0;
std::atomic<int> configured_zone{kSmiZoneLocal};

// Returns the code it stores, so that one return statement both records and delivers it.
int Report(int code) {
  last_error = code;
  return code;
}

bool IsLeap(int century, int year) { return (year == 0 ? century : year) % 4 == 0; }

// The month indexes the table unchecked and has to be 1 to 12.
int DaysIn(int century, int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return days[month - 1] + (month == 2 && IsLeap(century, year) ? 1 : 0);
}

bool IsLocalZone(int zone) { return zone == 99 || zone == 100 || zone == 101; }

// Accepts centuries 0 to 99 only, although the day counter can carry a date up to century 127; a
// date moved beyond 9999 is therefore refused by the next call that checks it.
bool Valid(const SmiDate* d) {
  if (!d) return false;
  if (d->century < 0 || d->century > 99 || d->year < 0 || d->year > 99 || d->month < 1 ||
      d->month > 12 || d->day < 1 || d->day > DaysIn(d->century, d->year, d->month) ||
      d->hour < 0 || d->hour > 23 || d->minute < 0 || d->minute > 59 || d->second < 0 ||
      d->second > 59)
    return false;
  return (d->mark >= -12 && d->mark <= 12) || IsLocalZone(d->mark);
}

// One calendar step of the day counter with carries into month, year and century. False when
// the century leaves 1..127.
bool StepMonth(SmiDate& d, int direction) {
  int month = d.month + direction, year = d.year, century = d.century;
  if (month > 12) {
    month = 1;
    if (++year > 99) {
      year = 0;
      ++century;
    }
  } else if (month < 1) {
    month = 12;
    if (--year < 0) {
      year = 99;
      --century;
    }
  }
  // Tested on the int copies before anything is stored, so a refused step leaves the date as it
  // was. 127 is the most that an int8_t holds.
  if (century > 127 || century < 1) return false;
  d.month = static_cast<std::int8_t>(month);
  d.year = static_cast<std::int8_t>(year);
  d.century = static_cast<std::int8_t>(century);
  return true;
}

// Moves by step days (|step| <= 27, so at most one month boundary is crossed).
bool MoveDays(SmiDate& d, int step) {
  // 31 January 2024 plus 27 gives 58, less the 31 days of January is 27 February. 15 March less 27
  // gives -12, plus the 29 days of February is 17 February.
  int day = d.day + step;
  if (day > DaysIn(d.century, d.year, d.month)) {
    // Subtract before stepping, since the length wanted is that of the month being left.
    day -= DaysIn(d.century, d.year, d.month);
    if (!StepMonth(d, 1)) return false;
  } else if (day < 1) {
    // Step first here, since the length wanted is that of the month being entered.
    if (!StepMonth(d, -1)) return false;
    day += DaysIn(d.century, d.year, d.month);
  }
  d.day = static_cast<std::int8_t>(day);
  return true;
}

// Moves in strides of 27 days and then singly: 100 days are 3 strides and 19 single steps. On
// failure the date keeps the steps already made, so a caller that must not lose the original
// passes a copy.
int AddDaysUnchecked(SmiDate& d, std::int64_t days) {
  const int sign = days < 0 ? -1 : 1;
  // The count is 64 bits wide, so even the lowest 32-bit value can be negated.
  std::int64_t count = days < 0 ? -days : days;
  for (std::int64_t i = count / 27; i > 0; --i)
    if (!MoveDays(d, 27 * sign)) return kSmiDateOutOfRange;
  for (std::int64_t i = count % 27; i > 0; --i)
    if (!MoveDays(d, sign)) return kSmiDateOutOfRange;
  return kSmiDateOk;
}

int AddSecondsUnchecked(SmiDate& d, std::int64_t seconds) {
  const int sign = seconds < 0 ? -1 : 1;
  std::int64_t rest = seconds < 0 ? -seconds : seconds;
  const std::int64_t days = rest / 86400;
  rest %= 86400;
  // Each part of the offset is added to its own field with the sign of the whole, which leaves a
  // field at most one base out of range. 23:59:50 plus 15 seconds gives 65 seconds; the carries
  // then run 65 to 5, 60 minutes to 0 and 24 hours to 0, with one day left over.
  int s = d.second + sign * static_cast<int>(rest % 60);
  int m = d.minute + sign * static_cast<int>(rest / 60 % 60);
  int h = d.hour + sign * static_cast<int>(rest / 3600);
  auto carry = [](int& value, int base, int& next) {
    while (value < 0) {
      value += base;
      --next;
    }
    while (value >= base) {
      value -= base;
      ++next;
    }
  };
  int day_carry = 0;
  // The order matters: each carry changes the next field, which has to be settled after it.
  carry(s, 60, m);
  carry(m, 60, h);
  carry(h, 24, day_carry);
  d.second = static_cast<std::int8_t>(s);
  d.minute = static_cast<std::int8_t>(m);
  d.hour = static_cast<std::int8_t>(h);
  // The time fields are already stored at this point, so a failure in the day step leaves them
  // changed.
  return AddDaysUnchecked(d, sign * days + day_carry);
}

// Broken-down local time of the runtime; fails outside what it can represent.
bool ToTm(const SmiDate& d, int isdst, std::tm& tm) {
  tm = std::tm{};
  // The runtime counts years from 1900 and months from 0.
  tm.tm_year = d.century * 100 + d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  tm.tm_isdst = isdst;
  return true;
}

int FullYear(const SmiDate& d) { return d.century * 100 + d.year; }

// Copies the name text (at most 31 characters), upper-cased when asked.
char* Name(int id, int language, char* buffer, bool upper) {
  // The buffer has to hold 32 bytes, the size passed to the string lookup. A failed lookup leaves
  // an empty text.
  if (!buffer) return buffer;
  buffer[0] = '\0';
  if (!LoadStringByLanguage(static_cast<LANGID>(language), static_cast<UINT>(id), buffer, 32))
    buffer[0] = '\0';
  if (upper) CharUpperA(buffer);
  return buffer;
}

}  // namespace

int SmiDate_LastError() { return last_error; }

int SmiDate_GetLocalZone() {
  // Reading the zone also clears the calling thread's last error.
  last_error = 0;
  return configured_zone.load();
}

int SmiDate_SetLocalZone(int zone) {
  // A refused zone leaves the configured one in place.
  if (!((zone >= -12 && zone <= 12) || zone == kSmiZoneLocal)) return Report(kSmiDateBadZone);
  configured_zone.store(zone);
  return Report(kSmiDateOk);
}

int SmiDate_Now(SmiDate* out) {
  if (!out) return Report(kSmiDateNoOutput);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return Report(kSmiDateOutOfRange);
  const int year = tm.tm_year + 1900;
  *out = SmiDate{static_cast<std::int8_t>(year / 100), static_cast<std::int8_t>(year % 100),
                 static_cast<std::int8_t>(tm.tm_mon + 1),  static_cast<std::int8_t>(tm.tm_mday),
                 static_cast<std::int8_t>(tm.tm_hour),     static_cast<std::int8_t>(tm.tm_min),
                 static_cast<std::int8_t>(tm.tm_sec),      kSmiZoneLocal};
  return Report(kSmiDateOk);
}

// The fields are the runtime's local time, and the mark is the configured zone, which is not used
// to shift them. SmiDate_ToTime goes the opposite way and treats the configured zone as the one
// the runtime's clock runs in.
int SmiDate_FromTime(SmiDate* out, std::int32_t time) {
  if (!out) return Report(kSmiDateNoOutput);
  const std::time_t t = time;
  std::tm tm{};
  if (!localtime_r(&t, &tm)) {
    *out = SmiDate{};
    return Report(kSmiDateOutOfRange);
  }
  const int year = tm.tm_year + 1900;
  *out = SmiDate{static_cast<std::int8_t>(year / 100), static_cast<std::int8_t>(year % 100),
                 static_cast<std::int8_t>(tm.tm_mon + 1),  static_cast<std::int8_t>(tm.tm_mday),
                 static_cast<std::int8_t>(tm.tm_hour),     static_cast<std::int8_t>(tm.tm_min),
                 static_cast<std::int8_t>(tm.tm_sec),
                 static_cast<std::int8_t>(configured_zone.load())};
  return Report(kSmiDateOk);
}

int SmiDate_Validate(const SmiDate* date) {
  return Report(Valid(date) ? kSmiDateOk : kSmiDateInvalid);
}

int SmiDate_AddDays(SmiDate* date, std::int32_t days) {
  if (!Valid(date)) return Report(kSmiDateInvalid);
  return Report(AddDaysUnchecked(*date, days));
}

int SmiDate_AddSeconds(SmiDate* date, std::int32_t seconds) {
  if (!Valid(date)) return Report(kSmiDateInvalid);
  return Report(AddSecondsUnchecked(*date, seconds));
}

int SmiDate_Weekday(const SmiDate* date, int* weekday) {
  if (!weekday) return Report(kSmiDateNoOutput);
  if (!Valid(date)) return Report(kSmiDateInvalid);
  int y = FullYear(*date);
  const int month = date->month;
  // January and February count with the year before, so that a leap day falls at the end of the
  // counted year. The result is 0 for Sunday: 10 March 2024 sums to 5 + 30 + 2 + 10 - 40 + 77 =
  // 84, and 84 % 7 = 0.
  if (month < 3) --y;
  *weekday = (y / 400 + (y % 100) * 5 / 4 + (13 * month - 156 * (month >= 3 ? 1 : 0) + 129) / 5 +
              date->day - 2 * (y / 100) + 77) %
             7;
  return Report(kSmiDateOk);
}

// Returns 0 both for standard time and for an error, so the last error has to be read to tell them
// apart. The mark is not used: the fields are taken as the runtime's local time.
int SmiDate_IsDaylight(const SmiDate* date) {
  if (!Valid(date)) {
    Report(kSmiDateInvalid);
    return 0;
  }
  const int year = FullYear(*date);
  if (year < 1970 || year > 2035) {
    Report(kSmiDateOutOfRange);
    return 0;
  }
  std::tm tm;
  ToTm(*date, 0, tm);
  // The fields are read as standard time to get an instant, and converting that instant back shows
  // whether daylight time is in force then.
  const std::time_t t = std::mktime(&tm);
  std::tm back{};
  if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &back)) {
    Report(kSmiDateOutOfRange);
    return 0;
  }
  Report(kSmiDateOk);
  return back.tm_isdst > 0 ? 1 : 0;
}

// Writes the output only on success and works on a copy, so source and output may be the same
// object.
int SmiDate_ConvertZone(SmiDate* out, int target, const SmiDate* source) {
  if (!out) return Report(kSmiDateNoOutput);
  if (!Valid(source)) return Report(kSmiDateInvalid);
  if (!((target >= -12 && target <= 12) || target == kSmiZoneLocal))
    return Report(kSmiDateBadZone);
  // The three local marks count as one zone here. When source and target already agree, the date
  // is copied with its own mark kept.
  const int from = IsLocalZone(source->mark) ? kSmiZoneLocal : source->mark;
  if (from == target) {
    *out = *source;
    return Report(kSmiDateOk);
  }
  if ((from == 0 && target == kSmiZoneLocal) || (from == kSmiZoneLocal && target == 0)) {
    TIME_ZONE_INFORMATION tzi;
    // Between UTC and local time the system's zone is used, with the bias in force at the moment
    // of the call and not the one for the date itself.
    const DWORD state = GetTimeZoneInformation(&tzi);
    LONG bias = tzi.Bias;
    if (state == TIME_ZONE_ID_STANDARD) bias += tzi.StandardBias;
    if (state == TIME_ZONE_ID_DAYLIGHT) bias += tzi.DaylightBias;
    SmiDate moved = *source;
    // UTC is local time plus the bias. With a bias of -60, 12:00 local becomes 11:00 UTC, and the
    // reverse direction adds the hour back.
    const int code = AddSecondsUnchecked(moved, (target == 0 ? 1 : -1) * bias * 60);
    if (code != kSmiDateOk) return Report(code);
    moved.mark = static_cast<std::int8_t>(target);
    *out = moved;
    return Report(kSmiDateOk);
  }
  const int local = configured_zone.load();
  const int from_hours = from == kSmiZoneLocal ? local : from;
  const int to_hours = target == kSmiZoneLocal ? local : target;
  // With any other pair a local mark stands for the configured offset, and without one there is
  // nothing to count from.
  if (from_hours == kSmiZoneLocal || to_hours == kSmiZoneLocal) return Report(kSmiDateNoLocalZone);
  SmiDate moved = *source;
  // Two offsets differ by 24 hours at most, so one day of carry is enough. 22:00 in zone 1 moved
  // to zone 9 gives 30, which is 06:00 on the next day.
  int hour = moved.hour + (to_hours - from_hours);
  int step = 0;
  if (hour < 0) {
    hour += 24;
    step = -1;
  } else if (hour >= 24) {
    hour -= 24;
    step = 1;
  }
  moved.hour = static_cast<std::int8_t>(hour);
  // MoveDays lets the century run to 127, so the limit of 99 that Valid sets needs its own test.
  if (step != 0 && (!MoveDays(moved, step) || moved.century >= 100))
    return Report(kSmiDateOutOfRange);
  moved.mark = static_cast<std::int8_t>(target);
  *out = moved;
  return Report(kSmiDateOk);
}

// Counts days on a scale where only differences matter. It checks nothing, so the date has to be
// valid and not null.
std::int32_t SmiDate_DayNumber(const SmiDate* d) {
  static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int c = d->century, y = d->year, m = d->month;
  // The terms are whole centuries, leap days of earlier century years, the leap day of this
  // century's own 00 year once it has passed, then the years and their leap days. 31 December 1999
  // gives 730484 in all and 1 January 2000 gives 730485.
  std::int32_t n = c * 36524 + (c - 1) / 4 + (y > 0 && c % 4 == 0 ? 1 : 0) + y * 365 + (y - 1) / 4;
  n += before[m - 1] + (m >= 3 && IsLeap(c, y) ? 1 : 0) + d->day;
  return n;
}

namespace {

// The first date moved into the second's zone; false with the last error set.
bool InSecondsZone(const SmiDate* first, const SmiDate* second, SmiDate& moved) {
  // Only the second date is checked here; SmiDate_ConvertZone checks the first.
  if (!Valid(second)) {
    Report(kSmiDateInvalid);
    return false;
  }
  const int zone = IsLocalZone(second->mark) ? kSmiZoneLocal : second->mark;
  return SmiDate_ConvertZone(&moved, zone, first) == kSmiDateOk;
}

}  // namespace

// Counts first minus second, while SmiDate_DiffSeconds counts second minus first: for 1 January
// and 2 January this returns -1 and the other 86400. A 0 may also mean an error.
std::int32_t SmiDate_DiffDays(const SmiDate* first, const SmiDate* second) {
  SmiDate moved;
  if (!InSecondsZone(first, second, moved)) return 0;
  Report(kSmiDateOk);
  return SmiDate_DayNumber(&moved) - SmiDate_DayNumber(second);
}

std::int32_t SmiDate_DiffSeconds(const SmiDate* first, const SmiDate* second) {
  SmiDate moved;
  if (!InSecondsZone(first, second, moved)) return 0;
  const std::int32_t days = SmiDate_DayNumber(second) - SmiDate_DayNumber(&moved);
  // 23000 days are 1,987,200,000 seconds, which leaves room in 32 bits for the time of day added
  // below.
  if (days > 23000 || days < -23000) {
    Report(kSmiDateOutOfRange);
    return 0;
  }
  Report(kSmiDateOk);
  return days * 86400 + (second->hour - moved.hour) * 3600 + (second->minute - moved.minute) * 60 +
         (second->second - moved.second);
}

// Brings the date into the configured zone, then lets the runtime turn it into seconds as its own
// local time.
int SmiDate_ToTime(std::int32_t* out, const SmiDate* date) {
  if (!out) return Report(kSmiDateNoOutput);
  if (!Valid(date)) return Report(kSmiDateInvalid);
  const int local = configured_zone.load();
  // A date with an hour offset can be converted only when an offset is configured for the local
  // side, and UTC is no exception here.
  if (local == kSmiZoneLocal && !IsLocalZone(date->mark)) return Report(kSmiDateNoLocalZone);
  SmiDate moved = *date;
  const int from = IsLocalZone(date->mark) ? kSmiZoneLocal : date->mark;
  if (from != local) {
    const int code = SmiDate_ConvertZone(&moved, local, date);
    if (code != kSmiDateOk) return code;
  }
  const int year = FullYear(moved);
  if (year < 1970 || year > 2035) return Report(kSmiDateOutOfRange);
  // The daylight state is found first because mktime needs to be told which of the two clocks the
  // fields are on. Since 0 may stand for an error, the last error is read next.
  const int daylight = SmiDate_IsDaylight(&moved);
  if (SmiDate_LastError() != kSmiDateOk) return SmiDate_LastError();
  std::tm tm;
  ToTm(moved, daylight, tm);
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || t < INT32_MIN || t > INT32_MAX)
    return Report(kSmiDateOutOfRange);
  *out = static_cast<std::int32_t>(t);
  return Report(kSmiDateOk);
}

char* SmiDate_WeekdayName(int weekday, int language, char* buffer, bool upper) {
  if (weekday < 0 || weekday > 6) {
    if (buffer) buffer[0] = '\0';
    return buffer;
  }
  // The name resources follow one another: weekdays from 25226 with Sunday first, months from
  // 25233. The buffer has to hold 32 bytes.
  return Name(25226 + weekday, language, buffer, upper);
}

char* SmiDate_MonthName(int month_index, int language, char* buffer, bool upper) {
  if (month_index < 0 || month_index > 11) {
    if (buffer) buffer[0] = '\0';
    return buffer;
  }
  return Name(25233 + month_index, language, buffer, upper);
}

namespace {

class Output {
 public:
  Output(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}
  void Put(const char* text, std::size_t length) {
    // Keeps one byte back for the terminator and silently drops what does not fit. The size must
    // be at least 1.
    for (std::size_t i = 0; i < length && used_ + 1 < size_; ++i) buffer_[used_++] = text[i];
    buffer_[used_] = '\0';
  }
  void Put(const std::string& text) { Put(text.data(), text.size()); }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// Formats one value with the directive's flags, width and precision (kept as written, so that
// a leading 0 of the width pads with zeros).
std::string Apply(const std::string& flags, char conversion, long long number, const char* text) {
  // The flags come from the parser in SmiDate_Format, which lets through only a minus sign, a
  // point and numbers below 64, so a field stays well within the 256 bytes.
  const std::string spec = "%" + flags + conversion;
  char out[256];
  if (conversion == 's') snprintf(out, sizeof out, spec.c_str(), text);
  else if (conversion == 'u') snprintf(out, sizeof out, spec.c_str(), static_cast<unsigned>(number));
  else snprintf(out, sizeof out, spec.c_str(), static_cast<int>(number));
  return out;
}

}  // namespace

// Expands directives of the form %, optional minus, width, point and precision, letter. A missing
// buffer or a null format returns without touching the last error.
char* SmiDate_Format(int language, char* buffer, std::size_t size, const char* format,
                     const SmiDate* date) {
  if (!buffer || size == 0) return nullptr;
  buffer[0] = '\0';
  if (!Valid(date)) {
    Report(kSmiDateInvalid);
    return nullptr;
  }
  if (!format) return buffer;
  Output out(buffer, size);
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out.Put(p, 1);
      ++p;
      continue;
    }
    const char* start = p++;
    std::string flags;
    int last_number = -1;
    bool broken = false;
    // Reads up to three digits and adds them to the flags. On a fourth it stops with that digit
    // unread, so the copying of a broken directive takes it over.
    auto number = [&](bool required) {
      int digits = 0, value = 0;
      while (*p >= '0' && *p <= '9') {
        if (digits == 3) {
          broken = true;  // a fourth digit
          return;
        }
        value = value * 10 + (*p - '0');
        flags += *p++;
        ++digits;
      }
      if (digits == 0 && required) broken = true;
      if (digits > 0) {
        if (value >= 64) broken = true;
        last_number = value;
      }
    };
    if (*p == '-') {
      flags += *p++;
      // A minus sign or a point without a number after it breaks the directive.
      number(true);
    } else {
      number(false);
    }
    if (!broken && *p == '.') {
      flags += *p++;
      number(true);
    }
    std::string value;
    if (!broken) {
      char name[32];
      int weekday = 0;
      switch (*p) {
        case 'C': value = Apply(flags, 'u', date->century, nullptr); break;
        case 'D': value = Apply(flags, 'd', date->day, nullptr); break;
        case 'H': {
          // Twelve-hour clock: hours 0 and 12 show as 12, hour 13 as 1.
          const int h = date->hour % 12;
          value = Apply(flags, 'd', h == 0 ? 12 : h, nullptr);
          break;
        }
        case 'M': value = Apply(flags, 'd', date->month, nullptr); break;
        case 'N':
        case 'n':
          SmiDate_MonthName(date->month - 1, language, name, *p == 'N');
          value = Apply(flags, 's', 0, name);
          break;
        case 'P': value = Apply(flags, 's', 0, date->hour > 11 ? "PM" : "AM"); break;
        case 'p': value = Apply(flags, 's', 0, date->hour > 11 ? "pm" : "am"); break;
        case 'W':
        case 'w': {
          name[0] = '\0';
          const int saved = last_error;
          if (SmiDate_Weekday(date, &weekday) == kSmiDateOk)
            SmiDate_WeekdayName(weekday, language, name, *p == 'W');
          last_error = saved;
          value = Apply(flags, 's', 0, name);
          break;
        }
        case 'Y':
          // The last number read, width or precision, selects the year: for 2024, %04Y prints
          // 2024, while %02Y and %Y print 24.
          value = Apply(flags, 'd', last_number >= 3 ? FullYear(*date) : date->year, nullptr);
          break;
        case 'h': value = Apply(flags, 'd', date->hour, nullptr); break;
        case 'm': value = Apply(flags, 'd', date->minute, nullptr); break;
        case 's': value = Apply(flags, 'd', date->second, nullptr); break;
        default: broken = true;
      }
    }
    if (broken) {
      // Copy what was read and the character that broke the directive, then go on after it.
      out.Put(start, static_cast<std::size_t>(p - start));
      // For %99D the whole text is copied as it stands, and %% comes out as two percent signs. At
      // the end of the format there is no character left to take, and stepping over the terminator
      // would run past the string.
      if (*p) out.Put(p++, 1);
      continue;
    }
    out.Put(value);
    ++p;
  }
  Report(kSmiDateOk);
  return buffer;
}

char* SmiDate_FormatTime(int language, char* buffer, std::size_t size, const char* format,
                         std::int32_t time) {
  SmiDate date;
  // A failed conversion has already set the last error; the buffer is emptied so that no old text
  // is shown.
  if (SmiDate_FromTime(&date, time) != kSmiDateOk) {
    if (buffer && size) buffer[0] = '\0';
    return nullptr;
  }
  return SmiDate_Format(language, buffer, size, format, &date);
}

char* SmiDate_FormatDefault(char* buffer, std::size_t size, const char* format,
                            const SmiDate* date) {
  return SmiDate_Format(kSmiDateDefaultLanguage, buffer, size, format, date);
}

char* SmiDate_FormatTimeDefault(char* buffer, std::size_t size, const char* format,
                                std::int32_t time) {
  return SmiDate_FormatTime(kSmiDateDefaultLanguage, buffer, size, format, time);
}

int SmiDate_SetSystemClock(const SmiDate* date) {
  if (!Valid(date)) return Report(kSmiDateInvalid);
  const int year = FullYear(*date);
  if (year < 1980 || year > 2099) return Report(kSmiDateClockNotSet);
  // The machine clock is not the layer's to change: setting it needs a privilege that client
  // programs do not hold here, so the request is refused as Windows refuses it without one.
  return Report(kSmiDateClockNotSet);
}
