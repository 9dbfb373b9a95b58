// Image list, list, tree, toolbar, rebar and rich edit wrappers: run-time classes and the
// members that build records or size buffers.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "afx_internal.h"
#include "afxcmn.h"
#include "win32/resources.h"

IMPLEMENT_DYNCREATE(CImageList, CObject)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CReBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CRichEditCtrl, CWnd)

namespace {

// Image list objects by handle: the attached (owning) ones, and the non-owning stand-ins
// FromHandle makes for handles no object holds.
std::map<HIMAGELIST, CImageList*>& ImageListPermanentMap() {
  // Built on first use, so an image list attached during static initialisation finds the map
  // ready.
  static std::map<HIMAGELIST, CImageList*> map;
  return map;
}
struct ImageListTempDeleter {
  void operator()(CImageList* p) const {
    // Clearing the handle must come before the delete, while the object still exists.
    p->m_hImageList = nullptr;  // borrowed: never destroyed through the stand-in
    delete p;
  }
};
std::map<HIMAGELIST, std::unique_ptr<CImageList, ImageListTempDeleter>>& ImageListTempMap() {
  static std::map<HIMAGELIST, std::unique_ptr<CImageList, ImageListTempDeleter>> map;
  return map;
}

// Reads a text of the control through a growing buffer: read(buffer, capacity) answers the
// characters copied; a read that fills the buffer may have been cut short.
template <class Read>
CString TextThroughBuffer(Read read) {
  // Each pass reads the whole text again into a doubled buffer. A text of 300 characters fills the
  // first pass with 255, then fits into 512. One of exactly 255 also takes a second pass, because
  // it can't be told from a cut one.
  for (int cap = 256;; cap *= 2) {
    std::u16string buffer(static_cast<std::size_t>(cap), u'\0');
    const int n = read(buffer.data(), cap);
    // The upper limit of 1 << 24 ends the loop even if the reader keeps reporting a full buffer;
    // the text is then returned cut.
    if (n < cap - 1 || cap >= (1 << 24)) {
      // A negative count from a failed read becomes an empty text.
      buffer.resize(static_cast<std::size_t>(std::clamp(n, 0, cap - 1)));
      return CString(buffer.c_str());
    }
  }
}

// A tree item record naming hItem, with the fields of mask (besides the handle) to be used.
TVITEMW TreeItemRecord(HTREEITEM hItem, UINT mask) {
  TVITEMW item{};
  item.mask = mask | TVIF_HANDLE;
  item.hItem = hItem;
  return item;
}

}  // namespace

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
  // A failed load gives a null handle, which Attach turns into FALSE.
  return Attach(::ImageList_LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nBitmapID)), cx,
                                       nGrow, crMask));
}

BOOL CImageList::Attach(HIMAGELIST hImageList) {
  // An object holds one list at a time, so a second Attach is refused until Detach or
  // DeleteImageList has run.
  if (!hImageList || m_hImageList) return FALSE;
  m_hImageList = hImageList;
  ImageListPermanentMap()[hImageList] = this;
  ImageListTempMap().erase(hImageList);
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST h = m_hImageList;
  if (h) {
    auto& map = ImageListPermanentMap();
    if (auto it = map.find(h); it != map.end() && it->second == this) map.erase(it);
  }
  m_hImageList = nullptr;
  return h;
}

BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  // Detach runs first, so the permanent map no longer lists the handle once it is destroyed. The
  // object itself can then be attached again.
  return ::ImageList_Destroy(Detach());
}

CImageList* CImageList::FromHandle(HIMAGELIST hImageList) {
  if (!hImageList) return nullptr;
  if (auto it = ImageListPermanentMap().find(hImageList); it != ImageListPermanentMap().end()) return it->second;
  auto& temps = ImageListTempMap();
  auto& slot = temps[hImageList];
  if (!slot) {
    slot.reset(new CImageList);
    slot->m_hImageList = hImageList;
  }
  return slot.get();
}

// A width or subitem of -1 means not given: its mask bit stays off, so the control ignores the
// field and applies its own default.
int CListCtrl::InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem) {
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_FMT;
  column.pszText = const_cast<LPWSTR>(lpszColumnHeading);
  column.fmt = nFormat;
  if (nWidth != -1) {
    column.mask |= LVCF_WIDTH;
    column.cx = nWidth;
  }
  if (nSubItem != -1) {
    column.mask |= LVCF_SUBITEM;
    column.iSubItem = nSubItem;
  }
  return InsertColumn(nCol, &column);
}

