// The tab control. Layout: an item is as wide as its label (and image) plus the horizontal padding
// on both sides, at least the minimum tab width; rows are as high as the font plus the vertical
// padding on both sides. A multi-line control starts a new row when the next item would pass the
// right margin, and (unless TCS_RAGGEDRIGHT) stretches every row of several rows to the full width.
// For tabs (not buttons) the row holding the selection is drawn next to the display area.
// Vertical controls lay the same rows along the left (or right) edge, top to bottom.
#include "win32/tabctrl.h"

#include <algorithm>
#include <string>
#include <vector>

#include "comctl_internal.h"
#include "win32/sysmetrics.h"

namespace win32::comctl {

namespace {

constexpr int kTabMargin = 2;       // between the control's edge and the first row / first item
constexpr int kTabFrame = 4;        // display area inside its 3-D border
constexpr int kTabButtonGap = 3;    // between two buttons
constexpr LRESULT kTabDlgcWantMessage = 0x0004;

// The selection is not stored here: it lives in sel_, and TCM_GETITEMW adds TCIS_BUTTONPRESSED for
// that item when it answers. An image of -1 means none.
struct TabItem {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

// Entry i of places_ belongs to entry i of items_. The row counts in item order, so it does not
// tell where the row is drawn: for tabs that depends on the selection.
struct TabPlace {
  int row = 0;           // logical row (0 holds the first items)
  RECT rect{};
};

// Nothing derived is kept up to date between messages. Whoever reads places_ or rows_ runs
// Layout() first, and messages that can change whether the row fits go through UpdateScroller(),
// which lays out, manages the arrows and redraws.
class TabControl : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  bool Vertical() const { return (Style() & TCS_VERTICAL) != 0; }
  bool Buttons() const { return (Style() & TCS_BUTTONS) != 0; }
  // Vertical controls count as multi-line whatever TCS_MULTILINE says, so their items wrap into
  // further columns and they get no scroll arrows.
  bool Multiline() const { return (Style() & (TCS_MULTILINE | TCS_VERTICAL)) != 0; }
  // A height set with TCM_SETITEMSIZE wins; zero or less falls back to the font. A font 13 high
  // with the default padding gives 13 + 2 * 3 = 19.
  int RowThickness() const {
    return itemHeight_ > 0 ? itemHeight_ : FontHeight(hwnd_, Font()) + 2 * padY_;
  }
  int ImageWidth() const {
    int cx = 0, cy = 0;
    if (images_) ImageList_GetIconSize(images_, &cx, &cy);
    return cx;
  }
  // Six average characters and the default padding, unless TCM_SETMINTABWIDTH set another.
  int MinWidth() const { return minWidth_ >= 0 ? minWidth_ : 6 * FontAverageWidth(hwnd_, Font()) + 12; }
  // With padX_ at 6, a label 30 wide and a 16 wide image give 30 + 12 + 16 + 6 = 64: the image
  // brings one more padding to part it from the text. Fixed-width tabs ignore their content, and
  // Paint() cuts a longer label with an ellipsis.
  int ItemLength(const TabItem& it) const {
    if (Style() & TCS_FIXEDWIDTH) return std::max(itemWidth_, MinWidth());
    int w = MeasureText(hwnd_, Font(), it.text).cx + 2 * padX_;
    if (it.image >= 0 && images_) w += ImageWidth() + padX_;
    return std::max(w, MinWidth());
  }
  // Lays out every item; fills rows_ and places_.
  void Layout();
  bool Scrolls() const { return !Multiline() && !Vertical(); }
  int ScrollerWidth() const { return 2 * GetSystemMetrics(SM_CXHSCROLL); }
  // Shows, places or removes the scroll arrows as the row fits or not; keeps the first tab shown
  // in range and, when `show` is an item, scrolls it into view.
  void UpdateScroller(int show = -1);
  // The band the rows take along the tab edge, margin included.
  int Band() {
    // rows_ depends on the client size, the font and the labels, so it is worked out anew before
    // it is used. Without items the margin goes too, and the band takes no room.
    Layout();
    return items_.empty() ? 0 : rows_ * RowThickness() + kTabMargin;
  }
  RECT DisplayFrom(RECT r, bool larger);
  int HitTest(POINT p, UINT* flags);
  bool Select(int i, bool notify);
  // Buttons keep a focus apart from the selection (told with TCN_FOCUSCHANGE); tabs select
  // the tab that takes the focus. An index out of range clears the focus.
  void SetFocusItem(int i, bool notify) {
    if (i < 0 || i >= static_cast<int>(items_.size())) {
      focus_ = -1;
      Redraw();
      return;
    }
    if (Buttons()) {
      // Setting the focus where it already is sends no second TCN_FOCUSCHANGE.
      if (focus_ == i) return;
      focus_ = i;
      Redraw();
      if (notify) NotifyCode(TCN_FOCUSCHANGE);
    } else {
      // The parent can refuse the change through TCN_SELCHANGING; the focus then stays with the
      // old tab, because Select() moves both together.
      Select(i, notify);
    }
  }
  void Paint(HDC dc, const RECT& cr) override;

