/*
 * Checks how dialogs are built from templates, take keyboard input, run modally and fail to be
 * created, largely on the "Send options" form. MakeForm creates the form with FormProc, shows and
 * activates it and pumps; a test then injects keys or sends messages and compares the focus, the
 * button styles and HeardLog. The form and its recording parent write to the same log, so tests
 * clear it before the step they measure. Init parameter 1 makes FormProc end the dialog on OK,
 * Cancel or Details; with other values it records and stays open. TemplateWriter supplies
 * templates built in memory.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/dialog_ids.h"
#include "dialog_fixture.h"
#include "dialog_template.h"
#include "win32/resources.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using dlgtest::Heard;
using dlgtest::HeardLog;

// The form's procedure: the radio group starts at "Mail"; commands are recorded; with
// DWLP_USER set, OK and Cancel end the dialog and Details opens the confirmation nested.
INT_PTR CALLBACK FormProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  static constexpr UINT kProbe = WM_APP + 1;
  switch (m) {
    case WM_INITDIALOG:
      // The id field takes the control proposed for the focus (wParam) and the code field the init
      // parameter, so one log entry shows both.
      HeardLog().push_back({m, GetDlgCtrlID(reinterpret_cast<HWND>(w)), static_cast<UINT>(l)});
      // DWLP_USER is the switch between the two modes and has to be set before the first command
      // arrives. A parameter of 42 leaves it 0, so such a form records commands and stays open.
      SetWindowLongPtrW(h, DWLP_USER, l == 1 ? 1 : 0);
      CheckRadioButton(h, IDC_FAX, IDC_VOICE, IDC_MAIL);
      // TRUE lets the dialog manager put the focus on the control it proposed; FALSE would mean
      // the procedure had set the focus itself.
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(w);
      // Recorded before the mode is tested, so commands show up in the log whether or not they end
      // the dialog.
      HeardLog().push_back({m, id, HIWORD(w)});
      if (!GetWindowLongPtrW(h, DWLP_USER)) return TRUE;
      if (id == IDOK || id == IDCANCEL) EndDialog(h, id);
      if (id == IDC_DETAILS) {
        // The nested modal call does not return until the confirmation has ended, so the form's
        // WM_COMMAND handler is still on the stack while the inner loop runs. The form is passed
        // as owner and is therefore disabled meanwhile.
        const INT_PTR inner = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_CONFIRM), h,
                                              [](HWND c, UINT cm, WPARAM cw, LPARAM) -> INT_PTR {
                                                if (cm != WM_COMMAND) return cm == WM_INITDIALOG;
                                                // Whichever command comes first ends the
                                                // confirmation: OK gives 7, another id gives 3.
                                                EndDialog(c, LOWORD(cw) == IDOK ? 7 : 3);
                                                return TRUE;
                                              },
                                              0);
        // The offset of 100 keeps the nested result apart from a plain IDOK or IDCANCEL: an inner
        // 7 makes the form return 107, an inner 3 makes it 103.
        EndDialog(h, 100 + inner);
      }
      return TRUE;
    }
    case kProbe:
      // A dialog procedure's return value says just whether it handled the message, so the answer
      // for the sender has to go through DWLP_MSGRESULT, followed by TRUE.
      SetWindowLongPtrW(h, DWLP_MSGRESULT, 1234);
      return TRUE;
    default:
      return FALSE;
  }
}

class DialogManager : public dlgtest::DialogFixture {
 protected:
  // Returns a form that is visible, active and has an empty queue, so a test starts with the first
  // focus already settled. Keep registers it for destruction in TearDown. The default parameter 0
  // selects FormProc's recording mode, which survives OK and Cancel.
  HWND MakeForm(HWND parent, LPARAM param = 0) {
    HWND d = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), parent, FormProc, param);
    EXPECT_NE(d, nullptr);
    Keep(d);
    ShowWindow(d, SW_SHOW);
    SetActiveWindow(d);  // what showing a window does to it on the desktop
    Pump(d);
    return d;
  }
  // Gives 0 when no window has the focus, which differs from the ids of the form's controls.
  static int FocusId() { return GetFocus() ? GetDlgCtrlID(GetFocus()) : 0; }
};

TEST_F(DialogManager, BuiltFromTheCompiledTemplate) {
  HWND parent = MakeParent();
  HWND d = MakeForm(parent, 42);
  ASSERT_NE(d, nullptr);
  // WM_INITDIALOG came with the first tab stop and the init parameter.
  ASSERT_FALSE(HeardLog().empty());
  // The log was emptied in SetUp, before the form existed, so its first entry belongs to the
  // creation of this dialog.
  EXPECT_EQ(HeardLog().front(), (Heard{WM_INITDIALOG, IDC_NAME, 42}));
  WCHAR text[64];
  GetWindowTextW(d, text, 64);
  EXPECT_EQ(std::u16string(text), u"Send options");
  EXPECT_EQ(GetWindow(d, GW_OWNER), parent);
  // One expected control; dlu holds left, top, right and bottom in dialog units, relative to the
  // dialog's client area.
  struct Expect {
    int id;
    const char16_t* cls;
    DWORD typeBits;
    RECT dlu;
  };
  const Expect controls[] = {
      {IDC_NAME_LABEL, u"Static", SS_LEFT, {7, 9, 47, 17}},
      {IDC_NAME, u"StandInEdit", 0, {50, 7, 190, 21}},
      {IDC_REMEMBER, u"Button", BS_AUTOCHECKBOX, {7, 45, 87, 55}},
      {IDC_SENDBY, u"Button", BS_GROUPBOX, {7, 60, 127, 112}},
      {IDC_MAIL, u"Button", BS_AUTORADIOBUTTON, {14, 84, 64, 94}},
      {IDC_NOTE, u"Static", SS_LEFT, {140, 80, 190, 88}},
      {IDOK, u"Button", BS_DEFPUSHBUTTON, {86, 120, 136, 134}},
  };
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(d, WM_GETFONT, 0, 0));
  EXPECT_NE(font, nullptr);
  for (const Expect& e : controls) {
    SCOPED_TRACE(e.id);
    HWND c = GetDlgItem(d, e.id);
    ASSERT_NE(c, nullptr);
    GetClassNameW(c, text, 64);
    EXPECT_EQ(std::u16string(text), e.cls);
    if (e.typeBits) {
      EXPECT_EQ(GetWindowLongW(c, GWL_STYLE) & 0xF, static_cast<LONG>(e.typeBits));
    }
    // Position and size convert on their own (as the template holds them).
    RECT want{e.dlu.left, e.dlu.top, e.dlu.right - e.dlu.left, e.dlu.bottom - e.dlu.top};
    // The rectangle holds x, y, width and height here, not two corners. The name label's {7, 9,
    // 47, 17} becomes {7, 9, 40, 8}; MapDialogRect scales left and right by the horizontal unit
    // and top and bottom by the vertical one, so the width and height come out in pixels.
    MapDialogRect(d, &want);
    RECT got;
    GetWindowRect(c, &got);
    // Two points starting at got are its two corners, moved from screen to client coordinates of
    // the dialog to match the template's origin.
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right - got.left, want.right);
    EXPECT_EQ(got.bottom - got.top, want.bottom);
    if (e.id != IDC_NAME) {
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)), font);
    }
  }
  // Dialog units: the average width of the alphabet of the dialog font over 4, its height over 8.
  SIZE alphabet{};
  TEXTMETRICW tm{};
  {
    const win32::ScopedGetDC dc(nullptr);
    // The font must be in the DC before measuring, because text extents and metrics are those of
    // the currently selected font.
    const win32::ScopedSelectObject with_font(dc.get(), font);
    GetTextExtentPoint32W(dc.get(), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    GetTextMetricsW(dc.get(), &tm);
  }
  // Four horizontal and eight vertical dialog units make one base unit, so the mapped rectangle
  // shows the average character width and the height directly.
  RECT unit{0, 0, 4, 8};
  MapDialogRect(d, &unit);
  // This is the width of 52 letters divided by 52 and rounded to nearest in integer steps. An
  // extent of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7, where the exact average is 6.5.
  EXPECT_EQ(unit.right, (alphabet.cx / 26 + 1) / 2);
  EXPECT_EQ(unit.bottom, tm.tmHeight);
  RECT client, size{0, 0, 200, 140};
  GetClientRect(d, &client);
  MapDialogRect(d, &size);
  // The template's size describes the client area, not the outer window, so caption and borders
  // come on top of the 200 by 140 units.
  EXPECT_TRUE(EqualRect(&client, &size));
  EXPECT_EQ(SendMessageW(d, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  // The old DIALOG layout reads too.
  HWND old2 = Keep(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_OLDSTYLE), parent, nullptr, 0));
  ASSERT_NE(old2, nullptr);
  EXPECT_EQ(GetWindowLongW(GetDlgItem(old2, IDC_NOTE), GWL_STYLE) & SS_TYPEMASK, static_cast<LONG>(SS_RIGHT));
  EXPECT_NE(GetDlgItem(old2, IDOK), nullptr);
}

// One keyboard session over the form (modeless, pumped through IsDialogMessage): each step's
// input, the control that has the focus afterwards and what the dialog procedure heard.
TEST_F(DialogManager, KeyboardInterface) {
  HWND parent = MakeParent();
  HWND d = MakeForm(parent);
  ASSERT_NE(d, nullptr);
  // Drops the WM_INITDIALOG entry, so that the steps start from an empty log.
  HeardLog().clear();
  // Both helpers return a deferred action instead of pressing the key at once, because the step
  // table is built before the first step runs.
  auto key = [d](int vk) { return [d, vk] { Key(vk, d); }; };
  auto chord = [d](int mod, int vk) { return [d, mod, vk] { Chord(mod, vk, d); }; };
  const WORD clicked = BN_CLICKED;
  // One step of the session, with the state expected right after its input has been pumped.
  struct Step {
    const char* what;
    std::function<void()> act;
    int focus;
    std::vector<Heard> heard;
    int checkedRadio;  // the checked one of Fax/Mail/Voice, 0: not checked here
  };
  // The rows form a single session and depend on their order: each starts from the focus and check
  // marks the previous one left. The dialog moves the focus into the name three times in all, at
  // creation, when Tab wraps and on Alt+N; the select-all count checked after the loop relies on
  // exactly these.
  const std::vector<Step> steps = {
      {"start", [] {}, IDC_NAME, {}, IDC_MAIL},
      {"Tab", key(VK_TAB), IDC_COUNT, {}, 0},
      {"Tab", key(VK_TAB), IDC_REMEMBER, {}, 0},
      {"Tab enters the radio group at its checked button", key(VK_TAB), IDC_MAIL, {}, IDC_MAIL},
      {"Tab leaves the group", key(VK_TAB), IDC_DETAILS, {}, 0},
      {"Tab skips the static", key(VK_TAB), IDOK, {}, 0},
      {"Tab", key(VK_TAB), IDCANCEL, {}, 0},
      {"Tab wraps", key(VK_TAB), IDC_NAME, {}, 0},
      {"Shift+Tab", chord(VK_SHIFT, VK_TAB), IDCANCEL, {}, 0},
      {"Alt+M clicks the radio", chord(VK_MENU, 'M'), IDC_MAIL, {{WM_COMMAND, IDC_MAIL, clicked}}, IDC_MAIL},
      {"Down checks the next radio", key(VK_DOWN), IDC_VOICE, {{WM_COMMAND, IDC_VOICE, clicked}}, IDC_VOICE},
      {"Down wraps in the group", key(VK_DOWN), IDC_FAX, {{WM_COMMAND, IDC_FAX, clicked}}, IDC_FAX},
      {"Up", key(VK_UP), IDC_VOICE, {{WM_COMMAND, IDC_VOICE, clicked}}, IDC_VOICE},
      {"Alt+N: a label focuses the next control", chord(VK_MENU, 'N'), IDC_NAME, {}, 0},
      {"an edit takes letters, mnemonics or not", key('R'), IDC_NAME, {}, 0},
      {"Alt+R clicks the check box", chord(VK_MENU, 'R'), IDC_REMEMBER, {{WM_COMMAND, IDC_REMEMBER, clicked}}, 0},
      {"a plain letter is a mnemonic on a button", key('F'), IDC_FAX, {{WM_COMMAND, IDC_FAX, clicked}}, IDC_FAX},
      {"Alt+S: a group box focuses its checked radio", chord(VK_MENU, 'S'), IDC_FAX, {}, IDC_FAX},
      {"Alt+B: no mnemonic in an SS_NOPREFIX text", chord(VK_MENU, 'B'), IDC_FAX, {}, 0},
      {"Enter presses the default button", key(VK_RETURN), IDC_FAX, {{WM_COMMAND, IDOK, clicked}}, 0},
      {"Alt+D clicks the push button", chord(VK_MENU, 'D'), IDC_DETAILS, {{WM_COMMAND, IDC_DETAILS, clicked}}, 0},
      {"Enter presses the focused push button", key(VK_RETURN), IDC_DETAILS, {{WM_COMMAND, IDC_DETAILS, clicked}}, 0},
      {"Esc", key(VK_ESCAPE), IDC_DETAILS, {{WM_COMMAND, IDCANCEL, clicked}}, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    HeardLog().clear();
    s.act();
    EXPECT_EQ(FocusId(), s.focus);
    EXPECT_EQ(HeardLog(), s.heard);
    // Rows with 0 leave the radio group untested. For the others all three buttons are compared,
    // so a second one left checked would show as well.
    if (s.checkedRadio) {
      for (int id : {IDC_FAX, IDC_MAIL, IDC_VOICE}) {
        EXPECT_EQ(IsDlgButtonChecked(d, id), id == s.checkedRadio ? BST_CHECKED : BST_UNCHECKED) << id;
      }
    }
  }
  WCHAR text[32];
  GetDlgItemTextW(d, IDC_NAME, text, 32);
  // The key R was pressed once without Shift while the name had the focus, which gives a small r.
  // The Alt chords and the letter typed on the check box left no text here.
  EXPECT_EQ(std::u16string(text), u"r");
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_REMEMBER), BST_CHECKED);
  // The dialog selected the edits' text whenever it moved the focus into them.
  EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(d, IDC_NAME), GWLP_USERDATA), 3);
  // The focused push button shows as the default one; OK got its look back when it left.
  EXPECT_EQ(GetWindowLongW(GetDlgItem(d, IDC_DETAILS), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
  // Enter no longer falls to OK while Details has the focus, and its style shows that.
  EXPECT_EQ(GetWindowLongW(GetDlgItem(d, IDOK), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
  // OK is the tab stop after Details, so this moves the focus onto it and the default look goes
  // along.
  Key(VK_TAB, d);
  EXPECT_EQ(GetWindowLongW(GetDlgItem(d, IDOK), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
}

TEST_F(DialogManager, DefaultProcedureMessages) {
  HWND d = MakeForm(MakeParent());
  ASSERT_NE(d, nullptr);
  // A handled message answers through DWLP_MSGRESULT.
  EXPECT_EQ(SendMessageW(d, WM_APP + 1, 0, 0), 1234);
  SetWindowLongPtrW(d, DWLP_USER, 0x77);
  EXPECT_EQ(GetWindowLongPtrW(d, DWLP_USER), 0x77);
  EXPECT_EQ(reinterpret_cast<DLGPROC>(GetWindowLongPtrW(d, DWLP_DLGPROC)), &FormProc);
  // DM_SETDEFID moves the default look.
  SendMessageW(d, DM_SETDEFID, IDCANCEL, 0);
  EXPECT_EQ(SendMessageW(d, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));
  EXPECT_EQ(GetWindowLongW(GetDlgItem(d, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(GetWindowLongW(GetDlgItem(d, IDOK), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
  HeardLog().clear();
  // Back to recording mode: with 0x77 still stored, the Cancel command caused by the next Enter
  // would make FormProc call EndDialog.
  SetWindowLongPtrW(d, DWLP_USER, 0);
  // The focus is on the name, not on a push button, so Enter goes to the default id, by now
  // Cancel.
  Key(VK_RETURN, d);
  EXPECT_EQ(HeardLog(), (std::vector<Heard>{{WM_COMMAND, IDCANCEL, BN_CLICKED}}));
  // WM_NEXTDLGCTL: next, previous, and a given control.
  SetFocus(GetDlgItem(d, IDC_NAME));
  // With lParam FALSE, wParam is a direction: 0 for the next control, nonzero for the previous
  // one. With lParam TRUE it is the handle of the control to focus.
  SendMessageW(d, WM_NEXTDLGCTL, 0, FALSE);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_COUNT));
  SendMessageW(d, WM_NEXTDLGCTL, 1, FALSE);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_NAME));
  SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, IDC_DETAILS)), TRUE);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_DETAILS));
  // WM_CLOSE is a Cancel; with the Cancel button disabled it does nothing.
  HeardLog().clear();
  PostMessageW(d, WM_CLOSE, 0, 0);
  Pump(d);
  EXPECT_EQ(HeardLog(), (std::vector<Heard>{{WM_COMMAND, IDCANCEL, BN_CLICKED}}));
  EnableWindow(GetDlgItem(d, IDCANCEL), FALSE);
  HeardLog().clear();
  PostMessageW(d, WM_CLOSE, 0, 0);
  // Key pumps the whole queue, so the WM_CLOSE posted just before is handled here too, and the
  // empty log covers both ways to cancel.
  Key(VK_ESCAPE, d);
  EXPECT_TRUE(HeardLog().empty());
  EXPECT_FALSE(win32::TakeBeeps().empty());  // Esc on a disabled Cancel beeps
  EXPECT_TRUE(IsWindow(d));
}

// A control subclassed to the dialog's default procedure is no dialog: its own state (kept in
// its extra bytes) survives and is freed with it (LeakSanitizer watches).
TEST_F(DialogManager, DefDlgProcOnAControlKeepsItsState) {
  HWND parent = MakeParent();
  HWND b = CreateWindowExW(0, u"Button", u"Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 10, 80, 20, parent,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
  // The previous procedure is kept, because the button needs it back before it is asked for its
  // state and destroyed.
  const LONG_PTR own = SetWindowLongPtrW(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefDlgProcW));
  SendMessageW(b, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Renamed"));
  // A dialog would store this default id in its own data. Here the extra bytes belong to the
  // button, so treating them as dialog data would damage the check state.
  SendMessageW(b, DM_SETDEFID, 5, 0);
  SendMessageW(b, WM_PAINT, 0, 0);
  // Restored before DestroyWindow, so that the button's own procedure sees the destruction and can
  // free its state.
  SetWindowLongPtrW(b, GWLP_WNDPROC, own);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED) << "the button's state is its own";
  DestroyWindow(b);  // the button frees its state itself
  Pump(parent);
}

TEST_F(DialogManager, TabAndGroupWalks) {
  HWND d = MakeForm(MakeParent());
  ASSERT_NE(d, nullptr);
  auto item = [d](int id) { return GetDlgItem(d, id); };
  // Without a starting control the forward walk gives the first tab stop and the backward walk the
  // last.
  EXPECT_EQ(GetNextDlgTabItem(d, nullptr, FALSE), item(IDC_NAME));
  EXPECT_EQ(GetNextDlgTabItem(d, nullptr, TRUE), item(IDCANCEL));
  // The walk gives Fax although Mail is the checked button. Landing on the checked one is
  // something the Tab key adds, as the keyboard session shows.
  EXPECT_EQ(GetNextDlgTabItem(d, item(IDC_REMEMBER), FALSE), item(IDC_FAX));
  EXPECT_EQ(GetNextDlgTabItem(d, item(IDC_NAME), TRUE), item(IDCANCEL));
  // Disabled and hidden controls are passed over.
  EnableWindow(item(IDC_COUNT), FALSE);
  // The count stays disabled and the check box hidden for the rest of the test, so the group walks
  // further down run under these conditions too.
  ShowWindow(item(IDC_REMEMBER), SW_HIDE);
  EXPECT_EQ(GetNextDlgTabItem(d, item(IDC_NAME), FALSE), item(IDC_FAX));
  // A group is a ring: forward from its last radio button leads to the first, and backward from
  // the first to the last.
  EXPECT_EQ(GetNextDlgGroupItem(d, item(IDC_VOICE), FALSE), item(IDC_FAX));
  EXPECT_EQ(GetNextDlgGroupItem(d, item(IDC_FAX), TRUE), item(IDC_VOICE));
  EnableWindow(item(IDC_MAIL), FALSE);
  // With Mail disabled the step from Fax goes straight on to Voice.
  EXPECT_EQ(GetNextDlgGroupItem(d, item(IDC_FAX), FALSE), item(IDC_VOICE));
  // Labels and group boxes belong to groups too; a control alone in its group stays.
  EXPECT_EQ(GetNextDlgGroupItem(d, item(IDC_COUNT_LABEL), FALSE), item(IDC_SENDBY));
  EXPECT_EQ(GetNextDlgGroupItem(d, item(IDC_DETAILS), FALSE), item(IDC_DETAILS));
}

TEST_F(DialogManager, ItemHelpers) {
  HWND d = MakeForm(MakeParent());
  ASSERT_NE(d, nullptr);
  // One text for GetDlgItemInt; value is 0 wherever translated is FALSE, so the flag is what tells
  // a failure from a real zero.
  struct IntCase {
    const char16_t* text;
    BOOL isSigned;
    BOOL translated;
    UINT value;
  };
  // The rows sit on both sides of the limits: 4294967295 is the largest unsigned value and one
  // more fails; 2147483648 is one too many for a signed read, while -2147483648 still fits. A
  // minus sign fails an unsigned read, and digits followed by a letter fail as a whole.
  const IntCase ints[] = {
      {u"42", FALSE, TRUE, 42},           {u"  17  ", TRUE, TRUE, 17},
      {u"-5", TRUE, TRUE, static_cast<UINT>(-5)}, {u"-5", FALSE, FALSE, 0},
      {u"+8", TRUE, TRUE, 8},             {u"4294967295", FALSE, TRUE, 4294967295u},
      {u"4294967296", FALSE, FALSE, 0},   {u"2147483648", TRUE, FALSE, 0},
      {u"-2147483648", TRUE, TRUE, 0x80000000u}, {u"12a", FALSE, FALSE, 0},
      {u"", FALSE, FALSE, 0},             {u"-", TRUE, FALSE, 0},
  };
  for (const IntCase& c : ints) {
    // Narrowing character by character is enough for the trace, since the texts are plain ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    ASSERT_TRUE(SetDlgItemTextW(d, IDC_COUNT, c.text));
    // Starts as neither TRUE nor FALSE, so the comparison below also proves that the call wrote
    // the flag.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(d, IDC_COUNT, &ok, c.isSigned), c.value);
    EXPECT_EQ(ok, c.translated);
  }
  WCHAR text[32];
  SetDlgItemInt(d, IDC_COUNT, static_cast<UINT>(-12), TRUE);
  GetDlgItemTextW(d, IDC_COUNT, text, 32);
  EXPECT_EQ(std::u16string(text), u"-12");
  // The value is above the signed maximum: read as signed it would come out as -294967296, so the
  // text shows that the FALSE flag is respected.
  SetDlgItemInt(d, IDC_COUNT, 4000000000u, FALSE);
  GetDlgItemTextW(d, IDC_COUNT, text, 32);
  EXPECT_EQ(std::u16string(text), u"4000000000");
  // Narrow text in the ANSI code page, cut to the buffer.
  SetDlgItemTextA(d, IDC_NAME, "caf\xE9");
  GetDlgItemTextW(d, IDC_NAME, text, 32);
  EXPECT_EQ(std::u16string(text), u"caf\u00e9");
  // Room for three characters and the terminator, so the four-character text loses its last one
  // and the returned length is 3.
  char narrow[4];
  EXPECT_EQ(GetDlgItemTextA(d, IDC_NAME, narrow, 4), 3u);
  EXPECT_STREQ(narrow, "caf");
  // Buttons by id.
  EXPECT_TRUE(CheckDlgButton(d, IDC_REMEMBER, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_REMEMBER), BST_CHECKED);
  EXPECT_EQ(SendDlgItemMessageW(d, IDC_REMEMBER, BM_GETCHECK, 0, 0), BST_CHECKED);
  // FormProc had checked Mail at initialisation, so this also shows that choosing one button
  // clears the others in the id range.
  CheckRadioButton(d, IDC_FAX, IDC_VOICE, IDC_VOICE);
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_MAIL), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_VOICE), BST_CHECKED);
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(d, IDC_NOTE)), IDC_NOTE);
  EXPECT_EQ(GetDlgCtrlID(d), 0);  // a top-level window has no control id
  // Cleared first, so that the error read afterwards comes from the failed lookup and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_EQ(GetDlgItem(d, 4242), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
  // The pointer for the success flag may be null; a missing control then simply reads as 0.
  EXPECT_EQ(GetDlgItemInt(d, 4242, nullptr, FALSE), 0u);
}

TEST_F(DialogManager, CreationFailures) {
  HWND parent = MakeParent();
  SetLastError(0);
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(4711), parent, FormProc, 0), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  // DialogBoxParamW reports a failed creation as -1, not 0 or null, which keeps it apart from the
  // values EndDialog passes in these tests.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(4711), parent, FormProc, 0), -1);
  // A modal call disables its owner, so a failed one must not leave the owner unable to take
  // input.
  EXPECT_TRUE(IsWindowEnabled(parent));
  // Without its stand-in class the form cannot be made, and nothing of it is left.
  UnregisterClassW(u"StandInEdit", nullptr);
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), parent, FormProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  // Searched by caption, because the failed call returned no handle through which a half-built
  // form could be found.
  EXPECT_EQ(FindWindowW(nullptr, u"Send options"), nullptr);
  // The confirmation serves here because the form can no longer be created once its control class
  // is unregistered.
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_CONFIRM),
                               reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFFFFF1)), nullptr, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Every cut-short copy of a compiled template is refused; the whole one reads.
TEST_F(DialogManager, TemplateReaderRefusesTruncatedTemplates) {
  // The two resources cover both binary layouts, the extended one (the form) and the older one.
  for (WORD id : {IDD_FORM, IDD_OLDSTYLE}) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
    ASSERT_NE(res, nullptr);
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, res)));
    const DWORD size = SizeofResource(nullptr, res);
    win32::user::DialogTemplate t;
    std::string error;
    ASSERT_TRUE(win32::user::ParseDialogTemplate(bytes, size, &t, &error)) << error;
    EXPECT_EQ(t.extended, id == IDD_FORM);
    // The form's 13 items are the controls with ids 1000 to 1010 plus OK and Cancel.
    EXPECT_EQ(t.items.size(), id == IDD_FORM ? 13u : 2u);
    EXPECT_EQ(t.face, id == IDD_FORM ? u"MS Shell Dlg" : u"MS Sans Serif");
    // The lengths run from 0, an empty template, to one byte short of the whole.
    for (DWORD n = 0; n < size; ++n) {
      // Copying exactly n bytes puts a read past the cut outside the buffer, where a memory
      // checker can notice it. A pointer into the resource with a smaller size would still find
      // valid bytes there.
      const std::vector<BYTE> cut(bytes, bytes + n);
      EXPECT_FALSE(win32::user::ParseDialogTemplate(cut.data(), cut.size(), &t, &error)) << n;
    }
  }
}

// Writes DIALOG templates in memory: the header, then buttons by class ordinal.
class TemplateWriter {
 public:
  // Writes the fixed header followed by menu, window class, caption and font. The item count is
  // stored now and not adjusted later, so it must equal the number of Button calls that follow.
  TemplateWriter(DWORD style, const char16_t* caption, WORD items, short cx, short cy) {
    // DS_SETFONT announces the point size and face name at the end of the header; without the flag
    // a reader would take those bytes for the first item.
    Dword(style | DS_SETFONT);
    Dword(0);
    Word(items);
    Word(0); Word(0); Word(static_cast<WORD>(cx)); Word(static_cast<WORD>(cy));
    // The two zero words mean no menu and the default dialog class; each stands where a string or
    // an ordinal could be.
    Word(0); Word(0); Str(caption);
    Word(8); Str(u"MS Shell Dlg");
  }
  // Appends one button of 50 by 14 dialog units. Items start on a four-byte boundary, so the
  // variable-length text before them is padded first; 70 bytes, for example, grow to 72.
  TemplateWriter& Button(DWORD style, WORD id, const char16_t* text, short x, short y) {
    while (b_.size() % 4) b_.push_back(0);
    Dword(WS_CHILD | WS_VISIBLE | style);
    Dword(0);
    Word(static_cast<WORD>(x)); Word(static_cast<WORD>(y)); Word(50); Word(14);
    Word(id);
    // The marker 0xFFFF says that an ordinal follows in place of a class name, and 0x80 is the
    // predefined ordinal of the button class.
    Word(0xFFFF); Word(0x80);
    Str(text);
    // The length of the creation data, none here.
    Word(0);
    return *this;
  }
  // Points into the writer's own buffer, so it holds as long as the writer lives and no further
  // Button call makes the buffer grow.
  LPCDLGTEMPLATE get() const { return reinterpret_cast<LPCDLGTEMPLATE>(b_.data()); }

 private:
  // Low byte first, as templates are stored: 0x1234 becomes 0x34, 0x12. Dword follows the same
  // order with its two words.
  void Word(unsigned v) { b_.push_back(static_cast<BYTE>(v)); b_.push_back(static_cast<BYTE>(v >> 8)); }
  void Dword(unsigned v) { Word(v & 0xFFFF); Word(v >> 16); }
  // The terminating zero is written for an empty string too, where it stands alone.
  void Str(const char16_t* s) { for (; *s; ++s) Word(*s); Word(0); }
  std::vector<BYTE> b_;
};

TEST_F(DialogManager, IndirectTemplate) {
  TemplateWriter t(WS_POPUP | WS_CAPTION, u"Made in memory", 1, 80, 40);
  t.Button(WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, u"Fine", 4, 20);
  HWND parent = MakeParent();
  HWND d = Keep(CreateDialogIndirectParamW(nullptr, t.get(), parent, nullptr, 0));
  ASSERT_NE(d, nullptr);
  WCHAR text[32];
  GetDlgItemTextW(d, IDOK, text, 32);
  EXPECT_EQ(std::u16string(text), u"Fine");
  EXPECT_EQ(SendMessageW(d, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  // Without a dialog procedure, WM_INITDIALOG leaves the focus to the dialog manager.
  ShowWindow(d, SW_SHOW);
  // Activation is what hands the focus to the button; the test compares it without pumping.
  SetActiveWindow(d);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK));
}

// A child dialog (DS_CONTROL) inside another: Tab walks into its controls and out again.
TEST_F(DialogManager, TabWalksIntoChildDialogs) {
  // The count of 2 covers just A and C, since the inner dialog is created separately and is not an
  // item of this template.
  TemplateWriter outer(WS_POPUP | WS_CAPTION, u"Outer", 2, 200, 100);
  outer.Button(WS_TABSTOP, 1, u"A", 4, 4).Button(WS_TABSTOP, 3, u"C", 4, 80);
  TemplateWriter inner(WS_CHILD | WS_VISIBLE | DS_CONTROL | WS_CAPTION, u"Inner", 2, 120, 50);
  inner.Button(WS_TABSTOP, 11, u"B1", 4, 4).Button(WS_TABSTOP, 12, u"B2", 4, 24);
  HWND d = Keep(CreateDialogIndirectParamW(nullptr, outer.get(), MakeParent(), nullptr, 0));
  ASSERT_NE(d, nullptr);
  // Not registered with Keep: as a child window the page is destroyed together with the outer
  // dialog.
  HWND page = CreateDialogIndirectParamW(nullptr, inner.get(), d, nullptr, 0);
  ASSERT_NE(page, nullptr);
  // The writer puts 0 in the extended style, so this bit can only have been added during creation,
  // on account of DS_CONTROL. It is what lets the Tab walk descend into the page.
  EXPECT_TRUE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // WS_CAPTION consists of two bits, so the whole mask is compared; a border alone must not count
  // as a caption.
  EXPECT_FALSE((GetWindowLongW(page, GWL_STYLE) & WS_CAPTION) == WS_CAPTION);
  // Tab follows the sibling order of the windows. Placing the page right behind A gives A, page,
  // C, which the expected walk depends on.
  SetWindowPos(page, GetDlgItem(d, 1), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(d, SW_SHOW);
  SetActiveWindow(d);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 1));
  std::vector<int> walked;
  for (int i = 0; i < 4; ++i) {
    Key(VK_TAB, d);
    walked.push_back(GetDlgCtrlID(GetFocus()));
  }
  // Starting from A, the walk passes B1 and B2 in the page, leaves it for C and wraps to A.
  EXPECT_EQ(walked, (std::vector<int>{11, 12, 3, 1}));
  Chord(VK_SHIFT, VK_TAB, d);
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), 3);
}

// Modal runs acted on by the modal hook: each input ends the loop with its EndDialog value.
TEST_F(DialogManager, ModalLoopReturnsTheEndDialogValue) {
  HWND owner = MakeParent();
  // One way to end the form; act gets the running dialog's handle and result is what
  // DialogBoxParamW must return.
  struct Case {
    const char* what;
    std::function<void(HWND)> act;
    INT_PTR result;
  };
  const Case cases[] = {
      {"Enter", [](HWND) { win32::InjectKey(VK_RETURN, true); win32::InjectKey(VK_RETURN, false); }, IDOK},
      {"Esc", [](HWND) { win32::InjectKey(VK_ESCAPE, true); win32::InjectKey(VK_ESCAPE, false); }, IDCANCEL},
      {"WM_CLOSE", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, IDCANCEL},
      {"a click on Cancel", [](HWND d) {
         const POINT p = CentreOf(GetDlgItem(d, IDCANCEL));
         win32::InjectMouseButton(0, true, p);
         win32::InjectMouseButton(0, false, p);
       }, IDCANCEL},
      {"Details opens the confirmation; its Enter gives 7", [](HWND) {
         // Alt stays down while D is pressed, which makes it the mnemonic of Details. FormProc
         // then opens the confirmation, and its 7 comes back as 100 + 7.
         win32::InjectKey(VK_MENU, true); win32::InjectKey('D', true);
         win32::InjectKey('D', false); win32::InjectKey(VK_MENU, false);
       }, 107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WORD> seen;
    // The hook leaves input in the queue and returns, and the modal loop then acts on it. It runs
    // for the nested confirmation as well, so the template id decides what to do. It refers to
    // locals of this iteration; the next iteration replaces it and TearDown clears the last one.
    win32::SetModalDialogHook([&](const win32::ModalDialogInfo& info) {
      seen.push_back(info.templateId);
      EXPECT_FALSE(IsWindowEnabled(owner));
      EXPECT_TRUE(IsWindowVisible(info.dialog));
      if (info.templateId == IDD_CONFIRM) {
        EXPECT_FALSE(IsWindowEnabled(GetWindow(info.dialog, GW_OWNER)));  // the form waits
        // Enter presses the confirmation's default button, which its procedure turns into 7.
        win32::InjectKey(VK_RETURN, true);
        win32::InjectKey(VK_RETURN, false);
        return;
      }
      c.act(info.dialog);
    });
    // The parameter 1 switches FormProc to its ending mode; with 0 the commands would be recorded
    // and the loop would go on waiting.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), owner, FormProc, 1), c.result);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(FindWindowW(nullptr, u"Send options"), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"Confirm"), nullptr);
    EXPECT_EQ(seen.front(), IDD_FORM);
    // Two dialogs are seen only in the Details case, the form first and then the confirmation it
    // opened.
    EXPECT_EQ(seen.size(), c.result == 107 ? 2u : 1u);
  }
}

TEST_F(DialogManager, OwnerHearsEnterIdle) {
  HWND owner = MakeParent();
  // RecordingParentProc reads this value on WM_ENTERIDLE and passes it to EndDialog, so it doubles
  // as the expected result. It must not be 0, which would leave the dialog running.
  SetWindowLongPtrW(owner, GWLP_USERDATA, 55);  // the owner ends the dialog when it is idle
  HWND shown = nullptr;
  // Just notes the handle. With no input and no dialog procedure, the owner's answer to
  // WM_ENTERIDLE is what ends the loop.
  win32::SetModalDialogHook([&](const win32::ModalDialogInfo& info) { shown = info.dialog; });
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_CONFIRM), owner, nullptr, 0), 55);
  ASSERT_FALSE(HeardLog().empty());
  EXPECT_EQ(HeardLog().back(), (Heard{WM_ENTERIDLE, 0, static_cast<UINT>(MSGF_DIALOGBOX)}));
  EXPECT_FALSE(IsWindow(shown));
  // Activation has to return to the owner, not stay lost with the destroyed dialog.
  EXPECT_EQ(GetActiveWindow(), owner);
}

// A dialog ended while it initialises returns at once, unseen by the modal hook.
TEST_F(DialogManager, EndedDuringInitialisation) {
  HWND owner = MakeParent();
  int hooked = 0;
  win32::SetModalDialogHook([&hooked](const win32::ModalDialogInfo&) { ++hooked; });
  const INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_CONFIRM), owner,
                                    [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
                                      // The value passed here must be kept until DialogBoxParamW
                                      // returns, although its message loop has not started yet.
                                      if (m == WM_INITDIALOG) EndDialog(h, 9);
                                      return FALSE;
                                    },
                                    0);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(hooked, 0);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(FindWindowW(nullptr, u"Confirm"), nullptr);
}

// Each control's text is painted inside its own rectangle.
TEST_F(DialogManager, PaintsControlText) {
  HWND d = MakeForm(MakeParent());
  ASSERT_NE(d, nullptr);
  SetDlgItemTextW(d, IDC_NAME, u"Wally");
  win32::PumpUntilIdle();
  auto item = [d](int id) { return GetDlgItem(d, id); };
  for (int id : {IDC_NAME_LABEL, IDC_COUNT_LABEL, IDC_NOTE, IDC_NAME})
    EXPECT_GT(dlgtest::DarkPixelsIn(item(id), dlgtest::InnerRect(item(id), 0)), 0) << id;
  // Push buttons: inside the 3-D frame and the focus rectangle.
  for (int id : {IDOK, IDCANCEL, IDC_DETAILS})
    EXPECT_GT(dlgtest::DarkPixelsIn(item(id), dlgtest::InnerRect(item(id), 4)), 0) << id;
  // Check boxes and radios: right of the box.
  for (int id : {IDC_REMEMBER, IDC_FAX, IDC_MAIL, IDC_VOICE}) {
    RECT r = dlgtest::InnerRect(item(id), 0);
    // Skips the box or circle with its mark, whose dark pixels would count as text even if the
    // label were missing.
    r.left += 18;
    EXPECT_GT(dlgtest::DarkPixelsIn(item(id), r), 0) << id;
  }
  // The group box caption on its top line.
  RECT caption = dlgtest::InnerRect(item(IDC_SENDBY), 0);
  caption.left += 8;
  // A strip 12 pixels high takes in the caption but not the radio labels further down, which lie
  // inside the group box's rectangle and would be counted too.
  caption.bottom = caption.top + 12;
  EXPECT_GT(dlgtest::DarkPixelsIn(item(IDC_SENDBY), caption), 0);
  // An empty edit shows no text; the dialog's background is the button face.
  SetDlgItemTextW(d, IDC_COUNT, u"");
  // Needed so that the old content is painted over before the pixels are counted.
  win32::PumpUntilIdle();
  EXPECT_EQ(dlgtest::DarkPixelsIn(item(IDC_COUNT), dlgtest::InnerRect(item(IDC_COUNT), 0)), 0);
  // The point (2, 2) lies in the margin above and left of the controls, so it shows the dialog's
  // own background.
  EXPECT_EQ(dlgtest::ShownPixelOf(d, 2, 2), GetSysColor(COLOR_BTNFACE));
}

// The documented dialog manager behaviour, one row each, on a fresh "Send options" form whose
// focus starts on the name (the first tab stop) and whose radio group checks Mail.
TEST_F(DialogManager, DocumentedBehaviour) {
  using Do = std::function<void(HWND)>;
  // One independent case. Unlike the steps of the keyboard session, a row carries nothing over to
  // the next.
  struct Row {
    const char* what;
    Do setup;  // may be empty
    Do act;
    int focus;   // the focused control's id after
    LRESULT defId;  // DM_GETDEFID after
    std::vector<Heard> heard;  // the commands the procedure heard
  };
  // The helpers capture by value, because the actions they return run long after the helper's own
  // parameters are gone.
  auto key = [](int vk) { return [=](HWND d) { Key(vk, d); }; };
  auto chord = [](int mod, int vk) { return [=](HWND d) { Chord(mod, vk, d); }; };
  auto focusOn = [](int id) { return [=](HWND d) { SetFocus(GetDlgItem(d, id)); Pump(d); }; };
  auto send = [](UINT m, WPARAM w, LPARAM l) { return [=](HWND d) { SendMessageW(d, m, w, l); Pump(d); }; };
  // Returns the handle as a WPARAM, the form in which WM_NEXTDLGCTL expects its target.
  auto item = [](HWND d, int id) { return reinterpret_cast<WPARAM>(GetDlgItem(d, id)); };
  const LRESULT okDefault = MAKELONG(IDOK, DC_HASDEFID);
  const Row rows[] = {
      {"the focus starts on the first tab stop; the DEFPUSHBUTTON is the default", {}, [](HWND) {}, IDC_NAME, okDefault,
       {}},
      {"DM_SETDEFID makes another button the default", {}, send(DM_SETDEFID, IDCANCEL, 0), IDC_NAME,
       MAKELONG(IDCANCEL, DC_HASDEFID), {}},
      {"Enter presses the default button", {}, key(VK_RETURN), IDC_NAME, okDefault, {{WM_COMMAND, IDOK, BN_CLICKED}}},
      {"Enter on a focused push button presses that one", focusOn(IDC_DETAILS), key(VK_RETURN), IDC_DETAILS, okDefault,
       {{WM_COMMAND, IDC_DETAILS, BN_CLICKED}}},
      {"Esc is a Cancel", {}, key(VK_ESCAPE), IDC_NAME, okDefault, {{WM_COMMAND, IDCANCEL, BN_CLICKED}}},
      {"Tab moves to the next tab stop", {}, key(VK_TAB), IDC_COUNT, okDefault, {}},
      {"Shift+Tab moves back, wrapping past the first", {}, chord(VK_SHIFT, VK_TAB), IDCANCEL, okDefault, {}},
      {"Tab passes over a disabled control", [](HWND d) { EnableWindow(GetDlgItem(d, IDC_COUNT), FALSE); },
       key(VK_TAB), IDC_REMEMBER, okDefault, {}},
      {"Down moves within a group, and an automatic radio button it reaches is checked", focusOn(IDC_MAIL),
       key(VK_DOWN), IDC_VOICE, okDefault, {{WM_COMMAND, IDC_VOICE, BN_CLICKED}}},
      {"Down wraps to the first button of the group", focusOn(IDC_VOICE), key(VK_DOWN), IDC_FAX, okDefault,
       {{WM_COMMAND, IDC_FAX, BN_CLICKED}}},
      {"a label's mnemonic focuses the control after it", focusOn(IDC_DETAILS), chord(VK_MENU, 'C'), IDC_COUNT,
       okDefault, {}},
      {"a push button's mnemonic presses it (choice: and the focus moves to it, as a click's would)", {},
       chord(VK_MENU, 'D'), IDC_DETAILS, okDefault,
       {{WM_COMMAND, IDC_DETAILS, BN_CLICKED}}},
      {"WM_NEXTDLGCTL 0, FALSE moves to the next control", {}, send(WM_NEXTDLGCTL, 0, FALSE), IDC_COUNT, okDefault,
       {}},
      {"WM_NEXTDLGCTL 1, FALSE moves to the previous control", {}, send(WM_NEXTDLGCTL, 1, FALSE), IDCANCEL, okDefault,
       {}},
      {"WM_NEXTDLGCTL with lParam TRUE focuses the control given", {},
       [&](HWND d) { SendMessageW(d, WM_NEXTDLGCTL, item(d, IDC_REMEMBER), TRUE); }, IDC_REMEMBER, okDefault, {}},
      {"the focus on a push button gives it the default look; DM_GETDEFID keeps the dialog's default",
       {}, [&](HWND d) { SendMessageW(d, WM_NEXTDLGCTL, item(d, IDC_DETAILS), TRUE); }, IDC_DETAILS, okDefault, {}},
  };
  HWND parent = MakeParent();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new form per row restores the first focus, the default button and the checked Mail.
    HWND d = MakeForm(parent);
    ASSERT_NE(d, nullptr);
    if (r.setup) r.setup(d);
    // Cleared after the setup, so that neither WM_INITDIALOG nor a command caused by the setup
    // counts towards the row.
    HeardLog().clear();
    r.act(d);
    EXPECT_EQ(FocusId(), r.focus);
    EXPECT_EQ(SendMessageW(d, DM_GETDEFID, 0, 0), r.defId);
    // The log can also hold other messages, such as the WM_DRAWITEM entries of the recording
    // parent, so the commands are picked out before comparing.
    std::vector<Heard> commands;
    for (const Heard& h : HeardLog())
      if (h.msg == WM_COMMAND) commands.push_back(h);
    EXPECT_EQ(commands, r.heard);
    // The rows ending on Details still expect OK from DM_GETDEFID; the look follows the focus
    // while the stored default id stays.
    if (r.focus == IDC_DETAILS) {
      EXPECT_EQ(GetWindowLongW(GetDlgItem(d, IDC_DETAILS), GWL_STYLE) & BS_TYPEMASK,
                static_cast<LONG>(BS_DEFPUSHBUTTON));
    }
    // Destroyed within the loop, so that one form exists at a time. Its handle stays in the
    // fixture's list, where TearDown tests it with IsWindow first.
    DestroyWindow(d);
    Pump(nullptr);
  }
}

}  // namespace
