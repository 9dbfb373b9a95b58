// The registry of payloads travelling with posted messages.
#include "win32/postpayload.h"

#include <map>
#include <mutex>
#include <typeindex>
#include <vector>

#include "win32/errors.h"
#include "win32/message.h"
#include "window_table.h"

namespace {

// Keeps each payload on record while its address travels as the lParam of a posted message.
// PostWithPayload records an entry and posts, and TakePayload removes the entry and hands the
// pointer to the caller. PayloadDispatched and PayloadsWindowGone destroy what was not taken. One
// mutex guards every access to the map.
struct Payload {
  HWND hwnd;
  UINT msg;
  void (*destroy)(void*);
  std::type_index type;
};

std::mutex g_payload_lock;
std::map<void*, Payload>& Registry() {
  // Allocated once and never deleted, so the map stays usable while other static objects are being
  // destroyed.
  static auto* r = new std::map<void*, Payload>;
  return *r;
}

// Removes the entries matching pred and destroys their payloads outside the lock.
template <class Pred>
void DestroyWhere(Pred pred) {
  std::vector<std::pair<void*, void (*)(void*)>> doomed;
  {
    std::lock_guard g(g_payload_lock);
    for (auto it = Registry().begin(); it != Registry().end();) {
      if (pred(it->first, it->second)) {
        doomed.emplace_back(it->first, it->second.destroy);
        it = Registry().erase(it);
      } else {
        ++it;
      }
    }
  }
  // The mutex is not recursive, so a destroy function that came back into this registry under the
  // lock would deadlock.
  for (auto& [p, destroy] : doomed) destroy(p);
}

}  // namespace

namespace win32 {
namespace detail {

BOOL PostWithPayload(HWND hWnd, UINT msg, WPARAM wParam, void* payload, void (*destroy)(void*),
                     const std::type_info& type) {
  if (!payload) return PostMessageW(hWnd, msg, wParam, 0);
  {
    std::lock_guard g(g_payload_lock);
    // The entry must exist before the post, since another thread may receive the message and call
    // TakePayload at once.
    Registry().emplace(payload, Payload{hWnd, msg, destroy, std::type_index(type)});
  }
  if (hWnd && PostMessageW(hWnd, msg, wParam, reinterpret_cast<LPARAM>(payload))) return TRUE;
  // Read before the cleanup, because destroy functions may change the last error.
  const DWORD error = hWnd ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE;
  DestroyWhere([&](void* p, const Payload&) { return p == payload; });
  SetLastError(error);
  return FALSE;
}

void* TakePayload(LPARAM lParam, const std::type_info& type) {
  std::lock_guard g(g_payload_lock);
  auto it = Registry().find(reinterpret_cast<void*>(lParam));
  // A type mismatch leaves the entry in place, so later cleanup can still destroy it.
  if (it == Registry().end() || it->second.type != std::type_index(type)) return nullptr;
  void* p = it->first;
  Registry().erase(it);
  return p;
}

}  // namespace detail

std::size_t PendingPayloadCount() {
  std::lock_guard g(g_payload_lock);
  return Registry().size();
}

}  // namespace win32

namespace win32::user {

void PayloadsWindowGone(HWND hWnd) {
  DestroyWhere([&](void*, const Payload& p) { return p.hwnd == hWnd; });
}

void PayloadDispatched(const MSG& m) {
  if (!m.lParam) return;
  DestroyWhere([&](void* p, const Payload& e) {
    return p == reinterpret_cast<void*>(m.lParam) && e.hwnd == m.hwnd && e.msg == m.message;
  });
}

}  // namespace win32::user
