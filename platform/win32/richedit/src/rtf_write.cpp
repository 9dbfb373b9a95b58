// RTF writing: a font and a colour table of what the range uses, one \pard group of paragraph
// properties per paragraph, \plain and the character properties at each format change, links as
// HYPERLINK fields, pictures as \pict groups with their bytes in hex, and text in ASCII with \uN and an ANSI fallback for everything else.
#include <algorithm>
#include <string>
#include <vector>

#include "richedit_model.h"
#include "win32/codepage.h"
#include "win32/utf.h"

namespace win32::richedit {
namespace {

// One byte as two lower-case hex digits.
void AppendHex(std::string& out, unsigned char b) {
  // The high nibble goes first: 0x4F gives "4f". The parameter is unsigned so that the shift
  // yields an index from 0 to 15 for bytes of 0x80 and above too.
  static const char kHex[] = "0123456789abcdef";
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

// An entry is a face together with its charset, so one face used in two charsets takes two
// entries. Its place in fonts_ is the N that \fN refers to.
struct RtfWriteFont {
  std::u16string face;
  BYTE charset;
};

// The body is written first, since FontIndex and ColorIndex fill the two tables as formats are
// met; Run then puts the header that lists them in front. body_, fonts_ and colors_ are not reset,
// so an instance serves one Run.
class RtfWriter {
 public:
  RtfWriter(const TextModel& m, LONG start, LONG end) : m_(m), start_(start), end_(end) {}
  std::string Run(bool finalPar);

 private:
  int FontIndex(const CharFormat& f);
  int ColorIndex(COLORREF c);
  void Text(std::u16string_view s);
  void Para(const ParaFormat& p, int number);
  void CharProps(const CharFormat& f);
  void Char(char16_t c);
  void Pict(const Picture& p);
  void Object(const CharFormat& f);
  void Hex(std::string_view data);
  void ClassName(std::u16string_view name, UINT codePage);

  // Held by reference: the model must outlive the writer and stay unchanged while Run walks it.
  const TextModel& m_;
  LONG start_, end_;
  std::vector<RtfWriteFont> fonts_;
  std::vector<COLORREF> colors_;
  std::string body_;
  // Read once, so that the \ansicpg in the header and the fallback bytes written by Char name the
  // same code page.
  UINT acp_ = GetACP();
};

// Returns the index of the matching entry, adding one on first use. Entries are not reordered
// afterwards, because body_ already holds their numbers.
int RtfWriter::FontIndex(const CharFormat& f) {
  for (size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i].face == f.face && fonts_[i].charset == f.charset) return static_cast<int>(i);
  fonts_.push_back({f.face, f.charset});
  return static_cast<int>(fonts_.size() - 1);
}

// Numbers start at 1, since entry 0 of the colour table is the empty one Run writes ahead of the
// real colours. The first colour met is \cf1.
int RtfWriter::ColorIndex(COLORREF c) {
  for (size_t i = 0; i < colors_.size(); ++i)
    if (colors_[i] == c) return static_cast<int>(i + 1);
  colors_.push_back(c);
  return static_cast<int>(colors_.size());
}

void RtfWriter::Char(char16_t c) {
  switch (c) {
    case u'\\': body_ += "\\\\"; return;
    case u'{': body_ += "\\{"; return;
    case u'}': body_ += "\\}"; return;
    case u'\t': body_ += "\\tab "; return;
    case kLineBreak: body_ += "\\line "; return;
    case kParaBreak: body_ += "\\par\r\n"; return;
    default: break;
  }
  // Tab and the breaks have been handled by the switch above, so what is dropped here is the
  // remaining control characters.
  if (c < 0x20) return;
  if (c < 0x80) {
    body_.push_back(static_cast<char>(c));
    return;
  }
  body_ += "\\u" + std::to_string(static_cast<int>(static_cast<SHORT>(c)));
  const int b = SingleByteFromWide(acp_, c);
  if (b >= 0x80 && b <= 0xFF) {
    body_ += "\\'";
    AppendHex(body_, static_cast<unsigned char>(b));
  } else {
    body_.push_back('?');
  }
}

void RtfWriter::Pict(const Picture& p) {
  body_ += "{\\pict";
  switch (p.kind) {
    case Picture::Kind::Png: body_ += "\\pngblip"; break;
    case Picture::Kind::Jpeg: body_ += "\\jpegblip"; break;
    case Picture::Kind::Emf: body_ += "\\emfblip"; break;
    case Picture::Kind::Wmf: body_ += "\\wmetafile" + std::to_string(p.wmfMapMode); break;
    case Picture::Kind::Other: body_ += p.otherWords; break;  // its sizes are among them
  }
  if (p.kind != Picture::Kind::Other) body_ += "\\picw" + std::to_string(p.picW) + "\\pich" + std::to_string(p.picH);
  if (p.kind != Picture::Kind::Other) {
    // Goal sizes of zero and scales of 100 are left out, as a reader assumes the same when the
    // words are missing.
    if (p.goalW) body_ += "\\picwgoal" + std::to_string(p.goalW);
    if (p.goalH) body_ += "\\pichgoal" + std::to_string(p.goalH);
    if (p.scaleX != 100) body_ += "\\picscalex" + std::to_string(p.scaleX);
    if (p.scaleY != 100) body_ += "\\picscaley" + std::to_string(p.scaleY);
  }
  Hex(p.data);
  body_ += "}";
}

// Breaks the line ahead of each 64 bytes, which is 128 digits. The break before the first byte
// also ends the control word written just before, so the digits cannot run into it.
void RtfWriter::Hex(std::string_view data) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 64 == 0) body_ += "\r\n";
    AppendHex(body_, static_cast<unsigned char>(data[i]));
  }
}

