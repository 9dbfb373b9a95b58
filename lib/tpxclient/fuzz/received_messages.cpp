// Hands arbitrary bytes, as a received message, to the transaction, store-and-forward and
// database-sync interfaces in message mode, takes everything they queued, and reads the bytes as
// the correlation service's answer text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "client_interfaces.h"
#include "tpxclient/correl.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_store_forward.h"
#include "tpxclient/tpx_transactions.h"
#include "win32/message.h"
#include "win32/thread.h"

// Each run feeds one input to four dispatch functions, then empties the queues through the public
// getters. The interfaces are opened on the first run and stay open for later ones, so whatever a
// run leaves queued would carry over into the next. No result is compared; a run passes if nothing
// crashes or hangs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Peeking first makes Windows create this thread's message queue, which must exist before
  // messages can be posted to its thread id.
  static const bool opened = [] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    tpx::MessageTarget target;
    target.thread_id = GetCurrentThreadId();
    target.message = WM_APP;
    return tpx::AplOpenTransactionInterface(nullptr, target) && tpx::AplOpenStoreForwardInterface(nullptr, target) &&
           tpx::AplOpenDbSyncInterface(nullptr, target);
  }();
  if (!opened) __builtin_trap();

  // The queues hold every message in a 4096-byte block.
  tpx::detail::ReceiveQueue::Block block{};
  // A 10-byte input leaves 4086 zeros behind it; a 5000-byte input loses its last 904 bytes.
  std::memcpy(block.data(), data, size < block.size() ? size : block.size());
  tpx::detail::AplTransaction(block);
  tpx::detail::AplStoreForwardDispatch(block);
  tpx::detail::AplDbSyncComplete(block);
  tpx::detail::AplDbSyncProgress(block);

  TransactionHandle handle = nullptr;
  char text[512], address[64];
  std::uint8_t attachment[4096];
  std::uint32_t type = 0, length = sizeof attachment, value = 0;
  while (tpx::TransactionGet(&handle, address, address, text, &type, attachment, &length)) {
    std::free(handle);
    // The call overwrites the length, so it must offer the full capacity again.
    length = sizeof attachment;
  }
  while (tpx::TransactionGetReply(address, address, &type, text, &value, &type, attachment, &length))
    length = sizeof attachment;
  t_send record;
  // A later getter runs only when those before it return false, so the loop ends once all three
  // do.
  while (tpx::ReportGet(record) || tpx::FetchedDocumentGet(record) || tpx::DocumentGet(record)) {
  }
  while (tpx::DbSyncGet(&type, address, &value, &value, &value) || tpx::DbSyncProgressGet(&type, address, &value)) {
  }
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }

  // Unlike the block, this text takes the input at full length.
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  long code = 0;
  correl_record entry;
  in >> code >> entry;
  return 0;
}
