// Fax file converter, page re-coding and single-page operations.
#include "richcvl/fax_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/bmp_file.h"
#include "richcvl/fax_kernels.h"
#include "richcvl/g3_codec.h"
#include "richcvl/page_selection.h"
#include "richcvl/pcx_codec.h"
#include "richcvl/text_pages.h"

namespace {

// Converts fax documents between file formats and carries out operations on single pages.
// tif_Convert opens the sources through FaxFileReader, takes pages one by one as FaxCodedPage,
// lets ConvertPageFor pick the coding and hands the result to ConvertOutput, which writes one file
// or one per page. Re-coding either copies the coded bytes or goes through an FaxPageBitmap, where
// width and row count are adapted. A TIF_PAGEOP turns the same function into replace (1), read
// (2), delete (3), insert (4), decode (5) or describe (6).
constexpr int kConvertPictureWidth = 800;  // width of BMP_COL and JPG pictures

// Judges by the coding alone. G4 and bitmap pages can still be normal by their resolution, so
// ConvertRecodePage also asks cvl_IsNormalPage about the source.
bool ConvertIsFine(unsigned c) { return c == 4 || c == 8 || c == 16 || c == 32 || c == 128 || c == 64 || c == 256; }

// Rows of a bitmap-coded page are packed to whole bytes, without the 32-bit padding of a DIB: 1729
// pixels take 217 bytes here and 220 there.
std::size_t ConvertBitmapRowBytes(int width) { return static_cast<std::size_t>(width + 7) / 8; }

int ConvertOutputWidth(const FaxCodedPage& in, unsigned target) {
  if (cvl_IsG3Coding(target)) {
    // A wide G3 page is narrowed only as far as its resolution asks: 2048 pixels become 1728 at
    // 200 dpi but stay 2048 at 300 dpi.
    if (cvl_IsG3Coding(in.coding) && in.width > 1728) return std::min(in.width, in.resolution <= 200 ? 1728 : 2592);
    return 1728;
  }
  if (cvl_IsG4Coding(target)) {
    if (cvl_IsG4Coding(in.coding)) return in.width;  // G4 pages keep their width
    // The width follows the resolution step: 200 dpi gives 1728, 240 or 300 gives 2592, and 400
    // gives 3456.
    return in.resolution <= 200 ? 1728 : in.resolution <= 300 ? 2592 : 3456;
  }
  // Rounded up to a multiple of 32, so 1728 stays and 1730 becomes 1760.
  if (cvl_IsBitmapCoding(target)) return (in.width + 31) / 32 * 32;
  return in.width;
}

// Codings in one family differ at most in the bit order within bytes, so ConvertRecodePage may
// copy their data without decoding. PCX and bitmap codings belong to no family and are always
// written anew.
bool ConvertSameFamily(unsigned a, unsigned b) {
  if (cvl_IsG4Coding(a) && cvl_IsG4Coding(b)) return true;
  if ((a == 4 || a == 8) && (b == 4 || b == 8)) return true;
  if ((a == 1 || a == 2) && (b == 1 || b == 2)) return true;
  return false;
}

// Which of the formats a converter output is.
enum class OutKind { None, Tiff, TiffPerPage, Nff, Dcx, Bmp, BmpCol, Jpg };

OutKind ConvertOutKind(std::uint32_t mask) {
  switch (mask) {
    case CVL_MSK_TG3: case CVL_MSK_TG4: case CVL_MSK_TIF_MUL: return OutKind::Tiff;
    case CVL_MSK_TIF: return OutKind::TiffPerPage;
    case CVL_MSK_FG3: case CVL_MSK_FG4: return OutKind::Nff;
    case CVL_MSK_DCX: return OutKind::Dcx;
    case CVL_MSK_BMP: return OutKind::Bmp;
    case CVL_MSK_BMP_COL: return OutKind::BmpCol;
    case CVL_MSK_JPG: return OutKind::Jpg;
    default: return OutKind::None;
  }
}

// The coding a page gets in the target (the per-page rule; `forced` is the multi-source choice).
unsigned ConvertChooseCoding(unsigned c, int resolution, std::uint32_t target, unsigned forced) {
  // With several sources the choice made in tif_Convert overrides the rules for the single page.
  if (forced) return forced;
  const bool g3Target = target == CVL_MSK_FG3 || target == CVL_MSK_TG3;
  const bool g4Target = target == CVL_MSK_FG4 || target == CVL_MSK_TG4;
  if (target == CVL_MSK_BMP || target == CVL_MSK_BMP_COL || target == CVL_MSK_JPG) return 128;
  if (target == CVL_MSK_DCX) return 64;  // the DCX resolution switch is on: pages of 200 dpi or more
  // G3 pages keep their own variant in G3 and general TIFF targets, which lets ConvertPageFor pass
  // them on without re-coding.
  if (cvl_IsG3Coding(c)) return g4Target ? 32 : c;
  if (cvl_IsG4Coding(c)) {
    // An NFF G4 file takes coding 32 alone, whereas a TIFF keeps whichever G4 coding the page has.
    if (target == CVL_MSK_FG4) return 32;
    // A normal-resolution G4 page stays normal in G3.
    return g3Target ? (cvl_IsNormalPage(c, resolution) ? 1 : 4) : c;
  }
  if (g4Target) return 32;
  if (cvl_IsBitmapCoding(c)) return cvl_IsNormalPage(c, resolution) ? 1 : 4;
  // What is left here is PCX, where the resolution decides: 100 gives coding 1, 200 gives coding
  // 4.
  return resolution < 102 ? 1 : 4;
}

// Output files of one conversion.
class ConvertOutput {
 public:
  // A list with exactly one entry on arrival names the first output file. The list is held by
  // reference and the template by pointer, so both must outlive this object.
  ConvertOutput(CVL_FILELIST& targets, const char* tmpl, std::uint32_t mask, const char* original)
      : targets_(targets), tmpl_(tmpl), mask_(mask), kind_(ConvertOutKind(mask)),
        named_(targets.size() == 1), original_(original ? original : "") {}
  // Covers the early returns of tif_Convert. After Close the pointers are empty and nothing is
  // left to do here.
  ~ConvertOutput() {
    if (tiff_) tiff_->Close();
    if (nff_) nff_->Close();
    if (dcx_) dcx_->Close();
  }
  bool Valid() const { return kind_ != OutKind::None; }

