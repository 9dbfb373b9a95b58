// Messages of the rich edit control: text and selection, character and paragraph formats,
// find, lines and positions, undo, streams and the notifications they cause.
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "richedit_host.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/module.h"
#include "win32/scoped_gdi.h"

namespace {

using retest::Notes;
using retest::RichEditTest;

// The control keeps a break as one "\r", so this text is 13 characters inside and 15 when a break
// is counted as "\r\n". Positions and ranges in the messages below count the short form; only the
// window text calls and GTL_USECRLF count the long one.
TEST_F(RichEditTest, TextAndSelectionMessagesCountAParagraphBreakAsOneCharacter) {
  HWND h = Make();
  SetWindowTextW(h, u"one\r\ntwo\nthree");
  EXPECT_EQ(Text(h), u"one\rtwo\rthree");
  EXPECT_EQ(GetWindowTextLengthW(h), 15);  // WM_GETTEXT gives "\r\n"
  WCHAR buf[32];
  GetWindowTextW(h, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"one\r\ntwo\r\nthree");
  // Code page 1200 is UTF-16. With GTL_USECRLF the two breaks add one character each: 13 + 2 = 15,
  // the same answer as GetWindowTextLengthW gives above.
  GETTEXTLENGTHEX crlf{GTL_USECRLF | GTL_NUMCHARS, 1200};
  EXPECT_EQ(SendMessageW(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&crlf), 0), 15);
  // A length cannot be asked for in characters and in bytes at once, so the pair is refused with
  // an error code instead of a count.
  GETTEXTLENGTHEX bad{GTL_NUMCHARS | GTL_NUMBYTES, 1200};
  EXPECT_EQ(SendMessageW(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&bad), 0), E_INVALIDARG);

  // a and b are the range asked for, want is the range the control then reports. Reversed ends
  // come back in order. A start past the text stops at 13, but an end may reach 14, so {50, 60}
  // becomes {13, 14}. An end of -1 after a start of 0 stops at 13.
  struct Case {
    LONG a, b;
    CHARRANGE want;
  } cases[] = {{4, 7, {4, 7}},     {7, 4, {4, 7}},       {0, -1, {0, 13}}, {50, 60, {13, 14}},
               {0, 100, {0, 14}},  // past the end: the final paragraph mark counts
               {-1, 3, {13, 13}},  {4, 7, {4, 7}},       {-1, -1, {13, 13}}};  // -1: the caret at the end
  // The cases share one window, so each starts from the selection the one before it left. {4, 7}
  // comes twice to show that a plain range still works after the clamped and negative ones.
  for (const Case& c : cases) {
    Select(h, c.a, c.b);
    const CHARRANGE got = Sel(h);
    EXPECT_EQ(got.cpMin, c.want.cpMin) << c.a << "," << c.b;
    EXPECT_EQ(got.cpMax, c.want.cpMax) << c.a << "," << c.b;
  }
  CHARRANGE past{0, 100};
  EXPECT_EQ(SendMessageW(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&past)), 14) << "answers the end it selected";
  // Characters 4 to 7 are "two". The replacement is four characters as given but three once its
  // "\r\n" has become "\r", so the caret ends at 4 + 3 = 7.
  Select(h, 4, 7);
  Replace(h, u"2\r\n2");
  EXPECT_EQ(Text(h), u"one\r2\r2\rthree");
  EXPECT_EQ(Sel(h).cpMin, 7);
  // The message is given no buffer size: buf must have room for the range and a terminating null,
  // here 3 + 1 of its 32 characters.
  TEXTRANGEW tr{{4, 7}, buf};
  EXPECT_EQ(SendMessageW(h, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)), 3);
  EXPECT_EQ(std::u16string(buf), u"2\r2");
  Select(h, 0, 3);
  EXPECT_EQ(SendMessageW(h, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buf)), 3);
  EXPECT_EQ(std::u16string(buf), u"one");
  // SEL_MULTICHAR joins SEL_TEXT because three characters are selected; a single one gives
  // SEL_TEXT alone.
  EXPECT_EQ(SendMessageW(h, EM_SELECTIONTYPE, 0, 0), SEL_TEXT | SEL_MULTICHAR);
}

