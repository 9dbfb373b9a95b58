// Moving and sizing a window with the mouse or the keyboard: DefWindowProc's modal loop for
// SC_MOVE/SC_SIZE (started by a press on the caption or a sizing border, or by the command
// itself), the caption buttons, and the caption's hit-test layout. The window follows the
// pointer at once (full-window drag, no outline).
#include <algorithm>

#include "user_internal.h"
#include "window_table.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/rect.h"
#include "win32/sysmetrics.h"
#include "win32/sysmsg.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::user {

CaptionLayout CaptionLayoutOf(HWND h) {
  CaptionLayout c;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
  if ((style & WS_CAPTION) != WS_CAPTION) return c;
  RECT wr{};
  if (!GetWindowRect(h, &wr)) return c;
  int fx = GetSystemMetrics(SM_CXBORDER), fy = GetSystemMetrics(SM_CYBORDER);
  if (style & WS_THICKFRAME) {
    fx = GetSystemMetrics(SM_CXFRAME);
    fy = GetSystemMetrics(SM_CYFRAME);
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    fx = GetSystemMetrics(SM_CXDLGFRAME);
    fy = GetSystemMetrics(SM_CYDLGFRAME);
  }
  const bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
  const int height = GetSystemMetrics(tool ? SM_CYSMCAPTION : SM_CYCAPTION);
  c.caption = {wr.left + fx, wr.top + fy, wr.right - fx, wr.top + fy + height};
  // Buttons from the right: close, then maximize and minimize; the system menu icon at the left.
  const int bw = GetSystemMetrics(tool ? SM_CXSMSIZE : SM_CXSIZE) - 2;
  const RECT band{c.caption.left, c.caption.top + 2, c.caption.right, c.caption.bottom - 2};
  int right = band.right - 2;
  if (style & WS_SYSMENU) {
    c.close = {right - bw, band.top, right, band.bottom};
    right = c.close.left - 2;
    if (!tool && (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
      c.maximize = {right - bw, band.top, right, band.bottom};
      c.minimize = {c.maximize.left - bw, band.top, c.maximize.left, band.bottom};
    }
    if (!tool) c.sysMenu = {band.left + 1, band.top, band.left + 1 + GetSystemMetrics(SM_CXSMICON), band.bottom};
  }
  return c;
}

LRESULT CaptionHitTest(HWND h, POINT pt) {
  const CaptionLayout c = CaptionLayoutOf(h);
  if (!PtInRect(&c.caption, pt)) return HTNOWHERE;
  if (PtInRect(&c.close, pt)) return HTCLOSE;
  if (PtInRect(&c.maximize, pt)) return HTMAXBUTTON;
  if (PtInRect(&c.minimize, pt)) return HTMINBUTTON;
  if (PtInRect(&c.sysMenu, pt)) return HTSYSMENU;
  return HTCAPTION;
}

namespace {

// The keyboard step of a move or size, in pixels.
constexpr int kSizeMoveKeyStep = 8;

struct SizeMoveLoop {
  HWND hwnd = nullptr;
  HWND parent = nullptr;  // for a child: its parent, whose client coordinates SetWindowPos takes
  bool sizing = false;
  WPARAM edge = 0;        // WMSZ_* while sizing (0 until the keyboard picks one)
  bool keyboard = false;
  RECT start{};           // screen coordinates
  RECT current{};
  POINT anchor{};         // where the pointer took hold
  POINT last{};
  MINMAXINFO mmi{};

  // Puts the window at r (screen coordinates).
  void Place(const RECT& r, bool size) {
    POINT tl{r.left, r.top};
    if (parent) ScreenToClient(parent, &tl);
    SetWindowPos(hwnd, nullptr, tl.x, tl.y, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (size ? 0 : SWP_NOSIZE));
    GetWindowRect(hwnd, &current);
  }

  void Track(POINT pt) {
    if (pt.x == last.x && pt.y == last.y) return;
    last = pt;
    const int dx = pt.x - anchor.x, dy = pt.y - anchor.y;
    RECT r = start;
    if (!sizing) {
      OffsetRect(&r, dx, dy);
      SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
      if (IsWindow(hwnd)) Place(r, false);
      return;
    }
    if (!edge) return;
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    if (left) r.left += dx;
    if (right) r.right += dx;
    if (top) r.top += dy;
    if (bottom) r.bottom += dy;
    // The tracking limits hold the moving edge back.
    const int minW = mmi.ptMinTrackSize.x, maxW = std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
    const int minH = mmi.ptMinTrackSize.y, maxH = std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
    const int w = std::clamp<int>(r.right - r.left, minW, maxW);
    const int hgt = std::clamp<int>(r.bottom - r.top, minH, maxH);
    if (left) r.left = r.right - w;
    else r.right = r.left + w;
    if (top) r.top = r.bottom - hgt;
    else r.bottom = r.top + hgt;
    SendMessageW(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&r));
    if (IsWindow(hwnd)) Place(r, true);
  }

  // A key of the loop; false when it ends the loop (accepted is then set).
  bool Key(int vk, bool* accepted) {
    switch (vk) {
      case VK_RETURN:
        *accepted = true;
        return false;
      case VK_ESCAPE:
        *accepted = false;
        return false;
      case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: {
        if (sizing && !edge) {
          edge = vk == VK_LEFT ? WMSZ_LEFT : vk == VK_RIGHT ? WMSZ_RIGHT : vk == VK_UP ? WMSZ_TOP : WMSZ_BOTTOM;
          anchor = last;
        }
        POINT p = last;
        if (vk == VK_LEFT) p.x -= kSizeMoveKeyStep;
        if (vk == VK_RIGHT) p.x += kSizeMoveKeyStep;
        if (vk == VK_UP) p.y -= kSizeMoveKeyStep;
        if (vk == VK_DOWN) p.y += kSizeMoveKeyStep;
        SetCursorPos(p.x, p.y);
        Track(p);
        return true;
      }
      default:
        return true;
    }
  }

  void Run() {
    mmi = QueryMinMaxInfo(hwnd);
    GetWindowRect(hwnd, &start);
    current = start;
    last = anchor;
    SetCapture(hwnd);
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    bool accepted = true;
    for (;;) {
      if (!IsWindow(hwnd)) return;
      if (GetCapture() != hwnd) {  // another window took the capture: the drag is cancelled
        accepted = false;
        break;
      }
      MSG m{};
      if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // A mouse drag whose release went where no window takes it ends where it is.
        if (!keyboard && GetAsyncKeyState(VK_LBUTTON) >= 0) break;
        WaitMessage();
        continue;
      }
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        accepted = false;
        break;
      }
      bool more = true;
      // The pointer's messages count wherever they were aimed (the press came before the capture).
      switch (m.message) {
        case WM_MOUSEMOVE: case WM_NCMOUSEMOVE:
          if (!keyboard || !sizing || edge) Track(m.pt);
          break;
        case WM_LBUTTONUP: case WM_NCLBUTTONUP:
          Track(m.pt);
          more = false;
          break;
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN: case WM_NCRBUTTONUP:
          if (keyboard) more = false;  // a click ends a keyboard move where the window is
          break;
        case WM_KEYDOWN: case WM_SYSKEYDOWN:
          more = Key(static_cast<int>(m.wParam), &accepted);
          break;
        case WM_KEYUP: case WM_SYSKEYUP: case WM_CHAR: case WM_SYSCHAR:
          break;  // the loop keeps the keyboard
        default:
          TranslateMessage(&m);
          DispatchMessageW(&m);
          break;
      }
      if (!more) break;
    }
    if (!IsWindow(hwnd)) return;
    if (!accepted) {
      const RECT r = start;
      if (EqualRect(&r, &current) == FALSE) {
        // The start rectangle comes back as it was left, without the loop's own messages.
        POINT tl{r.left, r.top};
        if (parent) ScreenToClient(parent, &tl);
        SetWindowPos(hwnd, nullptr, tl.x, tl.y, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
  }
};

void RunSizeMove(HWND h, WPARAM wParam, LPARAM lParam) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  if (style & (WS_MINIMIZE | WS_MAXIMIZE)) return;  // a minimized or maximized window stays put
  SizeMoveLoop loop;
  loop.hwnd = h;
  loop.parent = (style & WS_CHILD) ? GetParent(h) : nullptr;
  loop.sizing = (wParam & 0xFFF0) == SC_SIZE;
  if (loop.sizing && !(style & WS_THICKFRAME)) return;
  const WPARAM low = wParam & 0x000F;
  // By the mouse the pointer takes hold where the command says, else (a window that starts its
  // own move with SC_MOVE | HTCAPTION and no point) where the message being handled happened.
  const DWORD pos = GetMessagePos();
  const POINT pressed = lParam ? POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}
                               : POINT{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
  if (loop.sizing && low >= WMSZ_LEFT && low <= WMSZ_BOTTOMRIGHT) {
    loop.edge = low;
    loop.anchor = pressed;
  } else if (!loop.sizing && low == static_cast<WPARAM>(HTCAPTION)) {
    loop.anchor = pressed;
  } else {
    // By keyboard: the pointer goes to the caption's middle (moving) or the window's (sizing).
    loop.keyboard = true;
    RECT wr{};
    GetWindowRect(h, &wr);
    const CaptionLayout c = CaptionLayoutOf(h);
    loop.anchor = !loop.sizing && !IsRectEmpty(&c.caption)
                      ? POINT{(c.caption.left + c.caption.right) / 2, (c.caption.top + c.caption.bottom) / 2}
                      : POINT{(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2};
    SetCursorPos(loop.anchor.x, loop.anchor.y);
  }
  loop.Run();
}

// A press on a caption button: the command follows when the button is released over it.
void TrackCaptionButton(HWND h, LRESULT hit) {
  SetCapture(h);
  bool over = true;
  for (;;) {
    MSG m{};
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (GetAsyncKeyState(VK_LBUTTON) >= 0) {
        over = false;
        break;
      }
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      over = false;
      break;
    }
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
      over = IsWindow(h) && CaptionHitTest(h, m.pt) == hit;
      break;
    }
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE ||
        (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST))
      continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
    if (!IsWindow(h) || GetCapture() != h) {
      over = false;
      break;
    }
  }
  if (IsWindow(h) && GetCapture() == h) ReleaseCapture();
  if (!over || !IsWindow(h)) return;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  WPARAM sc = SC_CLOSE;
  if (hit == HTMINBUTTON) sc = SC_MINIMIZE;
  if (hit == HTMAXBUTTON) sc = (style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE;
  POINT pt = CursorPosition();
  SendMessageW(h, WM_SYSCOMMAND, sc, MAKELPARAM(pt.x, pt.y));
}

}  // namespace

