// Date functions over SmiDate records: the current time, arithmetic and differences, seconds
// since 1970, the texts under which directory entries store dates (also a user's login
// statistics), in-place conversion of a record's date fields, and locale date texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/smi_date.h"

bool UTC_Now(SmiDate& date);
bool UTC_LocalNow(std::int32_t zone, SmiDate& date);
bool UTC_ToTime(const SmiDate& date, std::int32_t& seconds);
bool UTC_FromTime(std::int32_t seconds, SmiDate& date);
bool UTC_AddSeconds(SmiDate& date, std::int64_t seconds);
bool UTC_AddDays(SmiDate& date, std::int32_t days);
bool UTC_AddSecondsLocal(std::int32_t zone, SmiDate& date, std::int64_t seconds);
bool UTC_AddDaysLocal(std::int32_t zone, SmiDate& date, std::int32_t days);
// second - first in seconds; marks are ignored.
bool UTC_Diff(const SmiDate& first, const SmiDate& second, std::int64_t& seconds);
std::int64_t UTC_DiffSeconds(const SmiDate& first, const SmiDate& second);
std::int64_t UTC_DiffHours(const SmiDate& first, const SmiDate& second);
std::int32_t UTC_DiffDays(const SmiDate& first, const SmiDate& second);
bool UTC_DiffLocal(std::int32_t zone_a, const SmiDate& a, std::int32_t zone_b, const SmiDate& b,
                   std::int64_t& seconds);
int UTC_DayOfWeek(const SmiDate& date);

// Directory date texts: "CCYY.MM.DD hh:mm:ss UTC" and four local forms.
bool UTC_ParseText(const char* text, SmiDate& date);
// The text the entry `key` stores for a UTC date; buffer of 64 characters.
bool UTC_FormatEntry(const SmiDate& date, const char* key, char* text, std::size_t size);
bool UTC_ReadDateEntry(const char* domain, const char* klass, const char* class_value, const char* key,
                       SmiDate& date);
bool UTC_WriteDateEntry(const char* domain, const char* klass, const char* class_value, const char* key,
                        const SmiDate& date);
// The login count; date and text (64 characters) may be null.
std::int32_t UTC_ReadLoginStat(const char* user, SmiDate* date, char* text);
bool UTC_UpdateLoginStat(const char* user, const char* text);

// The nine date fields of a send record (2024 bytes) converted in place with the system zone.
bool UTC_RecordToLocal(std::uint8_t* record);
bool UTC_RecordFromLocal(std::uint8_t* record);

std::uint32_t UTC_GetUserLanguage(const char* user);
bool FormatDateText(const SmiDate& date, std::uint32_t language, bool long_date, const char* format, char* out,
                    std::size_t capacity);
bool FormatTimeText(const SmiDate& date, std::uint32_t language, bool seconds, const char* format, char* out,
                    std::size_t capacity);
bool UTC_FormatDateTime(const SmiDate& date, std::uint32_t language, bool long_date, bool seconds,
                        const char* date_format, const char* time_format, const char* separator, char* out,
                        std::size_t capacity);
// The same three in the language of a user (UTC_GetUserLanguage).
bool UTC_FormatUserDate(const SmiDate& date, const char* user, bool long_date, const char* format, char* out,
                        std::size_t capacity);
bool UTC_FormatUserTime(const SmiDate& date, const char* user, bool seconds, const char* format, char* out,
                        std::size_t capacity);
bool UTC_FormatUserDateTime(const SmiDate& date, const char* user, bool long_date, bool seconds,
                            const char* date_format, const char* time_format, const char* separator, char* out,
                            std::size_t capacity);
// Sets the system clock to the date (local time of the system zone when it carries a mark);
// false, with the system's error as last error, when the date is invalid or the process may not
// set the clock (ERROR_PRIVILEGE_NOT_HELD).
bool UTC_SetSystemTime(const SmiDate& date);
