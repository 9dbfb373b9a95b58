// A global memory block made from bytes: the one way the layer hands a copy of data to the
// clipboard, a data object or a medium.
#pragma once

#include <cstring>

#include "win32/globalmem.h"

namespace win32 {

// A moveable block holding a copy of `size` bytes; null, with nothing left allocated, when the
// block cannot be made or locked (a moveable block of 0 bytes cannot be locked).
inline HGLOBAL GlobalCopyOf(const void* data, SIZE_T size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  void* p = h ? GlobalLock(h) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    return nullptr;
  }
  std::memcpy(p, data, size);
  GlobalUnlock(h);
  return h;
}

}  // namespace win32
