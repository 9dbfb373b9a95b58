// Wrappers of the report list control and its header.
#include <algorithm>

#include "afxreport.h"

// Wraps the report list control and the header inside it, translating plain arguments into the
// records its messages take. Text calls share ReportTextItem, which marks the unused fields as
// none. Rows go by index, but columns go by the id given to DefineColumn, not by their position;
// GetColumnId leads from a header position to that id.
IMPLEMENT_DYNAMIC(CFlatHeaderCtrl, CHeaderCtrl)
IMPLEMENT_DYNAMIC(CReportCtrl, CWnd)

int CFlatHeaderCtrl::GetColumnId(int nIndex) const {
  HDITEMW item{};
  item.mask = HDI_LPARAM;
  // -1 stands for no column, both for a negative index and for one the header doesn't know.
  if (nIndex < 0 || !GetItem(nIndex, &item)) return -1;
  return static_cast<int>(item.lParam);
}

CReportCtrl* CFlatHeaderCtrl::GetReportCtrl() const {
  // The header is a child window of the report, so its parent is the control wanted.
  return AfxControlFromHandle<CReportCtrl>(::GetParent(m_hWnd));
}

BOOL CReportCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  // The window class must exist before CWnd::Create names it.
  if (!RegisterReportControlClass()) return FALSE;
  return CWnd::Create(kReportCtrlClassName, nullptr, dwStyle, rect, pParentWnd, nID);
}

namespace {

// A record of one cell's text; the other fields say "none".
RVITEM ReportTextItem(int nItem, int nColumnId, LPCWSTR lpszText) {
  RVITEM item{};
  item.nMask = RVIM_TEXT;
  item.iItem = nItem;
  item.iSubItem = nColumnId;
  // A null text is replaced by an empty one, so the record carries a valid pointer.
  item.lpszText = const_cast<LPWSTR>(lpszText ? lpszText : u"");
  item.iTextColor = item.iImage = item.iCheck = item.iBkColor = -1;
  return item;
}

}  // namespace

int CReportCtrl::InsertItem(int nItem, LPCWSTR lpszText) {
  RVITEM item = ReportTextItem(nItem, 0, lpszText);
  return InsertItem(&item);
}

BOOL CReportCtrl::SetItemText(int nItem, int nColumnId, LPCWSTR lpszText) {
  RVITEM item = ReportTextItem(nItem, nColumnId, lpszText);
  return SetItem(&item);
}

CString CReportCtrl::GetItemText(int nItem, int nColumnId) const {
  WCHAR text[kReportTextMax] = {};
  // Here the record's text pointer is an output buffer, so it must point to writable memory, and
  // iTextMax tells its size.
  RVITEM item = ReportTextItem(nItem, nColumnId, text);
  item.iTextMax = kReportTextMax;
  if (!GetItem(&item)) return CString();
  // Guarantees a terminator even when the text fills the buffer.
  text[kReportTextMax - 1] = 0;
  return CString(text);
}

BOOL CReportCtrl::RedrawItems(int nFirst, int nLast) {
  BOOL all = TRUE;
  // InvalidateItem stands before the && so that rows after a failed one are still invalidated. A
  // range of -3 to 2 covers rows 0 to 2, and an empty range answers TRUE.
  for (int i = std::max(nFirst, 0); i <= nLast; ++i) all = InvalidateItem(i) && all;
  return all;
}

BOOL CReportCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
  RVITEM item{};
  item.nState = nState;
  // For this message lParam carries the mask of the state bits to change, not item data.
  item.lParam = static_cast<LPARAM>(nMask);
  return Bool(RVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
}

BOOL CReportCtrl::DefineColumn(int nId, LPCWSTR lpszCaption, int nWidth, UINT nFormat, int nMinWidth, int nMaxWidth) {
  RVCOLUMN column{};
  column.iId = nId;
  column.lpszCaption = lpszCaption;
  column.iWidth = nWidth;
  column.iMinWidth = nMinWidth;
  column.iMaxWidth = nMaxWidth;
  column.nFormat = nFormat;
  // No image in the column heading.
  column.iImage = -1;
  return DefineColumn(column);
}

BOOL CReportCtrl::GetCellRect(int nItem, int nColumnId, LPRECT lpRect) const {
  // The rectangle is input as well: its left field carries the column id to the control, so lpRect
  // must not be null.
  lpRect->left = nColumnId;
  return Bool(RVM_GETCELLRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect));
}

CFlatHeaderCtrl* CReportCtrl::GetHeaderCtrl() const {
  return AfxControlFromHandle<CFlatHeaderCtrl>(reinterpret_cast<HWND>(Send(RVM_GETHEADER)));
}
