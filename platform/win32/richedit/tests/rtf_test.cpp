// RTF in and out: the reader over a table of inputs, our own round trip, pictures, and the
// independent judges: unrtf reads what we write, and we read what pandoc writes.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "richedit_host.h"
#include "richedit_model.h"
#include "win32/codepage.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_gdi.h"

namespace {

using win32::richedit::CharFormat;
using win32::richedit::Fragment;
using win32::richedit::ParaFormat;
using win32::richedit::ReadRtf;
using RtfControlTest = retest::RichEditTest;

Fragment Read(const std::string& rtf) {
  Fragment f;
  EXPECT_TRUE(ReadRtf(rtf, CharFormat{}, ParaFormat{}, f)) << rtf;
  return f;
}

TEST(RtfRead, TextSurvivesEscapesDestinationsAndUnknownWords) {
  struct Case {
    const char* rtf;
    std::u16string text;
  } cases[] = {
      {R"({\rtf1 Hello\par World})", u"Hello\rWorld"},
      {R"({\rtf1 a\tab b\line c\~d\{e\}\\})", u"a\tb\x0B" u"c\u00a0d{e}\\"},
      // \uN with its fallback skipped, \uc0 without, negative values, and the count reset by a group.
      {R"({\rtf1 Caf\u233\'e9 \uc2\u8364XYz{\uc0\u-3913}})", u"Caf\u00e9 \u20acz\uf0b7"},
      {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", u"\u041f\u0440\u0438"},
      // A font's charset chooses the code page of its \'hh bytes.
      {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset238 Arial CE;}}\f1\'b9\f0\'b9})", u"\u0105\u00b9"},
      // Ignorable and known non-text destinations are skipped; unknown words are not text.
      {R"({\rtf1{\*\generator Writer 1.0;}{\info{\title T}}{\stylesheet{\s0 Normal;}}A\foo12 B\*\bar C{\*\unknown hidden}D})",
       u"ABCD"},
      {R"({\rtf1 x{\pict\pngblip 89504e47}y{\*\bkmkstart m}z})", u"x\ufffcyz"},
      // \bin skips its bytes even when they look like RTF.
      {"{\\rtf1 a\\bin3 {}\\b})", u"ab"},
      {R"({\rtf1 \lquote q\rquote  \ldblquote Q\rdblquote  \endash \emdash \bullet})",
       u"\u2018q\u2019 \u201cQ\u201d \u2013\u2014\u2022"},
      // Table cells become tabs and rows paragraphs, so their text stays apart.
      {R"({\rtf1 \trowd\cellx1000\cellx2000 \intbl one\cell two\cell\row after})", u"one\ttwo\t\rafter"},
      // List text is kept unless the paragraph says it is numbered.
      {R"({\rtf1{\pntext 1.\tab}{\*\pn\pnlvlbody\pndec}item\par\pard {\listtext \bullet\tab}other})",
       u"item\r\u2022\tother"},
      // Text after the outer group is not read.
      {R"({\rtf1 in}out)", u"in"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.rtf).text, c.text) << c.rtf;

  Fragment f;
  EXPECT_FALSE(ReadRtf("plain text", CharFormat{}, ParaFormat{}, f));
  EXPECT_FALSE(ReadRtf("{\\rtf1 " + std::string(500, '{') + "x" + std::string(500, '}') + "}", CharFormat{},
                       ParaFormat{}, f));
  EXPECT_EQ(Read("{\\rtf1 " + std::string(150, '{') + "deep" + std::string(150, '}') + "}").text, u"deep");
  EXPECT_EQ(Read("{\\rtf1 unclosed {\\b bold").text, u"unclosed bold");
}

TEST(RtfRead, CharacterAndParagraphPropertiesFollowTheGroups) {
  const Fragment f = Read(
      R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\fmodern Courier New;}})"
      R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
      R"(\pard\qc\li720\fi-360\sb120\tx2300 n{\b b{\i bi}}{\f1\fs32\cf1 big}\ul u\ulnone\strike s\strike0\par)"
      R"(\pard\qr{\super up}\protect p\plain k\par})");
  ASSERT_EQ(f.text, u"nbbibigus\ruppk\r");
  auto fmt = [&](size_t i) { return f.formats[i]; };
  EXPECT_EQ(fmt(0).effects & (CFE_BOLD | CFE_ITALIC), 0u);
  EXPECT_EQ(fmt(0).face, u"Arial");
  EXPECT_EQ(fmt(1).effects & (CFE_BOLD | CFE_ITALIC), CFE_BOLD);
  EXPECT_EQ(fmt(2).effects & (CFE_BOLD | CFE_ITALIC), CFE_BOLD | CFE_ITALIC);
  EXPECT_EQ(fmt(4).face, u"Courier New");
  EXPECT_EQ(fmt(4).height, 320);
  EXPECT_EQ(fmt(4).color, RGB(255, 0, 0));
  EXPECT_FALSE(fmt(4).effects & CFE_AUTOCOLOR);
  EXPECT_EQ(fmt(7).effects & (CFE_UNDERLINE | CFE_STRIKEOUT), CFE_UNDERLINE);
  EXPECT_EQ(fmt(8).effects & (CFE_UNDERLINE | CFE_STRIKEOUT), CFE_STRIKEOUT);
  EXPECT_TRUE(fmt(10).effects & CFE_SUPERSCRIPT);
  EXPECT_TRUE(fmt(12).effects & CFE_PROTECTED);
  EXPECT_FALSE(fmt(13).effects & CFE_PROTECTED);  // \plain
  ASSERT_EQ(f.paras.size(), 3u);
  EXPECT_EQ(f.paras[0].alignment, PFA_CENTER);
  EXPECT_EQ(f.paras[0].startIndent, 360);  // \li720\fi-360: the first line at 360, the rest at 720
  EXPECT_EQ(f.paras[0].offset, 360);
  EXPECT_EQ(f.paras[0].spaceBefore, 120);
  EXPECT_EQ(f.paras[0].tabs, std::vector<LONG>{2300});
  EXPECT_EQ(f.paras[1].alignment, PFA_RIGHT);
}

