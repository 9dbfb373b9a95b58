// The header of a packed bitmap block, and the block written as a .bmp file
// (testing_support::WriteDibFile) for the tests' independent readers.
#pragma once

#include <cstring>

#include "faxview/dib.h"
#include "testing/dib_file.h"

inline BITMAPINFOHEADER HeaderOf(const BYTE* block) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  return h;
}