  int Append(const FaxCodedPage& page, int pageIndex) {
    int rc;
    if (kind_ == OutKind::Tiff || kind_ == OutKind::Nff || kind_ == OutKind::Dcx) {
      // The shared file is opened with the first page, so a conversion that yields no pages
      // creates no file and no target entry.
      if (!opened_) {
        std::string name;
        if ((rc = NextName(name)) != CVL_OK) return rc;
        if (kind_ == OutKind::Tiff) {
          tiff_ = std::make_unique<FaxTiffWriter>();
          rc = tiff_->Open(name);
        } else if (kind_ == OutKind::Nff) {
          nff_ = std::make_unique<FaxNffWriter>();
          rc = nff_->Open(name, mask_ == CVL_MSK_FG4);
        } else {
          dcx_ = std::make_unique<FaxDcxWriter>();
          rc = dcx_->Open(name);
        }
        if (rc != CVL_OK) return rc;
        opened_ = true;
        // The file holds many pages, so -1 keeps Record from building a name with a page number.
        Record(name, -1);
      }
      if (tiff_) return tiff_->AppendPage(page);
      if (nff_) return nff_->AppendPage(page);
      return dcx_->AppendPage(page);
    }
    // One file per page.
    std::string name;
    if ((rc = NextName(name)) != CVL_OK) return rc;
    if (kind_ == OutKind::TiffPerPage) {
      FaxTiffWriter w;
      if ((rc = w.Open(name)) == CVL_OK) rc = w.AppendPage(page);
      // The writer is closed even after a failed page, and the earlier error is the one returned.
      const int rc2 = w.Close();
      if (rc == CVL_OK) rc = rc2;
    } else {
      FaxPageBitmap bm;
      if ((rc = cvl_DecodeCodedPage(page, bm)) != CVL_OK) return rc;
      if (kind_ == OutKind::Bmp)
        rc = cvl_WriteBmpPage(name, bm, page.resolution);
      else if (kind_ == OutKind::BmpCol)
        rc = cvl_WriteGreyBmp(name, bm, kConvertPictureWidth);
      else
        rc = cvl_WriteJpeg(name, bm, kConvertPictureWidth);
    }
    // A partly written file is deleted and not recorded, so the target list names just the pages
    // that were completed.
    if (rc != CVL_OK) {
      std::remove(name.c_str());
      return rc;
    }
    Record(name, pageIndex);
    return CVL_OK;
  }

  // At most one writer exists, because kind_ never changes, so these assignments cannot hide one
  // another's error. Unlike the destructor, this passes the closing error on.
  int Close() {
    int rc = CVL_OK;
    if (tiff_) rc = tiff_->Close();
    if (nff_) rc = nff_->Close();
    if (dcx_) rc = dcx_->Close();
    tiff_.reset();
    nff_.reset();
    dcx_.reset();
    return rc;
  }

