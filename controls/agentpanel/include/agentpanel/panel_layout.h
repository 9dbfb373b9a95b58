// The layouts of the panel's windows through the dialog layout manager: each window keeps its
// placement in its section of the program's profile (when the program has one; "Layout" for the
// panel, "Layout\Customize" for the customise window, "PostProcessing" for the automatic wrap-up
// window, "MessageDlg" for the message window), and the resizable ones lay their controls out.
#pragma once

#include "wizard/layout_mgr.h"

namespace agentpanel {

inline constexpr int kCampaignButtonMaxWidth = 140;

inline constexpr char16_t kLayoutSectionPanel[] = u"Layout";
inline constexpr char16_t kLayoutSectionCustomize[] = u"Layout\\Customize";
inline constexpr char16_t kLayoutSectionWrapUp[] = u"PostProcessing";
inline constexpr char16_t kLayoutSectionMessage[] = u"MessageDlg";

// The layout manager of one window with the profile section of its placement; without a root
// pane it only keeps the placement.
class PanelWindowLayout {
 public:
  PanelWindowLayout(HWND window, const char16_t* section);
  virtual ~PanelWindowLayout();
  PanelWindowLayout(const PanelWindowLayout&) = delete;
  PanelWindowLayout& operator=(const PanelWindowLayout&) = delete;

  // Lays the controls out in the window's client area (after a size change).
  void Update();
  // The smallest window size (the frame included).
  SIZE MinTrackSize() const;
  // Read while the window is still hidden, written before it goes.
  void LoadPlacement();
  void SavePlacement();

 protected:
  CWnd wnd_;
  CLayoutMgr mgr_{&wnd_};
  const char16_t* section_;
};

// The panel's window (dialog 2001). The Calls, Messages and Campaigns groups keep their size in
// the top row; the three pages share the tab's display area and grow with it (labels keep their
// width, texts, lists and bars take the rest); the campaign page's four buttons stand in one row,
// each a `PaneItemMax` at most 140 pixels wide; the indicators keep their row above the status
// bar. The smallest size is what the controls need as the template sizes them.
class QueueAgentLayout : public PanelWindowLayout {
 public:
  explicit QueueAgentLayout(HWND window);
};

// The customise window (dialog 198): the list takes the room, the buttons keep a column at its
// right (Add, Edit and Delete at the top, OK and Cancel at the bottom).
class CustomizeLayout : public PanelWindowLayout {
 public:
  explicit CustomizeLayout(HWND window);
};

}  // namespace agentpanel
