// The ACD groups' sheets: the list of all groups (create, rename, modify, delete), and the sheet
// of one group with its pages, edited in the group's transaction and that of the user groups.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "configurator/acd_group.h"
#include "configurator/acd_group_skills_page.h"
#include "configurator/acd_groups.h"
#include "configurator/config_pages.h"
#include "configurator/resource.h"
#include "wizard/edit_list_box.h"

namespace configurator {

// A popup menu of placeholders from a table of 2 columns by N rows (column 0 the description,
// column 1 the placeholder): row r is command base + r; a description "Level\tEntry" puts the
// entry into the submenu "Level" (made on its first use, at the end of the top level).
HMENU BuildPlaceholderMenu(SAFEARRAY* table, UINT base);
// Column 1 of row r of such a table; empty when there is none.
CString PlaceholderAt(SAFEARRAY* table, long row);

// A row of the time factor table: factor, start and end seconds (end -1: no upper limit).
struct TimeFactorRow {
  long factor, start, end;
  bool operator==(const TimeFactorRow&) const = default;
};
// The time factor table's rules, as the waiting loop page applies them to its rows. Each
// answers false for a change that the rules refuse, leaving the rows as they were.
class TimeFactorRules {
 public:
  static constexpr int kMaxRows = 6;
  // Whether the cell (row, column 0..2) may be edited: the first start and the last end are fixed.
  static bool MayEdit(const std::vector<TimeFactorRow>& rows, int row, int column);
  // A new text for a cell: digits only; a start or end keeps the ranges contiguous by moving the
  // neighbour's bound.
  static bool Edit(std::vector<TimeFactorRow>& rows, int row, int column, const CString& text);
  // A new last row (or the first: 0, 0, open); false at the limit.
  static bool Create(std::vector<TimeFactorRow>& rows);
  // Takes a row out; its neighbour takes over its range. Never the only row.
  static bool Delete(std::vector<TimeFactorRow>& rows, int row);
};

// Measures a text in the report control's font (the GDI's measure by default); tests give a
// fixed-metrics one.
using RuleTextWidth = std::function<int(CWnd* report, const CString& text)>;
void SetRuleTextWidth(RuleTextWidth width);

// The sheet of one group, run modally.
HRESULT MakeACDGroupSheet(IACDGroup* group, IqelObjects* objects, const std::string& login, HWND parent,
                          ConfigurationSheet** out);

}  // namespace configurator

class ACDGroupsListPage : public AcdObjectsListPage {
 public:
  ACDGroupsListPage();

 protected:
  afx_msg void OnDeleteButton();
  DECLARE_MESSAGE_MAP()
};

class ACDGroupsSheet : public AcdConfiguratorSheet {
 public:
  ACDGroupsSheet(IDynamicCollection* groups, IqelObjects* objects, CWnd* parent, UINT selectPage = 0);
  ~ACDGroupsSheet() override;
  ACDGroupsListPage& Page() { return m_page; }
  // The number of groups sheets in existence.
  static int OpenCount();

 private:
  ACDGroupsListPage m_page;
};

// The base of the group's pages: the group, and the refusals its apply shows.
class ACDGroupPage : public AcdConfiguratorPage {
 public:
  ACDGroupPage(UINT dialogId, UINT captionId, UINT titleId, UINT subtitleId);
  void SetGroup(IACDGroup* group) { m_group = group; }
  IACDGroup* Group() const { return m_group; }

 protected:
  // A label's text: the string and ":".
  void SetLabel(int controlId, UINT stringId);
  // Shows a refused put (the unique-field text for 0x800700B7, the error's text otherwise) and
  // answers false; true for a success.
  bool Check(HRESULT hr, UINT labelId);
  CString LoadText(UINT id) const;
  CString ItemText(int controlId) const;
  // Rows of controls, one under the other, that keep their height: in each row the controls
  // marked in `stretch` take the width left by the others. A row id of 0 is left out.
  struct LayoutRow {
    std::vector<int> ids;
    int stretch;  // the index in ids of the control that widens
  };
  void AddRows(CLayoutMgr::PaneRef root, const std::vector<LayoutRow>& rows);
  // A report control that takes the height left, with its buttons in a column beside it.
  void AddListWithButtons(CLayoutMgr::PaneRef root, int list, const std::vector<int>& buttons);
  long ItemNumber(int controlId) const;
  void SetItemNumber(int controlId, long value);
  CComPtr<IACDGroup> m_group;
};

