/*
 * Implements the drawable objects of a fax document: basic shapes, polygons and embedded OLE
 * items, with their storage, painting, hit testing, handle dragging and copying. Geometry stays in
 * unscaled page units in position, and Paint multiplies it by the percentages from GetScale just
 * before drawing. Edits repaint through the document or its view and then mark the document
 * modified. CDrawOleObj and CDrawItem point at each other, so teardown has to clear that link
 * while both still exist. The last line and fill colours chosen are shared statics that seed new
 * objects.
 */
#include "faxdoc/fax_object.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "afxext.h"
#include "afxgdi_.h"
#include "afxwin.h"
#include "docking/tool_frame.h"
#include "faxdoc/fax_document.h"
#include "faxdoc/fax_view.h"
#include "faxview/dialogs.h"
#include "com/olectl.h"
#include "win32/gdi_image.h"
#include "win32/input.h"
#include "win32/rect.h"
#include "win32/scoped_gdi.h"

IMPLEMENT_SERIAL(CFaxObj, CObject, 0)
IMPLEMENT_SERIAL(CDrawRect, CFaxObj, 0)
IMPLEMENT_SERIAL(CDrawPoly, CFaxObj, 0)
IMPLEMENT_SERIAL(CDrawOleObj, CFaxObj, 0)
IMPLEMENT_SERIAL(CDrawItem, COleClientItem, 0)

COLORREF CFaxObj::lastPenColour = 0;
COLORREF CFaxObj::lastFillColour = 0;

