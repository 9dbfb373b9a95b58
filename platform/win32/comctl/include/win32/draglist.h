// Drag list boxes: MakeDragList turns a single-selection list box into one whose items the user
// drags; the parent hears of the drag through the registered DRAGLISTMSGSTRING message (wParam
// the list box's id, lParam a DRAGLISTINFO) with DL_BEGINDRAG (answer TRUE to drag), then
// DL_DRAGGING (answer a DL_*CURSOR), and DL_DROPPED or DL_CANCELDRAG (Esc, the right button or
// a lost capture).
#pragma once

#include "win32/winuser.h"

inline constexpr const char16_t* DRAGLISTMSGSTRING = u"commctrl_DragListMsg";

inline constexpr UINT DL_BEGINDRAG = WM_USER + 133;
inline constexpr UINT DL_DRAGGING = WM_USER + 134;
inline constexpr UINT DL_DROPPED = WM_USER + 135;
inline constexpr UINT DL_CANCELDRAG = WM_USER + 136;

inline constexpr LRESULT DL_CURSORSET = 0;
inline constexpr LRESULT DL_STOPCURSOR = 1;
inline constexpr LRESULT DL_COPYCURSOR = 2;
inline constexpr LRESULT DL_MOVECURSOR = 3;

typedef struct tagDRAGLISTINFO {
  UINT uNotification;
  HWND hWnd;
  POINT ptCursor;  // screen coordinates
} DRAGLISTINFO, *LPDRAGLISTINFO;

BOOL MakeDragList(HWND hLB);
// The item under a screen point, or -1. With bAutoScroll a point above or below the list box
// scrolls it by one item (and gives -1).
int LBItemFromPt(HWND hLB, POINT pt, BOOL bAutoScroll);
// Draws the insert mark (an arrow in the parent, left of the list box) before item nItem; -1
// takes it away. The mark's item is kept: win32::DragListInsertMark reads it.
void DrawInsert(HWND handParent, HWND hLB, int nItem);

namespace win32 {
// The item the insert mark of hLB stands before, or -1.
int DragListInsertMark(HWND hLB);
// The registered drag list message.
UINT DragListMessage();
}  // namespace win32
