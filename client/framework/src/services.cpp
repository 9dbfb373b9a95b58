/*
 * Holds process-wide pointers to the main frame, application and session services, each atomic by
 * itself and not owned here. Installing a non-null service also makes the calling thread the
 * user-interface thread; installing null only clears the pointer.
 */
#include "client_framework/services.h"

#include <atomic>

#include "client_framework/ui_thread.h"

namespace client {
namespace {
std::atomic<MainFrameServices*> g_mainFrame{nullptr};
std::atomic<AppServices*> g_app{nullptr};
std::atomic<SessionServices*> g_session{nullptr};
}  // namespace

MainFrameServices* MainFrame() { return g_mainFrame.load(); }
AppServices* App() { return g_app.load(); }
SessionServices* Session() { return g_session.load(); }

void InstallMainFrame(MainFrameServices* frame) {
  if (frame) BindUiThread();
  g_mainFrame = frame;
}
void InstallApp(AppServices* app) {
  if (app) BindUiThread();
  g_app = app;
}
void InstallSession(SessionServices* session) {
  if (session) BindUiThread();
  g_session = session;
}

// The old pointers are saved before the body replaces them, so nested scopes must end in reverse
// order.
ScopedServices::ScopedServices(MainFrameServices* frame, AppServices* app, SessionServices* session)
    : frame_(MainFrame()), app_(App()), session_(Session()) {
  BindUiThread();
  g_mainFrame = frame;
  g_app = app;
  g_session = session;
}

ScopedServices::~ScopedServices() {
  // Only the pointers go back; the thread bound by the constructor stays bound.
  g_mainFrame = frame_;
  g_app = app_;
  g_session = session_;
}

}  // namespace client
