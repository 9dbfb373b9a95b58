// Drawing objects: handles, cursors and hit tests at two zooms, the arrow outline, moves and
// resizes of shapes and polygons, copies, and the archive records with their refusals.
#include "faxdoc/fax_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "afx.h"
#include "faxdoc/fax_document.h"
#include "faxdoc/fax_view.h"
#include "faxdoc/text_object.h"
#include "archive_bytes.h"
#include "testing/python_tool.h"
#include "afxgdi_.h"
#include "win32/gdi_image.h"
#include "win32/input.h"
#include "win32/scoped_gdi.h"

namespace {

// A document shown by one (window-less) view, so that objects read its zoom.
struct Shown {
  Shown() {
    // MFC deletes a document when its last view leaves; this one is a member and must not be
    // deleted that way.
    doc.m_bAutoDelete = FALSE;
    doc.AddView(&view);
  }
  CFaxDoc doc;
  // Declared after the document so that it is destroyed first, while the document it is attached
  // to still exists.
  CFaxView view;
};

// POINT has no equality of its own. The tests compare inside EXPECT_TRUE and put POINT{...} in
// parentheses, because the preprocessor would split the macro's arguments at a comma between
// braces.
bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

TEST(FaxObject, HoverCursorsAreThePicturesOfTheProgram) {
  struct Case {
    std::unique_ptr<CFaxObj> object;
    UINT id;
  };
  auto shape = [](UINT s) {
    auto r = std::make_unique<CDrawRect>(RECT{0, 0, 10, 10});
    r->shape = s;
    return r;
  };
  Case cases[] = {{shape(CDrawRect::rectangle), 13010},      {shape(CDrawRect::roundRectangle), 13011},
                  {shape(CDrawRect::ellipse), 13013},        {shape(CDrawRect::line), 13009},
                  {shape(CDrawRect::arrow), 13015},          {shape(4), 13008},
                  {std::make_unique<CDrawText>(), 13012},    {std::make_unique<CDrawPoly>(), 13008}};
  std::set<std::string> pictures;
  auto picture = [&](HCURSOR cursor, UINT id) {
    // GetIconInfo hands out new bitmaps that the caller must delete, hence the scoped objects.
    ICONINFO info{};
    if (!GetIconInfo(cursor, &info)) return std::string();
    const win32::ScopedGdiObject mask(info.hbmMask), colour(info.hbmColor);
    EXPECT_FALSE(info.fIcon) << id;
    EXPECT_EQ(info.xHotspot, 7u) << id;
    EXPECT_EQ(info.yHotspot, 7u) << id;
    // The mask's rows: where the picture (black with a white rim) covers the page.
    BITMAP m{};
    GetObjectW(mask.get(), sizeof m, &m);
    EXPECT_EQ(m.bmWidth, 32) << id;
    // The buffer is sized from the bitmap's own row stride and height, so GetBitmapBits must
    // return exactly that many bytes.
    std::string bits(static_cast<size_t>(m.bmWidthBytes) * m.bmHeight, '\0');
    EXPECT_EQ(GetBitmapBits(static_cast<HBITMAP>(mask.get()), static_cast<LONG>(bits.size()), bits.data()),
              static_cast<LONG>(bits.size())) << id;
    return bits;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.object->HoverCursorId(), c.id);
    const HCURSOR cursor = c.object->GetHoverCursor();
    ASSERT_NE(cursor, nullptr) << c.id;
    EXPECT_EQ(cursor, c.object->GetHoverCursor()) << "loaded once and shared";
    pictures.insert(picture(cursor, c.id));
  }
  // The polygon tool's cursor has no object of its own; it is a resource beside the others.
  const HCURSOR polygon = LoadCursorW(AfxGetResourceHandle(), MakeIntResourceW(13014));
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(LoadCursorW(AfxGetResourceHandle(), MakeIntResourceW(13016)), nullptr) << "no such cursor";
  pictures.insert(picture(polygon, 13014));
  // The table's eight rows name seven ids, as shape 4 and the polygon share 13008; the polygon
  // tool's 13014 makes eight. Two cursors with equal masks would leave the set smaller.
  EXPECT_EQ(pictures.size(), 8u) << "each cursor has a picture of its own";
}

