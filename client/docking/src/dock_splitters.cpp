// The docking frame's splitter bars: the nodes follow their bars, the bars follow the size of the
// docking area and the user's drags. The arithmetic is the geometry model's; this file keeps the
// bars and nodes in step with it and moves the windows.
#include <algorithm>

#include "docking/dock_frame.h"
#include "docking/float_frame.h"

// Runs each change of the bars as a round trip: Geometry copies bars, nodes and reference
// rectangle into a SplitterGeometry, the model computes on the copy, and Adopt writes the result
// back and moves the windows. Dropping the copy leaves the frame unchanged. Cells and nodes are
// matched by position, so both lists must keep the same order between the two calls. s_rcReference
// is static and thus shared by all docking frames. In the mouse handlers, an m_nDragSplitter of -1
// means that no bar is being dragged.
RECT CDockFrame::s_rcReference{};

SplitterGeometry CDockFrame::Geometry() {
  SplitterGeometry g;
  g.bars.reserve(static_cast<size_t>(m_arrSplitters.GetSize()));
  for (INT_PTR i = 0; i < m_arrSplitters.GetSize(); ++i) g.bars.push_back(m_arrSplitters[i]);
  for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i) {
    const CFloatFrameWnd* node = m_arrNodes[i];
    SplitterGeometry::Cell c;
    c.bar[SplitterGeometry::kLeft] = node->m_nSplitLeft;
    c.bar[SplitterGeometry::kRight] = node->m_nSplitRight;
    c.bar[SplitterGeometry::kTop] = node->m_nSplitTop;
    c.bar[SplitterGeometry::kBottom] = node->m_nSplitBottom;
    c.docked = node->m_nPlace == CFloatFrameWnd::kDocked;
    if (c.docked && node->m_hWnd && m_hWnd) {
      CRect r;
      node->GetWindowRect(&r);
      ScreenToClient(&r);
      c.rc = r;
    }
    // Nodes that are not docked get a cell too, without a measured rectangle. Leaving them out
    // would shift the cells against m_arrNodes, and Adopt would write to the wrong nodes.
    g.cells.push_back(c);
  }
  g.ref = s_rcReference;
  return g;
}

