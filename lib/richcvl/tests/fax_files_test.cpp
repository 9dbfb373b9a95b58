// Fax files (TIFF, NFF, DCX, BMP, JPEG), the converter and its page operations, judged by
// libtiff-tools, ImageMagick and PIL where they can.
#include <gtest/gtest.h>

#include <cstring>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "fax_test_util.h"
#include "richcvl/bmp_file.h"
#include "richcvl/dcx_file.h"
#include "richcvl/fax_convert.h"
#include "richcvl/fax_kernels.h"
#include "richcvl/g3_codec.h"
#include "richcvl/nff_file.h"
#include "richcvl/page_selection.h"
#include "win32/byte_order.h"

namespace {

using fax_test::MakeTestPage;

// Writes synthetic pages through the fax writers and the converter, then checks the results both
// with the library's own readers and with outside tools. The fixture's helpers form the usual
// path: MakeTiff encodes generated pages into a scratch file, Coded reads that or any converted
// file back as coded data, and Pages goes one step further and decodes to pixels. Comparing pixels
// shows that a conversion lost nothing, while comparing coded data shows whether a page was copied
// or coded anew. A writer has to be closed before its file is read. Tests that need an outside
// tool return early where it is not installed.
class FaxFilesTest : public fax_test::ScratchDir {
 protected:
  // A TIFF of `count` distinct pages in the coding, written by our writer.
  std::string MakeTiff(const std::string& name, int count, unsigned coding, int height = 400,
                       std::vector<FaxPageBitmap>* pages = nullptr) {
    FaxTiffWriter w;
    // EXPECT is used in these helpers because ASSERT can only stand in a function that returns
    // void. After a failure the helper therefore carries on and still returns a value.
    EXPECT_EQ(w.Open(Path(name)), 0);
    for (int i = 0; i < count; ++i) {
      // The seed differs for each page, 100, 101, 102 and so on, so a swapped or repeated page
      // shows up as a pixel difference.
      FaxPageBitmap p = MakeTestPage(1728, height, 100 + i);
      FaxCodedPage c;
      c.coding = static_cast<std::uint16_t>(coding);
      c.width = 1728;
      c.height = height;
      c.resolution = 200;
      EXPECT_EQ(cvl_EncodeFaxPage(p, coding, c.data), 0);
      EXPECT_EQ(w.AppendPage(c), 0);
      if (pages) pages->push_back(p);
    }
    EXPECT_EQ(w.Close(), 0);
    return Path(name);
  }
  // Decodes each page to pixels, so files in different codings can be compared directly. Comparing
  // the returned vector also checks page count and order.
  std::vector<FaxPageBitmap> Pages(const std::string& path, std::uint32_t format) {
    FaxFileReader r;
    std::vector<FaxPageBitmap> out;
    EXPECT_EQ(r.Open(path, format), 0) << path;
    for (int i = 0; i < r.PageCount(); ++i) {
      FaxCodedPage c;
      FaxPageBitmap b;
      EXPECT_EQ(r.ReadPage(i, c), 0);
      EXPECT_EQ(cvl_DecodeCodedPage(c, b), 0);
      out.push_back(b);
    }
    return out;
  }
  // Stops before decoding. Tests use this to look at the bytes, coding, resolution or strip count
  // that the reader reports for a page.
  std::vector<FaxCodedPage> Coded(const std::string& path, std::uint32_t format) {
    FaxFileReader r;
    std::vector<FaxCodedPage> out;
    EXPECT_EQ(r.Open(path, format), 0);
    for (int i = 0; i < r.PageCount(); ++i) {
      FaxCodedPage c;
      EXPECT_EQ(r.ReadPage(i, c), 0);
      out.push_back(c);
    }
    return out;
  }
};

TEST_F(FaxFilesTest, MultiPageTiffsPassTiffinfoAndTiffsplit) {
  if (!fax_test::HaveTool("tiffinfo", "libtiff-tools")) return;
  std::vector<FaxPageBitmap> pages;
  const std::string g4 = MakeTiff("src.tif", 3, CVL_COD_G4_REV, 500, &pages);
  // The converter's G3 output (short layout) and a page-number layout file of 2592-wide pages.
  CVL_FILELIST src = {cvl_MakeFileSpec(g4.c_str(), "fax.tif", CVL_MSK_TG4)};
  // The output entry names its path itself, so the pattern argument of tif_Convert is null. Other
  // tests pass an empty list with a pattern such as "out%d.x" and take the path from the list
  // afterwards.
  CVL_FILELIST out = {cvl_MakeFileSpec(Path("g3.tif").c_str(), "", 0)};
  ASSERT_EQ(tif_Convert(src, out, nullptr, CVL_MSK_TG3, nullptr, nullptr, false), 0);
  // Three pages still make one output file, since TIFF holds several pages.
  ASSERT_EQ(out.size(), 1u);
  const std::string info = fax_test::Run("tiffinfo -D " + Path("g3.tif"));
  EXPECT_NE(info.find("CCITT Group 3"), std::string::npos) << info;
  EXPECT_NE(info.find("Resolution: 200, 200"), std::string::npos) << info;
  EXPECT_NE(info.find("FillOrder: msb-to-lsb"), std::string::npos) << info;
  EXPECT_EQ(Pages(Path("g3.tif"), CVL_MSK_TG3), pages);

  FaxTiffWriter w;
  ASSERT_EQ(w.Open(Path("pn.tif"), FaxTiffLayout::PageNumber), 0);
  for (int i = 0; i < 2; ++i) {
    FaxCodedPage c;
    c.coding = CVL_COD_G4_REV;
    c.width = 2592;
    c.height = 300;
    c.resolution = 300;
    ASSERT_EQ(cvl_EncodeFaxPage(MakeTestPage(2592, 300, i), c.coding, c.data), 0);
    // The page index counts from 0 and is followed by the total, which tiffinfo shows below as 0-2
    // and 1-2.
    ASSERT_EQ(w.AppendPage(c, i, 2), 0);
  }
  ASSERT_EQ(w.Close(), 0);
  const std::string pn = fax_test::Run("tiffinfo -D " + Path("pn.tif"));
  EXPECT_NE(pn.find("CCITT Group 4"), std::string::npos) << pn;
  // The REV coding stores the lowest bit of each byte first, the opposite of the converter's G3
  // file above, and the fill order tag has to say so for libtiff to decode it.
  EXPECT_NE(pn.find("FillOrder: lsb-to-msb"), std::string::npos) << pn;
  EXPECT_NE(pn.find("Resolution: 300, 300"), std::string::npos) << pn;
  EXPECT_NE(pn.find("Page Number: 0-2"), std::string::npos) << pn;
  EXPECT_NE(pn.find("Page Number: 1-2"), std::string::npos) << pn;
  // Here npos is the good result: the text holds no warning about the tags.
  EXPECT_EQ(pn.find("Warning"), std::string::npos) << pn;

  // tiffsplit cuts the converter's file into single pages that decode to ours.
  fax_test::Run("cd " + dir_ + " && tiffsplit g3.tif part_");
  for (int i = 0; i < 3; ++i) {
    // tiffsplit appends a three-letter counter to the prefix, so i = 0, 1, 2 gives part_aaa.tif,
    // part_aab.tif and part_aac.tif.
    const std::string part = Path(std::string("part_aa") + static_cast<char>('a' + i) + ".tif");
    const auto got = Pages(part, CVL_MSK_TG3);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], pages[static_cast<std::size_t>(i)]) << i;
  }
}

