/*
 * Builds the pieces of text a message body needs and writes finished bodies to disk. The signature
 * functions turn settings and a request into an index into the signature texts, and the HTML
 * functions return fragments as strings for the editor to paste. The saving functions choose
 * between a plain file and a container, fill the container with the body parts and then the
 * attachments, and read picture references back out of saved HTML. No state is kept between calls.
 */
#include "editors/body_texts.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/convert_graph.h"

namespace editors {

// ---- Signatures

int ReplySignatureIndex(const directory::SignatureSettings& s, bool sms, bool allUsers) {
  // The index is returned without a look at the text behind it, so unlike with ChooseSignature the
  // caller may get one whose text is empty.
  if (s.signature3ForSms && sms) return 2;
  if (s.defaultSignature1 || !allUsers) return 0;
  return 1;
}

// A request that is not automatic uses its 1-based number and ignores earlier insertions; an
// automatic one is dropped once added is true. Among automatic picks the SMS signature comes
// first, then the default one, then a given choice, and allUsers decides last. Nullopt means
// insert nothing, also when the chosen text is empty.
std::optional<int> ChooseSignature(const directory::SignatureSettings& s, const SignatureRequest& r, bool added) {
  int index = 0;
  if (!r.automatic) {
    if (r.number < 1 || r.number > 4) return std::nullopt;
    index = r.number - 1;
  } else if (added) {
    return std::nullopt;
  } else if (s.signature3ForSms && r.sms) {
    index = 2;
  } else if (s.defaultSignature1) {
    index = 0;
  } else if (r.choice >= 0) {
    // The choice counts from 0 and is capped: 1 gives index 1, 7 gives index 3.
    index = r.choice <= 3 ? r.choice : 3;  // signature choice + 1
  } else {
    index = r.allUsers ? 1 : 0;
  }
  if (s.texts[static_cast<std::size_t>(index)].empty()) return std::nullopt;
  return index;
}

const char* SignatureSeparator(const directory::SignatureSettings& s, bool sms) {
  return s.signature3ForSms && sms ? "\n" : "\n\n\n";
}

// ---- HTML fragments

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Works byte by byte; bytes above 0x7F pass unchanged, so UTF-8 text stays whole.
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HeaderLinesHtml(const message::SendInformation& info, const std::string& attachments, bool withAttachments) {
  // The table holds pointers, so no text is copied; a null or empty value drops its line.
  const std::pair<const char*, const std::string*> lines[] = {
      {"From:", &info.from}, {"Date:", &info.date}, {"To:", &info.to}, {"CC:", &info.cc},
      {"Subject:", &info.subject}, {"Attachments", withAttachments ? &attachments : nullptr}};
  std::string out;
  for (const auto& [label, value] : lines)
    if (value && !value->empty()) out += std::string("<B>") + label + "</B> " + HtmlEscape(*value) + " <BR>";
  return out;
}

std::string NewBodyHtml(const std::string& face, int size) {
  return "<DIV>&nbsp;<FONT face=\"" + HtmlEscape(face) + "\" size=" + std::to_string(size) + "></FONT></DIV>";
}

std::string QuotingHeaderHtml(const message::SendInformation& info, const std::string& face, int size) {
  return "</DIV><DIV>&nbsp;</DIV><DIV>&nbsp;</DIV>" + NewBodyHtml(face, size) +
         "<FONT face=Tahoma size=2>-----Original Message-----<BR>" + HeaderLinesHtml(info, {}, false) + "<BR></FONT>";
}

std::string PrintHeaderHtml(const message::SendInformation& info, const std::string& attachments) {
  return "<BLOCKQUOTE dir=ltr style=\"MARGIN-RIGHT: 0px\"><FONT face=Tahoma size=1><BR>" +
         HeaderLinesHtml(info, attachments, true) + "<BR></FONT><DIV><HR></DIV></BLOCKQUOTE>";
}

std::string SignatureHtml(const std::string& text, bool automatic) {
  std::string body;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR LF pair starts a new DIV, while a lone CR or LF is copied as it is: "a", CR LF, "b"
    // gives <DIV>a</DIV><DIV>b</DIV>.
    if (text.compare(i, 2, "\r\n") == 0) {
      body += "</DIV><DIV>";
      ++i;
    } else {
      body += text[i];
    }
  }
  return (automatic ? "<DIV></DIV><DIV></DIV><DIV></DIV><DIV>" : "<DIV>") + body + "</DIV>";
}

