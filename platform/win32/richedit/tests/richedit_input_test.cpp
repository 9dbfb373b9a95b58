// The rich edit control under a user's keyboard and mouse (through the UI driver): typing and
// its undo, caret movement and selection, the clipboard and the paste hook, links under a click,
// and what is painted.
#include <algorithm>
#include <string>
#include <vector>

#include "richedit_host.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/paint.h"
#include "win32/richole.h"
#include "win32/scoped_window_dc.h"

namespace {

using retest::Notes;
using InputTest = retest::RichEditTest;

// In an 8 by 16 cell, 2 pixels in is nearer the left edge, so a click sets the caret at cp and not
// at cp + 1; 8 down is the middle of the line.
POINT Centre(HWND h, LONG cp) {
  const POINTL p = retest::RichEditTest::Pos(h, cp);
  return ui::Driver::ScreenPoint(h, POINT{p.x + 2, p.y + 8});  // the left half of the character
}

// Undo works in units: a run of typed characters, a Backspace and a paragraph break each count as
// one. The input makes five of them: "Hello worlx", Backspace, "d", the break and "Next".
TEST_F(InputTest, TypingEditsAndUndoTakesBackTheTypedRun) {
  HWND h = Make();
  ui::Driver d;
  d.Click(h);
  ASSERT_EQ(GetFocus(), h);
  SendMessageW(h, EM_SETEVENTMASK, 0, ENM_CHANGE);
  // Drops what the focusing click caused, so that the check below sees only notes from the typing.
  Notes().clear();
  d.Type(u"Hello worlx");
  d.Press(VK_BACK);
  d.Type(u"d\nNext");
  EXPECT_EQ(Text(h), u"Hello world\rNext");
  EXPECT_FALSE(Notes().empty());
  EXPECT_TRUE(std::all_of(Notes().begin(), Notes().end(), [](const retest::Note& n) { return n.code == EN_CHANGE; }));
  d.Keys("Ctrl+Z");  // "Next"
  EXPECT_EQ(Text(h), u"Hello world\r");
  d.Keys("Ctrl+Z");  // the paragraph break
  d.Keys("Ctrl+Z");  // "d"
  d.Keys("Ctrl+Z");  // Backspace
  EXPECT_EQ(Text(h), u"Hello worlx");
  d.Keys("Ctrl+Z");  // the typed run
  EXPECT_EQ(Text(h), u"");
  // Redo brings back the whole run, as undo took it away in one step.
  d.Keys("Ctrl+Y");
  EXPECT_EQ(Text(h), u"Hello worlx");

  // Single line: Enter adds nothing.
  HWND one = Make(0, {0, 110, 200, 140});
  d.Click(one);
  d.Type(u"a\nb");
  EXPECT_EQ(Text(one), u"ab");
}

// The offsets follow from the text: "one two three" fills 0 to 12, the break is 13, the second
// line starts at 14 and the end is 25. Down from 2 thus lands on 14 + 2 = 16, and Up from 17 on 3.
TEST_F(InputTest, CaretKeysMoveAndShiftExtendsFromTheAnchor) {
  HWND h = Make();
  SetWindowTextW(h, u"one two three\rsecond line");
  ui::Driver d;
  d.Click(h);
  struct Case {
    LONG from;
    const char* keys;
    CHARRANGE want;
  } cases[] = {
      {5, "Right", {6, 6}},
      {5, "Left", {4, 4}},
      {5, "Shift+Right", {5, 6}},
      {0, "Ctrl+Right", {4, 4}},
      {10, "Ctrl+Left", {8, 8}},
      {4, "Ctrl+Shift+Right", {4, 8}},
      {5, "End", {13, 13}},
      {5, "Shift+Home", {0, 5}},
      {2, "Down", {16, 16}},
      {17, "Up", {3, 3}},
      {5, "Ctrl+End", {25, 25}},
      {9, "Ctrl+A", {0, 25}},
  };
  for (const Case& c : cases) {
    // Each case sets its own caret, so no row depends on the one before it.
    Select(h, c.from, c.from);
    d.Keys(c.keys);
    const CHARRANGE got = Sel(h);
    EXPECT_EQ(got.cpMin, c.want.cpMin) << c.keys << " from " << c.from;
    EXPECT_EQ(got.cpMax, c.want.cpMax) << c.keys << " from " << c.from;
  }
  // A selection collapses to its side; Delete and Backspace remove it or one character.
  Select(h, 4, 7);
  // The caret goes to the start of the selection, 4, and not one character further left.
  d.Keys("Left");
  EXPECT_EQ(Sel(h).cpMax, 4);
  Select(h, 4, 8);
  d.Keys("Del");
  EXPECT_EQ(Text(h), u"one three\rsecond line");
  Select(h, 10, 10);
  // The break is at 9 once "two " is gone, so Backspace at 10 removes just that.
  d.Press(VK_BACK);  // joins the paragraphs
  EXPECT_EQ(Text(h), u"one threesecond line");
  Select(h, 20, 20);
  d.Keys("Ctrl+Backspace");
  EXPECT_EQ(Text(h), u"one threesecond ");
  // The caret is at the end of the text here, so there is nothing to delete; only the second
  // Ctrl+Del, at 0, removes a word, "one " with its space.
  d.Keys("Ctrl+Del");
  Select(h, 0, 0);
  d.Keys("Ctrl+Del");
  EXPECT_EQ(Text(h), u"threesecond ");
}

TEST_F(InputTest, MouseDragSelectsAndDoubleClickSelectsAWord) {
  HWND h = Make();
  SetWindowTextW(h, u"drag over these words");
  ui::Driver d;
  SendMessageW(h, EM_SETEVENTMASK, 0, ENM_SELCHANGE);
  // The drag is injected step by step, and the queue is pumped after each step so that the control
  // handles press, move and release in turn.
  ASSERT_TRUE(win32::InjectMouseButton(0, true, Centre(h, 5)));
  win32::PumpUntilIdle();
  ASSERT_TRUE(win32::InjectMouseMove(Centre(h, 12)));
  win32::PumpUntilIdle();
  ASSERT_TRUE(win32::InjectMouseButton(0, false, Centre(h, 12)));
  win32::PumpUntilIdle();
  EXPECT_EQ(Sel(h).cpMin, 5);
  EXPECT_EQ(Sel(h).cpMax, 12);
  ASSERT_FALSE(Notes().empty());
  // The last selection note must carry the final end of the drag, not a position on the way.
  EXPECT_EQ(Notes().back().chrg.cpMax, 12);
  // Puts time between the button press of the drag and the double click, so that they are not
  // taken as one series of clicks.
  d.Advance(5000);
  d.DoubleClick(Centre(h, 16));
  EXPECT_EQ(Sel(h).cpMin, 16);
  EXPECT_EQ(Sel(h).cpMax, 21);
}

TEST_F(InputTest, ClipboardCarriesTextAndFormatsBetweenControls) {
  HWND h = Make();
  SetWindowTextW(h, u"copy the bold word");
  SetEffects(h, 9, 13, CFM_BOLD, CFE_BOLD);
  Select(h, 9, 13);
  ui::Driver d;
  SetFocus(h);
  d.Keys("Ctrl+C");
  // Registering a name that is already known returns the same format number, so this matches what
  // the control put on the clipboard.
  const UINT rtf = RegisterClipboardFormatW(u"Rich Text Format");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(rtf));
  EXPECT_TRUE(SendMessageW(h, EM_CANPASTE, 0, 0));