namespace {

RECT Normalised(const RECT& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// The comparisons are strict, so rectangles that only share an edge do not overlap: a right side
// of 10 against a left side of 10 gives false. A rectangle of zero width or height overlaps
// nothing, which matters for horizontal and vertical lines.
bool Overlap(const RECT& a, const RECT& b) {
  const RECT x = Normalised(a), y = Normalised(b);
  return std::max(x.left, y.left) < std::min(x.right, y.right) && std::max(x.top, y.top) < std::min(x.bottom, y.bottom);
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Half-open test: the left and top edges count, the right and bottom ones do not. It does not
// normalise r, so a flipped rectangle contains no point.
bool Inside(POINT p, const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

int Scaled(int value, double scale) { return static_cast<int>(value * scale / 100.0); }

bool IsPrinting(HDC dc) { return GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER; }

// Whether the (normalised) rectangle touches the region; a region that cannot be made is not hit.
bool TouchesRegion(HRGN region, const RECT& rect) {
  // The callers pass a region they have just created and keep no handle to it, so this function
  // takes it over, also on the early return.
  const win32::ScopedGdiObject owned(region);
  if (!region) return false;
  const RECT r = Normalised(rect);
  return RectInRegion(region, &r) != FALSE;
}

void ReadBlock(CArchive& ar, void* data, UINT size) {
  if (ar.Read(data, size) != size) AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
}

}  // namespace

// ---- CFaxObj

CFaxObj::CFaxObj() { pen.lopnWidth = {1, 1}; }

// New objects start with the colours last confirmed in ApplyProperties. PS_INSIDEFRAME keeps a
// wide outline of a closed shape within its bounding rectangle.
CFaxObj::CFaxObj(const RECT& rect) : position(rect) {
  pen.lopnStyle = PS_INSIDEFRAME;
  pen.lopnWidth = {1, 1};
  pen.lopnColor = lastPenColour;
  brush.lbStyle = BS_SOLID;
  brush.lbColor = lastFillColour;
  brush.lbHatch = 0;
}

// The reading half must take the fields in exactly the order and widths of the writing half, as
// the archive carries no field names. The flags travel as WORD and the styles and colours as
// DWORD, hence the temporaries when reading.
void CFaxObj::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << position.left << position.top << position.right << position.bottom;
    ar << static_cast<WORD>(hasPen ? 1 : 0);
    ar << static_cast<DWORD>(pen.lopnStyle) << pen.lopnWidth.x << pen.lopnWidth.y << static_cast<DWORD>(pen.lopnColor);
    ar << static_cast<WORD>(hasBrush ? 1 : 0);
    ar << static_cast<DWORD>(brush.lbStyle) << static_cast<DWORD>(brush.lbColor) << static_cast<DWORD>(brush.lbHatch);
    return;
  }
  // The owning document is taken from the archive rather than stored. It is null if the archive
  // belongs to another kind of document, and the object then has no view and works at 100 percent.
  document = DYNAMIC_DOWNCAST(CFaxDoc, ar.m_pDocument);
  ar >> position.left >> position.top >> position.right >> position.bottom;
  WORD flag = 0;
  DWORD style = 0, colour = 0, hatch = 0;
  ar >> flag;
  hasPen = flag != 0;
  ar >> style >> pen.lopnWidth.x >> pen.lopnWidth.y >> colour;
  pen.lopnStyle = style;
  pen.lopnColor = colour;
  ar >> flag;
  hasBrush = flag != 0;
  ar >> style >> colour >> hatch;
  brush = LOGBRUSH{style, colour, hatch};
}

// Handles run clockwise from left/top: odd numbers are corners, even ones edge midpoints. The
// position is used as it stands, so after a flip handle 1 still belongs to left/top, although that
// corner now lies elsewhere on screen.
POINT CFaxObj::GetHandlePoint(int handle) const {
  const int x1 = position.left, y1 = position.top, x2 = position.right, y2 = position.bottom;
  const int xc = x1 + (x2 - x1) / 2, yc = y1 + (y2 - y1) / 2;
  switch (handle) {
    case 1: return {x1, y1};
    case 2: return {xc, y1};
    case 3: return {x2, y1};
    case 4: return {x2, yc};
    case 5: return {x2, y2};
    case 6: return {xc, y2};
    case 7: return {x1, y2};
    case 8: return {x1, yc};
    default: return {x1, y1};
  }
}

// Maps a corner handle of a flipped rectangle to the corner it occupies on screen, so the arrow
// points the right way. With only bottom < top, handle 1 sits at the lower left, is treated as 7
// and gets IDC_SIZENESW. Edge handles need no mapping, since their cursors are symmetric.
LPCWSTR CFaxObj::HandleCursorName(int handle) const {
  const bool flippedX = position.right < position.left;
  if (position.bottom < position.top) {
    switch (handle) {
      case 1: handle = flippedX ? 5 : 7; break;
      case 3: handle = flippedX ? 7 : 5; break;
      case 5: handle = flippedX ? 1 : 3; break;
      case 7: handle = flippedX ? 3 : 1; break;
      default: break;
    }
  } else if (flippedX) {
    switch (handle) {
      case 1: handle = 3; break;
      case 3: handle = 1; break;
      case 5: handle = 7; break;
      case 7: handle = 5; break;
      default: break;
    }
  }
  switch (handle) {
    case 2: case 6: return IDC_SIZENS;
    case 3: case 7: return IDC_SIZENESW;
    case 4: case 8: return IDC_SIZEWE;
    default: return IDC_SIZENWSE;
  }
}

HCURSOR CFaxObj::GetHandleCursor(int handle) const { return LoadCursorW(nullptr, HandleCursorName(handle)); }

HCURSOR CFaxObj::GetHoverCursor() const {
  return LoadCursorW(AfxGetResourceHandle(), MakeIntResourceW(static_cast<WORD>(HoverCursorId())));
}

int CFaxObj::HitTestHandle(POINT point, BOOL selected) const {
  if (!selected) return Inside(point, position) ? 1 : 0;
  double zoom = 100;
  if (const CFaxView* v = View()) zoom = v->zoomPercent;
  // The tolerance is in page units and shrinks as the zoom grows, to keep a similar size on
  // screen: 3 units either way at 100 percent, 6 at 50 percent. Where handles overlap, the lowest
  // number wins because the loop returns at the first match.
  const int a = static_cast<int>(-300 / zoom), b = static_cast<int>(300 / zoom);
  for (int h = 1; h <= CountHandles(); ++h) {
    const POINT p = GetHandlePoint(h);
    if (Inside(point, RECT{p.x + a, p.y + a, p.x + b, p.y + b})) return h;
  }
  return 0;
}

BOOL CFaxObj::IntersectsRect(const RECT& rect) const { return Overlap(position, rect); }

CFaxView* CFaxObj::View() const { return document ? document->GetView() : nullptr; }

void CFaxObj::MarkModified() {
  if (document) document->SetModifiedFlag();
}

// Without a view the request is broadcast as a kHintObject update, which each CFaxView turns into
// InvalObj itself. An object not yet in a document has nothing to repaint.
void CFaxObj::Invalidate() {
  if (!document) return;
  if (CFaxView* v = document->GetView()) v->InvalObj(this);
  else document->UpdateAllViews(nullptr, kHintObject, this);
}

// Changes this object only; unlike ApplyProperties it leaves lastPenColour, the default for new
// objects, as it was.
void CFaxObj::SetPenColor(COLORREF colour) {
  pen.lopnColor = colour;
  if (document) document->UpdateAllViews(nullptr, kHintObject, this);
  MarkModified();
}

void CFaxObj::SetBrushColor(COLORREF colour) {
  brush.lbColor = colour;
  if (document) document->UpdateAllViews(nullptr, kHintObject, this);
  MarkModified();
}

// Invalidates before and after the assignment, because Invalidate works from the current position:
// the first call covers the old place, the second the new one. An unchanged rectangle returns
// early and so does not mark the document modified.
void CFaxObj::SetPosition(const RECT& rect) {
  if (SameRect(rect, position)) return;
  Invalidate();
  position = rect;
  Invalidate();
  MarkModified();
}

// Moves only the sides the handle belongs to and does not reorder them. Dragging handle 4 left of
// position.left leaves right < left, so the handle keeps its number during the drag and other code
// has to normalise or allow for a flip.
void CFaxObj::DragHandle(int handle, POINT p) {
  RECT r = position;
  switch (handle) {
    case 1: r.left = p.x; r.top = p.y; break;
    case 2: r.top = p.y; break;
    case 3: r.top = p.y; r.right = p.x; break;
    case 4: r.right = p.x; break;
    case 5: r.right = p.x; r.bottom = p.y; break;
    case 6: r.bottom = p.y; break;
    case 7: r.left = p.x; r.bottom = p.y; break;
    case 8: r.left = p.x; break;
    default: return;
  }
  SetPosition(r);
}

void CFaxObj::Paint(CDC*) {}

void CFaxObj::PaintSelection(CDC* dc, int state) {
  if (state != 1 && state != 2) return;
  double zoom = 100;
  if (const CFaxView* v = View()) zoom = v->zoomPercent;
  const HDC hdc = CDC::SafeHdcOf(dc);
  for (int h = 1; h <= CountHandles(); ++h) {
    const POINT p = GetHandlePoint(h);
    // Inverts a 7 by 7 pixel square centred on the handle. Its size does not follow the zoom, and
    // painting the same selection a second time at the same place removes it again.
    PatBlt(hdc, Scaled(p.x, zoom) - 3, Scaled(p.y, zoom) - 3, 7, 7, DSTINVERT);
  }
}

// Returns percentages, not factors. A view with logoScaled set can scale the two axes differently;
// otherwise both follow its zoom, and without a view both are 100.
void CFaxObj::GetScale(double& sx, double& sy) const {
  sx = sy = 100;
  const CFaxView* v = View();
  if (!v) return;
  if (v->logoScaled) {
    sx = v->logoZoomX;
    sy = v->logoZoomY;
  } else {
    sx = sy = v->zoomPercent;
  }
}

void CFaxObj::Activate(CView*) { EditProperties(); }

void CFaxObj::EditProperties() {
  CFaxView* v = View();
  CDlgFaxobject dialog(v ? v->GetParentFrame() : nullptr);
  dialog.m_nLineWidth = hasPen ? pen.lopnWidth.x : 0;
  dialog.m_crLine = pen.lopnColor;
  dialog.m_crFill = brush.lbColor;
  dialog.m_bTransparent = !hasBrush;
  if (dialog.DoModal() != IDOK) return;
  ApplyProperties(dialog.m_crLine, dialog.m_crFill, dialog.m_nLineWidth, dialog.m_bTransparent);
}

// A width of 0 stands for "no line", matching what EditProperties puts in the dialog when hasPen
// is off. The colours are also remembered for objects created later, even when the line or the
// fill is switched off.
void CFaxObj::ApplyProperties(COLORREF penColour, COLORREF fillColour, int penWidth, BOOL transparent) {
  brush.lbColor = lastFillColour = fillColour;
  hasBrush = !transparent;
  pen.lopnColor = lastPenColour = penColour;
  pen.lopnWidth = {penWidth, penWidth};
  hasPen = penWidth != 0;
  if (document) document->UpdateAllViews(nullptr, kHintObject, this);
  MarkModified();
}

// Copies place and appearance only. The document pointer is left out, so a copy belongs to no
// document until something attaches it.
void CFaxObj::CopyBaseTo(CFaxObj& copy) const {
  copy.position = position;
  copy.hasPen = hasPen;
  copy.pen = pen;
  copy.hasBrush = hasBrush;
  copy.brush = brush;
}

CFaxObj* CFaxObj::Duplicate() const {
  auto* copy = new CFaxObj(position);
  CopyBaseTo(*copy);
  return copy;
}

CFaxObj* CFaxObj::DuplicateInto(CFaxDoc* target) {
  CFaxObj* copy = Duplicate();
  if (target) target->AddObject(copy);
  return copy;
}

// Deletes the object itself, so it must have been created with new, and no pointer to it may be
// used afterwards.
void CFaxObj::Destroy() { delete this; }

// ---- CDrawRect

CDrawRect::CDrawRect() = default;

CDrawRect::CDrawRect(const RECT& rect) : CFaxObj(rect) {}

CDrawRect::CDrawRect(const RECT& rect, BOOL withPen, COLORREF penColour, int penWidth, BOOL withBrush,
                     COLORREF brushColour, UINT code)
    : CFaxObj(rect) {
  hasPen = withPen;
  pen.lopnColor = penColour;
  pen.lopnWidth = {penWidth, penWidth};
  hasBrush = withBrush;
  brush.lbColor = brushColour;
  // Codes 3 and 9 both give a line, and unlisted codes fall back to a rectangle. No code here
  // yields an arrow.
  switch (code) {
    case 2: shape = ellipse; break;
    case 3: case 9: shape = line; break;
    case 5: shape = roundRectangle; break;
    default: shape = rectangle; break;
  }
}

void CDrawRect::Serialize(CArchive& ar) {
  CFaxObj::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<WORD>(shape) << roundness.cx << roundness.cy;
    return;
  }
  WORD s = 0;
  ar >> s >> roundness.cx >> roundness.cy;
  shape = s;
}

