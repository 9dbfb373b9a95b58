// The layout manager's pane tree and its solver.
#include "wizard/layout_mgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "afxview_.h"
#include "win32/combobox.h"
#include "win32/commctrl.h"
#include "win32/gdi_region.h"
#include "win32/rect.h"
#include "win32/scoped_gdi.h"
#include "win32/syscolor.h"
#include "win32/tabctrl.h"

namespace {

constexpr int kLayoutMinimum = 5;  // no item is laid out smaller than this
constexpr int kLayoutComboListId = 1000;  // the list of a simple combo box

// The zeroed buffer makes a failed lookup an empty string, which matches none of the class names
// compared here.
std::u16string LayoutClassOf(HWND h) {
  char16_t name[64] = {};
  GetClassNameW(h, name, 64);
  return name;
}

int LayoutWidth(const RECT& r) { return r.right - r.left; }
int LayoutHeight(const RECT& r) { return r.bottom - r.top; }

// Limits added to, -1 (no maximum) staying -1.
int LayoutAddMax(int max, int add) { return max == -1 ? -1 : max + add; }

// One child of a row or column during Place.
struct LayoutSlot {
  // Borrowed: the handle in the pane's children_ keeps the child alive while the slots exist.
  CLayoutMgr::PaneBase* pane;
  // Lengths along the pane's own direction: widths in a row, heights in a column. A max of -1
  // means no limit.
  int size = 0, min = 0, max = -1;
  enum Kind { Fixed, Percent, Elastic } kind = Elastic;
  bool free = false;   // takes part in the deficit sweeps
  int pinned = -1;     // the value it was pinned at, -1 when not pinned
};

// Takes `deficit` from the free slots in proportion to their sizes, none below its minimum, in
// repeated sweeps. Each sweep divides by the total size of the slots still free at its start, so
// the shares stay proportional to the sizes of those children (a child pinned at its minimum
// leaves the divisor of the next sweep). Returns the deficit that could not be taken.
int LayoutTakeDeficit(std::vector<LayoutSlot*>& slots, int deficit, bool elastic) {
  // A negative deficit is a surplus and makes the slots grow, up to their maximum. Example: sizes
  // 100 and 50, minima 80 and 0, deficit 60. The first sweep asks for 40 and 20; the first slot
  // stops at 80 and gives only 20, the second drops to 30. The second sweep takes the missing 20
  // from the second slot, ending at 80 and 10.
  while (deficit != 0) {
    long long divisor = 0;
    for (LayoutSlot* s : slots)
      if (s->free) divisor += s->size;
    // No free slot with any size is left, so the rest goes back to the caller.
    if (divisor <= 0) break;
    int given = 0;
    for (LayoutSlot* s : slots) {
      if (!s->free) continue;
      const int left = deficit - given;
      // A remainder of 5 or less is offered whole to the next free slot, since proportional shares
      // that small would round down to nothing.
      int share = std::abs(deficit) <= 5 ? left : static_cast<int>(s->size * static_cast<long long>(deficit) / divisor);
      if (elastic && share == 0) share = left;
      // Keeps a slot from taking more than this sweep still has to hand out.
      if (std::abs(share) > std::abs(left)) share = left;
      int give = share;
      if (s->size - share < s->min) {
        // The slot gives only what it has above its minimum; the rest stays in the deficit for the
        // next slots or sweep.
        give = s->size - s->min;
        s->size = s->min;
        s->free = false;
        s->pinned = s->min;
      } else if (share < 0 && s->max != -1 && s->size - share > s->max) {
        // Both values are negative here: a slot of 40 with maximum 50 asked to grow by 30 yields
        // -10, leaving 20 of the surplus.
        give = s->size - s->max;
        s->size = s->max;
        s->free = false;
        s->pinned = s->max;
      } else {
        s->size -= share;
      }
      given += give;
      if (give != 0 && give == left) break;
    }
    // No slot could move, so another sweep would repeat this one for ever.
    if (given == 0) break;
    deficit -= given;
  }
  return deficit;
}

}  // namespace

// ---- Handles.

CLayoutMgr::CPaneBase::CPaneBase(PaneBase* pane) {
  // The handle takes ownership of the raw pointer with a count of one. Wrap a pane only once and
  // copy the handle afterwards: a second block for the same pane would delete it twice.
  if (pane) block_ = new Block{pane, {1}};
}

CLayoutMgr::CPaneBase::CPaneBase(const CPaneBase& o) : block_(o.block_) {
  if (block_) block_->refs.fetch_add(1);
}

CLayoutMgr::CPaneBase& CLayoutMgr::CPaneBase::operator=(const CPaneBase& o) {
  // Covers self-assignment and two handles to the same pane, where the count must not change.
  if (o.block_ == block_) return *this;
  Block* old = block_;
  block_ = o.block_;
  // The new pane is counted before the old one is let go. Deleting the old pane also drops its
  // children's handles, and the new pane may be one of those children.
  if (block_) block_->refs.fetch_add(1);
  // fetch_sub returns the count before the decrement, so 1 means this was the last handle.
  if (old && old->refs.fetch_sub(1) == 1) {
    delete old->pane;
    delete old;
  }
  return *this;
}

CLayoutMgr::CPaneBase::~CPaneBase() { Release(); }

void CLayoutMgr::CPaneBase::Release() {
  Block* old = block_;
  // Emptied first, so the handle no longer points at the pane while that is being deleted, and a
  // second Release does nothing.
  block_ = nullptr;
  if (old && old->refs.fetch_sub(1) == 1) {
    delete old->pane;
    delete old;
  }
}

