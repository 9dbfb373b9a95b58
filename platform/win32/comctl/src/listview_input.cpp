// The list view's mouse and keyboard: selection by clicks and keys, drags, activation, type-ahead,
// check boxes, the label editor and info tips.
#include <algorithm>

#include "listview_control.h"
#include "win32/controls.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/scrollbar.h"
#include "win32/sysmetrics.h"
#include "win32/systime.h"
#include "win32/tooltip.h"

namespace win32::comctl {

namespace {

constexpr DWORD kLvTypeAheadMs = 1000;  // a pause this long starts a new type-ahead search

// The high bit of GetKeyState says the key is held; the low bit is only the toggle state, so it is
// masked out.
bool LvKeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Declared ahead of its body because the hook record below names the procedure and the procedure
// names the record.
LRESULT CALLBACK LvEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
const WindowHook kLvEditHook{u"Veldra.ListView.EditProc", u"Veldra.ListView.EditOwner", LvEditProc};

// Finds the list view through the owner window kept with the hook and hands it the message;
// without an owner or control the message goes straight on to the hooked procedure.
LRESULT CALLBACK LvEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const HWND owner = HookOwner(h, kLvEditHook);
  if (auto* lv = owner ? ControlOf<ListView>(owner) : nullptr) return lv->EditMessage(h, msg, wp, lp);
  return CallHookedProc(kLvEditHook, h, msg, wp, lp);
}

}  // namespace

UINT ListView::KeyFlags() const {
  return (LvKeyDown(VK_MENU) ? LVKF_ALT : 0u) | (LvKeyDown(VK_CONTROL) ? LVKF_CONTROL : 0u) |
         (LvKeyDown(VK_SHIFT) ? LVKF_SHIFT : 0u);
}

// State image 2 is the checked box and 1 the unchecked one. An item showing 2 goes to 1; any other
// value, including 0 for no image yet, goes to 2.
void ListView::ToggleCheck(int i) {
  if (!m_.Valid(i) || !(ex_ & LVS_EX_CHECKBOXES)) return;
  LVITEMW q{};
  q.mask = LVIF_STATE;
  q.iItem = i;
  q.stateMask = LVIS_STATEIMAGEMASK;
  GetItem(&q);
  const UINT next = (q.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) ? 1u : 2u;
  SetStates(i, INDEXTOSTATEIMAGEMASK(next), LVIS_STATEIMAGEMASK);
}

