// The MIME splitter: a line reader over the mail, the header-field and parameter parser, the
// recursive multipart walk and the part writer.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/mail_text.h"
#include "cheapcvl/pmf_properties.h"
#include "cheapcvl/safe_names.h"
#include "cheapcvl/text_format.h"
#include "richcvl/mime_mail.h"
#include "mime_support.h"
#include "tpxclient/text_utils.h"

namespace {

// Media types in the order of their numbers.
enum MimeMedia : int {
  // kMediaNone stays for a part without a Content-Type, which WritePart handles like text; an
  // unrecognised major type becomes kMediaApplication instead.
  kMediaNone = 0, kMediaApplication, kMediaAudio, kMediaImage, kMediaMessage, kMediaMultipart,
  kMediaText, kMediaVideo,
};

enum MimeDisposition : int { kDispNone = 0, kDispInline = 16, kDispAttachment = 22 };

// What ended a part's body.
enum MimeStop : int { kStopEof, kStopNext, kStopClose, kStopOuter };

constexpr std::size_t kMimeMaxField = 65536;  // an unfolded header field is cut here
// Base64 characters gathered before a decode: 1048576 of them give 786432 bytes.
constexpr std::size_t kMimeBase64Chunk = 1 << 20;

struct MimePartHeader {
  std::string encoding = "8bit";
  int media = kMediaNone;
  std::string subtype;
  std::string fileName;
  std::string description;
  unsigned codePage = 0;
  std::string contentId;
  std::string boundary;  // with its leading "--"
  int disposition = kDispNone;
  // Split takes a mail with none of the three for one without MIME content and writes no file.
  bool sawVersion = false, sawType = false, sawEncoding = false;
};

// ---- Line reader -----------------------------------------------------------------------------

class MimeLineReader {
 public:
  explicit MimeLineReader(std::FILE* f) : file_(f), buffer_(1 << 16) {}

  // The next piece of a line: up to the line feed (CR before it dropped) or MIME_LINE_MAX bytes.
  // `atLineStart` tells whether the piece begins a line. False at the end of the file.
  bool Next(std::string& piece, bool& atLineStart) {
    piece.clear();
    // A piece that follows a cut one is not a line start. Classify is called for line starts
    // alone, so text deep in an overlong line cannot be taken for a boundary.
    atLineStart = !midLine_;
    if (eof_) return false;
    bool any = false;
    for (;;) {
      if (pos_ == len_ && !Fill()) {
        eof_ = true;
        midLine_ = false;
        // The last line may lack a line feed. It is still returned, with a lone CR noted in
        // lastEnd_; false comes only when no byte was left.
        lastEnd_.clear();
        if (!piece.empty() && piece.back() == '\r') piece.pop_back(), lastEnd_ = "\r";
        if (any) endedWithNewline_ = false;
        return any;
      }
      any = true;
      const char* start = buffer_.data() + pos_;
      const std::size_t room = MIME_LINE_MAX - piece.size();
      const std::size_t avail = std::min(len_ - pos_, room);
      const void* lf = std::memchr(start, '\n', avail);
      if (lf) {
        const std::size_t n = static_cast<const char*>(lf) - start;
        piece.append(start, n);
        pos_ += n + 1;
        lastEnd_ = "\n";
        if (!piece.empty() && piece.back() == '\r') piece.pop_back(), lastEnd_ = "\r\n";
        midLine_ = false;
        endedWithNewline_ = true;
        return true;
      }
      piece.append(start, avail);
      pos_ += avail;
      if (piece.size() >= MIME_LINE_MAX) {
        midLine_ = true;
        lastEnd_.clear();
        return true;
      }
    }
  }
  // A whole line for header parsing: pieces after the first are dropped.
  bool NextLine(std::string& line) {
    // Reading the rest through Next leaves the reader at the start of the next line, so a Tell
    // after the header gives the start of the body.
    bool start = false;
    if (!Next(line, start)) return false;
    std::string rest;
    while (midLine_ && Next(rest, start)) {
    }
    return true;
  }
  // The offset of the next byte to be parsed, not that of the stream, which is ahead by what is
  // still buffered.
  long long Tell() const { return bufferStart_ + static_cast<long long>(pos_); }
  bool Seek(long long offset) {
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    // An empty buffer at the new offset makes the next Fill add 0 and read from there. eof_ must
    // be cleared too, since a rewind may follow a search that ran to the end of the file.
    bufferStart_ = offset;
    pos_ = len_ = 0;
    eof_ = false;
    midLine_ = false;
    return true;
  }
  bool AtEof() const { return eof_; }
  // True when the last piece did not end its line.
  bool MidLine() const { return midLine_; }
  // True when the last line read was ended by a line feed (not by the end of the file).
  bool EndedWithNewline() const { return endedWithNewline_; }
  // The bytes that ended the last piece as they stood in the file (CR LF, LF, or none).
  const std::string& LastEnding() const { return lastEnd_; }

