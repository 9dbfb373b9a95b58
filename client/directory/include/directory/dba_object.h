// The main client's reference to one directory object (`DbaObject`): a user or contact, a group or
// a distribution list, in the public (correl) or the private database. It resolves a name, an
// address or a real name to the object, reads and writes its fields, finds the service by which
// to address it and collects its telephone numbers. Around it: the small directory services of
// the client (user lookups, group member keys with security levels, system texts, conversions of
// stored texts) and the message for a failed field write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "directory/journal_record.h"
#include "win32/winuser.h"

class DBA_MultiValueCursor;

namespace directory {

class DbaObject {
 public:
  static constexpr std::size_t kValueSize = 64;

  DbaObject();

  bool Set(const std::string& name, int database, bool group, bool list);
  bool SetName(const std::string& name);
  void SetUnresolved(const std::string& text);
  bool SetAddress(const std::string& address);
  // With `choose` and several USER entries of that NAME in the public database, the chooser (see
  // SetNameChooser) picks one; otherwise the real name is solved.
  bool SetRealName(const std::string& realName, bool choose);
  void Resolve();

  bool GetField(const char* field, char value[kValueSize]);
  std::string GetField(const char* field);
  // Writes through SetDirectoryField; 0 when the object cannot be resolved.
  int SetField(const char* field, const std::string& value, bool encode = true);
  bool IsGroup();
  std::string GetName() const { return name_; }
  std::string GetDatabaseName() const;
  int Database() const { return database_; }
  bool IsResolved() const { return resolved_; }
  bool IsUnresolved() const { return unresolved_; }
  bool IsGroupObject() const { return group_; }
  bool IsList() const { return list_; }
  std::string Table() const { return table_; }

  // Successive values of a field of the USER entry: `state` 0 reads the entry itself, later calls
  // walk the numbered values with `cursor` (freed by the caller, or by the reset pointer).
  bool NextFieldValue(const char* field, std::string& name, std::string& value, int& state,
                      std::unique_ptr<DBA_MultiValueCursor>& cursor);
  bool GetFieldLocalized(const char* field, std::string& value);
  bool GetPhoneNumber(std::string& number, const char* field = nullptr);
  bool GetPhoneNumberOrAsk(std::string& number, HWND owner);
  // Places a call to the object's number through the installed dialer.
  bool Call();
  bool GetPreferredService(std::string& service, bool phone, bool sms);
  bool GetPreferredService(char* service, std::size_t size, bool phone, bool sms);
  void CollectPhoneNumbers();

  // Reports of the field writer: the database of an object that already holds a unique value.
  void NoteConflict(const std::string& holder, int database) { conflict_ = {holder, database}; }
  const std::pair<std::string, int>& Conflict() const { return conflict_; }

 private:
  bool ResolveFirst();
  std::string Domain() const;

  std::string name_;
  int database_ = 0;
  bool resolved_ = false;
  int isGroupCache_ = 2;
  std::string table_ = "USER";
  bool group_ = false;
  bool list_ = false;
  bool unresolved_ = false;
  std::pair<std::string, int> conflict_{"", -1};
};

// The process-wide phone-number menu list: (number, caption) pairs and the display name of the
// contact it was built for.
struct PhoneMenuList {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string displayName;
};
PhoneMenuList GetPhoneMenuList();
void ClearPhoneMenuList();

// Hooks of the user interface: the name-choice dialog (returns the chosen name, "" to cancel),
// the record window of a contact, the telephony call. Null: nothing chosen / opened / placed.
using NameChooser = std::function<std::string(const std::vector<std::string>& names)>;
void SetNameChooser(NameChooser chooser);
using Dialer = std::function<bool(const std::string& number, const DbaObject& object)>;
void SetDialer(Dialer dialer);

// Directory services.
// The domain of database 0 (public) or 1 (private) of the installed session; "" without one.
std::string DatabaseOfIndex(int database);
// One value (ANSI) of an object; false, and empty, when it has none or the read failed.
bool ReadObjectValue(const std::string& domain, const char* className, const std::string& classValue,
                     const char* key, std::string& value);
bool GetUserField(const char* name, const char* field, std::string& value);
bool IsUserName(const char* name, int database);
bool FindUserDatabase(const char* name, int& database);
bool IsQueueAgent(const char* name);
bool IsJournalEntryFinished(const JRNREC& record);
bool GetNextFreeNumber(int database, const char* field, const char* prefix, std::string& number);
// The key-number form: the next number for a new key "<keyPrefix><number>" of the object (domain,
// class, class value), one above the highest such key at or below keyPrefix + "9999999", and at
// least kFirstKeyNumber. Waits for the database's synchronisation first. False when a read failed.
inline constexpr long kFirstKeyNumber = 9000000;
bool GetNextFreeNumber(const std::string& domain, const char* className, const std::string& classValue,
                       const char* keyPrefix, long& number);
// Seeds the generator of group member keys (the start-up seeds it once).
void SeedGroupKeyRandom(std::uint32_t seed);
bool NewGroupMemberKey(int database, std::string& key, const char* group, int securityLevel);
bool GetGroupMemberLevel(const char* group, const char* member, std::string& key, int& level);
bool GroupHasPrivilege(const char* group, const char* privilege);
bool RemoveGroupMember(const char* member, int database, const char* group);
bool IsInGroup(int kind, const char* name, int database);
bool GetSystemText(const char* className, const char* key, std::string& text, const char* language = nullptr);
void UnescapeLineBreaks(std::string& text);
void EscapeLineBreaks(std::string& text, std::size_t size);
std::string UnquoteString(const std::string& text);
std::string ExtractAngleAddress(const std::string& text);
// The characters a letter key of a list stands for ('?' for the punctuation characters).
std::string LetterCharacters(char letter);
// The message of a failed field write (codes -1 to -5), owned by `owner` (may be null).
void ShowWriteError(int code, const std::string& fieldCaption, const DbaObject* conflict, HWND owner,
                    const std::string& number);

}  // namespace directory
