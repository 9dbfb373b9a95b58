/*
 * Checks a progress bar control through its messages and through the pixels it paints. Tests
 * create their bars as children of the host window, send PBM messages, and compare both the
 * answer, which is often the previous value, and the state read back afterwards. The painting test
 * sets colour and position, lets the pending paint messages run, and then samples single pixels.
 * The table at the end gives each row a bar of its own, whereas the cases of the range test share
 * one bar and depend on their order.
 */
#include "win32/progress.h"

#include "control_host.h"
#include "win32/syscolor.h"

namespace {

using ctltest::HostTest;

class ProgressTest : public HostTest {};

TEST_F(ProgressTest, RegistrationIsByGroupAndRepeatable) {
  // A size of 4 is not the size of the structure, so the call must fail even though the class
  // asked for exists.
  INITCOMMONCONTROLSEX bad{4, ICC_PROGRESS_CLASS};
  EXPECT_FALSE(InitCommonControlsEx(&bad));
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
  // The same groups a second time must succeed as well, since several users may each ask for them.
  EXPECT_TRUE(InitCommonControlsEx(&icc));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  for (const char16_t* name : {PROGRESS_CLASSW, TRACKBAR_CLASSW, UPDOWN_CLASSW})
    EXPECT_TRUE(GetClassInfoExW(nullptr, name, &wc));
}

TEST_F(ProgressTest, RangePositionAndStep) {
  HWND p = Child(PROGRESS_CLASSW, 0, {10, 10, 210, 30});
  EXPECT_EQ(SendMessageW(p, PBM_SETRANGE, 0, MAKELPARAM(0, 50)), MAKELPARAM(0, 100)) << "the old range";
  // Each case starts from the position the one before it left. ret is the message's answer, the
  // old position or the old step, and pos is the position afterwards. With the range 0..50 and a
  // step of 20, a step from 40 reaches 60, which is 10 past the end, so the bar goes on from 10.
  struct Case {
    UINT msg;
    WPARAM wp;
    LRESULT ret;
    int pos;
  } cases[] = {
      {PBM_SETPOS, 20, 0, 20},     {PBM_DELTAPOS, 15, 20, 35},  {PBM_SETPOS, 80, 35, 50},  // clamped
      {PBM_SETPOS, static_cast<WPARAM>(-3), 50, 0},           {PBM_SETSTEP, 20, 10, 0},
      {PBM_STEPIT, 0, 0, 20},      {PBM_STEPIT, 0, 20, 40},     {PBM_STEPIT, 0, 40, 10},  // past the end: over again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(p, c.msg, c.wp, 0), c.ret) << c.msg;
    EXPECT_EQ(SendMessageW(p, PBM_GETPOS, 0, 0), c.pos) << c.msg;
  }
  // Both limits lie outside what a 16-bit PBM_SETRANGE can carry. The cast keeps the sign of -1000
  // on its way through the unsigned WPARAM.
  SendMessageW(p, PBM_SETRANGE32, static_cast<WPARAM>(-1000), 100000);
  PBRANGE r{};
  // TRUE asks for the low limit as the answer and FALSE for the high one; a structure passed along
  // receives both.
  EXPECT_EQ(SendMessageW(p, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r)), -1000);
  EXPECT_EQ(r.iHigh, 100000);
  EXPECT_EQ(SendMessageW(p, PBM_GETRANGE, FALSE, 0), 100000);
  // The step set in the cases above outlives the change of range.
  EXPECT_EQ(SendMessageW(p, PBM_GETSTEP, 0, 0), 20);
  EXPECT_EQ(SendMessageW(p, PBM_SETBARCOLOR, 0, RGB(0, 128, 0)), static_cast<LRESULT>(CLR_DEFAULT));
  EXPECT_EQ(SendMessageW(p, PBM_GETBARCOLOR, 0, 0), static_cast<LRESULT>(RGB(0, 128, 0)));
}

TEST_F(ProgressTest, MarqueeIsAStateOfMarqueeBarsOnly) {
  HWND plain = Child(PROGRESS_CLASSW, 0, {10, 10, 210, 30});
  HWND marquee = Child(PROGRESS_CLASSW, PBS_MARQUEE, {10, 40, 210, 60});
  // Starts at zero so that the 80 checked below can only have come from the marquee bar.
  UINT ms = 0;
  EXPECT_EQ(SendMessageW(plain, PBM_SETMARQUEE, TRUE, 0), FALSE);
  EXPECT_FALSE(win32::ProgressMarquee(plain, &ms));
  EXPECT_EQ(SendMessageW(marquee, PBM_SETMARQUEE, TRUE, 80), TRUE);
  EXPECT_TRUE(win32::ProgressMarquee(marquee, &ms));
  EXPECT_EQ(ms, 80u);
  // Stopping ends the state although the window keeps its PBS_MARQUEE style.
  SendMessageW(marquee, PBM_SETMARQUEE, FALSE, 0);
  EXPECT_FALSE(win32::ProgressMarquee(marquee, nullptr));
}

