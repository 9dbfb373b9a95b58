/*
 * Runs the dialog that plans the next state, the page for the times of automatic changes, a test
 * page that steps through the profiles, and the sheet that joins the pages. CGuiPresence fills the
 * state choices; the keys it collects run parallel to the combo box items, so the selected index
 * picks the key. The planning dialog and the test send states through the presence object without
 * waiting for the outcome. The test pages share one PresenceStepper, whose worker thread must be
 * joined by Stop before another start and before the stepper is destroyed.
 */
#include "client_presence_ui/presence_pages.h"

#include <chrono>
#include <tuple>
#include <utility>

#include "../res/presence_ui_res.h"
#include "client_presence/presence_choices.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/presence_images.h"
#include "directory_io.h"
#include "window_anchors.h"
#include "foundation/exception.h"
#include "win32/scoped_hkey.h"
#include "win32/systime.h"

namespace {

constexpr int kNoStateImage = 8 + 16;  // the unknown state's image, as the overlay row

SYSTEMTIME PickerValue(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  return t;
}

// The date of one picker with the hour and minute of another, second 0.
PresenceDateTime PickedDateTime(const CDateTimeCtrl& date, const CDateTimeCtrl& time) {
  // Each picker returns a full date and time; the half not asked for is dropped, so the two need
  // not agree.
  SYSTEMTIME d{}, t{};
  date.GetTime(&d);
  time.GetTime(&t);
  return MakePresenceDateTime(d.wYear, d.wMonth, d.wDay, t.wHour, t.wMinute, 0);
}

// Compares from the year down to the second. The tuple holds references, so use it only while the
// compared values live.
auto OrderKey(const PresenceDateTime& v) { return std::tie(v.year, v.month, v.day, v.hour, v.minute, v.second); }

void ShowPlanned(CDateTimeCtrl& date, CDateTimeCtrl& time, const PresenceDateTime& v) {
  SYSTEMTIME t = PickerValue(v.year, v.month, v.day, v.hour, v.minute);
  date.SetTime(&t);
  time.SetTime(&t);
}

// The pickers' and the image combo box's window classes.
void RegisterPageControls() {
  const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_DATE_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&icc);
}

CString PageText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

// ---- CGuiPresence

CGuiPresence::CGuiPresence(ClientUserPresence* presence) : m_presence(presence) {
  presence_ui::CreateStateImageList(m_stateImages);
}

void CGuiPresence::FillStateChoices(std::vector<std::string>* values, CComboBoxEx* combo, CListCtrl* list, bool all,
                                    bool withNoState) {
  // Combo box, list and key vector are filled in step, so one index serves all three, and each of
  // them may be null. With `withNoState` the NO_STATE entry takes index 0, on which the planning
  // dialog's tests for > 0 and == 0 rely.
  if (values) values->clear();
  if (combo) {
    combo->ResetContent();
    combo->SetImageList(m_stateImages.GetSafeHandle());
  }
  if (list) {
    list->DeleteAllItems();
    list->SetImageList(&m_stateImages, LVSIL_SMALL);
  }
  const std::string language = presence_ui::DirectoryLanguage();
  auto add = [&](const std::string& key, const std::string& caption, int image) {
    const CString text(caption.c_str());
    if (combo) {
      COMBOBOXEXITEMW item{};
      item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
      item.iItem = -1;
      item.pszText = const_cast<LPWSTR>(text.GetString());
      item.iImage = item.iSelectedImage = image;
      combo->InsertItem(&item);
    }
    if (list) list->InsertItem(list->GetItemCount(), text, image);
    if (values) values->push_back(key);
  };
  if (withNoState) {
    std::string caption;
    PresenceText("NO_STATE", caption, 64, language.c_str());
    add("NO_STATE", caption, kNoStateImage);
  }
  T_CORREL cursor{};
  std::string key, caption;
  while (NextProfile(UserId(), key, &caption, cursor, language.c_str())) {
    bool suffix = false;
    const int image = GetStateImageIndex(key, &suffix);
    // Unless `all` is set, profiles for which GetStateImageIndex raises the flag are left out of
    // the choices.
    if (all || !suffix) add(key, caption.substr(0, 63), image);
  }
}

// FillStateChoices must have filled m_stateKeys first. An unknown key leaves the selection as it
// was.
void CGuiPresence::SelectState(const std::string& key, CComboBoxEx& combo) {
  for (std::size_t i = 0; i < m_stateKeys.size(); ++i)
    if (m_stateKeys[i] == key) {
      combo.SetCurSel(static_cast<int>(i));
      return;
    }
}

// ---- CDlgPresenceNextstate

BEGIN_MESSAGE_MAP(CDlgPresenceNextstate, CDialog)
  ON_CBN_SELCHANGE(IDC_PRESENCE_STATE, OnStateChange)
