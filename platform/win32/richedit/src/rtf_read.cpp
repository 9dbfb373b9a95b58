// RTF reading: groups with their character and paragraph state, the font and colour tables,
// \uN with \ucN fallbacks, \'hh bytes through the code page of the font's charset or \ansicpg,
// hyperlink fields, \pict pictures (PNG, JPEG and metafiles, hex or \bin data) and the ignorable
// destinations. Words it does not know are skipped; text is always kept.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "richedit_model.h"
#include "win32/codepage.h"
#include "win32/utf.h"

namespace win32::richedit {
namespace {

// Turns RTF bytes into a Fragment of text with character and paragraph formats. ReadRtf checks the
// signature, then one RtfReader walks the bytes once in Run, with a stack holding one copied state
// per open group; the top state's destination decides where characters and control words go. Text
// bytes wait in a buffer until Flush decodes them and Emit routes them with the top state's
// format, so pending bytes must be flushed before that state changes. Pop carries out of a closing
// group the few results that must outlive it, such as a picture or paragraph numbering.
enum class RtfDest { Text, Skip, FontTable, ColorTable, FieldInst, ListText, Pn, Pict, Object, ObjClass, ObjData };

// One slot of the font table, indexed by its \f number. Numbers the table never mentions leave
// slots with defined false, which lookups pass over.
struct RtfFont {
  std::u16string name;
  BYTE charset = 0;
  bool defined = false;
};

// What a group inherits and can change on its own. Run copies the top state at "{" and Pop
// discards it at "}", so a change made inside a group ends with it unless Pop hands it on.
struct RtfState {
  RtfDest dest = RtfDest::Text;
  CharFormat chr;
  // Index into fonts_, or -1 for the document's default font in deff_.
  int font = -1;
  ParaFormat para;
  // The indents as \li and \fi give them. They are kept beside para because either word may come
  // first or alone, and para stores only values combined from both.
  LONG li = 0, fi = 0;
  int uc = 1;
  // Inside a hyperlink field's result; kept apart from chr so that \plain does not end it.
  bool link = false;
  std::u16string linkTarget;
  bool objectResult = false;  // inside an object group's \result
};

// Control characters other than tab and the breaks are not text.
bool RtfControlChar(char16_t c) { return c < 0x20 && c != u'\t' && c != kParaBreak && c != kLineBreak; }

// Serves one Run over one input. It keeps a view of the input and a reference to the output, so
// both must outlive it; the base formats are copied.
class RtfReader {
 public:
  RtfReader(std::string_view in, const CharFormat& base, const ParaFormat& basePara, Fragment& out)
      : in_(in), base_(base), basePara_(basePara), out_(out) {}

  bool Run();

 private:
  RtfState& Top() { return stack_.back(); }
  void ControlWord(std::string_view word, bool hasParam, long param);
  void ControlSymbol(char c);
  void Byte(unsigned char b);
  void Flush();
  void Emit(std::u16string_view s);
  void EmitChar(char16_t c) { Emit(std::u16string_view(&c, 1)); }
  void ParaBreak();
  void FlushListText();
  void Pop();
  void PictWord(std::string_view w, bool hasParam, long param);
  void PictHex(char c);
  void EndPicture();
  CharFormat Effective();
  UINT CodePage();
  bool Skipping() { return Top().dest == RtfDest::Skip; }