TEST(RtfRead, HyperlinkFieldsMarkTheirResultAsALinkToTheTarget) {
  const Fragment f = Read(
      R"({\rtf1 see {\field{\*\fldinst{HYPERLINK "https://example.org/a?b=1"}}{\fldrslt{\ul here}}} and )"
      R"({\field{\*\fldinst PAGE}{\fldrslt 7}}})");
  ASSERT_EQ(f.text, u"see here and 7");
  EXPECT_FALSE(f.formats[3].effects & CFE_LINK);
  EXPECT_TRUE(f.formats[4].effects & CFE_LINK);
  EXPECT_EQ(f.formats[4].linkTarget, u"https://example.org/a?b=1");
  EXPECT_FALSE(f.formats[8].effects & CFE_LINK);
  EXPECT_FALSE(f.formats[13].effects & CFE_LINK);  // other fields keep their result as text
}

// Our writer read back by our reader keeps text, character runs, paragraphs and links.
TEST_F(RtfControlTest, RtfWrittenByTheControlReadsBackTheSame) {
  HWND h = Make();
  SetWindowTextW(h, u"Title\rbold italic {braces} \\ caf\u00e9 \u20ac \u4e2d\tend\rlink here");
  SetEffects(h, 6, 10, CFM_BOLD, CFE_BOLD);
  SetEffects(h, 11, 17, CFM_ITALIC | CFM_COLOR, CFE_ITALIC);
  const LONG link = static_cast<LONG>(Text(h).find(u"link"));
  SetEffects(h, link, link + 4, CFM_LINK, CFE_LINK);
  Select(h, 0, 0);
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_ALIGNMENT | PFM_NUMBERING;
  pf.wAlignment = PFA_CENTER;
  pf.wNumbering = PFN_BULLET;
  SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  const std::string rtf = retest::StreamOut(h, SF_RTF);

  HWND copy = Make(ES_MULTILINE, {0, 110, 200, 200});
  EXPECT_GT(retest::StreamIn(copy, SF_RTF, rtf), 0);
  EXPECT_EQ(Text(copy), Text(h)) << rtf;
  for (auto [a, b] : {std::pair{6, 10}, {11, 17}, {link, link + 4}, {0, 5}, {18, 30}}) {
    const CHARFORMAT2W x = FormatOf(h, a, b), y = FormatOf(copy, a, b);
    EXPECT_EQ(x.dwMask, y.dwMask) << a;
    EXPECT_EQ(x.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_LINK | CFE_AUTOCOLOR),
              y.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_LINK | CFE_AUTOCOLOR))
        << a;
    EXPECT_EQ(x.yHeight, y.yHeight);
    EXPECT_EQ(std::u16string(x.szFaceName), std::u16string(y.szFaceName));
  }
  Select(copy, 2, 2);
  PARAFORMAT2 got{};
  got.cbSize = sizeof got;
  SendMessageW(copy, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.wAlignment, PFA_CENTER);
  EXPECT_EQ(got.wNumbering, PFN_BULLET);

  // The selection alone, streamed into the middle of another text.
  Select(h, 6, 17);
  const std::string part = retest::StreamOut(h, SF_RTF | SFF_SELECTION);
  Select(copy, 0, 0);
  retest::StreamIn(copy, SF_RTF | SFF_SELECTION, part);
  EXPECT_EQ(Text(copy).substr(0, 12), u"bold italicT");
  EXPECT_TRUE(FormatOf(copy, 0, 4).dwEffects & CFE_BOLD);

  // Not RTF: nothing changes and the error is reported.
  DWORD error = 0;
  EXPECT_EQ(retest::StreamIn(copy, SF_RTF, "not rtf at all", &error), 0);
  EXPECT_NE(error, 0u);
  EXPECT_EQ(Text(copy).substr(0, 12), u"bold italicT");
}

