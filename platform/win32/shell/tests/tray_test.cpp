// Tray icons as a program uses them: an icon with a tip, a balloon that times out on the virtual
// clock or is clicked, a right-click that opens the program's menu, and the icon added again
// when the task bar restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/gdi_image.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace tray_test {

// Plays a program that owns one tray icon while the driver's shell plays the user. The fixture
// creates the window and adds the icon; the window's procedure then records each tray notice and
// menu command in a shared record, which the tests compare with the gestures they made. The
// procedure reaches that record through a global pointer, so it is set before the window exists
// and cleared only after the window is destroyed. Balloon times run on the driver's virtual clock,
// so no test waits.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kTrayId = 7;
constexpr UINT kOpen = 100, kExit = 101;

// The two notice vectors grow together: entry i of both comes from the same message.
struct Seen {
  HICON icon = nullptr;
  std::vector<LPARAM> notices;
  std::vector<WPARAM> noticeWParams;
  std::vector<UINT> commands;
  UINT taskbarCreated = 0;
};
Seen* g_traySeen = nullptr;

// Used at start-up and again after a task bar restart. The window and id together identify the
// icon in later calls.
void AddTrayIcon(HWND h) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = h;
  nid.uID = kTrayId;
  nid.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
  nid.uCallbackMessage = kTrayMessage;
  nid.hIcon = g_traySeen->icon;
  std::u16string_view tip = u"Veldra - 3 new messages";
  // Copies no terminator; the zeroed structure supplies it.
  std::copy(tip.begin(), tip.end(), nid.szTip);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
}

LRESULT CALLBACK TrayWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kTrayMessage) {
    g_traySeen->notices.push_back(l);
    g_traySeen->noticeWParams.push_back(w);
    // Matches while the whole lParam is the notice. Under version 4 the high word holds the icon's
    // id, so this comparison would not match.
    if (l == WM_RBUTTONUP) {
      HMENU menu = CreatePopupMenu();
      AppendMenuW(menu, MF_STRING, kOpen, u"&Open");
      AppendMenuW(menu, MF_STRING, kExit, u"E&xit");
      POINT pt{};
      GetCursorPos(&pt);
      // The owner must be in the foreground before the menu opens, or the menu would not close
      // when the user clicks elsewhere.
      SetForegroundWindow(h);
      // Without TPM_RETURNCMD the choice comes back to this window as WM_COMMAND. The call returns
      // once the menu has closed, so the menu can be destroyed next.
      TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, h, nullptr);
      DestroyMenu(menu);
    }
    return 0;
  }
  if (m == WM_COMMAND) {
    g_traySeen->commands.push_back(LOWORD(w));
    return 0;
  }
  // The number is registered at run time, so it is compared as a value rather than as a constant.
  if (m == g_traySeen->taskbarCreated) {
    AddTrayIcon(h);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetScreenModel();  // the task bar along the bottom of a 1024 x 768 screen
    g_traySeen = &seen_;
    SHFILEINFOW info{};
    SHGetFileInfoW(u"x.txt", 0, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON);
    seen_.icon = info.hIcon;
    // Must precede the window's creation, as the procedure compares incoming messages with it.
    seen_.taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    WNDCLASSW wc{};
    wc.lpfnWndProc = TrayWindowProc;
    wc.lpszClassName = u"TrayTestWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"TrayTestWindow", u"Tray owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    AddTrayIcon(window_);
  }
  void TearDown() override {
    // The window goes first: its last messages still read the record.
    DestroyWindow(window_);
    DestroyIcon(seen_.icon);
    g_traySeen = nullptr;
  }
  void ShowBalloon(std::u16string_view title, std::u16string_view text, UINT timeout) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window_;
    nid.uID = kTrayId;
    // Only the balloon is marked as valid, so the tip, image and callback message stay as they
    // were added.
    nid.uFlags = NIF_INFO;
    std::copy(title.begin(), title.end(), nid.szInfoTitle);
    std::copy(text.begin(), text.end(), nid.szInfo);
    nid.uTimeout = timeout;
    nid.dwInfoFlags = NIIF_INFO;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    // Delivers the balloon's notice, so it is already recorded when this returns.
    driver_.Pump();
  }

  Seen seen_;
  // Declared before the shell, which is built from it and is destroyed ahead of it.
  ui::Driver driver_;
  ui::Shell shell_{driver_};
  HWND window_ = nullptr;
};

TEST_F(Tray, IconShowsItsTipAndRefusesDuplicatesAndStrangers) {
  const auto icon = shell_.TrayIcon(window_, kTrayId);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->tip, u"Veldra - 3 new messages");
  EXPECT_EQ(icon->callbackMessage, kTrayMessage);

  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = window_;
  nid.uID = kTrayId;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));  // already there
  // No icon has this id, so there is nothing to modify or delete.
  nid.uID = 8;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
  // The id is still the unused 8, so the refusal comes from the size and not from a duplicate.
  nid.cbSize = 40;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));

  nid.cbSize = sizeof nid;
  nid.uID = kTrayId;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_TRUE(shell_.TrayIcons().empty());
}

