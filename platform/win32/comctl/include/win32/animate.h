// Animation control ("SysAnimate32"): opens an AVI clip from a resource of type "AVI" or from a
// file and plays it as state: the current frame advances on the tick clock at the clip's frame
// rate between the asked frames, as often as asked, and stops (ACN_STOP) at the end. Only the
// clip's header is read; frames are not decoded and nothing of the clip is painted (the control
// shows its background).
#pragma once

#include "win32/winuser.h"

inline constexpr DWORD ACS_CENTER = 0x0001;
inline constexpr DWORD ACS_TRANSPARENT = 0x0002;
inline constexpr DWORD ACS_AUTOPLAY = 0x0004;
inline constexpr DWORD ACS_TIMER = 0x0008;

inline constexpr UINT ACM_OPENW = WM_USER + 103;  // wParam module (null: the control's), lParam id or path; null closes
inline constexpr UINT ACM_OPEN = ACM_OPENW;
inline constexpr UINT ACM_PLAY = WM_USER + 101;   // wParam repeat count (-1: for ever), lParam MAKELONG(from, to); to -1: last
inline constexpr UINT ACM_STOP = WM_USER + 102;
inline constexpr UINT ACM_ISPLAYING = WM_USER + 104;

// WM_COMMAND codes to the parent.
inline constexpr WORD ACN_START = 1;
inline constexpr WORD ACN_STOP = 2;

BOOL Animate_Open(HWND h, LPCWSTR name);
BOOL Animate_Play(HWND h, int from, int to, int repeat);
BOOL Animate_Stop(HWND h);
BOOL Animate_Close(HWND h);

namespace win32 {
// What an animation control holds: the clip's frame count, size and frame time, and the frame
// shown now. False when h is not an animation control or has no clip open.
struct AnimationState {
  DWORD frames;
  DWORD width;
  DWORD height;
  DWORD microSecPerFrame;
  int currentFrame;
};
bool GetAnimationState(HWND h, AnimationState* out);
}  // namespace win32
