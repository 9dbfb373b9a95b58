// CDragListBox: a list box whose items the user reorders by dragging. The parent's drag list
// messages come back to the object (as notifications of a control), which calls BeginDrag,
// Dragging, Dropped and CancelDrag; by default a drop moves the dragged item (with its data)
// before the item under the pointer, and the insert mark follows the pointer meanwhile.
#pragma once

#include "win32/draglist.h"

class CDragListBox : public CListBox {
  DECLARE_DYNAMIC(CDragListBox)

 public:
  CDragListBox() = default;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  // The item under a screen point, or -1 (see LBItemFromPt).
  int ItemFromPt(CPoint pt, BOOL bAutoScroll = TRUE) const;

  virtual BOOL BeginDrag(CPoint pt);
  virtual void CancelDrag(CPoint pt);
  virtual UINT Dragging(CPoint pt);
  virtual void DrawInsert(int nItem);
  virtual void Dropped(int nSrcIndex, CPoint pt);

  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

 protected:
  void PreSubclassWindow() override;

  int m_nLast = -1;  // where the insert mark is
};
