// The tooltip control. Delays: initial = the double-click time, auto-pop = 10 x initial,
// reshow (moving from one tool to the next while a tip shows) = initial / 5. The tip appears
// 20 pixels below the cursor (TTF_TRACK tools: at the track position), sized to its text with a
// margin of 4 pixels and a 1-pixel border; with a maximum width the text wraps at that width.
#include "win32/tooltip.h"

#include <algorithm>
#include <string>
#include <vector>

#include "comctl_internal.h"
#include "win32/resources.h"
#include "win32/sysmetrics.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::comctl {

namespace {

// Ids of the three timers on the tooltip's own window: one waits before a tip appears, one ends it
// after the auto-pop time, one checks whether the mouse has left the tool.
constexpr UINT_PTR kTipShowTimer = 1;
constexpr UINT_PTR kTipPopTimer = 2;
constexpr UINT_PTR kTipLeaveTimer = 3;
// Milliseconds between two checks that the mouse is still over the tool whose tip shows.
constexpr UINT kTipLeaveCheck = 100;
constexpr int kTipMargin = 4;
constexpr int kTipBelowCursor = 20;

// Declared ahead because the hook below names the procedure and the procedure in turn names the
// hook.
LRESULT CALLBACK TipToolProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
constexpr WindowHook kTipToolHook{u"Veldra.Tooltip.Proc", u"Veldra.Tooltip.Owner", TipToolProc};

// Relays the mouse messages of a TTF_SUBCLASS tool's window to its tooltip.
LRESULT CALLBACK TipToolProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
    // Without an owner there is nobody to relay to, and the message just goes on to the hooked
    // procedure.
    if (HWND tip = HookOwner(h, kTipToolHook)) {
      MSG m{h, msg, wp, lp, 0, {}};
      GetCursorPos(&m.pt);
      // Sent, not posted, so the tooltip has handled the message before the tool's own window sees
      // it; a press thus hides the tip before the tool reacts.
      SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
  }
  // The tool's window gets every message, relayed or not.
  return CallHookedProc(kTipToolHook, h, msg, wp, lp);
}

