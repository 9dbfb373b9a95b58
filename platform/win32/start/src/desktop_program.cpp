// The one start of every program with windows: the root's desktop, then the display.
#include "win32/desktop_program.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "win32/desktop.h"
#include "win32/shell_model.h"
// The presenter is built only where the XCB libraries are; without it every program is headless.
#if __has_include("win32/present.h")
#include "win32/present.h"
#define VELDRA_START_HAS_PRESENTER 1
#endif

namespace win32 {
namespace {

std::mutex g_startProgramLock;
bool g_startProgramShown = false;

#ifdef VELDRA_START_HAS_PRESENTER
// The shell's tray icons on the desktop's tray and their balloons on its notifications; the
// person's clicks on them, and how a balloon ended, back.
void FollowTray(const TrayIconInfo& icon, unsigned changes) {
  if ((changes & kTrayIconRemoved) || (changes & kTrayBalloonGone)) present::CloseBalloon(icon.hwnd, icon.id);
  if ((changes & kTrayIconRemoved) || ((changes & kTrayIconChanged) && (icon.state & NIS_HIDDEN)))
    present::RemoveTrayIcon(icon.hwnd, icon.id);
  else if (changes & kTrayIconChanged)
    present::ShowTrayIcon(icon.hwnd, icon.id, icon.icon, icon.tip);
  if ((changes & kTrayBalloonShown) && icon.hasBalloon)
    present::ShowBalloon(icon.hwnd, icon.id, icon.balloon.title, icon.balloon.text, icon.balloon.flags,
                         icon.balloon.timeout);
}

void ShowTray() {
  present::SetTrayPressHandler([](HWND hwnd, UINT id, int button, bool down, bool doubleClick, POINT at) {
    PressTrayIcon(hwnd, id, button, down, doubleClick, at);
  });
  present::SetBalloonEndHandler([](HWND hwnd, UINT id, bool clicked) {
    if (clicked) ClickTrayBalloon(hwnd, id);
    else TimeOutTrayBalloon(hwnd, id);
  });
  SetTrayObserver(FollowTray);
}

void HideTray() {
  SetTrayObserver(nullptr);
  present::SetTrayPressHandler(nullptr);
  present::SetBalloonEndHandler(nullptr);
  present::StopBalloons();
}
#endif

// Drops every "--headless" from argv (keeping the order and the final null); whether one was there.
bool TakeHeadlessArgument(int& argc, char** argv) {
  if (!argv) return false;
  bool found = false;
  int kept = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::strcmp(argv[i], "--headless") == 0) {
      found = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  if (found) {
    for (int i = kept; i < argc; ++i) argv[i] = nullptr;
    argc = kept;
  }
  return found;
}

}  // namespace

DesktopStart StartDesktopProgram(int& argc, char** argv) {
  DesktopStart start;
  const bool headlessArgument = TakeHeadlessArgument(argc, argv);
  const char* join = std::getenv("VELDRA_DESKTOP");
  if (!join || std::string_view(join) != "0") start.joined = JoinDesktop();
  const char* headless = std::getenv("VELDRA_HEADLESS");
  if (headlessArgument) {
    start.why = "--headless";
  } else if (headless && std::string_view(headless) == "1") {
    start.why = "VELDRA_HEADLESS=1";
  } else {
#ifdef VELDRA_START_HAS_PRESENTER
    start.shown = present::StartIfDisplay(0, nullptr, &start.why);
#else
    start.why = "built without the presenter";
#endif
  }
  if (start.shown) {
    start.why.clear();
    std::lock_guard g(g_startProgramLock);
    if (!std::exchange(g_startProgramShown, true)) {
      SetMessageBoxAnswerer(ShowMessageBoxWindow);
      SetPopupMenuAnswerer(ShowPopupMenuWindow);
#ifdef VELDRA_START_HAS_PRESENTER
      ShowTray();
#endif
      std::atexit(EndDesktopProgram);
    }
  }
  return start;
}

void EndDesktopProgram() {
  {
    std::lock_guard g(g_startProgramLock);
    if (!std::exchange(g_startProgramShown, false)) return;
  }
  SetMessageBoxAnswerer(nullptr);
  SetPopupMenuAnswerer(nullptr);
#ifdef VELDRA_START_HAS_PRESENTER
  HideTray();
  present::Stop();
#endif
}

}  // namespace win32

#ifdef VELDRA_START_HAS_PRESENTER
#undef VELDRA_START_HAS_PRESENTER
#endif
