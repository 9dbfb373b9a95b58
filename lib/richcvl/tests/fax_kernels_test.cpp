// Rotation, flipping and grey scaling of page bitmaps; ImageMagick judges the quarter turn.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "fax_test_util.h"
#include "richcvl/fax_kernels.h"

namespace {

// Checks the kernels that rotate, flip, grey-scale and rescale page bitmaps and run lists. ToDib
// and FromDib move a generated page into and out of the padded row layout that the kernels work
// on. Results are compared with ImageMagick, with the inverse operation, or with a plain
// pixel-by-pixel count written out in the test.
class FaxKernelsTest : public fax_test::ScratchDir {};

// A page as a DIB-style bitmap: rows padded to 32 bits.
std::vector<std::uint8_t> ToDib(const FaxPageBitmap& p) {
  // Rows are padded to whole 32-bit words: 48 pixels take 6 bytes but a stride of 8. Copying
  // p.Stride() bytes leaves the padding at 0xFF.
  const std::size_t s = cvl_BitmapStride(p.width, 1);
  std::vector<std::uint8_t> out(s * static_cast<std::size_t>(p.height), 0xFF);
  for (int y = 0; y < p.height; ++y) std::memcpy(out.data() + s * y, p.Row(y), p.Stride());
  return out;
}
FaxPageBitmap FromDib(const std::vector<std::uint8_t>& d, int w, int h) {
  FaxPageBitmap p;
  p.Reset(w, h);
  const std::size_t s = cvl_BitmapStride(w, 1);
  for (int y = 0; y < h; ++y) std::memcpy(p.Row(y), d.data() + s * y, p.Stride());
  return p;
}

TEST_F(FaxKernelsTest, QuarterTurnsMatchImageMagickAndUndoEachOther) {
  const int w = 1728, h = 2304;
  const FaxPageBitmap page = fax_test::MakeTestPage(w, h, 21);
  const auto src = ToDib(page);
  // A quarter turn swaps the sides, so the target has rows of h pixels and w of them. Both 1728
  // and 2304 are multiples of 32, so no row has padding and the buffers can be compared whole.
  std::vector<std::uint8_t> r90(cvl_BitmapStride(h, 1) * w), back(src.size());
  ASSERT_TRUE(cvl_RotateBitmap(src.data(), r90.data(), w, h, 90, 1));
  ASSERT_TRUE(cvl_RotateBitmap(r90.data(), back.data(), h, w, 270, 1));
  EXPECT_TRUE(back == src);
  if (!fax_test::HaveTool("convert", "imagemagick")) return;
  fax_test::WriteFile(Path("p.pbm"), fax_test::ToPbm(page));
  FaxPageBitmap im;
  ASSERT_TRUE(fax_test::FromPbm(fax_test::Run("convert " + Path("p.pbm") + " -rotate 90 pbm:-"), im));
  // Turning there and back would also succeed if both turns went the wrong way; ImageMagick
  // settles the direction.
  EXPECT_EQ(FromDib(r90, h, w), im);
  // 180 degrees on a width that is not a multiple of 32 shifts the picture by the fill bits.
  FaxPageBitmap small = fax_test::MakeTestPage(48, 40, 3);
  const auto s2 = ToDib(small);
  std::vector<std::uint8_t> r180(s2.size());
  ASSERT_TRUE(cvl_RotateBitmap(s2.data(), r180.data(), 48, 40, 180, 1));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) {
      // The whole 64-bit row is reversed, padding included: column 0 lands at 63 and column 47 at
      // 16, so the picture starts after 16 fill bits. Row 0 goes to row 39.
      const int sx = x, sy = y, tx = 63 - sx, ty = 39 - sy;  // 16 fill bits lead each row
      const bool a = s2[8 * sy + sx / 8] & (0x80 >> (sx % 8));
      const bool b = r180[8 * ty + tx / 8] & (0x80 >> (tx % 8));
      ASSERT_EQ(a, b) << x << "," << y;
    }
  // Other angles and depths leave the target untouched.
  std::vector<std::uint8_t> untouched(s2.size(), 0x5A);
  EXPECT_FALSE(cvl_RotateBitmap(s2.data(), untouched.data(), 48, 40, 45, 1));
  EXPECT_FALSE(cvl_RotateBitmap(s2.data(), untouched.data(), 48, 40, 90, 2));
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](auto b) { return b == 0x5A; }));
}

TEST_F(FaxKernelsTest, GreyDepthRotationAndFlip) {
  // 8-bit quarter turn there and back, flip twice.
  const int w = 37, h = 23;
  std::vector<std::uint8_t> g(cvl_BitmapStride(w, 8) * h);
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> t(cvl_BitmapStride(h, 8) * w), b(g.size());
  ASSERT_TRUE(cvl_RotateBitmap(g.data(), t.data(), w, h, 90, 8));
  ASSERT_TRUE(cvl_RotateBitmap(t.data(), b.data(), h, w, 270, 8));
  // Only the w pixels of each row are compared, since the padding bytes carry no picture and need
  // not survive the turns.
  for (int y = 0; y < h; ++y) EXPECT_EQ(0, std::memcmp(&g[cvl_BitmapStride(w, 8) * y], &b[cvl_BitmapStride(w, 8) * y], w));
  const auto page = ToDib(fax_test::MakeTestPage(64, 9, 1));
  auto flipped = page;
  cvl_FlipBitmap(flipped.data(), 64, 9);
  // Nine rows of 8 bytes: after the flip the first row must be the old row 8.
  EXPECT_EQ(0, std::memcmp(flipped.data(), page.data() + 8 * 8, 8));
  cvl_FlipBitmap(flipped.data(), 64, 9);
  EXPECT_TRUE(flipped == page);
}

