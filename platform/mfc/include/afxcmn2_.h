// Wrappers of the image list and the list, tree, toolbar, rebar and rich edit controls: each
// member sends the control's documented message. Included by afxcmn.h.
#pragma once

#include <cstring>

#include "win32/imagelist.h"
#include "win32/imagelist_load.h"
#include "win32/listview.h"
#include "win32/rebar.h"
#include "win32/richedit.h"
#include "win32/richole.h"
#include "win32/toolbar.h"
#include "win32/treeview.h"

// Owns one image list handle and frees it when destroyed. Controls receive the bare handle through
// AfxImageListHandle, so the object must outlive their use of it, unless Detach has taken the
// handle out.
class CImageList : public CObject {
  DECLARE_DYNCREATE(CImageList)

 public:
  CImageList() = default;
  // Copying is barred because two objects with one handle would both free it.
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  ~CImageList() override { DeleteImageList(); }

  BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
    // The cx and cy given are the size of one image, nInitial the room reserved and nGrow the room
    // added when it runs out. The new handle goes through Attach, so it is recorded there as any
    // other list's is.
    return Attach(::ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
  }
  // The images of a bitmap resource of the resource module, cx pixels wide each.
  BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask);
  BOOL Attach(HIMAGELIST hImageList);
  HIMAGELIST Detach();
  BOOL DeleteImageList();
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }  // NOLINT(google-explicit-constructor)
  // The permanent object of an attached list, else a temporary one that does not own it.
  static CImageList* FromHandle(HIMAGELIST hImageList);

  // Also the index that the next single image added will get, as images are numbered from 0.
  int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
  int Add(CBitmap* pbmImage, CBitmap* pbmMask) {
    // The conversion operator cannot be called on a null object, so null becomes a null handle
    // here. A bitmap wider than one image adds several: with 16-pixel images a 64-pixel strip adds
    // 4. Answers the index of the first, or -1.
    return ::ImageList_Add(m_hImageList, pbmImage ? static_cast<HBITMAP>(*pbmImage) : nullptr,
                           pbmMask ? static_cast<HBITMAP>(*pbmMask) : nullptr);
  }
  int Add(CBitmap* pbmImage, COLORREF crMask) {
    // Pixels of colour crMask become transparent, the mask being made from them. The control may
    // alter the bitmap in the process, so do not rely on its contents afterwards.
    return ::ImageList_AddMasked(m_hImageList, pbmImage ? static_cast<HBITMAP>(*pbmImage) : nullptr, crMask);
  }
  // The list copies the icon's picture, so the caller still owns hIcon and destroys it.
  int Add(HICON hIcon) { return ::ImageList_AddIcon(m_hImageList, hIcon); }
  // An nImage of -1 appends instead of replacing. Answers the index used, or -1.
  int Replace(int nImage, HICON hIcon) { return ::ImageList_ReplaceIcon(m_hImageList, nImage, hIcon); }
  // Later images move down by one: after Remove(2) the old image 3 is image 2, so indices kept by
  // items must be adjusted. An nImage of -1 removes all of them.
  BOOL Remove(int nImage) { return ::ImageList_Remove(m_hImageList, nImage); }
  BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) {
    return ::ImageList_Draw(m_hImageList, nImage, CDC::SafeHdcOf(pDC), pt.x, pt.y, nStyle);
  }
  // With a solid background the images are drawn over that colour; CLR_NONE restores transparent
  // drawing. Answers the previous colour.
  COLORREF SetBkColor(COLORREF cr) { return ::ImageList_SetBkColor(m_hImageList, cr); }
  COLORREF GetBkColor() const { return ::ImageList_GetBkColor(m_hImageList); }
  // nOverlay is a number counted from 1, not an image index; items and draw styles then refer to
  // the overlay by that number.
  BOOL SetOverlayImage(int nImage, int nOverlay) { return ::ImageList_SetOverlayImage(m_hImageList, nImage, nOverlay); }
  // Makes a new icon, which the caller must release with DestroyIcon.
  HICON ExtractIcon(int nImage) { return ::ImageList_GetIcon(m_hImageList, nImage, ILD_NORMAL); }

  HIMAGELIST m_hImageList = nullptr;
};

// The handle of an image list object, null for none (as handed to the controls).
inline HIMAGELIST AfxImageListHandle(const CImageList* pImageList) {
  // Lets callers pass a null object to take a list away from a control, since the SetImageList
  // messages read a null handle as "no list".
  return pImageList ? pImageList->m_hImageList : nullptr;
}

// Wraps the list view. Items are named by their current index, so inserting, deleting or sorting
// changes which item an index means; keep lasting identity in the item data.
class CListCtrl : public CWnd {
  DECLARE_DYNAMIC(CListCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_LISTVIEWW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // Answers the index of the new column, or -1. pColumn->mask says which fields count.
  int InsertColumn(int nCol, const LVCOLUMNW* pColumn) { return AFX_CTL_SEND(int, LVM_INSERTCOLUMNW, nCol, pColumn); }
  int InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                   int nSubItem = -1);
  BOOL DeleteColumn(int nCol) { return AFX_CTL_SEND(BOOL, LVM_DELETECOLUMN, nCol, 0); }
  BOOL GetColumn(int nCol, LVCOLUMNW* pColumn) const { return AFX_CTL_SEND(BOOL, LVM_GETCOLUMNW, nCol, pColumn); }
  BOOL SetColumn(int nCol, const LVCOLUMNW* pColumn) { return AFX_CTL_SEND(BOOL, LVM_SETCOLUMNW, nCol, pColumn); }
  int GetColumnWidth(int nCol) const { return AFX_CTL_SEND(int, LVM_GETCOLUMNWIDTH, nCol, 0); }
  // The width is cut to the low 16 bits: -1, the automatic width, is sent as 0xFFFF.
  BOOL SetColumnWidth(int nCol, int cx) { return AFX_CTL_SEND(BOOL, LVM_SETCOLUMNWIDTH, nCol, MAKELPARAM(cx, 0)); }