using retest::RunTool;

std::string TempFile(const std::string& name, const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() / ("veldra-re-" + std::to_string(getpid()) + "-" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Words of a text, so that line breaking and spacing of a converter do not matter.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!cur.empty()) w.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

TEST_F(RtfControlTest, UnrtfReadsTheSameTextFromWhatTheControlWrites) {
  if (access("/usr/bin/unrtf", X_OK) != 0) FAIL() << "/usr/bin/unrtf is missing: install the Debian package unrtf";
  HWND h = Make();
  const std::u16string text =
      u"Quarterly report {draft}\rRevenue rose by 12% \\ costs fell.\rCaf\u00e9 na\u00efve \u00bd done";
  SetWindowTextW(h, text.c_str());
  SetEffects(h, 0, 9, CFM_BOLD, CFE_BOLD);
  SetEffects(h, 25, 32, CFM_ITALIC | CFM_UNDERLINE, CFE_ITALIC | CFE_UNDERLINE);
  SetEffects(h, 40, 43, CFM_COLOR, 0);
  const std::string path = TempFile("out.rtf", retest::StreamOut(h, SF_RTF));
  std::string out = RunTool("/usr/bin/unrtf --text " + path + " 2>/dev/null");
  std::filesystem::remove(path);
  // unrtf's text output: comment lines, a rule, then the text in Latin-1.
  const size_t rule = out.find("-----------------\n");
  ASSERT_NE(rule, std::string::npos) << out;
  out = out.substr(rule + 18);
  EXPECT_EQ(Words(out), Words(win32::WideToMultiByte(text, 28591)));
}

TEST_F(RtfControlTest, RtfFromPandocOpensWithItsTextAndItsBoldAndItalicRuns) {
  if (access("/usr/bin/pandoc", X_OK) != 0) FAIL() << "/usr/bin/pandoc is missing: install the Debian package pandoc";
  const std::string md =
      "# Minutes\n\nThe **budget was approved** and *two items* were deferred.\n\n"
      "- first point\n- second point\n\n1. one\n2. two\n\nSee [the archive](https://example.org/minutes) "
      "for caf\xc3\xa9 notes.\n";
  const std::string in = TempFile("in.md", md);
  const std::string rtf = RunTool("/usr/bin/pandoc -s -f markdown -t rtf " + in);
  std::filesystem::remove(in);
  ASSERT_FALSE(rtf.empty());
  HWND h = Make();
  EXPECT_GT(retest::StreamIn(h, SF_RTF, rtf), 0);
  const std::u16string t = Text(h);
  for (const std::u16string want :
       {u"Minutes\r", u"The budget was approved and two items were deferred.\r", u"\u2022\tfirst point\r",
        u"\u2022\tsecond point\r", u"1.\tone\r", u"2.\ttwo\r", u"See the archive for caf\u00e9 notes."}) {
    EXPECT_NE(t.find(want), std::u16string::npos) << std::string(want.begin(), want.end());
  }
  auto at = [&](std::u16string_view s) { return static_cast<LONG>(t.find(s)); };
  auto effects = [&](std::u16string_view s) {
    return FormatOf(h, at(s), at(s) + static_cast<LONG>(s.size()));
  };
  CHARFORMAT2W bold = effects(u"budget was approved");
  EXPECT_TRUE((bold.dwMask & CFM_BOLD) && (bold.dwEffects & CFE_BOLD));
  EXPECT_FALSE(bold.dwEffects & CFE_ITALIC);
  CHARFORMAT2W italic = effects(u"two items");
  EXPECT_TRUE((italic.dwMask & CFM_ITALIC) && (italic.dwEffects & CFE_ITALIC));
  EXPECT_FALSE(italic.dwEffects & CFE_BOLD);
  CHARFORMAT2W plain = effects(u"were deferred");
  EXPECT_TRUE((plain.dwMask & (CFM_BOLD | CFM_ITALIC)) == (CFM_BOLD | CFM_ITALIC));
  EXPECT_FALSE(plain.dwEffects & (CFE_BOLD | CFE_ITALIC));
  CHARFORMAT2W link = effects(u"the archive");
  EXPECT_TRUE((link.dwMask & CFM_LINK) && (link.dwEffects & CFE_LINK));
  EXPECT_TRUE(effects(u"Minutes").dwEffects & CFE_BOLD);  // pandoc writes headings bold
}

}  // namespace

