// The toolbar bar: the toolbar control as a bar, its buttons from a TOOLBAR resource, and the
// update of its buttons in the idle pass.
#include <algorithm>
#include <vector>

#include "afxext.h"
#include "win32/byte_order.h"
#include "win32/imagelist_load.h"

// Presents the toolbar control as a control bar and leaves the buttons' state in the control
// itself. LoadToolBarFrom reads a TOOLBAR resource, sets the sizes, loads the bitmap of the same
// name and then adds the buttons. Styles pass through the class as one word, packed by
// ToolBarStyleOf and unpacked by SetButtonStyle and SetButtonInfo. The layout methods set wrap
// flags on the buttons and then ask the control for its extent, while OnNcCalcSize keeps the
// borders out of the client area. In the idle pass CToolCmdUI changes the buttons through the same
// style word.
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
  ON_MESSAGE(WM_NCCALCSIZE, OnNcCalcSize)
END_MESSAGE_MAP()

namespace {

// Light grey marks the transparent pixels of toolbar bitmaps.
constexpr COLORREF kToolBarMaskColour = RGB(192, 192, 192);

// The toolbar's style word from a button: style in the low word, state (enabled inverted) high.
UINT ToolBarStyleOf(const TBBUTTON& b) {
  // Inverting the enabled bit makes 0 in the high word mean a plain enabled button. State 0x04
  // (enabled) gives 0x00; state 0 gives 0x04, which is TBBS_DISABLED. Applying the same XOR again
  // restores the state.
  return b.fsStyle | (static_cast<UINT>(b.fsState ^ TBSTATE_ENABLED) << 16);
}

}  // namespace

CToolBar::CToolBar() { SetBorders(1, 1, 1, 1); }

CToolBar::~CToolBar() {
  // The window goes first (in CControlBar's destructor the control would still draw with them).
  m_bAutoDelete = FALSE;
  // With m_bAutoDelete cleared, the end of the window does not delete this object a second time.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  // The toolbar control does not free an image list set by message, so the bar owns it.
  if (m_hImages) ::ImageList_Destroy(m_hImages);
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  // The rectangle carries four border widths, not a position; passing the current ones keeps them
  // unchanged.
  return CreateEx(pParentWnd, 0, dwStyle, CRect(m_cxLeftBorder, m_cyTopBorder, m_cxRightBorder, m_cyBottomBorder), nID);
}

BOOL CToolBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, CRect rcBorders, UINT nID) {
  if (m_hWnd) return FALSE;
  SetBorders(rcBorders);
  DWORD windowStyle = PrepareBarStyle(dwStyle) | (dwCtrlStyle & 0xFFFF);
  if (m_dwStyle & CBRS_TOOLTIPS) windowStyle |= TBSTYLE_TOOLTIPS;
  if (!RegisterBarClasses(ICC_BAR_CLASSES)) return FALSE;
  if (!CWnd::Create(TOOLBARCLASSNAMEW, nullptr, windowStyle, CRect(0, 0, 0, 0), pParentWnd, nID)) return FALSE;
  // The control must know the structure size before buttons are added.
  SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
  // Sizes chosen before creation were only stored; this sends them to the new control.
  SetSizes(m_sizeButton, m_sizeImage);
  return TRUE;
}

// The handle is copied in on each call, so the returned wrapper, shared by all callers, has a null
// handle before the window exists.
CToolBarCtrl& CToolBar::GetToolBarCtrl() const {
  m_ctrl.m_hWnd = m_hWnd;
  return m_ctrl;
}

void CToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage) {
  m_sizeButton = sizeButton;
  m_sizeImage = sizeImage;
  if (!m_hWnd) return;
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(sizeImage.cx, sizeImage.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(sizeButton.cx, sizeButton.cy));
  Invalidate();
}

// Centres the buttons by sharing the spare height between the top and bottom borders, the odd
// pixel going below. Height 41 with one border line and 22-pixel buttons leaves 41 - 2 - 22 = 17,
// so 8 above and 9 below. The height is also kept for CalcFixedLayout, where 0 means none is
// fixed. The frame change makes OnNcCalcSize apply the new borders.
void CToolBar::SetHeight(int cyHeight) {
  int lines = 0;
  if (m_dwStyle & CBRS_BORDER_TOP) lines += 2;
  if (m_dwStyle & CBRS_BORDER_BOTTOM) lines += 2;
  const int spare = std::max(0, cyHeight - lines - static_cast<int>(m_sizeButton.cy));
  m_cyTopBorder = spare / 2;
  m_cyBottomBorder = spare - m_cyTopBorder;
  m_cyFixedHeight = cyHeight;
  if (m_hWnd)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) { return LoadToolBarFrom(MAKEINTRESOURCEW(nIDResource)); }