bool DefaultSizeMoveMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_NCLBUTTONDOWN: {
      const auto hit = static_cast<LRESULT>(wParam);
      if (hit == HTCAPTION) {
        SendMessageW(hWnd, WM_SYSCOMMAND, SC_MOVE | static_cast<WPARAM>(HTCAPTION), lParam);
        return true;
      }
      if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
        if (GetWindowLongW(hWnd, GWL_STYLE) & WS_THICKFRAME)
          SendMessageW(hWnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - HTLEFT + WMSZ_LEFT), lParam);
        return true;
      }
      if (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON) {
        TrackCaptionButton(hWnd, hit);
        return true;
      }
      return false;
    }
    case WM_NCLBUTTONDBLCLK: {
      const auto hit = static_cast<LRESULT>(wParam);
      const DWORD style = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE));
      if (hit == HTCAPTION && (style & WS_MAXIMIZEBOX)) {
        SendMessageW(hWnd, WM_SYSCOMMAND, (style & (WS_MAXIMIZE | WS_MINIMIZE)) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return true;
      }
      if (hit == HTSYSMENU) {
        SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return true;
      }
      if (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON) {  // a quick second press
        TrackCaptionButton(hWnd, hit);
        return true;
      }
      return hit == HTCAPTION;
    }
    case WM_SYSCOMMAND: {
      const WPARAM sc = wParam & 0xFFF0;
      if (sc != SC_MOVE && sc != SC_SIZE) return false;
      RunSizeMove(hWnd, wParam, lParam);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace win32::user
