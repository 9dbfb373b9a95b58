/*
 * Runs a record editor that shows a directory record on up to five pages of controls, reads the
 * typed values back and writes the changed ones. SetUser or StartNewRecord picks the record and
 * its mode and empties the pages; OpenDisplay then builds or shows a page, and UpdateFields fills
 * its slots from the directory. Each slot holds a value and a stored copy, and a difference
 * between the two marks the field as changed. GetMask must bring the controls' contents into the
 * slots before anything compares or saves them. Save settles the preferred address, writes the
 * changed slots page by page, then stores privileges and group membership. The host object
 * supplies the login, masks and choice lists, so the dialog logic asks it rather than the session.
 */
#include "client_records/record_editor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client_controls/focus_helpers.h"
#include "client_framework/filtered_edit.h"
#include "client_framework/distrib_folder.h"
#include "client_framework/login_state.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/privs_list_ctrl.h"
#include "client_session/connection.h"
#include "dba/cursors.h"
#include "dba/entries.h"
#include "dba/key_properties.h"
#include "dba/multi_value.h"
#include "dba/object_ops.h"
#include "directory/address_book.h"
#include "directory/platform_services.h"
#include "../res/records_res.h"
#include "dba/privileges.h"
#include "dba/timezone_catalog.h"
#include "dba/user_accounts.h"
#include "foundation/zyq_client.h"
#include "directory/journal_format.h"
#include "directory/people_lists.h"
#include "numberconversion/ncflat.h"
#include "tpxdialogs/tpx_dialogs.h"
#include "win32/langid.h"
#include "win32/locale.h"
#include "win32/scoped_window_dc.h"
#include "wizard/wizard_framework.h"

namespace records {

namespace {

// These numbers repeat IDS_DB_CHANGE, IDS_DB_PRIORITIES, IDS_DB_DEFAULT, IDS_DB_TRUE, IDS_DB_FALSE
// and IDI_DB_VALUES of records_res.h, so a change there has to be made here too.
constexpr unsigned kChangeButtonText = 1085;
constexpr unsigned kPriorityTexts = 9149;
constexpr unsigned kDefaultItem = 38504, kTrueItem = 38505, kFalseItem = 38506;
// Item data that marks the translated "false" and "true" entries of the prefix combos. ShowValue
// and ReadControl go by these marks, because the visible text depends on the language while the
// stored words do not.
constexpr DWORD_PTR kFalseData = 10000, kTrueData = 10001;
constexpr unsigned kValueButtonIcon = 7370;
constexpr const char* kLayoutFolder = "/userdata/Zovaderoriviza/Stationaries/Layout/";
// The stored values of the priority items "Highest" .. "Lowest".
constexpr const char* kPriorityValues[] = {"0", "5", "10", "20", "100"};

using tpxdlg::Narrow;
using tpxdlg::Wide;
CString LoadText(unsigned id) { return tpxdlg::Text(id); }

// Empty parts are dropped, so "a;;b;" gives "a" and "b" and an empty text gives nothing. A failed
// find is clamped to the text's size, which moves start one past the end and finishes the loop.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Compares byte by byte; the cast to unsigned char is needed because toupper is undefined for
// negative values. An empty prefix matches any text, which is why callers test for an empty value
// first.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

// Tolerates a null pointer or a window not yet created, so callers can pass a slot's control
// without checking it.
void SetText(CWnd* window, const std::string& text) {
  if (window && window->m_hWnd) window->SetWindowText(Wide(text));
}

std::string TextOf(const CWnd* window) {
  if (!window || !window->m_hWnd) return {};
  CString text;
  window->GetWindowText(text);
  return Narrow(text);
}

// The first line of an edit, at most 64 characters.
std::string EditLine(CEdit& edit) {
  // One element more than the 64 that are requested. The edit control does not terminate the line
  // it copies, so the length comes from the returned count, clamped to the range 0 to 64.
  WCHAR buffer[65] = {};
  const int n = edit.GetLine(0, buffer, 64);
  CString text(buffer, std::clamp(n, 0, 64));
  // The line may be a password, so the stack buffer and the CString are cleared here. The returned
  // string is one more copy, and wiping that one falls to the caller.
  std::fill(std::begin(buffer), std::end(buffer), WCHAR{0});
  std::string line = Narrow(text);
  tpxdlg::Wipe(text);
  return line;
}

bool PrimaryLanguageIsFrench() { return PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())) == LANG_FRENCH; }

// The item of a priority value: 0 Highest, up to 5 High, up to 10 Medium, up to 20 Low, up to 100
// Lowest, anything larger Medium.
int PriorityItem(const std::string& value) {
  // atol gives 0 for an empty or non-numeric text, so such a value selects item 0. A value between
  // two steps takes the upper one: 7 is above 5 but not above 10 and gives item 2.
  const long v = std::atol(value.c_str());
  if (v <= 0) return 0;
  if (v <= 5) return 1;
  if (v <= 10) return 2;
  if (v <= 20) return 3;
  if (v <= 100) return 4;
  return 2;
}

// The trace object is created on first use and then shared by the whole editor.
CZyqClient& Trace() {
  static CZyqClient trace("DbDlg");
  return trace;
}

}  // namespace

// ---- RecordEditorHost -------------------------------------------------------------------------

bool RecordEditorHost::IsLoggedIn() const { return client::LoginState() != 0; }
directory::PrivilegeFlags RecordEditorHost::LoginPrivileges() const { return Connection::Instance().Privileges(); }
std::string RecordEditorHost::LoginUser() const { return Connection::Instance().UserName(); }
const MaskSource& RecordEditorHost::Masks() const { return masks_; }

// The extra keys are worked out from the masks just while the session has no list yet; after that
// the list kept in the session is returned. A session therefore does not notice later changes of
// the masks through this call.
std::vector<std::string> RecordEditorHost::ExtraKeys() {
  Connection& session = Connection::Instance();
  if (!session.Lists().ShortMasksLoaded()) session.SetShortMaskNames(ExtraFieldKeys(Masks()));
  return session.ShortMaskNames();
}

// Each pair is the group's name, which is what gets stored, and the text to show for it. A group
// without a display name is shown by its name.
std::vector<std::pair<std::string, std::string>> RecordEditorHost::AllGroups() {
  std::vector<directory::Group> groups;
  directory::GetAllGroups(groups);
  std::vector<std::pair<std::string, std::string>> out;
  for (const directory::Group& g : groups) out.emplace_back(g.name, g.displayName.empty() ? g.name : g.displayName);
  return out;
}

// Takes the session's groups that carry flag 0x4 and are not private. The names serve both as item
// text and as stored value in the skill combo.
std::vector<std::string> RecordEditorHost::SkillGroups() {
  std::vector<std::string> out;
  for (const SessionGroup& g : Connection::Instance().GroupList())
    if ((g.flags & 0x4) && !g.isPrivate) out.push_back(g.name);
  return out;
}

std::vector<std::string> RecordEditorHost::ConnectPoints(const char* clientType) {
  NCText* text = NCTextCreate();
  std::vector<std::string> out;
  // A failed query leaves the list empty, and a null text counts as an empty one. The text object
  // belongs to this function and has to be freed after its contents are split into strings of
  // their own.
  if (NCGetConnectPoints(clientType, text)) out = Split(NCTextGet(text) ? NCTextGet(text) : "", ';');
  NCTextFree(text);
  return out;
}

std::vector<std::string> RecordEditorHost::Locations() {
  NCText* text = NCTextCreate();
  std::vector<std::string> out;
  if (NCGetLocations(text)) out = Split(NCTextGet(text) ? NCTextGet(text) : "", ';');
  NCTextFree(text);
  return out;
}

// The lambda captures nothing so that it can be passed as a plain function pointer; the result
// vector reaches it through the user pointer instead. A zone without a name is kept with an empty
// text.
std::vector<std::pair<std::string, std::int32_t>> RecordEditorHost::TimeZones() {
  std::vector<std::pair<std::string, std::int32_t>> out;
  UTC_EnumTimeZones(
      [](std::int32_t zone, const char* name, void* user) {
        static_cast<std::vector<std::pair<std::string, std::int32_t>>*>(user)->emplace_back(name ? name : "", zone);
        return true;
      },
      &out);
  return out;
}

// Returns an empty list when the folder cannot be read. Subfolders are skipped, so the combo
// offers just the entries that are files.
std::vector<std::string> RecordEditorHost::Layouts() {
  client::DistribFolder folder;
  std::vector<std::string> out;
  if (!folder.Read(kLayoutFolder)) return out;
  for (int i = 0; i < folder.GetCount(); ++i)
    if (!folder.IsSubFolder(i)) out.push_back(folder.GetRealName(i));
  return out;
}

std::string RecordEditorHost::Describe(const std::string& key) { return directory::GetFieldDescription(key.c_str()); }

// ---- DbField ----------------------------------------------------------------------------------

DbField::DbField() = default;
// Both strings may hold a password or PIN, so they are overwritten before their memory is given
// back.
DbField::~DbField() {
  tpxdlg::Wipe(value);
  tpxdlg::Wipe(stored);
}
// A slot owns its windows, so it can be moved but not copied. BuildPage relies on this when it
// moves each prepared slot into the page's vector.
DbField::DbField(DbField&&) noexcept = default;
DbField& DbField::operator=(DbField&&) noexcept = default;
// isEdit is set by CreateFieldEdit together with main, which is what makes the cast valid. Any
// other slot gives null.
CEdit* DbField::Edit() const { return isEdit ? static_cast<CEdit*>(main.get()) : nullptr; }
// The row type has to be tested as well as the kind: BuildPage derives a kind from the key of each
// row, rules included, and a captioned rule keeps a plain static window in main.
CComboBox* DbField::Combo() const { return IsCombo(kind) && type == DbRowType::Field ? static_cast<CComboBox*>(main.get()) : nullptr; }
CButton* DbField::Button() const {
  return (kind == FieldControl::CheckBox || kind == FieldControl::PrivilegesButton) && type == DbRowType::Field
             ? static_cast<CButton*>(main.get())
             : nullptr;
}

// ---- CDbDlg -----------------------------------------------------------------------------------

CDbDlg::CDbDlg(RecordEditorHost* host)
    : m_ownHost(host ? nullptr : std::make_unique<RecordEditorHost>()), m_host(host ? host : m_ownHost.get()) {
  // When no host is passed in, the dialog creates and owns one; a host that is passed in stays the
  // caller's and has to outlive the dialog. The initialisers above need m_ownHost to be declared
  // before m_host, since the second reads the first.
  InitMetrics();
  EmptyOutMask();
}

