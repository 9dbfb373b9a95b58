// The MIME writer: a list of files as one multipart/mixed mail, groups of alternatives as
// multipart/alternative, text as 8bit, 7bit or quoted-printable, everything else in base64.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/cvl_stream.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/mail_text.h"
#include "cheapcvl/text_codepages.h"
#include "cheapcvl/text_format.h"
#include "richcvl/mime_mail.h"
#include "win32/codepage.h"

namespace {

// Turns a list of files into one MIME mail on an open stream and looks up media types by file
// extension. cvl_MimeWriteFile opens the mail file and passes it to MIME_Write, which runs one
// MimeMailWriter. Its Write method first has Prepare build parts_, converting files into temporary
// ones where the target formats ask for it, and this must be complete before output because the
// number of entities decides whether a multipart/mixed wrapper is needed. WriteEntity then walks
// parts_ through a shared index, and WritePart writes the headers of each part and its body
// through CopyFile or Base64File. Temporary files stay on disk until the last part is written, and
// Write removes them on success and on failure.
struct MimeTypeEntry {
  const char* extension;
  const char* type;
};

// Sorted by extension.
constexpr MimeTypeEntry kMimeTypes[] = {
    {"726", "audio/32kadpcm"}, {"7z", "application/x-7z-compressed"},
    {"ai", "application/postscript"}, {"aif", "audio/x-aiff"}, {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"}, {"art", "image/x-jg"}, {"au", "audio/basic"},
    {"avi", "video/x-msvideo"}, {"bin", "application/octet-stream"}, {"bmp", "image/x-MS-bmp"},
    {"cpio", "application/x-cpio"}, {"crt", "application/x-x509-ca-cert"},
    {"csh", "application/x-csh"}, {"dll", "application/x-msdownload"},
    {"doc", "application/msword"}, {"dvi", "application/x-dvi"}, {"eml", "message/rfc822"},
    {"eps", "application/postscript"}, {"exe", "application/x-msdownload"},
    {"fif", "application/fractals"}, {"g721", "audio/32kadpcm"}, {"gif", "image/gif"},
    {"gtar", "application/x-gtar"}, {"gz", "application/x-gzip"},
    {"hqx", "application/mac-binhex40"}, {"htm", "text/html"}, {"html", "text/html"},
    {"ief", "image/ief"}, {"jpe", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"},
    {"js", "application/x-javascript"}, {"latex", "application/x-latex"},
    {"log", "text/plain"}, {"ls", "application/x-javascript"},
    {"man", "application/x-troff-man"}, {"mocha", "application/x-javascript"},
    {"mov", "video/quicktime"}, {"movie", "video/x-sgi-move"}, {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"}, {"mpg", "video/mpeg"}, {"nws", "message/rfc822"},
    {"pac", "application/x-ns-proxy-autoconfig"}, {"pbm", "image/x-portable-bitmap"},
    {"pdf", "application/pdf"}, {"pgm", "image/x-portable-graymap"},
    {"pnm", "image/x-portable-anymap"}, {"ppm", "image/x-portable-pixmap"},
    {"ps", "application/postscript"}, {"qt", "video/quicktime"},
    {"ram", "audio/x-pn-realaudio"}, {"ras", "image/x-cmu-raster"}, {"rgb", "image/x-rgb"},
    {"rtf", "application/rtf"}, {"sh", "application/x-sh"}, {"shar", "application/x-shar"},
    {"sit", "application/x-stuffit"}, {"snd", "audio/basic"}, {"tar", "application/x-tar"},
    {"tcl", "application/x-tcl"}, {"tex", "application/x-tex"},
    {"texi", "application/x-texinfo"}, {"texinfo", "application/x-texinfo"},
    {"text", "text/plain"}, {"tgz", "application/x-compressed"}, {"tif", "image/tiff"},
    {"tiff", "image/tiff"}, {"txt", "text/plain"}, {"wav", "audio/wav"},
    {"xbm", "image/x-xbitmap"}, {"xls", "application/msexcel"}, {"xpm", "image/x-xpixmap"},
    {"xwd", "image/x-xwindowdump"}, {"z", "application/x-compress"},
    {"zip", "application/x-zip-compressed"},
};

// Buffer sizes for reading part bodies. The base64 size is even, so full reads keep the two-byte
// units of UTF-16 text whole.
constexpr std::size_t kMimeCopyPiece = 16384;
constexpr std::size_t kMimeBase64Piece = 1536;

// Takes what follows the last dot of the file part: "a.tar.gz" gives "gz". A null name, a name
// without a dot and a name ending in a dot all give an empty string.
std::string MimeExtensionOf(const char* name) {
  const char* file = cvl_FileNamePart(name ? name : "");
  const char* dot = std::strrchr(file, '.');
  return dot ? std::string(dot + 1) : std::string();
}

// The longest line of a text file (in bytes, without its line end).
std::size_t MimeLongestLine(const char* path) {
  // A file that can't be opened counts as having no long line, so length alone doesn't send it to
  // quoted-printable.
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  std::size_t longest = 0, current = 0;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    // CR and LF each end a line, so CRLF only adds an empty line in between, which can't change
    // the maximum.
    if (c == '\n' || c == '\r') {
      longest = std::max(longest, current);
      current = 0;
    } else {
      ++current;
    }
  }
  std::fclose(f);
  // The last line may have no line end, so its count is still in current.
  return std::max(longest, current);
}

struct MimeWriterPart {
  CVL_FILESPEC entry;
  bool converted = false;  // a file of ours, deleted at the end
};

// Holds the state of one mail. parts_ and running_ only grow and are not reset, so each mail needs
// a new object, as MIME_Write makes one. The stream, template and converter are borrowed: they
// must outlive the object, and the stream is left open for the caller.
class MimeMailWriter {
 public:
  MimeMailWriter(std::FILE* out, const char* tmpl, std::uint32_t target, CvlConverter* converter)
      : out_(out), tmpl_(tmpl), target_(target), converter_(converter) {}

  int Write(const CVL_FILELIST& files, std::uint32_t& formats) {
    formats = 0;
    std::random_device device;
    std::mt19937 rng(device());
    std::uniform_int_distribution<long> pick(1, 0x7FFFFFFF);
    // r feeds both boundaries and the suffix of generated names. With r = 1234567 and a second
    // pick ending in 00042, mixed_ is "======_12345670042_======" and suffix_ is "567".
    const long r = pick(rng);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "======_%ld00%d_======", r, static_cast<int>(pick(rng) % 100000));
    mixed_ = buffer;
    // Using r + 1 makes this boundary differ from mixed_. A group can sit inside the mixed mail,
    // and a shared boundary would let the end of the group end the whole mail.
    std::snprintf(buffer, sizeof buffer, "======_%ld00%d_======", r + 1, static_cast<int>(pick(rng) % 100000));
    alternative_ = buffer;
    suffix_ = std::to_string(r % 1000);
    Put("Mime-Version: 1.0\r\n");

    int status = Prepare(files);
    if (status == 0) {
      std::size_t entities = 0;
      // The alternative flag says that the next part belongs to the same group, so an unflagged
      // part closes a group or stands alone. Counting unflagged parts counts entities: flags 1, 1,
      // 0, 0 give two, a group of three and a single part.
      for (const MimeWriterPart& p : parts_) entities += !(p.entry.flags & PMF_FLAG_ALTERNATIVE);
      const bool mixed = entities > 1;
      if (mixed) {
        Put("Content-Type: multipart/mixed; Boundary=\"" + mixed_ + "\"\r\n");
        // The leading CRLF is the blank line that ends the mail header; in later delimiters it
        // ends the body before them.
        Put("\r\n--" + mixed_ + "\r\n");
      }
      std::size_t index = 0;
      while (status == 0 && index < parts_.size()) {
        status = WriteEntity(index, formats);
        // WriteEntity has already moved index past what it wrote, so this test tells whether
        // another entity follows. The final delimiter carries the extra "--" that closes the
        // multipart.
        if (status == 0 && mixed) Put("\r\n--" + mixed_ + (index < parts_.size() ? "\r\n" : "--\r\n"));
      }
      // Put ignores the result of fwrite, so failed header writes show up only here, through the
      // stream's error flag. An earlier status is kept.
      if (status == 0 && std::ferror(out_)) status = CVL_ERR_WRITE;
    }
    // Runs whatever the status is, since Prepare may have made files before it failed. Originals
    // have converted set to false and are left alone.
    for (const MimeWriterPart& p : parts_)
      if (p.converted) std::remove(p.entry.path);
    return status;
  }

 private:
  void Put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

  // A text file converted to quoted-printable text.
  int ToQuotedPrintable(const CVL_FILESPEC& entry, MimeWriterPart& part) {
    std::string path;
    if (!CVL_GetFilename(path, tmpl_, "txt", 0)) return CVL_ERR_TEMPLATE;
    CVL_STREAM in, out;
    int status = StreamOpenBuffered(in, entry.path, CVL_MODE_READ);
    if (status != 0) return status;
    if ((status = StreamOpenBuffered(out, path.c_str(), CVL_MODE_CREATE)) != 0) return status;
    status = cvl_ConvertText(cvl_FormatMaskToCode(entry.format), CVL_FRM_MIT, in, out);
    // Both streams are closed before the possible remove below, because Windows normally refuses
    // to delete an open file.
    StreamClose(out);
    StreamClose(in);
    // The part keeps the name and flags of the source, so headers still show the original name;
    // only path and format point to the new file.
    part.entry = entry;
    cvl_SetText(part.entry.path, path.c_str());
    part.entry.format = CVL_MSK_MIT;
    part.converted = true;
    // After a failure Prepare returns without adding this part, so the cleanup in Write would not
    // find the file.
    if (status != 0) std::remove(path.c_str());
    return status;
  }

  // Fills parts_ in list order, which WriteEntity relies on to find groups. A failed
  // quoted-printable conversion stops the mail, while a failed XConvert only falls back to the
  // original file.
  int Prepare(const CVL_FILELIST& files) {
    for (const CVL_FILESPEC& in : files) {
      if (in.flags & PMF_FLAG_PROPERTY) continue;
      CVL_FILESPEC entry = in;
      // A file marked as plain text whose extension says binary is treated as binary, which keeps
      // it out of the quoted-printable conversion below.
      if ((entry.format & CVL_GRP_PLAIN_TEXT) && cvl_IsBinaryExtension(cvl_FileInfoName(entry)))
        entry.format = CVL_MSK_BIN;
      const bool wantMit = (target_ & CVL_MSK_MIT) != 0;
      bool toMit = false;
      if (wantMit) {
        // Quoted-printable is used only if the target mask allows it. When the mask also has
        // CVL_MSK_TXT, a TXT file whose longest line is 76 bytes stays as it is, and one with 77
        // bytes is converted. CVL_MSK_ASC is converted regardless of line length.
        toMit = (entry.format == CVL_MSK_AS7 && MimeLongestLine(entry.path) > 76) ||
                (entry.format == CVL_MSK_TXT &&
                 (!(target_ & CVL_MSK_TXT) || MimeLongestLine(entry.path) > 76)) ||
                entry.format == CVL_MSK_ASC ||
                (entry.format == CVL_MSK_TLX && !(target_ & CVL_MSK_TLX));
      }
      MimeWriterPart part{entry, false};
      if (toMit) {
        const int status = ToQuotedPrintable(entry, part);
        // Without a converter, a file in a format outside the target mask goes out unchanged.
        if (status != 0) return status;
      } else if (!(entry.format & target_) && converter_) {
        CVL_FILELIST results;
        const int status =
            converter_->XConvert(CVL_FILELIST{entry}, results, target_, tmpl_, nullptr, nullptr);
        if (status != 0 || results.empty()) {
          cvl_Trace(CVL_TRACE_WARN, 0,
                    "Conversion error of mime sub-format, falling back to original file");
          // Removes whatever a failed conversion left behind; control then falls through to the
          // push of the original entry.
          for (const CVL_FILESPEC& r : results) std::remove(r.path);
        } else {
          for (CVL_FILESPEC r : results) {
            // A single result takes the place of its source, so it must take over the source's
            // alternative flag, or the group would end too early or run on into the next part.
            // Several results keep the flags the converter gave them.
            if (results.size() == 1) r.flags = (r.flags & ~PMF_FLAG_ALTERNATIVE) |
                                               (entry.flags & PMF_FLAG_ALTERNATIVE);
            if (r.format == CVL_MSK_MIT) cvl_SetText(r.name, entry.name);
            parts_.push_back({r, true});
          }
          continue;
        }
      }
      parts_.push_back(part);
    }
    return 0;
  }

  // A file name for a header: the file part, without quotes and backslashes (they would end the
  // quoted value), RFC 2047-encoded when needed and without control characters.
  static std::string EncodedName(const char* name) {
    // The replacements work on the plain name, before encoding can hide a quote or backslash from
    // them: a"b.txt becomes a_b.txt.
    std::string plain = cvl_FileNamePart(name);
    std::replace(plain.begin(), plain.end(), '"', '_');
    std::replace(plain.begin(), plain.end(), '\\', '_');
    std::vector<char> out(plain.size() * 4 + 64);
    cvl_EncodeHeaderWord(plain.c_str(), out.data(), out.size(), CVL_HEADER_FOLD);
    return out.data();
  }

  // Copies the bytes unchanged, so the file must already be in the transfer encoding that
  // WritePart announced. A read error replaces an earlier write error in the result.
  int CopyFile(const char* path) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return CVL_ERR_OPEN;
    std::vector<char> piece(kMimeCopyPiece);
    std::size_t n;
    int status = 0;
    while ((n = std::fread(piece.data(), 1, piece.size(), in)) > 0)
      if (std::fwrite(piece.data(), 1, n, out_) != n) status = CVL_ERR_WRITE;
    if (std::ferror(in)) status = CVL_ERR_READ;
    std::fclose(in);
    return status;
  }

  // One continuous base64 stream of the file (a UTF-16 file converted to UTF-8 first): whole
  // lines of 57 bytes are written as they fill, so padding comes only at the end, and a character
  // split across reads is carried to the next read.
  int Base64File(const char* path, bool unicode) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return CVL_ERR_OPEN;
    if (unicode) std::fseek(in, 2, SEEK_SET);  // the byte-order mark
    // 57 bytes become 76 base64 characters, the longest line MIME allows. As 57 is a multiple of
    // three, whole lines need no padding.
    constexpr std::size_t kLine = 57;
    std::vector<char> piece(kMimeBase64Piece);
    std::string pending, carry, text;
    std::size_t n;
    int status = 0;
    auto flush = [&](bool last) {
      // Before the end only whole lines are taken: a first read of 1536 bytes gives 26 lines (1482
      // bytes) and leaves 54 in pending. The last call takes the rest.
      const std::size_t take = last ? pending.size() : pending.size() / kLine * kLine;
      if (take == 0) return;
      cvl_Base64Encode(pending.data(), take, text, true);
      if (!text.empty() && text.back() != '\n') text += "\r\n";
      if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) status = CVL_ERR_WRITE;
      pending.erase(0, take);
    };
    while ((n = std::fread(piece.data(), 1, piece.size(), in)) > 0) {
      if (!unicode) {
        pending.append(piece.data(), n);
      } else {
        carry.append(piece.data(), n);
        // An odd last byte is not counted here and stays in carry until its other half arrives.
        std::size_t units = carry.size() / 2;
        auto unit = [&](std::size_t i) {
          return static_cast<char16_t>(static_cast<unsigned char>(carry[2 * i]) |
                                       static_cast<unsigned char>(carry[2 * i + 1]) << 8);
        };
        // A high surrogate at the end waits for its partner, as converting the halves separately
        // would lose the character. For U+1F600, D83D stays in carry until DE00 is read.
        if (units > 0 && unit(units - 1) >= 0xD800 && unit(units - 1) <= 0xDBFF) --units;
        std::u16string wide(units, u'\0');
        for (std::size_t i = 0; i < units; ++i) wide[i] = unit(i);
        pending += win32::WideToMultiByte(wide, CP_UTF8);
        carry.erase(0, 2 * units);
      }
      flush(false);
    }
    if (!carry.empty()) {  // a lone high surrogate or odd byte at the end
      std::u16string wide;
      // At most three bytes can be left. Two or more start with the unpaired surrogate, which is
      // still converted; a single odd byte is dropped.
      if (carry.size() >= 2)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(carry[0]) |
                                             static_cast<unsigned char>(carry[1]) << 8));
      pending += win32::WideToMultiByte(wide, CP_UTF8);
    }
    flush(true);
    if (std::ferror(in)) status = CVL_ERR_READ;
    std::fclose(in);
    return status;
  }

  // Text holding bytes 0x80 to 0x9F (the euro sign, dashes, quotes of Windows ANSI text), raw or
  // quoted-printable; such text is labelled windows-1252, where iso-8859-1 would make them
  // control characters.
  static bool HoldsWindowsOnlyBytes(const char* path, bool quotedPrintable) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool found = false;
    int c, previous = 0, before = 0;
    while (!found && (c = std::fgetc(f)) != EOF) {
      // In quoted-printable text the byte 0x80 appears as "=80", so the test looks at the last
      // three characters: "=", then 8 or 9, then a hex digit.
      if (quotedPrintable)
        found = before == '=' && (previous == '8' || previous == '9') && std::isxdigit(c);
      else
        found = c >= 0x80 && c <= 0x9F;
      before = previous;
      previous = c;
    }
    std::fclose(f);
    return found;
  }

  // Only the little-endian mark FF FE counts, matching the byte order that Base64File assumes. A
  // file shorter than two bytes gives false.
  static bool StartsWithUtf16Mark(const char* path) {
    unsigned char b[2] = {};
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    const bool ok = std::fread(b, 1, 2, f) == 2 && b[0] == 0xFF && b[1] == 0xFE;
    std::fclose(f);
    return ok;
  }

  // Text formats are copied as they are, everything else becomes base64. position is the index in
  // the whole mail, not within a group. nameOff is set by a text part written without a file name
  // and read by base64 parts, so that later alternatives of the same body carry no name parameter
  // either.
  int WritePart(const MimeWriterPart& part, std::size_t position, bool& nameOff) {
    const CVL_FILESPEC& s = part.entry;
    const char* name = cvl_FileInfoName(s);
    const bool hasName = s.name[0] != '\0';
    if (s.format == CVL_MSK_TXT || s.format == CVL_MSK_AS7 || s.format == CVL_MSK_MIT) {
      Put(s.format == CVL_MSK_AS7       ? "Content-Type: text/plain; charset=US-ASCII"
          : HoldsWindowsOnlyBytes(s.path, s.format == CVL_MSK_MIT)
              ? "Content-Type: text/plain; charset=\"windows-1252\""
              : "Content-Type: text/plain; charset=\"iso-8859-1\"");
      // The first part counts as the message text unless it is flagged as an attachment. A later
      // part becomes an attachment if it has a name and isn't flagged as body.
      const bool disposition = (position > 0 || (s.flags & PMF_FLAG_ATTACHMENT)) && hasName &&
                               !(s.flags & PMF_FLAG_BODY);
      if (disposition) {
        Put("\r\nContent-Disposition: attachment; filename=\"" + EncodedName(name) + "\"");
      } else {
        nameOff = true;
      }
      Put("\r\n");
      Put(s.format == CVL_MSK_TXT   ? "Content-Transfer-Encoding: 8bit\r\n\r\n"
          : s.format == CVL_MSK_AS7 ? "Content-Transfer-Encoding: 7bit\r\n\r\n"
                                    : "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
      return CopyFile(s.path);
    }
    std::string ext = MimeExtensionOf(s.path);
    std::string fileName;
    // Parts without a usable name get a generated one, and running_ keeps these apart within the
    // mail. With suffix_ "567", a first such file ending in .jpg becomes "jpg567_1.jpg", and one
    // without an extension "BIN567_1.BIN".
    if (!hasName || std::strcmp(s.name, "<server>") == 0) {
      char buffer[300];
      if (!ext.empty()) {
        std::snprintf(buffer, sizeof buffer, "%s%s_%ld.%s", ext.c_str(), suffix_.c_str(),
                      static_cast<long>(++running_), ext.c_str());
      } else {
        std::snprintf(buffer, sizeof buffer, "BIN%s_%ld.BIN", suffix_.c_str(),
                      static_cast<long>(++running_));
      }
      fileName = buffer;
    } else {
      fileName = EncodedName(name);
      // The media type follows the name shown to the recipient, not the path, which may be a
      // temporary file.
      ext = MimeExtensionOf(name);
    }
    const std::string lower = [&] {
      std::string e = ext.substr(0, 8);
      for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return e;
    }();
    // HTML with a UTF-16 mark is sent as UTF-8, so the charset label below and the conversion in
    // Base64File must depend on the same flag.
    const bool unicode = (lower == "htm" || lower == "html") && StartsWithUtf16Mark(s.path);
    if (unicode) cvl_Trace(CVL_TRACE_INFO, 0, "MIME file using Unicode charset");
    Put(std::string("Content-Type: ") + MIME_MediaType(lower.c_str()));
    if (unicode) Put("; charset=utf-8");
    if (!nameOff) Put("; name=\"" + fileName + "\"");
    Put("\r\nContent-Transfer-Encoding: base64");
    if ((s.flags & PMF_FLAG_ATTACHMENT) && !(s.flags & PMF_FLAG_BODY))
      Put("\r\nContent-Disposition: attachment; filename=\"" + fileName + "\"");
    Put("\r\n\r\n");
    return Base64File(s.path, unicode);
  }

  // One entity: a single part, or a group of alternatives.
  int WriteEntity(std::size_t& index, std::uint32_t& formats) {
    // The flag of the first part decides. A group runs through the flagged parts and includes the
    // first unflagged one, or stops at the end of the list. index is left at the first part of the
    // next entity.
    const bool group = (parts_[index].entry.flags & PMF_FLAG_ALTERNATIVE) != 0;
    if (group) {
      Put("Content-Type: multipart/alternative; Boundary=\"" + alternative_ + "\"\r\n");
      Put("\r\n--" + alternative_ + "\r\n");
    }
    bool nameOff = false;
    for (;;) {
      const MimeWriterPart& part = parts_[index];
      // Only parts of one group share the name setting; a single part starts with names on.
      bool partNameOff = group && nameOff;
      const int status = WritePart(part, index, partNameOff);
      if (group) nameOff = partNameOff;
      if (status != 0) return status;
      // Formats are collected only for parts written successfully, and after conversion, so the
      // caller learns what the mail really contains.
      formats |= part.entry.format;
      ++index;
      if (!group) return 0;
      Put("\r\n--" + alternative_);
      if ((part.entry.flags & PMF_FLAG_ALTERNATIVE) && index < parts_.size()) {
        Put("\r\n");
        continue;
      }
      Put("--\r\n");
      return 0;
    }
  }

  std::FILE* out_;
  const char* tmpl_;
  std::uint32_t target_;
  CvlConverter* converter_;
  std::vector<MimeWriterPart> parts_;
  std::string mixed_, alternative_, suffix_;
  long running_ = 0;
};

}  // namespace

