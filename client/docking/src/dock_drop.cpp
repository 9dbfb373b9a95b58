// Docking by drag and drop: while a node is dragged, the drop-proposal window reports the cursor
// ("ComFloatMove"); the docking frame finds the target (a rebar slot, a side or the caption of a
// docked node, a floating node, the empty docking area, else the desktop), shows its outline and
// carries the move out on the release.
#include <algorithm>

#include "docking/dock_frame.h"
#include "docking/dock_theme.h"
#include "docking/float_frame.h"
#include "win32/rebar.h"
#include "win32/sysmetrics.h"

namespace {

// Answers each report of a drag with an outline, or with the move itself once the button is
// released. OnFloatMove tries the targets in a fixed order and stops at the first that fits:
// rebar, nodes in list order, empty area, and last floating at the cursor. RebarHitTest and
// DropZone return codes that select the action, and SplitDrop and JoinDrop each handle both
// outline and drop. Splitter changes are made on a local geometry and take effect through Adopt.
constexpr int kDropZone = 24;       // width of the side zones of a docked node
constexpr int kBandLeftInset = 13;  // an outline before the first band starts this far left of it
constexpr int kMinBandWidth = 60;

bool DropCtrlDown() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// The half of r a node dropped on that side takes (the other half and a 4-pixel bar stay).
CRect DropHalf(const CRect& r, int side) {
  CRect p = r;
  const int w = r.Width(), h = r.Height();
  switch (side) {
    // With a width of 400, side 0 ends 198 pixels from the left edge and side 1 starts at 202,
    // which leaves room for the bar.
    case 0: p.right = r.right - w / 2 - 2; break;
    case 1: p.left = r.left + w / 2 + 2; break;
    case 2: p.bottom = r.bottom - h / 2 - 2; break;
    default: p.top = r.top + h / 2 + 2; break;
  }
  return p;
}

}  // namespace

int CDockFrame::IndexOfNode(const CFloatFrameWnd* node) const {
  for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i)
    if (m_arrNodes[i] == node) return static_cast<int>(i);
  return -1;
}

// Results 0 to 3 are left, right, top and bottom, the same side numbers DropHalf takes; 4 is the
// caption and -1 means no zone was hit.
int CDockFrame::DropZone(CFloatFrameWnd* node, POINT pt) {
  CRect w;
  node->GetWindowRect(&w);
  CRect caption;
  node->GetCaptionRect(caption);
  const int h = caption.Height();
  // The zones overlap and the first hit wins, so their order matters. For a window at 0,0 of 200 x
  // 300 with a 20-pixel caption, the left zone covers y 24 to 251 and the top zone y 20 to 43:
  // point (10,30) lies in both and gives 0, while (10,22) gives 2.
  const CRect zones[] = {
      {w.left, w.top + kDropZone, w.left + kDropZone, w.bottom - 2 * kDropZone},
      {w.right - kDropZone, w.top + kDropZone, w.right, w.bottom - 2 * kDropZone},
      {w.left, w.top + h, w.right, w.top + h + kDropZone},
      {w.left, w.bottom - kDropZone, w.right, w.bottom},
      {w.left, w.top, w.right, w.top + h},
  };
  for (int i = 0; i < 5; ++i)
    if (zones[i].PtInRect(pt)) return i;
  return -1;
}