END_MESSAGE_MAP()

CDlgPresenceNextstate::CDlgPresenceNextstate(ClientUserPresence* presence, CWnd* parent)
    : CDialog(IDD_PRESENCE_NEXTSTATE, parent), CGuiPresence(presence) {
  RegisterPageControls();
}

void CDlgPresenceNextstate::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PRESENCE_STATE, m_stateCombo);
  DDX_Control(pDX, IDC_NEXT_FROM_DATE, m_fromDate);
  DDX_Control(pDX, IDC_NEXT_FROM_TIME, m_fromTime);
  DDX_Control(pDX, IDC_NEXT_UNTIL_DATE, m_untilDate);
  DDX_Control(pDX, IDC_NEXT_UNTIL_TIME, m_untilTime);
}

BOOL CDlgPresenceNextstate::OnInitDialog() {
  CDialog::OnInitDialog();
  presence_ui::AnchorControls(*this, {{IDC_PRESENCE_STATE, wnd_align::kStretchWidth}});
  const std::string language = presence_ui::DirectoryLanguage();
  std::string title;
  PresenceText("FLD_STATE_CAL", title, 64, language.c_str());
  SetWindowText(CString(title.c_str()));
  m_fromTime.SetFormat(u"HH:mm");
  m_untilTime.SetFormat(u"HH:mm");

  PresenceProperties::StateValue planned;
  // The plan is read under number 1, the same number OnOK sends. The name is tested only after
  // GetState has succeeded; a failed read and an empty name both count as NO_STATE.
  const bool hasPlan = m_presence->GetProperties().GetState(1, true, planned) && !planned.name.empty();
  m_stateKey = hasPlan ? planned.name : "NO_STATE";

  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Runs from today 00:01 to the first day of the same month next year. Day 1 exists in each
  // month, so on 29 February the limit is 1 February and not a day that the next year may lack.
  SYSTEMTIME range[2] = {PickerValue(now.wYear, now.wMonth, now.wDay, 0, 1),
                         PickerValue(now.wYear + 1, now.wMonth, 1, 0, 1)};
  for (CDateTimeCtrl* picker : {&m_fromDate, &m_fromTime, &m_untilDate, &m_untilTime})
    picker->SetRange(GDTR_MIN | GDTR_MAX, range);
  if (m_stateKey != "NO_STATE" && !planned.no_time_limit) {
    ShowPlanned(m_fromDate, m_fromTime, planned.from);
    ShowPlanned(m_untilDate, m_untilTime, planned.until);
  } else {
    for (CDateTimeCtrl* picker : {&m_fromDate, &m_fromTime, &m_untilDate, &m_untilTime}) picker->SetTime(&now);
  }

  FillStateChoices(&m_stateKeys, &m_stateCombo, nullptr, true, true);
  SelectState(m_stateKey, m_stateCombo);
  // SetCurSel sends no CBN_SELCHANGE, so the pickers have to be enabled or disabled by hand here.
  OnStateChange();
  return TRUE;
}

void CDlgPresenceNextstate::OnStateChange() {
  // Index 0 is NO_STATE and -1 is no selection; neither has times to enter.
  const BOOL enable = m_stateCombo.GetCurSel() > 0;
  for (CDateTimeCtrl* picker : {&m_fromDate, &m_fromTime, &m_untilDate, &m_untilTime}) picker->EnableWindow(enable);
}

void CDlgPresenceNextstate::OnOK() {
  if (!UpdateData(TRUE)) return;
  const int p = m_stateCombo.GetCurSel();
  try {
    // Above 0 a state is planned with its times, 0 sends an empty key in place of a state, and -1
    // sends nothing and just closes the dialog.
    if (p > 0 && static_cast<std::size_t>(p) < m_stateKeys.size()) {
      const PresenceDateTime from = PickedDateTime(m_fromDate, m_fromTime), until = PickedDateTime(m_untilDate, m_untilTime);
      SYSTEMTIME clock{};
      GetLocalTime(&clock);
      const PresenceDateTime now = MakePresenceDateTime(clock.wYear, clock.wMonth, clock.wDay, clock.wHour,
                                                        clock.wMinute, 0);
      // Both sides are whole minutes. At 10:30 an end of 10:29 is refused, while 10:30 passes and
      // then needs an earlier start. The focus goes to the time picker if the day is right,
      // otherwise to the date picker.
      if (OrderKey(now) > OrderKey(until)) {
        AfxMessageBox(PageText(IDS_NEXT_INVALID_DATE), MB_OK);
        const bool sameDay = std::tie(now.year, now.month, now.day) == std::tie(until.year, until.month, until.day);
        (sameDay ? m_untilTime : m_untilDate).SetFocus();
        return;
      }
      // An empty range such as 10:30 to 10:30 is refused too. Returning before CDialog::OnOK keeps
      // the dialog open with its input.
      if (OrderKey(from) >= OrderKey(until)) {
        AfxMessageBox(PageText(IDS_NEXT_END_BEFORE_START), MB_OK);
        return;
      }
      m_presence->BeginSetStateTimed(nullptr, 1, m_stateKeys[static_cast<std::size_t>(p)], from, until, nullptr,
                                     nullptr);
    } else if (p == 0) {
      m_presence->BeginSetState(nullptr, 1, std::string(), nullptr, nullptr);
    }
  } catch (const Vo::Exception& e) {
    // A range that cannot be converted sends nothing: the user may pick another one.
    AfxMessageBox(CString(e.what()), MB_OK);
    return;
  }
  CDialog::OnOK();
}