namespace {

// Streaming RTF over an existing text gives every paragraph, the last one too, its own format.
TEST_F(RtfControlTest, StreamedParagraphFormatsReplaceTheOldOnes) {
  HWND h = Make();
  SetWindowTextW(h, u"old text");
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_ALIGNMENT;
  pf.wAlignment = PFA_RIGHT;
  SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  retest::StreamIn(h, SF_RTF, R"({\rtf1\pard\qc centred\par\pard\qj justified\par})");
  EXPECT_EQ(Text(h), u"centred\rjustified");
  for (auto [at, want] : {std::pair{2, PFA_CENTER}, {10, PFA_JUSTIFY}}) {
    Select(h, at, at);
    PARAFORMAT2 got{};
    got.cbSize = sizeof got;
    SendMessageW(h, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.wAlignment, want) << at;
  }
}

}  // namespace

namespace {

using win32::richedit::Picture;

// A 4 x 4 red PNG.
const char kRedPngHex[] =
    "89504e470d0a1a0a0000000d4948445200000004000000040802000000269309290000001049444154789c63f8cfc000470cc4"
    "7100ae930ff1d05f239e0000000049454e44ae426082";

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(RtfRead, PicturesBecomeObjectCharactersWithTheirBytesAndSizes) {
  const std::string png = FromHex(kRedPngHex);
  struct Case {
    std::string rtf;
    std::u16string text;
    Picture::Kind kind;
    std::string data;
  } cases[] = {
      {std::string("{\\rtf1 a{\\pict\\pngblip\\picw4\\pich4\\picwgoal600\\pichgoal300\n") + kRedPngHex + "}b}", u"a\ufffcb",
       Picture::Kind::Png, png},
      // Hex split over lines, upper case, with an ignorable group inside the picture.
      {"{\\rtf1 {\\pict{\\*\\blipuid 0011}\\jpegblip FF D8\r\nFFd9}}", u"\ufffc", Picture::Kind::Jpeg,
       std::string("\xff\xd8\xff\xd9")},
      // Binary data after \bin.
      {std::string("{\\rtf1 {\\pict\\emfblip\\bin3 ") + std::string("\x01}\x02", 3) + "}}", u"\ufffc",
       Picture::Kind::Emf, std::string("\x01}\x02", 3)},
      {"{\\rtf1 {\\pict\\wmetafile8\\picw100\\pich50 0102}}", u"\ufffc", Picture::Kind::Wmf, "\x01\x02"},
      // A kind not shown is kept with its words.
      {"{\\rtf1 {\\pict\\dibitmap0\\wbmbitspixel24\\picw2\\pich2 0102}}", u"\ufffc", Picture::Kind::Other, "\x01\x02"},
      // Newer writers: the shape picture is read, its older copy for other readers is not.
      {std::string("{\\rtf1 x{\\*\\shppict{\\pict\\pngblip ") + kRedPngHex +
           "}}{\\nonshppict{\\pict\\wmetafile8 0102}}y}",
       u"x\ufffcy", Picture::Kind::Png, png},
  };
  for (const Case& c : cases) {
    const Fragment f = Read(c.rtf);
    ASSERT_EQ(f.text, c.text) << c.rtf;
    const size_t at = f.text.find(u'\ufffc');
    ASSERT_TRUE(f.formats[at].picture) << c.rtf;
    EXPECT_EQ(f.formats[at].picture->kind, c.kind) << c.rtf;
    EXPECT_EQ(f.formats[at].picture->data, c.data) << c.rtf;
    if (at > 0) { EXPECT_FALSE(f.formats[at - 1].picture); }
  }
  const Fragment sized = Read(cases[0].rtf);
  EXPECT_EQ(sized.formats[1].picture->WidthTwips(), 600);
  EXPECT_EQ(sized.formats[1].picture->HeightTwips(), 300);
  // Without a goal size the source size counts: pixels for bitmaps, 0.01 mm for metafiles.
  EXPECT_EQ(Read(cases[3].rtf).formats[0].picture->WidthTwips(), 100 * 1440 / 2540);

  // Written back, that picture keeps its words and bytes for the readers that know its kind.
  win32::richedit::TextModel model;
  model.ReplaceWithFragment(0, 0, Read(cases[4].rtf), false);
  EXPECT_NE(win32::richedit::WriteRtf(model, 0, model.Length(), false).find("{\\pict\\dibitmap0\\wbmbitspixel24\\picw2\\pich2\r\n0102}"),
            std::string::npos);

  // Pictures without data and pictures in skipped places leave no character.
  for (const char* rtf : {"{\\rtf1 a{\\pict\\pngblip}b}", "{\\rtf1 a{\\header{\\pict\\pngblip 0102}}b}"})
    EXPECT_EQ(Read(rtf).text.find(u'\ufffc'), std::u16string::npos) << rtf;
}

// An object's class name beyond ASCII, from bytes in the document's or the font's code page or
// from \uN, is written in the font's code page as \'hh (\uN where that page has no bytes for a
// character) and reads back the same.
TEST(RtfRead, ObjectClassNamesBeyondAsciiReadBackTheSame) {
  const std::string object = "{\\*\\objdata 0102}{\\result{\\pict\\pngblip 89}}}";
  struct Case {
    std::string rtf;
    const char* cls;      // UTF-8
    const char* written;  // in the class group written back, or empty
  } cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1251 {\\object{\\*\\objclass \\'e9x}" + object + "}", "\xD0\xB9x", ""},
      {"{\\rtf1\\ansi{\\fonttbl{\\f1\\fcharset204 Arial;}}\\f1{\\object{\\*\\objclass A\\'e9\\u12354?}" + object + "}",
       "A\xD0\xB9\xE3\x81\x82", "{\\*\\objclass A\\'e9\\u12354?}"},
      {"{\\rtf1\\ansi{\\object{\\*\\objclass \\u-10179?\\u-8704?\\{x\\}}" + object + "}", "\xF0\x9F\x98\x80{x}", ""},
  };
  for (const Case& c : cases) {
    const Fragment f = Read(c.rtf);
    ASSERT_EQ(f.text, u"\ufffc") << c.rtf;
    ASSERT_TRUE(f.formats[0].picture) << c.rtf;
    EXPECT_EQ(f.formats[0].picture->objClass, c.cls) << c.rtf;
    win32::richedit::TextModel model;
    model.ReplaceWithFragment(0, 0, f, false);
    const std::string written = win32::richedit::WriteRtf(model, 0, model.Length(), false);
    EXPECT_NE(written.find(c.written), std::string::npos) << written;
    const Fragment back = Read(written);
    ASSERT_TRUE(!back.formats.empty() && back.formats[0].picture) << written;
    EXPECT_EQ(back.formats[0].picture->objClass, c.cls) << written;
  }
}

// A control holding text and two pictures: what it writes reads back with the same pictures,
// unrtf extracts the PNG byte for byte, and pandoc keeps the text and the image.
TEST_F(RtfControlTest, PicturesRoundTripAndTheJudgesSeeThem) {
  HWND h = Make();
  const std::string png = FromHex(kRedPngHex);
  const std::string rtf = std::string("{\\rtf1\\ansi Before {\\pict\\pngblip\\picw4\\pich4\\picwgoal600\\pichgoal600 ") +
                          kRedPngHex + "} middle {\\pict\\wmetafile8\\picw2540\\pich2540 0100090000}\\par after.}";
  ASSERT_GT(retest::StreamIn(h, SF_RTF, rtf), 0);
  EXPECT_EQ(Text(h), u"Before \ufffc middle \ufffc\rafter.");
  // Typing after a picture gives plain text.
  Select(h, 8, 8);
  Replace(h, u"X");
  const std::string out = retest::StreamOut(h, SF_RTF);
  Fragment again = Read(out);
  ASSERT_EQ(again.text, u"Before \ufffcX middle \ufffc\rafter.\r");  // a whole document ends with \par
  EXPECT_FALSE(again.formats[8].picture);
  ASSERT_TRUE(again.formats[7].picture && again.formats[17].picture);
  EXPECT_EQ(again.formats[7].picture->data, png);
  EXPECT_EQ(again.formats[7].picture->WidthTwips(), 600);
  EXPECT_EQ(again.formats[17].picture->kind, Picture::Kind::Wmf);
  EXPECT_EQ(again.formats[17].picture->data, std::string("\x01\x00\x09\x00\x00", 5));

  // The picture is drawn in the control: red where it stands (600 twips = 40 pixels square).
  ui::Driver driver;
  const std::string shot = TempFile("pict.png", "");
  ASSERT_TRUE(driver.SavePng(h, shot));
  const win32::ScopedGdiObject saved(LoadPictureFile(shot.c_str()));
  ASSERT_TRUE(saved);
  const win32::ScopedDC mem(CreateCompatibleDC(nullptr));
  const win32::ScopedSelectObject with_saved(mem.get(), saved.get());
  const POINTL at = Pos(h, 7);
  EXPECT_EQ(GetPixel(mem.get(), at.x + 20, at.y + 10), RGB(255, 0, 0));
  EXPECT_NE(GetPixel(mem.get(), at.x + 20, at.y + 50), RGB(255, 0, 0));  // below the line
  std::filesystem::remove(shot);

  if (access("/usr/bin/unrtf", X_OK) != 0) FAIL() << "/usr/bin/unrtf is missing: install the Debian package unrtf";
  if (access("/usr/bin/pandoc", X_OK) != 0) FAIL() << "/usr/bin/pandoc is missing: install the Debian package pandoc";
  const auto dir = std::filesystem::temp_directory_path() / ("veldra-re-pict-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "doc.rtf").string();
  std::ofstream(file, std::ios::binary) << out;
  const std::string html = RunTool("cd '" + dir.string() + "' && /usr/bin/unrtf --html doc.rtf 2>/dev/null");
  EXPECT_NE(html.find("Before"), std::string::npos) << html;
  EXPECT_NE(html.find("after."), std::string::npos) << html;
  EXPECT_NE(html.find("<img src=\"pict001.png\""), std::string::npos) << html;
  std::ifstream extracted(dir / "pict001.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(extracted), {}), png);
  const std::string pandoc = RunTool("/usr/bin/pandoc -f rtf -t html --extract-media='" + (dir / "media").string() +
                                     "' '" + file + "'");
  EXPECT_NE(pandoc.find("Before"), std::string::npos) << pandoc;
  EXPECT_NE(pandoc.find("<img"), std::string::npos) << pandoc;
  bool found = false;
  if (std::filesystem::exists(dir / "media"))
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "media")) {
      std::ifstream in(e.path(), std::ios::binary);
      found = found || std::string(std::istreambuf_iterator<char>(in), {}) == png;
    }
  EXPECT_TRUE(found) << "pandoc did not extract the PNG";
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The formats kept as runs against one id a character, over a fixed series of inserts, erases,
// sets and transforms at the ends, in the middle and across run edges.
TEST(FormatRunsTest, RunsAgreeWithOneIdACharacter) {
  win32::richedit::FormatRuns runs;
  std::vector<std::uint32_t> plain;
  unsigned seed = 7;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return n ? (seed >> 16) % n : 0;
  };
  for (int step = 0; step < 3000; ++step) {
    const auto len = static_cast<LONG>(plain.size());
    const LONG a = static_cast<LONG>(next(static_cast<unsigned>(len) + 1));
    const LONG b = a + static_cast<LONG>(next(static_cast<unsigned>(len - a) + 1));
    switch (next(4)) {
      case 0: {
        std::vector<std::uint32_t> ids(next(6) + 1);
        for (auto& id : ids) id = next(3);
        runs.Insert(a, ids);
        plain.insert(plain.begin() + a, ids.begin(), ids.end());
        break;
      }
      case 1:
        runs.Erase(a, b);
        plain.erase(plain.begin() + a, plain.begin() + b);
        break;
      case 2: {
        const std::uint32_t id = next(3);
        runs.Set(a, b, id);
        std::fill(plain.begin() + a, plain.begin() + b, id);
        break;
      }
      default:
        runs.Transform(a, b, [](std::uint32_t id) { return (id + 1) % 3; });
        for (LONG i = a; i < b; ++i) plain[static_cast<size_t>(i)] = (plain[static_cast<size_t>(i)] + 1) % 3;
        break;
    }
    ASSERT_EQ(runs.Length(), static_cast<LONG>(plain.size())) << step;
    ASSERT_EQ(runs.Ids(0, runs.Length()), plain) << step;
    for (LONG i = 0; i < runs.Length(); i += 3) ASSERT_EQ(runs.At(i), plain[static_cast<size_t>(i)]) << step;
  }
}

}  // namespace