TEST(FaxObject, HandlesAndCursorsOfShapes) {
  CDrawRect line(RECT{100, 100, 50, 300});
  line.shape = CDrawRect::line;
  EXPECT_EQ(line.CountHandles(), 2);
  EXPECT_TRUE(line.GetHandlePoint(2) == (POINT{50, 300}));
  EXPECT_EQ(line.HoverCursorId(), 13009u);
  // Only right and bottom may follow the drag. Treating handle 2 as the top edge, as on the other
  // shapes, would move top to 310.
  line.DragHandle(2, POINT{60, 310});
  EXPECT_EQ(line.position.top, 100) << "handle 2 of a line is its end, not the top edge";
  EXPECT_EQ(line.position.right, 60);
  EXPECT_EQ(line.position.bottom, 310);

  // The cursor follows where the handle is on screen, not its number. With left and right swapped,
  // handle 1 sits at the top right and takes the other diagonal; with both axes swapped the two
  // changes cancel out. Side handles keep their cursor.
  struct {
    RECT rect;
    int handle;
    LPCWSTR cursor;
  } const cursors[] = {
      {{0, 0, 100, 50}, 1, IDC_SIZENWSE}, {{0, 0, 100, 50}, 2, IDC_SIZENS},   {{0, 0, 100, 50}, 3, IDC_SIZENESW},
      {{0, 0, 100, 50}, 4, IDC_SIZEWE},   {{0, 0, 100, 50}, 6, IDC_SIZENS},   {{0, 0, 100, 50}, 7, IDC_SIZENESW},
      {{0, 0, 100, 50}, 8, IDC_SIZEWE},   {{100, 0, 0, 50}, 1, IDC_SIZENESW},  // right edge dragged past left
      {{0, 50, 100, 0}, 1, IDC_SIZENESW}, {{100, 50, 0, 0}, 1, IDC_SIZENWSE}, {{100, 50, 0, 0}, 3, IDC_SIZENESW},
  };
  for (const auto& c : cursors) {
    const CDrawRect r(c.rect);
    // The IDC_ names are resource numbers cast to pointers, so comparing the pointers is the right
    // comparison.
    EXPECT_EQ(r.HandleCursorName(c.handle), c.cursor) << "handle " << c.handle << " of " << c.rect.left << ","
                                                      << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }

  CDrawRect round(RECT{0, 0, 100, 60});
  round.shape = CDrawRect::roundRectangle;
  EXPECT_EQ(round.CountHandles(), 9);
  // Handle 9 lies half the roundness in from the right and bottom: with the initial 16 x 16 that
  // is 100 - 8 = 92 and 60 - 8 = 52.
  EXPECT_TRUE(round.GetHandlePoint(9) == (POINT{92, 52}));
  EXPECT_EQ(round.HandleCursorName(9), IDC_SIZEALL);
  // Dragging inverts that rule, roundness being twice the distance to the right and bottom edges.
  // A point beyond the corner would give a negative value and is held at 2; (50, 30) gives 2 * 50
  // = 100 and 2 * 30 = 60.
  round.DragHandle(9, POINT{200, 200});
  EXPECT_EQ(round.roundness.cx, 2);
  EXPECT_EQ(round.roundness.cy, 2);
  round.DragHandle(9, POINT{50, 30});
  EXPECT_EQ(round.roundness.cx, 100);
  EXPECT_EQ(round.roundness.cy, 60);

  // The shapes are plain numbers here because the archive record stores the number; renumbering
  // the enumeration would change what saved records mean.
  const struct {
    UINT shape;
    UINT hover;
  } hovers[] = {{0, 13010}, {1, 13011}, {2, 13013}, {3, 13009}, {6, 13015}, {4, 13008}};
  for (const auto& h : hovers) {
    CDrawRect r(RECT{0, 0, 10, 10});
    r.shape = h.shape;
    EXPECT_EQ(r.HoverCursorId(), h.hover) << "shape " << h.shape;
  }
  CDrawPoly poly;
  EXPECT_EQ(poly.HandleCursorName(1), IDC_ARROW);
}

