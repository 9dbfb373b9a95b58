// The option pages in one sheet, driven as a user drives them: the refused Apply without a local
// number, monitoring turned off and on within one opening, the signatures as stored, the hidden G4
// settings, and the values as COptions writes them to the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../res/settings_res.h"
#include "client_options/options.h"
#include "client_settings/option_pages.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "uicommon/registry_keys.h"
#include "win32/commctrl.h"

namespace {

// Runs four option pages over one shared COptions and a session made of callbacks that record what
// the pages ask for. The options are loaded and preset before the pages are built, then a handler
// queued with the driver works through the sheet while DoModal waits. After the sheet closes, the
// test looks at the last saved signatures, saves the options and reads the registry values back.
// The handler's steps build on each other: the monitor checks, for example, depend on which Apply
// came before.
class OptionPages : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Set before options.Load(), so that loading and the later check of the "GUI" key use the same
    // root. TearDown clears it for the tests that follow.
    SetAppRoot(u"Software\\Vantorel AG\\Zovaderoriviza\\");
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    options.Load();
    session.loggedIn = true;
    // Grants each field except FAXG4, which is what hides the G4 choice on the fax page.
    session.hasSystemMask = [](const std::string& field) { return field != "FAXG4"; };
    session.directNotification = [] { return false; };
    session.monitorOwnPhone = [this] { calls.push_back("monitor"); };
    session.releaseOwnPhone = [this] { calls.push_back("release"); };
    session.signatures = [] {
      directory::SignatureSettings s;
      s.texts = {"Regards", "Internal", "", ""};
      // Not 0, so that the 0 expected at the end can only come from the page.
      s.defaultSignature1 = 1;
      return s;
    };
    session.saveSignatures = [this](const directory::SignatureSettings& s) {
      // Each save is appended and the test looks at the last one, so earlier saves by Apply do no
      // harm.
      savedSignatures.push_back(s);
      return true;
    };
  }
  void TearDown() override {
    SetAppRoot(u"");
    RootTest::TearDown();
  }
  static HWND Page(HWND sheet) { return PropSheet_GetCurrentPageHwnd(sheet); }
  void ShowPage(HWND sheet, int index) {
    PropSheet_SetCurSel(sheet, nullptr, index);
    // Lets pending messages run before the caller asks for the current page. The handle from
    // before the switch belongs to the old page, so callers fetch it again.
    driver.Pump();
  }
  void Choose(HWND combo, int row) {
    // CB_SETCURSEL sends no notification of its own, so the CBN_SELCHANGE that a user's choice
    // would cause is sent to the page by hand.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  }
  void Replace(HWND edit, const char16_t* text) {
    driver.Click(edit);
    // Selects the whole text, so that the typing replaces it instead of adding to it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    driver.Type(text);
  }

  ui::Driver driver;
  COptions options;
  OptionSession session;
  std::vector<std::string> calls;
  std::vector<directory::SignatureSettings> savedSignatures;
};

