// The older date routines on SmiDate that read the last byte as a zone in whole hours (-12..12)
// or 99 (100, 101) for the machine's local time. Each routine returns 0 or an error code and
// leaves it as the calling thread's last error of the family.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tpxclient/smi_date.h"

inline constexpr int kSmiZoneLocal = 99;
inline constexpr int kSmiDateDefaultLanguage = 243;  // no module holds it: neutral texts

enum SmiDateError {
  kSmiDateOk = 0,
  kSmiDateNoLocalZone = -1,
  kSmiDateInvalid = -2,
  kSmiDateBadZone = -3,
  kSmiDateOutOfRange = -4,
  kSmiDateClockNotSet = -5,
  kSmiDateNoOutput = -6,
};

int SmiDate_LastError();
int SmiDate_GetLocalZone();
int SmiDate_SetLocalZone(int zone);

int SmiDate_Now(SmiDate* out);
int SmiDate_FromTime(SmiDate* out, std::int32_t time);
int SmiDate_ToTime(std::int32_t* out, const SmiDate* date);
int SmiDate_Validate(const SmiDate* date);
int SmiDate_AddDays(SmiDate* date, std::int32_t days);
int SmiDate_AddSeconds(SmiDate* date, std::int32_t seconds);
int SmiDate_Weekday(const SmiDate* date, int* weekday);
int SmiDate_IsDaylight(const SmiDate* date);
int SmiDate_ConvertZone(SmiDate* out, int target, const SmiDate* source);
std::int32_t SmiDate_DayNumber(const SmiDate* date);  // no check; only differences matter
std::int32_t SmiDate_DiffDays(const SmiDate* first, const SmiDate* second);
std::int32_t SmiDate_DiffSeconds(const SmiDate* first, const SmiDate* second);

// Format directives: %[-][width][.precision]letter, letters C D H M N n P p W w Y h m s. The
// result is cut to size - 1 characters. Null for an invalid record (the buffer holds "").
char* SmiDate_Format(int language, char* buffer, std::size_t size, const char* format,
                     const SmiDate* date);
char* SmiDate_FormatTime(int language, char* buffer, std::size_t size, const char* format,
                         std::int32_t time);
char* SmiDate_FormatDefault(char* buffer, std::size_t size, const char* format,
                            const SmiDate* date);
char* SmiDate_FormatTimeDefault(char* buffer, std::size_t size, const char* format,
                                std::int32_t time);

// Names from the host program's string table (ids 25226.. and 25233..), at most 31 characters:
// the buffer needs 32. Empty for an index out of range or a missing text.
char* SmiDate_WeekdayName(int weekday, int language, char* buffer, bool upper);
char* SmiDate_MonthName(int month_index, int language, char* buffer, bool upper);

int SmiDate_SetSystemClock(const SmiDate* date);
