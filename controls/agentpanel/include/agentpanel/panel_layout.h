// The panel window's layout: the dialog layout manager over the controls of dialog 2001. The
// Calls, Messages and Campaigns groups keep their size in the top row; the three pages share the
// tab's display area and grow with it (labels keep their width, texts, lists and bars take the
// rest); the campaign page's four buttons stand in one row, each a `PaneItemMax` at most 140
// pixels wide; the indicators keep their row above the status bar. The smallest size is what the
// controls need as the template sizes them.
#pragma once

#include "wizard/layout_mgr.h"

namespace agentpanel {

inline constexpr int kCampaignButtonMaxWidth = 140;

class QueueAgentLayout {
 public:
  // Builds the layout over the window's controls as the template places them.
  explicit QueueAgentLayout(HWND window);
  ~QueueAgentLayout();
  QueueAgentLayout(const QueueAgentLayout&) = delete;
  QueueAgentLayout& operator=(const QueueAgentLayout&) = delete;

  // Lays the controls out in the window's client area (after a size change).
  void Update();
  // The smallest window size (the frame included).
  SIZE MinTrackSize() const;
  // The window's placement in the section "Layout" of the program's profile (when the program
  // has one): read while the window is still hidden, written before it goes.
  void LoadPlacement();
  void SavePlacement();

 private:
  CWnd wnd_;
  CLayoutMgr mgr_{&wnd_};
};

}  // namespace agentpanel
