#include "serviceprovider/registry_tree.h"

#include <atomic>

#include "foundation/zyq_client.h"
#include "tpxclient/registry_key.h"

namespace sp {

namespace {
// Null until set: HKEY_LOCAL_MACHINE is itself initialised at run time, so it cannot be the
// initial value of another file's global without depending on the order of initialisation.
std::atomic<HKEY> g_root{nullptr};
}

HKEY ProviderRegistryRoot() {
  const HKEY root = g_root.load();
  return root ? root : HKEY_LOCAL_MACHINE;
}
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
