/*
 * Prepares the registry settings a provider reads and drives the provider, test server and test
 * client as child processes. Readiness is judged from text in a child's captured output, so the
 * strings awaited here must match what the programs print. StartProvider needs the server's port,
 * so StartTestServer comes first; the provider's listener port is then picked during installation.
 * The stop functions ask a program to end, wait for it and leave the caller's pointer null.
 */
#include "e2e/provider_env.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "e2e/child_process.h"
#include "testing/held_port.h"
#include "tpxclient/registry_key.h"

namespace e2e {
namespace {

constexpr char kTransport[] = "Software\\Vantorel AG\\Tpx\\Transport";
constexpr char kTcpip[] = "Software\\Vantorel AG\\Tpx\\Transport\\ZVK:TCPIP";

}  // namespace

std::uint16_t FreeTcpPort() {
  // Held until this process ends: the programs of a test bind the port any time later, and a
  // port given back at once could be taken by another program meanwhile.
  static std::mutex lock;
  // A deque grows at its end without moving its elements, so earlier ports stay held undisturbed.
  static std::deque<testing_support::HeldPort> held;
  std::lock_guard g(lock);
  return held.emplace_back().port();
}

bool TraceToConsole(const std::string& logFolder) {
  RegistryKey k;
  if (!k.Open(HKEY_CURRENT_USER, "SOFTWARE\\Vantorel AG\\UnifiedLog", true)) return false;
  std::uint32_t one = 1, filter = 0xFFF;
  return k.SetValue("LogActive", REG_DWORD, &one, 4) && k.SetValue("LogFilter", REG_DWORD, &filter, 4) &&
         k.SetValue("LogConsole", REG_DWORD, &one, 4) && k.SetString("LogPath", logFolder);
}

bool SetProviderListener(std::uint16_t port) {
  RegistryKey k;
  // REG_DWORD data is four bytes, so the 16-bit port is widened before its address is passed.
  std::uint32_t p = port;
  return k.Open(HKEY_LOCAL_MACHINE, kTcpip, true) && k.SetValue("TpxListenPort", REG_DWORD, &p, 4) &&
         k.SetString("BindAddress", "127.0.0.1");
}

bool AddKnownServer(const std::string& name, std::uint16_t port) { return SetKnownServers({{name, port}}); }

bool SetKnownServers(const std::vector<std::pair<std::string, std::uint16_t>>& servers) {
  RegistryKey k;
  if (!k.Open(HKEY_LOCAL_MACHINE, kTransport, true)) return false;
  std::vector<std::string> entries;
  for (const auto& [name, port] : servers) entries.push_back(name + "@ZVK:TCPIP/127.0.0.1:" + std::to_string(port));
  return k.SetMultiString("ServerCache", entries);
}

bool InstallProvider(const std::string& tpx, const std::string& logFolder, const std::string& name,
                     std::uint16_t port) {
  // The chain stops at the first failure, so a port is taken and held only once install has exited
  // with 0.
  return TraceToConsole(logFolder) && Run(tpx, {"install"}).code == 0 &&
         SetProviderListener(FreeTcpPort()) && AddKnownServer(name, port);
}

bool StartAndAttach(Child& client, const std::string& applet, const std::string& server) {
  return client.Send("start " + applet) && client.WaitFor("start ok") && client.Send("attach " + server) &&
         client.WaitFor("attach ok");
}

std::unique_ptr<Child> StartProvider(const std::string& tpx, std::uint16_t serverPort,
                                     const std::string& logFolder) {
  if (!InstallProvider(tpx, logFolder, "TESTSRV", serverPort)) {
    std::fprintf(stderr, "--- the provider could not be installed in this root\n");
    return nullptr;
  }
  auto provider = std::make_unique<Child>(tpx, std::vector<std::string>{"start"});
  // WaitFor also gives up as soon as the child closes its output, so a provider that dies early
  // does not use up the whole limit.
  if (!provider->WaitFor("Semaphore tpx.accept.sem released")) {
    std::fprintf(stderr, "--- provider:\n%s", provider->output().c_str());
    return nullptr;
  }
  return provider;
}

int StopProvider(const std::string& tpx, std::unique_ptr<Child>& provider, bool showOutput) {
  if (!provider) return 0;
  // If the provider outlasts the wait, the code is -1, its output is printed even without
  // showOutput, and the reset below kills it.
  Run(tpx, {"qstop"});
  const int code = provider->Wait();
  if (showOutput || code != 0) std::fprintf(stderr, "--- provider:\n%s", provider->output().c_str());
  provider.reset();
  return code;
}

std::unique_ptr<Child> StartTestServer(const std::string& program, std::vector<std::string> options,
                                       std::uint16_t& port) {
  // The server binds a port the kernel picks and names it in its first line.
  options.insert(options.begin(), {"--port", "0"});
  auto server = std::make_unique<Child>(program, options);
  port = 0;
  // "veldra-testserver listening on ADDRESS:PORT", awaited to its line's end.
  std::size_t at = std::string::npos;
  // The first match may come while the line is half written, so the newline after it is awaited
  // too; otherwise port 40213 could be read as 402.
  if (server->WaitFor("listening on ") && (at = server->output().find("listening on ")) != std::string::npos &&
      server->WaitFor("\n", kEventWait, at)) {
    const std::string line = server->output().substr(at, server->output().find('\n', at) - at);
    // The last colon precedes the port; text without digits after it converts to 0, which counts
    // as a failed start.
    const std::size_t colon = line.rfind(':');
    if (colon != std::string::npos)
      port = static_cast<std::uint16_t>(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
  }
  if (port == 0) {
    std::fprintf(stderr, "--- server:\n%s", server->output().c_str());
    return nullptr;
  }
  return server;
}

void StopTestServer(std::unique_ptr<Child>& server) {
  if (!server) return;
  server->Send("quit");
  server->Wait();
  server.reset();
}

TestClient::TestClient(const std::string& program, const std::string& applet, int uid)
    : child_(program, {}, uid) {
  Do("start " + applet, "start ok");
}

TestClient::~TestClient() {
  child_.Send("quit");
  child_.Wait();
}

bool TestClient::Do(const std::string& command, const std::string& expect, std::chrono::milliseconds limit) {
  // Taken before sending: a fast reply would otherwise fall before this position and be missed,
  // while an "ok" from an earlier command must not count.
  const std::size_t from = child_.output().size();
  child_.Send(command);
  return child_.WaitFor(expect, limit, from);
}

std::uint64_t Fnv(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned loop variable keeps bytes from 0x80 up from being sign-extended into the upper
  // hash bits.
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::string Hex(std::uint64_t v) {
  // Sixteen digits and the terminator; 255 gives 00000000000000ff.
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

}  // namespace e2e
