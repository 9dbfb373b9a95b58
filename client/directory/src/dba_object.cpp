// The directory object reference and the client's directory services.
#include "directory/dba_object.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>

#include "client_framework/services.h"
#include "dba/cursors.h"
#include "dba/entries.h"
#include "dba/key_properties.h"
#include "dba/object_ops.h"
#include "dba/privileges.h"
#include "dba/text_conversion.h"
#include "dba/user_accounts.h"
#include "directory/address_book.h"
#include "directory/address_solving.h"
#include "directory/journal_format.h"
#include "directory/platform_services.h"
#include "directory/session.h"
#include "win32/msgbox.h"

namespace directory {
namespace {

// Represents one directory user, group or list and offers the directory services around it. A
// DbaObject is set from a name, an address or a real name; a text that cannot be solved is kept as
// unresolved and tried again whenever a field is needed. Reads and writes go to the database the
// object was found in, and writes pass through SetDirectoryField. Name chooser, dialer, phone menu
// and random generator are shared by the whole process under one lock. The callbacks are copied
// under that lock and called after it is released.
struct ObjectHooks {
  std::mutex lock;
  NameChooser chooser;
  Dialer dialer;
  PhoneMenuList menu;
  // Starts from a fixed seed until SeedGroupKeyRandom is called. That member keys are unique rests
  // on the check in NewGroupMemberKey, not on this generator.
  std::mt19937 random{0};
};
ObjectHooks& Hooks() {
  static ObjectHooks hooks;
  return hooks;
}

std::string ObjUpper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

std::string DatabaseDomain(int database) {
  DirectorySession* s = Session();
  return s ? s->DatabaseName(database) : std::string();
}
const char* ObjDomain(const std::string& d) { return d.empty() ? nullptr : d.c_str(); }

bool ReadEntry(const std::string& domain, const char* className, const std::string& classValue, const char* key,
               std::string& value) {
  value.clear();
  // Ids of 64 characters or more do not fit a directory value, and an empty id names no object;
  // both count as not found without a read.
  if (classValue.empty() || classValue.size() >= 64 || !key) return false;
  char buffer[64] = {};
  if (!DBA_DCorrelReadEntryA(ObjDomain(domain), className, classValue.c_str(), key, buffer, nullptr, 1)) return false;
  value = buffer;
  return true;
}

bool HasCredentials(const std::string& user) { return DBA_UserHasCredentials(user.c_str()); }

std::string UserOfSession() {
  DirectorySession* s = Session();
  return s ? s->UserName() : std::string();
}

}  // namespace

// ---- DbaObject -----------------------------------------------------------------------------------

DbaObject::DbaObject() = default;

std::string DbaObject::Domain() const { return DatabaseDomain(database_); }
std::string DbaObject::GetDatabaseName() const { return Domain(); }

// Takes the identity as given. For a group or list nothing is looked up, and the result only tells
// whether it is a group; for a user it tells whether the user exists.
bool DbaObject::Set(const std::string& name, int database, bool group, bool list) {
  name_ = name;
  database_ = database;
  group_ = group;
  list_ = list;
  // unresolved_ and resolved_ are not opposites: a user that does not exist has both false. Such
  // an object is not solved again by Resolve, because its name is an id and not an address.
  unresolved_ = false;
  // 2 means "not asked yet"; the answer belongs to the previous name and has to be dropped with
  // it.
  isGroupCache_ = 2;
  if (group || list) {
    resolved_ = true;
    return group;
  }
  const bool user = IsUserName(name.c_str(), database);
  resolved_ = user;
  return user;
}

bool DbaObject::SetName(const std::string& name) {
  int database = 0;
  // The object stays unchanged when no database knows the name.
  if (!FindUserDatabase(name.c_str(), database)) return false;
  name_ = ObjUpper(name).substr(0, 63);
  database_ = database;
  group_ = list_ = unresolved_ = false;
  isGroupCache_ = 2;
  resolved_ = true;
  return true;
}

// Keeps the text in name_, from where Resolve takes it for the next attempt.
void DbaObject::SetUnresolved(const std::string& text) {
  name_ = text;
  unresolved_ = true;
  resolved_ = false;
}

// Resolve passes name_ itself as `address`, so name_ may be assigned only after the last use of
// the argument.
bool DbaObject::SetAddress(const std::string& address) {
  static const std::string kMailbox = "ZVK:MAILBOX/";
  // A mailbox address holds the user id directly, so "ZVK:MAILBOX/abc" is looked up as ABC without
  // the solver. An unknown mailbox name leaves the object as it was, whereas any other address
  // that fails is kept as unresolved text.
  if (address.rfind(kMailbox, 0) == 0) {
    const std::string name = address.substr(kMailbox.size());
    int database = 0;
    if (!FindUserDatabase(name.c_str(), database)) return false;
    name_ = ObjUpper(name).substr(0, 63);
    database_ = database;
    group_ = list_ = unresolved_ = false;
    isGroupCache_ = 2;
    resolved_ = true;
    return true;
  }
  std::string id;
  bool isPrivate = false, group = false, list = false;
  if (!SolveAddressOrName(address.c_str(), id, isPrivate, group, list)) {
    SetUnresolved(address);
    return false;
  }
  name_ = id;
  database_ = isPrivate ? 1 : 0;
  group_ = group;
  list_ = list;
  unresolved_ = false;
  isGroupCache_ = 2;
  resolved_ = true;
  return true;
}

// With `choose`, a name shared by several public users is put to the name chooser. A single match
// or none goes on to SolveRealName, which can also find a private contact.
bool DbaObject::SetRealName(const std::string& realName, bool choose) {
  resolved_ = true;
  if (choose) {
    // Every USER of the public database whose NAME is the real name.
    const std::vector<std::string> names = Solver().UsersNamed(realName);
    if (names.size() > 1) {
      NameChooser chooser;
      {
        std::lock_guard g(Hooks().lock);
        // Copied so that the chooser runs without the lock; the mutex is not recursive, and a
        // chooser that called SetNameChooser or GetPhoneMenuList would block itself.
        chooser = Hooks().chooser;
      }
      const std::string chosen = chooser ? chooser(names) : std::string();
      // No chooser and a cancelled choice are treated alike: the object is not resolved.
      if (chosen.empty()) {
        resolved_ = false;
        return false;
      }
      name_ = chosen;
      database_ = 0;
      group_ = list_ = unresolved_ = false;
      return true;
    }
  }
  std::string id;
  bool isPrivate = false;
  if (!SolveRealName(realName.c_str(), id, isPrivate)) {
    resolved_ = false;
    return false;
  }
  name_ = id;
  database_ = isPrivate ? 1 : 0;
  group_ = list_ = unresolved_ = false;
  return true;
}

void DbaObject::Resolve() {
  if (unresolved_) SetAddress(name_);
}

bool DbaObject::ResolveFirst() {
  // Every field access comes through here, so an address that becomes known later is picked up
  // without the caller doing anything. While it stays unknown, each access repeats the search.
  Resolve();
  return !unresolved_;
}

bool DbaObject::GetField(const char* field, char value[kValueSize]) {
  value[0] = '\0';
  if (!ResolveFirst() || !field) return false;
  // Attributes of groups and lists are kept in classes of their own; table_ applies only to other
  // objects.
  const char* className = group_ ? "GROUPATTR" : list_ ? "RUNDATTR" : table_.c_str();
  std::string text;
  if (!ReadDirectoryValue(ObjDomain(Domain()), className, name_.c_str(), field, text)) return false;
  std::snprintf(value, kValueSize, "%s", text.c_str());
  return true;
}

// Gives an empty text both for a missing field and for an object that cannot be resolved; the
// overload with a buffer tells an empty value from a failure.
std::string DbaObject::GetField(const char* field) {
  char value[kValueSize];
  return GetField(field, value) ? std::string(value) : std::string();
}

int DbaObject::SetField(const char* field, const std::string& value, bool encode) {
  if (!ResolveFirst()) return 0;
  const char* className = group_ ? "GROUPATTR" : list_ ? "RUNDATTR" : table_.c_str();
  // Passes 0 so that the properties are looked up from the key, and itself as the asking object: a
  // conflict noted there is what ShowWriteError reads below to name the other holder.
  const int result = SetDirectoryField(ObjDomain(Domain()), className, name_.c_str(), field, value.c_str(), encode,
                                       0, this, false, true);
  if (result < 0) ShowWriteError(result, GetFieldCaption(field), this, nullptr, value);
  return result;
}

bool DbaObject::IsGroup() {
  if (isGroupCache_ == 2) {
    char value[kValueSize];
    // The presence of ISGROUP decides, not its value. The answer is kept until the object is set
    // anew.
    isGroupCache_ = GetField("ISGROUP", value) ? 1 : 0;
  }
  return isGroupCache_ == 1;
}

// Gives one value per call, first the entry of the field itself and then those of the multi-value
// cursor. The caller starts with state 0 and an empty cursor and passes both back unchanged. The
// name is not resolved here, so that has to happen before.
bool DbaObject::NextFieldValue(const char* field, std::string& name, std::string& value, int& state,
                               std::unique_ptr<DBA_MultiValueCursor>& cursor) {
  if (!field) return false;
  if (state == 0) {
    state = 1;
    if (ReadEntry(Domain(), "USER", name_, field, value)) {
      name = field;
      return true;
    }
  }
  if (state == 1) {
    // Reached in the same call when the field has no entry of its own. The new cursor already
    // stands on its first value, so it is advanced only from the next call on.
    state = 2;
    const std::string domain = Domain();
    cursor = std::make_unique<DBA_MultiValueCursor>(ObjDomain(domain), "USER", name_.c_str(), field, false);
  } else if (cursor && !cursor->AtEnd()) {
    ++*cursor;
  }
  if (!cursor || cursor->AtEnd()) return false;
  name = (*cursor)->keyname;
  value = (*cursor)->keyvalue;
  return true;
}

bool DbaObject::GetFieldLocalized(const char* field, std::string& value) {
  std::string key = field ? field : "";
  // The normalised number is read even if the "#" key is asked for, because localising starts from
  // that form.
  if (!key.empty() && key.back() == '#') key.pop_back();
  value = GetField(key.c_str());
  if (value.empty()) return false;
  if (dba::KeyFlags(key.c_str(), "USER") & dba::kKeyCompanion) value = LocalizeNumberForUser(value, UserOfSession());
  return true;
}

bool DbaObject::GetPhoneNumber(std::string& number, const char* field) {
  number.clear();
  if (!ResolveFirst()) return false;
  if (field) {
    number = GetField(field);
    return !number.empty();
  }
  // The order is the preference: business number, private number, mobile, then voice mailbox. A
  // given `field` is the only one tried.
  for (const char* key : {"PHONE", "PRIVTEL", "GSM", "VOICE"}) {
    number = GetField(key);
    if (!number.empty()) return true;
  }
  return false;
}

bool DbaObject::GetPhoneNumberOrAsk(std::string& number, HWND owner) {
  bool found = GetPhoneNumber(number);
  if (!found) {
    DirectorySession* s = Session();
    const bool supervisor = s && s->HasPrivilege(client::Privilege::Supervisor);
    const bool systemEdit = s && s->HasPrivilege(client::Privilege::SystemEdit);
    // The notice without a question is for a resolved public contact that this user may not edit.
    // A supervisor may edit all of them, and a user with SystemEdit only those without
    // credentials. Private contacts and unresolved addresses always lead to the question.
    if (!unresolved_ && database_ == 0 && !supervisor && (!systemEdit || HasCredentials(name_))) {
      MessageBoxA(owner,
                  "No telephone entry found in your database.\nYou do not have access rights to add a phone number "
                  "to the database for this contact.",
                  "Information", MB_OK | MB_ICONINFORMATION);
    } else if (MessageBoxA(owner,
                           "No telephone entry could be found in your database. Do you want to add phone "
                           "information of this contact?",
                           "Zovaderoriviza", MB_YESNO | MB_ICONQUESTION) == IDYES) {
      if (client::AppServices* app = client::App()) {
        std::u16string key;
        // Widened through unsigned char, so that the byte E4 becomes 00E4; a signed char would be
        // extended to FFE4.
        for (char ch : name_) key += static_cast<char16_t>(static_cast<unsigned char>(ch));
        if (unresolved_)
          app->OpenContactWindow(reinterpret_cast<LPCWSTR>(u""), false, reinterpret_cast<LPCWSTR>(key.c_str()),
                                 reinterpret_cast<LPCWSTR>(u""));
        else
          app->OpenContactWindow(reinterpret_cast<LPCWSTR>(key.c_str()), database_ == 1, nullptr, nullptr);
      }
      // The number is entered in the window later, so there is none to give back now.
      return false;
    }
  }
  static const std::string kVoice = "ZVK:VOICE/";
  // A voice address carries its number: "ZVK:VOICE/42" gives 42 even when the directory has no
  // entry.
  if (!found && name_.rfind(kVoice, 0) == 0) {
    number = name_.substr(kVoice.size());
    found = !number.empty();
  }
  return found;
}

bool DbaObject::Call() {
  std::string number;
  if (!GetPhoneNumberOrAsk(number, nullptr)) return false;
  Dialer dialer;
  {
    std::lock_guard g(Hooks().lock);
    // Copied for the same reason as the name chooser: the dialer gets this object and may call
    // methods that take the lock.
    dialer = Hooks().dialer;
  }
  return dialer && dialer(number, *this);
}

// True means that the service is definite: a group, a list or the field PREFERRED. False means
// that `service` is only the first filled field in order of preference, or empty when there is
// none, so callers have to look at the text as well.
bool DbaObject::GetPreferredService(std::string& service, bool phone, bool sms) {
  service.clear();
  if (group_) {
    service = database_ == 1 ? "PGRP" : "GRP";
    return true;
  }
  if (list_) {
    service = "LIST";
    return true;
  }
  const auto firstPresent = [&](std::initializer_list<const char*> keys) {
    for (const char* key : keys)
      if (!GetField(key).empty()) {
        service = key;
        return true;
      }
    return false;
  };
  // A request for a text message or a phone service ignores PREFERRED, and `sms` wins if both are
  // set.
  if (sms) {
    firstPresent({"SMS"});
    return false;
  }
  if (phone) {
    firstPresent({"PHONE", "GSM", "PRIVTEL", "VOICE"});
    return false;
  }
  const std::string preferred = GetField("PREFERRED");
  if (!preferred.empty()) {
    service = preferred;
    return true;
  }
  firstPresent({"SMTP", "FAXG3", "FAXG4", "EFT", "VOICE", "SMS"});
  return false;
}

bool DbaObject::GetPreferredService(char* service, std::size_t size, bool phone, bool sms) {
  std::string s;
  const bool result = GetPreferredService(s, phone, sms);
  if (service && size) std::snprintf(service, size, "%s", s.c_str());
  return result;
}

// Adds the numbers of this object to the shared phone menu. The menu grows over several objects
// until ClearPhoneMenuList empties it.
void DbaObject::CollectPhoneNumbers() {
  // Besides the name, this read resolves the object, which NextFieldValue relies on.
  const std::string displayName = GetField("NAME");
  struct Kind {
    const char* field;
    const char* caption;
  };
  static const Kind kKinds[] = {{"PHONE", "Business phone"}, {"PRIVTEL", "Private number"}, {"SMS", "Mobile Phone"},
                                {"GSM", "Mobile Phone"},     {"VOICE", "Voice mailbox"}};
  const std::string user = UserOfSession();
  for (const Kind& kind : kKinds) {
    int state = 0;
    std::unique_ptr<DBA_MultiValueCursor> cursor;
    std::string name, number;
    while (NextFieldValue(kind.field, name, number, state, cursor)) {
      if (number.empty()) continue;
      std::lock_guard g(Hooks().lock);
      PhoneMenuList& menu = Hooks().menu;
      bool known = false;
      // Numbers are compared in their stored form, so one held under both SMS and GSM appears
      // once, with the caption of the earlier kind.
      for (const auto& e : menu.entries) known = known || e.first == number;
      if (known) continue;
      std::string caption = std::string("Call ") + kind.caption + " " + LocalizeNumberForUser(number, user);
      // Only the first entry of the whole menu shows the display name, even if later entries come
      // from other objects.
      if (menu.entries.empty()) {
        caption += " (" + displayName + ")";
        menu.displayName = displayName;
      }
      menu.entries.emplace_back(number, caption);
    }
  }
}

PhoneMenuList GetPhoneMenuList() {
  std::lock_guard g(Hooks().lock);
  // Returns a copy made under the lock, which the caller can use while the menu changes.
  return Hooks().menu;
}
void ClearPhoneMenuList() {
  std::lock_guard g(Hooks().lock);
  Hooks().menu = {};
}
void SetNameChooser(NameChooser chooser) {
  std::lock_guard g(Hooks().lock);
  Hooks().chooser = std::move(chooser);
}
void SetDialer(Dialer dialer) {
  std::lock_guard g(Hooks().lock);
  Hooks().dialer = std::move(dialer);
}

// ---- Directory services --------------------------------------------------------------------------

std::string DatabaseOfIndex(int database) { return DatabaseDomain(database); }

bool ReadObjectValue(const std::string& domain, const char* className, const std::string& classValue,
                     const char* key, std::string& value) {
  return ReadEntry(domain, className, classValue, key, value);
}

bool GetUserField(const char* name, const char* field, std::string& value) {
  return name && ReadEntry(DatabaseDomain(0), "USER", name, field, value);
}

// Ids are compared in upper case and cut to 63 characters, the form that SetName stores.
bool IsUserName(const char* name, int database) {
  if (!name || !*name) return false;
  const std::string id = ObjUpper(std::string(name).substr(0, 63));
  const std::string domain = DatabaseDomain(database);
  // Without this test a missing private database would be searched as the default domain, and
  // public users would pass as private ones.
  if (database == 1 && domain.empty()) return false;
  return DBA_DCorrelObjectExists(ObjDomain(domain), "USER", id.c_str());
}

bool FindUserDatabase(const char* name, int& database) {
  // The private database is asked first, so a private contact hides a public user of the same id.
  // `database` is set only on success.
  for (int d : {1, 0})
    if (IsUserName(name, d)) {
      database = d;
      return true;
    }
  return false;
}

bool IsQueueAgent(const char* name) {
  std::string value;
  // The presence of ACD_ID is enough, whatever its value.
  return name && ReadEntry(DatabaseDomain(0), "USER", name, "ACD_ID", value);
}

bool IsJournalEntryFinished(const JRNREC& r) {
  // An inbox entry is judged by the lowest bit of its read flags, all other kinds by their
  // transport state.
  if (r.kind() == kKindInbox) return (r.read_flags() & 1) != 0;
  const std::uint16_t s = r.transport_state();
  return s == 2 || s == 3 || s == 6;
}

// Counts up from 1 and asks the directory for each candidate. With prefix "A" and holders of A1
// and A2 the result is A3, and a gap left by a deleted number is used again. The search gives up
// after 99999.
bool GetNextFreeNumber(int database, const char* field, const char* prefix, std::string& number) {
  number.clear();
  if (client::SessionServices* s = client::Session())
    s->WaitForSync(database == 1 ? client::SyncTarget::Private : client::SyncTarget::Public);
  // The smallest number, after the prefix, that no USER object holds in the field.
  const std::string domain = DatabaseDomain(database);
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = std::string(prefix ? prefix : "") + std::to_string(n);
    char holder[64] = {};
    if (!DBA_DCorrelFindObjectA(ObjDomain(domain), "USER", field, candidate.c_str(), holder, nullptr, 1)) {
      // "Not found" after a failed read does not prove that the number is free.
      if (dba::LastReadOutcome() == dba::ReadOutcome::kFailed) return false;
      number = candidate;
      return true;
    }
  }
  return false;
}

