// The service framework: a service in a process of its own, connected to the service control
// manager, with its life-cycle events in the event log; the command words of the service program
// (install, remove, start, stop, status) and the SCM context of one command.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tpxservice/event_log.h"
#include "win32/scoped_generic.h"
#include "win32/winsvc.h"

namespace tpxsvc {

// A failed SCM call: its Win32 error and a message of at most 127 characters.
class system_error : public std::exception {
 public:
  system_error(DWORD code, const char* message);
  DWORD code() const { return code_; }
  const char* what() const noexcept override { return message_; }

 private:
  DWORD code_;
  char message_[128];
};

class CService;

// The SCM context of one command. Every operation that fails throws system_error.
class CServiceControl {
 public:
  CServiceControl(const CService& service, DWORD access);
  ~CServiceControl();
  CServiceControl(const CServiceControl&) = delete;
  CServiceControl& operator=(const CServiceControl&) = delete;

  void Open();
  void Create();
  void Delete();
  void SendStart();
  void SendStop();
  DWORD QueryState();
  static const char* StateName(DWORD state);
  // Throws the text "The service is not in the <state> status" (std::string) when the state
  // differs or cannot be queried.
  void RequireState(DWORD state);
  DWORD lastError() const { return lastError_; }

 private:
  [[noreturn]] void Fail(DWORD code, const char* message);

  DWORD access_;
  SC_HANDLE scm_ = nullptr;
  SC_HANDLE service_ = nullptr;
  std::string serviceName_, displayName_, programPath_;
  std::vector<std::string> dependencies_;
  DWORD lastError_ = 0;
};

class CService {
 public:
  CService(const char* serviceName, const char* displayName);
  virtual ~CService();
  CService(const CService&) = delete;
  CService& operator=(const CService&) = delete;

  // The entry of a process that the SCM started; returns when the service has stopped. Throws
  // std::logic_error("Singleton CService already instantiated") on a second call in a process.
  bool Run();

  // The command words.
  bool Install();
  bool Remove();
  bool Start(bool wait);
  bool Stop(bool wait);
  bool Status();
  bool WaitForState(CServiceControl& control, DWORD target);

  const std::string& serviceName() const { return serviceName_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& programPath() const { return programPath_; }
  const std::vector<std::string>& dependencies() const { return dependencies_; }
  CEventLog& eventLog() { return eventLog_; }

  // Polls of WaitForState: interval and the number without a change of state before it gives up.
  void SetWaitPolling(unsigned intervalMs, unsigned limit) {
    pollMs_ = intervalMs;
    pollLimit_ = limit;
  }

 protected:
  virtual int OnStart() = 0;
  virtual void OnStop(bool shutdown) = 0;
  virtual void OnPause() = 0;
  virtual int OnContinue() = 0;
  virtual bool OnInstall() = 0;
  virtual void OnRemove() = 0;

  // Reports a state and, when code is not 0, a service-specific exit code.
  bool SetStatus(DWORD state, DWORD code);
  // Reports progress in the current state.
  void ReportProgress(DWORD waitHint);
  DWORD currentState();

  std::vector<std::string> dependencies_;

 private:
  static void ServiceMainEntry(DWORD argc, LPSTR* argv);
  static void HandlerEntry(DWORD control);
  static BOOL ConsoleHandlerEntry(DWORD event);
  void ServiceMain(DWORD argc, LPSTR* argv);
  void _svc_handler(DWORD control);
  BOOL ConsoleHandler(DWORD event);
  void ReportError(DWORD id, DWORD code);

  std::string serviceName_;
  CEventLog eventLog_;
  std::string displayName_;
  std::string programPath_;
  std::atomic<DWORD> errorCode_{0};
  std::atomic<bool> shutdown_{false};
  std::atomic<bool> consoleShutdown_{false};
  win32::ScopedHandle stopEvent_;
  std::recursive_mutex statusLock_;  // the handler's and ServiceMain's threads both report
  SERVICE_STATUS status_{};
  SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
  unsigned pollMs_ = 500, pollLimit_ = 80;

  static std::atomic<CService*> instance_;
};

// The program's main: the banner and Run without a command word, else the command (any case),
// else the usage text. Returns the exit code.
int ServiceProgramMain(CService& service, int argc, char** argv);

}  // namespace tpxsvc
