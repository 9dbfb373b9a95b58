/*
 * Hands a fax file to the program that the registry names, and holds the helpers that the other
 * send routines use as well: reading a text setting, splitting a command line, waiting and
 * deleting the file. SendByCommand reads the settings anew for each request; without a command it
 * passes the path on to SendByDde. The started program is not waited for, so the deletion comes
 * after a fixed delay on the calling thread. The replaceable wait function is shared state and is
 * reached under g_waitLock.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/launcher.h"
#include "launcher/notes_send.h"
#include "launcher/send.h"
#include "win32/eventlog.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

extern char** environ;

namespace launcher {
namespace {

constexpr DWORD kDeleteDelayMs = 30000;

std::mutex g_waitLock;
// Callers must hold g_waitLock. The function object is allocated once and never freed, so it stays
// usable while other statics are destroyed at exit.
std::function<void(DWORD)>& WaitHook() {
  static auto* w = new std::function<void(DWORD)>;
  return *w;
}

struct FaxMonSettings {
  std::string command;
  DWORD doNotRemove = 0;
};

FaxMonSettings ReadSettings() {
  FaxMonSettings s;
  win32::ScopedHKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelbrin\\FaxMon", 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return s;
  // One byte less than the buffer is offered, so the text stays terminated even when the stored
  // value has no zero at its end. A value over 255 bytes fails the query and leaves the command
  // empty.
  char text[256] = {};
  DWORD type = 0, size = sizeof text - 1;
  if (RegQueryValueExA(key.get(), "Command", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ))
    s.command.assign(text, strnlen(text, sizeof text - 1));
  DWORD value = 0;
  size = sizeof value;
  if (RegQueryValueExA(key.get(), "DoNotRemoveFaxes", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD)
    s.doNotRemove = value;
  return s;
}

// Starts the program with its arguments and the native path of the file (no shell); the child
// is reaped by a thread of its own.
bool StartProgram(const ProgramCommand& command, const std::string& file) {
  if (command.program.empty()) return false;
  std::vector<std::string> words{command.program};
  words.insert(words.end(), command.parameters.begin(), command.parameters.end());
  words.push_back(NativeFilePath(file));  // a Linux program gets the file where it lies
  // The pointers lead into the strings of `words`, which must not change from here until the
  // spawn.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string program = NativeFilePath(command.program);
  pid_t pid;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

std::string ReadSettingText(HKEY root, const char* key, const char* value, std::size_t maxBytes) {
  win32::ScopedHKey k;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, k.receive()) != ERROR_SUCCESS) return {};
  std::string text(maxBytes + 1, '\0');
  DWORD type = 0, size = static_cast<DWORD>(maxBytes);
  const bool ok = RegQueryValueExA(k.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
                      ERROR_SUCCESS &&
                  (type == REG_SZ || type == REG_EXPAND_SZ);
  k.reset();
  if (!ok) return {};
  text.resize(strnlen(text.c_str(), maxBytes));
  return text;
}

ProgramCommand SplitProgramCommand(const std::string& command) {
  ProgramCommand out;
  std::string rest;
  std::size_t close;
  // `"C:\Fax Tools\v.exe" -p  x` gives the program `C:\Fax Tools\v.exe` and the parameters `-p`
  // and `x`. Without a closing quote the text is cut at the first blank and the quote stays in the
  // name.
  if (!command.empty() && command[0] == '"' && (close = command.find('"', 1)) != std::string::npos) {
    out.program = command.substr(1, close - 1);
    rest = command.substr(close + 1);
  } else if (std::size_t blank = command.find(' '); blank != std::string::npos) {
    out.program = command.substr(0, blank);
    rest = command.substr(blank + 1);
  } else {
    out.program = command;
  }
  // Runs of blanks yield no empty parameters. Quotes have no meaning here, so a quoted parameter
  // with a blank becomes two words.
  for (std::size_t i = 0; i < rest.size();) {
    std::size_t end = rest.find(' ', i);
    if (end == std::string::npos) end = rest.size();
    if (end > i) out.parameters.push_back(rest.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

void SendWait(DWORD ms) {
  std::function<void(DWORD)> wait;
  {
    std::lock_guard g(g_waitLock);
    // The hook is copied and then called without the lock, so a long wait does not hold up
    // SetSendWait.
    wait = WaitHook();
  }
  if (wait) wait(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SendWaitInjected() {
  std::lock_guard g(g_waitLock);
  return static_cast<bool>(WaitHook());
}

void SetSendWait(std::function<void(DWORD)> wait) {
  std::lock_guard g(g_waitLock);
  WaitHook() = std::move(wait);
}

void SendByCommand(const LauncherRecord& record) {
  const std::string path = RecordPath(record);
  const FaxMonSettings settings = ReadSettings();
  if (!settings.command.empty()) {
    if (!StartProgram(SplitProgramCommand(settings.command), path))
      ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvProgramStart);
    // A missing DoNotRemoveFaxes value reads as 0, so deleting is the default, and it happens
    // after a failed start too.
    if (settings.doNotRemove == 0) {
      SendWait(kDeleteDelayMs);
      DeleteFaxFile(path);
    }
    return;
  }
  SendByDde(path);
}

void DeleteFaxFile(const std::string& path) { ::unlink(NativeFilePath(path).c_str()); }

void InstallSendMethods() {
  SetSendRoutine(kSendProgram, SendByCommand);
  SetSendRoutine(kSendMapi, SendBySimpleMapi);
  SetSendRoutine(kSendClient, SendToMainClient);
  SetSendRoutine(kSendOutlook, SendByOutlook);
  SetSendRoutine(kSendNotes, SendByNotes);
}

}  // namespace launcher
