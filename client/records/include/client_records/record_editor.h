// The directory record editor (`CDbDlg`): one record of the directory (a user, a group, the login
// user's own profile, a contact of the shared or the private database, an ACD agent) shown on five
// pages that are laid out at run time from the installation's field masks and the login user's
// rights. The editor is no window of its own: a host view (the database viewer) parents every
// control, owns the tabs and forwards commands; the editor builds a page's labels, edits, lists,
// check boxes and buttons on first use, reads the record's values into them and applies the access
// rules. Saving and the multi-value dialogs build on the slots and the value reading kept here.
//
// Controls are reached through the slots (by pointer), never by id: several share one.
// Passwords and PINs: the edits are emptied (overwritten first) when their page is left or the
// record is emptied; the typed text lives on only in the slot (wiped when the record is emptied)
// and is never traced.
// User-interface thread only; every directory access waits on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "afxwin.h"
#include "client_records/record_layout.h"
#include "client_records/record_rules.h"
#include "directory/dba_object.h"
#include "directory/privileges.h"
#include "win32/scoped_gdi.h"

class CPrivsListCtrl;
class CPriviligesDlg;
class CEditFiltered;

namespace records {

// What the editor needs of the session and the servers. The defaults ask the session
// (`Connection`), the directory, the number conversion, the time-zone catalog and the server's
// layout folder; tests replace single answers.
class RecordEditorHost {
 public:
  virtual ~RecordEditorHost() = default;
  virtual bool IsLoggedIn() const;
  virtual directory::PrivilegeFlags LoginPrivileges() const;
  virtual std::string LoginUser() const;
  virtual const MaskSource& Masks() const;
  // The SHORT keys for the Personal page, built once per program run.
  virtual std::vector<std::string> ExtraKeys();
  // (name, display name) of every group; the session's ACD skill groups by name.
  virtual std::vector<std::pair<std::string, std::string>> AllGroups();
  virtual std::vector<std::string> SkillGroups();
  // The number conversion's connect points of a client type ("GUI", "TUI") and its locations.
  virtual std::vector<std::string> ConnectPoints(const char* clientType);
  virtual std::vector<std::string> Locations();
  // (zone name, zone id) in catalog order.
  virtual std::vector<std::pair<std::string, std::int32_t>> TimeZones();
  // The display names of the server's layouts.
  virtual std::vector<std::string> Layouts();
  // The description of a field (without the colon).
  virtual std::string Describe(const std::string& key);
  // The session's tenant ("" without one).
  virtual std::string Tenant();
  // Asks the server to bring a database (by its domain name) up to date.
  virtual void SyncDatabase(const std::string& databaseName);
  // The number's normal form for the login user (client type "GUI"); throws when it has none.
  virtual std::string NormalizeForUser(const std::string& number);
  // Asks whether the record may be deleted (a user's or a contact's question); true for Yes.
  virtual bool ConfirmDelete(bool user, int database);

 private:
  DirectoryMaskSource masks_;
};

// One row of a page with its controls.
struct DbField {
  std::string caption;
  std::string value;    // as shown and edited
  std::string stored;   // as last read or written; changed when it differs from value
  std::string display;  // a number in the login user's display form
  std::string key;
  std::unique_ptr<CWnd> main;         // edit, list, check box or button; a rule's caption
  std::unique_ptr<CButton> valueButton;
  std::unique_ptr<CWnd> label;        // field label, header icon, rule line, hint text
  std::unique_ptr<CEditFiltered> displayEdit;
  FieldControl kind = FieldControl::Edit;
  int y = 0;
  int maxLength = 0;
  std::uint32_t properties = 0;
  bool isEdit = false;
  int lineHeight = 0;
  int controlId = 0;
  DbRowType type = DbRowType::Empty;
  unsigned resource = 0;
  // Item data of the priority, skill, time-zone and number-conversion lists.
  std::vector<std::string> choices;

  DbField();
  ~DbField();
  DbField(DbField&&) noexcept;
  DbField& operator=(DbField&&) noexcept;
  CEdit* Edit() const;
  CComboBox* Combo() const;
  CButton* Button() const;
};

class CDbDlg {
 public:
  explicit CDbDlg(RecordEditorHost* host = nullptr);  // null: the session's answers
  ~CDbDlg();
  CDbDlg(const CDbDlg&) = delete;
  CDbDlg& operator=(const CDbDlg&) = delete;

