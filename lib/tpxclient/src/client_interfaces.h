// What the transaction, store-and-forward and database-sync interfaces share: the host-export
// lookup, the test of a post target, the hand-over of queued messages, and their registration
// with the core.
#pragma once

#include <cstdint>

#include "receive_queue.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_interfaces.h"
#include "win32/module.h"

namespace tpx::detail {

// Message mode needs a message and a window or a thread to post it to.
inline bool TargetUsable(const MessageTarget& t) {
  return t.message != 0 && (t.window != nullptr || t.thread_id != 0);
}

// Decides an interface's mode when it is opened: callback mode when its callbacks were found,
// else message mode when the target is usable, else disabled; logs "<name> Interface in callback
// mode", "... in message mode" or "... disabled". True when enabled.
bool ChooseInterfaceMode(const char* name, bool callbacks, const MessageTarget& target);

// The module whose exports are the host's callbacks: the given one, else the program's own.
HMODULE HostModule(HMODULE module);

template <class Proc>
Proc LookUpExport(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Proc>(GetProcAddress(module, name)) : nullptr;
}

// Hand-over of a received message on its queue's thread.
void AplTransaction(ReceiveQueue::Block& message);
void AplStoreForwardDispatch(ReceiveQueue::Block& message);
void AplDbSyncComplete(const ReceiveQueue::Block& message);
void AplDbSyncProgress(const ReceiveQueue::Block& message);

bool TransactionInterfaceEnabled();
bool StoreForwardInterfaceEnabled();
bool DbSyncInterfaceEnabled();

// The interface objects the core calls.
ClientInterface& TransactionInterfaceObject();
ClientInterface& StoreForwardInterfaceObject();
ClientInterface& DbSyncInterfaceObject();

// Registers the transaction, store-and-forward and database-sync interfaces and the session with
// the core, in that order, once per process.
void RegisterBuiltInInterfaces();

}  // namespace tpx::detail