// Secret edits are wiped while their windows still exist; the slots and their controls are
// destroyed after this body has run.
CDbDlg::~CDbDlg() {
  for (DbPageKind page : {DbPageKind::Addressing, DbPageKind::Personal, DbPageKind::ServerAccess,
                          DbPageKind::Advanced, DbPageKind::Agent})
    for (DbField& slot : Slots(page))
      if (slot.isEdit && IsSecretField(slot.properties)) tpxdlg::WipeEdit(slot.main->m_hWnd);
}

// Measures the dialog font once, and row heights and column widths follow from it. The screen's
// device context is used because the dialog has no window to ask at this point.
void CDbDlg::InitMetrics() {
  LOGFONTW lf{};
  // A negative height asks for the character height without internal leading, a positive one would
  // include it.
  lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  // Thirteen elements are the twelve characters of the font name and the terminating null.
  std::char_traits<char16_t>::copy(reinterpret_cast<char16_t*>(lf.lfFaceName), u"MS Shell Dlg", 13);
  m_font.reset(CreateFontIndirectW(&lf));
  win32::ScopedGetDC dc(nullptr);
  HGDIOBJ old = SelectObject(dc.get(), m_font.get());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc.get(), &tm);
  // The previous font goes back before the device context is released, because a context should
  // not be given up while it still holds our font.
  SelectObject(dc.get(), old);
  m_metrics = MetricsFor(tm.tmHeight, tm.tmAveCharWidth);
}

// Creates the privileges page on first use. Code that must not create it just to reset or save it
// tests m_privilegesPage first, as SetUser, StartNewRecord and Save do.
CPrivsListCtrl& CDbDlg::PrivilegeList() {
  if (!m_privilegesPage) m_privilegesPage = std::make_unique<CPriviligesDlg>();
  return m_privilegesPage->List();
}

// A record without a name is not in the directory yet and so counts as no supervisor, without a
// lookup.
bool CDbDlg::RecordIsSupervisor() const {
  return !m_recordName.empty() && DBA_HasPrivilege(m_recordName.c_str(), "SYS_SUPERVISOR");
}

// Names are compared without regard to case, and the record must be in database 0. The same name
// in another database is not the login user's own record.
bool CDbDlg::IsOwnPublicRecord() const {
  return m_database == 0 && !m_recordName.empty() && EqualsNoCase(m_recordName, m_host->LoginUser());
}

// The class depends on the record, its mode and the login, so it can change between two records.
// OpenDisplay compares it with the class a page was built for.
std::string CDbDlg::GetMaskClass() const {
  return MaskClassFor(m_isGroup, IsOwnPublicRecord(), m_host->LoginPrivileges(), m_mode);
}

// The key has to match exactly, number mark included: "PHONE" does not find a slot whose key is
// "PHONE#".
DbField* CDbDlg::FindSlot(DbPageKind page, const std::string& key) {
  for (DbField& slot : Slots(page))
    if (slot.type == DbRowType::Field && slot.key == key) return &slot;
  return nullptr;
}

// ---- The record -------------------------------------------------------------------------------

void CDbDlg::SetUser(const std::string& name, int database, const std::string& memberGroup, int memberGroupDatabase,
                     int agentHint, bool forceReload) {
  Trace().info("SetUser %s", name.c_str());
  m_modified = false;
  // Showing the same record again without a forced reload keeps the loaded pages, and with them
  // the values typed so far. This has to be decided before the name and database are overwritten
  // below.
  const bool keep = !forceReload && database == m_database && name == m_recordName;
  m_recordName = name;
  m_database = database;
  // The record object must point at the new name before the ISGROUP and GROUP lookups that follow.
  m_record.Set(name, database, false, false);
  if (m_privilegesPage) PrivilegeList().Reset();
  {
    char buffer[directory::DbaObject::kValueSize];
    // A record counts as a group just in database 0 and with a name.
    m_isGroup = database == 0 && !name.empty() && m_record.GetField("ISGROUP", buffer);
    // A record without a group has none: the one of the record shown before must not stay (it
    // would drop a membership group of the same name).
    m_groupName = m_savedGroupName = !name.empty() && m_record.GetField("GROUP", buffer) ? buffer : "";
  }
  // When the membership group is the record's own group no separate membership is kept, and
  // SaveMembership then has nothing to do.
  m_memberGroup = memberGroup == m_groupName ? std::string() : memberGroup;
  m_memberGroupDatabase = memberGroupDatabase;
  m_membershipNumber = 0;
  if (!m_memberGroup.empty()) {
    // The record's number in the group: the key whose value is the record's name.
    char key[dba::kKeyNameSize + 1] = {};
    T_CORREL entry{};
    auto find = [&](int db) {
      const std::string domain = directory::DatabaseOfIndex(db);
      return !domain.empty() && DBA_DCorrelFindByValueA(domain.c_str(), "GROUP", name.c_str(), m_memberGroup.c_str(),
                                                        key, &entry, 1);
    };
    // The record's own database is searched first, then database 1 for a record of database 0. A
    // found key such as "12" gives membership number 12; 0 stands for no membership found.
    if (find(database) || (database == 0 && find(1))) m_membershipNumber = std::atoi(key);
  }
  // The mode follows from what the directory holds: a database other than 0 gives a private
  // record, credentials give a user, anything else a contact.
  if (database != 0) {
    m_mode = DbRecordMode::PrivateRecord;
  } else if (!name.empty() && DBA_UserHasCredentials(name.c_str())) {
    m_mode = DbRecordMode::User;
    std::string agentId;
    // Hint 1 makes the user an agent outright, and hint 2 does so when the record has an ACD_ID.
    // With any other hint the user stays a plain user, even if an ACD_ID exists.
    if (agentHint == 1 || (agentHint == 2 && m_record.GetFieldLocalized("ACD_ID", agentId))) m_mode = DbRecordMode::Agent;
  } else {
    m_mode = name.empty() ? DbRecordMode::NewContact : DbRecordMode::Contact;
  }
  // Emptying also marks the pages as not loaded, so the next OpenDisplay reads the new record's
  // values.
  if (!keep) EmptyOutMask();
}

// Sets the same state as SetUser, but with no name and nothing read from the directory. Membership
// number 0 lets SaveMembership choose a number later.
void CDbDlg::StartNewRecord(DbRecordMode mode, int database, const std::string& group, const std::string& memberGroup,
                            int memberGroupDatabase) {
  m_mode = mode;
  m_recordName.clear();
  m_database = database;
  m_record.Set("", database, false, false);
  m_isGroup = false;
  m_groupName = m_savedGroupName = group;
  m_memberGroup = memberGroup;
  m_memberGroupDatabase = memberGroupDatabase;
  m_membershipNumber = 0;
  m_modified = false;
  if (m_privilegesPage) PrivilegeList().Reset();
  EmptyOutMask();
}

void CDbDlg::NewUser(const std::string& group, const std::string& memberGroup, int memberGroupDatabase, bool agent) {
  // New users and agents are created in database 0; there is no parameter for another one.
  StartNewRecord(agent ? DbRecordMode::NewAgent : DbRecordMode::NewUser, 0, group, memberGroup, memberGroupDatabase);
}

void CDbDlg::NewContact(int database, const std::string& memberGroup, int memberGroupDatabase) {
  StartNewRecord(database == 0 ? DbRecordMode::NewContact : DbRecordMode::NewPrivateContact, database, {}, memberGroup,
                 memberGroupDatabase);
}

// UpdateFields applies the preset when it loads a page, so it has to be set before the page is
// opened. Neither SetUser nor StartNewRecord clears it; an empty key switches it off.
void CDbDlg::SetPreset(const std::string& key, const std::string& value) {
  m_presetKey = key;
  m_presetValue = value;
}

// Clears the contents but keeps the built controls, which OpenDisplay can show again for the next
// record. Value and stored copy both become empty, so no field counts as changed, and the cleared
// loaded flags make UpdateFields read afresh.
void CDbDlg::EmptyOutMask() {
  Trace().info("EmptyOutMask");
  for (int i = 0; i < kPageCount; ++i) {
    m_loaded[static_cast<std::size_t>(i)] = false;
    for (DbField& slot : m_slots[static_cast<std::size_t>(i)]) {
      if (slot.type != DbRowType::Field) continue;
      // Secret edits are wiped rather than just set to an empty text. The order of the branches
      // matters, since the last one would accept any remaining control that has a window.
      if (slot.isEdit && IsSecretField(slot.properties))
        tpxdlg::WipeEdit(slot.main->m_hWnd);
      else if (CComboBox* combo = slot.Combo())
        combo->SetCurSel(-1);
      else if (slot.kind == FieldControl::CheckBox)
        slot.Button()->SetCheck(BST_UNCHECKED);
      else if (slot.kind != FieldControl::PrivilegesButton && slot.main && slot.main->m_hWnd)
        slot.main->SetWindowText(u"");
      if (slot.displayEdit && slot.displayEdit->m_hWnd) slot.displayEdit->SetWindowText(u"");
      tpxdlg::Wipe(slot.value);
      tpxdlg::Wipe(slot.stored);
      slot.display.clear();
    }
  }
}

// ---- Values -----------------------------------------------------------------------------------

bool CDbDlg::ReadFieldValue(std::uint32_t properties, const std::string& key, std::string& value,
                            std::string& display) {
  value.clear();
  display.clear();
  const std::string field = StripNumberMark(key);
  // Group attributes are read from the GROUPATTR class under the record's name. The answer is true
  // even when nothing was found, so a caller may get true with an empty value.
  if (IsGroupAttribute(field)) {
    directory::ReadObjectValue(directory::DatabaseOfIndex(m_database), "GROUPATTR", m_recordName, field.c_str(), value);
    return true;
  }
  // A new record has no name and nothing to read.
  if (m_recordName.empty()) return false;
  char buffer[directory::DbaObject::kValueSize];
  const bool found = m_record.GetField(field.c_str(), buffer);
  if (found) value = buffer;
  // For these fields the result says whether the display form was found. The value may then be
  // empty while display is set, a case that ReadSlot handles by taking display as the value.
  if (!(properties & kPropDnoRead)) return found;
  return m_record.GetFieldLocalized(field.c_str(), display);
}

// Looks first at the loaded pages from fromPage on, so a value typed but not yet saved wins, and
// then in the directory. Number marks are ignored: asking for "PHONE" also finds the slot
// "PHONE#". Returns whether the value is non-empty.
bool CDbDlg::GetFieldValue(const std::string& key, DbPageKind fromPage, std::string& value) {
  const std::string bare = StripNumberMark(key);
  for (int p = static_cast<int>(fromPage); p <= kPageCount; ++p) {
    const DbPageKind page = static_cast<DbPageKind>(p);
    if (!IsPageLoaded(page)) continue;
    for (const DbField& slot : Slots(page))
      if (slot.type == DbRowType::Field && StripNumberMark(slot.key) == bare) {
        // The first matching slot decides, even when it is empty. A field the user has cleared is
        // reported as empty instead of falling back to the directory's older value.
        value = slot.value;
        return !value.empty();
      }
  }
  // The key is on none of the searched pages; its mask supplies the properties that ReadFieldValue
  // needs to choose the form of the value.
  const MaskField mask = ReadMaskField(m_host->Masks(), GetMaskClass(), key, m_host->LoginPrivileges());
  std::string display;
  ReadFieldValue(mask.properties, key, value, display);
  return !value.empty();
}

