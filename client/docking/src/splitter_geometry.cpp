// Splitter geometry of the docking area: bars, anchors, chains, limits, rescaling and removal.
#include "docking/splitter_geometry.h"

#include <algorithm>

namespace {

constexpr int kSplitGap = 16;  // a dragged bar stops this far (plus its chain margin) short of its limit

// Directions are 0 right, 1 left, 2 down and 3 up. The forward ones are those in which coordinates
// grow.
bool SplitIsForward(int dir) { return dir == 0 || dir == 2; }
// Flipping the lowest bit swaps the partners 0 and 1 or 2 and 3, so it works for sides of a cell
// as well as for directions.
int SplitOpposite(int side) { return side ^ 1; }

// The leading coordinate of a bar for a direction: top (2), bottom (3), left (0), right (1).
LONG& SplitLead(RECT& r, int dir) {
  switch (dir) {
    case 0: return r.left;
    case 1: return r.right;
    case 2: return r.top;
    default: return r.bottom;
  }
}
// The cast only reuses the switch above; the value is read and returned by copy, and nothing is
// written through it.
LONG SplitLead(const RECT& r, int dir) { return SplitLead(const_cast<RECT&>(r), dir); }

// Sets the edge of a bar named by dir and puts the opposite edge a bar's width away.
void SplitPlaceEdge(RECT& r, int dir, LONG value) {
  const int w = SplitterGeometry::kBarWidth;
  switch (dir) {
    case 0: r.left = value; r.right = value + w; break;
    case 1: r.right = value; r.left = value - w; break;
    case 2: r.top = value; r.bottom = value + w; break;
    default: r.bottom = value; r.top = value - w; break;
  }
}

bool SplitSameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The comparisons are strict, so rects that merely share an edge do not overlap, and an empty rect
// overlaps nothing.
bool SplitOverlap(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

// Border bars lie just outside the area, with their inner edge on its edge, so cells resting on
// them fill it exactly. For an area of 0, 0, 800, 600 the top bar is -10, -4, 810, 0 and the
// bottom one -10, 600, 810, 604.
DockSplitter SplitterGeometry::BorderBar(int index, const RECT& a) {
  DockSplitter s;
  switch (index) {
    case 0: s.rc = {a.left - 10, a.top - 4, a.right + 10, a.top}; s.bHorz = 1; break;
    case 1: s.rc = {a.left - 10, a.bottom, a.right + 10, a.bottom + 4}; s.bHorz = 1; break;
    case 2: s.rc = {a.left - 4, a.top - 10, a.left, a.bottom + 10}; break;
    default: s.rc = {a.right, a.top - 10, a.right + 4, a.bottom + 10}; break;
  }
  return s;
}

// With mustExist set, a layout with fewer than two bars is left alone; otherwise the missing ones
// are added first.
void SplitterGeometry::MakeTopBottomBorders(const RECT& area, bool mustExist) {
  if (!mustExist && bars.size() < 2) bars.resize(2);
  if (bars.size() < 2) return;
  bars[0] = BorderBar(0, area);
  bars[1] = BorderBar(1, area);
}

// Bars 0 to 3 are replaced whole, anchors and chain links included. Inner bars, from 4 on, keep
// their values.
void SplitterGeometry::MakeBorders(const RECT& area) {
  if (bars.size() < 4) bars.resize(4);
  for (int i = 0; i < 4; ++i) bars[i] = BorderBar(i, area);
}

// The inverse of MakeBorders: the area is read back from the inner edges of the four border bars.
// With fewer than four bars ref keeps its old value.
bool SplitterGeometry::RefFromBorders() {
  if (bars.size() < 4) return false;
  ref = {bars[2].rc.right, bars[0].rc.bottom, bars[3].rc.left, bars[1].rc.top};
  return true;
}

int SplitterGeometry::GetNodeSplitter(int cell, int side) const {
  if (cell < 0 || cell >= static_cast<int>(cells.size()) || side < 0 || side > 3) return -1;
  return cells[cell].bar[side];
}

// A cell begins where the bar on its left or top ends, and ends where the bar on its right or
// bottom begins. A side without a valid bar keeps the edge stored in the cell.
RECT SplitterGeometry::CellRect(const Cell& cell) const {
  RECT r = cell.rc;
  if (InRange(cell.bar[kLeft])) r.left = bars[cell.bar[kLeft]].rc.right;
  if (InRange(cell.bar[kRight])) r.right = bars[cell.bar[kRight]].rc.left;
  if (InRange(cell.bar[kTop])) r.top = bars[cell.bar[kTop]].rc.bottom;
  if (InRange(cell.bar[kBottom])) r.bottom = bars[cell.bar[kBottom]].rc.top;
  return r;
}

// Returns the indexes of the docked cells whose rect really changed, so a caller can limit its
// work to those.
std::vector<int> SplitterGeometry::ApplySplitters() {
  std::vector<int> changed;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i].docked) continue;
    const RECT r = CellRect(cells[i]);
    if (SplitSameRect(r, cells[i].rc)) continue;
    cells[i].rc = r;
    changed.push_back(static_cast<int>(i));
  }
  return changed;
}