// Null for an empty handle and for a plain item, which cannot hold children.
CLayoutMgr::Pane* CLayoutMgr::PaneRef::Get() const { return dynamic_cast<Pane*>(get()); }

void CLayoutMgr::PaneRef::AddItem(const CPaneBase& item) const {
  // Adding to something that is not a pane, or adding an empty handle, is silently ignored.
  if (Pane* p = Get(); p && item) p->children_.push_back(item);
}

void CLayoutMgr::PaneRef::AddPane(const CPaneBase& pane, unsigned mode, int secondary) const {
  Pane* parent = Get();
  auto* sub = dynamic_cast<Pane*>(pane.get());
  if (!parent || !sub) return;
  if (sub->orientation_ == parent->orientation_) {
    // A row in a row (or a column in a column) goes into a pane of the other orientation.
    PaneRef wrapper(CPaneBase(new Pane(parent->mgr_, 1 - parent->orientation_, 0, 0, 0, 0)));
    wrapper.AddItem(pane);
    // The wrapper, not the inner pane, receives the mode and secondary size. Its orientation now
    // differs from the parent's, so the call recurses just once.
    AddPane(wrapper, mode, secondary);
    return;
  }
  // Replaces the mode and secondary size the pane was created with.
  sub->mode_ = mode;
  sub->secondary_ = secondary;
  const bool row = parent->orientation_ == 0;
  const unsigned fixed = row ? FixedWidth : FixedHeight;
  // A fixed size of 0 means as large as the content's minimum, so the children have to be added
  // before this call; later ones do not enlarge it. A column with items of minimum 60 and 80 and
  // an extra border of 4 gets 80 + 8 = 88.
  if ((mode & fixed) && secondary == 0) sub->secondary_ = row ? sub->MinWidth() : sub->MinHeight();
  parent->children_.push_back(pane);
}

// ---- Items.

CLayoutMgr::PaneItem::PaneItem(CLayoutMgr* mgr, HWND h, unsigned mode, int width, int height, int minWidth,
                               int minHeight)
    : PaneBase(mgr, mode), wnd_(h), width_(width), minWidth_(minWidth), height_(height), minHeight_(minHeight) {
  // An item without a window is blank space and keeps its sizes just as passed.
  if (!wnd_) return;
  LayoutSurface& s = mgr->Surface();
  combo_ = s.IsComboBox(wnd_);
  const RECT r = s.ControlRect(wnd_);
  // Zero asks for the control's present size, so the control must already have its designed size
  // when the item is made.
  if (width_ == 0) width_ = LayoutWidth(r);
  if (height_ == 0) height_ = LayoutHeight(r);
  // A minimum of -1 means the control may not become smaller than it is now.
  if (minWidth_ == -1) minWidth_ = LayoutWidth(r);
  if (minHeight_ == -1) minHeight_ = LayoutHeight(r);
}

int CLayoutMgr::PaneItem::ConstraintWidth(int w) const {
  if (mode_ & FixedWidth) return width_;
  // In this mode width_ is a percentage, not pixels: 30 of a width of 200 gives 60. An item with
  // neither bit returns -1, no constraint.
  if (mode_ & PercentWidth) return w * width_ / 100;
  return -1;
}

int CLayoutMgr::PaneItem::ConstraintHeight(int h) const {
  if (mode_ & FixedHeight) return height_;
  if (mode_ & PercentHeight) return h * height_ / 100;
  return -1;
}

int CLayoutMgr::PaneItem::MinWidth() const {
  // A fixed item reports the same value as minimum and maximum, so a limit computed from its
  // parent includes it exactly.
  return (mode_ & FixedWidth) ? width_ : std::max(minWidth_, kLayoutMinimum);
}
int CLayoutMgr::PaneItem::MinHeight() const {
  return (mode_ & FixedHeight) ? height_ : std::max(minHeight_, kLayoutMinimum);
}
int CLayoutMgr::PaneItem::MaxWidth() const { return (mode_ & FixedWidth) ? width_ : -1; }
int CLayoutMgr::PaneItem::MaxHeight() const { return (mode_ & FixedHeight) ? height_ : -1; }

bool CLayoutMgr::PaneItem::Place(RECT* cell) {
  // Keeps the whole cell, not the smaller rectangle an aligned control may end up with.
  last_ = *cell;
  if (!wnd_) return true;
  LayoutSurface& s = mgr_->Surface();
  const RECT cur = s.ControlRect(wnd_);
  RECT r = *cell;
  // A control that is not fixed in a direction, or that has the fill bit, stretches to its cell.
  // Otherwise the alignment bits decide where it sits.
  if ((mode_ & FixedWidth) && !(mode_ & FillWidth)) {
    const int w = LayoutWidth(cur);
    // Both bits together centre the control: 40 wide in a cell of 100, it starts 30 from the left.
    if ((mode_ & AlignLeft) && (mode_ & AlignRight)) {
      r.left += (LayoutWidth(*cell) - w) / 2;
      r.right = r.left + w;
    } else if (mode_ & AlignRight) {
      r.left = r.right - w;
    } else {
      // Left is the default, and the only alignment that applies width_ rather than the control's
      // current width.
      r.right = r.left + width_;
    }
  }
  if ((mode_ & FixedHeight) && !(mode_ & FillHeight)) {
    const int h = LayoutHeight(cur);
    if ((mode_ & AlignTop) && (mode_ & AlignBottom)) {
      r.top += (LayoutHeight(*cell) - h) / 2;
      r.bottom = r.top + h;
    } else if (mode_ & AlignBottom) {
      r.top = r.bottom - h;
    } else {
      r.bottom = r.top + height_;
    }
  }
  // A combo box with its own selection field keeps the height it has (its list drops below).
  if (combo_ && s.IsDropDownCombo(wnd_)) r.bottom = r.top + LayoutHeight(cur);
  s.MoveControl(wnd_, r, combo_);
  return true;
}

