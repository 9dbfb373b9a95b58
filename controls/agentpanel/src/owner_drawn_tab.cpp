// The page tab's own drawing: the system menu font, its three pens, the scroll arrows taken over
// as a spin, and the strip painted off screen.
#include <algorithm>

#include "agentpanel/owner_drawn_windows.h"
#include "win32/commctrl.h"
#include "win32/ctlmsg.h"
#include "win32/dialog.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/imagelist.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/scoped_gdi.h"
#include "win32/scrollbar.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/tabctrl.h"
#include "win32/updown.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace agentpanel {

namespace {

constexpr int kTabFrameInset = 4;    // the page's display area inside its frame
constexpr int kTabImageLeft = 5;     // an image from the tab's left edge
constexpr int kTabImageTop = 3;      // and from its top
constexpr int kTabCutGap = 5;        // a cut tab's text stops this far before the arrows
constexpr int kTabFocusGap = 6;      // the focus rectangle ends this far before the arrows
constexpr int kTabScrollStrip = 8;   // repainted left of the arrows after a scroll
constexpr UINT kTabEndScroll = 8;    // SB_ENDSCROLL

// LineTo leaves out the end point, so x1 and y1 are exclusive and joined lines can share a corner.
// The old pen is selected back because a pen must not be deleted while a DC holds it.
void TabLine(HDC dc, HPEN pen, int x0, int y0, int x1, int y1) {
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
}

}  // namespace

// The caller owns the font and has to delete it. Null means that the metrics could not be read.
HFONT CreateMenuFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMenuFont);
}

// Needs tab_ and previous_ to be set. The font comes before Measure, since the height of the tabs
// depends on it, and it goes straight to the replaced procedure instead of through the window's
// current one.
void CLBTabCtrl::Setup() {
  font_.reset(CreateMenuFont());
  if (font_)
    CallWindowProcW(previous_, tab_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  highlight_.reset(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)));
  dark_shadow_.reset(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW)));
  shadow_.reset(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
  // The tab may have had the focus before it was taken over, in which case no WM_SETFOCUS will
  // follow.
  focus_ = GetFocus() == tab_;
  Measure();
  FollowArrows();
  InvalidateRect(tab_, nullptr, TRUE);
}

void CLBTabCtrl::Release() {
  spin_.Detach();
  arrows_ = nullptr;
  // A window that stays goes back to its default font before this one is deleted.
  if (font_ && !dying_ && IsWindow(tab_)) SendMessageW(tab_, WM_SETFONT, 0, TRUE);
  for (win32::ScopedGdiObject* object : {&font_, &highlight_, &dark_shadow_, &shadow_}) object->reset();
  // Cleared last, so that the object can serve another window.
  dying_ = false;
}

void CLBTabCtrl::Measure() {
  GetClientRect(tab_, &client_);
  RECT first{};
  // With no tabs the call fails and the row height is 0.
  row_height_ = CallWindowProcW(previous_, tab_, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first))
                    ? first.bottom - first.top
                    : 0;
}

// The tab control creates its up-down child only when the tabs do not fit, so the arrows can
// appear long after Setup. The lookup is repeated, and spin_ is attached again only when the
// handle has changed.
void CLBTabCtrl::FollowArrows() {
  HWND arrows = FindWindowExW(tab_, nullptr, UPDOWN_CLASSW, nullptr);
  if (arrows == arrows_) return;
  spin_.Detach();
  arrows_ = arrows;
  if (arrows_) spin_.Attach(arrows_);
}

