/*
 * Drives Edit controls with keys, mouse and messages, then compares text, selection,
 * notifications, beeps and pixels with fixed expectations. MakeEdit gives a focused control with a
 * known font and empties the shared records g_notes and the beep list, so what a test reads
 * afterwards comes from its own steps. Two tables hold the broad cases, one for typing and one for
 * messages; separate tests cover wrapping, clipboard, mouse, painting and subclassing. The last
 * tests check that text is converted between wide and code-page form on its way to a control or a
 * window procedure.
 */
#include "win32/edit.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "win32/gdi_objects.h"
#include "win32/scrollbar.h"
#include "win32/syscolor.h"

namespace {

using ctltest::Codes;
using ctltest::g_notes;

constexpr WORD EnU = EN_UPDATE, EnC = EN_CHANGE;

// Fixed metrics: 16 pixels high, every character 8 wide.
HFONT Font16() {
  // The static makes the font once, and later calls return the same handle. A positive lfHeight
  // asks for the cell height, so a line takes 16 pixels; the positions and line counts in the
  // tests rest on that.
  LOGFONTW lf{};
  lf.lfHeight = 16;
  static HFONT f = CreateFontIndirectW(&lf);
  return f;
}

// Adds to the shared fixture a way to make a ready control and to read its selection.
class Edit : public ctltest::ControlTest {
 protected:
  // Type and Press take no window, so the control made last has to hold the focus to receive them.
  // A test that makes a second control therefore types into that one from then on.
  HWND MakeEdit(DWORD style, RECT r = {10, 10, 210, 34}, const char16_t* text = u"") {
    HWND e = Child(u"Edit", style, r, text);
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(Font16()), 0);
    SetFocus(e);
    win32::PumpUntilIdle();
    // Cleared after the pump, so that notifications from creation, the font and the focus change
    // do not count against the test. A second call in one test also drops what the first control
    // reported.
    g_notes.clear();
    win32::TakeBeeps();
    return e;
  }
  static std::pair<DWORD, DWORD> Sel(HWND e) {
    DWORD a = 0, b = 0;
    // The pointer form fills two full DWORDs, where the packed answer has 16 bits for each end.
    // The smaller position comes first whichever end holds the caret.
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
};

TEST_F(Edit, KeyboardInputTable) {
  // One row: act works on a fresh control holding initial, and the other members are the state
  // expected afterwards. codes is compared in order and in full, so an extra notification fails
  // the row.
  struct Case {
    const char* name;
    DWORD style;
    const char16_t* initial;
    std::function<void(HWND)> act;
    std::u16string text;
    std::pair<DWORD, DWORD> sel;
    std::vector<WORD> codes;
    std::size_t beeps;
  };
  const DWORD A = ES_AUTOHSCROLL;
  const Case cases[] = {
      {"typing", A, u"", [](HWND) { Type(u"aB1"); }, u"aB1", {3, 3}, {EnU, EnC, EnU, EnC, EnU, EnC}, 0},
      {"digits only", A | ES_NUMBER, u"", [](HWND) { Type(u"1x2"); }, u"12", {2, 2}, {EnU, EnC, EnU, EnC}, 1},
      {"upper case", A | ES_UPPERCASE, u"", [](HWND) { Type(u"aB"); }, u"AB", {2, 2}, {EnU, EnC, EnU, EnC}, 0},
      {"lower case", A | ES_LOWERCASE, u"", [](HWND) { Type(u"aB"); }, u"ab", {2, 2}, {EnU, EnC, EnU, EnC}, 0},
      {"limit", A, u"",
       [](HWND e) {
         // With a limit of 3 the first three letters each report an update and a change; the
         // fourth is refused with EN_MAXTEXT and no beep, unlike the read-only and digits-only
         // refusals.
         SendMessageW(e, EM_LIMITTEXT, 3, 0);
         Type(u"abcd");
       },
       u"abc", {3, 3}, {EnU, EnC, EnU, EnC, EnU, EnC, EN_MAXTEXT}, 0},
      {"read-only", A | ES_READONLY, u"x", [](HWND) { Type(u"a"); }, u"x", {0, 0}, {}, 1},
      {"backspace and delete", A, u"abcd",
       [](HWND) {
         // Backspace at the end takes "d", then Delete at the start takes "a". The caret stays at
         // 0 before "bc".
         Press(VK_END);
         Press(VK_BACK);
         Press(VK_HOME);
         Press(VK_DELETE);
       },
       u"bc", {0, 0}, {EnU, EnC, EnU, EnC}, 0},
      {"shift+ctrl+left selects a word that typing replaces", A, u"hello world",
       [](HWND) {
         // From 11 the caret goes back to 6, which selects "world". Typing over it is one change,
         // so there is a single update and change pair, and the caret lands at 7.
         Press(VK_END);
         Press(VK_LEFT, "^+");
         Type(u"x");
       },
       u"hello x", {7, 7}, {EnU, EnC}, 0},
      {"ctrl+right by words, shift+end extends", A, u"one two three",
       [](HWND) {
         // The two word steps go from 0 to 4 and then to 8, the starts of "two" and "three".
         // Shift+End keeps 8 as the anchor and extends to 13.
         Press(VK_RIGHT, "^");
         Press(VK_RIGHT, "^");
         Press(VK_END, "+");
       },
       u"one two three", {8, 13}, {}, 0},
      {"left collapses a selection", A, u"abc",
       [](HWND e) {
         // The caret is at 3, but Left goes to the start of the selection at 1 and not one back to
         // 2.
         SendMessageW(e, EM_SETSEL, 1, 3);
         Press(VK_LEFT);
       },
       u"abc", {1, 1}, {}, 0},
      {"ctrl+z undoes and redoes the last change", A, u"abc",
       [](HWND) {
         // Undoing is itself a change, so a second notification pair follows the one for the typed
         // letter.
         Press(VK_END);
         Type(u"d");
         Press('Z', "^");
       },
       u"abc", {3, 3}, {EnU, EnC, EnU, EnC}, 0},
      {"no scrolling: text stops at the width", 0, u"",
       [](HWND) { Type(u"abcdef"); },  // 40 pixels hold five characters
       u"abcde", {5, 5}, {EnU, EnC, EnU, EnC, EnU, EnC, EnU, EnC, EnU, EnC, EN_MAXTEXT}, 0},
      {"multi-line enter", ES_MULTILINE | ES_AUTOVSCROLL, u"", [](HWND) {
         // Enter inserts two characters, CR and LF, but counts as one change: four characters in
         // the end, three notification pairs.
         Type(u"a");
         Press(VK_RETURN);
         Type(u"b");
       },
       u"a\r\nb", {4, 4}, {EnU, EnC, EnU, EnC, EnU, EnC}, 0},
      {"no scrolling: lines stop at the height", ES_MULTILINE, u"",
       [](HWND) {  // 50 pixels hold three lines
         // The first two Returns open lines two and three. The third would need a fourth line, so
         // it is refused with EN_MAXTEXT and the text stays at five characters.
         Type(u"a");
         for (int i = 0; i < 3; ++i) Press(VK_RETURN);
       },
       u"a\r\n\r\n", {5, 5}, {EnU, EnC, EnU, EnC, EnU, EnC, EN_MAXTEXT}, 0},
      {"multi-line backspace takes the whole line break", ES_MULTILINE, u"a\r\nb",
       [](HWND) {
         // Ctrl+End puts the caret at 4 and Left at 3, the start of the second line. Backspace
         // then removes both CR and LF, leaving the caret at 1; taking one of them would leave
         // half a line break.
         Press(VK_END, "^");
         Press(VK_LEFT);
         Press(VK_BACK);
       },
       u"ab", {1, 1}, {EnU, EnC}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The style 0 row gets the narrow box, 40 pixels wide, since it tests running out of width.
    // The others get 200 by 50, where three lines of 16 pixels take 48.
    const RECT r = c.style & ES_AUTOHSCROLL || c.style & ES_MULTILINE ? RECT{10, 10, 210, 60} : RECT{10, 10, 50, 34};
    HWND e = MakeEdit(c.style, r, c.initial);
    c.act(e);
    EXPECT_EQ(Text(e), c.text);
    EXPECT_EQ(Sel(e), c.sel);
    EXPECT_EQ(Codes(), c.codes);
    // MakeEdit emptied the beep list before act ran, so this counts the beeps of this row.
    EXPECT_EQ(win32::TakeBeeps().size(), c.beeps);
    DestroyWindow(e);
  }
}

TEST_F(Edit, SelectionReplaceUndoAndModifyMessages) {
  HWND e = MakeEdit(ES_AUTOHSCROLL, {10, 10, 210, 34}, u"abcdef");
  EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  SendMessageW(e, EM_SETSEL, 4, 1);  // the caret goes to the second value
  // With null pointers the answer itself carries the selection, start in the low word and end in
  // the high word, in rising order though it was set as 4, 1.
  EXPECT_EQ(SendMessageW(e, EM_GETSEL, 0, 0), MAKELONG(1, 4));
  // The caret is at 1 and the anchor at 4, so this extends to 0 through 4. Had the control put the
  // caret at the larger end, the result would be 1 through 3.
  Press(VK_LEFT, "+");
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{0}, DWORD{4}));
  SendMessageW(e, EM_SETSEL, 0, -1);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{0}, DWORD{6}));
  SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);  // deselects, the caret stays
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{6}, DWORD{6}));
  SendMessageW(e, EM_SETSEL, 2, 99);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{2}, DWORD{6}));

  // Replaces "cdef" and leaves the caret behind "XY", which is why the next replacement appends.
  // FALSE makes the change one that cannot be undone, yet it still sets the modify flag.
  SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"XY"));
  EXPECT_EQ(Text(e), u"abXY");
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"!"));
  EXPECT_EQ(Text(e), u"abXY!");
  EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(e), u"abXY");
  SendMessageW(e, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessageW(e, WM_UNDO, 0, 0));
  // Three pairs: the two replacements and the one undo that worked. The refused WM_UNDO reports
  // nothing.
  EXPECT_EQ(Codes(), (std::vector<WORD>{EnU, EnC, EnU, EnC, EnU, EnC}));

  // Text set from outside clears modify and undo; only a single-line control reports it.
  SendMessageW(e, EM_SETMODIFY, TRUE, 0);
  g_notes.clear();
  SetWindowTextW(e, u"new");
  EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  EXPECT_EQ(Codes(), (std::vector<WORD>{EnU, EnC}));
  // This call also empties g_notes, so the empty list expected below speaks for the multi-line
  // control alone.
  HWND m = MakeEdit(ES_MULTILINE, {10, 40, 210, 100});
  SetWindowTextW(m, u"x\r\ny");
  EXPECT_EQ(Codes(), std::vector<WORD>{});
  EXPECT_EQ(GetWindowTextLengthW(m), 4);

  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 32767);
  // Zero asks for the largest limit, not for a control that takes no text.
  SendMessageW(e, EM_LIMITTEXT, 0, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
  SendMessageW(e, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(3, 5));
  EXPECT_EQ(SendMessageW(e, EM_GETMARGINS, 0, 0), MAKELONG(3, 5));
  // The left margin of 3 pixels plus one character of 8 puts character 1 at 11.
  EXPECT_EQ(LOWORD(SendMessageW(e, EM_POSFROMCHAR, 1, 0)), 3 + 8);
  EXPECT_EQ(SendMessageW(e, EM_POSFROMCHAR, 3, 0), -1);  // past the last character
}