// An object: its class, its storage as \objdata and its picture as the \result readers show.
// A picture read from an object group that was not loaded keeps its data as read.
void RtfWriter::Object(const CharFormat& f) {
  const Picture& p = *f.picture;
  std::string cls = p.objClass, data = p.objData;
  LONG w = p.objW, h = p.objH;
  if (f.object) {
    // ObjectDataOf works on copies, so when it fails, the stored class, data and size are still
    // whole and are used instead.
    std::string liveCls = cls, liveData = data;
    if (ObjectDataOf(*f.object, liveCls, liveData)) {
      data = std::move(liveData);
      cls = std::move(liveCls);
      // Himetric to twips: 2540 units and 1440 twips both make an inch, so 5080 becomes 2880. The
      // product is taken in 64 bits because it can exceed a LONG.
      w = static_cast<LONG>(static_cast<long long>(f.object->himetricW) * 1440 / 2540);
      h = static_cast<LONG>(static_cast<long long>(f.object->himetricH) * 1440 / 2540);
    }
  }
  // Without storage there is nothing to embed, so the picture alone is written.
  if (data.empty()) {
    Pict(p);
    return;
  }
  std::u16string name = Utf8ToUtf16(cls);
  // ClassName sends ASCII through Char, which would turn a tab or a break into a control word
  // inside the class name.
  std::erase_if(name, [](char16_t c) { return c < 0x20; });
  body_ += "{\\object\\objemb{\\*\\objclass ";
  // The page follows the charset of the object's own character format; the system page stands in
  // when that one is not installed.
  const UINT cp = RtfCodePageOfCharset(f.charset, acp_);
  ClassName(name, IsValidCodePage(cp) ? cp : acp_);
  body_ += "}\\objw" + std::to_string(w) + "\\objh" + std::to_string(h) + "{\\*\\objdata";
  Hex(data);
  body_ += "}{\\result";
  Pict(p);
  body_ += "}}";
}

// A class name is read as the bytes of the code page of the font around it: a character beyond
// ASCII goes as its bytes there, each as \'hh; one that page cannot hold goes as \uN.
void RtfWriter::ClassName(std::u16string_view name, UINT codePage) {
  for (char16_t c : name) {
    if (c < 0x80) {
      Char(c);
      continue;
    }
    // Converted one unit at a time and back again: a character that does not survive the round
    // trip is one the page lacks. In a double-byte page one character may give two \'hh.
    const std::u16string one(1, c);
    const std::string bytes = WideToMultiByte(one, codePage);
    if (MultiByteToWide(bytes, codePage) != one) {
      body_ += "\\u" + std::to_string(static_cast<int>(static_cast<SHORT>(c))) + "?";
      continue;
    }
    for (unsigned char b : bytes) {
      body_ += "\\'";
      AppendHex(body_, b);
    }
  }
}

void RtfWriter::Text(std::u16string_view s) {
  for (char16_t c : s) Char(c);
}