// One registered tool. The pair hwnd and id identifies it. Its text has one source at a time: a
// callback, a string resource or the stored text, in the order TextOf tries them.
struct TipTool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  // With TTF_IDISHWND this is the handle of the tool's own window, and hwnd is the window that
  // gets its notifications.
  UINT_PTR id = 0;
  // In client coordinates of hwnd; not used for a TTF_IDISHWND tool, whose area is its whole
  // window.
  RECT rect{};
  HINSTANCE hinst = nullptr;
  bool callback = false;
  UINT resource = 0;  // a string id with hinst
  std::u16string text;
  LPARAM param = 0;

  // The window whose mouse messages matter, and so the one that is hooked for TTF_SUBCLASS.
  HWND Window() const { return (flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(id) : hwnd; }
  bool Same(const TTTOOLINFOW& ti) const { return ti.hwnd == hwnd && ti.uId == id; }
  // The tool's area on the screen.
  RECT ScreenRect() const {
    RECT r{};
    if (flags & TTF_IDISHWND) {
      GetWindowRect(Window(), &r);
    } else {
      r = rect;
      // The RECT is converted as two points. With a null hwnd the rectangle counts as screen
      // coordinates already and stays as it is.
      MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
  }
};

// A relayed mouse move sets current_ and starts the show timer; when that fires, Show measures the
// text, places the window and sets shownTool_; Pop undoes it. One window serves all the tools, so
// at most one tip shows. current_ and shownTool_ are indexes into tools_, with -1 for none, so
// whatever removes a tool must adjust both.
class Tooltip : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // Any size is taken: callers of the first version's era fill in smaller sizes, and the fields
  // beyond lParam are read only when the size covers them.
  static bool InfoOk(const TTTOOLINFOW* ti) { return ti != nullptr; }
  // A tool needs a window when it is one, hooks one or asks one for its text; a plain
  // rectangle tool (typically a tracking tip) may have none.
  static bool NeedsWindow(const TTTOOLINFOW& ti) {
    // Used when hwnd is null, to refuse tools that could not work without one.
    return (ti.uFlags & (TTF_IDISHWND | TTF_SUBCLASS)) || ti.lpszText == LPSTR_TEXTCALLBACKW;
  }
  // Returns the index of the tool with the same hwnd and id, or -1.
  int Find(const TTTOOLINFOW& ti) const {
    for (std::size_t i = 0; i < tools_.size(); ++i)
      if (tools_[i].Same(ti)) return static_cast<int>(i);
    return -1;
  }
  // Copies the caller's description into t; with all false only the text source changes.
  void Store(TipTool& t, const TTTOOLINFOW& ti, bool all) {
    if (all) {
      t.flags = ti.uFlags;
      t.hwnd = ti.hwnd;
      t.id = ti.uId;
      t.rect = ti.rect;
      // A smaller structure ends before lParam, so reading it would go past the caller's memory;
      // the tool then gets 0.
      t.param = ti.cbSize > offsetof(TTTOOLINFOW, lParam) ? ti.lParam : 0;
    }
    SetText(t, ti.hinst, ti.lpszText);
  }
  // Clears all three sources before setting one, so a tool changed from a resource to plain text
  // does not keep its old resource id.
  static void SetText(TipTool& t, HINSTANCE hinst, LPCWSTR text) {
    t.hinst = hinst;
    t.callback = text == LPSTR_TEXTCALLBACKW;
    t.resource = 0;
    t.text.clear();
    if (t.callback) return;
    // A null pointer also passes IS_INTRESOURCE, hence the test of text first; null leaves the
    // tool with empty text.
    if (text && IS_INTRESOURCE(text)) {
      t.resource = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text));
      return;
    }
    if (text) t.text = text;
  }
  // The reverse of Store. The caller must have set cbSize, since it decides whether lParam is
  // written.
  void Fill(const TipTool& t, TTTOOLINFOW* ti) const {
    ti->uFlags = t.flags;
    ti->hwnd = t.hwnd;
    ti->uId = t.id;
    ti->rect = t.rect;
    ti->hinst = t.hinst;
    if (ti->cbSize > offsetof(TTTOOLINFOW, lParam)) ti->lParam = t.param;
    // The text goes back in the form it was given: the callback mark, the resource id, or a copy
    // of the characters. A copy needs a real buffer in lpszText; with null there the text is left
    // out and the other fields are still filled.
    if (t.callback) ti->lpszText = LPSTR_TEXTCALLBACKW;
    else if (t.resource) ti->lpszText = reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(t.resource));
    else if (ti->lpszText && !IS_INTRESOURCE(ti->lpszText)) CopyText(t.text, ti->lpszText, 80);  // the old 80-character buffer
  }
  std::u16string TextOf(std::size_t i);
  // Sends to the tool's hwnd, not to Window(), so for a TTF_IDISHWND tool the notification reaches
  // the window named as owner. The result is the receiver's answer, which Show uses for TTN_SHOW.
  LRESULT NotifyTool(const TipTool& t, NMHDR* h, UINT code) const {
    h->hwndFrom = hwnd_;
    h->idFrom = t.id;
    h->code = code;
    return SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(h));
  }
  // The first match in tools_ wins, so where rectangles overlap the tool added earlier gets the
  // tip. The message's window must fit first, then the screen point must lie in the tool's area.
  int ToolAt(HWND from, POINT screen) const {
    for (std::size_t i = 0; i < tools_.size(); ++i) {
      const TipTool& t = tools_[i];
      // Tracking tools are shown by TTM_TRACKACTIVATE and do not react to the mouse.
      if (t.flags & TTF_TRACK) continue;
      // A window tool also takes messages from its child windows, while a rectangle tool needs its
      // exact window.
      const bool window = (t.flags & TTF_IDISHWND) ? (from == t.Window() || IsChild(t.Window(), from)) : from == t.hwnd;
      if (!window) continue;
      const RECT r = t.ScreenRect();
      if (PtInRect(&r, screen)) return static_cast<int>(i);
    }
    return -1;
  }
  void Relay(const MSG& m);
  void Show(int tool, const POINT* at);
  void Pop();
  // Several tools can share one hooked window, so the hook stays until the last TTF_SUBCLASS tool
  // on it goes. The argument must be an element of tools_, because its address tells it from the
  // others; call this before erasing it.
  void Unhook(const TipTool& t) {
    if (!(t.flags & TTF_SUBCLASS)) return;
    for (const TipTool& other : tools_)
      if (&other != &t && (other.flags & TTF_SUBCLASS) && other.Window() == t.Window()) return;
    UnhookWindow(t.Window(), kTipToolHook, hwnd_);
  }
  void Paint(HDC dc, const RECT& cr) override;

  std::vector<TipTool> tools_;
  // Set by TTM_ACTIVATE. While false, moves still update current_ but start no timer.
  bool active_ = true;
  int current_ = -1;    // the tool under the mouse
  int shownTool_ = -1;  // the tool whose tip shows
  // Set by a press or by the auto-pop timer, cleared when the mouse goes to another tool; it keeps
  // the same tool from showing its tip again at once.
  bool suppressed_ = false;
  // All three delays are in milliseconds. With a double-click time of 500 they start as 500, 5000
  // and 100.
  UINT initial_ = GetDoubleClickTime();
  UINT autopop_ = GetDoubleClickTime() * 10;
  UINT reshow_ = GetDoubleClickTime() / 5;
  // Negative means one line without wrapping.
  int maxWidth_ = -1;
  // Extra space on each side, added to the fixed kTipMargin.
  RECT margin_{};
  // CLR_DEFAULT stands for the system's tooltip colours, looked up at each use.
  COLORREF bk_ = CLR_DEFAULT, textColour_ = CLR_DEFAULT;
  // The text as Show measured it. Paint draws this copy, so repainting does not ask a callback
  // tool again.
  std::u16string shownText_;
  // Screen position from the last TTM_TRACKPOSITION, kept even while no tip shows.
  POINT trackAt_{};
};