// Gives one more than the highest number among the keys with the prefix, so gaps are not filled.
// Keys A12 and A7 are met as A7, then A12, and give 13; without such keys the result is
// kFirstKeyNumber, which is also the lowest one possible.
bool GetNextFreeNumber(const std::string& domain, const char* className, const std::string& classValue,
                       const char* keyPrefix, long& number) {
  number = 0;
  if (!className || !keyPrefix) return false;
  if (client::SessionServices* s = client::Session())
    s->WaitForSync(!domain.empty() && domain == DatabaseDomain(1) ? client::SyncTarget::Private
                                                                   : client::SyncTarget::Public);
  // Every key of the prefix at or below prefix + "9999999", walked backwards: key order is text
  // order, so "A95" sorts after "A9000005" and the highest number is not always the last key.
  const std::string prefix = keyPrefix;
  char key[dba::kKeyNameSize] = {};
  char value[dba::kValueSize] = {};
  CopyTextN(key, (prefix + "9999999").c_str(), sizeof key);
  long highest = kFirstKeyNumber - 1;
  // The key at the upper bound may itself exist; stepping backwards at once would miss it.
  bool found = DBA_DCorrelReadEntryA(ObjDomain(domain), className, classValue.c_str(), key, value, nullptr, 1);
  if (!found && dba::LastReadOutcome() == dba::ReadOutcome::kFailed) return false;
  if (!found) found = DBA_DCorrelPrevObjectKeyA(ObjDomain(domain), className, classValue.c_str(), key, value, nullptr, 1);
  // All keys with the prefix lie together in key order, so the first one without it ends the walk.
  while (found && std::string_view(key).substr(0, prefix.size()) == prefix) {
    const std::string_view digits = std::string_view(key).substr(prefix.size());
    // Nine digits at most keep the value within a 32-bit long, as 999999999 is below 2147483647.
    // Keys with other characters after the prefix are passed over.
    if (!digits.empty() && digits.size() <= 9 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      highest = std::max(highest, std::stol(std::string(digits)));
    found = DBA_DCorrelPrevObjectKeyA(ObjDomain(domain), className, classValue.c_str(), key, value, nullptr, 1);
  }
  // A walk broken off by a failed read may have missed the highest key, and its number could
  // already be in use.
  if (!found && dba::LastReadOutcome() == dba::ReadOutcome::kFailed) return false;
  number = highest + 1;
  return true;
}

void SeedGroupKeyRandom(std::uint32_t seed) {
  std::lock_guard g(Hooks().lock);
  Hooks().random.seed(seed);
}

// Makes a key such as "000042,SL=50" from a random number and the security level, and tries up to
// 20 times for one the group does not hold. It only finds the key; writing the entry is left to
// the caller.
bool NewGroupMemberKey(int database, std::string& key, const char* group, int securityLevel) {
  key.clear();
  if (!group) return false;
  const std::string domain = DatabaseDomain(database);
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::uint32_t r = 0;
    {
      std::lock_guard g(Hooks().lock);
      r = Hooks().random() % 1000000;
    }
    char candidate[32];
    // The number and ",SL=" take 10 characters. The methods below read keys into 16 bytes, which
    // leaves 5 characters for the level.
    std::snprintf(candidate, sizeof candidate, "%06u,SL=%d", r, securityLevel);
    std::string existing;
    if (ReadEntry(domain, "GROUP", group, candidate, existing)) continue;
    // A failed read is no proof that the key is free.
    if (dba::LastReadOutcome() == dba::ReadOutcome::kFailed) return false;
    key = candidate;
    return true;
  }
  return false;
}

