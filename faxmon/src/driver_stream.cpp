// The driver token parser and the FAX/TIFF page writers (see driver_stream.h).
#include "faxmon/driver_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "richcvl/g3_codec.h"

namespace faxmon {
namespace {

// Turns the printer driver's byte stream into a finished fax or TIFF file, coding one raster line
// at a time into a buffer that is flushed to the sink. Write joins leftover bytes with the new
// block, TokenLength finds where a token ends and HandleToken acts on it. A resolution token
// creates the Document, which holds the coding state until the document ends or is aborted.
// StartJob must come first, as it sets the sink, and EndJob last, as it closes a document still
// open. An abort destroys the Document in the middle of a call, so doc_ is tested again after
// steps that code lines.
constexpr std::size_t kCodingSize = 16000;
constexpr int kBitmapFormat = 21, kG3Format = 14, kG4Format = 15;
// Tags are padded with underscores to this length, so one fixed-size compare is enough.
constexpr std::size_t kTagLength = 10;

void DsPut16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void DsPut32(std::uint8_t* p, std::uint32_t v) {
  // DsPut16 keeps just the low 16 bits, so the whole value can be passed for the lower half.
  DsPut16(p, v);
  DsPut16(p + 2, v >> 16);
}

std::string DsFormat(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The fixed-width decimal parameter at p, or -1 when a character is not a digit.
long DsDigits(const std::uint8_t* p, int width) {
  // No sign is accepted, so -1 cannot be confused with a parsed value. The widest parameter read
  // here has 5 digits, which a long holds.
  long v = 0;
  for (int i = 0; i < width; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// Reads ten bytes without a length check; the caller must have made sure they are there.
bool DsTagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, kTagLength) == 0; }

// The row of the resolution table for a resolution token.
struct DsResolution {
  int width;
  // In units of 1/1200 inch: A4 is 14028 long, so G4 at 200 gives 14028 / 6 - 66 = 2272 lines, and
  // at 400 gives 14028 / 3 - 132 = 4544.
  int divisor, margin;  // maximum lines = page length / divisor - margin
  int faxWord;
  // Bit flags that WriteIfd takes apart: the low four bits choose G3 and its vertical resolution,
  // the next two choose G4.
  int tiffCode;
};

// Null means the value is refused. The -1 that DsDigits returns for bad digits ends up here too
// and finds no row.
const DsResolution* DsLookup(bool g4, long value) {
  static const DsResolution g3_200{1728, 6, 66, 3, 4}, g3_100{1728, 12, 33, 2, 1};
  static const DsResolution g4_200{1728, 6, 66, 256, 32}, g4_240{2074, 5, 80, 512, 32},
      g4_300{2592, 4, 100, 768, 32}, g4_400{3456, 3, 132, 1024, 32};
  if (!g4) {
    if (value == 200) return &g3_200;
    if (value == 100 || value == 150) return &g3_100;  // 150 is coded as normal resolution
    return nullptr;
  }
  switch (value) {
    case 200: return &g4_200;
    case 240: return &g4_240;
    case 300: return &g4_300;
    case 400: return &g4_400;
  }
  return nullptr;
}

}  // namespace

bool MemorySink::Append(const std::uint8_t* data, std::size_t size) {
  bytes.insert(bytes.end(), data, data + size);
  return true;
}

bool MemorySink::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  // Overwrites bytes already appended and does not grow the buffer, so a range past the end fails.
  if (offset + size > bytes.size()) return false;
  std::memcpy(bytes.data() + offset, data, size);
  return true;
}

// The state of one document, from its resolution token to its end or abort. A null doc_ means that
// there is none, and drawing tokens are then dropped.
struct DriverStream::Document {
  bool g4 = false;
  int width = 1728, vres = 200;
  // EndPage pads shorter pages with white up to this count. Raster lines are not held to it, so
  // linesWritten may go past it.
  long maxLines = 0;
  std::vector<std::uint8_t> coding = std::vector<std::uint8_t>(kCodingSize);
  // Bits in use in the coding buffer; lines do not end on byte boundaries, so this is often no
  // multiple of 8.
  std::size_t bitCount = 0;
  // Header and page table are kept in memory and written over the reserved start of the file by
  // EndDocument.
  std::uint8_t header[kFaxHeaderSize] = {};
  std::uint8_t table[kFaxEntrySize * kFaxEntries] = {};
  FaxRowCoderState ref;
  FaxRunList runs;
  std::vector<std::uint8_t> line;
  long linesWritten = 0;
  std::uint32_t pageBytes = 0;
  std::uint64_t end = 0;  // bytes in the file so far
  int pages = 0;
  std::uint64_t pageIfd = 0, prevNextField = 0;  // TIFF
  bool havePrev = false;