BOOL CToolBar::LoadToolBar(LPCWSTR lpszResourceName) { return LoadToolBarFrom(lpszResourceName); }

// The resource is a run of little-endian 16-bit words: version (1), image width, image height,
// item count, then one id per item. The sizes are checked before the ids are read; 5 items need 8
// + 10 = 18 bytes.
BOOL CToolBar::LoadToolBarFrom(LPCWSTR lpszResourceName) {
  if (!m_hWnd) return FALSE;
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC found = ::FindResourceW(module, lpszResourceName, RT_TOOLBAR);
  if (!found) return FALSE;
  const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
  const DWORD size = ::SizeofResource(module, found);
  auto word = [data](DWORD at) { return win32::GetLe16(data + at); };
  if (!data || size < 8 || word(0) != 1) return FALSE;
  const WORD width = word(2), height = word(4), count = word(6);
  if (width == 0 || height == 0 || size < 8 + 2u * count) return FALSE;
  std::vector<UINT> ids(count);
  for (WORD i = 0; i < count; ++i) ids[i] = word(8 + 2u * i);
  // LoadBitmap cuts the strip by m_sizeImage, so the new sizes must be set before it runs. The old
  // ones are kept to undo that on failure, when the buttons and images are still the previous
  // ones. A 16 by 15 image gives a 23 by 22 button.
  const CSize oldButton = m_sizeButton, oldImage = m_sizeImage;
  // Buttons leave room around the image for their edges.
  SetSizes(CSize(width + 7, height + 7), CSize(width, height));
  if (!LoadBitmap(lpszResourceName)) {
    SetSizes(oldButton, oldImage);
    return FALSE;
  }
  return SetButtons(ids.data(), count);
}

BOOL CToolBar::LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCEW(nIDResource)); }

BOOL CToolBar::LoadBitmap(LPCWSTR lpszResourceName) {
  if (!m_hWnd) return FALSE;
  HIMAGELIST images =
      ::ImageList_LoadBitmap(AfxGetResourceHandle(), lpszResourceName, m_sizeImage.cx, 0, kToolBarMaskColour);
  if (!images) return FALSE;
  // The control gets the new list before the old one is destroyed, so it does not hold a dead
  // handle in between.
  SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  if (m_hImages) ::ImageList_Destroy(m_hImages);
  m_hImages = images;
  Invalidate();
  return TRUE;
}

// Replaces the whole set; the old buttons are gone even if adding the new ones fails. A null array
// makes nIDCount separators.
BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
  if (!m_hWnd || nIDCount < 0) return FALSE;
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  std::vector<TBBUTTON> buttons(static_cast<std::size_t>(nIDCount));
  // Only real buttons use up an image: two buttons with a separator between them take images 0 and
  // 1, so the bitmap needs no gap for the separator.
  int image = 0;
  for (int i = 0; i < nIDCount; ++i) {
    TBBUTTON& b = buttons[static_cast<std::size_t>(i)];
    // -1 means no text; 0 would name the first string in the control's own list.
    b.iString = -1;
    if (lpIDArray && lpIDArray[i] != ID_SEPARATOR) {
      b.idCommand = static_cast<int>(lpIDArray[i]);
      b.iBitmap = image++;
      b.fsState = TBSTATE_ENABLED;
      b.fsStyle = TBSTYLE_BUTTON;
    } else {
      b.fsStyle = TBSTYLE_SEP;  // iBitmap 0: the default separator width
    }
  }
  if (nIDCount > 0 && !SendMessage(TB_ADDBUTTONSW, static_cast<WPARAM>(nIDCount), reinterpret_cast<LPARAM>(buttons.data())))
    return FALSE;
  return TRUE;
}

int CToolBar::GetCount() const { return m_hWnd ? static_cast<int>(SendMessage(TB_BUTTONCOUNT)) : 0; }

BOOL CToolBar::GetButton(int nIndex, TBBUTTON* pButton) const {
  *pButton = TBBUTTON{};
  return m_hWnd && nIndex >= 0 && SendMessage(TB_GETBUTTON, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(pButton));
}

int CToolBar::CommandToIndex(UINT nIDFind) const {
  TBBUTTON b;
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (GetButton(i, &b) && static_cast<UINT>(b.idCommand) == nIDFind) return i;
  return -1;
}

