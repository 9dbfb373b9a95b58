// The access rights page of the presence settings: the user's contact groups (presence database
// GROUP and GROUPATTR objects) as a tree of members and links, with the privilege list for the
// selected group or for the default privileges. And the link checks between groups.
// User-interface thread only; the directory requests wait on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "client_presence_ui/privs_list_ctrl.h"
#include "wizard/wizard_framework.h"

// A group another group links to: "GRP:" + key (the system's database) or "PGRP:" + key (the
// presence database).
struct GroupLink {
  std::string key;
  bool isPrivate = false;
  bool operator==(const GroupLink&) const = default;
};

// The link entries ("G" keys, in key order) of GROUP <group> in `domain`, appended to `links`.
void CollectGroupLinks(std::vector<GroupLink>& links, const std::string& group, const std::string& domain);
// The groups reachable from `group` through links, each once (a loop ends the walk); each link is
// followed in its own database (`presenceDomain` for private links, the system's otherwise).
void CollectLinkedGroups(std::vector<GroupLink>& links, const GroupLink& group, const std::string& presenceDomain);
// Whether GROUP <target> of the presence database may link `linked`: 0 yes, 1 it already holds the
// link, 2 the link would close a loop (also a group linked into itself).
int CheckGroupLink(const std::string& presenceDomain, const std::string& target, const std::string& linked,
                   bool isPrivate);

// Wizard page 17007 "Access Rights". Every failed write is reported to the user once per action;
// a privilege set that could not be stored keeps the selection on its group, so that the user can
// try again.
class CPresPrivsDlg : public Vo::WizardPage {
 public:
  explicit CPresPrivsDlg(const std::string& user);
  ~CPresPrivsDlg() override;

  CPrivsListCtrl& List() { return m_list; }
  CTreeCtrl& Tree() { return m_tree; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  int SaveData() override;
  afx_msg void OnSelChanging(NMHDR* header, LRESULT* result);
  afx_msg void OnSelChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnItemExpanding(NMHDR* header, LRESULT* result);
  afx_msg void OnDeleteItem(NMHDR* header, LRESULT* result);
  afx_msg void OnAddGroup();
  afx_msg void OnAddUser();
  afx_msg void OnAddLink();
  afx_msg void OnDeleteEntry();
  afx_msg void OnDoublets();
  afx_msg void OnClose();
  DECLARE_MESSAGE_MAP()

 private:
  struct ItemRecord {
    std::string key;
    bool group = false, isPrivate = false, link = false;
  };
  void FillTree();
  HTREEITEM AddGroupItem(const std::string& key);
  HTREEITEM AddChild(HTREEITEM parent, const std::string& text, int image, ItemRecord record);
  void ListMembers(HTREEITEM group);
  const ItemRecord* Record(HTREEITEM item) const;
  // The root group item of the selection (the selected item or its parent); null without one.
  HTREEITEM SelectedGroup() const;
  std::vector<std::string> RunSelection(int mode, UINT captionId);
  bool AddMembers(HTREEITEM group, const std::vector<std::string>& values, bool links);
  void ReportWriteFailure();
  void Sync();

  std::string m_user, m_domain;
  CPrivsListCtrl m_list;
  CTreeCtrl m_tree;
  CImageList m_images;
  std::vector<std::unique_ptr<ItemRecord>> m_records;
};
