// The driver acting on a frame whose menu and accelerators come from a resource script, and the
// driver's scripts of modal dialogs, message boxes and popup menus.
#include "ui_driver/driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/resource.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/idle.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/modal.h"
#include "win32/msgbox.h"
#include "win32/paint.h"
#include "win32/presenter.h"
#include "win32/resources.h"
#include "win32/syscolor.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

// One recorded message, with wp reduced to a value that is the same on every run; the defaulted
// comparison lets tests compare whole sequences.
struct FrameEvent {
  UINT msg;
  WPARAM wp;
  bool operator==(const FrameEvent&) const = default;
};
std::vector<FrameEvent> g_frameEvents;
bool g_enablePurgeOnInit = false;
// Passed to TrackPopupMenu on the next context menu; TPM_RETURNCMD makes g_contextResult the
// chosen command id.
UINT g_contextFlags = 0;
UINT g_contextResult = 0;

// A frame that records its menu traffic, opens the context menu of the script on a right click
// and enables Purge from its update pass when told to.
LRESULT CALLBACK DriverFrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
    case WM_INITMENU:
      // The wParam of WM_INITMENU is a menu handle, which no test could predict, so 0 is stored. A
      // command keeps its full wParam, including the high word that marks an accelerator.
      g_frameEvents.push_back({m, m == WM_COMMAND ? w : 0});
      return 0;
    case WM_INITMENUPOPUP: {
      // The item count stands in for the popup's handle and tells the popups apart: File records
      // 7, Edit records 2.
      g_frameEvents.push_back({m, static_cast<WPARAM>(GetMenuItemCount(reinterpret_cast<HMENU>(w)))});
      // Has no effect on a popup that lacks Purge, so the flag can stay set while other popups
      // open.
      if (g_enablePurgeOnInit) EnableMenuItem(reinterpret_cast<HMENU>(w), ID_EDIT_PURGE, MF_ENABLED);
      return 0;
    }
    case WM_CONTEXTMENU: {
      HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_CONTEXT));
      // A loaded menu resource is a bar, so its first submenu is the one to track. The call blocks
      // until a choice is made, and the menu must live until then.
      g_contextResult = static_cast<UINT>(
          TrackPopupMenu(GetSubMenu(menu, 0), g_contextFlags, GET_X_LPARAM(l), GET_Y_LPARAM(l), 0, h, nullptr));
      DestroyMenu(menu);
      return 0;
    }
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

// The wParams of the recorded commands in arrival order, without the menu update messages around
// them.
std::vector<WPARAM> Commands() {
  std::vector<WPARAM> v;
  for (const FrameEvent& e : g_frameEvents)
    if (e.msg == WM_COMMAND) v.push_back(e.wp);
  return v;
}

class DriverFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    g_frameEvents.clear();
    g_enablePurgeOnInit = false;
    g_contextFlags = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DriverFrameProc;
    wc.lpszClassName = u"DriverFrame";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    ASSERT_NE(RegisterClassExW(&wc), 0);
    menu_ = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_FRAME));
    ASSERT_NE(menu_, nullptr);
    frame_ = CreateWindowExW(0, u"DriverFrame", u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 500, 300,
                             nullptr, menu_, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    // Keys go to the focus of the foreground window, so the frame has to be in front before a test
    // sends any.
    SetForegroundWindow(frame_);
    driver_.Pump();
    // Drops whatever creation and activation recorded, so each test starts from an empty list.
    g_frameEvents.clear();
  }
  void TearDown() override {
    // The Alt+F4 test has already destroyed the frame by now. A live frame takes its attached menu
    // with it, and must go before its class can be unregistered.
    if (IsWindow(frame_)) DestroyWindow(frame_);
    UnregisterClassW(u"DriverFrame", nullptr);
    win32::PumpUntilIdle();
  }
  ui::Driver driver_;
  HMENU menu_ = nullptr;
  HWND frame_ = nullptr;
};

