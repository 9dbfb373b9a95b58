// The start of a program with windows on a private X server: headless when asked (the argument
// taken out of argv), shown otherwise; message boxes then are windows answered by keys and clicks
// on the display, as a person answers them.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "testing/wait.h"
#include "win32/desktop_program.h"
#include "win32/dialog.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_snapshot.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/thread.h"
#include "win32/present.h"
#include "win32/shellapi.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "x_server.h"

namespace {

using testing_support::RunCommand;

class DesktopProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = present_test::StartSuiteDisplay({"Xvfb", "xdotool", "import"}, 800, 600, skip_, failure_);
    if (!server_ || !failure_.empty()) return;
    unsetenv("VELDRA_DISPLAY");
    setenv("VELDRA_DESKTOP", "0", 1);  // this process alone: no desktop service to start
  }
  static void TearDownTestSuite() {
    win32::EndDesktopProgram();
    delete server_;
    server_ = nullptr;
    unsetenv("VELDRA_DESKTOP");
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
  }

  static inline present_test::XServer* server_ = nullptr;
  static inline std::string skip_, failure_;
};

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.push_back(argv[i]);
  EXPECT_EQ(argv[argc], nullptr);
  return out;
}

TEST_F(DesktopProgram, HeadlessWhenAskedElseShownOnTheDisplay) {
  std::string a0 = "prog", a1 = "--headless", a2 = "-DetectNow", a3 = "--headless";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  int argc = 4;
  win32::DesktopStart start = win32::StartDesktopProgram(argc, argv);
  EXPECT_FALSE(start.shown);
  EXPECT_FALSE(start.joined);  // VELDRA_DESKTOP=0
  EXPECT_EQ(start.why, "--headless");
  EXPECT_EQ(Arguments(argc, argv), (std::vector<std::string>{"prog", "-DetectNow"}));
  EXPECT_FALSE(win32::present::Running());

  setenv("VELDRA_HEADLESS", "1", 1);
  start = win32::StartDesktopProgram(argc, argv);
  unsetenv("VELDRA_HEADLESS");
  EXPECT_FALSE(start.shown);
  EXPECT_EQ(start.why, "VELDRA_HEADLESS=1");

  const std::string display = server_->display();
  setenv("DISPLAY", ":999999", 1);  // no such server: headless, with the reason
  start = win32::StartDesktopProgram(argc, argv);
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_FALSE(start.shown);
  EXPECT_NE(start.why.find(":999999"), std::string::npos) << start.why;

  start = win32::StartDesktopProgram(argc, argv);
  EXPECT_TRUE(start.shown) << start.why;
  EXPECT_TRUE(win32::present::Running());
  EXPECT_EQ(Arguments(argc, argv), (std::vector<std::string>{"prog", "-DetectNow"}));
}

// Each box appears on the display with its caption; what the person does there is its answer.
TEST_F(DesktopProgram, MessageBoxesAreAnsweredOnTheDisplay) {
  int argc = 1;
  std::string a0 = "prog";
  char* argv[] = {a0.data(), nullptr};
  ASSERT_TRUE(win32::StartDesktopProgram(argc, argv).shown);
  struct Case {
    const char* caption;
    UINT style;
    std::string keys;  // xdotool key names, in order
    int answer;
  };
  const std::vector<Case> cases = {
      {"Only OK", MB_OK | MB_ICONSTOP, "Escape", IDOK},  // Esc closes a box with OK alone
      {"Yes or no", MB_YESNO, "Escape Return", IDYES},   // not closed by Esc; Enter: the default
      {"Second default", MB_YESNOCANCEL | MB_DEFBUTTON2, "Return", IDNO},
      {"Retry", MB_RETRYCANCEL, "Escape", IDCANCEL},
      {"Tab to next", MB_OKCANCEL, "Tab space", IDCANCEL},
  };
  const auto dir = std::filesystem::temp_directory_path() / ("veldra-start-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    std::string acted;
    std::thread person([&] {
      const auto found = RunCommand(std::string("timeout 60 xdotool search --sync --onlyvisible --name '^") + c.caption + "$'");
      if (found.first != 0) {
        acted = "no window: " + found.second;
        return;
      }
      const std::string xid = found.second.substr(0, found.second.find('\n'));
      const auto keys = RunCommand("xdotool windowfocus --sync " + xid + " key --delay 50 " + c.keys + " 2>&1");
      if (keys.first != 0) acted = keys.second;
    });
    const int answer = MessageBoxW(nullptr, u"The file could not be copied.\nTry again later.",
                                   win32::Utf8ToUtf16(c.caption).c_str(), c.style);
    person.join();
    EXPECT_TRUE(acted.empty()) << acted;
    EXPECT_EQ(answer, c.answer);
  }

  // The box on the screen is the one the window core drew: its text and its buttons.
  std::string verdict;
  std::thread person([&] {
    const auto found = RunCommand("timeout 60 xdotool search --sync --onlyvisible --name '^Picture$'");
    const std::string xid = found.second.substr(0, found.second.find('\n'));
    HWND box = FindWindowW(nullptr, u"Picture");
    RECT r{};
    GetWindowRect(box, &r);
    const std::string own = (dir / "box.png").string(), screen = (dir / "screen.png").string();
    // The box's first paint reaches the screen when its thread is next idle (the X server holds
    // the picture, so there is no event to wait on): compared again until the two agree.
    testing_support::PollUntil([&] {
      win32::present::Sync();
      if (!SaveWindowPng(box, own.c_str()) || RunCommand("import -window root " + screen).first != 0) {
        verdict = "no pictures";
        return false;
      }
      verdict = testing_support::RunPython(
          "from PIL import Image, ImageChops\n"
          "own = Image.open('" + own + "').convert('RGB')\n"
          "part = Image.open('" + screen + "').convert('RGB').crop((" + std::to_string(r.left) + ", " +
          std::to_string(r.top) + ", " + std::to_string(r.right) + ", " + std::to_string(r.bottom) + "))\n"
          "print('same' if own.size == part.size and ImageChops.difference(own, part).getbbox() is None "
          "else 'differ %s %s' % (own.size, part.size))\n");
      return verdict == "same\n";
    });
    RunCommand("xdotool windowfocus --sync " + xid + " key Return");
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"Shown as it is drawn.", u"Picture", MB_OKCANCEL), IDOK);
  person.join();
  EXPECT_EQ(verdict, "same\n");
  std::cerr << "pictures in " << dir << "\n";
}

