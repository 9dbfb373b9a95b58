// The family's locale table, the day and month names of each locale and the user's settings
// read from the registry.
#pragma once

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "win32/locale.h"
#include "win32/registry.h"
#include "win32/resources.h"

namespace win32::locale_detail {

struct Names {
  std::u16string days[7];  // Sunday first
  std::u16string shortDays[7];
  std::u16string months[12];
  std::u16string shortMonths[12];
  std::u16string genitiveMonths[12];  // empty when the language has no genitive forms
};

struct Entry {
  LCID lcid;
  const char* name;  // "de-DE"; the invariant locale's is ""
  const char* icu;   // ICU locale id, also used for collation
  const char16_t* abbrevLang;
  UINT ansiCodePage;
  UINT oemCodePage;
  int countryCode;  // telephone code, as LOCALE_ICOUNTRY
  const char16_t* shortDate;
  const char16_t* longDate;
  const char16_t* time;
  const char16_t* yearMonth;
  const char16_t* am;
  const char16_t* pm;
  int firstDay;  // 0 Monday .. 6 Sunday
  int measure;   // 0 metric, 1 U.S.
  const char16_t* decimal;
  const char16_t* thousand;
  const char16_t* list;
  const char16_t* currency;
  const char16_t* intlSymbol;
  int currencyDigits;
  int currencyPositive;  // LOCALE_ICURRENCY
  int currencyNegative;  // LOCALE_INEGCURR
  int numberNegative;    // LOCALE_INEGNUMBER
  int namesIndex;        // own names table, or -1: names from ICU
};

// All supported locales, in LCID order.
const Entry* Entries(std::size_t* count);
// The entry of a supported locale after ResolveLocale; null when unsupported.
const Entry* Find(LCID resolved);
// The identifier a locale name of the *Ex functions stands for (null: the user's default,
// "": the invariant locale); 0 with ERROR_INVALID_PARAMETER for an unknown name.
LCID LcidOfName(LPCWSTR name);
// ResolveLocale without the user's and the system's defaults.
LCID ResolveSpecific(LCID locale);
// The names of a locale (built once, kept for the program's life).
const Names& NamesOf(const Entry& e);

// The user's settings: the chosen locales and the override values of
// HKCU\Control Panel\International, keyed by lower-case value name.
struct Settings {
  LCID user = 0;
  LCID system = 0;
  std::map<std::u16string, std::u16string> overrides;
};
// Re-read when the registry changed since the last call (see CurrentSettings in the source).
std::shared_ptr<const Settings> CurrentSettings();
// CurrentSettings()->user, kept per thread under the same conditions (comparisons in the user's
// locale ask for it on every call).
LCID CurrentUserSetting();
// What the user's and the system's default locales depend on, as a value a thread can keep: it
// changes with the registry's change count (this process's writes and, through the watch on
// the hive files, other processes'), when the system root changes and when a UI language is
// set; while other processes' changes are not watched, also with each coarse second. An equal
// stamp means that the defaults resolve as they did.
struct SettingsStamp {
  const char* root = nullptr;
  std::uint64_t changes = ~std::uint64_t(0);
  long long second = -1;
  unsigned languages = ~0u;  // the interface languages' version
  bool operator==(const SettingsStamp&) const = default;
};

// Set while other processes' changes to the hive files are counted in RegistryChangeCount (the
// watch is set when the settings are read); without it their files are looked at once a second.
extern std::atomic<bool> g_othersCounted;

// The environment's VELDRA_ROOT entry ("VELDRA_ROOT=..."), or null. Looked up again only when
// the environment may have changed it: setenv and unsetenv replace or move the entry's pointer in
// the array, or replace the array, so an unchanged array slot still holding the same entry means
// the same root (glibc never reuses the text of an entry for another value). Without the variable
// every call looks it up.
inline const char* RootEntry() {
  thread_local char** array = nullptr;
  thread_local std::size_t index = 0;
  thread_local const char* entry = nullptr;
  char** now = environ;
  if (entry && now == array && now[index] == entry) return entry;
  entry = nullptr;
  array = now;
  for (std::size_t i = 0; now && now[i]; ++i)
    if (std::strncmp(now[i], "VELDRA_ROOT=", 12) == 0) {
      index = i;
      entry = now[i];
      break;
    }
  return entry;
}

// Inline: a comparison in a default locale takes it on every call.
inline SettingsStamp CurrentStamp() {
  SettingsStamp s;
  s.root = RootEntry();
  s.changes = win32::RegistryChangeCount();
  if (!g_othersCounted.load(std::memory_order_acquire)) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    s.second = ts.tv_sec;
  }
  s.languages = win32::DefaultLanguagesVersion();
  return s;
}

// The value name that overrides a locale item, or null.
const char16_t* OverrideName(LCTYPE type);

}  // namespace win32::locale_detail
