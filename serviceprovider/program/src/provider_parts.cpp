#include <atomic>

#include "tpxprogram/tpx_program.h"

namespace tpxprog {
namespace {

// The parts of this build.
class BuiltParts : public ProviderParts {
 public:
  void SetProviderState(std::uint32_t state) override { state_ = state; }
  bool StartAcceptThread() override { return false; }
  bool AcceptThreadRunning() override { return false; }
  bool WaitAcceptThread(DWORD) override { return true; }
  std::size_t AppletCount() override { return 0; }
  bool CreateTransport() override { return true; }
  void DestroyTransport() override {}
  bool UpdateServers() override { return true; }
  void CloseServers() override {}
  void CloseAllApplets(std::uint32_t) override {}
  void WarnAllApplets(std::uint32_t) override {}
  void ClearAllWarnings(std::uint32_t) override {}

 private:
  std::atomic<std::uint32_t> state_{0};
};

}  // namespace

std::unique_ptr<ProviderParts> MakeProviderParts(const ProviderSettings&) {
  return std::make_unique<BuiltParts>();
}

}  // namespace tpxprog
