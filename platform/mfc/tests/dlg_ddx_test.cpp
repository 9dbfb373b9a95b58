// Dialogs with data exchange: a modal dialog loads its members into the controls, refuses an
// out-of-range number with the framework's message (answered by the script) and the focus back
// on the field, and saves the corrected values; a table of field texts checks what the exchange
// accepts and the prompt each refusal shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxwin.h"
#include "data/wnd_res.h"
#include "ui_driver/driver.h"

namespace {

// Runs dialogs whose DoDataExchange moves values between members and controls, and checks both
// sides. DoModal blocks until the dialog closes, so the steps for the open dialog go into a
// callback registered beforehand, which stores what it sees in locals for checking afterwards.
// CSettingsDlg serves the modal tests, and derived dialogs add a key filter or a subclassed edit.
// CValueDlg runs modeless and is exchanged by calling UpdateData directly.
class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg() : CDialog(IDD_SETTINGS) {}
  int m_count = 0;
  CString m_name;
  int m_keep = 0;
  int m_sendBy = -1;
  // Index into the combo box; -1 means nothing is selected, as it does for the radio group above.
  int m_kind = -1;

 protected:
  BOOL OnInitDialog() override {
    // The entries go in before the base call, because that call runs the first exchange, and
    // m_kind can only select an entry that exists.
    for (const char16_t* k : {u"Letter", u"Memo", u"Notice"}) ::SendDlgItemMessageW(m_hWnd, IDC_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(k));
    return CDialog::OnInitDialog();
  }
  // Runs in both directions. Each DDV call directly follows the DDX call of its field, because a
  // refusal puts the focus on the control exchanged last. A refusal also ends the exchange, so the
  // members after it keep their old values.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_COUNT, m_count);
    DDV_MinMaxInt(pDX, m_count, 0, 300);
    DDX_Text(pDX, IDC_NAME, m_name);
    DDV_MaxChars(pDX, m_name, 15);
    DDX_Check(pDX, IDC_KEEP, m_keep);
    // Takes the first button of the group; the member is the position in it, 0 for IDC_FAX and 1
    // for IDC_MAIL.
    DDX_Radio(pDX, IDC_FAX, m_sendBy);
    DDX_CBIndex(pDX, IDC_KIND, m_kind);
  }
};

std::u16string DlgText(HWND dlg, int id) { return ui::Driver::Text(GetDlgItem(dlg, id)); }