// A zoom is held as numerator and denominator, and both limits are themselves allowed: 64/1 and
// 1/64 pass, 65/1 and 1/65 do not. 0/0 is accepted and means no zoom, while a zero denominator
// under a nonzero numerator is refused.
TEST_F(RichEditTest, ZoomIsARatioWithinLimits) {
  HWND h = Make();
  // Start values the control does not answer with, so that an EM_GETZOOM that writes nothing
  // cannot pass for one that reports 0/0.
  int num = -1, den = -1;
  EXPECT_TRUE(SendMessageW(h, EM_GETZOOM, reinterpret_cast<WPARAM>(&num), reinterpret_cast<LPARAM>(&den)));
  EXPECT_EQ(num, 0) << "no zoom at first";
  EXPECT_EQ(den, 0);
  const struct {
    int num, den;
    BOOL ok;
  } cases[] = {{3, 2, TRUE}, {64, 1, TRUE}, {1, 64, TRUE}, {65, 1, FALSE}, {1, 65, FALSE}, {-1, 2, FALSE},
               {2, 0, FALSE}, {0, 0, TRUE}};
  // The last accepted ratio. A refused one must leave it standing: after 1/64 the next four cases
  // are refused, and each must still read back 1/64 until 0/0 replaces it.
  int wantNum = 0, wantDen = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageW(h, EM_SETZOOM, static_cast<WPARAM>(c.num), c.den), c.ok) << c.num << "/" << c.den;
    if (c.ok) {
      wantNum = c.num;
      wantDen = c.den;
    }
    SendMessageW(h, EM_GETZOOM, reinterpret_cast<WPARAM>(&num), reinterpret_cast<LPARAM>(&den));
    EXPECT_EQ(num, wantNum) << c.num << "/" << c.den;
    EXPECT_EQ(den, wantDen) << c.num << "/" << c.den;
  }
}

// The rows of the picture above `below` that hold any pixel darker than light grey.
int InkRows(const std::string& png, int below) {
  const win32::ScopedGdiObject bmp(LoadPictureFile(png.c_str()));
  // -1 cannot be mistaken for a count of rows. In the zoom test it fails either the check that
  // ink[0] is positive or the ratio of the two counts.
  if (!bmp) return -1;
  BITMAP bm{};
  GetObjectW(bmp.get(), sizeof bm, &bm);
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC mem = memory.get();
  // GetPixel reads through a DC, so the bitmap has to be selected into one. The guards go in
  // reverse order of declaration: the selection first, then the DC, then the bitmap, which must
  // not be deleted while it is selected.
  const win32::ScopedSelectObject with_bmp(mem, bmp.get());
  int rows = 0;
  // The limit is cut to the height of the picture, since the caller passes a position in the text
  // that may lie below its last row.
  for (int y = 0; y < std::min<int>(below, bm.bmHeight); ++y)
    for (int x = 0; x < bm.bmWidth; ++x) {
      const COLORREF c = GetPixel(mem, x, y);
      // The three channels are summed, so the limit is an average of 160: black gives 0 and
      // counts, a light grey of 192 gives 576 against 480 and does not. Faint edges of smoothed
      // letters are thus left out.
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 160) {
        ++rows;
        // One dark pixel is enough; going on would count the same row again.
        break;
      }
    }
  return rows;
}

// Measures the same two lines without zoom and at 2/1 and compares the ratios. Positions come from
// the control's layout and ink from a saved picture, so a zoom that reaches only the layout or
// only the drawing fails one of the checks.
TEST_F(RichEditTest, ZoomScalesTheTextAndItsLayout) {
  HWND h = Make(ES_MULTILINE, {0, 0, 240, 120});
  SetWindowTextW(h, u"Hg zoom\rsecond");
  ui::Driver driver;
  const auto dir = std::filesystem::temp_directory_path();
  int lineTop[2], ink[2], width[2];
  for (int i = 0; i < 2; ++i) {
    // The first pass sets 0/0, which is no zoom, and the second 2/1.
    ASSERT_TRUE(SendMessageW(h, EM_SETZOOM, i ? 2 : 0, i ? 1 : 0));
    // "Hg zoom" takes characters 0 to 6 and its break is 7, so 8 is the "s" of "second". Its y is
    // where the first line ends, which also bounds the rows counted in the picture.
    lineTop[i] = Pos(h, 8).y;  // the second line
    width[i] = Pos(h, 7).x - Pos(h, 0).x;
    // The process id keeps the pictures of test runs going on at the same time apart.
    const std::string shot = (dir / ("veldra-richzoom-" + std::to_string(i + 1) + "x-" +
                                     std::to_string(getpid()) + ".png")).string();
    ASSERT_TRUE(driver.SavePng(h, shot));
    ink[i] = InkRows(shot, lineTop[i]);
    if (!getenv("VELDRA_KEEP_SHOTS")) std::filesystem::remove(shot);
  }
  // These two values are divisors below. They also catch a second line that did not move down and
  // a picture with no text in it.
  ASSERT_GT(lineTop[0], 0);
  ASSERT_GT(ink[0], 0);
  // Sizes are rounded to whole pixels and a font at twice the size is not an exact double, hence a
  // tolerance: 1.8 to 2.2 for the line height, 1.7 to 2.3 for ink and width.
  EXPECT_NEAR(double(lineTop[1]) / lineTop[0], 2.0, 0.2) << lineTop[0] << " " << lineTop[1];
  EXPECT_NEAR(double(ink[1]) / ink[0], 2.0, 0.3) << ink[0] << " " << ink[1];
  EXPECT_NEAR(double(width[1]) / width[0], 2.0, 0.3) << width[0] << " " << width[1];
}

