// Control bars: taking a strip of the frame, the idle update, registration with the frame.
#include <algorithm>
#include <iterator>

#include "afxext.h"
#include "win32/text_buffer.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

namespace {

// The width of the line a CBRS_BORDER_* style draws on a side.
constexpr int kBarBorderLine = 2;

// Takes a strip `thickness` wide off the free span [low, high): at its low end (top or left) or
// at its high end, where the strip then starts (stripLow).
void BarTakeStrip(LONG& low, LONG& high, LONG& stripLow, LONG thickness, bool atLowEnd) {
  if (atLowEnd) {
    low += thickness;
  } else {
    stripLow = high - thickness;
    high -= thickness;
  }
}

}  // namespace

CControlBar::CControlBar() = default;

CControlBar::~CControlBar() {
  // Destroying here (not in CWnd's destructor) still reaches OnDestroy, which unregisters; the
  // object is going already, so it must not delete itself on the way.
  m_bAutoDelete = FALSE;
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
}

DWORD CControlBar::PrepareBarStyle(DWORD dwStyle) {
  m_dwStyle = dwStyle & CBRS_ALL;
  return (dwStyle & ~CBRS_ALL) | WS_CHILD | CCS_NOPARENTALIGN | CCS_NOMOVEY | CCS_NODIVIDER | CCS_NORESIZE;
}

void CControlBar::SetBarStyle(DWORD dwStyle) {
  if (m_dwStyle == dwStyle) return;
  m_dwStyle = dwStyle & CBRS_ALL;
  if (m_hWnd) {
    // The border lines change the non-client area.
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    Invalidate();
  }
}

void CControlBar::EnableDocking(DWORD dwDockStyle) { m_dwDockStyle = dwDockStyle & CBRS_ALIGN_ANY; }

BOOL CControlBar::IsVisible() const { return m_hWnd && (GetStyle() & WS_VISIBLE) != 0; }

void CControlBar::SetBorders(int cxLeft, int cyTop, int cxRight, int cyBottom) {
  m_cxLeftBorder = std::max(cxLeft, 0);
  m_cyTopBorder = std::max(cyTop, 0);
  m_cxRightBorder = std::max(cxRight, 0);
  m_cyBottomBorder = std::max(cyBottom, 0);
}

void CControlBar::CalcInsideRect(CRect& rect, BOOL) const {
  if (m_dwStyle & CBRS_BORDER_LEFT) rect.left += kBarBorderLine;
  if (m_dwStyle & CBRS_BORDER_TOP) rect.top += kBarBorderLine;
  if (m_dwStyle & CBRS_BORDER_RIGHT) rect.right -= kBarBorderLine;
  if (m_dwStyle & CBRS_BORDER_BOTTOM) rect.bottom -= kBarBorderLine;
  rect.left += m_cxLeftBorder;
  rect.top += m_cyTopBorder;
  rect.right -= m_cxRightBorder;
  rect.bottom -= m_cyBottomBorder;
}

CSize CControlBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  CRect inside(0, 0, 0, 0);
  CalcInsideRect(inside, bHorz);
  CSize size(-inside.Width(), -inside.Height());
  if (bStretch) {
    if (bHorz)
      size.cx = 32767;
    else
      size.cy = 32767;
  }
  return size;
}

CSize CControlBar::CalcDynamicLayout(int, DWORD dwMode) {
  return CalcFixedLayout((dwMode & LM_STRETCH) != 0, (dwMode & LM_HORZ) != 0);
}

BOOL CControlBar::RegisterBarClasses(DWORD dwICC) {
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), dwICC};
  return ::InitCommonControlsEx(&icc);
}

