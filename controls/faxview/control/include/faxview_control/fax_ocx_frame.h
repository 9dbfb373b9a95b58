// The frame of the fax viewer control: the toolbar (15 viewing buttons, or all 33 with the
// editing tools and the stamp drop-down), an empty status bar, the separator lines around the
// toolbar and the page, and the flat look of a reading pane.
#pragma once

#include "afxcmn.h"
#include "afxext.h"
#include "afxtempl.h"
#include "afxwin.h"
#include "faxview/stamps.h"

class CFaxBar : public CToolBar {
  DECLARE_DYNAMIC(CFaxBar)

 public:
  CImageList m_imageList;
  int m_nReserved = 0;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()
};

class CFaxOcxFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CFaxOcxFrame)

 public:
  // The toolbar's buttons in order (0: separator); the first kViewingButtons make the viewing
  // toolbar.
  static const UINT kButtons[];
  static constexpr int kEditingButtons = 33;
  static constexpr int kViewingButtons = 15;

  CFaxOcxFrame() = default;
  ~CFaxOcxFrame() override = default;

  // Builds the toolbar for the mode and lays the frame out; FALSE without a window or when the
  // toolbar cannot be made.
  BOOL SetEditingActive(int bActive);
  // The flat look of a reading pane; FALSE without a window.
  BOOL SetOutlook2003Mode(BOOL bOutlook);
  void RecalcLayout(BOOL bNotify = TRUE) override;
  // The border kept free around the bars and the view (top 2 and bottom 2, none when flat).
  const CRect& GetBorderRect() const { return m_rectBorder; }

  CFaxBar m_wndToolBar;
  bool m_bOutlook2003 = false;
  BOOL m_bEditing = FALSE;
  CStatusBar m_wndStatusBar;
  CArray<StampData, const StampData&> m_stamps;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnPaint();
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnDestroy();
  afx_msg void OnUpdateStamp(CCmdUI* pCmdUI);
  afx_msg void OnStamp(UINT nID);
  afx_msg void OnToolbarDropDown(NMHDR* pNotifyStruct, LRESULT* pResult);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL BuildToolBar();
  CRect m_rectBorder{0, 0, 0, 0};
};