 private:
  int NextName(std::string& name) {
    // The caller's path serves once. With one named target and a file per page, the second page
    // already gets a name from the template.
    if (named_ && !usedNamed_) {
      usedNamed_ = true;
      name = targets_[0].path;
      return name.empty() ? CVL_ERR_TEMPLATE : CVL_OK;
    }
    const char* ext = cvl_FormatExtension(mask_);
    // The list's current size goes in as the number, and it grows with each entry that Record
    // adds.
    if (!CVL_GetFilename(name, tmpl_, *ext ? ext : "tif", static_cast<int>(targets_.size())))
      return CVL_ERR_TEMPLATE;
    return CVL_OK;
  }
  void Record(const std::string& name, int pageIndex) {
    // The caller's own entry is completed in place; adding it again would list the file twice.
    if (named_ && targets_.size() == 1 && name == targets_[0].path) {
      targets_[0].format = mask_;
      return;
    }
    std::string original;
    if (!original_.empty() && pageIndex >= 0) {
      // The source's name without its extension, the page number and the target's extension.
      original = original_;
      const std::size_t dot = original.rfind('.');
      // An ending of up to four characters counts as an extension. With a target extension of bmp,
      // page index 2 of "fax.tiff" becomes "fax3.bmp", while "scan.backup" keeps its full name
      // before the number.
      if (dot != std::string::npos && original.size() - dot - 1 <= 4) original.resize(dot);
      original += std::to_string(pageIndex + 1) + "." + cvl_FormatExtension(mask_);
    }
    targets_.push_back(cvl_MakeFileSpec(name.c_str(), original.c_str(), mask_));
  }

  CVL_FILELIST& targets_;
  const char* tmpl_;
  std::uint32_t mask_;
  OutKind kind_;
  bool named_;
  bool usedNamed_ = false;
  bool opened_ = false;
  std::string original_;
  std::unique_ptr<FaxTiffWriter> tiff_;
  std::unique_ptr<FaxNffWriter> nff_;
  std::unique_ptr<FaxDcxWriter> dcx_;
};

// Turns the row order of a page upside down (bottom-up rows, as a DIB holds them).
void ConvertFlipPage(FaxPageBitmap& b) {
  std::vector<std::uint8_t> tmp(b.Stride());
  // Swaps rows from both ends towards the middle. With 5 rows, 0 and 4 then 1 and 3 change places,
  // and row 2 stays.
  for (int y = 0; y < b.height / 2; ++y) {
    std::memcpy(tmp.data(), b.Row(y), b.Stride());
    std::memcpy(b.Row(y), b.Row(b.height - 1 - y), b.Stride());
    std::memcpy(b.Row(b.height - 1 - y), tmp.data(), b.Stride());
  }
}

// A bottom-up DIB (rows padded to 32 bits) as a page, coded as a bitmap page.
FaxCodedPage ConvertPageFromDib(const TIF_PAGEOP& op) {
  FaxCodedPage p;
  p.coding = CVL_COD_BITMAP;
  p.width = op.width;
  p.height = op.height;
  p.resolution = op.resolution > 0 ? op.resolution : 200;
  // The source step includes the DIB padding and the copy length does not; op.data must hold this
  // stride times the height.
  const std::size_t ss = cvl_BitmapStride(op.width, 1);
  const std::size_t rb = ConvertBitmapRowBytes(op.width);
  p.data.resize(rb * static_cast<std::size_t>(op.height));
  // The last DIB row is the top of the page, so rows are read from the end backwards.
  for (int y = 0; y < op.height; ++y)
    std::memcpy(&p.data[rb * static_cast<std::size_t>(y)], op.data + ss * static_cast<std::size_t>(op.height - 1 - y), rb);
  p.rowsPerStrip = static_cast<std::uint32_t>(op.height);
  p.stripCount = 1;
  return p;
}

// Tells whether a coding asked for by a page operation can be stored in the target; if not,
// writeOpPage falls back on ConvertChooseCoding.
bool ConvertAccepts(std::uint32_t mask, unsigned c) {
  switch (mask) {
    case CVL_MSK_FG3: case CVL_MSK_TG3: return cvl_IsG3Coding(c);
    case CVL_MSK_FG4: return c == 32;
    case CVL_MSK_TG4: return cvl_IsG4Coding(c);
    case CVL_MSK_TIF: case CVL_MSK_TIF_MUL: return cvl_IsG3Coding(c) || cvl_IsG4Coding(c) || c == 128;
    case CVL_MSK_DCX: return cvl_IsPcxCoding(c);
    default: return c == 128;
  }
}

// With fineOnly set, the target has no place for normal pages, so a G4 or bitmap page that is
// normal by its resolution gets its rows doubled too.
int ConvertRecodePage(const FaxCodedPage& in, unsigned target, bool fineOnly, FaxCodedPage& out);

// Brings a page into the target's coding and output resolution. Pages keep their physical
// height: a normal-resolution page stays normal where the target holds normal pages, and has its
// rows doubled where the target holds fine pages only (NFF G4 files hold no normal pages).
int ConvertPageFor(const FaxCodedPage& in, std::uint32_t target, unsigned forced, FaxCodedPage& out) {
  const unsigned coding = ConvertChooseCoding(in.coding, in.resolution, target, forced);
  const bool fineOnly = target == CVL_MSK_FG4;
  // A page already in the right coding keeps its data, apart from having its strips joined. The
  // second test sends normal pages bound for NFF G4 on to be doubled.
  if (coding == in.coding && !(fineOnly && cvl_IsNormalPage(in.coding, in.resolution))) {
    out = in;
    return cvl_JoinStrips(out);
  }
  const int rc = ConvertRecodePage(in, coding, fineOnly, out);
  if (rc != CVL_OK) return rc;
  // G3 codings imply their resolution. For fine G4 it follows the output width: a 240 dpi PCX page
  // widened to 2592 is labelled 300, and one of 3456 is labelled 400.
  if (coding == 1 || coding == 2 || coding == 512)
    out.resolution = 100;
  else if (coding == 4 || coding == 8)
    out.resolution = 200;
  else if (cvl_IsG4Coding(coding) && !cvl_IsNormalPage(coding, out.resolution))
    out.resolution = out.width >= 2593 ? 400 : out.width < 1729 ? std::max(in.resolution, 200) : 300;
  return CVL_OK;
}

}  // namespace

