// The clipboard of the process. State is guarded by one lock that is never held while a window
// procedure runs (WM_DESTROYCLIPBOARD, WM_RENDERFORMAT).
#include "win32/clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop_client.h"
#include "desktop_wire.h"
#include "user_internal.h"
#include "win32/desktop.h"
#include "win32/gdi_bitmap.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/gdi_objects.h"
#include "win32/text_buffer.h"
#include "win32/thread.h"
#include "win32/message.h"
#include "win32/window.h"
#include "window_table.h"

namespace {

// Serves the clipboard functions from one of two stores. Without a desktop, formats live as
// handles in this process's state. Once the process has joined a desktop, data goes to and from
// its service as bytes, while the state here tracks the opening thread, the owning window of this
// process and the blocks handed out. A caller opens, empties, sets and closes, and reading or
// changing data is checked against the thread that opened. A null handle promises data, which the
// owner window is asked for by message when needed. A missing text format is made from one that is
// present.
struct ClipEntry {
  UINT format;
  HANDLE data;  // null: promised, rendered by the owner on demand
};

// The entries own their handles: replacing a format, emptying and resetting free them. The desktop
// functions leave entries alone and keep their handles in desktopBlocks.
struct ClipState {
  std::mutex lock;
  bool open = false;
  DWORD openThread = 0;
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::vector<ClipEntry> entries;  // in the order set
  std::vector<std::pair<std::u16string, std::u16string>> registered;  // folded, as given; id = 0xC000 + index
  DWORD sequence = 0;
  bool changed = false;  // since it was opened
  // Windows that get WM_CLIPBOARDUPDATE, posted at the close when something changed.
  std::vector<HWND> listeners;
  // On a desktop: this process's side of the shared clipboard.
  HWND desktopOwner = nullptr;    // this process's window that owns it, or null
  bool desktopPromised = false;   // the owner promised formats still to render
  std::vector<ClipEntry> desktopBlocks;  // blocks handed out or taken, freed on the next open
};

// Not deleted at exit, so late calls still find a working lock.
ClipState& Clip() {
  static auto* s = new ClipState;
  return *s;
}

void ClipFreeData(UINT format, HANDLE h) {
  if (!h) return;
  // Bitmaps and palettes are GDI objects; other formats are taken to be global memory blocks.
  if (format == CF_BITMAP || format == CF_PALETTE) DeleteObject(h);
  else GlobalFree(h);
}

bool ClipIsText(UINT f) { return f == CF_TEXT || f == CF_OEMTEXT || f == CF_UNICODETEXT; }

// The pointer goes into the vector, so it holds only under the lock and until the entries change.
ClipEntry* ClipFind(ClipState& s, UINT format) {
  for (auto& e : s.entries)
    if (e.format == format) return &e;
  return nullptr;
}

// The set text format a missing text format is made from: wide text first.
const ClipEntry* ClipTextSource(ClipState& s) {
  // Wide text comes first because it loses no characters. Promised formats are passed over, as
  // they have no data to convert yet.
  for (UINT f : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT})
    if (const ClipEntry* e = ClipFind(s, f); e && e->data) return e;
  return nullptr;
}

// Call with the lock held. The right to use the clipboard belongs to the opening thread, not to a
// window, so any code on that thread passes.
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
    // An odd size is rounded down: 7 bytes give 3 characters.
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
    // The block is zeroed and one unit longer than the text, so the terminator is already there:
    // five wide characters take 12 bytes.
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

