// The text-to-fax renderer: tokeniser, text and telex layouts, band drawing with bitmap fonts,
// page coding and the FG3/FG4/DCX/TIFF writers.
#include "richcvl/text_fax.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/dcx_file.h"
#include "richcvl/fax_kernels.h"
#include "richcvl/g3_codec.h"
#include "richcvl/nff_file.h"
#include "richcvl/pcx_codec.h"
#include "richcvl/tiff_file.h"
#include "text_fax_internal.h"
#include "win32/byte_order.h"

namespace {

// A longer word comes out of Read in pieces of 250 characters, which the layout then treats as
// separate words.
constexpr std::size_t kTextFaxTokenMax = 250;
constexpr int kTextFaxTelexColumns = 70;
constexpr int kTextFaxLineBuffer = 160;

// One token of the text layout.
struct TextFaxToken {
  // One token can carry both text and an end mark: the line "ab cd" is read as "ab " and then "cd"
  // with lineEnd set.
  std::string chars;
  bool lineEnd = false, formFeed = false, end = false;
};

// The source text with one token of push-back.
class TextFaxInput {
 public:
  // Keeps a reference only, so the bytes must outlive the reader.
  explicit TextFaxInput(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  TextFaxToken Read() {
    if (hasPending_) {
      hasPending_ = false;
      return std::move(pending_);
    }
    TextFaxToken t;
    while (pos_ < bytes_.size()) {
      const char c = static_cast<char>(bytes_[pos_++]);
      if (c == ' ') {
        t.chars += c;
        break;
      }
      if (c == '\t') {
        // A tab becomes four tab characters, which take part in the line fit and are drawn as
        // blanks.
        t.chars.append(4, '\t');
        break;
      }
      if (c == '\r') {
        t.lineEnd = true;
        // CR, LF and the pair CR LF each count as one line end.
        if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
        break;
      }
      if (c == '\n') {
        t.lineEnd = true;
        break;
      }
      if (c == '\f') {
        t.formFeed = true;
        break;
      }
      t.chars += c;
      if (t.chars.size() >= kTextFaxTokenMax) break;
    }
    // The text ends with this token when nothing is left behind it.
    if (pos_ >= bytes_.size()) t.end = true;
    return t;
  }
  // There is room for one token only. The text layout pushes back just before it returns, and the
  // next page starts by reading that token.
  void PushBack(TextFaxToken t) {
    pending_ = std::move(t);
    hasPending_ = true;
  }

  // Telex reading works on the raw bytes.
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  // Does not check for the end, so AtEnd must be asked first. A pushed-back token is not seen
  // here, so word reading and raw reading must not be mixed on one input.
  std::uint8_t Next() { return bytes_[pos_++]; }
  void SkipPastEscape() {
    const auto* begin = bytes_.data() + pos_;
    const auto* hit = static_cast<const std::uint8_t*>(
        std::memchr(begin, 0x1B, bytes_.size() - pos_));
    // Goes on behind the next ESC. When there is none, the rest of the text is skipped.
    pos_ = hit ? static_cast<std::size_t>(hit - bytes_.data()) + 1 : bytes_.size();
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
  TextFaxToken pending_;
  bool hasPending_ = false;
};

// Fills every area, top down, with the lines that fit.
void TextFaxFillLines(TextFaxJob& job) {
  // Runs again for each page and thereby drops the text of the page before.
  job.bodyLines.clear();
  for (std::size_t a = 0; a < job.areas.size(); ++a) {
    const TextFaxArea& area = job.areas[a];
    if (!area.font || area.font->width == 0) continue;
    // The number of characters per line: an area 1536 wide with a font 16 wide holds 96, and 160
    // is the upper limit.
    const int capacity = std::min(area.width / area.font->width, kTextFaxLineBuffer);
    if (capacity <= 0) continue;
    bool first = true;
    // Only lines that fit completely are made. An area of height 100 with a font of height 30 gets
    // three.
    for (int y = area.top; y + area.font->height <= area.top + area.height; y += area.font->height) {
      TextFaxLine line;
      line.x = area.left;
      line.y = y;
      line.font = area.font;
      line.firstOfArea = first;
      line.capacity = capacity;
      line.area = static_cast<int>(a);
      job.bodyLines.push_back(std::move(line));
      first = false;
    }
  }
}

// Lays out one page of text (kinds 0 and 1). Sets `ended` when the text is used up.
void TextFaxLayoutText(TextFaxJob& job, TextFaxInput& in, bool& ended) {
  // There must be at least one line, because lines[cur] is used without a test. cvl_TextToFax
  // makes sure of that before the first page.
  TextFaxFillLines(job);
  auto& lines = job.bodyLines;
  const std::size_t count = lines.size();
  std::size_t cur = 0;
  ended = false;
  for (;;) {
    TextFaxToken t = in.Read();
    if (t.chars.compare(0, 3, "<:>") == 0) {
      // The marker sends the rest of the word to the first line of the next area, or to the
      // next page when this is the last area.
      t.chars.erase(0, 3);
      const int area = lines[cur].area;
      std::size_t next = cur;
      while (next < count && lines[next].area == area) ++next;
      if (next >= count) {
        // The rest goes back without its marker, so it is placed as normal text at the top of the
        // next page and the marker does not act twice.
        if (!t.chars.empty() || t.lineEnd || t.formFeed)
          in.PushBack(std::move(t));
        else if (t.end)
          ended = true;
        return;
      }
      cur = next;
    }
    // The difference is unsigned. It cannot wrap, because the copy loop below never adds more than
    // the room that is left.
    auto room = [&](std::size_t n) {
      return static_cast<std::size_t>(lines[n].capacity) - lines[n].text.size();
    };
    // A word's trailing blank does not count for the fit, and is dropped at the end of a line.
    std::size_t word = t.chars.size();
    if (word && t.chars.back() == ' ') --word;
    // A word that does not fit moves to the next line as a whole, but only from a line that has
    // text. A word longer than a full line therefore starts at the beginning of a line and is
    // broken where the line is full.
    if (!lines[cur].text.empty() && word > room(cur)) {
      if (cur + 1 >= count) {
        in.PushBack(std::move(t));
        return;
      }
      ++cur;
    }
    std::size_t at = 0;
    while (at < t.chars.size()) {
      // Only the trailing blank is left and the line is full, so the blank is dropped instead of
      // opening the next line.
      if (room(cur) == 0 && at == word) {
        at = t.chars.size();
        break;
      }
      if (room(cur) == 0) {
        if (cur + 1 >= count) {
          // Removes what is already on this page. The token keeps its end marks, so a line end or
          // the end of the text still takes effect on the next page.
          t.chars.erase(0, at);
          in.PushBack(std::move(t));
          return;
        }
        ++cur;
        continue;
      }
      const std::size_t take = std::min(room(cur), t.chars.size() - at);
      lines[cur].text.insert(lines[cur].text.end(), t.chars.begin() + at,
                             t.chars.begin() + at + take);
      at += take;
    }
    // Tested before form feed and line end, so that a text ending in one of these does not produce
    // an empty last page.
    if (t.end) {
      ended = true;
      return;
    }
    if (t.formFeed) return;
    if (t.lineEnd) {
      // A line end on the last line ends the page. The next page starts at its top line without an
      // empty one.
      if (cur + 1 >= count) return;
      ++cur;
    }
  }
}

// Lays out one page of telex text: 70 columns, CR to column 0, LF to the next line, ESC ... ESC
// skipped, the column held at the last one.
void TextFaxLayoutTelex(TextFaxJob& job, TextFaxInput& in, bool& ended, int& column) {
  TextFaxFillLines(job);
  auto& lines = job.bodyLines;
  // The number of columns used per line. Blanks only move the column, so they neither lengthen a
  // line nor erase what is already there.
  std::vector<int> length(lines.size(), 0);
  std::vector<std::vector<std::uint8_t>> buffers(lines.size(),
                                                 std::vector<std::uint8_t>(kTextFaxTelexColumns, ' '));
  std::size_t cur = 0;
  ended = false;
  while (!ended) {
    if (in.AtEnd()) {
      ended = true;
      break;
    }
    const std::uint8_t b = in.Next();
    // Bit 7 is ignored when looking for control characters, but the buffer gets the byte with it.
    const std::uint8_t c = b & 0x7F;
    if (c == '\r') {
      // A return does not change the line, so later characters replace the earlier ones: "AB", CR,
      // "C" shows "CB". The column belongs to the caller and carries over to the next page.
      column = 0;
    } else if (c == 0x1B) {
      in.SkipPastEscape();
      if (in.AtEnd()) ended = true;
    } else if (c == '\n') {
      if (cur + 1 >= lines.size()) {
        // Without this test a line feed as the last byte of the text would cause another, empty
        // page.
        if (in.AtEnd()) ended = true;
        break;
      }
      ++cur;
    } else if (c == ' ') {
      column = std::min(column + 1, kTextFaxTelexColumns - 1);
    } else {
      buffers[cur][static_cast<std::size_t>(column)] = b;
      length[cur] = std::max(length[cur], column + 1);
      // At column 69 the position stays put, and further characters replace the last one until a
      // CR comes.
      column = std::min(column + 1, kTextFaxTelexColumns - 1);
    }
  }
  for (std::size_t n = 0; n < lines.size(); ++n)
    lines[n].text.assign(buffers[n].begin(), buffers[n].begin() + length[n]);
}

// ANDs one glyph into the page rows [bandTop, bandEnd); a clear bit is ink.
void TextFaxDrawGlyph(const FaxFont& font, std::uint8_t g, int x, int y, int bandTop, int bandEnd,
                      FaxPageBitmap& page) {
  const int h = font.height, strips = font.strips;
  // Cuts the glyph to the band. A glyph of height 32 at y = 50 has its rows 10 to 31 in a band
  // that starts at 60.
  const int r0 = std::max(0, bandTop - y), r1 = std::min(h, bandEnd - y);
  const std::size_t stride = page.Stride();
  // A glyph is stored as strips 8 pixels wide, one after the other, each with one byte per row
  // from top to bottom.
  const std::uint8_t* glyph = font.glyphs.data() + static_cast<std::size_t>(g) * strips * h;
  for (int s = 0; s < strips; ++s) {
    const int valid = std::min(8, font.width - 8 * s);
    // Masks the unused bits of the last strip. With a width of 20 the third strip has 4 valid
    // pixels and the mask is 0xF0.
    const std::uint8_t keep = static_cast<std::uint8_t>(0xFF << (8 - valid));
    const int px = x + 8 * s;
    const std::size_t byte = static_cast<std::size_t>(px >> 3);
    const int shift = px & 7;
    for (int r = r0; r < r1; ++r) {
      // Inverted, so that set bits now mean ink. The page bits under them are cleared below, and
      // everything else on the page stays.
      const std::uint8_t ink = static_cast<std::uint8_t>(~glyph[s * h + r]) & keep;
      if (!ink) continue;
      std::uint8_t* row = page.Row(y + r);
      if (shift == 0) {
        row[byte] &= static_cast<std::uint8_t>(~ink);
      } else {
        row[byte] &= static_cast<std::uint8_t>(~(ink >> shift));
        // When x is not a multiple of 8, the strip covers two bytes. With a shift of 3, five
        // pixels fall into the first and three into the second, which is left out beyond the end
        // of the row.
        if (byte + 1 < stride) row[byte + 1] &= static_cast<std::uint8_t>(~(ink << (8 - shift)));
      }
    }
  }
}

void TextFaxDrawLine(const TextFaxLine& line, int bandTop, int bandEnd, FaxPageBitmap& page) {
  if (!line.font || line.text.empty()) return;
  const FaxFont& font = *line.font;
  // A line that crosses a band border is drawn once in each band, cut to the rows of that band.
  if (line.y >= bandEnd || line.y + font.height <= bandTop) return;
  int x = line.x;
  for (std::uint8_t c : line.text) {
    if (c == '\n') break;
    if (c == '\r') continue;
    // The line ends at the first character that would not fit completely on the page.
    if (x < 0 || x + font.width > page.width) break;
    TextFaxDrawGlyph(font, c == '\t' ? ' ' : c, x, line.y, bandTop, bandEnd, page);
    x += font.width;
  }
}

// Draws the rows [top, top + rows) of the page, which is white there.
void TextFaxDrawBand(TextFaxJob& job, const std::vector<std::uint8_t>* strip, int top, int rows,
                     FaxPageBitmap& page) {
  const std::size_t stride = page.Stride();
  // The logo and the telex strip are copied over the rows, while text only adds ink. They must
  // therefore be drawn before the text.
  if (!job.logo.empty()) {
    const std::size_t n = std::min(stride, static_cast<std::size_t>(job.logoStride));
    for (int y = top; y < top + rows && y < job.logoHeight; ++y)
      std::memcpy(page.Row(y), job.logo.data() + static_cast<std::size_t>(y) * job.logoStride, n);
  }
  // The strip appears twice per row, at bytes 4 and 204, so the row must be long enough for the
  // second copy.
  if (job.telexStrip && strip && stride >= 204 + kTextFaxStripWidthBytes) {
    for (int y = top; y < top + rows; ++y) {
      const std::uint8_t* s = strip->data() + static_cast<std::size_t>(job.stripRow) * kTextFaxStripWidthBytes;
      std::memcpy(page.Row(y) + 4, s, kTextFaxStripWidthBytes);
      std::memcpy(page.Row(y) + 204, s, kTextFaxStripWidthBytes);
      // The strip row is kept in the job, so the pattern runs on without a break over bands and
      // pages.
      if (++job.stripRow >= kTextFaxStripRows) job.stripRow = 0;
    }
  }
  for (const auto& l : job.fieldLines) TextFaxDrawLine(l, top, top + rows, page);
  for (const auto& l : job.bodyLines) TextFaxDrawLine(l, top, top + rows, page);
}

// Draws the laid-out page band by band. Answers the rows that the G3 coder codes: in the trim
// mode the end of the band in which the lowest line with text ends, else the page height.
int TextFaxDrawPage(TextFaxJob& job, const std::vector<std::uint8_t>* strip, FaxPageBitmap& page) {
  page.Reset(job.pageWidth, job.pageHeight);
  int lowest = 0;
  for (const auto& l : job.bodyLines)
    if (!l.text.empty()) lowest = std::max(lowest, l.y + l.font->height);
  for (const auto& l : job.fieldLines)
    if (!l.text.empty() && l.font) lowest = std::max(lowest, l.y + l.font->height);
  for (int top = 0; top < job.pageHeight; top += job.bandHeight) {
    const int rows = std::min(job.bandHeight, job.pageHeight - top);
    TextFaxDrawBand(job, strip, top, rows, page);
    // With bands of 60 and the lowest text ending at 130, the third band is the last and the
    // answer is 180. A page without text stops after its first band.
    if (job.trim && top + rows >= lowest) return top + rows;
  }
  return job.pageHeight;
}

// Writers of the five containers behind one interface.
class TextFaxWriter {
 public:
  // A writer is deleted through this base class, so the destructor must be virtual. The calls are
  // Open, one Append per page in order, and then Close, which completes the file.
  virtual ~TextFaxWriter() = default;
  virtual int Open(const char* path) = 0;
  virtual int Append(const FaxCodedPage& page) = 0;
  virtual int Close() = 0;
  virtual int PageCap() const { return 0; }  // 0: no cap
};

// FG3/FG4 as the renderer fills them: up to 200 pages, table written last.
class TextFaxNffWriter : public TextFaxWriter {
 public:
  TextFaxNffWriter(bool g4, bool landscape) : g4_(g4), landscape_(landscape) {}
  // Closes the file without writing the page table, as after a failed Open. A complete file needs
  // the call of Close.
  ~TextFaxNffWriter() override {
    if (file_) std::fclose(file_);
  }
  int Open(const char* path) override {
    file_ = std::fopen(path, "wb");
    if (!file_) return CVL_ERR_OPEN;
    // Zeros hold the place of the header, because the table is known only after the last page.
    std::vector<std::uint8_t> head(CVL_NFF_DATA_START, 0);
    return std::fwrite(head.data(), 1, head.size(), file_) == head.size() ? CVL_OK : CVL_ERR_WRITE;
  }
  int Append(const FaxCodedPage& page) override {
    NffPageRecord r;
    if (!g4_) {
      r.width = 1728;
      // Heights from 2300 upwards are all entered as 2336, while a shorter, trimmed page keeps its
      // own height.
      r.height = static_cast<std::uint16_t>(page.height < 2300 ? page.height : 2336);
    }
    r.offset = static_cast<std::uint32_t>(end_);
    r.length = static_cast<std::uint32_t>(page.data.size());
    if (std::fwrite(page.data.data(), 1, page.data.size(), file_) != page.data.size())
      return CVL_ERR_WRITE;
    end_ += static_cast<long>(page.data.size());
    records_.push_back(r);
    return CVL_OK;
  }
  int Close() override {
    std::vector<std::uint8_t> head(CVL_NFF_DATA_START);
    cvl_NffPutHeader(head.data(), g4_, g4_ ? 256 : 3, records_);
    // Must come after cvl_NffPutHeader, which clears the whole header and sets byte 6 itself.
    head[6] = g4_ ? 1 : 2;
    head[7] = landscape_ ? 1 : 0;
    // Every G4 entry of this writer carries the two values, not only the first.
    for (std::size_t n = 0; g4_ && n < records_.size(); ++n) {
      win32::PutLe32(head.data() + 54 + 56 * n + 48, 9240);
      win32::PutLe32(head.data() + 54 + 56 * n + 52, 13200);
    }
    const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                    std::fwrite(head.data(), 1, head.size(), file_) == head.size();
    const bool closed = std::fclose(file_) == 0;
    // Keeps the destructor from closing the file a second time.
    file_ = nullptr;
    return ok && closed ? CVL_OK : CVL_ERR_WRITE;
  }
  int PageCap() const override { return CVL_TEXTFAX_MAX_NFF_PAGES; }

 private:
  bool g4_, landscape_;
  std::FILE* file_ = nullptr;
  long end_ = CVL_NFF_DATA_START;
  std::vector<NffPageRecord> records_;
};

class TextFaxDcxWriter : public TextFaxWriter {
 public:
  int Open(const char* path) override { return out_.Open(path); }
  int Append(const FaxCodedPage& page) override { return out_.AppendPage(page); }
  int Close() override { return out_.Close(); }
  int PageCap() const override { return CVL_TEXTFAX_MAX_DCX_PAGES; }

 private:
  FaxDcxWriter out_;
};

class TextFaxTiffWriter : public TextFaxWriter {
 public:
  int Open(const char* path) override { return out_.Open(path); }
  int Append(const FaxCodedPage& page) override { return out_.AppendPage(page); }
  int Close() override { return out_.Close(); }

 private:
  FaxTiffWriter out_;
};

// Codes one drawn page: G3 (fine) up to `rows`, G4 and PCX the whole page.
int TextFaxCodePage(FaxPageBitmap& page, int rows, unsigned coding, FaxCodedPage& out) {
  // May shorten the page it is given. That does no harm, as TextFaxDrawPage sets the bitmap up
  // anew for each page.
  out = FaxCodedPage{};
  out.width = page.width;
  out.resolution = 200;
  out.coding = static_cast<std::uint16_t>(coding);
  if (cvl_IsPcxCoding(coding)) {
    out.height = page.height;
    out.bytesPerLine = (page.width + 7) / 8;
    cvl_EncodePcxPage(page, out.data);
    return CVL_OK;
  }
  if (cvl_IsG3Coding(coding) && rows < page.height) {
    // The rows below are blank in the trim mode, so they are cut off before coding and the coded
    // height becomes smaller.
    page.height = rows;
    page.bits.resize(page.Stride() * static_cast<std::size_t>(rows));
  }
  out.height = page.height;
  return cvl_EncodeFaxPage(page, coding, out.data);
}

// Turns a landscape page (2304 x 1728) into a portrait one by a quarter turn.
void TextFaxTurnPage(FaxPageBitmap& page) {
  FaxPageBitmap turned;
  // Width and height change places, since the quarter turn makes the old rows into columns.
  turned.Reset(page.height, page.width);
  cvl_RotateBitmap(page.bits.data(), turned.bits.data(), page.width, page.height, 90, 1, true);
  page = std::move(turned);
}

struct TextFaxTarget {
  unsigned coding;
  std::unique_ptr<TextFaxWriter> writer;
};

// Picks the coding and the writer together, because the writer does not check that the page data
// suits its container. An unknown format leaves t unchanged.
bool TextFaxMakeTarget(int format, bool landscape, TextFaxTarget& t) {
  switch (format) {
    case CVL_FRM_FG3:
      t = {CVL_COD_G3_FINE, std::make_unique<TextFaxNffWriter>(false, landscape)};
      return true;
    case CVL_FRM_FG4:
      t = {CVL_COD_G4_REV, std::make_unique<TextFaxNffWriter>(true, landscape)};
      return true;
    case CVL_FRM_DCX:
      t = {CVL_COD_PCX, std::make_unique<TextFaxDcxWriter>()};
      return true;
    case CVL_FRM_TG3:
      t = {CVL_COD_G3_FINE, std::make_unique<TextFaxTiffWriter>()};
      return true;
    case CVL_FRM_TG4:
      t = {CVL_COD_G4_REV, std::make_unique<TextFaxTiffWriter>()};
      return true;
    default:
      return false;
  }
}

void TextFaxLayoutPage(TextFaxJob& job, TextFaxInput& in, bool& ended, int& column) {
  if (job.textKind == CVL_TEXT_TELEX)
    TextFaxLayoutTelex(job, in, ended, column);
  else
    TextFaxLayoutText(job, in, ended);
}

void TextFaxSetFieldText(TextFaxLine& line, int value) {
  char buf[16];
  // Right-aligned in three places, so 7 becomes two blanks and "7", and the field keeps its width
  // as the page number grows.
  std::snprintf(buf, sizeof buf, "%3d", value);
  line.text.assign(buf, buf + std::min<std::size_t>(std::strlen(buf), 3));
}

// Pages the text fills (up to the cap), from a layout run without drawing.
int TextFaxCountPages(TextFaxJob job, const std::vector<std::uint8_t>& text, int cap) {
  // Works on a copy of the job and with its own reader, so the real run still starts at the
  // beginning of the text.
  TextFaxInput in(text);
  int pages = 0, column = 0;
  bool ended = false;
  // A cap of 0 means no limit. Layout and cap are those of TextFaxWrite, so the printed total
  // agrees with the pages it produces.
  while (!ended && (cap == 0 || pages < cap)) {
    TextFaxLayoutPage(job, in, ended, column);
    ++pages;
  }
  return pages;
}

// Runs the pages of the job into the target file.
int TextFaxWrite(TextFaxJob& job, const std::vector<std::uint8_t>& text, const char* target,
                 TextFaxTarget& out, int pagesTotalField) {
  // Held until the function ends, because the drawing code gets only a plain pointer to the strip.
  std::shared_ptr<const std::vector<std::uint8_t>> strip;
  if (job.telexStrip) strip = cvl_TextFaxTelexStrip();
  const int cap = out.writer->PageCap();
  if (pagesTotalField >= 0)
    TextFaxSetFieldText(job.fieldLines[static_cast<std::size_t>(pagesTotalField)],
                        TextFaxCountPages(job, text, cap));
  int rc = out.writer->Open(target);
  if (rc != CVL_OK) return rc;
  TextFaxInput in(text);
  int pages = 0, column = 0;
  bool ended = false;
  FaxPageBitmap page;
  FaxCodedPage coded;
  // Runs at least once, so an empty text still gives one page.
  while (!ended) {
    // Reached only while text is left, so a text that fills exactly cap pages is no error. Beyond
    // that the pages written so far are kept, and the caller gets CVL_ERR_TOO_MANY_PAGES.
    if (cap && pages >= cap) {
      cvl_Trace(CVL_TRACE_WARN, 0, "text-to-fax: page limit %d reached, the rest of the text is dropped",
                cap);
      rc = CVL_ERR_TOO_MANY_PAGES;
      break;
    }
    if (job.pageNumberLine >= 0)
      TextFaxSetFieldText(job.fieldLines[static_cast<std::size_t>(job.pageNumberLine)], pages + 1);
    TextFaxLayoutPage(job, in, ended, column);
    int rows = TextFaxDrawPage(job, strip.get(), page);
    if (job.landscape) {
      TextFaxTurnPage(page);
      // The trimmed row count belongs to the page before the turn and means nothing afterwards, so
      // the full height is coded.
      rows = page.height;
    }
    rc = TextFaxCodePage(page, rows, out.coding, coded);
    if (rc == CVL_OK) rc = out.writer->Append(coded);
    if (rc != CVL_OK) break;
    ++pages;
  }
  // Close runs after an error too, so that the file gets its table. The first error takes
  // precedence over the result of Close.
  const int closed = out.writer->Close();
  return rc != CVL_OK ? rc : closed;
}

}  // namespace

// Chooses the layout and checks format, fonts and source before the target file is touched. Telex
// ignores both logo and layout, and a logo request takes the place of the layout.
int cvl_TextToFax(const char* source, const char* target, int textKind, int targetFormat,
                  int layout, const FaxLogoRequest* logo) {
  if (!source || !target) return CVL_ERR_OPEN;
  if (textKind != CVL_TEXT_OEM && textKind != CVL_TEXT_ANSI && textKind != CVL_TEXT_TELEX)
    return CVL_ERR_NO_MATCH;
  const TextFaxPlainLayout plain = cvl_TextFaxPlainLayout();
  TextFaxJob job;
  job.textKind = textKind;
  int pagesField = -1;
  if (textKind == CVL_TEXT_TELEX) {
    TextFaxArea area;
    // Telex text starts ten cells from the left and two lines from the top and is 70 cells wide,
    // matching the columns of TextFaxLayoutTelex.
    area.left = 10 * plain.cellWidth;
    area.top = 2 * plain.lineHeight;
    area.width = kTextFaxTelexColumns * plain.cellWidth;
    area.height = 2304 - 2 * plain.lineHeight;
    area.font = cvl_TextFaxFont("tlx");
    if (!area.font) return CVL_ERR_FONT_GROUP;
    job.areas.push_back(area);
    job.bandHeight = 156;
    job.telexStrip = true;
  } else if (logo) {
    if (logo->magic != CVL_FAXLOGO_MAGIC) return CVL_ERR_NO_MATCH;
    const int rc = cvl_LoadFaxLogo(logo->path, logo->pairs, logo->pairCount, job);
    if (rc != CVL_OK) return rc;
    // A negative value means that no field shows the page total, and the counting run is then left
    // out.
    pagesField = job.pageTotalLine;
  } else {
    TextFaxArea area;
    std::string cut;
    if (layout == CVL_TEXTFAX_LARGE) {
      area = {96, 60, 1536, 2304 - 120, false, nullptr};
      cut = "32a";
      job.bandHeight = 60;
      // Blank rows below the text are left out of G3 pages. G4 and PCX still code the whole page.
      job.trim = true;
    } else if (layout == CVL_TEXTFAX_SMALL) {
      area = {54, 34, 1530, 2304 - 68, false, nullptr};
      cut = "18a";
      job.bandHeight = 34;
      job.trim = true;
    } else if (layout == CVL_TEXTFAX_PLAIN) {
      area = {plain.left, plain.top, plain.width, plain.height, plain.bold, nullptr};
      cut = cvl_TextFaxCut(plain.cellWidth, plain.bold, textKind);
      if (plain.landscape) {
        job.landscape = true;
        // The band is as high as the landscape page, so the page is drawn in one pass before it is
        // turned.
        job.bandHeight = 1728;
        job.pageWidth = 2304;
        job.pageHeight = 1728;
      }
    } else {
      return CVL_ERR_NO_MATCH;
    }
    area.font = cvl_TextFaxFont(cut);
    if (!area.font) return CVL_ERR_FONT_GROUP;
    job.areas.push_back(area);
  }
  // The areas of a logo come from cvl_LoadFaxLogo, so their fonts have not been checked yet.
  for (const auto& a : job.areas)
    if (!a.font) return CVL_ERR_FONT_GROUP;
  TextFaxTarget out;
  if (!TextFaxMakeTarget(targetFormat, job.landscape, out)) return CVL_ERR_TARGET;
  // A trial run that shows whether any line fits. The layout functions depend on at least one and
  // do not check again.
  TextFaxFillLines(job);
  if (job.bodyLines.empty()) return CVL_ERR_LAYOUT;
  std::vector<std::uint8_t> text;
  if (!cvl_ReadWholeFile(source, text)) return CVL_ERR_READ;
  return TextFaxWrite(job, text, target, out, pagesField);
}
