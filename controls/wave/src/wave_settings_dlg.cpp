// The voice settings dialog.
#include "wave/wave_settings_dlg.h"

#include "client_framework/login_state.h"
#include "wave/wave_ids.h"
#include "wave/wave_settings.h"
#include "win32/utf.h"

namespace {

constexpr const char* kSettingsTopic = "WavePlayer";

std::string SettingsUtf8(const CString& s) { return win32::Utf16ToUtf8(std::u16string_view(s.GetString(), s.GetLength())); }

// The format list: each entry carries the format value it stands for.
struct WaveFormatEntry {
  const WCHAR* text;
  DWORD value;
};
// Position and value differ here: A-law comes first but has value 1. That is why the value travels
// as item data instead of being taken from the index.
constexpr WaveFormatEntry kWaveFormats[] = {{u"A-law", 1}, {u"\u00B5-law", 0}};
constexpr const WCHAR* kWaveSeekSteps[] = {u"search 1 second", u"search 2 seconds", u"search 4 seconds",
                                           u"search 8 seconds"};

}  // namespace

// The dialog works on copies of the shared settings, which change only when DoDataExchange saves.
// The phone number is localized for display here and normalized again on the way back.
CWaveSettings::CWaveSettings(CWnd* pParent) : CDialog(IDD_WAVE_SETTINGS, pParent) {
  const WavePlayerSettings& s = WaveSettings();
  m_strLocalPhone = CString(win32::Utf8ToUtf16(client::LocalizeNumberForUser(win32::Utf16ToUtf8(s.localPhone.GetString()))).c_str());
  // Any nonzero format becomes 1, so the result always matches one of the two entries in
  // kWaveFormats.
  m_nVoiceFormat = s.voiceMailFormat ? 1 : 0;
  m_nPlayDevice = static_cast<int>(s.playVoiceDeviceIndex);
  m_nSeekSelection = static_cast<int>(s.seekSelection);
  WaveTrace(kSettingsTopic, "iPlayVoiceDevice set in CWaveSettings constructor %d", m_nPlayDevice);
}

CWaveSettings::~CWaveSettings() = default;

// The lists are filled before the base call because CDialog::OnInitDialog transfers the members to
// the controls, and an entry can only be selected once it exists.
BOOL CWaveSettings::OnInitDialog() {
  const HWND formats = ::GetDlgItem(m_hWnd, IDC_WAVE_VOICE_FORMAT);
  for (const auto& f : kWaveFormats) {
    // CB_ADDSTRING returns the place the entry actually got, which in a sorted list need not be
    // the end, so the value is attached there.
    const LRESULT at = ::SendMessageW(formats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.text));
    ::SendMessageW(formats, CB_SETITEMDATA, static_cast<WPARAM>(at), f.value);
  }
  for (const WCHAR* step : kWaveSeekSteps)
    ::SendDlgItemMessageW(m_hWnd, IDC_WAVE_SEEK_STEP, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(step));
  // The order matters: m_nPlayDevice is the index into this list, 0 for the own number and 1 for
  // the local one.
  for (const WCHAR* device : {u"My telephone number", u"Local telephone number"})
    ::SendDlgItemMessageW(m_hWnd, IDC_WAVE_PLAY_DEVICE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(device));
  CDialog::OnInitDialog();
  GetDlgItem(IDC_WAVE_SERVER_NUMBER)->EnableWindow(FALSE);
  GetDlgItem(IDC_WAVE_PLAY_DEVICE)->EnableWindow(TRUE);
  // A disabled configuration takes precedence over a missing server number: with both, the device
  // is 0 and not 1.
  if (m_bDisableConfiguration) {
    WaveTrace(kSettingsTopic, "OnInitDialog: configuration disabled");
    m_strLocalPhone.Empty();
    m_nPlayDevice = 0;
    GetDlgItem(IDC_WAVE_PLAY_DEVICE)->EnableWindow(FALSE);
    GetDlgItem(IDC_WAVE_LOCAL_PHONE)->EnableWindow(FALSE);
  } else if (m_strServerNumber.IsEmpty()) {
    WaveTrace(kSettingsTopic, "OnInitDialog: no server number, local telephone");
    m_nPlayDevice = 1;
    GetDlgItem(IDC_WAVE_PLAY_DEVICE)->EnableWindow(FALSE);
  }
  // This check comes on top of either branch above. It only locks the two controls and leaves
  // their values showing.
  if (client::LoginState() == 0) {
    WaveTrace(kSettingsTopic, "OnInitDialog: not logged in");
    GetDlgItem(IDC_WAVE_LOCAL_PHONE)->EnableWindow(FALSE);
    GetDlgItem(IDC_WAVE_PLAY_DEVICE)->EnableWindow(FALSE);
  }
  // The base call already filled the controls, so the members changed since then have to be
  // transferred again.
  UpdateData(FALSE);
  return TRUE;
}

