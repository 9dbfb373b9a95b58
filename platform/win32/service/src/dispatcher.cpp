// The service process's side: the dispatcher that connects to the service manager (or runs
// under systemd), the control handler, and the status reports.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "console_filter.h"
#include "scm_wire.h"
#include "win32/errors.h"
#include "win32/wincon.h"
#include "win32/winsvc.h"

namespace {

// State shared by the dispatching thread, the ServiceMain thread and the console watcher. The lock
// guards the flags and handler pointers, and changed wakes the systemd loop when stopped,
// mainEnded or controlPending is set. The handlers, flags and channel belong to one dispatcher
// call and are reset between calls.
struct Dispatcher {
  std::mutex lock;
  std::condition_variable changed;
  bool running = false;   // a dispatcher call is under way
  bool systemd = false;   // run by systemd, not by the manager
  int channel = -1;
  std::string name;
  LPHANDLER_FUNCTION handler = nullptr;
  LPHANDLER_FUNCTION_EX handlerEx = nullptr;
  LPVOID context = nullptr;
  bool registered = false;
  bool stopped = false;      // SERVICE_STOPPED was reported
  bool mainEnded = false;    // ServiceMain returned
  DWORD pendingControl = 0;  // a stop from the console filter (systemd)
  bool controlPending = false;
};

Dispatcher& TheDispatcher() {
  static Dispatcher* d = new Dispatcher;  // reached by threads that may outlive statics
  return *d;
}

// The status handle is a token; one service runs per process.
SERVICE_STATUS_HANDLE const kStatusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(0x5C1);

bool DispatcherNameMatches(const std::string& a, const char* b) {
  if (!b || a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The documented datagram of the service notification protocol to $NOTIFY_SOCKET.
void NotifySystemd(const std::string& message) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address length passed to sendto counts exactly these bytes, because in the abstract
  // namespace trailing zeros would become part of the name. For "@abc" that is the offset of
  // sun_path plus 4, with the '@' replaced by a zero byte.
  const std::size_t len = std::strlen(path);
  if (len >= sizeof addr.sun_path || (path[0] != '/' && path[0] != '@')) return;
  std::memcpy(addr.sun_path, path, len);
  if (path[0] == '@') addr.sun_path[0] = '\0';  // abstract namespace
  const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  ::sendto(s, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len));
  ::close(s);
}

const char* DispatcherStateText(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "Stopped";
    case SERVICE_START_PENDING: return "Starting";
    case SERVICE_STOP_PENDING: return "Stopping";
    case SERVICE_RUNNING: return "Running";
    case SERVICE_CONTINUE_PENDING: return "Resuming";
    case SERVICE_PAUSE_PENDING: return "Pausing";
    case SERVICE_PAUSED: return "Paused";
    default: return "Unknown";
  }
}

