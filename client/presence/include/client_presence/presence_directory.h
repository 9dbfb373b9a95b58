// The presence data of the directory: display texts of presence words in the system domain
// ("<system>/$SYSTEM", class STRINGPRESENCE), privilege tests, numbered keys and object walks,
// and the presence database of a user (domain "<system>/<alias>": PROFILE, GROUP, GROUPATTR and
// USERINFO objects, long texts), with the list of presence fields that status messages carry.
// Every function runs on the calling thread; each directory access is one request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client_presence/presence_records.h"
#include "dba/correl.h"

inline constexpr const char* kPresenceDefaultLanguage = "ENGLISH";
inline constexpr int PresenceStateImageCount = 10;

// The directory library's system name ("" when it has none or it does not fit 63 characters).
std::string SystemName();
// System name + "/$SYSTEM"; empty when that does not fit a domain.
std::string SystemDomain();

// The STRINGPRESENCE text of the name in the language (null: ENGLISH). Missing: false, and out
// is the name with every character after the first in lower case. At most length - 1 characters.
bool PresenceText(const std::string& name, std::string& out, std::size_t length, const char* language);
std::string LoginStateDisplayText(int code, const char* language);
std::string BusyDisplayText(const std::string& busy, const char* language);
// The installation's USER or PROFILE layout has the field (MASK entries of the system domain).
bool HasSystemMask(const std::string& field);
// The user's PRIVILEGES hold the privilege or SYS_SUPERVISOR; unknown privileges give false.
bool HasUserPrivilege(const std::string& user, const std::string& privilege);
// 0 not granted, 1 granted in the own set, 2 inherited or implied by SYS_SUPERVISOR. An unknown
// privilege (index -1) is not granted. `supervisor_index` is SYS_SUPERVISOR's bit number.
int PrivilegeLevel(int index, const char* own, const char* inherited, int supervisor_index);
int PrivilegeLevel(int index, const char* own, const char* inherited);
// The number after the prefix of the greatest key not above prefix + "9999999", plus one, when that
// is above 9000000; else 9000000.
int NextFreeKeyNumber(const std::string& domain, const std::string& class_name, const std::string& class_value,
                      const char* prefix = nullptr);
// The next object of the class after the record's position (a zeroed record starts at the first).
bool NextObject(const std::string& domain, const std::string& class_name, std::string& class_value, T_CORREL& record);
bool DeleteEntryByValue(const std::string& domain, const std::string& class_name, const std::string& class_value,
                        const std::string& value);
std::string ReadUserKey(const std::string& user, const std::string& key);

// --- The presence database of a user -------------------------------------------------------------

// Fills an empty buffer with system name + "/" + the user's alias (63 characters at most); a
// filled buffer stays. False when the alias cannot be found.
bool PresenceDomain(const std::string& user, std::string& domain);
bool IsPredefinedState(const std::string& key);
// Key = name (base empty or NO_STATE) or base + "." + name, made unique; writes BUSY "<NO>" and
// NAME. True when the NAME write succeeded.
bool CreateProfile(const std::string& user, const std::string& base, const std::string& name, std::string* out_key);
bool DeleteProfile(const std::string& user, const std::string& key);
// Caption: the presence text of the key, else the NAME long text, else the key.
bool NextProfile(const std::string& user, std::string& key, std::string* caption, T_CORREL& cursor,
                 const char* language);
bool ReadProfileField(const std::string& user, const std::string& key, const std::string& field, std::string& out,
                      std::size_t length);
// The profile's fields in key order (keys "$00<field>", NAME skipped).
bool NextProfileField(const std::string& user, const std::string& key, std::string& field, std::string* text,
                      std::size_t length, T_CORREL& cursor);
// 2 unchanged, 1 written, 0 failed or not one of the six settable fields.
int WriteProfileField(const std::string& user, const std::string& key, const std::string& field,
                      const std::string& text);
bool NextLocation(const std::string& user, std::string& out, std::size_t length, T_CORREL& cursor);
bool NextPresenceGroup(const std::string& user, std::string& key, std::string* name, T_CORREL& cursor);

struct PresenceAutoChange {
  bool office = false;
  bool pause = false;
  PresenceDateTime pause_start, pause_end, home_start;  // time of day only
};
// Missing flags stay as the caller set them; missing times become 12:00:00, 14:00:00, 17:00:00.
void ReadAutoChangeSettings(const std::string& user, PresenceAutoChange& settings);
// False when an entry could not be written (the others are still tried).
bool WriteAutoChangeSettings(const std::string& user, const PresenceAutoChange& settings);

// --- Presence fields -----------------------------------------------------------------------------

struct PresenceField {
  std::string name;
  std::string label;
  bool known = false;
  bool shown = false;
  bool unknown = false;
};
using PresenceFieldList = std::vector<PresenceField>;

// The twelve presence fields in turn; label (when asked for) the FLD_ presence text.
bool NextPresenceField(std::string& name, std::string* label, int& position, const char* language);
// Appends the twelve main entries and their companions (twenty entries); without labels when
// with_labels is false (no directory access).
void BuildPresenceFieldList(PresenceFieldList& list, const char* language, bool with_labels = true);
// The process-wide lists, built once: names only (for status messages) and with labels (display).
const PresenceFieldList& StatusPresenceFieldList();
const PresenceFieldList& DisplayPresenceFieldList(const char* language);