void CDockFrame::Adopt(const SplitterGeometry& g) {
  m_arrSplitters.SetSize(static_cast<INT_PTR>(g.bars.size()));
  for (size_t i = 0; i < g.bars.size(); ++i) m_arrSplitters[static_cast<INT_PTR>(i)] = g.bars[i];
  const INT_PTR count = std::min<INT_PTR>(m_arrNodes.GetSize(), static_cast<INT_PTR>(g.cells.size()));
  for (INT_PTR i = 0; i < count; ++i) {
    CFloatFrameWnd* node = m_arrNodes[i];
    const SplitterGeometry::Cell& c = g.cells[static_cast<size_t>(i)];
    node->m_nSplitLeft = c.bar[SplitterGeometry::kLeft];
    node->m_nSplitRight = c.bar[SplitterGeometry::kRight];
    node->m_nSplitTop = c.bar[SplitterGeometry::kTop];
    node->m_nSplitBottom = c.bar[SplitterGeometry::kBottom];
    if (!c.docked || !node->m_hWnd || !m_hWnd) continue;
    CRect now;
    node->GetWindowRect(&now);
    ScreenToClient(&now);
    // A window already in place is not moved, which saves needless size messages and repainting.
    if (now.EqualRect(&c.rc)) continue;
    node->SetPos(nullptr, c.rc.left, c.rc.top, c.rc.right - c.rc.left, c.rc.bottom - c.rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  s_rcReference = g.ref;
}

// Sides are numbered left, right, top, bottom, the order used for split[] in the saved records.
// Another side gives -1; node has to be a valid index.
int CDockFrame::GetNodeSplitter(int node, int side) const {
  const CFloatFrameWnd* n = m_arrNodes[node];
  switch (side) {
    case 0: return n->m_nSplitLeft;
    case 1: return n->m_nSplitRight;
    case 2: return n->m_nSplitTop;
    case 3: return n->m_nSplitBottom;
    default: return -1;
  }
}

void CDockFrame::ApplySplitters() {
  SplitterGeometry g = Geometry();
  g.ApplySplitters();
  Adopt(g);
}

void CDockFrame::DoSizeChanged() {
  const CRect area = GetDockingArea();
  m_log.debug("DoSizeChanged %d,%d, %d,%d ", static_cast<int>(area.left), static_cast<int>(area.top), area.Width(),
              area.Height());
  SplitterGeometry g = Geometry();
  // When the area is too small the computed copy is dropped, so bars, nodes and reference keep
  // their last state for the next size change.
  if (g.DoSizeChanged(area) == SplitterGeometry::SizeResult::kTooSmall) {
    m_log.debug("DoSizeChanged, size too small");
    return;
  }
  Adopt(g);
  if (m_hWnd) Invalidate(FALSE);
}

void CDockFrame::RemoveNode(CFloatFrameWnd* node) {
  if (!node || node->m_nPlace != CFloatFrameWnd::kDocked) return;
  INT_PTR index = -1;
  for (INT_PTR i = 0; i < m_arrNodes.GetSize() && index < 0; ++i)
    if (m_arrNodes[i] == node) index = i;
  if (index < 0) return;
  // The copy is taken while the node is still in m_arrNodes, because index has to mean the same
  // entry in both. The node must then leave the list before Adopt pairs cells and nodes by
  // position.
  SplitterGeometry g = Geometry();
  g.RemoveNode(static_cast<int>(index));
  m_arrNodes.RemoveAt(index);
  ForgetNode(node);
  Adopt(g);
  if (m_hWnd) {
    Invalidate(FALSE);
    UpdateWindow();
  }
}

void CDockFrame::OnLButtonDown(UINT, CPoint point) {
  if (m_nDragSplitter == -1) {
    // The first bar under the point wins, so where two bars overlap it is the one with the lower
    // index.
    for (INT_PTR i = 0; i < m_arrSplitters.GetSize(); ++i) {
      if (!CRect(m_arrSplitters[i].rc).PtInRect(point)) continue;
      m_nDragSplitter = static_cast<int>(i);
      m_ptDragLast = point;
      // Removes the limit that an earlier drag may have left behind.
      m_ptDragLimit.y = SplitterGeometry::kNoLimit;
      m_log.debug("SetCapture of CDockFrame");
      SetCapture();
      break;
    }
  }
  Default();
}

void CDockFrame::OnMouseMove(UINT flags, CPoint point) {
  if (m_nLockMode >= kLockedFixed) {
    Default();
    return;
  }
  // The button may have been released without this window getting the message; the drag then ends
  // at the next move.
  if (m_nDragSplitter != -1 && !(flags & MK_LBUTTON)) {
    // The capture is released inside the argument of the log call, so dropping the log line would
    // drop the release too.
    m_log.debug("ReleaseCapture OnMouseMove %d", ::ReleaseCapture() ? 1 : 0);
    m_nDragSplitter = -1;
  }
  // The list of bars can have become shorter since the drag began.
  if (m_nDragSplitter >= m_arrSplitters.GetSize()) m_nDragSplitter = -1;
  const auto cursorFor = [&](const Splitter& s) { ::SetCursor(s.bHorz ? m_hCursorNS : m_hCursorWE); };
  if (m_nDragSplitter == -1) {
    for (INT_PTR i = 0; i < m_arrSplitters.GetSize(); ++i) {
      if (!CRect(m_arrSplitters[i].rc).PtInRect(point)) continue;
      cursorFor(m_arrSplitters[i]);
      break;
    }
    Default();
    return;
  }
  cursorFor(m_arrSplitters[m_nDragSplitter]);
  // m_ptDragLast stays as it is here, so the next accepted move is measured from the last accepted
  // point.
  if (point.y > m_ptDragLimit.y) {
    Default();
    return;
  }
  SplitterGeometry g = Geometry();
  POINT limit{m_ptDragLimit.x, m_ptDragLimit.y};
  // DragStep gets the distance since the last step: from (100,50) to (103,58) it is (3,8). It may
  // also change the limit, which is kept for the following moves even when the step changed
  // nothing.
  if (g.DragStep(m_nDragSplitter, POINT{point.x - m_ptDragLast.x, point.y - m_ptDragLast.y}, &limit)) {
    Adopt(g);
    Invalidate(FALSE);
    UpdateWindow();
  }
  m_ptDragLimit.y = limit.y;
  m_ptDragLast = point;
  Default();
}

void CDockFrame::OnLButtonUp(UINT, CPoint) {
  if (m_nDragSplitter != -1) {
    m_log.debug("ReleaseCapture OnLButtonUp %d", ::ReleaseCapture() ? 1 : 0);
    m_nDragSplitter = -1;
  }
  Default();
}
