// The two binary records of a dock layout in the registry: "SplitterData" (36 bytes a bar) and
// "NodesData" (40 bytes a node), little-endian. A layout is outside input (users pass layouts on
// to others), so the reader takes only data of the exact size and checks every bar index and
// place before anything uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "docking/splitter_geometry.h"

namespace docklayout {

inline constexpr size_t kSplitterRecordSize = 36;
inline constexpr size_t kNodeRecordSize = 40;
inline constexpr DWORD kMinSplitters = 4, kMaxSplitters = 10000, kMaxNodes = 2000, kMaxFrames = 300;
inline constexpr DWORD kDefaultReBarHeight = 25;

enum Place : BYTE { kFloating = 0, kDocked = 1, kReBar = 2 };

struct NodeSave {
  BYTE place = kFloating;
  int split[4] = {-1, -1, -1, -1};  // left, right, top, bottom bar
  int curTab = -1;
  RECT rc{};  // screen rectangle; zero for docked nodes
};

std::vector<BYTE> EncodeSplitters(const std::vector<DockSplitter>& bars);
std::vector<BYTE> EncodeNodes(const std::vector<NodeSave>& nodes);
// FALSE unless size is exactly count records; out holds the records otherwise.
bool DecodeSplitters(const BYTE* data, size_t size, size_t count, std::vector<DockSplitter>& out);
bool DecodeNodes(const BYTE* data, size_t size, size_t count, std::vector<NodeSave>& out);

// Makes decoded records safe to use: FALSE when a bar index anywhere is neither -1 nor below the
// bar count, or a coordinate lies beyond a million pixels. A place other than docked or rebar band is taken as floating, and a node that is not
// docked keeps no bars.
bool CheckRecords(const std::vector<DockSplitter>& bars, std::vector<NodeSave>& nodes);

// The geometry of checked records (node i is cell i; the reference rectangle from the border bars).
SplitterGeometry GeometryOf(const std::vector<DockSplitter>& bars, const std::vector<NodeSave>& nodes);

}  // namespace docklayout