// A separator answers ID_SEPARATOR even if SetButtonInfo gave it a command id; CommandToIndex
// still finds it by that id.
UINT CToolBar::GetItemID(int nIndex) const {
  TBBUTTON b;
  if (!GetButton(nIndex, &b) || (b.fsStyle & TBSTYLE_SEP)) return ID_SEPARATOR;
  return static_cast<UINT>(b.idCommand);
}

void CToolBar::GetItemRect(int nIndex, LPRECT lpRect) const {
  if (!m_hWnd || nIndex < 0 ||
      !SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)))
    *lpRect = RECT{};
}

UINT CToolBar::GetButtonStyle(int nIndex) const {
  TBBUTTON b;
  return GetButton(nIndex, &b) ? ToolBarStyleOf(b) : 0;
}

// Does nothing when the style is unchanged, so idle updates do not repaint the bar.
void CToolBar::SetButtonStyle(int nIndex, UINT nStyle) {
  TBBUTTON b;
  if (!GetButton(nIndex, &b) || ToolBarStyleOf(b) == nStyle) return;
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  // TBIF_BYINDEX makes the message take a position; without it the value would be read as a
  // command id.
  info.dwMask = TBIF_STYLE | TBIF_STATE | TBIF_BYINDEX;
  info.fsStyle = LOBYTE(LOWORD(nStyle));
  info.fsState = static_cast<BYTE>(LOBYTE(HIWORD(nStyle)) ^ TBSTATE_ENABLED);
  SendMessage(TB_SETBUTTONINFOW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&info));
}

void CToolBar::GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const {
  TBBUTTON b;
  if (!GetButton(nIndex, &b)) {
    nID = 0;
    nStyle = 0;
    iImage = 0;
    return;
  }
  nID = static_cast<UINT>(b.idCommand);
  nStyle = ToolBarStyleOf(b);
  iImage = b.iBitmap;
}

void CToolBar::SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage) {
  // The upper limit is checked here because no GetButton call vets the index first.
  if (nIndex < 0 || nIndex >= GetCount()) return;
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_COMMAND | TBIF_STYLE | TBIF_STATE | TBIF_IMAGE | TBIF_BYINDEX;
  info.idCommand = static_cast<int>(nID);
  info.fsStyle = LOBYTE(LOWORD(nStyle));
  info.fsState = static_cast<BYTE>(LOBYTE(HIWORD(nStyle)) ^ TBSTATE_ENABLED);
  info.iImage = iImage;  // a separator's width
  SendMessage(TB_SETBUTTONINFOW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&info));
}

BOOL CToolBar::SetButtonText(int nIndex, LPCWSTR lpszText) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  info.pszText = const_cast<LPWSTR>(lpszText ? lpszText : u"");
  return static_cast<BOOL>(SendMessage(TB_SETBUTTONINFOW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&info)));
}

CString CToolBar::GetButtonText(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return CString();
  WCHAR text[512] = {};
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  info.pszText = text;
  // The count includes the terminating null, so at most 511 characters come back.
  info.cchText = 512;
  if (SendMessage(TB_GETBUTTONINFOW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&info)) < 0) return CString();
  return CString(text);
}

CSize CToolBar::ButtonExtent() const {
  SIZE extent{0, 0};
  // The control answers the total extent of its visible items, so wrap flags must be set before
  // this is called.
  if (m_hWnd) SendMessage(TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&extent));
  // An empty bar is as high as a button.
  if (extent.cy == 0) extent.cy = m_sizeButton.cy;
  return CSize(extent.cx, extent.cy);
}

CSize CToolBar::ExtentWithBorders(BOOL bHorz) {
  // The base answers the borders alone.
  return CControlBar::CalcFixedLayout(FALSE, bHorz) + ButtonExtent();
}

CSize CToolBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  // One row along a horizontal side, one column along a vertical one.
  if (bHorz)
    ClearWraps();
  else
    WrapEveryButton();
  CSize size = ExtentWithBorders(bHorz);
  // A fixed height replaces the measured one only for a horizontal bar.
  if (m_cyFixedHeight > 0 && bHorz) size.cy = m_cyFixedHeight;
  // 32767 along the bar stands for as long as the parent allows.
  if (bStretch) (bHorz ? size.cx : size.cy) = 32767;
  return size;
}

void CToolBar::ClearWraps() {
  TBBUTTON b;
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (GetButton(i, &b) && (b.fsState & TBSTATE_WRAP)) SetButtonStyle(i, ToolBarStyleOf(b) & ~TBBS_WRAPPED);
}

void CToolBar::WrapEveryButton() {
  TBBUTTON b;
  // The last button is left out because no row follows it.
  for (int i = 0, n = GetCount(); i + 1 < n; ++i)
    if (GetButton(i, &b) && !(b.fsState & TBSTATE_WRAP)) SetButtonStyle(i, ToolBarStyleOf(b) | TBBS_WRAPPED);
}