RECT CLBTabCtrl::ArrowsRect() const {
  RECT r{};
  // An empty rectangle stands for no arrows or hidden ones; Paint and After test for it with
  // IsRectEmpty.
  if (!arrows_ || !IsWindowVisible(arrows_)) return r;
  GetWindowRect(arrows_, &r);
  // The rectangle is converted as two points, from the screen to the tab's client area.
  MapWindowPoints(nullptr, tab_, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Tabs scrolled out to the left have a negative left edge: with edges at -120, -40 and 2 the
// result is index 2. If no tab qualifies, the result is 0.
int CLBTabCtrl::FirstVisible() const {
  const int count = static_cast<int>(CallWindowProcW(previous_, tab_, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT r{};
    CallWindowProcW(previous_, tab_, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    if (r.left >= 0) return i;
  }
  return 0;
}

// True means that the message is finished and *result is its answer; false leaves it to the
// control's own procedure.
bool CLBTabCtrl::Before(UINT m, WPARAM w, LPARAM l, LRESULT* result) {
  switch (m) {
    case WM_ERASEBKGND:
      *result = 1;  // the painting covers everything
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(tab_, &ps);
      Paint(dc, ps.rcPaint);
      EndPaint(tab_, &ps);
      *result = 0;
      return true;
    }
    case WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const NMUPDOWN*>(l);
      // Only a position change from the tab's own arrows is taken over; other notifications go on
      // to the control.
      if (!arrows_ || !notice || notice->hdr.hwndFrom != arrows_ || notice->hdr.code != UDN_DELTAPOS)
        return false;
      *result = spin_.OnDeltaPos(*notice);
      return true;
    }
    case WM_DESTROY:
      // Tells Release not to send a font to a window that is being destroyed.
      dying_ = true;
      return false;
    default:
      (void)w;
      return false;
  }
}

// Runs once the control has dealt with the message, and detects a new selection by comparing it
// with the one passed in. That catches a change by mouse, keyboard or program alike.
void CLBTabCtrl::After(UINT m, WPARAM w, LPARAM l, int previous_selection) {
  (void)l;
  switch (m) {
    // These messages are frequent or come at the end, and need neither a search for the arrows nor
    // a check of the selection.
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_NCHITTEST:
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_DESTROY:
      return;
    case WM_SETFOCUS:
      focus_ = true;
      break;
    case WM_KILLFOCUS:
      focus_ = false;
      break;
    case WM_SIZE:
      Measure();
      break;
    case WM_HSCROLL:
      if (LOWORD(w) == kTabEndScroll && arrows_) {
        const RECT a = ArrowsRect();
        // A cut tab's text ends 5 pixels before the arrows and the focus rectangle 6, so a strip
        // of 8 covers both.
        const RECT strip{a.left - kTabScrollStrip, 0, a.left, a.bottom + 2};
        InvalidateRect(tab_, &strip, FALSE);
      }
      break;
    default:
      break;
  }
  FollowArrows();
  const int now = static_cast<int>(CallWindowProcW(previous_, tab_, TCM_GETCURSEL, 0, 0));
  if (now == previous_selection) return;
  Measure();
  selected_ = now;
  // The arrows learn the first tab shown, and the strip up to them is drawn at once.
  if (arrows_) {
    NMUPDOWN notice{};
    notice.hdr = NMHDR{arrows_, static_cast<UINT_PTR>(GetDlgCtrlID(arrows_)), UDN_DELTAPOS};
    notice.iPos = FirstVisible();
    notice.iDelta = 0;
    spin_.OnDeltaPos(notice);
  }
  const RECT a = ArrowsRect();
  // Reaches from the left edge to the arrows, or across the whole width without them. The height
  // takes in the row of tabs and the top of the page frame below it.
  const RECT strip{0, 0, IsRectEmpty(&a) ? client_.right : a.left, row_height_ + 2 * kTabFrameInset};
  // RDW_UPDATENOW paints before the call returns, without waiting for the message loop.
  RedrawWindow(tab_, &strip, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Draws one tab. A tab that runs under the arrows is cut at arrows_left and gets no right edge,
// which shows that it continues.
void CLBTabCtrl::PaintTab(HDC dc, int index, RECT r, bool selected, int arrows_left) {
  const bool cut = r.right > arrows_left;
  if (cut) r.right = arrows_left;
  // The fill hides the neighbours' edges and the frame's top line, over which the enlarged
  // selected tab lies.
  if (selected) {
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &r, face);
  }
  // Raised: light left and top with a clipped corner, shadows on the right.
  TabLine(dc, highlight_.get(), r.left, r.bottom - 1, r.left, r.top + 2);
  TabLine(dc, highlight_.get(), r.left, r.top + 2, r.left + 2, r.top);
  TabLine(dc, highlight_.get(), r.left + 2, r.top, r.right - 2, r.top);
  if (!cut) {
    TabLine(dc, shadow_.get(), r.right - 2, r.top + 1, r.right - 2, r.bottom);
    TabLine(dc, dark_shadow_.get(), r.right - 1, r.top + 2, r.right - 1, r.bottom);
  }
  TCITEMW item{};
  char16_t text[256] = {};
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = text;
  item.cchTextMax = 256;
  // Preset to "no image", so that nothing is drawn if the item cannot be read.
  item.iImage = -1;
  CallWindowProcW(previous_, tab_, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  RECT label = r;
  const auto images = reinterpret_cast<HIMAGELIST>(CallWindowProcW(previous_, tab_, TCM_GETIMAGELIST, 0, 0));
  if (images && item.iImage >= 0) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(images, &cx, &cy);
    ImageList_Draw(images, item.iImage, dc, r.left + kTabImageLeft, r.top + kTabImageTop, ILD_NORMAL);
    // The text is centred in what remains beside the image: with one 16 pixels wide the label
    // starts 21 pixels in.
    label.left += kTabImageLeft + cx;
  }
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if (cut) {
    // A cut label is aligned left, so that the beginning of its text stays readable.
    label.right = arrows_left - kTabCutGap;
    format |= DT_LEFT;
  } else {
    format |= DT_CENTER;
  }
  if (label.right > label.left) DrawTextW(dc, text, -1, &label, format);
}

// Composes the control in a bitmap and copies it over in one go, which avoids flicker. The order
// matters: first the frame, then the other tabs, and the selected one last, because it overlaps
// both.
void CLBTabCtrl::Paint(HDC target, const RECT& update) {
  Measure();
  const int width = client_.right - client_.left, height = client_.bottom - client_.top;
  // There is no bitmap to create for an empty area.
  if (width <= 0 || height <= 0) return;
  const win32::ScopedDC memory(CreateCompatibleDC(target));
  const HDC dc = memory.get();
  const win32::ScopedGdiObject picture(CreateCompatibleBitmap(target, width, height));
  // The scoped objects are undone in reverse order: font and bitmap are selected out before the
  // bitmap is deleted, and the DC goes last.
  const win32::ScopedSelectObject with_picture(dc, picture.get());
  FillRect(dc, &client_, GetSysColorBrush(COLOR_BTNFACE));
  const win32::ScopedSelectObject with_font(dc, font_ ? font_.get() : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(tab_) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  const RECT arrows = ArrowsRect();
  const int arrows_left = IsRectEmpty(&arrows) ? client_.right : arrows.left;
  const int count = static_cast<int>(CallWindowProcW(previous_, tab_, TCM_GETITEMCOUNT, 0, 0));
  const int selected = static_cast<int>(CallWindowProcW(previous_, tab_, TCM_GETCURSEL, 0, 0));
  auto place = [&](int i) {
    RECT r{};
    CallWindowProcW(previous_, tab_, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    return r;
  };
  // The page frame, open where the selected tab meets it.
  RECT page = client_;
  CallWindowProcW(previous_, tab_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
  // TCM_ADJUSTRECT turned the client area into the page's display area; growing it again gives the
  // frame around it.
  InflateRect(&page, kTabFrameInset, kTabFrameInset);
  RECT gap{};
  if (selected >= 0 && selected < count) {
    gap = place(selected);
    if (gap.right > arrows_left) gap.right = arrows_left;
    // Matches the two pixels by which the selected tab is widened below.
    InflateRect(&gap, 2, 0);
  }
  if (IsRectEmpty(&gap) || gap.right <= page.left || gap.left >= page.right) {
    TabLine(dc, highlight_.get(), page.left, page.top, page.right - 1, page.top);
  } else {
    // The top line is drawn in two pieces: with the page starting at 2 and a gap from 50 to 120,
    // from 2 to 50 and from 120 to the right edge. The limits make a piece empty when the gap
    // reaches past the page.
    TabLine(dc, highlight_.get(), page.left, page.top, std::max(gap.left, page.left), page.top);
    TabLine(dc, highlight_.get(), std::min(gap.right, page.right - 1), page.top, page.right - 1, page.top);
  }
  TabLine(dc, highlight_.get(), page.left, page.top, page.left, page.bottom - 1);
  TabLine(dc, shadow_.get(), page.right - 2, page.top + 1, page.right - 2, page.bottom - 2);
  TabLine(dc, shadow_.get(), page.left + 1, page.bottom - 2, page.right - 1, page.bottom - 2);
  TabLine(dc, dark_shadow_.get(), page.right - 1, page.top, page.right - 1, page.bottom);
  TabLine(dc, dark_shadow_.get(), page.left, page.bottom - 1, page.right, page.bottom - 1);
  for (int i = 0; i < count; ++i) {
    if (i == selected) continue;
    const RECT r = place(i);
    RECT meet{};
    // Skips tabs that lie behind the arrows, are scrolled out to the left or do not touch the area
    // to be repainted.
    if (r.left >= arrows_left || r.right <= 0 || !IntersectRect(&meet, &r, &update)) continue;
    PaintTab(dc, i, r, false, arrows_left);
  }
  if (selected >= 0 && selected < count) {
    RECT r = place(selected);
    if (r.left < arrows_left && r.right > 0) {
      // Two pixels larger each way and down over the frame's top line, joining the page.
      r.left -= 2;
      r.top -= 2;
      r.right += 2;
      r.bottom += 1;
      PaintTab(dc, selected, r, true, arrows_left);
      if (focus_) {
        RECT f = r;
        InflateRect(&f, -3, -3);
        // On a tab cut by the arrows the focus rectangle stops before them, and it is left out if
        // no width remains.
        f.right = std::min<LONG>(f.right, arrows_left - kTabFocusGap);
        if (f.right > f.left) DrawFocusRect(dc, &f);
      }
    }
  }
  // The whole bitmap is copied although tabs outside the update area were skipped. The DC from
  // BeginPaint is clipped to that area, so their old picture stays on the screen.
  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
}

}  // namespace agentpanel
