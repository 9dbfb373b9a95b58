// The Static control.
#include <string>

#include "control_internal.h"
#include "dialog_internal.h"
#include "user_internal.h"
#include "win32/rect.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/static.h"
#include "win32/windowpos.h"
#include "win32/wingdi.h"

namespace win32::user {

namespace {

// Runs a control that shows text, an image, a plain rectangle, a frame or an etched line, or lets
// its parent draw it; the type bits of the window style choose which. StaticWndProc makes the
// per-window state at WM_NCCREATE and drops it at WM_NCDESTROY. Messages that change the font,
// text, image or enabled state only record the change and invalidate the window. StaticPaint does
// the drawing later and reads the style, text and state afresh each time.
struct StaticState {
  HFONT font = nullptr;
  HANDLE image = nullptr;
  WPARAM imageKind = IMAGE_ICON;
};

DWORD StaticStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// Expects a type already masked with SS_TYPEMASK; an extra bit such as SS_NOTIFY would make these
// comparisons fail.
bool StaticIsText(DWORD type) {
  return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE ||
         type == SS_LEFTNOWORDWRAP;
}

// Builds the DrawTextW flags in layers: the type first, then prefix, ellipsis and vertical
// centring. SS_CENTER with SS_ENDELLIPSIS, for example, gives DT_EXPANDTABS, DT_CENTER and
// DT_WORDBREAK, then adds DT_END_ELLIPSIS and DT_SINGLELINE.
UINT StaticTextFlags(DWORD style) {
  UINT f = DT_EXPANDTABS;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: f |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: f |= DT_RIGHT | DT_WORDBREAK; break;
    // Assigns instead of adding, so DT_EXPANDTABS is dropped for this type.
    case SS_SIMPLE: f = DT_SINGLELINE | DT_LEFT | DT_NOCLIP; break;
    case SS_LEFTNOWORDWRAP: f |= DT_LEFT; break;
    default: f |= DT_LEFT | DT_WORDBREAK;
  }
  if (style & SS_NOPREFIX) f |= DT_NOPREFIX;
  switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS: f |= DT_END_ELLIPSIS | DT_SINGLELINE; break;
    case SS_PATHELLIPSIS: f |= DT_PATH_ELLIPSIS | DT_SINGLELINE; break;
    case SS_WORDELLIPSIS: f |= DT_WORD_ELLIPSIS | DT_SINGLELINE; break;
    default: break;
  }
  // DT_VCENTER has an effect only together with DT_SINGLELINE.
  if (style & SS_CENTERIMAGE) f |= DT_VCENTER | DT_SINGLELINE;
  return f;
}