// ---- Rows and columns.

CLayoutMgr::Pane::Pane(CLayoutMgr* mgr, int orientation, unsigned mode, int border, int extraBorder, int secondary)
    : PaneBase(mgr, mode), orientation_(orientation), secondary_(secondary), border_(border), extra_(extraBorder) {}

int CLayoutMgr::Pane::ConstraintWidth(int w) const {
  // secondary_ holds a percentage or pixels depending on the mode. The 0 for an elastic pane is
  // not used by Place, which asks only fixed and percentage children.
  if (mode_ & PercentWidth) return w * secondary_ / 100;
  if (mode_ & FixedWidth) return secondary_;
  return 0;
}

int CLayoutMgr::Pane::ConstraintHeight(int h) const {
  if (mode_ & PercentHeight) return h * secondary_ / 100;
  if (mode_ & FixedHeight) return secondary_;
  return 0;
}

int CLayoutMgr::Pane::MinAlong() const {
  int sum = 0;
  // Each child counts for at least kLayoutMinimum. Minima of 40 and 3 with border 4 and extra
  // border 2 give 40 + 5 + 4 + 4 = 53.
  for (const CPaneBase& c : children_) sum += std::max(orientation_ == 0 ? c->MinWidth() : c->MinHeight(), kLayoutMinimum);
  const int n = static_cast<int>(children_.size());
  return sum + (n > 0 ? (n - 1) * border_ : 0) + 2 * extra_;
}

int CLayoutMgr::Pane::MinAcross() const {
  const unsigned fixed = orientation_ == 0 ? FixedHeight : FixedWidth;
  // A fixed size overrides the content. While it is still 0 the children are measured, which
  // AddPane relies on to fill it in.
  if ((mode_ & fixed) && secondary_ != 0) return secondary_;
  int most = 0;
  for (const CPaneBase& c : children_) most = std::max(most, orientation_ == 0 ? c->MinHeight() : c->MinWidth());
  return most + 2 * extra_;
}

int CLayoutMgr::Pane::MaxAlong() const {
  if (children_.empty()) return -1;
  int sum = 0;
  for (const CPaneBase& c : children_) {
    const int m = orientation_ == 0 ? c->MaxWidth() : c->MaxHeight();
    // One child without a maximum can take any extra space, so the whole pane has none either.
    if (m == -1) return -1;
    sum += m;
  }
  return sum + (static_cast<int>(children_.size()) - 1) * border_ + 2 * extra_;
}

int CLayoutMgr::Pane::MaxAcross() const {
  const unsigned fixed = orientation_ == 0 ? FixedHeight : FixedWidth;
  if ((mode_ & fixed) && secondary_ != 0) return secondary_;
  if (children_.empty()) return -1;
  int most = 0;
  for (const CPaneBase& c : children_) {
    const int m = orientation_ == 0 ? c->MaxHeight() : c->MaxWidth();
    // Across the pane a single unlimited child also lifts the limit; otherwise the largest maximum
    // counts.
    if (m == -1) return -1;
    most = std::max(most, m);
  }
  return most + 2 * extra_;
}

// Orientation 0 is a row, whose width runs along the children; for a column the two directions
// swap.
int CLayoutMgr::Pane::MinWidth() const { return orientation_ == 0 ? MinAlong() : MinAcross(); }
int CLayoutMgr::Pane::MinHeight() const { return orientation_ == 0 ? MinAcross() : MinAlong(); }
int CLayoutMgr::Pane::MaxWidth() const { return orientation_ == 0 ? MaxAlong() : MaxAcross(); }
int CLayoutMgr::Pane::MaxHeight() const { return orientation_ == 0 ? MaxAcross() : MaxAlong(); }

