// The client's report lists on the report list control ("MFCReportCtrl"):
// - CReportCtrlEx: what every list of the client adds to the control: input handed on to the
//   parent window, column exclusion from the column chooser, palette colours, the sort column
//   and column helpers;
// - CVirtualReportCtrl: the owner-data list with a state word and a preview mode per row, whose
//   row insertion and removal keep the selection and the current row on their rows;
// - CVirtualReportView: a view that one CVirtualReportCtrl fills, base of the list views;
// - CDropDownView: a borderless popup list with hot tracking that proposes entries under an edit
//   field.
#pragma once

#include <vector>

#include "afxreport.h"
#include "afxwin.h"

// A row's state word: the control's bits (RVIS_FOCUSED 1, RVIS_SELECTED 2, RVIS_BOLD 4,
// RVIS_HIGHLIGHT 0x200); the others are the owner's.
using RowState = UINT;

class CReportCtrlEx : public CReportCtrl {
  DECLARE_DYNAMIC(CReportCtrlEx)

 public:
  // Type-ahead search on the sort column (SetProperty value non-zero: on).
  static constexpr int kPropertyTypeAhead = 5;
  static constexpr UINT kStringEmptyList = 9152;

  CReportCtrlEx() = default;

  // Creates the control with a cell margin of 2 pixels and the empty-list text.
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

  // Property 5 switches type-ahead on or off (the typed prefix starts empty); 6, 7 and 8 are
  // accepted and change nothing; the rest go to the control.
  BOOL SetProperty(int nProperty, LPARAM nValue);
  // Columns the column chooser never offers.
  void ExcludeColumn(int nColumnId);
  void ClearExcludedColumns();
  bool IsColumnExcluded(int nColumnId) const;
  // 0 for an index outside the palette (nothing changes); else the index.
  int SetColor(int nIndex, COLORREF crColor);
  // FALSE when the header has no sort column.
  BOOL GetSortColumn(int& nColumnId, BOOL& bAscending) const;
  // Repaints the column's header item; FALSE when the column is not shown.
  BOOL InvalidateColumn(int nColumnId, BOOL bErase);
  // The cell text (at most 256 characters) in upper case; the row.
  int GetItemTextUpper(int nItem, CString& strText, int nColumnId) const;
  // The state bits of the row's item record (as the owner answers them, with the control's).
  UINT GetRecordState(int nItem) const;
  // Applies the vertical scroll position again after row heights changed.
  void UpdateVerticalScroll() { UpdateScroll(); }
  // The control's insertion: -2 with owner data.
  virtual int InsertItem(LPRVITEM lpItem) { return CReportCtrl::InsertItem(lpItem); }

  // Whether the control sends its context-menu notifications (cleared: the menu key and the
  // right button reach the parent as plain WM_CONTEXTMENU).
  bool m_bContextMenuNotify = true;

 protected:
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
  DECLARE_MESSAGE_MAP()

  // Sends a mouse message on to the parent window with the point in the low and high words.
  void ForwardMouse(UINT message, UINT nFlags, CPoint point);

 private:
  std::vector<int> m_excluded;
};

class CVirtualReportCtrl : public CReportCtrlEx {
  DECLARE_DYNAMIC(CVirtualReportCtrl)

 public:
  // Preview modes: the lines of text a row's preview area holds.
  static constexpr int kPreviewNone = 0, kPreviewThreeLines = 1, kPreviewOneLine = 2, kPreviewFourLines = 3;

  // Owner data and type-ahead are always on.
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

