// G3/G4 coding checked against libtiff (tiffcp, PIL) and netpbm (pbmtog3, g3topbm).
#include <gtest/gtest.h>

#include "fax_test_util.h"
#include "richcvl/g3_codec.h"
#include "richcvl/tiff_file.h"

namespace {

using fax_test::MakeTestPage;

class G3CodecTest : public fax_test::ScratchDir {};

void WriteTiff(const std::string& path, const std::vector<FaxPageBitmap>& pages, unsigned coding) {
  ASSERT_EQ(fax_test::WriteFaxTiff(path, pages, coding), 0);
}

TEST_F(G3CodecTest, RoundTripAndKnownCodes) {
  // A white row of 1728 after the page's leading EOL: make-up 1728 (010011011), white 0
  // (00110101), then the EOL so that its 1 ends a 16-bit word (14 fill zeros), then RTC.
  FaxPageBitmap white;
  white.Reset(1728, 1);
  std::vector<std::uint8_t> g3;
  ASSERT_EQ(cvl_EncodeFaxPage(white, CVL_COD_G3_FINE, g3), 0);
  const std::vector<std::uint8_t> expect = {0x00, 0x01, 0x4D, 0x9A, 0x80, 0x01, 0x00, 0x10, 0x01, 0x00, 0x10,
                                            0x01, 0x00, 0x10, 0x01};
  EXPECT_EQ(g3, expect);

  // Every coding round-trips, rows that start black, full-black rows and odd widths included.
  for (int width : {1728, 2592, 3456, 1000, 16}) {
    FaxPageBitmap p = MakeTestPage(width, 300, 7);
    for (unsigned coding : {1u, 2u, 4u, 8u, 16u, 32u}) {
      std::vector<std::uint8_t> data;
      ASSERT_EQ(cvl_EncodeFaxPage(p, coding, data), 0);
      FaxPageBitmap back;
      ASSERT_EQ(cvl_DecodeFaxPage(data.data(), data.size(), coding, width, 0, back), 0)
          << width << " " << coding;
      EXPECT_EQ(back, p) << "width " << width << " coding " << coding;
    }
  }
}

TEST_F(G3CodecTest, LongRunsUseExtendedMakeupCodes) {
  // A 2700-pixel white run, then black to the end: horizontal mode codes 2560 + 128 + 12.
  FaxPageBitmap p;
  p.Reset(3456, 2);
  for (int x = 2700; x < 3456; ++x) p.Row(0)[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
  for (unsigned coding : {4u, 16u}) {
    std::vector<std::uint8_t> data;
    ASSERT_EQ(cvl_EncodeFaxPage(p, coding, data), 0);
    FaxPageBitmap back;
    ASSERT_EQ(cvl_DecodeFaxPage(data.data(), data.size(), coding, 3456, 2, back), 0);
    EXPECT_EQ(back, p);
  }
}

TEST_F(G3CodecTest, LibtiffDecodesOurPages) {
  if (!fax_test::HaveTool("tiffcp", "libtiff-tools")) return;
  std::vector<FaxPageBitmap> pages = {MakeTestPage(1728, 2200, 1), MakeTestPage(1728, 1100, 2),
                                      MakeTestPage(2592, 600, 3)};
  // Uncompressed pages (128) included: libtiff must see them positive, not negative.
  for (unsigned coding : {1u, 4u, 8u, 16u, 32u, 128u}) {
    const std::string ours = Path("ours.tif"), plain = Path("plain.tif");
    WriteTiff(ours, pages, coding);
    fax_test::Run("tiffcp -c none " + ours + " " + plain);
    const auto got = fax_test::PilPages(plain);
    ASSERT_EQ(got.size(), pages.size()) << coding;
    for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(got[i], pages[i]) << coding << " page " << i << " row " << fax_test::FirstDifferentRow(got[i], pages[i]);
  }
}

TEST_F(G3CodecTest, WeDecodeLibtiffAndNetpbmCoding) {
  if (!fax_test::HaveTool("tiffcp", "libtiff-tools") || !fax_test::HaveTool("pbmtog3", "netpbm"))
    return;
  std::vector<FaxPageBitmap> pages = {MakeTestPage(1728, 1500, 11), MakeTestPage(1728, 700, 12)};
  // The source of libtiff's coders: a BlackIsZero bitmap TIFF (read back inverted by libtiff's
  // G3/G4 coders would keep that photometric) and a WhiteIsZero one made by libtiff from our G4.
  const std::string plain = Path("plain.tif"), g4 = Path("g4.tif");
  WriteTiff(plain, pages, CVL_COD_BITMAP);
  WriteTiff(g4, pages, CVL_COD_G4);
  for (const std::string c : {"g3", "g3:2d", "g3:2d:fill", "g4", "none"}) for (const std::string& src : {plain, g4}) {
    const std::string out = Path("libtiff.tif");
    fax_test::Run("tiffcp -c " + c + " " + src + " " + out);
    FaxTiffReader r;
    ASSERT_EQ(r.Open(out), 0);
    ASSERT_EQ(r.PageCount(), 2);
    for (int i = 0; i < 2; ++i) {
      FaxCodedPage cp;
      ASSERT_EQ(r.ReadPage(i, cp), 0) << c;
      FaxPageBitmap back;
      if (cp.coding != CVL_COD_BITMAP) {
        ASSERT_EQ(cvl_DecodeFaxPage(cp.data.data(), cp.data.size(), cp.coding, cp.width, cp.height, back, 0,
                                    cp.stripCount > 1 ? static_cast<int>(cp.rowsPerStrip) : 0), 0);
      }
      if (cp.coding == CVL_COD_BITMAP) back.bits = cp.data, back.width = cp.width, back.height = cp.height;
      EXPECT_EQ(back, pages[static_cast<std::size_t>(i)]) << c << " from " << src << " page " << i;
    }
  }
  // netpbm's raw G3 (EOL before each row, RTC) in both directions.
  fax_test::WriteFile(Path("p.pbm"), fax_test::ToPbm(pages[0]));
  const std::string g3 = fax_test::Run("pbmtog3 " + Path("p.pbm"));
  FaxPageBitmap back;
  ASSERT_EQ(cvl_DecodeFaxPage(reinterpret_cast<const std::uint8_t*>(g3.data()), g3.size(),
                              CVL_COD_G3_FINE, 1728, 0, back), 0);
  EXPECT_EQ(back, pages[0]);
  std::vector<std::uint8_t> ours;
  ASSERT_EQ(cvl_EncodeFaxPage(pages[0], CVL_COD_G3_FINE, ours), 0);
  fax_test::WriteFile(Path("ours.g3"), std::string(ours.begin(), ours.end()));
  FaxPageBitmap fromNetpbm;
  ASSERT_TRUE(fax_test::FromPbm(fax_test::Run("g3topbm " + Path("ours.g3")), fromNetpbm));
  EXPECT_EQ(fromNetpbm, pages[0]);
}

TEST_F(G3CodecTest, DamagedDataEndsWithAStatus) {
  FaxPageBitmap p = MakeTestPage(1728, 200, 5);
  std::vector<std::uint8_t> g4;
  ASSERT_EQ(cvl_EncodeFaxPage(p, CVL_COD_G4, g4), 0);
  FaxPageBitmap back;
  // Cut inside a row: 58; a garbage byte early: 63 for G4; G3 resynchronises at the next EOL.
  EXPECT_EQ(cvl_DecodeFaxPage(g4.data(), g4.size() / 2, CVL_COD_G4, 1728, 200, back), 58);
  std::vector<std::uint8_t> bad = g4;
  bad[40] = 0x00, bad[41] = 0x00, bad[42] = 0x00;
  EXPECT_EQ(cvl_DecodeFaxPage(bad.data(), bad.size(), CVL_COD_G4, 1728, 200, back), 63);
  std::vector<std::uint8_t> g3;
  ASSERT_EQ(cvl_EncodeFaxPage(p, CVL_COD_G3_FINE, g3), 0);
  g3[300] ^= 0xFF;
  EXPECT_EQ(cvl_DecodeFaxPage(g3.data(), g3.size(), CVL_COD_G3_FINE, 1728, 0, back), 0);
  EXPECT_EQ(back.height, 200);
  EXPECT_EQ(cvl_DecodeFaxPage(g3.data(), g3.size(), 128, 1728, 0, back), 14);
}

TEST_F(G3CodecTest, RowCoderForTheMonitor) {
  // Rows coded one by one into a caller's buffer decode to the same page as the page coder's.
  FaxPageBitmap p = MakeTestPage(1728, 120, 9);
  // Other users of this process (the conversion set-up, loaded fonts) may hold uses.
  const int held = FaxCoderUseCount();
  EXPECT_EQ(FaxCoderStart(21, 15), 0);
  EXPECT_EQ(FaxCoderStart(13, 8), 0);
  EXPECT_EQ(FaxCoderStart(21, 7), 14);
  for (int coding : {8, 9}) {
    std::vector<std::uint8_t> buf(200000, 0);
    std::size_t bits = 0;
    FaxRowCoderState st;
    FaxRefLineInit(1728, st);
    FaxRunList runs;
    for (int y = 0; y < p.height; ++y) {
      FaxLineToRuns(p.Row(y), runs, 1728 / 16, 1728);
      ASSERT_EQ(FaxEncodeRuns(runs, coding, st, buf.size(), buf.data(), bits), 0);
    }
    coding == 8 ? FaxPutRtc(buf.data(), bits) : FaxPutEofb(buf.data(), bits);
    FaxRefLineFree(st);
    FaxPageBitmap back;
    ASSERT_EQ(cvl_DecodeFaxPage(buf.data(), (bits + 7) / 8, coding == 8 ? 4 : 16, 1728, 0, back), 0);
    EXPECT_EQ(back, p) << coding;
    // A buffer too small for the next row is left as it was.
    std::size_t full = 8;
    std::vector<std::uint8_t> tiny(1, 0);
    EXPECT_EQ(FaxEncodeRuns(runs, coding, st, tiny.size(), tiny.data(), full), 1);
    EXPECT_EQ(full, 8u);
  }
  // A line shorter than the width is white beyond its data.
  FaxRunList runs;
  std::vector<std::uint8_t> line(4, 0x00);
  FaxLineToRuns(line.data(), runs, 2, 64);
  EXPECT_EQ(runs[0], 0);
  EXPECT_EQ(runs[1], 32);
  EXPECT_EQ(runs[2], 64);
  EXPECT_EQ(FaxCoderUseCount(), held + 2);
  EXPECT_EQ(FaxCoderStop(21, 15), 0);
  EXPECT_EQ(FaxCoderStop(13, 8), 0);
  EXPECT_EQ(FaxCoderUseCount(), held);
  // One too many: logged, the count stays 0. The tables stay built, so the uses held elsewhere
  // are given back for the check and taken again after it.
  for (int n = 0; n < held; ++n) FaxCoderStop(21, 15);
  EXPECT_EQ(FaxCoderStop(21, 15), 0);
  EXPECT_EQ(FaxCoderUseCount(), 0);
  for (int n = 0; n < held; ++n) FaxCoderStart(21, 15);
  EXPECT_EQ(FaxCoderUseCount(), held);
}

}  // namespace
