// Rectangle arithmetic.
#include "win32/rect.h"

#include <algorithm>

// Works on rectangles whose left and top edges are inside and whose right and bottom edges are
// outside. A width or height of zero or less counts as empty, and so does a null pointer passed to
// IsRectEmpty. The combining functions write a zero rectangle and return FALSE when their result
// is empty.
BOOL SetRect(LPRECT r, int l, int t, int rt, int b) {
  if (!r) return FALSE;
  *r = {l, t, rt, b};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}

BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->top -= dy;
  r->right += dx;
  r->bottom += dy;
  return TRUE;
}

BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}

BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d) return FALSE;
  // Starts empty, so a null source ends in the empty branch below.
  RECT r{};
  if (a && b)
    r = {std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Rectangles that only touch do not intersect: {0,0,10,10} and {10,0,20,10} give left 10 and
  // right 10.
  if (IsRectEmpty(&r)) {
    *d = {};
    return FALSE;
  }
  *d = r;
  return TRUE;
}

BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  if (IsRectEmpty(a) && IsRectEmpty(b)) {
    *d = {};
    return FALSE;
  }
  // An empty rectangle is left out, so its coordinates cannot stretch the union.
  if (IsRectEmpty(a)) {
    *d = *b;
  } else if (IsRectEmpty(b)) {
    *d = *a;
  } else {
    *d = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
          std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

// The result is src1 less src2 only when src2 covers a whole side of src1; otherwise src1.
BOOL SubtractRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Working on a copy lets the destination be the same object as either source.
  RECT r = *a;
  RECT in;
  if (IntersectRect(&in, a, b)) {
    if (in.left == a->left && in.right == a->right) {
      // Taking {0,0,10,4} from {0,0,10,10} moves top to 4. A strip from 3 to 6 touches neither
      // edge and changes nothing, while full cover moves top to 10 and leaves r empty.
      if (in.top == a->top) r.top = in.bottom;
      else if (in.bottom == a->bottom) r.bottom = in.top;
    } else if (in.top == a->top && in.bottom == a->bottom) {
      if (in.left == a->left) r.left = in.right;
      else if (in.right == a->right) r.right = in.left;
    }
  }
  if (IsRectEmpty(&r)) {
    *d = {};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