TEST(DialogDataExchange, RefusesAnOutOfRangeNumberAndPutsTheFocusBack) {
  ui::Driver driver;
  CSettingsDlg dlg;
  dlg.m_count = 12;
  dlg.m_name = u"Ann";
  dlg.m_sendBy = 1;
  dlg.m_kind = 2;

  std::u16string loadedCount, loadedName;
  LRESULT loadedMail = -1, loadedKind = -1, nameLimit = -1;
  bool openAfterRefusal = false, focusOnCount = false;
  DWORD selectionAfterRefusal = 0;
  driver.ExpectDialog(IDD_SETTINGS, [&](HWND d) {
    loadedCount = DlgText(d, IDC_COUNT);
    loadedName = DlgText(d, IDC_NAME);
    loadedMail = SendDlgItemMessageW(d, IDC_MAIL, BM_GETCHECK, 0, 0);
    loadedKind = SendDlgItemMessageW(d, IDC_KIND, CB_GETCURSEL, 0, 0);
    nameLimit = SendDlgItemMessageW(d, IDC_NAME, EM_GETLIMITTEXT, 0, 0);

    SetDlgItemTextW(d, IDC_COUNT, u"500");
    // Has to be registered before the click, since the message box opens while the click is being
    // handled.
    driver.ExpectMessageBox(IDOK, u"Please enter an integer between 0 and 300.");
    driver.Click(GetDlgItem(d, IDOK));
    // Taken right after the refusal, before the corrected values are typed and the dialog closes.
    openAfterRefusal = IsWindow(d) && IsWindowVisible(d);
    focusOnCount = GetFocus() == GetDlgItem(d, IDC_COUNT);
    selectionAfterRefusal = static_cast<DWORD>(SendDlgItemMessageW(d, IDC_COUNT, EM_GETSEL, 0, 0));

    // Blanks around the number are accepted, so this saves as 250.
    SetDlgItemTextW(d, IDC_COUNT, u" 250 ");
    SetDlgItemTextW(d, IDC_NAME, u"Bob");
    driver.Click(GetDlgItem(d, IDC_KEEP));
    driver.Click(GetDlgItem(d, IDC_FAX));
    SendDlgItemMessageW(d, IDC_KIND, CB_SETCURSEL, 0, 0);
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);

  EXPECT_EQ(loadedCount, u"12");
  EXPECT_EQ(loadedName, u"Ann");
  EXPECT_EQ(loadedMail, BST_CHECKED);
  EXPECT_EQ(loadedKind, 2);
  EXPECT_EQ(nameLimit, 15);  // DDV_MaxChars limits the edit as the data goes in
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_TRUE(focusOnCount);
  EXPECT_EQ(selectionAfterRefusal, MAKELONG(0, 3));  // the refused text is selected
  ASSERT_EQ(driver.MessageBoxes().size(), 1u);
  // The mask keeps only the icon bits of the style, leaving out the buttons.
  EXPECT_EQ(driver.MessageBoxes()[0].style & 0xF0, MB_ICONEXCLAMATION);

  EXPECT_EQ(dlg.m_count, 250);
  EXPECT_EQ(dlg.m_name, CString(u"Bob"));
  EXPECT_EQ(dlg.m_keep, 1);
  EXPECT_EQ(dlg.m_sendBy, 0);
  EXPECT_EQ(dlg.m_kind, 0);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(DialogDataExchange, CancelLeavesTheMembersAlone) {
  ui::Driver driver;
  CSettingsDlg dlg;
  dlg.m_count = 7;
  driver.ExpectDialog(IDD_SETTINGS, [&](HWND d) {
    // Would be refused if it were read; Cancel closes the dialog without an exchange, so no
    // message box appears and the 7 stays.
    SetDlgItemTextW(d, IDC_COUNT, u"not a number");
    driver.Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.m_count, 7);
}

// One edit exchanged as each numeric type, through a modeless dialog.
class CValueDlg : public CDialog {
 public:
  enum class Kind { Int, UInt, Byte, Short, Double, Text15 } kind = Kind::Int;
  int i = 0;
  UINT u = 0;
  BYTE b = 0;
  short s = 0;
  double d = 0;
  CString text;

 protected:
  // The same edit serves every kind, so one dialog template is enough for all types. Only the
  // double and the text have a second rule that can refuse a value already parsed.
  void DoDataExchange(CDataExchange* pDX) override {
    switch (kind) {
      case Kind::Int: DDX_Text(pDX, IDC_VALUE, i); break;
      case Kind::UInt: DDX_Text(pDX, IDC_VALUE, u); break;
      case Kind::Byte: DDX_Text(pDX, IDC_VALUE, b); break;
      case Kind::Short: DDX_Text(pDX, IDC_VALUE, s); break;
      case Kind::Double:
        DDX_Text(pDX, IDC_VALUE, d);
        DDV_MinMaxDouble(pDX, d, -1.5, 100.0);
        break;
      case Kind::Text15:
        DDX_Text(pDX, IDC_VALUE, text);
        DDV_MaxChars(pDX, text, 5);
        break;
    }
  }
};

struct ValueCase {
  CValueDlg::Kind kind;
  const char16_t* typed;
  const char16_t* prompt;  // null: accepted
  // A double holds each integer in the table exactly, even 4294967295. For texts it is 0, the
  // lambda's sign for a match.
  double value;
};

TEST(DialogDataExchange, ParsesNumbersAndNamesTheRuleARefusalBroke) {
  using K = CValueDlg::Kind;
  // Values at and just past the limits: 2147483648 is one above the largest int and is refused
  // rather than wrapped. 256 gets the byte range in its prompt, while 40000 gets the plain integer
  // one. 100.5 is a valid number, so it is the range check that refuses it.
  const ValueCase cases[] = {
      {K::Int, u"-42", nullptr, -42},
      {K::Int, u"+7 ", nullptr, 7},
      {K::Int, u"", u"Please enter an integer.", 0},
      {K::Int, u"12x", u"Please enter an integer.", 0},
      {K::Int, u"1.5", u"Please enter an integer.", 0},
      {K::Int, u"2147483648", u"Please enter an integer.", 0},
      {K::UInt, u"4294967295", nullptr, 4294967295.0},
      {K::UInt, u"-1", u"Please enter a positive integer.", 0},
      {K::Byte, u"255", nullptr, 255},
      {K::Byte, u"256", u"Please enter an integer between 0 and 255.", 0},
      {K::Short, u"-32768", nullptr, -32768},
      {K::Short, u"40000", u"Please enter an integer.", 0},
      {K::Double, u"2.5e1", nullptr, 25},
      {K::Double, u"-1.5", nullptr, -1.5},
      {K::Double, u"abc", u"Please enter a number.", 0},
      {K::Double, u"1e400", u"Please enter a number.", 0},
      {K::Double, u"nan", u"Please enter a number.", 0},
      {K::Double, u"100.5", u"Please enter a number between -1.5 and 100.", 0},
      {K::Text15, u"abcde", nullptr, 0},
      {K::Text15, u"abcdef", u"Please enter no more than 5 characters.", 0},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
    // A new driver for each case, so the message box count covers this case alone.
    ui::Driver driver;
    CValueDlg dlg;
    // Set before Create, whose initial exchange already goes through the switch.
    dlg.kind = c.kind;
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    ASSERT_TRUE(dlg.Create(IDD_TOOLS, &host));
    dlg.SetDlgItemText(IDC_VALUE, c.typed);
    if (c.prompt) driver.ExpectMessageBox(IDOK, c.prompt);
    const BOOL saved = dlg.UpdateData(TRUE);
    EXPECT_EQ(saved, c.prompt == nullptr);
    EXPECT_EQ(driver.MessageBoxes().size(), c.prompt ? 1u : 0u);
    // Brings whichever member was saved to a double for one comparison; a text gives 0 when it
    // equals what was typed and -1 otherwise.
    auto saved_value = [&]() -> double {
      switch (c.kind) {
        case K::Int: return dlg.i;
        case K::UInt: return dlg.u;
        case K::Byte: return dlg.b;
        case K::Short: return dlg.s;
        case K::Double: return dlg.d;
        case K::Text15: return dlg.text == CString(c.typed) ? 0 : -1;
      }
      return -1;
    };
    if (!c.prompt) {
      EXPECT_EQ(saved_value(), c.value);
      // What was saved shows again as text that saves to the same value.
      dlg.UpdateData(FALSE);
      EXPECT_TRUE(dlg.UpdateData(TRUE));
      EXPECT_EQ(saved_value(), c.value);
    }
    // The dialog belongs to the host and goes with it.
    host.DestroyWindow();
  }
}

}  // namespace

namespace {

// Enter in the name field moves on instead of ending the dialog: the modal loop hands its
// messages to PreTranslateMessage first.
class CEnterMovesOnDlg : public CSettingsDlg {
 public:
  int eaten = 0;
  // Returning TRUE marks the message as handled, so Enter never reaches the default button. The
  // window test limits this to the name field; everything else takes the usual path.
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && pMsg->hwnd == ::GetDlgItem(m_hWnd, IDC_NAME)) {
      ++eaten;
      NextDlgCtrl();
      return TRUE;
    }
    return CSettingsDlg::PreTranslateMessage(pMsg);
  }
};

TEST(DialogPreTranslate, ModalLoopOffersKeysToTheDialogFirst) {
  ui::Driver driver;
  CEnterMovesOnDlg dlg;
  bool openAfterEnter = false, movedOn = false;
  driver.ExpectDialog(IDD_SETTINGS, [&](HWND d) {
    // The key goes to the focused window, and the override only reacts to the name field.
    SetFocus(GetDlgItem(d, IDC_NAME));
    driver.Press(VK_RETURN);
    openAfterEnter = IsWindow(d) && IsWindowVisible(d);
    movedOn = GetFocus() == GetDlgItem(d, IDC_KEEP);
    driver.Click(GetDlgItem(d, IDCANCEL));
  });
  // Had Enter reached the dialog, the result would be IDOK.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.eaten, 1);
  EXPECT_TRUE(openAfterEnter);
  EXPECT_TRUE(movedOn);
}

}  // namespace

