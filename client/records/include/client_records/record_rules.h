// What the directory record editor shows and who may change it: the record modes and pages, the
// built-in page tables, the field masks of the system database (whether a field exists for a
// record's class, its properties, its maximum length, who may see a hidden one), the rows a page
// is made of with its trailing rules tidied, and the access rule of a field control. Pure logic
// over a mask source; the directory-backed source reads the system domain.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "directory/privileges.h"

namespace records {

// The record an editor holds; the numbers are those the viewer and the saving code exchange.
enum class DbRecordMode {
  NewUser = 1,
  NewContact = 2,  // a new contact of the public database, or no record
  NewPrivateContact = 3,
  User = 4,
  Contact = 5,
  PrivateRecord = 6,
  NewAgent = 7,
  Agent = 8,
};
// 1 to 4, 2 to 5, 3 to 6, 7 to 8; stored records stay.
DbRecordMode ModeAfterSave(DbRecordMode mode);
inline bool IsUserMode(DbRecordMode m) {
  return m == DbRecordMode::NewUser || m == DbRecordMode::User || m == DbRecordMode::NewAgent ||
         m == DbRecordMode::Agent;
}

enum class DbPageKind { Addressing = 1, Personal = 2, ServerAccess = 3, Advanced = 4, Agent = 5 };
inline constexpr int kPageCount = 5;
int PageCapacity(DbPageKind page);
// The string id of the page's tab caption.
unsigned PageCaptionId(DbPageKind page);
// The page a viewer's tab shows: tabs 0-2 pages 1-3, tab 3 the Agent page for an agent and the
// Advanced page otherwise, tab 4 the Advanced page.
DbPageKind PageForTab(int tab, bool agent);
// How many tabs a record offers: 2 for contacts, 4 for users and groups, 5 for agents.
int TabCount(DbRecordMode mode, bool isGroup);

enum class DbRowType { Empty = 0, Header = 1, Field = 2, Rule = 3, Hint = 4 };

struct DbLayoutRow {
  DbRowType type;
  const char* key;  // fields, and a rule that shows a key's caption; else null
  unsigned resource;  // icon of a header, string of a hint
};
// The built-in table of a page (the Advanced page has none).
std::span<const DbLayoutRow> BuiltInRows(DbPageKind page);
// The key is a field of one of the four tables, as it is or with "#" appended.
bool IsBuiltInKey(const std::string& key);
// Group attributes live under "GROUPATTR" with the group's name, not in the record.
bool IsGroupAttribute(const std::string& key);
// The key without its trailing number mark "#".
std::string StripNumberMark(const std::string& key);

// Key property bits of the masks (the directory library's names).
inline constexpr std::uint32_t kPropKrypt = 0x0002, kPropUpper = 0x0004, kPropUnique = 0x0008,
                               kPropHide = 0x0080, kPropLower = 0x0100, kPropDno = 0x0200,
                               kPropDnoRead = 0x0400, kPropCiph = 0x0800, kPropMulti = 0x1000,
                               kPropCryptSec = 0x2000;
inline bool IsSecretField(std::uint32_t props) { return props & (kPropKrypt | kPropCiph | kPropCryptSec); }

// Where the masks come from: the value of a MASK entry (class value, key), and the keys of a class
// in key order.
class MaskSource {
 public:
  virtual ~MaskSource() = default;
  virtual std::optional<std::string> Value(const std::string& maskClass, const std::string& key) const = 0;
  virtual std::vector<std::string> Keys(const std::string& maskClass) const = 0;
};

// The MASK entries of the installed session's system database; every call reads the directory.
class DirectoryMaskSource : public MaskSource {
 public:
  std::optional<std::string> Value(const std::string& maskClass, const std::string& key) const override;
  std::vector<std::string> Keys(const std::string& maskClass) const override;
};

// Masks held in memory: class -> key -> value.
class TableMaskSource : public MaskSource {
 public:
  TableMaskSource() = default;
  explicit TableMaskSource(std::map<std::string, std::map<std::string, std::string>> masks)
      : masks_(std::move(masks)) {}
  void Set(const std::string& maskClass, const std::string& key, const std::string& value) {
    masks_[maskClass][key] = value;
  }
  std::optional<std::string> Value(const std::string& maskClass, const std::string& key) const override;
  std::vector<std::string> Keys(const std::string& maskClass) const override;

 private:
  std::map<std::string, std::map<std::string, std::string>> masks_;
};

// The longest value a directory entry holds.
inline constexpr int kMaxValueLength = 63;

// One field's mask for one class.
struct MaskField {
  bool exists = false;
  std::uint32_t properties = 0;  // 0 without an entry
  int maxLength = 0;             // the number after the second ";" (1 to 63, else 63)
  bool mayUse = false;           // the privilege word (PSERV, PSUPER, PUSER) admits the login user
};
MaskField ReadMaskField(const MaskSource& masks, const std::string& maskClass, const std::string& key,
                        const directory::PrivilegeFlags& login);

// The class whose masks describe a record: GROUP for a group; PROFILE for the login user's own
// public record unless the login user is an (ACD) supervisor or the service; SHORT for contacts;
// USER otherwise.
std::string MaskClassFor(bool isGroup, bool ownPublicRecord, const directory::PrivilegeFlags& login,
                         DbRecordMode mode);

// One row as the page builder takes it.
struct FieldDef {
  DbRowType type = DbRowType::Empty;
  unsigned resource = 0;
  std::string key;
  std::string caption;  // "<description>:" for fields and captioned rules
  bool visible = true;
  std::uint32_t properties = 0;
  int maxLength = 0;
};

// What the field definitions of a page need besides the masks.
struct PageContext {
  DbPageKind page = DbPageKind::Addressing;
  std::string maskClass = "USER";
  directory::PrivilegeFlags login;
  // The SHORT keys outside the tables (the Personal page's extra fields).
  std::vector<std::string> extraKeys;
  // The description of a key (the field caption's text).
  std::function<std::string(const std::string& key)> describe;
  bool frenchColon = false;  // " :" in place of ":"
};

// The SHORT mask's keys, "NAME" and the tables' keys left out.
std::vector<std::string> ExtraFieldKeys(const MaskSource& masks);

// Every row definition of a page in order, invisible ones included (marked so).
std::vector<FieldDef> PageDefinitions(const MaskSource& masks, const PageContext& context);

// A row taken onto a page, at its vertical position.
struct BuiltRow {
  FieldDef def;
  int y = 0;
};
// Tidies the end of a page being built: a last rule goes (1); a last header goes, with a rule before
// it (2, else 1); otherwise 0.
int TrimTrailingRules(std::vector<BuiltRow>& rows);

// The access of a field control.
struct AccessQuery {
  std::string key;
  std::uint32_t properties = 0;
  DbRecordMode mode = DbRecordMode::User;
  DbPageKind page = DbPageKind::Addressing;
  std::string maskClass;
  directory::PrivilegeFlags login;
  bool recordIsSupervisor = false;  // the edited record holds SYS_SUPERVISOR
  bool profileAdmits = false;       // the PROFILE mask of the key admits the login user
  bool editable = true;             // the editor's editable flag
};
bool FieldEditable(const AccessQuery& query);

// The edit style of a field (ES_PASSWORD, ES_UPPERCASE, ES_LOWERCASE on top of child, visible,
// tab stop) and its character filter (CEditFiltered mode).
struct EditStyle {
  std::uint32_t style = 0;
  int filter = 0;
};
EditStyle GetEditStyle(const std::string& key, std::uint32_t properties);

}  // namespace records