// A docked bar, a negative length or LM_LENGTHY gets the single row or column of CalcFixedLayout.
// Otherwise nLength is the full width, borders included, and the buttons are wrapped into rows
// within it.
CSize CToolBar::CalcDynamicLayout(int nLength, DWORD dwMode) {
  if (nLength < 0 || (dwMode & (LM_HORZDOCK | LM_VERTDOCK | LM_LENGTHY))) {
    const BOOL horz = !(dwMode & LM_VERTDOCK) && (dwMode & (LM_HORZ | LM_HORZDOCK));
    return CalcFixedLayout((dwMode & LM_STRETCH) != 0, horz);
  }
  // Rows that fit the width: a row ends after the last button that still fits.
  CRect inside(0, 0, nLength, 0);
  CalcInsideRect(inside, TRUE);
  const int width = inside.Width();
  ClearWraps();
  const int n = GetCount();
  // Widths are read before new wraps are set, since each wrap makes the control move its buttons.
  std::vector<int> widths(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    CRect r;
    GetItemRect(i, &r);
    widths[static_cast<std::size_t>(i)] = r.Width();
  }
  int x = 0, lastInRow = -1;
  for (int i = 0; i < n; ++i) {
    const int w = widths[static_cast<std::size_t>(i)];
    if (w == 0) continue;  // hidden
    // For an inner width of 60 and four 23-pixel buttons, the third would reach 69, so the second
    // is wrapped and the result is two rows of two. Requiring x > 0 lets a button wider than the
    // bar have a row to itself.
    if (x > 0 && x + w > width && lastInRow >= 0) {
      SetButtonStyle(lastInRow, GetButtonStyle(lastInRow) | TBBS_WRAPPED);
      x = 0;
    }
    x += w;
    lastInRow = i;
  }
  return ExtentWithBorders(TRUE);
}

// Separators are skipped; each other button is offered to the target under its command id, and
// CToolCmdUI finds it again by m_nIndex.
void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  CToolCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  TBBUTTON b;
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    if (!GetButton(static_cast<int>(state.m_nIndex), &b) || (b.fsStyle & TBSTYLE_SEP)) continue;
    state.m_nID = static_cast<UINT>(b.idCommand);
    state.DoUpdate(pTarget, bDisableIfNoHndler);
  }
  // Controls laid over the bar (a combo box in place of a separator) update like a dialog's.
  UpdateDialogControls(pTarget, bDisableIfNoHndler);
}

LRESULT CToolBar::OnNcCalcSize(WPARAM, LPARAM lParam) {
  const LRESULT result = Default();
  // Both forms of the message begin with the rectangle that becomes the client area.
  if (auto* r = reinterpret_cast<RECT*>(lParam)) {
    CRect client(*r);
    CalcInsideRect(client, IsHorzDocked() || !(m_dwStyle & CBRS_ORIENT_VERT));
    // Borders can exceed a very small window, such as the 0 by 0 one made at creation; this keeps
    // the client area from turning inside out.
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    *r = client;
  }
  return result;
}

// ---- CToolCmdUI.

void CToolCmdUI::Enable(BOOL bOn) {
  m_bEnableChanged = TRUE;
  // With no toolbar in m_pOther the update does nothing.
  auto* bar = dynamic_cast<CToolBar*>(m_pOther);
  if (!bar) return;
  const UINT old = bar->GetButtonStyle(static_cast<int>(m_nIndex));
  UINT style = old & ~TBBS_DISABLED;
  if (!bOn) style = (style | TBBS_DISABLED) & ~TBBS_PRESSED;  // a disabled button is not held down
  if (style != old) bar->SetButtonStyle(static_cast<int>(m_nIndex), style);
}

void CToolCmdUI::SetCheck(int nCheck) {
  auto* bar = dynamic_cast<CToolBar*>(m_pOther);
  if (!bar) return;
  const UINT old = bar->GetButtonStyle(static_cast<int>(m_nIndex));
  // Both marks are cleared first, so 1 checks, 2 shows the undetermined state and other values
  // leave the button unchecked. The button stays a check button afterwards, even for 0.
  UINT style = old & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
  if (nCheck == 1) style |= TBBS_CHECKED;
  if (nCheck == 2) style |= TBBS_INDETERMINATE;
  // A checked state needs a check button.
  style |= TBBS_CHECKBOX;
  if (style != old) bar->SetButtonStyle(static_cast<int>(m_nIndex), style);
}

void CToolCmdUI::SetText(LPCWSTR) {}  // buttons keep their texts