// On entry only the width of rect counts; with a result of 0 or more it holds the outline in
// screen coordinates and the result is the band position to insert at. -1 means the cursor is not
// over the rebar, -2 that it is over it but at no slot.
int CDockFrame::RebarHitTest(POINT pt, RECT& rect) {
  if (!m_pReBar || !m_pReBar->m_hWnd) return -1;
  CRect bar;
  m_pReBar->GetWindowRect(&bar);
  if (!bar.PtInRect(pt)) return -1;
  const int count = static_cast<int>(m_pReBar->SendMessage(RB_GETBANDCOUNT));
  if (count <= 0) {
    rect = bar;
    return 0;
  }
  // On a screen 1920 wide the upper limit is 640 + 13 = 653, so a width of 1000 becomes 653 and
  // one of 40 becomes 60. The inner max keeps the upper limit from falling below the lower one,
  // which std::clamp requires.
  const int width = std::clamp(static_cast<int>(rect.right - rect.left), kMinBandWidth,
                               std::max(kMinBandWidth, ::GetSystemMetrics(SM_CXSCREEN) / 3 + kBandLeftInset));
  const auto child = [&](int i) {
    REBARBANDINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = RBBIM_CHILD;
    CRect r(0, 0, 0, 0);
    if (m_pReBar->SendMessage(RB_GETBANDINFOA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info)) &&
        info.hwndChild)
      ::GetWindowRect(info.hwndChild, &r);
    return r;
  };
  const CRect first = child(0);
  if (pt.x <= first.left && pt.y <= first.bottom) {
    rect = CRect(first.left - kBandLeftInset, first.top, first.left - kBandLeftInset + width, first.bottom);
    return 0;
  }
  // A slot is the gap between two neighbouring band children. If the first ends at x 200 and the
  // second starts at 213, x 205 at a fitting height gives slot 1. Right of the last child there is
  // no slot.
  for (int i = 0; i + 1 < count; ++i) {
    const CRect a = child(i), b = child(i + 1);
    if (pt.x >= a.right && pt.x <= b.left && pt.y >= b.top && pt.y <= a.bottom) {
      rect = CRect(a.right, a.top, a.right + width, b.bottom);
      return i + 1;
    }
  }
  return -2;
}

void CDockFrame::MakeTopBottomBorders(const RECT& area, BOOL mustExist) {
  SplitterGeometry g = Geometry();
  g.MakeTopBottomBorders(area, mustExist != FALSE);
  Adopt(g);
}

void CDockFrame::SplitBetween(CFloatFrameWnd* first, CFloatFrameWnd* second, BOOL horizontal, BOOL firstExisting) {
  const int a = IndexOfNode(first), b = IndexOfNode(second);
  if (a < 0 || b < 0) return;
  SplitterGeometry g = Geometry();
  g.SplitBetween(a, b, horizontal != FALSE, firstExisting != FALSE);
  Adopt(g);
}

void CDockFrame::DockFirst(CFloatFrameWnd* node, const RECT& area) {
  if (node->m_nPlace != CFloatFrameWnd::kFloating) node->LeavePlace();
  node->Dock();
  const int index = IndexOfNode(node);
  if (index < 0) return;
  SplitterGeometry g = Geometry();
  g.DockFirst(index, area);
  Adopt(g);
  node->SetPos(nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top, SWP_NOZORDER);
  Invalidate(FALSE);
}

void CDockFrame::SplitDrop(CFloatFrameWnd* target, CFloatProposalWnd* proposal, BOOL dropped, int side) {
  CFloatFrameWnd* node = proposal->m_pNode;
  CRect r;
  target->GetWindowRect(&r);
  ScreenToClient(&r);
  if (!dropped || DropCtrlDown()) {
    CRect outline = DropHalf(r, side);
    ClientToScreen(&outline);
    proposal->m_rcTarget = outline;
    proposal->DrawProposal(FALSE);
    return;
  }
  proposal->DrawProposal(TRUE);
  // Out of its old place first: the target may take over the space it leaves, and the halves are
  // measured after that.
  if (node->m_nPlace != CFloatFrameWnd::kFloating) node->LeavePlace();
  node->Dock();
  // The indexes are looked up only after LeavePlace and Dock, so a change those make to the node
  // list cannot leave them stale.
  const int t = IndexOfNode(target), d = IndexOfNode(node);
  if (t < 0 || d < 0) return;
  SplitterGeometry g = Geometry();
  g.SplitCell(t, d, side);
  Adopt(g);
  node->m_bDragging = 0;
  node->ShowWindow(SW_SHOWNA);
  Invalidate(FALSE);
  UpdateWindow();
}

void CDockFrame::JoinDrop(CFloatFrameWnd* target, CFloatProposalWnd* proposal, BOOL dropped) {
  CFloatFrameWnd* node = proposal->m_pNode;
  CRect outline;
  target->GetWindowRect(&outline);
  // The tab strip (line height) and its 4-pixel margin stay out of the outline.
  outline.bottom -= DockFonts::Get().nNormalLineHeight + 4;
  if (!dropped) {
    proposal->m_rcTarget = outline;
    proposal->DrawProposal(FALSE);
    return;
  }
  proposal->DrawProposal(TRUE);
  target->MoveFramesFrom(node->m_arrFrames);
  // Emptied before the node closes, because its frames now belong to the target and must not go
  // down with it.
  node->m_arrFrames.RemoveAll();
  node->m_bDragging = 0;
  const bool docked = node->m_nPlace == CFloatFrameWnd::kDocked;
  if (docked) RemoveNode(node);
  // Posted, not sent, so the node closes only after this drag report has been dealt with.
  node->PostMessage(WM_CLOSE);
  if (!docked) target->SetFocus();
}

