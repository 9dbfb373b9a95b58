// Helpers the standard controls share: their state in the window's extra bytes, the font,
// measuring text and the colours asked of the parent with WM_CTLCOLOR*.
#pragma once

#include <optional>
#include <string_view>

#include "control_internal.h"  // ControlState
#include "win32/controls.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/window.h"
#include "win32/scoped_gdi.h"

namespace win32::user {

// The life of a control's state T (which has a member hwnd): made at WM_NCCREATE, freed at
// WM_NCDESTROY. Returns the state for the control to handle m, or null when m was handled here
// (*result holds the answer).
template <typename T>
T* ControlStateFor(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* result) {
  if (m == WM_NCCREATE) MakeControlState<T>(h)->hwnd = h;
  if (m == WM_NCDESTROY) DropControlState<T>(h);
  T* s = ControlState<T>(h);
  if (!s || m == WM_NCCREATE) {
    *result = DefWindowProcW(h, m, w, l);
    return nullptr;
  }
  return s;
}

// The font a control uses before WM_SETFONT gives it one.
HFONT ControlDefaultFont();

// A memory DC with a font selected, for measuring text outside painting.
class ControlMeasureDc {
 public:
  ControlMeasureDc();
  ControlMeasureDc(const ControlMeasureDc&) = delete;
  ControlMeasureDc& operator=(const ControlMeasureDc&) = delete;
  void SetFont(HFONT font);
  HDC dc() const { return dc_.get(); }
  int Width(std::u16string_view s) const;
  const TEXTMETRICW& Metrics() const { return tm_; }

 private:
  win32::ScopedDC dc_;
  std::optional<win32::ScopedSelectObject> font_;  // the first font selected; selects the DC's own back
  TEXTMETRICW tm_{};
};

// win32::ControlColorBrush with the arguments in the order the list controls pass them.
inline HBRUSH ControlColorBrush(HWND control, HDC dc, UINT msg) { return win32::ControlColorBrush(control, msg, dc); }

}  // namespace win32::user
