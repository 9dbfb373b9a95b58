// The setting of the configurator's benchmarks: an in-process test server with a directory,
// the real Tpx carrying the client library's requests to it, and one login through the
// configurator's login object (user "alice", profile "Office"), as the wizard makes it.
// Requires TPX_PROGRAM (the Tpx program's path).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "configurator/tpx.h"
#include "dba/directory.h"
#include "e2e/provider_env.h"
#include "temp_root.h"
#include "testing/scoped_root.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"

namespace bench {

inline constexpr const char* kConfiguratorServer = "TESTSRV";

// Stores the login profile "Office" and logs in through the configurator's login object.
inline bool ConfiguratorLogin(CComPtr<IqelObjects>& objects) {
  if (!tpx::startup("ProfileSetup", nullptr)) return false;
  tpx::LoginProfile p("Office", "alice", kConfiguratorServer, 0, "");
  p.SetPassword("secret");
  tpx::LoginRecord record{};
  std::strcpy(record.profile, "Office");
  const bool stored = tpx::put_profile(&record, kConfiguratorServer, "alice", p.key(), p.text().c_str(), true);
  tpx::cleanup();
  if (!stored) return false;
  CComPtr<ITpxLogin> login;
  if (configurator::TpxLogin::CreateInstance(&login) != S_OK) return false;
  configurator::OwnedBstr profile("Office");
  return login->Login(profile, &objects) == S_OK;
}

// Starts the server with the directory `seed` fills, logs in into `objects`, runs the
// benchmarks and takes everything down again; the program's exit status.
inline int RunConfiguratorBenchmarks(int argc, char** argv, const char* program,
                                     const std::function<void(testing_server::DirectoryService&)>& seed,
                                     CComPtr<IqelObjects>& objects) {
  testing_support::ScopedRoot root;
  const RootGuard guard(root.path());
  testing_server::MessagingServer server;
  testing_server::DirectoryService directory;
  server.AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
  seed(directory);
  directory.Serve(server);
  const std::uint16_t port = server.Start();
  std::unique_ptr<e2e::Child> provider = e2e::StartProvider(TPX_PROGRAM, port, (root.path() / "logs").string());
  if (!provider) {
    std::fprintf(stderr, "%s: Tpx did not start\n", program);
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int rc = 0;
  if (!ConfiguratorLogin(objects)) {
    std::fprintf(stderr, "%s: login failed: %d\n", program, static_cast<int>(tpx::last_error()));
    rc = 1;
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  objects.Release();
  CoUninitialize();
  DBA_Exit();
  if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
  e2e::StopProvider(TPX_PROGRAM, provider, rc != 0);
  server.Stop();
  return rc;
}

}  // namespace bench
