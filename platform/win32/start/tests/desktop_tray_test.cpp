// Tray icons of a program shown on a desktop with a real tray (icewm's, on a private X server):
// each icon is embedded in the tray, shows the program's picture, and a person's clicks on it
// come back to its window as the callback messages; a change and the removal reach the tray.
// Balloons go to a real notification service (dunst on a private session bus), and how the
// person ended them comes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "testing/wait.h"
#include "win32/desktop_program.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/present.h"
#include "win32/shell_model.h"
#include "win32/shellapi.h"
#include "win32/syscolor.h"
#include "win32/window.h"
#include "x_server.h"

namespace {

using testing_support::RunCommand;
constexpr UINT kTrayMessage = WM_APP + 5;

std::vector<LPARAM>* g_heard = nullptr;
// With a menu: what a program does on the right button's release, as the update program does:
// its menu at the pointer; the command chosen there (as a notice of its own, after the release).
HMENU g_menu = nullptr;
POINT g_menuAt{};

LRESULT CALLBACK TrayOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kTrayMessage && g_heard) {
    g_heard->push_back(static_cast<LPARAM>(LOWORD(l)));
    if (g_menu && LOWORD(l) == WM_RBUTTONUP) {
      GetCursorPos(&g_menuAt);
      SetForegroundWindow(h);
      const UINT chosen = static_cast<UINT>(TrackPopupMenu(g_menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, g_menuAt.x, g_menuAt.y, 0, h, nullptr));
      g_heard->push_back(static_cast<LPARAM>(chosen));
    }
  }
  return DefWindowProcW(h, m, w, l);
}

// A 16 x 16 icon of one colour (0x00RRGGBB) whose left half is transparent (its AND mask).
HICON HalfIcon(std::uint32_t rgb) {
  std::vector<std::uint32_t> colour(16 * 16, rgb);
  std::vector<std::uint8_t> mask(2 * 16, 0);
  for (int y = 0; y < 16; ++y) mask[static_cast<std::size_t>(y) * 2] = 0xFF;  // columns 0-7: transparent
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = CreateBitmap(16, 16, 1, 32, colour.data());
  info.hbmMask = CreateBitmap(16, 16, 1, 1, mask.data());
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return icon;
}

class DesktopTray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (const char* d = std::getenv("DISPLAY")) display_ = d;
    win32::EndDesktopProgram();  // a presenter of another suite of this program, on its own display
    server_ = present_test::StartSuiteDisplay({"Xvfb", "xdotool", "xwininfo", "import", "icewm"}, 800, 600, skip_, failure_);
    if (!server_ || !failure_.empty()) return;
    unsetenv("VELDRA_DISPLAY");
    unsetenv("VELDRA_HEADLESS");
    setenv("VELDRA_DESKTOP", "0", 1);
    const std::filesystem::path config = std::filesystem::temp_directory_path() / ("veldra-tray-icewm-" + std::to_string(getpid()));
    std::filesystem::create_directories(config);
    manager_ = new present_test::WindowManager;
    if (!manager_->Start(server_->display(), config.string(), &failure_)) return;
    // The notification service, where its packages are there.
    if (!present_test::MissingProgram({"dbus-daemon", "dbus-send", "dunst", "dunstctl"}).empty()) return;
    notifications_ = new present_test::RecordedNotifications;
    notifications_->Start(server_->display(), config.string(), &failure_);
  }
  static void TearDownTestSuite() {
    win32::EndDesktopProgram();
    delete notifications_;
    notifications_ = nullptr;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    delete manager_;
    manager_ = nullptr;
    delete server_;
    server_ = nullptr;
    unsetenv("VELDRA_DESKTOP");
    if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    int argc = 1;
    std::string a0 = "prog";
    char* argv[] = {a0.data(), nullptr};
    ASSERT_TRUE(win32::StartDesktopProgram(argc, argv).shown);
    WNDCLASSW wc{};
    wc.lpfnWndProc = TrayOwnerProc;
    wc.lpszClassName = u"VeldraTrayOwner";
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, u"VeldraTrayOwner", u"Tray owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    g_heard = &heard_;
  }
  void TearDown() override {
    g_heard = nullptr;
    if (owner_) DestroyWindow(owner_);
  }

  bool Add(UINT id, HICON icon, const std::u16string& tip, UINT version = 0) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_;
    nid.uID = id;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = icon;
    tip.copy(nid.szTip, 127);
    if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
    nid.uVersion = version;
    return version == 0 || Shell_NotifyIconW(NIM_SETVERSION, &nid);
  }
  // The icon's X window once the tray has embedded it (empty when it never was).
  std::string Docked(UINT id) {
    std::uint32_t win = 0;
    testing_support::PollUntil([&] {
      bool docked = false;
      win = win32::present::TrayIconWindow(owner_, id, &docked);
      return docked;
    }, 60000);
    return win ? std::to_string(win) : std::string();
  }
  // Pumps the thread's messages until the owner heard `count` notices.
  std::vector<LPARAM> Heard(std::size_t count) {
    testing_support::PollUntil([&] {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      return heard_.size() >= count;
    }, 60000);
    return std::exchange(heard_, {});
  }
  // Where the red and blue pixels of the icon's window are: "<red> <blue>", each "none", "left",
  // "right" or "both" (halves of the window).
  static std::string Colours(const std::string& xid) {
    const std::string png = (std::filesystem::temp_directory_path() / ("veldra-tray-" + std::to_string(getpid()) + ".png")).string();
    if (RunCommand("import -window " + xid + " " + png + " 2>&1").first != 0) return "no picture";
    return testing_support::RunPython(
        "from PIL import Image\n"
        "im = Image.open('" + png + "').convert('RGB')\n"
        "w, h = im.size\n"
        "def where(c):\n"
        "    xs = {x for x in range(w) for y in range(h) if im.getpixel((x, y)) == c}\n"
        "    l, r = any(x < w // 2 for x in xs), any(x >= w // 2 for x in xs)\n"
        "    return 'both' if l and r else 'left' if l else 'right' if r else 'none'\n"
        "print(where((255, 0, 0)), where((0, 0, 255)))\n");
  }

  HWND owner_ = nullptr;
  std::vector<LPARAM> heard_;
  static inline present_test::XServer* server_ = nullptr;
  static inline present_test::WindowManager* manager_ = nullptr;
  static inline present_test::RecordedNotifications* notifications_ = nullptr;
  static inline std::string skip_, failure_, display_;
};