TEST_F(DriverFrame, ScriptResourcesLoadById) {
  // The MENU script: three bar items, the File popup with its nested Send To popup.
  ASSERT_EQ(GetMenuItemCount(menu_), 3);
  EXPECT_EQ(win32::MenuItemLabel(menu_, 0), u"File");
  HMENU file = GetSubMenu(menu_, 0);
  ASSERT_EQ(GetMenuItemCount(file), 7);
  EXPECT_EQ(GetMenuItemID(file, 2), static_cast<UINT>(ID_FILE_SAVE_AS));
  EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION), MF_SEPARATOR);
  // A lookup by command also searches nested popups, so the bar's handle finds Fax inside File and
  // Send To.
  EXPECT_EQ(GetMenuState(menu_, ID_SEND_FAX, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuItemID(menu_, 2), static_cast<UINT>(ID_HELP_ABOUT));
  WCHAR text[32];
  GetMenuStringW(menu_, ID_FILE_SAVE, text, 32, MF_BYCOMMAND);
  // The raw string keeps the mnemonic mark and the shortcut text after the tab.
  EXPECT_EQ(std::u16string(text), u"&Save\tCtrl+S");

  // The MENUEX script keeps types and states.
  HMENU ex = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_FRAME_EX));
  ASSERT_NE(ex, nullptr);
  HMENU view = GetSubMenu(ex, 0);
  ASSERT_EQ(GetMenuItemCount(view), 3);
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  // Only the fields named in the mask are filled in, and cbSize must be set before the call.
  mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
  ASSERT_TRUE(GetMenuItemInfoW(view, 0, TRUE, &mi));
  EXPECT_EQ(mi.fType, MFT_RADIOCHECK);
  EXPECT_EQ(mi.fState, MFS_CHECKED);
  EXPECT_EQ(mi.wID, static_cast<UINT>(ID_VIEW_LIST));
  EXPECT_EQ(GetMenuState(view, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(view, ID_VIEW_ICONS, MF_BYCOMMAND), MFS_GRAYED);
  DestroyMenu(ex);

  // The ACCELERATORS script, entry by entry.
  HACCEL accel = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(IDR_ACCEL));
  ASSERT_NE(accel, nullptr);
  ACCEL got[8]{};
  // The buffer has room for 8, so a result of 6 proves the table holds no further entries.
  ASSERT_EQ(CopyAcceleratorTableW(accel, got, 8), 6);
  // Entries with FVIRTKEY hold virtual key codes; the last has no flags, so its '?' is matched as
  // a typed character.
  const ACCEL want[] = {
      {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},   {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE},
      {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},  {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_PURGE},
      {FVIRTKEY | FCONTROL | FSHIFT, 'S', ID_FILE_SAVE_AS}, {0, '?', ID_HELP_ABOUT},
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(got[i].fVirt, want[i].fVirt) << i;
    EXPECT_EQ(got[i].key, want[i].key) << i;
    EXPECT_EQ(got[i].cmd, want[i].cmd) << i;
  }
  DestroyAcceleratorTable(accel);

  // No menu has the id 4242; the error code is read at once, before another call can replace it.
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(4242)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(DriverFrame, PopupMenuChosenByTheDriverSendsItsCommand) {
  // Right click: the frame tracks its context menu, the driver answers.
  driver_.ExpectPopupMenu(ID_CTX_DELETE);
  driver_.RightClick(frame_);
  ASSERT_EQ(driver_.Popups().size(), 1u);
  EXPECT_EQ(driver_.Popups()[0].owner, frame_);
  EXPECT_EQ(Commands(), std::vector<WPARAM>{ID_CTX_DELETE});

  // From the keyboard: Shift+F10 and the Apps key ask for the context menu too.
  for (const char* keys : {"Shift+F10", "Apps"}) {
    g_frameEvents.clear();
    driver_.ExpectPopupMenu(ID_CTX_OPEN);
    driver_.Keys(keys);
    EXPECT_EQ(Commands(), std::vector<WPARAM>{ID_CTX_OPEN}) << keys;
  }

  // By label, and with TPM_RETURNCMD the command is returned instead of sent.
  g_frameEvents.clear();
  g_contextFlags = TPM_RETURNCMD;
  driver_.ExpectPopupMenu(u"Open");
  driver_.RightClick(frame_);
  EXPECT_EQ(g_contextResult, static_cast<UINT>(ID_CTX_OPEN));
  // With TPM_RETURNCMD the choice comes back only as the return value, so the frame must see no
  // WM_COMMAND.
  EXPECT_TRUE(Commands().empty());
}

