// What shows the top-level windows on a real screen. Without one the window core is headless
// (the default, and what tests use); a presenter (platform/win32/present) registers itself here.
// The window core calls it without holding any of its locks, on the thread that made the change,
// which is not always the window's own thread.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/winuser.h"

namespace win32 {

class WindowPresenter {
 public:
  virtual ~WindowPresenter() = default;
  // A top-level window's rectangle, visibility, style or title changed (after the change).
  virtual void TopLevelChanged(HWND root) = 0;
  // A top-level window is being destroyed; its handle is still valid.
  virtual void TopLevelDestroyed(HWND root) = 0;
  // Pixels of a top-level window's backing bitmap may have changed: damage is in the bitmap's
  // coordinates (the window rectangle's top left is 0,0).
  virtual void Painted(HWND root, const RECT& damage) = 0;
};

// Registers the presenter (null: headless). The presenter outlives its registration.
void SetWindowPresenter(WindowPresenter* presenter);
WindowPresenter* GetWindowPresenter();

// Copies the part r (bitmap coordinates, clipped to the bitmap) of a top-level window's backing
// bitmap as top-down 0x00RRGGBB rows into *pixels and the clipped rectangle into *copied,
// without painting. False when root is not a window or nothing of r lies on the bitmap.
bool ReadWindowPixels(HWND root, const RECT& r, std::vector<std::uint32_t>* pixels, RECT* copied);
// Where a large top-level window's backing bitmap lies in memory that the display server can map
// too: its rows (width x height, top-down 0x00RRGGBB) from the block's start, the block's serial
// number (new whenever the bitmap gets a new block) and, when that differs from known, a new
// descriptor of the block that the caller owns (else -1). False for a small window, or when no
// shareable memory was to be had: its pixels are then read with ReadWindowPixels.
struct SharedWindowPixels {
  std::uint64_t serial = 0;
  int width = 0, height = 0;
  int fd = -1;
};
bool ShareWindowPixels(HWND root, std::uint64_t known, SharedWindowPixels* out);

// A key of no virtual key on the US layout, giving the character ch (a letter of another
// layout, a composed character): WM_KEYDOWN/WM_KEYUP with VK_PACKET, which TranslateMessage
// turns into WM_CHAR ch, to the same window InjectKey would choose.
bool InjectUnicodeKey(char16_t ch, bool down);

}  // namespace win32