// Finds the text of tool i. A callback tool is asked each time through TTN_GETDISPINFOW, until its
// owner answers with TTF_DI_SETITEM.
std::u16string Tooltip::TextOf(std::size_t i) {
  TipTool& t = tools_[i];
  if (t.callback) {
    NMTTDISPINFOW di{};
    di.lParam = t.param;
    di.uFlags = t.flags;
    di.hinst = nullptr;
    NotifyTool(t, &di.hdr, TTN_GETDISPINFOW);
    std::u16string text;
    // The answer can come in three forms: a string id with its module, a pointer to text, or
    // characters written into szText.
    if (di.hinst && di.lpszText && IS_INTRESOURCE(di.lpszText)) {
      WCHAR buf[1024];
      const int n = LoadStringW(di.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(di.lpszText)), buf, 1024);
      // A string that cannot be loaded gives a length of 0 and so an empty text, for which Show
      // displays nothing.
      text.assign(buf, buf + std::max(n, 0));
    } else if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(di.lpszText)) {
      text = di.lpszText;
    } else {
      // Ends the buffer at its last character in case the owner filled all 80.
      di.szText[79] = 0;
      text = di.szText;
    }
    // The owner asks for its answer to be kept: the tool turns into a plain text tool and is not
    // asked again.
    if (di.uFlags & TTF_DI_SETITEM) {
      t.callback = false;
      t.text = text;
    }
    return text;
  }
  if (t.resource) {
    WCHAR buf[1024];
    const int n = LoadStringW(t.hinst, t.resource, buf, 1024);
    return {buf, buf + std::max(n, 0)};
  }
  return t.text;
}

// Turns mouse messages into tip state. The message comes from TipToolProc or from an application
// that sends TTM_RELAYEVENT itself.
void Tooltip::Relay(const MSG& m) {
  if (!m.hwnd) return;
  switch (m.message) {
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK:
      // A press hides the tip until the mouse goes to another tool.
      Pop();
      // Pop leaves the show timer alone, so a tip still waiting to appear must be cancelled here.
      KillTimer(hwnd_, kTipShowTimer);
      suppressed_ = true;
      return;
    case WM_MOUSEMOVE:
      break;
    default:
      return;
  }
  // lParam holds client coordinates of m.hwnd; the macros keep the sign, so points left of or
  // above the client area stay negative.
  POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
  ClientToScreen(m.hwnd, &screen);
  const int tool = ToolAt(m.hwnd, screen);
  // Moving within one tool changes nothing, so the delay runs from entering the tool and not from
  // the last move.
  if (tool == current_) return;
  // Must be read before Pop, which resets shownTool_.
  const bool wasShowing = shownTool_ >= 0;
  Pop();
  current_ = tool;
  suppressed_ = false;
  KillTimer(hwnd_, kTipShowTimer);
  // Coming from a tool whose tip was showing uses the short reshow delay, otherwise the initial
  // one. Over no tool, no timer starts.
  if (tool >= 0 && active_) SetTimer(hwnd_, kTipShowTimer, wasShowing ? reshow_ : initial_, nullptr);
}