// ---- Saving

namespace {

bool HasExtension(const std::string& path, const char* ext) {
  const std::size_t n = std::strlen(ext);
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

std::string WithExtension(const std::string& path, const char* ext) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  // A dot counts as the start of an extension when it lies after the last slash, so "dir.v1/name"
  // becomes "dir.v1/name.txt" and keeps its folder.
  const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasDot ? path.substr(0, dot) : path) + ext;
}

}  // namespace

std::optional<std::string> PlainFileTarget(bool forceContainer, bool rich, std::size_t subjectLength,
                                           const std::string& target, const std::string& savePath) {
  if (forceContainer) return std::nullopt;
  const bool plainTarget = HasExtension(target, ".rtf") || HasExtension(target, ".txt");
  if (!((!rich && subjectLength <= 79) || plainTarget)) return std::nullopt;
  // The extension follows rich and not the target: a rich body with target "a.txt" and no save
  // path gives "a.rtf".
  return WithExtension(savePath.empty() ? target : savePath, rich ? ".rtf" : ".txt");
}

// Parts are added in the order given, and the first failure ends the work with false. The handle
// is closed on each way out.
bool WriteBodyContainer(const std::string& target, const std::vector<BodyPart>& body,
                        const std::vector<CVL_FILESPEC>& attachments) {
  PMF_HANDLE_PTR pmf;
  if (PMF_CreateOem(target.c_str(), pmf) != CVL_OK || !pmf) {
    PMF_Close(pmf);
    return false;
  }
  for (const BodyPart& part : body) {
    // Format 0 asks for detection from the file and its name; another value is taken as given.
    const std::uint32_t format =
        part.format ? part.format : cvl_GetFileFormatEx(part.file.c_str(), part.name.c_str());
    const CVL_FILESPEC spec = cvl_MakeFileSpec(part.file.c_str(), part.name.c_str(), format, part.flags, 0);
    if (PMF_AddOriginalFile(*pmf, spec) != CVL_OK) {
      PMF_Close(pmf);
      return false;
    }
  }
  // The loop works on a copy, so the caller's list keeps its own format and flags.
  for (CVL_FILESPEC spec : attachments) {
    spec.format = cvl_GetFileFormatEx(spec.path, spec.name);
    if (spec.format == CVL_MSK_PMF) spec.format = CVL_MSK_BIN;
    spec.flags = PMF_FLAG_ATTACHMENT;
    if (PMF_AddOriginalFile(*pmf, spec) != CVL_OK) {
      PMF_Close(pmf);
      return false;
    }
  }
  PMF_Close(pmf);
  return true;
}

bool BlankTextFile(const std::string& path) { return cvl_NoTextData(path.c_str(), CVL_MSK_TXT); }

std::vector<std::string> PictureSources(const std::string& htmlFile) {
  std::ifstream in(htmlFile, std::ios::binary);
  return PictureSourcesOf(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

std::vector<std::string> PictureSourcesOf(std::string bytes) {
  // UTF-16 text (a byte-order mark, or zero high bytes of ASCII): read its low bytes.
  const bool wide = (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                     static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                    (bytes.size() >= 2 && bytes[1] == '\0' && bytes[0] != '\0');
  if (wide) {
    std::string narrow;
    // A character with a nonzero high byte becomes '?', the byte-order mark included, and an odd
    // last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) narrow += bytes[i + 1] ? '?' : bytes[i];
    bytes = std::move(narrow);
  }
  std::vector<std::string> out;
  for (std::size_t at = 0; (at = bytes.find("src=\"", at)) != std::string::npos;) {
    std::size_t start = at + 5;
    if (bytes.compare(start, 8, "file:///") == 0) start += 8;
    const std::size_t end = bytes.find('"', start);
    if (end == std::string::npos) break;
    out.push_back(bytes.substr(start, end - start));
    at = end;
  }
  return out;
}

}  // namespace editors