 private:
  // Moves bufferStart_ past the old block before reading the next, which keeps it the file offset
  // of buffer_[0]: 0 for the first block, 65536 for the second after a full read.
  bool Fill() {
    bufferStart_ += static_cast<long long>(len_);
    pos_ = 0;
    len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    return len_ > 0;
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  long long bufferStart_ = 0;
  bool eof_ = false, midLine_ = false, endedWithNewline_ = false;
  std::string lastEnd_;
};

// ---- Header fields ---------------------------------------------------------------------------

std::string MimeLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string MimeTrim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

struct MimeParam {
  std::string name;
  std::string value;
};

// Splits "value; name=value; name="quoted; value"" into the leading value and its parameters.
std::string MimeSplitParams(const std::string& field, std::vector<MimeParam>& params) {
  // Quotes are dropped and a semicolon inside them does not split; within quotes a backslash keeps
  // the next character literally. The field attachment; filename="a;b.txt" gives "attachment" and
  // the parameter filename with a;b.txt. Pieces without "=" are skipped, and parameter names come
  // out in lower case for comparing.
  std::vector<std::string> pieces(1);
  bool quoted = false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '"') quoted = !quoted;
    if (c == '\\' && quoted && i + 1 < field.size()) {
      pieces.back() += field[++i];
      continue;
    }
    if (c == ';' && !quoted) {
      pieces.emplace_back();
      continue;
    }
    if (c != '"') pieces.back() += c;
  }
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::size_t eq = pieces[i].find('=');
    if (eq == std::string::npos) continue;
    params.push_back({MimeLower(MimeTrim(pieces[i].substr(0, eq))), MimeTrim(pieces[i].substr(eq + 1))});
  }
  return MimeTrim(pieces[0]);
}


// A parameter value given in the extended form (charset'language'percent-encoded), in ANSI.
std::string MimeExtendedValue(const std::string& value, bool first) {
  std::string text = value, charset;
  // Only the first segment carries the prefix: "utf-8''a%20b" splits into the charset utf-8 and
  // the text "a%20b", later "a b". With fewer than two apostrophes the value is taken whole.
  if (first) {
    const std::size_t a = value.find('\''), b = a == std::string::npos ? a : value.find('\'', a + 1);
    if (b != std::string::npos) {
      charset = value.substr(0, a);
      text = value.substr(b + 1);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && MimeIsHexPair(text[i + 1], text[i + 2])) {
      out += MimeHexPair(text[i + 1], text[i + 2]);
      i += 2;
    } else {
      out += text[i];
    }
  }
  const unsigned cp = cvl_CharsetCodePage(charset.c_str());
  if (cp != 0 && !out.empty()) {
    std::vector<char> buf(out.begin(), out.end());
    buf.push_back('\0');
    const std::size_t n = cvl_ConvertToAnsi(cp, buf.data(), out.size());
    out.assign(buf.data(), n);
  }
  return out;
}

// The value of a file-name parameter: plain (with RFC 2047 words decoded) or in the extended,
// possibly continued form ("filename*", "filename*0*", "filename*1", ...).
std::string MimeNameParam(const std::vector<MimeParam>& params, const char* key) {
  const std::string k = key;
  std::string plain, extended;
  bool haveExtended = false;
  // Pass -1 looks for the plain and the unnumbered extended name; passes 0 to 63 append the
  // numbered segments in numeric order, whatever their order in the field: filename*1=.txt before
  // filename*0=report still gives report.txt. The first missing number ends the search.
  for (int part = -1; part < 64; ++part) {
    bool found = false;
    for (const MimeParam& p : params) {
      if (part < 0) {
        if (p.name == k) plain = p.value;
        if (p.name == k + "*") {
          extended = MimeExtendedValue(p.value, true);
          haveExtended = true;
        }
        found = true;
        continue;
      }
      const std::string n = k + "*" + std::to_string(part);
      if (p.name == n) {
        extended += p.value;
        haveExtended = found = true;
      } else if (p.name == n + "*") {
        extended += MimeExtendedValue(p.value, part == 0);
        haveExtended = found = true;
      }
    }
    if (!found) break;
  }
  // An extended name wins over a plain one given beside it; encoded words are decoded in the plain
  // one only.
  if (haveExtended) return extended;
  if (plain.empty()) return {};
  std::vector<char> out(plain.size() * 2 + 16);
  MimeDecodeWords(plain.c_str(), out.data(), out.size());
  return out.data();
}