void SplitterGeometry::OffsetSplitter(int bar, POINT delta) {
  if (!InRange(bar)) return;
  RECT& r = bars[bar].rc;
  r.left += delta.x;
  r.right += delta.x;
  r.top += delta.y;
  r.bottom += delta.y;
}

// Adjusts the bars at right angles that start or end on this one. Their ends are set from oldRect
// plus delta, not shifted, so repeating the call is harmless, and the current rect with a zero
// delta simply snaps them on. If a horizontal bar at 200 to 204 moves by 10, a bar starting on it
// gets top 214 and one ending on it gets bottom 210.
void SplitterGeometry::PropagateMove(int bar, const RECT& oldRect, POINT delta) {
  if (!InRange(bar)) return;
  const bool horz = bars[bar].bHorz != 0;
  for (size_t j = 0; j < bars.size(); ++j) {
    DockSplitter& s = bars[j];
    if (static_cast<int>(j) == bar || (s.bHorz != 0) == horz) continue;
    if (s.nStart == bar) {
      if (horz) s.rc.top = oldRect.bottom + delta.y;
      else s.rc.left = oldRect.right + delta.x;
    }
    if (s.nEnd == bar) {
      if (horz) s.rc.bottom = oldRect.top + delta.y;
      else s.rc.right = oldRect.left + delta.x;
    }
  }
}

// Finds the nearest parallel bar ahead that the moving bar cannot push along: one of the same
// extent, or one reaching at least as far at both ends. Shorter bars do not limit it. When none is
// found, limiting is -1 and the result is plus or minus kNoLimit.
int SplitterGeometry::GetMoveLimits(int bar, int dir, int& limiting) const {
  limiting = -1;
  int best = SplitIsForward(dir) ? kNoLimit : -kNoLimit;
  if (!InRange(bar) || dir < 0 || dir > 3) return best;
  const RECT& b = bars[bar].rc;
  const bool horz = dir >= 2;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t j = 0; j < bars.size(); ++j) {
      const DockSplitter& c = bars[j];
      if (static_cast<int>(j) == bar || (c.bHorz != 0) != horz) continue;
      const LONG cs = horz ? c.rc.left : c.rc.top, ce = horz ? c.rc.right : c.rc.bottom;
      const LONG bs = horz ? b.left : b.top, be = horz ? b.right : b.bottom;
      const bool exact = cs == bs && ce == be;
      const bool spans = cs <= bs && ce >= be;
      // The first pass takes only bars of exactly the same extent, the second only longer ones.
      // best carries over, so a longer bar wins only when it is strictly nearer.
      if (pass == 0 ? !exact : (exact || !spans)) continue;
      const LONG edge = SplitLead(c.rc, dir);
      bool nearer = false;
      switch (dir) {
        case 2: nearer = c.rc.top > b.top && c.rc.top < best; break;
        case 3: nearer = c.rc.bottom < b.bottom && c.rc.bottom > best; break;
        case 0: nearer = c.rc.left > b.left && c.rc.left < best; break;
        default: nearer = c.rc.right < b.right && c.rc.right > best; break;
      }
      if (!nearer) continue;
      best = edge;
      limiting = static_cast<int>(j);
    }
  }
  if (limiting < 0) return best;
  // Moving down with candidate tops at 500 and 350, best ends as 350 and the result is 334.
  return SplitIsForward(dir) ? best - kSplitGap : best + kSplitGap;
}

