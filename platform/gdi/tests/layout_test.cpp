// A device context keeps its left-to-right layout flags; right-to-left layout is refused rather
// than drawn unmirrored.
#include <gtest/gtest.h>

#include "win32/errors.h"
#include "win32/wingdi.h"

namespace {

TEST(DcLayout, LeftToRightFlagsAreKeptAndRightToLeftRefused) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetLayout(dc), 0u);
  EXPECT_EQ(SetLayout(dc, LAYOUT_BITMAPORIENTATIONPRESERVED), 0u);
  EXPECT_EQ(GetLayout(dc), LAYOUT_BITMAPORIENTATIONPRESERVED);
  EXPECT_EQ(SetLayout(dc, LAYOUT_RTL), GDI_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(SetLayout(dc, 0x100), GDI_ERROR);
  EXPECT_EQ(GetLayout(dc), LAYOUT_BITMAPORIENTATIONPRESERVED);  // unchanged by the refusals
  EXPECT_EQ(SetLayout(dc, 0), LAYOUT_BITMAPORIENTATIONPRESERVED);
  DeleteDC(dc);
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_EQ(GetLayout(reinterpret_cast<HDC>(brush)), GDI_ERROR);  // not a device context
  DeleteObject(brush);
}

// The layout belongs to the device context: a later one, even under a handle value used again,
// starts from the default.
TEST(DcLayout, ANewDeviceContextStartsLeftToRight) {
  for (int i = 0; i < 64; ++i) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetLayout(dc), 0u) << "device context " << i;
    SetLayout(dc, LAYOUT_BITMAPORIENTATIONPRESERVED);
    DeleteDC(dc);
  }
}

}  // namespace
