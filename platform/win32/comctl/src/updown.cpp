// The up-down control.
#include "win32/updown.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "comctl_internal.h"
#include "win32/gdi_draw.h"
#include "win32/input.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/systime.h"
#include "win32/windowpos.h"

namespace win32::comctl {

namespace {

constexpr UINT_PTR kUpDownRepeatTimer = 0x7B02;
// In milliseconds: a held button steps at once, again after the first delay, and then at the
// shorter repeat delay.
constexpr UINT kUpDownFirstDelay = 400;
constexpr UINT kUpDownRepeatDelay = 100;
constexpr UINT kUpDownBuddyKey = WM_USER + 150;  // from the subclassed buddy: wParam 1 up, 0 down, 2 released
LRESULT CALLBACK UpDownBuddyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
constexpr WindowHook kUpDownBuddyHook{u"Veldra.UpDown.Proc", u"Veldra.UpDown.Owner", UpDownBuddyProc};

// Digits of v in base 10 (with a comma every three digits unless plain) or 16 ("0x" and four
// or more hex digits).
std::u16string UpDownFormat(int v, int base, bool plain) {
  char buf[32];
  if (base == 16) {
    // A negative value prints as its unsigned 32-bit pattern: -1 becomes 0xFFFFFFFF, which
    // UpDownParse turns back into -1.
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
    return {buf, buf + std::char_traits<char>::length(buf)};
  }
  std::snprintf(buf, sizeof buf, "%d", v);
  std::string s(buf);
  if (!plain) {
    // Counting the sign as a place to stop keeps a comma from following it: -123456 becomes
    // -123,456 and not -,123,456.
    const std::size_t first = s[0] == '-' ? 1 : 0;
    // Works from the right, so an inserted comma does not shift the places still to come: 1234567
    // gets commas at 4 and then at 1. The index is signed because it starts below zero for short
    // numbers.
    for (long i = static_cast<long>(s.size()) - 3; i > static_cast<long>(first); i -= 3)
      s.insert(static_cast<std::size_t>(i), 1, ',');
  }
  return {s.begin(), s.end()};
}

// The number a buddy's text holds; false when it holds none.
bool UpDownParse(const std::u16string& text, int base, int* out) {
  std::string s;
  for (char16_t c : text) {
    // Separators are dropped wherever they stand, so the grouped text UpDownFormat writes reads
    // back as the same number.
    if (c == u',' || c == u' ' || c == 0xA0) continue;
    if (c > 0x7F) return false;
    s.push_back(static_cast<char>(c));
  }
  if (s.empty()) return false;
  // The prefix is optional. A bare 0x is not stripped and fails at the x in the digit loop.
  if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  long long v = 0;
  std::size_t i = 0;
  bool neg = false;
  if (base == 10 && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    i = 1;
  }
  // A sign with no digits after it is not a number.
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    int d;
    const char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
    // Tested after each digit, so v cannot overflow however long the text is. The limit lets all
    // 32-bit patterns through, which the hex form of negative positions needs.
    if (v > 0xFFFFFFFFLL) return false;
  }
  *out = static_cast<int>(neg ? -v : v);
  return true;
}

// The buddy's arrow keys step the up-down (UDS_ARROWKEYS).
LRESULT CALLBACK UpDownBuddyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const HWND owner = HookOwner(h, kUpDownBuddyHook);
  // The release is swallowed along with the press, so the buddy itself sees neither. Without an
  // owner the keys pass through to the buddy's own procedure.
  if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && (wp == VK_UP || wp == VK_DOWN) && owner) {
    SendMessageW(owner, kUpDownBuddyKey, msg == WM_KEYUP ? 2 : wp == VK_UP ? 1 : 0, 0);
    return 0;
  }
  return CallHookedProc(kUpDownBuddyHook, h, msg, wp, lp);
}