LRESULT ListView::OnButtonDown(UINT msg, WPARAM wp, POINT p) {
  // Read before EndEdit and SetFocus, which can both move the focus here. A click that merely
  // brings the focus back must not arm label editing below.
  const bool hadFocus = GetFocus() == hwnd_;
  if (edit_) EndEdit(true);
  // A new press cancels an edit still waiting from the previous click, so a double click does not
  // open the label editor.
  KillTimer(hwnd_, kLvEditTimer);
  if (!hadFocus) SetFocus(hwnd_);
  LVHITTESTINFO ht{};
  ht.pt = p;
  const int i = HitTest(&ht, false);
  const bool ctrl = (wp & MK_CONTROL) != 0, shift = (wp & MK_SHIFT) != 0;
  if (msg == WM_RBUTTONDOWN) {
    // A right press inside the selection leaves it whole, so a context menu can apply to all of
    // it. A press on empty space clears the selection but keeps focus and anchor.
    if (i >= 0 && !m_.sel.selected.Contains(i))
      Select(LvSelectOp::Only, i);
    else if (i < 0 && !ctrl && !shift)
      ApplySelection({LvIndexSet{}, m_.sel.focus, m_.sel.anchor});
    rightPressed_ = true;
    pressItem_ = i;
    pressPt_ = p;
    return 0;
  }
  const bool dbl = msg == WM_LBUTTONDBLCLK;
  deferOnly_ = armEdit_ = false;
  if (i >= 0 && (ht.flags & LVHT_ONITEMSTATEICON) && (ex_ & LVS_EX_CHECKBOXES)) {
    ToggleCheck(i);
  } else if (i >= 0) {
    // Taken before the selection changes below; afterwards the pressed item would usually look
    // like the only selected one.
    const bool wasOnly = m_.sel.focus == i && m_.sel.selected.Contains(i) && m_.sel.selected.Count() == 1;
    if (ctrl && shift)
      Select(LvSelectOp::AddRange, i);
    else if (shift)
      Select(LvSelectOp::Range, i);
    else if (ctrl)
      Select(LvSelectOp::Toggle, i);
    else if (m_.sel.selected.Contains(i) && !dbl) {
      // A press on a selection may start dragging all of it: narrow to the item at release.
      ApplySelection({m_.sel.selected, i, i});
      deferOnly_ = true;
    } else {
      Select(LvSelectOp::Only, i);
    }
    // Only a slow second click on the label of the item that was already focused and solely
    // selected, in a control that already had the focus, may open the editor.
    armEdit_ =
        !dbl && !ctrl && !shift && wasOnly && hadFocus && (Style() & LVS_EDITLABELS) && (ht.flags & LVHT_ONITEMLABEL);
    // An item cut off at the far edge is left in place, so it does not move away under the
    // pointer.
    EnsureVisible(i, true);
  } else if (!ctrl && !shift) {
    ApplySelection({LvIndexSet{}, m_.sel.focus, m_.sel.anchor});
  }
  // This path returns without setting pressed_, so the button-up that follows a double click sends
  // no further NM_CLICK.
  if (dbl) {
    NMITEMACTIVATE nm{};
    LVHITTESTINFO sub{};
    sub.pt = p;
    HitTest(&sub, true);
    nm.iItem = i;
    nm.iSubItem = sub.iSubItem;
    nm.ptAction = p;
    nm.uKeyFlags = KeyFlags();
    Notify(&nm.hdr, NM_DBLCLK);
    if (i >= 0) ItemActivate(i, p);
    return 0;
  }
  pressed_ = true;
  pressItem_ = i;
  pressPt_ = p;
  SetCapture(hwnd_);
  return 0;
}

void ListView::OnMouseMove(WPARAM, POINT p) {
  if ((pressed_ || rightPressed_) && pressItem_ >= 0) {
    // Leaving the drag rectangle (SM_CXDRAG x SM_CYDRAG around the press) starts a drag.
    const int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
    // The distance must exceed half the drag size: with SM_CXDRAG at 4, a move of 2 pixels is
    // still a click and 3 starts a drag.
    if (std::abs(p.x - pressPt_.x) > cx / 2 || std::abs(p.y - pressPt_.y) > cy / 2) {
      const bool right = rightPressed_;
      // The press is forgotten before the parent is told, since its handler may run a whole drag
      // loop. The later button-up then finds no press and sends no click.
      pressed_ = rightPressed_ = false;
      deferOnly_ = armEdit_ = false;
      if (GetCapture() == hwnd_) ReleaseCapture();
      NotifyListView(right ? LVN_BEGINRDRAG : LVN_BEGINDRAG, pressItem_, 0, 0, 0, 0, pressPt_);
    }
    return;
  }
  if (tips_) {
    LVHITTESTINFO ht{};
    ht.pt = p;
    HitTest(&ht, true);
    // TipText answers for tipItem_ and tipSub_, so a move to another cell records the new one and
    // pops the tip that still shows the old text.
    if (ht.iItem != tipItem_ || ht.iSubItem != tipSub_) {
      tipItem_ = ht.iItem;
      tipSub_ = ht.iSubItem;
      SendMessageW(tips_, TTM_POP, 0, 0);
    }
  }
}