bool GetGroupMemberLevel(const char* group, const char* member, std::string& key, int& level) {
  key.clear();
  level = 0;
  if (!group || !member) return false;
  const std::string domain = DatabaseDomain(0);
  char keyName[16] = {};
  T_CORREL record;
  if (!DBA_DCorrelFindByValueA(ObjDomain(domain), "GROUP", member, group, keyName, &record, 1)) return false;
  key = keyName;
  const std::size_t at = key.find(",SL=");
  // A key without a level counts as 100. In "000042,SL=50" the mark is found at position 6, and
  // the number is read from position 10.
  level = at == std::string::npos ? 100 : std::atoi(key.c_str() + at + 4);
  return true;
}

// The settings of a group are in a USER object of the same name, not in class GROUP. An object
// without ISGROUP is no group and has no group privileges, even if it holds a PRIVILEGES entry.
bool GroupHasPrivilege(const char* group, const char* privilege) {
  std::string isGroup, privileges;
  const std::string domain = DatabaseDomain(0);
  if (!group || !ReadEntry(domain, "USER", group, "ISGROUP", isGroup)) return false;
  if (!ReadEntry(domain, "USER", group, "PRIVILEGES", privileges)) return false;
  try {
    return privilege && PrivilegeSet(privileges).test(std::string(privilege));
  } catch (const std::exception&) {
    return false;  // a malformed privilege text grants nothing
  }
}