TEST_F(FaxFilesTest, DcxIsReadByImageMagick) {
  if (!fax_test::HaveTool("identify", "imagemagick")) return;
  std::vector<FaxPageBitmap> pages;
  const std::string g4 = MakeTiff("src.tif", 2, CVL_COD_G4_REV, 300, &pages);
  CVL_FILELIST src = {cvl_MakeFileSpec(g4.c_str(), "", CVL_MSK_TG4)}, out;
  ASSERT_EQ(tif_Convert(src, out, Path("out%d.x").c_str(), CVL_MSK_DCX, nullptr, nullptr, false), 0);
  ASSERT_EQ(out.size(), 1u);
  const std::string dcx = out[0].path;
  // identify prints one line per page, so two equal lines prove that both pages are found through
  // the offset table.
  EXPECT_EQ(fax_test::Run("identify -format '%m %w %h\\n' " + dcx), "DCX 1728 300\nDCX 1728 300\n");
  EXPECT_EQ(Pages(dcx, CVL_MSK_DCX), pages);
  // netpbm reads the second page's PCX data to the same pixels (black is 0 in a PPM).
  if (!fax_test::HaveTool("pcxtoppm", "netpbm")) return;
  std::string bytes = fax_test::ReadFile(dcx);
  // The table of little-endian offsets starts after the 4-byte magic, so page 0 has its entry at
  // byte 4 and page 1 at byte 8. Three bytes are enough for files below 16 MB: 34 12 00 gives
  // 0x1234, or 4660.
  const std::uint32_t second = static_cast<std::uint8_t>(bytes[8]) | static_cast<std::uint8_t>(bytes[9]) << 8 |
                               static_cast<std::uint8_t>(bytes[10]) << 16;
  // The second page is the last one, so everything from its offset to the end of the file is one
  // complete PCX image.
  fax_test::WriteFile(Path("p2.pcx"), bytes.substr(second));
  const std::string ppm = fax_test::Run("pcxtoppm " + Path("p2.pcx"));
  const std::string head = "P6\n1728 300\n255\n";
  // The header must match exactly because the pixel loop starts right behind it, at three bytes
  // per pixel.
  ASSERT_EQ(ppm.substr(0, head.size()), head);
  FaxPageBitmap im;
  // The loop below only clears bits for black pixels, so it relies on Reset leaving the page
  // white, with its bits set. Pixel x = 10, for example, clears mask 0x20 in byte 1.
  im.Reset(1728, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 1728; ++x)
      if (ppm[head.size() + 3 * (static_cast<std::size_t>(y) * 1728 + x)] == 0)
        im.Row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
  EXPECT_EQ(im, pages[1]);
  // A wrong magic, and a table pointing outside the file.
  bytes[0] ^= 1;
  FaxDcxReader r;
  EXPECT_EQ(r.OpenBytes({bytes.begin(), bytes.end()}), 70);
  // The same XOR again restores the magic, so the next failure can only come from the offset
  // table.
  bytes[0] ^= 1;
  // The second page's offset becomes at least 0xFFFFFF, far behind the end of this small file.
  // Opening fails as a whole, although the first page's entry is still good.
  bytes[8] = '\xFF', bytes[9] = '\xFF', bytes[10] = '\xFF';
  EXPECT_EQ(r.OpenBytes({bytes.begin(), bytes.end()}), 12);
}

