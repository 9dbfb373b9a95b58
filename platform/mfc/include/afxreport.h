#pragma once
// Class library wrappers of the report list control ("MFCReportCtrl") and its header: each
// member sends the control's RVM_ message (see reportctrl/reportctrl.h for the answers).

#include "afxcmn.h"
#include "reportctrl/reportctrl.h"

class CReportCtrl;

// The report's header (a header control whose items carry the column ids as item data).
class CFlatHeaderCtrl : public CHeaderCtrl {
  DECLARE_DYNAMIC(CFlatHeaderCtrl)

 public:
  // The column id of a header item, -1 for an index the header does not have.
  int GetColumnId(int nIndex) const;
  // The report the header belongs to.
  CReportCtrl* GetReportCtrl() const;
};

class CReportCtrl : public CWnd {
  DECLARE_DYNAMIC(CReportCtrl)

 public:
  using CWnd::Create;
  // dwStyle: window styles and RVS_*; registers the window class first.
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

  // ---- Rows.
  BOOL SetItemCount(int nCount) { return Bool(RVM_SETITEMCOUNT, static_cast<WPARAM>(nCount)); }
  int GetItemCount() const { return Int(RVM_GETITEMCOUNT); }
  // A stored row (-1 on error); with owner data -2 (rows come from RVN_ITEMCALLBACK).
  int InsertItem(LPRVITEM lpItem) { return Int(RVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(lpItem)); }
  int InsertItem(int nItem, LPCWSTR lpszText);
  // Owner data: a row inserted at nItem with a state (RVIS_SELECTED selects it quietly).
  int InsertRow(int nItem, UINT nState = 0) { return Int(RVM_INSERTROW, static_cast<WPARAM>(nItem), static_cast<LPARAM>(nState)); }
  BOOL SetItem(LPRVITEM lpItem) { return Bool(RVM_SETITEM, 0, reinterpret_cast<LPARAM>(lpItem)); }
  BOOL GetItem(LPRVITEM lpItem) const { return Bool(RVM_GETITEM, 0, reinterpret_cast<LPARAM>(lpItem)); }
  BOOL SetItemText(int nItem, int nColumnId, LPCWSTR lpszText);
  // The cell's text (through the row cache and the owner's answer in owner-data mode).
  CString GetItemText(int nItem, int nColumnId) const;
  BOOL DeleteItem(int nItem) { return Bool(RVM_DELETEITEM, static_cast<WPARAM>(nItem)); }
  BOOL DeleteAllItems() { return Bool(RVM_DELETEALLITEMS); }
  // Drops the cached answers of a row (-2: of every row) and repaints.
  BOOL InvalidateItem(int nItem = -2) { return Bool(RVM_INVALIDATEITEM, static_cast<WPARAM>(nItem)); }
  BOOL RedrawItems(int nFirst, int nLast);

  // ---- State and selection.
  // nItem -1: every row. No notifications are sent.
  BOOL SetItemState(int nItem, UINT nState, UINT nMask);
  UINT GetItemState(int nItem, UINT nMask) const { return static_cast<UINT>(Send(RVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask)); }
  int GetNextItem(int nAfter, UINT nMask) const { return Int(RVM_GETNEXTITEM, static_cast<WPARAM>(nAfter), nMask); }
  int GetSelectedCount() const { return Int(RVM_GETSELECTEDCOUNT); }
  int GetSelectedItems(int* lpItems, int nCapacity) const {
    return Int(RVM_GETSELECTEDITEMS, static_cast<WPARAM>(nCapacity), reinterpret_cast<LPARAM>(lpItems));
  }
  BOOL SelectItem(int nItem, LPARAM nFlags = RVSI_SELECT) { return Bool(RVM_SELECTITEM, static_cast<WPARAM>(nItem), nFlags); }
  int GetCurSel() const { return Int(RVM_GETCURSEL); }
  // The previous current row; -2 for a row the report does not have.
  int SetCurSel(int nItem, BOOL bRepaint = TRUE) { return Int(RVM_SETCURSEL, static_cast<WPARAM>(nItem), bRepaint); }
  int GetCurrentItem() const { return GetCurSel(); }
  int SetCurrentItem(int nItem) { return SetCurSel(nItem); }
  int GetAnchor() const { return Int(RVM_GETANCHOR); }
  int SetAnchor(int nItem) { return Int(RVM_SETANCHOR, static_cast<WPARAM>(nItem)); }
  int GetFocusColumn() const { return Int(RVM_GETFOCUSCOLUMN); }
  BOOL SetFocusColumn(int nColumnId) { return Bool(RVM_SETFOCUSCOLUMN, static_cast<WPARAM>(nColumnId)); }