int CListCtrl::InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, UINT nState, UINT nStateMask, int nImage,
                          LPARAM lParam) {
  LVITEMW item{};
  // The caller's mask decides which of the fields below count; those without their bit are
  // ignored, so they can be filled unconditionally.
  item.mask = nMask;
  item.iItem = nItem;
  item.pszText = const_cast<LPWSTR>(lpszItem);
  item.state = nState;
  item.stateMask = nStateMask;
  item.iImage = nImage;
  item.lParam = lParam;
  return InsertItem(&item);
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR lpszText) {
  LVITEMW item{};
  // This message takes the row in wParam and reads only the subitem and the text from the record,
  // so no mask is set.
  item.iSubItem = nSubItem;
  item.pszText = const_cast<LPWSTR>(lpszText);
  return AFX_CTL_SEND(BOOL, LVM_SETITEMTEXTW, nItem, &item);
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPWSTR lpszText, int nLen) const {
  LVITEMW item{};
  item.iSubItem = nSubItem;
  item.pszText = lpszText;
  item.cchTextMax = nLen;
  return AFX_CTL_SEND(int, LVM_GETITEMTEXTW, nItem, &item);
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
  return TextThroughBuffer([&](LPWSTR buffer, int cap) { return GetItemText(nItem, nSubItem, buffer, cap); });
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  item.lParam = static_cast<LPARAM>(dwData);
  return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  // A failed lookup and stored data of 0 give the same result.
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

CHeaderCtrl* CListCtrl::HeaderFromHandle(HWND h) { return AfxControlFromHandle<CHeaderCtrl>(h); }
CEdit* CListCtrl::EditFromHandle(HWND h) { return AfxControlFromHandle<CEdit>(h); }

// As with the list control, nMask selects the fields that count; hParent and hInsertAfter are
// outside it and apply regardless.
HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                                UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = hParent;
  insert.hInsertAfter = hInsertAfter;
  insert.item.mask = nMask;
  insert.item.pszText = const_cast<LPWSTR>(lpszItem);
  insert.item.iImage = nImage;
  insert.item.iSelectedImage = nSelectedImage;
  insert.item.state = nState;
  insert.item.stateMask = nStateMask;
  insert.item.lParam = lParam;
  return InsertItem(&insert);
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const {
  return TextThroughBuffer([&](LPWSTR buffer, int cap) {
    TVITEMW item = TreeItemRecord(hItem, TVIF_TEXT);
    item.pszText = buffer;
    item.cchTextMax = cap;
    if (!GetItem(&item)) return 0;
    // GetItem answers only success or failure, so the length is measured from the text it
    // returned. This count tells TextThroughBuffer whether to grow.
    return static_cast<int>(std::char_traits<char16_t>::length(item.pszText));
  });
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCWSTR lpszItem) {
  TVITEMW item = TreeItemRecord(hItem, TVIF_TEXT);
  item.pszText = const_cast<LPWSTR>(lpszItem);
  return SetItem(&item);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
  TVITEMW item = TreeItemRecord(hItem, TVIF_PARAM);
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
  TVITEMW item = TreeItemRecord(hItem, TVIF_PARAM);
  item.lParam = static_cast<LPARAM>(dwData);
  return SetItem(&item);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask) {
  TVITEMW item = TreeItemRecord(hItem, TVIF_STATE);
  item.state = nState;
  // Only the state bits set in nStateMask change; the other bits of the item are kept.
  item.stateMask = nStateMask;
  return SetItem(&item);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const {
  TVITEMW item = TreeItemRecord(hItem, TVIF_IMAGE | TVIF_SELECTEDIMAGE);
  // On failure both output arguments keep their former values.
  if (!GetItem(&item)) return FALSE;
  nImage = item.iImage, nSelectedImage = item.iSelectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage) {
  TVITEMW item = TreeItemRecord(hItem, TVIF_IMAGE | TVIF_SELECTEDIMAGE);
  item.iImage = nImage;
  item.iSelectedImage = nSelectedImage;
  return SetItem(&item);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM hItem) const {
  TVITEMW item = TreeItemRecord(hItem, TVIF_CHILDREN);
  return GetItem(&item) && item.cChildren != 0 ? TRUE : FALSE;
}

CEdit* CTreeCtrl::EditFromHandle(HWND h) { return AfxControlFromHandle<CEdit>(h); }

CToolTipCtrl* CToolBarCtrl::ToolTipFromHandle(HWND h) { return AfxControlFromHandle<CToolTipCtrl>(h); }

BOOL AfxInitRichEdit2() { return win32::InitRichEdit() ? TRUE : FALSE; }
BOOL AfxInitRichEdit() { return AfxInitRichEdit2(); }

CString CRichEditCtrl::GetSelText() const {
  CHARRANGE cr{};
  GetSel(cr);
  // Sized from the selection plus a terminator: positions 5 to 12 need 7 characters and a buffer
  // of 8. The lower bound of 0 covers a range whose end lies before its start.
  std::u16string buffer(static_cast<std::size_t>(std::max<LONG>(cr.cpMax - cr.cpMin, 0)) + 1, u'\0');
  const LONG n = AFX_CTL_SEND(LONG, EM_GETSELTEXT, 0, buffer.data());
  buffer.resize(static_cast<std::size_t>(std::clamp<LONG>(n, 0, static_cast<LONG>(buffer.size()) - 1)));
  return CString(buffer.c_str());
}

int CRichEditCtrl::GetLine(int nIndex, LPWSTR lpszBuffer, int nMaxLength) const {
  // Without room for one character there is also no place for the capacity word written below.
  if (nMaxLength <= 0) return 0;
  // The first word of the buffer tells the control its capacity.
  const WORD cap = static_cast<WORD>(std::min(nMaxLength, 0xFFFF));
  // EM_GETLINE adds no terminator, so callers must use the returned count. The capacity is clamped
  // because it has to fit into 16 bits: 70000 becomes 65535 instead of wrapping to 4464.
  std::memcpy(lpszBuffer, &cap, sizeof cap);
  return AFX_CTL_SEND(int, EM_GETLINE, nIndex, lpszBuffer);
}