LRESULT ListView::OnButtonUp(UINT msg, POINT p) {
  LVHITTESTINFO sub{};
  sub.pt = p;
  HitTest(&sub, true);
  NMITEMACTIVATE nm{};
  // The item is the one pressed, while the sub-item and the point come from where the button is
  // released.
  nm.iItem = pressItem_;
  nm.iSubItem = sub.iSubItem;
  nm.ptAction = p;
  nm.uKeyFlags = KeyFlags();
  if (msg == WM_RBUTTONUP) {
    if (!rightPressed_) return 1;
    rightPressed_ = false;
    return Notify(&nm.hdr, NM_RCLICK);  // zero: the context menu follows
  }
  // No press is pending after a double click or once a drag has begun.
  if (!pressed_) return 0;
  pressed_ = false;
  if (GetCapture() == hwnd_) ReleaseCapture();
  // Completes the selection that OnButtonDown put off because a drag might have followed. The
  // index is checked again, as items may have gone since the press.
  if (deferOnly_ && m_.Valid(pressItem_)) Select(LvSelectOp::Only, pressItem_);
  deferOnly_ = false;
  Notify(&nm.hdr, NM_CLICK);
  // Waiting for the double-click time gives a second press the chance to kill the timer.
  if (armEdit_) SetTimer(hwnd_, kLvEditTimer, GetDoubleClickTime(), nullptr);
  armEdit_ = false;
  return 0;
}

void ListView::OnKeyDown(WPARAM vk, LPARAM lp) {
  NMLVKEYDOWN kd{};
  kd.wVKey = static_cast<WORD>(vk);
  kd.flags = static_cast<UINT>(HIWORD(lp));
  Notify(&kd.hdr, LVN_KEYDOWN);
  const bool ctrl = LvKeyDown(VK_CONTROL), shift = LvKeyDown(VK_SHIFT);
  const int key = static_cast<int>(vk);
  switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT: {
      // Neighbour gives -1 at the ends and for left and right in report view, where those two keys
      // scroll sideways instead.
      const int to = Neighbour(m_.sel.focus, key);
      if (to < 0) {
        if (Report() && (key == VK_LEFT || key == VK_RIGHT))
          OnScroll(SB_HORZ, key == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT);
        return;
      }
      // Shift extends from the anchor, Ctrl moves the focus without selecting, both together add a
      // range, and a plain key selects just the target.
      const LvSelectOp op = shift  ? (ctrl ? LvSelectOp::AddRange : LvSelectOp::Range)
                            : ctrl ? LvSelectOp::FocusOnly
                                   : LvSelectOp::Only;
      Select(op, to);
      EnsureVisible(to, false);
      return;
    }
    // With check boxes, space toggles the box whatever the modifiers. Otherwise Ctrl toggles the
    // selection, and a plain or Shift press acts only when the focused item is not yet selected.
    case VK_SPACE:
      if (!m_.Valid(m_.sel.focus)) return;
      if (ex_ & LVS_EX_CHECKBOXES) {
        ToggleCheck(m_.sel.focus);
      } else if (ctrl) {
        Select(LvSelectOp::Toggle, m_.sel.focus);
      } else if (!m_.sel.selected.Contains(m_.sel.focus)) {
        Select(shift ? LvSelectOp::Range : LvSelectOp::Only, m_.sel.focus);
      }
      return;
    case VK_RETURN:
      NotifyCode(NM_RETURN);
      if (m_.Valid(m_.sel.focus)) ItemActivate(m_.sel.focus, {});
      return;
    case kLvVkF2:
      if ((Style() & LVS_EDITLABELS) && m_.Valid(m_.sel.focus)) EditLabel(m_.sel.focus);
      return;
    case 'A':
      if (ctrl && !Single() && m_.Count() > 0) {
        // Working on a copy keeps focus and anchor; only the set is replaced, by the single range
        // from 0 to the last index.
        LvSelectionState t = m_.sel;
        t.selected.Clear();
        t.selected.Add(0, m_.Count() - 1);
        ApplySelection(t);
      }
      return;
    default:
      return;
  }
}

