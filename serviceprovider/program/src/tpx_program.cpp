#include "tpxprogram/tpx_program.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "foundation/zyq_client.h"
#include "serviceprovider/smi_object.h"
#include "tpxclient/registry_key.h"
#include "tpxprogram/command_line.h"
#include "tpxprogram/directory_checks.h"
#include "tpxprogram/installer.h"
#include "tpxprogram/instance_event.h"
#include "tpxprogram/messages.h"
#include "tpxprogram/provider_core.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/message.h"
#include "win32/synch.h"
#include "win32/scoped_generic.h"
#include "win32/thread.h"
#include "win32/window.h"
#include "win32/winuser.h"

namespace tpxprog {
namespace {

constexpr DWORD kMaintenanceWaitMs = 10000;
constexpr int kEndSessionApplets = 10;  // seconds to wait for applets at end of session
const char16_t kClassName[] = u"TpxClassName";
const char16_t kWindowName[] = u"TpxWindowName";

// What the window procedure and the main thread share while the provider runs.
struct Running {
  ProviderParts* parts = nullptr;
  InstanceEvent* instance = nullptr;
  ProviderCore* core = nullptr;
  HWND window = nullptr;
  win32::ScopedHandle mainThread;
  bool mainThreadDone = false;
  CZyqClient wndLog{"WndProc"};
  CZyqClient log{"Tpx"};
};
Running* g_running = nullptr;

DWORD MainThread(LPVOID) {
  Running& r = *g_running;
  r.core->Run();
  // The accept thread's end ends the message loop; without one the main thread's end does.
  if (!r.core->acceptStarted()) PostMessageW(r.window, kWmTpxQuit, 0, 0);
  return 0;
}

// Waits, bounded, for the main thread. A thread that does not finish is left to end with the
// process: it is never terminated.
void ShutdownWait(Running& r) {
  if (!r.mainThread || r.mainThreadDone) return;
  r.log.debug("Waiting for maintenance thread...");
  if (WaitForSingleObject(r.mainThread.get(), kMaintenanceWaitMs) == WAIT_TIMEOUT) {
    r.log.warning("Maintenance thread timed out");
    return;
  }
  r.mainThreadDone = true;
  r.log.debug("Maintenance thread finished");
}

void EndSession(Running& r, WPARAM wParam, LPARAM lParam) {
  r.wndLog.debug("WM_ENDSESSION wParam=%u lParam=0x%08X", static_cast<unsigned>(wParam),
                 static_cast<unsigned>(lParam));
  if (!wParam) return;
  r.parts->DatabaseClose(true);
  r.wndLog.debug("Waiting for applets to disconnect");
  for (int i = 0; i < kEndSessionApplets && r.parts->AppletCount() > 0; ++i)
    WaitForSingleObject(r.instance->handle(), 1000);  // the stop signal may come meanwhile
  if (r.parts->AppletCount() > 0)
    r.wndLog.warning("ENDSESSION: There are still some applets connected...");
  r.instance->Signal();
  ShutdownWait(r);
}

LRESULT CALLBACK TpxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Running& r = *g_running;
  switch (msg) {
    case WM_CREATE: {
      r.window = hwnd;
      r.mainThread.reset(CreateThread(nullptr, 0, MainThread, nullptr, 0, nullptr));
      if (!r.mainThread) {
        r.log.error("maintenance thread could not be started (%u)", GetLastError());
        return -1;
      }
      return 0;
    }
    case kWmTpxQuit:
      r.wndLog.debug("WM_TPX_QUIT");
      PostQuitMessage(static_cast<int>(wParam));
      return 0;
    case kWmRepairStarted:
      // No progress window without a screen: the text goes to the trace.
      r.wndLog.info("%s", MessageText(kMsgDatabaseRepair).c_str());
      return 0;
    case kWmDatabaseOpen:
      r.wndLog.debug("database open");
      return 0;
    case kWmDatabaseFailed:
      ShowMessage(kMsgDatabaseFailed);
      PostQuitMessage(1);
      return 0;
    case kWmServerReady:
      r.wndLog.debug("WM_TPX_SERVER_READY");
      return 0;
    case kWmServersFailed:
      ShowMessage(kMsgComponentMissing);
      PostQuitMessage(1);
      return 0;
    case WM_QUERYENDSESSION:
      r.wndLog.debug("WM_QUERYENDSESSION");
      return TRUE;
    case WM_ENDSESSION:
      EndSession(r, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The end of the session on this system is a termination signal: it is turned into the window's
// end-of-session message. The watcher ends when the provider does.
class SessionEndWatcher {
 public:
  // Blocks the signals in the calling thread and in every thread it starts afterwards, so that
  // they wait for the watcher; called before the provider's threads start.
  static void BlockSignals() {
    sigset_t set = Signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }

  explicit SessionEndWatcher(HWND window) : window_(window) {
    set_ = Signals();
    signals_ = signalfd(-1, &set_, SFD_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (signals_ >= 0 && wake_ >= 0) thread_ = std::thread([this] { Watch(); });
  }
  ~SessionEndWatcher() {
    if (thread_.joinable()) {
      std::uint64_t one = 1;
      if (write(wake_, &one, sizeof one) < 0) {
      }
      thread_.join();
    }
    if (signals_ >= 0) close(signals_);
    if (wake_ >= 0) close(wake_);
  }

 private:
  static sigset_t Signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
  }

  void Watch() {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {wake_, POLLIN, 0}};
    bool posted = false;
    while (poll(fds, 2, -1) >= 0 || errno == EINTR) {
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        if (read(signals_, &info, sizeof info) == sizeof info && !posted) {
          posted = true;
          PostMessageW(window_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        }
      }
    }
  }

  HWND window_;
  sigset_t set_;
  int signals_ = -1, wake_ = -1;
  std::thread thread_;
};

int Start(const PartsFactory& factory, InstanceEvent& instance) {
  CZyqClient log("Tpx");
  if (ServiceVariantInstalled()) {
    ShowMessage(kMsgStartService);
    return 0;
  }
  if (instance.otherInstance()) {
    ShowMessage(kMsgAlreadyStarted);
    return 0;
  }
  ProviderSettings settings;
  if (!Initialise(InitMode::kStart, false, settings, log)) {
    ShowMessage(kMsgNotProperlyInstalled);
    return 1;
  }
  if (!instance.RestrictToOwner())
    log.warning("instance event could not be restricted to this account (%u)", GetLastError());
  DirectoryLock inboundLock;
  if (!inboundLock.Take(settings.inbound)) {
    log.error("Cannot lock <%s> (%u)", settings.inbound.c_str(), GetLastError());
    ShowMessage(kMsgNotProperlyInstalled);
    return 1;
  }
  if (const std::size_t stale = sp::SmiRemoveStaleTempFiles())
    log.info("%u temporary files of an earlier run removed", static_cast<unsigned>(stale));

  SessionEndWatcher::BlockSignals();
  // Owned by the heap so that a main thread that outlives its wait never sees it destroyed.
  auto* running = new Running;
  PartsContext context;
  context.instanceEvent = instance.handle();
  context.acceptFinished = [running](DWORD code) {
    PostMessageW(running->window, kWmTpxQuit, code, 0);
  };
  std::unique_ptr<ProviderParts> parts = factory(settings, context);
  if (!parts || !parts->CreateTransport()) {
    log.error("transport could not be created");
    ShowMessage(kMsgComponentMissing);
    delete running;
    return 1;
  }
  running->parts = parts.get();
  running->instance = &instance;
  g_running = running;
  ProviderCore core(
      *parts, instance.handle(), [running](UINT m) { PostMessageW(running->window, m, 0, 0); },
      settings.inbound, settings.criticalBytes, settings.lowBytes);
  running->core = &core;

  WNDCLASSW wc{};
  wc.lpfnWndProc = TpxWndProc;
  wc.lpszClassName = kClassName;
  if (!RegisterClassW(&wc)) {
    log.error("RegisterClass failed (%u)", GetLastError());
    parts->DestroyTransport();
    return 1;
  }
  HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, kWindowName, 0, 0, 0, 0, 0, nullptr,
                              nullptr, nullptr, nullptr);
  if (!hwnd) {
    log.error("CreateWindowEx failed (%u)", GetLastError());
    UnregisterClassW(kClassName, nullptr);
    parts->DestroyTransport();
    return 1;
  }
  int exitCode = 0;
  {
    SessionEndWatcher watcher(hwnd);
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) DispatchMessageW(&msg);
    if (got == 0) exitCode = static_cast<int>(msg.wParam) == 0 ? 0 : 1;
    log.debug("MessageLoop aborted");
    // Whatever ended the loop, the main thread is told to stop before it is waited for.
    instance.Signal();
    ShutdownWait(*running);
  }
  DestroyWindow(hwnd);
  UnregisterClassW(kClassName, nullptr);
  inboundLock.Release();
  log.debug("Closing logfile");
  if (!running->mainThreadDone) {
    // The main thread still runs: its parts stay alive until the process ends.
    parts.release();
    return 1;
  }
  running->mainThread.reset();
  parts.reset();  // applets still connected are cut off before the servers and the transport go
  g_running = nullptr;
  delete running;
  CZyqClient::OpenLogFile(false, false);
  return exitCode;
}

int Stop(bool quiet, InstanceEvent& instance) {
  if (instance.otherInstance()) {
    if (!instance.Signal()) {
      DWORD err = instance.error() ? instance.error() : GetLastError();
      if (!quiet && err == ERROR_ACCESS_DENIED) ShowMessage(kMsgStopDenied);
      return 1;
    }
    return 0;
  }
  if (!quiet) ShowMessage(ServiceVariantInstalled() ? kMsgServiceCannotStop : kMsgNotRunning);
  return 0;
}

}  // namespace

bool ServiceVariantInstalled() {
  RegistryKey key;
  std::uint32_t service = 0;
  return key.Open(HKEY_LOCAL_MACHINE, kServiceProviderKey, false) &&
         key.QueryDWORD("Service", service) && service != 0;
}

int RunTpx(const std::string& commandLine, const PartsFactory& factory) {
  // The instance event comes first, before the command word is looked at.
  InstanceEvent instance;
  instance.Create();
  CommandLine cmd = ParseCommandLine(commandLine);
  switch (cmd.command) {
    case Command::kStart:
      return Start(factory, instance);
    case Command::kStop:
      return Stop(false, instance);
    case Command::kQuietStop:
      return Stop(true, instance);
    case Command::kInstall:
    case Command::kUserInstall:
      return Install(cmd.command == Command::kUserInstall, cmd.options, instance.otherInstance(),
                     factory)
                 ? 0
                 : 1;
    case Command::kRemove:
    case Command::kQuietRemove:
      return Remove(cmd.command == Command::kQuietRemove, instance.otherInstance()) ? 0 : 1;
    case Command::kUsage:
      break;
  }
  ShowMessage(kMsgUsage);
  return 1;
}

}  // namespace tpxprog