  std::string_view in_;
  size_t pos_ = 0;
  CharFormat base_;
  ParaFormat basePara_;
  Fragment& out_;
  std::vector<RtfState> stack_;
  std::vector<RtfFont> fonts_;
  int fontDef_ = -1;  // font being defined in the font table
  // An entry without a value is the automatic colour: one that ended without naming red, green or
  // blue.
  std::vector<std::optional<COLORREF>> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorGiven_ = false;
  int deff_ = -1;
  UINT docCp_ = 1252;
  std::string bytes_;  // text bytes waiting for their code page
  // The code page of everything now in bytes_. Byte flushes before it changes, so one buffer never
  // mixes two pages.
  UINT bytesCp_ = 1252;
  int skipChars_ = 0;  // fallback characters still to skip after \uN
  bool ignorable_ = false;  // "\*" seen: the next destination may be skipped
  std::u16string fieldInst_;
  Fragment listText_;  // {\pntext} / {\listtext}: kept unless the paragraph has numbering
  // Text or a picture was added since the last paragraph break. Run uses it at the end to decide
  // whether lastPara_ belongs to the final paragraph.
  bool paraHasText_ = false;
  bool atGroupStart_ = false;  // nothing read yet in the group just opened
  ParaFormat lastPara_;  // the paragraph state when text was last added
  // The picture being read: its properties, every control word of it (kept for kinds we do not
  // know), and a half byte of hex waiting for its second digit.
  Picture pict_;
  bool pictKnown_ = false;
  std::string pictWords_;
  int pictNibble_ = -1;
  // The object group being read; its first result picture takes them.
  std::u16string objClass_;
  std::string objData_;
  int objNibble_ = -1;
  LONG objW_ = 0, objH_ = 0;
};

// Hex digits into bytes (white space between them is ignored); the rest is not data.
void HexInto(char c, std::string& out, int& nibble) {
  // The first digit of a pair waits in nibble and the second completes the byte: "4F" stores 4,
  // then pushes 4 * 16 + 15 = 79. Since nibble outlives the call, a pair may be split by a line
  // end. A last digit without a partner adds nothing.
  int v;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return;
  if (nibble < 0) {
    nibble = v;
  } else {
    out.push_back(static_cast<char>(nibble * 16 + v));
    nibble = -1;
  }
}

void RtfReader::PictHex(char c) { HexInto(c, pict_.data, pictNibble_); }

void RtfReader::PictWord(std::string_view w, bool hasParam, long param) {
  // Negative sizes become 0 and huge ones stop at 1000000.
  const auto size = [&] { return static_cast<LONG>(std::clamp<long>(param, 0, 1000000)); };
  // The length is tested before the append, so the text can pass 4096 by one word but no more. It
  // is rebuilt as source, for example "\picw100", and used only when no known kind was named.
  if (pictWords_.size() < 4096) {
    pictWords_ += '\\';
    pictWords_ += w;
    if (hasParam) pictWords_ += std::to_string(param);
  }
  if (w == "pngblip") { pict_.kind = Picture::Kind::Png; pictKnown_ = true; }
  else if (w == "jpegblip") { pict_.kind = Picture::Kind::Jpeg; pictKnown_ = true; }
  else if (w == "emfblip") { pict_.kind = Picture::Kind::Emf; pictKnown_ = true; }
  else if (w == "wmetafile") {
    pict_.kind = Picture::Kind::Wmf;
    // A missing map mode counts as 1, and a given one is held to 1..8.
    pict_.wmfMapMode = hasParam ? static_cast<int>(std::clamp<long>(param, 1, 8)) : 1;
    pictKnown_ = true;
  } else if (w == "picw" && hasParam) { pict_.picW = size();
  } else if (w == "pich" && hasParam) { pict_.picH = size();
  } else if (w == "picwgoal" && hasParam) { pict_.goalW = size();
  } else if (w == "pichgoal" && hasParam) { pict_.goalH = size();
  } else if (w == "picscalex" && hasParam) { pict_.scaleX = static_cast<LONG>(std::clamp<long>(param, 1, 1000));
  } else if (w == "picscaley" && hasParam) { pict_.scaleY = static_cast<LONG>(std::clamp<long>(param, 1, 1000));
  }
}

// The \pict group closed: a picture with data becomes one object character in the text, kept
// whole even when it is of a kind not shown; one without data is dropped.
void RtfReader::EndPicture() {
  // The picture is moved out and the members are reset before any return, so a dropped picture
  // leaves nothing behind for the next one.
  Picture p = std::move(pict_);
  if (!pictKnown_) {
    p.kind = Picture::Kind::Other;
    p.otherWords = std::move(pictWords_);
  }
  const bool keep = !p.data.empty();
  pict_ = Picture{};
  pictKnown_ = false;
  pictWords_.clear();
  pictNibble_ = -1;
  // Pop calls this after removing the \pict group, so Top() is the enclosing group, and the
  // picture goes in only if that group is text.
  if (!keep || Top().dest != RtfDest::Text) return;
  FlushListText();
  CharFormat f = Effective();
  // The object character does not join a surrounding hyperlink, though Effective would have marked
  // it as part of one.
  f.effects &= ~CFE_LINK;
  f.linkTarget.clear();
  // Clearing objData_ is what makes later pictures of the same result plain ones: they find it
  // empty. The clear is explicit because a moved-from string has no guaranteed content.
  if (Top().objectResult && !objData_.empty()) {
    p.objClass = win32::Utf16ToUtf8(objClass_);
    p.objData = std::move(objData_);
    p.objW = objW_;
    p.objH = objH_;
    objData_.clear();
  }
  f.picture = std::make_shared<const Picture>(std::move(p));
  if (out_.paras.empty()) out_.paras.push_back(Top().para);
  out_.Append(std::u16string_view(&kObjectChar, 1), f);
  paraHasText_ = true;
  lastPara_ = Top().para;
}

// Merges the group's character format with its link and its font at the moment text is added. The
// font is looked up this late so that \f needs only to store a number. A font without a name keeps
// the face already in chr but still sets the charset.
CharFormat RtfReader::Effective() {
  CharFormat f = Top().chr;
  if (Top().link) {
    f.effects |= CFE_LINK;
    f.linkTarget = Top().linkTarget;
  }
  const int n = Top().font >= 0 ? Top().font : deff_;
  if (n >= 0 && n < static_cast<int>(fonts_.size()) && fonts_[static_cast<size_t>(n)].defined) {
    const RtfFont& font = fonts_[static_cast<size_t>(n)];
    if (!font.name.empty()) f.face = font.name;
    f.charset = font.charset;
  }
  return f;
}

// Picks the font as Effective does, then the page of its charset. A page the system does not
// support gives way to the document's page.
UINT RtfReader::CodePage() {
  const int n = Top().font >= 0 ? Top().font : deff_;
  if (n >= 0 && n < static_cast<int>(fonts_.size()) && fonts_[static_cast<size_t>(n)].defined) {
    const UINT cp = RtfCodePageOfCharset(fonts_[static_cast<size_t>(n)].charset, docCp_);
    if (IsValidCodePage(cp)) return cp;
  }
  return docCp_;
}

// Decodes the waiting bytes together, which lets a double-byte character written as two escapes
// come out whole: \'82\'a0 under page 932 is the one character U+3042. Decoding uses bytesCp_,
// while the format comes from the state on top now.
void RtfReader::Flush() {
  if (bytes_.empty()) return;
  std::string b;
  b.swap(bytes_);
  Emit(MultiByteToWide(b, bytesCp_));
}

// Settles the held label once real content or a break arrives, because the numbering may be given
// after the label text. With numbering on, the label is dropped, since it would otherwise appear
// twice. Without it, the label is added one character at a time, as each has its own format.
void RtfReader::FlushListText() {
  if (listText_.text.empty()) return;
  if (Top().para.numbering == 0)
    for (size_t i = 0; i < listText_.text.size(); ++i)
      out_.Append(std::u16string_view(&listText_.text[i], 1), listText_.formats[i]);
  listText_ = Fragment{};
}

void RtfReader::Emit(std::u16string_view s) {
  if (s.empty()) return;
  // The filtered copy goes through Emit again; it holds no control characters, so the second call
  // goes straight to the switch, or returns if nothing is left.
  if (std::any_of(s.begin(), s.end(), RtfControlChar)) {
    std::u16string kept(s);
    std::erase_if(kept, RtfControlChar);
    Emit(kept);
    return;
  }
  switch (Top().dest) {
    case RtfDest::Text: {
      FlushListText();
      CharFormat f = Effective();
      if (out_.paras.empty()) out_.paras.push_back(Top().para);
      out_.Append(s, f);
      paraHasText_ = true;
      // Remembered because the group that set this paragraph state may be closed by the time the
      // document ends without a final \par.
      lastPara_ = Top().para;
      break;
    }
    case RtfDest::ListText:
      listText_.Append(s, Effective());
      break;
    case RtfDest::FieldInst:
      fieldInst_.append(s);
      break;
    case RtfDest::ObjClass:
      // Tabs and breaks pass the filter above but are dropped here, and the name stops growing at
      // 256 characters.
      for (char16_t c : s)
        if (c >= 0x20 && objClass_.size() < 256) objClass_.push_back(c);
      break;
    case RtfDest::FontTable:
      if (fontDef_ >= 0) {
        for (char16_t c : s) {
          RtfFont& font = fonts_[static_cast<size_t>(fontDef_)];
          // The semicolon ends the name and makes the font usable. Whatever follows in the same
          // run is ignored until the next \f opens a definition.
          if (c == u';') {
            font.defined = true;
            fontDef_ = -1;
            break;
          }
          if (font.name.size() < 64) font.name.push_back(c);
        }
      }
      break;
    default:
      break;
  }
}

void RtfReader::ParaBreak() {
  if (Top().dest != RtfDest::Text) return;
  FlushListText();
  if (out_.paras.empty()) out_.paras.push_back(Top().para);
  // The state at the break decides the format of the whole paragraph, so a \qc that comes after
  // the text still centres it.
  out_.paras.back() = Top().para;
  out_.Append(std::u16string_view(&kParaBreak, 1), Effective());
  paraHasText_ = false;
}

void RtfReader::Byte(unsigned char b) {
  // Each byte counts as one fallback character, including one written as \'hh.
  if (skipChars_ > 0) {
    --skipChars_;
    return;
  }
  // Picture hex takes its own path in Run; what reaches here inside \pict is an escape, not data.
  if (Skipping() || Top().dest == RtfDest::Pict) return;
  const UINT cp = CodePage();
  if (!bytes_.empty() && cp != bytesCp_) Flush();
  bytesCp_ = cp;
  bytes_.push_back(static_cast<char>(b));
}

void RtfReader::Pop() {
  // Must come before the pop, so that the waiting bytes get the closing group's font, link and
  // destination.
  Flush();
  // A copy, because the element is gone after pop_back while its destination and numbering are
  // still needed.
  const RtfState closing = stack_.back();
  stack_.pop_back();
  skipChars_ = 0;
  if (stack_.empty()) return;
  // Inner groups inherit the Pn destination, so the test on the new top lets only the group that
  // began it hand over. Without this the numbering would vanish with the \pn group.
  if (closing.dest == RtfDest::Pn && Top().dest != RtfDest::Pn) {
    ParaFormat& p = Top().para;
    p.numbering = closing.para.numbering;
    p.numberingStart = closing.para.numberingStart;
  }
  if (closing.dest == RtfDest::FontTable && Top().dest != RtfDest::FontTable) fontDef_ = -1;
  // A plain group nested in \pict still has Pict below it when it closes, so the picture ends only
  // once, with its own group.
  if (closing.dest == RtfDest::Pict && Top().dest != RtfDest::Pict) EndPicture();
}

void RtfReader::ControlSymbol(char c) {
  if (c == '*') {
    ignorable_ = atGroupStart_;  // "\*" marks a destination only at the start of a group
    return;
  }
  if (skipChars_ > 0 && c != '\'') {
    --skipChars_;
    return;
  }
  switch (c) {
    // Escaped literals go in as bytes, so they join the run already waiting and keep their place
    // in it.
    case '\\': case '{': case '}':
      Byte(static_cast<unsigned char>(c));
      break;
    case '~': Flush(); EmitChar(0x00A0); break;
    case '_': Flush(); EmitChar(0x2011); break;
    // A backslash right before a line end means the same as \par.
    case '\n': case '\r': Flush(); ParaBreak(); break;
    case '\t': Flush(); EmitChar(u'\t'); break;
    default: break;  // \- optional hyphen, \| \: index marks
  }
}

// The order of the tests matters. Destination words come first, so that one such as \*\fldinst is
// recognised before the rule that skips unknown starred words. Then each special destination
// handles its own words and returns, and only what remains reaches the document, character and
// paragraph formats. Font sizes arrive in half points and are multiplied by 10 for twips: \fs24
// gives 240.
void RtfReader::ControlWord(std::string_view w, bool hasParam, long param) {
  RtfState& s = Top();
  // "\*" covers only the next word, so it is read and cleared even if that word is then swallowed
  // as a fallback.
  const bool ign = ignorable_;
  ignorable_ = false;
  if (skipChars_ > 0) {
    --skipChars_;
    return;
  }
  // \b and \b1 switch on, \b0 switches off.
  auto on = [&] { return !hasParam || param != 0; };
  auto setEffect = [&](DWORD bit, bool v) { s.chr.effects = v ? (s.chr.effects | bit) : (s.chr.effects & ~bit); };
  auto colour = [&](long n) -> std::optional<COLORREF> {
    // A number outside the table gives no value, which the callers treat as the automatic colour.
    return n >= 0 && n < static_cast<long>(colors_.size()) ? colors_[static_cast<size_t>(n)] : std::nullopt;
  };
  auto setIndents = [&] {
    // RTF counts \fi from \li, while para holds the first line's position and the distance from it
    // to the other lines. With \li720\fi-360, startIndent is 360 and offset is 360, so later lines
    // begin at 720.
    s.para.startIndent = s.li + s.fi;
    s.para.offset = -s.fi;
  };

  // Destinations.
  if (w == "fonttbl") { s.dest = RtfDest::FontTable; return; }
  if (w == "colortbl") { s.dest = RtfDest::ColorTable; return; }
  if (w == "fldinst") { s.dest = s.dest == RtfDest::Skip ? RtfDest::Skip : RtfDest::FieldInst; fieldInst_.clear(); return; }
  if (w == "field") { fieldInst_.clear(); return; }
  if (w == "fldrslt") {
    // The instruction was gathered by the \fldinst group, which has closed by now. The destination
    // stays as it is, so the result is read as ordinary text.
    std::u16string inst = fieldInst_;
    size_t i = inst.find_first_not_of(u" \t\r\n");
    std::u16string head;
    // The first word is compared in upper case. Characters beyond ASCII become 0, so they cannot
    // match.
    for (size_t j = i; j != std::u16string::npos && j < inst.size() && inst[j] != u' ' && inst[j] != u'\t'; ++j)
      head.push_back(static_cast<char16_t>(std::toupper(inst[j] < 128 ? inst[j] : 0)));
    if (head == u"HYPERLINK") {
      s.link = true;
      // The target is what stands between the first two quotes: HYPERLINK "page.htm" gives
      // page.htm.
      const size_t q1 = inst.find(u'"');
      const size_t q2 = q1 == std::u16string::npos ? q1 : inst.find(u'"', q1 + 1);
      if (q2 != std::u16string::npos) {
        s.linkTarget = inst.substr(q1 + 1, q2 - q1 - 1);
      } else {
        // Without quotes, the target is the rest after the 9 letters of HYPERLINK, with the spaces
        // around it removed.
        size_t a = inst.find_first_not_of(u" \t", i + 9);
        s.linkTarget = a == std::u16string::npos ? std::u16string() : inst.substr(a);
        while (!s.linkTarget.empty() && s.linkTarget.back() == u' ') s.linkTarget.pop_back();
      }
    }
    return;
  }
  if (w == "pntext" || w == "listtext") {
    if (s.dest == RtfDest::Text) s.dest = RtfDest::ListText;
    return;
  }
  if (w == "pn") {
    s.dest = s.dest == RtfDest::Skip ? RtfDest::Skip : RtfDest::Pn;
    // Arabic from 1 holds until a word inside the group says otherwise. Pop copies the outcome to
    // the enclosing paragraph state.
    s.para.numbering = PFN_ARABIC;
    s.para.numberingStart = 1;
    return;
  }
  if (w == "pict") {
    // A picture in the text; one inside a destination that is not shown is skipped with it.
    if (s.dest == RtfDest::Text) {
      s.dest = RtfDest::Pict;
      pict_ = Picture{};
      pictKnown_ = false;
      pictWords_.clear();
      pictNibble_ = -1;
    } else {
      s.dest = RtfDest::Skip;
    }
    return;
  }
  if (s.dest == RtfDest::Pict) {
    // Skipping these groups keeps their hex digits out of the picture's data.
    if (ign) s.dest = RtfDest::Skip;  // \*\blipuid, \*\picprop
    else PictWord(w, hasParam, param);
    return;
  }
  if (w == "object") {
    // An embedded object: its class, its data and the picture it shows (\result).
    if (s.dest == RtfDest::Text) {
      s.dest = RtfDest::Object;
      objClass_.clear();
      objData_.clear();
      objNibble_ = -1;
      objW_ = objH_ = 0;
    } else {
      s.dest = RtfDest::Skip;
    }
    return;
  }
  if (s.dest == RtfDest::Object) {
    const auto size = [&] { return static_cast<LONG>(std::clamp<long>(param, 0, 1000000)); };
    // The known words are tested before ign, so \*\objdata is read rather than skipped. After
    // \result the content is ordinary text, marked so that EndPicture can attach the object's
    // data.
    if (w == "objclass") s.dest = RtfDest::ObjClass;
    else if (w == "objdata") { s.dest = RtfDest::ObjData; objData_.clear(); objNibble_ = -1; }
    else if (w == "result") { s.dest = RtfDest::Text; s.objectResult = true; }
    else if (w == "objw" && hasParam) objW_ = size();
    else if (w == "objh" && hasParam) objH_ = size();
    else if (ign) s.dest = RtfDest::Skip;
    return;
  }
  if (s.dest == RtfDest::ObjClass || s.dest == RtfDest::ObjData) {
    // A class name is text: of the words in it, those of its characters (\uN, \ucN) are read.
    const bool character = s.dest == RtfDest::ObjClass && !ign && (w == "u" || w == "uc");
    if (ign) s.dest = RtfDest::Skip;
    if (!character) return;
  }
  if (w == "shppict") return;  // the picture group of newer writers: its \pict is read
  // Skipped with or without "\*". The list includes nonshppict, the second copy of a picture that
  // \shppict also gives, which would otherwise be inserted twice.
  static constexpr std::string_view kSkipped[] = {
      "stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
      "footerr", "footerf", "footnote", "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator",
      "filetbl", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "nonshppict",
      "pgdsctbl", "annotation", "atnid", "atnauthor", "xe", "tc", "mmathPr", "userprops", "docvar"};
  if (std::find(std::begin(kSkipped), std::end(kSkipped), w) != std::end(kSkipped)) {
    s.dest = RtfDest::Skip;
    return;
  }
  if (s.dest == RtfDest::Skip) return;

  if (s.dest == RtfDest::Pn) {
    if (w == "pnlvlblt") s.para.numbering = PFN_BULLET;
    else if (w == "pndec") s.para.numbering = PFN_ARABIC;
    else if (w == "pnlcltr") s.para.numbering = PFN_LCLETTER;
    else if (w == "pnucltr") s.para.numbering = PFN_UCLETTER;
    else if (w == "pnlcrm") s.para.numbering = PFN_LCROMAN;
    else if (w == "pnucrm") s.para.numbering = PFN_UCROMAN;
    else if (w == "pnstart" && hasParam) s.para.numberingStart = static_cast<WORD>(std::clamp<long>(param, 0, 65535));
    else if (w == "pntxtb" || w == "pntxta") s.dest = RtfDest::Skip;
    return;
  }
  if (s.dest == RtfDest::FontTable) {
    // The limit bounds how far a font number can grow the table; \f7 makes it at least 8 slots
    // long. Assigning a fresh RtfFont means a repeated number starts over instead of adding to the
    // old name.
    if (w == "f" && hasParam && param >= 0 && param < 4096) {
      if (static_cast<size_t>(param) >= fonts_.size()) fonts_.resize(static_cast<size_t>(param) + 1);
      fontDef_ = static_cast<int>(param);
      fonts_[static_cast<size_t>(param)] = RtfFont{};
    } else if (w == "fcharset" && fontDef_ >= 0) {
      fonts_[static_cast<size_t>(fontDef_)].charset = static_cast<BYTE>(std::clamp<long>(param, 0, 255));
    } else if (ign) {
      s.dest = RtfDest::Skip;  // \*\panose, \*\falt...
    }
    return;
  }
  if (s.dest == RtfDest::ColorTable) {
    // The three parts collect here until Run meets the semicolon that ends the entry.
    if (w == "red") { red_ = static_cast<int>(param & 0xFF); colorGiven_ = true; }
    else if (w == "green") { green_ = static_cast<int>(param & 0xFF); colorGiven_ = true; }
    else if (w == "blue") { blue_ = static_cast<int>(param & 0xFF); colorGiven_ = true; }
    return;
  }
  // Starred words inside a field instruction are let through, so the text after them stays part of
  // the instruction.
  if (ign && s.dest != RtfDest::FieldInst) {  // an unknown \* destination
    s.dest = RtfDest::Skip;
    return;
  }

  // Document.
  if (w == "ansicpg" && hasParam) {
    // An unknown page is ignored and the earlier one stays.
    if (IsValidCodePage(static_cast<UINT>(param))) docCp_ = static_cast<UINT>(param);
  } else if (w == "ansi") { docCp_ = 1252;
  } else if (w == "mac") { docCp_ = 10000;
  } else if (w == "pc") { docCp_ = 437;
  } else if (w == "pca") { docCp_ = 850;
  } else if (w == "deff" && hasParam) { deff_ = static_cast<int>(std::clamp<long>(param, -1, 4095));
  } else if (w == "uc" && hasParam) { s.uc = static_cast<int>(std::clamp<long>(param, 0, 16));
  } else if (w == "u" && hasParam) {
    long v = param;
    if (v < 0) v += 65536;
    Flush();
    EmitChar(static_cast<char16_t>(v & 0xFFFF));
    skipChars_ = s.uc;
  // Text.
  } else if (w == "par" || w == "sect" || w == "page" || w == "row" || w == "nestrow") { Flush(); ParaBreak();
  } else if (w == "line") { Flush(); EmitChar(kLineBreak);
  } else if (w == "tab" || w == "cell" || w == "nestcell") { Flush(); EmitChar(u'\t');
  } else if (w == "bullet") { Flush(); EmitChar(0x2022);
  } else if (w == "lquote") { Flush(); EmitChar(0x2018);
  } else if (w == "rquote") { Flush(); EmitChar(0x2019);
  } else if (w == "ldblquote") { Flush(); EmitChar(0x201C);
  } else if (w == "rdblquote") { Flush(); EmitChar(0x201D);
  } else if (w == "endash") { Flush(); EmitChar(0x2013);
  } else if (w == "emdash") { Flush(); EmitChar(0x2014);
  } else if (w == "enspace") { Flush(); EmitChar(0x2002);
  } else if (w == "emspace") { Flush(); EmitChar(0x2003);
  // Character formats.
  } else if (w == "plain") { s.chr = base_; s.font = -1;
  } else if (w == "b") { setEffect(CFE_BOLD, on()); s.chr.weight = 0;
  } else if (w == "i") { setEffect(CFE_ITALIC, on());
  } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulwave" || w == "ulth") {
    setEffect(CFE_UNDERLINE, on());
  } else if (w == "ulnone") { setEffect(CFE_UNDERLINE, false);
  } else if (w == "strike" || w == "striked") { setEffect(CFE_STRIKEOUT, on());
  } else if (w == "v") { setEffect(CFE_HIDDEN, on());
  } else if (w == "protect") { setEffect(CFE_PROTECTED, on());
  } else if (w == "f" && hasParam) { s.font = static_cast<int>(std::clamp<long>(param, -1, 4095));
  } else if (w == "fs" && hasParam && param > 0) { s.chr.height = static_cast<LONG>(std::min<long>(param, 3276) * 10);
  } else if (w == "cf" && hasParam) {
    // Setting a colour must also clear the automatic flag, and a missing entry sets the flag
    // again, so \cf0 returns to automatic when the table begins with an empty entry.
    if (auto c = colour(param)) { s.chr.color = *c; s.chr.effects &= ~CFE_AUTOCOLOR; } else { s.chr.effects |= CFE_AUTOCOLOR; }
  } else if ((w == "cb" || w == "highlight" || w == "chcbpat") && hasParam) {
    if (auto c = colour(param)) { s.chr.backColor = *c; s.chr.effects &= ~CFE_AUTOBACKCOLOR; } else { s.chr.effects |= CFE_AUTOBACKCOLOR; }
  } else if (w == "up") { s.chr.offset = static_cast<LONG>(std::clamp<long>(hasParam ? param : 6, -3276, 3276) * 10);
  } else if (w == "dn") { s.chr.offset = -static_cast<LONG>(std::clamp<long>(hasParam ? param : 6, -3276, 3276) * 10);
  } else if (w == "super") { s.chr.effects = (s.chr.effects & ~CFE_SUBSCRIPT) | CFE_SUPERSCRIPT;
  } else if (w == "sub") { s.chr.effects = (s.chr.effects & ~CFE_SUPERSCRIPT) | CFE_SUBSCRIPT;
  } else if (w == "nosupersub") { s.chr.effects &= ~(CFE_SUBSCRIPT | CFE_SUPERSCRIPT);
  // Paragraph formats.
  } else if (w == "pard") { s.para = basePara_; s.li = basePara_.startIndent + basePara_.offset; s.fi = -basePara_.offset;
  } else if (w == "ql") { s.para.alignment = PFA_LEFT;
  } else if (w == "qr") { s.para.alignment = PFA_RIGHT;
  } else if (w == "qc") { s.para.alignment = PFA_CENTER;
  } else if (w == "qj" || w == "qd") { s.para.alignment = PFA_JUSTIFY;
  } else if (w == "li" && hasParam) { s.li = static_cast<LONG>(std::clamp<long>(param, -31680, 31680)); setIndents();
  } else if (w == "fi" && hasParam) { s.fi = static_cast<LONG>(std::clamp<long>(param, -31680, 31680)); setIndents();
  } else if (w == "ri" && hasParam) { s.para.rightIndent = static_cast<LONG>(std::clamp<long>(param, -31680, 31680));
  } else if (w == "sb" && hasParam) { s.para.spaceBefore = static_cast<LONG>(std::clamp<long>(param, 0, 31680));
  } else if (w == "sa" && hasParam) { s.para.spaceAfter = static_cast<LONG>(std::clamp<long>(param, 0, 31680));
  } else if ((w == "tx" || w == "tb") && hasParam && param >= 0) {
    // Stops past MAX_TAB_STOPS are dropped, and positions are capped at 31680.
    if (s.para.tabs.size() < static_cast<size_t>(MAX_TAB_STOPS)) s.para.tabs.push_back(static_cast<LONG>(std::min<long>(param, 31680)));
  }
}

bool RtfReader::Run() {
  RtfState first;
  first.chr = base_;
  first.para = basePara_;
  // The reverse of setIndents: a base with startIndent 360 and offset 360 gives li 720 and fi
  // -360, so a later \li or \fi alone combines with the base's other value.
  first.li = basePara_.startIndent + basePara_.offset;
  first.fi = -basePara_.offset;
  // This bottom state is never popped, so Top() is valid throughout, even before the first brace.
  stack_.push_back(first);  // the state outside the outer group
  while (pos_ < in_.size()) {
    const char c = in_[pos_++];
    // The flag is cleared for each character, but "\*" still has to know what it was, so the old
    // value is kept for that branch.
    const bool wasGroupStart = atGroupStart_;
    atGroupStart_ = false;
    if (c == '{') {
      Flush();
      // Groups nested too deeply make the whole read fail, and ReadRtf then empties the output.
      if (stack_.size() > static_cast<size_t>(kMaxRtfDepth)) return false;
      stack_.push_back(Top());
      skipChars_ = 0;
      atGroupStart_ = true;
      continue;
    } else if (c == '}') {
      if (stack_.size() <= 1) break;
      // The document ends: list text of a numbered last paragraph is its label, not text.
      if (stack_.size() == 2 && Top().para.numbering) listText_ = Fragment{};
      Pop();
      if (stack_.size() <= 1) break;  // the outer group ended: what follows is not RTF
    } else if (c == '\\') {
      if (pos_ >= in_.size()) break;
      const char d = in_[pos_];
      if (std::isalpha(static_cast<unsigned char>(d))) {
        const size_t start = pos_;
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && pos_ - start < 32) ++pos_;
        const std::string_view word = in_.substr(start, pos_ - start);
        bool neg = false, hasParam = false;
        long param = 0;
        if (pos_ < in_.size() && in_[pos_] == '-') {
          neg = true;
          ++pos_;
        }
        size_t digits = 0;
        while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
          if (digits++ < 10) param = param * 10 + (in_[pos_] - '0');
          hasParam = true;
          ++pos_;
        }
        if (neg) param = -param;
        // One space after a control word is its delimiter and not text; a second one is text.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        // The raw bytes must be taken here, because they may contain braces and backslashes. The
        // count is held between 0 and what is left of the input, and the bytes are stepped over
        // even when the destination does not want them.
        if (word == "bin" && hasParam) {
          Flush();
          const size_t n = std::min<size_t>(static_cast<size_t>(std::max<long>(param, 0)), in_.size() - pos_);
          if (Top().dest == RtfDest::Pict) pict_.data.append(in_.substr(pos_, n));
          if (Top().dest == RtfDest::ObjData) objData_.append(in_.substr(pos_, n));
          pos_ += n;
          continue;
        }
        if (word != "u") Flush();
        ControlWord(word, hasParam, param);
      } else if (d == '\'') {
        ++pos_;
        auto hex = [](char h) -> int {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        // Up to two hex digits are read: \'e9 gives 14 * 16 + 9 = 233. With no digit at all
        // nothing is added.
        int v = 0, n = 0;
        while (n < 2 && pos_ < in_.size() && hex(in_[pos_]) >= 0) v = v * 16 + hex(in_[pos_++]), ++n;
        if (n > 0) {
          ignorable_ = false;
          Byte(static_cast<unsigned char>(v));
        }
      } else {
        ++pos_;
        // Escaped literals join the waiting bytes and "\*" adds no text, so neither needs a flush.
        if (d != '\\' && d != '{' && d != '}' && d != '*') Flush();
        if (d == '*') atGroupStart_ = wasGroupStart;
        ControlSymbol(d);
      }
    } else if (c == '\r' || c == '\n' || c == '\0') {
      // line ends in the file are not text
    } else if (c == '\t') {
      Flush();
      // A raw tab counts as a fallback character too.
      if (skipChars_ > 0) --skipChars_; else EmitChar(u'\t');
    } else if (Top().dest == RtfDest::Pict) {
      ignorable_ = false;
      PictHex(c);
    } else if (Top().dest == RtfDest::ObjData) {
      ignorable_ = false;
      HexInto(c, objData_, objNibble_);
    } else if (Top().dest == RtfDest::ColorTable) {
      // Other characters in the table are ignored. ";\red255\green0\blue0;" gives an automatic
      // entry 0 and red as entry 1, so \cf1 is red.
      if (c == ';') {
        colors_.push_back(colorGiven_ ? std::optional<COLORREF>(RGB(red_, green_, blue_)) : std::nullopt);
        red_ = green_ = blue_ = 0;
        colorGiven_ = false;
      }
    } else {
      ignorable_ = false;
      Byte(static_cast<unsigned char>(c));
    }
  }
  // Input that stops early leaves groups open. They are closed as if their braces were there, so a
  // picture cut off in its data is still added with the bytes it has.
  Flush();
  while (stack_.size() > 1) Pop();
  FlushListText();
  if (out_.paras.empty()) out_.paras.push_back(Top().para);
  // All groups are closed by now, so Top() no longer knows the last paragraph's format. Text
  // without a closing \par takes the one saved with it; after a final break there is nothing to
  // restore.
  if (paraHasText_) out_.paras.back() = lastPara_;
  return true;
}

}  // namespace

// Maps a Windows charset number to its code page. The result is not checked against the system;
// RtfReader::CodePage does that.
UINT RtfCodePageOfCharset(int charset, UINT fallback) {
  switch (charset) {
    // The ANSI, default and symbol charsets name no particular page, so the document's own
    // applies.
    case 0: case 1: case 2: return fallback;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return fallback;
  }
}

bool LooksLikeRtf(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t')) ++i;
  // When the input is empty or all white space, i equals its size, for which substr returns an
  // empty view instead of throwing. The version digit after the signature is not examined.
  return bytes.substr(i, 5) == "{\\rtf";
}

bool ReadRtf(std::string_view bytes, const CharFormat& base, const ParaFormat& basePara, Fragment& out) {
  // Cleared before the check, so a false return always leaves the caller an empty fragment,
  // whether the signature was missing or the nesting too deep.
  out = Fragment{};
  if (!LooksLikeRtf(bytes)) return false;
  RtfReader reader(bytes, base, basePara, out);
  const bool ok = reader.Run();
  if (!ok) out = Fragment{};
  return ok;
}

}  // namespace win32::richedit
