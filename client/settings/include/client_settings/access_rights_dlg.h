// Who may use a telephony object of the ACD (a phone number, an agent, a skill, an ACD group) and
// how. The access object is the GROUPATTR object "#<type>-<key>" ("#PHONE" for the default phone
// object) marked by PERMISSION "YES"; its members are the entries of the GROUP object of the same
// class value. Nothing is written before OK, which writes only the members that changed. The
// access type applies to the selected members (and to those added next); with none selected it
// cannot be changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "directory/people_lists.h"

struct AccessRightsServices {
  bool dynamicGroups = true;  // the options' dynamic-group switch
  std::function<void()> syncCorrel;
};

// The access list of one object (dialog 657), in new mode (a new object of a type) or edit mode.
class CDlgObjectPhoneAccess : public CDialog {
 public:
  explicit CDlgObjectPhoneAccess(AccessRightsServices services = {}, CWnd* parent = nullptr);

  // New mode for objects of the type ("PHONE", "AGENT", "SKILL", "CEA").
  void SetAddMode(LPCWSTR type);
  // Edit mode for the object with that key.
  void SetModifyMode(LPCWSTR objectKey, LPCWSTR type);
  // After IDOK: whether anything was written.
  BOOL HasChanged() const { return m_bChanged; }

  // The access letter new members get (the access type combo's).
  char CurrentLetter() const;
  // Adds a member unless one of the same name and group flag is listed.
  void AddMember(directory::ACCESSOBJECT member);
  bool HoldsMember(const std::string& name, bool group) const;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnAddMembers();
  afx_msg void OnRemove();
  afx_msg void OnObjectChange();
  afx_msg void OnAddDynamic();
  afx_msg void OnAccessTypeChange();
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  DECLARE_MESSAGE_MAP()

 private:
  std::string ObjectKey() const;
  std::string ClassValue() const;
  void LoadAccessList();
  bool ReadLoaded();
  bool WriteMembers(const std::string& classValue, bool& changed);

  AccessRightsServices m_services;
  CString m_type, m_objectKey;
  bool m_newMode = true;
  BOOL m_bChanged = FALSE;
  CListCtrl m_list;
  std::vector<directory::ACCESSOBJECT> m_items;   // one per list row
  std::vector<directory::ACCESSOBJECT> m_loaded;  // as stored
  std::vector<std::string> m_objectKeys;          // behind the object combo's rows
};

// "Add Users and Groups" (dialog 658): picks members of the session's groups, or whole groups, for
// the owning access list.
class CDlgObjAccess : public CDialog {
 public:
  explicit CDlgObjAccess(CDlgObjectPhoneAccess& owner);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnGroupChange();
  afx_msg void OnAddGroup();
  afx_msg void OnAddUser();
  afx_msg void OnDeleteSelection();
  DECLARE_MESSAGE_MAP()

 private:
  void Choose(directory::ACCESSOBJECT member);
  struct GroupRow {
    std::string key, name;
    bool userGroup = false;
  };
  CDlgObjectPhoneAccess& m_owner;
  CListCtrl m_chosenList, m_memberList;
  std::vector<GroupRow> m_groups;                 // behind the group combo's rows
  std::vector<directory::UserNameId> m_members;   // of the chosen group, one per member row
  std::vector<directory::ACCESSOBJECT> m_chosen;  // one per chosen row
};