TEST_F(DriverFrame, MenuBarCommandsByPathByIdAndByMnemonic) {
  // One way to reach a command, with the exact command and the number of popups that must be
  // announced on the way.
  struct Case {
    const char* what;
    std::function<void(ui::Driver&, HWND)> act;
    WPARAM command;
    int popupsOpened;  // WM_INITMENUPOPUP count
  };
  // A nested command opens two popups, File and then Send To, even when it is chosen by id. A
  // command on the bar opens none.
  const Case cases[] = {
      {"path with an ellipsis", [](ui::Driver& d, HWND f) { d.ChooseMenu(f, u"File/Save As\u2026"); }, ID_FILE_SAVE_AS, 1},
      {"nested path", [](ui::Driver& d, HWND f) { d.ChooseMenu(f, u"File/Send To/Mail"); }, ID_SEND_MAIL, 2},
      {"by id", [](ui::Driver& d, HWND f) { d.ChooseMenu(f, ID_SEND_MAIL); }, ID_SEND_MAIL, 2},
      {"a command on the bar", [](ui::Driver& d, HWND f) { d.ChooseMenu(f, u"Help!"); }, ID_HELP_ABOUT, 0},
      {"Alt+E then Undo", [](ui::Driver& d, HWND) {
         // Keys runs the menu loop to its end, so the choice inside the popup is scripted before
         // the key that opens it.
         d.ExpectPopupMenu(ID_EDIT_UNDO);
         d.Keys("Alt+E");
       }, ID_EDIT_UNDO, 1},
      {"F10 opens File", [](ui::Driver& d, HWND) {
         d.ExpectPopupMenu(u"New");
         d.Keys("F10");
       }, ID_FILE_NEW, 1},
  };
  for (const Case& c : cases) {
    g_frameEvents.clear();
    c.act(driver_, frame_);
    // The bare id matches because a menu choice has 0 in the high word, unlike an accelerator.
    EXPECT_EQ(Commands(), std::vector<WPARAM>{c.command}) << c.what;
    int opened = 0;
    for (const FrameEvent& e : g_frameEvents) opened += e.msg == WM_INITMENUPOPUP;
    EXPECT_EQ(opened, c.popupsOpened) << c.what;
    // Stops here when nothing was recorded, since front() on an empty vector is undefined.
    ASSERT_FALSE(g_frameEvents.empty());
    EXPECT_EQ(g_frameEvents.front().msg, static_cast<UINT>(WM_INITMENU)) << c.what;
  }
}

TEST_F(DriverFrame, AltF4FromAChildClosesTheFrame) {
  HWND child = CreateWindowExW(0, u"DriverFrame", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frame_, nullptr,
                               nullptr, nullptr);
  // With the focus in the child, the key arrives there first, yet the top-level frame is what must
  // close.
  SetFocus(child);
  driver_.Keys("Alt+F4");
  EXPECT_FALSE(IsWindow(frame_));
}