  std::vector<TabItem> items_;
  std::vector<TabPlace> places_;
  int rows_ = 0;
  int sel_ = -1, focus_ = -1;
  int padX_ = 6, padY_ = 3;
  int itemWidth_ = 96, itemHeight_ = 0;  // TCM_SETITEMSIZE; the width is that of fixed-width tabs
  DWORD exStyle_ = 0;
  int minWidth_ = -1;
  HIMAGELIST images_ = nullptr;
  HWND tooltips_ = nullptr;
  // A single row of tabs wider than the control scrolls: an up-down child at the row's right
  // end chooses the first tab shown.
  HWND scroller_ = nullptr;
  int first_ = 0;
};

// Works in passes: measure the items, break them into rows, stretch the rows, then turn row and
// length into rectangles. Along and across stand for x and y, or for y and x when vertical, so
// that a single set of sums serves both directions.
void TabControl::Layout() {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  const bool vertical = Vertical();
  const int along = vertical ? cr.bottom : cr.right;
  const int limit = along - kTabMargin;
  places_.assign(items_.size(), TabPlace{});
  std::vector<int> lengths(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) lengths[i] = ItemLength(items_[i]);
  const int gap = Buttons() ? kTabButtonGap : 0;
  // Rows by wrapping.
  std::vector<std::vector<std::size_t>> rows(1);
  int x = kTabMargin;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The test for an empty row lets an item longer than the limit have a row to itself instead of
    // opening empty ones before it. In a control 200 wide the limit is 198: three tabs of 80 start
    // at 2, 82 and 162, and as 162 + 80 passes 198 the third one opens row 1.
    if (Multiline() && !rows.back().empty() && x + lengths[i] > limit) {
      rows.emplace_back();
      x = kTabMargin;
    }
    rows.back().push_back(i);
    x += lengths[i] + gap;
  }
  // The vector holds one row even when there are no items, hence the separate zero.
  rows_ = items_.empty() ? 0 : static_cast<int>(rows.size());
  // Stretch rows of a multi-row control to the full width.
  if (rows_ > 1 && !(Style() & TCS_RAGGEDRIGHT)) {
    for (auto& row : rows) {
      int used = 0;
      for (std::size_t i : row) used += lengths[i] + gap;
      // The sum counts a gap after the last item as well, so one gap is given back. Two tabs of 80
      // with a limit of 198 leave 198 - 2 - 160 = 36, which is 18 more for each.
      const int extra = limit - kTabMargin - used + gap;
      // A row whose single item is longer than the control has nothing to share out and keeps its
      // length.
      if (extra <= 0) continue;
      const int n = static_cast<int>(row.size());
      // The first extra % n items take one pixel more, so the row ends exactly at the limit: 37
      // over two items becomes 19 and 18.
      for (int k = 0; k < n; ++k) lengths[row[k]] += extra / n + (k < extra % n ? 1 : 0);
    }
  }
  const int thick = RowThickness();
  // Without a selection the first row counts as the selected one, which keeps the modulo below in
  // range.
  int selRow = 0;
  for (int r = 0; r < rows_; ++r)
    for (std::size_t i : rows[r])
      if (static_cast<int>(i) == sel_) selRow = r;
  const bool far = (Style() & TCS_BOTTOM) != 0;  // bottom, or right for vertical controls
  const int across = vertical ? cr.right : cr.bottom;
  for (int r = 0; r < rows_; ++r) {
    // Distance of the row from the display area: the selected row of tabs is next to it.
    const int v = Buttons() ? (far ? r : rows_ - 1 - r) : (r - selRow + rows_) % rows_;
    // Tab rows are rotated, not swapped. With three rows 20 thick and the selection in row 1, rows
    // 0, 1 and 2 get v = 2, 0 and 1; on the near edge they start at 2, 42 and 22, which puts row 1
    // next to the display area. Rows of buttons stay in item order, on the far edge too.
    const int c0 = far ? across - kTabMargin - (rows_ - v) * thick : kTabMargin + (rows_ - 1 - v) * thick;
    int a = kTabMargin;
    for (std::size_t i : rows[r]) {
      places_[i].row = r;
      places_[i].rect = vertical ? RECT{c0, a, c0 + thick, a + lengths[i]} : RECT{a, c0, a + lengths[i], c0 + thick};
      a += lengths[i] + gap;
    }
  }
  // A scrolled single row starts at its first shown tab.
  if (Scrolls() && first_ > 0 && first_ < static_cast<int>(items_.size())) {
    // Tabs before the first shown one end up at negative coordinates, outside the client area, yet
    // keep their entries so that indexes still match items_.
    const int shift = places_[static_cast<std::size_t>(first_)].rect.left - kTabMargin;
    for (TabPlace& p : places_) OffsetRect(&p.rect, -shift, 0);
  }
}

void TabControl::UpdateScroller(int show) {
  const int count = static_cast<int>(items_.size());
  RECT cr;
  GetClientRect(hwnd_, &cr);
  // Deleting items can leave first_ past the end; it must be a valid index before places_ is read
  // with it. With no items it becomes 0.
  first_ = std::clamp(first_, 0, std::max(count - 1, 0));
  Layout();
  bool overflow = false;
  if (Scrolls() && count > 0) {
    const int shift = places_[static_cast<std::size_t>(first_)].rect.left - kTabMargin;
    overflow = places_.back().rect.right + shift + kTabMargin > cr.right;
  }
  if (!overflow) {
    first_ = 0;
    if (scroller_) {
      DestroyWindow(scroller_);
      scroller_ = nullptr;
    }
    Redraw();
    return;
  }
  // The tabs have the part left of the arrows to themselves; a tab counts as in view when its
  // right edge is within it.
  const int room = cr.right - ScrollerWidth();
  if (show >= 0 && show < count) {
    if (show < first_) first_ = show;
    Layout();
    // Moves on one tab at a time and lays out again, since every step shifts the rectangles. It
    // stops at the latest when `show` is itself the first tab, so a tab wider than the room is
    // shown from its start.
    while (first_ < show && places_[static_cast<std::size_t>(show)].rect.right > room) {
      ++first_;
      Layout();
    }
  }
  const RECT row = places_[static_cast<std::size_t>(first_)].rect;
  if (!scroller_)
    scroller_ = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | 0x0040 /*UDS_HORZ*/, 0, 0, 0, 0,
                                hwnd_, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  // The child is made with no size and kept between calls; it is placed here each time because the
  // row's height and the control's width may have changed.
  if (scroller_) {
    SetWindowPos(scroller_, HWND_TOP, room, row.top, ScrollerWidth(), row.bottom - row.top, SWP_NOACTIVATE);
    // The up-down's position is the index of the first tab shown, which is why the scroll message
    // below can take it over as first_ directly.
    SendMessageW(scroller_, WM_USER + 111 /*UDM_SETRANGE32*/, 0, count - 1);
    SendMessageW(scroller_, WM_USER + 113 /*UDM_SETPOS32*/, 0, first_);
  }
  Redraw();
}

// Turns the control's rectangle into the display area, or with `larger` the other way round. One
// row 19 high makes a band of 21, so 0, 0, 200, 100 becomes 4, 25, 196, 96, and `larger` gives the
// first one back. The number of rows comes from the control's present client size, not from `r`.
RECT TabControl::DisplayFrom(RECT r, bool larger) {
  const int band = Band();
  const int frame = Buttons() ? 0 : kTabFrame;
  const int s = larger ? -1 : 1;
  r.left += s * frame;
  r.top += s * frame;
  r.right -= s * frame;
  r.bottom -= s * frame;
  if (Vertical())
    ((Style() & TCS_RIGHT) ? r.right : r.left) += ((Style() & TCS_RIGHT) ? -s : s) * band;
  else
    ((Style() & TCS_BOTTOM) ? r.bottom : r.top) += ((Style() & TCS_BOTTOM) ? -s : s) * band;
  return r;
}

// Returns the item's index, or -1 when no item is hit. `flags` may be null when the caller needs
// just the index.
int TabControl::HitTest(POINT p, UINT* flags) {
  Layout();
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (!PtInRect(&places_[i].rect, p)) continue;
    if (flags) {
      *flags = TCHT_ONITEMLABEL;
      if (items_[i].image >= 0 && images_) {
        // The image begins one padding into the item: with padX_ at 6 and an image 16 wide,
        // offsets 6 to 21 count as the icon and the rest as the label.
        const int ix = (Vertical() ? p.y - places_[i].rect.top : p.x - places_[i].rect.left) - padX_;
        if (ix >= 0 && ix < ImageWidth()) *flags = TCHT_ONITEMICON;
      }
    }
    return static_cast<int>(i);
  }
  if (flags) *flags = TCHT_NOWHERE;
  return -1;
}