// ---- CDlgAdvanced

CDlgAdvanced::CDlgAdvanced(const std::string& user)
    : Vo::WizardPage(IDD_PRESENCE_ADVANCED, 0, 0, 0), m_user(user) {
  RegisterPageControls();
}

void CDlgAdvanced::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_AUTO_PAUSE_START, m_pauseStart);
  DDX_Control(pDX, IDC_AUTO_PAUSE_END, m_pauseEnd);
  DDX_Control(pDX, IDC_AUTO_HOME_START, m_homeStart);
  Vo::WizardPage::DoDataExchange(pDX);
}

BOOL CDlgAdvanced::OnInitDialog() {
  Vo::WizardPage::OnInitDialog();
  PresenceAutoChange settings;
  // Set before the read, so a time that ReadAutoChangeSettings leaves untouched shows as 00:00.
  // Only hour and minute matter on this page; the date is a fixed filler, the same one SaveData
  // uses.
  for (PresenceDateTime* t : {&settings.pause_start, &settings.pause_end, &settings.home_start})
    *t = MakePresenceDateTime(2000, 1, 1, 0, 0, 0);
  ReadAutoChangeSettings(m_user, settings);
  CheckDlgButton(IDC_AUTO_OFFICE, settings.office ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_AUTO_PAUSE, settings.pause ? BST_CHECKED : BST_UNCHECKED);
  const std::pair<CDateTimeCtrl*, const PresenceDateTime*> pickers[] = {
      {&m_pauseStart, &settings.pause_start}, {&m_pauseEnd, &settings.pause_end}, {&m_homeStart, &settings.home_start}};
  for (auto [picker, value] : pickers) {
    picker->SetFormat(u"HH:mm");
    SYSTEMTIME t = PickerValue(2000, 1, 1, value->hour, value->minute);
    picker->SetTime(&t);
  }
  return TRUE;
}

