// CDragListBox over the drag list box of the common controls.
#include "afxcmn.h"

// Lets the user reorder list box items by dragging. The common controls report each drag step to
// the parent in a registered message; OnChildNotify receives it and calls BeginDrag, Dragging,
// Dropped or CancelDrag. These share m_nLast, the item that carries the insert mark.
IMPLEMENT_DYNAMIC(CDragListBox, CListBox)

BOOL CDragListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  if (!CListBox::Create(dwStyle, rect, pParentWnd, nID)) return FALSE;
  return ::MakeDragList(m_hWnd);
}

void CDragListBox::PreSubclassWindow() {
  // Converts list boxes that are attached to an existing window, such as one from a dialog
  // template.
  CListBox::PreSubclassWindow();
  ::MakeDragList(m_hWnd);
}

int CDragListBox::ItemFromPt(CPoint pt, BOOL bAutoScroll) const { return ::LBItemFromPt(m_hWnd, pt, bAutoScroll); }

BOOL CDragListBox::BeginDrag(CPoint pt) {
  // Forgets the mark of an earlier drag, so that DrawInsert doesn't skip the first one.
  m_nLast = -1;
  DrawInsert(ItemFromPt(pt));
  return TRUE;
}

void CDragListBox::CancelDrag(CPoint) { DrawInsert(-1); }

UINT CDragListBox::Dragging(CPoint pt) {
  const int index = ItemFromPt(pt);
  DrawInsert(index);
  return index == -1 ? static_cast<UINT>(DL_STOPCURSOR) : static_cast<UINT>(DL_MOVECURSOR);
}

void CDragListBox::DrawInsert(int nItem) {
  // Redraws only when the target changes, since mouse moves repeat the same item.
  if (m_nLast == nItem) return;
  ::DrawInsert(::GetParent(m_hWnd), m_hWnd, nItem);
  m_nLast = nItem;
}

void CDragListBox::Dropped(int nSrcIndex, CPoint pt) {
  // The mark is erased before the items move.
  DrawInsert(-1);
  int dest = ItemFromPt(pt, FALSE);
  // The item goes in front of dest, so dest equal to the source or the one after it changes
  // nothing.
  if (nSrcIndex < 0 || dest < 0 || dest == nSrcIndex || dest == nSrcIndex + 1) return;
  CString text;
  GetText(nSrcIndex, text);
  // Text and data must be read before DeleteString discards them.
  const DWORD_PTR data = GetItemData(nSrcIndex);
  DeleteString(static_cast<UINT>(nSrcIndex));
  // Deletion shifts later items up: moving item 0 of A B C D to dest 2 inserts at 1 and gives B A
  // C D.
  if (nSrcIndex < dest) --dest;
  dest = InsertString(dest, text);
  SetItemData(dest, data);
  SetCurSel(dest);
}

BOOL CDragListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // The message number is registered at run time, so it can't be a case label.
  if (message != win32::DragListMessage()) return CListBox::OnChildNotify(message, wParam, lParam, pResult);
  const auto* info = reinterpret_cast<const DRAGLISTINFO*>(lParam);
  const CPoint pt(info->ptCursor.x, info->ptCursor.y);
  LRESULT result = 0;
  switch (info->uNotification) {
    case DL_BEGINDRAG: result = BeginDrag(pt); break;
    case DL_DRAGGING: result = static_cast<LRESULT>(Dragging(pt)); break;
    case DL_DROPPED: Dropped(GetCurSel(), pt); break;
    case DL_CANCELDRAG: CancelDrag(pt); break;
    default: return FALSE;
  }
  if (pResult) *pResult = result;
  return TRUE;
}