TEST_F(Tray, BalloonTimesOutOnTheVirtualClock) {
  ShowBalloon(u"New mail", u"You have several new messages in your mailbox.", 3000);
  auto icon = shell_.TrayIcon(window_, kTrayId);
  ASSERT_TRUE(icon && icon->hasBalloon);
  EXPECT_EQ(icon->balloon.title, u"New mail");
  EXPECT_EQ(icon->balloon.timeout, 10000u);  // held to the shortest time
  EXPECT_EQ(seen_.notices, std::vector<LPARAM>{NIN_BALLOONSHOW});

  // One millisecond short of the 10000 the balloon was given; the next step reaches it exactly.
  driver_.Advance(9999);
  EXPECT_TRUE(shell_.TrayIcon(window_, kTrayId)->hasBalloon);
  driver_.Advance(1);
  EXPECT_FALSE(shell_.TrayIcon(window_, kTrayId)->hasBalloon);
  EXPECT_EQ(seen_.notices, (std::vector<LPARAM>{NIN_BALLOONSHOW, NIN_BALLOONTIMEOUT}));

  // A clicked balloon reports the click instead; a replaced one is hidden first.
  ShowBalloon(u"a", u"first", 20000);
  ShowBalloon(u"b", u"second", 20000);
  shell_.ClickBalloon(window_, kTrayId);
  EXPECT_EQ(seen_.notices, (std::vector<LPARAM>{NIN_BALLOONSHOW, NIN_BALLOONTIMEOUT, NIN_BALLOONSHOW, NIN_BALLOONHIDE,
                                                NIN_BALLOONSHOW, NIN_BALLOONUSERCLICK}));
  // Longer than either 20000 timeout, so a timer left over from the replaced or the clicked
  // balloon would add a seventh notice.
  driver_.Advance(30000);
  EXPECT_EQ(seen_.notices.size(), 6u);

  // The driver's own gesture: the clock moved to the balloon's end.
  ShowBalloon(u"c", u"third", 15000);
  // Read once the balloon is up. Its 15000 is above the shortest time and is kept as asked.
  const unsigned long long shown = driver_.Now();
  shell_.TimeOutBalloon(window_, kTrayId);
  EXPECT_EQ(seen_.notices.back(), NIN_BALLOONTIMEOUT);
  EXPECT_EQ(driver_.Now(), shown + 15000);
}

TEST_F(Tray, RightClickOpensTheProgramsMenuAndItsChoiceArrives) {
  // Set before the click, because the menu opens and is answered inside that gesture. The item is
  // named without the ampersand of "E&xit".
  driver_.ExpectPopupMenu(u"Exit");
  shell_.RightClickTrayIcon(window_, kTrayId);
  EXPECT_EQ(seen_.notices, (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
  EXPECT_EQ(seen_.noticeWParams, (std::vector<WPARAM>{kTrayId, kTrayId}));
  EXPECT_EQ(seen_.commands, std::vector<UINT>{kExit});
  ASSERT_EQ(driver_.Popups().size(), 1u);
  EXPECT_EQ(driver_.Popups()[0].owner, window_);
}

TEST_F(Tray, VersionFourPacksTheIdWithTheNotice) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = window_;
  nid.uID = kTrayId;
  nid.uVersion = NOTIFYICON_VERSION_4;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &nid));
  shell_.ClickTrayIcon(window_, kTrayId);
  // The two notices checked are the button release and the selection that follows it. The release
  // arrives as 0x00070202: id 7 in the high word, WM_LBUTTONUP in the low.
  ASSERT_EQ(seen_.notices.size(), 3u);
  EXPECT_EQ(LOWORD(seen_.notices[1]), WM_LBUTTONUP);
  EXPECT_EQ(HIWORD(seen_.notices[1]), kTrayId);
  EXPECT_EQ(LOWORD(seen_.notices[2]), NIN_SELECT);
}

TEST_F(Tray, TaskbarRestartMakesTheWindowAddItsIconAgain) {
  shell_.RestartTaskbar();
  const auto icons = shell_.TrayIcons();
  // One icon means that the restart dropped the old one; had it stayed, the window's NIM_ADD would
  // have been refused as a duplicate.
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].hwnd, window_);
  EXPECT_EQ(icons[0].tip, u"Veldra - 3 new messages");
}

TEST_F(Tray, TaskbarPaintsTheVisibleIcons) {
  HWND taskbar = win32::TaskbarWindow();
  ASSERT_NE(taskbar, nullptr);
  POINT at{};
  ASSERT_TRUE(win32::TrayIconPosition(window_, kTrayId, &at));
  EXPECT_EQ(at.x, 1024 - 12);
  // The bar runs from 738 to 768, so 15 down is its middle.
  EXPECT_EQ(at.y, 738 + 15);
  driver_.Pump();
  const std::string png = testing_support::ScratchPath("shell_taskbar.png");
  // The picture holds the bar alone, so the script takes 738 off the screen's y: 753 becomes 15.
  ASSERT_TRUE(driver_.SavePng(taskbar, png));
  // The text document's icon at its place, the task bar's face elsewhere.
  const std::string out = testing_support::RunPython(
      "from PIL import Image\n"
      "im = Image.open('" + png + "').convert('RGB')\n"
      "print('%02x%02x%02x' % im.getpixel((" + std::to_string(at.x) + ", " + std::to_string(at.y - 738) + ")))\n"
      "print(im.getpixel((2, 2)) == im.getpixel((500, 20)), im.getpixel((2, 2)) != (248, 248, 232))\n");
  EXPECT_EQ(out, "f8f8e8\nTrue True\n");

  // A hidden icon has no place.
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = window_;
  nid.uID = kTrayId;
  nid.uFlags = NIF_STATE;
  // The mask chooses which state bits change and the state gives their new value, so the hidden
  // bit is needed in both.
  nid.dwState = nid.dwStateMask = NIS_HIDDEN;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_FALSE(win32::TrayIconPosition(window_, kTrayId, &at));
}

}  // namespace tray_test
