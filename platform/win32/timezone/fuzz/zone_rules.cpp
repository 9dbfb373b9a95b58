// Reads arbitrary bytes as time-zone data and date pictures: the first 44 bytes as the binary
// zone record the registry keeps ("TZI"), the next 16 as a SYSTEMTIME, the rest as a POSIX TZ
// rule text, as the file whose last line is such a rule, and as GetDateFormat/GetTimeFormat
// pictures. Zones that were read convert the time both ways; nothing may crash or overread.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "posix_tz.h"
#include "testing/scoped_root.h"
#include "win32/calendar.h"
#include "win32/datefmt.h"
#include "win32/timezone.h"
#include "win32/timezone_registry.h"

namespace {

// Three 4-byte LONGs and two 16-byte SYSTEMTIMEs: 12 + 32.
constexpr std::size_t kTziSize = 44;
constexpr std::size_t kTimeSize = 16;

// Set by LLVMFuzzerInitialize before the first input arrives; it points to a static object there.
testing_support::ScopedRoot* g_root = nullptr;

// Reads eight little-endian words, so the bytes 41 06 give 0x0641 = 1601. Nothing is range-checked
// here, which lets impossible months and hours reach the functions under test.
SYSTEMTIME TimeFrom(const std::uint8_t* p) {
  auto u16 = [p](int i) { return static_cast<WORD>(p[2 * i] | (p[2 * i + 1] << 8)); };
  SYSTEMTIME st{};
  st.wYear = u16(0);
  st.wMonth = u16(1);
  st.wDayOfWeek = u16(2);
  st.wDay = u16(3);
  st.wHour = u16(4);
  st.wMinute = u16(5);
  st.wSecond = u16(6);
  st.wMilliseconds = u16(7);
  return st;
}

// The same fields are taken once as UTC and once as local time. The results are dropped, since
// only the run itself matters.
void Convert(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& when) {
  SYSTEMTIME out{};
  SystemTimeToTzSpecificLocalTime(&zone, &when, &out);
  TzSpecificLocalTimeToSystemTime(&zone, &when, &out);
  win32::HasDaylightTime(zone);
  std::int64_t ticks = 0;
  // IsDaylightAtUtc needs a tick count, which exists only for a time that ToTicks accepts.
  if (win32::calendar::ToTicks(when, ticks)) win32::IsDaylightAtUtc(zone, ticks);
}

// Pairs of bytes form the wide picture, and an odd last byte is left out. Both pictures are cut at
// their first zero, as the functions read them as terminated strings.
void Pictures(const std::string& text, const SYSTEMTIME& when) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(text[i]) | (static_cast<unsigned char>(text[i + 1]) << 8));
  wide = wide.c_str();
  const std::string narrow = text.c_str();
  for (LCID locale : {LCID(0x0407), LCID(0x0409), LCID(0x0419), LOCALE_USER_DEFAULT}) {
    // Asks for the size, then offers a tiny buffer, then a roomy one. The vectors hold exactly cch
    // elements, so a write beyond the count leaves the allocation, where a sanitizer can notice
    // it.
    for (int cch : {0, 3, 200}) {
      std::vector<WCHAR> out(cch ? cch : 1);
      GetDateFormatW(locale, 0, &when, wide.c_str(), out.data(), cch);
      GetTimeFormatW(locale, 0, &when, wide.c_str(), out.data(), cch);
      std::vector<char> outA(cch ? cch : 1);
      GetDateFormatA(locale, 0, &when, narrow.c_str(), outA.data(), cch);
      GetTimeFormatA(locale, 0, &when, narrow.c_str(), outA.data(), cch);
    }
    WCHAR out[200];
    // The format is null because GetDateFormat refuses a picture together with DATE_LONGDATE.
    GetDateFormatW(locale, DATE_LONGDATE, &when, nullptr, out, 200);
    GetTimeFormatW(locale, TIME_NOSECONDS, &when, nullptr, out, 200);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static testing_support::ScopedRoot root;
  g_root = &root;
  return 0;
}

// Inputs shorter than 60 bytes are padded with zeros and leave the text empty, so the zone and the
// time are filled for any size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t fixed[kTziSize + kTimeSize] = {};
  std::memcpy(fixed, data, size < sizeof fixed ? size : sizeof fixed);
  const std::string text = size > sizeof fixed
                               ? std::string(reinterpret_cast<const char*>(data) + sizeof fixed, size - sizeof fixed)
                               : std::string();
  const SYSTEMTIME when = TimeFrom(fixed + kTziSize);

  TIME_ZONE_INFORMATION zone{};
  // Any 44 bytes must decode, and encoding the zone must return the same bytes. A trap ends the
  // process, which the fuzzer reports as a crash.
  if (!win32::DecodeTzi(fixed, kTziSize, zone)) __builtin_trap();
  const std::vector<std::uint8_t> encoded = win32::EncodeTzi(zone);
  if (encoded.size() != kTziSize || std::memcmp(encoded.data(), fixed, kTziSize) != 0) __builtin_trap();
  Convert(zone, when);

  win32::tz::PosixZone rule;
  if (win32::tz::ParsePosixTz(text, rule)) {
    win32::tz::ToTimeZoneInformation(rule, zone);
    Convert(zone, when);
  }

  const auto file = g_root->path() / "zone.tzif";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the footer is read.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  if (const auto footer = win32::tz::ReadTzifFooter(file))
    if (win32::tz::ParsePosixTz(*footer, rule)) win32::tz::ToTimeZoneInformation(rule, zone);

  Pictures(text, when);
  return 0;
}
