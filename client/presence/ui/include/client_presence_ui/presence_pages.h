// The presence windows around the own state: the state lists the presence dialogs share
// (CGuiPresence), the dialog "Next Status" that plans the next state, the page "Automatic Change
// of Profile" that stores the automatic profile changes, and the page "Test" that steps through
// the own profiles at a fixed interval; and the sheet "Presence Settings" that holds the pages.
// User-interface thread only, except the test page's worker (see PresenceStepper).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "client_presence/presence_client.h"
#include "client_presence_ui/presence_access.h"
#include "foundation/ref_holder.h"
#include "wizard/wizard_framework.h"

// The second base of the presence dialogs: the logged-in user's presence (referenced for the
// object's life), the state combo box with the state images and the profile keys behind its
// entries.
class CGuiPresence {
 public:
  explicit CGuiPresence(ClientUserPresence* presence);
  CGuiPresence(const CGuiPresence&) = delete;
  CGuiPresence& operator=(const CGuiPresence&) = delete;

  // Empties `values`, the combo box and the list (each may be null), then adds "NO_STATE" first
  // (withNoState, image 24) and every profile of the user: all of them, or (all false) only the
  // predefined keys. Both controls get the state image list.
  void FillStateChoices(std::vector<std::string>* values, CComboBoxEx* combo, CListCtrl* list, bool all,
                        bool withNoState);
  // Selects the first entry whose key is `key`; otherwise the selection stays.
  void SelectState(const std::string& key, CComboBoxEx& combo);

  // The labels 17131, 17130, 17132, 17133, 17134 and 17179 of `window` get the field texts.
  void SetFieldCaptions(CWnd& window);
  // The user's numbers ("ZVK:" + key name) into both number combo boxes.
  void FillPhoneChoices();
  // The busy choices into the busy combo box.
  void FillBusyCombo();
  // The selected entry's value, else the combo box's text.
  std::string GetNumberChoice(CComboBox& combo) const;
  // The selected busy value, "<NO>" without a selection.
  std::string GetBusyChoice() const;
  // Selects the entry of the value, else shows the value (nothing for a "ZVK:" value).
  void SelectNumber(const std::string& value, CComboBox& combo);
  // Selects the busy value; the combo box is disabled only for the state "@DONTDISTURB" itself.
  void SelectBusy(const std::string& busy, const std::string& stateKey);

  // The six values a profile stores, as the fields show them.
  struct ProfileFields {
    std::string comment, privateComment, phone, busy, location, diversion;
  };
  // Saves `fields` into the profile at `current` when the selection moves from it (a sync of the
  // presence database follows a change), then loads the profile at `next` into `fields`. False,
  // after one report to the user, when a write failed: nothing is loaded and `current` stays, so
  // that the user can try again.
  bool SwitchProfile(int next, int& current, ProfileFields& fields);

  // The comment, private comment and location texts with their edits, and the busy, phone and
  // diversion combo boxes (after the page's own exchange).
  void ExchangeFields(CDataExchange* pDX);
  // The values the fields show (after an exchange from the controls).
  ProfileFields ShownFields();
  // The three texts of `fields` into the members (an exchange to the controls follows).
  void TakeTexts(const ProfileFields& fields);

  const std::string& UserId() const { return m_presence->GetUserId(); }
  ClientUserPresence* Presence() const { return m_presence.Get(); }

 protected:
  std::vector<std::string> m_numberValues;
  CComboBox m_phoneCombo, m_diversionCombo;
  std::vector<std::string> m_busyValues;
  CComboBox m_busyCombo;
  std::vector<std::string> m_stateKeys;
  CComboBoxEx m_stateCombo;
  std::string m_number;
  CString m_comment, m_privateComment, m_location;
  CImageList m_stateImages;
  Vo::RefHolder<ClientUserPresence> m_presence;
};

// Wizard page 17002 "Current Profile": the user's present state and settings, sent to the server
// on Apply (only what changed, then a sync request for the presence database). Labels of values
// that differ from the stored values of the current profile are drawn red.
class CDlgPresenceCurrentState : public Vo::WizardPage, public CGuiPresence {
 public:
  enum EConflict { kComment = 0, kPrivateComment, kBusy, kLocation, kPhone, kDiversion };
  explicit CDlgPresenceCurrentState(ClientUserPresence* presence);
  bool HasConflict(EConflict conflict) const;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  afx_msg void OnStateChange();
  afx_msg void OnNextState();
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  bool CheckProfileConflicts(const std::string& key);
  void MarkConflict(EConflict conflict);

