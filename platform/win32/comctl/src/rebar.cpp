// The rebar: bands in rows with their child windows, grippers, band dragging and painting.
#include "win32/rebar.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bar_common.h"
#include "comctl_internal.h"
#include "win32/codepage.h"

namespace win32::comctl {

namespace {

// Bands live in one ordered list, and a single layout pass turns that list into rows, band
// rectangles and child window positions. Messages that insert, delete, move, show or resize bands
// change the list and then run the pass again, which tells the parent when the total height
// changes. Painting and hit testing read the rectangles the pass left behind, so they are valid
// after it has run. A drag edits rows and preferred widths through the same pass, and band indexes
// held across a change, such as the dragged one, must be shifted along with the list.
constexpr int kRebarGripper = 10;  // the gripper's part of the header
constexpr int kRebarEdge = 2;      // RBBS_CHILDEDGE margin above and below (and beside) the child
constexpr int kRebarBorder = 2;    // RBS_BANDBORDERS line between bands and between rows
constexpr int kRebarTextPad = 4;
constexpr UINT kRebarPrintClient = 0x0318;  // WM_PRINTCLIENT

// One band as the caller described it, followed by what the last layout made of it. The caller's
// sizes are kept as given and clamped during layout, so a band squeezed in a narrow window gets
// its wanted width back when room returns.
struct RebarBand {
  UINT style = 0;
  COLORREF fore = CLR_DEFAULT, back = CLR_DEFAULT;
  std::u16string text;
  int image = -1;
  HWND child = nullptr;
  // cx is the wanted width of the whole band, header included, while cxMinChild and cyMinChild
  // measure the child alone.
  UINT cxMinChild = 0, cyMinChild = 0, cx = 0;
  HBITMAP background = nullptr;
  UINT id = 0;
  UINT cyChild = 0, cyMaxChild = 0, cyIntegral = 0, cxIdeal = 0;
  LPARAM lParam = 0;
  int cxHeader = -1;  // -1: from the gripper, image and text
  // Layout.
  RECT rect{};
  // Stays -1 for a hidden band, and code that indexes rowHeights_ tests for that first.
  int row = -1;
  // The child rectangle computed by the last placement, before the parent's adjustment. An emptied
  // one makes the next placement position the child again.
  RECT childRect{};

  bool Visible() const { return !(style & RBBS_HIDDEN); }
};

// Whether a field of a band info structure lies inside the size the caller gave.
template <class Info, class Field>
bool RebarHasField(const Info& info, const Field Info::*field) {
  // The offset is measured on a static instance because offsetof cannot take a member pointer. A
  // field at offset 100 with 4 bytes counts as present from cbSize 104 on, so a caller with a
  // shorter, older structure is neither read nor written past its end.
  static const Info probe{};
  const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*field)) -
                                               reinterpret_cast<const char*>(&probe));
  return info.cbSize >= offset + sizeof(Field);
}

