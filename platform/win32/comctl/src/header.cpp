// The header control. Items lie left to right in their display order, each as wide as its width;
// a divider is the 4 pixels either side of an item's right edge. The control's height is the
// font's line height plus 2 x 3 pixels plus its 3-D edge.
#include "win32/header.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "comctl_internal.h"
#include "win32/gdi_bitmap.h"
#include "win32/sysmetrics.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::comctl {

namespace {

// Keeps a row of column headings as two lists, the items by index and their display order, and
// draws, hit-tests and edits them in answer to window messages. Messages from the program change
// the lists and ask for a repaint. Mouse input runs as a small state machine: a press picks the
// item and the mode, moves resize it or start a drag, and a release or a lost capture ends the
// action. The parent window hears of these steps through notifications and can refuse several of
// them with a nonzero answer. Painting and hit-testing add up the widths in display order on each
// call.
constexpr int kHeaderDivider = 4;
constexpr int kHeaderDragStart = 4;  // pixels a press moves before it becomes a drag
constexpr UINT kHeaderOdtHeader = 100;      // ODT_HEADER


// A width is never negative: insertion and Change both raise a negative one to 0. The bitmap
// handle is only stored, and the header does not delete it.
struct HeaderItem {
  int width = 0;
  std::u16string text;
  int fmt = HDF_LEFT;
  LPARAM param = 0;
  int image = -1;
  HBITMAP bitmap = nullptr;
  UINT state = 0;
};

// Indexes that arrive in messages are checked against Count() before use. Fill, Sizable and Move
// make no check of their own and rely on a valid index.
class Header : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  int Count() const { return static_cast<int>(items_.size()); }
  // A hidden header measures 0, so HDM_LAYOUT then leaves the caller's rectangle at its full
  // height.
  int Height() const { return (Style() & HDS_HIDDEN) ? 0 : FontHeight(hwnd_, Font()) + 6 + 4; }
  int OrderOf(int index) const {
    const auto it = std::find(order_.begin(), order_.end(), index);
    return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
  }
  // Adds up the widths of the items shown before this one. With widths 100 and 50 and the order
  // {1, 0}, item 0 spans x 50 to 150. An index that is not in the order gives an empty rectangle.
  RECT ItemRect(int index) const {
    RECT cr;
    GetClientRect(hwnd_, &cr);
    int x = 0;
    for (int idx : order_) {
      const int w = items_[static_cast<std::size_t>(idx)].width;
      if (idx == index) return {x, 0, x + w, cr.bottom};
      x += w;
    }
    return {};
  }
  // Item under p (by index) and where on it.
  int HitTest(POINT p, UINT* flags) const;
  // Sends a header notification about item i; the answer.
  LRESULT NotifyItem(UINT code, int i, HDITEMW* item, int button = 0) const {
    NMHEADERW nm{};
    nm.iItem = i;
    nm.iButton = button;
    nm.pitem = item;
    return Notify(&nm.hdr, code);
  }
  // Changes item i as `item` says, asking the parent first; false when refused or invalid.
  bool Change(int i, const HDITEMW& item);
  void Fill(int i, HDITEMW* item) const;
  // The index must be in order_, because erasing at end() is undefined. The new position counts
  // the places after the item is taken out: moving 0 to place 2 in {0, 1, 2} gives {1, 2}, then
  // {1, 2, 0}.
  void Move(int index, int newOrder) {
    order_.erase(std::find(order_.begin(), order_.end(), index));
    newOrder = std::clamp(newOrder, 0, static_cast<int>(order_.size()));
    order_.insert(order_.begin() + newOrder, index);
  }
  // The display position a drop at x means.
  int OrderAt(int x) const {
    int at = 0;
    for (int idx : order_) {
      const int w = items_[static_cast<std::size_t>(idx)].width;
      if (x < at + w / 2) return OrderOf(idx);
      at += w;
    }
    return Count() - 1;
  }
  void Paint(HDC dc, const RECT& cr) override;
  bool Sizable(int i) const {
    return !(Style() & HDS_NOSIZING) && !(items_[static_cast<std::size_t>(i)].fmt & HDF_FIXEDWIDTH);
  }
  int BitmapMargin() const { return bitmapMargin_ >= 0 ? bitmapMargin_ : 3 * GetSystemMetrics(SM_CXEDGE); }
  // The item drawn as it shows, in an image list of its size (the caller's to destroy).
  HIMAGELIST DragImage(int i);

