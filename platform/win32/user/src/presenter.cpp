// The registration of the presenter that shows top-level windows on a real screen.
#include "win32/presenter.h"

#include <atomic>

#include <mutex>

#include "user_internal.h"
#include "window_table.h"

namespace win32 {
namespace {
std::atomic<WindowPresenter*> g_presenter{nullptr};
}  // namespace

void SetWindowPresenter(WindowPresenter* presenter) { g_presenter.store(presenter); }
WindowPresenter* GetWindowPresenter() { return g_presenter.load(); }

}  // namespace win32

namespace win32::user {
namespace {

bool IsPresentedTopLevel(HWND h) {
  std::lock_guard g(WindowLock());
  auto w = FindWin(h);
  return w && !w->parent && !w->messageOnly;
}

}  // namespace

void PresentTopLevelChanged(HWND h) {
  if (auto* p = win32::GetWindowPresenter(); p && IsPresentedTopLevel(h)) p->TopLevelChanged(h);
}

void PresentTopLevelDestroyed(HWND h) {
  if (auto* p = win32::GetWindowPresenter(); p && IsPresentedTopLevel(h)) p->TopLevelDestroyed(h);
}

}  // namespace win32::user
