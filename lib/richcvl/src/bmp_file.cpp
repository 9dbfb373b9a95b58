// BMP and JPEG pictures of fax pages.
#include "richcvl/bmp_file.h"

#include <jpeglib.h>
// jpeglib defines TRUE and FALSE as macros; they must not reach the platform headers of the
// files compiled after this one in the same unity batch.
#undef TRUE
#undef FALSE

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "richcvl/fax_kernels.h"
#include "richcvl/tiff_file.h"
#include "win32/byte_order.h"

namespace {

// Writes bytes to a new file; on a failure the file is removed.
int BmpWriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return CVL_ERR_OPEN;
  // The length check alone is not enough, because buffered bytes may fail to reach the disk until
  // fclose. The condition below therefore calls fclose first, which also closes the file when the
  // write was already short.
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if ((std::fclose(f) != 0) || !ok) {
    std::remove(path.c_str());
    return CVL_ERR_WRITE;
  }
  return CVL_OK;
}

// Sizes `out` for headers, palette and pixels, then fills in the header fields. It must run before
// anything else is stored, since assign drops the old content. Bytes not set here stay zero: no
// compression, a resolution of 0 and an all-black palette, which the callers complete. The pixels
// start at 62 for 2 colours, 118 for 16 and 1078 for 256.
void BmpPutHeaders(std::vector<std::uint8_t>& out, int width, int height, int bpp, int colours,
                   std::size_t imageBytes) {
  const std::size_t headers = 14 + 40 + 4 * static_cast<std::size_t>(colours);
  out.assign(headers + imageBytes, 0);
  std::uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  win32::PutLe32(p + 2, static_cast<std::uint32_t>(out.size()));
  win32::PutLe32(p + 10, static_cast<std::uint32_t>(headers));
  win32::PutLe32(p + 14, 40);
  win32::PutLe32(p + 18, static_cast<std::uint32_t>(width));
  // A positive height declares the rows bottom-up, so both BMP writers must store page row y at
  // height - 1 - y.
  win32::PutLe32(p + 22, static_cast<std::uint32_t>(height));
  win32::PutLe16(p + 26, 1);
  win32::PutLe16(p + 28, static_cast<std::uint16_t>(bpp));
  win32::PutLe32(p + 34, static_cast<std::uint32_t>(imageBytes));
  win32::PutLe32(p + 46, static_cast<std::uint32_t>(colours));
}

// The scale factor of a picture of the page and its grey plan.
int BmpGreyPlan(const FaxPageBitmap& page, int pictureWidth, bool force8, FaxGreyPlan& plan,
                double& factor) {
  if (page.width < 500 || page.height <= 0) return CVL_ERR_BITMAP_SMALL;
  // A requested width outside the limits is not met exactly. For a page 1728 wide, 864 gives a
  // factor of 0.5, while 100 would give 0.058 and is raised to 0.13.
  factor = std::clamp(static_cast<double>(pictureWidth) / page.width, 0.13, 0.95);
  plan = cvl_GreyScalePlan(page.width, page.height, factor, force8);
  return plan.valid ? static_cast<int>(CVL_OK) : static_cast<int>(CVL_ERR_BITMAP_SMALL);
}

// Copies the page into rows of cvl_BitmapStride bytes, the layout handed to the scaler, and
// returns the scaled picture top row first. Both buffers start as 0xFF, so bytes that no page row
// covers count as white.
std::vector<std::uint8_t> BmpGreyPixels(const FaxPageBitmap& page, const FaxGreyPlan& plan,
                                        double factor, bool force8) {
  const std::size_t ss = cvl_BitmapStride(page.width, 1);
  std::vector<std::uint8_t> src(ss * static_cast<std::size_t>(page.height), 0xFF);
  for (int y = 0; y < page.height; ++y)
    std::memcpy(src.data() + ss * static_cast<std::size_t>(y), page.Row(y), page.Stride());
  std::vector<std::uint8_t> out(plan.stride * static_cast<std::size_t>(plan.height), 0xFF);
  cvl_ScaleBitmap(src.data(), out.data(), page.width, page.height, 2, factor, force8);
  return out;
}

}  // namespace