// The key of a member is random, so the entry is found by its value first. One entry is deleted
// per call.
bool RemoveGroupMember(const char* member, int database, const char* group) {
  if (!member || !group) return false;
  const std::string domain = DatabaseDomain(database);
  char keyName[16] = {};
  T_CORREL record;
  if (!DBA_DCorrelFindByValueA(ObjDomain(domain), "GROUP", member, group, keyName, &record, 1)) return false;
  return DBA_DCorrelDeleteEntry(ObjDomain(domain), "GROUP", group, keyName, 1);
}

// Kind 16 compares the GROUP entry of the session's user with `name`. For other kinds the user
// plays no part: the result tells whether the group `name` has at least one member that is not
// itself a group, written as "GRP:" or "PGRP:".
bool IsInGroup(int kind, const char* name, int database) {
  if (!name) return false;
  const std::string domain = DatabaseDomain(database);
  if (kind == 16) {
    std::string group;
    return ReadEntry(domain, "USER", UserOfSession(), "GROUP", group) && group == name;
  }
  for (DBA_ObjectCursor c(ObjDomain(domain), "GROUP", name, nullptr), end; c != end; ++c) {
    const std::string value = c->keyvalue;
    if (value.rfind("GRP:", 0) != 0 && value.rfind("PGRP:", 0) != 0) return true;
  }
  return false;
}