class ACDGroupGeneralPage : public ACDGroupPage {
 public:
  ACDGroupGeneralPage();
  ~ACDGroupGeneralPage() override;
  HMENU CallsMenu() const { return m_callsMenu; }
  HMENU CampaignsMenu() const { return m_campaignsMenu; }
  int SaveData() override;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnCallsMenu();
  afx_msg void OnCampaignsMenu();
  afx_msg void OnNameChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void FillList(int controlId, SAFEARRAY* table, long current);
  void ShowMenu(HMENU menu, int buttonId);
  void UpdateComplete();
  SAFEARRAY* m_callsFields = nullptr;
  SAFEARRAY* m_campaignsFields = nullptr;
  SAFEARRAY* m_priorityClasses = nullptr;
  SAFEARRAY* m_routingModes = nullptr;
  SAFEARRAY* m_wallDevices = nullptr;
  HMENU m_callsMenu = nullptr;
  HMENU m_campaignsMenu = nullptr;
};

class ACDGroupTimesPage : public ACDGroupPage {
 public:
  explicit ACDGroupTimesPage(const CString& layoutKey = CString());
  ~ACDGroupTimesPage() override;
  CReportCtrl& Report() { return m_list; }
  int SaveData() override;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnBeginEdit(NMHDR* notification, LRESULT* result);
  afx_msg void OnEndEdit(NMHDR* notification, LRESULT* result);
  afx_msg void OnItemClick(NMHDR* notification, LRESULT* result);
  afx_msg void OnListKey(NMHDR* notification, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void Toggle(int row);
  CString m_layoutKey;
  CReportCtrl m_list;
  SAFEARRAY* m_levels = nullptr;
  bool m_delayShown = false;
  bool m_initialised = false;
};

class ACDGroupMailboxPage : public ACDGroupPage {
 public:
  ACDGroupMailboxPage();
  // The login's user groups (one reference).
  void SetUserGroups(IStaticCollection* userGroups) { m_userGroups = userGroups; }
  int SaveData() override;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  afx_msg void OnUseClicked();
  afx_msg void OnUrlMenu();
  afx_msg void OnGroupChanged();
  afx_msg void OnPasswordChanged();
  afx_msg void OnPinChanged();
  afx_msg void OnFaxChanged();
  afx_msg void OnVoiceChanged();
  afx_msg void OnDestroy();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  CComPtr<IUser> MailboxUser();
  void UpdateEnabled();
  void UpdateComplete();
  void ReleaseGroups();
  CComPtr<IStaticCollection> m_userGroups;
  std::vector<IUnknown*> m_groupItems;  // one reference each, by list entry
  SAFEARRAY* m_urlFields = nullptr;
  bool m_passwordEdited = false, m_pinEdited = false;
  bool m_filling = false;
};

class ACDGroupWaitLoopPage : public ACDGroupPage {
 public:
  ACDGroupWaitLoopPage(const CString& layoutKey, const CString& login);
  CReportCtrl& TimeFactors() { return m_factors; }
  CReportCtrl& PlayList() { return m_playList; }
  int SaveData() override;
  static constexpr int kMaxPlaybackFiles = configurator::kLoopListLimit;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnDynamic();
  afx_msg void OnVariableChanged();
  afx_msg void OnCreateFactor();
  afx_msg void OnDeleteFactor();
  afx_msg void OnAddFiles();
  afx_msg void OnRemoveFiles();
  afx_msg void OnMoveUp();
  afx_msg void OnMoveDown();
  afx_msg void OnPlay();
  afx_msg void OnFactorBeginEdit(NMHDR* notification, LRESULT* result);
  afx_msg void OnFactorEndEdit(NMHDR* notification, LRESULT* result);
  afx_msg void OnFactorSelection(NMHDR* notification, LRESULT* result);
  afx_msg void OnPlayEndEdit(NMHDR* notification, LRESULT* result);
  afx_msg void OnPlayClick(NMHDR* notification, LRESULT* result);
  afx_msg void OnPlayKey(NMHDR* notification, LRESULT* result);
  afx_msg void OnPlaySelection(NMHDR* notification, LRESULT* result);
  afx_msg void OnPlayDoubleClick(NMHDR* notification, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  struct PlaybackRow {
    CString name;
    long seconds;
    bool repeat, uninterruptible;
  };
  void ShowFactors();
  void ShowPlayList(int select);
  void UpdateSizeMode();
  void ArrangePanes();
  void UpdateFactorButtons();
  void UpdatePlayButtons();
  void MoveSelected(int by);
  std::vector<int> SelectedPlayRows();
  CString m_layoutKey, m_login;
  CComPtr<IACDLoop> m_loop;
  bool m_dynamic = false;
  bool m_playListShown = true;
  CReportCtrl m_factors, m_playList;
  std::vector<configurator::TimeFactorRow> m_factorRows;
  std::vector<PlaybackRow> m_playRows;
};

class ACDGroupCallerAddressPage : public ACDGroupPage {
 public:
  ACDGroupCallerAddressPage();
  ~ACDGroupCallerAddressPage() override;
  CReportCtrl& Report() { return m_list; }
  CEditListBox& Description() { return m_description; }
  // The sentence shown for a row, as in the list.
  CString RowText(IUnknown* rule) const;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnCreate();
  afx_msg void OnCopy();
  afx_msg void OnDelete();
  afx_msg void OnSelection(NMHDR* notification, LRESULT* result);
  afx_msg void OnLinkChanged(NMHDR* notification, LRESULT* result);
  afx_msg void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  void AddRuleRow(IUnknown* rule);
  void UpdateRow(int row, bool fromZero);
  void FitColumn();
  void ShowDescription(int row);
  IUnknown* RuleOf(int row) const;
  CReportCtrl m_list;
  CEditListBox m_description;
  CComPtr<IDynamicCollection> m_rules;
  std::vector<CComPtr<IUnknown>> m_skills;  // the list of all skills, in its order
};

// Stands in for the agents page until it is built.
class ACDGroupAgentsPlaceholderPage : public AcdConfiguratorPage {
 public:
  ACDGroupAgentsPlaceholderPage() : AcdConfiguratorPage(IDD_GROUP_AGENTS_LATER, IDS_AGENTS, IDS_AGENTS, 0) {}
};

class ACDGroupSheet : public AcdConfiguratorSheet {
 public:
  ACDGroupSheet(IACDGroup* group, IqelObjects* objects, const CString& login, CWnd* parent);
  ~ACDGroupSheet() override;

  ACDGroupGeneralPage& GeneralPage() { return m_general; }
  ACDGroupWaitLoopPage& LoopPage() { return m_loop; }
  ACDGroupMailboxPage& MailboxPage() { return m_mailbox; }
  ACDGroupSkillsPage& SkillsPage() { return m_skills; }
  ACDGroupCallerAddressPage& CallerRulesPage() { return m_callerRules; }
  ACDGroupTimesPage& TimesPage() { return m_times; }

  BOOL OnCommitButton(UINT id) override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // Commits both transactions (the group's first); false, with the user told, when one fails.
  bool CommitAll();
  void RollbackAll();
  CComPtr<IACDGroup> m_group;
  CComPtr<ITransaction> m_groupTransaction, m_userGroupsTransaction;
  ACDGroupGeneralPage m_general;
  ACDGroupWaitLoopPage m_loop;
  ACDGroupMailboxPage m_mailbox;
  ACDGroupSkillsPage m_skills;
  ACDGroupAgentsPlaceholderPage m_agents;
  ACDGroupCallerAddressPage m_callerRules;
  ACDGroupTimesPage m_times;
};
