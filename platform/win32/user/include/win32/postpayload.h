// Posted messages that own a heap payload. The payload travels as the message's lParam; the
// receiver takes ownership with TakePostedPayload<T>. A payload nobody takes is destroyed: when
// the post fails, when the message's window is destroyed before the message is dispatched, and
// after dispatch when the window procedure did not take it. TakePostedPayload of an lParam that
// carries no payload of that type gives null, so a plain number is never mistaken for one.
#pragma once

#include <memory>
#include <typeinfo>

#include "win32/winuser.h"

namespace win32 {
namespace detail {
BOOL PostWithPayload(HWND hWnd, UINT msg, WPARAM wParam, void* payload, void (*destroy)(void*),
                     const std::type_info& type);
void* TakePayload(LPARAM lParam, const std::type_info& type);
}  // namespace detail

template <class T>
BOOL PostOwnedMessage(HWND hWnd, UINT msg, WPARAM wParam, std::unique_ptr<T> payload) {
  return detail::PostWithPayload(hWnd, msg, wParam, payload.release(),
                                 [](void* p) { delete static_cast<T*>(p); }, typeid(T));
}

template <class T>
std::unique_ptr<T> TakePostedPayload(LPARAM lParam) {
  return std::unique_ptr<T>(static_cast<T*>(detail::TakePayload(lParam, typeid(T))));
}

// Payloads waiting for delivery (tests check that none is left behind).
std::size_t PendingPayloadCount();

}  // namespace win32
