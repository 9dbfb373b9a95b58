#include <atomic>

#include "foundation/zyq_client.h"

#include "serviceprovider/accept.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/server_manager.h"
#include "serviceprovider/tcp_transport.h"
#include "tpxprogram/tpx_program.h"
#include "win32/handles.h"
#include "win32/synch.h"

namespace tpxprog {
namespace {

constexpr DWORD kAppletsGoneMs = 5000;

// The parts of this build: the accept thread with the applet list, the server list with its
// cache, and the TCP/IP transport.
class BuiltParts : public ProviderParts {
 public:
  BuiltParts(const ProviderSettings& settings, const PartsContext& context)
      : root_(settings.root), context_(context) {
    sp::SetProviderRegistryRoot(root_);
  }
  ~BuiltParts() override {
    // Applets still connected (not attached to any server) are cut off so that their reader
    // threads end before the parts they use go away.
    sp::AbortAllApplets();
    if (accept_) CloseHandle(accept_);
    if (!sp::WaitForNoApplets(kAppletsGoneMs)) {
      // A reader thread that did not end may still use its server and the transport: they stay
      // until the process ends.
      CZyqClient("Tpx").warning("applets still connected - server list and transport left to the exit");
      sp::set_server_manager(nullptr);
      (void)servers_.release();
      (void)cache_.release();
      (void)transport_.release();
      return;
    }
    DestroyTransport();
  }

  void SetProviderState(std::uint32_t state) override { sp::SetProviderState(state); }

  bool StartAcceptThread() override {
    if (accept_) return true;
    sp::AcceptSettings s;
    s.instance_event = context_.instanceEvent;
    s.finished = context_.acceptFinished;
    accept_ = sp::StartAcceptThread(s);
    return accept_ != nullptr;
  }
  bool AcceptThreadRunning() override {
    return accept_ && WaitForSingleObject(accept_, 0) == WAIT_TIMEOUT;
  }
  bool WaitAcceptThread(DWORD ms) override {
    if (!accept_) return true;
    sp::WakeAcceptThread();  // it looks at the instance event now rather than at its next poll
    return WaitForSingleObject(accept_, ms) != WAIT_TIMEOUT;
  }
  std::size_t AppletCount() override { return sp::AppletCount(); }

  // The transport, and the server list on it that the applets use.
  bool CreateTransport() override {
    if (transport_) return true;
    transport_ = std::make_unique<sp::CTransportTcp>(root_);
    cache_ = std::make_unique<sp::ServerCache>(root_, sp::kTransportKey);
    servers_ = std::make_unique<sp::ServerManager>(*cache_, *transport_);
    sp::set_server_manager(servers_.get());
    return true;
  }
  // The servers go before the transport their sessions run on.
  void DestroyTransport() override {
    sp::set_server_manager(nullptr);
    servers_.reset();
    cache_.reset();
    transport_.reset();
  }

  bool UpdateServers() override { return servers_ && servers_->update_servers(); }
  void CloseServers() override {
    if (servers_) servers_->close_servers();
  }
  void CloseAllApplets(std::uint32_t reason) override {
    if (servers_) servers_->close_all_applets(reason);
  }
  void WarnAllApplets(std::uint32_t reason) override {
    if (servers_) servers_->warn_all_applets(reason);
  }
  void ClearAllWarnings(std::uint32_t reason) override {
    if (servers_) servers_->clear_all_warnings(reason);
  }

 private:
  HKEY root_;
  PartsContext context_;
  HANDLE accept_ = nullptr;
  std::unique_ptr<sp::CTransportTcp> transport_;
  std::unique_ptr<sp::ServerCache> cache_;
  std::unique_ptr<sp::ServerManager> servers_;
};

}  // namespace

std::unique_ptr<ProviderParts> MakeProviderParts(const ProviderSettings& settings,
                                                 const PartsContext& context) {
  return std::make_unique<BuiltParts>(settings, context);
}

}  // namespace tpxprog