// Compares the slots, not the controls, so GetMask has to run first for typed text to count. The
// key needs its number mark where the table has one, and a field on a page that is not loaded
// counts as unchanged.
bool CDbDlg::IsFieldChanged(const std::string& key) const {
  for (int i = 0; i < kPageCount; ++i) {
    if (!m_loaded[static_cast<std::size_t>(i)]) continue;
    for (const DbField& slot : m_slots[static_cast<std::size_t>(i)])
      if (slot.type == DbRowType::Field && slot.key == key) return slot.value != slot.stored;
  }
  return false;
}

// Fills value and stored with the same text, so a freshly read field is not a change. When nothing
// is found and no default applies, the strings stay as the caller left them; UpdateFields has
// emptied them before.
void CDbDlg::ReadSlot(DbField& slot) {
  std::string value, display;
  if (slot.key == "TIMEZONE") {
    // The directory answers a user's zone in effect; note it when it is not the user's own.
    std::string own;
    m_inheritedZone.clear();
    // The record answers with a zone although the USER entry has none of its own, so the zone
    // comes from elsewhere. WriteField compares with this note to avoid storing it as the user's
    // own.
    if (ReadFieldValue(slot.properties, slot.key, value, display) &&
        !directory::ReadObjectValue(RecordDomain(), "USER", m_recordName, "TIMEZONE", own))
      m_inheritedZone = value;
  }
  if (ReadFieldValue(slot.properties, slot.key, value, display)) {
    // Some fields have just a display form; it then serves as the value too, so that the field
    // does not look empty.
    slot.value = slot.stored = value.empty() ? display : value;
    slot.display = display;
  } else {
    static const std::pair<const char*, const char*> kDefaults[] = {
        {"ACDPRIO", "10"}, {"ACD_MAXSFJOBS", "1"}, {"ACD_MAXCAMPJOBS", "5"}};
    // A default is placed in both strings, so it is shown but not written unless the user changes
    // it. OnDatabaseRefresh holds the same three defaults and has to stay in step.
    for (const auto& [key, fallback] : kDefaults)
      if (slot.key == key) slot.value = slot.stored = fallback;
  }
}

// Loads the current page once; later calls return at once until EmptyOutMask or BuildPage clears
// the loaded flag. OpenDisplay passes skipAccess because it has already set the access of each
// control.
void CDbDlg::UpdateFields(bool skipAccess) {
  if (IsPageLoaded(m_page)) return;
  Trace().info("UpdateFields");
  const directory::PrivilegeFlags login = m_host->LoginPrivileges();
  const bool loginSupervisor = login.supervisor || login.acdSupervisor;
  const bool newUser = m_mode == DbRecordMode::NewUser || m_mode == DbRecordMode::NewAgent;
  for (DbField& slot : Slots(m_page)) {
    if (slot.type != DbRowType::Field) continue;
    if (!skipAccess && slot.main) SetFieldAccess(slot);
    slot.value.clear();
    slot.stored.clear();
    slot.display.clear();
    if (slot.key == "GROUP" && newUser) {
      // Stored stays empty here, so a group given for a new user counts as changed and is written
      // by the first save.
      slot.value = m_groupName;
      // Which groups are offered depends on the login user and on the record, so the list is
      // filled again. The value has to be in place before, because FillGroupCombo ends by showing
      // it.
      if (!loginSupervisor) FillGroupCombo(slot);
    } else if (slot.key == "GROUP") {
      ReadSlot(slot);
      if (!loginSupervisor && !RecordIsSupervisor()) FillGroupCombo(slot);
    } else if (!m_presetKey.empty() && (slot.key == m_presetKey || slot.key == m_presetKey + "#")) {
      slot.value = m_presetValue;  // stored stays empty: the field counts as changed
    } else {
      ReadSlot(slot);
    }
  }
  m_loaded[static_cast<std::size_t>(Index(m_page))] = true;
  DoDataExchange();
}

// Brings a slot's value into its control, and ReadControl goes the other way. A kind of control
// added to one of them needs its counterpart in the other.
void CDbDlg::ShowValue(DbField& slot) {
  switch (slot.kind) {
    case FieldControl::CheckBox:
      // A check box is stored as "X" when set; any other text, the empty one included, shows as
      // unchecked.
      slot.Button()->SetCheck(slot.value == "X" ? BST_CHECKED : BST_UNCHECKED);
      return;
    case FieldControl::PrivilegesButton: return;
    case FieldControl::Edit: {
      CEdit* edit = slot.Edit();
      if (!edit) return;
      int start = 0, end = 0;
      // Setting the text moves the caret, so the selection of the edit that has the focus is
      // remembered and put back. Without this a refresh would disturb the user while typing.
      const bool focused = ::GetFocus() == edit->m_hWnd;
      if (focused) edit->GetSel(start, end);
      if (slot.displayEdit) {
        SetText(slot.displayEdit.get(), slot.display);
        SetText(edit, slot.value);
      } else {
        SetText(edit, slot.display.empty() ? slot.value : slot.display);
      }
      if (focused) edit->SetSel(start, end);
      return;
    }
    default: break;
  }
  CComboBox* combo = slot.Combo();
  if (!combo) return;
  // Selects the first item whose text begins with the value, ignoring case. An empty or unknown
  // value gives item 0, the default entry of the number conversion combos.
  auto selectPrefix = [&](const std::string& value) {
    for (int i = 0; i < combo->GetCount(); ++i) {
      CString text;
      combo->GetLBText(i, text);
      if (!value.empty() && StartsWithNoCase(Narrow(text), value)) return combo->SetCurSel(i), void();
    }
    combo->SetCurSel(0);
  };
  // Compares the stored keys, not the visible texts. This needs choices[i] to belong to item i,
  // which holds because FillChoices adds both together and the combo is not sorted.
  auto selectChoice = [&](const std::string& value, int fallback) {
    for (std::size_t i = 0; i < slot.choices.size(); ++i)
      if (!value.empty() && slot.choices[i] == value) return combo->SetCurSel(static_cast<int>(i)), void();
    combo->SetCurSel(fallback);
  };
  if (slot.kind == FieldControl::NumberConversionCombo) {
    if (slot.key == "NCO_GUI_PREFIX" || slot.key == "NCO_TUI_PREFIX") {
      // These two combos show translated words, so the stored "false" or "true" is matched through
      // the item data. If neither fits, the default item is selected below.
      for (int i = 0; i < combo->GetCount(); ++i) {
        const DWORD_PTR data = combo->GetItemData(i);
        if ((data == kFalseData && EqualsNoCase(slot.value, "false")) ||
            (data == kTrueData && EqualsNoCase(slot.value, "true")))
          return combo->SetCurSel(i), void();
      }
    }
    selectPrefix(slot.value);
    return;
  }
  switch (slot.kind) {
    case FieldControl::PreferredCombo: {
      std::string key = slot.value;
      // Without a stored preference the combo suggests one: the preset field, unless it is one of
      // the four listed kinds, or MAILBOX for a new user or agent. This just fills the text;
      // SavePreferred does the writing.
      if (key.empty()) {
        static const char* const kNotPreferred[] = {"PHONE", "GSM", "SMS", "PRIVTEL"};
        const bool presetOk = !m_presetKey.empty() && std::none_of(std::begin(kNotPreferred), std::end(kNotPreferred),
                                                                    [&](const char* k) { return m_presetKey == k; });
        if (presetOk) {
          SetText(combo, directory::GetFieldCaption(m_presetKey.c_str()));
          return;
        }
        if (m_mode == DbRecordMode::NewUser || m_mode == DbRecordMode::NewAgent) key = "MAILBOX";
      }
      SetText(combo, key.empty() ? std::string() : m_host->Describe(key));
      return;
    }
    case FieldControl::SkillCombo: selectChoice(slot.value, 0); return;
    case FieldControl::TimeZoneCombo: {
      // The zone is stored in hexadecimal, so "1A" stands for 26; ReadControl writes it back in
      // the same form.
      const std::int32_t zone = static_cast<std::int32_t>(std::strtol(slot.value.c_str(), nullptr, 16));
      combo->SetCurSel(-1);
      // strtol turns an empty text into 0. Leaving here keeps the combo without a selection
      // instead of picking an item whose zone is 0.
      if (slot.value.empty()) return;
      for (int i = 0; i < combo->GetCount(); ++i)
        if (static_cast<std::int32_t>(combo->GetItemData(i)) == zone) return combo->SetCurSel(i), void();
      return;
    }
    case FieldControl::PriorityCombo: combo->SetCurSel(PriorityItem(slot.value)); return;
    case FieldControl::LayoutCombo:
    // For a new user or agent the group comes from m_groupName, which OnGroupSelected keeps up to
    // date. A group that is not among the choices leaves the combo without a selection.
    case FieldControl::GroupCombo: selectChoice(slot.kind == FieldControl::GroupCombo &&
                                                        (m_mode == DbRecordMode::NewUser || m_mode == DbRecordMode::NewAgent)
                                                    ? m_groupName
                                                    : slot.value,
                                                -1);
      return;
    default: return;
  }
}

// Goes one way, from the slots of the current page to their controls. Reading the controls is the
// task of GetMask.
void CDbDlg::DoDataExchange() {
  for (DbField& slot : Slots(m_page))
    if (slot.type == DbRowType::Field && slot.main) ShowValue(slot);
}

