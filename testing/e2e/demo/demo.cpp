// veldra-demo: what scripts/run shows. In the system root of $VELDRA_ROOT it starts the test
// messaging server and the service provider on loopback with their trace on the console, lets a
// client log in and call a transaction through the provider, then stops the provider and the
// server. It ends by itself within seconds; the exit code is 0 when the round trip worked.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "\n=== %s\n", text.c_str()); }

int Fail(const std::string& text) {
  std::fprintf(stderr, "\n=== demo failed: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main() {
  const char* root = std::getenv("VELDRA_ROOT");
  if (!root || !*root) return Fail("VELDRA_ROOT is not set");
  const std::string logs = std::string(root) + "/logs";
  if (!e2e::TraceToConsole(logs)) return Fail("cannot write the trace settings");

  const std::uint16_t serverPort = e2e::FreeTcpPort(), providerPort = e2e::FreeTcpPort();
  Say("test server on 127.0.0.1:" + std::to_string(serverPort));
  e2e::Child server(TESTSERVER_PROGRAM,
                    {"--port", std::to_string(serverPort), "--system", "TESTSRV", "--user",
                     "demo:secret", "--transaction", "ECHO=0:hello from the test server"},
                    -1, true);
  if (!server.WaitFor("listening on", std::chrono::seconds(10))) return Fail("the test server did not start");

  Say("installing the service provider");
  auto installed = e2e::Run(TPX_PROGRAM, {"install"});
  std::fputs(installed.output.c_str(), stderr);
  if (installed.code != 0) return Fail("Tpx install failed");
  if (!e2e::SetProviderListener(providerPort) || !e2e::AddKnownServer("TESTSRV", serverPort))
    return Fail("cannot write the provider's settings");

  Say("starting the service provider (listener on 127.0.0.1:" + std::to_string(providerPort) + ")");
  e2e::Child provider(TPX_PROGRAM, {"start"}, -1, true);
  if (!provider.WaitFor("Semaphore tpx.accept.sem released", std::chrono::seconds(10)))
    return Fail("the service provider did not start");

  int result = 0;
#ifdef DEMO_CLIENT_PROGRAM
  Say("client: log in to TESTSRV as demo and call the transaction ECHO");
  e2e::Child client(DEMO_CLIENT_PROGRAM, {"TESTSRV", "demo", "secret", "ECHO"}, -1, true);
  // The three programs' lines are shown as they come.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (client.Pump(std::chrono::milliseconds(20)) && std::chrono::steady_clock::now() < until) {
    provider.Pump(std::chrono::milliseconds(20));
    server.Pump(std::chrono::milliseconds(1));
  }
  provider.Pump(std::chrono::milliseconds(100));
  server.Pump(std::chrono::milliseconds(1));
  if (client.Wait(std::chrono::seconds(5)) != 0) result = Fail("the client's round trip failed");
#endif

  Say("stopping the service provider");
  auto stopped = e2e::Run(TPX_PROGRAM, {"stop"});
  std::fputs(stopped.output.c_str(), stderr);
  if (provider.Wait(std::chrono::seconds(20)) != 0) result = Fail("the service provider did not end cleanly");

  Say("stopping the test server");
  server.Send("quit");
  if (server.Wait(std::chrono::seconds(10)) < 0) {
    server.Terminate();
    server.Wait(std::chrono::seconds(5));
  }
  if (result == 0) Say("done");
  return result;
}
