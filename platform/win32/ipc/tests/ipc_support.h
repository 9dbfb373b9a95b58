// Helpers for the IPC tests: owned handles, starting the peer program, awaiting a thread that
// blocks in a system call.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "testing/owned_handle.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace ipc_test {

using Handle = testing_support::OwnedHandle;

inline std::u16string W(const std::string& s) { return win32::Utf8ToUtf16(s); }

// Starts the peer program with the given arguments; the process handle (thread handle closed).
// Starts a program's command line; the process handle, or null.
inline HANDLE StartProgram(const std::string& commandLine) {
  std::u16string cmd = W(commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

inline HANDLE StartPeer(const std::string& args) {
  return StartProgram(std::string("\"") + VELDRA_IPC_PEER + "\" " + args);
}

// The exit code of a peer, after waiting for it to end.
inline DWORD PeerExit(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
  DWORD code = 0xDEAD;
  GetExitCodeProcess(process, &code);
  return code;
}

// Runs fn on a thread and returns once that thread sleeps inside it (blocked in a system call).
class BlockedCall {
 public:
  template <class F>
  explicit BlockedCall(F fn) {
    thread_ = std::thread([this, fn] {
      tid_ = static_cast<long>(::gettid());
      fn();
      finished_ = true;
    });
    while (tid_ == 0) std::this_thread::yield();
    std::string stat = "/proc/self/task/" + std::to_string(tid_.load()) + "/stat";
    for (;;) {
      std::ifstream f(stat);
      std::string line;
      std::getline(f, line);
      auto close = line.rfind(')');
      if (finished_ || (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S'))
        break;
      std::this_thread::yield();
    }
  }
  ~BlockedCall() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool finished() const { return finished_; }

 private:
  std::thread thread_;
  std::atomic<long> tid_{0};
  std::atomic<bool> finished_{false};
};

}  // namespace ipc_test
