// "SplitterData" and "NodesData" of a dock layout taken from another user: records that the
// reader accepts and the checks pass are laid out, resized, dragged and taken apart without any
// index leaving its array. The first two bytes give the bar and node counts.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "docking/layout_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const size_t barCount = data[0] % 24, nodeCount = data[1] % 16;
  data += 2;
  size -= 2;
  const size_t barBytes = std::min(size, barCount * docklayout::kSplitterRecordSize);
  std::vector<DockSplitter> bars;
  std::vector<docklayout::NodeSave> nodes;
  if (!docklayout::DecodeSplitters(data, barBytes, barCount, bars)) return 0;
  if (!docklayout::DecodeNodes(data + barBytes, size - barBytes, nodeCount, nodes)) return 0;
  if (!docklayout::CheckRecords(bars, nodes)) return 0;
  SplitterGeometry g = docklayout::GeometryOf(bars, nodes);
  if (!g.IndexesValid()) std::abort();
  g.DoSizeChanged(RECT{0, 0, 800, 600});
  for (int i = 0; i < static_cast<int>(g.bars.size()); ++i) {
    POINT limit{0, 0};
    g.DragStep(i, POINT{i % 2 ? 37 : -23, i % 3 ? -41 : 19}, &limit);
    g.HitTest(POINT{i * 30, i * 20});
  }
  g.DoSizeChanged(RECT{13, 0, 613, 900});
  while (!g.cells.empty()) {
    g.RemoveNode(0);
    if (!g.IndexesValid()) std::abort();
  }
  return 0;
}