// A popup menu shows on the display: a click on an item chooses it, Esc dismisses it, and a
// click outside closes it without reaching the other program's window there.
TEST_F(DesktopProgram, PopupMenuTakesClicksAndKeysOnTheDisplay) {
  int argc = 1;
  std::string a0 = "prog";
  char* argv[] = {a0.data(), nullptr};
  ASSERT_TRUE(win32::StartDesktopProgram(argc, argv).shown);
  HWND owner = CreateWindowExW(0, u"STATIC", u"Menu owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 120,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  SetForegroundWindow(owner);  // the program's window has the keyboard, as after a click on it
  SetFocus(owner);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 11, u"&Open");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 12, u"&Exit");
  // Another program's window where the outside click goes, recording what reaches it.
  xcb_connection_t* other = xcb_connect(server_->display().c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
  const xcb_window_t foreign = xcb_generate_id(other);
  const std::uint32_t mask[] = {XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
  xcb_create_window(other, XCB_COPY_FROM_PARENT, foreign, screen->root, 500, 400, 200, 150, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
  xcb_map_window(other, foreign);
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

  RECT exit{};
  GetMenuItemRect(nullptr, menu, 2, &exit);
  const POINT at{100, 200};
  struct Case {
    const char* name;
    std::string gesture;  // xdotool, once the menu shows
    UINT chosen;
  };
  const std::vector<Case> cases = {
      {"click on an item", "mousemove " + std::to_string(at.x + (exit.left + exit.right) / 2) + " " +
                               std::to_string(at.y + (exit.top + exit.bottom) / 2) + " click 1", 12},
      {"keys", "key Down Return", 11},
      {"Esc", "key Escape", 0},
      {"click outside", "mousemove 600 470 click 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string acted;
    const DWORD tracking = GetCurrentThreadId();
    std::thread person([&] {
      // The menu is the program's window without a title.
      const bool shown = testing_support::PollUntil([] {
        return !RunCommand("for w in $(xdotool search --onlyvisible --class '^veldra$'); do "
                           "[ -z \"$(xdotool getwindowname $w)\" ] && echo $w; done").second.empty();
      }, 60000);
      if (!shown) {
        acted = "no menu";
        PostThreadMessageW(tracking, WM_KEYDOWN, VK_ESCAPE, 0);  // ends the menu all the same
        return;
      }
      RunCommand("xdotool mousemove 30 60");  // over the owner: keys go to it
      const auto done = RunCommand("xdotool " + c.gesture + " 2>&1");
      if (done.first != 0) acted = done.second;
    });
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, 0, owner, nullptr));
    person.join();
    EXPECT_TRUE(acted.empty()) << acted;
    EXPECT_EQ(chosen, c.chosen);
  }
  // The outside press went to the menu alone (it closes on the press; the release then finds no grab).
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  int reached = 0;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(other)) {
    const std::uint8_t type = ev->response_type & 0x7F;
    reached += type == XCB_BUTTON_PRESS;
    std::free(ev);
  }
  EXPECT_EQ(reached, 0);
  xcb_disconnect(other);
  DestroyMenu(menu);
  DestroyWindow(owner);
}

