// Plain-text mail with uuencoded attachments: text segments and attachments as separate files.
#include <cstring>
#include <memory>
#include <string>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/safe_names.h"
#include "mime_support.h"
#include "richcvl/mime_mail.h"

namespace {

struct PlainMailCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// Reads a line without its line end; false at the end of the file. Lines are cut at
// MIME_LINE_MAX bytes (the rest of a longer line is dropped).
bool PlainMailLine(std::FILE* f, std::string& line) {
  line.clear();
  int c;
  // Tells an empty line from the end of the file: a lone line feed sets it, so the caller gets
  // true with an empty line.
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < MIME_LINE_MAX) line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

// "begin NNN name": more than 10 characters, three digits in columns 7 to 9, a blank in 10.
bool PlainMailIsBegin(const std::string& line) {
  // The length test comes first: it makes columns 7 to 10 readable and leaves at least one
  // character of name at offset 10, where the caller picks it up.
  return line.size() > 10 && line.compare(0, 6, "begin ") == 0 && std::isdigit(static_cast<unsigned char>(line[6])) &&
         std::isdigit(static_cast<unsigned char>(line[7])) &&
         std::isdigit(static_cast<unsigned char>(line[8])) && line[9] == ' ';
}

// Decodes one uuencoded line; false when the line is shorter than its count says.
bool PlainMailUudecode(const std::string& line, std::string& out) {
  out.clear();
  if (line.empty()) return true;
  auto value = [](char c) { return (static_cast<unsigned char>(c) - 32) & 0x3F; };  // "`" = 0
  const std::size_t count = value(line[0]);
  // Each started group of three bytes takes four characters: "M" stands for 77 - 32 = 45 bytes and
  // needs 60 characters, a count of 4 needs 8. Characters beyond these are ignored.
  const std::size_t needed = (count + 2) / 3 * 4;
  if (line.size() < 1 + needed) return false;
  // "#0V%T" has count 3 and the values 16, 54, 5 and 52, which join to 24 bits and give "Cat". The
  // last group may hold fill bytes, so the append is limited to what the count still asks for.
  for (std::size_t i = 1; out.size() < count; i += 4) {
    const unsigned v = value(line[i]) << 18 | value(line[i + 1]) << 12 |
                       value(line[i + 2]) << 6 | value(line[i + 3]);
    const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, std::min<std::size_t>(3, count - out.size()));
  }
  return true;
}

}  // namespace

// Skips the mail header, then cuts the body at the begin lines. One output file is open at a time,
// held in "text" for segments and attachments alike; finish closes it before newFile opens the
// next. On failure the listed files are deleted and the list is emptied.
int cvl_MailAsciiToPMF(const char* path, CVL_FILELIST& files, const char* tmpl) {
  files.clear();
  std::unique_ptr<std::FILE, PlainMailCloser> in(path ? std::fopen(path, "rb") : nullptr);
  if (!in) return CVL_ERR_OPEN;
  std::string line;
  bool headerEnded = false;
  while (PlainMailLine(in.get(), line)) {
    if (line.empty()) {
      headerEnded = true;
      break;
    }
  }
  // A mail with no empty line has no body: that counts as success with an empty list.
  if (!headerEnded) return 0;

  std::unique_ptr<MimeOutFile> text;
  auto newFile = [&](const char* extension, const std::string& name) -> MimeOutFile* {
    std::string out;
    if (!CVL_GetFilename(out, tmpl, extension, static_cast<int>(files.size()))) return nullptr;
    auto file = std::make_unique<MimeOutFile>(out.c_str());
    if (!*file) return nullptr;
    files.push_back(cvl_MakeFileSpec(out.c_str(), name.c_str(), 0));
    text = std::move(file);
    return text.get();
  };
  auto finish = [&]() -> int {
    if (!text) return 0;
    const bool ok = text->Close();
    text.reset();
    // Close has to come first, as the format is detected from the file on disk.
    CVL_FILESPEC& last = files.back();
    last.format = cvl_GetFileFormat(last.path);
    return ok ? 0 : CVL_ERR_WRITE;
  };
  auto fail = [&](int status) {
    text.reset();
    for (const CVL_FILESPEC& f : files) std::remove(f.path);
    files.clear();
    return status;
  };

  bool inText = false;
  std::string decoded;
  while (PlainMailLine(in.get(), line)) {
    if (!PlainMailIsBegin(line)) {
      if (!inText) {
        if (int status = finish()) return fail(status);
        // The number is the index the entry will get: the first segment is File0.txt, one after an
        // attachment at index 1 is File2.txt.
        const std::string name = "File" + std::to_string(files.size()) + ".txt";
        if (!newFile("txt", name)) return fail(CVL_ERR_TEMPLATE);
        inText = true;
      }
      text->Put(line.data(), line.size());
      text->Put("\r\n", 2);
      continue;
    }
    if (int status = finish()) return fail(status);
    // The next line after the attachment, even an empty one, starts a new text segment.
    inText = false;
    std::string name;
    if (!cvl_SafeFileName(line.c_str() + 10, name))
      name = "File" + std::to_string(files.size()) + ".bin";
    const char* dot = std::strrchr(name.c_str(), '.');
    const std::string extension = dot ? dot + 1 : "bin";
    if (!newFile(extension.c_str(), name)) return fail(CVL_ERR_TEMPLATE);
    bool ended = false;
    while (PlainMailLine(in.get(), line)) {
      if (line.compare(0, 3, "end") == 0) {
        ended = true;
        break;
      }
      if (!PlainMailUudecode(line, decoded)) return fail(CVL_ERR_WRITE);
      text->Put(decoded.data(), decoded.size());
    }
    // What was decoded up to the end of the file is kept.
    if (!ended) cvl_Trace(CVL_TRACE_WARN, 0, "uuencoded attachment without end: %s", name.c_str());
  }
  if (int status = finish()) return fail(status);
  // Text segments of telex-like text count as text too.
  if (!files.empty() && (files.front().format & (CVL_GRP_PLAIN_TEXT | std::uint32_t{CVL_MSK_TLX})))
    files.front().flags |= PMF_FLAG_BODY;
  return 0;
}