  // Both row arrays get `nCount` entries (new ones 0; with bClear every entry 0); the current row
  // and the selection are clamped to the count.
  void SetItemCount(int nCount, bool bClear);
  void ResetItems(int nCount);
  void DeleteAllItems(bool bUpdate);
  // -2 does nothing, -1 sets the word of the default record, a row at or beyond the count does
  // nothing; otherwise (old AND NOT mask) OR (state AND mask). Below -2 throws.
  void SetItemState(int nItem, RowState nState, RowState nMask);
  RowState GetItemState(int nItem) const;
  RowState GetItemState(int nItem, RowState nMask) const { return GetItemState(nItem) & nMask; }
  // The first row after nAfter whose word shares a bit with nMask (0xFFFF: any row); -1.
  int GetNextItem(int nAfter, RowState nMask) const;
  // The current row, first lowered below the count.
  int ClampCurrentItem();
  void SetCurrentItem(int nItem);
  void SetPreviewMode(int nItem, int nMode);
  int GetPreviewMode(int nItem) const;
  // The height of a one-line preview area.
  int GetPreviewHeight();
  // Applies the row's preview height to an item request (the control applies its stored state).
  void FillItemState(RVITEM& item);
  // A new row at nItem (selected without notifications when nState has RVIS_SELECTED); the
  // selection and the current row stay on their rows.
  void InsertRow(int nItem, RowState nState, int nPreviewMode);
  // Removes a row: it leaves the selection, the rows after it move up with theirs.
  void RemoveRow(int nItem, bool bUpdate);
  RowState GetDefaultState() const { return m_defaultState; }

 protected:
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  int PreviewHeight(int nMode);
  void CheckRow(int nItem) const;
  std::vector<int> m_previews;
  int m_previewHeights[3] = {0, 0, 0};  // 1, 3 and 4 lines
  RowState m_defaultState = 0;
};

class CVirtualReportView : public CView {
  DECLARE_DYNAMIC(CVirtualReportView)

 public:
  static constexpr UINT kCmdResetCache = 38217;
  static constexpr int kNoDropCursor = 7318;

  CVirtualReportCtrl& GetReportCtrl() { return m_wndReport; }
  bool IsReportCreated() const { return m_bCreated; }
  // Drops the row's cached record and repaints it.
  void RedrawItem(int nItem);
  void InsertRow(int nItem, RowState nState, int nPreviewMode) { m_wndReport.InsertRow(nItem, nState, nPreviewMode); }
  void RemoveRow(int nItem, bool bUpdate) { m_wndReport.RemoveRow(nItem, bUpdate); }
  // A derived view maps the control's item request (RVN_ITEMCALLBACK) here: it fills the cell of
  // the requested row and column, then calls FillItemState. The default does nothing.
  virtual void OnRvnItemCallback(NMHDR* pNotify, LRESULT* pResult);

 protected:
  CVirtualReportView() = default;
  void OnDraw(CDC*) override {}
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnResetCache();
  DECLARE_MESSAGE_MAP()
  // The focus goes on to the report control, whose first row becomes current when none is.
  void FocusRows();

  CVirtualReportCtrl m_wndReport;
  bool m_bCreated = false;
};

// The notice a drop-down sends its owner when a row is clicked (WM_NOTIFY, code kNotifyChosen).
struct NMDROPDOWN {
  NMHDR hdr;
  int iItem;
};

class CDropDownView : public CVirtualReportView {
  DECLARE_DYNAMIC(CDropDownView)

 public:
  static constexpr UINT kNotifyChosen = 1;
  static constexpr UINT kCmdClosed = 38218;
  // More rows than this leave a strip at the right for the scroll bar.
  static constexpr int kRowsWithoutScrollBar = 14;

  CDropDownView() = default;
  // The owner answers the rows: the control's item requests (RVN_ITEMCALLBACK, idFrom the view's
  // identifier) go on to it, and the stored state is applied to its answer. A derived view may
  // answer them itself in OnRvnItemCallback instead.
  void OnRvnItemCallback(NMHDR* pNotify, LRESULT* pResult) override;
  // A popup at `rect` (screen coordinates) owned by pOwner, told its choice under nID. The view
  // deletes itself when its window goes.
  BOOL CreateDropDown(const RECT& rect, CWnd* pOwner, UINT nID, DWORD dwExStyle = 0);
  // The client rectangle without the scroll bar's strip.
  CRect GetUsableRect() const;

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg LRESULT OnActivateAppMessage(WPARAM bActive, LPARAM);
  afx_msg LRESULT OnMouseActivateMessage(WPARAM, LPARAM);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  CWnd* Owner() const;
  void HotTrack(CPoint point);
  CPoint m_last;  // screen coordinates
  UINT m_nDropId = 0;
};