int CDlgAdvanced::SaveData() {
  PresenceAutoChange settings;
  settings.office = IsDlgButtonChecked(IDC_AUTO_OFFICE) == BST_CHECKED;
  settings.pause = IsDlgButtonChecked(IDC_AUTO_PAUSE) == BST_CHECKED;
  const std::pair<CDateTimeCtrl*, PresenceDateTime*> pickers[] = {
      {&m_pauseStart, &settings.pause_start}, {&m_pauseEnd, &settings.pause_end}, {&m_homeStart, &settings.home_start}};
  for (auto [picker, value] : pickers) {
    SYSTEMTIME t{};
    picker->GetTime(&t);
    *value = MakePresenceDateTime(2000, 1, 1, t.wHour, t.wMinute, 0);
  }
  if (WriteAutoChangeSettings(m_user, settings)) return 1;
  AfxMessageBox(PageText(IDS_AUTOCHANGE_WRITE_FAILED), MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

// ---- PresenceStepper

PresenceStepper& PresenceStepper::Instance() {
  static PresenceStepper stepper;
  return stepper;
}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined here.
PresenceStepper::~PresenceStepper() { Stop(); }

void PresenceStepper::Start(ClientUserPresence* presence, unsigned intervalMs, const std::string& language) {
  // Assigning to a joinable std::thread would end the program, and m_stop may be reset only when
  // the old worker is gone. m_running is set before the thread starts; set afterwards, it could
  // overwrite the false of a worker that ended at once.
  Stop();
  m_stop = false;
  m_running = true;
  m_worker = std::thread(&PresenceStepper::Run, this, Vo::RefHolder<ClientUserPresence>(presence), intervalMs,
                         language);
}

void PresenceStepper::Stop() {
  {
    // Setting the flag under the lock keeps the change from falling between the worker's test of
    // m_stop and its wait, where the wake-up would be lost. The join below waits for a step in
    // progress, so Stop must not be called from the worker itself.
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void PresenceStepper::Run(Vo::RefHolder<ClientUserPresence> presence, unsigned intervalMs, std::string language) {
  const std::string user = presence->GetUserId();
  T_CORREL cursor{};
  std::string key;
  for (;;) {
    // Counted from the start of the step: with 1000 ms and a step that takes 200 ms the wait is
    // 800 ms, and a step longer than the interval is followed by the next at once.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
    bool found = NextProfile(user, key, nullptr, cursor, language.c_str());
    if (!found) {  // after the last profile: the first again
      cursor = T_CORREL{};
      found = NextProfile(user, key, nullptr, cursor, language.c_str());
    }
    if (found) {
      try {
        presence->BeginSetState(nullptr, 0, key, nullptr, nullptr);
      } catch (const std::exception&) {
        // Sends are not awaited; a failed one is the next step's business.
      }
    }
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait_until(lock, due, [this] { return m_stop.load(); });
    }
    // The worker also ends by itself when monitoring stops or the properties are dead; the thread
    // then stays joinable until the next Stop.
    if (m_stop || !presence->IsMonitoring() || presence->GetProperties().IsDead()) break;
  }
  m_running = false;
}

// ---- CAplTest

std::atomic<unsigned> CAplTest::s_interval{1000};

BEGIN_MESSAGE_MAP(CAplTest, Vo::WizardPage)
  ON_BN_CLICKED(IDC_TEST_START, OnStart)
  ON_BN_CLICKED(IDC_TEST_STOP, OnStop)
END_MESSAGE_MAP()

CAplTest::CAplTest(ClientUserPresence* presence)
    : Vo::WizardPage(IDD_PRESENCE_TEST, 0, 0, 0), m_presence(presence), m_interval(s_interval) {}

CAplTest::~CAplTest() = default;

void CAplTest::DoDataExchange(CDataExchange* pDX) {
  Vo::WizardPage::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_TEST_INTERVAL, m_interval);
}

BOOL CAplTest::OnInitDialog() {
  Vo::WizardPage::OnInitDialog();
  UpdateButtons();
  return TRUE;
}

void CAplTest::UpdateButtons() {
  const bool running = PresenceStepper::Instance().Running();
  GetDlgItem(IDC_TEST_START)->EnableWindow(!running);
  GetDlgItem(IDC_TEST_STOP)->EnableWindow(running);
}

void CAplTest::OnStart() {
  if (!UpdateData(TRUE)) return;
  // 5 becomes 10 and 5000 becomes 2000; the second UpdateData shows the value really used, and
  // s_interval keeps it for the next page created.
  m_interval = m_interval < 10 ? 10 : m_interval > 2000 ? 2000 : m_interval;
  s_interval = m_interval;
  UpdateData(FALSE);
  PresenceStepper::Instance().Start(m_presence.Get(), m_interval, presence_ui::DirectoryLanguage());
  UpdateButtons();
}

void CAplTest::OnStop() {
  PresenceStepper::Instance().Stop();
  UpdateButtons();
}

// OK and Apply reach this method and Cancel the next one, so closing the sheet in either way also
// stops the worker.
BOOL CAplTest::OnApply() {
  PresenceStepper::Instance().Stop();
  return Vo::WizardPage::OnApply();
}

void CAplTest::OnCancel() {
  PresenceStepper::Instance().Stop();
  Vo::WizardPage::OnCancel();
}

// ---- CPresenceSheet

bool PresenceTestPageWanted() {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vantorel AG\\Presence", 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return false;
  // `size` goes in as the buffer's capacity and comes back as the length read. A missing value,
  // another type, another length and 0 all count as not wanted.
  DWORD type = 0, value = 0, size = sizeof value;
  return RegQueryValueExW(key.get(), u"TestPage", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof value && value != 0;
}

CPresenceSheet::CPresenceSheet(ClientUserPresence* presence, CWnd* parent)
    : Vo::WizardSheet(PageText(IDS_PRESENCE_SETTINGS), parent),
      m_state(std::make_unique<CDlgPresenceCurrentState>(presence)),
      m_profiles(std::make_unique<CDlgPresenceProfiles>(presence)),
      m_access(std::make_unique<CPresPrivsDlg>(presence->GetUserId())),
      m_advanced(std::make_unique<CDlgAdvanced>(presence->GetUserId())) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  // The sheet keeps the bare pointers, so the members must hold the pages for as long as it runs.
  // The order of the calls is the order of the tabs.
  AddPage(m_state.get());
  AddPage(m_profiles.get());
  AddPage(m_access.get());
  AddPage(m_advanced.get());
  if (PresenceTestPageWanted()) {
    m_test = std::make_unique<CAplTest>(presence);
    AddPage(m_test.get());
  }
}

CPresenceSheet::~CPresenceSheet() = default;