// Returns true when the selection changed, and false for an index out of range, the tab already
// selected or a refusal by the parent.
bool TabControl::Select(int i, bool notify) {
  if (i < 0 || i >= static_cast<int>(items_.size()) || i == sel_) return false;
  // Asked while sel_ still holds the old tab, so a parent that reads the selection here can save
  // the page it is leaving. TCN_SELCHANGE follows after the change and finds the new one.
  if (notify && NotifyCode(TCN_SELCHANGING)) return false;
  sel_ = focus_ = i;
  UpdateScroller(i);
  if (notify) NotifyCode(TCN_SELCHANGE);
  return true;
}

LRESULT TabControl::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  const int count = static_cast<int>(items_.size());
  switch (msg) {
    case TCM_GETITEMCOUNT:
      return count;
    case TCM_INSERTITEMW: {
      const auto* it = reinterpret_cast<const TCITEMW*>(lp);
      // A negative index is refused, while one past the end appends.
      if (!it || static_cast<int>(wp) < 0) return -1;
      const int at = std::min(static_cast<int>(wp), count);
      TabItem item;
      if ((it->mask & TCIF_TEXT) && it->pszText) item.text = it->pszText;
      if (it->mask & TCIF_IMAGE) item.image = it->iImage;
      if (it->mask & TCIF_PARAM) item.param = it->lParam;
      if (it->mask & TCIF_STATE) item.state = it->dwState & it->dwStateMask;
      items_.insert(items_.begin() + at, std::move(item));
      // The selection and the focus stay with their items: with tab 2 selected, an insertion at 1
      // makes it tab 3.
      if (sel_ >= at) ++sel_;
      if (focus_ >= at) ++focus_;
      // The first item becomes the selection, as a control with one tab shows that tab.
      if (sel_ < 0) sel_ = focus_ = 0;
      UpdateScroller();
      return at;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
      auto* it = reinterpret_cast<TCITEMW*>(lp);
      const int i = static_cast<int>(wp);
      if (!it) return FALSE;
      if (i < 0 || i >= count) {
        if (msg == TCM_GETITEMW) {  // what was asked for reads as empty
          if ((it->mask & TCIF_TEXT) && it->pszText && it->cchTextMax > 0) it->pszText[0] = 0;
          if (it->mask & TCIF_IMAGE) it->iImage = 0;
          if (it->mask & TCIF_PARAM) it->lParam = 0;
          if (it->mask & TCIF_STATE) it->dwState = 0;
        }
        return FALSE;
      }
      TabItem& item = items_[static_cast<std::size_t>(i)];
      if (msg == TCM_SETITEMW) {
        // Asking for the text with a null pointer clears the label.
        if (it->mask & TCIF_TEXT) item.text = it->pszText ? it->pszText : u"";
        if (it->mask & TCIF_IMAGE) item.image = it->iImage;
        if (it->mask & TCIF_PARAM) item.param = it->lParam;
        // Bits outside dwStateMask keep their value, so a caller can change one flag without
        // knowing the others.
        if (it->mask & TCIF_STATE) item.state = (item.state & ~it->dwStateMask) | (it->dwState & it->dwStateMask);
        UpdateScroller();
      } else {
        if (it->mask & TCIF_TEXT) CopyText(item.text, it->pszText, it->cchTextMax);
        if (it->mask & TCIF_IMAGE) it->iImage = item.image;
        if (it->mask & TCIF_PARAM) it->lParam = item.param;
        if (it->mask & TCIF_STATE) {
          const DWORD state = item.state | (i == sel_ ? TCIS_BUTTONPRESSED : 0);
          it->dwState = state & it->dwStateMask;
        }
      }
      return TRUE;
    }
    case TCM_DELETEITEM: {
      const int i = static_cast<int>(wp);
      if (i < 0 || i >= count) return FALSE;
      items_.erase(items_.begin() + i);
      // Deleting the selection leaves none; the owner chooses the next one.
      if (sel_ == i) sel_ = -1;
      else if (sel_ > i) --sel_;
      if (focus_ == i) focus_ = -1;
      else if (focus_ > i) --focus_;
      UpdateScroller();
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      items_.clear();
      sel_ = focus_ = -1;
      UpdateScroller();
      return TRUE;
    case TCM_GETCURSEL:
      return sel_;
    case TCM_SETCURSEL: {
      const int i = static_cast<int>(wp);
      const int old = sel_;
      // The focus is left where it was; just the selection goes.
      if (i == -1) {  // no tab selected
        sel_ = -1;
        Redraw();
        return old;
      }
      if (i < 0 || i >= count) return -1;
      // Sets the fields itself instead of calling Select(), so a change made by the program sends
      // no TCN_SELCHANGING or TCN_SELCHANGE. Naming the current tab again still scrolls it into
      // view.
      sel_ = focus_ = i;
      UpdateScroller(i);
      return old;
    }
    case TCM_GETCURFOCUS:
      return focus_;
    case TCM_SETCURFOCUS:
      SetFocusItem(static_cast<int>(wp), true);
      return 0;
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const int i = static_cast<int>(wp);
      if (!r || i < 0 || i >= count) return FALSE;
      Layout();
      *r = places_[static_cast<std::size_t>(i)].rect;
      return TRUE;
    }
    case TCM_GETROWCOUNT:
      Layout();
      return rows_;
    case TCM_HITTEST: {
      auto* h = reinterpret_cast<TCHITTESTINFO*>(lp);
      if (!h) return -1;
      return HitTest(h->pt, &h->flags);
    }
    case TCM_ADJUSTRECT: {
      if (auto* r = reinterpret_cast<RECT*>(lp)) *r = DisplayFrom(*r, wp != 0);
      return 0;
    }
    case TCM_SETITEMSIZE: {
      // Built before the fields change, and from RowThickness(), because itemHeight_ is 0 while
      // the height follows the font.
      const LRESULT old = MAKELPARAM(itemWidth_, RowThickness());
      itemWidth_ = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
      itemHeight_ = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
      UpdateScroller();
      return old;
    }
    case TCM_SETPADDING:
      padX_ = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
      padY_ = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
      UpdateScroller();
      return 0;
    case TCM_SETMINTABWIDTH: {
      // The answer is the width in force, so a caller gets the computed default and not the -1
      // that stands for it.
      const int old = MinWidth();
      minWidth_ = static_cast<int>(lp) < 0 ? -1 : static_cast<int>(lp);
      UpdateScroller();
      return old;
    }
    case TCM_SETIMAGELIST: {
      const HIMAGELIST old = images_;
      images_ = reinterpret_cast<HIMAGELIST>(lp);
      Redraw();
      return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(images_);
    case TCM_REMOVEIMAGE: {
      const int img = static_cast<int>(wp);
      // Removing an image moves the later ones down by one, and the items have to follow: when
      // image 3 goes, an item with image 5 needs 4, and one that showed image 3 shows none.
      for (TabItem& it : items_) {
        if (it.image == img) it.image = -1;
        else if (it.image > img) --it.image;
      }
      if (images_) ImageList_Remove(images_, img);
      Redraw();
      return 0;
    }
    case TCM_SETTOOLTIPS:
      tooltips_ = reinterpret_cast<HWND>(wp);
      return 0;
    case TCM_GETTOOLTIPS:
      return reinterpret_cast<LRESULT>(tooltips_);
    case TCM_DESELECTALL:
      for (TabItem& it : items_)
        if (static_cast<int>(&it - items_.data()) != sel_ || wp) it.state &= ~TCIS_BUTTONPRESSED;
      Redraw();
      return 0;
    case TCM_HIGHLIGHTITEM: {
      const int i = static_cast<int>(wp);
      if (i < 0 || i >= count) return FALSE;
      DWORD& st = items_[static_cast<std::size_t>(i)].state;
      st = LOWORD(static_cast<DWORD_PTR>(lp)) ? st | TCIS_HIGHLIGHTED : st & ~TCIS_HIGHLIGHTED;
      Redraw();
      return TRUE;
    }
    case TCM_SETEXTENDEDSTYLE: {
      const DWORD old = exStyle_;
      // A mask of zero means all bits, so the new style then replaces the old one whole.
      const auto mask = wp ? static_cast<DWORD>(wp) : ~DWORD{0};
      exStyle_ = (exStyle_ & ~mask) | (static_cast<DWORD>(lp) & mask);
      Redraw();
      return static_cast<LRESULT>(old);
    }
    case TCM_GETEXTENDEDSTYLE:
      return static_cast<LRESULT>(exStyle_);
    case TCM_SETITEMEXTRA:  // only while there are no tabs
      return items_.empty() ? TRUE : FALSE;
    case WM_GETDLGCODE: {
      const auto* m = reinterpret_cast<const MSG*>(lp);
      // Without this claim a dialog would use Ctrl+Tab to leave the control and WM_KEYDOWN would
      // not see it. Plain Tab is not claimed and still moves on to the next control. `lp` is null
      // when the question is not about a certain message.
      if (m && m->message == WM_KEYDOWN && m->wParam == static_cast<WPARAM>(VK_TAB) && (GetKeyState(VK_CONTROL) & 0x8000))
        return kDlgcWantArrows | kTabDlgcWantMessage;
      return kDlgcWantArrows;
    }
    case WM_KEYDOWN: {
      NMTCKEYDOWN kd{};
      kd.wVKey = static_cast<WORD>(wp);
      kd.flags = static_cast<UINT>(lp);
      // The parent hears of the key before it is acted on, and also when there are no tabs.
      Notify(&kd.hdr, TCN_KEYDOWN);
      if (count == 0) return 0;
      // Buttons move on from the focus, or from the selection while nothing has the focus; tabs
      // move on from the selection. With neither, `from` is -1: Left and Up do nothing, Right and
      // Down go to item 0.
      const int from = Buttons() ? (focus_ < 0 ? sel_ : focus_) : sel_;
      switch (static_cast<int>(wp)) {
        case VK_LEFT:
        case VK_UP:
          if (from > 0) SetFocusItem(from - 1, true);
          break;
        case VK_RIGHT:
        case VK_DOWN:
          if (from < count - 1) SetFocusItem(from + 1, true);
          break;
        case VK_HOME:
          SetFocusItem(0, true);
          break;
        case VK_END:
          SetFocusItem(count - 1, true);
          break;
        case VK_SPACE:
        case VK_RETURN:
          // With buttons the arrow keys move just the focus; this is the step that selects. A
          // focus of -1 fails the range test in Select().
          if (Buttons()) Select(focus_, true);
          break;
        case VK_TAB:
          if (GetKeyState(VK_CONTROL) & 0x8000) {
            const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            // Adding count - 1 steps back without going negative: of four tabs, back from 0 gives
            // 3 % 4 = 3, and on from 3 gives 4 % 4 = 0.
            Select(((sel_ < 0 ? 0 : sel_) + (back ? count - 1 : 1)) % count, true);
          }
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_NCHITTEST: {  // the display area belongs to the pages placed under it
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // The message carries screen coordinates, while the layout is in client coordinates.
      ScreenToClient(hwnd_, &p);
      RECT client{};
      GetClientRect(hwnd_, &client);
      const RECT display = DisplayFrom(client, false);
      // A tab that reaches into the display area is still hit; elsewhere in it the mouse goes on
      // to the window underneath.
      if (PtInRect(&display, p) && HitTest(p, nullptr) < 0) return HTTRANSPARENT;
      return DefWindowProcW(hwnd_, msg, wp, lp);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {  // a quick second press is a press too
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      const int i = HitTest(p, nullptr);
      if (!(Style() & TCS_FOCUSNEVER) && GetFocus() != hwnd_) SetFocus(hwnd_);
      if (i >= 0) Select(i, true);
      return 0;
    }
    case WM_LBUTTONUP:
      NotifyCode(NM_CLICK);
      return 0;
    case WM_RBUTTONUP:
      NotifyCode(NM_RCLICK);
      return 0;
    case kMsgHScroll:
      // The second test keeps a message with a null window from matching a control that has no
      // arrows.
      if (reinterpret_cast<HWND>(lp) == scroller_ && scroller_ && LOWORD(wp) == 4 /*SB_THUMBPOSITION*/) {
        first_ = std::clamp<int>(static_cast<short>(HIWORD(wp)), 0, std::max(count - 1, 0));
        Redraw();
      }
      return 0;
    case WM_SIZE:
      UpdateScroller();
      return 0;
    case kMsgSetFont: {
      // The base class has to take the font first, as UpdateScroller() measures the labels with
      // Font().
      const LRESULT r = Control::Handle(msg, wp, lp);
      UpdateScroller();
      return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Paint() draws the focus rectangle just while the control has the keyboard focus, so both
      // changes need a redraw.
      Redraw();
      NotifyCode(msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      return 0;
    default:
      return Control::Handle(msg, wp, lp);
  }
}

void TabControl::Paint(HDC dc, const RECT& cr) {
  HBRUSH bg = ParentBrush(dc);
  FillRect(dc, &cr, bg ? bg : GetSysColorBrush(COLOR_3DFACE));
  Layout();
  if (!Buttons()) {
    RECT frame = DisplayFrom(cr, false);
    // DisplayFrom() has already moved in by the frame, so growing by the same amount puts the
    // border around the display area and flush with the row of tabs.
    InflateRect(&frame, kTabFrame, kTabFrame);
    DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
  }
  const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
  const COLORREF text = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    RECT r = places_[i].rect;
    const bool selected = static_cast<int>(i) == sel_;
    if (Buttons()) {
      const bool down = selected || (items_[i].state & TCIS_BUTTONPRESSED);
      DrawEdge(dc, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    } else {
      // The selected tab is drawn two pixels larger on each side. Only this copy grows, so hit
      // testing keeps the laid-out size.
      if (selected) InflateRect(&r, 2, 2);
      // The side towards the display area gets no edge, so that the tab opens into its page.
      UINT sides = BF_LEFT | BF_RIGHT | BF_TOP;
      if (Vertical()) sides = (Style() & TCS_RIGHT) ? BF_TOP | BF_BOTTOM | BF_RIGHT : BF_TOP | BF_BOTTOM | BF_LEFT;
      else if (Style() & TCS_BOTTOM) sides = BF_LEFT | BF_RIGHT | BF_BOTTOM;
      FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
      DrawEdge(dc, &r, EDGE_RAISED, sides | BF_SOFT);
    }
    if (items_[i].state & TCIS_HIGHLIGHTED) {
      RECT h = r;
      // Leaves the tab's 3-D edge visible around the highlight.
      InflateRect(&h, -2, -2);
      FillRect(dc, &h, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    RECT label = r;
    if (items_[i].image >= 0 && images_) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(images_, &cx, &cy);
      ImageList_Draw(images_, items_[i].image, dc, r.left + padX_, r.top + (r.bottom - r.top - cy) / 2, 0);
      // The text is centred in what the image leaves free, not in the whole tab.
      label.left += padX_ + cx;
    }
    DrawLabel(dc, items_[i].text, label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, Font(), text);
    if (GetFocus() == hwnd_ && static_cast<int>(i) == focus_) {
      RECT f = r;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
  }
}

}  // namespace

ControlClass TabClass() {
  // Without CS_DBLCLKS the control would not get WM_LBUTTONDBLCLK. The two redraw styles repaint
  // all of it on a new size, which fits rows that are stretched and wrapped to that size.
  return {ICC_TAB_CLASSES, WC_TABCONTROLW, ControlProc<TabControl>, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS};
}

}  // namespace win32::comctl
