#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/present_ids.h"
#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/thread.h"
#include "win32/button.h"
#include "win32/clipboard.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/globalmem.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/present.h"
#include "win32/rect.h"
#include "win32/resources.h"
#include "win32/sysmetrics.h"
#include "win32/syscolor.h"
#include "win32/sysmsg.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "screen_check.h"
#include "x_server.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using testing_support::RunCommand;

// What the dialog saw: its command notifications in order, and its state when it ended.
struct FormRun {
  std::vector<std::string> log;
  std::u16string name;
  UINT keep = 0;
  LRESULT selected = -2;
  std::atomic<HWND> dialog{nullptr};
};
FormRun* g_form = nullptr;

INT_PTR CALLBACK PresentFormProc(HWND dlg, UINT msg, WPARAM w, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      for (const char16_t* s : {u"Fax", u"Mail", u"Voice"})
        SendDlgItemMessageW(dlg, IDC_PRESENT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      g_form->dialog = dlg;
      return TRUE;
    case WM_COMMAND:
      g_form->log.push_back(std::to_string(LOWORD(w)) + ":" + std::to_string(HIWORD(w)));
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        char16_t name[64] = {};
        GetDlgItemTextW(dlg, IDC_PRESENT_NAME, name, 64);
        g_form->name = name;
        g_form->keep = IsDlgButtonChecked(dlg, IDC_PRESENT_KEEP);
        g_form->selected = SendDlgItemMessageW(dlg, IDC_PRESENT_LIST, LB_GETCURSEL, 0, 0);
        EndDialog(dlg, LOWORD(w) == IDOK ? 17 : 4);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

POINT CentreOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Where a person clicks in the dialog: the name field, the check box, the second list item, OK.
std::vector<POINT> FormPoints(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_PRESENT_LIST);
  RECT item{};
  SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
  POINT second{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  ClientToScreen(list, &second);
  return {CentreOf(GetDlgItem(dlg, IDC_PRESENT_NAME)), CentreOf(GetDlgItem(dlg, IDC_PRESENT_KEEP)), second,
          CentreOf(GetDlgItem(dlg, IDOK))};
}

std::string At(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

class PresenterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string missing = present_test::MissingProgram({"Xvfb", "xdotool", "xclip", "import"});
    if (!missing.empty()) {
      skip_ = missing + " is missing: install the Debian packages of scripts/packages.txt (xvfb, xdotool, xclip, imagemagick)";
      return;
    }
    server_ = new present_test::XServer;
    std::string error;
    if (!server_->Start(1024, 768, &error)) {
      failure_ = error;
      return;
    }
    setenv("DISPLAY", server_->display().c_str(), 1);  // for the X programs the tests run
    if (!win32::present::Start(server_->display(), &error)) failure_ = error;
  }
  static void TearDownTestSuite() {
    win32::present::Stop();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    win32::ResetInputState();
  }

  // Lets the X events come in and be handled until done() holds; only a broken presenter takes
  // the whole minute.
  static bool HandleUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (win32::present::HandlePendingInput() == 0)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
      win32::PumpUntilIdle();
    }
    return true;
  }

  static std::string Xid(HWND h) { return std::to_string(win32::present::XWindowOf(h)); }

  static inline present_test::XServer* server_ = nullptr;
  static inline std::string skip_, failure_;
};