TEST_F(FaxFilesTest, NffFilesAndTheirPageLimit) {
  std::vector<FaxPageBitmap> pages;
  const std::string g4 = MakeTiff("src.tif", 3, CVL_COD_G4_REV, 200, &pages);
  CVL_FILELIST src = {cvl_MakeFileSpec(g4.c_str(), "", CVL_MSK_TG4)};
  for (std::uint32_t mask : {CVL_MSK_FG3, CVL_MSK_FG4}) {
    CVL_FILELIST out;
    ASSERT_EQ(tif_Convert(src, out, Path("nff%d.x").c_str(), mask, nullptr, nullptr, false), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(tif_CountNffPages(out[0].path), 3);
    EXPECT_EQ(Pages(out[0].path, mask), pages);
    const std::string b = fax_test::ReadFile(out[0].path);
    // The first two bytes tell the G3 and G4 variants apart.
    EXPECT_EQ(b.substr(0, 2), mask == CVL_MSK_FG3 ? "FX" : "F4");
    int res = 0;
    EXPECT_EQ(tif_GetResolution(out[0].path, &res), 0);
    EXPECT_EQ(res, 200);
  }
  // A 199th page is refused; the file written so far stays readable.
  FaxNffWriter w;
  ASSERT_EQ(w.Open(Path("big.fg3"), false), 0);
  FaxCodedPage c;
  c.coding = CVL_COD_G3_FINE;
  c.width = 1728;
  c.height = 10;
  // The page is encoded once and appended again and again; ten rows keep a file of 198 pages
  // small.
  ASSERT_EQ(cvl_EncodeFaxPage(MakeTestPage(1728, 10, 1), c.coding, c.data), 0);
  for (int i = 0; i < 198; ++i) ASSERT_EQ(w.AppendPage(c), 0);
  // The refusal must not spoil the writer: Close still succeeds and the count below is 198, not
  // 199.
  EXPECT_EQ(w.AppendPage(c), 80);
  EXPECT_EQ(w.Close(), 0);
  EXPECT_EQ(tif_CountNffPages(Path("big.fg3").c_str()), 198);
  // A record pointing beyond the file reads as an error, not as memory.
  std::string bytes = fax_test::ReadFile(Path("big.fg3"));
  bytes[54 + 6 + 3] = '\x7F';
  FaxNffReader r;
  // Opening succeeds in spite of the damaged record, because a page's position is only checked
  // when that page is read.
  ASSERT_EQ(r.OpenBytes({bytes.begin(), bytes.end()}), 0);
  FaxCodedPage p;
  EXPECT_EQ(r.ReadPage(0, p), 11);
  // Indexes run from 0 to 197 here, so 198 is the first one past the end. It gives the same error
  // as the bad record.
  EXPECT_EQ(r.ReadPage(198, p), 11);
}

TEST_F(FaxFilesTest, PageOperationsKeepOtherPagesByteIdentical) {
  std::vector<FaxPageBitmap> pages;
  const std::string tif = MakeTiff("src.tif", 3, CVL_COD_G3_FINE, 300, &pages);
  const auto before = Coded(tif, CVL_MSK_TG3);
  CVL_FILELIST src = {cvl_MakeFileSpec(tif.c_str(), "", CVL_MSK_TG3)};
  // Seed 999 is not among the source's seeds 100 to 102, so the new page cannot be mistaken for an
  // old one.
  const FaxPageBitmap fresh = MakeTestPage(1728, 300, 999);
  std::vector<std::uint8_t> dib(cvl_BitmapStride(1728, 1) * 300);
  // A DIB passed to a page operation is stored bottom row first: page row 0 goes to DIB row 299
  // and row 299 to DIB row 0.
  for (int y = 0; y < 300; ++y)
    std::memcpy(&dib[cvl_BitmapStride(1728, 1) * (299 - y)], fresh.Row(y), fresh.Stride());
  struct Case { int op, page; std::vector<int> expect; };  // -1 = the new page
  // Operation 1 replaces a page, 3 removes one and 4 inserts before the given index, which counts
  // from 0. An index equal to the page count appends: inserting at 3 in a three-page file puts the
  // new page last.
  for (const Case& k : {Case{1, 1, {0, -1, 2}}, Case{3, 0, {1, 2}}, Case{4, 1, {0, -1, 1, 2}},
                        Case{4, 3, {0, 1, 2, -1}}}) {
    TIF_PAGEOP op;
    op.operation = static_cast<std::uint16_t>(k.op);
    op.page = k.page;
    // The operation holds a plain pointer into dib, so the vector must outlive the conversion and
    // must not be resized before it.
    op.data = dib.data();
    op.width = 1728;
    op.height = 300;
    op.coding = CVL_COD_G3_FINE;
    op.resolution = 200;
    CVL_FILELIST out = {cvl_MakeFileSpec(Path("op.tif").c_str(), "", 0)};
    // The format mask is 0 with a page operation, and the result is read back as G3 like its
    // source.
    ASSERT_EQ(tif_Convert(src, out, nullptr, 0, nullptr, &op, false), 0) << k.op;
    const auto after = Coded(Path("op.tif"), CVL_MSK_TG3);
    ASSERT_EQ(after.size(), k.expect.size()) << "op " << k.op;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (k.expect[i] < 0) {
        FaxPageBitmap b;
        ASSERT_EQ(cvl_DecodeCodedPage(after[i], b), 0);
        EXPECT_EQ(b, fresh) << "op " << k.op;
      } else {
        // Equal coded bytes are a stricter test than equal pixels. EXPECT_TRUE keeps a failure
        // message down to the operation and page instead of a dump of the data.
        EXPECT_TRUE(after[i].data == before[static_cast<std::size_t>(k.expect[i])].data) << "op " << k.op << " page " << i;
      }
    }
  }
  // Read (2, flipped) and describe (6): a coding-16 page comes back as 32 with reversed bits.
  FaxPageBitmap flipped;
  // Pages count from 1 in this call, so 2 means pages[1], unlike the index in TIF_PAGEOP.
  ASSERT_EQ(tif_ReadPage(tif.c_str(), CVL_MSK_TG3, 2, true, flipped), 0);
  // In the flipped page the first row is the source's last, row 299.
  EXPECT_EQ(0, std::memcmp(flipped.Row(0), pages[1].Row(299), flipped.Stride()));
  const std::string g4 = MakeTiff("g4.tif", 1, CVL_COD_G4, 100);
  FaxCodedPage info;
  ASSERT_EQ(tif_GetPageInfo(g4.c_str(), CVL_MSK_TG4, 1, info), 0);
  EXPECT_EQ(info.coding, CVL_COD_G4_REV);
  // Coded returns the data as stored in the file. Reversing the bits of each byte must give
  // exactly what tif_GetPageInfo returned, so that call changes the bit order without coding the
  // page again.
  auto raw = Coded(g4, CVL_MSK_TG4)[0].data;
  cvl_ReverseBitsInPlace(raw.data(), raw.size());
  EXPECT_TRUE(info.data == raw);
  // The file has one page and numbering starts at 1, so page 2 is the first invalid number.
  EXPECT_EQ(tif_GetPageInfo(g4.c_str(), CVL_MSK_TG4, 2, info), 11);
}