  std::vector<HeaderItem> items_;
  // Holds each index from 0 to Count() - 1 exactly once. Insertion, deletion and HDM_SETORDERARRAY
  // must keep it so, since drawing and hit-testing use its entries to index items_ unchecked.
  std::vector<int> order_;  // indexes in display order
  // Supplied by the program; the header draws from it but does not destroy it.
  HIMAGELIST images_ = nullptr;
  // The mouse action in progress.
  enum class Mode { None, Pressed, Track, Drag } mode_ = Mode::None;
  // The item under the last press that hit one; it has a meaning only while mode_ is not None.
  int item_ = -1;
  POINT press_{};
  int trackStart_ = 0;  // the tracked item's left edge
  // The width last accepted while tracking. It can differ from the item's stored width until the
  // button is released, unless HDS_FULLDRAG applies each step.
  int trackWidth_ = 0;
  int hotDivider_ = -1;    // HDM_SETHOTDIVIDER
  int bitmapMargin_ = -1;  // HDM_SETBITMAPMARGIN; -1: three edge widths
};

int Header::HitTest(POINT p, UINT* flags) const {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  // Above, below and left can combine, and any of them ends the test. A point right of the items
  // goes on, because the last divider reaches 4 pixels past the last item.
  UINT f = 0;
  if (p.y < 0) f |= HHT_ABOVE;
  if (p.y >= cr.bottom) f |= HHT_BELOW;
  if (p.x < 0) f |= HHT_TOLEFT;
  if (f) {
    if (flags) *flags = f;
    return -1;
  }
  // A divider wins over the item it lies in; the last divider at an edge belongs to the left item.
  int x = 0;
  for (int idx : order_) {
    x += items_[static_cast<std::size_t>(idx)].width;
    // The range is half open: a right edge at 100 catches x from 96 to 103. All dividers are tried
    // before any item body, so x = 101 answers the left item although it lies in the next one.
    // Where a zero-width item shares the edge, the item shown first wins.
    if (p.x >= x - kHeaderDivider && p.x < x + kHeaderDivider) {
      if (flags) *flags = HHT_ONDIVIDER;
      return idx;
    }
  }
  for (int idx : order_) {
    const RECT r = ItemRect(idx);
    if (p.x >= r.left && p.x < r.right) {
      if (flags) *flags = HHT_ONHEADER;
      return idx;
    }
  }
  // After the divider loop x holds the total width, so this tells a point beyond the last item
  // from the rest.
  if (flags) *flags = p.x >= x ? HHT_TORIGHT | HHT_NOWHERE : HHT_NOWHERE;
  return -1;
}

// Writes only the fields the mask names. The order is looked up in order_, as items do not store
// their place, and the text is copied into the caller's buffer within its stated size.
void Header::Fill(int i, HDITEMW* item) const {
  const HeaderItem& it = items_[static_cast<std::size_t>(i)];
  if (item->mask & HDI_WIDTH) item->cxy = it.width;
  if (item->mask & HDI_TEXT) CopyText(it.text, item->pszText, item->cchTextMax);
  if (item->mask & HDI_FORMAT) item->fmt = it.fmt;
  if (item->mask & HDI_LPARAM) item->lParam = it.param;
  if (item->mask & HDI_IMAGE) item->iImage = it.image;
  if (item->mask & HDI_BITMAP) item->hbm = it.bitmap;
  if (item->mask & HDI_ORDER) item->iOrder = OrderOf(i);
  if (item->mask & HDI_STATE) item->state = it.state;
}

