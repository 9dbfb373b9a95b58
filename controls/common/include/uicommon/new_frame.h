// The frame base of the menu kit: a CFrameWnd that can show icons beside its menu commands. Frames
// of the user interfaces derive from it instead of CFrameWnd; the icons come from a hook that
// answers, for a command id, the index of its image (-1: none) in the frame's menu image list.
#pragma once

#include <functional>
#include <utility>

#include "afxwin.h"

class CNewFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CNewFrameWnd)

 public:
  using MenuIconHook = std::function<int(UINT command)>;

  CNewFrameWnd() = default;
  ~CNewFrameWnd() override = default;

  // The hook that names the image of a menu command; an empty hook shows no icons.
  void SetMenuIconHook(MenuIconHook hook) { m_menuIconHook = std::move(hook); }
  // The image index of the command's icon, -1 when it has none.
  int MenuIconOf(UINT command) const { return m_menuIconHook ? m_menuIconHook(command) : -1; }

 private:
  MenuIconHook m_menuIconHook;
};