  // ---- Columns (by id).
  BOOL DefineColumn(const RVCOLUMN& column) { return Bool(RVM_DEFINECOLUMN, 0, reinterpret_cast<LPARAM>(&column)); }
  BOOL DefineColumn(int nId, LPCWSTR lpszCaption, int nWidth, UINT nFormat = RVCF_LEFT | RVCF_TEXT, int nMinWidth = 0,
                    int nMaxWidth = 0);
  BOOL UndefineColumn(int nId) { return Bool(RVM_UNDEFINECOLUMN, static_cast<WPARAM>(nId)); }
  // The header index it shows at, -1 on failure; nPosition -1 appends.
  int ActivateColumn(int nId, int nPosition = -1) { return Int(RVM_ACTIVATECOLUMN, static_cast<WPARAM>(nId), nPosition); }
  BOOL DeactivateColumn(int nId) { return Bool(RVM_DEACTIVATECOLUMN, static_cast<WPARAM>(nId)); }
  BOOL IsColumnActive(int nId) const { return Bool(RVM_ISCOLUMNACTIVE, static_cast<WPARAM>(nId)); }
  BOOL GetColumn(int nId, LPRVCOLUMN lpColumn) const { return Bool(RVM_GETCOLUMN, static_cast<WPARAM>(nId), reinterpret_cast<LPARAM>(lpColumn)); }
  int SetColumnWidth(int nId, int nWidth) { return Int(RVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nId), nWidth); }
  int GetColumnOrder(int* lpIds, int nCapacity) const {
    return Int(RVM_GETCOLUMNORDER, static_cast<WPARAM>(nCapacity), reinterpret_cast<LPARAM>(lpIds));
  }
  int FindColumnIndex(int nId) const { return Int(RVM_FINDCOLUMNINDEX, static_cast<WPARAM>(nId)); }
  int AutoSizeColumn(int nId) { return Int(RVM_AUTOSIZECOLUMN, static_cast<WPARAM>(nId)); }
  BOOL SetSortColumn(int nId, BOOL bAscending = TRUE) { return Bool(RVM_SETSORTCOLUMN, static_cast<WPARAM>(nId), bAscending); }
  int GetSortColumn(BOOL* pbAscending = nullptr) const { return Int(RVM_GETSORTCOLUMN, 0, reinterpret_cast<LPARAM>(pbAscending)); }
  BOOL ExcludeColumn(int nId, BOOL bExclude = TRUE) { return Bool(RVM_EXCLUDECOLUMN, static_cast<WPARAM>(nId), bExclude); }
  // Defined columns neither shown nor excluded (what the column chooser offers).
  int GetChooserColumns(int* lpIds, int nCapacity) const {
    return Int(RVM_GETCHOOSERCOLUMNS, static_cast<WPARAM>(nCapacity), reinterpret_cast<LPARAM>(lpIds));
  }
  BOOL SetColumnChooser(CListBox* pListBox) { return Bool(RVM_SETCOLUMNCHOOSER, 0, reinterpret_cast<LPARAM>(AfxSafeHwnd(pListBox))); }

  // ---- Position and hit test.
  BOOL EnsureVisible(int nItem) { return Bool(RVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem)); }
  int GetTopIndex() const { return Int(RVM_GETTOPINDEX); }
  int GetVisibleCount() const { return Int(RVM_GETVISIBLECOUNT); }
  int HitTest(LPRVHITTESTINFO lpHitTest) const { return Int(RVM_HITTEST, 0, reinterpret_cast<LPARAM>(lpHitTest)); }
  BOOL GetItemRect(int nItem, LPRECT lpRect) const { return Bool(RVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)); }
  BOOL GetCellRect(int nItem, int nColumnId, LPRECT lpRect) const;
  void UpdateScroll() { Send(RVM_UPDATESCROLL); }

  // ---- Look and properties.
  BOOL SetProperty(int nProperty, LPARAM nValue) { return Bool(RVM_SETPROPERTY, static_cast<WPARAM>(nProperty), nValue); }
  LPARAM GetProperty(int nProperty) const { return Send(RVM_GETPROPERTY, static_cast<WPARAM>(nProperty)); }
  int SetColor(int nIndex, COLORREF crColor) { return Int(RVM_SETCOLOR, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(crColor)); }
  COLORREF GetColor(int nIndex) const { return static_cast<COLORREF>(Send(RVM_GETCOLOR, static_cast<WPARAM>(nIndex))); }
  COLORREF SetBkColor(COLORREF crColor) { return static_cast<COLORREF>(Send(RVM_SETBKCOLOR, 0, static_cast<LPARAM>(crColor))); }
  COLORREF SetAltColor(COLORREF crColor) { return static_cast<COLORREF>(Send(RVM_SETALTCOLOR, 0, static_cast<LPARAM>(crColor))); }
  BOOL SetEmptyText(LPCWSTR lpszText) { return Bool(RVM_SETEMPTYTEXT, 0, reinterpret_cast<LPARAM>(lpszText)); }
  int SetMargin(int nMargin) { return Int(RVM_SETMARGIN, static_cast<WPARAM>(nMargin)); }
  HIMAGELIST SetImageList(HIMAGELIST hImageList) {
    return reinterpret_cast<HIMAGELIST>(Send(RVM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(hImageList)));
  }
  CImageList* SetImageList(CImageList* pImageList) { return CImageList::FromHandle(SetImageList(AfxImageListHandle(pImageList))); }
  int SetViewMode(int nMode, int cxIcon = 0) { return Int(RVM_SETVIEWMODE, static_cast<WPARAM>(nMode), cxIcon); }
  BOOL SetTypeAhead(BOOL bEnable) { return Bool(RVM_SETTYPEAHEAD, static_cast<WPARAM>(bEnable)); }
  CFlatHeaderCtrl* GetHeaderCtrl() const;

  // ---- In-place editing.
  BOOL EditItem(int nItem, int nColumnId) { return Bool(RVM_EDITITEM, static_cast<WPARAM>(nItem), nColumnId); }
  BOOL EndEdit(BOOL bAccept = TRUE) { return Bool(RVM_ENDEDIT, static_cast<WPARAM>(bAccept)); }
  CWnd* GetEditor() const { return FromHandle(reinterpret_cast<HWND>(Send(RVM_GETEDITOR))); }

 private:
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const { return ::SendMessageW(m_hWnd, message, wParam, lParam); }
  int Int(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const { return static_cast<int>(Send(message, wParam, lParam)); }
  BOOL Bool(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const { return Send(message, wParam, lParam) != 0; }
};