void CDbDlg::ReadControl(DbField& slot) {
  // A slot whose control does not exist keeps its value.
  if (!slot.main || !slot.main->m_hWnd) return;
  switch (slot.kind) {
    case FieldControl::Edit: {
      std::string line = EditLine(*slot.Edit());
      // The old value may be a secret, so it is overwritten before the new line takes its place.
      tpxdlg::Wipe(slot.value);
      slot.value = std::move(line);
      return;
    }
    case FieldControl::CheckBox: slot.value = slot.Button()->GetCheck() == BST_CHECKED ? "X" : ""; return;
    case FieldControl::PrivilegesButton: return;
    default: break;
  }
  CComboBox* combo = slot.Combo();
  const int sel = combo->GetCurSel();
  switch (slot.kind) {
    case FieldControl::NumberConversionCombo: {
      if (sel < 0) return;
      const DWORD_PTR data = combo->GetItemData(sel);
      CString text;
      combo->GetLBText(sel, text);
      // Item 0 is the default entry and is stored as an empty value. The marked items give the
      // fixed words "false" and "true" whatever language they are shown in; other items are stored
      // by their text.
      slot.value = sel == 0 ? "" : data == kFalseData ? "false" : data == kTrueData ? "true" : Narrow(text);
      return;
    }
    case FieldControl::PreferredCombo: {
      // The chosen item's key; a typed text is taken as a key (15 characters, upper case).
      std::string key;
      if (sel >= 0 && sel < static_cast<int>(slot.choices.size())) {
        key = slot.choices[static_cast<std::size_t>(sel)];
      } else {
        // Without a selected item the typed text is first compared with the captions, so typing an
        // item's caption gives its key and not the caption itself.
        const std::string text = TextOf(combo);
        for (std::size_t i = 0; i < slot.choices.size() && key.empty(); ++i) {
          CString item;
          combo->GetLBText(static_cast<int>(i), item);
          if (EqualsNoCase(Narrow(item), text)) key = slot.choices[i];
        }
        if (key.empty() && !text.empty()) {
          // A text that matches no caption becomes a key: "abcdefghijklmnopqr" is cut to 15
          // characters and gives "ABCDEFGHIJKLMNO".
          key = text.substr(0, 15);
          for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
      }
      slot.value = StripNumberMark(key);
      return;
    }
    // Items 1 to 4 give "5", "10", "20" and "100"; item 0 and a missing selection both give "0".
    case FieldControl::PriorityCombo: slot.value = sel >= 1 && sel <= 4 ? kPriorityValues[sel] : "0"; return;
    case FieldControl::SkillCombo:
      if (sel >= 0) slot.value = sel < static_cast<int>(slot.choices.size()) ? slot.choices[static_cast<std::size_t>(sel)] : "";
      return;
    case FieldControl::TimeZoneCombo: {
      // Cleared first, so a combo without a selection means no zone. The other list combos below
      // and above keep the old value in that case.
      slot.value.clear();
      if (sel < 0) return;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(combo->GetItemData(sel)));
      slot.value = hex;
      return;
    }
    case FieldControl::LayoutCombo:
    case FieldControl::GroupCombo:
      // Without a selection the slot keeps its value. A stored group or layout that the list does
      // not offer is therefore not lost when the page is read.
      if (sel >= 0 && sel < static_cast<int>(slot.choices.size())) slot.value = slot.choices[static_cast<std::size_t>(sel)];
      return;
    default: return;
  }
}

void CDbDlg::GetMask(DbPageKind page) {
  // The controls of a page that is not loaded are not filled with the record's values, so reading
  // them would turn their contents into changes.
  if (!IsPageLoaded(page)) return;
  for (DbField& slot : Slots(page)) {
    if (slot.type != DbRowType::Field) continue;
    ReadControl(slot);
    // Secrets never reach a trace line.
    if (!IsSecretField(slot.properties)) Trace().debug("The field %s has the value %s", slot.key.c_str(), slot.value.c_str());
  }
}

// A synchronised database concerns just the stored records it can hold: private records for the
// private one, users, contacts and agents for the public one. New records have nothing in the
// directory to read again.
void CDbDlg::OnDatabaseSynchronised(bool privateDatabase) {
  const bool refresh = privateDatabase ? m_mode == DbRecordMode::PrivateRecord
                                       : (m_mode == DbRecordMode::User || m_mode == DbRecordMode::Contact ||
                                          m_mode == DbRecordMode::Agent);
  if (refresh) OnDatabaseRefresh();
}

// Takes over changed directory values without losing what the user typed. The controls are read
// first, after which a slot whose value differs from its stored copy is an edit in progress and is
// left alone.
void CDbDlg::OnDatabaseRefresh() {
  for (DbPageKind page : {DbPageKind::Addressing, DbPageKind::ServerAccess, DbPageKind::Personal, DbPageKind::Agent,
                          DbPageKind::Advanced})
    GetMask(page);
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"ACDPRIO", "10"}, {"ACD_MAXSFJOBS", "1"}, {"ACD_MAXCAMPJOBS", "5"}};
  const DbPageKind current = m_page;
  for (int p = 1; p <= kPageCount; ++p) {
    const DbPageKind page = static_cast<DbPageKind>(p);
    if (!IsPageLoaded(page)) continue;
    for (DbField& slot : Slots(page)) {
      if (slot.type != DbRowType::Field || slot.value != slot.stored) continue;
      // A default shown by ReadSlot is not in the directory. Reading the field again would blank
      // it, so a slot still showing its default is skipped.
      if (std::any_of(std::begin(kDefaults), std::end(kDefaults),
                      [&](const auto& d) { return slot.key == d.first && slot.value == d.second; }))
        continue;
      std::string value, display;
      ReadFieldValue(slot.properties, slot.key, value, display);
      slot.value = slot.stored = value.empty() ? display : value;
      slot.display = display;
    }
    // DoDataExchange works on m_page, so the current page is switched for the moment and put back
    // after the loop.
    m_page = page;
    DoDataExchange();
  }
  m_page = current;
}

// ---- Access -----------------------------------------------------------------------------------

bool CDbDlg::ApplyEditable(DbField& slot, bool allowed) {
  const bool on = allowed && m_editable;
  if (!slot.main || !slot.main->m_hWnd) return on;
  if (CEdit* edit = slot.Edit())
    edit->SetReadOnly(!on);
  else
    slot.main->EnableWindow(on);
  return on;
}

// Gathers what FieldEditable needs and applies its answer to the control. The query names m_page
// as the page, so the slot must belong to the current page; OpenDisplay sets m_page before it
// builds or shows one.
bool CDbDlg::SetFieldAccess(DbField& slot) {
  const directory::PrivilegeFlags login = m_host->LoginPrivileges();
  AccessQuery q;
  q.key = slot.key;
  q.properties = slot.properties;
  q.mode = m_mode;
  q.page = m_page;
  q.maskClass = GetMaskClass();
  q.login = login;
  q.editable = m_editable;
  const bool credential = q.key == "PASSWORD" || q.key == "PIN" || q.key == "PRIVILEGES" || q.key == "GROUP";
  // The supervisor lookup is made for these four keys alone, which spares a directory query for
  // the other fields. If the access rule comes to need the flag for another key, the key has to be
  // added above.
  q.recordIsSupervisor = credential && RecordIsSupervisor();
  // The PROFILE mask matters just when the user edits the own public record; for other classes the
  // flag stays false.
  if (q.maskClass == "PROFILE") {
    const MaskField profile = ReadMaskField(m_host->Masks(), "PROFILE", slot.key, login);
    q.profileAdmits = profile.exists && profile.mayUse;
  }
  const bool editable = FieldEditable(q);
  ApplyEditable(slot, editable);
  if (slot.valueButton) slot.valueButton->EnableWindow(TRUE);  // the value menu greys what may not change
  return editable;
}

void CDbDlg::SetEditable(bool on) {
  m_editable = on;
  // The directory may have changed while the record was only being viewed, so unchanged fields are
  // read again before editing starts.
  if (on) OnDatabaseRefresh();
  // Just the current page is adjusted here. The other pages get their access when OpenDisplay
  // shows them.
  for (DbField& slot : Slots(m_page))
    if (slot.type == DbRowType::Field && slot.main) SetFieldAccess(slot);
}

// Hides the preferred address at once if it is on the current page. The flag also keeps it hidden
// when pages are built or reopened, and makes SavePreferred store the ACD address instead.
void CDbDlg::SuppressPreferred(bool on) {
  m_preferredSuppressed = on;
  if (DbField* slot = FindSlot(m_page, "PREFERRED")) {
    if (slot->main) slot->main->ShowWindow(on ? SW_HIDE : SW_SHOW);
    if (slot->label) slot->label->ShowWindow(on ? SW_HIDE : SW_SHOW);
  }
}

// A multi-value field's button stands to the left of its edit, so it comes first. Returns null for
// a page without field controls.
CWnd* CDbDlg::GetFirstFieldWindow() const {
  for (const DbField& slot : Slots(m_page)) {
    if (slot.type != DbRowType::Field) continue;
    if (slot.valueButton) return slot.valueButton.get();
    if (slot.main) return slot.main.get();
  }
  return nullptr;
}

// ---- Pages ------------------------------------------------------------------------------------

void CDbDlg::Grow(const CWnd* window) {
  if (!window || !window->m_hWnd || !m_view) return;
  CRect r;
  window->GetWindowRect(&r);
  m_view->ScreenToClient(&r);
  m_width = std::max(m_width, static_cast<int>(r.right));
  m_height = std::max(m_height, static_cast<int>(r.bottom));
}

void CDbDlg::HidePage(DbPageKind page) {
  for (DbField& slot : Slots(page)) {
    // A secret leaves the edit when its page closes; the slot keeps it for saving.
    // (The control's own style: the view may be hidden itself.)
    if (slot.type == DbRowType::Field && slot.isEdit && IsSecretField(slot.properties) && IsPageLoaded(page) &&
        (slot.main->GetStyle() & WS_VISIBLE)) {
      ReadControl(slot);
      tpxdlg::WipeEdit(slot.main->m_hWnd);
    }
    for (CWnd* w : {slot.label.get(), static_cast<CWnd*>(slot.valueButton.get()), slot.main.get(),
                    static_cast<CWnd*>(slot.displayEdit.get())})
      if (w && w->m_hWnd) w->ShowWindow(SW_HIDE);
  }
}

// Shows a page, building its controls if needed, and loads its values if they are not loaded yet.
// Does nothing without a login or a view. The order counts: the pages are hidden before m_page
// changes, and UpdateFields needs the controls to exist.
void CDbDlg::OpenDisplay(DbPageKind page, bool setFocus) {
  if (!m_host->IsLoggedIn() || !m_view) return;
  Trace().info("OpenDisplay %d", static_cast<int>(page));
  m_width = m_height = 0;
  // Redrawing is held back while controls are hidden, created and shown; it is switched on again
  // before the values are loaded, and the final Invalidate paints the result.
  m_view->SetRedraw(FALSE);
  for (int p = 1; p <= kPageCount; ++p) HidePage(static_cast<DbPageKind>(p));
  m_page = page;
  // A page built for another kind of record (a group, then a person) is built again.
  const std::string maskClass = GetMaskClass();
  if (!Slots(page).empty() && m_builtFor[static_cast<std::size_t>(Index(page))] != maskClass) {
    // Clearing the slots also destroys the controls they own. The loaded flag must go with them,
    // or UpdateFields would leave the rebuilt page empty.
    Slots(page).clear();
    m_loaded[static_cast<std::size_t>(Index(page))] = false;
  }
  if (!Slots(page).empty()) {
    bool focused = false;
    for (DbField& slot : Slots(page)) {
      const bool hidden = m_preferredSuppressed && slot.key == "PREFERRED";
      for (CWnd* w : {slot.label.get(), static_cast<CWnd*>(slot.valueButton.get()), slot.main.get(),
                      static_cast<CWnd*>(slot.displayEdit.get())})
        if (w && w->m_hWnd && !hidden) w->ShowWindow(SW_SHOW);
      // The focus goes to the first field that has a control; the flag keeps later fields from
      // taking it.
      if (setFocus && !focused && slot.type == DbRowType::Field && slot.main) {
        slot.main->SetFocus();
        focused = true;
      }
      Grow(slot.main.get());
      Grow(slot.displayEdit.get());
      // The record, its mode or the login's rights may differ from when the page was last shown,
      // so the access is worked out anew.
      if (slot.type == DbRowType::Field && slot.main) SetFieldAccess(slot);
      // A secret wiped when the page closed comes back from its slot.
      if (slot.type == DbRowType::Field && slot.isEdit && IsSecretField(slot.properties) && IsPageLoaded(page))
        SetText(slot.main.get(), slot.value);
    }
  } else {
    BuildPage(page, setFocus);
  }
  m_view->SetRedraw(TRUE);
  // A page that is already loaded is left as it is, so typed values survive switching between
  // pages. Access has been set on both paths above, hence the true.
  UpdateFields(true);
  m_view->Invalidate();
}

