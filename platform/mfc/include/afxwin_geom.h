// Points, sizes and rectangles of the class library: value types over POINT, SIZE and RECT with
// the usual arithmetic, so they pass wherever the structures are expected.
#pragma once

#include <algorithm>

#include "win32/windef.h"

// Value types derived from POINT, SIZE and RECT that add methods but no data, so an object
// converts to its base structure and back. Most point and size operators take their operand by
// value and work field by field, the compound ones changing the object and the binary ones
// returning a new one. Rectangle operators mostly forward to named methods such as OffsetRect,
// IntersectRect and UnionRect, so a change there also changes the operators. Nothing keeps a
// rectangle's edges in order; code that needs left <= right and top <= bottom calls NormalizeRect
// first.
class CSize;
class CRect;

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int initX, int initY) : POINT{initX, initY} {}
  CPoint(POINT pt) : POINT(pt) {}  // NOLINT(google-explicit-constructor)
  // Unpacks a mouse message's packed coordinates as signed 16-bit halves, so a low word of 0xFFFF
  // gives x = -1, as happens left of the client area or on a monitor left of the primary.
  explicit CPoint(LPARAM dwPoint) : POINT{GET_X_LPARAM(dwPoint), GET_Y_LPARAM(dwPoint)} {}

  void Offset(int dx, int dy) { x += dx, y += dy; }
  void Offset(POINT p) { Offset(p.x, p.y); }
  void SetPoint(int X, int Y) { x = X, y = Y; }
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  CPoint& operator+=(POINT p) { return Offset(p), *this; }
  CPoint& operator-=(POINT p) { return Offset(-p.x, -p.y), *this; }
  CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
  CPoint operator-(POINT p) const { return CPoint(x - p.x, y - p.y); }
  CPoint operator-() const { return CPoint(-x, -y); }
  inline CPoint& operator+=(SIZE s);
  inline CPoint& operator-=(SIZE s);
  inline CPoint operator+(SIZE s) const;
  inline CPoint operator-(SIZE s) const;
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int initCX, int initCY) : SIZE{initCX, initCY} {}
  CSize(SIZE s) : SIZE(s) {}  // NOLINT(google-explicit-constructor)
  explicit CSize(POINT p) : SIZE{p.x, p.y} {}

  void SetSize(int CX, int CY) { cx = CX, cy = CY; }
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
  CSize& operator+=(SIZE s) { return cx += s.cx, cy += s.cy, *this; }
  CSize& operator-=(SIZE s) { return cx -= s.cx, cy -= s.cy, *this; }
  CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
  CSize operator-() const { return CSize(-cx, -cy); }
};

inline CPoint& CPoint::operator+=(SIZE s) { return Offset(s.cx, s.cy), *this; }
inline CPoint& CPoint::operator-=(SIZE s) { return Offset(-s.cx, -s.cy), *this; }
inline CPoint CPoint::operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
inline CPoint CPoint::operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT(google-explicit-constructor)
  // A null pointer gives the all-zero rectangle; UnionRect relies on this when it copies its
  // inputs.
  CRect(const RECT* r) : RECT(r ? *r : RECT{0, 0, 0, 0}) {}  // NOLINT(google-explicit-constructor)
  // The second argument's type picks the meaning: point (10, 20) with size (30, 40) gives right 40
  // and bottom 60, while a second point is taken as the corner itself.
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division drops the fraction toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // The pointer refers to this object, so a function that fills a RECT through it writes straight
  // into the rectangle.
  operator LPRECT() { return this; }               // NOLINT(google-explicit-constructor)
  operator const RECT*() const { return this; }    // NOLINT(google-explicit-constructor)

  // Inverted edges count as empty too, so (5, 5, 5, 9) is empty though IsRectNull is false for it.
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // Right and bottom edges are outside, so a point on the border shared by two adjacent rectangles
  // belongs to just one of them.
  bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  void CopyRect(const RECT* r) { *static_cast<RECT*>(this) = *r; }
  bool EqualRect(const RECT* r) const {
    return left == r->left && top == r->top && right == r->right && bottom == r->bottom;
  }
  void InflateRect(int dx, int dy) { left -= dx, top -= dy, right += dx, bottom += dy; }
  void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
  void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
  // The RECT's fields are margins for the four sides here, not coordinates.
  void InflateRect(const RECT* r) { InflateRect(r->left, r->top, r->right, r->bottom); }
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
  void DeflateRect(int l, int t, int r, int b) { left += l, top += t, right -= r, bottom -= b; }
  void DeflateRect(const RECT* r) { DeflateRect(r->left, r->top, r->right, r->bottom); }
  void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  // The right edge must move first, while left still holds the old position: moving 10..30 to 50
  // adds 40 to right, giving 50..70 with the width kept.
  void MoveToX(int x) { right += x - left, left = x; }
  void MoveToY(int y) { bottom += y - top, top = y; }
  void MoveToXY(int x, int y) { MoveToX(x), MoveToY(y); }
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // Intersection and union as the window core computes them: an empty result is all zeros.
  bool IntersectRect(const RECT* a, const RECT* b) {
    // All four values are computed before SetRect stores any, so operator&= can pass this object
    // as an input.
    SetRect(std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom));
    // Rectangles that only touch do not intersect: 0..10 and 10..20 give left = right = 10, which
    // is empty.
    if (IsRectEmpty()) return SetRectEmpty(), false;
    return true;
  }
  bool UnionRect(const RECT* a, const RECT* b) {
    // The copies turn a null input into an empty rectangle, and the checks below return before a
    // or b is dereferenced in that case.
    const CRect ra(a), rb(b);
    if (ra.IsRectEmpty()) return *this = rb, !rb.IsRectEmpty();
    if (rb.IsRectEmpty()) return *this = ra, true;
    // The result is the bounding box, including any gap: (0, 0, 10, 10) and (20, 20, 30, 30) give
    // (0, 0, 30, 30).
    SetRect(std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom));
    return true;
  }

  bool operator==(const RECT& r) const { return EqualRect(&r); }
  bool operator!=(const RECT& r) const { return !EqualRect(&r); }
  CRect& operator=(const RECT& r) { return CopyRect(&r), *this; }
  CRect& operator+=(POINT p) { return OffsetRect(p), *this; }
  CRect& operator-=(POINT p) { return OffsetRect(-p.x, -p.y), *this; }
  CRect operator+(POINT p) const { CRect r(*this); return r += p; }
  CRect operator-(POINT p) const { CRect r(*this); return r -= p; }
  CRect& operator&=(const RECT& r) { IntersectRect(this, &r); return *this; }
  CRect& operator|=(const RECT& r) { UnionRect(this, &r); return *this; }
  CRect operator&(const RECT& r) const { CRect x; x.IntersectRect(this, &r); return x; }
  CRect operator|(const RECT& r) const { CRect x; x.UnionRect(this, &r); return x; }
};