int cvl_DecodeCodedPage(const FaxCodedPage& in, FaxPageBitmap& page) {
  // The size limits come before any decoding, so a wild header value cannot ask for a huge bitmap.
  // A height of 0 is let through.
  if (in.width <= 0 || in.width > CVL_FAX_MAX_WIDTH || in.height < 0 || in.height > CVL_FAX_MAX_HEIGHT)
    return CVL_ERR_READ;
  // The strip height is passed on just for pages of several strips; 0 stands for a single run of
  // data.
  if (cvl_IsG3Coding(in.coding) || cvl_IsG4Coding(in.coding))
    return cvl_DecodeFaxPage(in.data.data(), in.data.size(), in.coding, in.width, in.height, page, 0,
                             in.stripCount > 1 ? static_cast<int>(in.rowsPerStrip) : 0);
  if (cvl_IsPcxCoding(in.coding))
    return cvl_DecodePcxPage(in.data.data(), in.data.size(), in.width, in.height,
                             in.bytesPerLine > 0 ? in.bytesPerLine : (in.width + 7) / 8, page);
  if (cvl_IsBitmapCoding(in.coding)) {
    page.Reset(in.width, in.height);
    const std::size_t rb = ConvertBitmapRowBytes(in.width);
    for (int y = 0; y < in.height; ++y) {
      const std::size_t at = rb * static_cast<std::size_t>(y);
      if (at >= in.data.size()) break;  // a short strip leaves the rest white
      // A row cut off by the end of the data is copied in part: with 216 bytes per row, 300 bytes
      // fill row 0 and the first 84 bytes of row 1.
      std::memcpy(page.Row(y), &in.data[at], std::min(rb, in.data.size() - at));
    }
    return CVL_OK;
  }
  return CVL_ERR_NO_MATCH;
}

// The strips are decoded to one bitmap and coded again as a whole in the same coding. Pages in
// other codings return CVL_OK with their strip count unchanged.
int cvl_JoinStrips(FaxCodedPage& page) {
  if (page.stripCount <= 1 || !(cvl_IsG3Coding(page.coding) || cvl_IsG4Coding(page.coding)))
    return CVL_OK;
  FaxPageBitmap bm;
  int rc = cvl_DecodeCodedPage(page, bm);
  if (rc == CVL_OK) rc = cvl_EncodeFaxPage(bm, page.coding, page.data);
  if (rc != CVL_OK) return rc;
  // The height comes from the decoded bitmap, which may differ from what the page claimed.
  page.height = bm.height;
  page.rowsPerStrip = static_cast<std::uint32_t>(bm.height);
  page.stripCount = 1;
  return CVL_OK;
}

// Leaves fineOnly off, so a G4 or bitmap page of normal resolution keeps its rows in those
// codings.
int cvl_RecodePage(const FaxCodedPage& in, unsigned target, FaxCodedPage& out) {
  return ConvertRecodePage(in, target, false, out);
}

