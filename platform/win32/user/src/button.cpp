// The Button control.
#include <algorithm>
#include <string>

#include "control_internal.h"
#include "dialog_internal.h"
#include "user_internal.h"
#include "win32/rect.h"
#include "win32/button.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/windowpos.h"
#include "win32/wingdi.h"

namespace win32::user {

namespace {

// Implements the button control as one window procedure whose behaviour follows the type bits of
// the window style, read anew for each message, and a record kept per window. The record is made
// at WM_NCCREATE and dropped at WM_NCDESTROY; without it, messages go to the default procedure.
// Mouse and space presses change the pushed look until release, and a completed press ends in one
// click routine that updates automatic checks and then notifies the parent. State changes
// invalidate the window, and WM_PAINT draws it from the record, the style and the window text.
struct ButtonState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;     // drawn pressed (mouse held inside, space held, BM_SETSTATE)
  bool focused = false;
  bool mouseDown = false;  // a left press is being tracked with the capture
  // The click comes at WM_KEYUP if this is still set; losing the focus clears it and so cancels
  // the click.
  bool spaceDown = false;
  HFONT font = nullptr;
  HANDLE image = nullptr;
  // Tells what kind of handle image is: BM_GETIMAGE and BM_SETIMAGE report the stored handle only
  // when asked for this same kind.
  WPARAM imageKind = IMAGE_BITMAP;
};

// The type is a number in the low style bits, not a set of flags, so it is compared for equality.
DWORD ButtonType(DWORD style) { return style & BS_TYPEMASK; }
DWORD ButtonStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

bool ButtonIsCheck(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool ButtonIsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool ButtonIsPush(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_PUSHBOX; }

// The answer lets dialog code tell which buttons can carry the default look and which are radio
// buttons. UncheckRadioGroup and the WM_KILLFOCUS case test these bits on other controls.
LRESULT ButtonDialogCode(DWORD style) {
  switch (ButtonType(style)) {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON: case BS_PUSHBOX: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
  }
}

void ButtonRedraw(HWND h) { InvalidateRect(h, nullptr, TRUE); }

void ButtonSetPushed(HWND h, ButtonState* s, bool pushed) {
  // Without this test every mouse move over a held button would cause a repaint.
  if (s->pushed == pushed) return;
  s->pushed = pushed;
  ButtonRedraw(h);
}

// Unchecks the other auto radio buttons of the button's group among its siblings.
void UncheckRadioGroup(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  // GetNextDlgGroupItem goes round the group in a circle, so the walk is over when it comes back
  // to h.
  for (HWND c = GetNextDlgGroupItem(parent, h, FALSE); c && c != h; c = GetNextDlgGroupItem(parent, c, FALSE)) {
    // The low style bits mean something else in other window classes, so the control must also
    // report itself as a radio button.
    if (ButtonType(ButtonStyleOf(c)) == BS_AUTORADIOBUTTON && (DialogCodeOf(c) & DLGC_RADIOBUTTON))
      SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// What a completed click does: auto buttons change their state, then the parent hears of it.
void ButtonClicked(HWND h) {
  const DWORD type = ButtonType(ButtonStyleOf(h));
  auto* s = ControlState<ButtonState>(h);
  if (s) {
    if (type == BS_AUTOCHECKBOX) {
      // Sent as a message rather than written to the record, so a procedure that subclasses the
      // button sees the change too.
      SendMessageW(h, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (type == BS_AUTO3STATE) {
      // Steps through the three states in a circle: unchecked 0, checked 1, indeterminate 2, then
      // 0 again.
      SendMessageW(h, BM_SETCHECK, (s->check + 1) % 3, 0);
    } else if (type == BS_AUTORADIOBUTTON) {
      SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
      UncheckRadioGroup(h);
    }
  }
  // The parent is told last, so a BM_GETCHECK from its handler gives the new state.
  SendCommandToParent(h, BN_CLICKED);
}

void ButtonDrawText(HWND h, HDC dc, RECT r, UINT flags, bool enabled) {
  const int n = GetWindowTextLengthW(h);
  // The extra character is room for the terminator; the resize then cuts the string to the length
  // really copied.
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), n + 1)));
  if (text.empty()) return;
  SetBkMode(dc, TRANSPARENT);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
}

UINT ButtonTextFlags(DWORD style, UINT horizontalDefault) {
  UINT f = 0;
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so the mask leaves four cases. With neither bit
  // set the caller's default applies: centred on a push face, left beside a check box. BS_VCENTER
  // works the same way with BS_TOP and BS_BOTTOM.
  switch (style & BS_CENTER) {
    case BS_LEFT: f |= DT_LEFT; break;
    case BS_RIGHT: f |= DT_RIGHT; break;
    case BS_CENTER: f |= DT_CENTER; break;
    default: f |= horizontalDefault;
  }
  if (style & BS_MULTILINE) {
    // DrawText honours vertical alignment only for a single line, so the vertical style bits are
    // not looked at here.
    f |= DT_WORDBREAK;
  } else {
    f |= DT_SINGLELINE;
    switch (style & BS_VCENTER) {
      case BS_TOP: f |= DT_TOP; break;
      case BS_BOTTOM: f |= DT_BOTTOM; break;
      default: f |= DT_VCENTER;
    }
  }
  return f;
}

void ButtonPaintOwnerDraw(HWND h, HDC dc, const ButtonState& s, UINT action) {
  // The parent does the drawing. The structure lives on this stack, so the pointer is good only
  // while the WM_DRAWITEM call runs.
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = static_cast<UINT>(GetWindowLongPtrW(h, GWLP_ID));
  dis.itemAction = action;
  dis.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focused ? ODS_FOCUS : 0) |
                  (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
  dis.hwndItem = h;
  dis.hDC = dc;
  GetClientRect(h, &dis.rcItem);
  if (HWND parent = GetParent(h))
    SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void ButtonPaint(HWND h, HDC dc) {
  auto* s = ControlState<ButtonState>(h);
  if (!s) return;
  const DWORD style = ButtonStyleOf(h);
  const DWORD type = ButtonType(style);
  RECT rc;
  GetClientRect(h, &rc);
  if (type == BS_OWNERDRAW) {
    ButtonPaintOwnerDraw(h, dc, *s, ODA_DRAWENTIRE);
    return;
  }
  const bool enabled = IsWindowEnabled(h) != FALSE;
  const bool pushLike = ButtonIsPush(type) || ((style & BS_PUSHLIKE) && (ButtonIsCheck(type) || ButtonIsRadio(type)));
  HBRUSH back = ControlColorBrush(h, pushLike ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, dc);
  // Each way out below selects oldFont back, because the device context may belong to the sender
  // of WM_PAINT.
  HGDIOBJ oldFont = SelectControlFont(h, dc);
  // A group box leaves its inside to the controls it frames: only its text gets a background.
  if (type != BS_GROUPBOX) FillRect(dc, &rc, back);
  if (type == BS_GROUPBOX) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    RECT frame = rc;
    // Lowers the top edge to the middle of the caption: with text 16 high, the line runs 8 below
    // the top.
    frame.top += tm.tmHeight / 2;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    const int n = GetWindowTextLengthW(h);
    if (n > 0) {
      std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
      text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), n + 1)));
      RECT tr{rc.left + 8, rc.top, rc.right - 8, rc.top + tm.tmHeight};
      // DT_CALCRECT draws nothing and fits measure to the text, which gives the width of the gap
      // in the frame. In a box 200 wide with a caption of 50, tr runs from 8 to 192, measure ends
      // at 58 and the gap covers 6 to 60.
      RECT measure = tr;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, DT_SINGLELINE | DT_CALCRECT);
      RECT gap{tr.left - 2, tr.top, std::min(tr.right, measure.right + 2), tr.bottom};
      FillRect(dc, &gap, back);
      ButtonDrawText(h, dc, tr, DT_SINGLELINE | DT_LEFT | DT_TOP, enabled);
    }
    SelectObject(dc, oldFont);
    return;
  }
  if (pushLike) {
    // A check box or radio button with a push face stays down as long as it is not unchecked, even
    // when nobody presses it.
    const bool down = s->pushed || (!ButtonIsPush(type) && s->check != BST_UNCHECKED);
    RECT face = rc;
    if (type == BS_DEFPUSHBUTTON) {
      // The default button's dark frame takes one pixel on each side, so the face shrinks by that
      // much.
      FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&face, -1, -1);
    }
    DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0));
    RECT content = face;
    InflateRect(&content, -2, -2);
    // The content moves one pixel right and down with the pressed face.
    if (down) OffsetRect(&content, 1, 1);
    if (s->image && (style & (BS_BITMAP | BS_ICON))) DrawControlImage(dc, s->image, s->imageKind, content);
    else ButtonDrawText(h, dc, content, ButtonTextFlags(style, DT_CENTER), enabled);
    if (s->focused) {
      RECT fr = face;
      InflateRect(&fr, -3, -3);
      DrawFocusRect(dc, &fr);
    }
    SelectObject(dc, oldFont);
    return;
  }
  // Check boxes and radio buttons: a 13-pixel box beside the text.
  constexpr int kBox = 13;
  const bool boxRight = (style & BS_LEFTTEXT) != 0;
  // Centres the box: a height of 21 puts it 4 below the top. A window lower than the box keeps it
  // at the top edge.
  const int top = rc.top + std::max(0, static_cast<int>(rc.bottom - rc.top - kBox) / 2);
  // The right edge follows on the next line because it depends on left. With BS_LEFTTEXT and a
  // width of 100, the box covers 87 to 100 and the text ends at 83.
  RECT box{boxRight ? rc.right - kBox : rc.left, top, 0, top + kBox};
  box.right = box.left + kBox;
  UINT state = ButtonIsRadio(type) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
  if (s->check == BST_CHECKED) state |= DFCS_CHECKED;
  // The indeterminate state is shown as a check mark in grey.
  if (s->check == BST_INDETERMINATE) state |= DFCS_CHECKED | DFCS_INACTIVE;
  if (s->pushed) state |= DFCS_PUSHED;
  if (!enabled) state |= DFCS_INACTIVE;
  DrawFrameControl(dc, &box, DFC_BUTTON, state);
  RECT text = rc;
  if (boxRight) text.right = box.left - 4;
  else text.left = box.right + 4;
  if (s->image && (style & (BS_BITMAP | BS_ICON))) DrawControlImage(dc, s->image, s->imageKind, text);
  else ButtonDrawText(h, dc, text, ButtonTextFlags(style, DT_LEFT), enabled);
  if (s->focused) {
    RECT fr = text;
    InflateRect(&fr, 0, -1);
    DrawFocusRect(dc, &fr);
  }
  SelectObject(dc, oldFont);
}