TEST(FaxObject, HandleHitBoxesFollowTheZoom) {
  Shown s;
  auto* r = new CDrawRect(RECT{100, 100, 200, 200});
  s.doc.AddObject(r);
  // A handle's box reaches from 3 screen pixels before its point up to, but not including, 3 after
  // it. At zoom 100 handle 1 covers 97 to 102; at zoom 50 the same pixels span twice the page
  // units, 94 to 105.
  const struct {
    double zoom;
    POINT point;
    int handle;
  } cases[] = {
      {100, {102, 102}, 1}, {100, {97, 97}, 1},  {100, {103, 100}, 0}, {100, {150, 203}, 0}, {100, {150, 202}, 6},
      {50, {94, 94}, 1},    {50, {105, 105}, 1}, {50, {106, 100}, 0},  {50, {93, 100}, 0},   {50, {200, 155}, 4},
  };
  for (const auto& c : cases) {
    s.view.zoomPercent = c.zoom;
    EXPECT_EQ(r->HitTestHandle(c.point, TRUE), c.handle) << "zoom " << c.zoom << " at " << c.point.x << "," << c.point.y;
  }
  EXPECT_EQ(r->HitTestHandle(POINT{150, 150}, FALSE), 1);
  EXPECT_EQ(r->HitTestHandle(POINT{200, 150}, FALSE), 0) << "right edge is outside";
  // The inside test needs left <= x < right, which no x meets when left is 200 and right is 100.
  const CDrawRect flipped(RECT{200, 100, 100, 200});
  EXPECT_EQ(flipped.HitTestHandle(POINT{150, 150}, FALSE), 0) << "an unselected flipped rectangle is never hit";
}

TEST(FaxObject, ExactShapeHitTests) {
  // IntersectsRect takes a rectangle, so a point is tested as the 1 x 1 rectangle that starts at
  // it.
  auto hits = [](const CFaxObj& o, POINT p) { return o.IntersectsRect(RECT{p.x, p.y, p.x + 1, p.y + 1}) != FALSE; };
  CDrawRect line(RECT{100, 100, 300, 100});
  line.shape = CDrawRect::line;
  EXPECT_TRUE(hits(line, {200, 102})) << "a 1-pixel line is hit 2 pixels beside (width 6 for hit tests)";
  EXPECT_FALSE(hits(line, {200, 110}));
  EXPECT_FALSE(hits(line, {350, 100}));
  CDrawRect dot(RECT{5, 5, 5, 5});
  dot.shape = CDrawRect::line;
  EXPECT_FALSE(hits(dot, {5, 5})) << "a line without length";

  CDrawRect ellipse(RECT{0, 0, 100, 100});
  ellipse.shape = CDrawRect::ellipse;
  EXPECT_TRUE(hits(ellipse, {50, 50}));
  // The point is about 66 from the centre (47 across and 47 down), beyond the radius of 50.
  EXPECT_FALSE(hits(ellipse, {3, 3})) << "outside the ellipse, inside its rectangle";
  const CDrawRect rect(RECT{0, 0, 100, 100});
  EXPECT_TRUE(hits(rect, {3, 3}));

  CDrawRect arrow(RECT{0, 0, 200, 0});
  arrow.shape = CDrawRect::arrow;
  arrow.pen.lopnWidth = {2, 2};
  // The head is 22 long and its half-width grows evenly from the tip, so at x 20 it is 11 * 20 /
  // 22 = 10, which takes in y 8.
  EXPECT_TRUE(hits(arrow, {20, 8})) << "inside the head (half-width 11 at its base)";
  EXPECT_FALSE(hits(arrow, {100, 10})) << "beside the shaft";
  EXPECT_TRUE(hits(arrow, {100, 2}));

  CDrawPoly triangle(RECT{0, 0, 0, 0});
  for (POINT p : {POINT{0, 0}, POINT{100, 0}, POINT{0, 100}}) triangle.AddPoint(p);
  EXPECT_TRUE(hits(triangle, {10, 10}));
  // This point is inside the bounding rectangle but beyond the slanted side, where x + y = 100, so
  // a test of the bounds alone would hit.
  EXPECT_FALSE(hits(triangle, {90, 90}));
}

