// The privilege list: one row per privilege of the catalog in the system database, with check-box
// images that show and change whether it is allowed, denied and in effect, for one of six modes
// (a group's or a user's system privileges, the presence privileges of a presence group or of the
// default entry, a server folder's read or write rights). And the wizard page "Default Access
// Rights" that hosts one list.
//
// Use: choose the mode with one of the Set... calls, then Load (the list must be a window);
// Save(true) stores what the user changed. Every failed store is reported to the user once and
// leaves the changes in the list (IsModified stays true), so that Save can be tried again. Sets are
// stored as the shortest even-length hexadecimal text that holds the highest set privilege; a set
// that would not fit a directory value is refused with a message and nothing is written.
// User-interface thread only; every directory access waits on it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "afxcmn.h"
#include "client_presence_ui/privilege_table.h"
#include "wizard/wizard_framework.h"

class CPrivsListCtrl : public CListCtrl {
 public:
  CPrivsListCtrl();
  ~CPrivsListCtrl() override;

  // ---- The mode (before Load). Each replaces the previous mode and its keys.
  // A group's PRIVILEGES and DENY_PRIVILEGES (a directory USER record).
  void SetGroup(const std::string& group);
  // A user's own PRIVILEGES and DENY_PRIVILEGES, showing what `group` gives (may be empty);
  // `displayName` (may be empty) names the user in the title.
  void SetUser(const std::string& user, const std::string& group, const std::string& displayName = {});
  // The presence privileges of the owner's default entry for `user` (USERINFO PRESENCE_PRIVS of
  // the owner's presence database) or of one of the owner's presence groups (GROUPATTR).
  void SetUserPresence(const std::string& owner, const std::string& user);
  void SetGroupPresence(const std::string& owner, const std::string& group);
  // The READPRIVS or WRITEPRIVS key of a server object; `name` names it in the title.
  void SetFolder(const std::string& path, const std::string& name, bool write);
  // No mode: nothing is loaded or stored (a selection without privileges).
  void ClearMode();
  // False: the SYS_SUPERVISOR row cannot be switched on (it stays grey when not granted).
  void SetMayGrantSupervisor(bool may) { m_mayGrantSupervisor = may; }
  // False: Save(true) stores nothing but the folder keys.
  void SetSaveAllowed(bool allowed) { m_saveAllowed = allowed; }

  presence_ui::PrivilegeMode Mode() const { return m_mode; }
  const std::string& User() const { return m_user; }
  const std::string& Target() const { return m_target; }

  // ---- Use.
  // IsModified compares the rows with the sets as loaded (allow and deny sets alike).
  // Reads the sets and the catalog and fills the list (a reload keeps the rows' order).
  void Load();
  // Collects the rows into the sets; stores them when `write` is true (folder keys always).
  // False when storing failed or a set does not fit (already reported to the user).
  bool Save(bool write);
  // Forgets the user and its sets (before another user is edited).
  void Reset();
  bool IsModified() const;
  // Some row is granted (ticked or grey-ticked).
  bool AnyGranted() const;
  // Drops the rows (their data goes with them).
  void FreeRows();
  // The text for the page or sheet header.
  CString Title() const;

  // The rows as shown, and the sets as last loaded or collected.
  const presence_ui::PrivilegeTable* Table() const { return m_table.get(); }
  const presence_ui::PrivilegeSets& Sets() const { return m_sets; }
  // The own sets as they would be stored (the record editor stores a user's sets itself); nullopt
  // when a set does not fit a directory value.
  std::optional<std::string> OwnAllowText() const { return m_sets.own_allow.StoredText(); }
  std::optional<std::string> OwnDenyText() const { return m_sets.own_deny.StoredText(); }

  // The pause before a directory synchronisation after a store (300 ms; tests set 0).
  static void SetSyncPause(unsigned ms);

 protected:
  afx_msg BOOL OnClick(NMHDR* header, LRESULT* result);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void SetMode(presence_ui::PrivilegeMode mode, bool any);
  void ReadSets();
  void CreateColumns();
  void ShowRows();
  void ShowRow(int index);
  void ClickAt(int x);
  bool Store();
  bool Fail(UINT messageId, int bit = 0);

  presence_ui::PrivilegeMode m_mode = presence_ui::PrivilegeMode::Group;
  bool m_hasMode = false;
  std::string m_user, m_target, m_displayName, m_owner, m_objectPath, m_objectName;
  bool m_mayGrantSupervisor = true;
  bool m_saveAllowed = true;
  bool m_modified = false;  // a box changed since the last load or store
  bool m_ownAllowRead = false, m_ownDenyRead = false;
  bool m_columnsForUserPresence = false;
  presence_ui::PrivilegeSets m_sets;
  presence_ui::PrivilegeBits m_loadedOwnAllow, m_loadedOwnDeny, m_loadedTargetAllow, m_loadedTargetDeny;
  bool m_loadedOwnKnown = false;
  std::unique_ptr<presence_ui::PrivilegeTable> m_table;
  CImageList m_images;
};

// Wizard page 17001 "Default Access Rights": one privilege list (control 17038). The owner sets
// the list's mode before the page is created. OK is enabled only while some privilege is granted
// (not for the folder read and user presence modes); Apply stores the list, except a user's sets
// (user mode), which the directory record dialog stores with the user.
class CPriviligesDlg : public Vo::WizardPage {
 public:
  CPriviligesDlg();
  CPrivsListCtrl& List() { return m_list; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  int SaveData() override;
  afx_msg void OnListClick(NMHDR* header, LRESULT* result);
  afx_msg void OnClose();
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateOK();
  CPrivsListCtrl m_list;
};
