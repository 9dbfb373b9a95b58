#pragma once
// Control bars and the extension views of the class library.

#include "afxwin.h"
#include "afxbar_.h"
#include "afxeditview_.h"

// A rectangle the user moves and sizes: drawn with its border and handles, hit-tested, and
// tracked with the mouse (Track for a handle or the inside, TrackRubberBand for a new rectangle
// swept from a point). Tracking runs its own message loop while the left button is down: the
// button's release accepts, Esc or the right button cancels. m_rect is in the window's client
// coordinates.
class CRectTracker {
 public:
  enum StyleFlags {
    solidLine = 1,
    dottedLine = 2,
    hatchedBorder = 4,
    resizeInside = 8,
    resizeOutside = 16,
    hatchInside = 32,
  };
  enum TrackerHit {
    hitNothing = -1,
    hitTopLeft = 0,
    hitTopRight = 1,
    hitBottomRight = 2,
    hitBottomLeft = 3,
    hitTop = 4,
    hitRight = 5,
    hitBottom = 6,
    hitLeft = 7,
    hitMiddle = 8,
  };

  CRectTracker() = default;
  CRectTracker(LPCRECT lpSrcRect, UINT nStyle) : m_rect(*lpSrcRect), m_nStyle(nStyle) {}
  virtual ~CRectTracker() = default;

  CRect m_rect;
  UINT m_nStyle = 0;
  CSize m_sizeMin{4, 4};  // the least width and height a sizing leaves
  int m_nHandleSize = 7;

  void Draw(CDC* pDC) const;
  // m_rect with the handles drawn outside it and the hatched border.
  void GetTrueRect(LPRECT lpTrueRect) const;
  // Sets the sizing or moving cursor over a handle or the inside (HTCLIENT only); FALSE elsewhere.
  BOOL SetCursor(CWnd* pWnd, UINT nHitTest) const;
  // TRUE when the rectangle was moved or sized and the release accepted it.
  BOOL Track(CWnd* pWnd, CPoint point, BOOL bAllowInvert = FALSE, CWnd* pWndClipTo = nullptr);
  // m_rect becomes the rectangle swept from point (normalised); TRUE when it is not empty.
  BOOL TrackRubberBand(CWnd* pWnd, CPoint point, BOOL bAllowInvert = TRUE);
  int HitTest(CPoint point) const;
  // The handle that point hits on an inverted rectangle, as on the normalised one.
  int NormalizeHit(int nHandle) const;

  virtual void DrawTrackerRect(LPCRECT lpRect, CWnd* pWndClipTo, CDC* pDC, CWnd* pWnd);
  virtual void AdjustRect(int nHandle, LPRECT lpRect);
  virtual void OnChangedRect(const CRect& rectOld);
  // Bit n set: handle n (TrackerHit) is shown. Side handles go when the rectangle is too small.
  virtual UINT GetHandleMask() const;
  virtual int GetHandleSize(LPCRECT lpRect = nullptr) const;

 protected:
  BOOL TrackHandle(int nHandle, CWnd* pWnd, CPoint point, CWnd* pWndClipTo, BOOL bAllowInvert);
  void GetHandleRect(int nHandle, CRect* pHandleRect) const;
  bool m_bErase = false;  // a tracking outline is on the screen
  CRect m_rectLast;
};