// Icons and bitmaps size the control to the image unless it keeps its own size.
void StaticFitImage(HWND h, const StaticState& s) {
  const DWORD style = StaticStyleOf(h);
  if (style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)) return;
  const SIZE sz = ControlImageSize(s.image, s.imageKind);
  // A size with a zero side leaves the control as it is instead of collapsing it.
  if (sz.cx && sz.cy)
    SetWindowPos(h, nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shows a new image; answers the old one.
LRESULT StaticSetImage(HWND h, StaticState* s, WPARAM kind, HANDLE image) {
  // The old handle is read before it is overwritten and is not deleted here; it goes back to the
  // sender of the message.
  HANDLE old = s->image;
  s->image = image;
  s->imageKind = kind;
  // Must follow the two assignments, because the new size is measured from the stored image and
  // kind.
  StaticFitImage(h, *s);
  // Needed even after a resize, since an image of the same size would not cause a repaint by
  // itself.
  InvalidateRect(h, nullptr, TRUE);
  return reinterpret_cast<LRESULT>(old);
}

void StaticPaint(HWND h, HDC dc) {
  auto* s = ControlState<StaticState>(h);
  if (!s) return;
  const DWORD style = StaticStyleOf(h);
  const DWORD type = style & SS_TYPEMASK;
  RECT rc;
  GetClientRect(h, &rc);
  switch (type) {
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_STATIC;
      dis.CtlID = static_cast<UINT>(GetWindowLongPtrW(h, GWLP_ID));
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = IsWindowEnabled(h) ? 0 : ODS_DISABLED;
      dis.hwndItem = h;
      dis.hDC = dc;
      dis.rcItem = rc;
      // The control ID also travels as wParam. Without a parent nothing is drawn.
      if (HWND parent = GetParent(h)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      return;
    }
    default: break;
  }
  // Every kind but the owner-drawn one asks the parent first (it may set colours in the DC).
  HBRUSH back = ControlColorBrush(h, WM_CTLCOLORSTATIC, dc);
  // These kinds return before the background fill and use system colours, not the parent's brush.
  // The three rectangles cover the client area, while frames and etched lines touch only their
  // edges.
  switch (type) {
    case SS_BLACKRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_BLACKFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &rc, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &rc, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &rc, EDGE_ETCHED, BF_RECT); return;
    default: break;
  }
  if (type != SS_SIMPLE) FillRect(dc, &rc, back);
  if (style & SS_SUNKEN) {
    // Drawn without BF_ADJUST and on a copy, so the image or text below still gets the whole
    // client rectangle.
    RECT edge = rc;
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
  if (type == SS_ICON || type == SS_BITMAP) {
    DrawControlImage(dc, s->image, s->imageKind, rc);
    return;
  }
  if (!StaticIsText(type)) return;
  const int n = GetWindowTextLengthW(h);
  if (n <= 0) return;
  // One extra unit holds the terminator that GetWindowTextW writes. For "abc", n is 3, the buffer
  // holds 4, and the resize to the returned 3 drops the terminator again.
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), n + 1)));
  HGDIOBJ oldFont = SelectControlFont(h, dc);
  SetBkMode(dc, TRANSPARENT);
  // Comes after the parent was asked for colours, so a disabled control is grey whatever text
  // colour the parent set.
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, StaticTextFlags(style));
  // The DC may belong to the sender of WM_PAINT, so its earlier font is put back.
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK StaticWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = ControlState<StaticState>(h);
  // There is no state before WM_NCCREATE or after WM_NCDESTROY. This check lets the cases below
  // use s without testing it.
  if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
  const DWORD style = StaticStyleOf(h);
  const DWORD type = style & SS_TYPEMASK;
  switch (msg) {
    case WM_NCCREATE:
      MakeControlState<StaticState>(h);
      // s was fetched before the state existed and is still null here, so the state is looked up
      // again.
      if (type == SS_BITMAP) ControlState<StaticState>(h)->imageKind = IMAGE_BITMAP;
      return DefWindowProcW(h, msg, wp, lp);
    case WM_NCDESTROY:
      // s must not be used after this call.
      DropControlState<StaticState>(h);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // Without SS_NOTIFY the control is transparent to the mouse, so clicks reach the window
      // beneath it, normally the parent.
      return (style & SS_NOTIFY) ? DefWindowProcW(h, msg, wp, lp) : HTTRANSPARENT;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // A nonzero wParam is a DC to paint into. BeginPaint and EndPaint are then both skipped, and
      // ps stays unset.
      HDC dc = wp ? reinterpret_cast<HDC>(wp) : BeginPaint(h, &ps);
      StaticPaint(h, dc);
      if (!wp) EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the background with the parent's brush
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      // The low word of lParam says whether to redraw now.
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      // The default handling stores the text first, so the repaint requested next finds the new
      // one.
      const LRESULT r = DefWindowProcW(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      if (style & SS_NOTIFY) SendCommandToParent(h, wp ? STN_ENABLE : STN_DISABLE);
      return 0;
    case WM_LBUTTONDOWN:
      if (style & SS_NOTIFY) SendCommandToParent(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style & SS_NOTIFY) SendCommandToParent(h, STN_DBLCLK);
      return 0;
    case STM_SETICON:
      return type == SS_ICON ? StaticSetImage(h, s, IMAGE_ICON, reinterpret_cast<HANDLE>(wp)) : 0;
    case STM_GETICON:
      return type == SS_ICON ? reinterpret_cast<LRESULT>(s->image) : 0;
    case STM_SETIMAGE: {
      // The image must suit the control's type; an icon control also takes cursors. A mismatch
      // changes nothing and answers 0.
      const bool fits = (wp == IMAGE_BITMAP && type == SS_BITMAP) ||
                        ((wp == IMAGE_ICON || wp == IMAGE_CURSOR) && type == SS_ICON);
      return fits ? StaticSetImage(h, s, wp, reinterpret_cast<HANDLE>(lp)) : 0;
    }
    case STM_GETIMAGE:
      // Answers only for the kind last stored. After a cursor was set with IMAGE_CURSOR, asking
      // for IMAGE_ICON gives 0.
      return wp == s->imageKind ? reinterpret_cast<LRESULT>(s->image) : 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

WNDCLASSEXW StaticClassInfo() { return ControlClassInfo(StaticWndProc); }

}  // namespace win32::user