// The icon is a window inside the manager's tray, with the program's picture (its transparent
// half shows the tray); a new tip and picture reach it, and NIM_DELETE takes it away.
TEST_F(DesktopTray, IconIsEmbeddedChangedAndRemoved) {
  HICON red = HalfIcon(0xFF0000), blue = HalfIcon(0x0000FF);
  ASSERT_TRUE(Add(1, red, u"Veldra tray one"));
  DestroyIcon(red);  // the tray keeps its own copy
  const std::string xid = Docked(1);
  ASSERT_FALSE(xid.empty());
  // Its parents up to the root include icewm's tray window.
  const std::string chain = present_test::ParentChain(xid);
  EXPECT_NE(chain.find("\"SystemTray\""), std::string::npos) << chain;
  EXPECT_EQ(RunCommand("xdotool getwindowname " + xid).second, "Veldra tray one\n");
  std::string colours;
  EXPECT_TRUE(testing_support::PollUntil([&] { return (colours = Colours(xid)) == "right none\n"; }, 60000)) << colours;
  // The task bar with the icon in its tray, kept to be looked at.
  const std::string shot = (std::filesystem::temp_directory_path() / ("veldra-tray-screen-" + std::to_string(getpid()) + ".png")).string();
  if (RunCommand("import -window root -crop 400x40+400+560 " + shot).first == 0) std::cerr << "the tray: " << shot << "\n";

  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner_;
  nid.uID = 1;
  nid.uFlags = NIF_ICON | NIF_TIP;
  nid.hIcon = blue;
  std::u16string(u"Veldra tray changed").copy(nid.szTip, 127);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_TRUE(testing_support::PollUntil([&] { return (colours = Colours(xid)) == "none right\n"; }, 60000)) << colours;
  EXPECT_EQ(RunCommand("xdotool getwindowname " + xid).second, "Veldra tray changed\n");

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_EQ(win32::present::TrayIconWindow(owner_, 1), 0u);
  EXPECT_TRUE(testing_support::PollUntil([&] { return RunCommand("xwininfo -id " + xid + " >/dev/null 2>&1").first != 0; }, 60000));
  DestroyIcon(blue);
}