// Writes a complete format, since \plain first resets what an earlier call set; effects that are
// off therefore need no word. The closing space ends the last control word and is not text.
void RtfWriter::CharProps(const CharFormat& f) {
  // Heights are in twips and \fs counts half-points, ten twips each, rounded to the nearest: 240
  // gives \fs24, 245 gives \fs25.
  body_ += "\\plain\\f" + std::to_string(FontIndex(f)) + "\\fs" + std::to_string((f.height + 5) / 10);
  if (f.effects & CFE_BOLD) body_ += "\\b";
  if (f.effects & CFE_ITALIC) body_ += "\\i";
  if (f.effects & CFE_UNDERLINE) body_ += "\\ul";
  if (f.effects & CFE_STRIKEOUT) body_ += "\\strike";
  if (f.effects & CFE_PROTECTED) body_ += "\\protect";
  if (f.effects & CFE_HIDDEN) body_ += "\\v";
  if (f.effects & CFE_SUPERSCRIPT) body_ += "\\super";
  if (f.effects & CFE_SUBSCRIPT) body_ += "\\sub";
  if (!(f.effects & CFE_AUTOCOLOR)) body_ += "\\cf" + std::to_string(ColorIndex(f.color));
  if (!(f.effects & CFE_AUTOBACKCOLOR)) body_ += "\\highlight" + std::to_string(ColorIndex(f.backColor));
  if (f.offset > 0) body_ += "\\up" + std::to_string(f.offset / 10);
  if (f.offset < 0) body_ += "\\dn" + std::to_string(-f.offset / 10);
  body_ += ' ';
}

// Starts from \pard, which resets the paragraph, so properties at zero can be left out. The number
// is the one Run has counted for this paragraph and matters only when it has numbering.
void RtfWriter::Para(const ParaFormat& p, int number) {
  body_ += "\\pard";
  switch (p.alignment) {
    case PFA_RIGHT: body_ += "\\qr"; break;
    case PFA_CENTER: body_ += "\\qc"; break;
    case PFA_JUSTIFY: body_ += "\\qj"; break;
    default: body_ += "\\ql"; break;
  }
  // The model measures the first line from the margin and the other lines from the first; RTF does
  // the reverse. A startIndent of 360 with an offset of 360 gives \li720\fi-360, which puts the
  // first line back at 360.
  const LONG li = p.startIndent + p.offset, fi = -p.offset;
  if (li) body_ += "\\li" + std::to_string(li);
  if (fi) body_ += "\\fi" + std::to_string(fi);
  if (p.rightIndent) body_ += "\\ri" + std::to_string(p.rightIndent);
  if (p.spaceBefore) body_ += "\\sb" + std::to_string(p.spaceBefore);
  if (p.spaceAfter) body_ += "\\sa" + std::to_string(p.spaceAfter);
  for (LONG t : p.tabs) body_ += "\\tx" + std::to_string(t);
  if (p.numbering) {
    // The visible list text first, for readers that do not know \pn; then the numbering itself.
    std::string label;
    switch (p.numbering) {
      case PFN_BULLET: label = "\\bullet"; break;
      case PFN_LCLETTER: label = std::string(1, static_cast<char>('a' + (number - 1) % 26)) + "."; break;
      case PFN_UCLETTER: label = std::string(1, static_cast<char>('A' + (number - 1) % 26)) + "."; break;
      default: label = std::to_string(number) + "."; break;
    }
    body_ += "{\\pntext " + label + "\\tab}{\\*\\pn";
    switch (p.numbering) {
      case PFN_BULLET: body_ += "\\pnlvlblt"; break;
      case PFN_LCLETTER: body_ += "\\pnlvlbody\\pnlcltr"; break;
      case PFN_UCLETTER: body_ += "\\pnlvlbody\\pnucltr"; break;
      case PFN_LCROMAN: body_ += "\\pnlvlbody\\pnlcrm"; break;
      case PFN_UCROMAN: body_ += "\\pnlvlbody\\pnucrm"; break;
      default: body_ += "\\pnlvlbody\\pndec"; break;
    }
    if (p.numbering != PFN_BULLET) body_ += "\\pnstart" + std::to_string(p.numberingStart ? p.numberingStart : 1);
    body_ += "}";
  }
  // A control word at the end needs a space to part it from the text; after a closing brace the
  // same space would show up as text.
  if (body_.back() != '}') body_ += ' ';
}

