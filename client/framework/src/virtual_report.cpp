#include "client_framework/virtual_report.h"

#include <algorithm>

#include "win32/notify.h"
#include "win32/sysmetrics.h"

namespace {

// A point in the low and high words of a mouse message.
LPARAM ReportPointParam(CPoint point) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(point.x)), static_cast<WORD>(static_cast<short>(point.y)));
}

}  // namespace

// ---- CReportCtrlEx

IMPLEMENT_DYNAMIC(CReportCtrlEx, CReportCtrl)

BEGIN_MESSAGE_MAP(CReportCtrlEx, CReportCtrl)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_KEYDOWN()
  ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

BOOL CReportCtrlEx::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  if (!CReportCtrl::Create(dwStyle, rect, pParentWnd, nID)) return FALSE;
  SetMargin(2);
  CString empty;
  if (empty.LoadString(kStringEmptyList)) SetEmptyText(empty);
  for (int id : m_excluded) CReportCtrl::ExcludeColumn(id, TRUE);
  return TRUE;
}

BOOL CReportCtrlEx::SetProperty(int nProperty, LPARAM nValue) {
  switch (nProperty) {
    case kPropertyTypeAhead:
      SetTypeAhead(nValue != 0);  // the control starts a new prefix
      return TRUE;
    case 6:
    case 7:
    case 8:
      return TRUE;
    default:
      return CReportCtrl::SetProperty(nProperty, nValue);
  }
}

void CReportCtrlEx::ExcludeColumn(int nColumnId) {
  if (IsColumnExcluded(nColumnId)) return;
  m_excluded.push_back(nColumnId);
  if (m_hWnd) CReportCtrl::ExcludeColumn(nColumnId, TRUE);
}

void CReportCtrlEx::ClearExcludedColumns() {
  if (m_hWnd)
    for (int id : m_excluded) CReportCtrl::ExcludeColumn(id, FALSE);
  m_excluded.clear();
}

bool CReportCtrlEx::IsColumnExcluded(int nColumnId) const {
  return std::find(m_excluded.begin(), m_excluded.end(), nColumnId) != m_excluded.end();
}

int CReportCtrlEx::SetColor(int nIndex, COLORREF crColor) {
  if (nIndex < 0 || nIndex >= kReportPaletteSize) return 0;
  return CReportCtrl::SetColor(nIndex, crColor);
}

BOOL CReportCtrlEx::GetSortColumn(int& nColumnId, BOOL& bAscending) const {
  BOOL ascending = TRUE;
  const int id = CReportCtrl::GetSortColumn(&ascending);
  if (id < 0) return FALSE;
  nColumnId = id;
  bAscending = ascending;
  return TRUE;
}

BOOL CReportCtrlEx::InvalidateColumn(int nColumnId, BOOL bErase) {
  const int index = FindColumnIndex(nColumnId);
  CFlatHeaderCtrl* header = GetHeaderCtrl();
  if (index < 0 || !header) return FALSE;
  CRect item;
  if (!header->GetItemRect(index, &item)) return FALSE;
  header->InvalidateRect(&item, bErase);
  return TRUE;
}

int CReportCtrlEx::GetItemTextUpper(int nItem, CString& strText, int nColumnId) const {
  strText = GetItemText(nItem, nColumnId).Left(256);
  strText.MakeUpper();
  return nItem;
}

UINT CReportCtrlEx::GetRecordState(int nItem) const {
  RVITEM item{};
  item.nMask = RVIM_STATE;
  item.iItem = nItem;
  item.iTextColor = item.iImage = item.iCheck = item.iBkColor = -1;
  return GetItem(&item) ? item.nState : 0;
}

void CReportCtrlEx::ForwardMouse(UINT message, UINT nFlags, CPoint point) {
  if (!::IsWindow(m_hWnd)) return;  // the click's owner may have closed the list
  if (HWND parent = ::GetParent(m_hWnd)) ::SendMessageW(parent, message, nFlags, ReportPointParam(point));
}

// The control selects (a click into a multiple selection keeps it until the release); the parent
// hears the press after, also when its answer to the item click took the click.
void CReportCtrlEx::OnLButtonDown(UINT nFlags, CPoint point) {
  Default();
  if (nFlags & MK_LBUTTON) ForwardMouse(WM_LBUTTONDOWN, nFlags, point);
}