// Walks from bar to bar across the docked cells in direction dir, recording for each bar the one
// it was reached from. nDepth keeps the longest path. The target ends the walk and receives the
// number of bars in between: from A over B and C to the target gives B 1, C 2 and the target 2.
void SplitterGeometry::BuildChain(int target, int from, int depth, int dir, bool lowLink, int guard) {
  if (guard <= 0) return;  // a damaged layout may chain in a circle
  for (const Cell& cell : cells) {
    if (!cell.docked || cell.bar[dir] != from) continue;
    const int e = cell.bar[SplitOpposite(dir)];
    if (!InRange(e)) continue;
    DockSplitter& s = bars[e];
    int& link = lowLink ? s.nLow : s.nHigh;
    if (e == target) {
      if (s.nDepth < depth) s.nDepth = depth;
      link = from;
      continue;
    }
    link = from;
    // A bar reached again along a path no longer than before adds nothing to the depths.
    if (s.nDepth >= depth + 1) continue;
    s.nDepth = depth + 1;
    BuildChain(target, e, depth + 1, dir, lowLink, guard - 1);
  }
}

// Walks the chain twice. The first walk, from the moving bar, only supplies links; its depths are
// wiped. The second, from the limiting bar back, supplies the other links and the depths that
// count: 1 next to the limit, and for the moving bar the number of bars in between. In both
// directions nLow names the neighbour at the smaller coordinate and nHigh the one at the larger.
void SplitterGeometry::ComputeChains(int bar, int dir, int limiting) {
  const bool forwardLow = SplitIsForward(dir);
  const int guard = static_cast<int>(bars.size()) + 1;
  for (DockSplitter& s : bars) {
    s.nDepth = 0;
    (forwardLow ? s.nLow : s.nHigh) = -1;
  }
  BuildChain(limiting, bar, 0, dir, forwardLow, guard);
  for (DockSplitter& s : bars) {
    s.nDepth = 0;
    (forwardLow ? s.nHigh : s.nLow) = -1;
  }
  // Without a limiting bar there is nothing to walk back from, and all depths stay 0.
  if (InRange(limiting)) BuildChain(bar, limiting, 0, SplitOpposite(dir), !forwardLow, guard);
}

// Spreads the move over the parallel bars between the old edge and the limit, keeping their
// relative distances. With edge 100, limit 300 and d 50 the factor is 0.75, so a bar at 200 goes
// to 100 + 50 + 75 = 225. On the side the bar leaves, the factor exceeds 1 and the gaps stretch.
void SplitterGeometry::ProportionalMove(int bar, int dir, POINT delta, const RECT& oldRect) {
  int limiting = -1;
  const int lim = GetMoveLimits(bar, dir, limiting);
  const bool horz = bars[bar].bHorz != 0;
  const int d = horz ? delta.y : delta.x;
  const LONG edge = SplitLead(oldRect, dir);
  // An edge already on the limit leaves no distance to share out, and the division below would be
  // by zero.
  if (d == 0 || lim == edge) return;
  const double factor = 1.0 - static_cast<double>(d) / (lim - edge);
  for (size_t j = 0; j < bars.size(); ++j) {
    DockSplitter& s = bars[j];
    if (static_cast<int>(j) == bar || j < 4 || (s.bHorz != 0) != horz) continue;
    // Only bars inside the old extent of the moving bar go along; one that sticks out on either
    // end belongs to other cells too.
    const bool within = horz ? (s.rc.left >= oldRect.left && s.rc.right <= oldRect.right)
                             : (s.rc.top >= oldRect.top && s.rc.bottom <= oldRect.bottom);
    if (!within) continue;
    const LONG pos = SplitLead(s.rc, dir);
    if (SplitIsForward(dir) ? !(pos > edge && pos < lim) : !(pos < edge && pos > lim)) continue;
    const RECT before = s.rc;
    LONG value;
    if (SplitIsForward(dir))
      value = edge + d + static_cast<LONG>((pos - edge + 0.5) * factor);
    else
      value = edge + d - static_cast<LONG>((edge - pos + 0.5) * factor);
    SplitPlaceEdge(s.rc, dir, value);
    if (SplitSameRect(before, s.rc)) continue;
    const POINT moved{s.rc.left - before.left, s.rc.top - before.top};
    // Bars at right angles that are anchored on a shifted bar follow it at once.
    PropagateMove(static_cast<int>(j), before, moved);
  }
}

