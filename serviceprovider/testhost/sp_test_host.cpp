// A small service provider for tests of the front door: a server list holding the servers given
// as entry texts ("name@ZVK:TCPIP/host:port") over the TCP/IP transport, and the accept thread
// with the given provider state and short time limits, until its stop event is set or the
// thread ends. Then it closes every client and exits with the accept thread's code.
// Warnings and errors go to the trace file given with --log.
//   sp_test_host [--state N] [--startup-limit MS] [--token-limit MS] [--log FILE] [--stop EVENT]
//                [server entry ...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "serviceprovider/accept.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/server_manager.h"
#include "serviceprovider/tcp_transport.h"
#include "win32/synch.h"
#include "win32/scoped_generic.h"
#include "win32/thread.h"
#include "win32/utf.h"

int main(int argc, char** argv) {
  std::string stop_name = "sp.testhost.stop";
  sp::AcceptSettings settings;
  settings.poll_ms = 50;
  settings.busy_wait_ms = 100;
  settings.startup_limit_ms = 5000;  // as a real provider: a busy machine may delay a client that long
  settings.token_limit_ms = 2000;
  std::string log_file;
  std::vector<std::string> servers_given;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--state" && i + 1 < argc)
      sp::SetProviderState(static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10)));
    else if (a == "--startup-limit" && i + 1 < argc)
      settings.startup_limit_ms = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--token-limit" && i + 1 < argc)
      settings.token_limit_ms = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--log" && i + 1 < argc)
      log_file = argv[++i];
    else if (a == "--stop" && i + 1 < argc)
      stop_name = argv[++i];
    else
      servers_given.push_back(a);
  }
  if (!log_file.empty()) {
    CZyqClient::SetLogFileName(log_file);
    CZyqClient::SetLevelMask(CZyqClient::kFatal | CZyqClient::kError | CZyqClient::kWarning);
    if (!CZyqClient::OpenLogFile(true, true)) return 103;
  }
  sp::CTransportTcp transport;
  sp::ServerCache cache(HKEY_LOCAL_MACHINE, sp::kTransportKey);
  sp::ServerManager servers(cache, transport);
  for (const auto& text : servers_given) cache.add_or_update(sp::ServerEntry::Parse(text), false);
  servers.build_server_list();
  sp::set_server_manager(&servers);

  // Closed as this returns: the instance event, then the stop event.
  win32::ScopedHandle stop(CreateEvent(nullptr, TRUE, FALSE, win32::Utf8ToUtf16(stop_name).c_str()));
  win32::ScopedHandle instance(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  if (!stop || !instance) return 100;
  settings.instance_event = instance.get();
  win32::ScopedHandle thread(sp::StartAcceptThread(settings));
  if (!thread) return 101;
  HANDLE either[] = {stop.get(), thread.get()};
  WaitForMultipleObjects(2, either, FALSE, INFINITE);
  SetEvent(instance.get());
  sp::WakeAcceptThread();
  WaitForSingleObject(thread.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread.get(), &code);
  thread.reset();
  sp::CloseAllApplets(232);
  sp::AbortAllApplets();
  if (!sp::WaitForNoApplets(10000)) return 102;
  sp::set_server_manager(nullptr);
  return static_cast<int>(code);
}