// The same gestures, once by xdotool on the X display and once by the test driver, give the
// dialog the same notifications, the same end state and the same EndDialog value.
TEST_F(PresenterTest, DialogDrivenOnTheDisplayEndsAsWithTheDriver) {
  FormRun byX;
  g_form = &byX;
  std::string xdotool;
  std::thread person([&] {
    // Waits for the window to be shown (xdotool watches for it), then acts on it.
    const auto found = RunCommand("xdotool search --sync --onlyvisible --name '^Presenter test$' 2>&1");
    HWND dlg = byX.dialog.load();
    if (found.first != 0 || !dlg) {
      xdotool = "not found: " + found.second;
      if (dlg) PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    const auto p = FormPoints(dlg);
    // "type" takes the rest of its command line as text: it goes alone.
    const auto done = RunCommand("xdotool mousemove " + At(p[0]) + " click 1 2>&1 && xdotool type --delay 20 'Hi, there!' 2>&1 && xdotool mousemove " +
                                 At(p[1]) + " click 1 mousemove " + At(p[2]) + " click 1 mousemove " + At(p[3]) +
                                 " click 1 2>&1");
    if (done.first != 0) xdotool = done.second;
  });
  const INT_PTR xResult = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_PRESENT), nullptr, PresentFormProc, 0);
  person.join();
  ASSERT_TRUE(xdotool.empty()) << xdotool;

  FormRun byDriver;
  g_form = &byDriver;
  INT_PTR driverResult;
  {
    ui::Driver d;
    d.ExpectDialog(IDD_PRESENT, [&](HWND dlg) {
      const auto p = FormPoints(dlg);
      d.Click(p[0]);
      d.Type(u"Hi, there!");
      for (std::size_t i = 1; i < p.size(); ++i) d.Click(p[i]);
    });
    driverResult = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_PRESENT), nullptr, PresentFormProc, 0);
  }
  g_form = nullptr;
  EXPECT_EQ(xResult, 17);
  EXPECT_EQ(xResult, driverResult);
  EXPECT_EQ(byX.name, u"Hi, there!");
  EXPECT_EQ(byX.name, byDriver.name);
  EXPECT_EQ(byX.keep, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(byX.keep, byDriver.keep);
  EXPECT_EQ(byX.selected, 1);
  EXPECT_EQ(byX.selected, byDriver.selected);
  EXPECT_EQ(byX.log, byDriver.log);
}

// A modeless dialog: its X window has its rectangle and title, shows exactly the window's own
// pixels, and takes characters of another layout (xdotool maps a spare key to them).
TEST_F(PresenterTest, WindowOnTheScreenShowsItsPixelsAndTakesUmlauts) {
  FormRun run;
  g_form = &run;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_PRESENT), nullptr, PresentFormProc, 0);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOW);
  win32::PumpUntilIdle();
  ASSERT_NE(win32::present::XWindowOf(dlg), 0u);
  RECT wr{};
  GetWindowRect(dlg, &wr);
  const auto geometry = RunCommand("xdotool getwindowname " + Xid(dlg) + " getwindowgeometry --shell " + Xid(dlg));
  EXPECT_NE(geometry.second.find("Presenter test\n"), std::string::npos) << geometry.second;
  EXPECT_NE(geometry.second.find("X=" + std::to_string(wr.left) + "\nY=" + std::to_string(wr.top) + "\nWIDTH=" +
                                 std::to_string(wr.right - wr.left) + "\nHEIGHT=" + std::to_string(wr.bottom - wr.top)),
            std::string::npos)
      << geometry.second;

  // Everything painted is on the screen once the server has taken the requests.
  RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ASSERT_TRUE(win32::present::Sync());
  EXPECT_EQ(present_test::ScreenAgainstWindow(dlg), "same\n");

  const POINT name = CentreOf(GetDlgItem(dlg, IDC_PRESENT_NAME));
  ASSERT_TRUE(present_test::BindKeysyms(server_->display(), {0xfc, 0xdf}));  // ü, ß
  ASSERT_EQ(RunCommand("xdotool mousemove " + At(name) + " click 1 type --delay 20 'Grüße' 2>&1").first, 0);
  char16_t text[64] = {};
  EXPECT_TRUE(HandleUntil([&] {
    GetDlgItemTextW(dlg, IDC_PRESENT_NAME, text, 64);
    return std::u16string(text) == u"Grüße";
  })) << win32::Utf16ToUtf8(text);
  DestroyWindow(dlg);
  g_form = nullptr;
}

// A frame window moved, sized and closed from the X side gets the messages of the window core.
struct FrameLog {
  std::vector<UINT> messages;
  POINT moved{};
  SIZE sized{};
};
FrameLog* g_frame = nullptr;