// Shows the tip of a tool, at the given screen point or, with null, at a place worked out from the
// tool or the cursor.
void Tooltip::Show(int tool, const POINT* at) {
  // Callers may pass -1 for no tool, as TTM_POPUP does; that ends here without effect.
  if (tool < 0 || tool >= static_cast<int>(tools_.size())) return;
  const TipTool& t = tools_[static_cast<std::size_t>(tool)];
  if (!(Style() & TTS_ALWAYSTIP) && !(t.flags & TTF_TRACK)) {
    // Tips show for the active application's windows only.
    const HWND active = GetActiveWindow();
    // The tip is allowed when the active window is the tool's top-level window, its owner, or a
    // window it owns, such as a dialog over the main window.
    const HWND root = GetAncestor(t.hwnd, GA_ROOT);
    if (!active || (active != root && GetWindow(root, GW_OWNER) != active && GetWindow(active, GW_OWNER) != root)) return;
  }
  std::u16string text = TextOf(static_cast<std::size_t>(tool));
  // For example "Open", a tab and "Ctrl+O" becomes "Open". Without a tab, find returns npos and
  // min keeps the whole length.
  if (!(Style() & TTS_NOPREFIX)) text.resize(std::min(text.size(), text.find(u'\t')));  // a tab ends the tip
  // Nothing to display: no notification goes out and the window is left as it is.
  if (text.empty()) return;
  shownText_ = std::move(text);
  // Size from the text.
  RECT tr{0, 0, maxWidth_ >= 0 ? maxWidth_ : 0, 0};
  {
    const win32::ScopedGetDC dc(hwnd_);
    const win32::ScopedSelectObject with_font(dc.get(), Font());
    // DT_CALCRECT only measures. The other flags must match those in Paint, or the text would not
    // fit the window sized for it.
    const UINT fmt =
        DT_CALCRECT | (maxWidth_ >= 0 ? DT_WORDBREAK : DT_SINGLELINE) | ((Style() & TTS_NOPREFIX) ? DT_NOPREFIX : 0);
    DrawTextW(dc.get(), shownText_.c_str(), static_cast<int>(shownText_.size()), &tr, fmt);
  }
  // Text, margin on both sides, two border pixels and the caller's margins. Text of 100 by 16 with
  // no extra margins gives a window of 110 by 26.
  const int w = tr.right - tr.left + 2 * kTipMargin + 2 + margin_.left + margin_.right;
  const int h = tr.bottom - tr.top + 2 * kTipMargin + 2 + margin_.top + margin_.bottom;
  NMHDR nm{};
  // Set before TTN_SHOW goes out, so a receiver that asks for the current tool gets this one.
  shownTool_ = tool;
  // A nonzero answer means the owner has placed the window itself; then only the size is set and
  // the position is kept.
  if (!NotifyTool(t, &nm, TTN_SHOW)) {
    POINT p;
    if (at) {
      p = *at;
    } else if (t.flags & TTF_CENTERTIP) {
      const RECT r = t.ScreenRect();
      // Centred under the tool: from 100 to 200 with a tip 60 wide, x is (300 - 60) / 2 = 120.
      p = {(r.left + r.right - w) / 2, r.bottom};
    } else {
      GetCursorPos(&p);
      p.y += kTipBelowCursor;
    }
    // Keeps the tip on the screen: 110 wide on a screen of 1920, x is at most 1810. The inner max
    // keeps the upper bound from falling below 0 for an oversized tip, as clamp needs ordered
    // bounds.
    p.x = std::clamp<LONG>(p.x, 0, std::max(GetSystemMetrics(SM_CXSCREEN) - w, 0));
    p.y = std::clamp<LONG>(p.y, 0, std::max(GetSystemMetrics(SM_CYSCREEN) - h, 0));
    // SWP_NOACTIVATE leaves the application's window active while the tip comes up.
    SetWindowPos(hwnd_, HWND_TOPMOST, p.x, p.y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  } else {
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, w, h, SWP_NOACTIVATE | SWP_NOMOVE | SWP_SHOWWINDOW);
  }
  // A new text may give the same size, in which case moving the window alone would not repaint it.
  Redraw();
  // A tracking tip has no time limit and no leave check; it stays until it is told to go. For
  // other tools, setting a running timer again restarts it.
  if (!(t.flags & TTF_TRACK)) {
    SetTimer(hwnd_, kTipPopTimer, autopop_, nullptr);
    SetTimer(hwnd_, kTipLeaveTimer, kTipLeaveCheck, nullptr);
  }
}