// Lines and arrows have just their two end points, and a rounded rectangle has a ninth handle for
// its corners. Handle 2 of a line is really corner 5 of the base class, so GetHandlePoint,
// HandleCursorName and DragHandle must all translate it alike.
int CDrawRect::CountHandles() const {
  if (shape == line || shape == arrow) return 2;
  return shape == roundRectangle ? 9 : 8;
}

POINT CDrawRect::GetHandlePoint(int handle) const {
  if ((shape == line || shape == arrow) && handle == 2) handle = 5;
  // The ninth handle sits half the roundness in from the right and bottom sides, using the larger
  // coordinates so that a flipped shape works too. DragHandle holds the inverse of this formula,
  // and the two must change together.
  if (shape == roundRectangle && handle == 9)
    return {std::max(position.left, position.right) - roundness.cx / 2,
            std::max(position.top, position.bottom) - roundness.cy / 2};
  return CFaxObj::GetHandlePoint(handle);
}

LPCWSTR CDrawRect::HandleCursorName(int handle) const {
  if ((shape == line || shape == arrow) && handle == 2) handle = 5;
  if (shape == roundRectangle && handle == 9) return IDC_SIZEALL;
  return CFaxObj::HandleCursorName(handle);
}

UINT CDrawRect::HoverCursorId() const {
  switch (shape) {
    case rectangle: return IDC_FAXOBJ_RECT;
    case roundRectangle: return IDC_FAXOBJ_ROUNDRECT;
    case ellipse: return IDC_FAXOBJ_ELLIPSE;
    case line: return IDC_FAXOBJ_LINE;
    case arrow: return IDC_FAXOBJ_ARROW;
    default: return IDC_FAXOBJ_HOVER;
  }
}

