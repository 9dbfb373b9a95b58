// Text pages drawn with a system font through the GDI, the page-count painting from a logo's
// field list, the header-line stamp and the fine-resolution re-write of normal-resolution TIFFs.
#include "richcvl/text_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/text_codepages.h"
#include "richcvl/fax_convert.h"
#include "richcvl/g3_codec.h"
#include "richcvl/nff_file.h"
#include "win32/byte_order.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_gdi.h"
#include "win32/wingdi.h"

namespace {

// Draws text into fax page bitmaps through the GDI and rewrites existing fax files page by page.
// cvl_DrawTextPage fills one page from a running text position; cvl_RenderText and
// CvlTextPageStream call it again until it reports that the text is used up. Both draw on a
// TextPageCanvas, whose bits move to and from page bitmaps through Load and Store. The functions
// that rewrite files read coded pages, change or recode them and append them to a TextPageFaxOut,
// whose file remains only after a successful Commit.
constexpr std::size_t kTextPageMaxChars = 10000;
// Spare canvas rows below the page; whatever is drawn there is dropped when Store copies only the
// page's height.
constexpr int kTextPageExtraRows = 200;
constexpr std::size_t kTextPageWordRun = 80;
// Measuring and drawing share these flags so that both wrap alike; DT_NOPREFIX keeps an ampersand
// as an ordinary character.
constexpr UINT kTextPageFormat = DT_WORDBREAK | DT_NOPREFIX;

// A memory DC on a white top-down one-bit DIB section (entry 0 black, 1 white: a set bit is
// white, as in page bitmaps).
class TextPageCanvas {
 public:
  // Any failing step returns early with bits_ still null, which Valid reports. Check Valid before
  // using the other methods, since they write through bits_.
  TextPageCanvas(int width, int height) : width_(width), height_(height) {
    // BITMAPINFO declares a single palette entry, so this struct makes room for the two that a
    // one-bit bitmap needs.
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD colours[2];
    } info{};
    // The negative height makes row 0 the top row, matching the row order that Load and Store
    // copy.
    info.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    info.colours[0] = RGBQUAD{0, 0, 0, 0};
    info.colours[1] = RGBQUAD{255, 255, 255, 0};
    dc_.reset(CreateCompatibleDC(nullptr));
    if (!dc_) return;
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(dc_.get(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap_ || !bits) return;
    bits_ = static_cast<std::uint8_t*>(bits);
    // DIB rows are padded to four bytes: 1728 pixels give 54 words, so 216 bytes.
    stride_ = static_cast<std::size_t>((width + 31) / 32) * 4;
    with_bitmap_.emplace(dc_.get(), bitmap_.get());
    Clear();
  }
  // Makes the whole bitmap white again (the GDI reads the section's bits at each drawing call).
  void Clear() { std::memset(bits_, 0xFF, stride_ * static_cast<std::size_t>(height_)); }
  TextPageCanvas(const TextPageCanvas&) = delete;
  TextPageCanvas& operator=(const TextPageCanvas&) = delete;

  bool Valid() const { return bits_ != nullptr; }
  HDC Dc() const { return dc_.get(); }
  // Copies only the overlap of page and canvas; the rest of the canvas keeps what it held.
  void Load(const FaxPageBitmap& page) {
    const std::size_t n = std::min(stride_, page.Stride());
    for (int y = 0; y < std::min(height_, page.height); ++y) std::memcpy(Row(y), page.Row(y), n);
  }
  // The page takes the canvas width and at most the canvas height, so asking for more rows gives a
  // shorter page, not a read past the bits.
  void Store(FaxPageBitmap& page, int rows) const {
    page.Reset(width_, std::min(rows, height_));
    const std::size_t n = std::min(stride_, page.Stride());
    for (int y = 0; y < page.height; ++y) std::memcpy(page.Row(y), Row(y), n);
    // Bits past the width stay white.
    if (width_ % 16)
      for (int y = 0; y < page.height; ++y)
        for (int x = width_; x < static_cast<int>(page.Stride()) * 8; ++x)
          page.Row(y)[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
  }

 private:
  std::uint8_t* Row(int y) const { return bits_ + stride_ * static_cast<std::size_t>(y); }
  int width_, height_;
  // Ends in this order: the bitmap is selected out, deleted, then the DC.
  win32::ScopedDC dc_;
  win32::ScopedGdiObject bitmap_;
  std::optional<win32::ScopedSelectObject> with_bitmap_;
  // Points into the DIB section that bitmap_ owns, so it is valid only as long as bitmap_ and is
  // not freed separately.
  std::uint8_t* bits_ = nullptr;
  std::size_t stride_ = 0;
};

// A font selected into a DC for the lifetime of the object.
class TextPageFont {
 public:
  // Selects the font only if it was created; otherwise the DC keeps its previous font and Valid
  // returns false. The DC must outlive this object.
  TextPageFont(HDC dc, const LOGFONTA& lf) : font_(CreateFontIndirectA(&lf)) {
    if (font_) with_font_.emplace(dc, font_.get());
  }
  TextPageFont(const TextPageFont&) = delete;
  TextPageFont& operator=(const TextPageFont&) = delete;
  bool Valid() const { return font_.is_valid(); }