// Stores one field into h; names not listed here are ignored. A repeated field overwrites what it
// sets, but a boundary or file name already found is not lost to a later field without one.
void MimeApplyField(const std::string& name, const std::string& value, MimePartHeader& h) {
  const std::string field = MimeLower(name);
  std::vector<MimeParam> params;
  if (field == "mime-version") {
    h.sawVersion = true;
  } else if (field == "content-type") {
    h.sawType = true;
    const std::string type = MimeLower(MimeSplitParams(value, params));
    const std::size_t slash = type.find('/');
    const std::string major = MimeTrim(type.substr(0, slash));
    h.subtype = slash == std::string::npos ? std::string() : MimeTrim(type.substr(slash + 1)).substr(0, 63);
    static const struct {
      const char* name;
      int media;
    } kTypes[] = {{"audio", kMediaAudio}, {"application", kMediaApplication},
                  {"image", kMediaImage}, {"video", kMediaVideo},
                  {"multipart", kMediaMultipart}, {"message", kMediaMessage},
                  {"text", kMediaText}};
    h.media = kMediaApplication;
    bool known = false;
    for (const auto& t : kTypes)
      if (major == t.name) h.media = t.media, known = true;
    if (!known)
      cvl_Trace(CVL_TRACE_WARN, 0, "Unknown content-type '%s'. Set to 'application'",
                major.c_str());
    for (const MimeParam& p : params) {
      // Kept with the leading "--" so that IsBoundary can compare the line directly. An empty one
      // stays unset, and the multipart is then written whole.
      if (p.name == "boundary" && !p.value.empty()) h.boundary = "--" + p.value.substr(0, 200);
      if (p.name == "charset") h.codePage = cvl_CharsetCodePage(p.value.c_str());
    }
    const std::string n = MimeNameParam(params, "name");
    // Only fills a gap, so the disposition's name wins in either order of the two fields.
    if (h.fileName.empty()) h.fileName = n;
  } else if (field == "content-transfer-encoding") {
    h.sawEncoding = true;
    h.encoding = MimeLower(MimeTrim(value));
  } else if (field == "content-disposition") {
    const std::string d = MimeLower(MimeSplitParams(value, params));
    h.disposition = d == "attachment" ? kDispAttachment : d == "inline" ? kDispInline : kDispNone;
    const std::string n = MimeNameParam(params, "filename");
    if (!n.empty()) h.fileName = n;  // the disposition's name wins over the type's
  } else if (field == "content-description") {
    std::vector<char> out(value.size() * 2 + 16);
    MimeDecodeWords(value.c_str(), out.data(), out.size());
    h.description = out.data();
  } else if (field == "content-id") {
    h.contentId = MimeTrim(value).substr(0, 255);
  }
}

// ---- The splitter ----------------------------------------------------------------------------

class MimeSplitter {
 public:
  MimeSplitter(std::FILE* f, const char* tmpl, CVL_FILELIST& files, std::uint32_t& formats,
               PMF_HANDLE* container)
      : reader_(f), tmpl_(tmpl), files_(files), formats_(formats), container_(container) {}

