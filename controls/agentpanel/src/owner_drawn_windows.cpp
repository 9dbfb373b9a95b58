/*
 * Puts a window procedure of its own in front of date edits, spin buttons and tab controls, and
 * shows a still copy of a window whose opacity is set anew on timer ticks. The three control
 * classes share one pattern: OwnerSubclass maps the window to its object, Proc looks the object
 * up, handles or adjusts the message, and passes the rest to the procedure it replaced. The maps
 * and the spin hook are thread-local, so attach, detach and message handling must run on the
 * thread that owns the window. Spins also share one message hook per thread, which turns edits of
 * a buddy's text into position notices.
 */
#include "agentpanel/owner_drawn_windows.h"

#include <map>
#include <string>

#include "win32/dialog.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/syscolor.h"
#include "win32/gdi_objects.h"
#include "win32/paint.h"
#include "win32/scoped_window_dc.h"
#include "win32/windowpos.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/thread.h"
#include "win32/message.h"
#include "win32/tabctrl.h"
#include "win32/updown.h"
#include "win32/window.h"

namespace agentpanel {

namespace {

// The windows of this thread that a control object has taken over, by the object's class.
template <typename Owner>
struct OwnerSubclass {
  // One map per Owner class and thread. A lookup from another thread finds nothing, and the Procs
  // then fall back to DefWindowProcW.
  static inline thread_local std::map<HWND, Owner*> owners;
  // Puts `proc` in front of the window's procedure; returns the one it replaced.
  static WNDPROC Install(HWND h, Owner* owner, WNDPROC proc) {
    // Registered before the procedure is swapped, so that the first message to reach the new
    // procedure already finds its owner.
    owners[h] = owner;
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  }
  static void Remove(HWND h, WNDPROC previous) {
    // A destroyed window has no procedure to restore, but its entry must still go: Windows may
    // reuse the handle, and the entry would then lead to the wrong object.
    if (IsWindow(h)) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    owners.erase(h);
  }
  static Owner* Find(HWND h) {
    auto it = owners.find(h);
    return it == owners.end() ? nullptr : it->second;
  }
};

// The hooked buddies of this thread.
thread_local std::map<HWND, HWND> tls_spin_buddies;  // buddy edit -> spin
// Shared by all spins of the thread: set with the first hooked buddy, removed when
// tls_spin_buddies becomes empty.
thread_local HHOOK tls_spin_hook = nullptr;

// The texts of these controls are digits, signs and the mask's literals: other characters read
// as '?', so they never pass for digits.
std::string OwnerWindowText(HWND h) {
  // Holds 511 characters and the terminating zero; GetWindowTextW cuts a longer text there.
  char16_t text[512] = {};
  const int n = GetWindowTextW(h, text, 512);
  std::string out;
  for (int i = 0; i < n; ++i)
    out += text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
  return out;
}


}  // namespace

// ---------------------------------------------------------------------------------------------

CDateTimeEdit::CDateTimeEdit(std::string mask, std::function<COleDateTime()> now)
    : mask_(std::move(mask)), now_(std::move(now)) {
  // Without a clock from the caller, the system's current time is used, so now_ can be called
  // everywhere else without a check.
  if (!now_) now_ = [] { return COleDateTime::GetCurrentTime(); };
}

CDateTimeEdit::~CDateTimeEdit() { Detach(); }

UINT CDateTimeEdit::Message() {
  // Registered once per process; later calls return the same number, which the parent compares
  // against to recognise the change message.
  static const UINT message = RegisterWindowMessageA(kDateTimeEditMessage);
  return message;
}

// Refuses a second edit while one is attached. On success the edit's former text is replaced by
// the current time, and the parent is sent the change message as for a user's edit.
bool CDateTimeEdit::Attach(HWND edit) {
  if (edit_ || !IsWindow(edit)) return false;
  edit_ = edit;
  previous_ = OwnerSubclass<CDateTimeEdit>::Install(edit, this, &CDateTimeEdit::Proc);
  mask_.SetValue(now_());
  Show(true);
  return true;
}

// Can be called repeatedly: edit_ is null once detached. Both the destructor and WM_NCDESTROY come
// through here, in either order.
void CDateTimeEdit::Detach() {
  if (!edit_) return;
  OwnerSubclass<CDateTimeEdit>::Remove(edit_, previous_);
  edit_ = nullptr;
}

// Reads the edit's text afresh, so a paste that the mask has not yet taken in still counts. With
// no edit attached, the mask's own text is read.
COleDateTime CDateTimeEdit::GetValue() const {
  return mask_.Read(edit_ ? OwnerWindowText(edit_) : mask_.Text(), now_());
}

void CDateTimeEdit::SetValue(const COleDateTime& value) {
  mask_.SetValue(value);
  Show(true);
}

// Brings the edit in line with the mask by calling the replaced procedure directly, without
// passing through Proc. The text goes first, because WM_SETTEXT resets the selection that the next
// calls set.
void CDateTimeEdit::Show(bool changed) {
  if (!edit_) return;
  if (changed) {
    const std::u16string text = AgentWide(mask_.Text());
    CallWindowProcW(previous_, edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  const auto caret = static_cast<WPARAM>(mask_.Caret());
  // Equal start and end give a bare caret with nothing selected.
  CallWindowProcW(previous_, edit_, EM_SETSEL, caret, static_cast<LPARAM>(caret));
  CallWindowProcW(previous_, edit_, EM_SCROLLCARET, 0, 0);
  // Posted, not sent, so the parent hears of the change only after the current message has been
  // dealt with. A mere caret move sends nothing.
  if (changed) PostMessageA(GetParent(edit_), Message(), 1, 0);
}

LRESULT CALLBACK CDateTimeEdit::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  CDateTimeEdit* owner = OwnerSubclass<CDateTimeEdit>::Find(h);
  if (!owner) return DefWindowProcW(h, m, w, l);
  CDateTimeEdit& self = *owner;
  // Copied out, so that the final call needs nothing from the object after Detach has run.
  const WNDPROC previous = self.previous_;
  auto sync = [&] {
    // The caret and text as the edit has them: a user may have clicked or pasted.
    DWORD start = 0;
    // Only the start of the selection is asked for: with characters 3 to 7 selected, the mask's
    // caret goes to 3.
    CallWindowProcW(previous, h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    self.mask_.SetText(OwnerWindowText(h));
    self.mask_.SetCaret(start);
  };
  if (m == WM_CHAR) {
    sync();
    // Characters from 0x80 up become '?', as in OwnerWindowText, so a digit of another script is
    // not cut down to some ASCII character.
    const char c = w < 0x80 ? static_cast<char>(w) : '?';
    const bool changed = self.mask_.OnChar(c, self.now_());
    self.Show(changed);
    // The edit never sees WM_CHAR itself; text typed into it appears only through the mask and
    // Show.
    return 0;
  }
  if (m == WM_KEYDOWN) {
    using Key = DateTimeMaskEdit::Key;
    const Key key = w == VK_UP       ? Key::kUp
                    : w == VK_DOWN   ? Key::kDown
                    : w == VK_INSERT ? Key::kInsert
                    : w == VK_DELETE ? Key::kDelete
                                     : Key::kOther;
    sync();
    bool changed = false;
    // A key the mask does not take goes on to the edit. If the edit moves its caret, as for the
    // left arrow, the next sync picks up the new place.
    if (self.mask_.OnKey(key, self.now_(), changed)) {
      self.Show(changed);
      return 0;
    }
  }
  if (m == WM_NCDESTROY) self.Detach();
  return CallWindowProcW(previous, h, m, w, l);
}

// ---------------------------------------------------------------------------------------------

bool CLBSpinButtonCtrl::Attach(HWND spin) {
  // Unlike the date edit, a new spin replaces the old one. The old one is let go even when the new
  // handle turns out not to be a window.
  Detach();
  if (!IsWindow(spin)) return false;
  spin_ = spin;
  previous_ = OwnerSubclass<CLBSpinButtonCtrl>::Install(spin, this, &CLBSpinButtonCtrl::Proc);
  Setup();
  return true;
}

// Reads buddy, range and position back from the control rather than from message parameters, so it
// serves Attach as well as later range and buddy changes. It can be run repeatedly, because it
// lets go of the former buddy first.
void CLBSpinButtonCtrl::Setup() {
  ReleaseBuddy();
  buddy_ = reinterpret_cast<HWND>(CallWindowProcW(previous_, spin_, UDM_GETBUDDY, 0, 0));
  int lower = 0, upper = 0;
  CallWindowProcW(previous_, spin_, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                  reinterpret_cast<LPARAM>(&upper));
  const int position = static_cast<int>(CallWindowProcW(previous_, spin_, UDM_GETPOS32, 0, 0));
  position_.Setup(lower, upper, position);
  char16_t cls[16] = {};
  // Only a plain edit is hooked, since only edits send EN_UPDATE. The comparison is exact, and a
  // class name longer than 15 characters arrives cut and does not match.
  if (buddy_ && GetClassNameW(buddy_, cls, 16) && std::u16string(cls) == u"Edit") {
    hooked_ = true;
    if (!tls_spin_hook)
      tls_spin_hook = SetWindowsHookExW(WH_CALLWNDPROC, &CLBSpinButtonCtrl::Hook, nullptr,
                                        GetCurrentThreadId());
    tls_spin_buddies[buddy_] = spin_;
  }
}

void CLBSpinButtonCtrl::ReleaseBuddy() {
  if (hooked_) {
    auto it = tls_spin_buddies.find(buddy_);
    // Another spin may have taken the same edit since; its entry must then stay.
    if (it != tls_spin_buddies.end() && it->second == spin_) tls_spin_buddies.erase(it);
    if (tls_spin_buddies.empty() && tls_spin_hook) {
      UnhookWindowsHookEx(tls_spin_hook);
      tls_spin_hook = nullptr;
    }
  }
  hooked_ = false;
  buddy_ = nullptr;
}

void CLBSpinButtonCtrl::Detach() {
  if (!spin_) return;
  // Must come before spin_ is cleared, because ReleaseBuddy compares the map's entry with spin_.
  ReleaseBuddy();
  OwnerSubclass<CLBSpinButtonCtrl>::Remove(spin_, previous_);
  spin_ = nullptr;
}

LRESULT CALLBACK CLBSpinButtonCtrl::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  CLBSpinButtonCtrl* owner = OwnerSubclass<CLBSpinButtonCtrl>::Find(h);
  if (!owner) return DefWindowProcW(h, m, w, l);
  CLBSpinButtonCtrl& self = *owner;
  const WNDPROC previous = self.previous_;
  if (m == WM_NCDESTROY) {
    self.Detach();
    return CallWindowProcW(previous, h, m, w, l);
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(h, &ps);
    self.Paint(dc);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_LBUTTONDOWN) self.position_.Release();  // a new press: no arrow pushed in yet
  // The old buddy is dropped before the control changes it, and Setup below takes up the new one
  // once the control has stored it.
  if (m == UDM_SETBUDDY) self.ReleaseBuddy();
  const LRESULT result = CallWindowProcW(previous, h, m, w, l);
  if (m == WM_LBUTTONUP) {
    // Repainted at once on release: Paint has cleared the pressed state by then, so the arrow
    // comes up again.
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
  }
  if (m == UDM_SETRANGE || m == UDM_SETRANGE32 || m == UDM_SETBUDDY) self.Setup();
  // Puts the spin directly behind its buddy in the Z order, which is also the dialog's tab order;
  // place and size stay.
  if (m == UDM_SETBUDDY && self.buddy_)
    SetWindowPos(h, self.buddy_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return result;
}

// The result follows UDN_DELTAPOS: 1 stops the control from changing its position, 0 lets it go
// on. A delta of 0, as Hook sends, updates the position but leaves last_delta_, so the arrow last
// pressed is remembered.
LRESULT CLBSpinButtonCtrl::OnDeltaPos(const NMUPDOWN& notice) {
  const bool refused = position_.OnDeltaPos(notice.iPos, notice.iDelta);
  if (!refused) {
    if (notice.iDelta != 0) last_delta_ = notice.iDelta;
    InvalidateRect(spin_, nullptr, FALSE);
  }
  return refused ? 1 : 0;
}

void CLBSpinButtonCtrl::Paint(HDC target) {
  // Drawn off screen, then copied in one piece.
  RECT client{};
  GetClientRect(spin_, &client);
  const int width = client.right, height = client.bottom;
  // The order of these locals matters: they are destroyed in reverse, so the selection ends before
  // the bitmap goes, and the device context goes last.
  const win32::ScopedDC memory(CreateCompatibleDC(target));
  const HDC dc = memory.get();
  const win32::ScopedGdiObject picture(CreateCompatibleBitmap(target, width, height));
  const win32::ScopedSelectObject with_picture(dc, picture.get());
  {
    const win32::ScopedGdiObject face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
    FillRect(dc, &client, face.get());
  }
  const LONG style = GetWindowLongW(spin_, GWL_STYLE);
  const bool horizontal = style & UDS_HORZ;
  // 1 is a spin on the buddy's right, 2 on its left, 0 one that is not aligned and gets no frame.
  const int align = style & UDS_ALIGNRIGHT ? 1 : style & UDS_ALIGNLEFT ? 2 : 0;
  RECT arrows = client;
  if (buddy_ && align) {
    // The buddy's sunken frame goes on round the arrows, which sit two pixels inside it.
    RECT frame = client;
    DrawEdge(dc, &frame, EDGE_SUNKEN, (align == 1 ? BF_RIGHT : BF_LEFT) | BF_TOP | BF_BOTTOM);
    // For a right-aligned client of 17 by 20 the arrows get 0 to 15 across and 2 to 18 down; the
    // split below then falls at 10, giving 8 pixels each.
    arrows.top += 2;
    arrows.bottom -= 2;
    if (align == 1) arrows.right -= 2; else arrows.left += 2;
  }
  RECT first = arrows, second = arrows;  // up (or left), down (or right)
  if (horizontal) {
    first.right = second.left = (arrows.left + arrows.right) / 2;
  } else {
    first.bottom = second.top = (arrows.top + arrows.bottom) / 2;
  }
  // The limits swap sides with the direction. At the upper limit a vertical spin greys its first
  // arrow (up), a horizontal one its second (right).
  const SpinPosition::Limit limit = position_.LimitState();
  const bool at_upper = limit == SpinPosition::kUpper || limit == SpinPosition::kBoth;
  const bool at_lower = limit == SpinPosition::kLower || limit == SpinPosition::kBoth;
  // Up or right steps up; a pressed arrow shows pushed in once.
  const bool pushed_up = position_.Pressed() && last_delta_ > 0;
  const bool pushed_down = position_.Pressed() && last_delta_ < 0;
  DrawFrameControl(dc, &first, DFC_SCROLL,
                   (horizontal ? DFCS_SCROLLLEFT : DFCS_SCROLLUP) |
                       ((horizontal ? at_lower : at_upper) ? DFCS_INACTIVE : 0) |
                       ((horizontal ? pushed_down : pushed_up) ? DFCS_PUSHED : 0));
  DrawFrameControl(dc, &second, DFC_SCROLL,
                   (horizontal ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN) |
                       ((horizontal ? at_upper : at_lower) ? DFCS_INACTIVE : 0) |
                       ((horizontal ? pushed_up : pushed_down) ? DFCS_PUSHED : 0));
  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  position_.Release();  // pushed in once
}

// Runs before the target window gets a sent message. EN_UPDATE from a known buddy becomes a
// UDN_DELTAPOS notice to the spin's parent, carrying the position read from the text and a delta
// of 0.
LRESULT CALLBACK CLBSpinButtonCtrl::Hook(int code, WPARAM w, LPARAM l) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(l);
  if (code == HC_ACTION && call && call->message == WM_COMMAND &&
      HIWORD(call->wParam) == EN_UPDATE) {
    const HWND edit = reinterpret_cast<HWND>(call->lParam);
    auto it = tls_spin_buddies.find(edit);
    if (it != tls_spin_buddies.end()) {
      // Copied from the map before the notice is sent, since its handler may change the map and
      // invalidate the iterator.
      const HWND spin = it->second;
      NMUPDOWN notice{};
      notice.hdr.hwndFrom = spin;
      notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(spin));
      notice.hdr.code = UDN_DELTAPOS;
      notice.iPos = SpinPositionFromText(OwnerWindowText(edit));
      notice.iDelta = 0;
      SendMessageA(GetParent(spin), WM_NOTIFY, notice.hdr.idFrom,
                   reinterpret_cast<LPARAM>(&notice));
    }
  }
  return CallNextHookEx(nullptr, code, w, l);
}

}  // namespace agentpanel