class Rebar : public Control {
 public:
  using Control::Control;

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override {
    // Decoded for every message but meaningful just for those that carry a point in lp.
    // RB_BEGINDRAG and RB_DRAGMOVE pack their coordinates in the same way as the mouse messages.
    const POINT mouse{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
      case WM_SIZE:
        // Also the parent's WM_SIZE passed on: the rebar fits itself to the new width.
        if (!fitting_) {
          Layout();
          FitToParent();
        }
        return 0;
      case kMsgSetFont:
        Control::Handle(msg, wp, lp);
        Layout();
        return 0;
      case WM_PAINT:
      case kRebarPrintClient:
        return PaintIntoGivenDC(*this, wp) ? 0 : Control::Handle(msg, wp, lp);
      case WM_NOTIFY:
      case WM_COMMAND: {
        // The bands' children talk to the rebar's parent, as if the rebar were not there.
        const HWND to = NotifyWindow();
        return to ? SendMessageW(to, msg, wp, lp) : 0;
      }
      case WM_LBUTTONDOWN:
        OnButtonDown(mouse);
        return 0;
      case WM_LBUTTONDBLCLK:
        // With this style the double click toggles a band; without it a plain click does, on
        // button release. A double click elsewhere, or without the style, counts as another button
        // press, so a drag can start from it.
        if (Style() & RBS_DBLCLKTOGGLE) {
          UINT flags = 0;
          const int band = HitTest(mouse, &flags);
          if (band >= 0 && flags == RBHT_GRABBER) {
            Toggle(band);
            NMHDR h{};
            Send(&h, RBN_LAYOUTCHANGED);
            return 0;
          }
        }
        OnButtonDown(mouse);
        return 0;
      case WM_MOUSEMOVE:
        if (drag_ >= 0 && mouseDrag_) DragMove(mouse);
        return 0;
      case WM_LBUTTONUP:
        if (drag_ >= 0 && mouseDrag_) {
          const int band = drag_;
          const bool moved = dragMoved_;
          // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED
          // at once and that case would otherwise end the drag quietly, without the notifications
          // EndDrag(true) sends below.
          mouseDrag_ = false;
          if (GetCapture() == hwnd_) ReleaseCapture();
          if (!moved && !(Style() & RBS_DBLCLKTOGGLE)) {
            Toggle(band);
            layoutChanged_ = true;
          }
          EndDrag(true);
        }
        return 0;
      case WM_CAPTURECHANGED:
        // Someone took the capture (a frame tearing the band off, say): the drag ends quietly,
        // leaving the parent's drag state to the one who took it.
        if (drag_ >= 0 && mouseDrag_ && reinterpret_cast<HWND>(lp) != hwnd_) {
          mouseDrag_ = false;
          EndDrag(false);
        }
        return 0;

      case RB_INSERTBANDW:
        return Insert(static_cast<int>(static_cast<INT_PTR>(wp)), reinterpret_cast<const REBARBANDINFOW*>(lp));
      case RB_INSERTBANDA: {
        std::u16string text;
        REBARBANDINFOW w;
        if (!FromAnsi(reinterpret_cast<const REBARBANDINFOA*>(lp), &w, &text)) return FALSE;
        return Insert(static_cast<int>(static_cast<INT_PTR>(wp)), &w);
      }
      case RB_SETBANDINFOW:
        return SetInfo(wp, reinterpret_cast<const REBARBANDINFOW*>(lp));
      case RB_SETBANDINFOA: {
        std::u16string text;
        REBARBANDINFOW w;
        if (!FromAnsi(reinterpret_cast<const REBARBANDINFOA*>(lp), &w, &text)) return FALSE;
        return SetInfo(wp, &w);
      }
      case RB_GETBANDINFOW:
        return GetInfo(wp, reinterpret_cast<REBARBANDINFOW*>(lp));
      case RB_GETBANDINFOA:
        return GetInfoAnsi(wp, reinterpret_cast<REBARBANDINFOA*>(lp));
      case RB_DELETEBAND:
        return Delete(wp);
      case RB_GETBANDCOUNT:
        return static_cast<LRESULT>(bands_.size());
      case RB_GETROWCOUNT:
        return static_cast<LRESULT>(rowHeights_.size());
      case RB_GETROWHEIGHT:
        // A hidden band belongs to no row and reports height 0.
        if (wp >= bands_.size() || bands_[wp].row < 0) return 0;
        return rowHeights_[static_cast<std::size_t>(bands_[wp].row)];
      case RB_GETBARHEIGHT:
        return barHeight_;
      case RB_GETRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r || wp >= bands_.size() || !bands_[wp].Visible()) return FALSE;
        *r = bands_[wp].rect;
        return TRUE;
      }
      case RB_GETBANDBORDERS: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r || wp >= bands_.size()) return 0;
        const int edge = (bands_[wp].style & RBBS_CHILDEDGE) ? kRebarEdge : 0;
        *r = {HeaderWidth(bands_[wp]) + edge, edge, edge, edge};
        return 0;
      }
      case RB_IDTOINDEX:
        for (std::size_t i = 0; i < bands_.size(); ++i)
          if (bands_[i].id == static_cast<UINT>(wp)) return static_cast<LRESULT>(i);
        return -1;
      case RB_HITTEST: {
        auto* info = reinterpret_cast<RBHITTESTINFO*>(lp);
        if (!info) return -1;
        const int i = HitTest(info->pt, &info->flags);
        info->iBand = i;
        return i;
      }
      case RB_MOVEBAND: {
        // The target is the index the band has afterwards, since it is inserted once the gap has
        // closed. Moving 0 to 2 in A B C D first leaves B C D and then gives B C A D. The target
        // may equal the shortened list's size, which appends.
        const auto from = static_cast<std::size_t>(wp), to = static_cast<std::size_t>(lp);
        if (from >= bands_.size() || to >= bands_.size()) return FALSE;
        RebarBand b = bands_[from];
        bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(from));
        bands_.insert(bands_.begin() + static_cast<std::ptrdiff_t>(to), std::move(b));
        Layout();
        return TRUE;
      }
      case RB_SHOWBAND: {
        if (wp >= bands_.size()) return FALSE;
        auto& b = bands_[wp];
        if (lp) b.style &= ~RBBS_HIDDEN;
        else b.style |= RBBS_HIDDEN;
        if (b.child) ShowWindow(b.child, lp ? SW_SHOW : SW_HIDE);
        Layout();
        return TRUE;
      }
      case RB_MAXIMIZEBAND:
        if (wp < bands_.size()) Maximize(static_cast<int>(wp), lp != 0);
        return 0;
      case RB_MINIMIZEBAND:
        if (wp < bands_.size()) Minimize(static_cast<int>(wp));
        return 0;
      case RB_SIZETORECT: {
        const auto* r = reinterpret_cast<const RECT*>(lp);
        if (!r) return FALSE;
        // The rectangle's position is ignored and just its size is used. The layout that follows
        // covers the case where the size is unchanged and no WM_SIZE arrives.
        SetWindowPos(hwnd_, nullptr, 0, 0, r->right - r->left, r->bottom - r->top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return TRUE;
      }
      case RB_BEGINDRAG: {
        if (wp >= bands_.size()) return 0;
        POINT p = mouse;
        // An lp of -1 asks for the current cursor position. The second test catches a 32-bit -1
        // that was widened to 64 bits without its sign.
        if (lp == -1 || static_cast<DWORD>(lp) == 0xFFFFFFFFu) {
          GetCursorPos(&p);
          ScreenToClient(hwnd_, &p);
        }
        // mouseDrag_ stays false here, so mouse messages do not move a drag the program started;
        // it advances by RB_DRAGMOVE and ends by RB_ENDDRAG without notifications.
        BeginDrag(static_cast<int>(wp), p);
        return 0;
      }
      case RB_DRAGMOVE: {
        if (drag_ < 0) return 0;
        POINT p = mouse;
        if (lp == -1 || static_cast<DWORD>(lp) == 0xFFFFFFFFu) {
          GetCursorPos(&p);
          ScreenToClient(hwnd_, &p);
        }
        DragMove(p);
        return 0;
      }
      case RB_ENDDRAG:
        EndDrag(false);
        return 0;
      case RB_SETBARINFO: {
        const auto* info = reinterpret_cast<const REBARINFO*>(lp);
        if (!info || info->cbSize < sizeof(REBARINFO)) return FALSE;
        if (info->fMask & RBIM_IMAGELIST) images_ = info->himl;
        Layout();
        return TRUE;
      }
      case RB_GETBARINFO: {
        auto* info = reinterpret_cast<REBARINFO*>(lp);
        if (!info || info->cbSize < sizeof(REBARINFO)) return FALSE;
        if (info->fMask & RBIM_IMAGELIST) info->himl = images_;
        return TRUE;
      }
      case RB_SETBKCOLOR:
      case RB_SETTEXTCOLOR: {
        // Both messages share this code through a reference to the chosen colour, and the previous
        // value is the result.
        COLORREF& slot = msg == RB_SETBKCOLOR ? back_ : fore_;
        const COLORREF old = slot;
        slot = static_cast<COLORREF>(lp);
        Redraw();
        return static_cast<LRESULT>(old);
      }
      case RB_GETBKCOLOR:
        return static_cast<LRESULT>(back_);
      case RB_GETTEXTCOLOR:
        return static_cast<LRESULT>(fore_);
      case RB_SETPARENT: {
        const HWND old = NotifyWindow();
        notify_ = reinterpret_cast<HWND>(wp);
        return reinterpret_cast<LRESULT>(old);
      }
      default:
        return Control::Handle(msg, wp, lp);
    }
  }

  void Paint(HDC dc, const RECT& cr) override {
    if (back_ != CLR_DEFAULT && back_ != CLR_NONE) FillSolidRect(dc, cr, back_);
    else Control::Paint(dc, cr);
    const bool borders = (Style() & RBS_BANDBORDERS) != 0;
    const COLORREF shadow = GetSysColor(COLOR_3DSHADOW), light = GetSysColor(COLOR_3DHILIGHT);
    for (std::size_t i = 0; i < bands_.size(); ++i) {
      const auto& b = bands_[i];
      if (!b.Visible()) continue;
      if (b.back != CLR_DEFAULT && b.back != CLR_NONE) FillSolidRect(dc, b.rect, b.back);
      int x = b.rect.left;
      // The ridges cover 2 to 5 and 5 to 8 pixels from the band's left edge, inside the 10 pixels
      // the gripper takes from the header.
      if (ShowsGripper(b)) {  // two raised ridges
        for (int k = 0; k < 2; ++k) {
          RECT g{x + 2 + 3 * k, b.rect.top + 2, x + 5 + 3 * k, b.rect.bottom - 2};
          DrawEdge(dc, &g, BDR_RAISEDINNER, BF_RECT);
        }
        x += kRebarGripper;
      }
      int cx = 0, cy = 0;
      // The advances of x here must match the sums in HeaderWidth, or the label and the child
      // would no longer line up with the header.
      if (b.image >= 0 && images_ && ImageList_GetIconSize(images_, &cx, &cy)) {
        ImageList_Draw(images_, b.image, dc, x, b.rect.top + (b.rect.bottom - b.rect.top - cy) / 2, ILD_TRANSPARENT);
        x += cx + 3;
      }
      if (ShowsText(b)) {
        // The band's own colour wins, then the rebar's, then the system's button text colour.
        const COLORREF ink = b.fore != CLR_DEFAULT ? b.fore : fore_ != CLR_DEFAULT ? fore_ : GetSysColor(COLOR_BTNTEXT);
        DrawLabel(dc, b.text, {x, b.rect.top, b.rect.left + HeaderWidth(b), b.rect.bottom},
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, Font(), ink);
      }
      // The two-pixel line fills the gap Layout left to the right of the band. The last visible
      // band of a row has no such gap, and a line that would cross the client edge is left out.
      if (borders && b.rect.right + kRebarBorder <= cr.right && !LastInRow(i)) {
        FillSolidRect(dc, {b.rect.right, b.rect.top, b.rect.right + 1, b.rect.bottom}, shadow);
        FillSolidRect(dc, {b.rect.right + 1, b.rect.top, b.rect.right + 2, b.rect.bottom}, light);
      }
    }
    if (borders) {
      int y = 0;
      // This repeats the vertical steps of Layout, so both must change together. With rows of 24
      // and 22 the line takes pixels 24 and 25, and the second row starts at 26. No line follows
      // the last row.
      for (std::size_t r = 0; r + 1 < rowHeights_.size(); ++r) {
        y += rowHeights_[r];
        FillSolidRect(dc, {cr.left, y, cr.right, y + 1}, shadow);
        FillSolidRect(dc, {cr.left, y + 1, cr.right, y + 2}, light);
        y += kRebarBorder;
      }
    }
  }

 private:
  HWND NotifyWindow() const { return BarNotifyWindow(hwnd_, notify_); }
  LRESULT Send(NMHDR* h, UINT code) const { return SendBarNotify(hwnd_, NotifyWindow(), h, code); }

  // The index must be valid, as the band's style, id and lParam are read before sending. The
  // result is the parent's answer, which OnButtonDown takes as a refusal when it is not zero.
  LRESULT SendBand(UINT code, int index) const {
    NMREBAR nm{};
    nm.dwMask = RBNM_ID | RBNM_STYLE | RBNM_LPARAM;
    nm.uBand = static_cast<UINT>(index);
    const auto& b = bands_[static_cast<std::size_t>(index)];
    nm.fStyle = b.style;
    nm.wID = b.id;
    nm.lParam = b.lParam;
    return Send(&nm.hdr, code);
  }

  // ---- Bands --------------------------------------------------------------------------------

  static bool FromAnsi(const REBARBANDINFOA* a, REBARBANDINFOW* w, std::u16string* text) {
    // Converts the ANSI structure by copying its bytes, as the two forms differ just in the type
    // of the text pointer. The caller owns the converted string and must keep it alive as long as
    // w, whose lpText points into it.
    if (!a || a->cbSize < REBARBANDINFOA_V3_SIZE) return false;
    *w = REBARBANDINFOW{};
    std::memcpy(w, a, std::min<std::size_t>(a->cbSize, sizeof *w));
    // The caller's size is carried over, capped at the full structure, so the field checks in
    // Apply still see which members were supplied.
    w->cbSize = std::min<UINT>(a->cbSize, sizeof *w);
    w->lpText = nullptr;
    if ((a->fMask & RBBIM_TEXT) && a->lpText) {
      // The length includes the terminator because the source length is -1. If the conversion
      // fails the count is 0, and the single reserved character leaves an empty string.
      const int n = MultiByteToWideChar(CP_ACP, 0, a->lpText, -1, nullptr, 0);
      text->assign(static_cast<std::size_t>(std::max(n, 1)), u'\0');
      MultiByteToWideChar(CP_ACP, 0, a->lpText, -1, text->data(), n);
      w->lpText = text->data();
    }
    return true;
  }

  // Copies just the fields named in the mask and leaves the rest of the band alone. Style comes
  // first because the child's visibility further down depends on it. The callers run Layout
  // afterwards.
  void Apply(RebarBand& b, const REBARBANDINFOW& in) {
    if (in.fMask & RBBIM_STYLE) b.style = in.fStyle;
    if (in.fMask & RBBIM_COLORS) {
      b.fore = in.clrFore;
      b.back = in.clrBack;
    }
    if (in.fMask & RBBIM_TEXT) b.text = in.lpText ? std::u16string(in.lpText) : std::u16string();
    if (in.fMask & RBBIM_IMAGE) b.image = in.iImage;
    if (in.fMask & RBBIM_CHILD) {
      // A replaced child is hidden rather than destroyed.
      if (b.child && b.child != in.hwndChild && IsWindow(b.child)) ShowWindow(b.child, SW_HIDE);
      b.child = in.hwndChild;
      // Forgetting the old rectangle makes PlaceChildren position the new child even if the band
      // itself has not moved.
      b.childRect = {};
      if (b.child && IsWindow(b.child)) {
        if (GetParent(b.child) != hwnd_) SetParent(b.child, hwnd_);
        ShowWindow(b.child, b.Visible() ? SW_SHOW : SW_HIDE);
      }
    }
    if (in.fMask & RBBIM_CHILDSIZE) {
      b.cxMinChild = in.cxMinChild;
      b.cyMinChild = in.cyMinChild;
      // cyIntegral is the last of these three members, so its presence proves that the two before
      // it are present too.
      if (RebarHasField(in, &REBARBANDINFOW::cyIntegral)) {
        b.cyChild = in.cyChild;
        b.cyMaxChild = in.cyMaxChild;
        b.cyIntegral = in.cyIntegral;
      }
    }
    if (in.fMask & RBBIM_SIZE) b.cx = in.cx;
    if (in.fMask & RBBIM_BACKGROUND) b.background = in.hbmBack;
    if (in.fMask & RBBIM_ID) b.id = in.wID;
    if ((in.fMask & RBBIM_IDEALSIZE) && RebarHasField(in, &REBARBANDINFOW::cxIdeal)) b.cxIdeal = in.cxIdeal;
    if ((in.fMask & RBBIM_LPARAM) && RebarHasField(in, &REBARBANDINFOW::lParam)) b.lParam = in.lParam;
    if ((in.fMask & RBBIM_HEADERSIZE) && RebarHasField(in, &REBARBANDINFOW::cxHeader))
      b.cxHeader = static_cast<int>(in.cxHeader);
  }

  LRESULT Insert(int at, const REBARBANDINFOW* info) {
    if (!info || info->cbSize < REBARBANDINFOW_V3_SIZE) return FALSE;
    // A negative or too large index appends, so -1 means the end.
    if (at < 0 || static_cast<std::size_t>(at) > bands_.size()) at = static_cast<int>(bands_.size());
    RebarBand b;
    if (info->fMask & RBBIM_STYLE) b.style = info->fStyle;  // before the child, whose visibility it decides
    Apply(b, *info);
    bands_.insert(bands_.begin() + at, std::move(b));
    // Keeps an ongoing drag on the same band when one is inserted at or before it. With no drag,
    // -1 is below any valid position and stays as it is.
    if (drag_ >= at) ++drag_;
    Layout();
    return TRUE;
  }

  LRESULT SetInfo(WPARAM index, const REBARBANDINFOW* info) {
    if (!info || info->cbSize < REBARBANDINFOW_V3_SIZE || index >= bands_.size()) return FALSE;
    auto& b = bands_[index];
    const bool wasVisible = b.Visible();
    Apply(b, *info);
    // Apply touches the child's visibility just when the mask names a child, so a change of style
    // alone has to show or hide it here.
    if (b.child && IsWindow(b.child) && wasVisible != b.Visible()) ShowWindow(b.child, b.Visible() ? SW_SHOW : SW_HIDE);
    Layout();
    return TRUE;
  }

  LRESULT GetInfo(WPARAM index, REBARBANDINFOW* info) const {
    if (!info || info->cbSize < REBARBANDINFOW_V3_SIZE || index >= bands_.size()) return FALSE;
    const auto& b = bands_[index];
    const UINT m = info->fMask;
    if (m & RBBIM_STYLE) info->fStyle = b.style;
    if (m & RBBIM_COLORS) {
      info->clrFore = b.fore;
      info->clrBack = b.back;
    }
    if ((m & RBBIM_TEXT) && info->lpText) CopyText(b.text, info->lpText, static_cast<int>(info->cch));
    if (m & RBBIM_IMAGE) info->iImage = b.image;
    if (m & RBBIM_CHILD) info->hwndChild = b.child;
    if (m & RBBIM_CHILDSIZE) {
      info->cxMinChild = b.cxMinChild;
      info->cyMinChild = b.cyMinChild;
      if (RebarHasField(*info, &REBARBANDINFOW::cyIntegral)) {
        info->cyChild = b.cyChild;
        info->cyMaxChild = b.cyMaxChild;
        info->cyIntegral = b.cyIntegral;
      }
    }
    // A band that is laid out reports its actual width, which may be stretched or squeezed; a
    // hidden one reports the width it asked for.
    if (m & RBBIM_SIZE) info->cx = b.Visible() && b.row >= 0 ? static_cast<UINT>(b.rect.right - b.rect.left) : b.cx;
    if (m & RBBIM_BACKGROUND) info->hbmBack = b.background;
    if (m & RBBIM_ID) info->wID = b.id;
    if ((m & RBBIM_IDEALSIZE) && RebarHasField(*info, &REBARBANDINFOW::cxIdeal)) info->cxIdeal = b.cxIdeal;
    if ((m & RBBIM_LPARAM) && RebarHasField(*info, &REBARBANDINFOW::lParam)) info->lParam = b.lParam;
    // The effective width is returned, so a caller sees the computed header and not the -1 that
    // marks an automatic one.
    if ((m & RBBIM_HEADERSIZE) && RebarHasField(*info, &REBARBANDINFOW::cxHeader))
      info->cxHeader = static_cast<UINT>(HeaderWidth(b));
    return TRUE;
  }

  LRESULT GetInfoAnsi(WPARAM index, REBARBANDINFOA* a) const {
    if (!a || a->cbSize < REBARBANDINFOA_V3_SIZE) return FALSE;
    // The request runs through GetInfo on a wide copy with its own text buffer, so the caller's
    // narrow buffer never receives UTF-16.
    REBARBANDINFOW w{};
    std::memcpy(&w, a, std::min<std::size_t>(a->cbSize, sizeof w));
    w.cbSize = std::min<UINT>(a->cbSize, sizeof w);
    std::u16string text(std::max<UINT>(a->cch, 1), u'\0');
    w.lpText = text.data();
    w.cch = static_cast<UINT>(text.size());
    if (!GetInfo(index, &w)) return FALSE;
    LPSTR out = a->lpText;
    const UINT cch = a->cch;
    std::memcpy(a, &w, std::min<std::size_t>(a->cbSize, sizeof w));
    // The structure copy has overwritten the caller's pointer and capacity with those of the local
    // wide buffer, which dies on return, so both are put back.
    a->lpText = out;
    a->cch = cch;
    if ((a->fMask & RBBIM_TEXT) && out && cch > 0) {
      const int n = WideCharToMultiByte(CP_ACP, 0, w.lpText, -1, out, static_cast<int>(cch), nullptr, nullptr);
      // n includes the terminator: "File" gives 5 and the zero goes to index 4. A failed
      // conversion, such as one that does not fit, gives 0 and leaves an empty string.
      out[n > 0 ? std::min<UINT>(static_cast<UINT>(n), cch) - 1 : 0] = '\0';
    }
    return TRUE;
  }

  LRESULT Delete(WPARAM index) {
    if (index >= bands_.size()) return FALSE;
    SendBand(RBN_DELETINGBAND, static_cast<int>(index));
    if (index >= bands_.size()) return FALSE;  // the parent deleted it meanwhile
    // A copy is needed because RBN_DELETEDBAND still reports the band's id, style and lParam after
    // it has left the list.
    const RebarBand gone = bands_[index];
    bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(index));
    if (drag_ == static_cast<int>(index)) {
      // The drag is cleared before the capture goes, so that the WM_CAPTURECHANGED sent by
      // ReleaseCapture finds nothing to end.
      drag_ = -1;
      mouseDrag_ = false;
      if (GetCapture() == hwnd_) ReleaseCapture();
    } else if (drag_ > static_cast<int>(index)) {
      --drag_;
    }
    if (gone.child && IsWindow(gone.child)) ShowWindow(gone.child, SW_HIDE);
    NMREBAR nm{};
    nm.dwMask = RBNM_ID | RBNM_STYLE | RBNM_LPARAM;
    nm.uBand = static_cast<UINT>(index);
    nm.fStyle = gone.style;
    nm.wID = gone.id;
    nm.lParam = gone.lParam;
    Send(&nm.hdr, RBN_DELETEDBAND);
    Layout();
    return TRUE;
  }

  // ---- Layout -------------------------------------------------------------------------------

  int VisibleCount() const {
    return static_cast<int>(std::count_if(bands_.begin(), bands_.end(), [](const RebarBand& b) { return b.Visible(); }));
  }
  // RBBS_NOGRIPPER overrides RBBS_GRIPPERALWAYS. Otherwise a movable band shows a gripper when at
  // least two bands are visible, so hiding one band can change the header width of another.
  bool ShowsGripper(const RebarBand& b) const {
    if (b.style & RBBS_NOGRIPPER) return false;
    return (b.style & RBBS_GRIPPERALWAYS) || (!(b.style & RBBS_FIXEDSIZE) && VisibleCount() > 1);
  }
  bool ShowsText(const RebarBand& b) const { return !b.text.empty() && !(b.style & RBBS_HIDETITLE); }
  // An explicit width wins, even 0. Otherwise the parts add up: a gripper, a 16 pixel image and a
  // 30 pixel text give 10 + 19 + 34 = 63.
  int HeaderWidth(const RebarBand& b) const {
    if (b.cxHeader >= 0) return b.cxHeader;
    int w = ShowsGripper(b) ? kRebarGripper : 0;
    int cx = 0, cy = 0;
    if (b.image >= 0 && images_ && ImageList_GetIconSize(images_, &cx, &cy)) w += cx + 3;
    if (ShowsText(b)) w += MeasureText(hwnd_, Font(), b.text).cx + kRebarTextPad;
    return w;
  }
  int Edge(const RebarBand& b) const { return (b.style & RBBS_CHILDEDGE) ? kRebarEdge : 0; }
  // The child edge counts on both sides but just when there is a child. A header of 63, a minimum
  // child of 100 and an edge of 2 give 167.
  int MinWidth(const RebarBand& b) const {
    return HeaderWidth(b) + static_cast<int>(b.cxMinChild) + (b.child ? 2 * Edge(b) : 0);
  }
  int Wanted(const RebarBand& b) const {
    if (b.style & RBBS_FIXEDSIZE) return MinWidth(b);
    return std::max(MinWidth(b), static_cast<int>(b.cx));
  }
  // The taller cyChild applies when both the band and the rebar allow variable heights. With
  // cyMinChild 20, cyChild 60 and cyMaxChild 40 the result is 40; a cyMaxChild of 0 sets no limit.
  int ChildHeight(const RebarBand& b) const {
    int h = static_cast<int>(b.cyMinChild);
    if ((b.style & RBBS_VARIABLEHEIGHT) && (Style() & RBS_VARHEIGHT) && b.cyChild > b.cyMinChild) {
      h = static_cast<int>(b.cyChild);
      if (b.cyMaxChild > 0) h = std::min(h, static_cast<int>(b.cyMaxChild));
    }
    return h;
  }
  int BandHeight(const RebarBand& b) const {
    int h = ChildHeight(b) + 2 * Edge(b);
    if (ShowsText(b)) h = std::max(h, FontHeight(hwnd_, Font()) + 4);
    int cx = 0, cy = 0;
    if (b.image >= 0 && images_ && ImageList_GetIconSize(images_, &cx, &cy)) h = std::max(h, cy + 2);
    return h;
  }
  // Looks past hidden bands for the next visible one and compares the row numbers of the last
  // layout.
  bool LastInRow(std::size_t i) const {
    for (std::size_t k = i + 1; k < bands_.size(); ++k)
      if (bands_[k].Visible()) return bands_[k].row != bands_[i].row;
    return true;
  }
  int Gap() const { return (Style() & RBS_BANDBORDERS) ? kRebarBorder : 0; }

  // The rows as lists of band indexes, by breaks and by the width.
  std::vector<std::vector<std::size_t>> Rows(int width) const {
    std::vector<std::vector<std::size_t>> rows;
    int x = 0;
    for (std::size_t i = 0; i < bands_.size(); ++i) {
      const auto& b = bands_[i];
      if (!b.Visible()) continue;
      // Wrapping goes by minimum widths, so a large wanted width does not push a band to a new
      // row. With width 300, gap 2 and minimums 120, 100 and 90, the first two reach 222 and the
      // third would end at 314, so it wraps. A band wider than the window still gets a row, and no
      // returned row is empty.
      const int w = MinWidth(b);
      if (rows.empty() || (b.style & RBBS_BREAK) || (!rows.back().empty() && x + Gap() + w > width)) {
        rows.emplace_back();
        x = 0;
      } else {
        x += Gap();
      }
      rows.back().push_back(i);
      x += w;
    }
    return rows;
  }

  // Places the bands and their children.
  void Layout() {
    RECT cr;
    GetClientRect(hwnd_, &cr);
    const bool sized = cr.right > 0;  // an unsized rebar lays its bands out in one row, unstretched
    const int width = sized ? cr.right : 0x7FFF;
    const auto rows = Rows(width);
    // Bands missing from the rows, which are the hidden ones, keep this -1.
    for (auto& b : bands_) b.row = -1;
    // Without RBS_VARHEIGHT every row gets the height of the tallest visible band.
    int allRows = 0;
    for (const auto& row : rows)
      for (std::size_t i : row) allRows = std::max(allRows, BandHeight(bands_[i]));
    rowHeights_.clear();
    int y = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto& row = rows[r];
      int rowHeight = 0;
      for (std::size_t i : row) rowHeight = (Style() & RBS_VARHEIGHT) ? std::max(rowHeight, BandHeight(bands_[i])) : allRows;
      // Widths: as wanted; the last band takes what is left, and an overfull row shrinks from
      // the right down to the bands' minimum widths.
      std::vector<int> widths;
      int total = Gap() * static_cast<int>(row.size() - 1);
      for (std::size_t i : row) {
        widths.push_back(Wanted(bands_[i]));
        total += widths.back();
      }
      // A last band of fixed size is not stretched, and the rest of the row stays empty.
      if (sized && total < width && !(bands_[row.back()].style & RBBS_FIXEDSIZE)) widths.back() += width - total;
      // With width 300, gap 2, and wanted widths 200 and 150 over minimums 80 and 100, the total
      // is 352. The right band gives up its spare 50, then the left one gives 2 and ends at 198.
      // If all bands reach their minimum first, the row runs past the edge.
      for (std::size_t k = row.size(); k-- > 0 && total > width;) {
        const int spare = widths[k] - MinWidth(bands_[row[k]]);
        const int cut = std::min(spare, total - width);
        widths[k] -= cut;
        total -= cut;
      }
      int x = 0;
      for (std::size_t k = 0; k < row.size(); ++k) {
        auto& b = bands_[row[k]];
        b.row = static_cast<int>(r);
        b.rect = {x, y, x + widths[k], y + rowHeight};
        x += widths[k] + Gap();
      }
      rowHeights_.push_back(rowHeight);
      y += rowHeight + (r + 1 < rows.size() ? Gap() : 0);
    }
    PlaceChildren();
    const int height = y;
    if (height != barHeight_) {
      // Stored before FitToParent, which passes it on and may run Layout again. The nested pass
      // then compares against the new height and does not repeat the change.
      barHeight_ = height;
      FitToParent();
      NMHDR h{};
      Send(&h, RBN_HEIGHTCHANGE);
    }
    Redraw();
  }

  // Moves each visible child into its band behind the header, after letting the parent adjust the
  // rectangle through RBN_CHILDSIZE. It relies on the rows and rectangles Layout has just set.
  void PlaceChildren() {
    for (std::size_t i = 0; i < bands_.size(); ++i) {
      auto& b = bands_[i];
      if (!b.child || !IsWindow(b.child) || !b.Visible() || b.row < 0) continue;
      const int edge = Edge(b);
      RECT child{b.rect.left + HeaderWidth(b) + edge, b.rect.top + edge, b.rect.right - edge, b.rect.bottom - edge};
      // A child without variable height keeps its own height and is centred: 22 pixels in a band
      // from 0 to 30 go from 4 to 26.
      if (!((b.style & RBBS_VARIABLEHEIGHT) && (Style() & RBS_VARHEIGHT))) {
        const int h = ChildHeight(b);
        child.top = b.rect.top + (b.rect.bottom - b.rect.top - h) / 2;
        child.bottom = child.top + h;
      }
      if (EqualRect(&child, &b.childRect)) continue;
      NMREBARCHILDSIZE nm{};
      nm.uBand = static_cast<UINT>(i);
      nm.wID = b.id;
      nm.rcChild = child;
      nm.rcBand = b.rect;
      Send(&nm.hdr, RBN_CHILDSIZE);
      if (i >= bands_.size() || bands_[i].child != b.child) return;  // the parent changed the bands
      // The computed rectangle is remembered, not the one the parent may have changed. Otherwise
      // an adjusted child would differ at every layout and be notified and moved again.
      b.childRect = child;
      child = nm.rcChild;
      SetWindowPos(b.child, nullptr, child.left, child.top, child.right - child.left, child.bottom - child.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  void FitToParent() {
    // The flag stops re-entry and makes WM_SIZE skip its work while the window is being resized
    // from here.
    if (fitting_) return;
    fitting_ = true;
    // CCS_BOTTOM covers both placement bits, so the mask yields the whole placement value. No
    // placement is treated like CCS_TOP.
    const DWORD place = Style() & CCS_BOTTOM;
    FitBarToParent(hwnd_, barHeight_, place == 0 || place == CCS_TOP);
    fitting_ = false;
    // A new width may rearrange the rows (a resize inside FitBarToParent came as WM_SIZE).
    RECT cr;
    GetClientRect(hwnd_, &cr);
    if (cr.right != laidOutWidth_) {
      // Recorded before Layout, which can come back here on a height change. That inner call then
      // finds the width unchanged, and the recursion ends.
      laidOutWidth_ = cr.right;
      Layout();
    }
  }

  // The gripper is tested before the header, so with a header of 63 an offset of 5 is the grabber,
  // 40 the caption and 63 the client part. A point in the gap between bands hits nothing and
  // returns -1.
  int HitTest(POINT p, UINT* flags) const {
    UINT hit = RBHT_NOWHERE;
    int found = -1;
    for (std::size_t i = 0; i < bands_.size(); ++i) {
      const auto& b = bands_[i];
      if (!b.Visible() || !PtInRect(&b.rect, p)) continue;
      found = static_cast<int>(i);
      const int x = p.x - b.rect.left;
      if (ShowsGripper(b) && x < kRebarGripper) hit = RBHT_GRABBER;
      else if (x < HeaderWidth(b)) hit = RBHT_CAPTION;
      else hit = RBHT_CLIENT;
      break;
    }
    if (flags) *flags = hit;
    return found;
  }

  // ---- Sizing and dragging ------------------------------------------------------------------

  std::vector<std::size_t> RowOf(int index) const {
    std::vector<std::size_t> row;
    const int r = bands_[static_cast<std::size_t>(index)].row;
    for (std::size_t i = 0; i < bands_.size(); ++i)
      if (bands_[i].Visible() && bands_[i].row == r) row.push_back(i);
    return row;
  }

  // The other bands of the row are set to their minimum, so Layout can take the excess just from
  // this one. In a 400 pixel row with two others of 80 and gaps of 2, the band asks for 400, the
  // total is 564, and it ends at 236. With ideal set and a nonzero cxIdeal it asks for that child
  // width plus header and edges instead.
  void Maximize(int index, bool ideal) {
    RECT cr;
    GetClientRect(hwnd_, &cr);
    for (std::size_t i : RowOf(index)) bands_[i].cx = static_cast<UINT>(MinWidth(bands_[i]));
    auto& b = bands_[static_cast<std::size_t>(index)];
    b.cx = ideal && b.cxIdeal ? static_cast<UINT>(HeaderWidth(b) + static_cast<int>(b.cxIdeal) + 2 * Edge(b))
                              : static_cast<UINT>(std::max<LONG>(cr.right, 1));
    Layout();
  }

  void Minimize(int index) {
    const auto row = RowOf(index);
    auto& b = bands_[static_cast<std::size_t>(index)];
    b.cx = static_cast<UINT>(MinWidth(b));
    // The last band of a row takes the rest, so its neighbour on the left gets the room.
    if (!row.empty() && row.back() == static_cast<std::size_t>(index) && row.size() > 1) {
      RECT cr;
      GetClientRect(hwnd_, &cr);
      bands_[row[row.size() - 2]].cx = static_cast<UINT>(std::max<LONG>(cr.right, 1));
    }
    Layout();
  }

  // If the rest of the row is already at minimum width, this band counts as maximized and is
  // minimized; otherwise it is maximized. Fixed size bands are left alone, and a band alone in its
  // row is maximized.
  void Toggle(int index) {
    const auto& b = bands_[static_cast<std::size_t>(index)];
    if (b.style & RBBS_FIXEDSIZE) return;
    const auto row = RowOf(index);
    bool othersAtMin = true;
    for (std::size_t i : row)
      if (static_cast<int>(i) != index && bands_[i].rect.right - bands_[i].rect.left > MinWidth(bands_[i]))
        othersAtMin = false;
    if (othersAtMin && row.size() > 1) Minimize(index);
    else Maximize(index, false);
  }

  // Just a press on a gripper starts a drag, and the parent is asked first. Capture keeps the
  // mouse messages coming when the pointer leaves the rebar, which DragMove needs to open a row
  // above or below.
  void OnButtonDown(POINT p) {
    UINT flags = 0;
    const int i = HitTest(p, &flags);
    if (i < 0 || flags != RBHT_GRABBER) return;
    if (SendBand(RBN_BEGINDRAG, i)) return;  // refused
    BeginDrag(i, p);
    mouseDrag_ = true;
    SetCapture(hwnd_);
  }

  void BeginDrag(int index, POINT p) {
    drag_ = index;
    // The distance from the band's left edge to the grabbed point, kept so that the band does not
    // jump under the pointer.
    dragOffset_ = p.x - bands_[static_cast<std::size_t>(index)].rect.left;
    dragStart_ = p;
    dragMoved_ = false;
  }

  // Rebuilds the band order from rows and marks each row's first band with RBBS_BREAK.
  void SetRows(const std::vector<std::vector<std::size_t>>& rows) {
    // A fresh list is built because the rows hold indexes into the old order, which must stay
    // valid until the last band is copied.
    std::vector<RebarBand> order;
    std::vector<bool> placed(bands_.size(), false);
    int newDrag = -1;
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t k = 0; k < rows[r].size(); ++k) {
        RebarBand b = bands_[rows[r][k]];
        // A row that arose by wrapping becomes a fixed break here, so the arrangement made by the
        // drag survives a later widening. The first row needs no break.
        if (k == 0 && r > 0) b.style |= RBBS_BREAK;
        else b.style &= ~RBBS_BREAK;
        // The dragged band is followed to its new index, so the next move still acts on the same
        // band.
        if (static_cast<int>(rows[r][k]) == drag_) newDrag = static_cast<int>(order.size());
        placed[rows[r][k]] = true;
        order.push_back(std::move(b));
      }
    for (std::size_t i = 0; i < bands_.size(); ++i)  // hidden bands keep to the end
      if (!placed[i]) order.push_back(bands_[i]);
    bands_ = std::move(order);
    drag_ = newDrag;
  }

  void DragMove(POINT p) {
    if (drag_ < 0 || static_cast<std::size_t>(drag_) >= bands_.size()) return;
    // Mouse moves can arrive without a change of position. Ignoring them until the first real
    // movement lets a press and release still count as a click.
    if (p.x == dragStart_.x && p.y == dragStart_.y && !dragMoved_) return;
    dragMoved_ = true;
    RECT cr;
    GetClientRect(hwnd_, &cr);
    auto rows = Rows(cr.right > 0 ? cr.right : 0x7FFF);
    const std::size_t d = static_cast<std::size_t>(drag_);
    const auto& band = bands_[d];
    int from = band.row;
    if (from < 0 || static_cast<std::size_t>(from) >= rows.size()) return;
    // The row under the point: above the first or below the last makes a new row there.
    int target = from;
    if (p.y < 0) target = -1;
    else if (p.y >= barHeight_) target = static_cast<int>(rows.size());
    else
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& first = bands_[rows[r].front()];
        // The gap below a row belongs to that row, so a point on the separator has a target too.
        if (p.y >= first.rect.top && p.y < first.rect.bottom + Gap()) target = static_cast<int>(r);
      }
    bool changed = false;
    if (target != from && !(Style() & RBS_FIXEDORDER)) {
      auto& src = rows[static_cast<std::size_t>(from)];
      const bool alone = src.size() == 1;
      // A band alone in its row stays put when dragged above or below all rows, instead of opening
      // another row for itself.
      if (!(alone && (target < 0 || target >= static_cast<int>(rows.size())))) {
        src.erase(std::find(src.begin(), src.end(), d));
        if (target < 0) {
          rows.insert(rows.begin(), std::vector<std::size_t>{d});
        } else if (target >= static_cast<int>(rows.size())) {
          rows.push_back({d});
        } else {
          auto& dst = rows[static_cast<std::size_t>(target)];
          // Inserts before the first band whose middle lies right of the pointer, or at the end.
          // With bands at 0 to 100 and 102 to 200, a pointer at 120 is past 50 but before 151, so
          // the band lands between them.
          auto at = std::find_if(dst.begin(), dst.end(), [&](std::size_t i) {
            return p.x < (bands_[i].rect.left + bands_[i].rect.right) / 2;
          });
          dst.insert(at, d);
        }
        // The source row may now be empty. It is removed after the insertion, since removing it
        // earlier would shift the target row's index.
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& r) { return r.empty(); }), rows.end());
        changed = true;
      }
    } else if (target == from) {
      auto& row = rows[static_cast<std::size_t>(from)];
      const auto k = static_cast<std::size_t>(std::find(row.begin(), row.end(), d) - row.begin());
      const int left = p.x - dragOffset_;
      if (k > 0) {
        auto& prev = bands_[row[k - 1]];
        if (left < prev.rect.left + HeaderWidth(prev) && !(Style() & RBS_FIXEDORDER)) {
          std::swap(row[k - 1], row[k]);  // dragged past the neighbour's header: the order changes
          changed = true;
        } else {
          // A band's left edge is moved by resizing its left neighbour. With that neighbour at 0,
          // a gap of 2 and a wanted edge of 150, its width becomes 148. It does not go below its
          // minimum.
          const int w = std::max(MinWidth(prev), left - Gap() - prev.rect.left);
          if (static_cast<UINT>(w) != prev.cx && !(prev.style & RBBS_FIXEDSIZE)) {
            prev.cx = static_cast<UINT>(w);
            changed = true;
          }
        }
      }
      if (!changed && k + 1 < row.size() && left >= bands_[row[k + 1]].rect.left && !(Style() & RBS_FIXEDORDER)) {
        std::swap(row[k], row[k + 1]);
        changed = true;
      }
    }
    if (!changed) return;
    // SetRows replaces the list, so references into bands_ taken above are no longer valid after
    // it.
    SetRows(rows);
    layoutChanged_ = true;
    Layout();
  }

  void EndDrag(bool notify) {
    if (drag_ < 0) return;
    const int band = drag_;
    // Cleared before the parent is told, so a handler that sends drag messages finds no drag in
    // progress. RBN_ENDDRAG goes first, then RBN_LAYOUTCHANGED if something moved.
    drag_ = -1;
    if (notify) {
      SendBand(RBN_ENDDRAG, band);
      if (layoutChanged_) {
        NMHDR h{};
        Send(&h, RBN_LAYOUTCHANGED);
      }
    }
    layoutChanged_ = false;
  }

  // In display order; the band index in the messages is the position here.
  std::vector<RebarBand> bands_;
  // One entry for each row of the last layout, without the gaps between rows.
  std::vector<int> rowHeights_;
  // Set by RB_SETBARINFO and not destroyed here.
  HIMAGELIST images_ = nullptr;
  COLORREF back_ = CLR_DEFAULT, fore_ = CLR_DEFAULT;
  HWND notify_ = nullptr;
  int barHeight_ = 0;
  // The client width seen by the last fit. It starts at -1, which no real width equals, so the
  // first fit runs a layout.
  int laidOutWidth_ = -1;
  bool fitting_ = false;
  // Index of the dragged band, or -1 for none. Insert, Delete and SetRows adjust it when positions
  // shift.
  int drag_ = -1;
  int dragOffset_ = 0;
  POINT dragStart_{};
  bool dragMoved_ = false;
  bool mouseDrag_ = false;  // a drag by the mouse (notifies the parent), not by RB_BEGINDRAG
  bool layoutChanged_ = false;
};

}  // namespace

// CS_DBLCLKS is required for WM_LBUTTONDBLCLK to arrive; without it RBS_DBLCLKTOGGLE would have no
// effect.
ControlClass RebarClass() { return {ICC_COOL_CLASSES, REBARCLASSNAMEW, ControlProc<Rebar>, CS_DBLCLKS}; }

}  // namespace win32::comctl