std::string RtfWriter::Run(bool finalPar) {
  const int p0 = m_.ParaIndex(start_), p1 = m_.ParaIndex(end_);
  int number = 0;
  WORD lastNumbering = 0;
  // Walks from the first paragraph of the document rather than of the range, so that a range
  // beginning inside a list carries on with the right number.
  for (int p = 0; p <= p1; ++p) {
    const ParaFormat& pf = m_.Para(p);
    // The count goes on while the paragraph before has the same numbering, and otherwise starts at
    // numberingStart, or 1 if that is zero. Two numbered paragraphs, a plain one and a numbered
    // one, with no start set, show 1, 2 and then 1.
    number = pf.numbering && pf.numbering == lastNumbering ? number + 1 : (pf.numberingStart ? pf.numberingStart : 1);
    lastNumbering = pf.numbering;
    if (p < p0) continue;
    const LONG a = std::max(start_, m_.ParaStart(p));
    const LONG e = m_.ParaEnd(p);
    // The paragraph's own break is left out of the text loop, since the end of this pass writes
    // \par for it.
    const LONG b = std::min(end_, e);
    Para(pf, number);
    LONG i = a;
    while (i < b) {
      const CharFormat& f = m_.FormatAt(i);
      if (f.effects & CFE_LINK) {
        // A link takes in neighbouring characters with the same target even where their formats
        // differ, so that a half-bold link stays one field.
        LONG j = i;
        std::u16string shown;
        while (j < b && (m_.FormatAt(j).effects & CFE_LINK) && m_.FormatAt(j).linkTarget == f.linkTarget)
          shown.push_back(m_.Text()[static_cast<size_t>(j++)]);
        // A link with no target of its own, or with the automatic mark, points at the text it
        // shows.
        std::u16string target = f.linkTarget.empty() || f.linkTarget == kAutoLinkMark ? shown : f.linkTarget;
        // The target stands between double quotes in the field instruction, so a quote within it
        // would end it early.
        std::replace(target.begin(), target.end(), u'"', u'\'');
        body_ += "{\\field{\\*\\fldinst{HYPERLINK \"";
        Text(target);
        body_ += "\"}}{\\fldrslt{";
        for (LONG k = i; k < j;) {
          CharProps(m_.FormatAt(k));
          const std::uint32_t id = m_.FormatIdAt(k);
          while (k < j && m_.FormatIdAt(k) == id) Char(m_.Text()[static_cast<size_t>(k++)]);
        }
        body_ += "}}}";
        i = j;
        continue;
      }
      CharProps(f);
      const std::uint32_t id = m_.FormatIdAt(i);
      while (i < b && m_.FormatIdAt(i) == id && !(m_.FormatAt(i).effects & CFE_LINK)) {
        const char16_t c = m_.Text()[static_cast<size_t>(i++)];
        if (c == kObjectChar && f.picture)
          Object(f);
        else
          Char(c);
      }
    }
    // A break before end_ belongs to the range. The last paragraph's break lies outside it, so
    // that \par depends on finalPar.
    if (e < end_ || (finalPar && p == p1)) body_ += "\\par\r\n";
  }
  // A range without characters has used no font, yet \deff0 needs an entry 0; the default format
  // supplies it.
  if (fonts_.empty()) FontIndex(m_.FormatById(0));
  std::string out = "{\\rtf1\\ansi\\ansicpg" + std::to_string(acp_) + "\\deff0\\uc1{\\fonttbl";
  for (size_t i = 0; i < fonts_.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset" +
           std::to_string(fonts_[i].charset == 1 ? 0 : fonts_[i].charset) + ' ';
    std::u16string face = fonts_[i].face;
    // A semicolon ends a font table entry, and braces and backslashes are RTF syntax, so they are
    // taken out of the name.
    std::erase_if(face, [](char16_t c) { return c == u';' || c == u'{' || c == u'}' || c == u'\\'; });
    // Text appends to body_, so the header takes its place for the length of this call; the second
    // swap must follow before body_ is used again.
    std::swap(body_, out);
    Text(face);
    std::swap(body_, out);
    out += ";}";
  }
  out += "}\r\n";
  if (!colors_.empty()) {
    // The lone semicolon is entry 0, the automatic colour, which makes the numbers from ColorIndex
    // match.
    out += "{\\colortbl ;";
    for (COLORREF c : colors_)
      out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
             std::to_string((c >> 16) & 0xFF) + ';';
    out += "}\r\n";
  }
  out += body_;
  out += "}\r\n";
  return out;
}

}  // namespace

std::string WriteRtf(const TextModel& model, LONG start, LONG end, bool finalPar) {
  // The end is clamped against the clamped start, so a reversed range becomes an empty one, which
  // still gives a complete document.
  start = std::clamp<LONG>(start, 0, model.Length());
  end = std::clamp<LONG>(end, start, model.Length());
  return RtfWriter(model, start, end).Run(finalPar);
}

}  // namespace win32::richedit