  HWND other = Make(ES_MULTILINE, {0, 110, 200, 200});
  SetWindowTextW(other, u"into: ");
  SetFocus(other);
  // Puts the caret at 6, after "into: ", so the pasted word fills 6 to 10, the range whose format
  // is checked.
  d.Keys("Ctrl+End");
  d.Keys("Ctrl+V");
  EXPECT_EQ(Text(other), u"into: bold");
  EXPECT_TRUE(FormatOf(other, 6, 10).dwEffects & CFE_BOLD);

  // Plain text from another program is pasted in the insertion format.
  ASSERT_TRUE(OpenClipboard(host_));
  EmptyClipboard();
  // Clipboard memory must be movable. 16 bytes hold the four UTF-16 units of the text and the
  // terminator, 10 bytes in all.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 16);
  std::u16string plain = u"x\r\ny";
  std::copy(plain.begin(), plain.end(), static_cast<char16_t*>(GlobalLock(g)));
  // This is a second lock on the same block, which is why two unlocks follow.
  static_cast<char16_t*>(GlobalLock(g))[4] = 0;
  GlobalUnlock(g);
  GlobalUnlock(g);
  // On success the system owns the block, so the test does not free it.
  SetClipboardData(CF_UNICODETEXT, g);
  CloseClipboard();
  // Replaces "into". The \r\n of the plain text becomes one \r in the control, so the three
  // characters "x\ry" stand before the colon.
  Select(other, 0, 4);
  SendMessageW(other, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(other), u"x\ry: bold");

