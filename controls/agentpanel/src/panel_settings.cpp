// The panel's settings record in the user's registry.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "agentpanel/agent_panel.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace agentpanel {

namespace {

constexpr char kSettingsKey[] = "software\\Vantorel AG\\QueueAgent\\Settings";
// In bytes, terminating zeros included. ReadText applies it to plain texts too, and a larger value
// is treated as missing.
constexpr DWORD kTextListBytesMax = 4096;

// The settings key, created when missing; null when it cannot be made.
HKEY SettingsKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  // The caller owns the handle and must close it; the callers here hand it to a ScopedHKey.
  return key;
}

// Changes the value only when a REG_DWORD of the right size is found, so the caller's default
// survives a missing or mistyped entry. Any number other than 0 is true.
void ReadFlag(HKEY key, const char* name, bool& value) {
  DWORD v = 0, type = 0, size = sizeof v;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof v)
    value = v != 0;
}

// Asks twice: first for type and size, then for the data. The value is assigned only at the very
// end, so it is unchanged after any failure, including one where the entry grew between the two
// calls.
bool ReadText(HKEY key, const char* name, std::string& value, DWORD want = REG_SZ) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != want || size > kTextListBytesMax)
    return false;
  std::string text(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  // The stored size may include one terminating zero, several or none; cutting to the size read
  // and then dropping trailing zeros gives the same text in each case.
  text.resize(size);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  value = text;
  return true;
}

// Splits at commas and skips blanks before a number: "100, 200" gives 100 and 200. Parsing stops
// at the first part that does not start with a number or does not fit an int, so "12,x,7" gives
// just 12, and an empty text gives an empty list.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t at = text.find(',', from);
    if (at == std::string_view::npos) at = text.size();
    std::string_view part = text.substr(from, at - from);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    int v = 0;
    const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
    if (r.ec != std::errc()) break;  // a broken entry ends the list
    out.push_back(v);
    from = at + 1;
  }
  return out;
}

// Texts joined by line feeds; empty ones skipped, at most `max` kept.
std::vector<std::string> TextList(std::string_view joined, std::size_t max) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // The limit counts kept texts, not lines: "a\n\nb" with a limit of 2 still gives both a and b.
  while (from < joined.size() && out.size() < max) {
    std::size_t at = joined.find('\n', from);
    if (at == std::string_view::npos) at = joined.size();
    if (at > from) out.emplace_back(joined.substr(from, at - from));
    from = at + 1;
  }
  return out;
}

bool WriteNumber(HKEY key, const char* name, DWORD v) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
         ERROR_SUCCESS;
}

bool WriteText(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ) {
  // A text list is written without a terminating zero; a plain text with it.
  const DWORD size = static_cast<DWORD>(text.size() + (type == REG_SZ ? 1 : 0));
  // c_str() guarantees a zero after the last character, so the extra byte counted for REG_SZ lies
  // within the string's buffer.
  return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), size) ==
         ERROR_SUCCESS;
}

// The counterpart of TextList. A text must not contain a line feed itself, or it comes back as
// two; empty texts are lost on reading.
std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += '\n';
    out += t;
  }
  return out;
}

}  // namespace

