// The calendar profiles sheet: a page of calendar profiles with their rules and a page of day
// profiles with their time ranges on a day bar, both writing straight to the server and polling
// it for changes made elsewhere; the calendar rule dialog and the time range properties dialog.
#pragma once

#include <functional>
#include <vector>

#include "afxcmn.h"
#include "afxdisp.h"
#include "configurator/calendar_profiles.h"
#include "configurator/config_pages.h"
#include "configurator/day_profiles.h"
#include "configurator/time_ranges.h"
#include "wizard/layout_windows.h"
#include "wizard/time_interval_ctrl.h"

// What the day profile page asks of the sheet when a day profile goes.
class IDayProfileDeleteEvents {
 public:
  virtual ~IDayProfileDeleteEvents() = default;
  // Whether any calendar rule of any calendar profile uses the day profile.
  virtual bool IsDayProfileUsed(IDayProfile* dayProfile) = 0;
  // The day profile left the list: deleted on the server (true) or dropped for a reload (false).
  virtual void OnDayProfileDeleted(IDayProfile* dayProfile, bool deletedOnServer) = 0;
};

// The choice of a playback file for a time range: IDOK with the names chosen, any other end
// without a choice.
class PlaybackFilePicker {
 public:
  virtual ~PlaybackFilePicker() = default;
  virtual int Pick(IDynamicCollection* files, const CString& loginProfile, const CString& listTitle,
                   const CString& prompt, CWnd* parent, std::vector<CString>& chosen) = 0;
};
// The picker the time range dialogs use (not owned; null: none, the Select button only beeps). By
// default the playback file selection dialog of the ACD configuration.
void SetPlaybackFilePicker(PlaybackFilePicker* picker);
// The default: the playback file selection dialog.
PlaybackFilePicker* LoopPlaybackFilePicker();

// Chooses the kind of day and the day profile of one rule; refuses a second rule for the same day.
class CalendarRuleDialog : public CUpdatingDialog {
 public:
  CalendarRuleDialog(ICalendarRule* rule, IDynamicCollection* dayProfiles, IDynamicCollection* rules, CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* pDX) override;
  afx_msg void OnUpdateWeekday(CCmdUI* ui);
  afx_msg void OnUpdateMonthDay(CCmdUI* ui);
  afx_msg void OnUpdateYearly(CCmdUI* ui);
  afx_msg void OnUpdatePicker(CCmdUI* ui);
  afx_msg void OnUpdateOk(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  bool Checked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED; }
  bool IsDuplicate(long type, DATE date);

  CComPtr<ICalendarRule> m_rule;
  CComPtr<IDynamicCollection> m_rules;
  CComPtr<IDynamicCollection> m_dayProfiles;
  CDateTimeCtrl m_picker;
  int m_yearDay = 0, m_yearMonth = 0, m_monthDay = 0, m_weekday = 0;
};

// The actions of one time range: the prompt played, the forward target and the routing mode.
class TimeRangePropertiesDialog : public CDialog {
 public:
  TimeRangePropertiesDialog(ITimeRange* range, IqelObjects* objects, CWnd* parent);
  void SetLoginProfile(const CString& name) { m_loginProfile = name; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnPlayClicked();
  afx_msg void OnForwardClicked();
  afx_msg void OnRoutingClicked();
  afx_msg void OnSelectFile();
  afx_msg void OnInputChanged();
  DECLARE_MESSAGE_MAP()

 private:
  bool Checked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED; }
  bool IsValid();
  void UpdateOk();
  // A refused write: the message, and the dialog stays.
  bool Written(HRESULT hr);

  CComPtr<ITimeRange> m_range;
  CComPtr<IqelObjects> m_objects;
  CString m_loginProfile;
};

// The calendar profiles and, for the selected one, its rules.
class CalendarProfilesPage : public AcdConfiguratorPage {
 public:
  CalendarProfilesPage(IDynamicCollection* profiles, LPCWSTR section);
  ~CalendarProfilesPage() override;
  void SetDayProfiles(IDynamicCollection* dayProfiles) { m_dayProfiles = dayProfiles; }
  CReportCtrl& Profiles() { return m_profiles; }
  CReportCtrl& Rules() { return m_rules; }
  void Reload();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  afx_msg void OnNewProfile();
  afx_msg void OnRenameProfile();
  afx_msg void OnDeleteProfile();
  afx_msg void OnNewRule();
  afx_msg void OnModifyRule();
  afx_msg void OnDeleteRule();
  afx_msg void OnProfileSelected(NMHDR* notification, LRESULT* result);
  afx_msg void OnProfileEdited(NMHDR* notification, LRESULT* result);
  afx_msg void OnProfileKey(NMHDR* notification, LRESULT* result);
  afx_msg void OnRuleDoubleClick(NMHDR* notification, LRESULT* result);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnUpdateProfileCommand(CCmdUI* ui);
  afx_msg void OnUpdateRuleCommand(CCmdUI* ui);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  template <class> friend class PageHandlerScope;
  void StopPolling();
  void ResumePolling();
  void FillProfiles();
  void FillRules();
  void FillRuleRow(int row, ICalendarRule* rule);
  CComPtr<ICalendarProfile> SelectedProfile();
  CComPtr<ICalendarRule> SelectedRule();
  CComPtr<IDynamicCollection> SelectedRules();