TEST_F(Edit, MultiLineLinesWrapAndScroll) {
  // 100 pixels hold 12 characters; words that do not fit go to the next line.
  HWND e = MakeEdit(ES_MULTILINE | ES_AUTOVSCROLL, {10, 10, 110, 58},
                    u"one two three four five\r\nsix\r\n\r\nlast");
  // The first paragraph wraps into three lines; "six", the empty line and "last" make six. "three"
  // does not fit behind "one two ", since 8 + 5 is 13 and the line holds 12.
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 6);
  struct Line { LRESULT index, length; const char16_t* text; };
  // Indexes count the CR and LF, lengths do not: "five" ends at 23 and "six" starts at 25. A
  // wrapped line has no break characters, so the second starts at 8, straight after the first, and
  // keeps its trailing space.
  const Line lines[] = {{0, 8, u"one two "}, {8, 11, u"three four "}, {19, 4, u"five"},
                        {25, 3, u"six"}, {30, 0, u""}, {32, 4, u"last"}};
  for (WPARAM i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, i, 0), lines[i].index);
    EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, static_cast<WPARAM>(lines[i].index), 0), lines[i].length);
    EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, static_cast<WPARAM>(lines[i].index), 0), static_cast<LRESULT>(i));
    char16_t buf[32]{};
    // EM_GETLINE reads the buffer's capacity from its first word, so this must be set before the
    // call. The copied line gets no terminator, hence the string below is built from the returned
    // length.
    buf[0] = 31;
    const LRESULT n = SendMessageW(e, EM_GETLINE, i, reinterpret_cast<LPARAM>(buf));
    EXPECT_EQ(std::u16string(buf, static_cast<std::size_t>(n)), lines[i].text);
  }
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 6, 0), -1);
  // Positions and points agree.
  const LRESULT pos = SendMessageW(e, EM_POSFROMCHAR, 10, 0);
  // Character 10 is the third on the line that starts at 8: two columns of 8 pixels across and one
  // line of 16 down, packed with x in the low word.
  EXPECT_EQ(pos, MAKELONG(2 * 8, 16));
  // Going back, x 18 lies in the left half of that character's cell and y 20 in the second line.
  // The answer packs the character index low and the line number high.
  EXPECT_EQ(SendMessageW(e, EM_CHARFROMPOS, 0, MAKELPARAM(2 * 8 + 2, 20)), MAKELONG(10, 1));

  // Three lines show; moving the caret down scrolls.
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessageW(e, EM_SETSEL, 2, 2);
  // From column 2 the caret passes 10, 21 and 27 and reaches the empty line, which has no column
  // 2.
  for (int i = 0; i < 4; ++i) Press(VK_DOWN);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{30}, DWORD{30}));  // the empty line
  Press(VK_DOWN);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{32}, DWORD{32}));  // from the caret's x, column 0
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
  SendMessageW(e, EM_LINESCROLL, 0, -2);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
  SendMessageW(e, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 3);

  // The lines the selection touches, less the selected characters.
  SendMessageW(e, EM_SETSEL, 2, 10);
  // Two characters stand before the selection on the first line, and nine after it on the second,
  // from 10 to 19.
  EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, static_cast<WPARAM>(-1), 0), 2 + 9);
}

