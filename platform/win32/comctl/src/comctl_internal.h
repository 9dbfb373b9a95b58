// What the common controls share: one C++ object per control window, kept behind the first
// window extra slot from WM_NCCREATE to WM_NCDESTROY; the font, colour and notification plumbing;
// and the class table InitCommonControlsEx registers from.
#pragma once

#include <cstdint>
#include <string>

#include "win32/commctrl.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_text.h"
#include "win32/imagelist.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/window.h"
#include "win32/window_object.h"
#include "win32/windowpos.h"
#include "win32/input.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/syscolor.h"
#include "win32/gdi_draw.h"
#include "win32/winuser.h"

namespace win32::comctl {

inline constexpr UINT kMsgSetFont = 0x0030;         // WM_SETFONT
inline constexpr UINT kMsgGetFont = 0x0031;         // WM_GETFONT
inline constexpr UINT kMsgCtlColorStatic = 0x0138;  // WM_CTLCOLORSTATIC
inline constexpr UINT kMsgHScroll = 0x0114;         // WM_HSCROLL
inline constexpr UINT kMsgVScroll = 0x0115;         // WM_VSCROLL
inline constexpr LRESULT kDlgcWantArrows = 0x0001;
inline constexpr LRESULT kDlgcWantChars = 0x0080;

// The base of every control object: the window, its font, and the default handling.
class Control {
 public:
  explicit Control(HWND h) : hwnd_(h) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  virtual LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  // Paints the client area (cr) into dc inside BeginPaint/EndPaint; the background is not
  // erased beforehand. By default: the parent's background brush, else the 3-D face.
  virtual void Paint(HDC dc, const RECT& cr);

  HWND hwnd() const { return hwnd_; }
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)); }
  HWND Parent() const { return GetParent(hwnd_); }
  // The font set by WM_SETFONT, else the default GUI font.
  HFONT Font() const;
  void Redraw() const;
  // Asks the parent for the background brush (WM_CTLCOLORSTATIC); null when it gives none.
  HBRUSH ParentBrush(HDC dc, UINT msg = kMsgCtlColorStatic) const;
  LRESULT Notify(NMHDR* header, UINT code) const { return SendNotifyToParent(hwnd_, header, code); }
  LRESULT NotifyCode(UINT code) const {
    NMHDR h{};
    return Notify(&h, code);
  }

 protected:
  HWND hwnd_;
  HFONT font_ = nullptr;
  bool unicode_ = true;  // CCM_SETUNICODEFORMAT
};

// The window procedure of control class T (T derives from Control and is made from an HWND).
template <class T>
LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return WindowObjectProc<T, Control>(h, msg, wp, lp);
}

template <class T>
T* ControlOf(HWND h) {
  return dynamic_cast<T*>(reinterpret_cast<Control*>(GetWindowLongPtrW(h, 0)));
}

// Asks the parent to draw an owner-drawn part of a control: WM_DRAWITEM with a record laid out
// as user32's DRAWITEMSTRUCT.
void SendDrawItem(HWND control, UINT ctlType, UINT itemId, HDC dc, const RECT& r, ULONG_PTR data);

// One class of the table InitCommonControlsEx registers from.
struct ControlClass {
  DWORD icc;  // the ICC_ groups that register it
  const char16_t* name;
  WNDPROC proc;
  UINT style;
};

ControlClass ProgressClass();
ControlClass TrackbarClass();
ControlClass UpDownClass();
ControlClass TabClass();
ControlClass StatusBarClass();
ControlClass HeaderClass();
ControlClass TooltipClass();
ControlClass MonthCalClass();
ControlClass DateTimeClass();
ControlClass AnimateClass();
ControlClass ListViewClass();
ControlClass TreeViewClass();
ControlClass ToolbarClass();
ControlClass RebarClass();

// Hooking of another window's procedure (an up-down's buddy, a tooltip's tools). The previous
// procedure and the hooking control are kept in two properties of the window; a window is hooked
// by one control at a time. Unhook only undoes a hook that is still in place.
struct WindowHook {
  const char16_t* procProp;
  const char16_t* ownerProp;
  WNDPROC proc;
};
bool HookWindow(HWND h, const WindowHook& hook, HWND owner);
void UnhookWindow(HWND h, const WindowHook& hook, HWND owner);
// The control that hooked h (null when none), and the call of the previous procedure; the call
// also undoes the hook when the window is going (WM_NCDESTROY).
HWND HookOwner(HWND h, const WindowHook& hook);
LRESULT CallHookedProc(const WindowHook& hook, HWND h, UINT msg, WPARAM wp, LPARAM lp);

// Dates of the month calendar and the date/time picker.
namespace dates {
std::int64_t DayNumber(const SYSTEMTIME& st);    // days since 1601-01-01
SYSTEMTIME FromDayNumber(std::int64_t days);     // midnight of that day, weekday set
SYSTEMTIME DateOf(const SYSTEMTIME& st);         // the day of st at midnight, weekday set
SYSTEMTIME Today();                              // local date from the wall clock
bool Valid(const SYSTEMTIME& st);                // a moment the calendar accepts
// The same day (or the month's last) months later or earlier, time kept.
SYSTEMTIME AddMonths(const SYSTEMTIME& st, int months);
// Moments compared to the millisecond: negative, zero or positive.
int Compare(const SYSTEMTIME& a, const SYSTEMTIME& b);

// Limits a control keeps (GDTR_MIN / GDTR_MAX).
struct Range {
  DWORD flags = 0;
  SYSTEMTIME min{}, max{};
  // Stores what flags names from limits[2]; false when a given limit is not valid.
  bool Set(DWORD f, const SYSTEMTIME* limits);
  DWORD Get(SYSTEMTIME* limits) const;
  SYSTEMTIME Clamp(const SYSTEMTIME& st, bool wholeDays) const;
  bool Contains(const SYSTEMTIME& st, bool wholeDays) const;
};
}  // namespace dates

// Text helpers: UTF-16 text of a window, and a copy into a caller's buffer (truncated, terminated).
std::u16string WindowText(HWND h);
int CopyText(const std::u16string& s, LPWSTR buf, int cap);
// The extent of s in font (measured on the window's DC), and the font's line height.
SIZE MeasureText(HWND h, HFONT font, const std::u16string& s);
int FontHeight(HWND h, HFONT font);
int FontAverageWidth(HWND h, HFONT font);  // tmAveCharWidth
// Draws s in rect r with DrawText flags, the font and colour given, on a transparent background.
void DrawLabel(HDC dc, const std::u16string& s, RECT r, UINT flags, HFONT font, COLORREF colour);

}  // namespace win32::comctl