  // The window that parents every control; set once.
  void SetParentView(CWnd* view) { m_view = view; }

  // ---- The record.
  // agentHint: 0 none, 1 the record is an agent, 2 decide by its ACD_ID. Loading the record that is
  // loaded (same name and database) without forceReload keeps the values typed so far.
  void SetUser(const std::string& name, int database, const std::string& memberGroup = {},
               int memberGroupDatabase = 0, int agentHint = 0, bool forceReload = false);
  void NewUser(const std::string& group, const std::string& memberGroup, int memberGroupDatabase, bool agent);
  void NewContact(int database, const std::string& memberGroup, int memberGroupDatabase);
  // The field a contact made from an address starts with (also the default preferred address).
  void SetPreset(const std::string& key, const std::string& value);
  void SetOldName(const std::string& name) { m_oldName = name; }
  void EmptyOutMask();

  // ---- Pages.
  // Builds the page on first use, else shows it again; afterwards Width and Height give its extent.
  // Nothing without a logged-in session.
  void OpenDisplay(DbPageKind page, bool setFocus);
  // Reads the current page's values once per loading; skipAccess: the access is applied already.
  void UpdateFields(bool skipAccess);
  // Shows the current page's values in its controls.
  void DoDataExchange();
  // Reads one page's controls into its slots' values.
  void GetMask(DbPageKind page);
  void SuppressPreferred(bool on);
  void SetEditable(bool on);
  // After a synchronisation of the public (false) or the private database: fields the user has
  // not changed show the new values.
  void OnDatabaseSynchronised(bool privateDatabase);
  void OnDatabaseRefresh();
  CWnd* GetFirstFieldWindow() const;
  void OnGroupSelected();
  // The "Change..." button: the record's privileges in a modal sheet.
  void EditPrivileges();
  // A command from one of the editor's controls, as the host view receives it (WM_COMMAND): the
  // privileges button and the group list's selection. The control is known by its window, since
  // several controls share an id. False when the command is not the editor's.
  bool OnControlCommand(HWND control, UINT notification);

  // ---- Values.
  // The value of a key (the "#" ignored) from the loaded pages from `fromPage` on, else from the
  // directory; found when not empty.
  bool GetFieldValue(const std::string& key, DbPageKind fromPage, std::string& value);
  bool IsFieldChanged(const std::string& key) const;
  // Reads one field: value and display form (both empty at first); found as the directory says.
  bool ReadFieldValue(std::uint32_t properties, const std::string& key, std::string& value, std::string& display);