LRESULT CALLBACK PresentFrameProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (g_frame && (msg == WM_MOVE || msg == WM_SIZE || msg == WM_CLOSE || msg == WM_WINDOWPOSCHANGED)) {
    g_frame->messages.push_back(msg);
    if (msg == WM_MOVE) g_frame->moved = {static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
    if (msg == WM_SIZE) g_frame->sized = {static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
  }
  return DefWindowProcW(h, msg, w, l);
}

// Sends what a window manager sends for its close button.
void SendDeleteWindow(const std::string& display, std::uint32_t win) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  auto atom = [c](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  };
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = win;
  e.type = atom("WM_PROTOCOLS");
  e.data.data32[0] = atom("WM_DELETE_WINDOW");
  xcb_send_event(c, 0, win, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  xcb_flush(c);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// A shown frame window of 300x200 at (40, 30) that logs into g_frame.
HWND ShowFrame() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PresentFrameProc;
  wc.lpszClassName = u"PresentTestFrame";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassExW(&wc);
  HWND frame = CreateWindowExW(0, u"PresentTestFrame", u"Frame", WS_OVERLAPPEDWINDOW, 40, 30, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  ShowWindow(frame, SW_SHOW);
  win32::PumpUntilIdle();
  return frame;
}

// Sets a property of a window as a window manager does.
void SetXProperty(const std::string& display, std::uint32_t win, const char* name, const char* type,
                  const std::vector<std::string>& atoms, const std::vector<std::uint32_t>& numbers = {}) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  auto atom = [c](const std::string& n) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(n.size()), n.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  };
  std::vector<std::uint32_t> values = numbers;
  for (const auto& a : atoms) values.push_back(atom(a));
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(name), atom(type), 32, static_cast<std::uint32_t>(values.size()),
                      values.data());
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

TEST_F(PresenterTest, MinimisingAndMaximisingByTheWindowManagerReachTheWindow) {
  FrameLog log;
  g_frame = &log;
  HWND frame = ShowFrame();
  ASSERT_NE(frame, nullptr);
  RECT before{};
  GetWindowRect(frame, &before);
  const std::uint32_t x = win32::present::XWindowOf(frame);
  ASSERT_NE(x, 0u);
  SetXProperty(server_->display(), x, "WM_STATE", "WM_STATE", {}, {3, 0});  // iconified
  EXPECT_TRUE(HandleUntil([&] { return IsIconic(frame) != FALSE; }));
  SetXProperty(server_->display(), x, "WM_STATE", "WM_STATE", {}, {1, 0});  // normal again
  EXPECT_TRUE(HandleUntil([&] { return !IsIconic(frame); }));
  SetXProperty(server_->display(), x, "_NET_WM_STATE", "ATOM", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
  EXPECT_TRUE(HandleUntil([&] { return IsZoomed(frame) != FALSE; }));
  SetXProperty(server_->display(), x, "_NET_WM_STATE", "ATOM", {});
  EXPECT_TRUE(HandleUntil([&] { return !IsZoomed(frame); }));
  RECT after{};
  GetWindowRect(frame, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  DestroyWindow(frame);
  g_frame = nullptr;
}

// Focus given to an X window (by the window manager, here by xdotool) activates its window.
TEST_F(PresenterTest, FocusOnTheDisplayActivatesTheWindow) {
  HWND first = ShowFrame();
  HWND second = CreateWindowExW(0, u"PresentTestFrame", u"Second", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300, 200,
                                150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  SetActiveWindow(second);
  win32::PumpUntilIdle();
  ASSERT_EQ(GetActiveWindow(), second);
  ASSERT_EQ(RunCommand("xdotool windowfocus --sync " + Xid(first) + " 2>&1").first, 0);
  EXPECT_TRUE(HandleUntil([&] { return GetActiveWindow() == first; }));
  EXPECT_EQ(GetForegroundWindow(), first);
  DestroyWindow(second);
  DestroyWindow(first);
}

TEST_F(PresenterTest, MovingSizingAndClosingOnTheDisplayReachTheWindow) {
  FrameLog log;
  g_frame = &log;
  HWND frame = ShowFrame();
  ASSERT_NE(frame, nullptr);
  log.messages.clear();
  const std::string x = Xid(frame);
  ASSERT_NE(x, "0");

  ASSERT_EQ(RunCommand("xdotool windowmove " + x + " 200 150 2>&1").first, 0);
  RECT r{};
  EXPECT_TRUE(HandleUntil([&] { return GetWindowRect(frame, &r) && r.left == 200 && r.top == 150; }));
  EXPECT_EQ(r.right - r.left, 300);
  RECT client{};
  GetClientRect(frame, &client);
  POINT origin{0, 0};
  ClientToScreen(frame, &origin);
  EXPECT_EQ(log.moved.x, origin.x);
  EXPECT_EQ(log.moved.y, origin.y);

  ASSERT_EQ(RunCommand("xdotool windowsize " + x + " 400 260 2>&1").first, 0);
  EXPECT_TRUE(HandleUntil([&] { return GetWindowRect(frame, &r) && r.right - r.left == 400 && r.bottom - r.top == 260; }));
  GetClientRect(frame, &client);
  EXPECT_EQ(log.sized.cx, client.right);
  EXPECT_EQ(log.sized.cy, client.bottom);
  EXPECT_EQ(r.left, 200);

  SendDeleteWindow(server_->display(), win32::present::XWindowOf(frame));
  EXPECT_TRUE(HandleUntil([&] { return !IsWindow(frame); }));  // DefWindowProc's WM_CLOSE destroys it
  const std::vector<UINT> seen = log.messages;
  EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_MOVE)), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_SIZE)), seen.end());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), static_cast<UINT>(WM_CLOSE)), 1);
  g_frame = nullptr;
}