  // Cut removes what it copies; nothing changes in a read-only control.
  Select(other, 0, 3);
  SendMessageW(other, WM_CUT, 0, 0);
  EXPECT_EQ(Text(other), u": bold");
  SendMessageW(other, EM_SETREADONLY, TRUE, 0);
  d.Keys("Ctrl+V");
  d.Type(u"z");
  EXPECT_EQ(Text(other), u": bold");
  // Refused input in the read-only control is answered with a beep.
  EXPECT_FALSE(win32::TakeBeeps().empty());
}

// An OLE callback that refuses or accepts pasted data and counts the questions.
struct PasteGate : IRichEditOleCallback {
  HRESULT answer = S_OK;
  // refs starts at 1 for the test's own reference. Release only counts and deletes nothing,
  // because the object lives on the test's stack.
  int asked = 0, refs = 1;
  HRESULT QueryInterface(REFIID, void** pp) override {
    *pp = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetNewStorage(LPSTORAGE*) override { return E_NOTIMPL; }
  HRESULT GetInPlaceContext(LPOLEINPLACEFRAME*, LPOLEINPLACEUIWINDOW*, LPOLEINPLACEFRAMEINFO) override {
    return E_NOTIMPL;
  }
  HRESULT ShowContainerUI(BOOL) override { return E_NOTIMPL; }
  HRESULT QueryInsertObject(LPCLSID, LPSTORAGE, LONG) override { return E_NOTIMPL; }
  HRESULT DeleteObject(LPOLEOBJECT) override { return E_NOTIMPL; }
  HRESULT QueryAcceptData(LPDATAOBJECT, CLIPFORMAT* cf, DWORD reco, BOOL really, HGLOBAL) override {
    ++asked;
    EXPECT_EQ(reco, RECO_PASTE);
    // TRUE means that the data is really being pasted; FALSE would be a mere query.
    EXPECT_TRUE(really);
    *cf = CF_UNICODETEXT;  // plain text only
    return answer;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT*) override { return E_NOTIMPL; }
  HRESULT GetDragDropEffect(BOOL, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }
};

// The clipboard holds bold text, so a failing answer must leave the target empty, and an accepted
// paste must lose the bold, because the callback changes the format to plain text.
TEST_F(InputTest, TheOleCallbackDecidesWhetherAndHowDataIsPasted) {
  HWND h = Make();
  SetWindowTextW(h, u"bold");
  SetEffects(h, 0, 4, CFM_BOLD, CFE_BOLD);
  Select(h, 0, 4);
  SendMessageW(h, WM_COPY, 0, 0);
  PasteGate gate;
  HWND target = Make(ES_MULTILINE, {0, 110, 200, 200});
  SendMessageW(target, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&gate));
  // The test's reference plus the one that the control took.
  EXPECT_EQ(gate.refs, 2);
  gate.answer = E_FAIL;
  SendMessageW(target, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(target), u"");
  gate.answer = S_OK;
  SendMessageW(target, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(target), u"bold");
  EXPECT_FALSE(FormatOf(target, 0, 4).dwEffects & CFE_BOLD);  // the callback asked for plain text
  EXPECT_EQ(gate.asked, 2);
  // The control must let go of the callback while gate still exists; left to TearDown, its release
  // would come after gate had gone out of scope.
  DestroyWindow(target);
  EXPECT_EQ(gate.refs, 1);
}