 private:
  win32::ScopedGdiObject font_;
  std::optional<win32::ScopedSelectObject> with_font_;  // ends first: selected out, then deleted
};

// The font of `points` points for resolution f: at 100 dpi the characters keep the width they
// have at 200 dpi on the half-height page.
LOGFONTA TextPageScaledFont(HDC dc, LOGFONTA lf, int points, int f) {
  // A negative height asks the GDI for character height without internal leading. 10 points at 200
  // dpi give 10 * 389 / 144 + 0.5 = 27.5, cut to 27; at 400 dpi the result is 54.
  lf.lfHeight = -static_cast<LONG>(points * 389.0 * (f == 100 ? 1.0 : f / 200.0) / 144.0 + 0.5);
  lf.lfWidth = 0;
  if (f == 100) {
    // The probe has the 200 dpi height, and its average character width is kept while the height
    // is then reduced: for 10 points from 27 to 14. The probe is deselected at the end of this
    // block. If it fails, the width stays 0 and the GDI chooses one.
    TextPageFont probe(dc, lf);
    TEXTMETRICW tm{};
    if (probe.Valid() && GetTextMetricsW(dc, &tm)) lf.lfWidth = tm.tmAveCharWidth;
    lf.lfHeight = -static_cast<LONG>(points * 200.0 / 144.0 + 0.5);
  }
  return lf;
}

// Points of a stored LOGFONT height (the negative point size).
int TextPagePoints(const LOGFONTA& lf) { return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight; }

// Returns the wrapped height of the first n characters for the font now selected in the DC.
// DT_CALCRECT draws nothing but changes the rectangle, so a copy is passed.
int TextPageMeasure(HDC dc, const char* text, std::size_t n, const RECT& rect) {
  if (n == 0) return 0;
  RECT r = rect;
  return DrawTextA(dc, text, static_cast<int>(n), &r, kTextPageFormat | DT_CALCRECT);
}

// Length of the form-feed mark at `at` (a form feed, or a control character and a form feed).
std::size_t TextPageFeedMark(const char* text, std::size_t length, std::size_t at) {
  if (at < length && text[at] == '\f') return 1;
  // A control character directly before the form feed belongs to the mark, so "\r\f" is skipped as
  // one.
  if (at + 1 < length && static_cast<unsigned char>(text[at]) < 32 && text[at + 1] == '\f') return 2;
  return 0;
}

bool TextPageIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Breaks every run of more than 80 non-blank characters with a blank.
std::string TextPageBreakRuns(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 80);
  std::size_t run = 0;
  for (char c : text) {
    if (TextPageIsBlank(c)) {
      run = 0;
    } else if (++run > kTextPageWordRun) {
      // Word wrapping breaks only between words, so a longer run could pass the right margin. The
      // blank goes in before the 81st character, which starts the new run at 1: 200 characters
      // become 80, 80 and 40, with two blanks added.
      out.push_back(' ');
      run = 1;
    }
    out.push_back(c);
  }
  return out;
}

// A positive resolution is used as it is; zero or less takes the layout's default for the coding.
int TextPageResolution(int resolution, unsigned coding) {
  if (resolution > 0) return resolution;
  const CvlTextLayout& l = cvl_TextLayout();
  return cvl_IsG3Coding(coding) ? l.resolutionG3 : l.resolutionG4;
}

}  // namespace

// The single layout is built on the first call and stays constant, so the returned reference is
// valid for the rest of the program.
const CvlTextLayout& cvl_TextLayout() {
  static const CvlTextLayout layout;
  return layout;
}

// Resolutions below 300, 100 included, all use 1728 columns; only the height follows the
// resolution there.
int cvl_TextPageWidth(int resolution) {
  return resolution >= 400 ? 3456 : resolution >= 300 ? 2592 : 1728;
}

int cvl_TextPageHeight(int resolution) {
  return cvl_TextLayout().pageHeight * resolution / 200;
}