TEST_F(DriverFrame, AcceleratorKeysReachTheSameCommands) {
  HACCEL accel = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(IDR_ACCEL));
  ASSERT_NE(accel, nullptr);
  driver_.UseAccelerators(frame_, accel);
  struct Case {
    const char* keys;
    bool enablePurge;
    std::vector<FrameEvent> events;
  };
  // The high word of wParam is 1 for an accelerator, so Ctrl+S arrives as 65536 + 1002 = 66538.
  const WPARAM accelerator = 1u << 16;
  // The order of the two Shift+Del cases matters: enabling Purge changes the frame's own menu and
  // lasts, so the disabled case must run first.
  const std::vector<Case> cases = {
      // A command on the menu: the menu's update pass first, then the command (HIWORD 1).
      {"Ctrl+S", false, {{WM_INITMENU, 0}, {WM_INITMENUPOPUP, 7}, {WM_COMMAND, accelerator | ID_FILE_SAVE}}},
      {"Ctrl+Shift+S", false, {{WM_INITMENU, 0}, {WM_INITMENUPOPUP, 7}, {WM_COMMAND, accelerator | ID_FILE_SAVE_AS}}},
      // A disabled item's command is not sent, unless the update pass enables it.
      {"Shift+Del", false, {{WM_INITMENU, 0}, {WM_INITMENUPOPUP, 2}}},
      {"Shift+Del", true, {{WM_INITMENU, 0}, {WM_INITMENUPOPUP, 2}, {WM_COMMAND, accelerator | ID_EDIT_PURGE}}},
      // The character entry, a command on the bar itself (no popup to update).
      {"Shift+/", false, {{WM_INITMENU, 0}, {WM_COMMAND, accelerator | ID_HELP_ABOUT}}},
      // Not an accelerator: Ctrl+Q passes on; plain S is not Ctrl+S.
      {"Ctrl+Q", false, {}},
      {"S", false, {}},
  };
  for (const Case& c : cases) {
    g_frameEvents.clear();
    g_enablePurgeOnInit = c.enablePurge;
    driver_.Keys(c.keys);
    // Compares the whole sequence, so a missing, extra or reordered message fails as well as a
    // wrong command.
    EXPECT_EQ(g_frameEvents, c.events) << c.keys << (c.enablePurge ? " (enabled)" : "");
  }
  // Pre-translation is switched off while the accelerator handle is still valid, and only then is
  // the table destroyed.
  driver_.SetPreTranslate(nullptr);
  DestroyAcceleratorTable(accel);
}

// ---- The driver's scripts.

HWND g_plainDialog = nullptr;

// A plain window standing in for a modal dialog: records the commands it gets.
LRESULT CALLBACK PlainDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_frameEvents.push_back({m, w});
  return DefWindowProcW(h, m, w, l);
}

// Tests the driver's scripts without a real dialog: a visible popup window plays the dialog, and
// ShowModal announces it to the driver directly, with no modal loop.
class DriverScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    g_frameEvents.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainDialogProc;
    wc.lpszClassName = u"PlainDialog";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    g_plainDialog = CreateWindowExW(0, u"PlainDialog", u"Odd one", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 200,
                                    100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(g_plainDialog, nullptr);
    // The child's text is what the driver quotes as the dialog's wording in the failure message
    // for an unscripted dialog.
    CreateWindowExW(0, u"PlainDialog", u"Really delete?", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, g_plainDialog,
                    nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(g_plainDialog);
    UnregisterClassW(u"PlainDialog", nullptr);
    win32::PumpUntilIdle();
  }
  // A template id of 0 leaves only the caption to recognise the dialog by.
  static void ShowModal(WORD templateId) { win32::NotifyModalDialog({g_plainDialog, templateId, {}}); }
};