  // The position is pItem->iItem and iSubItem must be 0; the text of other columns is set
  // afterwards. In a sorted list the item may land elsewhere, so use the index answered.
  int InsertItem(const LVITEMW* pItem) { return AFX_CTL_SEND(int, LVM_INSERTITEMW, 0, pItem); }
  // The zeros stand in for state, image and data and are ignored, because the mask names the text
  // alone.
  int InsertItem(int nItem, LPCWSTR lpszItem) { return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0); }
  int InsertItem(int nItem, LPCWSTR lpszItem, int nImage) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0);
  }
  int InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, UINT nState, UINT nStateMask, int nImage, LPARAM lParam);
  BOOL GetItem(LVITEMW* pItem) const { return AFX_CTL_SEND(BOOL, LVM_GETITEMW, 0, pItem); }
  BOOL SetItem(const LVITEMW* pItem) { return AFX_CTL_SEND(BOOL, LVM_SETITEMW, 0, pItem); }
  BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText);
  CString GetItemText(int nItem, int nSubItem) const;
  int GetItemText(int nItem, int nSubItem, LPWSTR lpszText, int nLen) const;
  BOOL SetItemData(int nItem, DWORD_PTR dwData);
  DWORD_PTR GetItemData(int nItem) const;
  // Only the state and stateMask of pItem are used here, whatever its other fields hold.
  BOOL SetItemState(int nItem, LVITEMW* pItem) { return AFX_CTL_SEND(BOOL, LVM_SETITEMSTATE, nItem, pItem); }
  // Bits of nMask take their value from nState and the rest stay as they are: state 0 with mask
  // LVIS_SELECTED deselects. An nItem of -1 applies the change to every item.
  BOOL SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEMW item{};
    item.state = nState;
    item.stateMask = nMask;
    return SetItemState(nItem, &item);
  }
  // Bits outside nMask are not reported, so a zero means "not set" only for the bits asked about.
  UINT GetItemState(int nItem, UINT nMask) const { return AFX_CTL_SEND(UINT, LVM_GETITEMSTATE, nItem, nMask); }
  // The search starts after nItem, so -1 includes item 0. The LVNI_ flags go in the low word.
  // Answers -1 when nothing matches.
  int GetNextItem(int nItem, int nFlags) const { return AFX_CTL_SEND(int, LVM_GETNEXTITEM, nItem, MAKELPARAM(nFlags, 0)); }
  // Positions are the selected item's index + 1; null ends the walk.
  POSITION GetFirstSelectedItemPosition() const {
    // The added 1 lets index 0 be a non-null position, and turns the "none" answer of -1 into
    // null.
    return reinterpret_cast<POSITION>(static_cast<INT_PTR>(GetNextItem(-1, LVNI_SELECTED) + 1));
  }
  // Returns the item for pos and moves pos to the next one. With items 0 and 4 selected, pos goes
  // 1, 5, null while the calls return 0 and 4. Do not call with a null pos: it gives -1 and starts
  // the walk over.
  int GetNextSelectedItem(POSITION& pos) const {
    const int nItem = static_cast<int>(reinterpret_cast<INT_PTR>(pos)) - 1;
    // The next index is looked up now, before the caller acts on nItem. Deleting nItem shifts the
    // later items and leaves pos one too high, so collect the indices first or start the walk
    // again after each deletion.
    pos = reinterpret_cast<POSITION>(static_cast<INT_PTR>(GetNextItem(nItem, LVNI_SELECTED) + 1));
    return nItem;
  }
  int GetItemCount() const { return AFX_CTL_SEND(int, LVM_GETITEMCOUNT, 0, 0); }
  // For an ordinary list this only reserves memory for the coming items; for an LVS_OWNERDATA list
  // it sets how many items exist.
  void SetItemCount(int nItems) { SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(nItems)); }
  // The default flag keeps the control from repainting everything, which suits an owner-data list
  // that grows while on show.
  BOOL SetItemCountEx(int iCount, DWORD dwFlags = LVSICF_NOINVALIDATEALL) {
    return AFX_CTL_SEND(BOOL, LVM_SETITEMCOUNT, iCount, dwFlags);
  }
  UINT GetSelectedCount() const { return AFX_CTL_SEND(UINT, LVM_GETSELECTEDCOUNT, 0, 0); }
  BOOL DeleteItem(int nItem) { return AFX_CTL_SEND(BOOL, LVM_DELETEITEM, nItem, 0); }
  BOOL DeleteAllItems() { return AFX_CTL_SEND(BOOL, LVM_DELETEALLITEMS, 0, 0); }
  // bPartialOK TRUE accepts an item that is partly in view; FALSE scrolls until it shows whole.
  BOOL EnsureVisible(int nItem, BOOL bPartialOK) { return AFX_CTL_SEND(BOOL, LVM_ENSUREVISIBLE, nItem, bPartialOK); }
  // The mask parameter is 0, so dwNewStyle replaces the whole set. To add one style, pass
  // GetExtendedStyle() combined with it. Answers the previous styles.
  DWORD SetExtendedStyle(DWORD dwNewStyle) { return AFX_CTL_SEND(DWORD, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, dwNewStyle); }
  DWORD GetExtendedStyle() const { return AFX_CTL_SEND(DWORD, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0); }
  // The result stands for the list held before, as FromHandle gives it: a temporary object must
  // not be kept. Unless the control has LVS_SHAREIMAGELISTS it destroys its lists with itself, so
  // ownership must be settled with the CImageList.
  CImageList* SetImageList(CImageList* pImageList, int nImageListType) {
    return CImageList::FromHandle(
        AFX_CTL_SEND(HIMAGELIST, LVM_SETIMAGELIST, nImageListType, AfxImageListHandle(pImageList)));
  }
  CImageList* GetImageList(int nImageListType) const {
    return CImageList::FromHandle(AFX_CTL_SEND(HIMAGELIST, LVM_GETIMAGELIST, nImageListType, 0));
  }
  // pfnCompare receives the lParam data of two items, not their indices, and dwData as its third
  // argument. Items therefore need distinct data set before the sort.
  BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    return AFX_CTL_SEND(BOOL, LVM_SORTITEMS, dwData, pfnCompare);
  }
  // Here pfnCompare receives the current indices of the two items, so it can look up their text;
  // it must not change the list while the sort runs.
  BOOL SortItemsEx(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    return AFX_CTL_SEND(BOOL, LVM_SORTITEMSEX, dwData, pfnCompare);
  }
  // Starts after nStart, so -1 searches from the first item; -1 as the answer means no match.
  int FindItem(LVFINDINFOW* pFindInfo, int nStart = -1) const {
    return AFX_CTL_SEND(int, LVM_FINDITEMW, nStart, pFindInfo);
  }
  int HitTest(LVHITTESTINFO* pHitTestInfo) const { return AFX_CTL_SEND(int, LVM_HITTEST, 0, pHitTestInfo); }
  int HitTest(CPoint pt, UINT* pFlags = nullptr) const {
    // Starts zeroed so that the fields the caller cannot supply are defined; the control fills
    // flags even when no item is hit and the answer is -1.
    LVHITTESTINFO info{};
    info.pt = pt;
    const int nItem = HitTest(&info);
    if (pFlags) *pFlags = info.flags;
    return nItem;
  }
  // Unlike HitTest it also sets iSubItem, telling which column was hit in report view.
  int SubItemHitTest(LVHITTESTINFO* pInfo) { return AFX_CTL_SEND(int, LVM_SUBITEMHITTEST, 0, pInfo); }
  BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    // The rectangle is input as well as output: the control reads the LVIR_ code for the wanted
    // part from left, then overwrites all four sides.
    lpRect->left = static_cast<LONG>(nCode);
    return AFX_CTL_SEND(BOOL, LVM_GETITEMRECT, nItem, lpRect);
  }
  BOOL GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const {
    // The request travels in the output rectangle: the column number in top and the LVIR_ part in
    // left. Both must be set before the message, and ref holds no useful rectangle if it fails.
    ref.top = iSubItem;
    ref.left = nArea;
    return AFX_CTL_SEND(BOOL, LVM_GETSUBITEMRECT, iItem, static_cast<RECT*>(&ref));
  }
  // The header exists in report view; for other views the handle may be null.
  CHeaderCtrl* GetHeaderCtrl() const { return HeaderFromHandle(AFX_CTL_SEND(HWND, LVM_GETHEADER, 0, 0)); }
  // The control must have the focus when this is sent. The edit window is the control's own and
  // goes away when editing ends, so do not keep the object.
  CEdit* EditLabel(int nItem) { return EditFromHandle(AFX_CTL_SEND(HWND, LVM_EDITLABELW, nItem, 0)); }
  CEdit* GetEditControl() const { return EditFromHandle(AFX_CTL_SEND(HWND, LVM_GETEDITCONTROL, 0, 0)); }
  // The check box is state image 2 (checked) or 1 (clear).
  BOOL SetCheck(int nItem, BOOL fCheck = TRUE) {
    // INDEXTOSTATEIMAGEMASK shifts the image number into bits 12 to 15: checked is 0x2000 and
    // clear 0x1000. The mask keeps selection and focus untouched.
    return SetItemState(nItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2u : 1u), LVIS_STATEIMAGEMASK);
  }
  // Shifting by 12 undoes that placement: 0x2000 gives 2. An item with no state image gives 0 and
  // reads as unchecked.
  BOOL GetCheck(int nItem) const { return (GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12) == 2 ? TRUE : FALSE; }
  // Marks the range for repainting only; UpdateWindow makes it happen at once.
  BOOL RedrawItems(int nFirst, int nLast) { return AFX_CTL_SEND(BOOL, LVM_REDRAWITEMS, nFirst, nLast); }
  BOOL Update(int nItem) { return AFX_CTL_SEND(BOOL, LVM_UPDATE, nItem, 0); }
  int GetTopIndex() const { return AFX_CTL_SEND(int, LVM_GETTOPINDEX, 0, 0); }
  // Counts items that fit whole in list and report views; in the icon views it is the total number
  // of items.
  int GetCountPerPage() const { return AFX_CTL_SEND(int, LVM_GETCOUNTPERPAGE, 0, 0); }
  BOOL SetBkColor(COLORREF cr) { return AFX_CTL_SEND(BOOL, LVM_SETBKCOLOR, 0, cr); }
  BOOL SetTextColor(COLORREF cr) { return AFX_CTL_SEND(BOOL, LVM_SETTEXTCOLOR, 0, cr); }
  BOOL SetTextBkColor(COLORREF cr) { return AFX_CTL_SEND(BOOL, LVM_SETTEXTBKCOLOR, 0, cr); }

 private:
  static CHeaderCtrl* HeaderFromHandle(HWND h);
  static CEdit* EditFromHandle(HWND h);
};

