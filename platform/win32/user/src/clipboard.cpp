// The clipboard of the process. State is guarded by one lock that is never held while a window
// procedure runs (WM_DESTROYCLIPBOARD, WM_RENDERFORMAT).
#include "win32/clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "user_internal.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/gdi_objects.h"
#include "win32/thread.h"
#include "win32/message.h"
#include "win32/window.h"
#include "window_table.h"

namespace {

struct ClipEntry {
  UINT format;
  HANDLE data;  // null: promised, rendered by the owner on demand
};

struct ClipState {
  std::mutex lock;
  bool open = false;
  DWORD openThread = 0;
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::vector<ClipEntry> entries;  // in the order set
  std::vector<std::pair<std::u16string, std::u16string>> registered;  // folded, as given; id = 0xC000 + index
};

ClipState& Clip() {
  static auto* s = new ClipState;
  return *s;
}

void ClipFreeData(UINT format, HANDLE h) {
  if (!h) return;
  if (format == CF_BITMAP || format == CF_PALETTE) DeleteObject(h);
  else GlobalFree(h);
}

bool ClipIsText(UINT f) { return f == CF_TEXT || f == CF_OEMTEXT || f == CF_UNICODETEXT; }

ClipEntry* ClipFind(ClipState& s, UINT format) {
  for (auto& e : s.entries)
    if (e.format == format) return &e;
  return nullptr;
}

// The set text format a missing text format is made from: wide text first.
const ClipEntry* ClipTextSource(ClipState& s) {
  for (UINT f : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT})
    if (const ClipEntry* e = ClipFind(s, f); e && e->data) return e;
  return nullptr;
}

bool ClipOpenedByCaller(ClipState& s) {
  if (s.open && s.openThread == GetCurrentThreadId()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

// Reads a text block up to its first zero, never past its size.
std::u16string ClipReadText(UINT format, HANDLE h) {
  const SIZE_T size = GlobalSize(h);
  const void* p = GlobalLock(h);
  std::u16string out;
  if (!p) return out;
  if (format == CF_UNICODETEXT) {
    const auto* w = static_cast<const char16_t*>(p);
    const SIZE_T n = size / sizeof(char16_t);
    out.assign(w, std::find(w, w + n, u'\0'));
  } else {
    const auto* a = static_cast<const char*>(p);
    std::string narrow(a, std::find(a, a + size, '\0'));
    out = win32::MultiByteToWide(narrow, format == CF_OEMTEXT ? CP_OEMCP : CP_ACP);
  }
  GlobalUnlock(h);
  return out;
}

HGLOBAL ClipMakeText(UINT format, const std::u16string& text) {
  HGLOBAL h = nullptr;
  if (format == CF_UNICODETEXT) {
    h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (text.size() + 1) * sizeof(char16_t));
    if (h) std::memcpy(GlobalLock(h), text.data(), text.size() * sizeof(char16_t));
  } else {
    const std::string narrow = win32::WideToMultiByte(text, format == CF_OEMTEXT ? CP_OEMCP : CP_ACP);
    h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, narrow.size() + 1);
    if (h) std::memcpy(GlobalLock(h), narrow.data(), narrow.size());
  }
  if (h) GlobalUnlock(h);
  return h;
}

}  // namespace