TEST_F(Edit, ClipboardCommands) {
  HWND e = MakeEdit(ES_AUTOHSCROLL, {10, 10, 210, 34}, u"copy me");
  // Returns an empty string when the clipboard cannot be opened or holds no text. The characters
  // are copied out while the memory is locked and the clipboard open, as the handle stays the
  // clipboard's.
  auto clip = []() {
    std::u16string s;
    if (!OpenClipboard(nullptr)) return s;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      s = static_cast<const char16_t*>(GlobalLock(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    return s;
  };
  SendMessageW(e, EM_SETSEL, 0, 4);
  Press('C', "^");
  EXPECT_EQ(clip(), u"copy");
  // End drops the selection first; pasting over the selected "copy" would replace it and not
  // append.
  Press(VK_END);
  Press('V', "^");
  EXPECT_EQ(Text(e), u"copy mecopy");
  // Five characters take the space along, so the cut leaves "mecopy" and one undo puts "copy "
  // back in front.
  SendMessageW(e, EM_SETSEL, 0, 5);
  Press('X', "^");
  EXPECT_EQ(Text(e), u"mecopy");
  EXPECT_EQ(clip(), u"copy ");
  Press('Z', "^");
  EXPECT_EQ(Text(e), u"copy mecopy");

  auto setClip = [](const std::u16string& s) {
    OpenClipboard(nullptr);
    EmptyClipboard();
    // The extra character is the terminator, which CF_UNICODETEXT data must have, and each
    // character takes two bytes. Once SetClipboardData accepts the block it belongs to the system,
    // so it is not freed here.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (s.size() + 1) * 2);
    std::memcpy(GlobalLock(g), s.c_str(), (s.size() + 1) * 2);
    GlobalUnlock(g);
    SetClipboardData(CF_UNICODETEXT, g);
    CloseClipboard();
  };
  // A single line takes the first line of what is pasted; digits-only refuses letters.
  SetWindowTextW(e, u"");
  setClip(u"first\r\nsecond");
  SendMessageW(e, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(e), u"first");
  HWND num = MakeEdit(ES_AUTOHSCROLL | ES_NUMBER, {10, 40, 210, 64});
  setClip(u"12a");
  SendMessageW(num, WM_PASTE, 0, 0);
  // The paste is refused as a whole and not filtered down to "12", with one beep for all of it.
  // Typing differs: there the digits get in and each letter is refused alone.
  EXPECT_EQ(Text(num), u"");
  EXPECT_EQ(win32::TakeBeeps().size(), 1u);

  // A password is never copied or cut.
  HWND pw = MakeEdit(ES_AUTOHSCROLL | ES_PASSWORD, {10, 70, 210, 94}, u"secret");
  EXPECT_EQ(SendMessageW(pw, EM_GETPASSWORDCHAR, 0, 0), u'*');
  // A known value goes in first, so that a copy or cut that did reach the clipboard would show as
  // a difference.
  setClip(u"before");
  SendMessageW(pw, EM_SETSEL, 0, -1);
  SendMessageW(pw, WM_COPY, 0, 0);
  SendMessageW(pw, WM_CUT, 0, 0);
  EXPECT_EQ(clip(), u"before");
  EXPECT_EQ(Text(pw), u"secret");
  SendMessageW(pw, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_EQ(GetWindowLongPtrW(pw, GWL_STYLE) & ES_PASSWORD, 0);
}

TEST_F(Edit, MouseSelection) {
  HWND e = MakeEdit(ES_AUTOHSCROLL, {10, 10, 210, 34}, u"alpha beta gamma");
  // MakeEdit already focused the control. Moving the focus away lets the first click bring it
  // back, which is what produces the single EN_SETFOCUS below.
  SetFocus(host_);
  g_notes.clear();
  // x 25 is one pixel past the boundary at 24, so the caret goes to the nearer side, 3.
  Click(e, 3 * 8 + 1, 8);  // between "alp" and "ha"
  EXPECT_EQ(GetFocus(), e);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{3}, DWORD{3}));
  EXPECT_EQ(Codes(), std::vector<WORD>{EN_SETFOCUS});
  Click(e, 8 * 8, 8, true);  // shift extends
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{3}, DWORD{8}));
  // A plain press sets a new anchor, so the old selection from 3 to 8 is gone: x 8 gives 1 and x
  // 82 gives 10.
  Drag(e, {1 * 8, 8}, {10 * 8 + 2, 8});
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{1}, DWORD{10}));
  EXPECT_EQ(GetCapture(), nullptr);
  // Time is set by hand from here, so the two clicks below are 10 milliseconds apart however
  // slowly the test runs. Position 12 lies in "gamma", which spans 11 to 16.
  win32::ManualTickClock clock;
  Click(e, 12 * 8, 8);
  clock.Advance(10);
  Click(e, 12 * 8, 8);  // double-click selects the word
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{11}, DWORD{16}));
  SetFocus(host_);
  EXPECT_EQ(Codes().back(), EN_KILLFOCUS);
}