// Looks up a text in the wanted language, or in ENGLISH if none is given. When there is none the
// result is false, but `text` is still fit for display: the key in lower case after its first
// letter, such as "Timezone" for TIMEZONE.
bool GetSystemText(const char* className, const char* key, std::string& text, const char* language) {
  text.clear();
  if (!className || !key) return false;
  // Entry keys have at most 15 characters, so a longer key is found under its cut form.
  const std::string k = std::string(key).substr(0, 15);
  const std::string system = SystemDatabase();
  char value[64] = {};
  if (DBA_DCorrelReadEntry(system.c_str(), className, k.c_str(), language && *language ? language : "ENGLISH", value,
                           nullptr, 1)) {
    // From code page 850 to the ANSI set, each character through its Unicode value.
    text = ConvertCodePage(value, 850, 0);
    return true;
  }
  text = k;
  for (std::size_t i = 1; i < text.size(); ++i)
    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  return false;
}

void UnescapeLineBreaks(std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
      out += "\r\n";
      // Steps over the "r", which belongs to the escape and is not text.
      ++i;
    } else {
      out += text[i];
    }
  }
  text = std::move(out);
}

// Escapes only the pair of carriage return and line feed; either one alone stays as it is. `size`
// counts the terminator, so 10 keeps 9 characters, and 0 sets no limit.
void EscapeLineBreaks(std::string& text, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\r";
      ++i;
    } else {
      out += text[i];
    }
  }
  if (size > 0 && out.size() > size - 1) out.resize(size - 1);
  text = std::move(out);
}