TEST_F(FaxFilesTest, PicturesOfPages) {
  // The 1100 normal rows become 2200 when doubled. Scaled to a width of 800 that gives 2200 * 800
  // / 1728 = 1018.5, hence the 1019 rows expected below.
  const std::string tif = MakeTiff("src.tif", 2, CVL_COD_G3_NORMAL, 1100);
  CVL_FILELIST src = {cvl_MakeFileSpec(tif.c_str(), "letter.tif", CVL_MSK_TG3)};
  for (std::uint32_t mask : {CVL_MSK_BMP, CVL_MSK_BMP_COL, CVL_MSK_JPG}) {
    CVL_FILELIST out;
    ASSERT_EQ(tif_Convert(src, out, Path("pic%d.x").c_str(), mask, nullptr, nullptr, false), 0);
    // Picture formats hold one page per file, so two pages give two outputs.
    ASSERT_EQ(out.size(), 2u) << mask;
    // The output name comes from the source's display name, not from its path: letter.tif, page 2,
    // becomes letter2 with the extension of the target format.
    EXPECT_STREQ(out[1].name, (std::string("letter2.") + cvl_FormatExtension(mask)).c_str());
    const std::string desc = fax_test::Run("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" +
                                           std::string(out[0].path) + "'); print(im.format, im.mode, im.size)\"");
    if (mask == CVL_MSK_BMP) {
      EXPECT_EQ(desc, "BMP 1 (1728, 2200)\n");  // normal rows doubled to fine
      FaxPageBitmap back;
      int res = 0;
      ASSERT_EQ(cvl_ReadBmpPage(out[0].path, back, res), 0);
      EXPECT_EQ(res, 200);
    } else if (mask == CVL_MSK_BMP_COL) {
      EXPECT_EQ(desc, "BMP P (800, 1019)\n");
    } else {
      EXPECT_EQ(desc, "JPEG L (800, 1019)\n");
    }
  }
  // Too narrow a page fails and leaves nothing behind.
  FaxPageBitmap narrow;
  narrow.Reset(400, 100);
  EXPECT_EQ(cvl_WriteJpeg(Path("n.jpg"), narrow, 800), 65);
  EXPECT_FALSE(std::filesystem::exists(Path("n.jpg")));
  int res = 0;
  FaxPageBitmap b;
  // The text begins with BM, so the signature alone does not give it away; the header fields
  // behind it have to be rejected.
  fax_test::WriteFile(Path("bad.bmp"), "BM not a picture at all, but long enough to have a header. ....");
  EXPECT_EQ(cvl_ReadBmpPage(Path("bad.bmp"), b, res), 91);
}

