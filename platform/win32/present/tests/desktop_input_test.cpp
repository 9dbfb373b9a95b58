// What a person notices first on a desktop: dead keys and compose sequences type their
// characters, and the pointer takes the shape the window under it asks for.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "data/present_ids.h"
#include "testing/run_command.h"
#include "win32/dialog.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/present.h"
#include "win32/rect.h"
#include "win32/resources.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "x_server.h"

namespace {

using testing_support::RunCommand;

INT_PTR CALLBACK DesktopInputProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

class DesktopInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = present_test::StartSuiteDisplay({"Xvfb", "xdotool"}, 800, 600, skip_, failure_);
    if (!server_ || !failure_.empty()) return;
    if (!win32::present::Start(server_->display(), &failure_)) return;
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
    dlg_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_PRESENT), nullptr, DesktopInputProc, 0);
    ASSERT_NE(dlg_, nullptr);
    ShowWindow(dlg_, SW_SHOW);
    win32::PumpUntilIdle();
    ASSERT_NE(win32::present::XWindowOf(dlg_), 0u);
    xid_ = std::to_string(win32::present::XWindowOf(dlg_));
  }
  void TearDown() override {
    if (dlg_) DestroyWindow(dlg_);
  }
  // Lets the X events come in until done() holds; only a broken presenter takes the minute.
  static bool HandleUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (win32::present::HandlePendingInput() == 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      win32::PumpUntilIdle();
    }
    return true;
  }
  static POINT CentreOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  HWND dlg_ = nullptr;
  std::string xid_;
  static inline present_test::XServer* server_ = nullptr;
  static inline std::string skip_, failure_;
};

// The shape the screen shows now, by its XFixes name.
std::string PointerName(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  std::string name;
  if (auto* r = xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), nullptr)) {
    name.assign(xcb_xfixes_get_cursor_image_and_name_name(r), xcb_xfixes_get_cursor_image_and_name_name_length(r));
    std::free(r);
  }
  xcb_disconnect(c);
  return name;
}

// As on a German keyboard: ´ then e gives "é"; the compose key's sequences; a dead key before a
// letter it has no sequence with gives nothing, and the next key types as usual.
TEST_F(DesktopInput, DeadKeysAndComposeSequencesTypeTheirCharacters) {
  ASSERT_TRUE(present_test::BindKeysyms(server_->display(), {0xfe51, 0xfe57, 0xff20}));  // dead_acute, dead_diaeresis, Multi_key
  HWND edit = GetDlgItem(dlg_, IDC_PRESENT_NAME);
  const POINT at = CentreOf(edit);
  ASSERT_EQ(RunCommand("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1").first, 0);
  struct Case {
    const char* keys;
    std::u16string typed;
  };
  const std::vector<Case> cases = {
      {"dead_acute e", u"é"},
      {"shift+dead_acute shift+e", u"É"},
      {"dead_diaeresis u dead_diaeresis o", u"üö"},
      {"Multi_key o c", u"©"},
      {"dead_acute x a", u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_TRUE(HandleUntil([&] {
      SetWindowTextW(edit, u"");
      return true;
    }));
    // Each case ends with a period, so that the wait ends when everything typed has come.
    ASSERT_EQ(RunCommand(std::string("xdotool key --delay 40 ") + c.keys + " period 2>&1").first, 0);
    char16_t text[64] = {};
    EXPECT_TRUE(HandleUntil([&] {
      GetWindowTextW(edit, text, 64);
      const std::u16string t = text;
      return !t.empty() && t.back() == u'.';
    })) << win32::Utf16ToUtf8(text);
    EXPECT_EQ(std::u16string(text), c.typed + u".") << win32::Utf16ToUtf8(text);
  }
}

// Over an edit the pointer is the I-beam, over the dialog's own surface the arrow.
TEST_F(DesktopInput, PointerTakesTheShapeOfTheWindowUnderIt) {
  const auto moveTo = [&](POINT p) {
    return RunCommand("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)).first == 0;
  };
  const auto shows = [&](const std::string& name) {
    std::string now;
    const bool ok = HandleUntil([&] { return (now = PointerName(server_->display())) == name; });
    return ok ? name : now;
  };
  ASSERT_TRUE(moveTo(CentreOf(GetDlgItem(dlg_, IDC_PRESENT_NAME))));
  EXPECT_EQ(shows("xterm"), "xterm");
  RECT r{};
  GetWindowRect(dlg_, &r);
  ASSERT_TRUE(moveTo(POINT{r.left + 4, r.bottom - 4}));
  EXPECT_EQ(shows("left_ptr"), "left_ptr");
}

}  // namespace