TEST_F(Edit, ParentRewritesTheTextOnUpdate) {
  // The parent puts a dash after every third character and keeps the caret at the end.
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  // Setting the text of a single-line control sends EN_UPDATE again, from inside this hook.
  // Without the flag the hook would call itself without end.
  bool busy = false;
  ctltest::g_commandHook = [&](WPARAM w, LPARAM l) {
    if (HIWORD(w) != EN_UPDATE || busy) return;
    HWND edit = reinterpret_cast<HWND>(l);
    std::u16string digits;
    // Old dashes are dropped before regrouping, so they neither pile up nor count as characters
    // when the groups are formed.
    for (char16_t ch : Text(edit))
      if (ch != u'-') digits += ch;
    std::u16string shown;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // Dashes go in before digits 3 and 6, counted from 0. Testing i keeps one from leading the
      // text, and a full group gets its dash when the next digit comes.
      if (i && i % 3 == 0) shown += u'-';
      shown += digits[i];
    }
    busy = true;
    SetWindowTextW(edit, shown.c_str());
    // The next typed digit goes in at the caret, so it has to be at the end again before the hook
    // returns.
    SendMessageW(edit, EM_SETSEL, shown.size(), shown.size());
    busy = false;
  };
  Type(u"1234567");
  EXPECT_EQ(Text(e), u"123-456-7");
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{9}, DWORD{9}));
}

