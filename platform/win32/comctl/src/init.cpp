// InitCommonControls/InitCommonControlsEx and what the controls share.
#include <algorithm>
#include <mutex>
#include <vector>

#include "comctl_internal.h"
#include "win32/errors.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_text.h"
#include "win32/input.h"
#include "win32/paint.h"
#include "win32/text_buffer.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::comctl {

// Gives the controls their common base: default message handling, font and background, plus
// helpers for text, owner drawing and window hooks, and registers their window classes. A control
// passes on messages it does not handle itself, and painting comes back to it through its own
// Paint. Hooks keep their owner and the replaced procedure as properties on the hooked window,
// which hooking, unhooking and forwarding share. Registration walks a table of classes and adds
// those that the caller's flags select and that do not exist yet.
LRESULT Control::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kMsgSetFont:
      font_ = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) Redraw();
      return 0;
    case kMsgGetFont:
      return reinterpret_cast<LRESULT>(font_);
    case WM_ENABLE:
      Redraw();
      return 0;
    case CCM_SETUNICODEFORMAT: {  // kept and answered; the controls speak UTF-16 either way
      const bool old = unicode_;
      unicode_ = wp != 0;
      return old ? TRUE : FALSE;
    }
    case CCM_GETUNICODEFORMAT:
      return unicode_ ? TRUE : FALSE;
    case WM_ERASEBKGND:
      return 1;  // Paint covers the whole client area
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      RECT cr;
      GetClientRect(hwnd_, &cr);
      Paint(dc, cr);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

void Control::Paint(HDC dc, const RECT& cr) {
  // The parent is asked first so that the background can match it; the 3-D face colour serves when
  // it gives no brush.
  HBRUSH b = ParentBrush(dc);
  FillRect(dc, &cr, b ? b : GetSysColorBrush(COLOR_3DFACE));
}

HFONT Control::Font() const {
  return font_ ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void Control::Redraw() const { InvalidateRect(hwnd_, nullptr, TRUE); }

HBRUSH Control::ParentBrush(HDC dc, UINT msg) const {
  const HWND parent = Parent();
  if (!parent) return nullptr;
  return reinterpret_cast<HBRUSH>(
      SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)));
}

void SendDrawItem(HWND control, UINT ctlType, UINT itemId, HDC dc, const RECT& r, ULONG_PTR data) {
  // The parent reads this memory through the message as a DRAWITEMSTRUCT, so the order and types
  // of the fields must stay as they are.
  struct {
    UINT CtlType, CtlID, itemID, itemAction, itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
  } di{ctlType, static_cast<UINT>(GetWindowLongPtrW(control, GWLP_ID)), itemId, 0x0001 /*ODA_DRAWENTIRE*/, 0,
       control, dc, r, data};
  if (HWND parent = GetParent(control)) SendMessageW(parent, 0x002B /*WM_DRAWITEM*/, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

std::u16string WindowText(HWND h) {
  const int n = GetWindowTextLengthW(h);
  // One extra character leaves room for the terminator. The string is then cut to what was really
  // copied, which may be less than the length announced.
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  const int got = GetWindowTextW(h, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(std::max(got, 0)));
  return s;
}

int CopyText(const std::u16string& s, LPWSTR buf, int cap) {
  // With no buffer or no room, nothing is written and the answer is 0.
  if (!buf || cap <= 0) return 0;
  return static_cast<int>(win32::CopyToBuffer(buf, static_cast<std::size_t>(cap), s));
}

bool HookWindow(HWND h, const WindowHook& hook, HWND owner) {
  // A window has one owner per hook at a time; a second attempt fails until the first owner
  // unhooks.
  if (!h || !IsWindow(h) || GetPropW(h, hook.ownerProp)) return false;
  SetPropW(h, hook.ownerProp, static_cast<HANDLE>(owner));
  // Unhooked while someone who subclassed later still calls our procedure: it is still in the
  // chain, so taking it up again must not put it in front a second time (it would call itself).
  if (GetPropW(h, hook.procProp)) return true;
  // The old procedure is stored before ours goes in, so that the first message through the hook
  // already finds where to go.
  SetPropW(h, hook.procProp, reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, GWLP_WNDPROC)));
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook.proc));
  return true;
}