TEST_F(FaxFilesTest, PageSelectionAndSplitting) {
  struct Case { const char* text; int count; int rc; std::vector<int> marked; };
  // A reversed range marks nothing here, so "3-1,2" leaves page 2 alone, at index 1. 201 is
  // refused although the file has 300 pages, because the marks end earlier. A slash does not
  // separate groups in this parser, and a line end stops it: the 9 after it raises no error in a
  // five-page file.
  for (const Case& c : {Case{"1-3,5", 5, 0, {0, 1, 2, 4}}, Case{"3-1,2", 3, 0, {1}}, Case{"2,201", 300, 79, {}},
                        Case{"1-2/3-4", 4, 0, {0, 1, 2, 3}}, Case{"6", 5, 79, {}}, Case{"x", 5, 79, {}},
                        Case{"1 - 2\r\n9", 5, 0, {0, 1}}, Case{"", 5, 79, {}}}) {
    FaxPageMarks m;
    EXPECT_EQ(cvl_ParsePageSelection(c.text, &m, c.count), c.rc) << c.text;
    std::vector<int> got;
    for (int i = 0; i < CVL_MAX_SELECTED_PAGE; ++i)
      if (m[static_cast<std::size_t>(i)]) got.push_back(i);
    // The marks are compared only after success; what they hold after an error is not part of the
    // contract tested here.
    if (c.rc == 0) { EXPECT_EQ(got, c.marked) << c.text; }
  }
  // NFF split without re-coding: "3-1" writes pages 1, 2, 3; "1-2|3" two files.
  std::vector<FaxPageBitmap> pages;
  const std::string g4 = MakeTiff("src.tif", 3, CVL_COD_G4_REV, 120, &pages);
  CVL_FILELIST src = {cvl_MakeFileSpec(g4.c_str(), "", CVL_MSK_TG4)};
  CVL_FILELIST nff = {cvl_MakeFileSpec(Path("all.fg4").c_str(), "", 0)};
  ASSERT_EQ(tif_Convert(src, nff, nullptr, CVL_MSK_FG4, nullptr, nullptr, false), 0);
  CVL_FILELIST parts;
  // The splitter reads a reversed range differently from cvl_ParsePageSelection: it takes the
  // pages in rising order instead of none.
  ASSERT_EQ(cvl_SplitNffFile(Path("all.fg4").c_str(), parts, Path("part%d.x").c_str(), "3-1"), 0);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(Pages(parts[0].path, CVL_MSK_FG4), pages);
  parts.clear();
  ASSERT_EQ(cvl_SplitNffFile(Path("all.fg4").c_str(), parts, Path("two%d.x").c_str(), "1-2|3"), 0);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Pages(parts[0].path, CVL_MSK_FG4), std::vector<FaxPageBitmap>(pages.begin(), pages.begin() + 2));
  EXPECT_EQ(Pages(parts[1].path, CVL_MSK_FG4), std::vector<FaxPageBitmap>(pages.begin() + 2, pages.end()));
  parts.clear();
  // Page 1 is valid but page 4 does not exist in a three-page file. The whole request fails and no
  // output is listed.
  EXPECT_EQ(cvl_SplitNffFile(Path("all.fg4").c_str(), parts, Path("bad%d.x").c_str(), "1,4"), 79);
  EXPECT_TRUE(parts.empty());
  EXPECT_FALSE(std::filesystem::exists(Path("bad0.bin")));
  // More than 198 pages into one output is refused (the table holds 200 records).
  std::string many = "1";
  // Page 1 is asked for 199 times in all. Repeats count separately, so the limit is reached from a
  // file of only three pages, with the same code 80 that the writer returns.
  for (int i = 0; i < 198; ++i) many += ",1";
  EXPECT_EQ(cvl_SplitNffFile(Path("all.fg4").c_str(), parts, Path("many%d.x").c_str(), many.c_str()), 80);
  // The TIFF split goes through the converter: one file per group.
  parts.clear();
  // Here the slash does separate outputs: page 1 goes to the first file, pages 2 and 3 to the
  // second.
  ASSERT_EQ(cvl_SplitFax(src, parts, CVL_MSK_TG4, Path("split%d.x").c_str(), "1/2-3"), 0);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(tif_CountPages(parts[0].path, nullptr), 1);
  EXPECT_EQ(tif_CountPages(parts[1].path, nullptr), 2);
  // The source is G4, and asking the split for G3 output returns an error.
  EXPECT_EQ(cvl_SplitFax(src, parts, CVL_MSK_TG3, Path("split%d.x").c_str(), "1"), 14);
}

}  // namespace