TEST_F(Edit, SingleLineScrollsToTheCaret) {
  HWND e = MakeEdit(ES_AUTOHSCROLL, {10, 10, 50, 34});  // five characters show
  Type(u"abcdefghij");
  EXPECT_EQ(Text(e), u"abcdefghij");
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 5);
  // Behind ten characters the caret belongs at 80, and the last pixel of the 40 is 39, so the text
  // shifts left by 41. Character 9 moves from 72 to 31, and character 5, starting at 40, is the
  // first still showing.
  EXPECT_EQ(LOWORD(SendMessageW(e, EM_POSFROMCHAR, 9, 0)), 31);  // the caret at the last pixel
  Press(VK_HOME);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

// A subclass that drops 'x' before the control sees it.
WNDPROC g_editBase = nullptr;
// Returning 0 without passing WM_CHAR on makes the character vanish: no text, no notification.
// Other messages must go to the former procedure, or the control would stop working.
LRESULT CALLBACK NoX(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CHAR && (w == 'x' || w == 'X')) return 0;
  return CallWindowProcW(g_editBase, h, m, w, l);
}

TEST_F(Edit, SubclassFiltersCharactersAndDialogCodes) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  g_editBase = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NoX)));
  Type(u"axbX");
  EXPECT_EQ(Text(e), u"ab");
  EXPECT_EQ(Codes(), (std::vector<WORD>{EnU, EnC, EnU, EnC}));

  const LRESULT base = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  EXPECT_EQ(SendMessageW(e, WM_GETDLGCODE, 0, 0), base);
  HWND m = MakeEdit(ES_MULTILINE | ES_WANTRETURN, {10, 40, 210, 100});
  // WM_GETDLGCODE can carry the key message in question. With ES_WANTRETURN the control claims
  // Return for itself but not Tab, which is left to move between a dialog's controls.
  MSG enter{m, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  MSG tab{m, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_EQ(SendMessageW(m, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)), base | DLGC_WANTALLKEYS);
  EXPECT_EQ(SendMessageW(m, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)), base);
}

TEST_F(Edit, PaintsTextSelectionAndAsksTheParentForColours) {
  HWND e = MakeEdit(ES_AUTOHSCROLL, {10, 10, 210, 34}, u"");
  UpdateWindow(e);
  const RECT words{0, 0, 80, 16};
  // Starts at 8 to leave out the caret, which stands at the left edge of the empty, focused
  // control.
  EXPECT_EQ(DarkPixels(e, RECT{8, 0, 80, 16}), 0);
  SetWindowTextW(e, u"WWWWWWWW");
  UpdateWindow(e);
  EXPECT_GT(DarkPixels(e, words), 20);
  SendMessageW(e, EM_SETSEL, 0, 4);
  UpdateWindow(e);
  // Four characters cover 32 by 16 pixels, 512 in all; the letters take some of them, so the test
  // asks for more than 100. The next check starts at 33, just past the caret at 32.
  EXPECT_GT(PixelsOf(e, RECT{0, 0, 32, 16}, GetSysColor(COLOR_HIGHLIGHT)), 100);
  EXPECT_EQ(PixelsOf(e, RECT{33, 0, 64, 16}, GetSysColor(COLOR_HIGHLIGHT)), 0);
  EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), ctltest::Note{WM_CTLCOLOREDIT, 0}), g_notes.end());
  g_notes.clear();
  SendMessageW(e, EM_SETREADONLY, TRUE, 0);
  UpdateWindow(e);
  EXPECT_NE(GetWindowLongPtrW(e, GWL_STYLE) & ES_READONLY, 0);
  // A read-only control asks for its colours with the static message in place of the edit one. The
  // notes were cleared before the style change, so this one comes from the repaint.
  EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), ctltest::Note{WM_CTLCOLORSTATIC, 0}), g_notes.end());
}