void UnhookWindow(HWND h, const WindowHook& hook, HWND owner) {
  // Only the owner that set the hook can remove it.
  if (!h || !IsWindow(h) || GetPropW(h, hook.ownerProp) != static_cast<HANDLE>(owner)) return;
  const auto old = reinterpret_cast<WNDPROC>(GetPropW(h, hook.procProp));
  RemovePropW(h, hook.ownerProp);
  // Someone who subclassed after us keeps their procedure; ours stays in the chain and, without
  // an owner, passes everything on to the procedure it replaced (kept for it).
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)) != hook.proc || !old) return;
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  RemovePropW(h, hook.procProp);
}

HWND HookOwner(HWND h, const WindowHook& hook) {
  // An owner window that has been destroyed counts as none, even if its property is still there.
  const auto owner = static_cast<HWND>(GetPropW(h, hook.ownerProp));
  return owner && IsWindow(owner) ? owner : nullptr;
}

LRESULT CallHookedProc(const WindowHook& hook, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const auto old = reinterpret_cast<WNDPROC>(GetPropW(h, hook.procProp));
  // WM_NCDESTROY is the last message a window gets, so the properties go here. The old procedure
  // was read above, before its property is removed, and still receives this message.
  if (msg == WM_NCDESTROY) {
    RemovePropW(h, hook.procProp);
    RemovePropW(h, hook.ownerProp);
    if (old) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  }
  return old ? CallWindowProcW(old, h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

SIZE MeasureText(HWND h, HFONT font, const std::u16string& s) {
  SIZE sz{0, 0};
  const win32::ScopedGetDC dc(h);
  // Without a device context the size is 0 by 0.
  if (!dc) return sz;
  const win32::ScopedSelectObject with_font(dc.get(), font);
  GetTextExtentPoint32W(dc.get(), s.c_str(), static_cast<int>(s.size()), &sz);
  return sz;
}

namespace {
bool FontMetrics(HWND h, HFONT font, TEXTMETRICW* tm) {
  const win32::ScopedGetDC dc(h);
  if (!dc) return false;
  const win32::ScopedSelectObject with_font(dc.get(), font);
  GetTextMetricsW(dc.get(), tm);
  return true;
}
}  // namespace

// Falls back to 13 pixels when no device context is available, so layouts built on it do not
// collapse.
int FontHeight(HWND h, HFONT font) {
  TEXTMETRICW tm{};
  return FontMetrics(h, font, &tm) ? tm.tmHeight : 13;
}

int FontAverageWidth(HWND h, HFONT font) {
  TEXTMETRICW tm{};
  return FontMetrics(h, font, &tm) ? tm.tmAveCharWidth : 6;
}

// The rectangle is a copy, so changes DrawTextW makes to it do not reach the caller. Font,
// background mode and text colour are put back, so one label does not affect later drawing.
void DrawLabel(HDC dc, const std::u16string& s, RECT r, UINT flags, HFONT font, COLORREF colour) {
  HGDIOBJ old = SelectObject(dc, font);
  const int mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, colour);
  DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, flags);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, mode);
  SelectObject(dc, old);
}

namespace {

std::vector<ControlClass> ComctlClassTable() {
  return {ProgressClass(), TrackbarClass(), UpDownClass(), TabClass(), StatusBarClass(), HeaderClass(), TooltipClass(),
          MonthCalClass(), DateTimeClass(), AnimateClass(), ListViewClass(), TreeViewClass(), ToolbarClass(),
          RebarClass()};
}

}  // namespace

}  // namespace win32::comctl

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Shared by all callers: two threads could otherwise both find a class missing, and the second
  // registration would fail.
  static std::mutex lock;
  std::lock_guard g(lock);
  for (const auto& c : win32::comctl::ComctlClassTable()) {
    // One shared bit is enough to select a class, so a caller can combine flags.
    if (!(c.icc & picce->dwICC)) continue;
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A class that already exists is skipped, which lets a program call this repeatedly.
    if (GetClassInfoExW(nullptr, c.name, &existing)) continue;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_GLOBALCLASS lets every module in the process create these windows, not just the one that
    // registers them.
    wc.style = c.style | CS_GLOBALCLASS;
    wc.lpfnWndProc = c.proc;
    wc.cbWndExtra = sizeof(void*);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = c.name;
    // The first failure ends the loop; classes registered before it stay registered.
    if (!RegisterClassExW(&wc)) return FALSE;
  }
  return TRUE;
}

void InitCommonControls() {
  const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
}
