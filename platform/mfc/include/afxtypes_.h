// CPoint, CSize and CRect: POINT, SIZE and RECT with the class library's arithmetic. Included by
// afxgdi_.h (and so by afxwin.h).
#pragma once

#include <algorithm>

#include "win32/windef.h"

// Adds constructors, operators and geometry helpers to the plain POINT, SIZE and RECT structs by
// deriving from them, without adding data members, so the objects can be handed to calls that take
// the plain structs. Sizes act as offsets: a point plus or minus a size is a point, while a point
// minus a point is a size. Rectangles are built from both and treat right and bottom as exclusive
// edges, which the width, hit-test and emptiness rules share. Edges may be inverted until
// NormalizeRect is called; intersection and union turn an empty result into all zeros.
class CSize : public SIZE {
 public:
  void SetSize(int CX, int CY) { cx = CX, cy = CY; }
  CSize() : SIZE{0, 0} {}
  CSize(int initCX, int initCY) : SIZE{initCX, initCY} {}
  CSize(SIZE initSize) : SIZE(initSize) {}           // NOLINT(google-explicit-constructor)
  CSize(POINT initPt) : SIZE{initPt.x, initPt.y} {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const CSize& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }
  CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
  CSize operator-() const { return CSize(-cx, -cy); }
  CSize& operator+=(SIZE s) {
    cx += s.cx, cy += s.cy;
    return *this;
  }
  CSize& operator-=(SIZE s) {
    cx -= s.cx, cy -= s.cy;
    return *this;
  }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int initX, int initY) : POINT{initX, initY} {}
  CPoint(POINT initPt) : POINT(initPt) {}           // NOLINT(google-explicit-constructor)
  CPoint(SIZE initSize) : POINT{initSize.cx, initSize.cy} {}  // NOLINT(google-explicit-constructor)
  // From the packed coordinates of a mouse message.
  explicit CPoint(LPARAM dwPoint)
      : POINT{static_cast<short>(LOWORD(static_cast<DWORD_PTR>(dwPoint))),
              static_cast<short>(HIWORD(static_cast<DWORD_PTR>(dwPoint)))} {}
  void Offset(int xOffset, int yOffset) { x += xOffset, y += yOffset; }
  void Offset(POINT point) { Offset(point.x, point.y); }
  void SetPoint(int X, int Y) { x = X, y = Y; }
  friend bool operator==(const CPoint& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
  // The distance between two points is a size, so (10, 20) - (4, 5) gives cx 6, cy 15; subtracting
  // a SIZE instead yields a point.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
  CPoint operator-() const { return CPoint(-x, -y); }
  CPoint& operator+=(SIZE s) {
    x += s.cx, y += s.cy;
    return *this;
  }
  CPoint& operator-=(SIZE s) {
    x -= s.cx, y -= s.cy;
    return *this;
  }
  CPoint& operator+=(POINT p) {
    x += p.x, y += p.y;
    return *this;
  }
  CPoint& operator-=(POINT p) {
    x -= p.x, y -= p.y;
    return *this;
  }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& srcRect) : RECT(srcRect) {}  // NOLINT(google-explicit-constructor)
  // A null pointer gives the all-zero rectangle, unlike CopyRect and EqualRect, which read through
  // their pointer unchecked.
  CRect(const RECT* lpSrcRect) : RECT(lpSrcRect ? *lpSrcRect : RECT{0, 0, 0, 0}) {}  // NOLINT
  // The second argument is an extent here, not a corner: point (10, 20) with size (30, 40) gives
  // right 40 and bottom 60.
  CRect(POINT point, SIZE size) : RECT{point.x, point.y, point.x + size.cx, point.y + size.cy} {}
  CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  // The reference aliases left and top in place, so writing to it moves that corner alone and
  // changes the size. It relies on left and top being adjacent and laid out like x and y. The
  // const overloads return copies instead.
  CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
  CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division drops the fraction toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  operator LPRECT() { return this; }               // NOLINT(google-explicit-constructor)
  operator LPCRECT() const { return this; }        // NOLINT(google-explicit-constructor)

  // Inverted edges count as empty too. {5, 5, 5, 9} is empty but not null, since IsRectNull wants
  // four zeros.
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // For {0, 0, 10, 10} the point (9, 9) is inside and (10, 9) is not, so adjoining rectangles
  // never both claim a point on their shared edge.
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  // Assigns through the RECT base because operator=(const RECT&) calls this method; a plain *this
  // = *lpSrcRect would recurse without end.
  void CopyRect(LPCRECT lpSrcRect) { *static_cast<RECT*>(this) = *lpSrcRect; }
  BOOL EqualRect(LPCRECT r) const { return left == r->left && top == r->top && right == r->right && bottom == r->bottom; }
  void InflateRect(int x, int y) { left -= x, top -= y, right += x, bottom += y; }
  void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
  void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
  // The fields of r are amounts for the four sides, not coordinates.
  void InflateRect(LPCRECT r) { InflateRect(r->left, r->top, r->right, r->bottom); }
  // Nothing stops at zero size: deflating {0, 0, 10, 10} by 6 gives the inverted {6, 6, 4, 4},
  // which IsRectEmpty reports as empty.
  void DeflateRect(int x, int y) { InflateRect(-x, -y); }
  void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
  void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
  void DeflateRect(LPCRECT r) { DeflateRect(r->left, r->top, r->right, r->bottom); }
  void OffsetRect(int x, int y) { left += x, top += y, right += x, bottom += y; }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  // right must be set first, while Width() still sees the old left. Moving left 10, right 30 to x
  // = 5 gives right 25, then left 5.
  void MoveToX(int x) { right = Width() + x, left = x; }
  void MoveToY(int y) { bottom = Height() + y, top = y; }
  void MoveToXY(int x, int y) { MoveToX(x), MoveToY(y); }
  void MoveToXY(POINT p) { MoveToXY(p.x, p.y); }
  // Swaps inverted edges per axis, so {30, 5, 10, 20} becomes {10, 5, 30, 20}. PtInRect finds no
  // point in an inverted rectangle.
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // The overlap (empty when none); FALSE when empty.
  BOOL IntersectRect(LPCRECT a, LPCRECT b) {
    // The arguments are computed before any edge is written, so a or b may point at this
    // rectangle. For spans 0-10 and 20-30 this gives left 20, right 10, which the test below
    // treats as empty.
    SetRect(std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
            std::min(a->bottom, b->bottom));
    if (IsRectEmpty()) {
      SetRectEmpty();
      return FALSE;
    }
    return TRUE;
  }
  // The smallest rectangle holding both (empty ones are ignored); FALSE when empty.
  BOOL UnionRect(LPCRECT a, LPCRECT b) {
    const CRect ra(a), rb(b);
    // When both inputs are empty this copies rb, and the final check then zeroes it and returns
    // FALSE.
    if (ra.IsRectEmpty()) *this = rb;
    else if (rb.IsRectEmpty()) *this = ra;
    else SetRect(std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom));
    if (IsRectEmpty()) {
      SetRectEmpty();
      return FALSE;
    }
    return TRUE;
  }

  friend bool operator==(const CRect& a, const RECT& b) { return a.EqualRect(&b); }
  CRect& operator=(const RECT& r) {
    CopyRect(&r);
    return *this;
  }
  CRect& operator+=(POINT p) {
    OffsetRect(p);
    return *this;
  }
  CRect& operator-=(POINT p) {
    OffsetRect(-p.x, -p.y);
    return *this;
  }
  CRect& operator&=(const RECT& r) {
    const CRect self(*this);
    // The BOOL result is dropped; without an overlap this rectangle becomes all zeros, which
    // callers can test with IsRectEmpty.
    IntersectRect(&self, &r);
    return *this;
  }
  CRect& operator|=(const RECT& r) {
    const CRect self(*this);
    UnionRect(&self, &r);
    return *this;
  }
  CRect operator+(POINT p) const {
    CRect r(*this);
    r.OffsetRect(p);
    return r;
  }
  CRect operator-(POINT p) const {
    CRect r(*this);
    r.OffsetRect(-p.x, -p.y);
    return r;
  }
  CRect operator&(const RECT& other) const {
    CRect r;
    r.IntersectRect(this, &other);
    return r;
  }
  CRect operator|(const RECT& other) const {
    CRect r;
    r.UnionRect(this, &other);
    return r;
  }
};