// The window manager's work area on the X screen is the work area of the window core.
TEST_F(PresenterTest, WorkAreaFollowsTheScreen) {
  xcb_connection_t* c = xcb_connect(server_->display().c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WORKAREA"), nullptr);
  ASSERT_NE(atom, nullptr);
  const std::uint32_t area[] = {0, 24, 1024, 700};  // a panel on top, one below
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_CARDINAL, 32, 4, area);
  std::free(atom);
  xcb_flush(c);
  RECT work{};
  EXPECT_TRUE(HandleUntil([&] {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work.top == 24;
  }));
  EXPECT_EQ(work.left, 0);
  EXPECT_EQ(work.right, 1024);
  EXPECT_EQ(work.bottom, 724);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  xcb_disconnect(c);
}

// Text copied in the program is the X clipboard, and the reverse, umlauts included.
TEST_F(PresenterTest, ClipboardCarriesTextBothWays) {
  HWND owner = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  const std::u16string out = u"Grüße aus Köln – €5";
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (out.size() + 1) * sizeof(char16_t));
  std::memcpy(GlobalLock(h), out.c_str(), (out.size() + 1) * sizeof(char16_t));
  GlobalUnlock(h);
  SetClipboardData(CF_UNICODETEXT, h);
  CloseClipboard();
  win32::present::HandlePendingInput();  // the idle step that offers the text to X
  ASSERT_TRUE(win32::present::Sync());
  const auto pasted = RunCommand("xclip -selection clipboard -o -target UTF8_STRING");
  EXPECT_EQ(pasted.first, 0);
  EXPECT_EQ(pasted.second, win32::Utf16ToUtf8(out));

  const DWORD before = GetClipboardSequenceNumber();
  ASSERT_EQ(RunCommand("printf 'Äpfel und Birnen' | xclip -selection clipboard -i -loops 2 >/dev/null 2>&1").first, 0);
  std::u16string in;
  EXPECT_TRUE(HandleUntil([&] {
    // Opened only once the presenter has taken it: the clipboard has one opener at a time.
    if (GetClipboardSequenceNumber() == before || !OpenClipboard(owner)) return false;
    if (HANDLE t = GetClipboardData(CF_UNICODETEXT)) {
      in = static_cast<const char16_t*>(GlobalLock(t));
      GlobalUnlock(t);
    }
    CloseClipboard();
    return in == u"Äpfel und Birnen";
  })) << win32::Utf16ToUtf8(in);
  DestroyWindow(owner);
}

