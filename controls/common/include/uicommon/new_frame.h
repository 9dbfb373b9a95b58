// The frame base of the menu kit: a CFrameWnd that can show icons beside its menu commands. Frames
// of the user interfaces derive from it instead of CFrameWnd; the icons come from a hook that
// answers, for a command id, the index of its image (-1: none) in the frame's menu image list.
// While a popup of a frame with a hook shows, its text items are drawn by the frame: the picture
// in a column at the left (its disabled form when the item is disabled, raised over its shadow
// when selected, framed when checked), the label, the accelerator text and the submenu arrow.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"

class CNewMenuIcons;

class CNewFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CNewFrameWnd)

 public:
  using MenuIconHook = std::function<int(UINT command)>;

  // Width of the picture column of an owner-drawn item, and the least item height.
  static constexpr int kIconColumn = 22;
  static constexpr int kMinItemHeight = 20;

  CNewFrameWnd() = default;
  ~CNewFrameWnd() override = default;

  // The hook that names the image of a menu command; an empty hook shows no icons and leaves the
  // popups plain.
  void SetMenuIconHook(MenuIconHook hook) { m_menuIconHook = std::move(hook); }
  // The image index of the command's icon, -1 when it has none.
  int MenuIconOf(UINT command) const { return m_menuIconHook ? m_menuIconHook(command) : -1; }
  // The image list the indexes refer to (kept by the caller; null: no pictures).
  void SetMenuImages(CImageList* images) { m_menuImages = images; }
  // Both from an icon set that outlives the frame's menus.
  void SetMenuIcons(CNewMenuIcons* icons);

 protected:
  afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
  afx_msg LRESULT OnUninitMenuPopup(WPARAM wParam, LPARAM lParam);
  afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT mis);
  afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT dis);
  DECLARE_MESSAGE_MAP()

 private:
  struct OwnerDrawnPopup {
    HMENU menu;
    std::vector<UINT> positions;  // the items this frame turned owner-drawn
  };
  struct ItemFacts;
  bool FindOwnerDrawnItem(HMENU hint, UINT itemID, ItemFacts* facts) const;

  MenuIconHook m_menuIconHook;
  CImageList* m_menuImages = nullptr;
  std::vector<OwnerDrawnPopup> m_ownerDrawn;
};