// Keeps a position within a range and, with UDS_SETBUDDYINT, mirrors it in the buddy's text. Mouse
// presses, the repeat timer and the buddy's arrow keys all end in Step, which asks the parent
// first and then reports the new position with a scroll message. The set messages go through
// SetPos, which does not notify the parent.
class UpDown : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  bool Horizontal() const { return (Style() & UDS_HORZ) != 0; }
  // The range may be given upside down, as the default of 100 to 0 is, so bounds are taken through
  // Lo and Hi and only the direction of a step looks at min_ and max_.
  int Lo() const { return std::min(min_, max_); }
  int Hi() const { return std::max(min_, max_); }
  // The position, read back from the buddy's text when the control keeps it there.
  int CurrentPos(bool* error) {
    if (error) *error = false;
    if (buddy_ && (Style() & UDS_SETBUDDYINT) && IsWindow(buddy_)) {
      int v;
      if (UpDownParse(WindowText(buddy_), base_, &v)) {
        // Text out of range still sets the position, clamped, but counts as an error: 150 in a
        // range of 0 to 100 gives 100 with error set. Text that is no number leaves the last
        // position in place.
        pos_ = std::clamp(v, Lo(), Hi());
        if (error) *error = v < Lo() || v > Hi();
      } else if (error) {
        *error = true;
      }
    }
    return pos_;
  }
  void ShowPos() const {
    if (buddy_ && (Style() & UDS_SETBUDDYINT) && IsWindow(buddy_)) {
      const std::u16string t = UpDownFormat(pos_, base_, (Style() & UDS_NOTHOUSANDS) != 0);
      SetWindowTextW(buddy_, t.c_str());
    }
  }
  int SetPos(int p) {
    // Read before the text is overwritten, so the answer includes what the user typed into the
    // buddy.
    const int old = CurrentPos(nullptr);
    pos_ = std::clamp(p, Lo(), Hi());
    ShowPos();
    return old;
  }
  UINT Increment() const {
    // Whole seconds since the press. The unsigned subtraction stays right when the tick count
    // wraps.
    const DWORD held = (GetTickCount() - pressTick_) / 1000;
    UINT inc = 1;
    // The last entry that fits wins, so the table has to be in ascending order of seconds. With
    // the default table a button held for 3 seconds steps by 5, and from 5 seconds on by 20.
    for (const UDACCEL& a : accel_)
      if (a.nSec <= held) inc = a.nInc;
    return inc;
  }
  // One step toward the maximum (up) or the minimum.
  void Step(bool up) {
    const int pos = CurrentPos(nullptr);
    int delta = static_cast<int>(Increment());
    // Up means toward max_, so with the default range of 100 to 0 an up step lowers the number.
    if (up != (max_ >= min_)) delta = -delta;
    NMUPDOWN nm{};
    nm.iPos = pos;
    nm.iDelta = delta;
    // A nonzero answer cancels the step. Otherwise iDelta is read back from the structure, so the
    // parent can change the size of the step.
    if (Notify(&nm.hdr, UDN_DELTAPOS)) return;
    // Added in 64 bits, as the sum may pass the int range before it is limited.
    long long next = static_cast<long long>(pos) + nm.iDelta;
    // Wrapping lands on the opposite bound and drops the excess: in 0 to 100, a step of 5 from 98
    // gives 0 with UDS_WRAP and 100 without.
    if (next > Hi()) next = (Style() & UDS_WRAP) ? Lo() : Hi();
    if (next < Lo()) next = (Style() & UDS_WRAP) ? Hi() : Lo();
    if (next == pos) return;
    pos_ = static_cast<int>(next);
    // The buddy's text is updated before the parent hears of the step, so a parent that reads
    // either finds the new position.
    ShowPos();
    Scroll(SB_THUMBPOSITION_CODE);
  }
  static constexpr WORD SB_THUMBPOSITION_CODE = 4;
  static constexpr WORD SB_ENDSCROLL_CODE = 8;
  void Scroll(WORD code) const {
    if (HWND parent = Parent())
      SendMessageW(parent, Horizontal() ? kMsgHScroll : kMsgVScroll,
                   MAKEWPARAM(code, code == SB_THUMBPOSITION_CODE ? static_cast<WORD>(pos_) : 0),
                   reinterpret_cast<LPARAM>(hwnd_));
  }
  // The arrow under a client point: true for up (or right).
  bool UpAt(POINT p) const {
    RECT r;
    GetClientRect(hwnd_, &r);
    return Horizontal() ? p.x >= r.right / 2 : p.y < r.bottom / 2;
  }
  void Unbuddy() {
    UnhookWindow(buddy_, kUpDownBuddyHook, hwnd_);
    buddy_ = nullptr;
  }
  HWND SetBuddy(HWND b) {
    const HWND old = buddy_;
    Unbuddy();
    // A null or dead handle only detaches the old buddy.
    if (!b || !IsWindow(b)) return old;
    buddy_ = b;
    if (Style() & UDS_ARROWKEYS) HookWindow(b, kUpDownBuddyHook, hwnd_);
    Align();
    return old;
  }
  // UDS_ALIGNRIGHT/LEFT: sit inside the buddy's edge, which gives up the room.
  void Align() {
    const DWORD style = Style();
    if (!(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) || !buddy_) return;
    RECT br, me;
    GetWindowRect(buddy_, &br);
    GetWindowRect(hwnd_, &me);
    const HWND parent = Parent();
    POINT tl{br.left, br.top};
    // SetWindowPos places a child in its parent's client coordinates, while GetWindowRect answers
    // in screen coordinates.
    if (parent) ScreenToClient(parent, &tl);
    int w = me.right - me.left;
    // A control created without a width takes that of a scroll bar, and the next step limits it to
    // the buddy's width.
    if (w <= 0) w = GetSystemMetrics(SM_CXVSCROLL);
    const int bw = br.right - br.left, bh = br.bottom - br.top;
    w = std::min(w, bw);
    // With a buddy from x 10 to 110 and a control 17 wide, the right alignment cuts the buddy to
    // 83 and puts the control at 93. The left alignment puts the control at 10 and moves the buddy
    // to 27.
    if (style & UDS_ALIGNRIGHT) {
      SetWindowPos(buddy_, nullptr, 0, 0, bw - w, bh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(hwnd_, nullptr, tl.x + bw - w, tl.y, w, bh, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      POINT btl = tl;
      SetWindowPos(buddy_, nullptr, btl.x + w, btl.y, bw - w, bh, SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(hwnd_, nullptr, tl.x, tl.y, w, bh, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  void Paint(HDC dc, const RECT& cr) override;

  int min_ = 100, max_ = 0, pos_ = 0, base_ = 10;
  HWND buddy_ = nullptr;
  std::vector<UDACCEL> accel_{{0, 1}, {2, 5}, {5, 20}};
  DWORD pressTick_ = 0;
  // Set only by the mouse; steps from the arrow keys leave it at None.
  enum class Press { None, Up, Down } press_ = Press::None;
};

LRESULT UpDown::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      if (Style() & UDS_AUTOBUDDY) {
        // The sibling made just before this control lies next to it in the z-order.
        HWND prev = GetWindow(hwnd_, GW_HWNDPREV);
        if (!prev) prev = GetWindow(hwnd_, GW_HWNDNEXT);
        if (prev) SetBuddy(prev);
      }
      return 0;
    case WM_DESTROY:
      Unbuddy();
      return 0;
    case UDM_SETRANGE:
      // The low word is the maximum and the high word the minimum. The casts through short keep
      // negative limits: 0xFFF6 is -10.
      max_ = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
      min_ = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
      // Only the stored position is clamped here; the buddy's text is not rewritten.
      pos_ = std::clamp(pos_, Lo(), Hi());
      return 0;
    case UDM_GETRANGE:
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(max_), static_cast<WORD>(min_)));
    case UDM_SETRANGE32:
      min_ = static_cast<int>(wp);
      max_ = static_cast<int>(lp);
      pos_ = std::clamp(pos_, Lo(), Hi());
      return 0;
    case UDM_GETRANGE32:
      if (auto* p = reinterpret_cast<LPINT>(wp)) *p = min_;
      if (auto* p = reinterpret_cast<LPINT>(lp)) *p = max_;
      return 0;
    case UDM_SETPOS:
      return SetPos(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp))));
    case UDM_SETPOS32:
      return SetPos(static_cast<int>(lp));
    case UDM_GETPOS: {
      bool error = false;
      const int p = CurrentPos(&error);
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(p), error ? 1 : 0));
    }
    case UDM_GETPOS32: {
      bool error = false;
      const int p = CurrentPos(&error);
      if (auto* e = reinterpret_cast<BOOL*>(lp)) *e = error ? TRUE : FALSE;
      return p;
    }
    case UDM_SETBUDDY:
      return reinterpret_cast<LRESULT>(SetBuddy(reinterpret_cast<HWND>(wp)));
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(buddy_);
    case UDM_SETBASE: {
      if (wp != 10 && wp != 16) return 0;
      const int old = base_;
      // Read while the old base still applies, since text such as 0x0010 would not parse in base
      // 10. ShowPos then rewrites it as 16.
      const int p = CurrentPos(nullptr);
      base_ = static_cast<int>(wp);
      pos_ = p;
      ShowPos();
      return old;
    }
    case UDM_GETBASE:
      return base_;
    case UDM_SETACCEL: {
      const auto* a = reinterpret_cast<const UDACCEL*>(lp);
      if (!a || wp == 0) return FALSE;
      accel_.assign(a, a + wp);
      return TRUE;
    }
    case UDM_GETACCEL: {
      if (auto* a = reinterpret_cast<UDACCEL*>(lp))
        std::copy_n(accel_.begin(), std::min<std::size_t>(wp, accel_.size()), a);
      // Answers the full number of entries even when fewer were copied, so a caller can ask for
      // the size with a null pointer.
      return static_cast<LRESULT>(accel_.size());
    }
    case kUpDownBuddyKey:
      // The buddy can have the focus and send keys while the up-down itself is disabled.
      if (!IsWindowEnabled(hwnd_)) return 0;
      if (wp == 2) {
        Scroll(SB_ENDSCROLL_CODE);
      } else {
        pressTick_ = GetTickCount();
        Step(wp == 1);
      }
      return 0;
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick clicks arrives as a double click and
    // must step as well.
    case WM_LBUTTONDBLCLK: {
      const bool up = UpAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      press_ = up ? Press::Up : Press::Down;
      pressTick_ = GetTickCount();
      SetCapture(hwnd_);
      Redraw();
      Step(up);
      SetTimer(hwnd_, kUpDownRepeatTimer, kUpDownFirstDelay, nullptr);
      return 0;
    }
    case WM_TIMER:
      if (wp != kUpDownRepeatTimer) return Control::Handle(msg, wp, lp);
      // The press can end while Step is still notifying the parent, before WM_LBUTTONDOWN starts
      // the timer. That timer is stopped here at its first tick.
      if (press_ == Press::None) {
        KillTimer(hwnd_, kUpDownRepeatTimer);
      } else {
        // Setting the same timer again replaces the long first delay with the short one.
        SetTimer(hwnd_, kUpDownRepeatTimer, kUpDownRepeatDelay, nullptr);
        Step(press_ == Press::Up);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (press_ == Press::None) return 0;
      if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lp) == hwnd_) return 0;
      // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once,
      // and that nested call must return early or the end of scrolling would be reported twice.
      press_ = Press::None;
      KillTimer(hwnd_, kUpDownRepeatTimer);
      if (GetCapture() == hwnd_) ReleaseCapture();
      Scroll(SB_ENDSCROLL_CODE);
      Redraw();
      return 0;
    default:
      return Control::Handle(msg, wp, lp);
  }
}