// Hides the tip and tells its tool. current_ and the show timer stay untouched, so callers that
// want those reset do it themselves.
void Tooltip::Pop() {
  KillTimer(hwnd_, kTipPopTimer);
  KillTimer(hwnd_, kTipLeaveTimer);
  if (shownTool_ < 0) return;
  const int tool = shownTool_;
  // Cleared before the window is hidden and TTN_POP is sent, so a Pop caused by either finds
  // nothing showing and returns.
  shownTool_ = -1;
  ShowWindow(hwnd_, SW_HIDE);
  if (tool < static_cast<int>(tools_.size())) {
    NMHDR nm{};
    NotifyTool(tools_[static_cast<std::size_t>(tool)], &nm, TTN_POP);
  }
}

LRESULT Tooltip::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      // A tooltip is a tool window popup whatever style it was made with.
      const DWORD style = Style();
      if (!(style & WS_CHILD)) SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(style | WS_POPUP));
      SetWindowLongW(hwnd_, GWL_EXSTYLE, GetWindowLongW(hwnd_, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
      return 0;
    }
    case WM_DESTROY:
      // Comes before the tools are cleared, while TTN_POP can still reach the tool's owner.
      Pop();
      for (const TipTool& t : tools_)
        if (t.flags & TTF_SUBCLASS) UnhookWindow(t.Window(), kTipToolHook, hwnd_);
      tools_.clear();
      return 0;
    case WM_NCHITTEST:
      // Lets the mouse through to the window below, so a tip lying under the cursor does not cut
      // its tool off from mouse moves.
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case TTM_ADDTOOLW: {
      const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!InfoOk(ti)) return FALSE;
      // A window tool needs a live window as its id. A rectangle tool's hwnd must be live when
      // given, and may be null only if NeedsWindow allows it.
      if (ti->uFlags & TTF_IDISHWND) {
        if (!IsWindow(reinterpret_cast<HWND>(ti->uId))) return FALSE;
      } else if (ti->hwnd ? !IsWindow(ti->hwnd) : NeedsWindow(*ti)) {
        return FALSE;
      }
      TipTool t;
      Store(t, *ti, true);
      // Adding a tool with a known hwnd and id replaces the old entry in place, so indexes stay
      // good and no duplicate arises.
      if (const int at = Find(*ti); at >= 0) {
        tools_[static_cast<std::size_t>(at)] = t;
      } else {
        tools_.push_back(t);
      }
      if (t.flags & TTF_SUBCLASS) HookWindow(t.Window(), kTipToolHook, hwnd_);
      return TRUE;
    }
    case TTM_DELTOOLW: {
      const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!InfoOk(ti)) return 0;
      const int at = Find(*ti);
      if (at < 0) return 0;
      // The tip goes while the index still names this tool, so TTN_POP reaches the right owner.
      if (shownTool_ == at) Pop();
      Unhook(tools_[static_cast<std::size_t>(at)]);
      tools_.erase(tools_.begin() + at);
      // Deleting index 2 turns 2 into -1 and 3 into 2, and leaves 1 alone.
      auto fix = [at](int& i) { i = i == at ? -1 : i > at ? i - 1 : i; };
      fix(current_);
      fix(shownTool_);
      return 0;
    }
    case TTM_NEWTOOLRECTW:
    case TTM_UPDATETIPTEXTW:
    case TTM_SETTOOLINFOW: {
      const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!InfoOk(ti)) return 0;
      const int at = Find(*ti);
      if (at < 0) return 0;
      TipTool& t = tools_[static_cast<std::size_t>(at)];
      if (msg == TTM_NEWTOOLRECTW) t.rect = ti->rect;
      else if (msg == TTM_UPDATETIPTEXTW) SetText(t, ti->hinst, ti->lpszText);
      else Store(t, *ti, true);
      // New text or data can change the tip's size, so it is measured and shown again. A new
      // rectangle needs no redraw; the leave timer reads it on its next tick.
      if (shownTool_ == at && msg != TTM_NEWTOOLRECTW) Show(at, nullptr);
      return 0;
    }
    case TTM_GETTOOLINFOW:
    case TTM_ENUMTOOLSW:
    case TTM_GETCURRENTTOOLW: {
      auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
      int at = -1;
      if (msg == TTM_GETTOOLINFOW) at = InfoOk(ti) ? Find(*ti) : -1;
      else if (msg == TTM_ENUMTOOLSW) at = wp < tools_.size() ? static_cast<int>(wp) : -1;
      else at = shownTool_ >= 0 ? shownTool_ : current_;
      if (at < 0) return FALSE;
      if (InfoOk(ti)) Fill(tools_[static_cast<std::size_t>(at)], ti);
      return TRUE;
    }
    // Goes through TextOf, so a callback tool is asked for its text here too. For an unknown tool
    // the buffer is emptied only when wParam gives its size.
    case TTM_GETTEXTW: {
      auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
      if (!InfoOk(ti) || !ti->lpszText) return 0;
      const int at = Find(*ti);
      if (at < 0) {
        if (wp) ti->lpszText[0] = 0;
        return 0;
      }
      // wParam 0 is the old form: the buffer holds 80 characters.
      return CopyText(TextOf(static_cast<std::size_t>(at)), ti->lpszText, wp ? static_cast<int>(wp) : 80);
    }
    case TTM_HITTESTW: {
      auto* h = reinterpret_cast<TTHITTESTINFOW*>(lp);
      if (!h) return FALSE;
      // The caller's point is in client coordinates of its window, while ToolAt wants screen
      // coordinates.
      POINT screen = h->pt;
      ClientToScreen(h->hwnd, &screen);
      const int at = ToolAt(h->hwnd, screen);
      if (at < 0) return FALSE;
      Fill(tools_[static_cast<std::size_t>(at)], &h->ti);
      return TRUE;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(tools_.size());
    case TTM_ACTIVATE:
      active_ = wp != 0;
      if (!active_) {
        Pop();
        KillTimer(hwnd_, kTipShowTimer);
      }
      return 0;
    case TTM_RELAYEVENT:
      if (const auto* m = reinterpret_cast<const MSG*>(lp)) Relay(*m);
      return 0;
    case TTM_POP:
      Pop();
      return 0;
    case TTM_POPUP: {
      POINT p;
      GetCursorPos(&p);
      // The shown tool, else the one under the mouse as last relayed, else whatever tool lies
      // under the cursor now. Chosen before Pop, which forgets the shown tool.
      int at = shownTool_ >= 0 ? shownTool_ : current_;
      if (at < 0) {
        const HWND under = WindowFromPoint(p);
        at = under ? ToolAt(under, p) : -1;
      }
      Pop();
      Show(at, nullptr);
      return 0;
    }
    case TTM_UPDATE:
      // Showing again fetches the text anew and restarts the timers of a tool that is not
      // tracking.
      if (shownTool_ >= 0) Show(shownTool_, nullptr);
      return 0;
    case TTM_TRACKACTIVATE: {
      const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      // Deactivating hides whichever tip shows and does not look at the tool description.
      if (!wp) {
        Pop();
        return 0;
      }
      const int at = InfoOk(ti) ? Find(*ti) : -1;
      if (at >= 0) {
        Pop();
        Show(at, &trackAt_);
      }
      return 0;
    }
    case TTM_TRACKPOSITION:
      // Stored in any case, so the position can be set before the tip is activated.
      trackAt_ = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (shownTool_ >= 0 && (tools_[static_cast<std::size_t>(shownTool_)].flags & TTF_TRACK))
        SetWindowPos(hwnd_, nullptr, trackAt_.x, trackAt_.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case TTM_SETDELAYTIME: {
      // Read as a signed 16-bit number, so -1 is negative and brings back the default.
      const int ms = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
      const UINT base = ms < 0 ? GetDoubleClickTime() : static_cast<UINT>(ms);
      switch (static_cast<int>(wp)) {
        // All three follow from one value: 400 gives 400, 4000 and 80.
        case TTDT_AUTOMATIC:
          initial_ = base;
          autopop_ = base * 10;
          reshow_ = base / 5;
          break;
        case TTDT_INITIAL: initial_ = base; break;
        // A negative value must give ten times the double-click time here, which base alone does
        // not hold.
        case TTDT_AUTOPOP: autopop_ = ms < 0 ? GetDoubleClickTime() * 10 : base; break;
        case TTDT_RESHOW: reshow_ = ms < 0 ? GetDoubleClickTime() / 5 : base; break;
        default: break;
      }
      return 0;
    }
    case TTM_GETDELAYTIME:
      switch (static_cast<int>(wp)) {
        case TTDT_AUTOPOP: return autopop_;
        case TTDT_RESHOW: return reshow_;
        default: return initial_;
      }
    // A negative width turns wrapping off. The old width is returned.
    case TTM_SETMAXTIPWIDTH: {
      const int old = maxWidth_;
      maxWidth_ = static_cast<int>(lp);
      return old;
    }
    case TTM_GETMAXTIPWIDTH:
      return maxWidth_;
    case TTM_SETMARGIN:
      if (const auto* r = reinterpret_cast<const RECT*>(lp)) margin_ = *r;
      return 0;
    case TTM_GETMARGIN:
      if (auto* r = reinterpret_cast<RECT*>(lp)) *r = margin_;
      return 0;
    case TTM_SETTIPBKCOLOR: bk_ = static_cast<COLORREF>(wp); Redraw(); return 0;
    case TTM_SETTIPTEXTCOLOR: textColour_ = static_cast<COLORREF>(wp); Redraw(); return 0;
    case TTM_GETTIPBKCOLOR: return bk_ == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : bk_;
    case TTM_GETTIPTEXTCOLOR: return textColour_ == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : textColour_;
    case WM_TIMER:
      switch (wp) {
        case kTipShowTimer:
          // Timers repeat, and this one is meant to fire once per tool entered.
          KillTimer(hwnd_, kTipShowTimer);
          if (current_ >= 0 && active_ && !suppressed_) {
            // The mouse may have left without a move the tooltip saw.
            POINT p;
            GetCursorPos(&p);
            const RECT r = tools_[static_cast<std::size_t>(current_)].ScreenRect();
            if (PtInRect(&r, p)) Show(current_, nullptr);
            else current_ = -1;
          }
          return 0;
        // current_ is kept, so further moves inside the same tool count as no change and start no
        // new delay.
        case kTipPopTimer:
          Pop();
          suppressed_ = true;  // until the mouse goes to another tool
          return 0;
        // Leaving a tool for a window that relays nothing brings no message, so the cursor is
        // polled instead.
        case kTipLeaveTimer:
          if (shownTool_ >= 0) {
            POINT p;
            GetCursorPos(&p);
            const RECT r = tools_[static_cast<std::size_t>(shownTool_)].ScreenRect();
            if (!PtInRect(&r, p)) {
              Pop();
              // Forgetting the tool makes a return to it count as entering, with a new delay.
              current_ = -1;
            }
          }
          return 0;
        default:
          return Control::Handle(msg, wp, lp);
      }
    case WM_SETTEXT:
      return Control::Handle(msg, wp, lp);
    default:
      return Control::Handle(msg, wp, lp);
  }
}

