// The extent an embedded object's server reports sizes its rectangle on the page.
#include <gtest/gtest.h>

#include "faxdoc/fax_object.h"
#include "win32/rect.h"

namespace {

// A stored extent of zero takes the size straight from the report: 2540 HIMETRIC give 100 units of
// width. Otherwise the present size is scaled by reported over stored, with left and top kept:
// width 100 * 5080 / 2540 = 200, so right becomes 210, and height 50 * 635 / 1270 = 25, so bottom
// becomes 45.
TEST(DrawItem, ExtentSizesThenScalesTheRectangleExceptWhileActiveInPlace) {
  const struct {
    const char* name;
    RECT rect;
    SIZE stored, reported;
    BOOL inPlace;
    BOOL changed;
    RECT want;
  } cases[] = {
      // 2540 x 1270 HIMETRIC are 100 x 50 hundredths of an inch.
      {"first report", {10, 20, 10, 20}, {0, 0}, {2540, 1270}, FALSE, TRUE, {10, 20, 110, 70}},
      {"later report scales", {10, 20, 110, 70}, {2540, 1270}, {5080, 635}, FALSE, TRUE, {10, 20, 210, 45}},
      {"active in place stores only", {10, 20, 110, 70}, {2540, 1270}, {5080, 635}, TRUE, TRUE, {10, 20, 110, 70}},
      {"unchanged", {10, 20, 110, 70}, {2540, 1270}, {2540, 1270}, FALSE, FALSE, {10, 20, 110, 70}},
  };
  for (const auto& c : cases) {
    RECT rect = c.rect;
    SIZE stored = c.stored;
    EXPECT_EQ(CDrawItem::ApplyExtent(rect, stored, c.reported, c.inPlace), c.changed) << c.name;
    EXPECT_TRUE(EqualRect(&rect, &c.want)) << c.name << ": " << rect.left << "," << rect.top << "," << rect.right
                                           << "," << rect.bottom;
    // The report is stored even while in place, where the rectangle itself stays as it was.
    EXPECT_EQ(stored.cx, c.reported.cx) << c.name;
    EXPECT_EQ(stored.cy, c.reported.cy) << c.name;
  }
}

}  // namespace