// The documented edit behaviour, one row each. Multi-line controls show three lines.
TEST_F(Edit, DocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  constexpr DWORD Multi = ES_MULTILINE;
  static const char16_t kTen[] = u"0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9";
  const auto ten = Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kTen));
  // A step must give an answer to compare, so typing answers 0. Only the pointer is captured,
  // which holds because the rows pass string literals.
  auto type = [](const char16_t* s) { return [=](HWND) { Type(s); return LRESULT{0}; }; };
  // Turns a text comparison into an answer of 1 or 0, so that a row can expect 1.
  auto textIs = [](std::u16string want) { return [=](HWND e) { return LRESULT{Text(e) == want}; }; };
  auto setText = [](const char16_t* s) { return Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s)); };
  // The lines scrolled go in the low word and TRUE in the high one, so scrolling nothing answers
  // 0x10000 and differs from the plain FALSE of a refused code.
  auto scrolled = [](WORD lines) { return static_cast<LRESULT>(MAKELONG(lines, TRUE)); };
  const ctltest::Behaviour rows[] = {
      // Text limits.
      {"the default limit is 32767 (single-line)", 0, {}, Send(EM_GETLIMITTEXT), 32767, {}, {}},
      {"the default limit is 32767 (multi-line)", Multi, {}, Send(EM_GETLIMITTEXT), 32767, {}, {}},
      {"EM_LIMITTEXT 0 sets 0x7FFFFFFE for a single-line control", 0, Send(EM_LIMITTEXT, 0),
       Send(EM_GETLIMITTEXT), 0x7FFFFFFE, {}, {}},
      {"EM_SETLIMITTEXT 0 sets -1 for a multi-line control (the EM_LIMITTEXT page; EM_SETLIMITTEXT's says 1)",
       Multi, Send(EM_SETLIMITTEXT, 0), Send(EM_GETLIMITTEXT), -1, {}, {}},
      {"EM_SETLIMITTEXT n is read back", 0, Send(EM_SETLIMITTEXT, 5), Send(EM_GETLIMITTEXT), 5, {}, {}},
      {"typing stops at the limit and reports EN_MAXTEXT", 0, Send(EM_SETLIMITTEXT, 1), type(u"ab"), 0,
       {{WM_GETTEXTLENGTH, 0, 0, 1}}, {EN_UPDATE, EN_CHANGE, EN_MAXTEXT}},
      {"the limit does not bound WM_SETTEXT", 0, Send(EM_SETLIMITTEXT, 2), setText(u"abcdef"), TRUE,
       {{WM_GETTEXTLENGTH, 0, 0, 6}}, {EN_UPDATE, EN_CHANGE}},

      // EM_SCROLL and line scrolling.
      {"EM_SCROLL of a single-line control answers FALSE", 0, {}, Send(EM_SCROLL, SB_LINEDOWN), FALSE, {}, {}},
      {"EM_SCROLL page down of text that fits scrolls nothing", Multi, setText(u"a\r\nb"), Send(EM_SCROLL, SB_PAGEDOWN),
       scrolled(0), {{EM_GETFIRSTVISIBLELINE, 0, 0, 0}}, {}},
      {"EM_SCROLL line down", Multi, ten, Send(EM_SCROLL, SB_LINEDOWN), scrolled(1),
       {{EM_GETFIRSTVISIBLELINE, 0, 0, 1}}, {}},
      {"EM_SCROLL page down scrolls a page", Multi, ten, Send(EM_SCROLL, SB_PAGEDOWN), scrolled(3),
       {{EM_GETFIRSTVISIBLELINE, 0, 0, 3}}, {}},
      {"EM_SCROLL answers the lines actually scrolled; the last line stays at the bottom", Multi,
       Then({ten, Send(EM_LINESCROLL, 0, 6)}), Send(EM_SCROLL, SB_PAGEDOWN), scrolled(1),
       {{EM_GETFIRSTVISIBLELINE, 0, 0, 7}}, {}},
      {"EM_SCROLL line up at the top scrolls nothing", Multi, ten, Send(EM_SCROLL, SB_LINEUP), scrolled(0), {}, {}},
      {"EM_SCROLL with a code other than line or page answers FALSE", Multi, ten, Send(EM_SCROLL, SB_BOTTOM), FALSE,
       {{EM_GETFIRSTVISIBLELINE, 0, 0, 0}}, {}},
      {"EM_LINESCROLL past the end leaves the last line at the top", Multi, ten, Send(EM_LINESCROLL, 0, 100), TRUE,
       {{EM_GETFIRSTVISIBLELINE, 0, 0, 9}}, {}},
      {"EM_LINESCROLL of a single-line control answers FALSE", 0, {}, Send(EM_LINESCROLL, 0, 1), FALSE, {}, {}},
      {"choice: WM_VSCROLL SB_BOTTOM brings the last line to the bottom", Multi, ten, Send(WM_VSCROLL, SB_BOTTOM), 0,
       {{EM_GETFIRSTVISIBLELINE, 0, 0, 7}}, {EN_VSCROLL}},

      // Lines.
      {"EM_GETLINECOUNT of an empty control is 1", Multi, {}, Send(EM_GETLINECOUNT), 1, {}, {}},
      {"EM_LINEINDEX of a line is its first character", Multi, ten, Send(EM_LINEINDEX, 2), 6, {}, {}},
      {"EM_LINEINDEX past the lines is -1", Multi, ten, Send(EM_LINEINDEX, 20), -1, {}, {}},
      {"EM_LINELENGTH of a character's line", Multi, ten, Send(EM_LINELENGTH, 6), 1, {}, {}},
      {"EM_LINEFROMCHAR", Multi, ten, Send(EM_LINEFROMCHAR, 7), 2, {}, {}},
      {"EM_GETFIRSTVISIBLELINE of a single-line control is the first character shown", 0, setText(u"abc"),
       Send(EM_GETFIRSTVISIBLELINE), 0, {}, {}},

      // Selection, replacing, undo, modify.
      {"EM_SETSEL 0, -1 selects everything", 0, setText(u"abcd"), Send(EM_SETSEL, 0, -1), 0,
       {{EM_GETSEL, 0, 0, MAKELONG(0, 4)}}, {}},
      {"EM_SETSEL orders a reversed pair for EM_GETSEL", 0, setText(u"abcd"), Send(EM_SETSEL, 3, 1), 0,
       {{EM_GETSEL, 0, 0, MAKELONG(1, 3)}}, {}},
      {"EM_SETSEL clips past the end", 0, setText(u"abcd"), Send(EM_SETSEL, 2, 99), 0,
       {{EM_GETSEL, 0, 0, MAKELONG(2, 4)}}, {}},
      {"EM_REPLACESEL replaces the selection, undoable when asked", 0,
       Then({setText(u"abcd"), Send(EM_SETSEL, 1, 3)}), Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"X")), 0,
       {{WM_GETTEXTLENGTH, 0, 0, 3}, {EM_CANUNDO, 0, 0, TRUE}, {EM_GETSEL, 0, 0, MAKELONG(2, 2)}},
       {EN_UPDATE, EN_CHANGE}},
      {"EM_UNDO restores the text", 0,
       Then({setText(u"abcd"), Send(EM_SETSEL, 1, 3), Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"X"))}),
       Send(EM_UNDO), TRUE, {{WM_GETTEXTLENGTH, 0, 0, 4}}, {EN_UPDATE, EN_CHANGE}},
      {"EM_CANUNDO of a fresh control is FALSE", 0, {}, Send(EM_CANUNDO), FALSE, {}, {}},
      {"EM_EMPTYUNDOBUFFER forgets the undo", 0, type(u"a"), Send(EM_EMPTYUNDOBUFFER), 0,
       {{EM_CANUNDO, 0, 0, FALSE}}, {}},
      {"typing sets the modify flag and reports EN_UPDATE then EN_CHANGE", 0, {}, type(u"a"), 0,
       {{EM_GETMODIFY, 0, 0, TRUE}}, {EN_UPDATE, EN_CHANGE}},
      {"WM_SETTEXT clears the modify flag", 0, type(u"a"), setText(u"b"), TRUE, {{EM_GETMODIFY, 0, 0, FALSE}},
       {EN_UPDATE, EN_CHANGE}},
      {"WM_SETTEXT of a multi-line control sends no EN_CHANGE", Multi, {}, setText(u"b"), TRUE, {}, {}},

      // Styles.
      {"ES_READONLY: typing changes nothing", ES_READONLY, {}, type(u"a"), 0, {{WM_GETTEXTLENGTH, 0, 0, 0}}, {}},
      {"EM_SETREADONLY answers nonzero and stops typing", 0, Send(EM_SETREADONLY, TRUE), type(u"a"), 0,
       {{WM_GETTEXTLENGTH, 0, 0, 0}}, {}},
      {"ES_NUMBER: only digits are typed", ES_NUMBER, type(u"a1"), textIs(u"1"), 1, {}, {}},
      {"ES_UPPERCASE: typed letters become capitals", ES_UPPERCASE, type(u"ab"), textIs(u"AB"), 1, {}, {}},
      {"ES_LOWERCASE: typed letters become small", ES_LOWERCASE, type(u"AB"), textIs(u"ab"), 1, {}, {}},
      {"ES_PASSWORD shows '*' by default", ES_PASSWORD, {}, Send(EM_GETPASSWORDCHAR), u'*', {}, {}},
      {"EM_SETPASSWORDCHAR 0 shows the text", ES_PASSWORD, Send(EM_SETPASSWORDCHAR, 0), Send(EM_GETPASSWORDCHAR), 0,
       {}, {}},
      {"EM_SETMARGINS sets both margins; EM_GETMARGINS packs left and right", 0,
       Send(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(4, 6)), Send(EM_GETMARGINS),
       MAKELONG(4, 6), {}, {}},
      {"EM_SETMARGINS with one flag leaves the other margin", 0,
       Then({Send(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(4, 6)),
             Send(EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(9, 1))}),
       Send(EM_GETMARGINS), MAKELONG(4, 1), {}, {}},
  };
  // A height of 48 pixels holds three lines of 16, the page size the scrolling rows count on.
  CheckTable(rows, [&](DWORD style) { return MakeEdit(style, {10, 10, 210, 58}); });
}

}  // namespace