// Pictures cross the clipboard as PNG both ways; Pillow reads and writes the X side.
TEST_F(PresenterTest, ClipboardCarriesPicturesBothWays) {
  HWND owner = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  HBITMAP red = nullptr;  // the clipboard's once it is set
  {
    win32::ScopedDC mem;
    {
      const win32::ScopedGetDC screen(nullptr);
      mem.reset(CreateCompatibleDC(screen.get()));
      red = CreateCompatibleBitmap(screen.get(), 20, 10);
    }
    const win32::ScopedSelectObject with_red(mem.get(), red);
    const RECT all{0, 0, 20, 10};
    FillRect(mem.get(), &all, win32::ScopedGdiObject(CreateSolidBrush(RGB(255, 0, 0))).get());
  }
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, red);
  CloseClipboard();
  win32::present::HandlePendingInput();
  ASSERT_TRUE(win32::present::Sync());
  const auto dir = std::filesystem::temp_directory_path() / ("veldra-present-clip-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "out.png").string(), in = (dir / "in.png").string();
  ASSERT_EQ(RunCommand("xclip -selection clipboard -t image/png -o > " + out).first, 0);
  EXPECT_EQ(testing_support::RunPython("from PIL import Image\n"
                                       "im = Image.open('" + out + "').convert('RGB')\n"
                                       "print(im.size, im.getpixel((5, 5)))\n"),
            "(20, 10) (255, 0, 0)\n");

  testing_support::RunPython("from PIL import Image\nImage.new('RGB', (7, 3), (0, 0, 255)).save('" + in + "')\n");
  const DWORD before = GetClipboardSequenceNumber();
  ASSERT_EQ(RunCommand("xclip -selection clipboard -t image/png -i -loops 2 " + in + " >/dev/null 2>&1").first, 0);
  BITMAP info{};
  COLORREF pixel = 0;
  EXPECT_TRUE(HandleUntil([&] {
    if (GetClipboardSequenceNumber() == before || !OpenClipboard(owner)) return false;
    if (HANDLE b = GetClipboardData(CF_BITMAP)) {
      GetObjectW(b, sizeof info, &info);
      const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
      const win32::ScopedSelectObject with_b(dc.get(), b);
      pixel = GetPixel(dc.get(), 3, 1);
    }
    CloseClipboard();
    return info.bmWidth == 7;
  }));
  EXPECT_EQ(info.bmHeight, 3);
  EXPECT_EQ(pixel, RGB(0, 0, 255));
  DestroyWindow(owner);
  std::filesystem::remove_all(dir);
}

// A picture far larger than one chunk (4 MB of PNG: noise does not compress) crosses whole both
// ways, by the INCR protocol of the X side: xclip and Pillow are the other end and the judge.
TEST_F(PresenterTest, LargePicturesCrossTheClipboardInChunks) {
  HWND owner = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  const auto dir = std::filesystem::temp_directory_path() / ("veldra-present-incr-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.png").string(), raw = (dir / "in.rgb").string(), out = (dir / "out.png").string();
  constexpr int kW = 1400, kH = 1000;
  ASSERT_EQ(testing_support::RunPython(
                "import os\nfrom PIL import Image\n"
                "im = Image.frombytes('RGB', (" + std::to_string(kW) + ", " + std::to_string(kH) + "), os.urandom(" +
                std::to_string(kW * kH * 3) + "))\n"
                "im.save('" + in + "')\nopen('" + raw + "', 'wb').write(im.tobytes())\n"
                "print(os.path.getsize('" + in + "') > 4000000)\n"),
            "True\n");
  std::ifstream rawFile(raw, std::ios::binary);
  const std::string rgb((std::istreambuf_iterator<char>(rawFile)), {});
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(kW * kH * 3));

  // From X: the bitmap the presenter took has every pixel of the file.
  const DWORD before = GetClipboardSequenceNumber();
  ASSERT_EQ(RunCommand("xclip -selection clipboard -t image/png -i -loops 2 " + in + " >/dev/null 2>&1").first, 0);
  std::vector<std::uint32_t> got;
  EXPECT_TRUE(HandleUntil([&] {
    if (GetClipboardSequenceNumber() == before || !OpenClipboard(owner)) return false;
    if (HANDLE b = GetClipboardData(CF_BITMAP)) {
      BITMAPINFO bi = win32::TopDownDib32(kW, kH);
      got.assign(static_cast<std::size_t>(kW) * kH, 0);
      const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
      if (GetDIBits(dc.get(), static_cast<HBITMAP>(b), 0, kH, got.data(), &bi, DIB_RGB_COLORS) != kH) got.clear();
    }
    CloseClipboard();
    return !got.empty();
  }));
  std::size_t wrong = got.empty() ? 1 : 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto r = static_cast<std::uint8_t>(rgb[i * 3]), g = static_cast<std::uint8_t>(rgb[i * 3 + 1]),
               b = static_cast<std::uint8_t>(rgb[i * 3 + 2]);
    wrong += (got[i] & 0xFFFFFF) != ((std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
  }
  EXPECT_EQ(wrong, 0u);

  // To X: the program copies the same pixels; xclip reads them back as PNG.
  BITMAPINFO bi = win32::TopDownDib32(kW, kH);
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(picture, nullptr);
  std::memcpy(bits, got.data(), got.size() * 4);
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, picture);
  CloseClipboard();
  win32::present::HandlePendingInput();
  ASSERT_TRUE(win32::present::Sync());
  ASSERT_EQ(RunCommand("xclip -selection clipboard -t image/png -o > " + out).first, 0);
  EXPECT_EQ(testing_support::RunPython("from PIL import Image, ImageChops\n"
                                       "a = Image.open('" + in + "').convert('RGB')\n"
                                       "b = Image.open('" + out + "').convert('RGB')\n"
                                       "print(a.size == b.size and ImageChops.difference(a, b).getbbox() is None)\n"),
            "True\n");
  DestroyWindow(owner);
  std::filesystem::remove_all(dir);
}

