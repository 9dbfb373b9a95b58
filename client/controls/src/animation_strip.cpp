/*
 * Steps through the frames of one tall bitmap and paints the current one. LoadStrip sets the frame
 * size and count that stepping and drawing share. While running, each timer tick posts a command
 * to the window itself; its handler advances the index and repaints at once, and OnPaint copies
 * that frame through DrawFrame.
 */
#include "client_controls/animation_strip.h"

IMPLEMENT_DYNAMIC(CAviBitmapWnd, CWnd)

BEGIN_MESSAGE_MAP(CAviBitmapWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
  ON_COMMAND(CAviBitmapWnd::kCmdNextFrame, OnNextFrame)
END_MESSAGE_MAP()

BOOL CAviBitmapWnd::LoadStrip(UINT nBitmapId, int nFrameHeight) {
  CBitmap strip;
  if (!strip.LoadBitmap(nBitmapId)) return FALSE;
  // Detach hands the bitmap over; otherwise the local object would delete it on return.
  return LoadStrip(static_cast<HBITMAP>(strip.Detach()), nFrameHeight);
}

BOOL CAviBitmapWnd::LoadStrip(HBITMAP hStrip, int nFrameHeight) {
  if (hStrip == nullptr) return FALSE;
  m_bmpStrip.DeleteObject();
  m_bmpStrip.Attach(hStrip);
  BITMAP info{};
  // The handle is already attached here, so a strip that fails is deleted too, and the previous
  // one is gone.
  if (nFrameHeight <= 0 || !m_bmpStrip.GetBitmap(&info) || info.bmHeight < nFrameHeight) {
    m_bmpStrip.DeleteObject();
    m_nFrames = 0;
    return FALSE;
  }
  m_nFrameWidth = info.bmWidth;
  m_nFrameHeight = nFrameHeight;
  // Rows left over are ignored: height 170 with 16-pixel frames gives 10.
  m_nFrames = info.bmHeight / nFrameHeight;
  m_nFrame = 0;
  if (m_hWnd != nullptr) MoveWindow(0, 0, m_nFrameWidth, m_nFrameHeight, TRUE);
  return TRUE;
}

void CAviBitmapWnd::Start() {
  if (m_bRunning) return;
  m_bRunning = true;
  SetTimer(kFrameTimer, kFramePeriod, nullptr);
}

void CAviBitmapWnd::Stop() {
  if (!m_bRunning) return;
  m_bRunning = false;
  KillTimer(kFrameTimer);
  m_nFrame = 0;
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CAviBitmapWnd::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == kFrameTimer)
    PostMessage(WM_COMMAND, kCmdNextFrame, 0);
  else
    CWnd::OnTimer(nIDEvent);
}

void CAviBitmapWnd::OnNextFrame() {
  if (m_nFrames <= 0) return;
  m_nFrame = (m_nFrame + 1) % m_nFrames;
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CAviBitmapWnd::DrawFrame(CDC* pDC) {
  if (m_bmpStrip.GetSafeHandle() == nullptr) return;
  CDC source;
  source.CreateCompatibleDC(pDC);
  CBitmap* old = source.SelectObject(&m_bmpStrip);
  // Frame 3 of 16-pixel frames starts at row 48.
  pDC->BitBlt(0, 0, m_nFrameWidth, m_nFrameHeight, &source, 0, m_nFrameHeight * m_nFrame, SRCCOPY);
  source.SelectObject(old);
}

void CAviBitmapWnd::OnPaint() {
  CPaintDC dc(this);
  DrawFrame(&dc);
}

BOOL CAviBitmapWnd::OnEraseBkgnd(CDC* pDC) {
  // Without a strip DrawFrame paints nothing, so the erase supplies the background.
  if (m_bmpStrip.GetSafeHandle() == nullptr) {
    CRect rect;
    GetClientRect(&rect);
    pDC->FillSolidRect(&rect, ::GetSysColor(COLOR_BTNFACE));
  }
  return TRUE;
}