// Divides the cell along the pane's direction in passes, each working on what the earlier ones
// left in avail: fixed children, percentages of the remainder, equal shares for the elastic ones,
// then the fill children. The sizes are final before the first child is placed, and child panes
// repeat the process in their own cells.
bool CLayoutMgr::Pane::Place(RECT* cell) {
  last_ = *cell;
  const bool row = orientation_ == 0;
  const int n = static_cast<int>(children_.size());
  RECT area = *cell;
  // Gaps lie only between children, the extra border at both ends. A row of 300 with border 10,
  // extra border 5 and three children leaves 300 - 10 - 20 = 270.
  int avail = (row ? LayoutWidth(area) : LayoutHeight(area)) - 2 * extra_ - (n > 0 ? (n - 1) * border_ : 0);
  if (row) {
    // Only the direction across is inset here; the border along the pane enters through the
    // starting position below.
    area.top += extra_;
    area.bottom -= extra_;
  } else {
    area.left += extra_;
    area.right -= extra_;
  }
  const unsigned fixedBit = row ? FixedWidth : FixedHeight;
  const unsigned percentBit = row ? PercentWidth : PercentHeight;

  // Fixed pass.
  std::vector<LayoutSlot> slots(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    LayoutSlot& s = slots[static_cast<std::size_t>(i)];
    s.pane = children_[static_cast<std::size_t>(i)].get();
    s.min = row ? s.pane->MinWidth() : s.pane->MinHeight();
    s.max = row ? s.pane->MaxWidth() : s.pane->MaxHeight();
    const unsigned m = s.pane->Mode();
    if (m & fixedBit) {
      s.kind = LayoutSlot::Fixed;
      s.size = row ? s.pane->ConstraintWidth(0) : s.pane->ConstraintHeight(0);
      avail -= s.size;
    } else if (m & percentBit) {
      s.kind = LayoutSlot::Percent;
    }
  }
  // When the fixed children alone exceed the cell, the others start from zero rather than from
  // negative shares.
  avail = std::max(avail, 0);

  // Percentage pass.
  {
    // Every percentage refers to this same amount, so the order of the children does not matter.
    const int base = avail;
    int deficit = 0, slack = 0;
    std::vector<LayoutSlot*> free;
    for (LayoutSlot& s : slots) {
      if (s.kind != LayoutSlot::Percent) continue;
      const int l = row ? s.pane->ConstraintWidth(base) : s.pane->ConstraintHeight(base);
      // A child pinned at its minimum adds to the deficit, one pinned at its maximum reduces it.
      // avail is charged the plain percentage in each case; deficit carries the difference.
      if (l < s.min) {
        s.pinned = s.min;
        deficit += s.min - l;
      } else if (s.max != -1 && l > s.max) {
        s.pinned = s.max;
        deficit += s.max - l;
      } else {
        s.size = l;
        s.free = true;
        slack += l - s.min;
        free.push_back(&s);
      }
      avail -= l;
    }
    // The free percentage children cannot cover the deficit, but avail can pay the gap. With base
    // 100, 10% with minimum 30 is short by 20 and 50% with minimum 45 can spare 5. The other 15
    // comes out of the 40 left, so the sizes become 30 and 45 and 25 remains.
    if (slack < deficit && deficit - slack <= avail) {
      avail -= deficit - slack;
      deficit = slack;
    }
    // What the percentage children could not give back is owed by the elastic ones (a surplus
    // goes to them), so the row never grows beyond its cell while that is avoidable.
    avail -= LayoutTakeDeficit(free, deficit, false);
    // Children pinned in the loop above still have size 0, so their pinned value is written now.
    for (LayoutSlot& s : slots)
      if (s.kind == LayoutSlot::Percent && s.pinned != -1) s.size = s.pinned;
  }

  // Elastic pass.
  {
    int left = 0;
    for (const LayoutSlot& s : slots) left += s.kind == LayoutSlot::Elastic;
    int deficit = 0;
    std::vector<LayoutSlot*> elastic;
    for (LayoutSlot& s : slots) {
      if (s.kind != LayoutSlot::Elastic) continue;
      elastic.push_back(&s);
      // Dividing by the number of children still to come spreads the rounding without losing a
      // pixel: 100 among three gives 33, 33 and 34.
      const int share = avail / left--;
      if (share < s.min) {
        s.pinned = s.min;
        deficit += s.min - share;
      } else if (s.max != -1 && share > s.max) {
        s.pinned = s.max;
        deficit += s.max - share;
      } else {
        s.size = share;
        s.free = true;
      }
      avail -= share;
    }
    // Two elastic children in 100, the first with minimum 70: both shares are 50, the first is
    // pinned 20 above its share, and the second gives that up and ends at 30.
    deficit = LayoutTakeDeficit(elastic, deficit, true);
    // Example: 200 for a child with maximum 50 and one with minimum 120. Shares of 100 pin them at
    // 50 and 120, which leaves a deficit of -30 with no free child. The second then grows to 150
    // and the cell is full.
    if (deficit < 0) {
      // Space the maximum-pinned children could not take goes to those pinned at their minimum.
      int spare = -deficit;
      for (LayoutSlot* s : elastic) {
        if (spare == 0) break;
        if (s->pinned != s->min || s->free) continue;
        // The growth stops at the child's own maximum; what it cannot take moves on to the next
        // one.
        const int take = s->max == -1 ? spare : std::min(spare, s->max - s->min);
        s->pinned += take;
        spare -= take;
      }
      // Surplus that no elastic child could take is handed on to the fill children.
      avail += spare;
    }
    for (LayoutSlot* s : elastic)
      if (!s->free && s->pinned != -1) s->size = s->pinned;
    if (deficit > 0) {
      // Elastic children all at their minimum: percentage children above theirs give the rest.
      std::vector<LayoutSlot*> percent;
      for (LayoutSlot& s : slots)
        if (s.kind == LayoutSlot::Percent) {
          // Opens the percentage children again, including those pinned earlier, as long as they
          // are above their minimum.
          s.free = s.size > s.min;
          percent.push_back(&s);
        }
      // The remainder is not kept: if all minima together exceed the cell, the children run past
      // its end.
      LayoutTakeDeficit(percent, deficit, true);
    }
  }

  // Left-over pass: fill children take what remains.
  if (avail > 0) {
    std::vector<LayoutSlot*> fill;
    for (LayoutSlot& s : slots) {
      const unsigned m = s.pane->Mode();
      const bool fillsAlong = row ? ((m & FixedWidth) && (m & FillWidth)) : ((m & FixedHeight) && (m & FillHeight));
      const bool fillsRowHeight = row && (m & FixedHeight) && (m & FillHeight);
      if (fillsAlong || fillsRowHeight) fill.push_back(&s);
    }
    int k = static_cast<int>(fill.size());
    for (LayoutSlot* s : fill) {
      // The last fill child takes the rounding remainder: 10 among three is added as 3, 3 and 4.
      // Maxima are not checked here.
      const int add = k == 1 ? avail : avail / k;
      s->size += add;
      avail -= add;
      --k;
    }
  }

  // Positioning.
  int pos = (row ? cell->left : cell->top) + extra_;
  for (LayoutSlot& s : slots) {
    // Every child gets the full extent across the pane; alignment within it is left to the child's
    // own Place.
    RECT r = area;
    if (row) {
      r.left = pos;
      r.right = pos + s.size;
    } else {
      r.top = pos;
      r.bottom = pos + s.size;
    }
    s.pane->Place(&r);
    pos += s.size + border_;
  }
  return true;
}

