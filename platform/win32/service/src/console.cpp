/*
 * Turns POSIX signals into Windows-style console control events and provides standard handles and
 * console output. The signal handler only writes the signal number to a pipe; a detached watcher
 * thread reads it and runs the filter, then the program's handlers, in ordinary thread context.
 * The callback state sits behind one mutex, which is released before callbacks run. Events arrive
 * only after CatchConsoleSignals, which SetConsoleCtrlHandler calls itself.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "console_filter.h"
#include "win32/errors.h"
#include "win32/wincon.h"

namespace {

struct ConsoleState {
  std::mutex lock;
  std::vector<PHANDLER_ROUTINE> handlers;
  std::function<bool(DWORD)> filter;
  bool ignoreCtrlC = false;
  bool catching = false;
  int pipe[2] = {-1, -1};
};

ConsoleState& Console() {
  static ConsoleState* state = new ConsoleState;  // the watcher thread may outlive statics
  return *state;
}

// A plain int outside ConsoleState, because a signal handler must not take a lock or run a
// first-use initialisation. It is -1 until the pipe exists.
int g_consoleSignalPipe = -1;  // written by the signal handler

void ConsoleSignalCaught(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_consoleSignalPipe >= 0 && ::write(g_consoleSignalPipe, &b, 1) < 0) {
  }
  errno = saved;
}

DWORD ConsoleEventOf(int sig) {
  switch (sig) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGHUP: return CTRL_CLOSE_EVENT;
    default: return CTRL_SHUTDOWN_EVENT;
  }
}

void ConsoleDispatch(int sig) {
  const DWORD event = ConsoleEventOf(sig);
  ConsoleState& c = Console();
  std::vector<PHANDLER_ROUTINE> handlers;
  std::function<bool(DWORD)> filter;
  bool ignored;
  {
    // Copies are taken so the callbacks run unlocked: a handler that calls SetConsoleCtrlHandler
    // would otherwise deadlock on this non-recursive mutex.
    std::lock_guard g(c.lock);
    handlers = c.handlers;
    filter = c.filter;
    ignored = event == CTRL_C_EVENT && c.ignoreCtrlC;
  }
  if (filter && filter(event)) return;
  if (ignored) return;
  // The handler added last is asked first, and the first to return nonzero ends the event. If none
  // does, the process exits with 128 plus the signal: SIGINT (2) gives 130, SIGTERM (15) gives
  // 143.
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
    if ((*it)(event)) return;
  std::_Exit(128 + sig);
}

void ConsoleWatch(int fd) {
  for (;;) {
    unsigned char b;
    const ssize_t n = ::read(fd, &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    ConsoleDispatch(b);
  }
}

}  // namespace

namespace win32::service {

bool CatchConsoleSignals() {
  ConsoleState& c = Console();
  std::lock_guard g(c.lock);
  if (c.catching) return true;
  if (::pipe2(c.pipe, O_CLOEXEC) < 0) return FailFromErrno();
  // The descriptor must be in place before sigaction below, or a signal arriving in between would
  // be caught and dropped.
  g_consoleSignalPipe = c.pipe[1];
  std::thread(ConsoleWatch, c.pipe[0]).detach();
  struct sigaction sa{};
  sa.sa_handler = ConsoleSignalCaught;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
    // The signals may have been blocked by a parent or another part; they are wanted here.
    sigaction(sig, &sa, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  }
  c.catching = true;
  return true;
}

void SetConsoleEventFilter(std::function<bool(DWORD event)> filter) {
  ConsoleState& c = Console();
  std::lock_guard g(c.lock);
  c.filter = std::move(filter);
}

}  // namespace win32::service

HANDLE GetStdHandle(DWORD which) {
  if (which != STD_INPUT_HANDLE && which != STD_OUTPUT_HANDLE && which != STD_ERROR_HANDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
  }
  // The handle is the constant itself, sign-extended: STD_OUTPUT_HANDLE is (DWORD)-11, so the
  // pointer holds -11. WriteConsoleA narrows it back to 32 bits to pick descriptor 1 or 2.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(static_cast<std::int32_t>(which)));
}

BOOL WriteConsoleA(HANDLE console, const void* buffer, DWORD count, LPDWORD written, LPVOID) {
  if (written) *written = 0;
  const auto v = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(console));
  int fd = v == static_cast<std::int32_t>(STD_OUTPUT_HANDLE)  ? 1
           : v == static_cast<std::int32_t>(STD_ERROR_HANDLE) ? 2
                                                               : -1;
  if (fd < 0 || (!buffer && count)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const char* p = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // After a failure *written stays 0, even if earlier passes of the loop wrote some bytes.
    if (n < 0) return win32::FailFromErrno();
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (!win32::service::CatchConsoleSignals()) return FALSE;
  ConsoleState& c = Console();
  std::lock_guard g(c.lock);
  if (!handler) {
    c.ignoreCtrlC = add != FALSE;
    return TRUE;
  }
  if (add) {
    c.handlers.push_back(handler);
    return TRUE;
  }
  auto it = std::find(c.handlers.rbegin(), c.handlers.rend(), handler);
  if (it == c.handlers.rend()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A reverse iterator's base() lies one element further on, hence the step. With handlers A, B,
  // A, removing A erases the last one and leaves A, B.
  c.handlers.erase(std::next(it).base());
  return TRUE;
}
