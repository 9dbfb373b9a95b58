// A dialog compiled from a resource script, with real edits, a check box, a radio group and
// buttons, driven by the driver as a user would drive it.
#include <gtest/gtest.h>

#include <string>

#include "data/resource.h"
#include "ui_driver/driver.h"
#include "win32/button.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/resources.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// Carries the form's answers out of the dialog procedure, since the controls are gone by the time
// DialogBoxParamW returns to the test.
struct FormResult {
  std::u16string name;
  UINT count = 0;
  bool keep = false;
  // The control id of the checked radio button, or 0 while none has been read.
  int sendBy = 0;
  // Starts at -2 to differ from the confirm results 11 and 12 and from the -1 of a failed
  // DialogBoxParamW.
  INT_PTR nested = -2;
};
FormResult g_form;

INT_PTR CALLBACK SendConfirmProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // 11 and 12 rather than IDOK and IDCANCEL (1 and 2), so the nested result cannot be mistaken
    // for the outer form's.
    EndDialog(dlg, LOWORD(wParam) == IDOK ? 11 : 12);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK SendFormProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CheckRadioButton(dlg, IDC_FORM_FAX, IDC_FORM_VOICE, IDC_FORM_FAX);
    // TRUE leaves the initial focus to the dialog manager, which the keyboard test expects on the
    // name edit.
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_FORM_MORE:
      // Blocks in a nested modal loop with this form as the disabled owner; the result is stored
      // only once the confirm dialog has ended.
      g_form.nested = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_SEND_CONFIRM), dlg, SendConfirmProc, 0);
      return TRUE;
    case IDOK: {
      char16_t text[64] = {};
      GetDlgItemTextW(dlg, IDC_FORM_NAME, text, 64);
      g_form.name = text;
      // With no success flag requested, an empty or unreadable count simply gives 0.
      g_form.count = GetDlgItemInt(dlg, IDC_FORM_COUNT, nullptr, FALSE);
      g_form.keep = IsDlgButtonChecked(dlg, IDC_FORM_KEEP) == BST_CHECKED;
      for (int id : {IDC_FORM_FAX, IDC_FORM_MAIL, IDC_FORM_VOICE})
        if (IsDlgButtonChecked(dlg, id) == BST_CHECKED) g_form.sendBy = id;
      EndDialog(dlg, 1);
      return TRUE;
    }
    case IDCANCEL:
      // Copies nothing, so g_form keeps its reset values after a cancel.
      EndDialog(dlg, 2);
      return TRUE;
  }
  return FALSE;
}

class SendForm : public testing::Test {
 protected:
  void SetUp() override {
    // The result is global and would otherwise carry answers over from the previous test.
    g_form = {};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"SendFormOwner";
    RegisterClassExW(&wc);
    owner = CreateWindowExW(0, u"SendFormOwner", u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                            nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner);
    UnregisterClassW(u"SendFormOwner", nullptr);
  }
  // Returns only when the form has ended, so the driver's scripts must be registered before this
  // is called.
  INT_PTR Run() { return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_SEND_FORM), owner, SendFormProc, 0); }
  static int FocusId() { return GetDlgCtrlID(GetFocus()); }

  HWND owner = nullptr;
};

}  // namespace

TEST_F(SendForm, KeyboardWalksTheFormAndEnterPressesTheDefaultButton) {
  ui::Driver d;
  d.ExpectDialog(IDD_SEND_FORM, [&](HWND dlg) {
    EXPECT_EQ(FocusId(), IDC_FORM_NAME);
    d.Type(u"Wally");
    d.Keys("Tab");
    EXPECT_EQ(FocusId(), IDC_FORM_COUNT);
    d.Type(u"4x2");  // the number edit refuses the letter
    d.Keys("Tab");
    EXPECT_EQ(FocusId(), IDC_FORM_KEEP);
    d.Keys("Space");
    d.Keys("Tab");
    EXPECT_EQ(FocusId(), IDC_FORM_FAX);  // the checked button of the group
    d.Keys("Down");
    EXPECT_EQ(FocusId(), IDC_FORM_MAIL);  // arrows move and check inside the group
    d.Keys("Tab");
    EXPECT_EQ(FocusId(), IDC_FORM_MORE);
    d.Keys("Shift+Tab");
    EXPECT_EQ(FocusId(), IDC_FORM_MAIL);
    d.Keys("Alt+N");  // the label's mnemonic focuses its edit
    EXPECT_EQ(FocusId(), IDC_FORM_NAME);
    d.Keys("Enter");
  });
  // 1 comes from the IDOK branch, which shows that Enter in an edit pressed the default button.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(g_form.name, u"Wally");
  EXPECT_EQ(g_form.count, 42u);
  EXPECT_TRUE(g_form.keep);
  EXPECT_EQ(g_form.sendBy, IDC_FORM_MAIL);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(SendForm, EscCancelsAndNestedDialogsReturnTheirValues) {
  ui::Driver d;
  d.ExpectDialog(IDD_SEND_FORM, [&](HWND dlg) {
    // The click returns after the nested dialog has closed, so its result can be checked on the
    // next line.
    d.Click(GetDlgItem(dlg, IDC_FORM_MORE));  // opens the nested dialog, scripted below
    EXPECT_EQ(g_form.nested, 11);
    EXPECT_TRUE(IsWindowEnabled(dlg));
    d.Keys("Alt+O");  // the button's mnemonic presses it
    EXPECT_EQ(g_form.nested, 12);
    d.Keys("Esc");
  });
  // Scripts are used in order: the click on More meets this one and yields 11, then Alt+O meets
  // the next one and yields 12.
  d.ExpectDialog(u"Confirm", [&](HWND confirm) {
    EXPECT_FALSE(IsWindowEnabled(GetWindow(confirm, GW_OWNER)));
    d.Keys("Enter");
  });
  d.ExpectDialog(IDD_SEND_CONFIRM, [&](HWND) { d.Keys("Esc"); });
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(g_form.name.empty());
}
