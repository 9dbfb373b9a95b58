// A layout item with a largest size: the campaign page's buttons grow with the page up to a width
// of their own. Without a set maximum the item's fixed size (when it has one) limits it, as for
// any item.
#pragma once

#include "wizard/layout_mgr.h"

namespace agentpanel {

class PaneItemMax : public CLayoutMgr::PaneItem {
 public:
  PaneItemMax(CLayoutMgr* mgr, HWND h, unsigned mode = 0, int width = 0, int height = 0,
              int min_width = -1, int min_height = -1)
      : PaneItem(mgr, h, mode, width, height, min_width, min_height) {}

  // 0: none.
  void SetMaxWidth(int width) { max_width_ = width; }
  void SetMaxHeight(int height) { max_height_ = height; }

  int MaxWidth() const override { return max_width_ > 0 ? max_width_ : PaneItem::MaxWidth(); }
  int MaxHeight() const override {
    return max_height_ > 0 ? max_height_ : PaneItem::MaxHeight();
  }

 private:
  int max_width_ = 0;
  int max_height_ = 0;
};

}  // namespace agentpanel
