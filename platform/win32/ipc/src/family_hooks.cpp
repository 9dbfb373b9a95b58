// Fills the seams that the kernel and file families offer for named objects and for the names
// of mailslots and pipes, before main. The family's link option keeps this object (and with it
// the named objects and mailslots) in every program that links the family.
#include "win32/ipc_names.h"
#include "win32/mailslot.h"
#include "win32/named_objects.h"
#include "win32/named_sync.h"

namespace {

int RegisterHooks() {
  win32::SetNamedSyncMakers({win32::CreateNamedEvent, win32::CreateNamedSemaphore, win32::CreateNamedMutex});
  win32::SetIpcNameOpener(win32::OpenIpcName);
  return 1;
}

}  // namespace

extern "C" {
extern const int veldra_win32_ipc_hooks;
const int veldra_win32_ipc_hooks = RegisterHooks();
}