// tiffcp's multi-strip G4 page converted to G4 files comes out as one strip that libtiff reads as
// the original page; strips joined without re-coding are refused by our decoder, as by libtiff.
TEST_F(FaxFilesTest, MultiStripG4PagesStayValid) {
  if (!fax_test::HaveTool("tiffcp", "libtiff-tools")) return;
  std::vector<FaxPageBitmap> pages;
  const std::string fine = MakeTiff("fine.tif", 1, CVL_COD_G4, 500, &pages);
  const std::string strips = Path("strips.tif");
  // At 64 rows per strip, 500 rows need 8 strips: seven full ones and a last one of 52 rows.
  fax_test::Run("tiffcp -c g4 -r 64 " + fine + " " + strips);
  const FaxCodedPage stripped = Coded(strips, CVL_MSK_TG4).at(0);
  ASSERT_EQ(stripped.stripCount, 8u);
  for (std::uint32_t mask : {CVL_MSK_TIF_MUL, CVL_MSK_TG4}) {
    CVL_FILELIST in = {cvl_MakeFileSpec(strips.c_str(), "", CVL_MSK_TG4)};
    CVL_FILELIST out = {cvl_MakeFileSpec(Path("out.tif").c_str(), "", 0)};
    ASSERT_EQ(tif_Convert(in, out, nullptr, mask, nullptr, nullptr, false), 0);
    fax_test::Run("tiffcp " + Path("out.tif") + " " + Path("copy.tif"));
    // PIL decodes the result on its own, so an error shared by our encoder and decoder cannot hide
    // here.
    EXPECT_EQ(fax_test::PilPages(Path("out.tif")), pages) << mask;
  }
  FaxCodedPage joined = stripped;
  // Each G4 strip is coded on its own against an imaginary white line above it. Claiming one strip
  // makes the decoder run across those borders, and it must report a bad code rather than return a
  // page.
  joined.stripCount = 1;
  FaxPageBitmap b;
  EXPECT_EQ(cvl_DecodeCodedPage(joined, b), CVL_ERR_BAD_CODE);
}

// An uncompressed page with FillOrder 2 (the lowest bit of each byte first) reads as libtiff reads
// it (tifftopnm), with every pixel equal, in the page that is converted to G4.
TEST_F(FaxFilesTest, UncompressedPagesHonourTheirFillOrder) {
  if (!fax_test::HaveTool("tiffset", "libtiff-tools") || !fax_test::HaveTool("pamtotiff", "netpbm")) return;
  fax_test::WriteFile(Path("p.pbm"), fax_test::ToPbm(MakeTestPage(1728, 300, 11)));
  const std::string tif = Path("fill2.tif");
  // tiffset changes only tag 266, not the pixel bytes, so the picture itself changes: each group
  // of eight pixels is now read mirrored. The expected page is therefore what tifftopnm makes of
  // the file, not the generated p.pbm.
  fax_test::Run("pamtotiff -none -xresolution 200 -yresolution 200 " + Path("p.pbm") + " > " + tif +
                " && tiffset -s 266 2 " + tif + " && tifftopnm " + tif + " > " + Path("libtiff.pbm"));
  FaxPageBitmap libtiff;
  ASSERT_TRUE(fax_test::FromPbm(fax_test::ReadFile(Path("libtiff.pbm")), libtiff));
  EXPECT_EQ(Pages(tif, CVL_MSK_TG4).at(0), libtiff);
  CVL_FILELIST in = {cvl_MakeFileSpec(tif.c_str(), "", CVL_MSK_TG4)};
  CVL_FILELIST out = {cvl_MakeFileSpec(Path("g4.tif").c_str(), "", 0)};
  ASSERT_EQ(tif_Convert(in, out, nullptr, CVL_MSK_TG4, nullptr, nullptr, false), 0);
  fax_test::Run("tifftopnm " + Path("g4.tif") + " > " + Path("g4.pbm"));
  FaxPageBitmap converted;
  ASSERT_TRUE(fax_test::FromPbm(fax_test::ReadFile(Path("g4.pbm")), converted));
  EXPECT_EQ(converted, libtiff);
}