namespace agentpanel {

namespace {

thread_local std::map<HWND, CFaderWnd*> tls_faders;
constexpr UINT_PTR kFaderTimer = 1;

}  // namespace

// Returns null when there is no update function, no source window or no new window. Otherwise the
// object belongs to its timer and deletes itself in OnTimer, so the caller must not delete it or
// rely on the pointer later.
CFaderWnd* CFaderWnd::Create(HWND source, int duration_ms, int start_opacity, int step,
                             UpdateLayered update) {
  if (!update || !IsWindow(source)) return nullptr;
  RECT r{};
  GetWindowRect(source, &r);
  auto* self = new CFaderWnd(duration_ms, start_opacity, step);
  self->update_ = update;
  self->size_ = SIZE{r.right - r.left, r.bottom - r.top};
  // Taken before the copy's window exists, so it is the window that had the focus beforehand.
  self->focus_back_ = GetFocus();
  self->window_ = CreateWindowExA(
      WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, "STATIC", "",
      WS_POPUP | WS_VISIBLE, r.left, r.top, self->size_.cx, self->size_.cy, nullptr, nullptr,
      nullptr, nullptr);
  if (!self->window_) {
    delete self;
    return nullptr;
  }
  // The copied window's picture as it is now: the copy stays when the window goes.
  {
    const win32::ScopedGetDC source_dc(source, GetWindowDC(source));
    self->picture_.reset(CreateCompatibleDC(source_dc.get()));
    // Made from the source's context, not the new memory one: a fresh memory context holds a
    // one-pixel monochrome bitmap and would yield a monochrome picture.
    self->bitmap_.reset(CreateCompatibleBitmap(source_dc.get(), self->size_.cx, self->size_.cy));
    self->with_bitmap_.emplace(self->picture_.get(), self->bitmap_.get());
    BitBlt(self->picture_.get(), 0, 0, self->size_.cx, self->size_.cy, source_dc.get(), 0, 0, SRCCOPY);
  }
  tls_faders[self->window_] = self;
  // A layered window shows nothing until its first update, so it is drawn once before the timer
  // starts.
  self->Draw();
  SetTimer(self->window_, kFaderTimer, static_cast<UINT>(self->steps_.IntervalMs()),
           &CFaderWnd::OnTimer);
  return self;
}

void CFaderWnd::Draw() {
  // One opacity applies to the whole picture, as the last field turns per-pixel alpha off. The
  // null position in the call below leaves the window where it is.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(steps_.Opacity()), 0};
  POINT origin{0, 0};
  update_(window_, nullptr, nullptr, &size_, picture_.get(), &origin, 0, &blend, ULW_ALPHA);
}

void CALLBACK CFaderWnd::OnTimer(HWND h, UINT, UINT_PTR, DWORD) {
  auto it = tls_faders.find(h);
  if (it == tls_faders.end()) return;
  CFaderWnd* self = it->second;
  if (!self->steps_.Tick()) {
    KillTimer(h, kFaderTimer);
    // The entry goes before the window, so a message arriving during destruction finds no object;
    // the object itself is deleted last.
    tls_faders.erase(it);
    DestroyWindow(h);
    delete self;
    return;
  }
  self->Draw();
  // The copy never keeps the focus: it goes back to the window that had it.
  if (GetFocus() == h && self->focus_back_ && IsWindow(self->focus_back_))
    SetFocus(self->focus_back_);
}

}  // namespace agentpanel

