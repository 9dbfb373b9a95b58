// A client program for the cross-process tests: starts the client library as the applet named
// on the command line, appends "<applet> <last error>" to $VELDRA_ROOT/test_client.log, cleans
// up and exits with 0 when start-up succeeded.
#include <cstdlib>
#include <fstream>
#include <string>

#include "tpxclient/tpx_api.h"

int main(int argc, char** argv) {
  const char* applet = argc > 1 ? argv[1] : "client";
  const bool ok = tpx::startup(applet, nullptr);
  const std::uint32_t error = tpx::last_error();
  if (const char* root = std::getenv("VELDRA_ROOT"))
    std::ofstream(std::string(root) + "/test_client.log", std::ios::app) << applet << " " << error << "\n";
  if (ok) tpx::cleanup();
  return ok ? 0 : 1;
}
