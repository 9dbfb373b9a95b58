// The main header of an AVI clip: RIFF form "AVI " whose "hdrl" list holds the "avih" record.
// The reader takes outside bytes: every size is checked against what is there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32::comctl {

struct AviHeader {
  std::uint32_t microSecPerFrame = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t streams = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// False for anything but a well-formed RIFF "AVI " with an "avih" record of at least 56 bytes
// in its "hdrl" list.
bool ReadAviHeader(const unsigned char* data, std::size_t size, AviHeader* out);

}  // namespace win32::comctl