// Black and white of a BMP follow its palette's colours, as Pillow shows them: black first (our
// writer), white first with the reserved byte 0 (common writers), and white first with 0xFF there.
TEST_F(FaxFilesTest, BmpPaletteOrderDecidesBlackAndWhite) {
  const FaxPageBitmap page = MakeTestPage(1728, 120, 7);
  ASSERT_EQ(cvl_WriteBmpPage(Path("b.bmp"), page, 200), 0);
  const std::string ours = fax_test::ReadFile(Path("b.bmp"));
  for (const char* whiteFirst : {"", "\xFF\xFF\xFF\x00\x00\x00\x00\x00", "\xFF\xFF\xFF\xFF\x00\x00\x00\x00"}) {
    std::string bytes = ours;
    if (*whiteFirst) {
      // The palette starts at 54, after the 14-byte file header and the 40-byte info header, and
      // its two 4-byte entries end where the pixels begin, at 62. The length 8 is given explicitly
      // because the entries contain zero bytes, at which a C string would end.
      bytes.replace(54, 8, std::string(whiteFirst, 8));
      // Swapping the colours and inverting the pixels cancel out, so the picture stays the same
      // and must still equal the original page.
      for (std::size_t i = 62; i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
    }
    fax_test::WriteFile(Path("p.bmp"), bytes);
    FaxPageBitmap got;
    int resolution = 0;
    ASSERT_EQ(cvl_ReadBmpPage(Path("p.bmp"), got, resolution), 0);
    EXPECT_EQ(got, page);
    const auto pil = fax_test::PilPages(Path("p.bmp"));
    ASSERT_EQ(pil.size(), 1u);
    EXPECT_EQ(pil[0], page);
  }
}

// Resolutions as other writers store them: TIFF in pixels per centimetre or without a unit
// (tiffset), PCX with the image size in its dots-per-inch fields (ppmtopcx); and a TIFF page of
// length 0, which is refused instead of becoming a page libtiff rejects.
TEST_F(FaxFilesTest, ResolutionsOfOtherWritersAndEmptyPages) {
  if (!fax_test::HaveTool("tiffset", "libtiff-tools") || !fax_test::HaveTool("ppmtopcx", "netpbm"))
    return;
  // Unit 3 is the centimetre, so 80.3 is 80.3 * 2.54 = 204 dots per inch, 77.2 is 196 and 39.4 is
  // 100. Unit 1 has no absolute size and only the ratio counts: 2 to 1 means a normal page, 1 to 1
  // a fine one.
  struct Case {
    const char* unit;
    const char* x;
    const char* y;
    unsigned coding;
    int resolution;
  } cases[] = {{"3", "80.3", "77.2", CVL_COD_G3_FINE, 200}, {"3", "80.3", "39.4", CVL_COD_G3_NORMAL, 100},
               {"1", "2", "1", CVL_COD_G3_NORMAL, 100}, {"1", "1", "1", CVL_COD_G3_FINE, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unit) + " " + c.x + " " + c.y);
    // The file is written anew as a fine page for each case, so a normal coding in the result can
    // only come from the changed tags.
    const std::string tif = MakeTiff("unit.tif", 1, CVL_COD_G3_FINE, 100);
    fax_test::Run("tiffset -s 296 " + std::string(c.unit) + " " + tif + " && tiffset -s 282 " + c.x +
                  " " + tif + " && tiffset -s 283 " + c.y + " " + tif);
    const auto pages = Coded(tif, CVL_MSK_TG3);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].coding, c.coding);
    EXPECT_EQ(pages[0].resolution, c.resolution);
  }

  fax_test::WriteFile(Path("w.pbm"), fax_test::ToPbm(MakeTestPage(1728, 1100, 3)));
  fax_test::Run("ppmtopcx " + Path("w.pbm") + " > " + Path("w.pcx"));
  std::string dcx(4096, '\0');
  const std::string pcx = fax_test::ReadFile(Path("w.pcx"));
  // A PCX header alone takes 128 bytes, so a longer file shows that ppmtopcx really produced image
  // data.
  ASSERT_GT(pcx.size(), 128u);
  win32::PutLe32(reinterpret_cast<std::uint8_t*>(dcx.data()), CVL_DCX_MAGIC);
  // Builds the smallest DCX around the PCX image: the magic, one offset pointing to byte 4096, and
  // zeros that end the table. The page has to follow the 4096-byte header directly.
  win32::PutLe32(reinterpret_cast<std::uint8_t*>(dcx.data()) + 4, 4096);
  fax_test::WriteFile(Path("w.dcx"), dcx + pcx);
  const auto pcxPages = Coded(Path("w.dcx"), CVL_MSK_DCX);
  ASSERT_EQ(pcxPages.size(), 1u);
  EXPECT_EQ(pcxPages[0].resolution, 200);
  CVL_FILELIST src = {cvl_MakeFileSpec(Path("w.dcx").c_str(), "", CVL_MSK_DCX)};
  CVL_FILELIST out = {cvl_MakeFileSpec(Path("w.tif").c_str(), "", 0)};
  ASSERT_EQ(tif_Convert(src, out, nullptr, CVL_MSK_TG4, nullptr, nullptr, false), 0);
  EXPECT_EQ(Coded(Path("w.tif"), CVL_MSK_TG4).at(0).width, 1728);

  std::string empty = fax_test::ReadFile(MakeTiff("len0.tif", 1, CVL_COD_G3_FINE, 100));
  empty[54] = empty[55] = 0;  // ImageLength of the short layout's only page
  fax_test::WriteFile(Path("len0.tif"), empty);
  FaxFileReader r;
  // The file still opens, since the zero length is noticed only when the page is read. The
  // conversion below must pass on the same error.
  ASSERT_EQ(r.Open(Path("len0.tif"), CVL_MSK_TG3), 0);
  FaxCodedPage page;
  EXPECT_EQ(r.ReadPage(0, page), CVL_ERR_READ);
  src = {cvl_MakeFileSpec(Path("len0.tif").c_str(), "", CVL_MSK_TG3)};
  out = {cvl_MakeFileSpec(Path("len0_out.tif").c_str(), "", 0)};
  EXPECT_EQ(tif_Convert(src, out, nullptr, CVL_MSK_TG4, nullptr, nullptr, false), CVL_ERR_READ);
}

namespace {

// Rows, vertical resolution and pixels of a TIFF's first page as libtiff reads them.
struct LibtiffPage {
  // Both values stay 0 when tiffinfo's text lacks the field; callers check yres before they divide
  // by it.
  int rows = 0;
  double yres = 0;
  FaxPageBitmap bits;
};
LibtiffPage ReadWithLibtiff(const std::string& tif) {
  LibtiffPage p;
  const std::string info = fax_test::Run("tiffinfo -0 " + tif);
  const std::size_t len = info.find("Image Length: ");
  // "Image Length: " is 14 characters long, so the number starts right behind it.
  if (len != std::string::npos) p.rows = std::atoi(info.c_str() + len + 14);
  const std::size_t res = info.find("Resolution: ");
  if (res != std::string::npos) {
    // The vertical value is the second of the pair: "Resolution: 204, 98 pixels/inch" gives 98.
    const std::size_t comma = info.find(", ", res);
    if (comma != std::string::npos) p.yres = std::atof(info.c_str() + comma + 2);
  }
  EXPECT_TRUE(fax_test::FromPbm(fax_test::Run("tifftopnm " + tif), p.bits)) << tif;
  return p;
}

// A page with every row doubled, as a normal page becomes a fine one.
FaxPageBitmap DoubledRows(const FaxPageBitmap& in) {
  FaxPageBitmap out;
  out.Reset(in.width, in.height * 2);
  // Output rows 2n and 2n + 1 both copy input row n, so rows 6 and 7 come from row 3. The widths
  // are equal, so one stride fits both pages.
  for (int y = 0; y < out.height; ++y) std::memcpy(out.Row(y), in.Row(y / 2), in.Stride());
  return out;
}

}  // namespace