void Tooltip::Paint(HDC dc, const RECT& cr) {
  // The temporary brush lives until FillRect has returned and is then deleted.
  FillRect(dc, &cr, win32::ScopedGdiObject(CreateSolidBrush(bk_ == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : bk_)).get());
  FrameRect(dc, &cr, GetSysColorBrush(COLOR_WINDOWFRAME));
  // Takes off on each side what Show added: the border pixel, kTipMargin and the caller's margin.
  RECT tr{cr.left + 1 + kTipMargin + margin_.left, cr.top + 1 + kTipMargin + margin_.top,
          cr.right - 1 - kTipMargin - margin_.right, cr.bottom - 1 - kTipMargin - margin_.bottom};
  const UINT fmt = (maxWidth_ >= 0 ? DT_WORDBREAK : DT_SINGLELINE) | ((Style() & TTS_NOPREFIX) ? DT_NOPREFIX : 0);
  DrawLabel(dc, shownText_, tr, fmt, Font(), textColour_ == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : textColour_);
}

}  // namespace

ControlClass TooltipClass() {
  // Tooltips belong to three of the InitCommonControlsEx sets: bars, tabs and tree views.
  return {ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES, TOOLTIPS_CLASSW, ControlProc<Tooltip>,
          CS_DBLCLKS};
}

}  // namespace win32::comctl