// When a format is read, dwMask tells which attributes have one value over the whole range, and
// the value of an attribute missing from it means nothing. The ranges count in "plain bold mixed":
// 0 to 5 is "plain", 6 to 10 "bold", 11 to 16 "mixed".
TEST_F(RichEditTest, CharacterFormatsApplyToTheirTargetAndReportWhatIsConsistent) {
  HWND h = Make();
  SetWindowTextW(h, u"plain bold mixed");
  SetEffects(h, 6, 10, CFM_BOLD, CFE_BOLD);
  CHARFORMAT2W cf = retest::RichEditTest::FormatOf(h, 6, 10);
  EXPECT_TRUE(cf.dwMask & CFM_BOLD);
  EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
  cf = FormatOf(h, 0, 10);  // half bold: bold is not consistent, the face is
  EXPECT_FALSE(cf.dwMask & CFM_BOLD);
  EXPECT_TRUE(cf.dwMask & CFM_FACE);
  EXPECT_EQ(std::u16string(cf.szFaceName), u"Arial");
  // Heights are in twips, twenty to a point: 240 is 12 point.
  EXPECT_EQ(cf.yHeight, 240);

  // Colour, underline, link and protection together; the ANSI layout of 60 bytes reads them back.
  Select(h, 11, 16);
  CHARFORMAT2W set{};
  // cbSize tells the control which version of the structure it is given, so it is set before every
  // call; the same message takes the short, the long, the ANSI and the wide layout.
  set.cbSize = sizeof set;
  set.dwMask = CFM_COLOR | CFM_UNDERLINE | CFM_LINK | CFM_PROTECTED;
  set.dwEffects = CFE_UNDERLINE | CFE_LINK | CFE_PROTECTED;
  // The colour counts only while CFE_AUTOCOLOR is absent from the effects. The check below has
  // that bit in its mask to show that it was cleared.
  set.crTextColor = RGB(0, 0, 255);
  EXPECT_TRUE(SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&set)));
  CHARFORMATA old{};
  old.cbSize = sizeof old;
  SendMessageW(h, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&old));
  EXPECT_EQ(old.crTextColor, RGB(0, 0, 255));
  EXPECT_EQ(old.dwEffects & (CFE_UNDERLINE | CFE_LINK | CFE_PROTECTED | CFE_AUTOCOLOR),
            CFE_UNDERLINE | CFE_LINK | CFE_PROTECTED);
  EXPECT_EQ(std::string(old.szFaceName), "Arial");
  CHARFORMATW wrongSize{};
  // 10 is the size of no version of the structure, so the message answers 0.
  wrongSize.cbSize = 10;
  EXPECT_EQ(SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&wrongSize)), 0);

  // SCF_WORD on an empty selection takes the word around the caret.
  Select(h, 2, 2);
  CHARFORMAT2W italic{};
  italic.cbSize = sizeof italic;
  italic.dwMask = CFM_ITALIC;
  italic.dwEffects = CFE_ITALIC;
  SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION | SCF_WORD, reinterpret_cast<LPARAM>(&italic));
  // The caret at 2 stands in "plain", so characters 0 to 5 turn italic. The space at 5 is outside
  // the word and stays upright.
  EXPECT_TRUE(FormatOf(h, 0, 5).dwEffects & CFE_ITALIC);
  EXPECT_FALSE(FormatOf(h, 5, 6).dwEffects & CFE_ITALIC);

  // An empty selection's format is what is typed next.
  Select(h, 5, 5);
  CHARFORMAT2W strike{};
  strike.cbSize = sizeof strike;
  strike.dwMask = CFM_STRIKEOUT;
  strike.dwEffects = CFE_STRIKEOUT;
  SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&strike));
  // The insertion follows at once, with no change of selection between, since the pending format
  // belongs to this caret. "X" becomes character 5 and is struck out; the "n" before it is not.
  Replace(h, u"X");
  EXPECT_TRUE(FormatOf(h, 5, 6).dwEffects & CFE_STRIKEOUT);
  EXPECT_FALSE(FormatOf(h, 4, 5).dwEffects & CFE_STRIKEOUT);
}

