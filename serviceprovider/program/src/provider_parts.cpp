#include <atomic>

#include "foundation/zyq_client.h"

#include "serviceprovider/accept.h"
#include "serviceprovider/db_sync.h"
#include "serviceprovider/local_store.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/server_manager.h"
#include "serviceprovider/tcp_transport.h"
#include "tpxprogram/local_database.h"
#include "tpxprogram/tpx_program.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace tpxprog {
namespace {

constexpr DWORD kAppletsGoneMs = 5000;

// The parts of this build: the accept thread with the applet list, the server list with its
// cache, and the TCP/IP transport.
class BuiltParts : public ProviderParts {
 public:
  BuiltParts(const ProviderSettings& settings, const PartsContext& context)
      : root_(settings.root), context_(context), store_(std::make_shared<sp::LocalStore>()),
        database_(std::make_unique<LocalDatabase>(root_, store_)) {
    sp::SetProviderRegistryRoot(root_);
    // Control 3000 of an applet marks the local database for erasure; the main loop erases it.
    std::weak_ptr<sp::LocalStore> store = store_;
    sp::SetAppletServices({[store] {
      if (auto s = store.lock()) s->request_erase();
    }});
  }
  ~BuiltParts() override {
    sp::SetAppletServices({});
    // Applets still connected (not attached to any server) are cut off so that their reader
    // threads end before the parts they use go away.
    sp::AbortAllApplets();
    accept_.reset();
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
    s.busy_wait_ms = context_.busyWaitMs;
    accept_.reset(sp::StartAcceptThread(s));
    return accept_.is_valid();
  }
  bool AcceptThreadRunning() override {
    return accept_ && WaitForSingleObject(accept_.get(), 0) == WAIT_TIMEOUT;
  }
  bool WaitAcceptThread(DWORD ms) override {
    if (!accept_) return true;
    sp::WakeAcceptThread();  // it looks at the instance event now rather than at its next poll
    return WaitForSingleObject(accept_.get(), ms) != WAIT_TIMEOUT;
  }
  std::size_t AppletCount() override { return sp::AppletCount(); }

  // The transport, and the server list on it that the applets use.
  bool CreateTransport() override {
    if (transport_) return true;
    transport_ = std::make_unique<sp::CTransportTcp>(root_);
    cache_ = std::make_unique<sp::ServerCache>(root_, sp::kTransportKey);
    servers_ = std::make_unique<sp::ServerManager>(*cache_, *transport_);
    std::shared_ptr<sp::LocalStore> store = store_;
    servers_->set_database_factory(
        [store](const sp::ServerEntry&) { return std::make_shared<sp::ServerSync>(store); });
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

  bool DatabaseIsDirty() override { return database_->is_dirty(); }
  bool DatabaseOpen() override { return database_->db_open(); }
  void DatabaseClose(bool force) override { database_->db_close(force); }
  bool DatabaseEraseRequested() override { return database_->erase_requested(); }
  void DatabaseErase() override { database_->erase(); }
  int DatabaseDiskLevel() override { return database_->free_space_state(); }
  bool DatabaseInitialSetup() override { return database_->initial_setup(); }

 private:
  HKEY root_;
  PartsContext context_;
  win32::ScopedHandle accept_;
  std::unique_ptr<sp::CTransportTcp> transport_;
  std::unique_ptr<sp::ServerCache> cache_;
  std::unique_ptr<sp::ServerManager> servers_;
  std::shared_ptr<sp::LocalStore> store_;
  std::unique_ptr<LocalDatabase> database_;
};

}  // namespace

std::unique_ptr<ProviderParts> MakeProviderParts(const ProviderSettings& settings,
                                                 const PartsContext& context) {
  return std::make_unique<BuiltParts>(settings, context);
}

}  // namespace tpxprog