CLayoutMgr::CPaneBase CLayoutMgr::Pane::AddItemById(int id, unsigned mode, int width, int height, int minWidth,
                                                    int minHeight) {
  CPaneBase item = mgr_->NewItemById(id, mode, width, height, minWidth, minHeight);
  children_.push_back(item);
  return item;
}

CLayoutMgr::CPaneBase CLayoutMgr::Pane::AddSpace(int size) {
  // Passing the pane's own orientation makes the space take up length along the pane.
  CPaneBase item = mgr_->NewSpace(orientation_, size);
  children_.push_back(item);
  return item;
}

CLayoutMgr::CPaneBase CLayoutMgr::Pane::AddFiller() {
  // A filler shares the free length equally with the other elastic children; placed before an
  // item, it pushes that item towards the end.
  CPaneBase item = mgr_->NewFiller(orientation_);
  children_.push_back(item);
  return item;
}

// ---- Tab areas and framed areas.

CLayoutMgr::PaneTab::PaneTab(CLayoutMgr* mgr, HWND tab, int orientation, unsigned mode, int border, int extraBorder,
                             int secondary)
    : Pane(mgr, orientation, mode, border, extraBorder, secondary), tab_(tab) {}

// Not a rectangle but four thicknesses, one for each side, all zero without a tab control. That is
// why callers add left to right and top to bottom.
RECT CLayoutMgr::PaneTab::Frame() const { return tab_ ? mgr_->Surface().TabFrame(tab_) : RECT{}; }

int CLayoutMgr::PaneTab::ConstraintWidth(int w) const {
  const RECT f = Frame();
  const int fw = f.left + f.right;
  // With less room than the frame needs, the frame's own width is the answer.
  return w < fw ? fw : Pane::ConstraintWidth(w);
}

int CLayoutMgr::PaneTab::ConstraintHeight(int h) const {
  const RECT f = Frame();
  const int fh = f.top + f.bottom;
  // Tested first because Place asks fixed children with a height of 0, which would otherwise end
  // in the frame-only case below. The secondary size is the content's height, and the frame is
  // added to it.
  if (mode_ & FixedHeight) return secondary_ + fh;
  return h < fh ? fh : Pane::ConstraintHeight(h);
}

int CLayoutMgr::PaneTab::MinWidth() const {
  const RECT f = Frame();
  // The children are placed in the display area only, so the frame comes on top of what they need.
  return Pane::MinWidth() + f.left + f.right;
}
int CLayoutMgr::PaneTab::MaxWidth() const {
  const RECT f = Frame();
  return LayoutAddMax(Pane::MaxWidth(), f.left + f.right);
}
int CLayoutMgr::PaneTab::MinHeight() const {
  const RECT f = Frame();
  return Pane::MinHeight() + f.top + f.bottom;
}
int CLayoutMgr::PaneTab::MaxHeight() const {
  const RECT f = Frame();
  return LayoutAddMax(Pane::MaxHeight(), f.top + f.bottom);
}

bool CLayoutMgr::PaneTab::Place(RECT* cell) {
  RECT inner = *cell;
  if (tab_) {
    mgr_->Surface().MoveFrame(tab_, *cell);
    // Computed from the new cell, not from the control's current position, so the children are
    // placed for the size the tab control is getting.
    inner = mgr_->Surface().TabDisplayArea(tab_, *cell);
  }
  Pane::Place(&inner);
  // Pane::Place stored the inner area, so the outer cell is put back.
  last_ = *cell;
  return true;
}

CLayoutMgr::PaneCtrl::PaneCtrl(CLayoutMgr* mgr, HWND frame, int orientation, unsigned mode, int border,
                               int extraBorder, int header, int secondary)
    : Pane(mgr, orientation, mode, border, extraBorder, secondary), frame_(frame), header_(header) {}

// A row of fixed height places the framing control in its secondary size, header included, so
// that size is its whole height and gets no header added.
bool CLayoutMgr::PaneCtrl::HeightIsSecondary() const {
  return orientation_ == 0 && (mode_ & FixedHeight) && secondary_ != 0;
}
int CLayoutMgr::PaneCtrl::MinHeight() const {
  return HeightIsSecondary() ? secondary_ : Pane::MinHeight() + header_;
}
int CLayoutMgr::PaneCtrl::MaxHeight() const {
  return HeightIsSecondary() ? secondary_ : LayoutAddMax(Pane::MaxHeight(), header_);
}

bool CLayoutMgr::PaneCtrl::Place(RECT* cell) {
  if (frame_) mgr_->Surface().MoveFrame(frame_, *cell);
  RECT inner = *cell;
  // The children start below the header even when the height is the fixed secondary size: 60 with
  // a header of 15 leaves them 45, before borders.
  inner.top += header_;
  Pane::Place(&inner);
  last_ = *cell;
  return true;
}

// ---- The manager.

CLayoutMgr::CLayoutMgr(CWnd* wnd, LayoutSurface* surface) : wnd_(wnd), surface_(surface) {
  // Without a surface from the caller the manager creates and owns one. A surface passed in stays
  // the caller's and must outlive the manager.
  if (!surface_) {
    own_ = std::make_unique<WindowLayoutSurface>(wnd);
    surface_ = own_.get();
  }
}

