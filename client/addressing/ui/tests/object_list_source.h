// A test window that drags an "ObjectList" block when it is pressed, as a list of another window
// would.
#pragma once

#include <cstring>
#include <string>

#include "afxole.h"
#include "afxwin.h"

namespace veldra::addressing::testing {

class CObjectListSource : public CWnd {
 public:
  std::string block;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_LBUTTONDOWN) return CWnd::WindowProc(message, wParam, lParam);
    COleDataSource source;
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, block.size());
    std::memcpy(GlobalLock(g), block.data(), block.size());
    GlobalUnlock(g);
    source.CacheGlobalData(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"ObjectList")), g);
    source.DoDragDrop(DROPEFFECT_COPY);
    return 0;
  }
};

}  // namespace veldra::addressing::testing