  // Chooses between walking the parts, writing the whole body as one part, and writing nothing for
  // a mail without MIME fields, which is status 0 with no file.
  int Split() {
    formats_ = 0;
    cvl_Trace(CVL_TRACE_INFO, 0, "Start splitting MIME");
    MimePartHeader top;
    int status = ReadHeader(top);
    if (status == 0) {
      if (top.media == kMediaMultipart && top.subtype == "voice-message")
        cvl_Trace(CVL_TRACE_INFO, 0, "This is a MIME/VPIM file");
      if (top.media == kMediaMultipart &&
          (top.subtype == "digest" || top.subtype == "parallel" || top.subtype == "report"))
        cvl_Trace(CVL_TRACE_INFO, 0,
                  "This is a MIME file with document parallels, digest or report!");
      const long long body = reader_.Tell();
      if (top.media == kMediaMultipart && !top.boundary.empty()) {
        status = Multipart(top.boundary, 1, top.subtype == "alternative",
                           top.subtype == "voice-message");
        // Multipart gives this status only before it has written a part, so starting over from the
        // body cannot list anything twice.
        if (status == MIME_ERR_BOUNDARY) {
          cvl_Trace(CVL_TRACE_INFO, 0, "Rewind to pos %d", static_cast<int>(body));
          status = Rewind(body) ? WholeBody(top) : CVL_ERR_READ;
        }
      } else if (top.sawVersion || top.sawType || top.sawEncoding) {
        status = WholeBody(top);
      }
    }
    // Without a MIME-Version field a failure is reported as MIME_ERR_EOF, whatever its cause.
    if (status != 0 && !top.sawVersion) status = MIME_ERR_EOF;
    cvl_Trace(CVL_TRACE_INFO, 0, "End splitting MIME");
    return status;
  }

 private:
  bool Rewind(long long offset) { return reader_.Seek(offset); }

  // The whole rest of the mail as one part.
  int WholeBody(const MimePartHeader& h) {
    MimeStop stop;
    const std::size_t before = files_.size();
    // stack_ is empty here, so no line counts as a boundary and the part runs to the end of the
    // file.
    int status = WritePart(h, stop);
    if (status == 0 && files_.size() > before) MarkDisposition(h, files_.back());
    return status;
  }

  static void MarkDisposition(const MimePartHeader& h, CVL_FILESPEC& entry) {
    if (h.disposition == kDispInline) entry.flags |= PMF_FLAG_INLINE;
    if (h.disposition == kDispAttachment) entry.flags |= PMF_FLAG_ATTACHMENT;
  }

  // Reads header fields up to the empty line; 71 at the end of the file.
  int ReadHeader(MimePartHeader& h) {
    std::string line, field;
    // A field is parsed when the next one starts or the header ends, since until then a folded
    // line may still be added. A line with nothing before the colon is dropped.
    auto flush = [&]() {
      const std::size_t colon = field.find(':');
      if (colon != std::string::npos && colon > 0)
        MimeApplyField(MimeTrim(field.substr(0, colon)), MimeTrim(field.substr(colon + 1)), h);
      field.clear();
    };
    for (;;) {
      if (!reader_.NextLine(line)) {
        flush();
        cvl_Trace(CVL_TRACE_ERROR, 0, "MIME parser: expected header fields at EOF");
        return MIME_ERR_EOF;
      }
      if (line.empty()) {
        flush();
        return 0;
      }
      if ((line[0] == ' ' || line[0] == '\t') && !field.empty()) {
        if (field.size() < kMimeMaxField) field += line;  // folded continuation
        continue;
      }
      flush();
      // A line without a colon leaves field empty, so its continuation lines are dropped with it.
      if (line[0] != ' ' && line[0] != '\t' && line.find(':') != std::string::npos) field = line;
    }
  }

  static bool IsBoundary(const std::string& line, const std::string& boundary, bool& closing) {
    // For "--a" the line "--a" starts the next part, "--a--" closes, and "--ab" is no boundary,
    // because nothing but the closing dashes and blanks may follow. One boundary may thus be the
    // beginning of another.
    if (boundary.empty() || line.compare(0, boundary.size(), boundary) != 0) return false;
    std::string rest = line.substr(boundary.size());
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    if (rest.empty()) return (closing = false), true;
    if (rest == "--") return (closing = true), true;
    return false;
  }