  CComPtr<IDynamicCollection> m_collection;
  CComPtr<IDynamicCollection> m_dayProfiles;
  CString m_section;
  bool m_newAwaitingName = false;
  unsigned long m_updateId = 0;
  unsigned int m_updateCount = 0;
  CReportCtrl m_profiles, m_rules;
};

// The day profiles and, for the selected one, its time ranges on the day bar.
class DayProfilesPage : public AcdConfiguratorPage {
 public:
  explicit DayProfilesPage(LPCWSTR section);
  ~DayProfilesPage() override;
  void SetDayProfiles(IDynamicCollection* dayProfiles) { m_collection = dayProfiles; }
  void SetDeleteEvents(IDayProfileDeleteEvents* events) { m_events = events; }
  void SetLoginProfile(const CString& name) { m_loginProfile = name; }
  CReportCtrl& DayProfiles() { return m_list; }
  CTimeIntervalCtrl& Intervals() { return m_intervals; }
  void Reload();

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnNewDayProfile();
  afx_msg void OnRenameDayProfile();
  afx_msg void OnDeleteDayProfile();
  afx_msg void OnActions();
  afx_msg void OnDaySelected(NMHDR* notification, LRESULT* result);
  afx_msg void OnDayEdited(NMHDR* notification, LRESULT* result);
  afx_msg void OnDayKey(NMHDR* notification, LRESULT* result);
  afx_msg void OnIntervalNotify(UINT id, NMHDR* notification, LRESULT* result);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnUpdateDayCommand(CCmdUI* ui);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  template <class> friend class PageHandlerScope;
  void StopPolling();
  void ResumePolling();
  void FillList();
  void ShowDayProfile();
  void ClearRows();
  CComPtr<IDayProfile> SelectedDayProfile();
  CComPtr<IDynamicCollection> SelectedRanges();
  void OnIntervalInserted(TIC_INTERVAL* interval);
  void OnIntervalMoved(TIC_INTERVAL* interval);
  void OnIntervalResized(TIC_INTERVAL* interval);
  void OnIntervalTypeChanged(TIC_INTERVAL* interval);
  void OnDefaultTypeChanged();
  void OnIntervalDeleting(TIC_INTERVAL* interval);
  void OnIntervalProperties(TIC_INTERVAL* interval);

  CComPtr<IDynamicCollection> m_collection;
  IDayProfileDeleteEvents* m_events = nullptr;
  CString m_section;
  CString m_loginProfile;
  bool m_newAwaitingName = false;
  unsigned long m_updateId = 0;
  unsigned int m_updateCount = 0;
  CReportCtrl m_list;
  CTimeIntervalCtrl m_intervals;
  // The ranges shown in the control, one reference each (the control keeps bare pointers).
  std::vector<CComPtr<ITimeRange>> m_shownRanges;
};

class CalendarProfilesSheet : public AcdConfiguratorSheet, public IDayProfileDeleteEvents {
 public:
  CalendarProfilesSheet(IDynamicCollection* profiles, IqelObjects* objects, CWnd* parent, UINT selectPage = 0);
  ~CalendarProfilesSheet() override;
  void SetLoginProfile(const CString& name) { m_dayPage.SetLoginProfile(name); }
  CalendarProfilesPage& ProfilesPage() { return m_profilePage; }
  DayProfilesPage& DayPage() { return m_dayPage; }

  bool IsDayProfileUsed(IDayProfile* dayProfile) override;
  void OnDayProfileDeleted(IDayProfile* dayProfile, bool deletedOnServer) override;

 protected:
  BOOL OnInitDialog() override;

 private:
  struct UsingRule {
    CComPtr<IDynamicCollection> rules;
    CComPtr<ICalendarRule> rule;
  };
  // Every rule of every calendar profile that uses the day profile.
  std::vector<UsingRule> RulesUsing(IDayProfile* dayProfile);

  CComPtr<IDynamicCollection> m_collection;
  CComPtr<IDayProfile> m_asked;
  std::vector<UsingRule> m_using;
  CalendarProfilesPage m_profilePage;
  DayProfilesPage m_dayPage;
};
