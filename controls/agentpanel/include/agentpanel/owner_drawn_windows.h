// The panel's owner-drawn controls as windows: `CDateTimeEdit` takes over an edit control and
// edits it through its mask; `CLBSpinButtonCtrl` takes over an up-down control and reports each
// change of its buddy edit's text to the parent as UDN_DELTAPOS (through the thread's
// WH_CALLWNDPROC hook, shared by every spin of the thread) and paints its arrows itself.
//
// Both run on the thread of their windows and must be detached (or destroyed) before the
// windows go.
#pragma once

#include <functional>
#include <optional>

#include "agentpanel/owner_drawn.h"
#include "win32/gdi_bitmap.h"
#include "win32/hook.h"
#include "win32/scoped_gdi.h"
#include "win32/sysmsg.h"
#include "win32/winuser.h"

struct _NM_UPDOWN;

namespace agentpanel {

class CDateTimeEdit {
 public:
  // `now`: the local time the reading starts from; the platform's clock unless given.
  explicit CDateTimeEdit(std::string mask = kDateTimeEditMask,
                         std::function<COleDateTime()> now = {});
  ~CDateTimeEdit();
  CDateTimeEdit(const CDateTimeEdit&) = delete;
  CDateTimeEdit& operator=(const CDateTimeEdit&) = delete;

  // Subclasses the edit and sets its text from the current local time.
  bool Attach(HWND edit);
  void Detach();
  // The value of the text (invalid when it is not a date that exists).
  COleDateTime GetValue() const;
  // Writes a value into the text and notifies the parent.
  void SetValue(const COleDateTime& value);
  // The registered message posted to the parent after each change (wParam 1, lParam 0).
  static UINT Message();

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  void Show(bool changed);

  DateTimeMaskEdit mask_;
  std::function<COleDateTime()> now_;
  HWND edit_ = nullptr;
  WNDPROC previous_ = nullptr;
};

class CLBSpinButtonCtrl {
 public:
  CLBSpinButtonCtrl() = default;
  ~CLBSpinButtonCtrl() { Detach(); }
  CLBSpinButtonCtrl(const CLBSpinButtonCtrl&) = delete;
  CLBSpinButtonCtrl& operator=(const CLBSpinButtonCtrl&) = delete;

  // Takes over the up-down and reads its buddy, range and position; a buddy of the class "Edit"
  // is hooked. UDM_SETRANGE, UDM_SETRANGE32 and UDM_SETBUDDY read them again (a new buddy: the
  // old one is let go and the spin goes directly behind the new one).
  bool Attach(HWND spin);
  void Detach();
  // UDN_DELTAPOS as the parent receives it: the result to return (1 refuses the change).
  LRESULT OnDeltaPos(const _NM_UPDOWN& notice);
  const SpinPosition& Position() const { return position_; }
  bool Hooked() const { return hooked_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM w, LPARAM l);
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  void Setup();
  void ReleaseBuddy();
  // Face, the two arrows (a reached limit's arrow disabled, a just-pressed one pushed in once)
  // and, beside a buddy, the buddy's sunken frame continued.
  void Paint(HDC dc);

  HWND spin_ = nullptr;
  WNDPROC previous_ = nullptr;
  HWND buddy_ = nullptr;
  bool hooked_ = false;
  SpinPosition position_;
  int last_delta_ = 0;
};

}  // namespace agentpanel

namespace agentpanel {

// A fading copy of a window: a top-most, layered, click-through tool window over the copied
// window's place, showing its picture at an opacity that drops by a step on each tick of its
// timer until it is below the step; then the window goes and the object frees itself. It
// outlives the window it copies.
class CFaderWnd {
 public:
  using UpdateLayered = BOOL (*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*,
                                 DWORD);
  // Null (and nothing shown) when `update` is null, as on a system without layered windows, or
  // the window cannot be made.
  static CFaderWnd* Create(HWND source, int duration_ms, int start_opacity, int step,
                           UpdateLayered update = &UpdateLayeredWindow);
  HWND Handle() const { return window_; }
  int Opacity() const { return steps_.Opacity(); }

 private:
  CFaderWnd(int duration_ms, int start_opacity, int step) : steps_(duration_ms, start_opacity, step) {}
  ~CFaderWnd() = default;
  void Draw();
  static void CALLBACK OnTimer(HWND h, UINT, UINT_PTR, DWORD);

  FaderSteps steps_;
  UpdateLayered update_ = nullptr;
  HWND window_ = nullptr;
  HWND focus_back_ = nullptr;
  // Ends in this order: the bitmap is selected out, the DC deleted, then the bitmap.
  win32::ScopedGdiObject bitmap_;
  win32::ScopedDC picture_;
  std::optional<win32::ScopedSelectObject> with_bitmap_;
  SIZE size_{};
};

}  // namespace agentpanel

namespace agentpanel {

// A new font like the system's menu font (from the non-client metrics); null when there is none.
HFONT CreateMenuFont();

// The page tab: a selection set by the program behaves as a user's choice, so the parent hears
// TCN_SELCHANGE and switches its page as after a click. The selection is remembered. The tab
// is drawn in the system's menu font, off screen: the page frame joined to the raised selected
// tab, each tab's image and text, a cut tab's text left-aligned before the scroll arrows (the
// control's own up-down, taken over as a `CLBSpinButtonCtrl` while the tabs do not fit), and the
// strip repainted at once after a change of selection.
class CLBTabCtrl {
 public:
  CLBTabCtrl() = default;
  ~CLBTabCtrl() { Detach(); }
  CLBTabCtrl(const CLBTabCtrl&) = delete;
  CLBTabCtrl& operator=(const CLBTabCtrl&) = delete;

  bool Attach(HWND tab);
  void Detach();
  int Selected() const { return selected_; }
  // The scroll arrows taken over, null while the tabs fit.
  HWND Arrows() const { return arrows_; }
  HFONT Font() const { return font_.get(); }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  // Font, pens and arrows when attaching; what is released when detaching.
  void Setup();
  void Release();
  // Messages the tab handles itself before (true: answered in `result`) and after the control.
  bool Before(UINT m, WPARAM w, LPARAM l, LRESULT* result);
  void After(UINT m, WPARAM w, LPARAM l, int previous_selection);
  // Takes over the control's up-down when it has one (it comes and goes with the fit).
  void FollowArrows();
  void Measure();
  RECT ArrowsRect() const;
  int FirstVisible() const;
  void Paint(HDC dc, const RECT& update);
  void PaintTab(HDC dc, int index, RECT r, bool selected, int arrows_left);

  HWND tab_ = nullptr;
  WNDPROC previous_ = nullptr;
  int selected_ = -1;
  HWND arrows_ = nullptr;
  CLBSpinButtonCtrl spin_;
  RECT client_{};
  int row_height_ = 0;
  win32::ScopedGdiObject highlight_, dark_shadow_, shadow_;  // pens
  win32::ScopedGdiObject font_;
  bool focus_ = false;
  bool dying_ = false;  // destroyed: its font is not handed back
};

}  // namespace agentpanel