// Builds the four corners of a line with thickness by stepping half the width to either side along
// the normal. From (0,0) to (100,0) with width 6 they are (0,-3), (0,3), (100,3) and (100,-3).
// Returns false for coinciding ends, where no direction exists and the division would fail.
bool CDrawRect::LineBand(int x1, int y1, int x2, int y2, int width, std::array<POINT, 4>& out) {
  const double dx = x1 - x2, dy = y2 - y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length < 0.001) return false;
  const int ox = static_cast<int>(dy / length * width * 0.5), oy = static_cast<int>(dx / length * width * 0.5);
  out = {POINT{x1 + ox, y1 + oy}, POINT{x1 - ox, y1 - oy}, POINT{x2 - ox, y2 - oy}, POINT{x2 + ox, y2 + oy}};
  return true;
}

// Traces an arrow whose tip is the first point, (x1,y1), and whose shaft ends at (x2,y2). From
// (0,0) to (100,0) with width 4 and minShaft 0, the head is 24 long and 13 to each side, so its
// base lies at x = 24 and the shaft runs on from there, 2 to each side. Coinciding ends return
// false.
bool CDrawRect::ArrowOutline(int x1, int y1, int x2, int y2, int width, int minShaft, std::array<POINT, 7>& out) {
  const double ex = x2 - x1, ey = y1 - y2;
  const double length = std::sqrt(ex * ex + ey * ey);
  if (length < 0.001) return false;
  const double nx = (y1 - y2) / length, ny = (x2 - x1) / length;
  // The head takes at most half the length, so a short arrow still keeps some shaft.
  const double head = std::min<double>(width + 20, length / 2);
  const double headHalf = width + 9;
  const double shaft = std::max(width, minShaft);
  const long long squares = static_cast<long long>(x2 - x1) * (x2 - x1) + static_cast<long long>(y1 - y2) * (y1 - y2);
  const double l2 = squares > 0 ? std::sqrt(static_cast<double>(squares)) : 0;
  const double t = (l2 - head) / std::max(l2, 1.0);
  const double bx = x2 + t * (x1 - x2), by = y2 + t * (y1 - y2);
  auto pt = [](double x, double y) { return POINT{static_cast<LONG>(x), static_cast<LONG>(y)}; };
  const double s2 = shaft / 2;
  out = {POINT{x1, y1},
         pt(bx + headHalf * nx, by + headHalf * ny),
         pt(bx + s2 * nx, by + s2 * ny),
         pt(x2 + s2 * nx, y2 + s2 * ny),
         pt(x2 - s2 * nx, y2 - s2 * ny),
         pt(bx - s2 * nx, by - s2 * ny),
         pt(bx - headHalf * nx, by - headHalf * ny)};
  return true;
}