namespace {

// Narrow text sent to a window is in the ANSI code page (1252 here); the control keeps it wide.
TEST_F(Edit, AnsiTextMessagesAreConverted) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  // The literal is split because a hex escape runs on as long as hex digits follow, and would take
  // the "e" in.
  ASSERT_TRUE(SendMessageA(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Gr\xFC\xDF" "e")));
  WCHAR wide[16]{};
  GetWindowTextW(e, wide, 16);
  EXPECT_EQ(std::u16string(u"Grüße"), wide);
  EXPECT_EQ(5, SendMessageA(e, WM_GETTEXTLENGTH, 0, 0));

  char narrow[16];
  EXPECT_EQ(5, SendMessageA(e, WM_GETTEXT, sizeof narrow, reinterpret_cast<LPARAM>(narrow)));
  EXPECT_STREQ("Gr\xFC\xDF" "e", narrow);
  char small[4];
  // Four bytes hold three characters and the terminator, which the returned count leaves out.
  EXPECT_EQ(3, SendMessageA(e, WM_GETTEXT, sizeof small, reinterpret_cast<LPARAM>(small)));
  EXPECT_STREQ("Gr\xFC", small);

  SendMessageW(e, EM_SETSEL, 5, 5);
  SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(" \xE4"));
  GetWindowTextW(e, wide, 16);
  EXPECT_EQ(std::u16string(u"Grüße ä"), wide);

  // The same through the control's procedure called in the ANSI form.
  const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(e, GWLP_WNDPROC));
  // CallWindowProcA says that the text is narrow, though the procedure was fetched with the wide
  // function and belongs to a wide control.
  ASSERT_TRUE(CallWindowProcA(proc, e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("\xC4rger")));
  EXPECT_EQ(5, CallWindowProcA(proc, e, WM_GETTEXT, sizeof narrow, reinterpret_cast<LPARAM>(narrow)));
  EXPECT_STREQ("\xC4rger", narrow);