TEST_F(DriverScripts, ScriptedDialogsBoxesAndPopupsPassInOrder) {
  ui::Driver d;
  std::vector<std::string> acted;
  // Scripts are consumed in the order they are registered: the first ShowModal meets the id
  // script, the second the caption script.
  d.ExpectDialog(7001, [&](HWND h) {
    EXPECT_EQ(h, g_plainDialog);
    acted.push_back("by id");
  });
  d.ExpectDialog(u"Odd one", [&](HWND) { acted.push_back("by caption"); });
  // Answers No, but only to a box whose text contains "delete"; the next script accepts whatever
  // text comes.
  d.ExpectMessageBox(IDNO, u"delete");
  d.ExpectMessageBox(IDRETRY);
  ShowModal(7001);
  ShowModal(0);
  EXPECT_EQ(acted, (std::vector<std::string>{"by id", "by caption"}));
  EXPECT_EQ(MessageBoxW(nullptr, u"Really delete?", u"Confirm", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Disk busy", nullptr, MB_RETRYCANCEL), IDRETRY);
  ASSERT_EQ(d.MessageBoxes().size(), 2u);
  EXPECT_EQ(d.MessageBoxes()[0].caption, u"Confirm");
  EXPECT_EQ(d.MessageBoxes()[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  // A null caption is shown as "Error", the default of MessageBoxW.
  EXPECT_EQ(d.MessageBoxes()[1].caption, u"Error");

  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, 5, u"&Five");
  d.ExpectPopupMenu(5);
  // Command 0 dismisses the menu without a choice, so the second TrackPopupMenu returns 0.
  d.ExpectPopupMenu(0);
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, 0, g_plainDialog, nullptr), 5);
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, 0, g_plainDialog, nullptr), 0);
  DestroyMenu(m);
}

TEST_F(DriverScripts, UnscriptedModalThingsFailTheTestAndAreCancelled) {
  // The driver lives inside the checked statement, so failures raised by its destructor count too.
  // The macro wants exactly one non-fatal failure containing the given text.
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        ShowModal(7002);
      },
      "unscripted modal dialog \"Odd one\" (template 7002): Really delete?");
  // The cancelling command is still in the queue at this point, so it is recorded only after a
  // pump.
  win32::PumpUntilIdle();
  EXPECT_EQ(g_frameEvents, (std::vector<FrameEvent>{{WM_COMMAND, IDCANCEL}}));

  // A mismatch uses up its script: a second failure for 7003 never coming would break the macro's
  // limit of one.
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        d.ExpectDialog(7003, nullptr);
        ShowModal(7004);
      },
      "expected modal dialog template 7003 but \"Odd one\" (template 7004)");

  static int s_answer = 0;
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        s_answer = MessageBoxW(nullptr, u"Save changes?", u"Editor", MB_YESNOCANCEL);
      },
      "unscripted message box \"Editor\": Save changes?");
  // An unscripted box is answered with Cancel where it has that button; a box with only OK gets
  // OK, as the next case shows.
  EXPECT_EQ(s_answer, IDCANCEL);
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        s_answer = MessageBoxW(nullptr, u"Done", u"Editor", MB_OK);
      },
      "unscripted message box");
  EXPECT_EQ(s_answer, IDOK);
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        d.ExpectMessageBox(IDYES, u"delete");
        s_answer = MessageBoxW(nullptr, u"Save changes?", u"Editor", MB_YESNO);
      },
      "does not say \"delete\"");
  // The script asked for Yes, but its text did not match, so the box gets No, the declining button
  // of a box without Cancel.
  EXPECT_EQ(s_answer, IDNO);

  static HMENU s_menu = nullptr;
  s_menu = CreatePopupMenu();
  AppendMenuW(s_menu, MF_STRING, 5, u"&Five");
  // The grayed item is still listed in failure messages, but choosing it must fail.
  AppendMenuW(s_menu, MF_STRING | MF_GRAYED, 6, u"&Six");
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        s_answer = TrackPopupMenu(s_menu, TPM_RETURNCMD, 0, 0, 0, g_plainDialog, nullptr);
      },
      "unscripted popup menu [\"Five\" 5, \"Six\" 6] was dismissed");
  EXPECT_EQ(s_answer, 0);
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        d.ExpectPopupMenu(6);
        s_answer = TrackPopupMenu(s_menu, TPM_RETURNCMD, 0, 0, 0, g_plainDialog, nullptr);
      },
      "command 6 of popup menu [\"Five\" 5, \"Six\" 6] is disabled");
  // A disabled choice returns 0 just like a dismissal, so only the failure text tells the two
  // apart.
  EXPECT_EQ(s_answer, 0);
  DestroyMenu(s_menu);
}