BOOL CDrawRect::IntersectsRect(const RECT& rect) const {
  // Lines and arrows skip the bounding box test: a horizontal line has a box of zero height, which
  // Overlap would reject. For the other shapes the box is a cheap first test before a region is
  // built.
  if (!CFaxObj::IntersectsRect(rect) && shape != line && shape != arrow) return FALSE;
  const RECT n = Normalised(position);
  switch (shape) {
    case roundRectangle:
      return TouchesRegion(CreateRoundRectRgn(n.left, n.top, n.right, n.bottom, roundness.cx, roundness.cy), rect);
    case ellipse: return TouchesRegion(CreateEllipticRgnIndirect(&n), rect);
    case line: {
      std::array<POINT, 4> band;
      // A line counts as at least 6 units thick here, so thin ones can still be hit. The arrow
      // below gets the same minimum for its shaft, while Paint passes 0 and draws the true width.
      if (!LineBand(position.left, position.top, position.right, position.bottom, std::max<int>(pen.lopnWidth.x, 6),
                    band))
        return FALSE;
      return TouchesRegion(CreatePolygonRgn(band.data(), 4, ALTERNATE), rect);
    }
    case arrow: {
      std::array<POINT, 7> outline;
      if (!ArrowOutline(position.left, position.top, position.right, position.bottom, pen.lopnWidth.x, 6, outline))
        return FALSE;
      return TouchesRegion(CreatePolygonRgn(outline.data(), 7, ALTERNATE), rect);
    }
    case 8: return FALSE;
    default: return TRUE;  // rectangles and texts
  }
}

void CDrawRect::DragHandle(int handle, POINT p) {
  if ((shape == line || shape == arrow) && handle == 2) handle = 5;
  if (shape == roundRectangle && handle == 9) {
    const RECT n = Normalised(position);
    // Keeps the handle between the centre and one unit inside the right side, so the roundness
    // stays at least 2 and does not exceed the shape by more than rounding. For sides at 0 and
    // 100, dragging to x = 90 gives a roundness of 20, and GetHandlePoint puts the handle back at
    // 90.
    const int gx = p.x > n.right - 1 ? n.right - 1 : std::max<int>(p.x, n.left + (n.right - n.left) / 2);
    const int gy = p.y > n.bottom - 1 ? n.bottom - 1 : std::max<int>(p.y, n.top + (n.bottom - n.top) / 2);
    roundness = {2 * (n.right - gx), 2 * (n.bottom - gy)};
    MarkModified();
    Invalidate();
    return;
  }
  CFaxObj::DragHandle(handle, p);
}

namespace {

// The object's pen and brush selected into a device context while it lives; a pen wider than 1
// is scaled (at least 1), the null pen or brush when the object has none.
class ObjectTools {
 public:
  ObjectTools(HDC dc, const CFaxObj& o, double sx, double sy, bool scalePen) : dc_(dc) {
    LOGPEN lp = o.pen;
    // Widths of 0 and 1 are left alone, and a scaled width is kept at 1 or more so that a small
    // zoom does not reduce it to 0.
    if (scalePen && lp.lopnWidth.x > 1) {
      lp.lopnWidth.x = std::max(1, Scaled(lp.lopnWidth.x, sx));
      lp.lopnWidth.y = std::max(1, Scaled(lp.lopnWidth.y, sy));
    }
    LOGBRUSH lb = o.brush;
    pen_.reset(o.hasPen ? CreatePenIndirect(&lp) : nullptr);
    brush_.reset(o.hasBrush ? CreateBrushIndirect(&lb) : nullptr);
    oldPen_ = SelectObject(dc, pen_.get() ? pen_.get() : GetStockObject(NULL_PEN));
    oldBrush_ = SelectObject(dc, brush_.get() ? brush_.get() : GetStockObject(NULL_BRUSH));
  }
  // Puts the previous objects back before the members pen_ and brush_ are destroyed, which happens
  // after this body. GDI objects must not be deleted while still selected into a device context.
  ~ObjectTools() {
    if (oldBrush_) SelectObject(dc_, oldBrush_);
    if (oldPen_) SelectObject(dc_, oldPen_);
  }
  ObjectTools(const ObjectTools&) = delete;
  ObjectTools& operator=(const ObjectTools&) = delete;

 private:
  HDC dc_;
  win32::ScopedGdiObject pen_, brush_;
  HGDIOBJ oldPen_ = nullptr, oldBrush_ = nullptr;
};

}  // namespace

void CDrawRect::Paint(CDC* dc) {
  const HDC hdc = CDC::SafeHdcOf(dc);
  if (!hdc) return;
  double sx = 100, sy = 100;
  GetScale(sx, sy);
  const ObjectTools tools(hdc, *this, sx, sy, true);
  const int l = Scaled(position.left, sx), t = Scaled(position.top, sy);
  const int r = Scaled(position.right, sx), b = Scaled(position.bottom, sy);
  switch (shape) {
    case rectangle: Rectangle(hdc, l, t, r, b); break;
    case roundRectangle: RoundRect(hdc, l, t, r, b, Scaled(roundness.cx, sx), Scaled(roundness.cy, sy)); break;
    case ellipse: Ellipse(hdc, l, t, r, b); break;
    case line:
      MoveToEx(hdc, l, t, nullptr);
      LineTo(hdc, r, b);
      break;
    case arrow: {
      std::array<POINT, 7> outline;
      if (!ArrowOutline(position.left, position.top, position.right, position.bottom, pen.lopnWidth.x, 0, outline))
        break;
      // The outline is computed in page units and scaled afterwards, so the head grows with the
      // zoom and follows unequal horizontal and vertical scales.
      for (POINT& p : outline) p = {Scaled(p.x, sx), Scaled(p.y, sy)};
      Polygon(hdc, outline.data(), 7);
      break;
    }
    default: break;
  }
}

