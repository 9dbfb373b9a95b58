#include <atomic>

#include "serviceprovider/accept.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/tcp_transport.h"
#include "tpxprogram/tpx_program.h"
#include "win32/handles.h"
#include "win32/synch.h"

namespace tpxprog {
namespace {

constexpr DWORD kAppletsGoneMs = 5000;

// The parts of this build: the accept thread with the applet list, and the TCP/IP transport. The
// server list comes with its module.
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
    sp::WaitForNoApplets(kAppletsGoneMs);
    if (accept_) CloseHandle(accept_);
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

  bool CreateTransport() override {
    if (!transport_) transport_ = std::make_unique<sp::CTransportTcp>(root_);
    return transport_ != nullptr;
  }
  void DestroyTransport() override { transport_.reset(); }

  bool UpdateServers() override { return sp::open_server_key(); }
  void CloseServers() override {}
  void CloseAllApplets(std::uint32_t reason) override { sp::CloseAllApplets(reason); }
  void WarnAllApplets(std::uint32_t) override {}
  void ClearAllWarnings(std::uint32_t) override {}

 private:
  HKEY root_;
  PartsContext context_;
  HANDLE accept_ = nullptr;
  std::unique_ptr<sp::CTransportTcp> transport_;
};

}  // namespace

std::unique_ptr<ProviderParts> MakeProviderParts(const ProviderSettings& settings,
                                                 const PartsContext& context) {
  return std::make_unique<BuiltParts>(settings, context);
}

}  // namespace tpxprog