  Document() {
    // Both codings are started whichever one the document uses, and the destructor stops the same
    // two.
    FaxCoderStart(kBitmapFormat, kG3Format);
    FaxCoderStart(kBitmapFormat, kG4Format);
  }
  ~Document() {
    FaxCoderStop(kBitmapFormat, kG3Format);
    FaxCoderStop(kBitmapFormat, kG4Format);
  }
};

DriverStream::DriverStream(StreamReports reports) : reports_(std::move(reports)) {}
DriverStream::~DriverStream() = default;

void DriverStream::Trace(const std::string& text) {
  if (reports_.trace) reports_.trace(text);
}
void DriverStream::Event(std::uint32_t id) {
  if (reports_.event) reports_.event(id);
}

// Returns false so that a caller can report and leave in one statement. It has to leave at once:
// Abort has destroyed the Document, and a reference to it is dead.
bool DriverStream::WriteFailed() {
  Event(kEvtWriteFailed);
  // The file cannot be completed: nothing more is coded into it.
  Abort(true);
  return false;
}

void DriverStream::StartJob(OutputFormat format, FaxSink* sink) {
  format_ = format;
  sink_ = sink;
  doc_.reset();
  carry_.clear();
  finished_ = stopped_ = pageMismatch_ = pageOpen_ = false;
  pageNumber_ = pages_ = 0;
}

// Ends a document whose ENDDOC____ did not arrive, so that its last page and the header still get
// written. Clearing the sink makes a later Write do nothing.
bool DriverStream::EndJob() {
  bool ok = true;
  if (doc_ && !finished_) ok = EndDocument();
  doc_.reset();
  carry_.clear();
  carry_.shrink_to_fit();
  sink_ = nullptr;
  finished_ = true;
  return ok;
}

// Returns the full length of the token at p, 0 when more bytes are needed to tell, or -1 when no
// valid token starts here. Below ten bytes the answer is 0 whatever they hold.
long DriverStream::TokenLength(const std::uint8_t* p, std::size_t size) {
  if (size < kTagLength) return 0;
  auto need = [&](std::size_t n) { return size < n ? 0L : long(n); };
  if (DsTagIs(p, "CURSORDOWN")) {
    if (size < 15) return 0;
    return DsDigits(p + 10, 5) < 0 ? -1 : 15;
  }
  if (DsTagIs(p, "SEND_BLOCK")) {
    if (size < 13) return 0;
    long n = DsDigits(p + 10, 3);
    // "SEND_BLOCK003" needs 13 + 3 = 16 bytes; with 14 at hand the result is 0 and the token waits
    // for the next block. A count of 000 is valid and gives a white line.
    return n < 0 ? -1 : need(13 + std::size_t(n));
  }
  bool g4 = DsTagIs(p, "FG4_RESOLU");
  if (g4 || DsTagIs(p, "FG3_RESOLU")) {
    if (size < 13) return 0;
    // Refusing unknown resolutions here means that HandleToken and StartDocument see values with a
    // table row.
    return DsLookup(g4, DsDigits(p + 10, 3)) ? 13 : -1;
  }
  if (DsTagIs(p, "PAPERSIZE_")) return need(12);
  for (const char* tag : {"PORTRAIT__", "LANDSCAPE_", "ABORT_____", "BEGINPAGE_", "ENDPAGE___", "ENDDOC____"})
    if (DsTagIs(p, tag)) return long(kTagLength);
  return -1;
}

bool DriverStream::Write(const std::uint8_t* data, std::size_t size) {
  // After the document has ended, further bytes are swallowed and reported as accepted.
  if (finished_ || !sink_ || size == 0) return true;
  // A copy separate from carry_: handling a token can clear carry_, while block must stay readable
  // until the call returns.
  std::vector<std::uint8_t> joined;
  const std::uint8_t* block = data;
  std::size_t n = size;
  if (!carry_.empty()) {
    joined.reserve(carry_.size() + size);
    joined.assign(carry_.begin(), carry_.end());
    joined.insert(joined.end(), data, data + size);
    block = joined.data();
    n = joined.size();
  }
  // Not even the first token is complete, so the joined bytes wait for the next call.
  if (TokenLength(block, n) == 0) {
    carry_.assign(block, block + n);
    Trace("TOO SMALL DATA CHUNK");
    return true;
  }
  carry_.clear();
  std::size_t pos = 0;
  while (pos < n) {
    long len = TokenLength(block + pos, n - pos);
    if (len < 0) {
      Trace("Bug in parsing");
      // Moves on by one byte until a tag matches again, so stray bytes cost no more than
      // themselves.
      ++pos;
      continue;
    }
    if (len == 0) {
      // The unfinished token at the end is kept and put in front of the next block.
      carry_.assign(block + pos, block + n);
      return true;
    }
    bool endOfCall = false;
    bool ok = HandleToken(block + pos, std::size_t(len), endOfCall);
    pos += std::size_t(len);
    if (!ok) return false;
    // Bytes behind ENDDOC____ or ABORT_____ in the same block are dropped.
    if (endOfCall || finished_) return true;
  }
  Trace("WritePort end");
  return true;
}

bool DriverStream::HandleToken(const std::uint8_t* t, std::size_t length, bool& endOfCall) {
  if (DsTagIs(t, "CURSORDOWN")) {
    // A drawing token without BEGINPAGE_ opens the page itself. When there is no document,
    // BeginPage returns false and the token is ignored.
    if (!pageOpen_ && !stopped_ && !BeginPage()) return true;
    if (stopped_ || !doc_) return true;
    long d = DsDigits(t + 10, 5);
    // The move is in 1/1200 inch: 00600 at 200 lines per inch is 600 * 200 / 1200 = 100 lines.
    // Value 150 is coded at 100 lines per inch, so the same move gives 600 * 200 / 2400 = 50.
    long lines = doc_->vres == 150 ? d * 200 / 2400 : d * doc_->vres / 1200;
    // A move past the page's end is cut to what is left: with 2272 lines allowed and 2200 written,
    // a move of 100 becomes 72. The lower bound of 0 covers pages already longer than maxLines.
    if (doc_->linesWritten + lines >= doc_->maxLines) lines = std::max(0L, doc_->maxLines - doc_->linesWritten);
    if (!CodeBlankLines(lines)) return false;
    Trace("CURSORDOWN END");
    return true;
  }
  if (DsTagIs(t, "SEND_BLOCK")) {
    if (!pageOpen_ && !stopped_) {
      Trace("Starting wrong beginpage");
      if (!BeginPage()) return true;
    }
    if (stopped_ || !doc_) return true;
    return CodeLine(t + 13, length - 13);
  }
  bool g4 = DsTagIs(t, "FG4_RESOLU");
  if (g4 || DsTagIs(t, "FG3_RESOLU")) {
    stopped_ = false;
    // A second resolution token inside a document does not restart it; the first one's settings
    // stay in force.
    if (doc_) {
      Trace("NOT INIT DOCUMENT");
      return true;
    }
    return StartDocument(g4, int(DsDigits(t + 10, 3)));
  }
  if (DsTagIs(t, "PORTRAIT__")) {
    Trace("PORTRAIT");
  } else if (DsTagIs(t, "LANDSCAPE_")) {
    Trace("LANDSCAPE");
  } else if (DsTagIs(t, "PAPERSIZE_")) {
    // The size is read when StartDocument works out maxLines, so this token must come before the
    // resolution token to affect that document. Letters other than A5 and LE mean A4.
    if (t[10] == 'A' && t[11] == '5') {
      pageLength_ = 9924, paperCode_ = 3;
      Trace("PAPERSIZE A5");
    } else if (t[10] == 'L' && t[11] == 'E') {
      pageLength_ = 13200, paperCode_ = 2;
      Trace("PAPERSIZE LETTER");
    } else {
      pageLength_ = 14028, paperCode_ = 1;
      Trace("PAPERSIZE A4");
    }
  } else if (DsTagIs(t, "BEGINPAGE_")) {
    Trace("BEGIN_PAGE");
    Trace(DsFormat("PageNr %d", ++pageNumber_));
    // A page still open is ended first, so that its data and entry stay whole.
    if (pageOpen_ && !EndPage()) return false;
    if (stopped_) {
      Trace("bBeginPage = true");
      // The skipped page still counts as open, so that its ENDPAGE___ is not taken for a mismatch.
      pageOpen_ = true;
    } else {
      Trace("Calling BeginPage()");
      BeginPage();
    }
  } else if (DsTagIs(t, "ENDPAGE___")) {
    return EndPage();
  } else if (DsTagIs(t, "ENDDOC____")) {
    endOfCall = true;
    return EndDocument();
  } else if (DsTagIs(t, "ABORT_____")) {
    Abort(false);
    endOfCall = true;
  }
  return true;
}

bool DriverStream::StartDocument(bool g4, int value) {
  const DsResolution* r = DsLookup(g4, value);
  if (!r) return true;  // TokenLength refuses these
  Trace("INIT DOCUMENT");
  // A length outside the known papers, such as one not yet set, is taken as A4.
  if (pageLength_ < 9000 || pageLength_ > 14028) pageLength_ = 14028;
  doc_ = std::make_unique<Document>();
  Document& d = *doc_;
  d.g4 = g4;
  d.width = r->width;
  d.vres = value;
  d.maxLines = pageLength_ / r->divisor - r->margin;
  // The row is held in whole 16-bit words: width 2074 takes 130 words, or 260 bytes. Set bits are
  // white here, the reverse of the token data.
  d.line.assign((std::size_t(d.width) + 15) / 16 * 2, 0xFF);
  tiffCode_ = r->tiffCode;
  if (paperCode_ == 0) paperCode_ = 1;
  d.header[0] = 'F';
  d.header[1] = g4 ? '4' : 'X';
  DsPut16(d.header + 2, 200);
  DsPut16(d.header + 4, std::uint32_t(r->faxWord));
  d.header[6] = std::uint8_t(paperCode_);
  d.header[7] = 0;
  if (format_ == OutputFormat::Fax) {
    // Room for header and page table, whose contents are known at the end. The page data follows
    // it.
    std::vector<std::uint8_t> zero(kFaxDataStart, 0);
    if (!sink_->Append(zero.data(), zero.size())) return WriteFailed();
    d.end = kFaxDataStart;
  }
  return true;
}

bool DriverStream::BeginPage() {
  if (!doc_) {
    Trace("NO DOCUMENT");
    return false;
  }
  Document& d = *doc_;
  if (format_ == OutputFormat::Fax && std::size_t(d.pages) >= kFaxEntries) {
    // The page table is full: the rest of the document is not coded.
    stopped_ = true;
    pageOpen_ = true;
    return true;
  }
  pageOpen_ = true;
  d.linesWritten = 0;
  d.pageBytes = 0;
  std::fill(d.coding.begin(), d.coding.end(), 0);
  d.bitCount = 0;
  if (format_ == OutputFormat::Fax) {
    std::uint8_t* e = d.table + std::size_t(d.pages) * kFaxEntrySize;
    std::memset(e, 0, kFaxEntrySize);
    DsPut16(e, std::uint32_t(d.width));
    // The field has 16 bits, so the count is clamped before it is stored.
    DsPut16(e + 2, std::uint32_t(std::clamp(d.maxLines, 0L, 65535L)));
    DsPut32(e + 6, std::uint32_t(d.end));
    DsPut32(e + 48, 9240);
    DsPut32(e + 52, 13200);
  } else {
    // The TIFF header is written with the first page and points to offset 8, where that page's
    // directory follows directly.
    if (d.end == 0) {
      const std::uint8_t head[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
      if (!sink_->Append(head, sizeof head)) return WriteFailed();
      d.end = 8;
    }
    d.pageIfd = d.end;
    // Links the previous page's directory to this one; until now its next field held 0, the end of
    // the chain.
    if (d.havePrev) {
      std::uint8_t at[4];
      DsPut32(at, std::uint32_t(d.pageIfd));
      if (!sink_->WriteAt(d.prevNextField, at, 4)) return WriteFailed();
    }
    std::uint8_t zero[kTiffBlockHead] = {};
    if (!sink_->Append(zero, sizeof zero)) return WriteFailed();
    d.end += kTiffBlockHead;
    // A provisional directory with no counts; EndPage writes it again once lines and bytes are
    // known.
    if (!WriteIfd(d.pageIfd, 0, 0)) return WriteFailed();
  }
  FaxRefLineInit(d.width, d.ref);  // the row coder's width; for G4 also the all-white reference
  if (d.g4) {
    Trace("Init first line");
  } else {
    d.coding[1] = 0x01;  // EOL: 15 zero bits and a one
    d.bitCount = 16;
  }
  return true;
}

bool DriverStream::WriteIfd(std::uint64_t at, long lines, std::uint32_t bytes) {
  const Document& d = *doc_;
  const int code = tiffCode_;
  int compression = 1, fill = 1;
  long xres = 200, yres = 200;
  if (code & 0x0F) {
    compression = 3;
    fill = (code & 0x05) ? 1 : 2;
    yres = (code & 0x03) ? 100 : 200;
  } else if (code & 0x30) {
    compression = 4;
    fill = (code & 0x10) ? 1 : 2;
    xres = yres = d.vres;
  }
  long length = lines;
  if (length == 0) {
    // With no line count yet, the length is estimated from the width: 1728 gives 2453, or 1226 at
    // 100 lines per inch.
    length = long(d.width) * 142 / 100;
    if (yres == 100) length /= 2;
  }
  std::uint8_t b[kTiffBlockHead] = {};
  const std::uint32_t base = std::uint32_t(at);
  DsPut16(b, 13);
  std::uint8_t* e = b + 2;
  // Adds one 12-byte entry holding a single value. TIFF wants the entries in ascending tag order,
  // so the calls below must keep it. A SHORT fills the first two bytes of its field, and the rest
  // stay 0.
  auto entry = [&](int tag, int type, std::uint32_t value) {
    DsPut16(e, std::uint32_t(tag));
    DsPut16(e + 2, std::uint32_t(type));
    DsPut32(e + 4, 1);
    if (type == 3) DsPut16(e + 8, value);
    else DsPut32(e + 8, value);
    e += 12;
  };
  constexpr int kShort = 3, kLong = 4, kRational = 5;
  entry(254, kLong, 0);
  entry(255, kShort, 1);
  entry(256, kShort, std::uint32_t(d.width));
  // A page longer than a SHORT can say keeps its true length as a LONG.
  entry(257, length > 65535 ? kLong : kShort, std::uint32_t(length));
  entry(258, kShort, 1);
  entry(259, kShort, std::uint32_t(compression));
  entry(262, kShort, 0);
  entry(263, kShort, 1);
  entry(266, kShort, std::uint32_t(fill));
  entry(273, kLong, base + std::uint32_t(kTiffBlockHead));
  entry(279, kLong, bytes);
  // The 13 entries end at 2 + 13 * 12 = 158 and the next-directory field at 162, so the two
  // resolution fractions of 8 bytes each lie at 162 and 170.
  entry(282, kRational, base + 162);
  entry(283, kRational, base + 170);
  // b[158..162): next IFD, 0 until a next page begins.
  DsPut32(b + 162, std::uint32_t(xres));
  DsPut32(b + 166, 1);
  DsPut32(b + 170, std::uint32_t(yres));
  DsPut32(b + 174, 1);
  return sink_->WriteAt(at, b, kTiffBlockHead);
}

// Writes the coded bytes out. With 20 bits in the buffer, whole = false writes 2 bytes and keeps 4
// bits for the next line, while whole = true pads to 24 bits and writes 3 bytes.
bool DriverStream::Flush(bool whole) {
  Document& d = *doc_;
  if (whole) d.bitCount = (d.bitCount + 7) / 8 * 8;
  std::size_t bytes = d.bitCount / 8;
  if (bytes == 0) return true;
  // Reverses just the bytes being written. The unfinished byte stays in the coder's bit order
  // because later lines go on filling it.
  if (d.g4) FaxReverseBits(d.coding.data(), bytes);
  if (!sink_->Append(d.coding.data(), bytes)) return WriteFailed();
  d.pageBytes += std::uint32_t(bytes);
  d.end += bytes;
  // An unfinished last byte moves to the start of the buffer.
  std::uint8_t partial = d.bitCount % 8 ? d.coding[bytes] : 0;
  std::fill(d.coding.begin(), d.coding.end(), 0);
  d.coding[0] = partial;
  d.bitCount %= 8;
  return true;
}

// Codes one raster line; bytes may be null when n is 0, which gives a white line. Input beyond the
// page width is ignored and a short line is filled up with white.
bool DriverStream::CodeLine(const std::uint8_t* bytes, std::size_t n) {
  Document& d = *doc_;
  const std::size_t widthBytes = (std::size_t(d.width) + 7) / 8;
  std::fill(d.line.begin(), d.line.end(), 0xFF);
  const std::size_t take = std::min(n, widthBytes);
  for (std::size_t i = 0; i < take; ++i) d.line[i] = std::uint8_t(~bytes[i]);
  FaxLineToRuns(d.line.data(), d.runs, int(d.line.size() / 2), d.width);
  const int coding = d.g4 ? 9 : 8;
  int rc = FaxEncodeRuns(d.runs, coding, d.ref, kCodingSize, d.coding.data(), d.bitCount);
  // The buffer had no room: empty it and code the same line once more.
  if (rc == 1) {
    if (!Flush(false)) return false;
    rc = FaxEncodeRuns(d.runs, coding, d.ref, kCodingSize, d.coding.data(), d.bitCount);
  }
  if (rc != 0) {
    Trace("ENCODING ERROR");
    Abort(true);
    // Returns true because the sink did not fail. The abort shows through onAbort and the stopped
    // state, and the Document is gone from here on.
    return true;
  }
  ++d.linesWritten;
  // Keeps at least one byte per pixel free for the next line: at width 1728 the buffer is flushed
  // once more than 14272 of its 16000 bytes are used.
  if (kCodingSize - d.bitCount / 8 < std::size_t(d.width)) return Flush(false);
  return true;
}

bool DriverStream::CodeBlankLines(long count) {
  // The document is tested before each line because CodeLine may have aborted it. A count of zero
  // or less codes nothing.
  for (long i = 0; i < count && doc_ && !stopped_; ++i)
    if (!CodeLine(nullptr, 0)) return false;
  return true;
}

bool DriverStream::EndPage() {
  if (!pageOpen_) {
    Trace("NO MATCHING OF BEGIN/ENDPAGES -> Probably job is canceled!");
    // MailIt passes this flag on as status 1 in its request.
    pageMismatch_ = true;
    return true;
  }
  Trace("ENDPAGE ");
  pageOpen_ = false;
  if (stopped_ || !doc_) return true;
  Document& d = *doc_;
  Trace(DsFormat("ENDPAGE BEGIN LinesWritten %ld %ld", d.linesWritten, d.maxLines));
  if (!CodeBlankLines(d.maxLines - d.linesWritten)) return false;
  // A coding error during the padding ends the document yet returns true, so this must be tested
  // before d is used again.
  if (!doc_ || stopped_) return true;
  // Makes room for the end-of-page code, which is put into the buffer without a retry.
  if (kCodingSize - d.bitCount / 8 < 16 && !Flush(false)) return false;
  if (d.g4) {
    Trace("Stop First Line");
    FaxRefLineFree(d.ref);
    FaxPutEofb(d.coding.data(), d.bitCount);
  } else {
    FaxPutRtc(d.coding.data(), d.bitCount);
  }
  // Pads to a full byte, so that the next page's data starts on a byte boundary.
  if (!Flush(true)) return false;
  if (format_ == OutputFormat::Fax) {
    DsPut32(d.table + std::size_t(d.pages) * kFaxEntrySize + 10, d.pageBytes);
    ++d.pages;
    DsPut16(d.header + 8, std::uint32_t(d.pages));
    // Pages after the limit are skipped, while those already written stay valid.
    if (d.pages >= kFaxPageLimit) stopped_ = true;
  } else {
    if (!WriteIfd(d.pageIfd, d.linesWritten, d.pageBytes)) return WriteFailed();
    // Offset 158 is the next-directory field in the block laid out by WriteIfd. BeginPage fills it
    // if another page follows.
    d.prevNextField = d.pageIfd + 158;
    d.havePrev = true;
    ++d.pages;
  }
  // Copied out of the Document so that the count outlives it.
  pages_ = d.pages;
  if (d.pages == 1 && onFirstPage) onFirstPage();
  return true;
}

bool DriverStream::EndDocument() {
  finished_ = true;
  if (!doc_) return true;
  Trace("END_DOC");
  Trace(DsFormat("PageNr %d", pageNumber_));
  // A page left open is ended, so that the file stays whole.
  if (pageOpen_ && !EndPage()) return false;
  if (!doc_) return true;
  bool ok = true;
  if (format_ == OutputFormat::Fax) {
    // Fills the space that StartDocument reserved, header first and the table right behind it. A
    // TIFF needs no such step, since its directories are already complete.
    if (!sink_->WriteAt(0, doc_->header, kFaxHeaderSize) ||
        !sink_->WriteAt(kFaxHeaderSize, doc_->table, sizeof doc_->table)) {
      Trace("END_DOC ERROR WRITE");
      Event(kEvtWriteFailed);
      ok = false;
    }
  }
  doc_.reset();
  carry_.clear();
  return ok;
}

// Drops the document without completing its header. The callback runs last, when the stream's
// state is already settled.
void DriverStream::Abort(bool codingFailure) {
  Trace("ABORT");
  doc_.reset();
  carry_.clear();
  Trace("Stop First Line");
  Trace("END ABORT");
  pageOpen_ = false;
  finished_ = true;
  if (codingFailure) stopped_ = true;
  if (onAbort) onAbort();
}

}  // namespace faxmon