void CReportCtrlEx::OnLButtonUp(UINT nFlags, CPoint point) {
  Default();
  ForwardMouse(WM_LBUTTONUP, nFlags, point);
}

// The control starts a drag past the drag rectangle (RVN_BEGINDRAG).
void CReportCtrlEx::OnMouseMove(UINT nFlags, CPoint point) {
  Default();
  ForwardMouse(WM_MOUSEMOVE, nFlags, point);
}

void CReportCtrlEx::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  Default();
  if (!::IsWindow(m_hWnd)) return;
  if (HWND parent = ::GetParent(m_hWnd))
    ::SendMessageW(parent, WM_KEYDOWN, nChar, MAKELPARAM(static_cast<WORD>(nRepCnt), static_cast<WORD>(nFlags)));
}

// The header's menu (-2074) falls back to the default handling when the owner answers 0; the
// rows' menu (-2076, the anchor row for a click beside the rows) when it answers non-zero.
void CReportCtrlEx::OnContextMenu(CWnd*, CPoint point) {
  const MSG* msg = GetCurrentMessage();
  if (!m_bContextMenuNotify) {
    ::DefWindowProcW(m_hWnd, WM_CONTEXTMENU, msg->wParam, msg->lParam);
    return;
  }
  CPoint client = point;
  if (point.x == -1 && point.y == -1) {
    CRect row;
    client = GetItemRect(GetCurrentItem(), &row) ? CPoint(row.left + 4, row.top + 2) : CPoint(0, 0);
  } else {
    ScreenToClient(&client);
  }
  RVHITTESTINFO hit{};
  hit.point = client;
  HitTest(&hit);
  NMREPORTVIEW rv{};
  rv.point = client;
  rv.nKeys = (::GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0) | (::GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0);
  rv.iItem = hit.iItem;
  rv.iSubItem = hit.iSubItem;
  rv.nFlags = hit.nFlags;
  CRect header;
  CFlatHeaderCtrl* h = GetHeaderCtrl();
  const bool onHeader = h && h->IsWindowVisible() && (h->GetWindowRect(&header), ScreenToClient(&header), header.PtInRect(client));
  if (onHeader) {
    rv.nFlags = RVHT_ONHEADER;
    if (win32::SendNotifyToParent(m_hWnd, &rv.hdr, RVN_HEADERRCLICK) == 0 && ::IsWindow(m_hWnd))
      ::DefWindowProcW(m_hWnd, WM_CONTEXTMENU, msg->wParam, msg->lParam);
    return;
  }
  if (rv.iItem < 0) rv.iItem = GetAnchor();
  rv.nState = rv.nOldState = rv.iItem >= 0 ? CReportCtrl::GetItemState(rv.iItem, 0xFFFFFFFFu) : 0;
  if (win32::SendNotifyToParent(m_hWnd, &rv.hdr, RVN_ITEMRCLICK) != 0 && ::IsWindow(m_hWnd))
    ::DefWindowProcW(m_hWnd, WM_CONTEXTMENU, msg->wParam, msg->lParam);
}

// ---- CVirtualReportCtrl

IMPLEMENT_DYNAMIC(CVirtualReportCtrl, CReportCtrlEx)

BEGIN_MESSAGE_MAP(CVirtualReportCtrl, CReportCtrlEx)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

BOOL CVirtualReportCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  if (!CReportCtrlEx::Create(dwStyle | RVS_OWNERDATA, rect, pParentWnd, nID)) return FALSE;
  SetTypeAhead(TRUE);
  m_previews.assign(static_cast<std::size_t>(GetItemCount()), kPreviewNone);
  return TRUE;
}

void CVirtualReportCtrl::CheckRow(int nItem) const {
  if (nItem < 0 || nItem >= static_cast<int>(m_previews.size())) AfxThrowInvalidArgException();
}

void CVirtualReportCtrl::SetItemCount(int nCount, bool bClear) {
  nCount = std::max(nCount, 0);
  m_previews.resize(static_cast<std::size_t>(nCount), kPreviewNone);
  // The control clamps the current row and the selection and drops the records beyond.
  CReportCtrl::SetItemCount(nCount);
  if (bClear) {
    std::fill(m_previews.begin(), m_previews.end(), kPreviewNone);
    if (nCount > 0) CReportCtrl::SetItemState(-1, 0, ~RVIS_FOCUSED);  // the current row stays
  }
}

void CVirtualReportCtrl::ResetItems(int nCount) {
  InvalidateItem(-2);
  SelectItem(-1, 0);  // quietly
  SetItemCount(nCount, true);
}