TEST(FaxObject, ArrowOutline) {
  // Head length min(width + 20, length / 2), half-width width + 9, the shaft width wide.
  const struct {
    // The second row is the boundary, where 2 + 20 and 44 / 2 are both 22; in the third, half the
    // length, 15, is the smaller.
    int length, width, head;
  } cases[] = {{200, 2, 22}, {44, 2, 22}, {30, 2, 15}, {300, 10, 30}};
  for (const auto& c : cases) {
    std::array<POINT, 7> o;
    ASSERT_TRUE(CDrawRect::ArrowOutline(0, 0, c.length, 0, c.width, 0, o));
    // The outline runs from the tip, which is the start point, to one head corner, along the shaft
    // to its far end, and back on the other side to the second head corner at index 6.
    EXPECT_TRUE(o[0] == (POINT{0, 0})) << "the tip";
    EXPECT_EQ(o[1].x, c.head) << "length " << c.length;
    EXPECT_EQ(o[1].y, c.width + 9);
    EXPECT_EQ(o[6].y, -(c.width + 9));
    EXPECT_EQ(o[2].y, c.width / 2);
    EXPECT_TRUE(o[3] == (POINT{c.length, c.width / 2}));
    EXPECT_TRUE(o[4] == (POINT{c.length, -c.width / 2}));
  }
  std::array<POINT, 7> o;
  // Equal start and end points give no direction to lay the head along, so the caller gets FALSE
  // and must not use the points.
  EXPECT_FALSE(CDrawRect::ArrowOutline(3, 3, 3, 3, 1, 6, o));
}

TEST(FaxObject, PolygonPointsMovesAndCopies) {
  Shown s;
  auto* poly = new CDrawPoly(RECT{0, 0, 0, 0});
  s.doc.AddObject(poly);
  // Adding an object marks the document modified; clearing the flag makes the later check speak
  // for AddPoint alone.
  s.doc.SetModifiedFlag(FALSE);
  for (POINT p : {POINT{10, 10}, POINT{10, 10}, POINT{50, 10}, POINT{30, 40}}) poly->AddPoint(p);
  EXPECT_EQ(poly->pointCount, 3) << "a repeated point is added once";
  EXPECT_EQ(poly->pointCapacity, 10);
  EXPECT_EQ(poly->position.right, 50);
  EXPECT_EQ(poly->position.bottom, 40);
  EXPECT_TRUE(s.doc.IsModified());
  EXPECT_EQ(poly->CountHandles(), 3);
  EXPECT_TRUE(poly->GetHandlePoint(3) == (POINT{30, 40}));

  // The bounds were (10, 10, 50, 40), so the new rectangle has the same 40 x 30 size and each
  // point shifts by (100, 200): (30, 40) becomes (130, 240).
  poly->SetPosition(RECT{110, 210, 150, 240});
  EXPECT_TRUE(poly->points[0] == (POINT{110, 210}));
  EXPECT_TRUE(poly->points[2] == (POINT{130, 240})) << "the shape moves as a whole";
  // Handles count from 1 and points from 0, so handle 2 moves points[1]. The bounds are then taken
  // anew from the points, giving right 170 and top 200.
  poly->DragHandle(2, POINT{170, 200});
  EXPECT_TRUE(poly->points[0] == (POINT{110, 210}));
  EXPECT_TRUE(poly->points[1] == (POINT{170, 200}));
  EXPECT_EQ(poly->position.right, 170);
  EXPECT_EQ(poly->position.top, 200);

  // Three points and nine more make twelve, which outgrows the room for ten; it grows to twenty.
  for (int i = 0; i < 9; ++i) poly->AddPoint(POINT{i, 500});
  EXPECT_EQ(poly->pointCapacity, 20);

  CFaxObj* copy = poly->Duplicate();
  auto* p2 = DYNAMIC_DOWNCAST(CDrawPoly, copy);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->document, nullptr);
  EXPECT_EQ(p2->pointCount, poly->pointCount);
  EXPECT_TRUE(p2->points[1] == (POINT{170, 200}));
  // Duplicate leaves the copy outside any document, so the test has to dispose of it itself.
  copy->Destroy();

  // The last argument is not the shape number: 9 yields a line here, while 5 yields shape 1 in the
  // archive test.
  CDrawRect shape(RECT{1, 2, 3, 4}, TRUE, RGB(1, 2, 3), 4, FALSE, RGB(4, 5, 6), 9);
  EXPECT_EQ(shape.shape, static_cast<UINT>(CDrawRect::line));
  CFaxObj* shapeCopy = shape.DuplicateInto(&s.doc);
  EXPECT_EQ(s.doc.objects.GetTail(), shapeCopy);
  EXPECT_EQ(static_cast<CDrawRect*>(shapeCopy)->shape, static_cast<UINT>(CDrawRect::line));
  EXPECT_EQ(shapeCopy->pen.lopnWidth.y, 4);
  EXPECT_EQ(s.doc.ObjectAtPoint(POINT{2, 3}), shapeCopy);
}