void UpDown::Paint(HDC dc, const RECT& cr) {
  const RECT& r = cr;
  RECT first = r, second = r;
  UINT a, b;
  if (Horizontal()) {
    first.right = second.left = r.right / 2;
    a = DFCS_SCROLLLEFT;
    b = DFCS_SCROLLRIGHT;
  } else {
    first.bottom = second.top = r.bottom / 2;
    a = DFCS_SCROLLUP;
    b = DFCS_SCROLLDOWN;
  }
  const UINT off = IsWindowEnabled(hwnd_) ? 0 : DFCS_INACTIVE;
  // Matches UpAt: the upper half is up in a vertical control, but the left half is down in a
  // horizontal one.
  const bool upFirst = !Horizontal();
  const bool firstPressed = upFirst ? press_ == Press::Up : press_ == Press::Down;
  const bool secondPressed = upFirst ? press_ == Press::Down : press_ == Press::Up;
  DrawFrameControl(dc, &first, DFC_SCROLL, a | off | (firstPressed ? DFCS_PUSHED : 0));
  DrawFrameControl(dc, &second, DFC_SCROLL, b | off | (secondPressed ? DFCS_PUSHED : 0));
}

}  // namespace

ControlClass UpDownClass() {
  return {ICC_UPDOWN_CLASS, UPDOWN_CLASSW, ControlProc<UpDown>, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS};
}

}  // namespace win32::comctl

HWND CreateUpDownControl(DWORD dwStyle, int x, int y, int cx, int cy, HWND hParent, int nID, HINSTANCE hInst,
                         HWND hBuddy, int nUpper, int nLower, int nPos) {
  HWND h = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, dwStyle, x, y, cx, cy, hParent,
                           reinterpret_cast<HMENU>(static_cast<LONG_PTR>(nID)), hInst, nullptr);
  if (!h) return nullptr;
  SendMessageW(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hBuddy), 0);
  // The range goes in before the position, which would otherwise be clamped to the default 0 to
  // 100. The buddy comes first so that the position also reaches its text.
  SendMessageW(h, UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower));
  SendMessageW(h, UDM_SETPOS, 0, MAKELPARAM(nPos, 0));
  return h;
}
