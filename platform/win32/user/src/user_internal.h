// What the queue and window halves of the window core ask of each other.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "win32/winuser.h"

namespace win32::user {

// The thread owning hWnd and its current window procedure; false if hWnd is not a window.
bool WindowTarget(HWND hWnd, DWORD* threadId, WNDPROC* proc);
// Top-level windows (for HWND_BROADCAST).
void TopLevelWindows(std::vector<HWND>& out);
// Drops the windows of a thread that ends (no messages: the thread is gone).
void DropThreadWindows(DWORD threadId);

// Messages travel wide inside the window core. A window procedure installed through an ANSI
// function is marked; CallProcWide gives such a procedure the message's text in the ANSI code
// page. CallWithAnsiText passes a message given in its ANSI form through `call` in its wide form:
// the string of WM_SETTEXT and EM_REPLACESEL is widened, WM_GETTEXT fills the caller's narrow
// buffer, WM_GETTEXTLENGTH counts narrow characters, the character of WM_CHAR, WM_SYSCHAR and
// WM_DEADCHAR is widened. CallWithWideText is its converse. Other messages
// pass unchanged.
void MarkAnsiProc(WNDPROC proc);
bool IsAnsiProc(WNDPROC proc);
LRESULT CallProcWide(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWithAnsiText(UINT msg, WPARAM wParam, LPARAM lParam,
                         const std::function<LRESULT(UINT, WPARAM, LPARAM)>& call);
LRESULT CallWithWideText(UINT msg, WPARAM wParam, LPARAM lParam,
                         const std::function<LRESULT(UINT, WPARAM, LPARAM)>& call);

// Makes the calling thread's queue if it has none.
void EnsureQueue();
// Removes the timers of a window being destroyed.
void KillWindowTimers(HWND hWnd);

// Painting (paint.cpp) and the window core meet here. The core reports what changed; painting
// keeps update regions and backing bitmaps and answers WM_PAINT.
// A window of thread threadId, accepted by the message filter, that needs WM_PAINT; or null.
HWND WindowNeedingPaint(DWORD threadId, HWND filter);
// The window's rectangle, visibility, z-order or style changed (after the change).
void WindowGeometryChanged(HWND hWnd);
// The window is being destroyed: painting forgets its state (called before its handle goes).
void WindowDestroyed(HWND hWnd);
// DefWindowProc's handling of the painting messages; false when msg is not one of them.
bool DefaultPaintMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Marks the thread's queue as having paint work (QS_PAINT) and wakes it; painting calls this
// when an update region of one of its windows becomes non-empty.
void WakeForPaint(DWORD threadId);

// Window classes every process has without registering them (the standard controls and the
// dialog class); each control adds its entry in sysclasses.cpp. Names are kept by the table.
struct SystemClass {
  const char16_t* name;
  WNDCLASSEXW info;  // lpszClassName and lpszMenuName are ignored
};
std::vector<SystemClass> SystemClasses();

// Scroll bars (scrollbar.cpp): the "ScrollBar" class, DefWindowProc's mouse handling of a
// window's own bars, and their painting in the non-client area.
SystemClass ScrollBarSystemClass();
bool DefaultScrollMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// What one of a window's bars shows, as its painting lays it out: the arrows' length and states
// and the thumb's place. Bars of equal looks paint alike. All zero when the window has no such bar.
struct ScrollBarLook {
  bool shown = false, thumb = false;
  int length = 0, arrow = 0, thumbStart = 0, thumbEnd = 0;
  UINT first = 0, last = 0;  // the arrows' DrawFrameControl states
  bool operator==(const ScrollBarLook&) const = default;
};
ScrollBarLook WindowBarLook(HWND hWnd, int bar);
// True when both looks paint the bar's arrows alike.
bool SameArrows(const ScrollBarLook& a, const ScrollBarLook& b);
// The bar's rectangle on the screen (or only its track, between the arrows); empty when the
// window has no such bar.
RECT WindowBarScreenRect(HWND hWnd, int bar, bool trackOnly = false);
// The window's bars, or only those that meet `only` (screen coordinates; the size box is then
// left as it is).
void PaintWindowScrollBars(HWND hWnd, HRGN only = nullptr);

// Moving and sizing (sizemove.cpp): DefWindowProc's caption and border presses, caption buttons
// and SC_MOVE/SC_SIZE; the caption's parts in screen coordinates (empty when absent).
struct CaptionLayout {
  RECT caption{}, sysMenu{}, minimize{}, maximize{}, close{};
};
CaptionLayout CaptionLayoutOf(HWND hWnd);
// HTCAPTION, HTSYSMENU, HTMINBUTTON, HTMAXBUTTON, HTCLOSE, or HTNOWHERE outside the caption.
LRESULT CaptionHitTest(HWND hWnd, POINT screen);
bool DefaultSizeMoveMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

// System changes (sysnotify.cpp): msg to every top-level window, sent to the calling thread's
// windows and posted to others'; the colour-change hook of the system colour table (installed
// once windows exist); DefWindowProc's icon and system-change messages.
void BroadcastToTopLevel(UINT msg, WPARAM wParam, LPARAM lParam);
void EnsureSystemNotifications();
bool DefaultSystemMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Layered windows (sysnotify.cpp): the attributes or the picture given by UpdateLayeredWindow
// (32-bit BGRA rows from the top, the window's size).
struct LayeredState {
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;  // LWA_ALPHA, LWA_COLORKEY
  bool attributesSet = false;
  bool perPixelAlpha = false;
  std::vector<std::uint32_t> picture;
  int width = 0, height = 0;
};
struct LayeredSnapshot {
  bool layered = false;
  LayeredState state;
};
LayeredSnapshot LayeredOf(HWND hWnd);
// A top-level window's backing bitmap after its pending painting (on its own thread), and its
// rectangle on the screen; null when it is not a window.
HBITMAP PaintedBacking(HWND root, RECT* screenRect);

// Upper case of a class or message name character (ASCII and Latin-1), for names that compare
// without regard to case.
inline char16_t FoldNameChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

inline DWORD HwndValue(HWND h) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(h)); }

}  // namespace win32::user

namespace win32::user {
// The presenter (presenter.cpp), told of top-level windows only; no-ops while headless.
void PresentTopLevelChanged(HWND hWnd);
void PresentTopLevelDestroyed(HWND hWnd);
}  // namespace win32::user