// A paragraph format reaches every paragraph the selection touches, even in part. In this text
// "first" starts at 0, "second" at 6 and "third" at 13.
TEST_F(RichEditTest, ParagraphFormatsCoverTheParagraphsOfTheSelection) {
  HWND h = Make();
  SetWindowTextW(h, u"first\rsecond\rthird");
  Select(h, 2, 8);  // "first" and "second"
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  // Only the fields named in the mask are applied. The right indent is left out, so it stays equal
  // in all three paragraphs, which the mixed read below relies on.
  pf.dwMask = PFM_ALIGNMENT | PFM_STARTINDENT | PFM_TABSTOPS | PFM_NUMBERING | PFM_OFFSET;
  pf.wAlignment = PFA_CENTER;
  pf.dxStartIndent = 720;
  pf.dxOffset = 360;
  pf.wNumbering = PFN_BULLET;
  pf.cTabCount = 1;
  pf.rgxTabs[0] = 2300;
  EXPECT_TRUE(SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)));
  // Reads with the longer PARAFORMAT2 what the shorter PARAFORMAT set. It moves the selection to
  // the range it reads, so an edit after it must select its own place again.
  auto get = [&](LONG a, LONG b) {
    Select(h, a, b);
    PARAFORMAT2 out{};
    out.cbSize = sizeof out;
    SendMessageW(h, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&out));
    return out;
  };
  PARAFORMAT2 second = get(7, 7);
  EXPECT_EQ(second.wAlignment, PFA_CENTER);
  EXPECT_EQ(second.dxStartIndent, 720);
  EXPECT_EQ(second.dxOffset, 360);
  EXPECT_EQ(second.wNumbering, PFN_BULLET);
  ASSERT_EQ(second.cTabCount, 1);
  EXPECT_EQ(second.rgxTabs[0], 2300);
  EXPECT_EQ(get(14, 14).wAlignment, PFA_LEFT);
  // The range runs from the centred "first" into the left aligned "third": alignment differs and
  // drops out of the mask, the right indent is the same throughout and stays in.
  PARAFORMAT2 mixed = get(0, 15);
  EXPECT_FALSE(mixed.dwMask & PFM_ALIGNMENT);
  EXPECT_TRUE(mixed.dwMask & PFM_RIGHTINDENT);

  // Splitting a paragraph gives both halves its format; joining keeps the later break's.
  Select(h, 3, 3);
  Replace(h, u"\r");
  // The text is now "fir", "st", "second", "third": position 1 lies in the first half and 5 in the
  // second.
  EXPECT_EQ(get(1, 1).wAlignment, PFA_CENTER);
  EXPECT_EQ(get(5, 5).wAlignment, PFA_CENTER);
  Select(h, 13, 14);  // the break between "second" and "third"
  Replace(h, u"");
  // The joined paragraph "secondthird" ends with the break that belonged to "third", and so it is
  // left aligned although its first half was centred.
  EXPECT_EQ(get(13, 13).wAlignment, PFA_LEFT);
}

// The words start at 0, 5, 10 and 15. With FR_DOWN the search runs from cpMin up to cpMax, where
// -1 is the end of the text; without it the search runs down from cpMin to cpMax, so cpMin is the
// larger. The answer is the start of the match, or -1.
TEST_F(RichEditTest, FindSearchesForwardOrBackwardWithinTheRange) {
  HWND h = Make();
  SetWindowTextW(h, u"Link link LINK linker");
  struct Case {
    WPARAM flags;
    CHARRANGE range;
    LONG want;
  } cases[] = {
      {FR_DOWN | FR_MATCHCASE, {0, -1}, 5},
      {FR_DOWN, {0, -1}, 0},
      {FR_DOWN, {1, -1}, 5},
      {FR_DOWN | FR_MATCHCASE, {6, -1}, 15},
      {FR_DOWN | FR_MATCHCASE | FR_WHOLEWORD, {6, -1}, -1},
      {FR_DOWN | FR_WHOLEWORD, {6, -1}, 10},
      {FR_DOWN, {0, 8}, 0},
      {FR_DOWN, {1, 8}, -1},  // the match must end inside the range
      {FR_MATCHCASE, {21, 0}, 15},  // backward from the end
      {0, {14, 6}, 10},
      {FR_MATCHCASE, {14, 6}, -1},
      {FR_MATCHCASE, {9, 0}, 5},
  };
  for (const Case& c : cases) {
    // The text sought is lower case, so with FR_MATCHCASE only 5 and the start of "linker" at 15
    // can match. FR_WHOLEWORD then rules out "linker", which is why both flags from 6 on find
    // nothing.
    FINDTEXTEXW ft{c.range, u"link", {}};
    EXPECT_EQ(SendMessageW(h, EM_FINDTEXTEXW, c.flags, reinterpret_cast<LPARAM>(&ft)), c.want)
        << c.flags << " " << c.range.cpMin << ".." << c.range.cpMax;
    // The range found is checked only for a hit; its end is the start plus the four letters of
    // "link".
    if (c.want >= 0) { EXPECT_EQ(ft.chrgText.cpMax, c.want + 4); }
  }
  FINDTEXTA narrow{{0, -1}, "LINK"};
  // The narrow form of the message, with a narrow string. Matching case, it passes over the first
  // two words and stops at "LINK", 10.
  EXPECT_EQ(SendMessageW(h, EM_FINDTEXT, FR_DOWN | FR_MATCHCASE, reinterpret_cast<LPARAM>(&narrow)), 10);
}