namespace agentpanel {

bool CLBTabCtrl::Attach(HWND tab) {
  if (tab_ || !IsWindow(tab)) return false;
  tab_ = tab;
  // Read before the procedure is replaced, so selected_ is right from the first message that Proc
  // handles.
  selected_ = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
  previous_ = OwnerSubclass<CLBTabCtrl>::Install(tab, this, &CLBTabCtrl::Proc);
  Setup();
  return true;
}

void CLBTabCtrl::Detach() {
  if (!tab_) return;
  OwnerSubclass<CLBTabCtrl>::Remove(tab_, previous_);
  Release();
  tab_ = nullptr;
}

LRESULT CALLBACK CLBTabCtrl::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  CLBTabCtrl* owner = OwnerSubclass<CLBTabCtrl>::Find(h);
  if (!owner) return DefWindowProcW(h, m, w, l);
  CLBTabCtrl& self = *owner;
  const WNDPROC previous = self.previous_;
  if (m == TCM_SETCURSEL) {
    // TCM_SETCURSEL returns the former index. The new one is read back from the control, because
    // the requested index may be out of range.
    const LRESULT old = CallWindowProcW(previous, h, m, w, l);
    self.selected_ = static_cast<int>(CallWindowProcW(previous, h, TCM_GETCURSEL, 0, 0));
    self.After(m, w, l, static_cast<int>(old));
    // A tab control sends no TCN_SELCHANGE when its selection is set by message. Sending it here
    // lets the parent switch pages the same way for code and for user.
    NMHDR notice{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), TCN_SELCHANGE};
    SendMessageW(GetParent(h), WM_NOTIFY, notice.idFrom, reinterpret_cast<LPARAM>(&notice));
    return old;
  }
  if (m == WM_NCDESTROY) {
    self.Detach();
    return CallWindowProcW(previous, h, m, w, l);
  }
  LRESULT own = 0;
  // Before may take the message over completely; its result is then returned and neither the
  // control nor After sees the message.
  if (self.Before(m, w, l, &own)) return own;
  // Asked before the control acts, so After can tell the former selection from the new one.
  const int before = static_cast<int>(CallWindowProcW(previous, h, TCM_GETCURSEL, 0, 0));
  const LRESULT result = CallWindowProcW(previous, h, m, w, l);
  if (m == WM_LBUTTONDOWN || m == WM_KEYDOWN)
    self.selected_ = static_cast<int>(CallWindowProcW(previous, h, TCM_GETCURSEL, 0, 0));
  self.After(m, w, l, before);
  return result;
}

}  // namespace agentpanel
