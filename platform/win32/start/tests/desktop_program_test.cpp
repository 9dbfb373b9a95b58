// The start of a program with windows on a private X server: headless when asked (the argument
// taken out of argv), shown otherwise; message boxes then are windows answered by keys and clicks
// on the display, as a person answers them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "win32/desktop_program.h"
#include "win32/gdi_snapshot.h"
#include "win32/present.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "x_server.h"

namespace {

using testing_support::RunCommand;

class DesktopProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string missing = present_test::MissingProgram({"Xvfb", "xdotool", "import"});
    if (!missing.empty()) {
      skip_ = missing + " is missing: install the Debian packages of scripts/packages.txt";
      return;
    }
    server_ = new present_test::XServer;
    if (!server_->Start(800, 600, &failure_)) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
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
    // The box's first paint reaches the screen when its thread is next idle: compared until the
    // two agree, a few times at most.
    for (int attempt = 0; attempt < 20 && verdict != "same\n"; ++attempt) {
      if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      win32::present::Sync();
      if (!SaveWindowPng(box, own.c_str()) || RunCommand("import -window root " + screen).first != 0) {
        verdict = "no pictures";
        continue;
      }
      verdict = testing_support::RunPython(
          "from PIL import Image, ImageChops\n"
          "own = Image.open('" + own + "').convert('RGB')\n"
          "part = Image.open('" + screen + "').convert('RGB').crop((" + std::to_string(r.left) + ", " +
          std::to_string(r.top) + ", " + std::to_string(r.right) + ", " + std::to_string(r.bottom) + "))\n"
          "print('same' if own.size == part.size and ImageChops.difference(own, part).getbbox() is None "
          "else 'differ %s %s' % (own.size, part.size))\n");
    }
    RunCommand("xdotool windowfocus --sync " + xid + " key Return");
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"Shown as it is drawn.", u"Picture", MB_OKCANCEL), IDOK);
  person.join();
  EXPECT_EQ(verdict, "same\n");
  std::cerr << "pictures in " << dir << "\n";
}

}  // namespace