// Copies the pointers under the lock and calls without it, since a handler normally reports
// through SetServiceStatus, which takes the same non-recursive mutex. With no handler registered
// yet, the control is dropped silently.
void CallHandler(Dispatcher& d, DWORD control) {
  LPHANDLER_FUNCTION h;
  LPHANDLER_FUNCTION_EX hx;
  LPVOID ctx;
  {
    std::lock_guard g(d.lock);
    h = d.handler;
    hx = d.handlerEx;
    ctx = d.context;
  }
  if (hx)
    hx(control, 0, nullptr, ctx);
  else if (h)
    h(control);
}

}  // namespace

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) {
  if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Dispatcher& d = TheDispatcher();
  const char* channel = std::getenv(win32::service::kChannelEnv);
  const char* name = std::getenv(win32::service::kServiceEnv);
  const bool underSystemd = std::getenv("NOTIFY_SOCKET") != nullptr;
  {
    std::lock_guard g(d.lock);
    if (d.running) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
    // The manager's variables win over NOTIFY_SOCKET, so a service started by a manager that
    // itself runs under systemd still talks to the manager. Under systemd no name is passed in, so
    // the table's first entry supplies it.
    if (channel && name) {
      d.channel = std::atoi(channel);
      d.name = name;
      d.systemd = false;
    } else if (underSystemd) {
      d.name = table[0].lpServiceName;
      d.systemd = true;
    } else {
      SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
      return FALSE;
    }
    if (!d.systemd && !DispatcherNameMatches(d.name, table[0].lpServiceName)) {
      SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
      return FALSE;
    }
    d.running = true;
    d.stopped = d.mainEnded = d.registered = d.controlPending = false;
  }
  // The channel is this process's alone; programs it starts do not get it.
  ::unsetenv(win32::service::kChannelEnv);
  ::unsetenv(win32::service::kServiceEnv);

  // The greeting goes out before ServiceMain starts, so it precedes any status record on the
  // channel. On failure running is cleared again, which lets a later call try once more.
  if (!d.systemd && !win32::service::SendRecord(d.channel, "hello\t" + d.name)) {
    std::lock_guard g(d.lock);
    d.running = false;
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  if (d.systemd) {
    // systemctl stop sends SIGTERM: it is the stop control here, not a system shutdown.
    win32::service::SetConsoleEventFilter([&d](DWORD event) {
      if (event != CTRL_SHUTDOWN_EVENT && event != CTRL_C_EVENT) return false;
      std::lock_guard g(d.lock);
      d.pendingControl = SERVICE_CONTROL_STOP;
      d.controlPending = true;
      d.changed.notify_all();
      return true;
    });
    // Called after the filter is installed: a SIGTERM caught without the filter or a program
    // handler would end the process in ConsoleDispatch instead of becoming a stop control.
    win32::service::CatchConsoleSignals();
  }

  std::string argv0 = d.name;
  LPSERVICE_MAIN_FUNCTIONA main = table[0].lpServiceProc;
  // ServiceMain gets its own thread because this one is needed for controls. The name is copied
  // into the lambda, so argv[0] is writable and lives as long as the call; argc is 1 and no start
  // arguments are added.
  std::thread serviceMain([main, argv0]() mutable {
    char* argv[] = {argv0.data(), nullptr};
    main(1, argv);
    Dispatcher& dd = TheDispatcher();
    std::lock_guard g(dd.lock);
    dd.mainEnded = true;
    dd.changed.notify_all();
  });

  // Control requests run the handler on this thread, as the system's dispatcher does.
  if (!d.systemd) {
    for (;;) {
      {
        std::lock_guard g(d.lock);
        // Only a reported SERVICE_STOPPED ends this loop normally; ServiceMain returning does not.
        // The flag is polled, so the short receive timeout below bounds how long an idle
        // dispatcher takes to notice it.
        if (d.stopped) break;
      }
      std::string record;
      if (!win32::service::RecvRecord(d.channel, record, 200)) {
        // Nothing within the time; a closed channel means the manager is gone.
        char probe;
        // The peek tells a timeout from a closed channel without consuming anything. Zero means
        // the peer has closed, and the service is told to stop; -1 means nothing has come yet, and
        // a positive count leaves a record queued for the next pass.
        const ssize_t n = ::recv(d.channel, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
          CallHandler(d, SERVICE_CONTROL_STOP);
          break;
        }
        continue;
      }
      const auto fields = win32::service::SplitFields(record);
      // For "ctrl" and "1" the handler runs with SERVICE_CONTROL_STOP and "ack" with the same "1"
      // goes back. The ack follows the handler's return, so a slow handler delays it. Records of
      // other shapes are ignored without an ack.
      if (fields.size() == 2 && fields[0] == "ctrl") {
        const DWORD control = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
        CallHandler(d, control);
        win32::service::SendRecord(d.channel, "ack\t" + fields[1]);
      }
    }
  } else {
    for (;;) {
      DWORD control = 0;
      {
        std::unique_lock g(d.lock);
        d.changed.wait(g, [&] { return d.stopped || d.mainEnded || d.controlPending; });
        // A stop that arrived before ServiceMain ended is still delivered: with mainEnded and
        // controlPending both set, the handler runs once, and the next pass finds nothing pending
        // and leaves. There is one slot, so two quick SIGTERMs may reach the handler as a single
        // stop.
        if (d.stopped || (d.mainEnded && !d.controlPending)) break;
        control = d.pendingControl;
        d.controlPending = false;
      }
      CallHandler(d, control);
    }
    win32::service::SetConsoleEventFilter({});
  }
  // The join must come before the lock is taken, because the ServiceMain thread needs that lock to
  // set mainEnded. The handlers and channel are released only afterwards, so ServiceMain can still
  // report status until it returns.
  serviceMain.join();
  std::lock_guard g(d.lock);
  d.running = false;
  d.handler = nullptr;
  d.handlerEx = nullptr;
  if (d.channel >= 0) ::close(d.channel);
  d.channel = -1;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// Registers one of the two kinds of handler for the running service.
SERVICE_STATUS_HANDLE RegisterDispatcherHandler(LPCSTR name, LPHANDLER_FUNCTION handler,
                                                LPHANDLER_FUNCTION_EX handlerEx, LPVOID context) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard g(d.lock);
  if (!d.running || (!handler && !handlerEx)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!DispatcherNameMatches(d.name, name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  // Both pointers are set every time, one of them null, so registering again with the other kind
  // replaces the earlier handler rather than leaving both.
  d.handler = handler;
  d.handlerEx = handlerEx;
  d.context = context;
  d.registered = true;
  SetLastError(ERROR_SUCCESS);
  return kStatusHandle;
}

}  // namespace

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR name, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context) {
  return RegisterDispatcherHandler(name, nullptr, handler, context);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler) {
  return RegisterDispatcherHandler(name, handler, nullptr, nullptr);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  Dispatcher& d = TheDispatcher();
  std::unique_lock g(d.lock);
  if (handle != kStatusHandle || !d.running || !d.registered) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const SERVICE_STATUS s = *status;
  if (d.systemd) {
    std::string message = std::string("STATUS=") + DispatcherStateText(s.dwCurrentState) + "\n";
    if (s.dwCurrentState == SERVICE_RUNNING) message += "READY=1\n";
    if (s.dwCurrentState == SERVICE_STOP_PENDING) message += "STOPPING=1\n";
    // systemd gets a single number: an exit code of 5 sends ERRNO=5, while
    // ERROR_SERVICE_SPECIFIC_ERROR with a specific code of 3 sends ERRNO=3.
    if (s.dwCurrentState == SERVICE_STOPPED && s.dwWin32ExitCode != 0)
      message += "ERRNO=" + std::to_string(s.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                                               ? s.dwServiceSpecificExitCode
                                               : s.dwWin32ExitCode) + "\n";
    NotifySystemd(message);
  } else if (!win32::service::SendRecord(d.channel, "status\t" + win32::service::FormatStatus(s))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Set only once the report has been sent or handed to NotifySystemd, since this flag lets the
  // dispatcher finish and close the channel.
  if (s.dwCurrentState == SERVICE_STOPPED) {
    d.stopped = true;
    d.changed.notify_all();
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