bool Header::Change(int i, const HDITEMW& item) {
  if (i < 0 || i >= Count()) return false;
  // The parent gets a copy, so what it edits during HDN_ITEMCHANGING does not reach the stored
  // item. The same copy goes out again with HDN_ITEMCHANGED.
  HDITEMW copy = item;
  if (NotifyItem(HDN_ITEMCHANGING, i, &copy)) return false;
  HeaderItem& it = items_[static_cast<std::size_t>(i)];
  if (item.mask & HDI_WIDTH) it.width = std::max(item.cxy, 0);
  // A null text pointer clears the text; it must not reach the string assignment.
  if (item.mask & HDI_TEXT) it.text = item.pszText ? item.pszText : u"";
  if (item.mask & HDI_FORMAT) it.fmt = item.fmt;
  if (item.mask & HDI_LPARAM) it.param = item.lParam;
  if (item.mask & HDI_IMAGE) it.image = item.iImage;
  if (item.mask & HDI_BITMAP) it.bitmap = item.hbm;
  if (item.mask & HDI_STATE) it.state = item.state;
  // Only order_ changes here; the item keeps its index, so i stays right for the notification
  // below.
  if (item.mask & HDI_ORDER) Move(i, item.iOrder);
  Redraw();
  NotifyItem(HDN_ITEMCHANGED, i, &copy);
  return true;
}

