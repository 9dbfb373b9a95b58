/*
 * Tests the status bar control against a real host window: its placement, parts, texts, simple
 * mode, painting and mouse clicks. Each test creates a bar through the fixture, changes it with
 * messages and reads the result back through further messages, through the notifications its
 * parent received, or by looking for dark pixels on the screen. The bar refits itself when it is
 * sent WM_SIZE, so tests send that after changing something its size depends on. The last test
 * runs a table of single behaviours, each row with its action, expected answer, follow-up queries
 * and the events to be heard.
 */
#include "win32/statusbar.h"

#include <string>

#include "control_host.h"
#include "win32/menu.h"

namespace {

using ctltest::Event;
using ctltest::Events;
using ctltest::HostTest;
using ctltest::SameRect;
using ctltest::NotifyAnswer;


// The host is 400 x 300; with the fixed 16-pixel font the bar is 16 + 6 + 2 x 2 = 26 high.
class StatusTest : public HostTest {
 protected:
  // The bar is created with the text "Ready", which later tests expect in part 0.
  HWND Make(DWORD style = 0) {
    HWND s = CreateStatusWindowW(static_cast<LONG>(WS_CHILD | WS_VISIBLE | style), u"Ready", host_, 400);
    EXPECT_NE(s, nullptr);
    UseFixedFont(s);
    // The height follows from the font, so the bar has to fit itself again once the fixed font is
    // set. Without this the expected rectangles would depend on the default font.
    SendMessageW(s, WM_SIZE, 0, 0);
    return s;
  }
  // The result is in the bar's client coordinates. A part that does not exist fails the test here,
  // so tests of a missing part send SB_GETRECT themselves.
  static RECT PartRect(HWND s, int i) {
    RECT r{};
    EXPECT_TRUE(SendMessageW(s, SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
    return r;
  }
  static RECT InHost(HWND s, RECT r) {
    // The null target means screen coordinates. They serve as host coordinates because the host's
    // client area starts at the screen's origin.
    MapWindowPoints(s, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST_F(StatusTest, SitsAtTheBottomAndFollowsItsParent) {
  HWND s = Make(SBARS_SIZEGRIP);
  RECT r;
  GetWindowRect(s, &r);
  // The bar is 26 high and ends at the host's bottom: 300 - 26 = 274. After the host shrinks to
  // 200 it must start at 174.
  EXPECT_TRUE(SameRect(r, {0, 274, 400, 300}));
  SetWindowPos(host_, nullptr, 0, 0, 500, 200, SWP_NOZORDER | SWP_NOMOVE);
  SendMessageW(s, WM_SIZE, 0, 0);  // as the parent passes its WM_SIZE on
  GetWindowRect(s, &r);
  EXPECT_TRUE(SameRect(r, {0, 174, 500, 200}));
  SendMessageW(s, SB_SETMINHEIGHT, 40, 0);
  SendMessageW(s, WM_SIZE, 0, 0);
  GetWindowRect(s, &r);
  // The minimum of 40 covers the inside only; the 2-pixel borders above and below make it 44.
  EXPECT_EQ(r.bottom - r.top, 44);
  // The grip corner sizes the parent.
  EXPECT_EQ(SendMessageW(s, WM_NCHITTEST, 0, MAKELPARAM(495, 195)), HTBOTTOMRIGHT);
  // The same height but far from the corner: only the grip answers as a sizing border.
  EXPECT_EQ(SendMessageW(s, WM_NCHITTEST, 0, MAKELPARAM(100, 195)), HTCLIENT);

  HWND top = Make(CCS_TOP);
  GetWindowRect(top, &r);
  EXPECT_EQ(r.top, 0);
}

TEST_F(StatusTest, PartsTextsAndSimpleMode) {
  HWND s = Make(SBARS_SIZEGRIP);
  // Right edges in client coordinates; -1 lets the last part run to the bar's end.
  const int edges[] = {100, 250, -1};
  EXPECT_TRUE(SendMessageW(s, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
  // The array has only three entries, so a count of 300 must be refused before any edge is read.
  // The parts set above stay in force, as the next query shows.
  EXPECT_FALSE(SendMessageW(s, SB_SETPARTS, 300, reinterpret_cast<LPARAM>(edges)));
  int got[4] = {};
  EXPECT_EQ(SendMessageW(s, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(got)), 3);
  EXPECT_EQ(got[2], -1);
  // The parts leave 2 pixels free above and below in the 26-pixel bar. The next part begins 2
  // pixels after the edge of the one before, so 102 follows 100.
  EXPECT_TRUE(SameRect(PartRect(s, 0), {0, 2, 100, 24}));
  EXPECT_TRUE(SameRect(PartRect(s, 1), {102, 2, 250, 24}));
  // The grip takes 26 pixels from the stretch part: 400 - 26 = 374.
  EXPECT_TRUE(SameRect(PartRect(s, 2), {252, 2, 374, 24})) << "the stretch part stops at the grip";

  // The first argument carries the part's index in its low byte and the drawing type above it. The
  // answer to SB_GETTEXTW packs the same type in the high word, with the length of 6 in the low
  // word.
  SendMessageW(s, SB_SETTEXTW, 1 | SBT_POPOUT, reinterpret_cast<LPARAM>(u"Online"));
  char16_t buf[32] = {};
  EXPECT_EQ(SendMessageW(s, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(buf)), MAKELONG(6, SBT_POPOUT));
  EXPECT_EQ(std::u16string(buf), u"Online");
  EXPECT_EQ(SendMessageW(s, SB_GETTEXTLENGTHW, 0, 0), MAKELONG(5, 0));
  GetWindowTextW(s, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"Ready");
  EXPECT_FALSE(SendMessageW(s, SB_SETTEXTW, 7, reinterpret_cast<LPARAM>(u"x")));
  SendMessageW(s, SB_SETTIPTEXTW, 1, reinterpret_cast<LPARAM>(u"Connected to the server"));
  // The part is in the low word and the room in the high word. Ten characters hold the nine of
  // "Connected" and the terminator.
  SendMessageW(s, SB_GETTIPTEXTW, MAKEWPARAM(1, 10), reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"Connected");

  SendMessageW(s, SB_SIMPLE, TRUE, 0);
  EXPECT_EQ(Codes(), (std::vector<int>{static_cast<int>(SBN_SIMPLEMODECHANGE)}));
  EXPECT_TRUE(SendMessageW(s, SB_ISSIMPLE, 0, 0));
  // The simple text is kept apart from the parts' own texts, so part 1 must still read "Online"
  // after simple mode ends.
  SendMessageW(s, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(u"Loading"));
  EXPECT_EQ(SendMessageW(s, SB_GETPARTS, 0, 0), 1);
  // In simple mode the one part spans all 400 pixels, without stopping at the grip as the stretch
  // part does.
  EXPECT_TRUE(SameRect(PartRect(s, 0), {0, 2, 400, 24}));
  SendMessageW(s, SB_SIMPLE, FALSE, 0);
  EXPECT_EQ(SendMessageW(s, SB_GETPARTS, 0, 0), 3);
  SendMessageW(s, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"Online");
}

TEST_F(StatusTest, PaintsTextsInTheirPartsAndAsksTheOwnerForItsOwn) {
  HWND s = Make();
  const int edges[] = {120, 260, -1};
  SendMessageW(s, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
  SendMessageW(s, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(u"Online"));
  // For an owner-drawn part the last argument is a plain value that the bar hands back, not a
  // pointer to text, so it must not be read as a string.
  SendMessageW(s, SB_SETTEXTW, 2 | SBT_OWNERDRAW, 0x1234);
  EXPECT_EQ(SendMessageW(s, SB_GETTEXTW, 2, 0), 0x1234);
  // Only what the painting itself raises should be left for the check at the end.
  Events().clear();
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  RECT p0 = InHost(s, PartRect(s, 0)), p1 = InHost(s, PartRect(s, 1)), p2 = InHost(s, PartRect(s, 2));
  // Two pixels are taken off each side so that a part's border does not count as dark text.
  for (RECT* r : {&p0, &p1, &p2}) InflateRect(r, -2, -2);
  EXPECT_TRUE(DarkIn(p0));
  EXPECT_TRUE(DarkIn(p1));
  // The host draws nothing when asked, so dark pixels here would mean the bar drew something of
  // its own.
  EXPECT_FALSE(DarkIn(p2));
  ASSERT_FALSE(Events().empty());
  EXPECT_EQ(Events().back(), (Event{0x002B, 2, 0x1234, s}));
}

TEST_F(StatusTest, ClicksNameThePart) {
  HWND s = Make();
  const int edges[] = {100, -1};
  SendMessageW(s, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
  std::vector<std::pair<UINT, DWORD_PTR>> seen;
  // Keeps each notification's code with the part it names. This relies on only mouse notifications
  // arriving, since the item is read from an NMMOUSE.
  NotifyAnswer() = [&](NMHDR* n) -> LRESULT {
    seen.emplace_back(n->code, reinterpret_cast<NMMOUSE*>(n)->dwItemSpec);
    return 0;
  };
  // With the first edge at 100, x 150 is in part 1 and x 50 in part 0. The bar spans y 274 to 300,
  // so 285 hits it.
  Click({150, 285});
  ASSERT_TRUE(win32::InjectMouseButton(1, true, {50, 285}));
  ASSERT_TRUE(win32::InjectMouseButton(1, false, {50, 285}));
  win32::PumpUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, DWORD_PTR>>{{NM_CLICK, 1}, {NM_RCLICK, 0}}));
}

// Control characters other than tabs show as blanks, not as glyphs.
TEST_F(StatusTest, ControlCharactersShowAsBlanks) {
  HWND s = Make();
  SendMessageW(s, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u"\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c"));
  UpdateWindow(s);
  win32::PumpUntilIdle();
  RECT part = InHost(s, PartRect(s, 0));
  InflateRect(&part, -2, -2);
  EXPECT_FALSE(DarkIn(part));
  // The same place with real text must turn dark. Without this, the check above would also pass if
  // the bar painted nothing at all.
  SendMessageW(s, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u"Mmmm"));
  UpdateWindow(s);
  win32::PumpUntilIdle();
  EXPECT_TRUE(DarkIn(part)) << "text shows there";
}

// The documented status bar behaviour, one row each (a bar made by CreateStatusWindow: one part
// reading "Ready").
TEST_F(StatusTest, DocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  // The rows hold pointers to these arrays, so both must live until the table has been run at the
  // end.
  int parts[3] = {100, 200, -1};
  int got[4] = {};
  auto setText = [](int part, const char16_t* s) {
    return Send(SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(s));
  };
  auto clickAt = [](int x) {
    // The position is copied into the returned function, which runs long after clickAt has ended.
    // It returns 0 because the row compares an answer even where the events are what matters.
    return [=](HWND s) {
      POINT p{x, 10};
      ClientToScreen(s, &p);
      Click(p);
      return LRESULT{0};
    };
  };
  const ctltest::Behaviour rows[] = {
      {"the window text is the first part's", 0, {}, Send(SB_GETTEXTLENGTHW, 0), MAKELONG(5, 0), {}, {}},
      {"SB_SETPARTS answers TRUE; SB_GETPARTS answers the count", 0, {}, Send(SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts)),
       TRUE, {{SB_GETPARTS, 4, reinterpret_cast<LPARAM>(got), 3}}, {}},
      {"SB_SETPARTS of more than 256 parts answers FALSE", 0, {}, Send(SB_SETPARTS, 300, reinterpret_cast<LPARAM>(parts)),
       FALSE, {{SB_GETPARTS, 0, 0, 1}}, {}},
      {"SB_SETTEXT answers TRUE; SB_GETTEXTLENGTH packs length and drawing type", 0,
       Send(SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts)), setText(1 | SBT_NOBORDERS, u"abc"), TRUE,
       {{SB_GETTEXTLENGTHW, 1, 0, MAKELONG(3, SBT_NOBORDERS)}}, {}},
      {"SB_SETTEXT of no part answers FALSE", 0, {}, setText(5, u"x"), FALSE, {}, {}},
      {"WM_SETTEXT sets the first part", 0, {}, Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Busy now")), TRUE,
       {{SB_GETTEXTLENGTHW, 0, 0, MAKELONG(8, 0)}}, {}},
      {"SB_SIMPLE TRUE shows the simple part and reports SBN_SIMPLEMODECHANGE; SB_ISSIMPLE reads it", 0, {}, Send(SB_SIMPLE, TRUE), 0,
       {{SB_ISSIMPLE, 0, 0, TRUE}}, {SBN_SIMPLEMODECHANGE}},
      {"SB_GETRECT of a part answers TRUE", 0, {},
       [](HWND s) {
         RECT r{};
         return SendMessageW(s, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
       },
       TRUE, {}, {}},
      {"SB_GETRECT of no part answers FALSE", 0, {},
       [](HWND s) {
         RECT r{};
         return SendMessageW(s, SB_GETRECT, 4, reinterpret_cast<LPARAM>(&r));
       },
       FALSE, {}, {}},
      {"SB_GETBORDERS answers TRUE", 0, {}, Send(SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(got)), TRUE, {}, {}},
      {"a click reports NM_CLICK", 0, {}, clickAt(50), 0, {}, {NM_CLICK}},
      {"a right click reports NM_RCLICK, then the parent hears WM_CONTEXTMENU", 0, {},
       [this](HWND s) {
         // A window procedure cannot capture anything, so the previous one is kept in a static
         // where the replacement can reach it.
         static WNDPROC hostProc = nullptr;
         hostProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
             host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
               // The message is noted in the same event list as the notifications, so the row can
               // check that NM_RCLICK comes first. It is still passed on to the host's own
               // procedure.
               if (m == WM_CONTEXTMENU) Events().push_back({m, WM_CONTEXTMENU, 0, reinterpret_cast<HWND>(w)});
               return CallWindowProcW(hostProc, h, m, w, l);
             })));
         POINT p{50, 10};
         ClientToScreen(s, &p);
         win32::InjectMouseButton(1, true, p);
         win32::InjectMouseButton(1, false, p);
         win32::PumpUntilIdle();
         // Put back only after pumping, because the injected clicks are handled there, and before
         // the row ends, so that later rows run with the host's own procedure.
         SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hostProc));
         return LRESULT{0};
       },
       0, {}, {NM_RCLICK, WM_CONTEXTMENU}},
      {"WM_GETTEXT without room answers the length", 0, {}, Send(WM_GETTEXT, 0, 0), 5, {}, {}},
      {"an owner-drawn part is drawn at once (WM_DRAWITEM within SB_SETTEXT), and again when the bar paints", 0, {},
       [](HWND s) {
         SendMessageW(s, SB_SETTEXTW, SBT_OWNERDRAW, 77);
         // The count is taken before any messages are pumped, so an answer of 1 shows that the
         // part was drawn within the call. The second event comes from the later painting.
         return static_cast<LRESULT>(Events().size());
       },
       1, {}, {0, 0}},  // WM_DRAWITEM of part 0, heard as its item id
  };
  CheckTable(rows, [&](DWORD style) { return Make(style); });
}

}  // namespace
