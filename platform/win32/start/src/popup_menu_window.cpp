// The popup menu as a window on the display: the menu's own picture in a popup at its place, the
// item under the pointer or chosen by the arrow keys shown inverted, a click or Enter on an
// enabled command item ends it with the command; Esc, or a click outside (the window holds the
// capture, so the presenter grabs the pointer for it), ends it with none.
#include <algorithm>
#include <memory>
#include <vector>

#include "win32/desktop_program.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"

namespace win32 {
namespace {

constexpr char16_t kShownMenuClass[] = u"VeldraShownMenu";

struct ShownMenu {
  const PopupMenuCall* call = nullptr;
  std::vector<RECT> items;
  int hot = -1;
  bool done = false;
  UINT command = 0;
};

bool ShownMenuChoosable(HMENU menu, int i) {
  const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
  return state != static_cast<UINT>(-1) && !(state & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

int ShownMenuItemAt(const ShownMenu& m, POINT client) {
  for (std::size_t i = 0; i < m.items.size(); ++i)
    if (PtInRect(&m.items[i], client)) return static_cast<int>(i);
  return -1;
}

void ShownMenuSetHot(HWND h, ShownMenu& m, int hot) {
  if (hot == m.hot) return;
  m.hot = hot;
  InvalidateRect(h, nullptr, FALSE);
}

void ShownMenuChoose(ShownMenu& m, int i) {
  if (i < 0 || !ShownMenuChoosable(m.call->menu, i)) return;
  m.command = GetMenuItemID(m.call->menu, i);
  m.done = true;
}

LRESULT CALLBACK ShownMenuProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* m = reinterpret_cast<ShownMenu*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(h, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(l)->lpCreateParams));
  if (!m) return DefWindowProcW(h, msg, w, l);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      {
        const win32::ScopedDC source(CreateCompatibleDC(dc));
        const win32::ScopedSelectObject with_picture(source.get(), m->call->picture);
        BITMAP bm{};
        GetObjectW(m->call->picture, sizeof bm, &bm);
        BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, source.get(), 0, 0, SRCCOPY);
      }
      if (m->hot >= 0 && ShownMenuChoosable(m->call->menu, m->hot)) InvertRect(dc, &m->items[static_cast<std::size_t>(m->hot)]);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
      ShownMenuSetHot(h, *m, ShownMenuItemAt(*m, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      RECT client{};
      GetClientRect(h, &client);
      const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (!PtInRect(&client, p)) m->done = true;  // outside: dismissed
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      ShownMenuChoose(*m, ShownMenuItemAt(*m, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}));
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(l) != h) m->done = true;  // another window took the mouse
      return 0;
    default:
      return DefWindowProcW(h, msg, w, l);
  }
}

// Up and Down move to the next enabled item; Enter chooses it; Esc dismisses.
bool ShownMenuKey(HWND h, ShownMenu& m, WPARAM vk) {
  const int n = static_cast<int>(m.items.size());
  if (vk == VK_ESCAPE) {
    m.done = true;
  } else if (vk == VK_RETURN) {
    ShownMenuChoose(m, m.hot);
  } else if ((vk == VK_DOWN || vk == VK_UP) && n > 0) {
    int i = m.hot;
    for (int step = 0; step < n; ++step) {
      i = vk == VK_DOWN ? (i + 1 + n) % n : (i - 1 + n) % n;
      if (ShownMenuChoosable(m.call->menu, i)) break;
    }
    ShownMenuSetHot(h, m, i);
  } else {
    return false;
  }
  return true;
}

}  // namespace

UINT ShowPopupMenuWindow(const PopupMenuCall& call) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ShownMenuProc;
    wc.lpszClassName = kShownMenuClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassW(&wc) != 0;
  }();
  BITMAP bm{};
  if (!registered || !call.picture || !GetObjectW(call.picture, sizeof bm, &bm)) return 0;
  ShownMenu m;
  m.call = &call;
  for (int i = 0, n = GetMenuItemCount(call.menu); i < n; ++i) {
    RECT r{};
    GetMenuItemRect(nullptr, call.menu, static_cast<UINT>(i), &r);
    m.items.push_back(r);
  }
  // On the screen, as the flags place it and moved back inside the work area.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = call.pt.x, y = call.pt.y;
  if (call.flags & TPM_RIGHTALIGN) x -= bm.bmWidth;
  else if (call.flags & TPM_CENTERALIGN) x -= bm.bmWidth / 2;
  if (call.flags & TPM_BOTTOMALIGN) y -= bm.bmHeight;
  else if (call.flags & TPM_VCENTERALIGN) y -= bm.bmHeight / 2;
  x = std::max<int>(work.left, std::min<int>(x, work.right - bm.bmWidth));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - bm.bmHeight));
  HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kShownMenuClass, u"", WS_POPUP, x, y, bm.bmWidth,
                           bm.bmHeight, call.owner, nullptr, nullptr, &m);
  if (!h) return 0;
  ShowWindow(h, SW_SHOWNOACTIVATE);
  UpdateWindow(h);
  SetCapture(h);
  // The keys come to the thread's focus; a thread without one gives it to the menu meanwhile.
  const bool focused = GetFocus() == nullptr;
  if (focused) SetFocus(h);
  MSG msg;
  while (!m.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The keys go to the thread's focus (the owner keeps it): the menu takes them first.
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && ShownMenuKey(h, m, msg.wParam)) continue;
    if (msg.message == WM_KEYUP || msg.message == WM_CHAR) continue;
    DispatchMessageW(&msg);
  }
  if (!m.done) PostQuitMessage(static_cast<int>(msg.wParam));  // WM_QUIT ended the menu: passed on
  if (GetCapture() == h) ReleaseCapture();
  if (focused && GetFocus() == h) SetFocus(nullptr);
  DestroyWindow(h);
  return m.command;
}

}  // namespace win32