// Two programs on one display: text copied in one program's field by keys pastes in the other's
// (started before or after the copy) and in xclip.
TEST_F(PresenterTest, TextCopiedInOneProgramPastesInAnother) {
  // Each program alone (no shared desktop): the X clipboard is all they share.
  const std::string demo = std::string("VELDRA_DESKTOP=0 DISPLAY=") + server_->display() + " timeout 120 " + VELDRA_PRESENT_DEMO;
  const std::string title = "'^Veldra on the desktop$'";
  auto windows = [&] {
    std::vector<std::string> out;
    const std::string list = RunCommand("xdotool search --onlyvisible --name " + title + " 2>/dev/null").second;
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = list.find('\n', at);
      out.push_back(list.substr(at, end - at));
      at = end == std::string::npos ? list.size() : end + 1;
    }
    return out;
  };
  // Starts a demo and gives its window (the one not in `known`) and, when it ends, what it printed.
  auto start = [&](const std::vector<std::string>& known, std::string* printed, std::thread* run) {
    *run = std::thread([&demo, printed] { *printed = RunCommand(demo + " 2>&1").second; });
    std::string found;
    testing_support::PollUntil([&] {
      for (const std::string& w : windows())
        if (std::find(known.begin(), known.end(), w) == known.end()) found = w;
      return !found.empty();
    }, 90000);
    return found;
  };
  auto keys = [](const std::string& xid, const std::string& k) {
    return RunCommand("xdotool windowfocus --sync " + xid + " key --delay 40 " + k + " 2>&1").first == 0;
  };
  std::string printedA, printedB, printedC;
  std::thread runA, runB, runC;
  const std::string a = start({}, &printedA, &runA);
  ASSERT_FALSE(a.empty());
  const std::string b = start({a}, &printedB, &runB);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(RunCommand("xdotool windowfocus --sync " + a + " type --delay 30 'Fax to Mueller 0815' 2>&1").first, 0);
  EXPECT_TRUE(keys(a, "shift+Home ctrl+c"));
  std::string pasted;
  EXPECT_TRUE(testing_support::PollUntil([&] {
    return (pasted = RunCommand("xclip -selection clipboard -o 2>/dev/null").second) == "Fax to Mueller 0815";
  }, 60000)) << pasted;
  // One program running when the copy was made, one started after it.
  const std::string c = start({a, b}, &printedC, &runC);
  ASSERT_FALSE(c.empty());
  EXPECT_TRUE(keys(b, "ctrl+v Return"));
  EXPECT_TRUE(keys(c, "ctrl+v Return"));
  runB.join();
  runC.join();
  EXPECT_TRUE(keys(a, "Escape"));
  runA.join();
  EXPECT_NE(printedB.find("OK: name \"Fax to Mueller 0815\""), std::string::npos) << printedB;
  EXPECT_NE(printedC.find("OK: name \"Fax to Mueller 0815\""), std::string::npos) << printedC;
  EXPECT_NE(printedA.find("Cancel: name \"Fax to Mueller 0815\""), std::string::npos) << printedA;
}