LRESULT Header::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case HDM_GETITEMCOUNT:
      return Count();
    case HDM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const HDITEMW*>(lp);
      // An empty mask is refused, as is an index that is negative as an int. A too large index
      // appends: 99 with three items becomes 3.
      if (!item || !item->mask || static_cast<int>(wp) < 0) return -1;
      const int at = std::min(static_cast<int>(wp), Count());
      HeaderItem it;
      if (item->mask & HDI_WIDTH) it.width = std::max(item->cxy, 0);
      if ((item->mask & HDI_TEXT) && item->pszText) it.text = item->pszText;
      if (item->mask & HDI_FORMAT) it.fmt = item->fmt;
      if (item->mask & HDI_LPARAM) it.param = item->lParam;
      if (item->mask & HDI_IMAGE) it.image = item->iImage;
      if (item->mask & HDI_BITMAP) it.bitmap = item->hbm;
      if (item->mask & HDI_STATE) it.state = item->state;
      // What the item was given says what it shows.
      if (item->mask & HDI_TEXT) it.fmt |= HDF_STRING;
      if (item->mask & HDI_BITMAP) it.fmt |= HDF_BITMAP;
      if (item->mask & HDI_IMAGE) it.fmt |= HDF_IMAGE;
      items_.insert(items_.begin() + at, std::move(it));
      // Indexes at or after the new one move up before it joins the order, otherwise it would
      // appear twice. Inserting at 1 into {2, 0, 1} gives {3, 0, 2}, and without HDI_ORDER the new
      // item goes to place 1: {3, 1, 0, 2}.
      for (int& o : order_)
        if (o >= at) ++o;
      const int pos = (item->mask & HDI_ORDER) ? std::clamp(item->iOrder, 0, static_cast<int>(order_.size()))
                                               : std::min(at, static_cast<int>(order_.size()));
      order_.insert(order_.begin() + pos, at);
      Redraw();
      return at;
    }
    case HDM_DELETEITEM: {
      const int i = static_cast<int>(wp);
      if (i < 0 || i >= Count()) return FALSE;
      items_.erase(items_.begin() + i);
      // The deleted index must leave the order before the others close up. Deleting 1 from {2, 0,
      // 1} leaves {2, 0} and then {1, 0}; the other way round, 2 would become a second 1.
      order_.erase(std::find(order_.begin(), order_.end(), i));
      for (int& o : order_)
        if (o > i) --o;
      Redraw();
      return TRUE;
    }
    case HDM_GETITEMW: {
      auto* item = reinterpret_cast<HDITEMW*>(lp);
      const int i = static_cast<int>(wp);
      if (!item || i < 0 || i >= Count()) return FALSE;
      Fill(i, item);
      return TRUE;
    }
    case HDM_SETITEMW: {
      const auto* item = reinterpret_cast<const HDITEMW*>(lp);
      return item && Change(static_cast<int>(wp), *item) ? TRUE : FALSE;
    }
    case HDM_LAYOUT: {
      auto* l = reinterpret_cast<HDLAYOUT*>(lp);
      if (!l || !l->prc || !l->pwpos) return FALSE;
      const int h = Height();
      *l->pwpos = WINDOWPOS{hwnd_, nullptr, l->prc->left, l->prc->top, l->prc->right - l->prc->left, h, 0};
      // Moved only after the window position has taken the old top. With a 13 pixel font the
      // header is 23 high, so a rectangle starting at 0 is left starting at 23.
      l->prc->top += h;
      return TRUE;
    }
    case HDM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const int i = static_cast<int>(wp);
      if (!r || i < 0 || i >= Count()) return FALSE;
      *r = ItemRect(i);
      return TRUE;
    }
    case HDM_HITTEST: {
      auto* h = reinterpret_cast<HDHITTESTINFO*>(lp);
      if (!h) return -1;
      h->iItem = HitTest(h->pt, &h->flags);
      return h->iItem;
    }
    case HDM_ORDERTOINDEX: {
      const int o = static_cast<int>(wp);
      // A position out of range comes back unchanged.
      return o >= 0 && o < Count() ? order_[static_cast<std::size_t>(o)] : o;
    }
    case HDM_GETORDERARRAY: {
      auto* out = reinterpret_cast<int*>(lp);
      // The count must match exactly, since the copy writes Count() integers whatever the buffer
      // can hold.
      if (!out || static_cast<int>(wp) != Count()) return FALSE;
      std::copy(order_.begin(), order_.end(), out);
      return TRUE;
    }
    case HDM_SETORDERARRAY: {
      const auto* in = reinterpret_cast<const int*>(lp);
      if (!in || static_cast<int>(wp) != Count()) return FALSE;
      std::vector<int> next(in, in + wp);
      // Sorting a copy proves that each index occurs once: {2, 0, 1} sorts to 0, 1, 2 and passes,
      // while {0, 0, 2} fails at k = 1. The current order stays untouched until the check has
      // passed.
      std::vector<int> sorted = next;
      std::sort(sorted.begin(), sorted.end());
      for (int k = 0; k < Count(); ++k)
        if (sorted[static_cast<std::size_t>(k)] != k) return FALSE;
      order_ = std::move(next);
      Redraw();
      return TRUE;
    }
    case HDM_SETIMAGELIST: {
      const HIMAGELIST old = images_;
      images_ = reinterpret_cast<HIMAGELIST>(lp);
      Redraw();
      return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(images_);
    case HDM_SETHOTDIVIDER: {
      int divider = static_cast<int>(lp);
      if (wp) {  // the divider nearest the point: the one before the item's nearer half
        const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // Count() stands for the divider after the last item, the answer when no middle lies right
        // of the point; an empty header gives -1. With widths 100 and 50, x = 60 is past 50 but
        // before 125, so the result is 1.
        divider = Count() ? Count() : -1;
        int x = 0;
        for (int k = 0; k < Count(); ++k) {
          const int w = items_[static_cast<std::size_t>(order_[static_cast<std::size_t>(k)])].width;
          if (p.x < x + w / 2) {
            divider = k;
            break;
          }
          x += w;
        }
      }
      hotDivider_ = divider;
      Redraw();
      return hotDivider_;
    }
    case HDM_SETBITMAPMARGIN: {
      // Read before the change, so the caller gets the margin that was in effect even if it was
      // the default. Storing a negative value brings the default back.
      const int old = BitmapMargin();
      bitmapMargin_ = static_cast<int>(wp);
      Redraw();
      return old;
    }
    case HDM_GETBITMAPMARGIN:
      return BitmapMargin();
    case HDM_CREATEDRAGIMAGE:
      return reinterpret_cast<LRESULT>(DragImage(static_cast<int>(wp)));
    case WM_LBUTTONDOWN: {
      press_ = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      UINT flags = 0;
      const int i = HitTest(press_, &flags);
      if (i < 0) return 0;
      item_ = i;
      if ((flags & HHT_ONDIVIDER) && Sizable(i)) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = items_[static_cast<std::size_t>(i)].width;
        // A refusal returns before the mode or the capture is set, so the moves and the release
        // that follow do nothing.
        if (NotifyItem(HDN_BEGINTRACK, i, &item)) return 0;
        trackStart_ = ItemRect(i).left;
        // Taken from the item after the notification, so a width edited by the parent is the
        // starting one.
        trackWidth_ = item.cxy;
        mode_ = Mode::Track;
      } else {
        mode_ = Mode::Pressed;
      }
      // With the capture, moves and the release still arrive when the pointer leaves the header.
      SetCapture(hwnd_);
      return 0;
    }
    case WM_MOUSEMOVE: {
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (mode_ == Mode::Track) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        // The width runs from the item's left edge to the pointer, not from where the press began:
        // with the edge at 100 and the pointer at 163 it is 63. Left of the edge it stays at 0.
        item.cxy = std::max(p.x - trackStart_, 0);
        // A move that leaves the width as it was, such as a purely vertical one, sends no
        // notification.
        if (item.cxy == trackWidth_) return 0;
        if (NotifyItem(HDN_TRACK, item_, &item)) {
          // The parent ends the tracking: the width so far stays.
          mode_ = Mode::None;
          ReleaseCapture();
          NotifyItem(HDN_ENDTRACK, item_, &item);
          return 0;
        }
        // Read back after HDN_TRACK, so a parent can limit the width by editing the item.
        trackWidth_ = item.cxy;
        if (Style() & HDS_FULLDRAG) Change(item_, item);
      } else if (mode_ == Mode::Pressed && (Style() & HDS_DRAGDROP) &&
                 std::abs(p.x - press_.x) + std::abs(p.y - press_.y) >= kHeaderDragStart) {
        // The distance is the sum of both directions: 3 across and 1 down reaches 4 and starts the
        // drag, 2 and 1 does not.
        HDITEMW item{};
        if (NotifyItem(HDN_BEGINDRAG, item_, &item)) {
          mode_ = Mode::None;
          ReleaseCapture();
          return 0;
        }
        mode_ = Mode::Drag;
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      if (mode_ == Mode::None) return 0;
      // The header taking the capture itself is no loss.
      if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lp) == hwnd_) return 0;
      // The mode is cleared before the release because ReleaseCapture sends WM_CAPTURECHANGED back
      // here at once. That inner call must find None and return; the saved copy still tells this
      // one what to finish.
      const Mode mode = mode_;
      mode_ = Mode::None;
      if (GetCapture() == hwnd_) ReleaseCapture();
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // For a lost capture lp holds a window, not a point, so the action is dropped with no
      // notification.
      if (msg == WM_CAPTURECHANGED) return 0;
      if (mode == Mode::Track) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = trackWidth_;
        NotifyItem(HDN_ENDTRACK, item_, &item);
        // With HDS_FULLDRAG the width is usually applied already, and the comparison avoids a
        // second round of change notifications.
        if (item.cxy != items_[static_cast<std::size_t>(item_)].width) Change(item_, item);
      } else if (mode == Mode::Drag) {
        HDITEMW item{};
        item.mask = HDI_ORDER;
        item.iOrder = OrderAt(p.x);
        // The parent may edit iOrder to choose another place or answer nonzero to keep the order.
        // Move is called directly, so a drag sends no HDN_ITEMCHANGING.
        if (!NotifyItem(HDN_ENDDRAG, item_, &item)) {
          Move(item_, item.iOrder);
          Redraw();
        }
      } else if (HitTest(p, nullptr) == item_) {
        NotifyItem(HDN_ITEMCLICK, item_, nullptr);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      UINT flags = 0;
      const int i = HitTest({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &flags);
      if (i >= 0) NotifyItem((flags & HHT_ONDIVIDER) ? HDN_DIVIDERDBLCLICK : HDN_ITEMDBLCLICK, i, nullptr);
      return 0;
    }
    case WM_SETCURSOR: {
      POINT p;
      // WM_SETCURSOR carries no coordinates, so the pointer position is fetched and converted to
      // the client area that HitTest expects.
      GetCursorPos(&p);
      ScreenToClient(hwnd_, &p);
      UINT flags = 0;
      const int i = HitTest(p, &flags);
      if (i >= 0 && (flags & HHT_ONDIVIDER) && Sizable(i)) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return TRUE;
      }
      return Control::Handle(msg, wp, lp);
    }
    default:
      return Control::Handle(msg, wp, lp);
  }
}

