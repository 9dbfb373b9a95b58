// Window classes whose windows each own one C++ object: the object is made from the window
// handle at WM_NCCREATE, kept in the first window extra slot (the class needs
// cbWndExtra >= sizeof(void*)), gets every message through Handle, and is deleted after it has
// handled WM_NCDESTROY. Base is the type kept in the slot (T itself, or a base class whose
// Handle is virtual).
#pragma once

#include "win32/window.h"

namespace win32 {

template <class T, class Base = T>
LRESULT CALLBACK WindowObjectProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* object = reinterpret_cast<Base*>(GetWindowLongPtrW(h, 0));
  if (msg == WM_NCCREATE && !object) {
    object = new T(h);
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(object));
  }
  if (!object) return DefWindowProcW(h, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    const LRESULT r = object->Handle(msg, wp, lp);
    SetWindowLongPtrW(h, 0, 0);
    delete object;
    return r;
  }
  return object->Handle(msg, wp, lp);
}

}  // namespace win32