// Loads a one-bit uncompressed BMP as a fax page. `page` and `resolution` are not touched until
// every header and size check has passed, so after an error they still hold what the caller had.
int cvl_ReadBmpPage(const std::string& path, FaxPageBitmap& page, int& resolution) {
  std::vector<std::uint8_t> b;
  if (!cvl_ReadWholeFile(path, b, std::size_t(64) << 20)) return CVL_ERR_READ;
  // 62 bytes are the two headers (14 + 40) and a palette of two entries; with that many present,
  // the fixed offsets read below lie inside the buffer.
  if (b.size() < 62 || b[0] != 'B' || b[1] != 'M') return CVL_ERR_BMP_KIND;
  const std::uint32_t dataAt = win32::GetLe32(&b[10]);
  const std::uint32_t infoSize = win32::GetLe32(&b[14]);
  const std::int32_t width = static_cast<std::int32_t>(win32::GetLe32(&b[18]));
  const std::int32_t rawHeight = static_cast<std::int32_t>(win32::GetLe32(&b[22]));
  if (infoSize < 40 || win32::GetLe16(&b[26]) != 1 || win32::GetLe16(&b[28]) != 1 || win32::GetLe32(&b[30]) != 0)
    return CVL_ERR_BMP_KIND;
  // The width is signed here, so a negative one also ends as too narrow, and the code below can
  // rely on a positive width.
  if (width < 1200) return CVL_ERR_BMP_NARROW;
  // The height must be range-checked before it is negated below: the lowest 32-bit value has no
  // positive counterpart.
  if (width > CVL_FAX_MAX_WIDTH || rawHeight == 0 || rawHeight < -CVL_FAX_MAX_HEIGHT ||
      rawHeight > CVL_FAX_MAX_HEIGHT)
    return CVL_ERR_BMP_KIND;
  const int height = rawHeight < 0 ? -rawHeight : rawHeight;
  const std::size_t stride = cvl_BitmapStride(width, 1);
  // The offset is compared first so that the unsigned subtraction cannot wrap around.
  if (dataAt > b.size() || stride * static_cast<std::size_t>(height) > b.size() - dataAt)
    return CVL_ERR_BMP_SHORT;
  // The palette follows the info header, whose size may exceed 40; with 40 it starts at 54. White
  // then black sums to 765 against 0 and inverts the bits, while black then white does not. If the
  // palette does not fit in the file, the bits are taken as they are.
  const std::size_t palette = 14 + infoSize;
  // Pixel bits say which palette entry they show: they are inverted when the first entry is the
  // lighter colour (blue, green, red summed), so that a set bit is white.
  const bool invert = palette + 8 <= b.size() &&
                      b[palette] + b[palette + 1] + b[palette + 2] >
                          b[palette + 4] + b[palette + 5] + b[palette + 6];
  page.Reset(width, height);
  for (int y = 0; y < height; ++y) {
    const int srcRow = rawHeight > 0 ? height - 1 - y : y;  // bottom-up unless the height is negative
    const std::uint8_t* s = b.data() + dataAt + stride * static_cast<std::size_t>(srcRow);
    std::uint8_t* d = page.Row(y);
    for (std::size_t k = 0; k < page.Stride(); ++k)
      d[k] = static_cast<std::uint8_t>(invert ? ~s[k] : s[k]);
  }
  resolution = cvl_FaxResolutionForWidth(width);
  return CVL_OK;
}

// Stores the page's bits unchanged under a black and white palette, so cvl_ReadBmpPage reads them
// back without inverting.
int cvl_WriteBmpPage(const std::string& path, const FaxPageBitmap& page, int resolution) {
  if (page.width <= 0 || page.height <= 0) return CVL_ERR_BITMAP_SMALL;
  const std::size_t stride = cvl_BitmapStride(page.width, 1);
  std::vector<std::uint8_t> out;
  BmpPutHeaders(out, page.width, page.height, 1, 2, stride * static_cast<std::size_t>(page.height));
  // Dots per inch to dots per metre, multiplied before dividing to keep the precision: 204 gives
  // 2040000 / 254 = 8031. Both axes get the same value.
  const std::uint32_t ppm = static_cast<std::uint32_t>(resolution * 10000 / 254);
  win32::PutLe32(&out[38], ppm);
  win32::PutLe32(&out[42], ppm);
  out[58] = out[59] = out[60] = 0xFF;  // palette: black, white
  for (int y = 0; y < page.height; ++y)
    std::memcpy(&out[62 + stride * static_cast<std::size_t>(page.height - 1 - y)], page.Row(y), page.Stride());
  return BmpWriteFile(path, out);
}