// With or without bUpdate the control's count becomes 0 at once: the control keeps no rows, so
// there is nothing to save by leaving its scroll bars as they were.
void CVirtualReportCtrl::DeleteAllItems(bool) {
  InvalidateItem(-2);
  SelectItem(-1, 0);
  m_previews.clear();
  CReportCtrl::DeleteAllItems();
}

void CVirtualReportCtrl::SetItemState(int nItem, RowState nState, RowState nMask) {
  if (nItem < -2) AfxThrowInvalidArgException();
  if (nItem == -2) return;
  if (nItem == -1) {
    m_defaultState = (m_defaultState & ~nMask) | (nState & nMask);
    return;
  }
  if (nItem >= GetItemCount()) return;
  CReportCtrl::SetItemState(nItem, nState, nMask);  // drops the row's record
}

RowState CVirtualReportCtrl::GetItemState(int nItem) const {
  CheckRow(nItem);
  return CReportCtrl::GetItemState(nItem, 0xFFFFFFFFu);
}

int CVirtualReportCtrl::GetNextItem(int nAfter, RowState nMask) const {
  if (nMask == 0xFFFF) {
    const int next = std::max(nAfter + 1, 0);
    return next < GetItemCount() ? next : -1;
  }
  return CReportCtrl::GetNextItem(nAfter, nMask);
}

int CVirtualReportCtrl::ClampCurrentItem() {
  const int current = GetCurrentItem();
  if (current >= GetItemCount()) CReportCtrl::SetCurSel(GetItemCount() - 1, FALSE);
  return GetCurrentItem();
}

void CVirtualReportCtrl::SetCurrentItem(int nItem) {
  if (nItem == GetCurrentItem()) return;
  CReportCtrl::SetCurSel(nItem, TRUE);  // the focused bit moves with it
}

void CVirtualReportCtrl::SetPreviewMode(int nItem, int nMode) {
  CheckRow(nItem);
  m_previews[static_cast<std::size_t>(nItem)] = nMode;
  InvalidateItem(nItem);
}

int CVirtualReportCtrl::GetPreviewMode(int nItem) const {
  CheckRow(nItem);
  return m_previews[static_cast<std::size_t>(nItem)];
}

int CVirtualReportCtrl::PreviewHeight(int nMode) {
  int lines = 0, slot = 0;
  switch (nMode) {
    case kPreviewOneLine: lines = 1, slot = 0; break;
    case kPreviewThreeLines: lines = 3, slot = 1; break;
    case kPreviewFourLines: lines = 4, slot = 2; break;
    default: return 0;
  }
  int& height = m_previewHeights[slot];
  if (height == 0 && m_hWnd) {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(GetFont());
    TEXTMETRICW tm{};
    dc.GetTextMetrics(&tm);
    if (old) dc.SelectObject(old);
    height = lines * static_cast<int>(tm.tmHeight + tm.tmExternalLeading) + 2;
  }
  return height;
}

int CVirtualReportCtrl::GetPreviewHeight() { return PreviewHeight(kPreviewOneLine); }

// The row's stored state word lives in the control, which applies it to the row with the
// record's own bits (painting, sizing and reading a record), so an answer needs only the row's
// preview height.
void CVirtualReportCtrl::FillItemState(RVITEM& item) {
  if (item.iItem < 0 || m_previews.empty()) return;
  CheckRow(item.iItem);
  item.nPreview = 0;
  if (const int mode = m_previews[static_cast<std::size_t>(item.iItem)]; mode != kPreviewNone) {
    item.nMask |= RVIM_PREVIEW;
    item.nPreview = PreviewHeight(mode);
  }
}

void CVirtualReportCtrl::InsertRow(int nItem, RowState nState, int nPreviewMode) {
  if (nItem < 0 || nItem > static_cast<int>(m_previews.size())) AfxThrowInvalidArgException();
  m_previews.insert(m_previews.begin() + nItem, nPreviewMode);
  InvalidateItem(-2);
  // The control moves the selection, the anchor and the current row with the rows after it.
  CReportCtrl::InsertRow(nItem, nState);
}

void CVirtualReportCtrl::RemoveRow(int nItem, bool) {
  CheckRow(nItem);
  m_previews.erase(m_previews.begin() + nItem);
  InvalidateItem(-2);
  CReportCtrl::DeleteItem(nItem);
}