// Clicks on the icon in the tray, by xdotool, come to the owner as its callback messages.
TEST_F(DesktopTray, ClicksComeBackAsCallbackMessages) {
  // A double click's two presses are told apart by the server's times, not by how soon the
  // machine runs xdotool's second click: the limit is far above any delay.
  SetDoubleClickTime(60000);
  HICON icon = HalfIcon(0xFF0000);
  struct Case {
    const char* name;
    UINT version;
    std::string gesture;
    std::vector<LPARAM> heard;
  };
  const std::vector<Case> cases = {
      {"left click", 0, "click 1", {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"right click", 0, "click 3", {WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {"double click", 0, "click --repeat 2 1", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {"left click, version 4", NOTIFYICON_VERSION_4, "click 1", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}},
      {"right click, version 4", NOTIFYICON_VERSION_4, "click 3", {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
  };
  UINT id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;  // a fresh icon each: no click of an earlier case counts as the first of a double click
    ASSERT_TRUE(Add(id, icon, u"Veldra click", c.version));
    const std::string xid = Docked(id);
    ASSERT_FALSE(xid.empty());
    const auto done = RunCommand("xdotool mousemove --window " + xid + " 8 8 " + c.gesture + " 2>&1");
    EXPECT_EQ(done.first, 0) << done.second;
    EXPECT_EQ(Heard(c.heard.size()), c.heard);
    POINT at{};
    GetCursorPos(&at);  // where the person clicked, for a menu opened there
    EXPECT_GT(at.x, 0);
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_;
    nid.uID = id;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  }
  SetDoubleClickTime(0);
  DestroyIcon(icon);
}

// A balloon reaches the notification service with its title and text (as text: the service reads
// markup), and the person's click on it, closing it, or the program taking it down end it.
TEST_F(DesktopTray, BalloonsReachNotificationsAndTheirEndComesBack) {
  if (!notifications_) GTEST_SKIP() << "dbus-daemon or dunst is missing: install the packages of scripts/packages.txt";
  HICON icon = HalfIcon(0xFF0000);
  ASSERT_TRUE(Add(30, icon, u"Veldra balloons"));
  auto balloon = [&](const std::u16string& title, const std::u16string& text, DWORD flags) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_;
    nid.uID = 30;
    nid.uFlags = NIF_INFO;
    nid.dwInfoFlags = flags;
    nid.uTimeout = 10000;
    title.copy(nid.szInfoTitle, 63);
    text.copy(nid.szInfo, 255);
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
  };
  auto seen = [&] { return notifications_->Seen(); };
  auto displayed = [&] { return notifications_->Control("count displayed"); };
  const std::filesystem::path folder = notifications_->folder();

  struct Case {
    const char* name;
    std::u16string title, text;
    DWORD flags;
    std::string recorded;  // by dunst's script: summary|body|icon|urgency
    std::string gesture;   // what the person (or the program) does then
    LPARAM end;
  };
  const std::string dunstctl = "DBUS_SESSION_BUS_ADDRESS='" + notifications_->bus() + "' dunstctl";
  const std::vector<Case> cases = {
      {"clicked", u"New messages", u"3 new <faxes> & mails", NIIF_INFO,
       "New messages|3 new <faxes> & mails|dialog-information|NORMAL\n",
       "xdotool search --sync --onlyvisible --class '^Dunst$' | head -1 | xargs -I{} xdotool mousemove --window {} 20 10 click 1",
       NIN_BALLOONUSERCLICK},
      {"dismissed", u"Line busy", u"Try again later", NIIF_ERROR, "Line busy|Try again later|dialog-error|CRITICAL\n",
       dunstctl + " close", NIN_BALLOONTIMEOUT},
      {"taken down", u"Fax sent", u"To +49 30 1234", NIIF_WARNING, "Fax sent|To +49 30 1234|dialog-warning|NORMAL\n", "", NIN_BALLOONHIDE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notifications_->Forget();
    ASSERT_TRUE(balloon(c.title, c.text, c.flags));
    EXPECT_EQ(Heard(1), std::vector<LPARAM>{NIN_BALLOONSHOW});
    EXPECT_TRUE(testing_support::WaitForFileChanges({folder}, [&] { return seen() == c.recorded; }, 60000)) << seen();
    EXPECT_TRUE(testing_support::PollUntil([&] { return displayed() == "1\n"; }, 60000)) << displayed();
    if (c.gesture.empty()) {
      ASSERT_TRUE(balloon(u"", u"", 0));  // an empty text takes the balloon down
    } else {
      const auto done = RunCommand("timeout 60 sh -c \"" + c.gesture + "\" 2>&1");
      EXPECT_EQ(done.first, 0) << done.second;
    }
    EXPECT_EQ(Heard(1), std::vector<LPARAM>{c.end});
    // Off the desktop too, whoever ended it.
    EXPECT_TRUE(testing_support::PollUntil([&] { return displayed() == "0\n"; }, 60000)) << displayed();
    EXPECT_TRUE(win32::TrayIcons().empty() || !win32::TrayIcons().front().hasBalloon);
  }
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner_;
  nid.uID = 30;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  DestroyIcon(icon);
}

// A right click on the icon opens the program's menu where the person clicked; a click on an
// item there chooses it.
TEST_F(DesktopTray, RightClickOpensTheProgramsMenuThere) {
  HICON icon = HalfIcon(0xFF0000);
  ASSERT_TRUE(Add(40, icon, u"Veldra menu"));
  const std::string xid = Docked(40);
  ASSERT_FALSE(xid.empty());
  g_menu = CreatePopupMenu();
  AppendMenuW(g_menu, MF_STRING, 71, u"&Show updates");
  AppendMenuW(g_menu, MF_STRING, 72, u"E&xit");
  RECT second{};
  GetMenuItemRect(nullptr, g_menu, 1, &second);
  std::string acted;
  std::thread person([&] {
    auto done = RunCommand("xdotool mousemove --window " + xid + " 8 8 click 3 2>&1");
    if (done.first != 0) {
      acted = done.second;
      return;
    }
    // The menu: the program's window without a title.
    std::string menu;
    testing_support::PollUntil([&] {
      menu = RunCommand("for w in $(xdotool search --onlyvisible --class '^veldra$'); do "
                        "[ -z \"$(xdotool getwindowname $w)\" ] && echo $w; done").second;
      return !menu.empty();
    }, 60000);
    if (menu.empty()) {
      acted = "no menu";
      return;
    }
    menu = menu.substr(0, menu.find('\n'));
    done = RunCommand("xdotool mousemove --window " + menu + " " + std::to_string((second.left + second.right) / 2) + " " +
                      std::to_string((second.top + second.bottom) / 2) + " click 1 2>&1");
    if (done.first != 0) acted = done.second;
  });
  const std::vector<LPARAM> heard = Heard(3);
  person.join();
  EXPECT_TRUE(acted.empty()) << acted;
  EXPECT_EQ(heard, (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP, 72}));
  // Where the person clicked: inside the icon, at the foot of the screen where icewm's tray is.
  EXPECT_GT(g_menuAt.y, 500);
  DestroyMenu(g_menu);
  g_menu = nullptr;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner_;
  nid.uID = 40;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  DestroyIcon(icon);
}

// The pointer resting on the icon shows its tip in the tooltip colours above it; leaving the
// icon takes the tip away.
TEST_F(DesktopTray, PointerOnTheIconShowsItsTip) {
  HICON icon = HalfIcon(0xFF0000);
  ASSERT_TRUE(Add(50, icon, u"Veldra - 3 new messages"));
  const std::string xid = Docked(50);
  ASSERT_FALSE(xid.empty());
  RunCommand("xdotool mousemove 10 10");
  ASSERT_EQ(RunCommand("xdotool mousemove --window " + xid + " 8 8 2>&1").first, 0);
  std::string tip;
  EXPECT_TRUE(testing_support::PollUntil([&] {
    tip = RunCommand("xdotool search --onlyvisible --class '^VeldraTip$' 2>/dev/null").second;
    return !tip.empty();
  }, 60000));
  tip = tip.substr(0, tip.find('\n'));
  ASSERT_FALSE(tip.empty());
  EXPECT_EQ(RunCommand("xdotool getwindowname " + tip).second, "Veldra - 3 new messages\n");
  // Its picture: the tooltip background with text in the tooltip text colour (Pillow's count).
  const std::string png = (std::filesystem::temp_directory_path() / ("veldra-tray-tip-" + std::to_string(getpid()) + ".png")).string();
  const COLORREF bk = GetSysColor(COLOR_INFOBK), fg = GetSysColor(COLOR_INFOTEXT);
  std::string counted;
  EXPECT_TRUE(testing_support::PollUntil([&] {
    if (RunCommand("import -window " + tip + " " + png + " 2>&1").first != 0) return false;
    counted = testing_support::RunPython(
        "from PIL import Image\n"
        "im = Image.open('" + png + "').convert('RGB')\n"
        "px = list(im.getdata())\n"
        "bk = px.count((" + std::to_string(GetRValue(bk)) + ", " + std::to_string(GetGValue(bk)) + ", " + std::to_string(GetBValue(bk)) + "))\n"
        "fg = px.count((" + std::to_string(GetRValue(fg)) + ", " + std::to_string(GetGValue(fg)) + ", " + std::to_string(GetBValue(fg)) + "))\n"
        "print('text' if bk > len(px) // 2 and fg > 50 else 'no text %d %d %d' % (bk, fg, len(px)))\n");
    return counted == "text\n";
  }, 60000)) << counted;
  std::cerr << "the tip: " << png << "\n";
  RunCommand("xdotool mousemove 10 10");
  EXPECT_TRUE(testing_support::PollUntil([&] {
    return RunCommand("xdotool search --onlyvisible --class '^VeldraTip$' >/dev/null 2>&1").first != 0;
  }, 60000));
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner_;
  nid.uID = 50;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  DestroyIcon(icon);
}

}  // namespace