// Handles one side of a drag. The call with first set comes first: it cuts delta in place, moves
// the bar and separates the chain ahead. The other call then uses the cut delta for the bars left
// behind. Both need the rect from before the drag as oldRect.
void SplitterGeometry::MoveSplitter(int bar, int dir, POINT& delta, POINT* limitOut, const RECT& oldRect, bool first) {
  if (!InRange(bar) || dir < 0 || dir > 3) return;
  const bool horz = bars[bar].bHorz != 0;
  if (first) {
    int limiting = -1;
    const int lim = GetMoveLimits(bar, dir, limiting);
    ComputeChains(bar, dir, limiting);
    // The cut comes before anything moves, so that no bar is moved past the limit.
    const int margin = kBarWidth * (bars[bar].nDepth + 1);
    LONG& d = horz ? delta.y : delta.x;
    const RECT& b = bars[bar].rc;
    bool cut = false;
    if (SplitIsForward(dir)) {
      const LONG lead = horz ? b.top : b.left;
      if (lead + d > lim - margin) {
        // With a bar width of 4, lim 484, one bar in between and the moving bar at 400, the margin
        // is 8 and a d of 100 is cut to 76. The bound of 0 keeps a bar already past its limit
        // where it is, instead of throwing it back.
        d = std::max<LONG>(0, lim - margin - lead);
        cut = true;
      }
    } else {
      const LONG lead = horz ? b.bottom : b.right;
      if (lead + d < lim + margin) {
        d = std::min<LONG>(0, lim + margin - lead);
        cut = true;
      }
    }
    // Has to run before the bar itself is offset, because GetMoveLimits measures from the bar's
    // current place.
    ProportionalMove(bar, dir, delta, oldRect);
    OffsetSplitter(bar, delta);
    if (limitOut) {
      // Moves beyond a cut are ignored only downward and rightward: a bar stopped at its upper
      // limit must still follow the mouse back down.
      LONG& out = horz ? limitOut->y : limitOut->x;
      out = cut && SplitIsForward(dir) ? (horz ? bars[bar].rc.top : bars[bar].rc.left) : kNoLimit;
    }
    // Chained bars are kept a bar's width apart, first from the limit's side, then pushed ahead.
    const int depth = bars[bar].nDepth;
    const bool lowIsBSide = SplitIsForward(dir);
    // Picks a bar's neighbour on the moving bar's side when bSide is true, and on the limit's side
    // otherwise, whichever way the drag goes.
    const auto link = [&](const DockSplitter& s, bool bSide) { return bSide == lowIsBSide ? s.nLow : s.nHigh; };
    // Shifts bar j only if it is closer to its neighbour than a bar's width, just far enough that
    // the two touch. The cell between them may become empty but does not turn inside out.
    const auto keep = [&](int j, int neighbour, bool ahead) {
      DockSplitter& s = bars[j];
      const LONG mine = horz ? s.rc.top : s.rc.left;
      const LONG theirs = horz ? bars[neighbour].rc.top : bars[neighbour].rc.left;
      // ahead: the neighbour lies on the side the bar moves to.
      const bool below = SplitIsForward(dir) == ahead;
      LONG want = mine;
      if (below && mine > theirs - kBarWidth) want = theirs - kBarWidth;
      if (!below && mine < theirs + kBarWidth) want = theirs + kBarWidth;
      if (want == mine) return;
      const RECT before = s.rc;
      // want is a top or left coordinate even when the drag goes up or left, hence the fixed 2 and
      // 0.
      SplitPlaceEdge(s.rc, horz ? 2 : 0, want);
      PropagateMove(j, before, POINT{s.rc.left - before.left, s.rc.top - before.top});
    };
    // Starts next to the limit and works back, so each bar is checked against a neighbour that is
    // already settled.
    for (int k = 1; k <= depth; ++k)
      for (size_t j = 0; j < bars.size(); ++j) {
        const DockSplitter& s = bars[j];
        if (static_cast<int>(j) == bar || j < 4 || s.nDepth != k) continue;
        const int toward = link(s, false);
        if (InRange(link(s, true)) && InRange(toward)) keep(static_cast<int>(j), toward, true);
      }
    // The second sweep runs the other way, from the bars nearest the moving one towards the limit,
    // so room missing there is pushed ahead.
    for (int k = depth; k >= 1; --k)
      for (size_t j = 0; j < bars.size(); ++j) {
        const DockSplitter& s = bars[j];
        if (static_cast<int>(j) == bar || j < 4 || s.nDepth != k) continue;
        const int behind = link(s, true);
        if (InRange(behind)) keep(static_cast<int>(j), behind, false);
      }
  } else {
    ProportionalMove(bar, dir, delta, oldRect);
  }
  PropagateMove(bar, oldRect, delta);
}