// Takes the part between the first two quotes and drops what follows; without a closing quote the
// text stays whole. Each "@" then becomes a dot, in unquoted text too, so "ann@home" in quotes
// gives ann.home.
std::string UnquoteString(const std::string& text) {
  std::string out = text;
  if (out.size() >= 2 && out.front() == '"') {
    const std::size_t close = out.find('"', 1);
    if (close != std::string::npos) out = out.substr(1, close - 1);
  }
  for (char& ch : out)
    if (ch == '@') ch = '.';
  return out;
}

std::string ExtractAngleAddress(const std::string& text) {
  const std::size_t open = text.find('<');
  if (open == std::string::npos) return {};
  const std::size_t close = text.find('>', open + 1);
  if (close == std::string::npos) return {};
  // For "Ann <a@b>" the brackets are at 4 and 8, which gives 3 characters from position 5. Empty
  // brackets give the same empty result as missing ones.
  return text.substr(open + 1, close - open - 1);
}

// Gives the characters that belong to one index letter, with "?" standing for the special
// characters.
std::string LetterCharacters(char letter) {
  if (letter == '?') return "\"!#$%&'()*+,-/:;<=>?@_{}[]\xB4";
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // The Latin letters with their accented forms in the ANSI code page.
  switch (up) {
    // The plain letters stand before the escapes on purpose of parsing: a hexadecimal escape takes
    // in every hex digit behind it, so an "A" after \xC0 would become part of that number.
    case 'A': return "Aa\xC0\xC1\xC2\xC3\xC4\xC5\xE0\xE1\xE2\xE3\xE4\xE5";
    case 'C': return "Cc\xC7\xE7";
    case 'E': return "Ee\xC8\xC9\xCA\xCB\xE8\xE9\xEA\xEB";
    case 'I': return "Ii\xCC\xCD\xCE\xCF\xEC\xED\xEE\xEF";
    case 'N': return "Nn\xD1\xF1";
    case 'O': return "Oo\xD2\xD3\xD4\xD5\xD6\xD8\xF2\xF3\xF4\xF5\xF6\xF8";
    case 'S': return "Ss\x8A\x9A\xDF";
    case 'U': return "Uu\xD9\xDA\xDB\xDC\xF9\xFA\xFB\xFC";
    case 'Y': return "Yy\xDD\xFD\xFF\x9F";
    case 'Z': return "Zz\x8E\x9E";
    default: {
      const char low = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      // A character without case is returned once. The parentheses matter here, since braces would
      // make a text of two characters, the first with the value 1.
      return up == low ? std::string(1, letter) : std::string{up, low};
    }
  }
}