CWnd* CControlBar::GetBarOwner() const {
  if (m_pDockSite) return m_pDockSite;
  return GetParent();
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM: {
      LRESULT result = 0;
      if (OnWndMsg(message, wParam, lParam, &result)) return result;
      // A command of the bar's own control (its parent is the owner already) goes to the default
      // procedure; one from a child of the bar goes up to the owner.
      CWnd* owner = GetBarOwner();
      if (owner && owner->m_hWnd && owner->m_hWnd != m_hWnd) result = owner->SendMessage(message, wParam, lParam);
      else result = DefWindowProc(message, wParam, lParam);
      if (message == WM_NOTIFY) BarToolTipText(reinterpret_cast<NMHDR*>(lParam));
      return result;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

void CControlBar::BarToolTipText(NMHDR* pNMHDR) const {
  // With CBRS_TOOLTIPS a tip nobody answered shows the command's tooltip text: what follows the
  // line break of its string.
  if (!pNMHDR || pNMHDR->code != TTN_GETDISPINFOW || !(m_dwStyle & CBRS_TOOLTIPS)) return;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(pNMHDR);
  if ((info->lpszText && info->lpszText != LPSTR_TEXTCALLBACKW) || info->szText[0]) return;
  UINT id = static_cast<UINT>(pNMHDR->idFrom);
  if (info->uFlags & TTF_IDISHWND) id = static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(pNMHDR->idFrom)));
  CString text;
  if (id == 0 || !text.LoadString(id)) return;
  const int lineBreak = text.Find(u'\n');
  text = lineBreak >= 0 ? text.Mid(lineBreak + 1) : CString();
  win32::CopyToBuffer(info->szText, text.Str());
}

int CControlBar::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
  // The frame the bar lives in: its parent when that is a frame, else the nearest one.
  CWnd* parent = GetParent();
  m_pDockSite = dynamic_cast<CFrameWnd*>(parent ? FromHandlePermanent(parent->m_hWnd) : nullptr);
  if (!m_pDockSite) m_pDockSite = GetParentFrame();
  if (m_pDockSite) m_pDockSite->AddControlBar(this);
  return 0;
}

void CControlBar::OnDestroy() {
  if (m_pDockSite) {
    m_pDockSite->RemoveControlBar(this);
    m_pDockSite = nullptr;
  }
  CWnd::OnDestroy();
}

void CControlBar::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM lParam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  if (!layout || !IsVisible() || !(m_dwStyle & CBRS_ORIENT_ANY)) return 0;
  const bool horz = (m_dwStyle & CBRS_ORIENT_HORZ) != 0;
  DWORD mode = layout->bStretch ? LM_STRETCH : 0;
  mode |= horz ? (LM_HORZ | LM_HORZDOCK) : LM_VERTDOCK;
  CSize size = CalcDynamicLayout(-1, mode);
  const LONG availX = std::max(0L, static_cast<long>(layout->rect.right - layout->rect.left));
  const LONG availY = std::max(0L, static_cast<long>(layout->rect.bottom - layout->rect.top));
  size.cx = std::clamp<LONG>(size.cx, 0, availX);
  size.cy = std::clamp<LONG>(size.cy, 0, availY);
  CRect strip(layout->rect);
  if (horz) {
    layout->sizeTotal.cy += size.cy;
    layout->sizeTotal.cx = std::max(layout->sizeTotal.cx, size.cx);
    BarTakeStrip(layout->rect.top, layout->rect.bottom, strip.top, size.cy, (m_dwStyle & CBRS_ALIGN_TOP) != 0);
  } else {
    layout->sizeTotal.cx += size.cx;
    layout->sizeTotal.cy = std::max(layout->sizeTotal.cy, size.cy);
    BarTakeStrip(layout->rect.left, layout->rect.right, strip.left, size.cx, (m_dwStyle & CBRS_ALIGN_LEFT) != 0);
  }
  strip.right = strip.left + size.cx;
  strip.bottom = strip.top + size.cy;
  // A query (no hDWP) only measures.
  if (layout->hDWP)
    ::SetWindowPos(m_hWnd, nullptr, strip.left, strip.top, strip.Width(), strip.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
  if (m_bDelayedLayout) {
    m_bDelayedLayout = FALSE;
    if (m_pDockSite) m_pDockSite->RecalcLayout();
  }
  if (!IsVisible()) return 0;
  CFrameWnd* target = m_pDockSite ? m_pDockSite : GetParentFrame();
  if (target) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
  return 0;
}
