// The voice settings dialog through the UI driver: which controls the user may change in each
// situation, what OK stores, the explicit format mapping and the length limit of the local
// number; the settings record in the registry.
#include <gtest/gtest.h>

#include <string>

#include "wave/wave_ids.h"
#include "wave/wave_settings_dlg.h"
#include "client_doubles/recording_services.h"
#include "wave_fixture.h"

namespace wave_tests {
namespace {

using VoiceSettingsDialog = WaveTest;

std::u16string SelectedText(HWND dialog, int id) {
  const HWND combo = GetDlgItem(dialog, id);
  const int sel = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
  if (sel < 0) return u"";
  WCHAR text[64] = {};
  ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
  return text;
}

void SelectText(HWND dialog, int id, const std::u16string& text) {
  const HWND combo = GetDlgItem(dialog, id);
  const int at = static_cast<int>(::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                 reinterpret_cast<LPARAM>(text.c_str())));
  ASSERT_GE(at, 0) << std::string(text.begin(), text.end());
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// Each situation as a row: what is offered, what the dialog shows, and what OK stores after the
// user picks "A-law", "search 4 seconds", "Local telephone number" and types a local number.
TEST_F(VoiceSettingsDialog, EnableRulesAndStoredValues) {
  NewDocument();
  struct Row {
    const char* situation;
    bool disabled;
    const char16_t* serverNumber;
    bool loggedIn;
    bool deviceEnabled, localEnabled;
    const char16_t* deviceShown;
    DWORD storedDevice;
    const char16_t* storedLocal;  // the stored number stays "0301" where it may not be changed
  } rows[] = {
      {"free choice", false, u"+49 30 1", true, true, true, u"My telephone number", 1, u"N:0402"},
      {"no server number", false, u"", true, false, true, u"Local telephone number", 1, u"N:0402"},
      {"configuration disabled", true, u"+49 30 1", true, false, false, u"My telephone number", 0, u"0301"},
      {"not logged in", false, u"+49 30 1", false, false, false, u"My telephone number", 0, u"0301"},
  };
  // The application object's number forms, as the client installs them.
  struct MarkedNumbers : doubles::RecordingApp {
    std::string LocalizeNumberForUser(const std::string& n, const std::string&) override { return "L:" + n; }
    std::string NormalizeNumberForUser(const std::string& n, const std::string&) override { return "N:" + n; }
  } numbers;
  client::ScopedServices installed(nullptr, &numbers, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    WaveSettings() = WavePlayerSettings{};
    WaveSettings().localPhone = u"0301";
    WaveSettings().voiceMailFormat = 0;
    WaveSettings().monitoringSucceededFromPhone = TRUE;
    if (row.loggedIn) LogIn(); else client::ClientLogout();
    CWaveSettings dlg(view_);
    dlg.m_strServerNumber = row.serverNumber;
    dlg.m_bDisableConfiguration = row.disabled;
    bool seen = false;
    driver_->ExpectDialog(IDD_WAVE_SETTINGS, [&](HWND d) {
      seen = true;
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_WAVE_SERVER_NUMBER)));
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_WAVE_PLAY_DEVICE)) != FALSE, row.deviceEnabled);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_WAVE_LOCAL_PHONE)) != FALSE, row.localEnabled);
      EXPECT_EQ(SelectedText(d, IDC_WAVE_PLAY_DEVICE), row.deviceShown);
      EXPECT_EQ(SelectedText(d, IDC_WAVE_VOICE_FORMAT), u"\u00B5-law");  // stored 0 is mu-law
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, IDC_WAVE_LOCAL_PHONE)), row.disabled ? u"" : u"L:0301");
      if (row.deviceEnabled) SelectText(d, IDC_WAVE_PLAY_DEVICE, u"Local telephone number");
      if (row.localEnabled) SetDlgItemTextW(d, IDC_WAVE_LOCAL_PHONE, u"0402");
      SelectText(d, IDC_WAVE_VOICE_FORMAT, u"A-law");
      SelectText(d, IDC_WAVE_SEEK_STEP, u"search 4 seconds");
      driver_->Click(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(seen);
    const WavePlayerSettings& s = WaveSettings();
    EXPECT_EQ(s.voiceMailFormat, 1u);  // A-law
    EXPECT_EQ(s.seekSelection, 2u);
    EXPECT_EQ(s.playVoiceDeviceIndex, row.storedDevice);
    EXPECT_EQ(s.localPhone, CString(row.storedLocal));
    EXPECT_FALSE(s.monitoringSucceededFromPhone);
  }
}

// From the view's settings button: a local number longer than 32 characters is refused and
// nothing is stored; the settings record survives a trip through the registry.
TEST_F(VoiceSettingsDialog, LongNumberRefusedAndRecordPersists) {
  NewDocument();
  LogIn();
  CWaveView::SetPhoneplayNumber(u"200");  // known: the login the button makes asks for no number
  WaveSettings().localPhone = u"0301";
  bool seen = false;
  driver_->ExpectDialog(IDD_WAVE_SETTINGS, [&](HWND d) {
    seen = true;
    SetDlgItemTextW(d, IDC_WAVE_LOCAL_PHONE, u"012345678901234567890123456789012");
    SelectText(d, IDC_WAVE_SEEK_STEP, u"search 8 seconds");
    driver_->ExpectMessageBox(IDOK);
    driver_->Click(GetDlgItem(d, IDOK));
    EXPECT_TRUE(IsWindow(d));
    driver_->Click(GetDlgItem(d, IDCANCEL));
  });
  view_->SendMessage(WM_COMMAND, ID_WAVE_SETTINGS, 0);  // the view's settings button
  EXPECT_TRUE(seen);
  EXPECT_EQ(WaveSettings().localPhone, CString(u"0301"));
  EXPECT_EQ(WaveSettings().seekSelection, 0u);

  WaveSettings().voiceMailFormat = 0;
  WaveSettings().seekSelection = 3;
  WaveSettings().localPhone = u"+4930123";
  ASSERT_TRUE(SaveWaveSettings());
  WaveSettings() = WavePlayerSettings{};
  LoadWaveSettings();
  EXPECT_EQ(WaveSettings().voiceMailFormat, 0u);
  EXPECT_EQ(WaveSettings().seekSelection, 3u);
  EXPECT_EQ(WaveSettings().localPhone, CString(u"+4930123"));
}

}  // namespace
}  // namespace wave_tests