CFaxObj* CDrawRect::Duplicate() const {
  auto* copy = new CDrawRect(position);
  CopyBaseTo(*copy);
  copy->shape = shape;
  copy->roundness = roundness;
  return copy;
}

// ---- CDrawPoly

CDrawPoly::CDrawPoly() = default;

CDrawPoly::CDrawPoly(const RECT& rect) : CFaxObj(rect) {
  hasPen = TRUE;
  hasBrush = FALSE;
}

void CDrawPoly::Serialize(CArchive& ar) {
  CFaxObj::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<WORD>(pointCount) << static_cast<WORD>(pointCapacity);
    for (int i = 0; i < pointCount; ++i) ar << points[static_cast<size_t>(i)].x << points[static_cast<size_t>(i)].y;
    return;
  }
  WORD count = 0, capacity = 0;
  ar >> count >> capacity;
  // Checked before anything is allocated or filled, as the loop below writes count entries into a
  // vector of capacity entries. The points go into a local vector first, so an archive that ends
  // early leaves the old points and counts in place.
  if (count > capacity) AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
  std::vector<POINT> read(capacity, POINT{0, 0});
  for (WORD i = 0; i < count; ++i) {
    LONG xy[2];
    ReadBlock(ar, xy, sizeof xy);
    read[i] = {xy[0], xy[1]};
  }
  points = std::move(read);
  pointCount = count;
  pointCapacity = capacity;
}

POINT CDrawPoly::GetHandlePoint(int handle) const {
  if (handle < 1 || handle > pointCount) return CFaxObj::GetHandlePoint(handle);
  return points[static_cast<size_t>(handle - 1)];
}

LPCWSTR CDrawPoly::HandleCursorName(int) const { return IDC_ARROW; }

BOOL CDrawPoly::IntersectsRect(const RECT& rect) const {
  if (pointCount < 1) return FALSE;
  return TouchesRegion(CreatePolygonRgn(points.data(), pointCount, ALTERNATE), rect);
}

// Moves the points by the shift of the top left corner and does not stretch them: going from left
// 10 to left 25 adds 15 to each x. The new rectangle should therefore have the old size, or
// position no longer matches the points.
void CDrawPoly::SetPosition(const RECT& rect) {
  if (SameRect(rect, position)) return;
  Invalidate();
  const int dx = rect.left - position.left, dy = rect.top - position.top;
  for (int i = 0; i < pointCount; ++i) {
    points[static_cast<size_t>(i)].x += dx;
    points[static_cast<size_t>(i)].y += dy;
  }
  position = rect;
  Invalidate();
  MarkModified();
}

// Handle n is points[n - 1], so dragging moves a single vertex instead of a side of the box. The
// Invalidate after RecalcBounds is needed for a vertex that moves without changing the bounds.
void CDrawPoly::DragHandle(int handle, POINT p) {
  if (handle < 1 || handle > pointCount) return;
  POINT& at = points[static_cast<size_t>(handle - 1)];
  if (at.x == p.x && at.y == p.y) return;
  at = p;
  RecalcBounds();
  Invalidate();
  MarkModified();
}

// A point equal to the last one is dropped, as are points beyond kMaxPoints. Storage grows in
// steps of 10, keeping the vector's size equal to pointCapacity; entries from pointCount onwards
// are padding.
void CDrawPoly::AddPoint(POINT p) {
  if (pointCount > 0) {
    const POINT& last = points[static_cast<size_t>(pointCount - 1)];
    if (last.x == p.x && last.y == p.y) return;
  }
  if (pointCount >= kMaxPoints) return;
  if (pointCount == pointCapacity) {
    pointCapacity = std::min(pointCapacity + 10, kMaxPoints);
    points.resize(static_cast<size_t>(pointCapacity), POINT{0, 0});
  }
  points[static_cast<size_t>(pointCount++)] = p;
  // RecalcBounds repaints by itself when the bounds change, so only the other case needs a call
  // here.
  if (!RecalcBounds()) Invalidate();
  MarkModified();
}

bool CDrawPoly::RecalcBounds() {
  if (pointCount == 0) return false;
  RECT bounds{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 1; i < pointCount; ++i) {
    const POINT& p = points[static_cast<size_t>(i)];
    bounds = {std::min(bounds.left, p.x), std::min(bounds.top, p.y), std::max(bounds.right, p.x),
              std::max(bounds.bottom, p.y)};
  }
  if (SameRect(bounds, position)) return false;
  Invalidate();
  // Assigned directly, because SetPosition would shift the points, which are already where they
  // belong.
  position = bounds;
  Invalidate();
  return true;
}