// Turns the mask definitions into slots and then creates their windows. Invisible definitions are
// dropped by BuildPageRows, so a hidden field gets no slot on the page.
void CDbDlg::BuildPage(DbPageKind page, bool setFocus) {
  m_loaded[static_cast<std::size_t>(Index(page))] = false;
  // Noted so that OpenDisplay can tell when a later record needs other rows than these.
  m_builtFor[static_cast<std::size_t>(Index(page))] = GetMaskClass();
  PageContext context;
  context.page = page;
  context.maskClass = GetMaskClass();
  context.login = m_host->LoginPrivileges();
  // Just the Personal page shows the extra fields, so the lookup is spared for the others.
  if (page == DbPageKind::Personal) context.extraKeys = m_host->ExtraKeys();
  context.describe = [this](const std::string& key) { return m_host->Describe(key); };
  context.frenchColon = PrimaryLanguageIsFrench();
  const std::vector<BuiltRow> rows =
      BuildPageRows(PageDefinitions(m_host->Masks(), context), PageCapacity(page), m_metrics);
  std::vector<DbField>& slots = Slots(page);
  slots.clear();
  slots.reserve(rows.size());
  for (const BuiltRow& row : rows) {
    DbField slot;
    slot.type = row.def.type;
    slot.resource = row.def.resource;
    slot.key = row.def.key;
    slot.caption = row.def.caption;
    slot.y = row.y;
    slot.properties = row.def.properties;
    slot.maxLength = row.def.maxLength;
    slot.lineHeight = m_metrics.rowHeight;
    // The kind is derived for headers, hints and rules too, where it has no meaning; code that
    // uses it has to check the row type as well.
    slot.kind = ControlKindFor(slot.key, slot.maxLength);
    if (slot.type == DbRowType::Field) {
      if (slot.properties & (kPropDno | kPropDnoRead)) Trace().debug("Field %s has DNO style", slot.key.c_str());
      if (slot.properties & (kPropKrypt | kPropCryptSec)) Trace().debug("Field %s has PASSWORD style", slot.key.c_str());
      if (slot.properties & kPropCiph) Trace().debug("Field %s has CIPH style", slot.key.c_str());
      if (slot.properties & kPropUnique) Trace().debug("Field %s is UNIQUE", slot.key.c_str());
    }
    slots.push_back(std::move(slot));
  }
  // The windows are created in a second pass, when the slots have reached their final places in
  // the vector.
  for (DbField& slot : slots) CreateControls(slot, page);
  if (setFocus)
    if (CWnd* first = GetFirstFieldWindow()) first->SetFocus();
}

// Creates the windows of one row at the rectangles from RowLayout. What a row gets depends on its
// type: headers and hints a label alone, rules a line and perhaps a caption, fields a label and a
// control.
void CDbDlg::CreateControls(DbField& slot, DbPageKind page) {
  CFont* font = CFont::FromHandle(static_cast<HFONT>(m_font.get()));
  auto makeStatic = [&](const CString& text, DWORD style, const RECT& rect, bool ownPaint) {
    auto label = std::make_unique<CStaticWhite>();
    label->m_bOwnPaint = ownPaint;
    label->Create(text, WS_CHILD | WS_VISIBLE | style, rect, m_view);
    label->SetFont(font, FALSE);
    return label;
  };
  int captionWidth = 0;
  // Just a captioned rule needs its text measured, because RowLayout places the line and the
  // caption by that width. The font has to be selected first, or the width would be that of
  // another font.
  if (slot.type == DbRowType::Rule && !slot.caption.empty()) {
    win32::ScopedGetDC dc(m_view->m_hWnd);
    HGDIOBJ old = SelectObject(dc.get(), m_font.get());
    SIZE size{};
    const CString text = Wide(slot.caption);
    GetTextExtentPoint32W(dc.get(), text.GetString(), text.GetLength(), &size);
    SelectObject(dc.get(), old);
    captionWidth = size.cx;
  }
  const DbPageKind layoutPage = page;
  switch (slot.type) {
    case DbRowType::Header: {
      // The row is rebuilt from the slot by position, in the order of FieldDef's members: type,
      // resource, key, caption. Inserting a member there would shift these values.
      const RowRects r = RowLayout({{slot.type, slot.resource, slot.key, slot.caption}, slot.y}, layoutPage, m_isGroup,
                                   m_metrics, 0, false);
      auto icon = makeStatic(u"", SS_ICON, r.label, false);
      icon->SetIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(slot.resource)));
      slot.label = std::move(icon);
      return;
    }
    case DbRowType::Hint: {
      const RowRects r = RowLayout({{slot.type, slot.resource, slot.key, slot.caption}, slot.y}, layoutPage, m_isGroup,
                                   m_metrics, 0, false);
      slot.label = makeStatic(LoadText(slot.resource), SS_LEFT, r.label, true);
      return;
    }
    case DbRowType::Rule: {
      const RowRects r = RowLayout({{slot.type, slot.resource, slot.key, slot.caption}, slot.y}, layoutPage, m_isGroup,
                                   m_metrics, captionWidth, false);
      slot.label = makeStatic(u"", SS_SUNKEN, r.label, false);
      if (!slot.caption.empty()) {
        // The caption is kept in main although it is no field control, so it is shown and hidden
        // with the row. The accessors Combo and Button check the row type for this reason.
        auto caption = std::make_unique<CStatic>();
        caption->Create(Wide(slot.caption), WS_CHILD | WS_VISIBLE | SS_LEFT, r.caption, m_view);
        caption->SetFont(font, FALSE);
        slot.main = std::move(caption);
      }
      return;
    }
    case DbRowType::Field: break;
    case DbRowType::Empty: return;
  }
  RowRects r = RowLayout({{slot.type, slot.resource, slot.key, slot.caption, true, slot.properties, slot.maxLength}, slot.y},
                         layoutPage, m_isGroup, m_metrics, 0, false);
  slot.label = makeStatic(Wide(slot.caption), SS_LEFT, r.label, true);
  if (m_preferredSuppressed && slot.key == "PREFERRED") slot.label->ShowWindow(SW_HIDE);
  CreateFieldControl(slot, r.main);
  // The display edit is meant for number fields that may be edited, so the access has to be known
  // before it is created. The row was therefore laid out without it first.
  const bool editable = SetFieldAccess(slot);
  // The length test keeps a key that is nothing but "#" from counting as a number field.
  if (slot.isEdit && editable && slot.key.size() > 1 && slot.key.back() == '#') {
    // The second layout asks for the display edit as well, and just its display rectangle is used;
    // the edit created above stays where it is.
    r = RowLayout({{slot.type, slot.resource, slot.key, slot.caption, true, slot.properties, slot.maxLength}, slot.y},
                  layoutPage, m_isGroup, m_metrics, 0, true);
    const EditStyle style = GetEditStyle(slot.key, slot.properties);
    slot.displayEdit = std::make_unique<CEditFiltered>();
    // Read-only, since it merely shows the display form of the number beside it.
    slot.displayEdit->CreateEx(WS_EX_CLIENTEDGE, u"Edit", u"", style.style | ES_AUTOHSCROLL | ES_READONLY, r.display,
                               m_view, 0);
    slot.displayEdit->SetMode(style.filter);
    slot.displayEdit->SetLimitText(static_cast<UINT>(slot.maxLength));
    slot.displayEdit->SetFont(font, FALSE);
  }
  Grow(slot.main.get());
  Grow(slot.displayEdit.get());
}

void CDbDlg::CreateFieldEdit(DbField& slot, const RECT& rect, const EditStyle& style) {
  slot.valueButton.reset();
  slot.displayEdit.reset();
  CFont* font = CFont::FromHandle(static_cast<HFONT>(m_font.get()));
  if (slot.properties & kPropMulti) {
    auto button = std::make_unique<CButton>();
    // The value button is 20 pixels wide and ends 10 before the edit: for an edit starting at 130
    // it reaches from 100 to 120.
    const RECT b{rect.left - 30, rect.top, rect.left - 10, rect.bottom};
    button->Create(u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHLIKE | BS_ICON, b, m_view, kValueButtonId);
    button->SetIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kValueButtonIcon)));
    slot.valueButton = std::move(button);
  }
  auto edit = std::make_unique<CEditFiltered>();
  // Edits have no fixed id, so each takes the next running number, which stays unique as pages are
  // rebuilt.
  slot.controlId = m_nextControlId++;
  edit->CreateEx(WS_EX_CLIENTEDGE, u"Edit", u"", style.style | ES_AUTOHSCROLL, rect, m_view,
                 static_cast<UINT>(slot.controlId));
  edit->SetMode(style.filter);
  edit->SetLimitText(static_cast<UINT>(slot.maxLength));
  edit->SetFont(font, FALSE);
  slot.main = std::move(edit);
  // Set together with main, because Edit() trusts this flag when it casts.
  slot.isEdit = true;
}

