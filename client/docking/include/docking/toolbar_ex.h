// The client's toolbar pictures: the built-in button lists by toolbar id, the
// strip each toolbar takes its pictures from, the disabled picture made from a
// normal one, and the menu pictures by command (three images per strip column
// in the menu image list).
#pragma once

#include <functional>
#include <vector>

#include "afxext.h"
#include "afxwin.h"
#include "docking/dock_theme.h"
#include "uicommon/menu_icons.h"
#include "uicommon/new_frame.h"

struct ToolBarButton {
  UINT command; // 0: a separator
  int column;   // the picture's column in the toolbar's strip
};
struct ToolBarEntry {
  UINT id;
  std::vector<ToolBarButton> buttons;
};
struct MenuIconEntry {
  UINT command;
  int column; // in the common strip
};

namespace toolbar_tables {
extern const ToolBarEntry kToolBars[];
extern const size_t kToolBarCount;
extern const MenuIconEntry kMenuIcons[];
extern const size_t kMenuIconCount;
} // namespace toolbar_tables

// The buttons of a toolbar id in order; an id without a list has no buttons.
const std::vector<ToolBarButton> &ToolBarButtons(UINT toolbarId);

// The strip bitmap a toolbar takes its pictures from: the toolbar's own (2810,
// 2811, 2817, 2822) or the common strip 7258; their high-colour variants (2820,
// 2812, 2818, 2821, 7270) when the screen reports more than 256 colours (a
// colour count of -1).
UINT ToolBarStripId(UINT toolbarId, int screenColours);
inline constexpr UINT kCommonStrip = 7258;
inline constexpr UINT kCommonStripHighColour = 7270;

// The menu pictures of the client's commands. The hooks answer what the lookup
// needs from the main frame; an unset hook counts as "nothing known".
class CNewMenuIconsEx : public CNewMenuIcons {
public:
  // The connection's list of displayed groups is empty.
  std::function<bool()> displayedGroupsEmpty;
  // The flags of the displayed-group entry behind a group-menu command.
  std::function<DWORD(UINT command)> groupFlags;
  // The presence state derived from a presence entry's text.
  std::function<int(UINT command)> presenceState;
  // The list entry object a window-menu command shows: false for an empty
  // entry, else its kind and key.
  std::function<bool(UINT command, int &kind, CString &key)> windowEntry;

  // The index of the command's picture in the menu image list (3 x its strip
  // column); -1: none.
  int ImageIndex(UINT command) const override;
  // The menu kit of that frame asks this set for its pictures and draws them
  // from its image list.
  void Install(CNewFrameWnd &frame);
};

// The client's toolbar: buttons from the built-in list of its id, normal and disabled pictures
// cut at run time from the strip, so that toolbars and menus show the same picture per command.
class CToolBarEx : public CToolBar {
  DECLARE_DYNAMIC(CToolBarEx)

 public:
  // Creates the toolbar as a child of parent with control id toolbarId and the borders, list
  // text style when withText, a bottom border when bottomBorder; cells cellWidth wide and as
  // high as the strip. A toolbar id without a list gives an empty toolbar. FALSE (no window)
  // when the window or the strip cannot be had; a column outside the strip is an invalid
  // argument.
  BOOL LoadImages(UINT toolbarId, CWnd* parent, int left, int top, int right, int bottom, int cellWidth,
                  int cellHeight, BOOL withText, BOOL bottomBorder);

 protected:
  afx_msg void OnDestroy();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  // Paints through a memory context: the toolbar background, then the control, then one copy.
  afx_msg void OnPaint();
  afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  ThemeHandle m_theme;
};
