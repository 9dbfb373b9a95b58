// Message boxes answered by the installed answerer.
#include "win32/msgbox.h"

#include <algorithm>
#include <mutex>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// Held only while the slot is read or replaced. MessageBoxW copies the answerer out and calls it
// unlocked, so an answerer may install another or open a further box without deadlock.
std::mutex g_msgBoxLock;
win32::MessageBoxAnswerer& Answerer() {
  static auto* a = new win32::MessageBoxAnswerer;
  return *a;
}

}  // namespace

namespace win32 {

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
  std::lock_guard g(g_msgBoxLock);
  Answerer() = std::move(answerer);
}

std::vector<int> MessageBoxButtons(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    // Covers MB_OK and unknown types, so the list is never empty and buttons[0] is always valid.
    default: return {IDOK};
  }
}

int MessageBoxDefaultButton(UINT style) {
  const auto buttons = MessageBoxButtons(style);
  // The default-button bits become a zero-based index: MB_YESNO | MB_DEFBUTTON2 gives 0x100 >> 8 =
  // 1, so IDNO. MB_DEFBUTTON3 gives 2, past the end, and falls back to IDYES.
  const std::size_t i = (style & MB_DEFMASK) >> 8;
  return i < buttons.size() ? buttons[i] : buttons[0];
}

}  // namespace win32

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  if (hWnd && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  win32::MessageBoxCall call{hWnd, lpText ? lpText : u"", lpCaption ? lpCaption : u"Error", uType};
  win32::MessageBoxAnswerer answerer;
  {
    std::lock_guard g(g_msgBoxLock);
    answerer = Answerer();
  }
  // An owner that was already disabled is left alone, so it isn't wrongly enabled afterwards.
  const bool disable = hWnd && IsWindowEnabled(hWnd);
  if (disable) EnableWindow(hWnd, FALSE);
  const int answer = answerer ? answerer(call) : win32::MessageBoxDefaultButton(uType);
  // The answerer may have destroyed the owner meanwhile.
  if (disable && IsWindow(hWnd)) EnableWindow(hWnd, TRUE);
  const auto buttons = win32::MessageBoxButtons(uType);
  // An answer the box has no button for, such as IDOK to MB_YESNO, fails with 0.
  if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return answer;
}

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const std::u16string text = lpText ? win32::MultiByteToWide(lpText) : std::u16string();
  const std::u16string caption = lpCaption ? win32::MultiByteToWide(lpCaption) : std::u16string();
  // Nulls are passed on as nulls so that MessageBoxW applies its own defaults.
  return MessageBoxW(hWnd, lpText ? text.c_str() : nullptr, lpCaption ? caption.c_str() : nullptr,
                     uType);
}
