// Focus, activation, mouse capture, keyboard state, cursors and beeps of the window core, and
// the input entry points a test driver uses in place of a keyboard and a mouse. Input is posted to
// the queue of the thread owning the target window, as hardware input would be.
#pragma once

#include <vector>

#include "win32/errors.h"
#include "win32/winuser.h"

// WM_ACTIVATE states.
inline constexpr WORD WA_INACTIVE = 0;
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;

// WM_MOUSEACTIVATE answers.
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_ACTIVATEANDEAT = 2;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// WM_NCHITTEST codes.
inline constexpr LRESULT HTERROR = -2;
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
inline constexpr LRESULT HTMENU = 5;
inline constexpr LRESULT HTHSCROLL = 6;
inline constexpr LRESULT HTVSCROLL = 7;
inline constexpr LRESULT HTMINBUTTON = 8;
inline constexpr LRESULT HTMAXBUTTON = 9;
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
inline constexpr LRESULT HTBORDER = 18;
inline constexpr LRESULT HTCLOSE = 20;

// Mouse key flags (wParam of mouse messages).
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;

// Virtual keys.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_CANCEL = 0x03;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_APPS = 0x5D;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F2 = 0x71;
inline constexpr int VK_F3 = 0x72;
inline constexpr int VK_F4 = 0x73;
inline constexpr int VK_F5 = 0x74;
inline constexpr int VK_F6 = 0x75;
inline constexpr int VK_F7 = 0x76;
inline constexpr int VK_F8 = 0x77;
inline constexpr int VK_F9 = 0x78;
inline constexpr int VK_F10 = 0x79;
inline constexpr int VK_F12 = 0x7B;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_OEM_1 = 0xBA;
inline constexpr int VK_OEM_PLUS = 0xBB;
inline constexpr int VK_OEM_COMMA = 0xBC;
inline constexpr int VK_OEM_MINUS = 0xBD;
inline constexpr int VK_OEM_PERIOD = 0xBE;
inline constexpr int VK_OEM_2 = 0xBF;
inline constexpr int VK_OEM_3 = 0xC0;
inline constexpr int VK_OEM_4 = 0xDB;
inline constexpr int VK_OEM_5 = 0xDC;
inline constexpr int VK_OEM_6 = 0xDD;
inline constexpr int VK_OEM_7 = 0xDE;
inline constexpr int VK_PACKET = 0xE7;

// Sends WM_KILLFOCUS to the window losing the focus, then WM_SETFOCUS to the one gaining it,
// activating the new focus window's top-level window first. Returns the previous focus.
HWND SetFocus(HWND hWnd);
HWND GetFocus();
// Attaches (or detaches) the input of one thread to that of another: while attached, both
// threads share one focus, active and capture window, and either may set the focus to or
// activate a window of the other. Both threads need a message queue (the calling thread gets
// one) and may not be the same;
// detaching threads that are not attached fails. On detaching, each remaining group keeps the
// windows of its own threads. The key state is one for the process already.
BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach);
// Activation of a top-level window of this thread: WM_ACTIVATEAPP when the application gains or
// loses activation, WM_NCACTIVATE and WM_ACTIVATE to the window losing activation, then to the
// window gaining it; DefWindowProc's WM_ACTIVATE gives the focus to the activated window.
HWND SetActiveWindow(HWND hWnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();

// The window losing the capture gets WM_CAPTURECHANGED.
HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();

// High bit: down; low bit: toggled. GetKeyState reflects the key messages this thread has taken
// from its queue; GetAsyncKeyState the keys as they are now.
SHORT GetKeyState(int nVirtKey);
SHORT GetAsyncKeyState(int vKey);
BOOL GetKeyboardState(BYTE* lpKeyState);
UINT GetDoubleClickTime();
// The longest time between the two clicks of a double click, in ms (0: the default, 500).
BOOL SetDoubleClickTime(UINT ms);

// Cursors are values: LoadCursor of a system cursor gives a handle that names it.
inline LPCWSTR MakeIntResourceW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
inline const LPCWSTR IDC_ARROW = MakeIntResourceW(32512);
inline const LPCWSTR IDC_IBEAM = MakeIntResourceW(32513);
inline const LPCWSTR IDC_WAIT = MakeIntResourceW(32514);
inline const LPCWSTR IDC_CROSS = MakeIntResourceW(32515);
inline const LPCWSTR IDC_UPARROW = MakeIntResourceW(32516);
inline const LPCWSTR IDC_SIZENWSE = MakeIntResourceW(32642);
inline const LPCWSTR IDC_SIZENESW = MakeIntResourceW(32643);
inline const LPCWSTR IDC_SIZEWE = MakeIntResourceW(32644);
inline const LPCWSTR IDC_SIZENS = MakeIntResourceW(32645);
inline const LPCWSTR IDC_SIZEALL = MakeIntResourceW(32646);
inline const LPCWSTR IDC_NO = MakeIntResourceW(32648);
inline const LPCWSTR IDC_HAND = MakeIntResourceW(32649);
inline const LPCWSTR IDC_APPSTARTING = MakeIntResourceW(32650);
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
inline HCURSOR LoadCursor(HINSTANCE i, LPCWSTR n) { return LoadCursorW(i, n); }
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
BOOL GetCursorPos(LPPOINT lpPoint);
BOOL SetCursorPos(int X, int Y);
// The cursor position when the last message was posted (x low, y high word).
DWORD GetMessagePos();

// Recorded (win32::TakeBeeps() returns them) and, in a program with the sound family, played as
// the sound event of its kind.
BOOL MessageBeep(UINT uType);

namespace win32 {

// Test driver input, in screen coordinates. The target is the capture window, else the window
// under the point; a button press activates the clicked top-level window (WM_MOUSEACTIVATE
// decides) before the button message is queued. A second press of the same button within the
// double-click time and rectangle on a CS_DBLCLKS window becomes a double-click message.
// button: 0 left, 1 right, 2 middle. Returns false when no window is under the point.
bool InjectMouseMove(POINT screen);
bool InjectMouseButton(int button, bool down, POINT screen);
bool InjectMouseWheel(int delta, POINT screen);
// A key going down or up, to the focus window of the foreground window's thread (or, without a
// focus window, the active window as a system key). Alt held makes WM_SYSKEY* messages.
bool InjectKey(int vk, bool down);
// Makes the application lose activation, as when the user switches to another program.
void DeactivateApplication();
// Beeps recorded since the last call; forgets them.
std::vector<UINT> TakeBeeps();
// What sounds a beep (the sound family sets it when it is linked); null: beeps are only recorded.
using BeepSound = void (*)(UINT type);
void SetBeepSound(BeepSound sound);
// Forgets keyboard, mouse, focus, capture and cursor state (between tests).
void ResetInputState();

}  // namespace win32