// Wraps the tree view. Items are known by HTREEITEM handles, which hold until the item is deleted.
// Walking the tree is done by relations through GetNextItem, to which the named getters add the
// code for each relation.
class CTreeCtrl : public CWnd {
  DECLARE_DYNAMIC(CTreeCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_TREEVIEWW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // The parent and the place among its children come from the record. Answers the new handle, or
  // null on failure.
  HTREEITEM InsertItem(const TVINSERTSTRUCTW* lpInsertStruct) {
    return AFX_CTL_SEND(HTREEITEM, TVM_INSERTITEMW, 0, lpInsertStruct);
  }
  HTREEITEM InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                       LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
  HTREEITEM InsertItem(LPCWSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST) {
    // The mask names just the text, so the zeros for images, state and data have no effect. By
    // default the item becomes the last one at the top level.
    return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
  }
  HTREEITEM InsertItem(LPCWSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                       HTREEITEM hInsertAfter = TVI_LAST) {
    // Both image flags are needed: nImage is shown normally and nSelectedImage while the item is
    // selected, and without its flag the selected image would be ignored.
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage, 0, 0, 0, hParent,
                      hInsertAfter);
  }
  // Deletes the item's whole subtree too, so any handles kept for its descendants become invalid.
  BOOL DeleteItem(HTREEITEM hItem) { return AFX_CTL_SEND(BOOL, TVM_DELETEITEM, 0, hItem); }
  // TVI_ROOT stands for the invisible root, so deleting it empties the tree.
  BOOL DeleteAllItems() { return AFX_CTL_SEND(BOOL, TVM_DELETEITEM, 0, TVI_ROOT); }
  HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const {
    // The relation goes in wParam and the item in lParam. Null is the answer when there is no such
    // item, which ends a walk over siblings.
    return AFX_CTL_SEND(HTREEITEM, TVM_GETNEXTITEM, nCode, hItem);
  }
  // Gives the first top-level item; the others follow through GetNextSiblingItem.
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
  // Visible here means not hidden in a collapsed branch; hItem itself must be visible, though it
  // need not be scrolled into view.
  HTREEITEM GetNextVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXTVISIBLE); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  // nCode decides the effect: TVGN_CARET selects, TVGN_FIRSTVISIBLE scrolls the item to the top
  // and TVGN_DROPHILITE marks it as a drop target.
  BOOL Select(HTREEITEM hItem, UINT nCode) { return AFX_CTL_SEND(BOOL, TVM_SELECTITEM, nCode, hItem); }
  // A null hItem leaves nothing selected. The parent receives the selection notifications just as
  // for a click.
  BOOL SelectItem(HTREEITEM hItem) { return Select(hItem, TVGN_CARET); }
  // nCode is TVE_EXPAND, TVE_COLLAPSE or TVE_TOGGLE. Once a branch has been expanded, later calls
  // no longer send the expanding notifications.
  BOOL Expand(HTREEITEM hItem, UINT nCode) { return AFX_CTL_SEND(BOOL, TVM_EXPAND, nCode, hItem); }
  // pItem->hItem and mask go in; for text the caller also provides the buffer and its size.
  BOOL GetItem(TVITEMW* pItem) const { return AFX_CTL_SEND(BOOL, TVM_GETITEMW, 0, pItem); }
  BOOL SetItem(const TVITEMW* pItem) { return AFX_CTL_SEND(BOOL, TVM_SETITEMW, 0, pItem); }
  CString GetItemText(HTREEITEM hItem) const;
  BOOL SetItemText(HTREEITEM hItem, LPCWSTR lpszItem);
  DWORD_PTR GetItemData(HTREEITEM hItem) const;
  BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
  UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const {
    return AFX_CTL_SEND(UINT, TVM_GETITEMSTATE, hItem, nStateMask);
  }
  BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask);
  BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const;
  BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage);
  BOOL ItemHasChildren(HTREEITEM hItem) const;
  // The check box is state image 2 (checked) or 1 (clear).
  BOOL GetCheck(HTREEITEM hItem) const {
    // The mask limits the answer to bits 12 to 15, so the shift leaves the state image number:
    // 0x2000 becomes 2. No state image gives 0, hence FALSE.
    return (GetItemState(hItem, TVIS_STATEIMAGEMASK) >> 12) == 2 ? TRUE : FALSE;
  }
  BOOL SetCheck(HTREEITEM hItem, BOOL fCheck = TRUE) {
    // Sends 0x2000 or 0x1000 under the state image mask, so the bold, expanded and selected bits
    // stay as they were.
    return SetItemState(hItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2u : 1u), TVIS_STATEIMAGEMASK);
  }
  HTREEITEM HitTest(TVHITTESTINFO* pHitTestInfo) const { return AFX_CTL_SEND(HTREEITEM, TVM_HITTEST, 0, pHitTestInfo); }
  HTREEITEM HitTest(CPoint pt, UINT* pFlags = nullptr) const {
    TVHITTESTINFO info{};
    info.pt = pt;
    // The handle is null off the items; info.flags still tells where the point fell, such as below
    // the last item.
    HTREEITEM hItem = HitTest(&info);
    if (pFlags) *pFlags = info.flags;
    return hItem;
  }
  // The item goes in the rectangle's first bytes, as the message documents.
  BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const {
    // Guards the copy below: a handle larger than the rectangle would overrun the caller's memory.
    // With 8-byte handles it takes the first 8 of RECT's 16 bytes.
    static_assert(sizeof(RECT) >= sizeof(HTREEITEM));
    // Copying bytes avoids writing a handle through a pointer to a record of another type. It must
    // come before the message, which reads the handle and then overwrites it with the result.
    std::memcpy(lpRect, &hItem, sizeof hItem);
    // bTextOnly TRUE gives the label's rectangle, FALSE the whole line. The answer is FALSE for an
    // item inside a collapsed branch, and lpRect is then not a rectangle to use.
    return AFX_CTL_SEND(BOOL, TVM_GETITEMRECT, bTextOnly, lpRect);
  }
  BOOL EnsureVisible(HTREEITEM hItem) { return AFX_CTL_SEND(BOOL, TVM_ENSUREVISIBLE, 0, hItem); }
  // Sorts the direct children of hItem by their text; their own children keep their order, as
  // wParam asks for no recursion.
  BOOL SortChildren(HTREEITEM hItem) { return AFX_CTL_SEND(BOOL, TVM_SORTCHILDREN, 0, hItem); }
  // pSort names the parent, the compare function and its extra value; the function receives the
  // lParam data of the two items.
  BOOL SortChildrenCB(LPTVSORTCB pSort) { return AFX_CTL_SEND(BOOL, TVM_SORTCHILDRENCB, 0, pSort); }
  // Needs the TVS_EDITLABELS style and the focus on the tree. The edit window belongs to the tree
  // and lasts only until editing ends.
  CEdit* EditLabel(HTREEITEM hItem) { return EditFromHandle(AFX_CTL_SEND(HWND, TVM_EDITLABELW, 0, hItem)); }
  CEdit* GetEditControl() const { return EditFromHandle(AFX_CTL_SEND(HWND, TVM_GETEDITCONTROL, 0, 0)); }
  // The tree does not destroy its image lists, so the CImageList keeps ownership and must live as
  // long as the tree uses it. The result stands for the previous list.
  CImageList* SetImageList(CImageList* pImageList, int nImageListType) {
    return CImageList::FromHandle(
        AFX_CTL_SEND(HIMAGELIST, TVM_SETIMAGELIST, nImageListType, AfxImageListHandle(pImageList)));
  }
  CImageList* GetImageList(int nImageListType) const {
    return CImageList::FromHandle(AFX_CTL_SEND(HIMAGELIST, TVM_GETIMAGELIST, nImageListType, 0));
  }
  UINT GetCount() const { return AFX_CTL_SEND(UINT, TVM_GETCOUNT, 0, 0); }

 private:
  static CEdit* EditFromHandle(HWND h);
};