void ListView::OnChar(WCHAR c) {
  if (c < 0x20 || LvKeyDown(VK_CONTROL) || m_.Count() == 0) return;
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: a last key at 0xFFFFFF9C and
  // one now at 100 are 200 ms apart.
  if (search_.empty() || now - searchTick_ > kLvTypeAheadMs) search_.clear();
  searchTick_ = now;
  search_ += c;
  // The same letter again steps through the items starting with it.
  const bool repeat =
      search_.size() > 1 && std::all_of(search_.begin(), search_.end(), [&](char16_t x) { return x == search_[0]; });
  // Typing "bbb" looks for "b", whereas "bo" is looked up whole.
  const std::u16string want = repeat ? search_.substr(0, 1) : search_;
  LVFINDINFOW f{};
  f.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
  f.psz = want.c_str();
  // LVM_FINDITEM excludes its start index. A first or repeated letter therefore moves on from the
  // focused item, while a longer text starts one before it, so the focused item may go on
  // matching.
  const int start = search_.size() == 1 || repeat ? m_.sel.focus : m_.sel.focus - 1;
  const int found = Find(start, f);
  if (found < 0) return;
  Select(LvSelectOp::Only, found);
  EnsureVisible(found, false);
}

// --- label editing

HWND ListView::EditLabel(int i) {
  // Starting on another item commits the open edit; a negative index cancels it.
  if (edit_) EndEdit(i >= 0);
  if (!m_.Valid(i)) return nullptr;
  WCHAR buf[260] = {};
  NMLVDISPINFOW di{};
  di.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  di.item.iItem = i;
  di.item.pszText = buf;
  di.item.cchTextMax = 260;
  di.item.stateMask = ~0u;
  GetItem(&di.item);
  // A nonzero answer vetoes the edit. The index is tested again because the handler may have
  // deleted items.
  if (Notify(&di.hdr, LVN_BEGINLABELEDITW) || !m_.Valid(i)) return nullptr;
  // Scrolling must come first, because Parts gives client coordinates for the current scroll
  // position.
  EnsureVisible(i, false);
  RECT r = Parts(i).label;
  const int font = FontPx();
  // The box is never smaller than the text needs: a label at x 20 with 80 pixels of text reaches
  // at least x 116.
  r.right = std::max<int>(r.right, r.left + LabelWidth(buf) + 16);
  r.bottom = std::max<int>(r.bottom, r.top + font + 4);
  edit_ = CreateWindowExW(0, WC_EDITW, buf, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, hwnd_, nullptr, nullptr, nullptr);
  if (!edit_) return nullptr;
  editItem_ = i;
  SendMessageW(edit_, kMsgSetFont, reinterpret_cast<WPARAM>(Font()), FALSE);
  // Hooked before it gets the focus, so that losing the focus later reaches EditMessage and ends
  // the edit.
  HookWindow(edit_, kLvEditHook, hwnd_);
  SendMessageW(edit_, EM_SETSEL, 0, -1);
  SetFocus(edit_);
  return edit_;
}

void ListView::EndEdit(bool commit) {
  // The parent may take the focus away while handling the notification below; the resulting
  // WM_KILLFOCUS calls EndEdit again, and ending_ stops it there.
  if (!edit_ || ending_) return;
  ending_ = true;
  const HWND edit = edit_;
  const int i = editItem_;
  std::u16string text = WindowText(edit);
  NMLVDISPINFOW di{};
  di.item.mask = LVIF_TEXT;
  di.item.iItem = i;
  // A null text tells the parent that the edit was cancelled.
  di.item.pszText = commit ? text.data() : nullptr;
  di.item.cchTextMax = static_cast<int>(text.size()) + 1;
  if (!m_.ownerData && m_.Valid(i)) di.item.lParam = m_.items[static_cast<std::size_t>(i)].param;
  const LRESULT keep = Notify(&di.hdr, LVN_ENDLABELEDITW);
  // Cleared before the window is destroyed, so EditMessage passes the messages of its destruction
  // straight to the hooked procedure.
  edit_ = nullptr;
  editItem_ = -1;
  // The focus comes back to the list only if the editor still had it; a user who clicked into
  // another window keeps it there.
  const bool focused = GetFocus() == edit;
  DestroyWindow(edit);
  if (focused) SetFocus(hwnd_);
  // A callback text stays with the parent, which took the new text from the notification.
  if (commit && keep && !m_.ownerData && m_.Valid(i) && !m_.items[static_cast<std::size_t>(i)].textCallback) {
    // Stored only if the parent accepted the text with a nonzero answer and the item outlived the
    // notification.
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = text.data();
    SetItem(it);
  }
  ending_ = false;
  Redraw();
}