namespace {

int ConvertRecodePage(const FaxCodedPage& in, unsigned target, bool fineOnly, FaxCodedPage& out) {
  const bool known = cvl_IsG3Coding(target) || cvl_IsG4Coding(target) || cvl_IsPcxCoding(target) ||
                     cvl_IsBitmapCoding(target);
  if (!known) return CVL_ERR_NO_MATCH;
  const int outWidth = ConvertOutputWidth(in, target);
  // Normal rows are doubled for fine targets and, with the DCX resolution switch on, for PCX. A
  // G4 or bitmap page that is normal by its resolution stays normal in G4 and bitmap codings,
  // which carry the resolution along, unless the target holds fine pages only.
  const bool codedNormal = cvl_IsNormalCoding(in.coding);
  // This one also weighs the resolution, so it can be true where codedNormal is false, as for a
  // 100 dpi bitmap page.
  const bool srcNormal = cvl_IsNormalPage(in.coding, in.resolution);
  const bool keepsResolution = cvl_IsG4Coding(target) || target == 128;
  // A page in coding 1 is doubled for coding 4. A 100 dpi bitmap page is doubled for coding 4 or
  // PCX, but for G4 only when fineOnly is set.
  const bool doubleRows =
      srcNormal && (codedNormal ? ConvertIsFine(target) || cvl_IsPcxCoding(target)
                                : fineOnly || !(keepsResolution || cvl_IsNormalCoding(target)));
  const bool dropRows = !srcNormal && ConvertIsFine(in.coding) && (target == 1 || target == 2 || target == 512);
  out = FaxCodedPage{};
  out.coding = static_cast<std::uint16_t>(target);
  out.resolution = in.resolution;
  // The doubled rows need a matching resolution: 100 becomes 200, and 98 is lifted to 200 as well.
  if (doubleRows && !codedNormal) out.resolution = std::max(2 * in.resolution, 200);
  out.stripCount = 1;
  // Takes the coded bytes as they are. Dropped rows need no test, because no family holds both
  // fine and normal G3 codings.
  if (outWidth == in.width && ConvertSameFamily(in.coding, target) && in.stripCount <= 1 && !doubleRows) {
    out.width = in.width;
    out.height = in.height;
    out.rowsPerStrip = static_cast<std::uint32_t>(in.height);
    out.data = in.data;
    // Moving from coding 1 to 2, for example, changes just the order of the bits in each byte.
    if (cvl_IsReversedCoding(in.coding) != cvl_IsReversedCoding(target))
      cvl_ReverseBitsInPlace(out.data.data(), out.data.size());
    return CVL_OK;
  }
  FaxPageBitmap src;
  int rc = cvl_DecodeCodedPage(in, src);
  if (rc != CVL_OK) return rc;
  FaxPageBitmap dst;
  // Dropping keeps the even rows, so an odd count rounds up: 5 rows leave rows 0, 2 and 4.
  const int outHeight = doubleRows ? src.height * 2 : dropRows ? (src.height + 1) / 2 : src.height;
  // Doubling can push a valid page over the height limit, so it is checked again before the bitmap
  // is made.
  if (outHeight > CVL_FAX_MAX_HEIGHT) return CVL_ERR_NO_MATCH;
  dst.Reset(outWidth, outHeight);
  std::vector<int> table;
  if (outWidth != src.width) {
    // Maps each source column, including the right edge, to its output column, rounded down. From
    // 1728 to 2592 the factor is 1.5 and column 3 lands on 4. An empty table means that rows are
    // copied unscaled.
    table.resize(static_cast<std::size_t>(src.width) + 1);
    const double f = static_cast<double>(outWidth) / src.width;
    for (int i = 0; i <= src.width; ++i) table[static_cast<std::size_t>(i)] = static_cast<int>(i * f);
  }
  FaxRunList runs, scaled;
  const std::size_t copy = std::min(src.Stride(), dst.Stride());
  for (int y = 0, oy = 0; y < src.height && oy < outHeight; ++y) {
    if (dropRows && (y & 1)) continue;
    std::uint8_t* row = dst.Row(oy);
    if (table.empty()) {
      std::memcpy(row, src.Row(y), copy);
    } else {
      // Widths are changed on the black and white runs of a row, which are then drawn back as
      // pixels.
      cvl_RowToRuns(src.Row(y), src.width, runs);
      if (outWidth < src.width)
        cvl_ScaleRunsDown(src.width, outWidth, runs, table.data(), scaled);
      else
        cvl_ScaleRunsUp(src.width, outWidth, runs, table.data(), scaled);
      cvl_RunsToRow(scaled, outWidth, row);
    }
    ++oy;
    // The output index has already moved past the first copy, so this fills the row below it with
    // the same pixels.
    if (doubleRows && oy < outHeight) std::memcpy(dst.Row(oy++), row, dst.Stride());
  }
  out.width = dst.width;
  out.height = dst.height;
  out.rowsPerStrip = static_cast<std::uint32_t>(dst.height);
  if (cvl_IsG3Coding(target) || cvl_IsG4Coding(target)) return cvl_EncodeFaxPage(dst, target, out.data);
  if (cvl_IsPcxCoding(target)) {
    cvl_EncodePcxPage(dst, out.data);
    // cvl_DecodeCodedPage needs this row length to unpack PCX data; the other codings leave it
    // unset.
    out.bytesPerLine = (dst.width + 7) / 8;
    return CVL_OK;
  }
  // Packs the rows in the byte-aligned layout that cvl_DecodeCodedPage expects of bitmap pages.
  const std::size_t rb = ConvertBitmapRowBytes(dst.width);
  out.data.resize(rb * static_cast<std::size_t>(dst.height));
  for (int y = 0; y < dst.height; ++y) std::memcpy(&out.data[rb * static_cast<std::size_t>(y)], dst.Row(y), rb);
  return CVL_OK;
}

}  // namespace