// The panes hold a plain pointer to the manager, so handles kept elsewhere must not be used for
// layout after this.
CLayoutMgr::~CLayoutMgr() { root_.Release(); }

void CLayoutMgr::GetLayoutRect(RECT* out) {
  *out = RECT{};
  // Without a window the rectangle stays empty, and Layout then does nothing.
  if (wnd_ && wnd_->GetSafeHwnd()) wnd_->GetClientRect(out);
}

void CLayoutMgr::SetRootPane(const CPaneBase& root) {
  root_ = root;
  // Lays the tree out at once, so it should be complete by now. CreateRoot does not do this: there
  // the pane is filled afterwards and UpdateLayout called by the user.
  UpdateLayout();
}

CLayoutMgr::PaneRef CLayoutMgr::CreateRoot(int orientation, int border, int extraBorder) {
  root_ = CPaneBase(new Pane(this, orientation, 0, border, extraBorder, 0));
  return PaneRef(root_);
}

CLayoutMgr::PaneRef CLayoutMgr::NewPane(int orientation, unsigned mode, int border, int extraBorder, int secondary) {
  // The returned handle is the only reference, so a pane that is never added to a parent goes away
  // with it.
  return PaneRef(CPaneBase(new Pane(this, orientation, mode, border, extraBorder, secondary)));
}

CLayoutMgr::PaneRef CLayoutMgr::NewTab(HWND tab, int orientation, unsigned mode, int border, int extraBorder,
                                       int secondary) {
  return PaneRef(CPaneBase(new PaneTab(this, tab, orientation, mode, border, extraBorder, secondary)));
}

CLayoutMgr::PaneRef CLayoutMgr::NewCtrl(HWND frame, int orientation, unsigned mode, int border, int extraBorder,
                                        int header, int secondary) {
  return PaneRef(CPaneBase(new PaneCtrl(this, frame, orientation, mode, border, extraBorder, header, secondary)));
}

CLayoutMgr::PaneRef CLayoutMgr::NewCtrl(int frameId, int orientation, unsigned mode, int border, int extraBorder,
                                        int header, int secondary) {
  // The id is looked up just once, here, so the control has to exist before its pane is made.
  return NewCtrl(surface_->ControlById(frameId), orientation, mode, border, extraBorder, header, secondary);
}

CLayoutMgr::CPaneBase CLayoutMgr::NewItem(HWND h, unsigned mode, int width, int height, int minWidth, int minHeight) {
  return CPaneBase(new PaneItem(this, h, mode, width, height, minWidth, minHeight));
}

CLayoutMgr::CPaneBase CLayoutMgr::NewItemById(int id, unsigned mode, int width, int height, int minWidth,
                                              int minHeight) {
  // If the lookup gives no window, the item still takes its place in the layout but moves nothing.
  return NewItem(surface_->ControlById(id), mode, width, height, minWidth, minHeight);
}

CLayoutMgr::CPaneBase CLayoutMgr::NewSpace(int orientation, int size) {
  // The size applies along the pane; across it the space has zero length and so never widens a row
  // or column.
  return orientation == 0 ? NewItem(nullptr, FixedWidth | FixedHeight, size, 0, 0, 0)
                          : NewItem(nullptr, FixedWidth | FixedHeight, 0, size, 0, 0);
}

CLayoutMgr::CPaneBase CLayoutMgr::NewFiller(int orientation) {
  // Only the direction across is fixed, at zero. Along the pane the item is elastic, with
  // kLayoutMinimum as its least size.
  return orientation == 0 ? NewItem(nullptr, FixedHeight, 0, 0, 0, 0) : NewItem(nullptr, FixedWidth, 0, 0, 0, 0);
}

CLayoutMgr::CPaneBase CLayoutMgr::NewGap(int orientation, HWND first, HWND second) {
  int gap = 0;
  // Measures the present distance, so call it before the controls are moved. In a column, a first
  // control ending at 40 and a second starting at 62 give 62 - 40 - 10 = 12. If the second starts
  // before the first ends, the distance between their leading edges is used.
  if (first && second) {
    const RECT a = surface_->ControlRect(first), b = surface_->ControlRect(second);
    if (orientation == 1)
      gap = b.top >= a.bottom ? b.top - a.bottom - 10 : b.top - a.top;
    else
      gap = b.left >= a.right ? b.left - a.right - 10 : b.left - a.left;
  }
  return NewSpace(orientation, gap);
}

CLayoutMgr::CPaneBase CLayoutMgr::NewGap(int orientation, int firstId, int secondId) {
  return NewGap(orientation, surface_->ControlById(firstId), surface_->ControlById(secondId));
}

CLayoutMgr::CPaneBase CLayoutMgr::NewSizeOf(int orientation, HWND h) {
  const RECT r = h ? surface_->ControlRect(h) : RECT{};
  // The size is copied now; resizing the control later does not change the space.
  return NewSpace(orientation, orientation == 1 ? LayoutHeight(r) : LayoutWidth(r));
}

CLayoutMgr::CPaneBase CLayoutMgr::NewSizeOf(int orientation, int id) {
  return NewSizeOf(orientation, surface_->ControlById(id));
}

bool CLayoutMgr::MinTrackSize(SIZE nonClient, SIZE* out) const {
  // Without a root the output is left untouched, so the caller has to test the result.
  if (!root_) return false;
  // The border lies on both sides: border width 8, root minimum 200 and 16 for the window frame
  // give 232.
  out->cx = 2 * m_borderWidth + root_->MinWidth() + nonClient.cx;
  out->cy = 2 * m_borderHeight + root_->MinHeight() + nonClient.cy;
  return true;
}