TEST_F(FaxKernelsTest, GreyScalingStaysWithinTheRange) {
  struct Case { double factor; bool force8; int n, g, bpp; };
  // n is the block side, 1 / factor rounded down, and g = n * n is the brightest grey. A factor of
  // 0.3 gives 3 and 9, which fit 4 bits; 0.25 gives 4 and 16, one more than 4 bits can hold, so 8
  // are used even without force8.
  for (const Case& c : {Case{0.5, false, 2, 4, 4}, Case{0.25, false, 4, 16, 8}, Case{0.3, false, 3, 9, 4},
                        Case{0.3, true, 3, 9, 8}, Case{0.45, false, 2, 4, 4}}) {
    const FaxGreyPlan plan = cvl_GreyScalePlan(1728, 2304, c.factor, c.force8);
    ASSERT_TRUE(plan.valid);
    EXPECT_EQ(plan.n, c.n);
    EXPECT_EQ(plan.maxGrey, c.g);
    EXPECT_EQ(plan.bitsPerPixel, c.bpp);
    // An all-white page is G everywhere (never above, even where a block is wider than n), an
    // all-black one 0.
    for (std::uint8_t fill : {0xFF, 0x00}) {
      std::vector<std::uint8_t> src(cvl_BitmapStride(1728, 1) * 2304, fill);
      // A pixel the kernel fails to write would read as 14 or 238, which is neither 0 nor any of
      // the maxima 4, 9 and 16.
      std::vector<std::uint8_t> out(plan.stride * plan.height, 0xEE);
      ASSERT_TRUE(cvl_ScaleBitmap(src.data(), out.data(), 1728, 2304, 2, c.factor, c.force8));
      for (int y = 0; y < plan.height; ++y)
        for (int x = 0; x < plan.width; ++x) {
          const std::uint8_t* row = out.data() + plan.stride * y;
          // With 4 bits per pixel, the even column sits in the high half of the byte and the odd
          // one in the low half.
          const int v = plan.bitsPerPixel == 8 ? row[x] : ((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4);
          ASSERT_EQ(v, fill ? c.g : 0) << c.factor << " at " << x << "," << y;
        }
    }
  }
  // Halving and quartering count each 2 x 2 or 4 x 4 block (the table-driven paths) like the
  // general path does.
  const auto page = ToDib(fax_test::MakeTestPage(1728, 200, 4));
  for (const auto& [factor, k] : {std::pair{0.5, 2}, std::pair{0.25, 4}})
    for (bool force8 : {false, true}) {
      const FaxGreyPlan plan = cvl_GreyScalePlan(1728, 200, factor, force8);
      std::vector<std::uint8_t> out(plan.stride * plan.height);
      ASSERT_TRUE(cvl_ScaleBitmap(page.data(), out.data(), 1728, 200, 2, factor, force8));
      const std::size_t s = cvl_BitmapStride(1728, 1);
      for (int y = 0; y < plan.height; ++y)
        for (int x = 0; x < plan.width; ++x) {
          // Counts the white bits of the block directly. For k = 2, output pixel 3 covers source
          // columns 6 and 7, and its grey is 0 to 4.
          int c = 0;
          for (int dy = 0; dy < k; ++dy)
            for (int dx = 0; dx < k; ++dx) {
              const int sx = k * x + dx, sy = k * y + dy;
              c += (page[s * sy + sx / 8] >> (7 - sx % 8)) & 1;
            }
          const std::uint8_t* row = out.data() + plan.stride * y;
          const int v = plan.bitsPerPixel == 8 ? row[x] : ((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4);
          ASSERT_EQ(v, c) << x << "," << y << " factor " << factor << " force8 " << force8;
        }
    }
  EXPECT_FALSE(cvl_GreyScalePlan(1728, 2304, 0.05, false).valid);  // runs of 20 rows
  EXPECT_FALSE(cvl_GreyScalePlan(1728, 2304, 1.5, false).valid);
}

TEST_F(FaxKernelsTest, RunListRescaling) {
  // Runs 0..10 white, 10..12 black, 12..40 white at half size: the 1-pixel black run collapses.
  FaxRunList runs = {10, 11, 40, 40, 40, 40};
  std::vector<int> half(41);
  // The map needs 41 entries because a run may end at the width itself, 40.
  for (int i = 0; i <= 40; ++i) half[i] = i / 2;
  FaxRunList out;
  cvl_ScaleRunsDown(40, 20, runs, half.data(), out);
  EXPECT_EQ(out, (FaxRunList{20, 20, 20, 20}));
  runs = {10, 14, 40, 40, 40, 40};
  cvl_ScaleRunsDown(40, 20, runs, half.data(), out);
  EXPECT_EQ(out, (FaxRunList{5, 7, 20, 20, 20, 20}));
  std::vector<int> twice(41);
  for (int i = 0; i <= 40; ++i) twice[i] = i * 2;
  // Uses the runs set before the second downscale: the ends 10 and 14 become 20 and 28.
  cvl_ScaleRunsUp(40, 80, runs, twice.data(), out);
  EXPECT_EQ(out, (FaxRunList{20, 28, 80, 80, 80, 80}));
  std::uint8_t h[48];
  // The 48 bytes are a 40-byte header and two 4-byte palette entries, black at 40 and white at 44.
  // A negative height marks the rows as stored top down.
  cvl_InitMonoDibHeader(h, 1728, -2304);
  EXPECT_EQ(h[0], 40);
  EXPECT_EQ(h[14], 1);
  EXPECT_EQ(h[44], 255);
  EXPECT_EQ(h[40], 0);
}

}  // namespace