TEST(FaxObject, PropertiesApplyToNewObjects) {
  CDrawRect r(RECT{0, 0, 10, 10});
  // TRUE as the last argument switches the fill off, yet the fill colour is still remembered for
  // the next object.
  r.ApplyProperties(RGB(10, 20, 30), RGB(40, 50, 60), 0, TRUE);
  EXPECT_FALSE(r.hasPen) << "width 0 turns the outline off";
  EXPECT_FALSE(r.hasBrush);
  const CDrawRect next(RECT{0, 0, 1, 1});
  EXPECT_EQ(next.pen.lopnColor, RGB(10, 20, 30));
  EXPECT_EQ(next.brush.lbColor, RGB(40, 50, 60));
  EXPECT_EQ(next.pen.lopnStyle, static_cast<UINT>(PS_INSIDEFRAME));
  // The remembered colours are static and would carry over into objects made by later tests.
  CFaxObj::lastPenColour = CFaxObj::lastFillColour = 0;
}

TEST(FaxObject, ArchiveRecords) {
  // Right is left of left on purpose: the record must keep the rectangle as drawn, without putting
  // its edges in order.
  CDrawRect rect(RECT{10, 20, -30, 40}, TRUE, RGB(1, 2, 3), 5, TRUE, RGB(7, 8, 9), 5);
  CDrawPoly poly(RECT{0, 0, 0, 0});
  poly.AddPoint(POINT{1, 2});
  poly.AddPoint(POINT{-3, 4});
  const std::vector<BYTE> r = StoreBytes(rect), p = StoreBytes(poly);
  // Python's struct module reads the bytes independently of Serialize; "<" means little-endian
  // without padding. Colours appear as 0x00BBGGRR: RGB(1, 2, 3) is 1 + 2 * 256 + 3 * 65536 =
  // 197121. A polygon has its point count at byte 48, its capacity at byte 50 and its points from
  // byte 52.
  const std::string decoded = testing_support::RunPython(R"(
import struct, sys
b = sys.stdin.buffer.read()
r, p = b[:58], b[58:]
print(len(r), struct.unpack('<4iH4IH3IH2i', r))
print(len(p), struct.unpack_from('<4iH4IH3IHH', p), struct.unpack_from('<4i', p, 52))
)",
                                                                 std::string(r.begin(), r.end()) + std::string(p.begin(), p.end()));
  EXPECT_EQ(decoded,
            "58 (10, 20, -30, 40, 1, 6, 5, 5, 197121, 1, 0, 591879, 0, 1, 16, 16)\n"
            "68 (-3, 2, 1, 4, 1, 6, 1, 1, 0, 0, 0, 0, 0, 2, 10) (1, 2, -3, 4)\n");

  CDrawRect rectBack;
  EXPECT_EQ(LoadCause(rectBack, r), -1);
  EXPECT_EQ(rectBack.position.right, -30);
  EXPECT_EQ(rectBack.shape, 1u);
  EXPECT_EQ(rectBack.brush.lbColor, RGB(7, 8, 9));
  CDrawPoly polyBack;
  EXPECT_EQ(LoadCause(polyBack, p), -1);
  ASSERT_EQ(polyBack.pointCount, 2);
  EXPECT_EQ(polyBack.pointCapacity, 10);
  EXPECT_TRUE(polyBack.points[1] == (POINT{-3, 4}));

  // Crafted records fail cleanly.
  CDrawPoly bad;
  std::vector<BYTE> moreThanRoom = p;
  moreThanRoom[48] = 11;  // eleven points in room for ten
  EXPECT_EQ(LoadCause(bad, moreThanRoom), CArchiveException::badIndex);
  // Count and capacity are now both 65535, so the count fits the room and passes that check; the
  // read then runs out of data after the two points present.
  std::vector<BYTE> claimsMany = p;
  claimsMany[48] = 0xFF;
  claimsMany[49] = 0xFF;
  claimsMany[50] = 0xFF;
  claimsMany[51] = 0xFF;
  EXPECT_EQ(LoadCause(bad, claimsMany), CArchiveException::endOfFile);
  // Thirty bytes hold the position (16), the pen flag (2) and the pen's style and width (12), so
  // the record breaks off before the pen colour.
  EXPECT_EQ(LoadCause(bad, {p.begin(), p.begin() + 30}), CArchiveException::endOfFile);
  CDrawRect shortRect;
  EXPECT_EQ(LoadCause(shortRect, {r.begin(), r.end() - 1}), CArchiveException::endOfFile);
}