bool ButtonInside(HWND h, LPARAM lp) {
  RECT rc;
  GetClientRect(h, &rc);
  // The coordinates must be read as signed: under capture the pointer can be left of or above the
  // client area.
  return PtInRect(&rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != FALSE;
}

LRESULT CALLBACK ButtonWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = ControlState<ButtonState>(h);
  if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
  const DWORD style = ButtonStyleOf(h);
  const DWORD type = ButtonType(style);
  const bool notify = (style & BS_NOTIFY) != 0;
  switch (msg) {
    case WM_NCCREATE:
      MakeControlState<ButtonState>(h);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_NCDESTROY:
      DropControlState<ButtonState>(h);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE:
      return ButtonDialogCode(style);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // A nonzero wParam is a device context to draw into; BeginPaint and EndPaint are then both
      // left out.
      HDC dc = wp ? reinterpret_cast<HDC>(wp) : BeginPaint(h, &ps);
      ButtonPaint(h, dc);
      if (!wp) EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the background with the parent's brush
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) ButtonRedraw(h);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(h, msg, wp, lp);
      ButtonRedraw(h);
      return r;
    }
    case WM_ENABLE:
      ButtonRedraw(h);
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      ButtonRedraw(h);
      if (ButtonIsPush(type)) DialogFocusMoved(GetParent(h), h);
      if (notify) SendCommandToParent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      if (s->mouseDown || s->spaceDown) {
        // The flags are cleared before the capture is released, so the WM_CAPTURECHANGED that
        // follows finds no press to cancel.
        s->mouseDown = s->spaceDown = false;
        if (GetCapture() == h) ReleaseCapture();
        ButtonSetPushed(h, s, false);
      }
      ButtonRedraw(h);
      if (ButtonIsPush(type)) {
        // Leaving a push button for a control that is not one gives the default look back.
        HWND to = reinterpret_cast<HWND>(wp);
        if (!to || !(DialogCodeOf(to) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
          DialogFocusMoved(GetParent(h), to);
      }
      if (notify) SendCommandToParent(h, BN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDBLCLK:
      // These types report a double click and stop there. For the others the second press goes on
      // as an ordinary one, so two quick clicks on a check box toggle it twice.
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON || type == BS_OWNERDRAW || type == BS_USERBUTTON) {
        SendCommandToParent(h, BN_DOUBLECLICKED);
        return 0;
      }
      if (notify) SendCommandToParent(h, BN_DOUBLECLICKED);
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      // SetFocus runs other window procedures, which may destroy this button and its record; s
      // must not be touched after that.
      if (!IsWindow(h)) return 0;
      // The capture brings the release here even when the pointer has left the button.
      SetCapture(h);
      s->mouseDown = true;
      ButtonSetPushed(h, s, true);
      return 0;
    case WM_MOUSEMOVE:
      // Dragging out lifts the button and dragging back presses it again, while the press itself
      // stays tracked.
      if (s->mouseDown && GetCapture() == h) ButtonSetPushed(h, s, ButtonInside(h, lp));
      return 0;
    case WM_LBUTTONUP: {
      if (!s->mouseDown) return 0;
      const bool inside = ButtonInside(h, lp);
      // Cleared before ReleaseCapture, so that WM_CAPTURECHANGED has nothing left to do. The click
      // comes last because the parent's handler may destroy the button, and s is not used after
      // it.
      s->mouseDown = false;
      ButtonSetPushed(h, s, false);
      if (GetCapture() == h) ReleaseCapture();
      if (inside) ButtonClicked(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture: the press ends without a click.
      if (s->mouseDown && reinterpret_cast<HWND>(lp) != h) {
        s->mouseDown = false;
        ButtonSetPushed(h, s, false);
      }
      return 0;
    case WM_KEYDOWN:
      // Bit 30 is set when the key was already down, so automatic repeats are ignored.
      if (wp == VK_SPACE && type != BS_GROUPBOX && !(lp & (1 << 30))) {
        s->spaceDown = true;
        ButtonSetPushed(h, s, true);
      }
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE && s->spaceDown) {
        s->spaceDown = false;
        ButtonSetPushed(h, s, false);
        ButtonClicked(h);
      }
      return 0;
    case WM_CHAR:
      return 0;  // the space character is the click's own key
    case WM_NCHITTEST:
      // Makes the mouse pass through a group box to the controls it frames.
      return type == BS_GROUPBOX ? HTTRANSPARENT : DefWindowProcW(h, msg, wp, lp);
    case BM_GETCHECK:
      return (ButtonIsCheck(type) || ButtonIsRadio(type)) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      if (!ButtonIsCheck(type) && !ButtonIsRadio(type)) return 0;
      // Only the low two bits count. On a two-state box both 2 and 3 become checked; on a
      // three-state box 2 stays indeterminate and 3 becomes checked.
      UINT v = static_cast<UINT>(wp) & 3;
      if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
      if (v == 3) v = BST_CHECKED;
      if (s->check != v) {
        s->check = v;
        ButtonRedraw(h);
      }
      return 0;
    }
    case BM_GETSTATE:
      return static_cast<LRESULT>(((ButtonIsCheck(type) || ButtonIsRadio(type)) ? s->check : 0) |
                                  (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0));
    case BM_SETSTATE:
      ButtonSetPushed(h, s, wp != 0);
      return 0;
    case BM_SETSTYLE:
      // Only the kind of button changes; the other style bits stay.
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | (wp & BS_TYPEMASK)));
      if (LOWORD(lp)) ButtonRedraw(h);
      return 0;
    case BM_CLICK:
      if (!IsWindowEnabled(h)) return 0;
      // Goes through the mouse path, so focus, automatic checks and the notification happen as for
      // a real click. The lParam 0 is the client point (0, 0), which lies inside any client area
      // that is not empty.
      SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessageW(h, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_GETIMAGE:
      return wp == s->imageKind ? reinterpret_cast<LRESULT>(s->image) : 0;
    case BM_SETIMAGE: {
      if (wp != IMAGE_BITMAP && wp != IMAGE_ICON) return 0;
      // The old handle is returned and not deleted here, so it stays the caller's to free.
      HANDLE old = wp == s->imageKind ? s->image : nullptr;
      s->image = reinterpret_cast<HANDLE>(lp);
      s->imageKind = wp;
      ButtonRedraw(h);
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

WNDCLASSEXW ButtonClassInfo() { return ControlClassInfo(ButtonWndProc); }

}  // namespace win32::user