// Under a real window manager: the window core's z-order and the manager's stacking agree both
// ways, and what the manager does to a window (by wmctrl and xdotool, as a person's clicks on its
// frame would) comes to the window as its documented messages.
class PresenterUnderManagerTest : public PresenterTest {
 protected:
  static void SetUpTestSuite() {
    skip_.clear();
    failure_.clear();
    const std::string missing = present_test::MissingProgram({"Xvfb", "xdotool", "icewm", "wmctrl", "xprop"});
    if (!missing.empty()) {
      skip_ = missing + " is missing: install the Debian packages of scripts/packages.txt";
      return;
    }
    server_ = new present_test::XServer;
    if (!server_->Start(1024, 768, &failure_)) return;
    manager_ = new present_test::WindowManager;
    const std::string config = testing_support::ScratchPath("icewm-config");
    std::filesystem::create_directories(config);
    if (!manager_->Start(server_->display(), config, &failure_)) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
    win32::present::Start(server_->display(), &failure_);
  }
  static void TearDownTestSuite() {
    win32::present::Stop();
    delete manager_;
    manager_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  // The manager's stacking order of the managed windows, bottom to top (X window ids).
  static std::vector<std::uint32_t> Stacking() {
    std::vector<std::uint32_t> out;
    const std::string text = RunCommand("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null").second;
    for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
      out.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(at), nullptr, 16)));
    return out;
  }
  // Whether the manager stacks the frame of `upper` above that of `lower`.
  static bool Above(HWND upper, HWND lower) {
    const std::vector<std::uint32_t> order = Stacking();
    const auto u = std::find(order.begin(), order.end(), win32::present::XWindowOf(upper));
    const auto l = std::find(order.begin(), order.end(), win32::present::XWindowOf(lower));
    return u != order.end() && l != order.end() && u > l;
  }
  // Whether no shown top-level window of the process is above h in the window core.
  static bool CoreTop(HWND h) {
    for (HWND above = GetWindow(h, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV))
      if (IsWindowVisible(above)) return false;
    return true;
  }
  // The X window's rectangle on the screen, as X has it now.
  static RECT XRect(HWND h) {
    const std::string text = RunCommand("xdotool getwindowgeometry " + Xid(h) + " 2>/dev/null").second;
    RECT r{};
    int x = 0, y = 0, w = 0, ht = 0;
    const std::size_t pos = text.find("Position: "), size = text.find("Geometry: ");
    if (pos != std::string::npos && size != std::string::npos &&
        std::sscanf(text.c_str() + pos, "Position: %d,%d", &x, &y) == 2 &&
        std::sscanf(text.c_str() + size, "Geometry: %dx%d", &w, &ht) == 2)
      r = {x, y, x + w, y + ht};
    return r;
  }
  static std::string ActiveWindow() {
    const std::string text = RunCommand("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null").second;
    const std::size_t at = text.find("0x");
    return at == std::string::npos ? std::string() : std::to_string(std::stoul(text.substr(at), nullptr, 16));
  }

  static inline present_test::WindowManager* manager_ = nullptr;
};