  // A character typed in the ANSI form: 0x80 is the euro sign in 1252.
  SendMessageW(e, EM_SETSEL, 5, 5);
  SendMessageA(e, WM_CHAR, 0x80, 1);
  GetWindowTextW(e, wide, 16);
  EXPECT_EQ(std::u16string(u"\u00C4rger\u20AC"), wide);
}

// What an ANSI window procedure was given, as narrow text.
std::vector<std::string> g_ansiSeen;

LRESULT CALLBACK RecordingAnsiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The text is copied into a string at once, as the pointer is good just for the length of the
  // call.
  if (m == WM_SETTEXT || m == EM_REPLACESEL) g_ansiSeen.push_back(reinterpret_cast<const char*>(l));
  // A "+" marks a value too large for one byte. An unconverted U+20AC would be recorded as "\xAC+"
  // and not as the "\x80" the test expects.
  if (m == WM_CHAR) g_ansiSeen.push_back(std::string(1, static_cast<char>(w)) + (w > 0xFF ? "+" : ""));
  return DefWindowProcA(h, m, w, l);
}

WNDPROC g_editProc = nullptr;

LRESULT CALLBACK AnsiEditSubclass(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SETTEXT || m == WM_CHAR)
    g_ansiSeen.push_back(m == WM_CHAR ? std::string(1, static_cast<char>(w)) : reinterpret_cast<const char*>(l));
  // SetWindowLongPtrA supplied the former procedure, so narrow messages go back through the
  // matching CallWindowProcA, which turns the text wide again for the control.
  return CallWindowProcA(g_editProc, h, m, w, l);
}

// Wide messages reach a procedure installed through the ANSI functions in the ANSI code page, and
// what it answers or passes on comes back wide.
TEST_F(Edit, AnsiWindowProceduresGetAnsiText) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingAnsiProc;
  wc.lpszClassName = "VeldraAnsiRecorder";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND a = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(a);
  g_ansiSeen.clear();
  ASSERT_TRUE(SetWindowTextW(a, u"Gr\u00FC\u00DFe \u20AC"));
  SendMessageW(a, WM_CHAR, u'\u00E4', 1);
  SendMessageA(a, WM_CHAR, 0xE4, 1);  // the ANSI form reaches it unchanged
  // Posted, not sent: the character waits in the queue and reaches the procedure when the loop
  // below dispatches it, before the direct call that follows.
  PostMessageW(a, WM_CHAR, u'\u20AC', 1);
  MSG msg;
  while (PeekMessageW(&msg, a, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  CallWindowProcW(RecordingAnsiProc, a, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"\u00C4"));
  EXPECT_EQ(g_ansiSeen, (std::vector<std::string>{"Gr\xFC\xDF" "e \x80", "\xE4", "\xE4", "\x80", "\xC4"}));
  // The direct call above left the window's text as a single letter, so it is set again before
  // being read back.
  ASSERT_TRUE(SetWindowTextW(a, u"Gr\u00FC\u00DFe \u20AC"));
  WCHAR wide[16]{};
  EXPECT_EQ(7, GetWindowTextW(a, wide, 16));
  EXPECT_EQ(std::u16string(u"Gr\u00FC\u00DFe \u20AC"), wide);
  EXPECT_EQ(3, GetWindowTextW(a, wide, 4));
  EXPECT_EQ(std::u16string(u"Gr\u00FC"), wide);
  char narrow[16]{};
  EXPECT_EQ(7, GetWindowTextA(a, narrow, sizeof narrow));
  EXPECT_STREQ("Gr\xFC\xDF" "e \x80", narrow);
  DestroyWindow(a);
  // A class can be unregistered once no window of it is left, so the window is destroyed first.
  UnregisterClassA(wc.lpszClassName, nullptr);

  // A wide control subclassed through SetWindowLongPtrA: the subclass reads ANSI text and hands
  // it on with CallWindowProcA; the control keeps it wide.
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  g_editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AnsiEditSubclass)));
  ASSERT_TRUE(g_editProc);
  g_ansiSeen.clear();
  ASSERT_TRUE(SetWindowTextW(e, u"\u00DCber"));
  // Puts the caret behind the four letters, so that the typed one is appended.
  SendMessageW(e, EM_SETSEL, 4, 4);
  SendMessageW(e, WM_CHAR, u'\u00E9', 1);
  EXPECT_EQ(g_ansiSeen, (std::vector<std::string>{"\xDC" "ber", "\xE9"}));
  EXPECT_EQ(5, GetWindowTextW(e, wide, 16));
  EXPECT_EQ(std::u16string(u"\u00DCber\u00E9"), wide);
  // Puts the control's own procedure back, so that later messages, such as those of its
  // destruction, bypass the subclass.
  SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_editProc));
}

}  // namespace