// Constructor and destructor are defined here because text_pages.h makes CvlTextPageStream
// complete, which destroying the owning pointer requires.
FaxFileReader::FaxFileReader() = default;
FaxFileReader::~FaxFileReader() = default;

// The caller must name the format, as it is not detected from the file. The value kept in format_
// steers the other methods to the matching reader.
int FaxFileReader::Open(const std::string& path, std::uint32_t formatMask) {
  format_ = formatMask;
  switch (formatMask) {
    case CVL_MSK_TIF: case CVL_MSK_TIF_MUL: case CVL_MSK_TG3: case CVL_MSK_TG4: return tiff_.Open(path);
    case CVL_MSK_FG3: case CVL_MSK_FG4: return nff_.Open(path);
    case CVL_MSK_DCX: return dcx_.Open(path);
    // A BMP is loaded in full at this point, and ReadPage later serves it from memory.
    case CVL_MSK_BMP: return cvl_ReadBmpPage(path, bmp_, bmpResolution_);
    case CVL_MSK_ASC: case CVL_MSK_AS7: case CVL_MSK_TXT:
      text_ = std::make_unique<CvlTextPageStream>();
      return text_->Open(path.c_str(), formatMask == CVL_MSK_ASC);
    default: return CVL_ERR_NO_MATCH;
  }
}

// For text sources this can be costly, since pages are drawn to be counted; loops should ask
// HasPage instead.
int FaxFileReader::PageCount() const {
  switch (format_) {
    case CVL_MSK_TIF: case CVL_MSK_TIF_MUL: case CVL_MSK_TG3: case CVL_MSK_TG4: return tiff_.PageCount();
    case CVL_MSK_FG3: case CVL_MSK_FG4: return nff_.PageCount();
    case CVL_MSK_DCX: return dcx_.PageCount();
    case CVL_MSK_BMP: return bmp_.height > 0 ? 1 : 0;
    case CVL_MSK_ASC: case CVL_MSK_AS7: case CVL_MSK_TXT: return text_ ? text_->PageCount() : 0;
    default: return 0;
  }
}

// Lets a caller walk the pages without a total. A status is returned apart from exists because
// finding out can itself fail for text.
int FaxFileReader::HasPage(int index, bool& exists) const {
  if (text_ && (format_ == CVL_MSK_ASC || format_ == CVL_MSK_AS7 || format_ == CVL_MSK_TXT))
    return text_->HasPage(index, exists);
  exists = index >= 0 && index < PageCount();
  return CVL_OK;
}

int FaxFileReader::ReadPage(int index, FaxCodedPage& page) const {
  switch (format_) {
    case CVL_MSK_TIF: case CVL_MSK_TIF_MUL: case CVL_MSK_TG3: case CVL_MSK_TG4: return tiff_.ReadPage(index, page);
    case CVL_MSK_FG3: case CVL_MSK_FG4: return nff_.ReadPage(index, page);
    case CVL_MSK_DCX: return dcx_.ReadPage(index, page);
    case CVL_MSK_ASC: case CVL_MSK_AS7: case CVL_MSK_TXT:
      return text_ ? text_->ReadPage(index, page) : CVL_ERR_READ;
    case CVL_MSK_BMP: {
      // A BMP has a single page, so any index but 0 is an error.
      if (index != 0 || bmp_.height <= 0) return CVL_ERR_READ;
      page = FaxCodedPage{};
      page.coding = CVL_COD_BITMAP;
      page.width = bmp_.width;
      page.height = bmp_.height;
      page.resolution = bmpResolution_;
      const std::size_t rb = ConvertBitmapRowBytes(bmp_.width);
      page.data.resize(rb * static_cast<std::size_t>(bmp_.height));
      for (int y = 0; y < bmp_.height; ++y) std::memcpy(&page.data[rb * static_cast<std::size_t>(y)], bmp_.Row(y), rb);
      page.rowsPerStrip = static_cast<std::uint32_t>(bmp_.height);
      page.stripCount = 1;
      return CVL_OK;
    }
    default: return CVL_ERR_NO_MATCH;
  }
}

