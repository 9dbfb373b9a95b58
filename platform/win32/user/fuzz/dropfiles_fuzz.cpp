// Feeds arbitrary bytes as a CF_HDROP block (a drop source's file list) to DragQueryFile: every
// answer must stay inside the block, and the lengths it reports must match what it copies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return 0;
  if (size) std::memcpy(GlobalLock(block), data, size);
  GlobalUnlock(block);
  const UINT count = DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count && i < 64; ++i) {
    const UINT length = DragQueryFileW(block, i, nullptr, 0);
    std::u16string name(length + 1, u'\0');
    if (DragQueryFileW(block, i, name.data(), length + 1) != length) std::abort();
    char narrow[8];
    DragQueryFileA(block, i, narrow, sizeof narrow);
  }
  POINT pt;
  DragQueryPoint(block, &pt);
  DragFinish(block);
  return 0;
}