TEST_F(RichEditTest, LinesWrapAtTheWindowWidthAndPositionsAgreeWithHitTests) {
  HWND h = Make(ES_MULTILINE, {0, 0, 200, 100});  // 198 pixels of text: 24 characters of 8
  SetWindowTextW(h, u"aaaa bbbb cccc dddd eeee ffff gggg\rshort");
  // The first paragraph wraps into two lines and "short" is the third.
  EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), 3);
  // The space after "eeee" may hang past the edge: "ffff" starts the second line.
  EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, 1, 0), 25);
  EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, 2, 0), 35);
  EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, 3, 0), -1);
  // Character 24 is the hanging space: it belongs to the line it ends, not to the one that "ffff"
  // starts at 25.
  EXPECT_EQ(SendMessageW(h, EM_EXLINEFROMCHAR, 0, 24), 0);
  EXPECT_EQ(SendMessageW(h, EM_EXLINEFROMCHAR, 0, 27), 1);
  EXPECT_EQ(SendMessageW(h, EM_LINEFROMCHAR, 36, 0), 2);
  // EM_LINELENGTH takes a character position, not a line number: 36 lies in "short", whose length
  // is 5.
  EXPECT_EQ(SendMessageW(h, EM_LINELENGTH, 36, 0), 5);
  // EM_GETLINE has no parameter for the size; the first character of the buffer carries it in and
  // is then overwritten. The line is not relied on to end with a null, so the string below is
  // built from the count of 10, which includes the "\r".
  WCHAR buf[40] = {40};
  EXPECT_EQ(SendMessageW(h, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buf)), 10);
  EXPECT_EQ(std::u16string(buf, 10), u"ffff gggg\r");

  for (LONG cp : {0L, 3L, 25L, 27L, 35L, 40L}) {
    const POINTL p = Pos(h, cp);
    // Two pixels right and four down from the corner of a character is still inside its cell of 8
    // by 16, so the hit test must answer the same character. The list holds line starts, 25 and
    // 35, and the end of the text, 40.
    POINTL probe{p.x + 2, p.y + 4};
    EXPECT_EQ(SendMessageW(h, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&probe)), cp) << cp;
  }
  // One pixel of margin and three characters of 8 make 25. The second line is at y 16: lines are
  // 16 high, with no margin above the first.
  EXPECT_EQ(Pos(h, 3).x, 1 + 3 * 8);
  EXPECT_EQ(Pos(h, 27).y, 16);

  // No wrap: one line per paragraph. A fixed width in twips: 1440 twips = 96 pixels = 12 chars.
  SendMessageW(h, EM_SETTARGETDEVICE, 0, 1);
  EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), 2);
  SendMessageW(h, EM_SETTARGETDEVICE, 1, 1440);
  // Twelve characters reach only to "aaaa bbbb cc", so the break falls back to the space and the
  // second line starts with "cccc" at 10.
  EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, 1, 0), 10);
  SendMessageW(h, EM_SETTARGETDEVICE, 0, 0);
  EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), 3);
}

// Edits lay out again only the paragraphs they touch and move the lines after them; the result
// must be the layout made from scratch: every line start and every character's position.
TEST_F(RichEditTest, EditsKeepTheLayoutAFreshLayoutWouldMake) {
  HWND h = Make(ES_MULTILINE, {0, 0, 200, 100});
  // A numbered list of ten, so that labels change width when its count changes, with room
  // before its paragraphs.
  SetWindowTextW(h, u"aaaa bbbb cccc dddd\rone\rtwo\rthree\rf\rf\rf\rf\rf\rf\rf\rtail text to wrap past the edge\r");
  // The first paragraph takes 20 characters. From there to 47 are "one", "two", "three" and seven
  // times "f", the ten of the list; the tail paragraph stays outside it.
  Select(h, 20, 47);
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_NUMBERING | PFM_NUMBERINGSTYLE | PFM_SPACEBEFORE;
  pf.wNumbering = 2;  // 1. 2. 3.
  pf.dySpaceBefore = 120;
  SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  // Every line start followed by x and y for each position, in one flat vector, so that one
  // comparison covers wrapping, line heights and label widths.
  auto snapshot = [&] {
    std::vector<LONG> v;
    const auto lines = SendMessageW(h, EM_GETLINECOUNT, 0, 0);
    for (LRESULT i = 0; i < lines; ++i) v.push_back(static_cast<LONG>(SendMessageW(h, EM_LINEINDEX, i, 0)));
    const LONG n = GetWindowTextLengthW(h);
    for (LONG cp = 0; cp <= n; ++cp) {
      const POINTL p = Pos(h, cp);
      v.push_back(p.x);
      v.push_back(p.y);
    }
    return v;
  };
  // Each character goes through WM_CHAR on its own, as from the keyboard, so the kept layout is
  // updated once per key and not once for the whole string.
  auto type = [&](LONG at, std::u16string_view keys) {
    Select(h, at, at);
    for (char16_t c : keys) SendMessageW(h, WM_CHAR, c, 0);
  };
  auto grow = [&](LONG a, LONG b, LONG twips) {
    CHARFORMAT2W cf{};
    cf.dwMask = CFM_SIZE;
    cf.yHeight = twips;
    ApplyFormat(h, a, b, cf);
  };
  // The edits run in this order on one text. Their positions count in what the earlier ones left,
  // and the undo and redo steps work on those edits, so an entry added or moved shifts the ones
  // after it.
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"typing that wraps the first paragraph", [&] { type(4, u"xxxxxxx"); }},
      {"a break inside the list", [&] { type(30, u"\r"); }},
      {"a backspace joining two paragraphs", [&] { type(27, u"\b"); }},
      {"a larger font in the first line", [&] { grow(0, 3, 480); }},
      {"a range across paragraphs deleted", [&] { Select(h, 10, 31); Replace(h, u""); }},
      {"numbering taken off a paragraph", [&] {
         Select(h, 12, 12);
         PARAFORMAT2 off{};
         off.cbSize = sizeof off;
         // PFM_NUMBERING in the mask with wNumbering left at 0 takes the numbering away; without
         // the mask bit the 0 would be ignored.
         off.dwMask = PFM_NUMBERING | PFM_SPACEAFTER;
         off.dySpaceAfter = 240;
         SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&off));
       }},
      {"the break before the empty last paragraph made larger", [&] {
         const LONG n = GetWindowTextLengthW(h);
         grow(n - 1, n, 600);
       }},
      {"typing at the very end", [&] { type(GetWindowTextLengthW(h), u"end\r"); }},
      {"undo", [&] { SendMessageW(h, EM_UNDO, 0, 0); }},
      {"redo", [&] { SendMessageW(h, EM_REDO, 0, 0); }},
      {"three undos: the end, the numbering, the deleted range", [&] {
         for (int i = 0; i < 3; ++i) SendMessageW(h, EM_UNDO, 0, 0);
       }},
  };
  for (const auto& [what, edit] : edits) {
    edit();
    // The snapshot has to come before the full layout, or that layout would be compared with
    // itself. Since everything is then laid out anew, each edit starts from a good layout and a
    // failure names the edit that caused it.
    const std::vector<LONG> kept = snapshot();
    SendMessageW(h, EM_SETTARGETDEVICE, 0, 0);  // lays everything out again
    EXPECT_EQ(kept, snapshot()) << what;
  }
}

