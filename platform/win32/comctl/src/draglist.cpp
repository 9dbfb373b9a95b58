// Drag list boxes: the list box's procedure is replaced by one that turns a press on an item
// into a drag reported to the parent, and gives everything else to the list box.
#include "win32/draglist.h"

#include <map>
#include <mutex>
#include <utility>

#include "win32/dialog.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_window_dc.h"

namespace {

// Kept for each list box from MakeDragList to WM_NCDESTROY: the procedure that was replaced,
// whether a drag is on, and the item DrawInsert last marked, -1 for none.
struct DragListState {
  WNDPROC listProc = nullptr;
  bool dragging = false;
  int insertMark = -1;
};

// Held only around access to the map, never while sending a message or calling the list box:
// either can come back into DragListProc, which takes this lock again, and the mutex is not
// recursive.
std::mutex g_dragListLock;
std::map<HWND, DragListState>& DragLists() {
  // Never deleted, so messages that arrive during program exit still find the map.
  static auto* m = new std::map<HWND, DragListState>;
  return *m;
}

WNDPROC DragListProcOf(HWND h) {
  std::lock_guard g(g_dragListLock);
  auto it = DragLists().find(h);
  return it == DragLists().end() ? nullptr : it->second.listProc;
}

bool DragListDragging(HWND h) {
  std::lock_guard g(g_dragListLock);
  auto it = DragLists().find(h);
  return it != DragLists().end() && it->second.dragging;
}

void DragListSetDragging(HWND h, bool on) {
  std::lock_guard g(g_dragListLock);
  auto it = DragLists().find(h);
  if (it != DragLists().end()) it->second.dragging = on;
}

// The record lives on this stack, so the parent may use it only during the call. The parent's
// answer decides whether a drag begins and which cursor it shows.
LRESULT DragListNotify(HWND h, UINT code, POINT screen) {
  DRAGLISTINFO info{code, h, screen};
  return SendMessageW(GetParent(h), win32::DragListMessage(), static_cast<WPARAM>(GetDlgCtrlID(h)),
                      reinterpret_cast<LPARAM>(&info));
}

POINT DragListScreenPoint(HWND h, LPARAM l) {
  POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  ClientToScreen(h, &p);
  return p;
}

// Where the pointer was when the message being handled was sent.
POINT DragListMessagePoint() {
  // Already in screen coordinates. The signed casts matter on monitors left of or above the
  // primary one, where they are negative.
  const DWORD pos = GetMessagePos();
  return {static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
}

// Ends a drag with DL_DROPPED or DL_CANCELDRAG.
void DragListEnd(HWND h, UINT code, POINT screen) {
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED to h,
  // and a drag still marked as on would be reported as cancelled too.
  DragListSetDragging(h, false);
  if (GetCapture() == h) ReleaseCapture();
  DragListNotify(h, code, screen);
}

LRESULT CALLBACK DragListProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  WNDPROC list = DragListProcOf(h);
  if (!list) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case WM_LBUTTONDOWN: {
      // The list box handles the press first, so its selection is up to date when the parent is
      // asked about the drag.
      const LRESULT r = CallWindowProcW(list, h, m, w, l);
      const POINT screen = DragListScreenPoint(h, l);
      // A press below the last item starts nothing, and neither does a zero answer from the
      // parent.
      if (LBItemFromPt(h, screen, FALSE) >= 0 && DragListNotify(h, DL_BEGINDRAG, screen)) {
        DragListSetDragging(h, true);
        SetCapture(h);
      }
      return r;
    }
    case WM_MOUSEMOVE:
      if (DragListDragging(h)) {
        const LRESULT cursor = DragListNotify(h, DL_DRAGGING, DragListScreenPoint(h, l));
        if (cursor == DL_STOPCURSOR) SetCursor(LoadCursorW(nullptr, IDC_NO));
        else if (cursor == DL_COPYCURSOR || cursor == DL_MOVECURSOR) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        // The list box does not see moves during a drag, so it does not change its selection.
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (DragListDragging(h)) {
        DragListEnd(h, DL_DROPPED, DragListScreenPoint(h, l));
        // The list box saw the button go down, so it must see it come up as well.
        return CallWindowProcW(list, h, m, w, l);
      }
      break;
    case WM_RBUTTONDOWN:
      if (DragListDragging(h)) {
        DragListEnd(h, DL_CANCELDRAG, DragListScreenPoint(h, l));
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (DragListDragging(h) && w == static_cast<WPARAM>(VK_ESCAPE)) {
        DragListEnd(h, DL_CANCELDRAG, DragListMessagePoint());
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      // Another window took the capture, which cancels the drag. The lParam is the window gaining
      // it, so setting it again on h does not count.
      if (DragListDragging(h) && reinterpret_cast<HWND>(l) != h) {
        DragListSetDragging(h, false);
        DragListNotify(h, DL_CANCELDRAG, DragListMessagePoint());
      }
      break;
    case WM_NCDESTROY: {
      {
        std::lock_guard g(g_dragListLock);
        DragLists().erase(h);
      }
      // The old procedure is back before it gets this last message; list was read on entry, so
      // erasing the entry does not lose it.
      SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list));
      return CallWindowProcW(list, h, m, w, l);
    }
    default:
      break;
  }
  return CallWindowProcW(list, h, m, w, l);
}

}  // namespace