  // What a line at the start of a line ends: the current body (kStopNext/kStopClose), an
  // enclosing one (kStopOuter, noted in outerLevel_/outerClosing_), or nothing (kStopEof).
  MimeStop Classify(const std::string& line) {
    bool closing = false;
    // Innermost first. outerLevel_ is an index in stack_: with three bodies open, a line matching
    // the outermost sets it to 0.
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (!IsBoundary(line, stack_[i], closing)) continue;
      if (i + 1 == stack_.size()) return closing ? kStopClose : kStopNext;
      outerLevel_ = static_cast<int>(i);
      outerClosing_ = closing;
      return kStopOuter;
    }
    return kStopEof;
  }

  // Skips lines up to the current boundary. A body never reaches past an enclosing boundary, so
  // scanning stops there as well (kStopOuter); kStopEof at the end of the file.
  MimeStop SkipToBoundary() {
    std::string line;
    bool start = false;
    while (reader_.Next(line, start)) {
      if (!start) continue;
      const MimeStop stop = Classify(line);
      if (stop != kStopEof) return stop;
    }
    return kStopEof;
  }

  // After a nested body ended: where this level goes on.
  MimeStop AfterNested() {
    // The nested boundary is already off the stack. Without an outer hit, the nested body closed
    // itself or the file ended, and this level searches on for its own boundary.
    if (outerLevel_ < 0) return SkipToBoundary();
    // The line that ended the nested body was this level's own and has been read, so it must not
    // be searched for again. With two bodies left on the stack, index 1 is taken here; index 0 is
    // passed on untouched and matches after one more pop.
    if (outerLevel_ + 1 == static_cast<int>(stack_.size())) {
      outerLevel_ = -1;
      return outerClosing_ ? kStopClose : kStopNext;
    }
    return kStopOuter;
  }

  int Multipart(const std::string& boundary, int depth, bool alternative, bool voice) {
    cvl_Trace(CVL_TRACE_INFO2, 0, "%d: GetTheBoundaries: <%s>", depth, boundary.c_str());
    // Too deep counts as no boundary found, so the caller writes this part whole.
    if (depth > MIME_MAX_DEPTH) return MIME_ERR_BOUNDARY;
    stack_.push_back(boundary);
    const int status = MultipartBody(depth, alternative, voice);
    stack_.pop_back();
    return status;
  }

  // Loops over the parts of the body on top of stack_; "stop" tells after each one whether another
  // header follows (kStopNext) or this body is over. A body that begins with its closing boundary
  // gives 0 and no files.
  int MultipartBody(int depth, bool alternative, bool voice) {
    MimeStop stop = SkipToBoundary();
    if (stop == kStopEof || stop == kStopOuter) {
      outerLevel_ = -1;  // the enclosing part is rewound and written whole
      cvl_Trace(CVL_TRACE_ERROR, 0, "MIME parser: boundary <%s> not found", stack_.back().c_str());
      return MIME_ERR_BOUNDARY;
    }
    std::size_t groupStart = files_.size();
    while (stop == kStopNext) {
      MimePartHeader h;
      if (ReadHeader(h) != 0) return MIME_ERR_EOF;
      // Taken after the header so that a failed walk can return here and write the same body
      // whole.
      const long long body = reader_.Tell();
      const std::size_t before = files_.size();
      int status = MIME_ERR_BOUNDARY;  // not walked as a multipart body: written whole
      if (h.media == kMediaMultipart && !h.boundary.empty()) {
        status = Multipart(h.boundary, depth + 1, h.subtype == "alternative",
                           h.subtype == "voice-message");
      } else if (h.media == kMediaMessage && voice) {
        // A forwarded message inside a voice mail: its own multipart body is walked.
        MimePartHeader inner;
        // The forwarded header is read out of the body, so if it is no multipart the rewind below
        // puts it back into the written part.
        if (ReadHeader(inner) == 0 && inner.media == kMediaMultipart && !inner.boundary.empty())
          status = Multipart(inner.boundary, depth + 1, inner.subtype == "alternative", true);
      }
      if (status == 0) {
        stop = AfterNested();
      } else if (status == MIME_ERR_BOUNDARY) {
        if (!Rewind(body)) return CVL_ERR_READ;
        status = WritePart(h, stop);
      }
      if (status != 0) return status;
      if (files_.size() > before) {
        // A nested multipart may add several files; the first of them takes the disposition.
        MarkDisposition(h, files_[before]);
        // The flag goes to the earlier version once a later one exists: text at 0 and HTML at 1
        // leave it on 0 alone. groupStart keeps it from reaching a file listed before this body.
        // cvl_MimeStrip relies on the last version being unflagged.
        if (alternative && before > groupStart) {
          cvl_Trace(CVL_TRACE_INFO2, 0, "Setting ALTERNATIVE FLAG in MIME_to_all output");
          files_[before - 1].flags |= PMF_FLAG_ALTERNATIVE;
        }
      }
      if (stop == kStopEof) cvl_Trace(CVL_TRACE_WARN, 0, "Check for end bound failed: EOF");
    }
    return 0;
  }

  // Writes one part's body up to the boundary (to the end of the file without one).
  int WritePart(const MimePartHeader& h, MimeStop& stop) {
    std::string name = h.fileName.empty() ? h.description : h.fileName;
    std::string safe;
    const bool haveName = !name.empty() && cvl_SafeFileName(name.c_str(), safe);
    std::string ext;
    // ext may stay empty, as for an unnamed image: the file is then created as .bin, and the
    // listed name may still get an extension from the content further down.
    if (haveName) {
      const std::size_t dot = safe.rfind('.');
      if (dot != std::string::npos) ext = MimeLower(safe.substr(dot + 1));
      if (ext.empty() && h.media == kMediaText) ext = h.subtype == "html" ? "htm" : "txt";
    } else if (h.media == kMediaMessage) {
      ext = "eml";
    } else if (h.media == kMediaText || h.media == kMediaNone) {
      ext = h.subtype == "html" ? "htm" : "txt";
    }
    const bool html = h.media == kMediaText && h.subtype == "html";
    // A text part named notes.csv does not count here: it is copied without conversion and its
    // format is detected.
    const bool text = !html && (ext == "txt" || ext == "text") &&
                      (h.media == kMediaText || h.media == kMediaNone);
    std::string path;
    // Names go on from the last number used, so that many parts cost no repeated searches.
    int used = 0;
    if (!CVL_GetFilename(path, tmpl_, ext.empty() ? "bin" : ext.c_str(), nextNumber_, &used)) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "Line::Writefile: Could not create filename, template = %s",
                tmpl_ ? tmpl_ : "");
      return CVL_ERR_TEMPLATE;
    }
    nextNumber_ = used + 1;
    MimeOutFile out(path.c_str());
    if (!out) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "Line::Writefile: Could not create filename, template = %s",
                tmpl_ ? tmpl_ : "");
      return CVL_ERR_TEMPLATE;
    }
    // The file is listed at once so that the caller removes it on any failure.
    const std::uint32_t position = static_cast<std::uint32_t>(files_.size());
    files_.push_back(cvl_MakeFileSpec(path.c_str(), "", 0));
    // HTML is not converted, so the mark tells that the copied bytes are UTF-8.
    if (html && h.codePage == 65001) out.Put("\xEF\xBB\xBF", 3);

    cvl_Trace(CVL_TRACE_INFO2, 0, "WriteFile: encoding=%s", h.encoding.c_str());
    const bool base64 = h.encoding == "base64";
    const bool qp = h.encoding == "quoted-printable";
    // Binary and unknown encodings are copied byte for byte, line ends as they stand; the line
    // end before the boundary belongs to the boundary.
    const bool raw = !base64 && !qp && h.encoding != "7bit" && h.encoding != "8bit";
    std::string lineEnd = "\r\n";
    // Text is collected and converted at the end when a character set applies.
    const bool convert = text && (base64 || qp ? h.codePage != 0 : true);
    std::string collected;
    auto emit = [&](const char* data, std::size_t n) {
      if (convert) {
        collected.append(data, n);
      } else {
        out.Put(data, n);
      }
    };
    std::string piece, pending64;
    bool start = false, firstLine = true, softBreak = false;
    stop = kStopEof;
    while (reader_.Next(piece, start)) {
      if (start && (stop = Classify(piece)) != kStopEof) break;
      if (base64) {
        // Lines are nearly always clean: appended whole unless a character needs dropping.
        if (std::all_of(piece.begin(), piece.end(), MimeIsBase64Char)) {
          pending64 += piece;
        } else {
          for (char c : piece)
            if (MimeIsBase64Char(c)) pending64 += c;
        }
        if (pending64.size() >= kMimeBase64Chunk) {
          // Four characters make three bytes, so the cut goes after a whole group: of 1048579
          // characters, 1048576 are decoded and 3 wait for the next lines.
          const std::size_t whole = pending64.size() / 4 * 4;
          MimeDecodeBase64(pending64.data(), whole, emit);
          pending64.erase(0, whole);
        }
        continue;
      }
      // A line end is written when the next line begins, not after its own line. Lines A and B
      // before a boundary thus give "A", CR LF, "B", and the line end before the boundary is left
      // out. After a soft break the two lines are joined.
      if (start && !firstLine && !softBreak) emit(lineEnd.data(), lineEnd.size());
      firstLine = false;
      if (qp) {
        softBreak = MimeDecodeQpLine(piece, !reader_.MidLine(), emit);
      } else {
        softBreak = false;
        emit(piece.data(), piece.size());
        // Remembered for the next line, so each line end is copied in its own form.
        if (raw) lineEnd = reader_.LastEnding();
      }
    }
    // A body running to the end of the file keeps its last line end.
    if (raw && stop == kStopEof && !firstLine)
      emit(lineEnd.data(), lineEnd.size());
    else if (!base64 && stop == kStopEof && !firstLine && !softBreak && reader_.EndedWithNewline())
      emit("\r\n", 2);
    // Missing fill characters are added: 6 characters left over become 8.
    if (base64) {
      while (pending64.size() % 4) pending64 += '=';
      MimeDecodeBase64(pending64.data(), pending64.size(), emit);
    }
    if (convert && !collected.empty()) {
      collected.push_back('\0');
      const std::size_t n = cvl_ConvertToAnsi(h.codePage, collected.data(), collected.size() - 1);
      out.Put(collected.data(), n);
    }
    // Close comes before the detection below, which reads the file by its path.
    if (!out.Close()) return CVL_ERR_WRITE;

    // Format and name.
    std::uint32_t format;
    if (text) {
      format = CVL_MSK_TXT;
      if (h.encoding == "7bit" && cvl_DetectFormat(path.c_str()) != CVL_FRM_TXT) format = CVL_MSK_AS7;
    } else if (ext == "htm" || ext == "html" || ext == "rtf" || ext == "exe" || ext == "pdf") {
      format = CVL_MSK_BIN;
    } else {
      const int code = cvl_DetectFormat(path.c_str());
      format = cvl_FormatCodeToMask(code);
      // A mail or PMF file inside a mail is listed as binary; cvl_MimeStrip looks for this
      // together with .eml to find a forwarded mail.
      if (code == CVL_FRM_EML || code == CVL_FRM_PMF) {
        format = CVL_MSK_BIN;
        if (ext.empty()) ext = code == CVL_FRM_EML ? "eml" : "pmf";
      } else if (ext.empty() && !h.sawType) {
        ext = cvl_FormatExtension(format);
      }
    }
    // Formats of the text group are merged into one bit for the caller; entry.format keeps the
    // exact one.
    formats_ |= (format & CVL_GRP_TEXT) ? CVL_MSK_MIT : format;
    std::string listedName;
    if (haveName) {
      listedName = safe;
      if (safe.find('.') == std::string::npos && !ext.empty()) listedName += "." + ext;
    } else {
      listedName = "File" + std::to_string(position) + "." + (ext.empty() ? "bin" : ext);
    }
    CVL_FILESPEC& entry = files_[position];
    cvl_SetText(entry.name, listedName.c_str());
    entry.format = format;
    // Just the first file in the list can be the body, and it must be unnamed. MIME_Split
    // therefore needs an empty list on entry to mark one.
    if ((format & CVL_GRP_TEXT) && position == 0 && !haveName) entry.flags |= PMF_FLAG_BODY;

    if (!h.contentId.empty() && container_) {
      PMF_PROPERTIES table;
      // The Content-ID is stored under the listed name, its length counting the final NUL. If the
      // table cannot be read, the part still counts as written.
      if (PMF_ReadProperties(*container_, table) == 0) {
        PMF_SetProperty(table, listedName.c_str(), h.contentId.c_str(),
                        static_cast<std::uint32_t>(h.contentId.size() + 1));
        PMF_FlushProperties(table);
      }
    }
    return 0;
  }

  MimeLineReader reader_;
  std::vector<std::string> stack_;  // boundaries of the bodies being walked, outermost first
  int outerLevel_ = -1;             // an enclosing boundary that ended the last body
  bool outerClosing_ = false;
  const char* tmpl_;
  CVL_FILELIST& files_;
  int nextNumber_ = 0;  // where the search for the next part's name starts
  std::uint32_t& formats_;
  PMF_HANDLE* container_;
};