// Ignores case and treats null as empty; an unknown extension gives application/octet-stream. The
// result points to static text and must not be freed.
const char* MIME_MediaType(const char* extension) {
  std::string e = extension ? extension : "";
  // The longest extension in the table has seven characters, so a longer one cut to eight still
  // can't match by accident.
  e = e.substr(0, 8);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto* end = std::end(kMimeTypes);
  const auto* it = std::lower_bound(std::begin(kMimeTypes), end, e,
                                    [](const MimeTypeEntry& a, const std::string& key) {
                                      // The binary search compares with strcmp, so table entries
                                      // must be lower case and in byte order; an entry out of
                                      // place might not be found.
                                      return std::strcmp(a.extension, key.c_str()) < 0;
                                    });
  return it != end && e == it->extension ? it->type : "application/octet-stream";
}

int MIME_Write(const CVL_FILELIST& files, std::FILE* out, const char* tmpl,
               std::uint32_t targetMask, std::uint32_t& partFormats, CvlConverter* converter) {
  MimeMailWriter writer(out, tmpl, targetMask, converter);
  return writer.Write(files, partFormats);
}

// mail.format works both ways: on entry it is the mask of formats allowed for the parts, on return
// the formats written plus CVL_MSK_EML. It stays unchanged if the file can't be opened.
int cvl_MimeWriteFile(const CVL_FILELIST& files, CVL_FILESPEC& mail, const char* tmpl,
                      CvlConverter* converter) {
  std::FILE* out = std::fopen(mail.path, "wb");
  if (!out) return CVL_ERR_OPEN;
  std::uint32_t formats = 0;
  // The mail format itself is taken out of the mask so that it isn't a target for the parts.
  int status = MIME_Write(files, out, tmpl, mail.format & ~CVL_MSK_EML, formats, converter);
  // Buffered data may reach the disk only at fclose, so a full disk can show up here. An earlier
  // error takes precedence.
  if (std::fclose(out) != 0 && status == 0) status = CVL_ERR_WRITE;
  mail.format = formats | CVL_MSK_EML;
  return status;
}