void CDrawPoly::Paint(CDC* dc) {
  const HDC hdc = CDC::SafeHdcOf(dc);
  if (!hdc || pointCount == 0) return;
  double sx = 100, sy = 100;
  GetScale(sx, sy);
  const ObjectTools tools(hdc, *this, sx, sy, false);
  // Scales a copy, so the stored points keep their page units, and takes only the first pointCount
  // entries to leave out the padding.
  std::vector<POINT> scaled(points.begin(), points.begin() + pointCount);
  for (POINT& p : scaled) p = {Scaled(p.x, sx), Scaled(p.y, sy)};
  Polygon(hdc, scaled.data(), pointCount);
}

CFaxObj* CDrawPoly::Duplicate() const {
  auto* copy = new CDrawPoly(position);
  CopyBaseTo(*copy);
  copy->points = points;
  copy->pointCount = pointCount;
  copy->pointCapacity = pointCapacity;
  return copy;
}

// ---- CDrawOleObj

CDrawOleObj::CDrawOleObj() = default;

CDrawOleObj::CDrawOleObj(const RECT& rect) : CFaxObj(rect) {}

void CDrawOleObj::Serialize(CArchive& ar) {
  CFaxObj::Serialize(ar);
  if (ar.IsStoring()) {
    ar << extent.cx << extent.cy;
    ar << static_cast<const CObject*>(item);
    return;
  }
  ar >> extent.cx >> extent.cy;
  CObject* read = ar.ReadObject(RUNTIME_CLASS(CDrawItem));
  item = static_cast<CDrawItem*>(read);
  // The item read from the archive does not yet know its owner; without this link its change
  // notifications would be ignored.
  if (item) item->object = this;
}

void CDrawOleObj::SetPosition(const RECT& rect) {
  // An item active in place asks for its rectangle (OnGetItemPosition) when it is laid out again.
  CFaxObj::SetPosition(rect);
}

void CDrawOleObj::Paint(CDC* dc) {
  if (!item) return;
  double sx = 100, sy = 100;
  GetScale(sx, sy);
  RECT r{Scaled(position.left, sx), Scaled(position.top, sy), Scaled(position.right, sx), Scaled(position.bottom, sy)};
  item->Draw(dc, &r);
  const HDC hdc = CDC::SafeHdcOf(dc);
  // The tracker is a screen aid and is left out on a raster printer. Its hatching marks an item
  // that is open in its own window or UI active in place.
  if (hdc && !IsPrinting(hdc)) {
    const UINT state = item->GetItemState();
    const UINT style = state == COleClientItem::openState || state == COleClientItem::activeUIState
                           ? static_cast<UINT>(CRectTracker::hatchInside)
                           : 0u;
    CRectTracker tracker(&r, style);
    tracker.Draw(dc);
  }
}

void CDrawOleObj::Activate(CView*) { EditProperties(); }

void CDrawOleObj::EditProperties() {
  // The item's properties: its extent shown at 100 percent only.
  if (item) item->DoVerb(OLEIVERB_PROPERTIES, document ? document->GetView() : nullptr);
}

// An object without an item or document is copied as a plain CFaxObj. Otherwise the OLE item is
// cloned as well, since two objects must not share one item: each destroys its own.
CFaxObj* CDrawOleObj::DuplicateInto(CFaxDoc* target) {
  if (!item || !document) {
    CFaxObj* copy = CFaxObj::Duplicate();
    if (target) target->AddObject(copy);
    return copy;
  }
  auto* copy = new CDrawOleObj(position);
  auto* clone = new CDrawItem(document, copy);
  if (!clone->CreateCloneFrom(item)) {
    // Deleted before copy, because the destructor of CDrawItem still reads its owner.
    clone->Delete();
    delete copy;
    AfxThrowMemoryException();
  }
  copy->item = clone;
  copy->extent = extent;
  copy->pen = pen;
  copy->hasPen = hasPen;
  copy->brush = brush;
  copy->hasBrush = hasBrush;
  if (target) target->AddObject(copy);
  return copy;
}

void CDrawOleObj::OpenItem() {
  if (!item) return;
  CFaxView* v = document ? document->GetView() : nullptr;
  if (document) document->BeginWaitCursor();
  // Holding Ctrl opens the item in its own window; otherwise its primary verb runs.
  item->DoVerb((GetKeyState(VK_CONTROL) & 0x8000) ? OLEIVERB_OPEN : OLEIVERB_PRIMARY, v);
  if (document) document->EndWaitCursor();
  // The frame keeps a two-pixel border with its bevel lines around the view while the item is
  // active in place.
  if (auto* frame = v ? DYNAMIC_DOWNCAST(CToolFrame, v->GetParentFrame()) : nullptr)
    frame->SetDockInfo(RECT{2, 2, 2, 2}, 195, 3840);
}

// The item goes first, as its destructor looks back at this object. Deleting the object directly
// would skip the item's Delete.
void CDrawOleObj::Destroy() {
  if (item) {
    item->Delete();
    item = nullptr;
  }
  delete this;
}

// ---- CDrawItem

CDrawItem::CDrawItem(COleDocument* container, CDrawOleObj* owner) : COleClientItem(container), object(owner) {}