UINT win32::DragListMessage() {
  // Registering the same string gives the same number in every program of the session, so one call
  // is enough.
  static const UINT message = RegisterWindowMessageW(DRAGLISTMSGSTRING);
  return message;
}

int win32::DragListInsertMark(HWND hLB) {
  std::lock_guard g(g_dragListLock);
  auto it = DragLists().find(hLB);
  return it == DragLists().end() ? -1 : it->second.insertMark;
}

BOOL MakeDragList(HWND hLB) {
  if (!IsWindow(hLB) || (GetWindowLongW(hLB, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard g(g_dragListLock);
    // Hooking twice would store DragListProc as its own previous procedure, and each message would
    // then recurse without end.
    if (DragLists().count(hLB)) return TRUE;
  }
  win32::DragListMessage();
  const auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hLB, GWLP_WNDPROC));
  {
    std::lock_guard g(g_dragListLock);
    // The entry must exist before the procedure is swapped, or a message in between would go to
    // DefWindowProcW instead of the list box.
    DragLists()[hLB] = DragListState{old, false, -1};
  }
  SetWindowLongPtrW(hLB, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DragListProc));
  return TRUE;
}

int LBItemFromPt(HWND hLB, POINT pt, BOOL bAutoScroll) {
  if (!IsWindow(hLB)) return -1;
  POINT c = pt;
  ScreenToClient(hLB, &c);
  RECT client{};
  GetClientRect(hLB, &client);
  if (c.x < client.left || c.x >= client.right) return -1;
  if (c.y < client.top || c.y >= client.bottom) {
    if (bAutoScroll) {
      const auto top = static_cast<int>(SendMessageW(hLB, LB_GETTOPINDEX, 0, 0));
      // Scrolls one item per call, so continued scrolling takes repeated calls; the result is -1
      // even when it scrolled.
      const int to = c.y < client.top ? top - 1 : top + 1;
      if (to >= 0 && to < static_cast<int>(SendMessageW(hLB, LB_GETCOUNT, 0, 0)))
        SendMessageW(hLB, LB_SETTOPINDEX, static_cast<WPARAM>(to), 0);
    }
    return -1;
  }
  const auto r = static_cast<DWORD>(SendMessageW(hLB, LB_ITEMFROMPOINT, 0, MAKELPARAM(c.x, c.y)));
  // A nonzero high word means the point is on no item and the low word is just the nearest one.
  return HIWORD(r) ? -1 : static_cast<int>(LOWORD(r));
}

void DrawInsert(HWND handParent, HWND hLB, int nItem) {
  int old = -1;
  {
    std::lock_guard g(g_dragListLock);
    auto it = DragLists().find(hLB);
    if (it == DragLists().end()) return;
    // Reads the old mark and stores the new one under one lock.
    old = std::exchange(it->second.insertMark, nItem);
  }
  if (old == nItem || !IsWindow(handParent)) return;
  RECT lb{};
  GetWindowRect(hLB, &lb);
  // The arrow's place in the parent for an item: left of the list box, at the item's top edge.
  auto arrowRect = [&](int item) {
    RECT ir{};
    if (SendMessageW(hLB, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&ir)) == LB_ERR) {
      // An item equal to the count means the gap after the last one, so that item's bottom edge is
      // used; any other failure gives an empty rectangle.
      const int count = static_cast<int>(SendMessageW(hLB, LB_GETCOUNT, 0, 0));
      if (count <= 0 || item != count) return RECT{};
      SendMessageW(hLB, LB_GETITEMRECT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&ir));
      ir.top = ir.bottom;  // after the last item
    }
    POINT p{0, ir.top};
    ClientToScreen(hLB, &p);
    p.x = lb.left;
    ScreenToClient(handParent, &p);
    // 8 pixels wide and 9 high, ending one pixel left of the list box, with the item's edge on the
    // middle row.
    return RECT{p.x - 9, p.y - 4, p.x - 1, p.y + 5};
  };
  if (old >= 0) {
    const RECT r = arrowRect(old);
    InvalidateRect(handParent, &r, TRUE);
    // Repaints at once; a repaint left for later could wipe out the new arrow where the two
    // overlap.
    UpdateWindow(handParent);
  }
  if (nItem < 0) return;
  const RECT r = arrowRect(nItem);
  if (IsRectEmpty(&r)) return;
  const win32::ScopedGetDC dc(handParent);
  // A solid arrow pointing right at the gap.
  for (int col = 0; col < 8; ++col) {
    // Column 0 has half 4 and is 9 pixels high, column 7 has half 0 and is the one pixel tip.
    const int half = (8 - col) / 2;
    PatBlt(dc.get(), r.left + col, r.top + 4 - half, 1, 2 * half + 1, BLACKNESS);
  }
}
