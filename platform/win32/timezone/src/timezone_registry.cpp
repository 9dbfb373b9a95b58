/*
 * Builds the registry's list of Windows time zones from tzdata and ICU, and converts zone rules to
 * and from the 44-byte TZI value. When the root key has no subkeys, the Windows ids are collected
 * through ICU and a subkey is written for each one whose rules can be obtained. Each subkey
 * receives a display text, the standard and daylight names, and the encoded rules.
 */
#include "win32/timezone_registry.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "win32/byte_order.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace win32 {
namespace {

void PutWord(std::vector<std::uint8_t>& out, WORD v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Shifts an unsigned copy, so negative biases give their two's complement bytes, lowest first: -60
// becomes C4 FF FF FF.
void PutLong(std::vector<std::uint8_t>& out, LONG v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Follows the field order of SYSTEMTIME, where the day of the week comes before the day;
// GetSystemTime reads the words back in that same order.
void PutSystemTime(std::vector<std::uint8_t>& out, const SYSTEMTIME& st) {
  for (WORD w : {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond,
                 st.wMilliseconds})
    PutWord(out, w);
}

LONG GetLong(const std::uint8_t* p) { return static_cast<LONG>(win32::GetLe32(p)); }
SYSTEMTIME GetSystemTime(const std::uint8_t* p) {
  using win32::GetLe16;
  return SYSTEMTIME{GetLe16(p),     GetLe16(p + 2),  GetLe16(p + 4),  GetLe16(p + 6),
                    GetLe16(p + 8), GetLe16(p + 10), GetLe16(p + 12), GetLe16(p + 14)};
}

std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// "(UTC+01:00) " and a readable name of the zone.
std::string DisplayName(const std::string& iana, LONG bias) {
  // Bias counts minutes west, the text shows hours east: -60 prints +01:00 and 210 prints -03:30.
  // The sign is printed separately, so hours and minutes use absolute values.
  const int offset = -bias;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "(UTC%c%02d:%02d) ", offset < 0 ? '-' : '+',
                std::abs(offset) / 60, std::abs(offset) % 60);
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(iana)));
  icu::UnicodeString name;
  // The false asks for the name outside daylight time, matching the offset, which is built from
  // the standard bias alone.
  zone->getDisplayName(false, icu::TimeZone::GENERIC_LOCATION, icu::Locale::getEnglish(), name);
  return prefix + Utf8(name);
}

// Windows id -> its IANA zone (the "001" territory), for every Windows id ICU knows.
std::map<std::string, std::string> WindowsZones() {
  std::map<std::string, std::string> zones;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
  if (U_FAILURE(status)) return zones;
  while (const icu::UnicodeString* id = ids->snext(status)) {
    if (U_FAILURE(status)) break;
    const std::string windows_id = WindowsIdForIanaId(Utf8(*id));
    // Many IANA zones share a Windows id. The first one seen only reveals the id; the zone stored
    // is the one the reverse lookup returns, so the enumeration order does not matter.
    if (windows_id.empty() || zones.count(windows_id)) continue;
    const std::string iana = IanaIdForWindowsId(windows_id);
    if (!iana.empty()) zones[windows_id] = iana;
  }
  return zones;
}

LSTATUS SetText(HKEY key, const char16_t* name, const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  // The size is in bytes and includes the terminator, as REG_SZ data should: "UTC" takes (3 + 1) *
  // 2 = 8.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
}

bool WriteZone(HKEY root, const std::string& windows_id, const std::string& iana) {
  TIME_ZONE_INFORMATION tzi;
  // Comes before the key is created, so a zone without usable rules leaves no empty subkey behind.
  if (!TimeZoneInformationForIana(iana, tzi)) return false;
  win32::ScopedHKey key;
  if (RegCreateKeyExW(root, Utf8ToUtf16(windows_id).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  std::string daylight = windows_id;
  const std::size_t at = daylight.rfind("Standard");
  if (at != std::string::npos) daylight.replace(at, 8, "Daylight");
  const auto tzi_bytes = EncodeTzi(tzi);
  const bool ok =
      SetText(key.get(), u"Display", DisplayName(iana, tzi.Bias)) == ERROR_SUCCESS &&
      SetText(key.get(), u"Std", windows_id) == ERROR_SUCCESS &&
      SetText(key.get(), u"Dlt", daylight) == ERROR_SUCCESS &&
      RegSetValueExW(key.get(), u"TZI", 0, REG_BINARY, tzi_bytes.data(),
                     static_cast<DWORD>(tzi_bytes.size())) == ERROR_SUCCESS;
  return ok;
}

}  // namespace

// Three 4-byte biases and two 16-byte dates make 44 bytes. The zone names are not part of the
// value.
std::vector<std::uint8_t> EncodeTzi(const TIME_ZONE_INFORMATION& tzi) {
  std::vector<std::uint8_t> out;
  out.reserve(44);
  PutLong(out, tzi.Bias);
  PutLong(out, tzi.StandardBias);
  PutLong(out, tzi.DaylightBias);
  PutSystemTime(out, tzi.StandardDate);
  PutSystemTime(out, tzi.DaylightDate);
  return out;
}

// Any size but 44 is refused before tzi is touched. On success the names are empty, because the
// value does not carry them.
bool DecodeTzi(const std::uint8_t* data, std::size_t size, TIME_ZONE_INFORMATION& tzi) {
  if (!data || size != 44) return false;
  tzi = TIME_ZONE_INFORMATION{};
  tzi.Bias = GetLong(data);
  tzi.StandardBias = GetLong(data + 4);
  tzi.DaylightBias = GetLong(data + 8);
  tzi.StandardDate = GetSystemTime(data + 12);
  tzi.DaylightDate = GetSystemTime(data + 28);
  return true;
}

bool EnsureTimeZoneDatabase() {
  // One writer per process at a time; another process that races us writes the same values.
  static std::mutex mutex;
  // Held for the whole build, so a second thread waits and then finds the subkeys already there.
  std::lock_guard<std::mutex> lock(mutex);
  win32::ScopedHKey root;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTimeZonesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      root.receive(), &disposition) != ERROR_SUCCESS)
    return false;
  DWORD subkeys = 0;
  if (RegQueryInfoKeyW(root.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
      subkeys > 0) {
    root.reset();
    return true;
  }
  bool ok = true;
  for (const auto& [windows_id, iana] : WindowsZones()) {
    if (!WriteZone(root.get(), windows_id, iana)) {
      // A zone whose rules tzdata cannot give in the recurring form is left out.
      TIME_ZONE_INFORMATION probe;
      // WriteZone returns false both for missing rules and for registry errors. If the rules can
      // be read, the registry was the cause, and only that makes the result false.
      if (TimeZoneInformationForIana(iana, probe)) ok = false;
    }
  }
  return ok;
}

}  // namespace win32