  // ---- State.
  DbRecordMode Mode() const { return m_mode; }
  void SetMode(DbRecordMode mode) { m_mode = mode; }
  std::string GetMaskClass() const;
  bool IsGroup() const { return m_isGroup; }
  bool IsEditable() const { return m_editable; }
  bool IsPreferredSuppressed() const { return m_preferredSuppressed; }
  // Unsaved changes: the flag, else a changed, changeable field of an existing record.
  bool IsModified();
  void SetModified(bool on) { m_modified = on; }
  bool HasAcdChoices() const { return m_acdChoices; }
  DbPageKind CurrentPage() const { return m_page; }
  bool IsPageLoaded(DbPageKind page) const { return m_loaded[Index(page)]; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  const RecordMetrics& Metrics() const { return m_metrics; }
  directory::DbaObject& Record() { return m_record; }
  const std::string& GroupName() const { return m_groupName; }
  const std::string& SavedGroupName() const { return m_savedGroupName; }
  void SetSavedGroupName(const std::string& group) { m_savedGroupName = group; }
  const std::string& MemberGroup() const { return m_memberGroup; }
  int MemberGroupDatabase() const { return m_memberGroupDatabase; }
  int MembershipNumber() const { return m_membershipNumber; }
  const std::string& PresetKey() const { return m_presetKey; }
  const std::string& PresetValue() const { return m_presetValue; }
  const std::string& OldName() const { return m_oldName; }
  std::vector<DbField>& Slots(DbPageKind page) { return m_slots[Index(page)]; }
  const std::vector<DbField>& Slots(DbPageKind page) const { return m_slots[Index(page)]; }
  DbField* FindSlot(DbPageKind page, const std::string& key);
  CPrivsListCtrl& PrivilegeList();
  RecordEditorHost& Host() { return *m_host; }

  // The access rules applied to one control (and returned): read-only edits, disabled others.
  bool SetFieldAccess(DbField& slot);

  // ---- Saving.
  // testOnly: whether the page has a changed field whose control may change it. Otherwise writes
  // the page's changed fields; a field whose write fails keeps its difference. False when a
  // write failed.
  bool SaveMask(DbPageKind page, bool testOnly);
  // What Validate found.
  enum ValidateCode { kValid = 0, kMissingField = 1, kNameExists = 2, kNoName = 3, kMissingAgentId = 4 };
  bool Validate(int& code);
  // Writes the record. False when the preferred address is incomplete (nothing written then) or
  // a field could not be written (the record keeps its mode, so a new one stays new).
  bool Save();
  // The record's message-waiting target "MWI/" + the number's normal form.
  void SetMwiTarget(const std::string& number);
  // Prepares the loaded record to be saved under another name: every value counts as changed,
  // secrets and the mailbox are emptied.
  void ClearForCopy();
  // Deletes the record after the user's confirmation; true when deleted.
  bool DeleteRecord();
  // Takes a user's server access fields off its record; true when it was a user.
  bool ConvertToContact();
  const std::string& RecordName() const { return m_recordName; }
  int Database() const { return m_database; }
  void SetRecordName(const std::string& name);

 private:
  static int Index(DbPageKind page) { return static_cast<int>(page) - 1; }
  bool RecordIsSupervisor() const;
  bool IsOwnPublicRecord() const;
  void StartNewRecord(DbRecordMode mode, int database, const std::string& group, const std::string& memberGroup,
                      int memberGroupDatabase);
  void BuildPage(DbPageKind page, bool setFocus);
  void CreateControls(DbField& slot, DbPageKind page);
  void CreateFieldControl(DbField& slot, const RECT& rect);
  void CreateFieldEdit(DbField& slot, const RECT& rect, const EditStyle& style);
  void FillChoices(DbField& slot);
  void FillGroupCombo(DbField& slot);
  void ShowValue(DbField& slot);
  void ReadControl(DbField& slot);
  void HidePage(DbPageKind page);
  void Grow(const CWnd* window);
  void ReadSlot(DbField& slot);
  bool ApplyEditable(DbField& slot, bool allowed);
  void InitMetrics();
  bool WriteField(DbField& slot);
  bool IsSlotChangeable(const DbField& slot) const;
  bool SavePreferred();
  bool SetSavedValue(const std::string& key, const std::string& value);
  void SaveMembership();
  void CopyTimeProfiles();
  std::string RecordDomain() const;
  DbPageKind FindFieldPage(const std::string& key) const;
  int Message(const std::string& text, const char* caption, UINT style);

  std::unique_ptr<RecordEditorHost> m_ownHost;
  RecordEditorHost* m_host;
  CWnd* m_view = nullptr;
  DbPageKind m_page = DbPageKind::Addressing;
  std::array<std::vector<DbField>, kPageCount> m_slots;
  std::array<bool, kPageCount> m_loaded{};
  std::array<std::string, kPageCount> m_builtFor;  // the mask class each page was built for
  directory::DbaObject m_record;
  std::string m_recordName;
  int m_database = 0;
  DbRecordMode m_mode = DbRecordMode::NewContact;
  bool m_isGroup = false;
  std::string m_groupName, m_savedGroupName;
  std::string m_memberGroup;
  int m_memberGroupDatabase = 0;
  int m_membershipNumber = 0;
  std::string m_presetKey, m_presetValue;
  std::string m_oldName;
  std::string m_inheritedZone;  // the zone in effect of a user without a zone of its own
  bool m_modified = false;
  bool m_preferredSuppressed = false;
  bool m_editable = true;
  int m_nextControlId = kFirstFieldEditId;
  int m_width = 0, m_height = 0;
  std::vector<std::pair<std::string, std::string>> m_groups;
  std::vector<std::string> m_skills;
  std::vector<std::string> m_layouts;
  bool m_layoutsRead = false;
  bool m_acdChoices = false;
  std::unique_ptr<CPriviligesDlg> m_privilegesPage;
  RecordMetrics m_metrics;
  win32::ScopedGdiObject m_font;
};

}  // namespace records