TEST_F(InputTest, ADetectedUrlUnderAClickSendsEnLink) {
  // The text has 38 characters, 304 pixels at 8 each, so at this width it stays on one line.
  HWND h = Make(ES_MULTILINE, {0, 0, 390, 100});
  SendMessageW(h, EM_AUTOURLDETECT, TRUE, 0);
  SendMessageW(h, EM_SETEVENTMASK, 0, ENM_LINK);
  SetWindowTextW(h, u"visit https://example.org/x?a=1. today");
  // "visit " takes 0 to 5 and the URL has 25 characters, which gives the range 6 to 31.
  EXPECT_TRUE(FormatOf(h, 6, 31).dwEffects & CFE_LINK);
  EXPECT_FALSE(FormatOf(h, 31, 32).dwEffects & CFE_LINK);  // the full stop ends the sentence
  EXPECT_FALSE(FormatOf(h, 0, 5).dwEffects & CFE_LINK);

  ui::Driver d;
  d.Click(Centre(h, 12));
  // Other mouse messages over the link may be reported as well, so the test looks for the press
  // and the release among them. Each note must carry the range of the whole link, whichever
  // character was clicked.
  std::vector<UINT> msgs;
  for (const retest::Note& n : Notes())
    if (n.code == EN_LINK) {
      msgs.push_back(n.msg);
      EXPECT_EQ(n.chrg.cpMin, 6);
      EXPECT_EQ(n.chrg.cpMax, 31);
    }
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), WM_LBUTTONDOWN), msgs.end());
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), WM_LBUTTONUP), msgs.end());

  // A parent that handles the click keeps the control from moving the caret.
  Select(h, 0, 0);
  // A result other than 0 tells the control that the parent has dealt with the message, so the
  // click at 20 leaves the caret at 0.
  retest::Answer() = [](NMHDR* n) -> LRESULT { return n->code == EN_LINK; };
  d.Advance(5000);
  d.Click(Centre(h, 20));
  EXPECT_EQ(Sel(h).cpMax, 0);
  retest::Answer() = nullptr;

  // Plain text gives no EN_LINK; an edit that breaks the URL removes the link.
  Notes().clear();
  d.Advance(5000);
  d.Click(Centre(h, 2));
  EXPECT_TRUE(std::none_of(Notes().begin(), Notes().end(), [](const retest::Note& n) { return n.code == EN_LINK; }));
  Select(h, 6, 14);
  Replace(h, u"");
  EXPECT_FALSE(FormatOf(h, 6, 10).dwEffects & CFE_LINK);
  SendMessageW(h, EM_AUTOURLDETECT, FALSE, 0);
  SetWindowTextW(h, u"www.example.org");
  EXPECT_FALSE(FormatOf(h, 0, 5).dwEffects & CFE_LINK);
}

TEST_F(InputTest, PaintingShowsRunsTheSelectionAndTheBackground) {
  // The control is never given the focus here; ES_NOHIDESEL makes it show the selection all the
  // same.
  HWND h = Make(ES_MULTILINE | ES_NOHIDESEL, {0, 0, 200, 60});
  SetWindowTextW(h, u"red selected");
  Select(h, 0, 3);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_COLOR;
  cf.crTextColor = RGB(255, 0, 0);
  SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  SendMessageW(h, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 200));
  // Moves the selection off "red", so that the word is painted in its own colour, and onto
  // "selected", 8 characters or 64 pixels wide.
  Select(h, 4, 12);
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  const win32::ScopedGetDC host_dc(host_);
  const HDC dc = host_dc.get();
  auto count = [&](RECT r, auto pred) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += pred(GetPixel(dc, x, y)) ? 1 : 0;
    return n;
  };
  // These are client coordinates of the control, used below on the host's DC. They agree because
  // the control sits at the host's origin.
  const POINTL red = Pos(h, 0), sel = Pos(h, 4);
  EXPECT_GT(count({red.x, red.y, red.x + 24, red.y + 16},
                  [](COLORREF c) { return (c & 0xFF) > 150 && ((c >> 8) & 0xFF) < 100 && ((c >> 16) & 0xFF) < 100; }),
            5);
  const COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  // A third of the 64 by 16 area, 341 pixels, is enough, since the glyphs cover part of the
  // highlight.
  EXPECT_GT(count({sel.x, sel.y, sel.x + 64, sel.y + 16}, [&](COLORREF c) { return c == hi; }), 64 * 16 / 3);
  // The text ends at 12 * 8 = 96 across and 16 down, so this point shows only the background.
  EXPECT_EQ(GetPixel(dc, 150, 40), RGB(255, 255, 200));

  // Hides the selection in spite of ES_NOHIDESEL, so after repainting no highlight pixel may
  // remain.
  SendMessageW(h, EM_HIDESELECTION, TRUE, 0);
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  EXPECT_EQ(count({sel.x, sel.y, sel.x + 64, sel.y + 16}, [&](COLORREF c) { return c == hi; }), 0);
}

}  // namespace