HIMAGELIST Header::DragImage(int i) {
  if (i < 0 || i >= Count()) return nullptr;
  const RECT r = ItemRect(i);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return nullptr;
  win32::ScopedGdiObject bmp;
  {
    // This inner scope takes the bitmap out of the memory context before it ends, as a bitmap
    // still selected there cannot be added to an image list.
    const win32::ScopedGetDC screen(hwnd_);
    const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
    const HDC mem = memory.get();
    bmp.reset(CreateCompatibleBitmap(screen.get(), w, h));
    const win32::ScopedSelectObject with_bmp(mem, bmp.get());
    // The whole strip is painted shifted so that only item i lands in the bitmap.
    SetViewportOrgEx(mem, -r.left, 0, nullptr);
    RECT cr;
    GetClientRect(hwnd_, &cr);
    Paint(mem, cr);
    SetViewportOrgEx(mem, 0, 0, nullptr);
  }
  HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR32, 1, 0);
  // The list copies the pixels, so the bitmap can go when the function returns.
  ImageList_Add(list, bmp.get(), nullptr);
  return list;
}

void Header::Paint(HDC dc, const RECT& cr) {
  FillRect(dc, &cr, GetSysColorBrush(COLOR_3DFACE));
  const COLORREF colour = GetSysColor(IsWindowEnabled(hwnd_) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int idx : order_) {
    const HeaderItem& it = items_[static_cast<std::size_t>(idx)];
    RECT r = ItemRect(idx);
    if (r.right <= r.left) continue;
    const bool pushed = (mode_ == Mode::Pressed || mode_ == Mode::Drag) && idx == item_ && (Style() & HDS_BUTTONS);
    DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT);
    RECT inner = r;
    InflateRect(&inner, -6, -2);
    // The parent draws over the face and edge already painted and gets the full rectangle, not the
    // inset one.
    if (it.fmt & HDF_OWNERDRAW) {
      SendDrawItem(hwnd_, kHeaderOdtHeader, static_cast<UINT>(idx), dc, r, static_cast<ULONG_PTR>(it.param));
      continue;
    }
    if ((it.fmt & HDF_IMAGE) && images_ && it.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(images_, &cx, &cy);
      ImageList_Draw(images_, it.image, dc, inner.left, inner.top + (inner.bottom - inner.top - cy) / 2, 0);
      // The text starts 4 pixels after the image.
      inner.left += cx + 4;
    }
    // The sort arrow takes the right end: a small triangle, point up or down.
    if (it.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
      // With the inner right edge at 100 the centre is 95 and the arrow spans 91 to 99; the text
      // then ends at 86. If both sort bits are set, the arrow points up.
      const int cx = inner.right - 5, cy = (inner.top + inner.bottom) / 2;
      const bool up = (it.fmt & HDF_SORTUP) != 0;
      POINT tri[3] = {{cx - 4, up ? cy + 2 : cy - 2}, {cx + 4, up ? cy + 2 : cy - 2}, {cx, up ? cy - 2 : cy + 2}};
      HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_3DSHADOW));
      // Without a pen the triangle is filled but gets no outline. Both old objects go back
      // afterwards, as the context belongs to the caller.
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
      Polygon(dc, tri, 3);
      SelectObject(dc, oldPen);
      SelectObject(dc, oldBrush);
      inner.right -= 14;
    }
    const UINT align = (it.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                       : (it.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                  : DT_LEFT;
    DrawLabel(dc, it.text, inner, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, Font(), colour);
  }
}

}  // namespace

ControlClass HeaderClass() {
  // CS_DBLCLKS is what makes the system send WM_LBUTTONDBLCLK, on which the double-click
  // notifications depend.
  return {ICC_LISTVIEW_CLASSES, WC_HEADERW, ControlProc<Header>, CS_DBLCLKS};
}

}  // namespace win32::comctl
