// The processes of end-to-end runs in a system root: the service provider against the test
// server on loopback (the trace on the console, the provider's listener on a free port, the
// server it knows), the test server and the test client program.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_process.h"

namespace e2e {

// A TCP port of 127.0.0.1 the kernel picked, held by this process until it ends (bound, not
// listening): no other program takes it, while the provider and the test server, which bind
// with SO_REUSEADDR, can listen on it.
std::uint16_t FreeTcpPort();

// Trace lines of every program of this root go to standard error and into `logFolder`.
bool TraceToConsole(const std::string& logFolder);

// The provider's transport settings below HKEY_LOCAL_MACHINE: listen on 127.0.0.1:port.
bool SetProviderListener(std::uint16_t port);

// Puts the server `name` at 127.0.0.1:port into the provider's server cache (as its only entry).
bool AddKnownServer(const std::string& name, std::uint16_t port);
// The provider's server cache holds these servers (name, port on 127.0.0.1), and only these.
bool SetKnownServers(const std::vector<std::pair<std::string, std::uint16_t>>& servers);

// The usual set-up of a root for one provider on loopback: trace lines into `logFolder`, the
// program `tpx` installed, its listener on a free port and the server `name` at 127.0.0.1:port in
// its server cache. False at the first step that failed.
bool InstallProvider(const std::string& tpx, const std::string& logFolder, const std::string& name,
                     std::uint16_t port);

// The provider program `tpx` installed in this root (InstallProvider for the server TESTSRV at
// 127.0.0.1:serverPort), started and waited for until it accepts clients. Null when it did not
// come up; what it wrote then goes to standard error.
std::unique_ptr<Child> StartProvider(const std::string& tpx, std::uint16_t serverPort,
                                     const std::string& logFolder);
// Stops a provider StartProvider started (none: 0) and drops it; its exit code. With
// `showOutput` what it wrote goes to standard error.
int StopProvider(const std::string& tpx, std::unique_ptr<Child>& provider, bool showOutput);

// The test server `program` on a free loopback port with the options, waited for until it
// listens; its port in `port`. Null when it did not come up; what it wrote then goes to
// standard error.
std::unique_ptr<Child> StartTestServer(const std::string& program, std::vector<std::string> options,
                                       std::uint16_t& port);
// Ends a server StartTestServer started (if any) and drops it.
void StopTestServer(std::unique_ptr<Child>& server);

// Has a running test client start as `applet` and attach to `server`; false (its output tells
// why) when either step is not confirmed.
bool StartAndAttach(Child& client, const std::string& applet, const std::string& server);

// The test client `program` started as `applet` (under the account `uid` when >= 0). Each
// command's result is awaited in the output written after it; a start that was not confirmed
// shows in the output of the first command that fails.
class TestClient {
 public:
  TestClient(const std::string& program, const std::string& applet, int uid = -1);
  ~TestClient();  // quits and waits for the end
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Sends the command; true when `expect` appears in what follows.
  bool Do(const std::string& command, const std::string& expect, std::chrono::milliseconds limit = kEventWait);
  // Sends the command without waiting for its result.
  void Start(const std::string& command) { child_.Send(command); }
  bool Expect(const std::string& text, std::chrono::milliseconds limit = kEventWait) {
    return child_.WaitFor(text, limit);
  }
  Child& process() { return child_; }
  std::string output() const { return child_.output(); }

 private:
  Child child_;
};

// FNV-1a, 64 bits, as the test client prints file hashes, and its hex form.
std::uint64_t Fnv(const std::string& bytes);
std::string Hex(std::uint64_t v);

}  // namespace e2e