int tif_Convert(const CVL_FILELIST& sources, CVL_FILELIST& targets, const char* tmpl,
                std::uint32_t targetMask, const char* selection, TIF_PAGEOP* op, bool render) {
  (void)render;
  if (sources.empty()) return CVL_ERR_READ;
  // Plain text is drawn into pages by the reader; rich text has no page drawing.
  for (const auto& s : sources)
    if (s.format & CVL_MSK_RTF) return CVL_ERR_NO_MATCH;

  // Works on the data inside op and opens no source, yet the source list must still be non-empty
  // to get past the check above.
  if (op && (op->operation == 5)) {
    FaxCodedPage in;
    in.data.assign(op->data, op->data + op->length);
    in.coding = op->coding;
    in.width = op->width;
    in.height = op->height;
    in.resolution = op->resolution;
    in.rowsPerStrip = op->rowsPerStrip;
    in.stripCount = op->stripCount;
    const int rc = cvl_DecodeCodedPage(in, op->result);
    if (rc == CVL_OK && op->flip) ConvertFlipPage(op->result);
    return rc;
  }

  // Every source is opened before any output exists, so one that cannot be opened fails the call
  // without leaving a target file.
  std::vector<std::unique_ptr<FaxFileReader>> readers;
  for (const auto& s : sources) {
    auto r = std::make_unique<FaxFileReader>();
    const int rc = r->Open(s.path, s.format);
    if (rc != CVL_OK) return rc;
    readers.push_back(std::move(r));
  }
  // Counted only where a selection or a page limit needs it: text pages are drawn to be counted.
  auto totalPages = [&readers] {
    int total = 0;
    for (const auto& r : readers) total += r->PageCount();
    return total;
  };

  // Reading and describing use the first source alone and return before an output is set up, so
  // the target list stays as it was.
  if (op && (op->operation == 2 || op->operation == 6)) {
    FaxCodedPage page;
    int rc = readers[0]->ReadPage(op->page, page);
    if (rc != CVL_OK) return rc;
    op->width = page.width;
    op->height = page.height;
    op->resolution = page.resolution;
    op->rowsPerStrip = page.rowsPerStrip;
    op->stripCount = page.stripCount;
    if (op->operation == 6) {
      // The coded data is handed out in one bit order, with the coding renamed to match: 2 becomes
      // 1, 8 becomes 4 and 16 becomes 32.
      if (page.coding == 2 || page.coding == 8 || page.coding == 16) {
        cvl_ReverseBitsInPlace(page.data.data(), page.data.size());
        page.coding = page.coding == 2 ? 1 : page.coding == 8 ? 4 : 32;
      }
      op->coding = page.coding;
      op->length = static_cast<std::uint32_t>(page.data.size());
      op->resultData = std::move(page.data);
      return CVL_OK;
    }
    op->coding = page.coding;
    if ((rc = cvl_DecodeCodedPage(page, op->result)) != CVL_OK) return rc;
    if (op->flip) ConvertFlipPage(op->result);
    return CVL_OK;
  }

  // Ops 1, 3 and 4 write a new file of the source's own format.
  if (op) {
    if (op->operation < 1 || op->operation > 4) return CVL_ERR_NO_MATCH;
    // Overrides the caller's target format, because the pages are copied without re-coding.
    targetMask = sources[0].format;
  }
  ConvertOutput output(targets, tmpl, targetMask, sources[0].name);
  if (!output.Valid()) return CVL_ERR_NO_MATCH;

  FaxPageMarks marks;
  // A selection is ignored when a page operation is given.
  const bool selecting = !op && selection && *selection;
  if (selecting) {
    const int rc = cvl_ParsePageSelection(selection, &marks, std::min(totalPages(), CVL_MAX_SELECTED_PAGE));
    if (rc != CVL_OK) return rc;
  }

  // Several sources into a G3 or G4 file: one coding for all pages.
  unsigned forced = 0;
  if (!op && sources.size() > 1) {
    bool any1 = false, any4 = false, any32 = false;
    int highest = 0;
    // Only the first page of each source is sampled. A source that fails here is passed over, and
    // the copy loop is left to report its error.
    for (const auto& r : readers) {
      FaxCodedPage first;
      bool any = false;
      if (r->HasPage(0, any) != CVL_OK || !any || r->ReadPage(0, first) != CVL_OK) continue;
      any1 |= first.coding == 1;
      any4 |= first.coding == 4;
      any32 |= first.coding == 32;
      highest = std::max(highest, first.resolution);
    }
    if (targetMask == CVL_MSK_TG3 || targetMask == CVL_MSK_FG3) {
      // Checked before anything is written, so too many pages do not leave a partial file behind.
      if (targetMask == CVL_MSK_FG3 && totalPages() > CVL_NFF_MAX_WRITTEN) return CVL_ERR_TOO_MANY_PAGES;
      // One page above 102 dpi makes the whole file fine: sources starting with coding 1 at 100
      // dpi and coding 8 at 200 dpi give 8, as no first page had coding 4.
      forced = highest > 102 ? (any4 ? 4 : 8) : (any1 ? 1 : 2);
    } else if (targetMask == CVL_MSK_TG4 || targetMask == CVL_MSK_FG4) {
      // NFF G4 must have 32; a TIFF G4 file gets 16 unless some source starts with a page in 32.
      forced = (any32 || targetMask == CVL_MSK_FG4) ? 32 : 16;
    }
  }

  auto writeOpPage = [&](int index) -> int {
    // The new page arrives as a DIB and is coded here. The coding asked for in op is used if the
    // target can hold it.
    FaxCodedPage bitmap = ConvertPageFromDib(*op);
    unsigned want = op->coding;
    if (!ConvertAccepts(targetMask, want)) want = ConvertChooseCoding(CVL_COD_BITMAP, bitmap.resolution, targetMask, 0);
    FaxCodedPage coded;
    int rc = cvl_RecodePage(bitmap, want, coded);
    if (rc != CVL_OK) return rc;
    coded.resolution = bitmap.resolution;
    return output.Append(coded, index);
  };

  // Counts source pages across all sources from 0, while n restarts with each source. Selections
  // and op->page refer to this running number.
  int index = 0;
  int rc = CVL_OK;
  for (std::size_t s = 0; s < readers.size() && rc == CVL_OK; ++s) {
    // Pages are taken as the reader has them (a text page is drawn when its turn comes).
    for (int n = 0; rc == CVL_OK; ++n, ++index) {
      bool exists = false;
      // A missing page ends this source and moves on to the next; an error ends both loops.
      if ((rc = readers[s]->HasPage(n, exists)) != CVL_OK || !exists) break;
      // When replacing, a lastPage of 0 or more drops the source pages behind it, and a negative
      // value keeps them.
      if (op && op->operation == 1 && op->lastPage >= 0 && index > op->lastPage) break;
      // Inserting writes the new page first and then goes on to copy the source page of the same
      // index, which thus follows it.
      if (op && op->operation == 4 && index == op->page) rc = writeOpPage(index);
      if (rc != CVL_OK) break;
      // Replacing skips the source page, so the new one takes its place.
      if (op && op->operation == 1 && index == op->page) {
        rc = writeOpPage(index);
        continue;
      }
      if (op && op->operation == 3 && index == op->page) continue;
      // The bound is tested first, so marks is never read beyond the highest page that can be
      // selected.
      if (selecting && (index >= CVL_MAX_SELECTED_PAGE || !marks[static_cast<std::size_t>(index)])) continue;
      FaxCodedPage page, out;
      if ((rc = readers[s]->ReadPage(n, page)) != CVL_OK) break;
      if (op) {
        out = std::move(page);  // same format: pages are copied as they are, in one strip
        if ((rc = cvl_JoinStrips(out)) != CVL_OK) break;
      } else if ((rc = ConvertPageFor(page, targetMask, forced, out)) != CVL_OK) {
        break;
      }
      rc = output.Append(out, index);
    }
  }
  // An insert position equal to the page count is never met in the loop: page 3 of a three-page
  // file is appended here.
  if (rc == CVL_OK && op && op->operation == 4 && op->page == index) rc = writeOpPage(index);
  // The output is closed after a failure too, but the earlier error takes precedence over the
  // closing one.
  const int closeRc = output.Close();
  return rc != CVL_OK ? rc : closeRc;
}