// Draws the text from *position onto one page and moves *position to where the next page starts.
// Call it with the same text until *done is set. The canvas must be white beforehand, because the
// background is not painted here.
int cvl_DrawTextPage(HDC dc, int resolution, unsigned coding, const char* text, std::size_t length,
                     std::size_t* position, bool* done) {
  if (!position || !done) return CVL_ERR_NO_MATCH;
  *done = false;
  // Text that is empty or already used up draws nothing and still returns CVL_OK, so an empty text
  // gives its caller one white page.
  if (!text || *position >= length) {
    *done = true;
    return CVL_OK;
  }
  const CvlTextLayout& l = cvl_TextLayout();
  const int f = TextPageResolution(resolution, coding);
  RECT rect;
  // A 100 dpi page has half the rows but all 1728 columns, so the side margins are not scaled.
  if (f == 100) {
    rect.left = l.leftMargin;
    rect.right = 1728 - l.rightMargin;
  } else {
    rect.left = l.leftMargin * f / 200;
    rect.right = (1728 - l.rightMargin) * f / 200;
  }
  // Both edges move down by the same 5 rows, so the height available for text does not change.
  rect.top = f * l.topMargin / 200 + 5;
  rect.bottom = f * (l.pageHeight - l.bottomMargin) / 200 + 5;

  // Stays selected until the function returns, so that the measuring and the drawing below use the
  // same font.
  TextPageFont font(dc, TextPageScaledFont(dc, l.font, l.fontSize, f));
  if (!font.Valid()) return CVL_ERR_NOMEM;

  std::size_t pos = *position;
  // Skips the feed that ended the previous page. With two feeds in a row, this call skips the
  // first, meets the second at once and leaves a blank page.
  pos += TextPageFeedMark(text, length, pos);
  // Limits the characters examined for one page; what lies beyond is left for the next call.
  std::size_t avail = std::min(length - pos, kTextPageMaxChars);
  if (const void* ff = std::memchr(text + pos, '\f', avail))
    avail = static_cast<std::size_t>(static_cast<const char*>(ff) - (text + pos));

  // Tabs are expanded here to stops every four characters: the DrawText tab-length field shares
  // its bits with DT_CALCRECT and DT_NOPREFIX, so the GDI cannot both measure and expand them.
  std::string chunk;
  std::vector<std::size_t> origin;  // source offset (from pos) of every chunk character
  chunk.reserve(avail);
  origin.reserve(avail + 1);
  for (std::size_t i = 0, column = 0; i < avail; ++i) {
    const char c = text[pos + i];
    if (c == '\t') {
      // Fills up to the next multiple of four: at column 5 this gives 4 - 1 = 3 blanks and column
      // 8.
      const std::size_t blanks = 4 - column % 4;
      chunk.append(blanks, ' ');
      // Every blank made from a tab carries the tab's own offset, so a cut inside the expansion
      // resumes at the tab.
      origin.insert(origin.end(), blanks, i);
      column += blanks;
    } else {
      chunk.push_back(c);
      origin.push_back(i);
      column = (c == '\r' || c == '\n') ? 0 : column + 1;
    }
  }
  // The extra entry lets origin[m] be read when the whole chunk is taken.
  origin.push_back(avail);

  // The longest prefix whose wrapped height fits, cut back to a line end or blank.
  const int height = rect.bottom - rect.top;
  std::size_t m = chunk.size();
  if (TextPageMeasure(dc, chunk.data(), m, rect) > height) {
    // A prefix of lo characters fits and one of hi does not; halving the gap until they are
    // neighbours leaves the longest fitting prefix in lo.
    std::size_t lo = 0, hi = m;
    while (lo + 1 < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      (TextPageMeasure(dc, chunk.data(), mid, rect) <= height ? lo : hi) = mid;
    }
    m = lo;
    // Inside a word: back to the last blank or line end.
    const char next = chunk[m];
    if (next != ' ' && next != '\r' && next != '\n')
      for (std::size_t k = m; k > 0; --k)
        if (chunk[k - 1] == ' ' || chunk[k - 1] == '\n') {
          // The blank or line end stays on this page, and the broken word moves whole to the next.
          // When there is none to go back to, the cut stays inside the word.
          m = k;
          break;
        }
    // When not even one character fits, one is taken all the same, since a cut at zero would leave
    // the position where it is.
    m = std::max<std::size_t>(m, 1);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT draw = rect;
  // Line ends at the cut are left out of the drawing only; the position below still moves past
  // them because it uses m.
  std::size_t drawn = m;
  while (drawn && (chunk[drawn - 1] == '\r' || chunk[drawn - 1] == '\n')) --drawn;
  if (drawn) DrawTextA(dc, chunk.data(), static_cast<int>(drawn), &draw, kTextPageFormat);
  // Converts the cut in the expanded chunk back to a position in the source text.
  pos += origin[m];
  // Swallows one line end directly after the cut, so the next page does not open with an empty
  // line.
  if (pos < length && text[pos] == '\r') ++pos;
  if (pos < length && text[pos] == '\n') ++pos;
  // A form feed that only closes the text makes no further page.
  if (pos + TextPageFeedMark(text, length, pos) >= length) pos = length;
  *position = pos;
  *done = pos >= length;
  return CVL_OK;
}

// Passes each page to the callback in order. The same bitmap is refilled for the next page, so a
// callback must copy what it wants to keep. Any status other than CVL_OK, from the drawing or the
// callback, stops the loop and is returned.
int cvl_RenderText(std::string text, int resolution,
                   const std::function<int(const FaxPageBitmap&)>& page) {
  text = TextPageBreakRuns(text);
  const int width = cvl_TextPageWidth(resolution), height = cvl_TextPageHeight(resolution);
  std::size_t pos = 0;
  bool done = false;
  FaxPageBitmap bitmap;
  // One canvas for all pages, made white before each.
  auto canvas = std::make_unique<TextPageCanvas>(width, height + kTextPageExtraRows);
  int rc = canvas->Valid() ? CVL_OK : CVL_ERR_NOMEM;
  while (rc == CVL_OK && !done) {
    canvas->Clear();
    rc = cvl_DrawTextPage(canvas->Dc(), resolution, 0, text.data(), text.size(), &pos, &done);
    if (rc != CVL_OK) break;
    canvas->Store(bitmap, height);
    rc = page(bitmap);
  }
  canvas.reset();
  return rc;
}

namespace {

// A text file's bytes as the renderer takes them; false when unreadable.
bool TextPageReadFile(const char* path, bool oem, std::vector<std::uint8_t>& bytes) {
  if (!path || !cvl_ReadWholeFile(path, bytes)) return false;
  if (oem) {
    // Each byte is replaced through the table in place, so the length does not change.
    const std::uint8_t* table = cvl_OemToAnsiTable();
    for (auto& b : bytes) b = table[b];
  }
  return true;
}

// A drawn page coded as the fax file converter reads text pages: G4, 200 dpi, one strip.
int TextPageCode(const FaxPageBitmap& p, FaxCodedPage& c) {
  c = FaxCodedPage{};
  c.coding = CVL_COD_G4;
  c.width = p.width;
  c.height = p.height;
  c.resolution = 200;
  c.rowsPerStrip = static_cast<std::uint32_t>(p.height);
  c.stripCount = 1;
  return cvl_EncodeFaxPage(p, CVL_COD_G4, c.data);
}

}  // namespace

// The vector is cleared only after the file has been read, so an unreadable file leaves it
// untouched. A later failure leaves the pages coded so far in it.
int cvl_RenderTextFile(const char* path, bool oem, std::vector<FaxCodedPage>& pages) {
  std::vector<std::uint8_t> bytes;
  if (!TextPageReadFile(path, oem, bytes)) return CVL_ERR_READ;
  pages.clear();
  return cvl_RenderText(std::string(bytes.begin(), bytes.end()), 200, [&](const FaxPageBitmap& p) {
    FaxCodedPage c;
    const int rc = TextPageCode(p, c);
    if (rc == CVL_OK) pages.push_back(std::move(c));
    return rc;
  });
}

// Keeps the text, one canvas and just the last coded page, so memory does not grow with the number
// of pages. The price is that going back means drawing again from the start.
struct CvlTextPageStream::State {
  std::string text;  // runs already broken
  std::unique_ptr<TextPageCanvas> canvas;
  FaxPageBitmap bitmap;
  std::size_t position = 0;
  bool done = false;   // the page last drawn used the text up
  int drawn = 0;       // pages drawn since the start
  FaxCodedPage last;   // page drawn - 1
  int count = -1;      // known once drawn through to the end

  // Draws and codes the page at `position`. Do not call it once `done` is set, as that would add a
  // blank page. After a failure the position may already have moved on, so the callers rewind.
  int DrawNext() {
    const int height = cvl_TextPageHeight(200);
    canvas->Clear();
    int rc = cvl_DrawTextPage(canvas->Dc(), 200, 0, text.data(), text.size(), &position, &done);
    if (rc != CVL_OK) return rc;
    canvas->Store(bitmap, height);
    if ((rc = TextPageCode(bitmap, last)) != CVL_OK) return rc;
    ++drawn;
    if (done) count = drawn;
    return CVL_OK;
  }
  // Leaves `count` alone, since the number of pages stays the same for the same text. `last` is
  // out of date until the next DrawNext.
  void Rewind() {
    position = 0;
    done = false;
    drawn = 0;
  }
};

CvlTextPageStream::CvlTextPageStream() = default;
CvlTextPageStream::~CvlTextPageStream() = default;

// Builds the new state aside and installs it only after the first page has been drawn. As the old
// state is dropped first, a failed Open leaves the stream closed.
int CvlTextPageStream::Open(const char* path, bool oem) {
  state_.reset();
  auto state = std::make_unique<State>();
  {
    // The raw bytes live only in this block, so they are released before the canvas is created.
    std::vector<std::uint8_t> bytes;
    if (!TextPageReadFile(path, oem, bytes)) return CVL_ERR_READ;
    state->text = TextPageBreakRuns(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  state->canvas = std::make_unique<TextPageCanvas>(cvl_TextPageWidth(200), cvl_TextPageHeight(200) + kTextPageExtraRows);
  if (!state->canvas->Valid()) return CVL_ERR_NOMEM;
  const int rc = state->DrawNext();
  if (rc != CVL_OK) return rc;
  state_ = std::move(state);
  return CVL_OK;
}

// Draws forward until the wanted page is the one held in `last`. A closed stream or a negative
// index returns CVL_OK with `exists` false.
int CvlTextPageStream::HasPage(int index, bool& exists) {
  exists = false;
  if (!state_ || index < 0) return CVL_OK;
  State& s = *state_;
  // Only page drawn - 1 is held. After 5 pages, index 4 is served as it is, while index 3 starts
  // again and draws 4 pages.
  if (index < s.drawn - 1) s.Rewind();
  while (s.drawn <= index && !(s.drawn > 0 && s.done)) {
    const int rc = s.DrawNext();
    if (rc != CVL_OK) {
      s.Rewind();  // the page last drawn is gone: start again on the next request
      return rc;
    }
  }
  // If the text ended earlier, drawn stays below index + 1 and the page does not exist.
  exists = s.drawn == index + 1;
  return CVL_OK;
}

// Relies on HasPage leaving the wanted page in `last`; a page past the end gives CVL_ERR_READ.
int CvlTextPageStream::ReadPage(int index, FaxCodedPage& page) {
  bool exists = false;
  const int rc = HasPage(index, exists);
  if (rc != CVL_OK) return rc;
  if (!exists) return CVL_ERR_READ;
  page = state_->last;
  return CVL_OK;
}

// Draws the remaining pages to find the count, which leaves the stream at its end: reading page 0
// of a longer text afterwards draws it again. Once known, the count is returned without drawing.
int CvlTextPageStream::PageCount() {
  if (!state_) return 0;
  State& s = *state_;
  while (s.count < 0)
    if (s.DrawNext() != CVL_OK) {
      // On a failure the pages drawn so far are returned, but `count` stays unknown, so the next
      // call tries again from the start.
      const int counted = s.drawn;
      s.Rewind();
      return counted;
    }
  return s.count;
}

// Writes every field at a fixed little-endian offset, so the record does not depend on struct
// padding. cvl_ReadFieldList reads the same offsets, and both must change together.
void cvl_PutFieldRecord(const CvlFieldRecord& r, std::uint8_t* out) {
  std::memset(out, 0, CVL_FPI_RECORD_SIZE);
  win32::PutLe16(out, r.mark);
  win32::PutLe16(out + 2, r.kind);
  win32::PutLe32(out + 4, static_cast<std::uint32_t>(r.left));
  win32::PutLe32(out + 8, static_cast<std::uint32_t>(r.top));
  win32::PutLe32(out + 12, static_cast<std::uint32_t>(r.right));
  win32::PutLe32(out + 16, static_cast<std::uint32_t>(r.bottom));
  // At most 20 bytes are stored: a shorter name is followed by the zeros set above, while one of
  // 20 characters has no terminator in the record.
  std::memcpy(out + 20, r.fieldName, std::min<std::size_t>(std::strlen(r.fieldName), 20));
  win32::PutLe32(out + 40, r.colour);
  win32::PutLe32(out + 44, r.formatFlags);
  std::uint8_t* f = out + 48;
  win32::PutLe32(f, static_cast<std::uint32_t>(r.font.lfHeight));
  win32::PutLe32(f + 4, static_cast<std::uint32_t>(r.font.lfWidth));
  win32::PutLe32(f + 8, static_cast<std::uint32_t>(r.font.lfEscapement));
  win32::PutLe32(f + 12, static_cast<std::uint32_t>(r.font.lfOrientation));
  win32::PutLe32(f + 16, static_cast<std::uint32_t>(r.font.lfWeight));
  f[20] = r.font.lfItalic;
  f[21] = r.font.lfUnderline;
  f[22] = r.font.lfStrikeOut;
  f[23] = r.font.lfCharSet;
  f[24] = r.font.lfOutPrecision;
  f[25] = r.font.lfClipPrecision;
  f[26] = r.font.lfQuality;
  f[27] = r.font.lfPitchAndFamily;
  std::memcpy(f + 28, r.font.lfFaceName, 32);
}

bool cvl_ReadFieldList(const char* path, std::vector<CvlFieldRecord>& records) {
  records.clear();
  if (!path) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::vector<std::uint8_t> bytes(CVL_FPI_RECORD_SIZE * CVL_FPI_MAX_RECORDS);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  // An incomplete record at the end is ignored, and an empty file gives true with no records.
  const std::size_t count = bytes.size() / CVL_FPI_RECORD_SIZE;
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint8_t* p = bytes.data() + n * CVL_FPI_RECORD_SIZE;
    CvlFieldRecord r;
    r.mark = win32::GetLe16(p);
    r.kind = win32::GetLe16(p + 2);
    r.left = static_cast<std::int32_t>(win32::GetLe32(p + 4));
    r.top = static_cast<std::int32_t>(win32::GetLe32(p + 8));
    r.right = static_cast<std::int32_t>(win32::GetLe32(p + 12));
    r.bottom = static_cast<std::int32_t>(win32::GetLe32(p + 16));
    std::memcpy(r.fieldName, p + 20, 20);
    r.colour = win32::GetLe32(p + 40);
    r.formatFlags = win32::GetLe32(p + 44);
    const std::uint8_t* f = p + 48;
    // Going through a signed 32-bit value keeps a negative height negative even where LONG is
    // wider.
    r.font.lfHeight = static_cast<LONG>(static_cast<std::int32_t>(win32::GetLe32(f)));
    r.font.lfWidth = static_cast<LONG>(static_cast<std::int32_t>(win32::GetLe32(f + 4)));
    r.font.lfEscapement = static_cast<LONG>(static_cast<std::int32_t>(win32::GetLe32(f + 8)));
    r.font.lfOrientation = static_cast<LONG>(static_cast<std::int32_t>(win32::GetLe32(f + 12)));
    r.font.lfWeight = static_cast<LONG>(static_cast<std::int32_t>(win32::GetLe32(f + 16)));
    r.font.lfItalic = f[20];
    r.font.lfUnderline = f[21];
    r.font.lfStrikeOut = f[22];
    r.font.lfCharSet = f[23];
    r.font.lfOutPrecision = f[24];
    r.font.lfClipPrecision = f[25];
    r.font.lfQuality = f[26];
    r.font.lfPitchAndFamily = f[27];
    std::memcpy(r.font.lfFaceName, f + 28, 32);
    // A stored name may fill all 32 bytes, so the last one is forced to be the terminator.
    r.font.lfFaceName[31] = 0;
    records.push_back(r);
  }
  return true;
}

namespace {

// "%s%s.%3d.fpi": the logo's folder and "dcx/", its name without extension, the resolution.
std::string TextPageFieldListPath(const char* logo, int resolution) {
  const std::filesystem::path p(logo);
  std::string dir = p.parent_path().string();
  // "logos/head.bmp" at 200 gives "logos/dcx/head.200.fpi"; a bare file name gives a path starting
  // with "dcx/".
  if (!dir.empty()) dir += '/';
  char res[16];
  // Shorter numbers are padded with a blank, not a zero, so 98 gives " 98" in the file name.
  std::snprintf(res, sizeof res, "%3d", resolution);
  return dir + "dcx/" + p.stem().string() + "." + res + ".fpi";
}

// Draws the page count into every "PAGES" place-holder of the field list.
int TextPagePaintCount(FaxPageBitmap& page, int resolution, const std::vector<CvlFieldRecord>& fields,
                       int count) {
  TextPageCanvas canvas(page.width, page.height);
  if (!canvas.Valid()) return CVL_ERR_NOMEM;
  // The existing page is loaded first so that the count is drawn over it.
  canvas.Load(page);
  const std::string text = std::to_string(count);
  SetBkMode(canvas.Dc(), TRANSPARENT);
  SetTextColor(canvas.Dc(), RGB(0, 0, 0));
  for (const auto& r : fields) {
    if (r.kind != 7 || std::strcmp(r.fieldName, "PAGES") != 0) continue;
    TextPageFont font(canvas.Dc(),
                      TextPageScaledFont(canvas.Dc(), r.font, TextPagePoints(r.font), resolution));
    // A field whose font cannot be created is left out; the others are still painted.
    if (!font.Valid()) continue;
    // Shifted down by the same 5 rows that cvl_DrawTextPage adds to its text rectangle.
    RECT rect{r.left, r.top + 5, r.right, r.bottom + 5};
    DrawTextA(canvas.Dc(), text.c_str(), static_cast<int>(text.size()), &rect,
              (r.formatFlags & 0xFFFF) | DT_NOPREFIX | DT_WORDBREAK);
  }
  canvas.Store(page, page.height);
  return CVL_OK;
}

// The fax behind a page-count painting or a stamp: a TIFF or an NFF file.
struct TextPageFax {
  FaxFileReader reader;
  bool tiff = false, g4 = false;
};

// 0 when the file is a fax of either kind; 14 when it is neither.
int TextPageOpenFax(const char* path, TextPageFax& fax) {
  bool big = false;
  if (tif_CountPages(path, &big) > 0) {
    fax.tiff = true;
    return fax.reader.Open(path, CVL_MSK_TG3);
  }
  if (tif_CountNffPages(path) > 0) {
    // Opened only to learn whether the coding is G3 or G4, which decides the format mask passed to
    // the real reader.
    FaxNffReader nff;
    if (cvl_OpenReaderOnFile(nff, path) != CVL_OK) return CVL_ERR_READ;
    fax.g4 = nff.IsG4();
    return fax.reader.Open(path, fax.g4 ? CVL_MSK_FG4 : CVL_MSK_FG3);
  }
  return CVL_ERR_NO_MATCH;
}

// Writes pages into a TIFF or an NFF file; the file is removed unless Commit is called.
class TextPageFaxOut {
 public:
  // Closes both writers before removing the file, since Windows may refuse to delete an open one.
  // Early returns in the functions below rely on this to leave no partial output.
  ~TextPageFaxOut() {
    if (!path_.empty() && !committed_) {
      tiff_.Close();
      nff_.Close();
      std::remove(path_.c_str());
    }
  }
  int Open(const std::string& path, bool tiff, bool g4, FaxTiffLayout layout) {
    // Set before opening, so that a file left by a failed Open is removed too.
    path_ = path;
    tiffKind_ = tiff;
    return tiff ? tiff_.Open(path, layout) : nff_.Open(path, g4);
  }
  int Append(const FaxCodedPage& page, int index, int count) {
    return tiffKind_ ? tiff_.AppendPage(page, index, count) : nff_.AppendPage(page);
  }
  int Commit() {
    // A failing Close leaves committed_ false, so the destructor removes the file.
    const int rc = tiffKind_ ? tiff_.Close() : nff_.Close();
    if (rc == CVL_OK) committed_ = true;
    return rc;
  }

 private:
  std::string path_;
  bool tiffKind_ = true, committed_ = false;
  FaxTiffWriter tiff_;
  FaxNffWriter nff_;
};

// Codes a page bitmap back into a page's own coding.
int TextPageRecode(const FaxPageBitmap& bitmap, const FaxCodedPage& like, FaxCodedPage& out) {
  // Takes over width, coding and resolution from the original page; the data, height and strip
  // fields are then replaced to match the new bitmap.
  out = like;
  out.data.clear();
  out.height = bitmap.height;
  out.rowsPerStrip = static_cast<std::uint32_t>(bitmap.height);
  out.stripCount = 1;
  return cvl_EncodeFaxPage(bitmap, like.coding, out.data);
}

}  // namespace

// Writes a new fax with the page count painted in and leaves the old file alone. CVL_OK does not
// mean that a new file exists: newPath stays empty when nothing was painted, and the caller has to
// test it.
int cvl_PaintPageCounts(const char* faxPath, const char* tmpl, std::string& newPath,
                        CVL_CONVOPTIONS* options, std::uint32_t targetMask) {
  (void)targetMask;
  newPath.clear();
  if (!faxPath || !options || options->magic != CVL_CONVOPTIONS_MAGIC ||
      !(options->paintFirstPage || options->paintOtherPages))
    return CVL_OK;
  TextPageFax fax;
  const int opened = TextPageOpenFax(faxPath, fax);
  if (opened == CVL_ERR_NO_MATCH) return CVL_OK;
  if (opened != CVL_OK) return opened;
  // Needed before the first page is written, since the total is painted on the pages and passed
  // with each Append.
  const int count = fax.reader.PageCount();
  std::string out;
  if (!CVL_GetFilename(out, tmpl, fax.tiff ? "tif" : "fax", 1)) return CVL_ERR_TEMPLATE;
  TextPageFaxOut writer;
  int rc = writer.Open(out, fax.tiff, fax.g4, FaxTiffLayout::Short);
  if (rc != CVL_OK) return rc;
  for (int n = 0; n < count; ++n) {
    FaxCodedPage page;
    if ((rc = fax.reader.ReadPage(n, page)) != CVL_OK) return rc;
    const bool paint = n == 0 ? options->paintFirstPage : options->paintOtherPages;
    if (paint) {
      FaxPageBitmap bitmap;
      // A page that cannot be drawn on ends the painting without a failure: the fax stays as
      // it was (the unfinished new file is removed) and the caller keeps it.
      if (cvl_DecodeCodedPage(page, bitmap) != CVL_OK) {
        cvl_Trace(CVL_TRACE_ERROR, 0, "page count painting: page %d cannot be drawn on", n + 1);
        return CVL_OK;
      }
      options->currentPage = n + 1;
      // The first page falls back to the logo of the other pages when it has none of its own.
      const char* logo = (n == 0 && options->firstPageLogo && *options->firstPageLogo)
                             ? options->firstPageLogo
                             : options->otherPagesLogo;
      std::vector<CvlFieldRecord> fields;
      if (!logo || !*logo || !cvl_ReadFieldList(TextPageFieldListPath(logo, page.resolution).c_str(), fields)) {
        cvl_Trace(CVL_TRACE_ERROR, 0, "page count painting: no text definition for page %d", n + 1);
        return CVL_OK;
      }
      if ((rc = TextPagePaintCount(bitmap, page.resolution, fields, count)) != CVL_OK) return rc;
      FaxCodedPage coded;
      if ((rc = TextPageRecode(bitmap, page, coded)) != CVL_OK) return rc;
      // Only painted pages are decoded and recoded; the others are appended with the data they
      // were read with.
      page = std::move(coded);
    }
    if ((rc = writer.Append(page, n, count)) != CVL_OK) return rc;
  }
  // newPath is set only after this, so it never names a file that was not completed.
  if ((rc = writer.Commit()) != CVL_OK) return rc;
  newPath = out;
  return CVL_OK;
}

// Writes a copy of the TIFF in which each page has grown by a header strip at the top. An empty or
// null outPath takes a name from the template. A page that cannot be read, decoded or coded ends
// the work, and the partial output is removed.
int cvl_StampPageHeaders(const char* tiffPath, const char* header, const char* outPath, bool draw,
                         const char* tmpl, int outputKind) {
  if (!tiffPath) return CVL_ERR_READ;
  bool big = false;
  if (tif_CountPages(tiffPath, &big) <= 0) return CVL_ERR_BAD_TIFF;
  FaxFileReader reader;
  int rc = reader.Open(tiffPath, CVL_MSK_TG3);
  if (rc != CVL_OK) return rc;
  std::string out = outPath ? outPath : "";
  if (out.empty() && !CVL_GetFilename(out, tmpl, "tif", 1)) return CVL_ERR_TEMPLATE;
  TextPageFaxOut writer;
  if ((rc = writer.Open(out, true, false, outputKind ? FaxTiffLayout::PageNumber : FaxTiffLayout::Short)) != CVL_OK)
    return rc;
  const int count = reader.PageCount();
  for (int n = 0; n < count; ++n) {
    FaxCodedPage page;
    FaxPageBitmap bitmap;
    if ((rc = reader.ReadPage(n, page)) != CVL_OK) return rc;
    if ((rc = cvl_DecodeCodedPage(page, bitmap)) != CVL_OK) return rc;
    // Normal-resolution pages have about half the rows per inch, so 15 rows there take the same
    // height on paper as 30 rows on a fine page.
    const bool normal = page.resolution <= 102;
    const int stripRows = normal ? 15 : 30;
    // The header strip goes in front of the page: the page is decoded, extended and re-coded,
    // which works for every coding (coded G4 data cannot simply be joined).
    FaxPageBitmap strip;
    {
      TextPageCanvas canvas(1728, stripRows);
      if (!canvas.Valid()) return CVL_ERR_NOMEM;
      // Without text the strip is still added, white, so the page height grows the same way in
      // both cases.
      if (draw && header) {
        std::string text = header;
        const std::string number = std::to_string(n + 1), total = std::to_string(count);
        // Replaces every occurrence; the loop ends because the digits put in can never form "%1"
        // again. On page 2 of 5, "%1/%2" becomes "2/5".
        for (std::size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, number);
        for (std::size_t at; (at = text.find("%2")) != std::string::npos;) text.replace(at, 2, total);
        LOGFONTA lf{};
        // A positive height is the full cell height, unlike the negative heights used for page
        // text, so one line fills the strip.
        lf.lfHeight = normal ? 15 : 30;
        lf.lfWidth = 18;
        lf.lfWeight = FW_NORMAL;
        std::strcpy(lf.lfFaceName, "Courier New");
        TextPageFont font(canvas.Dc(), lf);
        SetBkMode(canvas.Dc(), TRANSPARENT);
        SetTextColor(canvas.Dc(), RGB(0, 0, 0));
        RECT rect{80, 0, 1728, normal ? 16 : 32};
        if (font.Valid())
          DrawTextA(canvas.Dc(), text.c_str(), static_cast<int>(text.size()), &rect, DT_NOPREFIX | DT_SINGLELINE);
      }
      canvas.Store(strip, stripRows);
    }
    FaxPageBitmap whole;
    whole.Reset(bitmap.width, bitmap.height + stripRows);
    // The strip is 1728 pixels wide and the page may not be; the smaller stride keeps the copy
    // inside both rows.
    const std::size_t n1 = std::min(strip.Stride(), whole.Stride());
    for (int y = 0; y < stripRows; ++y) std::memcpy(whole.Row(y), strip.Row(y), n1);
    // Copies all page rows as one block below the strip, which works because both bitmaps have the
    // same width and therefore must share one stride.
    std::memcpy(whole.Row(stripRows), bitmap.bits.data(), bitmap.bits.size());
    FaxCodedPage coded;
    if ((rc = TextPageRecode(whole, page, coded)) != CVL_OK) return rc;
    if ((rc = writer.Append(coded, n, count)) != CVL_OK) return rc;
  }
  return writer.Commit();
}

// Replaces each TIFF of 102 dpi or less in the list by a re-coded one and returns how many were
// replaced. A file that fails at any step before the replacement keeps its entry, and the loop
// goes on with the next.
int cvl_PatchTiffsForNotes(CVL_FILELIST& files, const char* tmpl) {
  int patched = 0;
  for (auto& f : files) {
    if (!(f.format & (CVL_MSK_TIF | CVL_MSK_TIF_MUL | CVL_MSK_TG3))) continue;
    int resolution = 0;
    if (tif_GetResolution(f.path, &resolution) != CVL_OK || resolution > 102) continue;
    FaxFileReader reader;
    if (reader.Open(f.path, CVL_MSK_TG3) != CVL_OK) continue;
    std::string out;
    if (!CVL_GetFilename(out, tmpl, "tif", 1)) continue;
    TextPageFaxOut writer;
    if (writer.Open(out, true, false, FaxTiffLayout::Short) != CVL_OK) continue;
    int rc = CVL_OK;
    for (int n = 0; n < reader.PageCount() && rc == CVL_OK; ++n) {
      FaxCodedPage page, fine;
      rc = reader.ReadPage(n, page);
      if (rc == CVL_OK) rc = cvl_RecodePage(page, CVL_COD_G3_FINE, fine);
      if (rc == CVL_OK) {
        // Set by hand so that the new file states the fine resolution that matches the new coding.
        fine.resolution = 200;
        rc = writer.Append(fine, n, reader.PageCount());
      }
    }
    // Commit runs only when every page was written; otherwise the writer's destructor removes the
    // new file.
    if (rc != CVL_OK || writer.Commit() != CVL_OK) continue;
    // The old file goes only after the new one has been closed successfully, so one complete copy
    // exists at every moment.
    std::remove(f.path);
    cvl_SetText(f.path, out.c_str());
    f.format = CVL_MSK_TG3;
    ++patched;
  }
  return patched;
}