// Notes() gathers what the parent receives until it is cleared, so each part below clears it or
// counts on from what is there.
TEST_F(RichEditTest, NotificationsFollowTheEventMask) {
  HWND h = Make();
  Replace(h, u"quiet");
  EXPECT_TRUE(Notes().empty());  // mask 0: nothing
  SendMessageW(h, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE);
  EXPECT_EQ(SendMessageW(h, EM_GETEVENTMASK, 0, 0), static_cast<LRESULT>(ENM_CHANGE | ENM_SELCHANGE));
  Replace(h, u"!");
  // The change of text is told before the change of selection. ASSERT stops the test here if a
  // note is missing, as the next line reads the second one.
  ASSERT_EQ(retest::RichEditTest::Codes(), (std::vector<UINT>{EN_CHANGE, EN_SELCHANGE}));
  EXPECT_EQ(Notes()[1].chrg.cpMin, 6);
  Notes().clear();
  Select(h, 6, 6);  // no change of selection: no notification
  Select(h, 0, 2);
  ASSERT_EQ(Codes(), (std::vector<UINT>{EN_SELCHANGE}));
  EXPECT_EQ(Notes()[0].chrg.cpMax, 2);

  // Growing content asks for a new size, once per change of height.
  Notes().clear();
  SendMessageW(h, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
  Select(h, -1, -1);
  Replace(h, u"\rsecond\rthird");
  // Asking for the number of lines needs a current layout, and a new size is found while laying
  // out. The three lines of 16 pixels make the height of 48.
  SendMessageW(h, EM_GETLINECOUNT, 0, 0);
  ASSERT_EQ(Codes(), (std::vector<UINT>{EN_REQUESTRESIZE}));
  EXPECT_EQ(Notes()[0].height, 48);
  // An explicit request is answered even though nothing has changed since the last one.
  SendMessageW(h, EM_REQUESTRESIZE, 0, 0);
  EXPECT_EQ(Codes().size(), 2u);
  EXPECT_EQ(Notes()[1].width, Notes()[0].width);  // wrapped to the window: its width

  // Without wrapping the text's own width is asked for, and a wider line asks again.
  SendMessageW(h, EM_SETTARGETDEVICE, 0, 1);
  SendMessageW(h, EM_GETLINECOUNT, 0, 0);  // laid out anew (and asks, its width changed)
  // Drops the request that the new layout made by itself, so that the one checked next is the
  // answer to EM_REQUESTRESIZE.
  Notes().clear();
  SendMessageW(h, EM_REQUESTRESIZE, 0, 0);
  ASSERT_EQ(Codes(), (std::vector<UINT>{EN_REQUESTRESIZE}));
  const LONG narrow = Notes()[0].width;
  RECT client;
  GetClientRect(h, &client);
  EXPECT_LT(narrow, client.right - client.left);
  Select(h, 0, 0);
  Replace(h, u"a much longer first line than before ");
  SendMessageW(h, EM_GETLINECOUNT, 0, 0);
  ASSERT_EQ(Codes().size(), 2u);
  EXPECT_GT(Notes()[1].width, narrow);
  // The insertion adds no break and nothing wraps, so only the width grows.
  EXPECT_EQ(Notes()[1].height, Notes()[0].height);
}

// With ENM_PROTECTED set, an edit that touches protected text is first put to the parent as
// EN_PROTECTED, and a nonzero answer refuses it. "this", characters 5 to 9, is the protected run.
TEST_F(RichEditTest, ProtectedTextAsksTheParentWhichMayRefuse) {
  HWND h = Make();
  SetWindowTextW(h, u"keep this safe");
  SetEffects(h, 5, 9, CFM_PROTECTED, CFE_PROTECTED);
  SendMessageW(h, EM_SETEVENTMASK, 0, ENM_PROTECTED);
  retest::Answer() = [](NMHDR* n) -> LRESULT { return n->code == EN_PROTECTED; };
  // Only 5 and 6 of this range are protected, yet the whole edit is refused and not just that
  // part. The note gives the full range, 3 to 7, and the message that tried.
  Select(h, 3, 7);
  Replace(h, u"X");
  EXPECT_EQ(Text(h), u"keep this safe");
  ASSERT_EQ(Codes(), (std::vector<UINT>{EN_PROTECTED}));
  EXPECT_EQ(Notes()[0].chrg.cpMin, 3);
  EXPECT_EQ(Notes()[0].chrg.cpMax, 7);
  EXPECT_EQ(Notes()[0].msg, EM_REPLACESEL);
  Select(h, 7, 7);  // inside the protected run
  Replace(h, u"X");
  EXPECT_EQ(Text(h), u"keep this safe");
  Select(h, 0, 1);  // unprotected text asks nobody
  Replace(h, u"K");
  EXPECT_EQ(Text(h), u"Keep this safe");
  retest::Answer() = nullptr;  // the parent allows
  Select(h, 5, 9);
  Replace(h, u"that");
  EXPECT_EQ(Text(h), u"Keep that safe");
}

TEST_F(RichEditTest, UndoRestoresTextAndFormatsAndRedoReplaysThem) {
  HWND h = Make();
  Replace(h, u"alpha");
  Replace(h, u" beta");
  SetEffects(h, 0, 5, CFM_BOLD, CFE_BOLD);
  Select(h, 10, 10);
  // After this the bold format and " beta" can no longer be taken back. The undo steps below
  // therefore go back as far as this insertion and no further: the italic, then " delta", then
  // nothing.
  Replace(h, u" gamma", false);  // not undoable: clears what came before
  EXPECT_FALSE(SendMessageW(h, EM_CANUNDO, 0, 0));
  Replace(h, u" delta");
  SetEffects(h, 0, 5, CFM_ITALIC, CFE_ITALIC);
  EXPECT_TRUE(SendMessageW(h, EM_UNDO, 0, 0));  // the italic
  EXPECT_FALSE(FormatOf(h, 0, 5).dwEffects & CFE_ITALIC);
  EXPECT_TRUE(FormatOf(h, 0, 5).dwEffects & CFE_BOLD);
  EXPECT_TRUE(SendMessageW(h, EM_UNDO, 0, 0));  // " delta"
  EXPECT_EQ(Text(h), u"alpha beta gamma");
  EXPECT_FALSE(SendMessageW(h, EM_UNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(h, EM_CANREDO, 0, 0));
  // Redo runs the other way round: " delta" returns first, then the italic that was put on after
  // it.
  EXPECT_TRUE(SendMessageW(h, EM_REDO, 0, 0));
  EXPECT_EQ(Text(h), u"alpha beta gamma delta");
  EXPECT_TRUE(SendMessageW(h, EM_REDO, 0, 0));
  EXPECT_TRUE(FormatOf(h, 0, 5).dwEffects & CFE_ITALIC);
  SendMessageW(h, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessageW(h, EM_CANUNDO, 0, 0));
}

TEST_F(RichEditTest, PlainStreamsReadAndWriteTheTextOrTheSelection) {
  HWND h = Make();
  // The 14 bytes hold 13 characters, the "\r\n" being one in the control, and the answer counts
  // characters. Byte e9 is the accented e of the ANSI code page.
  EXPECT_EQ(retest::StreamIn(h, SF_TEXT, "Caf\xe9\r\nline two"), 13);
  EXPECT_EQ(Text(h), u"Caf\u00e9\rline two");
  EXPECT_FALSE(SendMessageW(h, EM_GETMODIFY, 0, 0));
  EXPECT_EQ(retest::StreamOut(h, SF_TEXT), "Caf\xe9\r\nline two");
  const std::string wide = retest::StreamOut(h, SF_TEXT | SF_UNICODE);
  // On the way out the break is "\r\n" again: 14 characters of two bytes. The accented e is the
  // fourth, so it stands at byte 6, low byte first.
  EXPECT_EQ(wide.size(), 28u);
  EXPECT_EQ(wide.substr(6, 2), std::string("\xe9\0", 2));
  Select(h, 5, 9);
  EXPECT_EQ(retest::StreamOut(h, SF_TEXT | SFF_SELECTION), "line");
  // With SFF_SELECTION the stream replaces the selection, not the text. That counts as an edit and
  // sets the modify flag, while loading the whole text above left it clear.
  retest::StreamIn(h, SF_TEXT | SFF_SELECTION, "LINE");
  EXPECT_EQ(Text(h), u"Caf\u00e9\rLINE two");
  EXPECT_TRUE(SendMessageW(h, EM_GETMODIFY, 0, 0));

  // A reader that fails leaves the text as it was.
  DWORD error = 0;
  retest::StreamBuffer failing{"new", 0, 5};
  // The cookie is the address of the local buffer. SendMessageW returns only when the stream has
  // ended, so the buffer outlives every call of the reader.
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&failing), 0, retest::ReadChunk};
  EXPECT_EQ(SendMessageW(h, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&es)), 0);
  error = es.dwError;
  EXPECT_EQ(error, 5u);
  EXPECT_EQ(Text(h), u"Caf\u00e9\rLINE two");
}