// Wraps the toolbar. Buttons are addressed in two ways: by index in the position methods and by
// command id in the state methods; CommandToIndex turns an id into an index.
class CToolBarCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolBarCtrl)

 public:
  using CWnd::Create;
  // Tells the new toolbar the size of the button records it will be given.
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // No message is sent when creation fails, as there is no window to receive it.
    if (!CWnd::Create(TOOLBARCLASSNAMEW, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    // Must precede any bitmap or button: the control uses this size to tell which version of the
    // record it is given.
    SetButtonStructSize(sizeof(TBBUTTON));
    return TRUE;
  }
  void SetButtonStructSize(int nSize) { SendMessage(TB_BUTTONSTRUCTSIZE, static_cast<WPARAM>(nSize)); }
  // lpButtons is an array of nNumButtons records, each of the size announced at creation; they are
  // appended after the existing buttons.
  BOOL AddButtons(int nNumButtons, LPTBBUTTON lpButtons) {
    return AFX_CTL_SEND(BOOL, TB_ADDBUTTONSW, nNumButtons, lpButtons);
  }
  BOOL InsertButton(int nIndex, LPTBBUTTON lpButton) { return AFX_CTL_SEND(BOOL, TB_INSERTBUTTONW, nIndex, lpButton); }
  BOOL DeleteButton(int nIndex) { return AFX_CTL_SEND(BOOL, TB_DELETEBUTTON, nIndex, 0); }
  // The images of a bitmap resource of the resource module, or of a bitmap object.
  int AddBitmap(int nNumButtons, UINT nBitmapID) {
    // With a module handle, nID is a bitmap resource id. The record may be a local because the
    // message is answered before the method returns.
    TBADDBITMAP tbab{AfxGetResourceHandle(), nBitmapID};
    // nNumButtons is the number of pictures in the bitmap. The answer is the index of the first
    // new one, the base for the iBitmap of the buttons, or -1 on failure.
    return AFX_CTL_SEND(int, TB_ADDBITMAP, nNumButtons, &tbab);
  }
  int AddBitmap(int nNumButtons, CBitmap* pBitmap) {
    // With a null module the control reads nID as a bitmap handle instead of a resource id, so the
    // handle is carried as an integer. The bitmap must stay alive while the toolbar uses it.
    TBADDBITMAP tbab{nullptr, reinterpret_cast<UINT_PTR>(CGdiObject::SafeHandleOf(pBitmap))};
    return AFX_CTL_SEND(int, TB_ADDBITMAP, nNumButtons, &tbab);
  }
  // The nonnull module in wParam makes the control read lParam as a string resource id, where
  // AddStrings passes 0 and an address. Answers the index of the first new string for a button's
  // iString, or -1.
  int AddString(UINT nStringID) { return AFX_CTL_SEND(int, TB_ADDSTRINGW, AfxGetResourceHandle(), nStringID); }
  // lpszStrings: strings each ended by a null, the last by two.
  int AddStrings(LPCWSTR lpszStrings) { return AFX_CTL_SEND(int, TB_ADDSTRINGW, 0, lpszStrings); }
  CImageList* SetImageList(CImageList* pImageList) {
    // The list replaces bitmaps added by AddBitmap as the source of pictures. The toolbar does not
    // destroy it, so the object behind pImageList must outlive its use.
    return CImageList::FromHandle(AFX_CTL_SEND(HIMAGELIST, TB_SETIMAGELIST, 0, AfxImageListHandle(pImageList)));
  }
  CImageList* GetImageList() const { return CImageList::FromHandle(AFX_CTL_SEND(HIMAGELIST, TB_GETIMAGELIST, 0, 0)); }
  // Holds the pictures for the button under the mouse in flat toolbars; they are looked up by the
  // same index as the normal ones, so the lists must agree in order.
  CImageList* SetHotImageList(CImageList* pImageList) {
    return CImageList::FromHandle(AFX_CTL_SEND(HIMAGELIST, TB_SETHOTIMAGELIST, 0, AfxImageListHandle(pImageList)));
  }
  CImageList* SetDisabledImageList(CImageList* pImageList) {
    return CImageList::FromHandle(
        AFX_CTL_SEND(HIMAGELIST, TB_SETDISABLEDIMAGELIST, 0, AfxImageListHandle(pImageList)));
  }
  // Width low, height high, in 16 bits each. The button size includes the picture and the text.
  BOOL SetButtonSize(CSize size) { return AFX_CTL_SEND(BOOL, TB_SETBUTTONSIZE, 0, MAKELPARAM(size.cx, size.cy)); }
  CSize GetButtonSize() const {
    const DWORD r = AFX_CTL_SEND(DWORD, TB_GETBUTTONSIZE, 0, 0);
    return CSize(LOWORD(r), HIWORD(r));
  }
  // Set before any bitmap is added, since the control cuts the strips into pictures of this size.
  BOOL SetBitmapSize(CSize size) { return AFX_CTL_SEND(BOOL, TB_SETBITMAPSIZE, 0, MAKELPARAM(size.cx, size.cy)); }
  // Call after changing the button or bitmap size, so that the toolbar's own window is fitted to
  // them.
  void AutoSize() { SendMessage(TB_AUTOSIZE); }
  // Fails for a button whose state is hidden, so check the answer before using lpRect.
  BOOL GetItemRect(int nIndex, LPRECT lpRect) const { return AFX_CTL_SEND(BOOL, TB_GETITEMRECT, nIndex, lpRect); }
  // Takes a command id, where GetItemRect takes an index.
  BOOL GetRect(int nID, LPRECT lpRect) const { return AFX_CTL_SEND(BOOL, TB_GETRECT, nID, lpRect); }
  int GetButtonCount() const { return AFX_CTL_SEND(int, TB_BUTTONCOUNT, 0, 0); }
  // Answers -1 when no button has the command.
  int CommandToIndex(UINT nID) const { return AFX_CTL_SEND(int, TB_COMMANDTOINDEX, nID, 0); }
  BOOL GetButton(int nIndex, LPTBBUTTON lpButton) const { return AFX_CTL_SEND(BOOL, TB_GETBUTTON, nIndex, lpButton); }
  // The index of the button, or -1.
  int GetButtonInfo(int nID, TBBUTTONINFOW* ptbbi) const { return AFX_CTL_SEND(int, TB_GETBUTTONINFOW, nID, ptbbi); }
  // Like GetButtonInfo, passes the record as it stands: the caller must fill cbSize, and dwMask
  // with the fields meant.
  BOOL SetButtonInfo(int nID, TBBUTTONINFOW* ptbbi) { return AFX_CTL_SEND(BOOL, TB_SETBUTTONINFOW, nID, ptbbi); }
  BOOL EnableButton(int nID, BOOL bEnable = TRUE) { return AFX_CTL_SEND(BOOL, TB_ENABLEBUTTON, nID, MAKELPARAM(bEnable, 0)); }
  // The flag goes in the low word; for a button of a check group, checking it releases the others
  // of its group.
  BOOL CheckButton(int nID, BOOL bCheck = TRUE) { return AFX_CTL_SEND(BOOL, TB_CHECKBUTTON, nID, MAKELPARAM(bCheck, 0)); }
  BOOL PressButton(int nID, BOOL bPress = TRUE) { return AFX_CTL_SEND(BOOL, TB_PRESSBUTTON, nID, MAKELPARAM(bPress, 0)); }
  BOOL HideButton(int nID, BOOL bHide = TRUE) { return AFX_CTL_SEND(BOOL, TB_HIDEBUTTON, nID, MAKELPARAM(bHide, 0)); }
  BOOL IsButtonEnabled(int nID) const { return AFX_CTL_SEND(BOOL, TB_ISBUTTONENABLED, nID, 0); }
  BOOL IsButtonChecked(int nID) const { return AFX_CTL_SEND(BOOL, TB_ISBUTTONCHECKED, nID, 0); }
  BOOL IsButtonPressed(int nID) const { return AFX_CTL_SEND(BOOL, TB_ISBUTTONPRESSED, nID, 0); }
  BOOL IsButtonHidden(int nID) const { return AFX_CTL_SEND(BOOL, TB_ISBUTTONHIDDEN, nID, 0); }
  // The TBSTATE_ flags, or -1 for an unknown command.
  int GetState(int nID) const { return AFX_CTL_SEND(int, TB_GETSTATE, nID, 0); }
  // Replaces all the flags at once: nState TBSTATE_CHECKED alone would leave the button disabled,
  // as TBSTATE_ENABLED is missing. Combine it with GetState to change a single flag.
  BOOL SetState(int nID, UINT nState) { return AFX_CTL_SEND(BOOL, TB_SETSTATE, nID, MAKELPARAM(nState, 0)); }
  DWORD SetExtendedStyle(DWORD dwExStyle) { return AFX_CTL_SEND(DWORD, TB_SETEXTENDEDSTYLE, 0, dwExStyle); }
  DWORD GetExtendedStyle() const { return AFX_CTL_SEND(DWORD, TB_GETEXTENDEDSTYLE, 0, 0); }
  BOOL GetMaxSize(LPSIZE pSize) const { return AFX_CTL_SEND(BOOL, TB_GETMAXSIZE, 0, pSize); }
  void SetRows(int nRows, BOOL bLarger, LPRECT lpRect) {
    // nRows is a request: the control does not split a group to meet it, and bLarger lets it use
    // more rows. lpRect receives the resulting bounds for resizing the window.
    SendMessage(TB_SETROWS, MAKEWPARAM(nRows, bLarger), reinterpret_cast<LPARAM>(lpRect));
  }
  int GetRows() const { return AFX_CTL_SEND(int, TB_GETROWS, 0, 0); }
  // The index of the button under the point (client coordinates); negative off the buttons.
  int HitTest(LPPOINT ppt) const { return AFX_CTL_SEND(int, TB_HITTEST, 0, ppt); }
  CToolTipCtrl* GetToolTips() const { return ToolTipFromHandle(AFX_CTL_SEND(HWND, TB_GETTOOLTIPS, 0, 0)); }
  // Best given before the buttons are added, since the toolbar registers buttons with the tooltip
  // it has at that time.
  void SetToolTips(CToolTipCtrl* pTip) { SendMessage(TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(AfxSafeHwnd(pTip))); }

 private:
  static CToolTipCtrl* ToolTipFromHandle(HWND h);
};