bool MimeIsBlankText(const CVL_FILESPEC& f) {
  // A file that is not text or cannot be opened is not blank, so cvl_MimeStrip keeps it. An empty
  // file is blank, as no character clears the flag.
  if (!(f.format & CVL_GRP_TEXT)) return false;
  std::FILE* in = std::fopen(f.path, "rb");
  if (!in) return false;
  int c;
  bool blank = true;
  while (blank && (c = std::fgetc(in)) != EOF) blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
  std::fclose(in);
  return blank;
}

bool MimeHasEmlExtension(const CVL_FILESPEC& f) {
  return cvl_EndsWithNoCase(f.path, ".eml") || cvl_EndsWithNoCase(f.name, ".eml");
}

}  // namespace

int MIME_Split(const char* path, CVL_FILELIST& files, const char* tmpl,
               std::uint32_t* partFormats, PMF_HANDLE* container) {
  std::uint32_t formats = 0;
  if (partFormats) *partFormats = 0;
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  // The existence test only picks the status: CVL_ERR_MISSING when access does not find the file,
  // CVL_ERR_OPEN for one that is there but cannot be opened, or for a null path.
  if (!f) return path && access(path, F_OK) != 0 ? CVL_ERR_MISSING : CVL_ERR_OPEN;
  int status;
  {
    // Entries are appended as parts are written and stay in the list on failure, so the caller
    // knows which files to delete.
    MimeSplitter splitter(f, tmpl, files, formats, container);
    status = splitter.Split();
  }
  std::fclose(f);
  if (partFormats) *partFormats = formats;
  return status;
}