// The desktop's DPI (Xft.dpi, as xrdb sets it) reaches the screen DC and the dialog font, so a
// dialog is as much larger on the display; headless, and again once off the display, it is 96.
TEST_F(DesktopProgram, DpiComesFromTheDesktopResources) {
  win32::EndDesktopProgram();
  // A dialog of 200 x 100 dialog units in 8-point "MS Shell Dlg": template, no controls.
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* head = reinterpret_cast<DLGTEMPLATE*>(t.data());
  head->style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  head->cx = 200;
  head->cy = 100;
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  for (char16_t c : std::u16string_view(u"Scaled\0", 7)) t.push_back(c);
  t.push_back(8);
  for (char16_t c : std::u16string_view(u"MS Shell Dlg\0", 13)) t.push_back(c);
  auto clientSize = [&](bool show) {
    HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), nullptr,
                                          [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    RECT r{};
    GetClientRect(dlg, &r);
    std::string onScreen;
    if (show) {
      ShowWindow(dlg, SW_SHOW);
      win32::present::HandlePendingInput();
      win32::present::Sync();
      // The X window is as large as the dialog's window.
      RECT w{};
      GetWindowRect(dlg, &w);
      const std::string info = RunCommand("xwininfo -id " + std::to_string(win32::present::XWindowOf(dlg))).second;
      const bool same = info.find("Width: " + std::to_string(w.right - w.left) + "\n") != std::string::npos &&
                        info.find("Height: " + std::to_string(w.bottom - w.top) + "\n") != std::string::npos;
      EXPECT_TRUE(same) << info;
    }
    DestroyWindow(dlg);
    return SIZE{r.right, r.bottom};
  };
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  const SIZE at96 = clientSize(false);

  ASSERT_EQ(RunCommand("echo 'Xft.dpi: 144' | xrdb -merge 2>&1").first, 0);
  int argc = 1;
  std::string a0 = "prog";
  char* argv[] = {a0.data(), nullptr};
  ASSERT_TRUE(win32::StartDesktopProgram(argc, argv).shown);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 144);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 144);
  const SIZE at144 = clientSize(true);
  // The font's cell grows by half, and the dialog units with it (to the pixel: 1.4 to 1.6).
  EXPECT_NEAR(static_cast<double>(at144.cx) / at96.cx, 1.5, 0.1) << at96.cx << " -> " << at144.cx;
  EXPECT_NEAR(static_cast<double>(at144.cy) / at96.cy, 1.5, 0.1) << at96.cy << " -> " << at144.cy;

  win32::EndDesktopProgram();
  RunCommand("xrdb -remove");
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  ReleaseDC(nullptr, screen);
}

// Without a tray the icon waits, unseen; a tray that starts later (here a small one of the test's:
// it takes the tray selection and announces itself as the protocol says) is asked to dock it.
TEST_F(DesktopProgram, TrayIconWaitsForATrayAndDocksWhenOneStarts) {
  int argc = 1;
  std::string a0 = "prog";
  char* argv[] = {a0.data(), nullptr};
  ASSERT_TRUE(win32::StartDesktopProgram(argc, argv).shown);
  HWND owner = CreateWindowExW(0, u"STATIC", u"Tray owner", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner;
  nid.uID = 3;
  nid.uFlags = NIF_MESSAGE | NIF_TIP;
  nid.uCallbackMessage = WM_APP;
  std::u16string(u"Waiting").copy(nid.szTip, 127);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  bool docked = true;
  const std::uint32_t icon = win32::present::TrayIconWindow(owner, 3, &docked);
  ASSERT_NE(icon, 0u);
  EXPECT_FALSE(docked);
  win32::present::Sync();
  EXPECT_NE(RunCommand("xwininfo -id " + std::to_string(icon)).second.find("IsUnMapped"), std::string::npos);

  xcb_connection_t* c = xcb_connect(server_->display().c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto atom = [&](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  };
  const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0"), opcode = atom("_NET_SYSTEM_TRAY_OPCODE"), manager = atom("MANAGER");
  const xcb_window_t tray = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t hello{};
  hello.response_type = XCB_CLIENT_MESSAGE;
  hello.format = 32;
  hello.window = screen->root;
  hello.type = manager;
  hello.data.data32[0] = XCB_CURRENT_TIME;
  hello.data.data32[1] = selection;
  hello.data.data32[2] = tray;
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&hello));
  xcb_flush(c);
  // The dock request comes to the tray's window (waited for as the event it is; the minute only
  // bounds a presenter that never asks).
  std::uint32_t asked = 0;
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (!asked) {
    xcb_generic_event_t* ev = xcb_poll_for_event(c);
    if (!ev) {
      if (poll(&fd, 1, 60000) <= 0 || xcb_connection_has_error(c)) break;
      continue;
    }
    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
    if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE && m->type == opcode && m->data.data32[1] == 0)
      asked = m->data.data32[2];
    std::free(ev);
  }
  EXPECT_EQ(asked, icon);
  xcb_disconnect(c);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  DestroyWindow(owner);
}

}  // namespace
