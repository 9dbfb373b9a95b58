// A small service for the manager's tests: it reports its states as the controls arrive and
// writes each control it receives to standard output.
//   win32_service_probe <name> [--hold-start <file>] [--exit-without-status]
// --hold-start keeps the service in SERVICE_START_PENDING until the file exists.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <chrono>
#include <filesystem>
#include <string>

#include "win32/winsvc.h"

namespace {

std::string g_name;
SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
std::mutex g_lock;
std::condition_variable g_stop;
// Guarded by g_lock and announced through g_stop.
bool g_stopping = false;
std::string g_holdFile;
bool g_exitWithoutStatus = false;

// Changes only the state and the accepted controls; the exit codes, checkpoint and wait hint stay
// zero.
void Report(DWORD state, DWORD accepted) {
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = accepted;
  SetServiceStatus(g_handle, &g_status);
}

constexpr DWORD kAll = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;

void Handler(DWORD control) {
  std::printf("control %u\n", control);
  // Output to a file is buffered in blocks, so without the flush the tests could read the file
  // before the line is in it.
  std::fflush(stdout);
  switch (control) {
    case SERVICE_CONTROL_PAUSE: Report(SERVICE_PAUSED, kAll); break;
    case SERVICE_CONTROL_CONTINUE: Report(SERVICE_RUNNING, kAll); break;
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
      // Reported before Main is woken, so that SERVICE_STOPPED cannot overtake it.
      Report(SERVICE_STOP_PENDING, 0);
      std::lock_guard g(g_lock);
      g_stopping = true;
      g_stop.notify_all();
      break;
    }
    // Interrogate and other controls report the present state again, which adds an entry to the
    // history.
    default: Report(g_status.dwCurrentState, g_status.dwControlsAccepted); break;
  }
}

void Main(DWORD, LPSTR*) {
  g_handle = RegisterServiceCtrlHandlerA(g_name.c_str(), Handler);
  if (!g_handle) return;
  Report(SERVICE_START_PENDING, 0);
  while (!g_holdFile.empty() && !std::filesystem::exists(g_holdFile))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Leaves at once without reporting SERVICE_STOPPED, which the tests expect to be seen as an
  // abort.
  if (g_exitWithoutStatus) std::_Exit(3);
  Report(SERVICE_RUNNING, kAll);
  std::unique_lock g(g_lock);
  // The condition also covers a stop that came before the wait began.
  g_stop.wait(g, [] { return g_stopping; });
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_name = argv[1];
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--hold-start") && i + 1 < argc) g_holdFile = argv[++i];
    if (!std::strcmp(argv[i], "--exit-without-status")) g_exitWithoutStatus = true;
  }
  // The empty pair ends the table.
  SERVICE_TABLE_ENTRYA table[] = {{g_name.data(), Main}, {nullptr, nullptr}};
  // Returns once the service has stopped, or fails when no manager started this process.
  if (!StartServiceCtrlDispatcherA(table)) {
    std::printf("dispatcher failed %u\n", GetLastError());
    return 1;
  }
  return 0;
}