TEST_F(RichEditTest, OptionsLimitsAndReadOnly) {
  HWND h = Make();
  // EM_SETOPTIONS answers the options in force after the operation. Read-only is kept in the
  // window style too, and both places must change together.
  EXPECT_EQ(SendMessageW(h, EM_SETOPTIONS, ECOOP_OR, ECO_READONLY | ECO_SAVESEL),
            static_cast<LRESULT>(ECO_READONLY | ECO_SAVESEL));
  EXPECT_TRUE(GetWindowLongW(h, GWL_STYLE) & ES_READONLY);
  EXPECT_EQ(SendMessageW(h, EM_SETOPTIONS, ECOOP_AND, ~ECO_READONLY), static_cast<LRESULT>(ECO_SAVESEL));
  EXPECT_FALSE(GetWindowLongW(h, GWL_STYLE) & ES_READONLY);

  SendMessageW(h, EM_EXLIMITTEXT, 0, 5);
  SendMessageW(h, EM_SETEVENTMASK, 0, ENM_CHANGE);
  // Text over the limit is cut to what fits, not refused. The next insertion finds no room at all.
  // Together the two cause one EN_CHANGE and one EN_MAXTEXT.
  Replace(h, u"1234567");
  EXPECT_EQ(Text(h), u"12345");
  Replace(h, u"6");
  EXPECT_EQ(Text(h), u"12345");
  EXPECT_EQ(Codes(), (std::vector<UINT>{EN_CHANGE, EN_MAXTEXT}));
  SetWindowTextW(h, u"longer than the limit");  // the program's own text is not cut
  EXPECT_EQ(Text(h), u"longer than the limit");

  // The message answers the colour it replaces: the system's window colour first, then the one set
  // here. A wParam of 1 goes back to the system colour and lParam is not used.
  EXPECT_EQ(SendMessageW(h, EM_SETBKGNDCOLOR, 0, RGB(1, 2, 3)), static_cast<LRESULT>(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(SendMessageW(h, EM_SETBKGNDCOLOR, 1, 0), static_cast<LRESULT>(RGB(1, 2, 3)));
}

TEST_F(RichEditTest, TheModulesLoadOnceTheClassesAreRegistered) {
  HMODULE a = LoadLibraryW(u"riched20.dll");
  HMODULE b = LoadLibraryW(u"MSFTEDIT.DLL");
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  FreeLibrary(a);
  FreeLibrary(b);
  for (const char16_t* cls : {MSFTEDIT_CLASS, u"RichEdit20A"}) {
    // The windows are made after both modules were freed, so the classes must not depend on those
    // two references.
    HWND h = Make(ES_MULTILINE, {0, 0, 100, 50}, cls);
    SetWindowTextW(h, u"fifty");
    EXPECT_EQ(Text(h), u"fifty");
  }
}

}  // namespace

namespace {

TEST_F(RichEditTest, WmSetFontGivesAllTextAndWhatIsTypedTheFont) {
  HWND h = Make();
  SetWindowTextW(h, u"some text");
  // A negative height asks for the size of the characters without the leading: 20 pixels * 1440 /
  // 96 = 300 twips.
  const win32::ScopedGdiObject font(CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Courier New"));
  const HFONT f = font.get();
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  CHARFORMAT2W cf = FormatOf(h, 0, 9);
  EXPECT_EQ(std::u16string(cf.szFaceName), u"Courier New");
  EXPECT_EQ(cf.yHeight, 300);  // 20 pixels at 96 per inch
  EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), f);
  // With the text emptied no character carries the font any more, so what is typed next must get
  // it from the default format.
  SetWindowTextW(h, u"");
  Replace(h, u"new");
  EXPECT_EQ(FormatOf(h, 0, 3).yHeight, 300);
  // The control does not own the font. The window goes first, or it would still hold the font when
  // the guard deletes it at the end of the test.
  DestroyWindow(h);
}

}  // namespace
