// Conversion between a time value (seconds since 1970) and the 8-byte date record.
#pragma once

#include <ctime>

#include "foundation/smi_date.h"

// Breaks the time down as UTC and fills the record with mark 0.
void SmiDateFromTimeT(SmiDate* date, std::time_t value);

// The time value of the record: a record marked 0 is read as UTC, one marked 'c', 'd' or 'e'
// as local time (standard time for 'd', daylight-saving time for 'e', the zone's rules for 'c').
// Stores the result in *value (when not null) and returns it; -1 when the record cannot be
// represented (no date, an unknown mark, fields out of range).
std::time_t SmiDateToTimeT(std::time_t* value, const SmiDate* date);