// Returns true only if the bar moved. A bar moves across its length only, so the other component
// of delta is dropped before anything is measured.
bool SplitterGeometry::DragStep(int bar, POINT delta, POINT* limitOut) {
  // Border bars are set by the area; only inner bars are dragged.
  if (!InRange(bar) || bar < 4) return false;
  const bool horz = bars[bar].bHorz != 0;
  if (horz) delta.x = 0;
  else delta.y = 0;
  const int d = horz ? delta.y : delta.x;
  if (d == 0) return false;
  const int forward = horz ? (d > 0 ? 2 : 3) : (d > 0 ? 0 : 1);
  const int backward = SplitOpposite(forward);
  // MoveSplitter shifts other bars as well, so a refused step can be undone only by restoring the
  // whole set.
  const std::vector<DockSplitter> saved = bars;
  const RECT oldRect = bars[bar].rc;
  // delta goes by reference: the second call must see the value as cut by the first, or the bars
  // behind would follow a move that did not take place.
  MoveSplitter(bar, forward, delta, limitOut, oldRect, true);
  MoveSplitter(bar, backward, delta, nullptr, oldRect, false);
  bool open = true;
  for (const Cell& c : cells) {
    if (!c.docked) continue;
    const RECT r = CellRect(c);
    if (r.right < r.left || r.bottom < r.top) open = false;
  }
  if (!open) {
    bars = saved;  // a step that would turn a cell inside out is refused
    return false;
  }
  ApplySplitters();
  return !SplitSameRect(oldRect, bars[bar].rc);
}

