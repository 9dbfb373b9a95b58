// Two helpers of the send window and the dialogs: an edit that only passes the focus on (to a
// window, or as a command to a target), and a static that paints its text on a themed toolbar or
// tab background (or the button face) instead of the dialog's.
#pragma once

#include <functional>

#include "afxwin.h"
#include "docking/dock_theme.h"

class CEditDummy : public CEdit {
  DECLARE_DYNAMIC(CEditDummy)

 public:
  void SetFocusTarget(CWnd* pWnd) { m_pFocusTarget = pWnd; }
  void SetCommand(UINT nCommand, CWnd* pTarget) {
    m_nCommand = nCommand;
    m_pCommandTarget = pTarget;
  }
  // Without a command and a focus target, the focus goes where this hook says (the send window
  // puts it into its active view); it gets the dummy's grandparent and answers whether it took it.
  static void SetFallbackFocus(std::function<bool(CWnd* grandparent)> hook);

 protected:
  afx_msg void OnGotFocus();
  DECLARE_MESSAGE_MAP()

 private:
  CWnd* m_pFocusTarget = nullptr;
  UINT m_nCommand = 0;
  CWnd* m_pCommandTarget = nullptr;
};

class CStaticWhite : public CStatic {
  DECLARE_DYNAMIC(CStaticWhite)

 public:
  bool m_bTabLook = false;
  bool m_bOwnPaint = true;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  ThemeHandle m_theme;
};
