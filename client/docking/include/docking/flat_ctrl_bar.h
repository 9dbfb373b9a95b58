// The flat tab strip along the bottom of a docking node: trapezoid tabs hanging below a line,
// compressed when the node is narrow. A click selects a tab (TCN_SELCHANGE to the owner, else the
// parent); holding a tab for more than 300 ms and then moving asks the parent node to tear it out
// ("ComSqueeze").
#pragma once

#include "afxtempl.h"
#include "afxwin.h"

struct _CTab {
  int nTextWidth = 0;
  RECT rc{};
  BYTE bSelected = 0;
  CString strText;
};

class CFlatCtrlBar : public CWnd {
  DECLARE_DYNCREATE(CFlatCtrlBar)

 public:
  static constexpr UINT kPressMs = 300;

  CFlatCtrlBar() = default;

  // Inserts a tab at index (at the end when index is the count) and lays the strip out.
  void InsertTab(int index, LPCWSTR text);
  // Removes the tab when index is below the count, then lays the strip out.
  void DeleteTab(int index);
  int GetCurSel() const;
  // Selects the tab and notifies TCN_SELCHANGE, unless it is already selected; an index out of
  // range throws CInvalidArgException.
  void SetCurSel(int index);
  void Layout();

  int GetTabCount() const { return static_cast<int>(m_arrTabs.GetSize()); }
  const _CTab& GetTab(int index) const { return m_arrTabs[index]; }
  // Changes a tab's text (a no-op when it is the same) and lays the strip out.
  void SetTabText(int index, LPCWSTR text);

  CArray<_CTab, const _CTab&> m_arrTabs;
  BYTE m_bDragOut = 1;
  int m_nPressed = -1;
  DWORD m_dwPressTime = 0;
  CPoint m_ptPress{0, 0};

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnPaint();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void DrawTab(CDC& dc, const _CTab& tab, CPen& shadowPen);
};