LRESULT CDockFrame::OnFloatMove(WPARAM wParam, LPARAM lParam) {
  m_log.debug("OnFloatMove");
  const auto* info = reinterpret_cast<const FloatMoveInfo*>(lParam);
  if (!info || !info->pProposal) return 0;
  CFloatProposalWnd* proposal = info->pProposal;
  CFloatFrameWnd* node = proposal->m_pNode;
  if (!node || !::IsWindow(node->m_hWnd)) return 0;
  const BOOL dropped = wParam != 0;
  const POINT pt = info->pt;
  // An empty rectangle stands for "no target" and is tested at the end, so the outline of the
  // previous report must be cleared first.
  proposal->m_rcTarget.SetRectEmpty();
  bool handled = false, nothingDocked = true, searching = true;
  if (!DropCtrlDown() && IsWindowVisible()) {
    if (m_pReBar && m_pReBar->m_hWnd) {
      CRect rect;
      node->GetWindowRect(&rect);
      const int slot = RebarHitTest(pt, rect);
      if (slot >= 0) {
        proposal->m_rcTarget = rect;
        if (dropped) {
          proposal->DrawProposal(TRUE);
          node->InsertIntoReBar(rect, slot);
          node->m_bDragging = 0;
          handled = true;
        } else {
          proposal->DrawProposal(FALSE);
        }
      }
      // A result of -2 ends the search as well: nodes lying under the rebar are not tried, and a
      // release there lets the node float.
      if (slot != -1) searching = false;
    }
    for (INT_PTR i = 0; searching && i < m_arrNodes.GetSize(); ++i) {
      CFloatFrameWnd* target = m_arrNodes[i];
      // The dragged node is skipped before the docked test, so when it is the only docked node the
      // whole area is still offered to it.
      if (target == node) continue;
      if (target->m_nPlace == CFloatFrameWnd::kDocked) nothingDocked = false;
      CRect w;
      target->GetWindowRect(&w);
      // A hidden node is nobody's target.
      if (!target->IsWindowVisible() || !w.PtInRect(pt)) continue;
      if (target->m_nPlace != CFloatFrameWnd::kDocked) {
        JoinDrop(target, proposal, dropped);
      } else {
        const int zone = DropZone(target, pt);
        // The middle of a docked node is no target. Since nothingDocked is already false by then,
        // a release there ends in floating unless a later node in the list takes it.
        if (zone < 0) continue;
        if (zone == 4) JoinDrop(target, proposal, dropped);
        else SplitDrop(target, proposal, dropped, zone);
      }
      handled = dropped != FALSE;
      searching = false;
    }
    // With nothing docked the whole area takes the first node (a target found above wins).
    if (searching && nothingDocked) {
      m_log.debug("Nothing Docked");
      CRect area = GetDockingArea();
      ClientToScreen(&area);
      if (area.PtInRect(pt)) {
        proposal->m_rcTarget = area;
        if (!dropped) {
          proposal->DrawProposal(FALSE);
          return 0;
        }
        proposal->DrawProposal(TRUE);
        ScreenToClient(&area);
        DockFirst(node, area);
        node->m_bDragging = 0;
        handled = true;
        SetActiveWindow();
      }
    }
  }
  if (dropped) {
    if (handled) return 0;
    proposal->DrawProposal(TRUE);
    if (node->m_nPlace != CFloatFrameWnd::kFloating) node->Float();
    // Only the position is taken from the rectangle; SWP_NOSIZE keeps the size the node has after
    // Float.
    const CRect target = proposal->RectAt(pt);
    node->m_bDragging = 0;
    node->SetPos(nullptr, target.left, target.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    return 0;
  }
  // Each branch that found a target has already drawn its outline, so only the free outline is
  // left to draw here.
  if (proposal->m_rcTarget.IsRectEmpty()) proposal->DrawProposal(FALSE);
  return 0;
}
