// The ComboBox control. Its list is a "ComboLBox" list box: a child below the field for
// CBS_SIMPLE, otherwise a child of the desktop window shown below the combo box, and topmost,
// only while dropped. CBS_SIMPLE and
// CBS_DROPDOWN have an Edit child (id 1001) as their field; CBS_DROPDOWNLIST paints the
// selected item itself. While dropped the combo box holds the capture: a click on an item
// selects it and closes the list, a click elsewhere closes it without a choice.
#include "win32/combobox.h"

#include <algorithm>
#include <string>

#include "control_util.h"
#include "list_controls_internal.h"
#include "user_internal.h"
#include "win32/edit.h"
#include "win32/errors.h"
#include "win32/gdi_draw.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/syscolor.h"
#include "win32/rect.h"
#include "win32/sysmetrics.h"
#include "win32/text_buffer.h"
#include "win32/windowpos.h"

namespace win32::user {

namespace {

// Routes every message of a combo box window through one per-window state object and turns list
// and edit activity into CBN_ notifications for the parent. ComboCreate builds the list and, where
// the kind needs one, a subclassed edit; afterwards ComboMessage answers painting, input and the
// CB_ messages, many by forwarding them to the list. Keys, mouse and focus meet in ComboDrop and
// ComboClose, which share the dropped flag and the selection remembered at the drop. A
// notification may let the parent destroy the window, so the helpers check that it still exists
// before they touch the state again.
constexpr int kComboFrame = 2;  // the sunken edge around the field
constexpr int kComboVkF4 = 0x73;

// The state of one combo box, shared by the window procedure, the edit's subclass and the helpers.
// The list holds the items and the current selection; nothing here mirrors them except
// dropSelection.
struct ComboState {
  HWND hwnd = nullptr;
  HWND edit = nullptr;
  HWND list = nullptr;
  WNDPROC editProc = nullptr;  // the edit's own procedure under our subclass
  HWND editFocusTo = nullptr;  // where the focus goes when the edit loses it
  HFONT font = nullptr;
  ControlMeasureDc measure;
  int fieldHeight = 0;  // the selection field, borders included
  // The most the dropped list may take; ComboPlaceList shrinks the list below this when the items
  // need less.
  int dropHeight = 0;
  // A minimum set by CB_SETDROPPEDWIDTH. Zero sets none, and the list is then as wide as the combo
  // box.
  int droppedWidth = 0;
  bool dropped = false;
  bool focused = false;
  bool extendedUi = false;
  bool dropClick = false;  // the click that dropped the list is still down
  bool settingText = false;  // the combo box itself is changing the edit's text
  // The selection when the list dropped, or the last one already reported while it is open.
  // ComboClose compares against it to decide whether CBN_SELCHANGE is due.
  int dropSelection = -1;

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
  // The low two bits hold the kind as a number, not as separate flags: CBS_SIMPLE is 1,
  // CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3. Testing single bits would confuse them.
  DWORD Kind() const { return Style() & 0x3; }
  bool Simple() const { return Kind() == CBS_SIMPLE; }
  bool ListOnly() const { return Kind() == CBS_DROPDOWNLIST; }
  int Width() const {
    RECT c{};
    GetClientRect(hwnd, &c);
    return c.right - c.left;
  }
  // The drop button in client coordinates, empty for CBS_SIMPLE. With a width of 120, a scroll bar
  // width of 17 and a field height of 22 it is left 101, top 2, right 118, bottom 20.
  RECT ButtonRect() const {
    if (Simple()) return {};
    const int w = GetSystemMetrics(SM_CXVSCROLL);
    return {Width() - kComboFrame - w, kComboFrame, Width() - kComboFrame, fieldHeight - kComboFrame};
  }
  // What the frame and the button leave of the field. In the same example it runs from 2 to 101
  // across, or to 118 for CBS_SIMPLE, which has no button. The edit is placed here, and
  // CBS_DROPDOWNLIST draws its item here.
  RECT ItemRect() const {
    const RECT b = ButtonRect();
    return {kComboFrame, kComboFrame, Simple() ? Width() - kComboFrame : b.left, fieldHeight - kComboFrame};
  }
  LRESULT List(UINT m, WPARAM w = 0, LPARAM l = 0) const { return SendMessageW(list, m, w, l); }
  int CurSel() const { return static_cast<int>(List(LB_GETCURSEL)); }
};

ComboState* ComboOf(HWND h) { return ControlState<ComboState>(h); }

// Returns false when the parent's handler destroyed the combo box. The handle is copied first
// because c may be gone after the send; a caller that gets false must return without using c.
bool ComboNotify(ComboState& c, WORD code) {
  const HWND h = c.hwnd;
  SendCommandToParent(h, code);
  return IsWindow(h) != FALSE;
}

// Gives an empty string for an index the list rejects. The buffer has spare units beyond the
// reported length for the terminator, and the final length is taken from the terminator actually
// written.
std::u16string ComboItemText(const ComboState& c, int i) {
  const LRESULT n = c.List(LB_GETTEXTLEN, static_cast<WPARAM>(i));
  if (n == LB_ERR) return {};
  std::u16string s(static_cast<std::size_t>(n) + 8, u'\0');
  c.List(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::char_traits<char16_t>::length(s.c_str()));
  return s;
}

// The field shows the selected item.
void ComboShowSelection(ComboState& c) {
  if (c.edit) {
    // With no selection the edit is emptied.
    const std::u16string s = c.CurSel() >= 0 ? ComboItemText(c, c.CurSel()) : std::u16string();
    // Text the combo box puts into its edit is not reported as an edit change.
    c.settingText = true;
    // The edit's EN_UPDATE and EN_CHANGE come back through ComboCommand during this send, so the
    // flag need only be set around it.
    SendMessageW(c.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
    if (!IsWindow(c.hwnd)) return;
    c.settingText = false;
    // A focused edit gets its new text fully selected, so that typing replaces it.
    if (c.focused) SendMessageW(c.edit, EM_SETSEL, 0, -1);
  }
  InvalidateRect(c.hwnd, nullptr, TRUE);
}

// Sizes the list to its items within dropHeight and puts it directly under the combo box, in
// screen coordinates. With 16-pixel items and a dropHeight of 100, three items give 3 * 16 + 2 =
// 50, ten give 162 cut to 100, and an empty list still gets one row, 18. The 2 is for the top and
// bottom border.
void ComboPlaceList(ComboState& c) {
  RECT wr{};
  GetWindowRect(c.hwnd, &wr);
  const int width = std::max<int>(c.droppedWidth, wr.right - wr.left);
  const int items = static_cast<int>(c.List(LB_GETCOUNT));
  const int itemH = static_cast<int>(c.List(LB_GETITEMHEIGHT, 0));
  const int height = std::max(itemH + 2, std::min(c.dropHeight, std::max(1, items) * itemH + 2));
  // SWP_NOACTIVATE keeps the activation, and with it the keyboard focus, where it is.
  SetWindowPos(c.list, HWND_TOPMOST, wr.left, wr.bottom, width, height, SWP_NOACTIVATE);
}

void ComboDrop(ComboState& c) {
  if (c.Simple() || c.dropped) return;
  // Sent before the selection and the item count are read, so a parent that fills the list in its
  // handler gets a list sized for the new items.
  if (!ComboNotify(c, CBN_DROPDOWN)) return;
  // Taken before the typed text moves the selection. If item 2 was selected and the text leads to
  // item 5, accepting item 5 still counts as a change.
  c.dropSelection = c.CurSel();
  if (c.edit) {  // the list starts on the item the typed text begins
    const std::u16string text = [&] {
      std::u16string s(static_cast<std::size_t>(GetWindowTextLengthW(c.edit)) + 1, u'\0');
      s.resize(static_cast<std::size_t>(GetWindowTextW(c.edit, s.data(), static_cast<int>(s.size()))));
      return s;
    }();
    if (!text.empty()) {
      // A start index of -1 searches the whole list from the top. When nothing matches, the
      // selection stays as it was.
      const LRESULT i = c.List(LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
      if (i != LB_ERR) c.List(LB_SETCURSEL, static_cast<WPARAM>(i));
    }
  }
  c.dropped = true;
  ComboPlaceList(c);
  ShowWindow(c.list, SW_SHOWNA);
  // With the capture, clicks outside the combo box also arrive here, which is how ComboMouseDown
  // and ComboMouseUp see clicks on the list and elsewhere.
  SetCapture(c.hwnd);
  InvalidateRect(c.hwnd, nullptr, TRUE);
}

// Closes the dropped list: ok reports the choice (CBN_SELENDOK, CBN_CLOSEUP and, when the
// selection differs from the one at the drop, CBN_SELCHANGE); otherwise CBN_SELENDCANCEL and
// CBN_CLOSEUP. notify false closes it quietly but for CBN_CLOSEUP (CB_SHOWDROPDOWN).
void ComboClose(ComboState& c, bool ok, bool notify = true) {
  if (!c.dropped) return;
  const HWND h = c.hwnd;
  // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED, whose handler
  // would otherwise cancel the list a second time.
  c.dropped = false;
  c.dropClick = false;
  SetWindowPos(c.list, HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (GetCapture() == h) ReleaseCapture();
  InvalidateRect(h, nullptr, TRUE);
  // Worked out before any notification, since a handler may move the selection or destroy the
  // window.
  const bool changed = c.CurSel() != c.dropSelection;
  if (notify && !ComboNotify(c, ok ? CBN_SELENDOK : CBN_SELENDCANCEL)) return;
  if (!ComboNotify(c, CBN_CLOSEUP)) return;
  if (notify && ok && changed) {
    // The field is updated first, so a parent that reads the text in its CBN_SELCHANGE handler
    // finds the new choice.
    ComboShowSelection(c);
    ComboNotify(c, CBN_SELCHANGE);
  }
}

// A selection change made in the list by keys or typing.
void ComboListChanged(ComboState& c) {
  ComboShowSelection(c);
  if (c.Simple() && !ComboNotify(c, CBN_SELENDOK)) return;
  if (c.dropped) c.dropSelection = c.CurSel();  // reported now, not again at the close
  ComboNotify(c, CBN_SELCHANGE);
}

// Handles the keys that drop, close or move through the list, for the combo box and its edit
// alike. True means the key is used up; false lets the caller pass it on to the default handling
// or the edit.
bool ComboKey(ComboState& c, int vk, bool alt) {
  switch (vk) {
    case kComboVkF4:
      // In the extended interface F4 does not open the list; a plain Down does so instead, further
      // below.
      if (c.Simple() || c.extendedUi) return false;
      if (c.dropped) ComboClose(c, true);
      else ComboDrop(c);
      return true;
    case VK_UP: case VK_DOWN:
      if (alt && !c.Simple()) {
        if (c.dropped) ComboClose(c, true);
        else ComboDrop(c);
        return true;
      }
      if (vk == VK_DOWN && c.extendedUi && !c.dropped && !c.Simple()) {
        ComboDrop(c);
        return true;
      }
      [[fallthrough]];
    case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END: {
      // With an edit and a closed list, Home and End move the caret in the text; once the list is
      // dropped they move through the items.
      if ((vk == VK_HOME || vk == VK_END) && c.edit && !c.dropped) return false;  // the edit's keys
      if (c.List(LB_GETCOUNT) == 0) return true;
      // With nothing selected yet, whichever of these keys was pressed selects the first item.
      // LB_SETCURSEL sends no LBN_SELCHANGE, so the change is reported by hand.
      if (c.CurSel() < 0) {
        c.List(LB_SETCURSEL, 0);
        ComboListChanged(c);
        return true;
      }
      SendMessageW(c.list, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);  // reports back as a change
      return true;
    }
    case VK_RETURN:
      // With the list closed, Enter and Escape are left to the caller, so they keep their usual
      // meaning in the edit or a dialog.
      if (!c.dropped) return false;
      ComboClose(c, true);
      return true;
    case VK_ESCAPE:
      if (!c.dropped) return false;
      ComboClose(c, false);
      return true;
    default:
      return false;
  }
}

// Runs for the combo box's own WM_SETFOCUS when it has no edit, and for the edit's EN_SETFOCUS
// otherwise. The focused flag keeps CBN_SETFOCUS to one per stay.
void ComboFocusIn(ComboState& c) {
  if (c.focused) return;
  c.focused = true;
  if (c.edit) SendMessageW(c.edit, EM_SETSEL, 0, -1);
  InvalidateRect(c.hwnd, nullptr, TRUE);
  ComboNotify(c, CBN_SETFOCUS);
}

void ComboFocusOut(ComboState& c, HWND to) {
  // Focus passing between the combo box, its edit and its list stays inside the control and is not
  // reported as a loss.
  if (to && (to == c.hwnd || to == c.edit || to == c.list)) return;
  if (!c.focused) return;
  if (c.dropped) {
    // An open list is cancelled first, so the parent gets CBN_SELENDCANCEL and CBN_CLOSEUP before
    // CBN_KILLFOCUS.
    ComboClose(c, false);
    if (!IsWindow(c.hwnd)) return;
  }
  c.focused = false;
  InvalidateRect(c.hwnd, nullptr, TRUE);
  ComboNotify(c, CBN_KILLFOCUS);
}

// The combo box's subclass of its edit: the keys that belong to the combo box, and where the
// focus goes when the edit loses it.
LRESULT CALLBACK ComboEditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const HWND combo = GetParent(h);
  ComboState* c = combo ? ComboOf(combo) : nullptr;
  // Without a state that names this window as its edit there is no saved procedure to call, so the
  // default one answers.
  if (!c || c->edit != h) return DefWindowProcW(h, m, w, l);
  const WNDPROC base = c->editProc;
  switch (m) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
      if (ComboKey(*c, static_cast<int>(w), m == WM_SYSKEYDOWN)) return 0;
      break;
    case WM_CHAR:
      if (c->dropped && (w == u'\r' || w == 0x1B)) return 0;
      break;
    case WM_GETDLGCODE: {
      const LRESULT code = CallWindowProcW(base, h, m, w, l);
      // In a dialog, Enter and Escape would go to the default and cancel buttons. Claiming all
      // keys while dropped lets them reach ComboKey and close the list.
      return c->dropped ? code | DLGC_WANTALLKEYS : code;
    }
    case WM_KILLFOCUS:
      // EN_KILLFOCUS does not say which window gains the focus, so it is kept here before the
      // edit's procedure sends that notification; ComboCommand hands it to ComboFocusOut.
      c->editFocusTo = reinterpret_cast<HWND>(w);
      break;
    default: break;
  }
  return CallWindowProcW(base, h, m, w, l);
}

// p is in client coordinates and may lie outside the window while the list is dropped, because of
// the capture.
void ComboMouseDown(ComboState& c, POINT p) {
  const HWND h = c.hwnd;
  if (c.dropped) {
    POINT screen = p;
    ClientToScreen(h, &screen);
    RECT lr{};
    GetWindowRect(c.list, &lr);
    if (PtInRect(&lr, screen)) return;  // chosen when the button comes up
    ComboClose(c, false);  // a click on the field or outside cancels
    return;
  }
  // The focus belongs to the edit where there is one. Moving it sends notifications, hence the
  // check that the window survived.
  if (GetFocus() != (c.edit ? c.edit : h)) {
    SetFocus(c.edit ? c.edit : h);
    if (!IsWindow(h)) return;
  }
  const RECT button = c.ButtonRect();
  // CBS_DROPDOWNLIST drops on a click anywhere in the field, CBS_DROPDOWN just on its button, and
  // CBS_SIMPLE has nothing to drop.
  if (c.Simple() || (!c.ListOnly() && !PtInRect(&button, p))) return;
  ComboDrop(c);
  c.dropClick = true;
}

// The release that ends the click on the button must not close the list it has just opened, so the
// first release away from an item is ignored. Pressing the button, dragging onto an item and
// releasing there chooses it; a later release away from an item cancels.
void ComboMouseUp(ComboState& c, POINT p) {
  if (!c.dropped) return;
  const bool first = c.dropClick;
  c.dropClick = false;
  POINT inList = p;
  // The point arrives relative to the combo box because of the capture, while the list expects its
  // own coordinates.
  MapWindowPoints(c.hwnd, c.list, &inList, 1);
  const LRESULT i = c.List(kListTrackAt, 0, MAKELPARAM(inList.x, inList.y));
  if (i != LB_ERR) ComboClose(c, true);
  else if (!first) ComboClose(c, false);
}

// Paints the whole field: background, edge, button and, for CBS_DROPDOWNLIST, the selected item.
// An edit child paints its own text.
void ComboPaint(ComboState& c) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(c.hwnd, &ps);
  if (!dc) return;
  const bool enabled = !(c.Style() & WS_DISABLED);
  RECT field{0, 0, c.Width(), c.fieldHeight};
  HBRUSH bg = ControlColorBrush(c.hwnd, dc, c.ListOnly() ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
  FillRect(dc, &field, bg);
  DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT);
  if (!c.Simple()) {
    RECT b = c.ButtonRect();
    DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (c.dropped ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
  }
  if (c.ListOnly()) {
    RECT item = c.ItemRect();
    const int sel = c.CurSel();
    // While the list is open the highlight is shown there, so the field drops its own.
    const bool highlight = c.focused && !c.dropped;
    if (c.Style() & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_COMBOBOX;
      dis.CtlID = static_cast<UINT>(GetWindowLongPtrW(c.hwnd, GWLP_ID));
      // With no selection this is -1 as an unsigned value, and itemData is 0. An owner that draws
      // must test for it before looking up an item.
      dis.itemID = static_cast<UINT>(sel);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = ODS_COMBOBOXEDIT | (highlight ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
      dis.hwndItem = c.hwnd;
      dis.hDC = dc;
      dis.rcItem = item;
      dis.itemData = sel >= 0 ? static_cast<ULONG_PTR>(c.List(LB_GETITEMDATA, static_cast<WPARAM>(sel))) : 0;
      SendMessageW(GetParent(c.hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      if (!IsWindow(c.hwnd)) return;
    } else {
      // The default font stands in until a WM_SETFONT gives one. The previous font is selected
      // back before the paint ends.
      HGDIOBJ old = SelectObject(dc, c.font ? c.font : ControlDefaultFont());
      if (highlight) {
        FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else if (!enabled) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      }
      SetBkMode(dc, TRANSPARENT);
      const std::u16string text = sel >= 0 ? ComboItemText(c, sel) : std::u16string();
      TextOutW(dc, item.left + 1, item.top + 1, text.c_str(), static_cast<int>(text.size()));
      if (highlight) DrawFocusRect(dc, &item);
      SelectObject(dc, old);
    }
  }
  EndPaint(c.hwnd, &ps);
}

// Fits the parts to the font and the current size. The field height comes first because the edit's
// rectangle and the list's position derive from it. A simple combo box gives its list the rest of
// the client area; the other kinds are set to the height of the field alone.
void ComboLayout(ComboState& c) {
  const int itemH = std::max<int>(1, c.measure.Metrics().tmHeight);
  // A text height of 16 gives 16 + 4 for the frame + 2 for spacing = 22. Owner-drawn fields keep
  // the height the parent chose.
  if (!(c.Style() & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))) c.fieldHeight = itemH + 2 * kComboFrame + 2;
  RECT wr{};
  GetWindowRect(c.hwnd, &wr);
  const int width = wr.right - wr.left;
  if (c.edit) {
    const RECT item = c.ItemRect();
    MoveWindow(c.edit, item.left, item.top, item.right - item.left, item.bottom - item.top, TRUE);
  }
  if (c.Simple()) {
    RECT cr{};
    GetClientRect(c.hwnd, &cr);
    MoveWindow(c.list, 0, c.fieldHeight, width, std::max<LONG>(0, cr.bottom - c.fieldHeight), TRUE);
  } else {
    SetWindowPos(c.hwnd, nullptr, 0, 0, width, c.fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Handles WM_CREATE. A return of -1 makes the creation of the window fail, which is the answer
// when the list or the edit cannot be made.
LRESULT ComboCreate(ComboState& c, const CREATESTRUCTW* cs) {
  const HWND h = c.hwnd;
  const DWORD style = static_cast<DWORD>(cs->style);
  const DWORD kind = style & 0x3;
  // The scroll-bar styles are the list's: the field itself shows no scroll bar.
  if (style & (WS_VSCROLL | WS_HSCROLL)) {
    // The local style keeps the scroll bits, so the list can still take WS_VSCROLL from it below.
    // SWP_FRAMECHANGED makes the system work out the frame again without the bars.
    SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>(style & ~(WS_VSCROLL | WS_HSCROLL)));
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  c.fieldHeight = std::max<int>(1, c.measure.Metrics().tmHeight) + 2 * kComboFrame + 2;
  if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {  // the field's height from the parent
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_COMBOBOX;
    mis.CtlID = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(cs->hMenu));
    mis.itemID = static_cast<UINT>(-1);
    // The height offered is the inner one, without the frame, and stands if the parent does not
    // change it. A parent answering 30 gets a field of 34.
    mis.itemHeight = static_cast<UINT>(c.fieldHeight - 2 * kComboFrame);
    SendMessageW(cs->hwndParent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    c.fieldHeight = static_cast<int>(mis.itemHeight) + 2 * kComboFrame;
  }
  // The creation height covers field and list together: 200 with a field of 22 leaves 178 for the
  // list. A height too small for both still leaves the list as much as the field.
  c.dropHeight = std::max(cs->cy - c.fieldHeight, c.fieldHeight);
  DWORD listStyle = LBS_COMBOBOX | LBS_NOTIFY | WS_BORDER | (style & WS_VSCROLL);
  if (style & CBS_DISABLENOSCROLL) listStyle |= LBS_DISABLENOSCROLL;
  if (style & CBS_SORT) listStyle |= LBS_SORT;
  if (style & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
  if (style & CBS_OWNERDRAWVARIABLE) listStyle |= LBS_OWNERDRAWVARIABLE;
  if (style & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
  if (kind == CBS_SIMPLE) {
    c.list = CreateWindowExW(0, u"ComboLBox", u"", WS_CHILD | WS_VISIBLE | listStyle, 0, c.fieldHeight, cs->cx,
                             std::max(0, cs->cy - c.fieldHeight), h,
                             reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kComboListId)), nullptr, h);
  } else {
    // The desktop is this list's parent, so the parent does not lead back to the combo box; its
    // handle goes along as the creation parameter.
    c.list = CreateWindowExW(WS_EX_TOOLWINDOW, u"ComboLBox", u"", WS_CHILD | WS_CLIPSIBLINGS | listStyle, 0, 0,
                             cs->cx, c.dropHeight, GetDesktopWindow(), nullptr, nullptr, h);
  }
  if (!c.list) return -1;
  if (kind != CBS_DROPDOWNLIST) {
    DWORD editStyle = WS_CHILD | WS_VISIBLE;
    if (style & CBS_AUTOHSCROLL) editStyle |= ES_AUTOHSCROLL;
    if (style & CBS_UPPERCASE) editStyle |= ES_UPPERCASE;
    if (style & CBS_LOWERCASE) editStyle |= ES_LOWERCASE;
    // The size is provisional; ComboLayout gives the edit its real place once the subclass is
    // installed.
    c.edit = CreateWindowExW(0, u"Edit", u"", editStyle, 0, 0, 10, 10, h,
                             reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kComboEditId)), nullptr, nullptr);
    if (!c.edit) return -1;
    c.editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(c.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComboEditProc)));
  }
  ComboLayout(c);
  return 0;
}

// Translates the edit's notifications into the combo box's own and ignores commands from other
// senders. While settingText is on, just the two text notifications are held back; focus changes
// still pass.
LRESULT ComboCommand(ComboState& c, WPARAM w, LPARAM l) {
  if (!c.edit || reinterpret_cast<HWND>(l) != c.edit) return 0;
  if (c.settingText && (HIWORD(w) == EN_UPDATE || HIWORD(w) == EN_CHANGE)) return 0;
  switch (HIWORD(w)) {
    case EN_UPDATE: ComboNotify(c, CBN_EDITUPDATE); break;
    case EN_CHANGE: ComboNotify(c, CBN_EDITCHANGE); break;
    case EN_SETFOCUS: ComboFocusIn(c); break;
    case EN_KILLFOCUS: ComboFocusOut(c, c.editFocusTo); break;
    default: break;
  }
  return 0;
}

LRESULT ComboFromList(ComboState& c, WPARAM code) {
  switch (code) {
    case LBN_SELCHANGE: ComboListChanged(c); break;
    case LBN_DBLCLK:
      // In a dropped list the click already closes it with a choice, so a double click is reported
      // for CBS_SIMPLE alone.
      if (c.Simple()) ComboNotify(c, CBN_DBLCLK);
      break;
    default: break;
  }
  return 0;
}

// With an edit the text is whatever was typed there, even if it matches no item. Without one it is
// the selected item's text, or empty when nothing is selected.
LRESULT ComboGetText(ComboState& c, WPARAM w, LPARAM l, bool lengthOnly) {
  if (c.edit) return SendMessageW(c.edit, lengthOnly ? WM_GETTEXTLENGTH : WM_GETTEXT, w, l);
  const std::u16string s = c.CurSel() >= 0 ? ComboItemText(c, c.CurSel()) : std::u16string();
  if (lengthOnly) return static_cast<LRESULT>(s.size());
  auto* buf = reinterpret_cast<char16_t*>(l);
  if (!buf || w == 0) return 0;
  const std::size_t n = win32::CopyToBuffer(buf, w, s);
  return static_cast<LRESULT>(n);
}

LRESULT ComboInfo(ComboState& c, COMBOBOXINFO* info) {
  // The caller must fill in cbSize beforehand; a null pointer or another size fails and leaves the
  // structure untouched.
  if (!info || info->cbSize != sizeof(COMBOBOXINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcItem = c.ItemRect();
  info->rcButton = c.ButtonRect();
  info->stateButton = c.Simple() ? STATE_SYSTEM_INVISIBLE : (c.dropped ? STATE_SYSTEM_PRESSED : 0);
  info->hwndCombo = c.hwnd;
  info->hwndItem = c.edit ? c.edit : c.hwnd;
  info->hwndList = c.list;
  return TRUE;
}

LRESULT ComboMessage(ComboState& c, UINT m, WPARAM w, LPARAM l) {
  const HWND h = c.hwnd;
  switch (m) {
    case WM_PAINT: ComboPaint(c); return 0;
    // Claims the background as erased, since ComboPaint fills the field itself; erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      c.font = reinterpret_cast<HFONT>(w);
      // The new font must be in the measuring context before ComboLayout reads the text height
      // from it.
      c.measure.SetFont(c.font);
      if (c.edit) SendMessageW(c.edit, WM_SETFONT, w, l);
      SendMessageW(c.list, WM_SETFONT, w, l);
      ComboLayout(c);
      if (LOWORD(static_cast<DWORD>(l))) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(c.font);
    case WM_SETFOCUS:
      // The edit takes the focus over and its EN_SETFOCUS leads to ComboFocusIn. For the same
      // reason the WM_KILLFOCUS below is acted on just where there is no edit.
      if (c.edit) SetFocus(c.edit);
      else ComboFocusIn(c);
      return 0;
    case WM_KILLFOCUS:
      if (!c.edit) ComboFocusOut(c, reinterpret_cast<HWND>(w));
      return 0;
    case WM_ENABLE:
      if (c.edit) EnableWindow(c.edit, w != 0);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (c.dropped ? DLGC_WANTALLKEYS : 0);
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
      if (ComboKey(c, static_cast<int>(w), m == WM_SYSKEYDOWN)) return 0;
      break;
    case WM_CHAR:
      if (c.ListOnly() && w > 0x20) SendMessageW(c.list, WM_CHAR, w, l);  // selects by prefix
      else if (c.edit) SendMessageW(c.edit, WM_CHAR, w, l);
      return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: ComboMouseDown(c, {GET_X_LPARAM(l), GET_Y_LPARAM(l)}); return 0;
    case WM_LBUTTONUP: ComboMouseUp(c, {GET_X_LPARAM(l), GET_Y_LPARAM(l)}); return 0;
    case WM_CAPTURECHANGED:
      // Another window taking the capture ends the drop as a cancel, since clicks outside would no
      // longer be seen.
      if (c.dropped && reinterpret_cast<HWND>(l) != h) ComboClose(c, false);
      return 0;
    case WM_COMMAND: return ComboCommand(c, w, l);
    case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX:  // the parent colours the edit child too
      if (HWND parent = GetParent(h)) return SendMessageW(parent, m, w, l);
      return 0;
    case kComboListNotify: return ComboFromList(c, w);
    case WM_WINDOWPOSCHANGING: {
      // The window keeps the field's height; a height given beyond it is the dropped list's.
      auto* wp = reinterpret_cast<WINDOWPOS*>(l);
      if (c.Simple() || (wp->flags & SWP_NOSIZE)) return 0;
      RECT wr{}, cr{};
      GetWindowRect(h, &wr);
      GetClientRect(h, &cr);
      // The field height plus whatever frame the window has around its client area. With a field
      // of 22 and no frame, a requested height of 150 becomes 22 and the list gets 128. A request
      // equal to the target, such as ComboLayout's own there, leaves dropHeight alone.
      const int target = c.fieldHeight + (wr.bottom - wr.top) - (cr.bottom - cr.top);
      if (wp->cy != target) {
        c.dropHeight = std::max(wp->cy - target, c.fieldHeight);
        wp->cy = target;
      }
      return 0;
    }
    case WM_SIZE:
      ComboLayout(c);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETTEXT:
      if (c.edit) {  // text set by the program is no edit change of the user's
        c.settingText = true;
        const LRESULT r = SendMessageW(c.edit, WM_SETTEXT, w, l);
        if (IsWindow(h)) c.settingText = false;
        return r;
      }
      {
        // Without an edit, setting the text means selecting the item with exactly that text; if
        // there is none, the selection stays and CB_ERR is returned.
        const LRESULT i = c.List(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), l);
        if (i == LB_ERR) return CB_ERR;
        c.List(LB_SETCURSEL, static_cast<WPARAM>(i));
        ComboShowSelection(c);
        return TRUE;
      }
    case WM_GETTEXT: return ComboGetText(c, w, l, false);
    case WM_GETTEXTLENGTH: return ComboGetText(c, w, l, true);
    case WM_DESTROY:
      // A child of the desktop is not destroyed along with the combo box, so it is destroyed here.
      // The list of a simple combo box is a true child and goes with its parent.
      if (!c.Simple() && c.list) DestroyWindow(c.list);
      c.list = nullptr;
      return 0;
    default: break;
  }
  // The messages below need the list, so before it exists and after WM_DESTROY they get default
  // handling.
  if (!c.list) return DefWindowProcW(h, m, w, l);
  switch (m) {
    // The list's results can be returned unchanged, because LB_ERR and LB_ERRSPACE have the same
    // values as CB_ERR and CB_ERRSPACE.
    case CB_ADDSTRING: return c.List(LB_ADDSTRING, w, l);
    case CB_INSERTSTRING: return c.List(LB_INSERTSTRING, w, l);
    case CB_DELETESTRING: return c.List(LB_DELETESTRING, w, l);
    case CB_GETCOUNT: return c.List(LB_GETCOUNT);
    case CB_GETCURSEL: return c.List(LB_GETCURSEL);
    case CB_GETLBTEXT: return c.List(LB_GETTEXT, w, l);
    case CB_GETLBTEXTLEN: return c.List(LB_GETTEXTLEN, w, l);
    case CB_GETITEMDATA: return c.List(LB_GETITEMDATA, w, l);
    case CB_SETITEMDATA: return c.List(LB_SETITEMDATA, w, l);
    case CB_FINDSTRING: return c.List(LB_FINDSTRING, w, l);
    case CB_FINDSTRINGEXACT: return c.List(LB_FINDSTRINGEXACT, w, l);
    case CB_GETTOPINDEX: return c.List(LB_GETTOPINDEX);
    case CB_SETTOPINDEX: return c.List(LB_SETTOPINDEX, w) == LB_ERR ? CB_ERR : 0;
    case CB_INITSTORAGE: return c.List(LB_INITSTORAGE, w, l);
    case CB_GETHORIZONTALEXTENT: return c.List(LB_GETHORIZONTALEXTENT);
    case CB_SETHORIZONTALEXTENT: return c.List(LB_SETHORIZONTALEXTENT, w);
    case CB_RESETCONTENT:
      c.List(LB_RESETCONTENT);
      ComboShowSelection(c);
      return CB_OKAY;
    // A selection set by the program updates the field but sends no CBN_SELCHANGE.
    case CB_SETCURSEL: {
      const LRESULT r = c.List(LB_SETCURSEL, w);
      ComboShowSelection(c);
      return r;
    }
    case CB_SELECTSTRING: {
      const LRESULT i = c.List(LB_FINDSTRING, w, l);
      if (i == LB_ERR) return CB_ERR;
      c.List(LB_SETCURSEL, static_cast<WPARAM>(i));
      ComboShowSelection(c);
      return i;
    }
    case CB_SHOWDROPDOWN:
      if (w) ComboDrop(c);
      else ComboClose(c, false, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return c.dropped ? TRUE : FALSE;
    case CB_SETDROPPEDWIDTH:
      if (static_cast<int>(w) < 0) return CB_ERR;
      c.droppedWidth = static_cast<int>(w);
      return std::max(c.droppedWidth, c.Width());
    case CB_GETDROPPEDWIDTH: return std::max(c.droppedWidth, c.Width());
    case CB_GETDROPPEDCONTROLRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r) return CB_ERR;
      // For a dropping list the rectangle runs from the top of the field to dropHeight below it,
      // whether or not the list is open. It can be taller than the list shown, which
      // ComboPlaceList shrinks to its items.
      if (c.Simple()) {
        GetWindowRect(c.list, r);
      } else {
        RECT wr{};
        GetWindowRect(h, &wr);
        *r = {wr.left, wr.top, wr.left + std::max<LONG>(c.droppedWidth, wr.right - wr.left), wr.bottom + c.dropHeight};
      }
      return TRUE;
    }
    case CB_SETEXTENDEDUI: c.extendedUi = w != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return c.extendedUi ? TRUE : FALSE;
    case CB_SETITEMHEIGHT: {
      const int height = static_cast<int>(l);
      if (height <= 0 || height > 255) return CB_ERR;
      // An index of -1 means the field rather than a list item. Heights in this message and in
      // CB_GETITEMHEIGHT leave out the frame.
      if (static_cast<int>(w) == -1) {
        c.fieldHeight = height + 2 * kComboFrame;
        ComboLayout(c);
        InvalidateRect(h, nullptr, TRUE);
        return CB_OKAY;
      }
      return c.List(LB_SETITEMHEIGHT, w, l);
    }
    case CB_GETITEMHEIGHT:
      if (static_cast<int>(w) == -1) return c.fieldHeight - 2 * kComboFrame;
      return c.List(LB_GETITEMHEIGHT, w);
    case CB_LIMITTEXT:  // always TRUE, also where there is no edit to limit
      if (c.edit) SendMessageW(c.edit, EM_LIMITTEXT, w, 0);
      return TRUE;
    case CB_SETEDITSEL:
      if (!c.edit) return CB_ERR;
      // The two 16-bit halves are widened with their sign, so an end of 0xFFFF reaches the edit as
      // -1, the end of the text. A start of 0 with that end selects everything.
      SendMessageW(c.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)))),
                   static_cast<LPARAM>(static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)))));
      return TRUE;
    case CB_GETEDITSEL:
      if (!c.edit) return CB_ERR;
      return SendMessageW(c.edit, EM_GETSEL, w, l);
    case CB_GETCOMBOBOXINFO: return ComboInfo(c, reinterpret_cast<COMBOBOXINFO*>(l));
    default: break;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

// Fetches the window's state and, when there is none for this message, returns the result that
// came with that answer. WM_CREATE is handled apart from the rest because it builds the child
// windows the other messages rely on.
LRESULT CALLBACK ComboBoxWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  ComboState* s = ControlStateFor<ComboState>(h, m, w, l, &result);
  if (!s) return result;
  if (m == WM_CREATE) return ComboCreate(*s, reinterpret_cast<const CREATESTRUCTW*>(l));
  return ComboMessage(*s, m, w, l);
}

}  // namespace win32::user

// Asks the window itself through CB_GETCOMBOBOXINFO, so the checks on pcbi are those of ComboInfo.
// A reply other than TRUE, such as 0 from a window that does not know the message, counts as
// failure.
BOOL GetComboBoxInfo(HWND hwndCombo, PCOMBOBOXINFO pcbi) {
  if (!IsWindow(hwndCombo)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(hwndCombo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(pcbi)) == TRUE ? TRUE : FALSE;
}