// The menu keys open the main menu from inside a list.
void CVirtualReportCtrl::OnSysCommand(UINT nID, LPARAM lParam) {
  CWnd* main = AfxGetMainWnd();
  if ((nID & 0xFFF0) == SC_KEYMENU && main && main->m_hWnd && main->m_hWnd != m_hWnd) {
    main->SendMessage(WM_SYSCOMMAND, nID, lParam);
    return;
  }
  Default();
}

// ---- CVirtualReportView

IMPLEMENT_DYNAMIC(CVirtualReportView, CView)

BEGIN_MESSAGE_MAP(CVirtualReportView, CView)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_SETFOCUS()
  ON_WM_ERASEBKGND()
  ON_COMMAND(kCmdResetCache, OnResetCache)
END_MESSAGE_MAP()

int CVirtualReportView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CView::OnCreate(lpcs) == -1) return -1;
  CRect client;
  GetClientRect(&client);
  const DWORD style = (GetStyle() & 0xFFFF) | WS_CHILD | WS_VISIBLE | WS_TABSTOP | RVS_OWNERDATA | RVS_ALLOWCOLUMNREMOVAL;
  if (!m_wndReport.Create(style, client, this, 0)) AfxThrowMemoryException();
  m_wndReport.CReportCtrl::SetProperty(RVP_NODROPCURSOR, kNoDropCursor);
  m_wndReport.CReportCtrl::SetProperty(RVP_TOOLTIPS, 1);
  m_wndReport.CReportCtrl::SetProperty(RVP_SPACING, 3);
  m_bCreated = true;
  return 0;
}

void CVirtualReportView::OnSize(UINT, int cx, int cy) {
  if (m_bCreated) m_wndReport.MoveWindow(0, 0, cx, cy);
}

void CVirtualReportView::OnSetFocus(CWnd* pOldWnd) {
  CView::OnSetFocus(pOldWnd);
  FocusRows();
}

void CVirtualReportView::FocusRows() {
  if (!m_bCreated) return;
  m_wndReport.SetFocus();
  if (m_wndReport.GetCurrentItem() < 0 && m_wndReport.GetItemCount() > 0) m_wndReport.CReportCtrl::SetCurSel(0, FALSE);
}

BOOL CVirtualReportView::OnEraseBkgnd(CDC*) { return TRUE; }

void CVirtualReportView::OnResetCache() {
  if (m_bCreated) m_wndReport.InvalidateItem(-2);
}

void CVirtualReportView::RedrawItem(int nItem) {
  if (m_bCreated) m_wndReport.InvalidateItem(nItem);
}

void CVirtualReportView::OnRvnItemCallback(NMHDR*, LRESULT* pResult) {
  if (pResult) *pResult = 0;
}

// ---- CDropDownView

IMPLEMENT_DYNAMIC(CDropDownView, CVirtualReportView)

BEGIN_MESSAGE_MAP(CDropDownView, CVirtualReportView)
  ON_WM_CREATE()
  ON_WM_SETFOCUS()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_ACTIVATEAPP, OnActivateAppMessage)
  ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivateMessage)
END_MESSAGE_MAP()

BOOL CDropDownView::CreateDropDown(const RECT& rect, CWnd* pOwner, UINT nID, DWORD dwExStyle) {
  m_nDropId = nID;
  return CreateEx(dwExStyle, nullptr, u"", WS_POPUP | WS_CLIPCHILDREN, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pOwner ? pOwner->m_hWnd : nullptr, nullptr);
}

int CDropDownView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CVirtualReportView::OnCreate(lpcs) == -1) return -1;
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
  ModifyStyle(0, WS_BORDER, SWP_FRAMECHANGED);
  m_wndReport.ModifyStyle(0, RVS_SHOWCOLORALWAYS);  // selected rows in the focused colours
  m_wndReport.SetDlgCtrlID(static_cast<int>(m_nDropId));
  ::GetCursorPos(&m_last);
  SetCapture();
  return 0;
}

BOOL CDropDownView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  auto* n = reinterpret_cast<NMHDR*>(lParam);
  if (n && n->code == RVN_ITEMCALLBACK && n->hwndFrom == m_wndReport.m_hWnd) {
    OnRvnItemCallback(n, pResult);
    return TRUE;
  }
  return CVirtualReportView::OnNotify(wParam, lParam, pResult);
}

