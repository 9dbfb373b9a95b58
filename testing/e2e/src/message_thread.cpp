/*
 * Runs a message loop on a thread of its own, with construction and destruction each blocking on
 * that thread.
 */
#include "e2e/message_thread.h"

#include <future>
#include <utility>

#include "win32/thread.h"
#include "win32/winuser.h"

namespace e2e {

MessageThread::MessageThread(std::function<void(const MSG&)> handler) {
  std::promise<DWORD> id;
  thread_ = std::thread([handler = std::move(handler), &id] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    id.set_value(GetCurrentThreadId());
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) handler(msg);
  });
  id_ = id.get_future().get();
}

MessageThread::~MessageThread() {
  PostThreadMessageW(id_, WM_QUIT, 0, 0);
  // Messages posted before WM_QUIT still reach the handler, so what it uses must outlive this
  // join.
  thread_.join();
}

}  // namespace e2e