TEST_F(OptionPages, ApplyChecksTheLocalNumberAndStoresWhatThePagesHold) {
  // The G4 values differ from what the test enters elsewhere, so a hidden control that wrote its
  // own state back would show up in the registry check.
  options.m_G4Output = 2;
  options.m_strG4Route = u"0241 4";
  options.m_strG4RoutePrinter = u"G4PRN";
  options.m_TelephoneMonitor = TRUE;
  options.m_VoicePlayPc2 = 0;
  options.m_LocalPhone = u"";
  CServiceTeminalPage fax(options, session);
  CDlgTelephony general(options, session);
  CDlgSignature signatures(options, session);
  CDlgUsage usage(options, session);
  CPropertySheet sheet(u"Options");
  // The order fixes the indexes used with ShowPage: 0 fax, 1 telephony, 2 signatures, 3 interface.
  for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{&fax, &general, &signatures, &usage}) sheet.AddPage(p);

  driver.ExpectDialog(u"Options", [&](HWND h) {
    // Fax output: without G4 in the system its choice is hidden.
    HWND page = Page(h);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_G4_DEVICE)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_G3_DEVICE)));
    driver.Click(GetDlgItem(page, IDC_G3_DEVICE));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_G3_ROUTE)));
    Replace(GetDlgItem(page, IDC_G3_ROUTE), u"0241 3");

    // General: playing on the local phone needs its number; Apply is refused and the page stays.
    ShowPage(h, 1);
    page = Page(h);
    Choose(GetDlgItem(page, IDC_PLAY_VOICE_ON), 1);
    driver.Click(GetDlgItem(page, IDC_MONITOR_PHONE));  // off
    driver.Click(GetDlgItem(page, IDC_MONITOR_PHONE));  // and on again: no change
    // Leaving the page with the number still empty is allowed. The check comes with Apply, which
    // then has to bring this page back from another one.
    ShowPage(h, 3);
    driver.ExpectMessageBox(IDOK, u"Enter the phone number of the telephone");
    driver.Click(GetDlgItem(h, ID_APPLY_NOW));
    EXPECT_EQ(Page(h), general.m_hWnd) << "the telephony page is shown again";
    Replace(GetDlgItem(general.m_hWnd, IDC_LOCAL_PHONE), u"0241 99");
    driver.Click(GetDlgItem(h, ID_APPLY_NOW));
    EXPECT_TRUE(calls.empty()) << "the monitor was on when the page was made";
    // An odd number of clicks since the page was made, so the state now differs from the one last
    // applied and the next Apply releases the phone once.
    driver.Click(GetDlgItem(general.m_hWnd, IDC_MONITOR_PHONE));
    driver.Click(GetDlgItem(h, ID_APPLY_NOW));
    EXPECT_EQ(calls, std::vector<std::string>{"release"});

    // Signatures: blanks and line breaks only are stored empty, other letters as typed.
    ShowPage(h, 2);
    page = Page(h);
    EXPECT_EQ(driver.Text(GetDlgItem(page, IDC_SIGNATURE_TEXT)), u"Regards");
    // A typed "\r" is the Enter key, and the edit control reads it back as "\r\n".
    Replace(GetDlgItem(page, IDC_SIGNATURE_TEXT), u"  \r  \r");
    EXPECT_EQ(driver.Text(GetDlgItem(page, IDC_SIGNATURE_TEXT)), u"  \r\n  \r\n");
    // Switching the choice has to keep the edit of the first signature, which is checked among the
    // saved texts at the end.
    Choose(GetDlgItem(page, IDC_SIGNATURE_CHOICE), 1);
    EXPECT_EQ(driver.Text(GetDlgItem(page, IDC_SIGNATURE_TEXT)), u"Internal");
    Replace(GetDlgItem(page, IDC_SIGNATURE_TEXT), u"Gr\u00fc\u00dfe");
    EXPECT_EQ(driver.Text(GetDlgItem(page, IDC_SIGNATURE_TEXT)), u"Gr\u00fc\u00dfe");
    driver.Click(GetDlgItem(page, IDC_SIGNATURE_BY_KIND));

    // Interface: the warning is the inverse of the stored flag; the alert time is range-checked.
    ShowPage(h, 3);
    page = Page(h);
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_SUBJECT_WARNING), static_cast<UINT>(BST_CHECKED));
    // The box starts checked, so this click clears it, and the stored NoSbjDlg becomes 1.
    driver.Click(GetDlgItem(page, IDC_SUBJECT_WARNING));
    Replace(GetDlgItem(page, IDC_BALLOON_TIME), u"1001");
    driver.ExpectMessageBox(IDOK);
    driver.Click(GetDlgItem(h, IDOK));
    ASSERT_TRUE(IsWindow(h)) << "1001 seconds are refused";
    Replace(GetDlgItem(page, IDC_BALLOON_TIME), u"45");
    EXPECT_TRUE(driver.SavePng(h, VELDRA_BINARY_DIR "/client_settings_interface_page.png"));
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);

  ASSERT_FALSE(savedSignatures.empty());
  const directory::SignatureSettings& s = savedSignatures.back();
  EXPECT_EQ(s.texts[0], "");
  // Stored as one byte per letter, \xFC and \xDF. The literal is split because "\xDFe" would be
  // read as one longer hex escape.
  EXPECT_EQ(s.texts[1], "Gr\xFC\xDF" "e");
  EXPECT_EQ(s.defaultSignature1, 0);

  // The registry is read only after this call, so the checks below cover the path from page to
  // options to key.
  options.Save();
  CAppKey key;
  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, u"GUI", KEY_READ));
  auto text = [&](const char16_t* name) {
    CString value;
    EXPECT_TRUE(key.GetString(value, name)) << win32::Utf16ToUtf8(name);
    return std::u16string(value.GetString());
  };
  // The default 99 is none of the expected numbers, so a value that was never written fails the
  // check.
  EXPECT_EQ(key.GetDwordDefault(99, u"G3Output"), 1u);
  EXPECT_EQ(text(u"strG3Route"), u"0241 3");
  EXPECT_EQ(key.GetDwordDefault(99, u"G4Output"), 2u) << "hidden, saved unchanged";
  EXPECT_EQ(text(u"strG4Route"), u"0241 4");
  EXPECT_EQ(text(u"strG4RoutePrinter"), u"G4PRN");
  EXPECT_EQ(key.GetDwordDefault(99, u"VoicePlayPc2"), 1u);
  EXPECT_EQ(text(u"LocalPhone"), u"0241 99");
  EXPECT_EQ(key.GetDwordDefault(99, u"TelephoneMonitor"), 0u);
  EXPECT_EQ(key.GetDwordDefault(99, u"NoSbjDlg"), 1u);
  EXPECT_EQ(key.GetDwordDefault(99, u"BalloonAppearTime"), 45u);
}

}  // namespace