// Each driver leaves scope with a script still unused, and its destructor must report that;
// otherwise a test could pass although its dialog never opened.
TEST_F(DriverScripts, ScriptsThatNeverCameFailWhenTheDriverGoes) {
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        d.ExpectDialog(u"Options", nullptr);
      },
      "expected modal dialog \"Options\" never came");
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        d.ExpectMessageBox(IDOK, u"saved");
      },
      "expected message box (answer 1) saying \"saved\" never came");
  EXPECT_NONFATAL_FAILURE(
      {
        ui::Driver d;
        d.ExpectPopupMenu(42);
      },
      "expected popup menu (command 42) never came");
}

TEST(Driver, FindsWindowsTypesAndRunsTimersOnItsClock) {
  ui::Driver d;
  // Static because the window procedure is a lambda without captures, and cleared below because
  // statics outlive one run of the test.
  static std::u16string s_typed;
  static std::vector<ULONGLONG> s_timers;
  s_typed.clear();
  s_timers.clear();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CHAR) s_typed.push_back(static_cast<char16_t>(w));
    // Records the time on the tick clock, so the test can check when a timer fired and not just
    // that it did.
    if (m == WM_TIMER) s_timers.push_back(win32::TickClockNow());
    return DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"DriverTyping";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND top = CreateWindowExW(0, u"DriverTyping", u"Top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
  // For a child window the menu parameter carries the control id, here 11.
  HWND a = CreateWindowExW(0, u"DriverTyping", u"first", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top,
                           reinterpret_cast<HMENU>(static_cast<LONG_PTR>(11)), nullptr, nullptr);
  // The parent is the first child, not the top window, so finding id 12 from the top requires a
  // search through all levels.
  HWND b = CreateWindowExW(0, u"DriverTyping", u"second", WS_CHILD | WS_VISIBLE, 60, 0, 50, 20, a,
                           reinterpret_cast<HMENU>(static_cast<LONG_PTR>(12)), nullptr, nullptr);
  EXPECT_EQ(d.TopLevelByCaption(u"Top"), top);
  EXPECT_EQ(d.TopLevelByClass(u"DriverTyping"), top);
  EXPECT_EQ(d.ChildById(top, 12), b);
  EXPECT_EQ(d.ChildByText(top, u"first"), a);
  // The index counts from 0: the first child of this class is 0, the one nested in it is 1.
  EXPECT_EQ(d.ChildByClass(top, u"DriverTyping", 1), b);
  EXPECT_EQ(d.ChildById(top, 99), nullptr);
  EXPECT_EQ(ui::Driver::Text(b), u"second");

  SetForegroundWindow(top);
  SetFocus(b);
  d.Pump();
  d.Type(u"Hi, World! 1+1=2\n");
  // The newline arrives as a carriage return, the character that the Enter key produces.
  EXPECT_EQ(s_typed, u"Hi, World! 1+1=2\r");

  SetTimer(b, 1, 100, nullptr);
  // Start is read with no advance since SetTimer. The 100 ms timer must therefore stay silent at
  // start + 50 and fire exactly at start + 100.
  const unsigned long long start = d.Now();
  d.Advance(50);
  EXPECT_TRUE(s_timers.empty());
  d.Advance(50);
  EXPECT_EQ(s_timers, std::vector<ULONGLONG>{start + 100});
  KillTimer(b, 1);

  // Destroys both children along with the top window, which has to happen before the class can be
  // unregistered.
  DestroyWindow(top);
  UnregisterClassW(u"DriverTyping", nullptr);
}

