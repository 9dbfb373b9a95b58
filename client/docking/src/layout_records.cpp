// Reading and writing the binary records of a dock layout.
#include "docking/layout_records.h"

#include <cstring>

namespace docklayout {
namespace {

// Emits the lowest byte first whatever the host's byte order. The shifts run on the unsigned form,
// so -1 is written as four FF bytes.
void PutInt(std::vector<BYTE>& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(u >> (8 * i)));
}

// Reverses PutInt by starting at the highest byte, p[3]. It does no bounds check; the decoders
// compare the whole buffer's size before calling it.
std::int32_t GetInt(const BYTE* p) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | p[i];
  return static_cast<std::int32_t>(u);
}

void PutRect(std::vector<BYTE>& out, const RECT& r) {
  for (LONG v : {r.left, r.top, r.right, r.bottom}) PutInt(out, v);
}

RECT GetRect(const BYTE* p) { return RECT{GetInt(p), GetInt(p + 4), GetInt(p + 8), GetInt(p + 12)}; }

// Far beyond any screen, and small enough that scaling and dragging stay within int.
constexpr LONG kMaxCoordinate = 1000000;

bool CoordinatesOk(const RECT& r) {
  for (LONG v : {r.left, r.top, r.right, r.bottom})
    if (v < -kMaxCoordinate || v > kMaxCoordinate) return false;
  return true;
}

// An index of -1 stands for "no bar" and passes; any other value must name an existing bar.
bool IndexOk(int index, size_t count) { return index == -1 || (index >= 0 && static_cast<size_t>(index) < count); }

}  // namespace

// Each record takes 36 bytes: the rect at 0, bHorz at 16, three zero bytes, then the four indexes
// at 20, 24, 28 and 32. DecodeSplitters reads by these fixed offsets, so both must change
// together.
std::vector<BYTE> EncodeSplitters(const std::vector<DockSplitter>& bars) {
  std::vector<BYTE> out;
  out.reserve(bars.size() * kSplitterRecordSize);
  for (const DockSplitter& s : bars) {
    PutRect(out, s.rc);
    out.push_back(s.bHorz);
    out.insert(out.end(), 3, 0);
    for (int v : {s.nStart, s.nEnd, s.nLow, s.nHigh}) PutInt(out, v);
  }
  return out;
}

// Each record takes 40 bytes: place at 0, three zero bytes, the four bar indexes from 4, curTab at
// 20 and the rect at 24.
std::vector<BYTE> EncodeNodes(const std::vector<NodeSave>& nodes) {
  std::vector<BYTE> out;
  out.reserve(nodes.size() * kNodeRecordSize);
  for (const NodeSave& n : nodes) {
    out.push_back(n.place);
    out.insert(out.end(), 3, 0);
    for (int v : n.split) PutInt(out, v);
    PutInt(out, n.curTab);
    PutRect(out, n.rc);
  }
  return out;
}

bool DecodeSplitters(const BYTE* data, size_t size, size_t count, std::vector<DockSplitter>& out) {
  // The count is capped before it is multiplied, and the size must match exactly. Null data passes
  // only with size 0. On failure out keeps its old contents.
  if (count > kMaxSplitters || size != count * kSplitterRecordSize || (size && !data)) return false;
  out.assign(count, DockSplitter{});
  for (size_t i = 0; i < count; ++i) {
    const BYTE* p = data + i * kSplitterRecordSize;
    DockSplitter& s = out[i];
    s.rc = GetRect(p);
    s.bHorz = p[16] ? 1 : 0;
    s.nStart = GetInt(p + 20);
    s.nEnd = GetInt(p + 24);
    s.nLow = GetInt(p + 28);
    s.nHigh = GetInt(p + 32);
  }
  return true;
}

bool DecodeNodes(const BYTE* data, size_t size, size_t count, std::vector<NodeSave>& out) {
  if (count > kMaxNodes || size != count * kNodeRecordSize || (size && !data)) return false;
  out.assign(count, NodeSave{});
  for (size_t i = 0; i < count; ++i) {
    const BYTE* p = data + i * kNodeRecordSize;
    NodeSave& n = out[i];
    n.place = p[0];
    for (int k = 0; k < 4; ++k) n.split[k] = GetInt(p + 4 + 4 * k);
    n.curTab = GetInt(p + 20);
    n.rc = GetRect(p + 24);
  }
  return true;
}

// The decoders only unpack bytes; the ranges are checked here. Nodes are corrected in place, so
// some may already be changed when a later one makes it return false.
bool CheckRecords(const std::vector<DockSplitter>& bars, std::vector<NodeSave>& nodes) {
  const size_t count = bars.size();
  for (const DockSplitter& s : bars) {
    if (!CoordinatesOk(s.rc)) return false;
    for (int v : {s.nStart, s.nEnd, s.nLow, s.nHigh})
      if (!IndexOk(v, count)) return false;
  }
  for (NodeSave& n : nodes) {
    if (!CoordinatesOk(n.rc)) return false;
    if (n.place != kDocked && n.place != kReBar) n.place = kFloating;
    if (n.place != kDocked) {
      // Only docked nodes rest on bars, so a leftover index in another node is cleared instead of
      // failing the whole layout.
      for (int& v : n.split) v = -1;
      continue;
    }
    for (int v : n.split)
      if (!IndexOk(v, count)) return false;
  }
  return true;
}

// Cells keep the order of the nodes, so cell i belongs to nodes[i]. The stored node rects are not
// copied: ApplySplitters derives those of docked cells from the bars.
SplitterGeometry GeometryOf(const std::vector<DockSplitter>& bars, const std::vector<NodeSave>& nodes) {
  SplitterGeometry g;
  g.bars = bars;
  for (const NodeSave& n : nodes) {
    SplitterGeometry::Cell c;
    c.docked = n.place == kDocked;
    std::memcpy(c.bar, n.split, sizeof c.bar);
    g.cells.push_back(c);
  }
  g.RefFromBorders();
  g.ApplySplitters();
  return g;
}

}  // namespace docklayout
