// Drives one applet connection with arbitrary request frames through its pipe, the way a client
// program talks to the provider: the reader thread reads and answers them (server enumeration,
// attach, detach, log write, send, controls and clean-up) against a server list over a transport
// that only records what it is given. The first input byte picks the client's protocol version,
// its account and whether it is attached to the server "SRV" first; the rest follows the start-up
// exchange as it is. Every input must end with the connection buried and nothing left behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/fake_transport.h"
#include "serviceprovider/accept.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/server_entry.h"
#include "serviceprovider/server_manager.h"
#include "testing/owned_handle.h"
#include "testing/scoped_root.h"
#include "tpxclient/sp_records.h"
#include "win32/file.h"
#include "win32/pipe.h"
#include "win32/registry.h"

namespace {

namespace rec = tpx::sp;
using testing_support::OwnedHandle;

// Requests beyond this would no longer fit the pipe in one write while nobody reads it.
constexpr std::size_t kMaxRequests = 8192;

struct Environment {
  testing_support::ScopedRoot root;
  sp_test::FakeTransport transport;
  Environment() { transport.browse_runs = false; }
};
Environment* g_env = nullptr;

// The server list of one run, gone with the registry key it kept.
class ServerList {
 public:
  explicit ServerList(sp_test::FakeTransport& transport)
      : cache_(std::make_unique<sp::ServerCache>(HKEY_LOCAL_MACHINE, sp::kTransportKey)),
        manager_(std::make_unique<sp::ServerManager>(*cache_, transport)) {
    cache_->add_or_update(sp::ServerEntry::Parse("SRV@ZVK:TCPIP/h1:1107"), false);
    manager_->build_server_list();
    sp::set_server_manager(manager_.get());
  }
  ~ServerList() {
    sp::set_server_manager(nullptr);
    manager_.reset();
    cache_.reset();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, sp::kTransportKey);
  }

 private:
  std::unique_ptr<sp::ServerCache> cache_;
  std::unique_ptr<sp::ServerManager> manager_;
};

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& frame) {
  out.insert(out.end(), frame.begin(), frame.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Environment environment;
  g_env = &environment;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxRequests) return 0;
  const std::uint8_t choice = data[0];
  const int version = choice % 3;
  win32::PeerIdentity peer;
  peer.processId = 1;
  peer.uid = (choice & 0x04) ? ::geteuid() : ::geteuid() + 4242;  // own account or a stranger
  peer.userName = "alice";

  std::vector<std::uint8_t> requests;
  Append(requests, rec::StartupFrame(1, "fuzz|1.0"));
  if (choice & 0x08) Append(requests, rec::AttachFrame("SRV", "alice"));
  requests.insert(requests.end(), data + 1, data + size);

  ServerList servers(g_env->transport);
  HANDLE request_read, request_write, reply_read, reply_write;
  if (!CreatePipe(&request_read, &request_write, nullptr, 16384)) __builtin_trap();
  OwnedHandle to_provider(request_write), request_end(request_read);
  if (!CreatePipe(&reply_read, &reply_write, nullptr, 16384)) __builtin_trap();
  OwnedHandle from_provider(reply_read), reply_end(reply_write);
  if (!sp::spawn_applet(request_end, reply_end, version, (choice & 0x10) ? &peer : nullptr))
    __builtin_trap();
  (void)request_end.release();  // the connection owns them now
  (void)reply_end.release();

  DWORD written = 0;
  WriteFile(to_provider, requests.data(), static_cast<DWORD>(requests.size()), &written, nullptr);
  to_provider.reset();  // the end of the requests
  std::uint8_t reply[4096];
  DWORD got = 0;
  while (ReadFile(from_provider, reply, sizeof reply, &got, nullptr) && got > 0) {
  }
  if (!sp::WaitForNoApplets(10000)) __builtin_trap();
  std::lock_guard<std::mutex> hold(g_env->transport.lock);
  g_env->transport.sent.clear();
  g_env->transport.addresses.clear();
  g_env->transport.browsed.clear();
  return 0;
}
