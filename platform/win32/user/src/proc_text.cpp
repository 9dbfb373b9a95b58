// Text conversion between the ANSI and wide forms of window messages. Messages travel wide inside
// the window core; a window procedure installed through an ANSI function (RegisterClassA,
// RegisterClassExA, SetWindowLongPtrA with GWLP_WNDPROC) gets their text in the ANSI code page, and
// text given in the ANSI form (SendMessageA, CallWindowProcA, DefWindowProcA) is widened for the
// wide procedures.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "user_internal.h"
#include "win32/codepage.h"
#include "win32/edit.h"
#include "win32/text_buffer.h"
#include "win32/window.h"

namespace {

std::mutex& AnsiProcLock() {
  static std::mutex m;
  return m;
}

std::unordered_set<WNDPROC>& AnsiProcs() {
  static std::unordered_set<WNDPROC> procs;
  return procs;
}

// Whether any procedure was marked: most programs mark none, and their messages skip the lookup.
std::atomic<bool> g_anyAnsiProc{false};

bool IsCharMessage(UINT msg) {
  return msg == WM_CHAR || msg == WM_SYSCHAR || msg == WM_DEADCHAR;
}

}  // namespace

namespace win32::user {

void MarkAnsiProc(WNDPROC proc) {
  if (!proc) return;
  std::lock_guard g(AnsiProcLock());
  AnsiProcs().insert(proc);
  g_anyAnsiProc.store(true, std::memory_order_release);
}

bool IsAnsiProc(WNDPROC proc) {
  if (!proc || !g_anyAnsiProc.load(std::memory_order_acquire)) return false;
  std::lock_guard g(AnsiProcLock());
  return AnsiProcs().count(proc) != 0;
}

LRESULT CallWithAnsiText(UINT msg, WPARAM wParam, LPARAM lParam,
                         const std::function<LRESULT(UINT, WPARAM, LPARAM)>& call) {
  switch (msg) {
    case WM_SETTEXT:
    case EM_REPLACESEL: {
      if (!lParam) return call(msg, wParam, lParam);
      const std::u16string text = win32::MultiByteToWide(reinterpret_cast<LPCSTR>(lParam));
      return call(msg, wParam, reinterpret_cast<LPARAM>(text.c_str()));
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      const auto length = call(WM_GETTEXTLENGTH, 0, 0);
      std::u16string wide(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
      const auto got = call(WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()));
      wide.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, static_cast<LRESULT>(wide.size()) - 1)));
      const std::string text = win32::WideToMultiByte(wide);
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      auto* out = reinterpret_cast<LPSTR>(lParam);
      if (!out || wParam == 0) return 0;
      const std::size_t n = win32::CopyToBuffer(out, static_cast<std::size_t>(wParam), text);
      return static_cast<LRESULT>(n);
    }
    default:
      if (IsCharMessage(msg)) {
        const char byte = static_cast<char>(wParam & 0xFF);
        const std::u16string wide = win32::MultiByteToWide(std::string_view(&byte, 1));
        return call(msg, wide.empty() ? wParam : static_cast<WPARAM>(wide[0]), lParam);
      }
      return call(msg, wParam, lParam);
  }
}

LRESULT CallWithWideText(UINT msg, WPARAM wParam, LPARAM lParam,
                         const std::function<LRESULT(UINT, WPARAM, LPARAM)>& call) {
  switch (msg) {
    case WM_SETTEXT:
    case EM_REPLACESEL: {
      if (!lParam) return call(msg, wParam, lParam);
      const std::string text = win32::WideToMultiByte(reinterpret_cast<LPCWSTR>(lParam));
      return call(msg, wParam, reinterpret_cast<LPARAM>(text.c_str()));
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      // Room for two bytes a character (double-byte code pages) and the terminator.
      std::string narrow(static_cast<std::size_t>(wParam) * 2 + 1, '\0');
      const auto got = call(WM_GETTEXT, narrow.size(), reinterpret_cast<LPARAM>(narrow.data()));
      narrow.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, static_cast<LRESULT>(narrow.size()) - 1)));
      const std::u16string text = win32::MultiByteToWide(narrow);
      const std::size_t n = win32::CopyToBuffer(out, static_cast<std::size_t>(wParam), text);
      return static_cast<LRESULT>(n);
    }
    default:
      if (IsCharMessage(msg)) {
        // A character the code page writes in two bytes arrives as two messages.
        const char16_t ch = static_cast<char16_t>(wParam & 0xFFFF);
        const std::string bytes = win32::WideToMultiByte(std::u16string_view(&ch, 1));
        if (bytes.empty()) return call(msg, wParam, lParam);
        LRESULT r = 0;
        for (char b : bytes) r = call(msg, static_cast<WPARAM>(static_cast<unsigned char>(b)), lParam);
        return r;
      }
      // WM_GETTEXTLENGTH passes unchanged: the narrow count is never below the wide one.
      return call(msg, wParam, lParam);
  }
}

LRESULT CallProcWide(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  if (!IsAnsiProc(proc)) return proc(hWnd, msg, wParam, lParam);
  return CallWithWideText(msg, wParam, lParam, [&](UINT m, WPARAM w, LPARAM l) { return proc(hWnd, m, w, l); });
}

}  // namespace win32::user

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return win32::user::CallProcWide(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!lpPrevWndFunc) return 0;
  if (win32::user::IsAnsiProc(lpPrevWndFunc)) return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
  return win32::user::CallWithAnsiText(Msg, wParam, lParam, [&](UINT m, WPARAM w, LPARAM l) {
    return lpPrevWndFunc(hWnd, m, w, l);
  });
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return win32::user::CallWithAnsiText(Msg, wParam, lParam, [hWnd](UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(hWnd, m, w, l);
  });
}
