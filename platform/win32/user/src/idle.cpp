// Per-thread idle handlers.
#include "win32/idle.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "win32/message.h"
#include "window_table.h"

namespace {

struct Entry {
  UINT_PTR id;
  win32::IdleHandler handler;
};

thread_local std::vector<Entry> t_handlers;
UINT_PTR g_nextId = 1;  // ids only need to be unique per thread, but a shared counter is simpler

}  // namespace

namespace win32 {

UINT_PTR AddIdleHandler(IdleHandler handler) {
  static std::mutex lock;
  UINT_PTR id;
  {
    std::lock_guard g(lock);
    id = g_nextId++;
  }
  t_handlers.push_back({id, std::move(handler)});
  return id;
}

void RemoveIdleHandler(UINT_PTR id) {
  std::erase_if(t_handlers, [&](const Entry& e) { return e.id == id; });
}

int RunIdleHandlers(bool firstPassAlways) {
  constexpr int kMaxPasses = 64;
  int passes = 0;
  for (LONG count = 0; passes < kMaxPasses; ++count) {
    if (t_handlers.empty()) break;
    if (!(firstPassAlways && count == 0) && (GetQueueStatus(QS_ALLINPUT) & 0xFFFF)) break;
    ++passes;
    if (!user::RunIdleHandlersOnce(count)) break;
  }
  return passes;
}

}  // namespace win32

namespace win32::user {

bool RunIdleHandlersOnce(LONG count) {
  // A copy: a handler may add or remove handlers.
  const auto handlers = t_handlers;
  bool more = false;
  for (const auto& e : handlers)
    if (e.handler(count)) more = true;
  return more;
}

}  // namespace win32::user