void CDropDownView::OnRvnItemCallback(NMHDR* pNotify, LRESULT* pResult) {
  if (CWnd* owner = Owner()) owner->SendMessage(WM_NOTIFY, m_nDropId, reinterpret_cast<LPARAM>(pNotify));
  if (::IsWindow(m_hWnd)) m_wndReport.FillItemState(reinterpret_cast<NMRVITEMCALLBACK*>(pNotify)->item);
  if (pResult) *pResult = 0;
}

CWnd* CDropDownView::Owner() const {
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  if (!owner) owner = ::GetParent(m_hWnd);
  return owner ? CWnd::FromHandle(owner) : nullptr;
}

CRect CDropDownView::GetUsableRect() const {
  CRect client;
  GetClientRect(&client);
  if (m_bCreated && m_wndReport.GetItemCount() > kRowsWithoutScrollBar) client.right -= GetSystemMetrics(SM_CYVTHUMB);
  return client;
}

// The visible row under the pointer becomes the only selected row; the last position is kept in
// screen coordinates, so that a list opened under a resting pointer keeps its selection.
void CDropDownView::HotTrack(CPoint point) {
  CPoint screen = point;
  ClientToScreen(&screen);
  if (screen.x == m_last.x && screen.y == m_last.y) return;
  m_last = screen;
  RVHITTESTINFO hit{};
  hit.point = point;
  const int row = m_wndReport.HitTest(&hit);
  if (row < 0 || m_wndReport.CReportCtrl::GetNextItem(-1, RVIS_SELECTED) == row) return;
  m_wndReport.SelectItem(row, RVSI_SELECT | RVSI_EXCLUSIVE);
  m_wndReport.CReportCtrl::SetCurSel(row, TRUE);
  m_wndReport.UpdateWindow();
}

// Without the button: over the scroll bar's strip the capture goes, so that the bar takes the
// pointer; back over the rows (the control hands its moves on) the view takes it again.
void CDropDownView::OnMouseMove(UINT nFlags, CPoint point) {
  if (!(nFlags & MK_LBUTTON)) {
    CRect client;
    GetClientRect(&client);
    const CRect usable = GetUsableRect();
    const bool captured = ::GetCapture() == m_hWnd;
    if (captured && client.PtInRect(point) && !usable.PtInRect(point)) ReleaseCapture();
    else if (!captured && usable.PtInRect(point)) SetCapture();
  }
  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  HotTrack(point);
}

void CDropDownView::OnLButtonDown(UINT nFlags, CPoint point) {
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  Default();
  CRect client;
  GetClientRect(&client);
  if (GetUsableRect().PtInRect(point)) {
    HotTrack(point);  // a click with no move before it chooses the row under it
    const int row = m_wndReport.CReportCtrl::GetNextItem(-1, RVIS_SELECTED);
    CWnd* owner = Owner();
    if (row < 0 || !owner) return;
    NMDROPDOWN notice{};
    notice.hdr.hwndFrom = m_hWnd;
    notice.hdr.idFrom = m_nDropId;
    notice.hdr.code = kNotifyChosen;
    notice.iItem = row;
    owner->SendMessage(WM_NOTIFY, m_nDropId, reinterpret_cast<LPARAM>(&notice));
    return;
  }
  if (client.PtInRect(point)) return;
  // Outside: the click belongs to the window under it, and the list closes.
  CPoint screen = point;
  ClientToScreen(&screen);
  if (HWND under = ::WindowFromPoint(screen); under && under != m_hWnd && !::IsChild(m_hWnd, under)) {
    CPoint at = screen;
    ::ScreenToClient(under, &at);
    ::PostMessageW(under, WM_LBUTTONDOWN, nFlags, ReportPointParam(at));
  }
  if (CWnd* owner = Owner()) owner->PostMessage(WM_COMMAND, kCmdClosed, 0);
  DestroyWindow();
}

LRESULT CDropDownView::OnActivateAppMessage(WPARAM bActive, LPARAM) {
  if (!bActive) DestroyWindow();
  return 0;
}

// The list never takes the activation from the window it proposes for.
LRESULT CDropDownView::OnMouseActivateMessage(WPARAM, LPARAM) { return MA_NOACTIVATE; }

// A popup list never becomes the active view of its owner's frame: the focus goes on to the rows.
void CDropDownView::OnSetFocus(CWnd*) { FocusRows(); }

void CDropDownView::OnDestroy() {
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  CVirtualReportView::OnDestroy();
}