LRESULT ListView::EditMessage(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  if (edit == edit_) {
    switch (msg) {
      case WM_GETDLGCODE:
        // Claiming all keys keeps a surrounding dialog from taking Enter and Escape for its own
        // buttons.
        return DLGC_WANTALLKEYS | CallHookedProc(kLvEditHook, edit, msg, wp, lp);
      case WM_KEYDOWN:
        if (wp == static_cast<WPARAM>(VK_RETURN) || wp == static_cast<WPARAM>(VK_ESCAPE)) {
          EndEdit(wp == static_cast<WPARAM>(VK_RETURN));
          return 0;
        }
        break;
      case WM_CHAR:
        if (wp == u'\r' || wp == 0x1B) return 0;
        break;
      case WM_KILLFOCUS: {
        // The edit control handles the loss first, because EndEdit destroys its window. Losing the
        // focus commits the text.
        const LRESULT r = CallHookedProc(kLvEditHook, edit, msg, wp, lp);
        EndEdit(true);
        return r;
      }
      default:
        break;
    }
  }
  return CallHookedProc(kLvEditHook, edit, msg, wp, lp);
}

// --- info tips

void ListView::UseInfoTips(bool on) {
  if (on && !tips_) {
    tips_ = CreateWindowExW(0, TOOLTIPS_CLASSW, u"", WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, hwnd_,
                            nullptr, nullptr, nullptr);
    if (!tips_) return;
    // The whole list window is one tool. TTF_SUBCLASS lets the tooltip watch its mouse messages,
    // and the callback text makes it ask each time, so the answer can depend on the cell under the
    // pointer.
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = hwnd_;
    ti.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  } else if (!on && tips_) {
    DestroyWindow(tips_);
    tips_ = nullptr;
  }
}

// The tooltip receives a pointer into tipText_, which is a member so that the text outlives this
// call.
LRESULT ListView::TipText(NMHDR* n) {
  auto* d = reinterpret_cast<NMTTDISPINFOW*>(n);
  d->lpszText = nullptr;
  d->szText[0] = 0;
  if (!m_.Valid(tipItem_)) return 0;
  const LvShown s = Shown(tipItem_, tipSub_);
  const RECT cell = Report() ? SubItemRect(tipItem_, tipSub_, LVIR_LABEL) : Parts(tipItem_).label;
  // The label counts as cut when text plus both insets exceeds the cell: 90 pixels of text need
  // 102, too much for a cell of 100.
  const bool cut = LabelWidth(s.text) + 2 * kLvCellPadding > cell.right - cell.left;
  tipText_.assign(1024, u'\0');
  NMLVGETINFOTIPW tip{};
  tip.dwFlags = cut ? 0 : LVGIT_UNFOLDED;
  tip.pszText = tipText_.data();
  tip.cchTextMax = static_cast<int>(tipText_.size());
  tip.iItem = tipItem_;
  tip.iSubItem = tipSub_;
  tip.lParam = s.param;
  // A cut label is offered as the default tip, which the parent may replace. A label shown in full
  // leaves the buffer empty, so a tip appears only if the parent supplies one.
  if (cut) CopyText(s.text, tip.pszText, tip.cchTextMax);
  if (ex_ & LVS_EX_INFOTIP) Notify(&tip.hdr, LVN_GETINFOTIPW);
  // Trims the 1024-character buffer to its terminator; if nothing remains, lpszText stays null.
  tipText_.resize(std::char_traits<char16_t>::length(tipText_.c_str()));
  if (!tipText_.empty()) d->lpszText = tipText_.data();
  return 0;
}

}  // namespace win32::comctl
