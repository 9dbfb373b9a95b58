// Floating bars: a bar taken out of its frame into a small tool window of its own.
#include "afxext.h"
#include "win32/idle.h"

namespace {

// The tool window a floating bar lives in, owned by the bar's frame. It is as big as the bar's
// fixed size, closing it hides the bar, and its idle handler updates the bar (the thread's idle
// pass reaches only the main window's descendants).
class BarFloatFrame : public CWnd {
 public:
  explicit BarFloatFrame(HWND bar) : m_hWndBar(bar) {}
  ~BarFloatFrame() override {
    if (m_idle) win32::RemoveIdleHandler(m_idle);
  }

  BOOL CreateFor(CFrameWnd* pOwner, CControlBar* pBar, CPoint ptScreen) {
    const CSize size = pBar->CalcFixedLayout(FALSE, TRUE);
    CRect r(ptScreen, size);
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    ::AdjustWindowRectEx(&r, style, FALSE, WS_EX_TOOLWINDOW);
    r.OffsetRect(ptScreen.x - r.left, ptScreen.y - r.top);  // the frame's corner at the point
    CString caption;
    pBar->GetWindowText(caption);
    if (!CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), caption, style, r.left, r.top, r.Width(), r.Height(),
                  pOwner->m_hWnd, nullptr))
      return FALSE;
    const HWND self = m_hWnd;
    m_idle = win32::AddIdleHandler([self, bar = m_hWndBar](LONG count) {
      if (count == 0 && ::IsWindowVisible(self) && ::IsWindow(bar) && ::GetParent(bar) == self)
        ::SendMessageW(bar, WM_IDLEUPDATECMDUI, TRUE, 0);
      return false;
    });
    return TRUE;
  }

 protected:
  void PostNcDestroy() override { delete this; }
  afx_msg void OnClose() {
    auto* bar = dynamic_cast<CControlBar*>(FromHandlePermanent(m_hWndBar));
    if (bar && bar->GetDockingFrame())
      bar->GetDockingFrame()->ShowControlBar(bar, FALSE, FALSE);
    else
      ShowWindow(SW_HIDE);
  }
  afx_msg void OnSize(UINT, int cx, int cy) {
    Default();
    if (::GetParent(m_hWndBar) == m_hWnd)
      ::SetWindowPos(m_hWndBar, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  DECLARE_MESSAGE_MAP()

 private:
  HWND m_hWndBar;
  UINT_PTR m_idle = 0;
};

BEGIN_MESSAGE_MAP(BarFloatFrame, CWnd)
  ON_WM_CLOSE()
  ON_WM_SIZE()
END_MESSAGE_MAP()

}  // namespace

void CFrameWnd::FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle) {
  if (!pBar || !pBar->m_hWnd) return;
  if (pBar->IsFloating()) {
    ::SetWindowPos(::GetParent(pBar->m_hWnd), nullptr, point.x, point.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  auto* floatFrame = new BarFloatFrame(pBar->m_hWnd);  // deletes itself with its window
  if (!floatFrame->CreateFor(this, pBar, point)) return;
  const bool visible = pBar->IsVisible() != FALSE;
  // Laid out horizontally inside the tool window, which it fills.
  pBar->m_dwStyle = (pBar->m_dwStyle & ~(CBRS_ALIGN_ANY | CBRS_BORDER_ANY)) | CBRS_FLOATING |
                    ((dwStyle & CBRS_ALIGN_ANY) ? (dwStyle & CBRS_ORIENT_HORZ ? CBRS_ALIGN_TOP : CBRS_ALIGN_LEFT)
                                                : CBRS_ALIGN_TOP);
  pBar->SetParent(floatFrame);
  CRect client;
  floatFrame->GetClientRect(&client);
  pBar->SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (visible) floatFrame->ShowWindow(SW_SHOWNOACTIVATE);
  RecalcLayout();
}

// Puts a floating bar back into its frame; the tool window goes.
void CControlBar::EndFloating(CFrameWnd* pFrame) {
  if (!IsFloating() || !m_hWnd || !pFrame) return;
  HWND floatFrame = ::GetParent(m_hWnd);
  m_dwStyle &= ~CBRS_FLOATING;
  SetParent(pFrame);
  if (floatFrame && floatFrame != pFrame->m_hWnd) ::DestroyWindow(floatFrame);
}