// Splits a mail and, when it holds nothing but a forwarded one, splits that in its place, in at
// most three rounds. The tests look at files as a whole, so entries already there on entry would
// count.
int cvl_MimeStrip(const char* path, CVL_FILELIST& files, const char* tmpl,
                  std::uint32_t* partFormats, PMF_HANDLE* container) {
  std::uint32_t formats = 0;
  std::string input = path ? path : "";
  std::string ownedInput;  // an extracted inner mail, deleted once split
  int status = 0;
  for (int round = 0; round < 3; ++round) {
    // A fresh list per round starts the part index at 0 again, which the body mark and the FileN
    // names depend on.
    CVL_FILELIST parts;
    status = MIME_Split(input.c_str(), parts, tmpl, &formats, container);
    // Done before the status test, so that the parts of a failed split reach the caller too.
    files.insert(files.end(), parts.begin(), parts.end());
    if (!ownedInput.empty()) {
      std::remove(ownedInput.c_str());
      ownedInput.clear();
    }
    if (status != 0) break;
    if (files.empty()) {
      cvl_Trace(CVL_TRACE_INFO, 0, "Mime stripping: no files were unpacked, recursion count %d",
                round);
      break;
    }
    const CVL_FILESPEC last = files.back();
    if (last.format != CVL_MSK_BIN || !MimeHasEmlExtension(last)) break;
    if (files.size() == 1) {
      cvl_Trace(CVL_TRACE_INFO, 0, "Mime stripping: this one is eml");
    } else {
      // A blank body (with its alternatives) in front of the forwarded mail is dropped.
      if (!MimeIsBlankText(files.front())) break;
      // Passes the flagged versions and stops at the unflagged last one. With text, HTML and mail,
      // bodyEnd is 1 and 1 + 2 equals the 3 files, so the mail follows the body directly. A
      // further part in between makes the sum differ, and the files stay as they are.
      std::size_t bodyEnd = 0;
      while (bodyEnd < files.size() - 1 && (files[bodyEnd].flags & PMF_FLAG_ALTERNATIVE)) ++bodyEnd;
      if (bodyEnd + 2 != files.size()) break;
      // The body files are about to be deleted, so here the content must be detected as a mail
      // too, not just the extension.
      if (cvl_DetectFormat(last.path) != CVL_FRM_EML) break;
      cvl_Trace(CVL_TRACE_INFO, 0, "Mime stripping: Sending an empty message");
      for (std::size_t i = 0; i + 1 < files.size(); ++i) std::remove(files[i].path);
    }
    files.clear();
    ownedInput = input = last.path;
  }
  // The mail bit is set on failure as well; the other bits come from the last split alone.
  if (partFormats) *partFormats = formats | CVL_MSK_EML;
  return status;
}