CDrawItem::~CDrawItem() {
  // Clears the owner's pointer only if it still refers to this item, so a clone that was never
  // attached leaves its owner untouched.
  if (object && object->item == this) object->item = nullptr;
}

namespace {
// a * b / c through 64 bits, rounded half away from zero (-1 for c == 0), as the system's MulDiv.
LONG ScaleRounded(LONG a, LONG b, LONG c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  // Adding half the divisor to the magnitudes before dividing rounds the result, and the sign is
  // applied afterwards: 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4.
  const long long q = (p >= 0) == (c > 0) ? (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c)
                                          : -((std::llabs(p) + std::llabs(c) / 2) / std::llabs(c));
  return static_cast<LONG>(q);
}
}  // namespace

// Fits the rectangle to a newly reported extent, keeping left and top. A known extent scales the
// current size in proportion, so a width of 200 becomes 300 when the extent goes from 1000 to
// 1500. While the item is active in place, or if one stored side is 0, only the stored extent
// changes. Returns FALSE if nothing changed.
BOOL CDrawItem::ApplyExtent(RECT& rect, SIZE& stored, SIZE reported, BOOL inPlaceActive) {
  if (reported.cx == stored.cx && reported.cy == stored.cy) return FALSE;
  if (stored.cx != 0 || stored.cy != 0) {
    if (!inPlaceActive && stored.cx != 0 && stored.cy != 0) {
      rect.right = rect.left + ScaleRounded(rect.right - rect.left, reported.cx, stored.cx);
      rect.bottom = rect.top + ScaleRounded(rect.bottom - rect.top, reported.cy, stored.cy);
    }
  } else {
    // The first extent sets the size outright. OLE reports hundredths of a millimetre, so 2540,
    // one inch, becomes 100 page units.
    rect.right = rect.left + ScaleRounded(reported.cx, 10, 254);
    rect.bottom = rect.top + ScaleRounded(reported.cy, 10, 254);
  }
  stored = reported;
  return TRUE;
}

BOOL CDrawItem::UpdateExtent() {
  SIZE size{0, 0};
  if (!object || !GetExtent(&size)) return FALSE;
  if (!ApplyExtent(object->position, object->extent, size, IsInPlaceActive())) return FALSE;
  object->Invalidate();
  return TRUE;
}

void CDrawItem::OnChange(OLE_NOTIFICATION code, DWORD param) {
  COleClientItem::OnChange(code, param);
  if (!object) return;
  if (code == OLE_CHANGED) {
    UpdateExtent();
    object->Invalidate();
  } else if (code == OLE_CHANGED_STATE || code == OLE_CHANGED_ASPECT) {
    object->Invalidate();
  }
}

void CDrawItem::OnGetItemPosition(CRect& rect) {
  if (!object) return COleClientItem::OnGetItemPosition(rect);
  // An empty rectangle means the item has not been sized yet, so its extent is fetched first to
  // give it an area to activate in.
  if (object->position.left == object->position.right || object->position.top == object->position.bottom)
    UpdateExtent();
  double sx = 100, sy = 100;
  object->GetScale(sx, sy);
  rect = CRect(Scaled(object->position.left, sx), Scaled(object->position.top, sy),
               Scaled(object->position.right, sx), Scaled(object->position.bottom, sy));
}

void CDrawItem::OnActivate() {
  // One item active in place per view: another one of the document there is closed first.
  if (COleDocument* doc = GetDocument())
    if (CView* view = GetActiveView())
      if (COleClientItem* active = doc->GetInPlaceActiveItem(view); active && active != this) active->Close();
  COleClientItem::OnActivate();
}

void CDrawItem::OnDeactivateUI(BOOL undoable) {
  COleClientItem::OnDeactivateUI(undoable);
  DWORD status = 0;
  // An inside-out item may stay active in place after losing its user interface, so it is hidden
  // explicitly.
  if (LPOLEOBJECT ole = GetOleObject(); ole && SUCCEEDED(ole->GetMiscStatus(GetDrawAspect(), &status)) &&
                                         (status & OLEMISC_INSIDEOUT))
    DoVerb(OLEIVERB_HIDE, nullptr);
}

BOOL CDrawItem::OnChangeItemPosition(const CRect& rect) {
  if (object) {
    double sx = 100, sy = 100;
    object->GetScale(sx, sy);
    // Turns device coordinates back into page units, the reverse of Scaled: 150 at 150 percent
    // becomes 100. The position is then set directly, so the repainting and the modified flag are
    // handled here.
    const RECT page{static_cast<LONG>(rect.left * 100 / sx), static_cast<LONG>(rect.top * 100 / sy),
                    static_cast<LONG>(rect.right * 100 / sx), static_cast<LONG>(rect.bottom * 100 / sy)};
    if (!EqualRect(&page, &object->position)) {
      object->Invalidate();
      object->position = page;
      SIZE size{0, 0};
      if (GetExtent(&size)) object->extent = size;
      object->Invalidate();
      if (object->document) object->document->SetModifiedFlag();
    }
  }
  return COleClientItem::OnChangeItemPosition(rect);
}
