// Reads arbitrary bytes as the client library's date and time texts and date records: the first
// byte picks the language of month and day names, the next eight are a date record, the next
// four a signed count of days and seconds, and the rest is "<format>\n<text>" for the date-text
// parser and formatter and for the duration and number readers. Date records go through the
// validity checks, arithmetic and zone conversions of both date families. The zone is fixed, so
// nothing depends on the machine's; the date-text parser's starting point is the current date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "tpxclient/smi_date.h"
#include "tpxclient/smi_date_hours.h"
#include "tpxclient/text_utils.h"
#include "tpxclient/vo_ptime.h"
#include "win32/timezone.h"

namespace {

TIME_ZONE_INFORMATION g_zone{};

void Texts(const std::string& format, const std::string& text) {
  std::tm tm{};
  TimeText_Parse(&tm, format.c_str(), text.c_str());
  std::time_t parsed = 0;
  TimeText_ParseToTime(&parsed, format.c_str(), text.c_str());
  TimeText_MonthFromName(text.c_str());
  for (std::size_t size : {std::size_t(1), std::size_t(9), std::size_t(97)}) {
    char out[97];
    TimeText_Format(out, size, format.c_str(), 1234567890);
    if (std::strlen(out) >= size) __builtin_trap();
  }

  const long duration = Duration_Parse(text.c_str());
  char out[64];
  Duration_Format(out, sizeof out, static_cast<unsigned long>(duration));
  Duration_Format(out, 5, static_cast<unsigned long>(duration));

  // The number and escape readers must stop inside the text.
  const char* end = text.c_str() + text.size();
  for (const char* p = text.c_str(); *p;) {
    const char* before = p;
    switch (static_cast<unsigned char>(*p) % 5) {
      case 0: ReadHex(&p); break;
      case 1: ReadDecimal(&p); break;
      case 2: ReadOctalDigits(&p, 3); break;
      case 3: ++p; Escape_Read(&p); break;
      default: ReadHexDigits(&p, 2); break;
    }
    if (p > end) __builtin_trap();
    if (p == before) ++p;
  }
}

void Records(SmiDate date, std::int32_t count) {
  SYSTEMTIME st{}, converted{};
  if (UTC_IsValid(date)) {
    SmiDateToSystemTime(date, st);
    std::int64_t seconds = 0;
    if (SystemTimeToSeconds(st, seconds)) SecondsToSystemTime(seconds + count, converted);
    LocalToUtcSystemTime(g_zone, st, converted, date.mark);
    BYTE daylight = 0;
    UtcToLocalSystemTime(g_zone, st, converted, daylight);
    LONG bias = 0;
    GetLocalBias(g_zone, st, bias);
  }

  SmiDate work = date;
  SmiDate_Validate(&work);
  std::int32_t time = 0;
  SmiDate_ToTime(&time, &work);
  SmiDate_AddDays(&work, count % 100000);
  work = date;
  SmiDate_AddSeconds(&work, count);
  int weekday = 0;
  SmiDate_Weekday(&date, &weekday);
  SmiDate_IsDaylight(&date);
  SmiDate out{};
  SmiDate_ConvertZone(&out, count % 14, &date);
  SmiDate_ConvertZone(&out, kSmiZoneLocal, &date);

  try {
    VoPtime instant(date);
    SmiDate back{};
    instant.AddDays(count % 100000).ToSmiDate(back);
    instant.AddTime(boost::posix_time::seconds(count)).ToSmiDate(back);
    VoPtime(instant.Instant(), static_cast<std::uint8_t>(date.mark), true).ToSmiDate(back);
  } catch (const std::out_of_range&) {
  } catch (const std::exception&) {
    // Boost's date exceptions for impossible dates.
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  if (!win32::TimeZoneInformationForIana("Europe/Berlin", g_zone)) {
    std::fprintf(stderr, "time-zone data missing: install the package tzdata\n");
    std::abort();
  }
  SmiDate_SetLocalZone(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t fixed[13] = {};
  std::memcpy(fixed, data, size < sizeof fixed ? size : sizeof fixed);
  TimeText_SetLanguage(fixed[0] & 1);
  SmiDate date;
  std::memcpy(&date, fixed + 1, sizeof date);
  std::int32_t count;
  std::memcpy(&count, fixed + 9, sizeof count);

  const std::string rest = size > sizeof fixed
                               ? std::string(reinterpret_cast<const char*>(data) + sizeof fixed, size - sizeof fixed)
                               : std::string();
  const std::size_t cut = rest.find('\n');
  const std::string format = rest.substr(0, cut).c_str();
  const std::string text = cut == std::string::npos ? std::string() : rest.substr(cut + 1).c_str();
  Texts(format, text);
  Records(date, count);
  return 0;
}