TEST_F(ProgressTest, PaintsTheFilledFraction) {
  // A smooth bar 200 px long at 30 of 0..100 fills 60 px with the bar colour; a vertical one fills
  // from the bottom.
  HWND h = Child(PROGRESS_CLASSW, PBS_SMOOTH, {0, 0, 200, 20});
  // Set apart at x = 250 so that the samples at x = 260 meet only this bar. Its 100 px at 30 per
  // cent give 30 px, rows 70 to 99.
  HWND v = Child(PROGRESS_CLASSW, PBS_SMOOTH | PBS_VERTICAL, {250, 0, 270, 100});
  const COLORREF bar = RGB(0, 0, 200);
  for (HWND p : {h, v}) {
    SendMessageW(p, PBM_SETBARCOLOR, 0, bar);
    SendMessageW(p, PBM_SETPOS, 30, 0);
  }
  // Pixels are read only after the paint messages have been handled.
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  EXPECT_EQ(PixelAt(1, 10), bar);
  // Sixty pixels are columns 0 to 59, so 59 is the last filled one and 60 the first empty one.
  EXPECT_EQ(PixelAt(59, 10), bar);
  EXPECT_NE(PixelAt(60, 10), bar);
  EXPECT_NE(PixelAt(199, 10), bar);
  EXPECT_EQ(PixelAt(260, 99), bar);
  EXPECT_EQ(PixelAt(260, 70), bar);
  EXPECT_NE(PixelAt(260, 69), bar);
  // Blocks: the filled length is covered in blocks, nothing past the last one.
  HWND b = Child(PROGRESS_CLASSW, 0, {0, 200, 300, 230});
  SendMessageW(b, PBM_SETBARCOLOR, 0, bar);
  SendMessageW(b, PBM_SETPOS, 50, 0);
  win32::PumpUntilIdle();
  // Counts the bar-coloured pixels along the middle row and keeps the rightmost. Half of 300 is
  // 150, so the blocks must reach column 149 at least. The last block may overshoot a little, and
  // the gaps between blocks lower the count, hence the loose bounds.
  int filled = 0, last = -1;
  for (int x = 0; x < 300; ++x)
    if (PixelAt(x, 215) == bar) ++filled, last = x;
  EXPECT_GT(filled, 120);
  EXPECT_LT(last, 170);
  EXPECT_GE(last, 149);
}

// The documented progress bar behaviour, one row each (a fresh bar: 0..100 at 0, step 10).
TEST_F(ProgressTest, DocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  // The third field prepares the bar before the action is measured. Starting over keeps the
  // excess: 95 plus a step of 10 is 105, so the bar goes to 5. The position 70000 would not fit
  // into 16 bits.
  const ctltest::Behaviour rows[] = {
      {"the range is 0..100 at first", 0, {}, Send(PBM_GETRANGE, TRUE, 0), 0, {{PBM_GETRANGE, FALSE, 0, 100}}, {}},
      {"PBM_SETRANGE answers the old range", 0, {}, Send(PBM_SETRANGE, 0, MAKELPARAM(10, 60)), MAKELPARAM(0, 100),
       {{PBM_GETRANGE, TRUE, 0, 10}, {PBM_GETRANGE, FALSE, 0, 60}}, {}},
      {"PBM_SETPOS answers the old position", 0, Send(PBM_SETPOS, 30), Send(PBM_SETPOS, 40), 30,
       {{PBM_GETPOS, 0, 0, 40}}, {}},
      {"PBM_SETPOS past the range stops at its end", 0, {}, Send(PBM_SETPOS, 500), 0, {{PBM_GETPOS, 0, 0, 100}}, {}},
      {"PBM_DELTAPOS answers the old position and adds", 0, Send(PBM_SETPOS, 30), Send(PBM_DELTAPOS, 5), 30,
       {{PBM_GETPOS, 0, 0, 35}}, {}},
      {"PBM_SETSTEP answers the old step, 10 at first", 0, {}, Send(PBM_SETSTEP, 25), 10, {{PBM_GETSTEP, 0, 0, 25}},
       {}},
      {"PBM_STEPIT answers the old position and steps", 0, Send(PBM_SETPOS, 30), Send(PBM_STEPIT), 30,
       {{PBM_GETPOS, 0, 0, 40}}, {}},
      {"PBM_STEPIT past the end starts over from the beginning", 0, Send(PBM_SETPOS, 95), Send(PBM_STEPIT), 95,
       {{PBM_GETPOS, 0, 0, 5}}, {}},
      {"PBM_SETRANGE32 takes a range beyond 16 bits", 0, {}, Then({Send(PBM_SETRANGE32, 0, 100000), Send(PBM_SETPOS, 70000)}),
       0, {{PBM_GETRANGE, FALSE, 0, 100000}, {PBM_GETPOS, 0, 0, 70000}}, {}},
      {"PBM_SETBARCOLOR answers the old colour, CLR_DEFAULT at first", 0, {}, Send(PBM_SETBARCOLOR, 0, RGB(1, 2, 3)),
       static_cast<LRESULT>(CLR_DEFAULT), {{PBM_GETBARCOLOR, 0, 0, static_cast<LRESULT>(RGB(1, 2, 3))}}, {}},
      {"PBM_SETBKCOLOR answers the old colour, CLR_DEFAULT at first", 0, {}, Send(PBM_SETBKCOLOR, 0, RGB(4, 5, 6)),
       static_cast<LRESULT>(CLR_DEFAULT), {{PBM_GETBKCOLOR, 0, 0, static_cast<LRESULT>(RGB(4, 5, 6))}}, {}},
      {"PBM_SETSTATE answers the old state, PBST_NORMAL at first", 0, {}, Send(PBM_SETSTATE, PBST_ERROR), PBST_NORMAL,
       {{PBM_GETSTATE, 0, 0, PBST_ERROR}}, {}},
      {"PBM_SETMARQUEE on a PBS_MARQUEE bar answers TRUE", PBS_MARQUEE, {}, Send(PBM_SETMARQUEE, TRUE, 30), TRUE, {},
       {}},
      {"choice: PBM_SETMARQUEE on a bar without PBS_MARQUEE answers FALSE", 0, {}, Send(PBM_SETMARQUEE, TRUE, 30), FALSE,
       {}, {}},
  };
  CheckTable(rows, [&](DWORD style) { return Child(PROGRESS_CLASSW, style, {10, 10, 210, 30}); });
}

}  // namespace