// Shows the message for a negative result of a field write; other codes show nothing. For -3 the
// holder comes from the conflict noted in the object.
void ShowWriteError(int code, const std::string& fieldCaption, const DbaObject* conflict, HWND owner,
                    const std::string& number) {
  char text[1024];
  const char* f = fieldCaption.c_str();
  switch (code) {
    case -1: std::snprintf(text, sizeof text, "Saving of '%s' field failed.", f); break;
    case -2: std::snprintf(text, sizeof text, "Deleting '%s' field failed.", f); break;
    case -3: {
      int n = std::snprintf(text, sizeof text, "Saving of '%s' field failed, the field value has to be unique.\r\n", f);
      const std::string holder = conflict ? conflict->Conflict().first : std::string();
      const int database = conflict ? conflict->Conflict().second : 0;
      std::string holderName;
      // Without a noted conflict the holder is empty and so is its name, which leads to the
      // shortest of the three messages.
      ReadEntry(DatabaseDomain(database), "USER", holder, "NAME", holderName);
      if (database == 1)
        std::snprintf(text + n, sizeof text - n,
                      "Private contact '%s' with 'Short User ID' '%s' has the same value for the '%s' field.",
                      holderName.c_str(), holder.c_str(), f);
      else if (!holderName.empty())
        std::snprintf(text + n, sizeof text - n,
                      "Contact '%s' with 'Short User ID' '%s' has the same value for the '%s' field.",
                      holderName.c_str(), holder.c_str(), f);
      else
        std::snprintf(text + n, sizeof text - n, "Contact with 'Short User ID' '%s' has the same value.",
                      holder.c_str());
      break;
    }
    case -4: std::snprintf(text, sizeof text, "Value of field '%s' is incorrect.", f); break;
    case -5:
      std::snprintf(text, sizeof text, "Normalization of the field '%s' with the number '%s' failed.", f,
                    number.c_str());
      break;
    default: return;
  }
  MessageBoxA(owner, text, "Error", MB_OK | MB_ICONERROR);
}

}  // namespace directory
