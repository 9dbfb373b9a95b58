/*
 * Decides what a record page shows and what the login user may change on it. PageDefinitions walks
 * a page's built-in table, or the mask's own keys for the Advanced page, and has ReadMaskField
 * look up each key's properties, length and privilege word through a MaskSource, which reads
 * either the directory or a table in memory. MaskClassFor names the class for these lookups, so it
 * has to be settled first. BuildPageRows turns the definitions into rows and calls
 * TrimTrailingRules on them. FieldEditable judges access separately, from the field's properties,
 * the login and the record's mode.
 */
#include "client_records/record_rules.h"

#include <algorithm>
#include <cstring>

#include "client_framework/filtered_edit.h"
#include "dba/cursors.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/key_properties.h"
#include "directory/session.h"
#include "win32/edit.h"
#include "win32/winuser.h"

namespace records {

namespace {

using R = DbRowType;

// Each entry holds type, key and resource number, in page order. The '#' is part of the key: the
// mask is asked for "PHONE#", not "PHONE".
constexpr DbLayoutRow kAddressing[] = {
    {R::Hint, nullptr, 9241},  {R::Header, nullptr, 7160}, {R::Field, "FAXG3#", 0},  {R::Field, "FAXG4#", 0},
    {R::Field, "PRIVFAX#", 0}, {R::Rule, nullptr, 0},      {R::Header, nullptr, 7202}, {R::Field, "PHONE#", 0},
    {R::Field, "GSM#", 0},     {R::Field, "VOICE#", 0},    {R::Field, "PRIVTEL#", 0}, {R::Field, "SMS#", 0},
    {R::Rule, nullptr, 0},     {R::Header, nullptr, 7200}, {R::Field, "SMTP", 0},     {R::Field, "MSN", 0},
    {R::Field, "MSN_SUPPORT", 0}, {R::Field, "SIP", 0},    {R::Field, "SIP_SUPPORT", 0}, {R::Rule, nullptr, 0},
    {R::Field, "STAND-IN", 0}, {R::Field, "PREFERRED", 0},
};

constexpr DbLayoutRow kServerAccess[] = {
    {R::Header, nullptr, 7165},     {R::Field, "PASSWORD", 0},     {R::Field, "PIN", 0},
    {R::Field, "PRIVILEGES", 0},    {R::Field, "GROUP", 0},        {R::Field, "CTIJOURNAL", 0},
    {R::Field, "CIT", 0},           {R::Rule, nullptr, 0},         {R::Field, "POP-PASSWORD", 0},
    {R::Field, "SMTPAUTH-USR", 0},  {R::Field, "SMTPAUTH-PWD", 0}, {R::Field, "PMI-HOSTNAME", 0},
    {R::Field, "PMI-PASSWORD", 0},  {R::Field, "PMI-SCHEDULE", 0}, {R::Field, "PMI-USERNAME", 0},
    {R::Rule, nullptr, 0},          {R::Header, nullptr, 7163},    {R::Field, "TCPIP", 0},
    {R::Field, "SPX", 0},           {R::Field, "PIPE", 0},         {R::Rule, nullptr, 0},
    {R::Field, "LN", 0},            {R::Field, "EXCH", 0},         {R::Rule, nullptr, 0},
    {R::Field, "POPFORMATS", 0},    {R::Field, "REMARK", 0},       {R::Field, "LAYOUT", 0},
    {R::Rule, nullptr, 0},          {R::Field, "NCO_GUI_PREFIX", 0}, {R::Field, "NCO_TUI_PREFIX", 0},
    {R::Field, "NCO_GUI_CONN_PT", 0}, {R::Field, "NCO_TUI_CONN_PT", 0}, {R::Field, "NCO_LOCATION", 0},
};

constexpr DbLayoutRow kPersonal[] = {
    {R::Header, nullptr, 7166}, {R::Field, "ADDR1", 0},    {R::Field, "ADDR2", 0},   {R::Field, "ZIP", 0},
    {R::Field, "COMPANY", 0},   {R::Field, "DIVISION", 0}, {R::Field, "CITY", 0},    {R::Field, "STATE", 0},
    {R::Field, "COUNTRY", 0},   {R::Field, "ACDSKILL", 0}, {R::Field, "ACDPRIO", 0}, {R::Field, "ACDFORW", 0},
};

// "LINROUT" is the one rule with a key. It gets a caption from that key, which RowLayout places on
// the line, and it also counts as a built-in key.
constexpr DbLayoutRow kAgent[] = {
    {R::Header, nullptr, 7166},        {R::Field, "ACD_ID", 0},          {R::Field, "ACD_PHONE#", 0},
    {R::Field, "ACD_BRAFTERCALL", 0},  {R::Field, "ACD_DISPLAY", 0},     {R::Field, "ACD_AUTOANSWER", 0},
    {R::Field, "ACD_POWERDIAL", 0},    {R::Field, "ACD_ISREMOTE", 0},    {R::Rule, nullptr, 0},
    {R::Field, "ACD_MAXSFJOBS", 0},    {R::Field, "ACD_MAXCAMPJOBS", 0}, {R::Rule, "LINROUT", 0},
    {R::Field, "ACD_ONLLINEARPO", 0},  {R::Field, "ACD_OFFLINEARPO", 0}, {R::Field, "ACD_CAMLINEARPO", 0},
};

bool InTables(const std::string& key) {
  for (DbPageKind page : {DbPageKind::Addressing, DbPageKind::Personal, DbPageKind::ServerAccess, DbPageKind::Agent})
    for (const DbLayoutRow& row : BuiltInRows(page))
      if (row.key && key == row.key) return true;
  return false;
}

// The first word found decides: text with both PSERV and PUSER needs the service right, whatever
// the user right says. Text with none of the three words admits everyone.
bool AdmitsPrivilegeWord(const std::string& value, const directory::PrivilegeFlags& login) {
  if (value.find("PSERV") != std::string::npos) return login.service;
  if (value.find("PSUPER") != std::string::npos) return login.supervisor;
  if (value.find("PUSER") != std::string::npos) return login.user;
  return true;
}

std::string Caption(const PageContext& context, const std::string& key) {
  const std::string text = context.describe ? context.describe(key) : key;
  return text + (context.frenchColon ? " :" : ":");
}

// A table or extra row's visibility: a field needs its mask, and a hidden one the mask's word.
void MarkVisibility(const MaskSource& masks, const PageContext& context, FieldDef& def) {
  // Rules, headers and hints have no mask and are left as they are; BuildPageRows drops those that
  // end up without fields.
  if (def.type != DbRowType::Field) return;
  const MaskField field = ReadMaskField(masks, context.maskClass, def.key, context.login);
  def.properties = field.properties;
  def.maxLength = field.maxLength;
  if (!field.exists) {
    def.visible = false;
    return;
  }
  // A number's derived key (DNO) is hidden by the properties of its numbered form.
  const std::uint32_t hideProps = (field.properties & kPropDno)
                                      ? ReadMaskField(masks, context.maskClass, def.key + "#", context.login).properties
                                      : field.properties;
  // The privilege word matters here only together with the hide property. A field whose word
  // excludes the login but which lacks that property stays visible, and FieldEditable decides
  // whether it can be changed.
  if (hideProps & kPropHide) def.visible = field.mayUse;
}

}  // namespace

DbRecordMode ModeAfterSave(DbRecordMode mode) {
  switch (mode) {
    case DbRecordMode::NewUser: return DbRecordMode::User;
    case DbRecordMode::NewContact: return DbRecordMode::Contact;
    case DbRecordMode::NewPrivateContact: return DbRecordMode::PrivateRecord;
    case DbRecordMode::NewAgent: return DbRecordMode::Agent;
    default: return mode;
  }
}

// Three of these numbers equal the lengths of the tables above: Addressing 22, ServerAccess 33,
// Agent 15. A row added to such a table needs a higher number here, since BuildPageRows stops at
// its capacity and would cut off the end of a fully visible page. Personal has 12 table rows and
// leaves 138 for extra keys.
int PageCapacity(DbPageKind page) {
  switch (page) {
    case DbPageKind::Addressing: return 22;
    case DbPageKind::Personal: return 150;
    case DbPageKind::ServerAccess: return 33;
    case DbPageKind::Advanced: return 150;
    case DbPageKind::Agent: return 15;
  }
  return 0;
}

// The ids don't follow the tab order (862, 864, 863), so they can't be computed from the tab
// index.
unsigned PageCaptionId(DbPageKind page) {
  switch (page) {
    case DbPageKind::Addressing: return 862;
    case DbPageKind::Personal: return 864;
    case DbPageKind::ServerAccess: return 863;
    case DbPageKind::Advanced: return 865;
    case DbPageKind::Agent: return 867;
  }
  return 0;
}

DbPageKind PageForTab(int tab, bool agent) {
  switch (tab) {
    case 0: return DbPageKind::Addressing;
    case 1: return DbPageKind::Personal;
    case 2: return DbPageKind::ServerAccess;
    case 3: return agent ? DbPageKind::Agent : DbPageKind::Advanced;
    default: return DbPageKind::Advanced;
  }
}

// Must agree with PageForTab: 5 tabs put Agent at index 3 and Advanced at 4, 4 tabs end with
// Advanced at 3, and 2 tabs leave Addressing and Personal.
int TabCount(DbRecordMode mode, bool isGroup) {
  if (mode == DbRecordMode::NewAgent || mode == DbRecordMode::Agent) return 5;
  return isGroup || IsUserMode(mode) ? 4 : 2;
}

std::span<const DbLayoutRow> BuiltInRows(DbPageKind page) {
  switch (page) {
    case DbPageKind::Addressing: return kAddressing;
    case DbPageKind::Personal: return kPersonal;
    case DbPageKind::ServerAccess: return kServerAccess;
    case DbPageKind::Agent: return kAgent;
    case DbPageKind::Advanced: break;
  }
  return {};
}

// Both forms of a key match, whichever one the table holds: "PHONE" is found through the row
// "PHONE#", and "SMTP#" through "SMTP".
bool IsBuiltInKey(const std::string& key) {
  const std::string bare = StripNumberMark(key);
  return InTables(bare) || InTables(bare + "#");
}

bool IsGroupAttribute(const std::string& key) {
  static const char* const kKeys[] = {"LEN_COMP_GRT", "LEN_GREETING", "LEN_MESSAGE", "LEN_NAME", "MAX_DLIST",
                                      "PWD_EXPIRE",   "PWD_MIN_LEN",  "PWD_WARN",    "PWD_MAX_FAILES", "POSTMASTER"};
  return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; });
}

