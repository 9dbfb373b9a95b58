// Helpers the standard controls share: their state kept behind the window's extra bytes, and
// the painting of images and text in the classic look.
#pragma once

#include <memory>

#include "win32/ctlmsg.h"
#include "win32/window.h"

namespace win32::user {

// A control's state object lives behind the first pointer of its extra bytes; made on
// WM_NCCREATE, deleted on WM_NCDESTROY.
template <typename State>
State* ControlState(HWND h) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(h, 0));
}
template <typename State>
State* MakeControlState(HWND h) {
  auto s = std::make_unique<State>();
  SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(s.get()));
  return s.release();
}
template <typename State>
void DropControlState(HWND h) {
  std::unique_ptr<State> s(ControlState<State>(h));
  SetWindowLongPtrW(h, 0, 0);
}

// The class of a standard control: double-clicks, redrawn when sized, one pointer of extra
// bytes for its state, the arrow cursor.
WNDCLASSEXW ControlClassInfo(WNDPROC proc);

// Size of a bitmap or icon (kind IMAGE_BITMAP or IMAGE_ICON); 0x0 when it is none.
SIZE ControlImageSize(HANDLE image, WPARAM kind);
// Draws the image at its own size, centred in area.
void DrawControlImage(HDC dc, HANDLE image, WPARAM kind, const RECT& area);
// Selects the control's font (WM_GETFONT, else the system font) into dc; returns the old one.
HGDIOBJ SelectControlFont(HWND control, HDC dc);

}  // namespace win32::user