// Wraps the rebar, whose bands each hold a child window. Band indices change when the user drags
// bands, so keep the band's wID and use IDToIndex to find its present place.
class CReBarCtrl : public CWnd {
  DECLARE_DYNAMIC(CReBarCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(REBARCLASSNAMEW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // uIndex -1 appends.
  BOOL InsertBand(UINT uIndex, REBARBANDINFOW* prbbi) { return AFX_CTL_SEND(BOOL, RB_INSERTBANDW, uIndex, prbbi); }
  // Later bands move down by one index. The child window of the band is hidden, not destroyed.
  BOOL DeleteBand(UINT uBand) { return AFX_CTL_SEND(BOOL, RB_DELETEBAND, uBand, 0); }
  UINT GetBandCount() const { return AFX_CTL_SEND(UINT, RB_GETBANDCOUNT, 0, 0); }
  // The caller sets prbbi->cbSize and fMask beforehand, as the wrapper fills in neither; the same
  // holds for SetBandInfo and InsertBand.
  BOOL GetBandInfo(UINT uBand, REBARBANDINFOW* prbbi) const { return AFX_CTL_SEND(BOOL, RB_GETBANDINFOW, uBand, prbbi); }
  BOOL SetBandInfo(UINT uBand, REBARBANDINFOW* prbbi) { return AFX_CTL_SEND(BOOL, RB_SETBANDINFOW, uBand, prbbi); }
  BOOL GetBarInfo(REBARINFO* prbi) const { return AFX_CTL_SEND(BOOL, RB_GETBARINFO, 0, prbi); }
  // Sets the image list of the rebar; cbSize and fMask must be filled in by the caller.
  BOOL SetBarInfo(REBARINFO* prbi) { return AFX_CTL_SEND(BOOL, RB_SETBARINFO, 0, prbi); }
  UINT GetRowCount() const { return AFX_CTL_SEND(UINT, RB_GETROWCOUNT, 0, 0); }
  UINT GetRowHeight(UINT uRow) const { return AFX_CTL_SEND(UINT, RB_GETROWHEIGHT, uRow, 0); }
  UINT GetBarHeight() const { return AFX_CTL_SEND(UINT, RB_GETBARHEIGHT, 0, 0); }
  BOOL GetRect(UINT uBand, LPRECT prc) const { return AFX_CTL_SEND(BOOL, RB_GETRECT, uBand, prc); }
  // Answers -1 for an id that no band has.
  int IDToIndex(UINT uBandID) const { return AFX_CTL_SEND(int, RB_IDTOINDEX, uBandID, 0); }
  int HitTest(RBHITTESTINFO* prbht) { return AFX_CTL_SEND(int, RB_HITTEST, 0, prbht); }
  // uTo is the index the band has after the move, and the bands between the two places shift by
  // one.
  BOOL MoveBand(UINT uFrom, UINT uTo) { return AFX_CTL_SEND(BOOL, RB_MOVEBAND, uFrom, uTo); }
  void MaximizeBand(UINT uBand) { SendMessage(RB_MAXIMIZEBAND, uBand, 0); }
  void MinimizeBand(UINT uBand) { SendMessage(RB_MINIMIZEBAND, uBand); }
  BOOL ShowBand(UINT uBand, BOOL fShow = TRUE) { return AFX_CTL_SEND(BOOL, RB_SHOWBAND, uBand, fShow); }
};

// Registers the rich edit window classes; call before creating a rich edit control.
BOOL AfxInitRichEdit2();
BOOL AfxInitRichEdit();

// Wraps the rich edit control. Most formatting acts on the current selection, so set it first. The
// window class must have been registered before Create, or creation fails.
class CRichEditCtrl : public CWnd {
  DECLARE_DYNAMIC(CRichEditCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(RICHEDIT_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  void SetSel(CHARRANGE& cr) { SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr)); }
  // Packs both ends into the record and uses the overload above. SetSel(0, -1) selects all the
  // text; equal ends place the caret.
  void SetSel(long nStartChar, long nEndChar) {
    // The casts are needed where long is wider than the 32-bit LONG, as braces refuse a narrowing
    // conversion.
    CHARRANGE cr{static_cast<LONG>(nStartChar), static_cast<LONG>(nEndChar)};
    SetSel(cr);
  }
  void GetSel(CHARRANGE& cr) const { SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr)); }
  void GetSel(long& nStartChar, long& nEndChar) const {
    CHARRANGE cr{};
    GetSel(cr);
    // cpMax is the position just after the last selected character, so cpMax - cpMin is the
    // length, and equal values mean a bare caret.
    nStartChar = cr.cpMin, nEndChar = cr.cpMax;
  }
  void ReplaceSel(LPCWSTR lpszNewText, BOOL bCanUndo = FALSE) {
    // With nothing selected the text goes in at the caret. bCanUndo FALSE, the default, means that
    // Undo cannot take this change back.
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(lpszNewText));
  }
  CString GetSelText() const;
  // The two overloads differ in the record type, from which SetCharFormat deduces the size that it
  // announces to the control. The default format applies to text that has none of its own.
  BOOL SetDefaultCharFormat(CHARFORMATW& cf) { return SetCharFormat(SCF_DEFAULT, &cf); }
  BOOL SetDefaultCharFormat(CHARFORMAT2W& cf) { return SetCharFormat(SCF_DEFAULT, &cf); }
  // Changes the attributes named in cf.dwMask and leaves the others alone. With an empty selection
  // the format applies to what is inserted next.
  BOOL SetSelectionCharFormat(CHARFORMATW& cf) { return SetCharFormat(SCF_SELECTION, &cf); }
  BOOL SetSelectionCharFormat(CHARFORMAT2W& cf) { return SetCharFormat(SCF_SELECTION, &cf); }
  // The mask of the attributes that hold over the whole selection.
  DWORD GetSelectionCharFormat(CHARFORMATW& cf) const { return GetCharFormat(SCF_SELECTION, &cf); }
  DWORD GetSelectionCharFormat(CHARFORMAT2W& cf) const { return GetCharFormat(SCF_SELECTION, &cf); }
  DWORD GetDefaultCharFormat(CHARFORMATW& cf) const { return GetCharFormat(SCF_DEFAULT, &cf); }
  BOOL SetParaFormat(PARAFORMAT& pf) {
    // The control tells the two paragraph records apart by cbSize alone, so the wrapper sets it;
    // the caller still fills dwMask with the attributes meant.
    pf.cbSize = sizeof pf;
    return AFX_CTL_SEND(BOOL, EM_SETPARAFORMAT, 0, &pf);
  }
  BOOL SetParaFormat(PARAFORMAT2& pf) {
    pf.cbSize = sizeof pf;
    return AFX_CTL_SEND(BOOL, EM_SETPARAFORMAT, 0, &pf);
  }
  DWORD GetParaFormat(PARAFORMAT& pf) const {
    // Without the size the control could not tell how much it may write. The answer is the mask of
    // valid attributes, as also left in pf.dwMask.
    pf.cbSize = sizeof pf;
    return AFX_CTL_SEND(DWORD, EM_GETPARAFORMAT, 0, &pf);
  }
  DWORD GetParaFormat(PARAFORMAT2& pf) const {
    pf.cbSize = sizeof pf;
    return AFX_CTL_SEND(DWORD, EM_GETPARAFORMAT, 0, &pf);
  }
  // nFormat SF_TEXT or SF_RTF (with SFF_SELECTION, SF_UNICODE); the number of characters moved.
  long StreamIn(int nFormat, EDITSTREAM& es) { return AFX_CTL_SEND(long, EM_STREAMIN, nFormat, &es); }
  long StreamOut(int nFormat, EDITSTREAM& es) { return AFX_CTL_SEND(long, EM_STREAMOUT, nFormat, &es); }
  // The parent receives EN_CHANGE, EN_SELCHANGE and similar notifications only when their ENM_
  // bits are in this mask. Answers the old mask, handy for muting during bulk changes and
  // restoring later.
  DWORD SetEventMask(DWORD dwEventMask) { return AFX_CTL_SEND(DWORD, EM_SETEVENTMASK, 0, dwEventMask); }
  DWORD GetEventMask() const { return AFX_CTL_SEND(DWORD, EM_GETEVENTMASK, 0, 0); }
  // wOp is an ECOOP_ operation, which sets, adds, keeps or toggles the ECO_ bits of dwFlags.
  void SetOptions(WORD wOp, DWORD dwFlags) { SendMessage(EM_SETOPTIONS, wOp, static_cast<LPARAM>(dwFlags)); }
  UINT GetOptions() const { return AFX_CTL_SEND(UINT, EM_GETOPTIONS, 0, 0); }
  COLORREF SetBackgroundColor(BOOL bSysColor, COLORREF cr) {
    // A nonzero bSysColor makes the control use the system window colour and ignore cr. Answers
    // the previous colour.
    return AFX_CTL_SEND(COLORREF, EM_SETBKGNDCOLOR, bSysColor, cr);
  }
  // An nChars of 0 asks for the control's default limit, not for no limit. The limit holds for
  // typing and pasting.
  void LimitText(long nChars = 0) { SendMessage(EM_EXLIMITTEXT, 0, nChars); }
  // The position of the match, or -1; a FINDTEXTEX also receives the match's range.
  long FindText(DWORD dwFlags, FINDTEXTEXW* pFindText) const {
    // The search range is pFindText->chrg. Include FR_DOWN in dwFlags to search forward; to
    // continue after a match, start from the end of chrgText.
    return AFX_CTL_SEND(long, EM_FINDTEXTEXW, dwFlags, pFindText);
  }
  long FindText(DWORD dwFlags, FINDTEXTW* pFindText) const { return AFX_CTL_SEND(long, EM_FINDTEXTW, dwFlags, pFindText); }
  int GetLineCount() const { return AFX_CTL_SEND(int, EM_GETLINECOUNT, 0, 0); }
  // Answers the position of the line's first character; -1 means the line with the caret.
  int LineIndex(int nLine = -1) const { return AFX_CTL_SEND(int, EM_LINEINDEX, nLine, 0); }
  // The message reads its argument as a character position within the line, not as a line number:
  // for line n pass LineIndex(n). With -1 it counts the unselected characters of the lines that
  // the selection touches.
  int LineLength(int nLine = -1) const { return AFX_CTL_SEND(int, EM_LINELENGTH, nLine, 0); }
  // An nIndex of -1 asks for the line where the selection begins.
  long LineFromChar(long nIndex) const { return AFX_CTL_SEND(long, EM_EXLINEFROMCHAR, 0, nIndex); }
  // Copies at most nMaxLength characters of the line, not null-terminated; the count copied.
  int GetLine(int nIndex, LPWSTR lpszBuffer, int nMaxLength) const;
  BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return AFX_CTL_SEND(BOOL, EM_SETREADONLY, bReadOnly, 0); }
  BOOL CanUndo() const { return AFX_CTL_SEND(BOOL, EM_CANUNDO, 0, 0); }
  BOOL Undo() { return AFX_CTL_SEND(BOOL, EM_UNDO, 0, 0); }
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
  // An nFormat of 0 asks whether any format now on the clipboard can be pasted.
  BOOL CanPaste(UINT nFormat = 0) const { return AFX_CTL_SEND(BOOL, EM_CANPASTE, nFormat, 0); }
  // Makes lines wrap as on the given device, with the width in twips; a null hDC with width 0
  // returns to wrapping at the window.
  BOOL SetTargetDevice(HDC hDC, long lLineWidth) { return AFX_CTL_SEND(BOOL, EM_SETTARGETDEVICE, hDC, lLineWidth); }
  BOOL SetTargetDevice(CDC& dc, long lLineWidth) { return SetTargetDevice(dc.GetSafeHdc(), lLineWidth); }
  void HideSelection(BOOL bHide, BOOL bPerm) { SendMessage(EM_HIDESELECTION, static_cast<WPARAM>(bHide), bPerm); }
  long GetTextLength() const { return AFX_CTL_SEND(long, WM_GETTEXTLENGTH, 0, 0); }
  CPoint PosFromChar(UINT nChar) const {
    POINTL pt{};
    // The rich edit form of this message takes the output point in wParam and the position in
    // lParam, unlike the plain edit control, which answers a packed point.
    SendMessage(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&pt), static_cast<LPARAM>(nChar));
    return CPoint(static_cast<int>(pt.x), static_cast<int>(pt.y));
  }
  int CharFromPos(CPoint pt) const {
    POINTL ptl{pt.x, pt.y};
    // Takes the address of a point with full 32-bit coordinates, so positions beyond 65535 are not
    // cut.
    return AFX_CTL_SEND(int, EM_CHARFROMPOS, 0, &ptl);
  }
  void SetModify(BOOL bModified = TRUE) { SendMessage(EM_SETMODIFY, static_cast<WPARAM>(bModified)); }
  BOOL GetModify() const { return AFX_CTL_SEND(BOOL, EM_GETMODIFY, 0, 0); }
  void Copy() { SendMessage(WM_COPY); }
  void Cut() { SendMessage(WM_CUT); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(WM_CLEAR); }
  // Makes the control report the size its text needs through EN_REQUESTRESIZE, which the parent
  // receives when ENM_REQUESTRESIZE is in the event mask.
  void RequestResize() { SendMessage(EM_REQUESTRESIZE); }
  BOOL SetOLECallback(IRichEditOleCallback* pCallback) { return AFX_CTL_SEND(BOOL, EM_SETOLECALLBACK, 0, pCallback); }
  // This message answers 0 for success, so the answer is inverted to give TRUE. Clicks on links
  // are reported through EN_LINK, which needs ENM_LINK in the event mask.
  BOOL SetAutoURLDetect(BOOL bEnable = TRUE) { return !AFX_CTL_SEND(BOOL, EM_AUTOURLDETECT, bEnable, 0); }

 private:
  // CF is deduced from the pointer, so the size always matches the record that the public overload
  // received.
  template <class CF>
  BOOL SetCharFormat(WPARAM scope, CF* cf) {
    // Set before the message, as the control reads the size to learn whether the record is a
    // CHARFORMATW or the longer CHARFORMAT2W and rejects others.
    cf->cbSize = sizeof(CF);
    return AFX_CTL_SEND(BOOL, EM_SETCHARFORMAT, scope, cf);
  }
  // The reading counterpart: it overwrites cbSize in the caller's record, so the caller need not
  // prepare it, and answers the mask of the attributes reported.
  template <class CF>
  DWORD GetCharFormat(WPARAM scope, CF* cf) const {
    cf->cbSize = sizeof(CF);
    return AFX_CTL_SEND(DWORD, EM_GETCHARFORMAT, scope, cf);
  }
};