bool CLayoutMgr::MaxTrackSize(SIZE nonClient, SIZE* out) const {
  SIZE min{};
  if (!MinTrackSize(nonClient, &min)) return false;
  const int mw = root_->MaxWidth(), mh = root_->MaxHeight();
  // -1 means unlimited in that direction and must be tested before use. A real maximum is raised
  // to the minimum when smaller, so the two limits never contradict.
  out->cx = mw == -1 ? -1 : std::max<LONG>(min.cx, 2 * m_borderWidth + mw + nonClient.cx);
  out->cy = mh == -1 ? -1 : std::max<LONG>(min.cy, 2 * m_borderHeight + mh + nonClient.cy);
  return true;
}

void CLayoutMgr::UpdateLayout() {
  if (!root_ || !wnd_) return;
  HWND h = wnd_->GetSafeHwnd();
  RECT client{};
  GetLayoutRect(&client);
  // Only a dialog that is not a child window is resized to its limits; other windows are laid out
  // in whatever size they have.
  if (h && dynamic_cast<CDialog*>(wnd_) && !(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) {
    RECT wr{}, cr{};
    ::GetWindowRect(h, &wr);
    ::GetClientRect(h, &cr);
    const SIZE nonClient{LayoutWidth(wr) - LayoutWidth(cr), LayoutHeight(wr) - LayoutHeight(cr)};
    SIZE min{}, max{};
    MinTrackSize(nonClient, &min);
    MaxTrackSize(nonClient, &max);
    RECT target = wr;
    if (HWND parent = ::GetParent(h)) {
      if (dynamic_cast<CView*>(CWnd::FromHandlePermanent(parent))) {
        POINT tl{wr.left, wr.top};
        ::ScreenToClient(parent, &tl);
        OffsetRect(&target, tl.x - wr.left, tl.y - wr.top);
      }
    }
    int w = std::max<LONG>(LayoutWidth(target), min.cx), hh = std::max<LONG>(LayoutHeight(target), min.cy);
    // Applying the maximum after the minimum is sound because MaxTrackSize never returns less than
    // the minimum.
    if (max.cx != -1) w = std::min<int>(w, max.cx);
    if (max.cy != -1) hh = std::min<int>(hh, max.cy);
    if (w != LayoutWidth(target) || hh != LayoutHeight(target))
      ::MoveWindow(h, target.left, target.top, w, hh, TRUE);
  }
  // Read again, since the move above may have changed the client area.
  GetLayoutRect(&client);
  client.left += m_borderWidth;
  client.right -= m_borderWidth;
  client.top += m_borderHeight;
  client.bottom -= m_borderHeight;
  Layout(&client);
  if (h) ::InvalidateRect(h, nullptr, TRUE);
}

void CLayoutMgr::Layout(RECT* area) {
  // A minimised window has an empty client area; skipping it keeps the controls where they are
  // instead of squeezing them to their minima.
  if (!root_ || LayoutWidth(*area) == 0 || LayoutHeight(*area) == 0) return;
  root_->Place(area);
}

void CLayoutMgr::EraseBackground(CDC* pDC) {
  HWND h = wnd_ ? wnd_->GetSafeHwnd() : nullptr;
  if (!h || !pDC) return;
  RECT client{};
  ::GetClientRect(h, &client);
  // Starts with the whole client area. Each visible child is cut out of it, so the fill does not
  // paint over the controls and make them flicker.
  const win32::ScopedGdiObject region(CreateRectRgnIndirect(&client));
  for (HWND c = ::GetWindow(h, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(c)) continue;
    const std::u16string cls = LayoutClassOf(c);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
    // A group box does not paint its inside, so the background beneath it has to be filled here.
    if (cls == u"Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) continue;
    if (cls == u"MFCVantorelContainerCtrl") continue;
    RECT r{};
    ::GetWindowRect(c, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(h, &tl);
    ::ScreenToClient(h, &br);
    r = RECT{tl.x, tl.y, br.x, br.y};
    win32::ScopedGdiObject cut;
    if (cls == WC_TABCONTROLW) {
      // Only the frame and the tabs are cut out. The display area inside stays in the region, so
      // it is filled like the rest of the window.
      RECT inner = r;
      ::SendMessageW(c, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&inner));
      cut.reset(CreateRectRgnIndirect(&r));
      const win32::ScopedGdiObject display(CreateRectRgnIndirect(&inner));
      CombineRgn(cut.get(), cut.get(), display.get(), RGN_DIFF);
    } else if (cls == u"msctls_statusbar32") {
      // Only the lower right corner is cut out, a triangle with legs as long as the bar is high;
      // the area under the rest of the bar is filled.
      const POINT tri[3] = {{r.right, r.top}, {r.right, r.bottom}, {r.right - LayoutHeight(r), r.bottom}};
      cut.reset(CreatePolygonRgn(tri, 3, WINDING));
    } else {
      cut.reset(CreateRectRgnIndirect(&r));
    }
    CombineRgn(region.get(), region.get(), cut.get(), RGN_DIFF);
  }
  HBRUSH brush = nullptr;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  const std::u16string cls = LayoutClassOf(h);
  // Window classes are registered per module, so the lookup needs the instance the window was
  // created with.
  if (GetClassInfoExW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(h, GWLP_HINSTANCE)), cls.c_str(), &wc))
    brush = wc.hbrBackground;
  // Neither brush is deleted here: one belongs to the window class, the other to the system.
  FillRgn(pDC->GetSafeHdc(), region.get(), brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
}

void CLayoutMgr::SaveWindowPlacement(LPCWSTR section) {
  HWND h = wnd_ ? wnd_->GetSafeHwnd() : nullptr;
  CWinApp* app = AfxGetApp();
  if (!h || !app || !section) return;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!::GetWindowPlacement(h, &wp)) return;
  // A window closed while minimised or hidden would otherwise come back that way; only the
  // maximised state is kept.
  if (wp.showCmd != SW_SHOWMAXIMIZED) wp.showCmd = SW_SHOWNORMAL;
  app->WriteProfileBinary(section, u"WindowPlacement", reinterpret_cast<LPBYTE>(&wp), sizeof wp);
}

