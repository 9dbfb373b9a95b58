// "Inbox Wizard": the user's private inbox rules in the order the server applies them. A rule is
// built in the wizard below the list, a text whose hot spots open a chooser (contact or group,
// group, folder, flag) or the address entry in place. Nothing reaches the server before OK; a
// rule that is incomplete, or whose sender or folder holds a character of the rule language, is
// not saved.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "client_addressing_ui/addressing_ctrl.h"
#include "client_controls/inplace_editors.h"
#include "client_controls/link_rich_edit.h"
#include "directory/inbox_rules.h"

// What the dialog reads and stores through the session.
struct InboxRulesServices {
  // The local copy of the user's rules file; false when there is none.
  std::function<bool(std::string& path)> getRulesFile;
  // Stores a written local file as the user's rules (an empty one removes them); false when the
  // server refused it.
  std::function<bool(const std::string& path)> saveRulesFile;
  // A new local file name for the written rules; "" when none could be made.
  std::function<std::string()> newLocalFile;
  // Runs the new-folder dialog; true when a folder was created (the dialog then waits for the
  // synchronisations and reads the folders again). Null: the button does nothing.
  std::function<bool(CWnd* owner)> newFolder;
  std::string user;  // whose folders the rules move messages into
  veldra::addressing::AddressingServices addressing;
};

class CDlgIRules : public CDialog, public CRuleFieldSink {
 public:
  explicit CDlgIRules(InboxRulesServices services, CWnd* parent = nullptr);
  ~CDlgIRules() override;

  BOOL OnRuleFieldChosen(int controlId, LPCWSTR value) override;

  const std::vector<directory::InboxRule>& Rules() const { return m_rules; }
  CHoverRichEditCtrl& Wizard() { return m_wizard; }
  // The row of the list that is shown in the wizard; -1 for none.
  int CurrentRule() const { return m_current; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  afx_msg void OnDeleteRule();
  afx_msg void OnMoveUp();
  afx_msg void OnMoveDown();
  afx_msg void OnNewFolder();
  afx_msg void OnNewFolderRule();
  afx_msg void OnNewFlagRule();
  afx_msg void OnAddressDone();
  DECLARE_MESSAGE_MAP()

 private:
  void FillFolders();
  void FillContext();
  void AddRule(int kind);
  void SetRow(int row);
  void ShowRule();
  void HideEditors();
  void UpdateButtons();
  void Select(int row);
  void Move(int by);
  void OnListChanged(const NMLISTVIEW& change);
  void OnHotSpot(long start, long end);
  void PlaceEditor(CWnd& editor, long start, long end, bool widen, bool exactWidth);
  CString SenderWord(const directory::InboxRule& rule) const;
  CString FlagWord(const directory::InboxRule& rule) const;
  int Image(const directory::InboxRule& rule) const;
  bool IsShownValid(const directory::InboxRule& rule) const;

  InboxRulesServices m_services;
  directory::RulesContext m_context;
  std::vector<directory::InboxRule> m_rules;
  std::vector<int> m_groupRows;  // group chooser row -> index into the context's groups
  int m_current = -1;
  bool m_writingWizard = false;
  CListCtrl m_list;
  CImageList m_images;
  CHoverRichEditCtrl m_wizard;
  CAutokillComboBox m_contactOrGroup, m_folder, m_group, m_flag;
  std::unique_ptr<veldra::addressing::CAddressingCtrl> m_address;
};