// A quit left by an earlier test's program (its main window closed) does not end the next
// driver's pumps: its timers still fire.
TEST(Driver, AQuitLeftByAnEarlierProgramDoesNotStopTheNextPump) {
  {
    ui::Driver first;
    PostQuitMessage(0);
    EXPECT_EQ(first.Pump(), 0);  // the quit stays for the loop that asked for it
  }
  static int s_fired;
  s_fired = 0;
  ui::Driver d;
  // Without a window the passed id is ignored and a new one is returned, so KillTimer needs the
  // returned id.
  const UINT_PTR id = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ++s_fired; });
  ASSERT_NE(id, 0u);
  d.Advance(100);
  EXPECT_EQ(s_fired, 1);
  KillTimer(nullptr, id);
}

// The idle updates run in a pump also while the queue reports activity: here a quit that waits
// for its loop (it stays there after the pump).
TEST(Driver, IdleUpdatesRunWhileTheQueueReportsActivity) {
  ui::Driver d;
  int passes = 0;
  // Returning false says no further idle work is wanted, so a single pump must give exactly one
  // pass.
  const UINT_PTR id = win32::AddIdleHandler([&](LONG) {
    ++passes;
    return false;
  });
  PostQuitMessage(3);
  d.Pump();
  EXPECT_EQ(passes, 1);
  MSG msg;
  // Takes the quit out of the queue, which checks that the pump left it there and keeps it from
  // reaching later tests.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  // The handler refers to the local counter, so it must be removed before the test returns.
  win32::RemoveIdleHandler(id);
}

// A picture shows every window as it paints itself: pixels drawn over a child without telling
// it are painted over again.
TEST(Driver, PicturesPaintEveryChild) {
  ui::Driver d;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != WM_PAINT) return DefWindowProcW(h, m, w, l);
    PAINTSTRUCT ps;
    // BeginPaint also validates the window; without it WM_PAINT would be generated again and
    // again.
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    // The temporary that owns the brush lives until the end of the statement, so the brush is
    // valid throughout the fill.
    FillRect(dc, &r, win32::ScopedGdiObject(CreateSolidBrush(RGB(0, 200, 0))).get());
    EndPaint(h, &ps);
    return 0;
  };
  wc.lpszClassName = u"DriverGreen";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  // WS_CLIPCHILDREN keeps the parent's painting out of the child's area, so green there can only
  // come from the child itself.
  HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 120, 80, nullptr,
                             nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"DriverGreen", u"", WS_CHILD | WS_VISIBLE, 20, 20, 40, 30, top, nullptr, nullptr,
                               nullptr);
  d.Pump();
  std::vector<std::uint32_t> pixels;
  RECT copied{};
  // The child covers 20 to 60 across and 20 to 50 down in its parent, so the pixel at 30,30 lies
  // inside it.
  ASSERT_TRUE(win32::ReadWindowPixels(top, RECT{30, 30, 31, 31}, &pixels, &copied));
  ASSERT_EQ(pixels.size(), 1u);
  // Green 200 is 0xC8 in the middle byte; the mask drops the top byte, which is not part of the
  // colour.
  ASSERT_EQ(pixels[0] & 0xFFFFFFu, 0x00C800u) << std::hex << pixels[0];
  // Stale pixels in the child, drawn without invalidating it.
  RECT over{0, 0, 40, 30};
  FillRect(win32::ScopedGetDC(child).get(), &over, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ASSERT_TRUE(win32::ReadWindowPixels(top, RECT{30, 30, 31, 31}, &pixels, &copied));
  // Confirms that the black is really there first; otherwise the check after the picture would
  // pass without any repainting.
  ASSERT_EQ(pixels[0] & 0xFFFFFFu, 0u);
  const std::string png = ::testing::TempDir() + "driver_every_child.png";
  // Taking the picture must make the child paint again, although nothing has invalidated it.
  ASSERT_TRUE(d.SavePng(top, png));
  ASSERT_TRUE(win32::ReadWindowPixels(top, RECT{30, 30, 31, 31}, &pixels, &copied));
  ASSERT_EQ(pixels.size(), 1u);
  EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x00C800u) << std::hex << pixels[0];
  DestroyWindow(top);
  UnregisterClassW(u"DriverGreen", nullptr);
}

}  // namespace