// Runs in both directions: loading fills the controls from the members, saving reads them back and
// then updates the shared settings. A failed check throws out of the function, so the settings are
// not touched in that case.
void CWaveSettings::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_WAVE_SERVER_NUMBER, m_editServerNumber);
  DDX_Control(pDX, IDC_WAVE_PLAY_DEVICE, m_comboPlayDevice);
  DDX_Text(pDX, IDC_WAVE_SERVER_NUMBER, m_strServerNumber);
  DDX_Text(pDX, IDC_WAVE_LOCAL_PHONE, m_strLocalPhone);
  // This must directly follow the DDX_Text for the same field, as MFC ties the check to the
  // control handled last.
  DDV_MaxChars(pDX, m_strLocalPhone, 32);
  DDX_CBIndex(pDX, IDC_WAVE_PLAY_DEVICE, m_nPlayDevice);
  // The format list by the value of its entries, not by their places.
  const HWND formats = ::GetDlgItem(m_hWnd, IDC_WAVE_VOICE_FORMAT);
  if (pDX->m_bSaveAndValidate) {
    const LRESULT sel = ::SendMessageW(formats, CB_GETCURSEL, 0, 0);
    // With nothing selected CB_GETCURSEL returns -1, and the earlier format is kept.
    if (sel >= 0) m_nVoiceFormat = static_cast<int>(::SendMessageW(formats, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
  } else {
    const LRESULT count = ::SendMessageW(formats, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
      if (static_cast<int>(::SendMessageW(formats, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == m_nVoiceFormat)
        ::SendMessageW(formats, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
  DDX_CBIndex(pDX, IDC_WAVE_SEEK_STEP, m_nSeekSelection);
  // Loading ends here; everything below belongs to saving.
  if (!pDX->m_bSaveAndValidate) return;
  WavePlayerSettings& s = WaveSettings();
  s.voiceMailFormat = static_cast<DWORD>(m_nVoiceFormat);
  s.playVoiceDeviceIndex = static_cast<DWORD>(m_nPlayDevice);
  s.seekSelection = static_cast<DWORD>(m_nSeekSelection);
  WaveTrace(kSettingsTopic, "iPlayVoiceDevice set in CWaveSettings to %d", m_nPlayDevice);
  const bool loggedIn = client::LoginState() != 0;
  WaveTrace(kSettingsTopic, "SaveAndValidate: disabled: %d", m_bDisableConfiguration ? 1 : 0);
  // OnInitDialog empties the number when configuration is disabled, so storing it then would wipe
  // the saved one. Without a login the field was locked, and the stored number stays as well.
  if (!m_bDisableConfiguration && loggedIn) s.localPhone = CString(win32::Utf8ToUtf16(client::NormalizeNumberForUser(win32::Utf16ToUtf8(m_strLocalPhone.GetString()))).c_str());
  WaveTrace(kSettingsTopic, "SaveAndValidate %d %d %s", m_nVoiceFormat, m_nSeekSelection,
            SettingsUtf8(s.localPhone).c_str());
}

// The base call triggers the saving pass of DoDataExchange. Only the record in memory changes
// here; writing it to the registry takes a separate call to SaveWaveSettings.
void CWaveSettings::OnOK() {
  CDialog::OnOK();
  WaveSettings().monitoringSucceededFromPhone = FALSE;
}