BOOL OpenClipboard(HWND hWndNewOwner) {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  if (s.open && s.openThread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open = true;
  s.openThread = GetCurrentThreadId();
  s.openWindow = hWndNewOwner;
  return TRUE;
}

BOOL CloseClipboard() {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  if (!ClipOpenedByCaller(s)) return FALSE;
  s.open = false;
  s.openThread = 0;
  s.openWindow = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  auto& s = Clip();
  HWND previous = nullptr;
  std::vector<ClipEntry> gone;
  {
    std::lock_guard g(s.lock);
    if (!ClipOpenedByCaller(s)) return FALSE;
    previous = s.owner;
    s.owner = s.openWindow;
  }
  if (previous && IsWindow(previous)) SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
  {
    std::lock_guard g(s.lock);
    gone.swap(s.entries);
  }
  for (auto& e : gone) ClipFreeData(e.format, e.data);
  return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  auto& s = Clip();
  HANDLE old = nullptr;
  {
    std::lock_guard g(s.lock);
    if (!ClipOpenedByCaller(s)) return nullptr;
    if (uFormat == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (ClipEntry* e = ClipFind(s, uFormat)) {
      old = e->data;
      e->data = hMem;
    } else {
      s.entries.push_back({uFormat, hMem});
    }
  }
  if (old != hMem) ClipFreeData(uFormat, old);
  return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
  auto& s = Clip();
  HWND renderer = nullptr;
  {
    std::lock_guard g(s.lock);
    if (!ClipOpenedByCaller(s)) return nullptr;
    if (ClipEntry* e = ClipFind(s, uFormat)) {
      if (e->data) return e->data;
      renderer = s.owner;
    }
  }
  if (renderer && IsWindow(renderer)) {
    SendMessageW(renderer, WM_RENDERFORMAT, uFormat, 0);
    std::lock_guard g(s.lock);
    ClipEntry* e = ClipFind(s, uFormat);
    return e ? e->data : nullptr;
  }
  if (!ClipIsText(uFormat)) return nullptr;
  UINT from = 0;
  HANDLE source = nullptr;
  {
    std::lock_guard g(s.lock);
    const ClipEntry* src = ClipTextSource(s);
    if (!src) return nullptr;
    from = src->format;
    source = src->data;
  }
  // The source stays valid: only this thread (the opener) changes the entries.
  HGLOBAL made = ClipMakeText(uFormat, ClipReadText(from, source));
  if (!made) return nullptr;
  std::lock_guard g(s.lock);
  s.entries.push_back({uFormat, made});
  return made;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  if (ClipFind(s, format)) return TRUE;
  return ClipIsText(format) && ClipTextSource(s) ? TRUE : FALSE;
}

namespace {

std::vector<UINT> ClipFormatList(ClipState& s) {
  std::vector<UINT> list;
  for (auto& e : s.entries) list.push_back(e.format);
  if (ClipTextSource(s))
    for (UINT f : {CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT})
      if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
  return list;
}

}  // namespace

UINT EnumClipboardFormats(UINT format) {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  if (!ClipOpenedByCaller(s)) return 0;
  const auto list = ClipFormatList(s);
  SetLastError(NO_ERROR);
  if (format == 0) return list.empty() ? 0 : list.front();
  auto it = std::find(list.begin(), list.end(), format);
  return it == list.end() || it + 1 == list.end() ? 0 : *(it + 1);
}

int CountClipboardFormats() {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  return static_cast<int>(ClipFormatList(s).size());
}

HWND GetClipboardOwner() {
  HWND owner;
  {
    auto& s = Clip();
    std::lock_guard g(s.lock);
    owner = s.owner;
  }
  return owner && IsWindow(owner) ? owner : nullptr;
}

HWND GetOpenClipboardWindow() {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  return s.open ? s.openWindow : nullptr;
}

UINT RegisterClipboardFormatW(LPCWSTR lpszFormat) {
  if (!lpszFormat || !*lpszFormat) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string folded = win32::user::FoldedName(lpszFormat);
  auto& s = Clip();
  std::lock_guard g(s.lock);
  auto it = std::find_if(s.registered.begin(), s.registered.end(),
                         [&](const auto& r) { return r.first == folded; });
  if (it == s.registered.end()) {
    if (s.registered.size() >= 0x4000) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    s.registered.emplace_back(folded, lpszFormat);
    it = s.registered.end() - 1;
  }
  return 0xC000 + static_cast<UINT>(it - s.registered.begin());
}

UINT RegisterClipboardFormatA(LPCSTR lpszFormat) {
  if (!lpszFormat) return RegisterClipboardFormatW(nullptr);
  return RegisterClipboardFormatW(win32::MultiByteToWide(lpszFormat).c_str());
}

int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount) {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  if (format < 0xC000 || format - 0xC000 >= s.registered.size() || !lpszFormatName || cchMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto& name = s.registered[format - 0xC000].second;
  const int n = std::min<int>(static_cast<int>(name.size()), cchMaxCount - 1);
  std::copy_n(name.data(), n, lpszFormatName);
  lpszFormatName[n] = 0;
  return n;
}

namespace win32 {

void ResetClipboard() {
  auto& s = Clip();
  std::vector<ClipEntry> gone;
  {
    std::lock_guard g(s.lock);
    gone.swap(s.entries);
    s.open = false;
    s.openThread = 0;
    s.openWindow = nullptr;
    s.owner = nullptr;
  }
  for (auto& e : gone) ClipFreeData(e.format, e.data);
}

}  // namespace win32