// Right and bottom edges are exclusive. Where bars cross, the lowest index wins, so border bars
// come before inner ones.
int SplitterGeometry::HitTest(POINT pt) const {
  for (size_t i = 0; i < bars.size(); ++i) {
    const RECT& r = bars[i].rc;
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

void SplitterGeometry::KeepCellsOpen(bool vertical, const RECT& area) {
  // After scaling, rounding may bring two bars closer than a bar's width: sweep from the near
  // edge keeping every cell at least empty, then from the far edge back.
  std::vector<int> order;
  for (size_t i = 4; i < bars.size(); ++i)
    if ((bars[i].bHorz == 0) == vertical) order.push_back(static_cast<int>(i));
  const int nearSide = vertical ? kLeft : kTop, farSide = vertical ? kRight : kBottom;
  const auto pos = [&](int i) { return vertical ? bars[i].rc.left : bars[i].rc.top; };
  // Moves a bar and re-anchors the bars at right angles on it, so their lengths stay right during
  // the sweeps.
  const auto place = [&](int i, LONG value) {
    const RECT before = bars[i].rc;
    SplitPlaceEdge(bars[i].rc, vertical ? 0 : 2, value);
    PropagateMove(i, before, POINT{bars[i].rc.left - before.left, bars[i].rc.top - before.top});
  };
  // Sorted by position, each bar meets a near neighbour that this sweep has already placed. The
  // order is not renewed for the way back.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pos(a) < pos(b); });
  for (int i : order) {
    // The bar must not start before the area, nor before the end of the near bar of a cell that it
    // closes.
    LONG low = vertical ? area.left : area.top;
    for (const Cell& c : cells)
      if (c.docked && c.bar[farSide] == i && InRange(c.bar[nearSide]))
        low = std::max(low, vertical ? bars[c.bar[nearSide]].rc.right : bars[c.bar[nearSide]].rc.bottom);
    if (pos(i) < low) place(i, low);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int i = *it;
    // Positions are leading edges, so a bar's own width is subtracted from the far limit.
    LONG high = (vertical ? area.right : area.bottom) - kBarWidth;
    for (const Cell& c : cells)
      if (c.docked && c.bar[nearSide] == i && InRange(c.bar[farSide]))
        high = std::min(high, (vertical ? bars[c.bar[farSide]].rc.left : bars[c.bar[farSide]].rc.top) - kBarWidth);
    if (pos(i) > high) place(i, high);
  }
}

void SplitterGeometry::RescaleHorizontal(double x, const RECT& area) {
  // The scale alone does not decide: an area of the same width that has moved sideways must still
  // shift the bars.
  if (bars.size() < 4 || (x == 1.0 && area.left == ref.left)) return;
  bars[2] = BorderBar(2, area);
  bars[3] = BorderBar(3, area);
  // The border bars were just replaced, so the bars ending or starting on them are snapped to the
  // new edges; a zero delta does only that.
  PropagateMove(3, bars[3].rc, POINT{0, 0});
  PropagateMove(2, bars[2].rc, POINT{0, 0});
  // Relative to the area's left edge, as the vertical scaling is to its top: a control bar on the
  // left does not make the bars drift.
  for (size_t i = 4; i < bars.size(); ++i) {
    if (bars[i].bHorz) continue;
    RECT& r = bars[i].rc;
    // With ref.left 20, area.left 40 and x 1.5, a bar at 220 lands on 40 + 300 = 340. The 0.5
    // rounds to the nearest pixel.
    r.left = area.left + static_cast<LONG>(x * (r.left - ref.left) + 0.5);
    r.right = r.left + kBarWidth;
    PropagateMove(static_cast<int>(i), r, POINT{0, 0});
  }
  KeepCellsOpen(true, area);
}

// The same steps as RescaleHorizontal on the other axis: borders first, then the inner horizontal
// bars relative to the area's top, and last the sweep that keeps cells open.
void SplitterGeometry::RescaleVertical(double y, const RECT& area) {
  if (bars.size() < 4 || (y == 1.0 && area.top == ref.top)) return;
  bars[0] = BorderBar(0, area);
  bars[1] = BorderBar(1, area);
  PropagateMove(1, bars[1].rc, POINT{0, 0});
  PropagateMove(0, bars[0].rc, POINT{0, 0});
  for (size_t i = 4; i < bars.size(); ++i) {
    if (!bars[i].bHorz) continue;
    RECT& r = bars[i].rc;
    r.top = area.top + static_cast<LONG>(y * (r.top - ref.top) + 0.5);
    r.bottom = r.top + kBarWidth;
    PropagateMove(static_cast<int>(i), r, POINT{0, 0});
  }
  KeepCellsOpen(false, area);
}

// ref is the area the bars were last laid out for, and the scale is the new size over that one. An
// area that is too small returns before touching anything, so the proportions are still there when
// the window grows again.
SplitterGeometry::SizeResult SplitterGeometry::DoSizeChanged(const RECT& area) {
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  if (w < kMinArea || h < kMinArea) return SizeResult::kTooSmall;
  if (bars.size() > 4) {
    // A reference smaller than any area laid out (a damaged layout) scales nothing.
    LONG rw = ref.right - ref.left, rh = ref.bottom - ref.top;
    if (rw < kMinArea) rw = w;
    if (rh < kMinArea) rh = h;
    if (w != rw || area.left != ref.left) RescaleHorizontal(rw > 0 ? static_cast<double>(w) / rw : 1.0, area);
    if (h != rh || area.top != ref.top) RescaleVertical(rh > 0 ? static_cast<double>(h) / rh : 1.0, area);
    ApplySplitters();
    // Must come after both rescalings, which measure the old bar positions from ref.
    ref = area;
    return SizeResult::kRescaled;
  }
  ref = area;
  // Four bars mean that only the borders exist: there is nothing to scale, and they are simply
  // made anew.
  if (bars.size() == 4) {
    MakeBorders(area);
    ApplySplitters();
    return SizeResult::kBordersRebuilt;
  }
  return SizeResult::kNothingDocked;
}

// first is the left or upper cell, second the right or lower one. The new cell takes over the
// existing cell's bars on its three outer sides, and both share the new bar. The rects of both
// cells must already be set, since the bar fills the gap between them.
void SplitterGeometry::SplitBetween(int first, int second, bool horizontal, bool firstExisting) {
  Cell& f = cells[first];
  Cell& s = cells[second];
  Cell& existing = firstExisting ? f : s;
  Cell& other = firstExisting ? s : f;
  DockSplitter bar;
  if (!horizontal) {
    if (firstExisting) s.bar[kRight] = f.bar[kRight];
    else f.bar[kLeft] = s.bar[kLeft];
    other.bar[kTop] = existing.bar[kTop];
    other.bar[kBottom] = existing.bar[kBottom];
    bar.rc = {f.rc.right, InRange(f.bar[kTop]) ? bars[f.bar[kTop]].rc.bottom : f.rc.top, s.rc.left,
              InRange(s.bar[kBottom]) ? bars[s.bar[kBottom]].rc.top : s.rc.bottom};
    bar.bHorz = 0;
    // The new bar is anchored on the bars it runs between, so PropagateMove can lengthen or
    // shorten it when those move.
    bar.nStart = f.bar[kTop];
    bar.nEnd = s.bar[kBottom];
  } else {
    if (firstExisting) s.bar[kBottom] = f.bar[kBottom];
    else f.bar[kTop] = s.bar[kTop];
    other.bar[kLeft] = existing.bar[kLeft];
    other.bar[kRight] = existing.bar[kRight];
    bar.rc = {InRange(s.bar[kLeft]) ? bars[s.bar[kLeft]].rc.right : s.rc.left, f.rc.bottom,
              InRange(f.bar[kRight]) ? bars[f.bar[kRight]].rc.left : f.rc.right, s.rc.top};
    bar.bHorz = 1;
    bar.nStart = s.bar[kLeft];
    bar.nEnd = f.bar[kRight];
  }
  bars.push_back(bar);
  const int index = static_cast<int>(bars.size()) - 1;
  // Assigned last, because the old value on this side has just been handed to the new cell.
  f.bar[horizontal ? kBottom : kRight] = index;
  s.bar[horizontal ? kTop : kLeft] = index;
}

// Halves the target's space and leaves a gap for the bar. The new cell must already be in cells.
// Docking on the right of a cell from 0 to 200, with a bar width of 4, puts the new cell at 102 to
// 200 and the old one at 0 to 98.
void SplitterGeometry::SplitCell(int target, int newCell, int side) {
  Cell& t = cells[target];
  const RECT r = CellRect(t);
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  RECT p = r;
  switch (side) {
    case kLeft: p.right = r.right - w / 2 - 2; break;
    case kRight: p.left = r.left + w / 2 + 2; break;
    case kTop: p.bottom = r.bottom - h / 2 - 2; break;
    default: p.top = r.top + h / 2 + 2; break;
  }
  Cell& d = cells[newCell];
  d.docked = true;
  d.rc = p;
  RECT tr = r;
  switch (side) {
    case kLeft: tr.left = p.right + kBarWidth; break;
    case kRight: tr.right = p.left - kBarWidth; break;
    case kTop: tr.top = p.bottom + kBarWidth; break;
    default: tr.bottom = p.top - kBarWidth; break;
  }
  t.rc = tr;
  switch (side) {
    case kLeft: SplitBetween(newCell, target, false, false); break;
    case kRight: SplitBetween(target, newCell, false, true); break;
    case kBottom: SplitBetween(target, newCell, true, true); break;
    default: SplitBetween(newCell, target, true, false); break;
  }
}

// Discards all bars, so it suits only a layout in which no other cell is docked; their indexes
// would no longer fit. The numbering of the border bars (top, bottom, left, right) differs from
// that of the sides, so the two must not be mixed.
void SplitterGeometry::DockFirst(int cell, const RECT& area) {
  bars.clear();
  MakeBorders(area);
  Cell& c = cells[cell];
  c.docked = true;
  c.bar[kTop] = 0;
  c.bar[kBottom] = 1;
  c.bar[kLeft] = 2;
  c.bar[kRight] = 3;
  c.rc = area;
  ref = area;
}

// Bars that started or ended on the dissolved bar are re-anchored on the leaving cell's bars
// across it: for a horizontal bar, starts go to the cell's top bar and ends to its bottom bar.
void SplitterGeometry::RemoveSplitter(int cell, int bar) {
  const Cell n = cells[cell];
  const bool horz = bars[bar].bHorz != 0;
  int newStart = horz ? n.bar[kTop] : n.bar[kLeft];
  int newEnd = horz ? n.bar[kBottom] : n.bar[kRight];
  // A bar anchored on the dissolved one cannot be re-anchored on it again.
  if (newStart == bar) newStart = -1;
  if (newEnd == bar) newEnd = -1;
  for (DockSplitter& s : bars) {
    if (s.nStart == bar) s.nStart = newStart;
    if (s.nEnd == bar) s.nEnd = newEnd;
  }
  // The re-anchored bars are stretched to their new anchors now, while the old indexes still hold.
  if (InRange(newStart)) PropagateMove(newStart, bars[newStart].rc, POINT{0, 0});
  if (InRange(newEnd)) PropagateMove(newEnd, bars[newEnd].rc, POINT{0, 0});
  for (DockSplitter& s : bars)
    for (int* index : {&s.nStart, &s.nEnd, &s.nLow, &s.nHigh}) {
      if (*index == bar) *index = -1;  // chain scratch only: the anchors were moved above
      // Erasing a bar moves the later ones down: when bar 5 goes, an index of 7 becomes 6.
      if (*index > bar) --*index;
    }
  bars.erase(bars.begin() + bar);
  // Only the cell that leaves, and the neighbours re-bound above, rested on it in a sound layout;
  // a damaged one may have more, which lose that side.
  for (Cell& c : cells)
    for (int& index : c.bar) {
      if (index == bar) index = -1;
      if (index > bar) --index;
    }
}

// Closes the gap a docked cell leaves by dissolving one of its bars and letting the neighbours
// behind it grow. The cell is erased in every case, so later cells move down by one index. False
// means that no bar was dissolved.
bool SplitterGeometry::RemoveNode(int cell) {
  if (cell < 0 || cell >= static_cast<int>(cells.size())) return false;
  const Cell n = cells[cell];
  bool dissolved = false;
  if (n.docked) {
    const RECT r = CellRect(n);
    struct Candidate {
      int side;       // the side of the node whose bar is dissolved
      int rebound;    // the side of the neighbours that rested on it
    };
    const Candidate candidates[] = {{kTop, kBottom}, {kBottom, kTop}, {kLeft, kRight}, {kRight, kLeft}};
    for (const Candidate& c : candidates) {
      const int s = n.bar[c.side];
      if (s < 4 || !InRange(s)) continue;  // border bars are never dissolved
      const RECT& b = bars[s].rc;
      // The bar must be exactly as long as the cell's side. A longer one also separates other
      // cells and has to stay.
      const bool fits = c.side >= kTop ? (b.left == r.left && b.right == r.right) : (b.top == r.top && b.bottom == r.bottom);
      if (!fits) continue;
      int count = 0;
      for (size_t i = 0; i < cells.size(); ++i) {
        if (static_cast<int>(i) == cell || !cells[i].docked || cells[i].bar[c.rebound] != s) continue;
        // A neighbour that rested on the dissolved bar takes the cell's bar on the far side. If
        // the top bar goes, the cells above now end at the leaving cell's bottom bar.
        cells[i].bar[c.rebound] = n.bar[c.rebound];
        ++count;
      }
      // No neighbour was re-bound, so nothing has changed yet and the next side can be tried.
      if (count == 0) continue;
      // Has to run before the cell is erased, since it reads that cell's bars.
      RemoveSplitter(cell, s);
      dissolved = true;
      break;
    }
  }
  cells.erase(cells.begin() + cell);
  if (dissolved) ApplySplitters();
  return dissolved;
}

bool SplitterGeometry::IndexesValid() const {
  const auto ok = [&](int i) { return i == -1 || InRange(i); };
  for (const DockSplitter& s : bars)
    if (!ok(s.nStart) || !ok(s.nEnd) || !ok(s.nLow) || !ok(s.nHigh)) return false;
  for (const Cell& c : cells)
    for (int b : c.bar)
      if (!ok(b)) return false;
  return true;
}

// Stricter than IndexesValid: each docked cell needs a bar on all four sides, must not be inside
// out and must not overlap another. Empty cells and gaps between cells pass.
bool SplitterGeometry::Consistent() const {
  if (!IndexesValid()) return false;
  std::vector<RECT> rects;
  for (const Cell& c : cells) {
    if (!c.docked) continue;
    for (int b : c.bar)
      if (!InRange(b)) return false;
    const RECT r = CellRect(c);
    if (r.right < r.left || r.bottom < r.top) return false;
    for (const RECT& o : rects)
      if (SplitOverlap(o, r)) return false;
    rects.push_back(r);
  }
  return true;
}