void CDbDlg::CreateFieldControl(DbField& slot, const RECT& rect) {
  CFont* font = CFont::FromHandle(static_cast<HFONT>(m_font.get()));
  const int id = ControlIdFor(slot.kind);
  switch (slot.kind) {
    case FieldControl::Edit: CreateFieldEdit(slot, rect, GetEditStyle(slot.key, slot.properties)); return;
    case FieldControl::PrivilegesButton: {
      auto button = std::make_unique<CButton>();
      button->Create(LoadText(kChangeButtonText), WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, m_view,
                     static_cast<UINT>(id));
      button->SetFont(font, FALSE);
      slot.main = std::move(button);
      return;
    }
    case FieldControl::CheckBox: {
      auto box = std::make_unique<CButton>();
      box->Create(u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, rect, m_view, 0);
      slot.main = std::move(box);
      return;
    }
    default: break;
  }
  // CBS_SORT is left out on purpose of order: items must stay where they were added, since choices
  // and the priority values are matched by index.
  DWORD style = WS_CHILD | WS_TABSTOP | WS_VSCROLL;
  // The preferred address may also be typed as a key, so its combo has an edit part; the others
  // accept list items alone.
  style |= slot.kind == FieldControl::PreferredCombo ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST;
  if (!(slot.kind == FieldControl::PreferredCombo && m_preferredSuppressed)) style |= WS_VISIBLE;
  auto combo = std::make_unique<CComboBox>();
  combo->Create(style, rect, m_view, static_cast<UINT>(id));
  combo->SetFont(font, FALSE);
  // The combo has to be in the slot before FillChoices, which fetches it from there.
  slot.main = std::move(combo);
  FillChoices(slot);
}

void CDbDlg::FillChoices(DbField& slot) {
  CComboBox* combo = slot.Combo();
  slot.choices.clear();
  // Adds the visible text and the stored key together, so that item i and choices[i] belong to
  // each other. Combos filled without it leave choices empty and are read by index, text or item
  // data instead.
  auto add = [&](const std::string& text, const std::string& choice) {
    combo->AddString(Wide(text));
    slot.choices.push_back(choice);
  };
  switch (slot.kind) {
    case FieldControl::PreferredCombo: {
      static const char* const kTypes[] = {"EXCH",   "LN",  "SMTP", "FAXG3#",  "FAXG4#",  "VOICE#",
                                           "SMS#",   "TCPIP", "SPX", "PRINTER", "STAND-IN"};
      add(directory::GetFieldCaption("MAILBOX"), "MAILBOX");
      // Address kinds without a system mask are left out. The stored key has no number mark:
      // "FAXG3#" is offered as "FAXG3".
      for (const char* type : kTypes)
        if (HasSystemMask(type)) add(m_host->Describe(type), StripNumberMark(type));
      // Keys that begin with SAPR3 are added from both mask classes. A key in both is offered
      // once, because the choices added so far are searched first.
      for (const char* cls : {"PROFILE", "USER"})
        for (const std::string& key : m_host->Masks().Keys(cls))
          if (key.rfind("SAPR3", 0) == 0 && std::find(slot.choices.begin(), slot.choices.end(), key) == slot.choices.end())
            add(key, key);
      return;
    }
    case FieldControl::LayoutCombo:
      // A flag of its own records the read, because an empty list is a valid result and should not
      // cause another read of the folder.
      if (!m_layoutsRead) m_layouts = m_host->Layouts(), m_layoutsRead = true;
      for (const std::string& layout : m_layouts) add(layout, layout);
      return;
    case FieldControl::GroupCombo: FillGroupCombo(slot); return;
    case FieldControl::PriorityCombo:
      // The resource text holds the items separated by "|". Their order has to match
      // kPriorityValues, and Split drops empty parts, so an empty item would shift those after it.
      for (const std::string& text : Split(Narrow(LoadText(kPriorityTexts)), '|')) combo->AddString(Wide(text));
      m_acdChoices = true;
      return;
    case FieldControl::SkillCombo:
      // The empty first item stands for no skill, and ShowValue falls back to it when the value
      // matches none.
      add("", "");
      if (m_skills.empty()) m_skills = m_host->SkillGroups();
      for (const std::string& skill : m_skills) add(skill, skill);
      m_acdChoices = true;
      return;
    case FieldControl::TimeZoneCombo:
      for (const auto& [name, zone] : m_host->TimeZones()) {
        const int i = combo->AddString(Wide(name));
        // Casting to 32 unsigned bits first prevents sign extension into a 64-bit item value: zone
        // -1 is held as FFFFFFFF. ShowValue and ReadControl cut the data back to 32 bits.
        combo->SetItemData(i, static_cast<DWORD_PTR>(static_cast<std::uint32_t>(zone)));
      }
      return;
    case FieldControl::NumberConversionCombo: {
      // The default entry has to stay at index 0, because ReadControl stores that index as an
      // empty value.
      combo->AddString(LoadText(kDefaultItem));
      if (slot.key == "NCO_GUI_PREFIX" || slot.key == "NCO_TUI_PREFIX") {
        combo->SetItemData(combo->AddString(LoadText(kFalseItem)), kFalseData);
        combo->SetItemData(combo->AddString(LoadText(kTrueItem)), kTrueData);
        return;
      }
      std::vector<std::string> items;
      // A key that matches none of these offers just the default entry.
      if (slot.key == "NCO_GUI_CONN_PT") items = m_host->ConnectPoints("GUI");
      else if (slot.key == "NCO_TUI_CONN_PT") items = m_host->ConnectPoints("TUI");
      else if (slot.key == "NCO_LOCATION") items = m_host->Locations();
      for (const std::string& item : items) combo->AddString(Wide(item));
      return;
    }
    default: return;
  }
}

// Rebuilds the group list for the present login and record. The groups are fetched once and kept,
// so groups created later do not appear while the kept list is not empty.
void CDbDlg::FillGroupCombo(DbField& slot) {
  CComboBox* combo = slot.Combo();
  if (!combo) return;
  combo->ResetContent();
  slot.choices.clear();
  if (m_groups.empty()) m_groups = m_host->AllGroups();
  // Supervisor groups are offered to supervisors, and for a record that is a supervisor already.
  const bool all = m_host->LoginPrivileges().supervisor || RecordIsSupervisor();
  for (const auto& [name, display] : m_groups) {
    if (!all && directory::GroupHasPrivilege(name.c_str(), "SYS_SUPERVISOR")) continue;
    combo->AddString(Wide(display));
    slot.choices.push_back(name);
  }
  // Emptying the combo has removed its selection, so the slot's value is selected again.
  ShowValue(slot);
}

// The choice goes into m_groupName at once, because the privilege list and the display of a new
// user work with it; the slot itself follows when the page is read. Marking the record as modified
// makes IsModified answer without comparing fields.
void CDbDlg::OnGroupSelected() {
  DbField* slot = FindSlot(DbPageKind::ServerAccess, "GROUP");
  if (!slot || !slot->Combo()) return;
  const int sel = slot->Combo()->GetCurSel();
  if (sel < 0 || sel >= static_cast<int>(slot->choices.size())) return;
  m_groupName = slot->choices[static_cast<std::size_t>(sel)];
  m_modified = true;
}

// Returns true just for the two notifications handled here, a click on the privileges button and a
// new group selection. Controls of other pages are not looked at.
bool CDbDlg::OnControlCommand(HWND control, UINT notification) {
  if (!control) return false;
  for (DbField& slot : Slots(m_page)) {
    if (slot.type != DbRowType::Field || !slot.main || slot.main->m_hWnd != control) continue;
    if (slot.kind == FieldControl::PrivilegesButton && notification == BN_CLICKED) {
      EditPrivileges();
      return true;
    }
    if (slot.kind == FieldControl::GroupCombo && notification == CBN_SELCHANGE) {
      OnGroupSelected();
      return true;
    }
    return false;
  }
  return false;
}

// Runs the privileges page in a modal sheet for the present name and group. Granting supervisor
// rights depends on the login user being a supervisor.
void CDbDlg::EditPrivileges() {
  CPrivsListCtrl& list = PrivilegeList();
  list.SetUser(m_recordName, m_groupName);
  list.SetMayGrantSupervisor(m_host->LoginPrivileges().supervisor);
  // The page's list keeps the user's choices after the sheet; saving the record stores them.
  Vo::WizardSheet sheet(list.Title().GetString());
  sheet.AddPage(m_privilegesPage.get());
  // Only OK with real changes marks the record; nothing is written before Save runs.
  if (sheet.DoModal() == IDOK && list.IsModified()) m_modified = true;
}

}  // namespace records

// ---- Saving -----------------------------------------------------------------------------------

