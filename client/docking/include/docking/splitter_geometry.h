// The splitter geometry of the docking area as a plain model: the bars (four border bars, then the
// inner bars), what each bar rests on, the docked cells bounded by four bars each, and what
// happens to them when a bar is dragged, the area is resized, a cell is split or a cell leaves.
// The docking frame keeps its bars and nodes in step with a model and lets it do the arithmetic;
// nothing here knows windows, so the arrangement is tested on its own.
//
// Coordinates are client coordinates of the docking frame. Sides: 0 left, 1 right, 2 top,
// 3 bottom. Drag directions: 0 rightward, 1 leftward (vertical bars), 2 downward, 3 upward
// (horizontal bars).
#pragma once

#include <vector>

#include "win32/windef.h"

struct DockSplitter {
  RECT rc{};
  BYTE bHorz = 0;   // 1: horizontal bar, moves up and down
  int nDepth = 0;   // scratch of the drag: distance along a chain of cells
  int nStart = -1;  // the bar this one's top (vertical) or left (horizontal) end rests on
  int nEnd = -1;    // the bar its bottom or right end rests on
  int nLow = -1;    // chain neighbours, filled before each drag step
  int nHigh = -1;
};

class SplitterGeometry {
 public:
  static constexpr int kBarWidth = 4;
  static constexpr int kNoLimit = 100000;
  static constexpr int kMinArea = 150;
  enum Side { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

  // One node: its four bar indexes (docked cells) and its rectangle. Nodes that are not docked
  // keep -1 and are left alone.
  struct Cell {
    int bar[4] = {-1, -1, -1, -1};
    bool docked = false;
    RECT rc{};
  };

  std::vector<DockSplitter> bars;
  std::vector<Cell> cells;
  RECT ref{};  // the docking area at the last layout, from which resize factors are taken

  // The border bar of that index (0 top, 1 bottom, 2 left, 3 right) around area.
  static DockSplitter BorderBar(int index, const RECT& area);
  // Bars 0 and 1 for area; the list is grown to hold them unless mustExist.
  void MakeTopBottomBorders(const RECT& area, bool mustExist);
  // The four border bars for area, the list grown to hold them.
  void MakeBorders(const RECT& area);
  // The reference rectangle from the four border bars (the area they enclose).
  bool RefFromBorders();

  // The bar of a cell on that side; -1 for a side that is not 0 to 3 or a cell out of range.
  int GetNodeSplitter(int cell, int side) const;
  // The rectangle a docked cell takes from its bars (edges without a bar are kept).
  RECT CellRect(const Cell& cell) const;
  // Every docked cell's rectangle from its bars; answers the indexes of the cells that changed.
  std::vector<int> ApplySplitters();

  void OffsetSplitter(int bar, POINT delta);
  // The bars of the other orientation resting on bar follow its move from oldRect by delta.
  void PropagateMove(int bar, const RECT& oldRect, POINT delta);
  // The limit of a move of bar in dir (16 short of the nearest parallel bar of the same or a
  // wider extent), kNoLimit / -kNoLimit when none; the limiting bar or -1 in limiting.
  int GetMoveLimits(int bar, int dir, int& limiting) const;
  void ComputeChains(int bar, int dir, int limiting);
  // One step of a drag (see the docking frame's mouse handling): the first call of a step cuts
  // delta at the limit, moves the bar, pushes chained bars ahead of it; both calls squeeze or
  // stretch the parallel bars between the bar and the limit of their direction.
  void MoveSplitter(int bar, int dir, POINT& delta, POINT* limitOut, const RECT& oldRect, bool first);
  // A whole drag step of bar by delta (the component along the bar is ignored): forward then
  // backward MoveSplitter and ApplySplitters. A step that would leave a cell inverted is undone.
  // Answers whether anything moved; limitOut as MoveSplitter's.
  bool DragStep(int bar, POINT delta, POINT* limitOut);
  // The first bar containing pt (border bars included), or -1.
  int HitTest(POINT pt) const;

  enum class SizeResult { kTooSmall, kRescaled, kBordersRebuilt, kNothingDocked };
  // The docking area is now area: rescales the inner bars relative to the reference rectangle.
  SizeResult DoSizeChanged(const RECT& area);
  // Scales the vertical inner bars by x relative to the area's left edge.
  void RescaleHorizontal(double x, const RECT& area);
  void RescaleVertical(double y, const RECT& area);

  // Splits target: cell newCell takes the half on that side, a 4-pixel bar between.
  void SplitCell(int target, int newCell, int side);
  // The bar between two cells whose rectangles are set (first: left or top); existing is the
  // cell whose outer bars both share.
  void SplitBetween(int first, int second, bool horizontal, bool firstExisting);
  // The first docked cell filling area, with the four border bars.
  void DockFirst(int cell, const RECT& area);
  // Takes a docked cell out: one of its bars is dissolved into the neighbours that take its space
  // (answers true), and the cell is erased from the list.
  bool RemoveNode(int cell);

  // True when every docked cell's bars exist, no rectangle is inverted and no two overlap.
  bool Consistent() const;
  // Index checks of outside records: every bar and cell index is -1 or in range.
  bool IndexesValid() const;

 private:
  void BuildChain(int target, int from, int depth, int dir, bool lowLink, int guard);
  void ProportionalMove(int bar, int dir, POINT delta, const RECT& oldRect);
  void RemoveSplitter(int cell, int bar);
  bool InRange(int bar) const { return bar >= 0 && bar < static_cast<int>(bars.size()); }
  void KeepCellsOpen(bool vertical, const RECT& area);
};
