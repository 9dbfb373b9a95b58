// The fuzz targets a replay program holds: each target's entry point and optional initialiser,
// renamed after its file so that the targets of a module share one program.
#pragma once

#include <cstddef>
#include <cstdint>

struct VeldraFuzzTarget {
  const char* name;
  int (*one)(const std::uint8_t* data, std::size_t size);
  int (*initialize)(int* argc, char*** argv);  // null when the target has none
};

extern const VeldraFuzzTarget kVeldraFuzzTargets[];
extern const std::size_t kVeldraFuzzTargetCount;