// Always returns usable settings: the defaults are set first, and each entry replaces its own only
// when it can be read. Without the key the defaults are returned as they are.
AgentPanelSettings LoadAgentPanelSettings() {
  AgentPanelSettings s;
  // The store's defaults.
  s.always_on_top = s.auto_logout = s.auto_page_flip = s.auto_show_icon = true;
  s.confirm_close = s.show_auto_wrap_up = s.fixed_profile = true;
  s.auto_login = s.transparent_auto_wrap_up = false;
  s.watchdog_timeout_minutes = 10;
  win32::ScopedHKey key(SettingsKey());
  if (!key) return s;
  // The names are paired with pointers into s, so ReadFlag writes straight into the result.
  const std::pair<const char*, bool*> flags[] = {
      {"AlwaysOnTop", &s.always_on_top},     {"AutoLogin", &s.auto_login},
      {"AutoLogout", &s.auto_logout},        {"AutoPageFlip", &s.auto_page_flip},
      {"AutoShowIcon", &s.auto_show_icon},   {"ConfirmClose", &s.confirm_close},
      {"ShowAutoWrapUp", &s.show_auto_wrap_up},
      {"TransparentAutoWrapUp", &s.transparent_auto_wrap_up},
      {"FixedProfile", &s.fixed_profile}};
  for (const auto& [name, value] : flags) ReadFlag(key.get(), name, *value);
  DWORD minutes = 0, type = 0, size = sizeof minutes;
  if (RegQueryValueExA(key.get(), "WatchdogTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&minutes),
                       &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof minutes && minutes > 0 && minutes <= 24 * 60)
    s.watchdog_timeout_minutes = static_cast<int>(minutes);
  std::string text;
  if (ReadText(key.get(), "Position", text)) {
    const std::vector<int> at = Numbers(text);
    // Needs two numbers and ignores further ones; with fewer, the position is left unset.
    if (at.size() >= 2) s.position = std::pair{at[0], at[1]};
  }
  ReadText(key.get(), "Profile", s.profile);
  // An entry that exists but holds no number replaces the widths with an empty list.
  if (ReadText(key.get(), "ColumnWidth", text)) s.column_widths = Numbers(text);
  if (ReadText(key.get(), "CampaignReady", text, REG_MULTI_SZ))
    s.campaign_ready = TextList(text, kCampaignTextsMax);
  if (ReadText(key.get(), "CampaignFailed", text, REG_MULTI_SZ))
    s.campaign_failed = TextList(text, kCampaignTextsMax);
  return s;
}

// Goes on after a failed write, so one bad entry does not keep the others from being stored; the
// result is true only when all writes succeeded.
bool SaveAgentPanelSettings(const AgentPanelSettings& s) {
  win32::ScopedHKey key(SettingsKey());
  if (!key) return false;
  bool ok = true;
  if (s.position) {
    // Large enough for any two ints: 11 characters each, the separator and the zero make 25.
    char at[48];
    std::snprintf(at, sizeof at, "%d, %d", s.position->first, s.position->second);
    ok &= WriteText(key.get(), "Position", at);
  }
  const std::pair<const char*, bool> flags[] = {
      {"AlwaysOnTop", s.always_on_top},     {"AutoLogin", s.auto_login},
      {"AutoLogout", s.auto_logout},        {"AutoPageFlip", s.auto_page_flip},
      {"AutoShowIcon", s.auto_show_icon},   {"ConfirmClose", s.confirm_close},
      {"ShowAutoWrapUp", s.show_auto_wrap_up}, {"FixedProfile", s.fixed_profile}};
  for (const auto& [name, value] : flags) ok &= WriteNumber(key.get(), name, value ? 1 : 0);
  ok &= WriteNumber(key.get(), "WatchdogTimeout", static_cast<DWORD>(s.watchdog_timeout_minutes));
  // An empty profile is not written, so a name stored earlier stays; the column widths below work
  // the same way.
  if (!s.profile.empty()) ok &= WriteText(key.get(), "Profile", s.profile);
  if (!s.column_widths.empty()) {
    std::string widths;
    // The comma goes before every width but the first: 120 and 80 become "120,80", which Numbers
    // reads back.
    for (int w : s.column_widths) widths += (widths.empty() ? "" : ",") + std::to_string(w);
    ok &= WriteText(key.get(), "ColumnWidth", widths);
  }
  // Written even when empty, unlike the profile and the widths, so a cleared list replaces the
  // stored one.
  ok &= WriteText(key.get(), "CampaignReady", Joined(s.campaign_ready), REG_MULTI_SZ);
  ok &= WriteText(key.get(), "CampaignFailed", Joined(s.campaign_failed), REG_MULTI_SZ);
  return ok;
}

// Stores one number without touching the other settings. The name is used as given, so it must
// match the one LoadAgentPanelSettings reads.
bool WriteAgentPanelNumber(const char* name, std::uint32_t value) {
  win32::ScopedHKey key(SettingsKey());
  if (!key) return false;
  const bool ok = WriteNumber(key.get(), name, value);
  return ok;
}

namespace {

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunValue[] = "QueueAgent";

}  // namespace

bool AgentStartsWithWindows() {
  win32::ScopedHKey key;
  // Opened for reading and not created, so merely asking leaves the registry unchanged.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
  // With no buffers passed, only the entry's existence is tested; the path stored in it is not
  // compared with the running program.
  const bool present = RegQueryValueExA(key.get(), kRunValue, nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS;
  return present;
}

// Switches the entry on by writing the path, replacing any former one, or off by deleting it.
bool SetAgentStartsWithWindows(bool on, const std::string& module_path) {
  win32::ScopedHKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  LONG result = ERROR_SUCCESS;
  if (on) {
    result = RegSetValueExA(key.get(), kRunValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(module_path.c_str()),
                            static_cast<DWORD>(module_path.size() + 1));
  } else {
    result = RegDeleteValueA(key.get(), kRunValue);
    // An entry that is already gone is what was asked for, so switching off twice succeeds both
    // times.
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
  }
  return result == ERROR_SUCCESS;
}

}  // namespace agentpanel