namespace records {

namespace {

constexpr const char* kErrorCaption = "Error";
constexpr const char* kWarningCaption = "Warning";
constexpr unsigned kMsgEmptyPrimary = IDS_DB_EMPTY_PRIMARY, kMsgPasswordOrPin = IDS_DB_PASSWORD_OR_PIN,
                   kMsgGroupMissing = IDS_DB_GROUP_MISSING, kMsgAgentIdMissing = IDS_DB_AGENT_ID_MISSING,
                   kMsgPreferredOnTab = IDS_DB_PREFERRED_ON_TAB, kMsgPreferredUnknown = IDS_DB_PREFERRED_UNKNOWN,
                   kMsgPreferredMissing = IDS_DB_PREFERRED_MISSING, kMsgMembershipFailed = IDS_DB_MEMBERSHIP_FAILED;

// Replaces each "%s" in turn from the left, so "%s on %s" with "a" and "b" gives "a on b". Surplus
// arguments are ignored, and placeholders without an argument stay in the text.
std::string Format(unsigned id, std::initializer_list<std::string> args) {
  std::string text = Narrow(LoadText(id));
  for (const std::string& a : args) {
    const std::size_t at = text.find("%s");
    if (at == std::string::npos) break;
    text.replace(at, 2, a);
  }
  return text;
}

// The key as the directory stores it in a record: no number mark.
std::string Bare(const std::string& key) { return StripNumberMark(key); }

}  // namespace

std::string RecordEditorHost::Tenant() { return Connection::Instance().GetTenant().value_or(""); }
// An empty name means there is no database to synchronise.
void RecordEditorHost::SyncDatabase(const std::string& databaseName) {
  if (!databaseName.empty()) Connection::Instance().SyncDatabase(databaseName);
}
// Without a number engine the number is returned unchanged, so callers need no special case.
std::string RecordEditorHost::NormalizeForUser(const std::string& number) {
  directory::NumberEngine* engine = directory::Numbers();
  return engine ? engine->NormalizeForUser(number, LoginUser()) : number;
}
bool RecordEditorHost::ConfirmDelete(bool user, int) {
  const CString caption = LoadText(user ? IDS_DB_CONFIRM_USER_DELETE : IDS_DB_CONFIRM_CONTACT_DELETE);
  const CString text = LoadText(user ? IDS_DB_ASK_USER_DELETE : IDS_DB_ASK_CONTACT_DELETE);
  return MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string CDbDlg::RecordDomain() const { return directory::DatabaseOfIndex(m_database); }

// Renames the record while the slots stay as they are, unlike SetUser. The record object has to
// follow the name, or later reads and writes would go to the old record.
void CDbDlg::SetRecordName(const std::string& name) {
  m_recordName = name;
  m_record.Set(name, m_database, false, false);
}

int CDbDlg::Message(const std::string& text, const char* caption, UINT style) {
  return MessageBoxA(m_view ? m_view->m_hWnd : nullptr, text.c_str(), caption, style);
}

// The window and its style are the test, matching what ApplyEditable sets. A read-only edit still
// counts as enabled, hence the separate check of its style.
bool CDbDlg::IsSlotChangeable(const DbField& slot) const {
  if (!slot.main || !slot.main->m_hWnd || !slot.main->IsWindowEnabled()) return false;
  return !(slot.isEdit && (slot.main->GetStyle() & ES_READONLY));
}

// Searches the built-in tables without regard to number marks. The Advanced page has no table, so
// that answer means the key is in none of them, and SavePreferred reads it as unknown.
DbPageKind CDbDlg::FindFieldPage(const std::string& key) const {
  for (DbPageKind page : {DbPageKind::Addressing, DbPageKind::ServerAccess, DbPageKind::Personal, DbPageKind::Agent})
    for (const DbLayoutRow& row : BuiltInRows(page))
      if (row.type == DbRowType::Field && row.key && Bare(row.key) == Bare(key)) return page;
  return DbPageKind::Advanced;
}

// One changed field into the directory; false when its write failed (the difference stays).
bool CDbDlg::WriteField(DbField& slot) {
  const std::string key = Bare(slot.key);
  if (IsGroupAttribute(key)) {
    // Group attributes are stored under GROUPATTR with the group's name and bypass the encoding
    // and checks for record fields below.
    if (!DBA_CorrelWriteEntryA("GROUPATTR", m_recordName.c_str(), key.c_str(), slot.value.c_str())) return false;
    slot.stored = slot.value;
    return true;
  }
  // A user without a zone of its own is shown the zone in effect (its group's): keeping it is no
  // change, and writing it would tie the user to the group's present zone.
  if (key == "TIMEZONE" && slot.value == m_inheritedZone && !m_inheritedZone.empty()) {
    slot.stored = slot.value;
    return true;
  }
  const std::string domain = RecordDomain();
  const char* d = domain.empty() ? nullptr : domain.c_str();
  // Emptying the main value of a multi-value field leaves its further values behind, so the user
  // is asked whether those should go too. Either answer goes on to write the empty main value.
  if (slot.value.empty() && (slot.properties & kPropMulti) &&
      DBA_DCorrelMultiCount(d, "USER", m_recordName.c_str(), key.c_str(), false) > 0 &&
      Message(Format(kMsgEmptyPrimary, {slot.caption}), kWarningCaption, MB_YESNO | MB_ICONWARNING) == IDYES)
    DBA_DCorrelMultiDelete(d, "USER", m_recordName.c_str(), key.c_str(), nullptr, false);
  if (key == "VM_TIMEPROFILE" && !slot.value.empty() && !m_oldName.empty()) CopyTimeProfiles();
  // The encoding follows the key's stored properties; a secret by the masks is encoded as one
  // even where those lack the bit, so it never reaches the directory in clear.
  const std::uint32_t flags = DBA_GetKeyFlags(key.c_str(), "USER") | (slot.properties & (kPropKrypt | kPropCryptSec | kPropCiph));
  const int result = directory::SetDirectoryField(d, "USER", m_recordName.c_str(), key.c_str(), slot.value.c_str(),
                                                  true, flags, &m_record, false, true);
  if (result < 0) {
    // The message names the field by its caption up to the colon, so "Phone:" appears as "Phone";
    // a field without a caption is named by its key.
    directory::ShowWriteError(result, slot.caption.empty() ? key : slot.caption.substr(0, slot.caption.find(':')),
                              &m_record, m_view ? m_view->m_hWnd : nullptr, slot.value);
    return false;
  }
  slot.stored = slot.value;
  return true;
}

// Copies the VM_TIMEPROFILE entries from the old record's voice mail domain to the new one's. Each
// exit clears m_oldName, so the copy is tried once and not again for a later field or save.
void CDbDlg::CopyTimeProfiles() {
  const std::string database = RecordDomain();
  char oldAlias[16] = {}, newAlias[16] = {};
  if (database.empty() || !DBA_UserGetAlias(m_oldName.c_str(), oldAlias, true)) {
    m_oldName.clear();
    return;
  }
  const std::string source = database + "/$VM/" + oldAlias;
  // The source is synchronised before it is read, so that the cursor finds its current entries.
  m_host->SyncDatabase(source);
  if (DBA_UserGetAlias(m_recordName.c_str(), newAlias, false)) {
    m_record.SetField("ALIAS", newAlias);
    const std::string target = database + "/$VM/" + newAlias;
    for (DBA_ClassObjectCursor c(source.c_str(), "VM_TIMEPROFILE"), end; c != end; ++c)
      DBA_DCorrelWriteEntryA(target.c_str(), c->classname, c->classvalue, c->keyname, c->keyvalue);
  }
  m_oldName.clear();
}

// Has two uses. With testOnly it reports whether the page has a change that could be saved and
// writes nothing; otherwise it writes the changes and reports whether the writes succeeded.
// GetMask has to run before either.
bool CDbDlg::SaveMask(DbPageKind page, bool testOnly) {
  Trace().info("Calling SaveMask()");
  // A page that is not loaded has no changes: false for the test, success for the save.
  if (!IsPageLoaded(page)) return !testOnly;
  bool ok = true;
  for (DbField& slot : Slots(page)) {
    if (slot.type != DbRowType::Field || slot.kind == FieldControl::PrivilegesButton || slot.value == slot.stored)
      continue;
    const bool secret = IsSecretField(slot.properties);
    // A change in a field the user may not edit is logged and passed over. It counts neither as a
    // change nor as a failed write.
    if (!IsSlotChangeable(slot)) {
      Trace().debug("The field %s has changed from '%s' to '%s', but window is disabled", slot.key.c_str(),
                    secret ? "" : slot.stored.c_str(), secret ? "" : slot.value.c_str());
      continue;
    }
    if (testOnly) {
      Trace().debug("The field %s has changed from '%s' to '%s'", slot.key.c_str(), secret ? "" : slot.stored.c_str(),
                    secret ? "" : slot.value.c_str());
      return true;
    }
    // A failed field does not stop the others, so one bad value leaves the rest saved.
    if (!WriteField(slot)) ok = false;
  }
  return testOnly ? false : ok;
}

bool CDbDlg::IsModified() {
  if (m_modified) return true;
  // Without a name that the directory knows, there is nothing to compare with, so just the
  // m_modified flag tested above can report a change.
  if (m_recordName.empty() || !directory::IsUserName(m_recordName.c_str(), m_database)) return false;
  for (DbPageKind page : {DbPageKind::Addressing, DbPageKind::ServerAccess, DbPageKind::Personal, DbPageKind::Agent,
                          DbPageKind::Advanced}) {
    // The controls are read before each test, since typed text is not in the slots until then. The
    // search ends at the first page with a change.
    GetMask(page);
    if (SaveMask(page, true)) return true;
  }
  return false;
}

// Checks the record before a save and writes nothing. The code tells the caller which check
// failed; messages appear here for the missing fields, but not for a missing or existing name.
bool CDbDlg::Validate(int& code) {
  code = kValid;
  if (m_recordName.empty()) {
    code = kNoName;
    return false;
  }
  if (IsUserMode(m_mode)) {
    GetMask(DbPageKind::ServerAccess);
    std::string value;
    // One of the two is enough, and the password is looked up just when there is no PIN. What was
    // found stays in value, which is why it is wiped before being reused for the group.
    if (!GetFieldValue("PIN", DbPageKind::ServerAccess, value) && !GetFieldValue("PASSWORD", DbPageKind::ServerAccess, value)) {
      tpxdlg::Wipe(value);
      Message(Narrow(LoadText(kMsgPasswordOrPin)), kErrorCaption, MB_OK);
      code = kMissingField;
      return false;
    }
    tpxdlg::Wipe(value);
    if (!GetFieldValue("GROUP", DbPageKind::ServerAccess, value)) {
      Message(Narrow(LoadText(kMsgGroupMissing)), kErrorCaption, MB_OK);
      code = kMissingField;
      return false;
    }
    if (m_mode == DbRecordMode::NewAgent || m_mode == DbRecordMode::Agent) {
      GetMask(DbPageKind::Agent);
      if (!GetFieldValue("ACD_ID", DbPageKind::Agent, value)) {
        Message(Narrow(LoadText(kMsgAgentIdMissing)), kErrorCaption, MB_OK);
        code = kMissingAgentId;
        return false;
      }
    }
  }
  // Just a new record must not meet its own name in the directory; for a stored one finding it is
  // normal.
  const bool isNew = m_mode == DbRecordMode::NewUser || m_mode == DbRecordMode::NewContact ||
                     m_mode == DbRecordMode::NewPrivateContact || m_mode == DbRecordMode::NewAgent;
  int database = 0;
  if (isNew && directory::FindUserDatabase(m_recordName.c_str(), database)) {
    code = kNameExists;
    return false;
  }
  return true;
}

// A value the save sets besides the pages: written, and the slot showing it no longer differs.
bool CDbDlg::SetSavedValue(const std::string& key, const std::string& value) {
  // Written at once through the record. The slots showing the key are then brought level with it,
  // so SaveMask does not write an older value over it. The key must be given without a number
  // mark, since it is compared with bare keys.
  const int result = m_record.SetField(key.c_str(), value);
  if (result < 0) return false;
  for (int p = 1; p <= kPageCount; ++p)
    for (DbField& slot : Slots(static_cast<DbPageKind>(p)))
      if (slot.type == DbRowType::Field && Bare(slot.key) == key) {
        slot.value = slot.stored = value;
        if (IsPageLoaded(static_cast<DbPageKind>(p)) && slot.main && slot.main->m_hWnd) ShowValue(slot);
      }
  return true;
}

// The preferred address and the fields that follow it; false (stop) when it is incomplete.
bool CDbDlg::SavePreferred() {
  std::string preferred, value;
  GetFieldValue("PREFERRED", DbPageKind::Addressing, preferred);
  const bool user = IsUserMode(m_mode);
  const std::string tenant = (m_mode == DbRecordMode::NewUser || m_mode == DbRecordMode::NewContact) ? m_host->Tenant() : "";
  // With the preferred field hidden the record is reached through ACD: PREFERRED becomes "ACD" and
  // the ACD field holds the record's own name. Values that are right already are not written
  // again.
  if (m_preferredSuppressed) {
    if (preferred != "ACD") SetSavedValue("PREFERRED", "ACD");
    std::string acd;
    if (preferred.empty() || !directory::GetUserField(m_recordName.c_str(), "ACD", acd) || acd != m_recordName)
      SetSavedValue("ACD", m_recordName);
    return true;
  }
  if (!preferred.empty()) {
    // The chosen kind of address has a value, so the preference stands as it is. Users also get a
    // mailbox under their own name.
    if (GetFieldValue(preferred, DbPageKind::Addressing, value)) {
      if (user) SetSavedValue("MAILBOX", m_recordName);
      return true;
    }
    if (preferred != "MAILBOX") {
      const bool mayPreset = m_mode == DbRecordMode::NewUser || m_mode == DbRecordMode::NewPrivateContact ||
                             m_mode == DbRecordMode::NewAgent;
      // The preset address may belong to a page that was not opened, so its value would reach no
      // slot. It is written here instead of reporting the address as missing.
      if (mayPreset && Bare(m_presetKey) == preferred && !m_presetValue.empty()) {
        SetSavedValue(preferred, m_presetValue);
      } else {
        // The message tells the user which tab holds the missing address, or that the key is
        // unknown when no built-in table has it.
        const DbPageKind page = FindFieldPage(preferred);
        const std::string description = m_host->Describe(preferred);
        Message(page == DbPageKind::Advanced
                    ? Format(kMsgPreferredUnknown, {preferred})
                    : Format(kMsgPreferredOnTab, {description, Narrow(LoadText(PageCaptionId(page))), description}),
                kErrorCaption, MB_OK | MB_ICONERROR);
        return false;
      }
    } else {
      SetSavedValue("MAILBOX", m_recordName);
    }
    if (!tenant.empty()) SetSavedValue("TENANT", tenant);
    return true;
  }
  // A user without a choice is reached through the mailbox, which carries the record's name.
  if (user) {
    SetSavedValue("PREFERRED", "MAILBOX");
    SetSavedValue("MAILBOX", m_recordName);
    if (m_mode == DbRecordMode::NewUser && !tenant.empty()) SetSavedValue("TENANT", tenant);
    return true;
  }
  if (!tenant.empty()) SetSavedValue("TENANT", tenant);
  // A contact without a choice gets the first of these kinds that has a value, in this order: with
  // both FAXG4 and SMS filled in, FAXG4 becomes the preferred one.
  for (const char* key : {"SMTP", "FAXG3", "FAXG4", "SMS"})
    if (GetFieldValue(key, DbPageKind::Addressing, value)) {
      SetSavedValue("PREFERRED", key);
      return true;
    }
  // A group may do without a preferred address; for other records without a usable one the save
  // stops here.
  if (m_isGroup) return true;
  Message(Narrow(LoadText(kMsgPreferredMissing)), kErrorCaption, MB_OK | MB_ICONERROR);
  return false;
}

void CDbDlg::SaveMembership() {
  if (m_memberGroup.empty()) return;
  const bool privateRecord = m_mode == DbRecordMode::NewPrivateContact || m_mode == DbRecordMode::PrivateRecord;
  // A record of database 0 may join the given group in either database, while a private record may
  // join just a group of database 1.
  if (!((m_database == 0 && !privateRecord) || m_memberGroupDatabase == 1)) return;
  const std::string domain = directory::DatabaseOfIndex(m_memberGroupDatabase);
  const char* d = domain.empty() ? nullptr : domain.c_str();
  char key[dba::kKeyNameSize + 1] = {};
  T_CORREL entry{};
  // Already a member, so the save does not add a second entry.
  if (DBA_DCorrelFindByValueA(d, "GROUP", m_recordName.c_str(), m_memberGroup.c_str(), key, &entry, 1)) return;
  long number = m_membershipNumber;
  // A known number is used again, which keeps the place in the group when the record's name has
  // changed. Otherwise the next free number is taken, or the first one if that lookup fails.
  if (number == 0 && !directory::GetNextFreeNumber(domain, "GROUP", m_memberGroup, "", number))
    number = directory::kFirstKeyNumber;
  // The number is the key and the record's name the value, the form in which SetUser looks it up.
  // A failure is reported to the user but does not make Save fail.
  if (DBA_DCorrelSetEntryA(d, "GROUP", m_memberGroup.c_str(), std::to_string(number).c_str(), m_recordName.c_str()) < 0) {
    Message(Narrow(LoadText(kMsgMembershipFailed)), kErrorCaption, MB_OK);
    return;
  }
  m_membershipNumber = static_cast<int>(number);
}

// Reads the controls, settles the preferred address, writes the pages, then privileges and
// membership. It expects a name that is already set; Validate checks that beforehand.
bool CDbDlg::Save() {
  Trace().info("Save");
  const bool user = IsUserMode(m_mode);
  const bool agent = m_mode == DbRecordMode::NewAgent || m_mode == DbRecordMode::Agent;
  GetMask(DbPageKind::Addressing);
  GetMask(DbPageKind::Personal);
  // Contacts have no server pages, so those are read just for users, agents and groups, and the
  // Agent page for agents alone.
  if (agent) {
    for (DbPageKind page : {DbPageKind::ServerAccess, DbPageKind::Agent, DbPageKind::Advanced}) GetMask(page);
  } else if (user || m_isGroup) {
    GetMask(DbPageKind::ServerAccess);
    GetMask(DbPageKind::Advanced);
  }
  // Noted before anything is written, because a successful write makes value and stored equal and
  // the change can no longer be seen.
  const bool citChanged = IsFieldChanged("CIT");
  const bool voiceChanged = IsFieldChanged("VOICE#"), phoneChanged = IsFieldChanged("PHONE#");
  if (!SavePreferred()) return false;
  bool ok = true;
  for (int p = 1; p <= kPageCount; ++p)
    if (!SaveMask(static_cast<DbPageKind>(p), false)) ok = false;
  // Privileges can have changed only if their page was created. The name and group are set again,
  // since both may have been chosen after the privileges were edited.
  if ((user || m_isGroup) && m_privilegesPage) {
    CPrivsListCtrl& list = PrivilegeList();
    list.SetUser(m_recordName, m_groupName);
    if (!list.Save(true)) ok = false;
  }
  SaveMembership();
  if (user) {
    std::string group;
    if (GetFieldValue("GROUP", DbPageKind::ServerAccess, group) &&
        (group != m_savedGroupName || m_mode == DbRecordMode::NewUser))
      m_savedGroupName = group;
  }
  // Changed before and equal now means that the phone or voice number was really written. The
  // message-waiting field CIT then follows it, unless the user changed CIT as well; PHONE goes
  // before VOICE as the source.
  if (user && !m_preferredSuppressed && !citChanged &&
      ((phoneChanged && !IsFieldChanged("PHONE#")) || (voiceChanged && !IsFieldChanged("VOICE#")))) {
    std::string number;
    if (GetFieldValue("PHONE", DbPageKind::Addressing, number) || GetFieldValue("VOICE", DbPageKind::Addressing, number))
      SetMwiTarget(number);
  }
  // A record the server holds now is stored, even when one of its fields failed; a new one that
  // it does not hold stays new, so closing still asks before the typed values are lost.
  if (ok || directory::IsUserName(m_recordName.c_str(), m_database)) m_mode = ModeAfterSave(m_mode);
  // After a failure m_modified stays as it was, and the fields that failed still differ from their
  // stored copies, so a further save tries them again.
  if (!ok) return false;
  m_modified = false;
  return true;
}

// Stores the normalised number behind "MWI/", so "12345" becomes "MWI/12345" if normalising leaves
// it as it is. An exception from the conversion is logged and leaves the field alone, without
// breaking off the save.
void CDbDlg::SetMwiTarget(const std::string& number) {
  if (m_preferredSuppressed) return;
  std::string normalized;
  try {
    normalized = m_host->NormalizeForUser(number);
  } catch (...) {
    Trace().error("Vo::NumberConversion::NormalizeForUser throwed an exception");
    return;
  }
  SetSavedValue("CIT", "MWI/" + normalized);
}

// Prepares the loaded slots for saving under another name. With the stored copies emptied, each
// field that has a value counts as changed and is written to the new record.
void CDbDlg::ClearForCopy() {
  for (int p = 1; p <= kPageCount; ++p) {
    const DbPageKind page = static_cast<DbPageKind>(p);
    for (DbField& slot : Slots(page)) {
      if (slot.type != DbRowType::Field) continue;
      tpxdlg::Wipe(slot.stored);
      // No secret travels with a copy: passwords, PINs and scrambled values start empty.
      const bool secret = IsSecretField(slot.properties) || slot.key == "PIN";
      // The mailbox holds the old record's own name, so it must not go into the copy;
      // SavePreferred sets the new one. PIN is named explicitly, so it is cleared even when its
      // mask has no secret bit.
      if (secret || slot.key == "MAILBOX") {
        tpxdlg::Wipe(slot.value);
        if (slot.isEdit && slot.main && slot.main->m_hWnd) tpxdlg::WipeEdit(slot.main->m_hWnd);
      }
    }
  }
  // With the note gone, WriteField treats the zone shown in the copy as a value of its own and
  // writes it.
  m_inheritedZone.clear();
}

bool CDbDlg::DeleteRecord() {
  const bool user = m_mode == DbRecordMode::User || m_mode == DbRecordMode::Agent;
  if (m_recordName.empty() || !m_host->ConfirmDelete(user, m_database)) return false;
  const std::string domain = RecordDomain();
  const char* d = domain.empty() ? nullptr : domain.c_str();
  // Out of every group (the key whose value is the record's name) before the record goes.
  std::vector<std::pair<std::string, std::string>> memberships;
  // The memberships are collected first and deleted afterwards, so that entries do not vanish
  // under the running cursor.
  for (DBA_ClassObjectCursor c(d, "GROUP"), end; c != end; ++c)
    if (m_recordName == c->keyvalue) memberships.emplace_back(c->classvalue, c->keyname);
  for (const auto& [group, key] : memberships) DBA_DCorrelDeleteEntry(d, "GROUP", group.c_str(), key.c_str(), 1);
  const bool deleted = DBA_DCorrelDeleteObject(d, "USER", m_recordName.c_str());
  // Synchronised even when the deletion failed, because the memberships have been removed by then.
  m_host->SyncDatabase(domain);
  if (!deleted) return false;
  EmptyOutMask();
  return true;
}

// Removes the fields of the built-in ServerAccess table from a stored user or agent and leaves the
// rest of the record. The keys are deleted without their number marks, as stored. The mode does
// not change here, so the caller has to load the record again to see it as a contact.
bool CDbDlg::ConvertToContact() {
  if (m_mode != DbRecordMode::User && m_mode != DbRecordMode::Agent) return false;
  for (const DbLayoutRow& row : BuiltInRows(DbPageKind::ServerAccess))
    if (row.type == DbRowType::Field && row.key)
      DBA_CorrelDeleteEntry("USER", m_recordName.c_str(), Bare(row.key).c_str(), 1);
  m_host->SyncDatabase(RecordDomain());
  return true;
}

}  // namespace records