// Writes a scaled grey picture whose pixels are palette indexes 0..maxGrey, so the palette turns
// the counts into grey and the pixel data needs no conversion.
int cvl_WriteGreyBmp(const std::string& path, const FaxPageBitmap& page, int pictureWidth) {
  FaxGreyPlan plan;
  double factor = 0;
  if (const int rc = BmpGreyPlan(page, pictureWidth, false, plan, factor)) return rc;
  const std::vector<std::uint8_t> grey = BmpGreyPixels(page, plan, factor, false);
  const int levels = plan.maxGrey + 1;
  // The palette has the full size for the pixel depth, usually more than the levels in use; the
  // entries above maxGrey stay black.
  const int colours = plan.bitsPerPixel == 4 ? 16 : 256;
  std::vector<std::uint8_t> out;
  BmpPutHeaders(out, plan.width, plan.height, plan.bitsPerPixel, colours, grey.size());
  std::uint8_t* pal = &out[54];
  for (int i = 0; i < levels; ++i) {
    // Spreads the levels evenly: with maxGrey 4 the entries are 0, 63, 127, 191 and 255. The last
    // is set outright because the division rounds down; with maxGrey 9 the formula would end at 28
    // * 9 - 1 = 251. The clamp lifts the -1 of entry 0 to 0.
    const int g = i == levels - 1 ? 255 : std::clamp(256 / (levels - 1) * i - 1, 0, 255);
    pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = static_cast<std::uint8_t>(g);
  }
  const std::size_t dataAt = 54 + 4 * static_cast<std::size_t>(colours);
  for (int y = 0; y < plan.height; ++y)
    std::memcpy(&out[dataAt + plan.stride * static_cast<std::size_t>(plan.height - 1 - y)],
                &grey[plan.stride * static_cast<std::size_t>(y)], plan.stride);
  return BmpWriteFile(path, out);
}

// Compresses the grey picture in memory and then writes it in one piece. Eight bits per pixel are
// forced because the compressor is given one byte per sample.
int cvl_WriteJpeg(const std::string& path, const FaxPageBitmap& page, int pictureWidth,
                  int quality) {
  FaxGreyPlan plan;
  double factor = 0;
  if (const int rc = BmpGreyPlan(page, pictureWidth, true, plan, factor)) return rc;
  std::vector<std::uint8_t> grey = BmpGreyPixels(page, plan, factor, true);
  // Counts 0..G to grey levels 0..255.
  for (auto& v : grey) v = static_cast<std::uint8_t>(std::min(255, v * 255 / plan.maxGrey));
  // Opened before the compressor allocates anything, so the early return has nothing to release.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return CVL_ERR_OPEN;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // The library allocates the output buffer and sets `mem` and `memSize` at jpeg_finish_compress.
  // jpeg_destroy_compress does not release it, so it is freed here after writing.
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = static_cast<JDIMENSION>(plan.width);
  c.image_height = static_cast<JDIMENSION>(plan.height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // Takes its defaults from the input colour space, which must be set by now, and would overwrite
  // a quality set earlier.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, static_cast<boolean>(1));
  jpeg_start_compress(&c, static_cast<boolean>(1));
  // jpeg_write_scanlines advances next_scanline, which ends the loop. JPEG rows run from the top,
  // so the BMP writers' row reversal is not needed.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &grey[plan.stride * c.next_scanline];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const bool ok = std::fwrite(mem, 1, memSize, f) == memSize;
  std::free(mem);
  if (std::fclose(f) != 0 || !ok) {
    std::remove(path.c_str());
    return CVL_ERR_WRITE;
  }
  return CVL_OK;
}
