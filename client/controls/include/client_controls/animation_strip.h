// A window that plays a frame animation from a vertical bitmap strip (frames one below the other,
// each as wide as the bitmap), one frame each 90 ms while running.
#pragma once

#include "afxwin.h"

class CAviBitmapWnd : public CWnd {
  DECLARE_DYNAMIC(CAviBitmapWnd)

 public:
  static constexpr UINT_PTR kFrameTimer = 23456;
  static constexpr UINT kCmdNextFrame = 23456;
  static constexpr UINT kFramePeriod = 90;

  // The strip from the module's bitmap resource; the window moves to (0, 0) with one frame's
  // size. FALSE when the bitmap cannot be loaded or the frame height does not fit.
  BOOL LoadStrip(UINT nBitmapId, int nFrameHeight);
  // The same from a bitmap the window then owns.
  BOOL LoadStrip(HBITMAP hStrip, int nFrameHeight);
  void Start();
  // Stops and returns to the first frame.
  void Stop();
  // Draws the current frame at (0, 0) of the device context.
  void DrawFrame(CDC* pDC);

  bool IsRunning() const { return m_bRunning; }
  int FrameIndex() const { return m_nFrame; }
  int FrameCount() const { return m_nFrames; }
  CSize FrameSize() const { return {m_nFrameWidth, m_nFrameHeight}; }

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnNextFrame();
  DECLARE_MESSAGE_MAP()

 private:
  CBitmap m_bmpStrip;
  int m_nFrameWidth = 0;
  int m_nFrameHeight = 0;
  int m_nFrames = 0;
  int m_nFrame = 0;
  bool m_bRunning = false;
};