namespace {

// Runs a read (2) or describe (6) request on page `page` (from 1) of a file.
int ConvertPageRequest(const char* path, std::uint32_t format, int page, TIF_PAGEOP& op) {
  if (!path || std::strlen(path) > 255) return CVL_ERR_READ;
  // The empty target list is a placeholder, as operations 2 and 6 add no files.
  CVL_FILELIST src = {cvl_MakeFileSpec(path, "", format)}, none;
  // Callers count pages from 1, the readers from 0.
  op.page = page - 1;
  return tif_Convert(src, none, nullptr, format, nullptr, &op, false);
}

}  // namespace

int tif_ReadPage(const char* path, std::uint32_t format, int page, bool flip, FaxPageBitmap& out) {
  TIF_PAGEOP op;
  op.operation = 2;
  op.flip = flip;
  const int rc = ConvertPageRequest(path, format, page, op);
  // The caller's bitmap is replaced on success alone.
  if (rc == CVL_OK) out = std::move(op.result);
  return rc;
}

int tif_GetPageInfo(const char* path, std::uint32_t format, int page, FaxCodedPage& out) {
  TIF_PAGEOP op;
  op.operation = 6;
  const int rc = ConvertPageRequest(path, format, page, op);
  if (rc != CVL_OK) return rc;
  // Resets the caller's page after success, so no old field values remain. The coding has already
  // been brought to the common bit order.
  out = FaxCodedPage{};
  out.data = std::move(op.resultData);
  out.coding = op.coding;
  out.width = op.width;
  out.height = op.height;
  out.resolution = op.resolution;
  out.rowsPerStrip = op.rowsPerStrip;
  out.stripCount = op.stripCount;
  return CVL_OK;
}

// Decodes straight into the caller's bitmap, so unlike with tif_ReadPage its old content may be
// gone after an error.
int tif_DecodePage(const FaxCodedPage& in, bool flip, FaxPageBitmap& out) {
  const int rc = cvl_DecodeCodedPage(in, out);
  if (rc == CVL_OK && flip) ConvertFlipPage(out);
  return rc;
}
