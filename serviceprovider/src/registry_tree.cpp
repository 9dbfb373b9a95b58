#include "serviceprovider/registry_tree.h"

#include <atomic>

#include "foundation/zyq_client.h"
#include "tpxclient/registry_key.h"

namespace sp {

namespace {
std::atomic<HKEY> g_root{HKEY_LOCAL_MACHINE};
}

HKEY ProviderRegistryRoot() { return g_root.load(); }
void SetProviderRegistryRoot(HKEY root) { g_root.store(root); }

bool open_server_key() {
  RegistryKey key;
  if (key.Open(ProviderRegistryRoot(), kServerKey, false)) return true;
  CZyqClient("Tpx").error("Cannot set registry hive to HKLM\\%s", kServerKey);
  return false;
}

bool create_server_key() {
  RegistryKey key;
  if (key.Open(ProviderRegistryRoot(), kServerKey, true)) return true;
  CZyqClient("Tpx").error("Cannot create registry hive HKLM\\%s", kServerKey);
  return false;
}

}  // namespace sp