TEST_F(PresenterUnderManagerTest, StackingAndTheManagersGesturesReachTheWindows) {
  FrameLog log;
  g_frame = &log;
  HWND a = ShowFrame();
  HWND b = CreateWindowExW(0, u"PresentTestFrame", u"Second", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300, 240, 160,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(a && b);
  // Both managed, and the manager done with their mapping: it focuses the newly mapped window
  // (under load only later, and not always raising it), that focus has reached the window core,
  // and the window core's top is the manager's. A raise by the program before the focus came
  // would be undone by the activation it brings.
  const auto settled = [&] {
    return ActiveWindow() == Xid(b) && GetActiveWindow() == b &&
           ((Above(a, b) && CoreTop(a)) || (Above(b, a) && CoreTop(b)));
  };
  ASSERT_TRUE(HandleUntil(settled)) << "stacking: " << RunCommand("xprop -root _NET_CLIENT_LIST_STACKING 2>&1").second
                                    << "active " << ActiveWindow() << ", a " << Xid(a) << ", b " << Xid(b)
                                    << "; window core's active "
                                    << (GetActiveWindow() == a ? "a" : GetActiveWindow() == b ? "b" : "?") << ", top "
                                    << (CoreTop(a) ? "a" : CoreTop(b) ? "b" : "?");
  const auto run = [](const std::string& command) {
    EXPECT_EQ(RunCommand(command + " 2>&1").first, 0) << command;
  };
  RECT start{};
  GetWindowRect(a, &start);
  struct Row {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
    UINT message;  // what the window must have heard (0: nothing asked)
  };
  const Row rows[] = {
      {"SetWindowPos(HWND_TOP) raises the X window",
       [&] { SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, [&] { return Above(a, b); }, 0},
      {"BringWindowToTop raises the X window", [&] { BringWindowToTop(b); }, [&] { return Above(b, a); }, 0},
      {"the manager's raise puts the window on top of the z-order", [&] { run("xdotool windowraise " + Xid(a)); },
       [&] { return Above(a, b) && CoreTop(a); }, WM_WINDOWPOSCHANGED},
      {"moving by the manager, the title set before the window has taken the move",
       [&] {
         GetWindowRect(a, &start);
         win32::PumpUntilIdle();
         run("xdotool windowmove " + Xid(a) + " 220 160");
         // The presenter's wake: the manager's geometry is on its way to the window core. A title
         // set now (as a program's status does) must not send the core's older rectangle to X.
         while (!LOWORD(GetQueueStatus(QS_POSTMESSAGE)))
           MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_POSTMESSAGE);
         SetWindowTextW(a, u"Frame");
       },
       [&] {
         RECT r{}, x = XRect(a);
         return GetWindowRect(a, &r) && r.left != start.left && r.top != start.top && EqualRect(&r, &x);
       },
       WM_MOVE},
      {"sizing by the manager", [&] { run("xdotool windowsize " + Xid(a) + " 420 280"); },
       [&] {
         RECT r{};
         return GetWindowRect(a, &r) && r.right - r.left == 420 && r.bottom - r.top == 280;
       },
       WM_SIZE},
      {"maximising by the manager", [&] { run("wmctrl -i -r " + Xid(a) + " -b add,maximized_vert,maximized_horz"); },
       [&] { return IsZoomed(a) != FALSE; }, WM_SIZE},
      {"restoring by the manager", [&] { run("wmctrl -i -r " + Xid(a) + " -b remove,maximized_vert,maximized_horz"); },
       [&] { return !IsZoomed(a); }, WM_SIZE},
      {"minimising by the manager", [&] { run("xdotool windowminimize " + Xid(a)); },
       [&] { return IsIconic(a) != FALSE; }, WM_SIZE},
      {"activating the minimised window restores it", [&] { run("wmctrl -i -a " + Xid(a)); },
       [&] { return !IsIconic(a); }, WM_SIZE},
      {"closing by the manager", [&] { run("wmctrl -i -c " + Xid(b)); }, [&] { return !IsWindow(b); }, WM_CLOSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log.messages.clear();
    row.act();
    // The state and the message: a manager's change may come as more than one notice (the
    // state's property, then the new geometry), each handled when it comes.
    const auto heard = [&] {
      return !row.message || std::find(log.messages.begin(), log.messages.end(), row.message) != log.messages.end();
    };
    RECT now{};
    EXPECT_TRUE(HandleUntil([&] { return row.done() && heard(); }))
        << "heard it: " << heard() << "; window core " << (GetWindowRect(a, &now), now.left) << "," << now.top << " "
        << now.right - now.left << "x" << now.bottom - now.top << "; X "
        << RunCommand("xdotool getwindowgeometry " + Xid(a) + " 2>&1").second << "stacking "
        << RunCommand("xprop -root _NET_CLIENT_LIST_STACKING 2>&1").second << "active " << ActiveWindow() << ", a "
        << Xid(a) << ", b " << Xid(b) << "; window core's top " << (CoreTop(a) ? "a" : CoreTop(b) ? "b" : "?");
  }

  // A modal dialog stays above its owner, also when the owner is raised by the manager.
  HWND dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, u"PresentTestFrame", u"Modal",
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 120, 100, 200, 120, a, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  EnableWindow(a, FALSE);
  EXPECT_TRUE(HandleUntil([&] { return Above(dialog, a); }));
  run("wmctrl -i -a " + Xid(a));
  const std::string owner = Xid(a), modal = Xid(dialog);
  EXPECT_TRUE(HandleUntil([&] {
    const std::string active = ActiveWindow();
    return active == owner || active == modal;
  }));
  EXPECT_TRUE(Above(dialog, a));
  EnableWindow(a, TRUE);
  DestroyWindow(dialog);
  DestroyWindow(a);
  g_frame = nullptr;
}

}  // namespace