  std::string m_busy, m_stateKey, m_diversion;
  std::string m_initComment, m_initPrivateComment, m_initLocation, m_initPhone, m_initBusy, m_initState,
      m_initDiversion;
  std::string m_selectedState;
  std::vector<EConflict> m_conflicts;
};

// Wizard page 17003 "My Profiles": the user's profiles with the values each stores; values are
// saved into a profile when the selection leaves it or the page is applied.
class CDlgPresenceProfiles : public Vo::WizardPage, public CGuiPresence {
 public:
  explicit CDlgPresenceProfiles(ClientUserPresence* presence);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnRemove();
  afx_msg void OnAdd();
  afx_msg LRESULT OnRestoreSelection(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  // Saves the shown values into the current profile and shows the selected one; false when the
  // save failed (the selection then goes back to the current profile).
  bool ShowSelected();
  int Selected() const;
  void Select(int index);

  CListCtrl m_list;
  int m_current = -1;
  bool m_restoring = false;
};

// Dialog 17004 "New Online Status": a name and the predefined state whose image the new profile
// shows; OK creates the profile (a failure is reported and the dialog stays for another try).
class CDlgNewPresenceProfileName : public CDialog, public CGuiPresence {
 public:
  explicit CDlgNewPresenceProfileName(ClientUserPresence* presence, CWnd* parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CString m_name;
};

// Dialog 17005 "Next Status": a profile and the time range in which it applies, sent as the
// calendar state at OK; "NO_STATE" clears the planned state.
class CDlgPresenceNextstate : public CDialog, public CGuiPresence {
 public:
  explicit CDlgPresenceNextstate(ClientUserPresence* presence, CWnd* parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnStateChange();
  DECLARE_MESSAGE_MAP()

 private:
  std::string m_stateKey;
  CDateTimeCtrl m_fromDate, m_fromTime, m_untilDate, m_untilTime;
};

// Wizard page 17167 "Automatic Change of Profile": the user's settings for automatic profile
// changes, read at initialisation and written at Apply. A failed write is reported once and keeps
// the sheet open with the values shown, so that Apply can be tried again.
class CDlgAdvanced : public Vo::WizardPage {
 public:
  explicit CDlgAdvanced(const std::string& user);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  int SaveData() override;

 private:
  std::string m_user;
  CDateTimeCtrl m_pauseStart, m_pauseEnd, m_homeStart;
};

// The process-wide worker of the test page: selects the user's profiles one after the other at
// the interval, starting again at the first after the last, until stopped or until the presence
// is no longer monitored or is dead. One holder owns the thread; Stop wakes and joins it.
class PresenceStepper {
 public:
  static PresenceStepper& Instance();
  ~PresenceStepper();

  // Joins a previous worker, then starts one for the presence.
  void Start(ClientUserPresence* presence, unsigned intervalMs, const std::string& language);
  // Asks the worker to end and waits for it (no time limit; it wakes from its pause at once).
  void Stop();
  // A worker runs (it has not ended by itself).
  bool Running() const { return m_running; }

 private:
  PresenceStepper() = default;
  void Run(Vo::RefHolder<ClientUserPresence> presence, unsigned intervalMs, std::string language);

  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
};

// Wizard page 17129 "Test": Start runs the stepper with the typed interval (10 to 2000 ms; the
// interval lives for the whole process, 1000 at first), Stop ends it, as do Apply and Cancel.
class CAplTest : public Vo::WizardPage {
 public:
  explicit CAplTest(ClientUserPresence* presence);
  ~CAplTest() override;

  static unsigned Interval() { return s_interval; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnCancel() override;
  afx_msg void OnStart();
  afx_msg void OnStop();
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateButtons();
  Vo::RefHolder<ClientUserPresence> m_presence;
  UINT m_interval = 1000;
  static std::atomic<unsigned> s_interval;
};

// The machine asks for the test page: HKEY_LOCAL_MACHINE "Software\Vantorel AG\Presence" value
// "TestPage" reads as a REG_DWORD that is not 0.
bool PresenceTestPageWanted();

// The modal sheet "Presence Settings" of the logged-in user, without an Apply button: the
// current state, the profiles, the access rights, the automatic change and, when the machine asks for it, the test
// page.
class CPresenceSheet : public Vo::WizardSheet {
 public:
  explicit CPresenceSheet(ClientUserPresence* presence, CWnd* parent = nullptr);
  ~CPresenceSheet() override;

 private:
  std::unique_ptr<CDlgPresenceCurrentState> m_state;
  std::unique_ptr<CDlgPresenceProfiles> m_profiles;
  std::unique_ptr<CPresPrivsDlg> m_access;
  std::unique_ptr<CDlgAdvanced> m_advanced;
  std::unique_ptr<CAplTest> m_test;
};