std::string StripNumberMark(const std::string& key) {
  return !key.empty() && key.back() == '#' ? key.substr(0, key.size() - 1) : key;
}

std::optional<std::string> DirectoryMaskSource::Value(const std::string& maskClass, const std::string& key) const {
  const std::string domain = directory::SystemDatabase();
  // A name as long as its buffer leaves no room for the terminating null, so it is treated as
  // having no mask and the directory isn't asked.
  if (maskClass.size() >= dba::kClassValueSize || key.size() >= dba::kKeyNameSize) return std::nullopt;
  char value[dba::kValueSize] = {};
  if (!DBA_DCorrelReadEntryA(domain.c_str(), "MASK", maskClass.c_str(), key.c_str(), value, nullptr, 1))
    return std::nullopt;
  return std::string(value);
}

std::vector<std::string> DirectoryMaskSource::Keys(const std::string& maskClass) const {
  std::vector<std::string> keys;
  const std::string domain = directory::SystemDatabase();
  for (DBA_ObjectCursor c(domain.c_str(), "MASK", maskClass.c_str(), nullptr), end; c != end; ++c)
    keys.emplace_back(c->keyname);
  return keys;
}

std::optional<std::string> TableMaskSource::Value(const std::string& maskClass, const std::string& key) const {
  const auto cls = masks_.find(maskClass);
  if (cls == masks_.end()) return std::nullopt;
  const auto it = cls->second.find(key);
  if (it == cls->second.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> TableMaskSource::Keys(const std::string& maskClass) const {
  std::vector<std::string> keys;
  if (const auto cls = masks_.find(maskClass); cls != masks_.end())
    for (const auto& [key, value] : cls->second) keys.push_back(key);
  return keys;
}

// Without a mask the default MaskField comes back, so callers tell the cases apart by exists. The
// privilege word is searched in the raw mask text, not in the parsed properties.
MaskField ReadMaskField(const MaskSource& masks, const std::string& maskClass, const std::string& key,
                        const directory::PrivilegeFlags& login) {
  MaskField field;
  const std::optional<std::string> value = masks.Value(maskClass, key);
  if (!value) return field;
  dba::KeyProperties props;
  dba::ParseKeyPropertyText(value->c_str(), props);
  field.exists = true;
  field.properties = props.flags;
  // A mask without a usable length allows what a directory value holds.
  field.maxLength = props.number > 0 && props.number <= kMaxValueLength ? props.number : kMaxValueLength;
  field.mayUse = AdmitsPrivilegeWord(*value, login);
  return field;
}

// The order of the tests matters. A group's record can be in Contact mode and must still get
// "GROUP", and a plain user's own record gets "PROFILE" whatever its mode; FieldEditable relies on
// that name.
std::string MaskClassFor(bool isGroup, bool ownPublicRecord, const directory::PrivilegeFlags& login,
                         DbRecordMode mode) {
  if (isGroup) return "GROUP";
  if (ownPublicRecord && !login.acdSupervisor && !login.supervisor && !login.service) return "PROFILE";
  switch (mode) {
    case DbRecordMode::NewContact:
    case DbRecordMode::NewPrivateContact:
    case DbRecordMode::Contact:
    case DbRecordMode::PrivateRecord: return "SHORT";
    default: return "USER";
  }
}

// The candidates come from "SHORT" for every record. Whether one is shown is settled later in
// MarkVisibility against the record's own class, so a key missing there stays hidden.
std::vector<std::string> ExtraFieldKeys(const MaskSource& masks) {
  std::vector<std::string> keys;
  for (const std::string& key : masks.Keys("SHORT"))
    if (key != "NAME" && !IsBuiltInKey(key)) keys.push_back(key);
  return keys;
}

// The Advanced page leaves out fields the login may not see, while the other pages return them
// with visible set to false for BuildPageRows to skip. A caller must therefore check visible
// before using a definition.
std::vector<FieldDef> PageDefinitions(const MaskSource& masks, const PageContext& context) {
  std::vector<FieldDef> defs;
  if (context.page == DbPageKind::Advanced) {
    for (const std::string& key : masks.Keys(context.maskClass)) {
      if (IsBuiltInKey(key) || key == "NAME" || key == "E_LOGIN_WEB") continue;
      const MaskField field = ReadMaskField(masks, context.maskClass, key, context.login);
      if (!field.mayUse && (field.properties & kPropHide)) continue;
      FieldDef def{DbRowType::Field, 0, key, Caption(context, key), true, field.properties, field.maxLength};
      defs.push_back(std::move(def));
    }
    return defs;
  }
  for (const DbLayoutRow& row : BuiltInRows(context.page)) {
    FieldDef def;
    def.type = row.type;
    def.resource = row.resource;
    if (row.key) {
      def.key = row.key;
      def.caption = Caption(context, def.key);
    }
    MarkVisibility(masks, context, def);
    defs.push_back(std::move(def));
  }
  if (context.page == DbPageKind::Personal)
    for (const std::string& key : context.extraKeys) {
      // The two zeros are placeholders; MarkVisibility fills in properties and length from the
      // mask.
      FieldDef def{DbRowType::Field, 0, key, Caption(context, key), true, 0, 0};
      MarkVisibility(masks, context, def);
      defs.push_back(std::move(def));
    }
  return defs;
}

// Returns how many rows went, which BuildPageRows needs to move y back: a last rule gives 1, a
// header after a rule gives 2, a header after anything else gives 1, and a field gives 0.
int TrimTrailingRules(std::vector<BuiltRow>& rows) {
  if (rows.empty()) return 0;
  if (rows.back().def.type == DbRowType::Rule) {
    rows.pop_back();
    return 1;
  }
  if (rows.back().def.type == DbRowType::Header) {
    rows.pop_back();
    if (!rows.empty() && rows.back().def.type == DbRowType::Rule) {
      rows.pop_back();
      return 2;
    }
    return 1;
  }
  return 0;
}

// The tests run from the strictest to the widest, and the first that applies decides. The check on
// a supervisor's credentials has to precede the general grant, because a service login would
// otherwise pass it. Each path that can return true also requires q.editable, so switching editing
// off locks every field.
bool FieldEditable(const AccessQuery& q) {
  using M = DbRecordMode;
  if (q.properties & kPropDno) return false;
  // Settled before the login is considered: on a User record these three stay read-only even for a
  // supervisor, while on a public contact q.editable alone decides.
  if (q.key == "ACDPRIO" || q.key == "ACDSKILL" || q.key == "ACDFORW")
    return (q.mode == M::NewContact || q.mode == M::Contact) && q.editable;
  const bool loginSupervisor = q.login.supervisor || q.login.acdSupervisor;
  // A supervisor's credentials, rights and group stay with supervisors; an agent is a user too.
  if ((q.key == "PASSWORD" || q.key == "PIN" || q.key == "PRIVILEGES" || q.key == "GROUP") && !loginSupervisor &&
      (q.mode == M::User || q.mode == M::Agent) && q.recordIsSupervisor)
    return false;
  const bool contact = q.mode == M::NewContact || q.mode == M::Contact;
  const bool personalPage = q.page == DbPageKind::Addressing || q.page == DbPageKind::Personal;
  // The serverEdit right reaches only public contacts, and only their Addressing and Personal
  // pages; on ServerAccess the same login ends at the final false.
  if (loginSupervisor || q.login.service || q.mode == M::NewPrivateContact || q.mode == M::PrivateRecord ||
      (personalPage && q.login.serverEdit && contact))
    return q.editable;
  if ((q.mode == M::User || q.mode == M::Agent) && q.maskClass == "PROFILE") return q.profileAdmits && q.editable;
  return false;
}

// ES_PASSWORD changes only what is drawn; the edit still returns the typed text. The properties
// add up, so a secret field can also force upper case.
EditStyle GetEditStyle(const std::string& key, std::uint32_t properties) {
  EditStyle style{WS_CHILD | WS_VISIBLE | WS_TABSTOP, CEditFiltered::kAny};
  if (properties & (kPropKrypt | kPropCryptSec | kPropCiph)) style.style |= ES_PASSWORD;
  if (properties & kPropUpper) style.style |= ES_UPPERCASE;
  if (properties & kPropLower) style.style |= ES_LOWERCASE;
  if (key == "SMTP" || key == "TCPIP") style.filter = CEditFiltered::kPath;
  return style;
}

}  // namespace records