namespace {

// An edit that takes digits only: a dialog's control taken over with DDX_Control, whose own map
// sees the characters first and passes the accepted ones on to the edit's procedure.
class CDigitsEdit : public CEdit {
 public:
  int refused = 0;

 protected:
  // A refused character is counted and not passed on, so the edit never sees it. That covers
  // control characters too, such as backspace with code 8.
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (nChar < '0' || nChar > '9') {
      ++refused;
      return;
    }
    CEdit::OnChar(nChar, nRepCnt, nFlags);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDigitsEdit, CEdit)
  ON_WM_CHAR()
END_MESSAGE_MAP()

class CDigitsDlg : public CSettingsDlg {
 public:
  CDigitsEdit m_countEdit;

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    // Attaches the object before the base class exchanges the same control, so the edit is already
    // subclassed when its text is loaded.
    DDX_Control(pDX, IDC_COUNT, m_countEdit);
    CSettingsDlg::DoDataExchange(pDX);
  }
};

TEST(DialogControls, SubclassedControlFiltersInputAndLetsGoWithTheDialog) {
  ui::Driver driver;
  CDigitsDlg dlg;
  std::u16string typed;
  bool sameObject = false;
  driver.ExpectDialog(IDD_SETTINGS, [&](HWND d) {
    HWND count = GetDlgItem(d, IDC_COUNT);
    sameObject = CWnd::FromHandlePermanent(count) == &dlg.m_countEdit;
    SetFocus(count);
    // Selects the loaded "0", so the first digit typed replaces it.
    SendMessageW(count, EM_SETSEL, 0, -1);
    // The a and the minus are refused, which leaves "123" and a count of 2.
    driver.Type(u"1a2-3");
    typed = ui::Driver::Text(count);
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(sameObject);
  EXPECT_EQ(typed, u"123");
  EXPECT_EQ(dlg.m_countEdit.refused, 2);
  EXPECT_EQ(dlg.m_count, 123);
  // The member outlives the window, so its handle has to be cleared when the dialog goes.
  EXPECT_EQ(dlg.m_countEdit.m_hWnd, nullptr);
}

}  // namespace