// The shared clipboard of a desktop: the service keeps formats as bytes; this process turns them
// into blocks (bitmaps travel as packed DIBs) and keeps what it handed out until its next open.
namespace {

namespace clipwire = win32::desktop;
namespace clipdesk = win32::user::desktop;

// Window handles travel as their low 32 bits in a 64-bit field.
std::uint64_t ClipHandleBits(HWND h) { return reinterpret_cast<ULONG_PTR>(h) & 0xFFFFFFFFu; }

bool ClipCall(std::uint8_t op, const std::string& fields, std::string* answer = nullptr) {
  std::string scratch;
  return clipdesk::Call(op, fields, answer ? *answer : scratch);
}

// A bitmap as a packed DIB of 32 bits a pixel (header, then the rows from the bottom).
std::string ClipBitmapBytes(HBITMAP bmp) {
  BITMAP bm{};
  if (!bmp || !GetObjectW(bmp, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return {};
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = bm.bmWidth;
  bi.bmiHeader.biHeight = bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // Rows of 32-bit pixels need no padding, so 10 by 4 pixels take 160 bytes after the header. The
  // factors are widened first, so that the product is not computed in int.
  const std::size_t bits = std::size_t(bm.bmWidth) * std::size_t(bm.bmHeight) * 4;
  std::string out(sizeof(BITMAPINFOHEADER) + bits, '\0');
  if (!GetDIBits(nullptr, bmp, 0, static_cast<UINT>(bm.bmHeight), out.data() + sizeof(BITMAPINFOHEADER), &bi,
                 DIB_RGB_COLORS))
    return {};
  // Copied after GetDIBits, which may fill in header fields such as biSizeImage.
  std::memcpy(out.data(), &bi.bmiHeader, sizeof(BITMAPINFOHEADER));
  return out;
}

HBITMAP ClipBitmapFromBytes(const std::string& bytes) {
  BITMAPINFO bi{};
  if (bytes.size() < sizeof(BITMAPINFOHEADER)) return nullptr;
  std::memcpy(&bi.bmiHeader, bytes.data(), sizeof(BITMAPINFOHEADER));
  const auto& h = bi.bmiHeader;
  // Accepts the one layout that ClipBitmapBytes writes. A negative height, which would mean rows
  // from the top, is refused too.
  if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 || h.biCompression != BI_RGB ||
      h.biWidth <= 0 || h.biHeight <= 0)
    return nullptr;
  // Dividing the byte count avoids multiplying the pixel count once more, which could wrap for
  // huge sizes. A 10 by 4 picture needs 40 here, so at least 160 bytes after the header.
  if ((bytes.size() - sizeof(BITMAPINFOHEADER)) / 4 < std::uint64_t(h.biWidth) * std::uint64_t(h.biHeight))
    return nullptr;
  return CreateDIBitmap(nullptr, &bi.bmiHeader, CBM_INIT, bytes.data() + sizeof(BITMAPINFOHEADER), &bi,
                        DIB_RGB_COLORS);
}

std::string ClipBlockBytes(UINT format, HANDLE h) {
  if (format == CF_BITMAP) return ClipBitmapBytes(static_cast<HBITMAP>(h));
  const SIZE_T size = GlobalSize(h);
  const void* p = GlobalLock(h);
  if (!p) return {};
  std::string out(static_cast<const char*>(p), size);
  GlobalUnlock(h);
  return out;
}

HANDLE ClipBlockFromBytes(UINT format, const std::string& bytes) {
  if (format == CF_BITMAP) return ClipBitmapFromBytes(bytes);
  // Asks for at least one byte, since a moveable block of size zero has no memory to lock.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(bytes.size(), 1));
  if (!h) return nullptr;
  if (!bytes.empty()) std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// Keeps a block this process handed out or gave away until the next open frees it.
HANDLE ClipKeep(UINT format, HANDLE h) {
  if (!h) return h;
  auto& s = Clip();
  std::lock_guard g(s.lock);
  s.desktopBlocks.push_back({format, h});
  return h;
}

void ClipFreeKept() {
  auto& s = Clip();
  std::vector<ClipEntry> gone;
  {
    std::lock_guard g(s.lock);
    // Taken out under the lock and freed after it, so that the lock is not held during the
    // deletions.
    gone.swap(s.desktopBlocks);
  }
  for (auto& e : gone) ClipFreeData(e.format, e.data);
}

// Takes the lock itself, so it must not be called with the lock held: std::mutex is not recursive.
bool ClipOpenedHere() {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  return ClipOpenedByCaller(s);
}

std::vector<UINT> ClipDesktopFormats() {
  std::vector<UINT> list;
  std::string answer;
  if (!ClipCall(clipwire::kClipFormats, {}, &answer)) return list;
  clipwire::Reader r(answer);
  const std::uint32_t n = r.U32();
  // The ok() test ends the loop when the answer is shorter than its count says.
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) list.push_back(r.U32());
  return list;
}

bool ClipListHasText(const std::vector<UINT>& list) {
  return std::any_of(list.begin(), list.end(), ClipIsText);
}

BOOL ClipDesktopOpen(HWND h) {
  clipwire::Writer w;
  w.U32(GetCurrentThreadId()).U64(ClipHandleBits(h));
  if (!ClipCall(clipwire::kClipOpen, w.str())) return FALSE;
  // Freed only once the service has granted the open: after a refusal, the handles given out
  // earlier stay valid.
  ClipFreeKept();
  auto& s = Clip();
  std::lock_guard g(s.lock);
  s.open = true;
  s.openThread = GetCurrentThreadId();
  s.openWindow = h;
  return TRUE;
}

BOOL ClipDesktopClose() {
  if (!ClipOpenedHere()) return FALSE;
  {
    // The lock ends with this block, before the call to the service, so other threads do not wait
    // for the answer.
    auto& s = Clip();
    std::lock_guard g(s.lock);
    s.open = false;
    s.openThread = 0;
    s.openWindow = nullptr;
  }
  return ClipCall(clipwire::kClipClose, {}) ? TRUE : FALSE;
}

BOOL ClipDesktopEmpty() {
  if (!ClipOpenedHere()) return FALSE;
  auto& s = Clip();
  HWND opener;
  {
    std::lock_guard g(s.lock);
    opener = s.openWindow;
  }
  // The new owner must be nameable by other processes even when it is not a top-level window.
  clipdesk::MakeKnown(opener);
  if (!ClipCall(clipwire::kClipEmpty, {})) return FALSE;
  HWND previous = nullptr;
  {
    std::lock_guard g(s.lock);
    // The owner changes only after the service has accepted. Promises of the previous owner no
    // longer count, so the flag starts again at false.
    previous = s.desktopOwner;
    s.desktopOwner = s.openWindow;
    s.desktopPromised = false;
  }
  // The service tells other processes; a window of this one hears it here.
  if (previous && previous != s.openWindow && IsWindow(previous))
    SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
  return TRUE;
}

HANDLE ClipDesktopSet(UINT format, HANDLE h) {
  // An owner that answers WM_RENDERFORMAT sets its data without having opened the clipboard, so
  // rendering is the one way past the check.
  if (!clipdesk::RenderingHere() && !ClipOpenedHere()) return nullptr;
  if (format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string bytes;
  if (h) {
    bytes = ClipBlockBytes(format, h);
    // A bitmap that could not be read gives no bytes and is refused. Other formats may be empty.
    if (bytes.empty() && format == CF_BITMAP) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  clipwire::Writer w;
  // The flag byte is 1 for a promise, which tells it from a real block of zero bytes.
  w.U32(format).U8(h ? 0 : 1).Bytes(bytes);
  if (!ClipCall(clipwire::kClipSet, w.str())) return nullptr;
  if (!h) {
    auto& s = Clip();
    std::lock_guard g(s.lock);
    s.desktopPromised = true;
  }
  // The service got the bytes, while the handle now belongs to this process's list and is freed at
  // the next open. A promise returns null, the same value that was passed in.
  return ClipKeep(format, h);
}

bool ClipDesktopBytes(UINT format, std::string& bytes) {
  clipwire::Writer w;
  w.U32(format);
  std::string answer;
  bool got = ClipCall(clipwire::kClipGet, w.str(), &answer);
  if (!got && GetLastError() == ERROR_NOT_READY) {
    // This process promised the format: its owner window renders it here, as without a desktop.
    HWND owner;
    {
      auto& s = Clip();
      std::lock_guard g(s.lock);
      owner = s.desktopOwner;
    }
    if (!owner) return false;
    {
      // While this scope lives, ClipDesktopSet takes the owner's data without an open of its own.
      clipdesk::RenderingScope rendering;
      SendMessageW(owner, WM_RENDERFORMAT, format, 0);
    }
    // Asks a second time, now that the owner has had its chance to set the data. If it set none,
    // this call fails and so does the function.
    got = ClipCall(clipwire::kClipGet, w.str(), &answer);
  }
  if (!got) return false;
  bytes = clipwire::Reader(answer).Bytes();
  return true;
}

HANDLE ClipDesktopGet(UINT format) {
  if (!ClipOpenedHere()) return nullptr;
  std::string bytes;
  // The format itself is tried before any conversion, and that try may make the owner render it.
  if (ClipDesktopBytes(format, bytes)) return ClipKeep(format, ClipBlockFromBytes(format, bytes));
  if (!ClipIsText(format)) return nullptr;
  // With only CF_UNICODETEXT set and CF_TEXT asked for, the direct try fails, the wide text is
  // fetched and a narrow block is made from it. The result is not sent to the service, so a later
  // request converts again.
  for (UINT from : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
    if (from == format || !ClipDesktopBytes(from, bytes)) continue;
    HANDLE source = ClipBlockFromBytes(from, bytes);
    if (!source) return nullptr;
    HGLOBAL made = ClipMakeText(format, ClipReadText(from, source));
    // The source block was just a step on the way; only the converted one is kept for the caller.
    GlobalFree(source);
    return ClipKeep(format, made);
  }
  return nullptr;
}

HWND ClipDesktopOwner() {
  std::string answer;
  if (!ClipCall(clipwire::kClipState, {}, &answer)) return nullptr;
  clipwire::Reader r(answer);
  // Skips the sequence number, which GetClipboardSequenceNumber reads from the same answer.
  r.U32();
  const std::uint8_t kind = r.U8();
  const std::uint64_t local = r.U64();
  const std::uint32_t number = r.U32();
  // Kind 1 carries a handle of this process, checked because the window may be gone by now. Kind 2
  // carries a desktop number that has to be turned into a handle first.
  if (kind == 1) return IsWindow(reinterpret_cast<HWND>(local)) ? reinterpret_cast<HWND>(local) : nullptr;
  return kind == 2 ? clipdesk::HandleOf(number, false, 0) : nullptr;
}

UINT ClipDesktopRegister(std::u16string_view name) {
  clipwire::Writer w;
  w.Text(name);
  std::string answer;
  return ClipCall(clipwire::kRegisterFormat, w.str(), &answer) ? clipwire::Reader(answer).U32() : 0;
}

}  // namespace

BOOL OpenClipboard(HWND hWndNewOwner) {
  if (clipdesk::Joined()) return ClipDesktopOpen(hWndNewOwner);
  auto& s = Clip();
  std::lock_guard g(s.lock);
  // Open elsewhere, or by another window of this thread: refused until it is closed.
  if (s.open && (s.openThread != GetCurrentThreadId() || s.openWindow != hWndNewOwner)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Opening again from the same thread with the same window succeeds but is not counted: one close
  // ends it.
  s.open = true;
  s.openThread = GetCurrentThreadId();
  s.openWindow = hWndNewOwner;
  return TRUE;
}

BOOL CloseClipboard() {
  if (clipdesk::Joined()) return ClipDesktopClose();
  auto& s = Clip();
  std::vector<HWND> listeners;
  {
    std::lock_guard g(s.lock);
    if (!ClipOpenedByCaller(s)) return FALSE;
    s.open = false;
    s.openThread = 0;
    s.openWindow = nullptr;
    // Listeners hear once for each open and close, not for each change: three formats set before
    // the close give one message per listener. The list is copied so that posting happens outside
    // the lock.
    if (s.changed) listeners = s.listeners;
    s.changed = false;
  }
  for (HWND h : listeners) PostMessageW(h, WM_CLIPBOARDUPDATE, 0, 0);
  return TRUE;
}

BOOL EmptyClipboard() {
  if (clipdesk::Joined()) return ClipDesktopEmpty();
  auto& s = Clip();
  HWND previous = nullptr;
  std::vector<ClipEntry> gone;
  {
    std::lock_guard g(s.lock);
    if (!ClipOpenedByCaller(s)) return FALSE;
    previous = s.owner;
    // The window given to OpenClipboard becomes the owner here and not at the open, so opening
    // just to read leaves the owner as it was.
    s.owner = s.openWindow;
    ++s.sequence;
    s.changed = true;
  }
  // The old entries are still in place while this handler runs and are freed after it returns.
  if (previous && IsWindow(previous)) SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
  {
    std::lock_guard g(s.lock);
    gone.swap(s.entries);
  }
  for (auto& e : gone) ClipFreeData(e.format, e.data);
  return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  if (clipdesk::Joined()) return ClipDesktopSet(uFormat, hMem);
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
      // On success the handle passes to the clipboard and the one it replaces is freed. When the
      // call fails, hMem is left alone and stays the caller's.
      old = e->data;
      e->data = hMem;
    } else {
      s.entries.push_back({uFormat, hMem});
    }
    ++s.sequence;
    s.changed = true;
  }
  // Setting the same handle again must not free it, since the entry still holds it.
  if (old != hMem) ClipFreeData(uFormat, old);
  return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
  if (clipdesk::Joined()) return ClipDesktopGet(uFormat);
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
    // Looked up anew, because the handler may have changed the vector and made the earlier pointer
    // invalid.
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
  // Stored as an entry, so later requests get the same handle and emptying frees it. The sequence
  // number stays, as the content is the same text.
  s.entries.push_back({uFormat, made});
  return made;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (clipdesk::Joined()) {
    const auto list = ClipDesktopFormats();
    if (std::find(list.begin(), list.end(), format) != list.end()) return TRUE;
    // Any one text format makes all three available, since GetClipboardData converts between them.
    // The clipboard need not be open for this question.
    return ClipIsText(format) && ClipListHasText(list) ? TRUE : FALSE;
  }
  auto& s = Clip();
  std::lock_guard g(s.lock);
  if (ClipFind(s, format)) return TRUE;
  return ClipIsText(format) && ClipTextSource(s) ? TRUE : FALSE;
}

namespace {

// The formats set, then the text formats that can be made from one of them.
std::vector<UINT> ClipWithMadeText(std::vector<UINT> list, bool haveText) {
  // A list of CF_BITMAP and CF_UNICODETEXT gets CF_TEXT and CF_OEMTEXT added at its end; formats
  // already there keep their place.
  if (haveText)
    for (UINT f : {CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT})
      if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
  return list;
}

// Call with the lock held. Promised formats are listed too, but they do not count as a source for
// made text.
std::vector<UINT> ClipFormatList(ClipState& s) {
  std::vector<UINT> list;
  for (auto& e : s.entries) list.push_back(e.format);
  return ClipWithMadeText(std::move(list), ClipTextSource(s) != nullptr);
}

}  // namespace

UINT EnumClipboardFormats(UINT format) {
  std::vector<UINT> list;
  if (clipdesk::Joined()) {
    if (!ClipOpenedHere()) return 0;
    list = ClipDesktopFormats();
    list = ClipWithMadeText(list, ClipListHasText(list));
  } else {
    auto& s = Clip();
    std::lock_guard g(s.lock);
    if (!ClipOpenedByCaller(s)) return 0;
    list = ClipFormatList(s);
  }
  // Clears the error so that the caller can tell the end of the list, a 0 with NO_ERROR, from a
  // failure.
  SetLastError(NO_ERROR);
  if (format == 0) return list.empty() ? 0 : list.front();
  auto it = std::find(list.begin(), list.end(), format);
  // The walk starts with 0 and passes the last result back in. The final format and one not in the
  // list both give 0.
  return it == list.end() || it + 1 == list.end() ? 0 : *(it + 1);
}

int CountClipboardFormats() {
  if (clipdesk::Joined()) {
    const auto list = ClipDesktopFormats();
    // Formats that can be made are counted as well: CF_UNICODETEXT alone gives 3.
    return static_cast<int>(ClipWithMadeText(list, ClipListHasText(list)).size());
  }
  auto& s = Clip();
  std::lock_guard g(s.lock);
  return static_cast<int>(ClipFormatList(s).size());
}

HWND GetClipboardOwner() {
  if (clipdesk::Joined()) return ClipDesktopOwner();
  HWND owner;
  {
    auto& s = Clip();
    std::lock_guard g(s.lock);
    owner = s.owner;
  }
  // The stored window may have been destroyed since it became owner, so it is checked before it is
  // given out.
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
  if (clipdesk::Joined()) return ClipDesktopRegister(lpszFormat);
  // Names are compared in folded form, while the spelling of the first registration is the one
  // GetClipboardFormatNameW returns.
  const std::u16string folded = win32::user::FoldedName(lpszFormat);
  auto& s = Clip();
  std::lock_guard g(s.lock);
  auto it = std::find_if(s.registered.begin(), s.registered.end(),
                         [&](const auto& r) { return r.first == folded; });
  if (it == s.registered.end()) {
    // The limit keeps ids within 16 bits: the last one is 0xC000 + 0x3FFF = 0xFFFF.
    if (s.registered.size() >= 0x4000) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    s.registered.emplace_back(folded, lpszFormat);
    it = s.registered.end() - 1;
  }
  // The id is the position in the list, so the third name gets 0xC002. Entries must not be removed
  // or reordered, or ids already given out would name other formats.
  return 0xC000 + static_cast<UINT>(it - s.registered.begin());
}

UINT RegisterClipboardFormatA(LPCSTR lpszFormat) {
  if (!lpszFormat) return RegisterClipboardFormatW(nullptr);
  return RegisterClipboardFormatW(win32::MultiByteToWide(lpszFormat).c_str());
}

int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount) {
  if (!lpszFormatName || cchMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name;
  if (clipdesk::Joined()) {
    clipwire::Writer w;
    w.U32(format);
    std::string answer;
    if (!ClipCall(clipwire::kFormatName, w.str(), &answer)) return 0;
    name = clipwire::Reader(answer).Text();
  } else {
    auto& s = Clip();
    std::lock_guard g(s.lock);
    // The lower bound is tested first, because the unsigned subtraction would wrap for a smaller
    // format.
    if (format < 0xC000 || format - 0xC000 >= s.registered.size()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    name = s.registered[format - 0xC000].second;
  }
  return static_cast<int>(win32::CopyToBuffer(lpszFormatName, static_cast<std::size_t>(cchMaxCount), name));
}

namespace win32 {

void ResetClipboard() {
  auto& s = Clip();
  std::vector<ClipEntry> gone;
  {
    std::lock_guard g(s.lock);
    // The registered names and the sequence number are left as they are, so format ids given out
    // before stay valid. No window is told.
    gone.swap(s.entries);
    s.listeners.clear();
    s.changed = false;
    s.open = false;
    s.openThread = 0;
    s.openWindow = nullptr;
    s.owner = nullptr;
  }
  for (auto& e : gone) ClipFreeData(e.format, e.data);
}

}  // namespace win32

DWORD GetClipboardSequenceNumber() {
  if (clipdesk::Joined()) {
    std::string answer;
    return ClipCall(clipwire::kClipState, {}, &answer) ? clipwire::Reader(answer).U32() : 0;
  }
  auto& s = Clip();
  std::lock_guard g(s.lock);
  return s.sequence;
}

namespace {

BOOL ClipListen(HWND hwnd, bool on) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (clipdesk::Joined()) {
    clipwire::Writer w;
    w.U64(ClipHandleBits(hwnd)).U8(on ? 1 : 0);
    return ClipCall(clipwire::kClipListen, w.str()) ? TRUE : FALSE;
  }
  auto& s = Clip();
  std::lock_guard g(s.lock);
  const bool present = std::find(s.listeners.begin(), s.listeners.end(), hwnd) != s.listeners.end();
  // Adding a window twice keeps one entry, so it gets one message; removing one that is absent
  // fails.
  if (on && !present) s.listeners.push_back(hwnd);
  if (!on) {
    if (!present) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::erase(s.listeners, hwnd);
  }
  return TRUE;
}

}  // namespace

BOOL AddClipboardFormatListener(HWND hwnd) { return ClipListen(hwnd, true); }
BOOL RemoveClipboardFormatListener(HWND hwnd) { return ClipListen(hwnd, false); }

namespace win32::user {

void ClipboardWindowGoing(HWND h) {
  auto& s = Clip();
  // Decided under the lock but acted on after it, because the handler for WM_RENDERALLFORMATS
  // calls back into the clipboard.
  bool render = false;
  {
    std::lock_guard g(s.lock);
    if (clipdesk::Joined()) {
      render = s.desktopOwner == h && s.desktopPromised;
      if (s.desktopOwner == h) s.desktopOwner = nullptr;
    } else {
      render = s.owner == h && std::any_of(s.entries.begin(), s.entries.end(),
                                           [](const ClipEntry& e) { return !e.data; });
    }
    // Done with or without a desktop, so that no update is posted to a window that is gone.
    std::erase(s.listeners, h);
  }
  // The owner renders what it promised before it goes, so that the data outlives it.
  if (render) SendMessageW(h, WM_RENDERALLFORMATS, 0, 0);
}

void ClipboardOwnershipLost(HWND h) {
  auto& s = Clip();
  std::lock_guard g(s.lock);
  // Clears the record only if h is still the owner, so a late notice about an earlier window does
  // not touch a newer one.
  if (s.desktopOwner == h) {
    s.desktopOwner = nullptr;
    s.desktopPromised = false;
  }
}

}  // namespace win32::user
