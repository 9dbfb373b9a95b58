// The processes the end-to-end tests drive: a test client program and the service provider
// program set up in the test's system root for a server on loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"

namespace e2e_tests {

using namespace std::chrono_literals;

// FNV-1a, 64 bits, as the test client prints file hashes, and its hex form.
inline std::uint64_t Fnv(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}
inline std::string Hex(std::uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// A test client process: each command's result is awaited in the output written after it. With
// `uid` >= 0 it runs under that account.
class Client {
 public:
  explicit Client(const std::string& name, int uid = -1) : child_(TESTCLIENT_PROGRAM, {}, uid) {
    EXPECT_TRUE(Do("start " + name, "start ok")) << child_.output();
  }
  ~Client() {
    child_.Send("quit");
    child_.Wait(20s);
  }
  // Sends the command; true when `expect` appears in what follows.
  bool Do(const std::string& command, const std::string& expect, std::chrono::milliseconds limit = 20s) {
    std::size_t from = child_.output().size();
    child_.Send(command);
    return child_.WaitFor(expect, limit, from);
  }
  // Sends the command without waiting for its result.
  void Start(const std::string& command) { child_.Send(command); }
  bool Expect(const std::string& text, std::chrono::milliseconds limit = 20s) {
    return child_.WaitFor(text, limit);
  }
  e2e::Child& process() { return child_; }
  std::string output() const { return child_.output(); }

 private:
  e2e::Child child_;
};

// Tpx installed in the current system root, listening on a free loopback port and knowing the
// server TESTSRV at 127.0.0.1:`serverPort`, started and waited for until it accepts clients;
// null (with a failure) when it did not come up. The traces of the root's programs go to the
// console and to `logFolder`.
inline std::unique_ptr<e2e::Child> StartProvider(std::uint16_t serverPort, const std::string& logFolder) {
  EXPECT_TRUE(e2e::TraceToConsole(logFolder));
  auto installed = e2e::Run(TPX_PROGRAM, {"install"});
  EXPECT_EQ(installed.code, 0) << installed.output;
  EXPECT_TRUE(e2e::SetProviderListener(e2e::FreeTcpPort()));
  EXPECT_TRUE(e2e::AddKnownServer("TESTSRV", serverPort));
  auto provider = std::make_unique<e2e::Child>(TPX_PROGRAM, std::vector<std::string>{"start"});
  if (!provider->WaitFor("Semaphore tpx.accept.sem released", 20s)) {
    ADD_FAILURE() << provider->output();
    return nullptr;
  }
  return provider;
}

// Stops the provider StartProvider started; its output is shown when the test has failed.
inline void StopProvider(std::unique_ptr<e2e::Child>& provider) {
  if (!provider) return;
  e2e::Run(TPX_PROGRAM, {"qstop"});
  EXPECT_EQ(provider->Wait(30s), 0);
  if (::testing::Test::HasFailure()) std::fprintf(stderr, "--- provider:\n%s", provider->output().c_str());
  provider.reset();
}

// veldra-testserver on a free loopback port with the given options, waited for until it listens;
// its port in `port`. Null (with a failure) when it did not come up.
inline std::unique_ptr<e2e::Child> StartTestServer(std::vector<std::string> options, std::uint16_t& port) {
  port = e2e::FreeTcpPort();
  options.insert(options.begin(), {"--port", std::to_string(port)});
  auto server = std::make_unique<e2e::Child>(TESTSERVER_PROGRAM, options);
  if (!server->WaitFor("listening on", 10s)) {
    ADD_FAILURE() << server->output();
    return nullptr;
  }
  return server;
}

// Ends a server StartTestServer started.
inline void StopTestServer(std::unique_ptr<e2e::Child>& server) {
  if (!server) return;
  server->Send("quit");
  server->Wait(10s);
}

}  // namespace e2e_tests