TEST(FaxObject, PaintedShapesOnAPage) {
  // Painting at zoom 50 halves coordinates; the properties of every family reach the device.
  Shown s;
  s.view.zoomPercent = 50;
  auto* filled = new CDrawRect(RECT{100, 100, 300, 200});
  filled->pen.lopnColor = filled->brush.lbColor = RGB(0, 0, 0);
  s.doc.AddObject(filled);
  auto* open = new CDrawRect(RECT{400, 100, 600, 200});
  open->hasBrush = FALSE;
  open->pen.lopnColor = RGB(0, 0, 0);
  s.doc.AddObject(open);
  BITMAPINFO info{};
  // The negative height makes the rows run from the top down, so pixel (x, y) is element y * 400 +
  // x.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 400, -150, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
  const win32::ScopedGdiObject surface(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_NE(bits, nullptr);
  // Declared last, so the bitmap is selected out of the device context before either of them is
  // deleted.
  const win32::ScopedSelectObject selected(dc.get(), surface.get());
  // A new DIB section is all zero, that is black; without the white fill the black shapes could
  // not be told from the page.
  PatBlt(dc.get(), 0, 0, 400, 150, WHITENESS);
  CDC wrapper;
  wrapper.Attach(dc.get());
  EXPECT_TRUE(s.doc.Draw(&wrapper, &s.view));
  // A CDC deletes the device context it still holds when it is destroyed, but this one belongs to
  // the scoped object above.
  wrapper.Detach();
  // GDI may batch drawing calls; the flush completes them before the pixels are read directly from
  // memory.
  GdiFlush();
  // The top byte of a 32-bit pixel is not part of its colour and is masked off before comparing.
  auto pixel = [bits](int x, int y) { return static_cast<const DWORD*>(bits)[y * 400 + x] & 0xFFFFFF; };
  EXPECT_EQ(pixel(100, 75), 0u) << "inside the filled rectangle (50..150, 50..100)";
  EXPECT_EQ(pixel(49, 75), 0xFFFFFFu);
  // At half size this rectangle covers 200..300 by 50..100: its middle stays white without a
  // brush, and x 200 falls on the outline.
  EXPECT_EQ(pixel(250, 75), 0xFFFFFFu) << "inside the open rectangle";
  EXPECT_EQ(pixel(200, 75), 0u) << "its left edge";
}

}  // namespace