void CLayoutMgr::LoadWindowPlacement(LPCWSTR section) {
  HWND h = wnd_ ? wnd_->GetSafeHwnd() : nullptr;
  CWinApp* app = AfxGetApp();
  if (!h || !app || !section) return;
  LPBYTE data = nullptr;
  UINT size = 0;
  if (!app->GetProfileBinary(section, u"WindowPlacement", &data, &size)) return;
  // The profile call hands over an array that the caller must free, and this does so on every
  // return below.
  std::unique_ptr<BYTE[]> owned(data);
  // Data of another size cannot be this structure and is ignored, leaving the window as it is.
  if (size != sizeof(WINDOWPLACEMENT)) return;
  WINDOWPLACEMENT wp{};
  std::memcpy(&wp, owned.get(), sizeof wp);
  wp.length = sizeof wp;
  if (!::IsWindowVisible(h)) {
    // Not shown before the window's owner shows it; a maximised state waits for that.
    maximizeOnShow_ = wp.showCmd == SW_SHOWMAXIMIZED;
    // Sets the stored position while the window stays hidden. WindowPosChanged does the maximising
    // once the window is shown.
    wp.showCmd = SW_HIDE;
  }
  ::SetWindowPlacement(h, &wp);
}

void CLayoutMgr::WindowPosChanged(const WINDOWPOS* pos) {
  if (!maximizeOnShow_ || !pos || !(pos->flags & SWP_SHOWWINDOW)) return;
  // Cleared first, because ShowWindow causes another position change that can lead back here.
  maximizeOnShow_ = false;
  if (HWND h = wnd_ ? wnd_->GetSafeHwnd() : nullptr) ::ShowWindow(h, SW_SHOWMAXIMIZED);
}

// ---- The window surface.

HWND WindowLayoutSurface::ControlById(int id) {
  HWND h = wnd_ ? wnd_->GetSafeHwnd() : nullptr;
  return h ? ::GetDlgItem(h, id) : nullptr;
}

RECT WindowLayoutSurface::ControlRect(HWND h) {
  RECT r{};
  ::GetWindowRect(h, &r);
  // Child windows are moved in their parent's client coordinates, so the rectangle is converted to
  // match what MoveControl takes. Without a parent it stays in screen coordinates.
  if (HWND parent = ::GetParent(h)) {
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(parent, &tl);
    ::ScreenToClient(parent, &br);
    r = RECT{tl.x, tl.y, br.x, br.y};
  }
  return r;
}

bool WindowLayoutSurface::IsComboBox(HWND h) {
  const std::u16string cls = LayoutClassOf(h);
  return cls == u"ComboBox" || cls == u"ComboBoxEx32";
}

bool WindowLayoutSurface::IsDropDownCombo(HWND h) {
  // The two low style bits hold the type; a simple combo box, whose list is always visible, gives
  // false.
  const DWORD type = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & 3;
  return type == CBS_DROPDOWN || type == CBS_DROPDOWNLIST;
}

void WindowLayoutSurface::MoveControl(HWND h, const RECT& r, bool comboBox) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  const bool dropDown = comboBox && IsDropDownCombo(h);
  LRESULT sel = 0;
  if (dropDown) {
    // Resizing can change the selection in the edit field, so it is saved and put back with
    // drawing switched off meanwhile. The result packs start and end just as CB_SETEDITSEL expects
    // them.
    sel = ::SendMessageW(h, CB_GETEDITSEL, 0, 0);
    ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  }
  ::MoveWindow(h, r.left, r.top, LayoutWidth(r), LayoutHeight(r), TRUE);
  if (dropDown) {
    ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
    ::SendMessageW(h, CB_SETEDITSEL, 0, sel);
  } else if (comboBox && !(style & CBS_NOINTEGRALHEIGHT)) {
    // A simple combo box ends at the bottom of its list.
    if (HWND list = ::GetDlgItem(h, kLayoutComboListId)) {
      // The list is a child of the combo box, so its bottom edge is already measured from the top
      // of the box and serves directly as the new height.
      const RECT lr = ControlRect(list);
      ::MoveWindow(h, r.left, r.top, LayoutWidth(r), lr.bottom, TRUE);
    }
  }
  ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

RECT WindowLayoutSurface::TabFrame(HWND tab) {
  RECT r{};
  ::SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  // Growing an empty display rectangle to its window rectangle leaves just the frame, with left
  // and top negative. An adjusted {-4, -24, 4, 4} becomes {4, 24, 4, 4}.
  return RECT{-r.left, -r.top, r.right, r.bottom};
}

RECT WindowLayoutSurface::TabDisplayArea(HWND tab, const RECT& window) {
  // The result is in the same coordinates as the rectangle passed in, so the children can be
  // placed in it directly.
  RECT r = window;
  ::SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

void WindowLayoutSurface::MoveFrame(HWND h, const RECT& r) {
  ::MoveWindow(h, r.left, r.top, LayoutWidth(r), LayoutHeight(r), TRUE);
  ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

