// The windows that choose members for a user's presence groups: the wizard page "Add Users"
// (users, users and contacts, or groups to link), the dialog "Double Contact Entries" that finds
// colleagues held by more than one of the user's groups (following links) and removes such a
// membership, and the dialog "New Group" that asks for a group's name.
// User-interface thread only; the directory reads wait on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "wizard/wizard_framework.h"

// Wizard page 17101: the caller puts it into a sheet of its own, runs the sheet and reads Result()
// afterwards: user keys (modes Users and UsersAndContacts), "PGRP:" + a group key of the owner's
// presence database or "GRP:" + a group key of the system's database (mode Groups).
class CDlgUserSelect : public Vo::WizardPage {
 public:
  enum Mode { Users = 0, Groups = 1, UsersAndContacts = 2 };
  // With `tenantRestriction` mode UsersAndContacts lists only users of the owner's tenant (all
  // when the owner has none).
  CDlgUserSelect(int mode, const std::string& owner, bool tenantRestriction = false);

  const std::vector<std::string>& Result() const { return m_result; }

 protected:
  BOOL OnInitDialog() override;
  int SaveData() override;

 private:
  void AddItem(const std::string& caption, int image, const std::string& value);
  void FillUsers(bool withContacts);
  void FillGroups();

  std::vector<std::string> m_result;
  int m_mode;
  std::string m_owner;
  bool m_tenantRestriction;
  CListCtrl m_list;
  CImageList m_images;
  std::vector<std::string> m_values;  // per item (its data is the index)
};

// Dialog 17009 "Double Contact Entries": run modally after setting the owner; Modified() tells
// whether a membership was removed (the caller then rebuilds its view of the groups).
class CDlgGroupDoublets : public CDialog {
 public:
  struct CGroup {
    std::string key;
    bool presence = false;  // a group of the owner's presence database, else of the system's
    std::vector<std::string> members;
  };

  explicit CDlgGroupDoublets(const std::string& owner = {}, CWnd* parent = nullptr);
  ~CDlgGroupDoublets() override;

  void SetOwner(const std::string& owner) { m_owner = owner; }
  bool Modified() const { return m_modified; }
  // The groups read, each once however the links run.
  const std::vector<CGroup>& Groups() const { return m_groups; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  afx_msg void OnRemove();
  afx_msg void OnSelChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  struct ItemData {
    std::string group;
    bool presence;
    std::string member;
  };
  void AddGroup(const std::string& key, bool presence);
  std::string GroupCaption(const CGroup& group) const;
  std::string MemberCaption(const std::string& member) const;
  HTREEITEM InsertGroupItem(HTREEITEM parent, const CGroup& group, const std::string& member);
  const ItemData* SelectedData() const;

  std::string m_owner, m_presenceDomain;
  CTreeCtrl m_tree;
  std::vector<CGroup> m_groups;
  CImageList m_images;
  std::vector<std::unique_ptr<ItemData>> m_itemData;
  bool m_modified = false;
};

// Dialog 17102 "New Group": OK is enabled only while the name (at most 63 characters) is not
// empty; after OK the caller reads Name() and creates the group.
class CDlgNewGroup : public CDialog {
 public:
  explicit CDlgNewGroup(CWnd* parent = nullptr);
  const CString& Name() const { return m_name; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  afx_msg void OnNameChange();
  DECLARE_MESSAGE_MAP()

 private:
  CString m_name;
};