// Pages of normal resolution (98 dpi rows) keep their physical height in every target: they stay
// normal where the target holds normal pages, and their rows are doubled where it holds fine pages
// only. The sources are written by netpbm; TIFF results are judged by libtiff, the others read
// back. A bitmap page of unknown resolution keeps its rows.
TEST_F(FaxFilesTest, NormalResolutionPagesKeepTheirHeight) {
  if (!fax_test::HaveTool("pamtotiff", "netpbm") || !fax_test::HaveTool("tiffinfo", "libtiff-tools"))
    return;
  const FaxPageBitmap page = MakeTestPage(1728, 1100, 9);
  fax_test::WriteFile(Path("page.pbm"), fax_test::ToPbm(page));
  struct Source {
    const char* name;
    const char* options;
  } sources[] = {{"g4-y98", "-g4 -yresolution 98"},
                 {"g4-204x98", "-g4 -xresolution 204 -yresolution 98"},
                 {"raw-204x98", "-none -xresolution 204 -yresolution 98"}};
  // The tiff flag chooses the judge: libtiff for TIFF targets, our own readers for NFF and DCX.
  struct Target {
    std::uint32_t mask;
    bool tiff;
  } targets[] = {{CVL_MSK_TG3, true},  {CVL_MSK_TG4, true},  {CVL_MSK_TIF_MUL, true},
                 {CVL_MSK_FG3, false}, {CVL_MSK_FG4, false}, {CVL_MSK_DCX, false}};
  // About 11.22 inches, the physical height that each TIFF target has to keep.
  const double inches = 1100.0 / 98;
  for (const Source& s : sources) {
    const std::string src = Path(std::string(s.name) + ".tif");
    fax_test::Run("pamtotiff " + std::string(s.options) + " " + Path("page.pbm") + " > " + src);
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(s.name) + " to " + cvl_FormatExtension(t.mask) + " " + std::to_string(t.mask));
      const std::string dst = Path(std::string(s.name) + "-out-" + std::to_string(t.mask));
      CVL_FILELIST in = {cvl_MakeFileSpec(src.c_str(), "", CVL_MSK_TG4)};
      CVL_FILELIST out = {cvl_MakeFileSpec(dst.c_str(), "", 0)};
      ASSERT_EQ(tif_Convert(in, out, nullptr, t.mask, nullptr, nullptr, false), 0);
      if (t.tiff) {
        const LibtiffPage got = ReadWithLibtiff(dst);
        ASSERT_GT(got.yres, 0);
        // The 3 percent allow for nominal resolutions: 2200 rows at 200 dpi are 11.0 inches, 2
        // percent short. Rows left undoubled but labelled 200 dpi would give 5.5 inches and fail.
        EXPECT_NEAR(got.rows / got.yres, inches, inches * 0.03) << got.rows << " rows at " << got.yres;
        // Same width everywhere here, so the pixels are the source's, rows doubled or not.
        EXPECT_EQ(fax_test::FirstDifferentRow(got.bits, got.rows == page.height ? page : DoubledRows(page)), -1);
      } else {
        const auto coded = Coded(dst, t.mask);
        ASSERT_EQ(coded.size(), 1u);
        // The page's own coding and resolution decide which height and pixels are expected, so a
        // page labelled normal with doubled rows fails, and so does a fine one without them.
        const bool normal = cvl_IsNormalPage(coded[0].coding, coded[0].resolution);
        EXPECT_EQ(coded[0].height, normal ? page.height : 2 * page.height);
        const auto pages = Pages(dst, t.mask);
        EXPECT_EQ(fax_test::FirstDifferentRow(pages.at(0), normal ? page : DoubledRows(page)), -1);
      }
    }
  }

  // An uncompressed page without resolution is not taken for a normal one.
  fax_test::Run("pamtotiff -none " + Path("page.pbm") + " > " + Path("nores.tif"));
  CVL_FILELIST in = {cvl_MakeFileSpec(Path("nores.tif").c_str(), "", CVL_MSK_TIF_MUL)};
  CVL_FILELIST out = {cvl_MakeFileSpec(Path("nores-out.tif").c_str(), "", 0)};
  ASSERT_EQ(tif_Convert(in, out, nullptr, CVL_MSK_TIF_MUL, nullptr, nullptr, false), 0);
  const LibtiffPage got = ReadWithLibtiff(Path("nores-out.tif"));
  // With no resolution to go by, the 1100 rows must come through as they are, neither doubled nor
  // dropped.
  EXPECT_EQ(got.rows, page.height);
  EXPECT_EQ(fax_test::FirstDifferentRow(got.bits, page), -1);
}
