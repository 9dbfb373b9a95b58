/*
 * Creates Button and Static controls, drives them with messages and injected mouse and keyboard
 * input, and checks their state, what their parent was told and what was painted. Two fixtures are
 * used: ButtonStaticControls reads the parent's messages from HeardLog, while ButtonStaticTable
 * runs rows of expected behaviour through CheckTable, which reads g_notes. Both logs are shared,
 * so a check on exact contents depends on clearing them after the control is set up and before it
 * is acted on. Painting happens while messages are pumped, so pixel checks come after a pump.
 */
#include <functional>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "dialog_fixture.h"
#include "win32/gdi_image.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using dlgtest::Heard;
using dlgtest::HeardLog;

// Adds a parent window to the dialog fixture, with helpers to make controls on it and to pick one
// control's notifications out of the log. Tests destroy a control themselves when the next one is
// to take its place.
class ButtonStaticControls : public dlgtest::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    parent_ = MakeParent(40, 40, 420, 320);
    SetActiveWindow(parent_);
  }
  // The default rectangle is 120 by 24. Unlike ControlTest's Child this does not pump messages, so
  // a test that reads pixels or paint messages has to pump first.
  HWND Make(const char16_t* cls, const char16_t* text, DWORD style, int id, RECT r = {20, 20, 140, 44}) {
    // For a child window the menu argument carries the control id, which comes back to the parent
    // in WM_COMMAND and is what CommandsFrom filters on.
    HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, parent_,
                             reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // The WM_COMMAND notifications the parent heard from control id.
  static std::vector<WORD> CommandsFrom(int id) {
    // Codes are narrowed to WORD so that the result compares directly with lists of BN_ and STN_
    // codes. The order heard is kept, and a control that sent nothing gives an empty list.
    std::vector<WORD> v;
    for (const Heard& h : HeardLog())
      if (h.msg == WM_COMMAND && h.id == id) v.push_back(static_cast<WORD>(h.code));
    return v;
  }
  // Leaves the mouse button down, so that a test can look at the held state; a Release has to
  // follow before the next click.
  static void Press(HWND h) { win32::InjectMouseButton(0, true, CentreOf(h)); Pump(nullptr); }
  // Takes a point rather than a window, because the button may be let go outside the control that
  // was pressed.
  static void Release(POINT at) { win32::InjectMouseButton(0, false, at); Pump(nullptr); }

  HWND parent_ = nullptr;
};

TEST_F(ButtonStaticControls, ButtonInputTable) {
  using Act = std::function<void(HWND)>;
  const Act click = [](HWND b) { Click(CentreOf(b)); };
  const Act doubleClick = [](HWND b) { Click(CentreOf(b)); Click(CentreOf(b)); };
  // Presses inside, moves 30 pixels past the bottom right corner and lets go there. The move is
  // injected before the release so that the button sees the pointer leave while it is held.
  const Act releaseOutside = [](HWND b) {
    Press(b);
    RECT r;
    GetWindowRect(b, &r);
    const POINT out{r.right + 30, r.bottom + 30};
    win32::InjectMouseMove(out);
    Release(out);
  };
  const Act space = [](HWND b) { SetFocus(b); Key(VK_SPACE); };
  // Key down and key up are injected apart, so that the focus can be taken away between them. The
  // button must then drop the press without reporting a click.
  const Act spaceThenFocusLost = [](HWND b) {
    SetFocus(b);
    win32::InjectKey(VK_SPACE, true);
    Pump(nullptr);
    SetFocus(nullptr);
    win32::InjectKey(VK_SPACE, false);
    Pump(nullptr);
  };
  const Act bmClick = [](HWND b) { SendMessageW(b, BM_CLICK, 0, 0); };
  const Act clickDisabled = [](HWND b) { EnableWindow(b, FALSE); Click(CentreOf(b)); };
  // Three separate clicks take an automatic 3-state button through a whole round: unchecked to
  // checked, to indeterminate, and back to unchecked.
  const Act threeClicks = [this](HWND b) {
    for (int i = 0; i < 3; ++i) {
      Click(CentreOf(b));
      clock_->Advance(1000);  // no double-clicks
    }
  };
  // The result depends on the style. A 3-state box keeps the indeterminate state through the
  // click, while an automatic two-state box takes it as checked, so the click leaves it unchecked.
  const Act setIndeterminateThenClick = [](HWND b) {
    SendMessageW(b, BM_SETCHECK, BST_INDETERMINATE, 0);
    Click(CentreOf(b));
  };
  const Act focusInAndOut = [](HWND b) { SetFocus(b); SetFocus(nullptr); };
  // Short names keep each row of the table on one line.
  const WORD C = BN_CLICKED, D = BN_DOUBLECLICKED, SF = BN_SETFOCUS, KF = BN_KILLFOCUS;
  // One gesture on one fresh button: check is the state wanted afterwards, and heard is the
  // complete list of notifications in order, so an empty list means that none may arrive.
  struct Case {
    const char* what;
    DWORD style;
    Act act;
    UINT check;
    std::vector<WORD> heard;
  };
  // The double-click rows differ by kind. A plain push button reports two clicks; with BS_NOTIFY
  // it reports the focus, a click, a double-click and another click. Automatic radio and
  // owner-drawn buttons report the double-click without BS_NOTIFY, and no second click after it.
  const std::vector<Case> cases = {
      {"push: click", BS_PUSHBUTTON, click, BST_UNCHECKED, {C}},
      {"push: released outside", BS_PUSHBUTTON, releaseOutside, BST_UNCHECKED, {}},
      {"push: space", BS_PUSHBUTTON, space, BST_UNCHECKED, {C}},
      {"push: space, focus lost before release", BS_PUSHBUTTON, spaceThenFocusLost, BST_UNCHECKED, {}},
      {"push: disabled", BS_PUSHBUTTON, clickDisabled, BST_UNCHECKED, {}},
      {"push: double-click is two clicks", BS_PUSHBUTTON, doubleClick, BST_UNCHECKED, {C, C}},
      {"push+notify: double-click", BS_PUSHBUTTON | BS_NOTIFY, doubleClick, BST_UNCHECKED, {SF, C, D, C}},
      {"push+notify: focus comes and goes", BS_PUSHBUTTON | BS_NOTIFY, focusInAndOut, BST_UNCHECKED, {SF, KF}},
      {"check box: the parent decides", BS_CHECKBOX, click, BST_UNCHECKED, {C}},
      {"auto check: click", BS_AUTOCHECKBOX, click, BST_CHECKED, {C}},
      {"auto check: space", BS_AUTOCHECKBOX, space, BST_CHECKED, {C}},
      {"auto check: BM_CLICK", BS_AUTOCHECKBOX, bmClick, BST_CHECKED, {C}},
      {"auto check: released outside", BS_AUTOCHECKBOX, releaseOutside, BST_UNCHECKED, {}},
      {"auto check: double-click toggles twice", BS_AUTOCHECKBOX, doubleClick, BST_UNCHECKED, {C, C}},
      {"auto 3-state: three clicks", BS_AUTO3STATE, threeClicks, BST_UNCHECKED, {C, C, C}},
      {"3-state: indeterminate stays", BS_3STATE, setIndeterminateThenClick, BST_INDETERMINATE, {C}},
      {"auto check: indeterminate is checked", BS_AUTOCHECKBOX, setIndeterminateThenClick, BST_UNCHECKED, {C}},
      {"radio: the parent decides", BS_RADIOBUTTON, click, BST_UNCHECKED, {C}},
      {"auto radio: click", BS_AUTORADIOBUTTON, click, BST_CHECKED, {C}},
      {"auto radio: double-click", BS_AUTORADIOBUTTON, doubleClick, BST_CHECKED, {C, D}},
      {"owner-draw: click", BS_OWNERDRAW, click, BST_UNCHECKED, {C}},
      {"owner-draw: double-click", BS_OWNERDRAW, doubleClick, BST_UNCHECKED, {C, D}},
      {"group box: not clickable", BS_GROUPBOX, click, BST_UNCHECKED, {}},
  };
  // Raised before each use, so the first button is 101 and no two cases share an id.
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_->Advance(1000);  // no double-click with the case before
    HWND b = Make(u"Button", u"Go", WS_TABSTOP | c.style, ++id);
    // Drops what the parent heard while the button was created, so that only the gesture counts.
    HeardLog().clear();
    c.act(b);
    EXPECT_EQ(CommandsFrom(id), c.heard);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.check));
    // Whatever the gesture was, the button must not stay pressed. The mask leaves out the check
    // and focus bits, which differ between cases.
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    // A capture left behind would send the next case's mouse input to the wrong window.
    EXPECT_EQ(GetCapture(), nullptr);
    // The next button is made in the same rectangle, so this one has to be gone first.
    DestroyWindow(b);
  }
}

TEST_F(ButtonStaticControls, AutoRadioGroupAndPressedState) {
  // WS_GROUP starts a group that runs to the next control with WS_GROUP, so r1, r2 and r3 belong
  // together and other begins a second group.
  HWND r1 = Make(u"Button", u"One", BS_AUTORADIOBUTTON | WS_GROUP, 1, {10, 10, 100, 30});
  HWND r2 = Make(u"Button", u"Two", BS_AUTORADIOBUTTON, 2, {10, 30, 100, 50});
  HWND r3 = Make(u"Button", u"Three", BS_AUTORADIOBUTTON, 3, {10, 50, 100, 70});
  HWND other = Make(u"Button", u"Other", BS_AUTORADIOBUTTON | WS_GROUP, 4, {10, 70, 100, 90});
  // Created in order, each on top: put them in creation order as a dialog would have them.
  for (HWND h : {r1, r2, r3, other}) SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Checked beforehand so that a click which wrongly cleared buttons beyond its own group would
  // show.
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
  // Gives the click on r3 something to clear: r1 has to lose its check without being touched
  // itself.
  SendMessageW(r1, BM_SETCHECK, BST_CHECKED, 0);
  Click(CentreOf(r3));
  EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(r2, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(r3, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), BST_CHECKED);  // another group
  // While the button is held it shows pressed and has the focus; leaving the button un-presses it.
  Press(r2);
  // Compared whole, without a mask: the held button is not yet checked. The check arrives with the
  // release further down.
  EXPECT_EQ(SendMessageW(r2, BM_GETSTATE, 0, 0), BST_PUSHED | BST_FOCUS);
  // The capture is what lets r2 follow the pointer after it has left the button.
  EXPECT_EQ(GetCapture(), r2);
  RECT r;
  GetWindowRect(r2, &r);
  win32::InjectMouseMove({r.right + 40, r.top});
  Pump(nullptr);
  // Only the pressed look goes; the focus stays, and coming back with the mouse button still down
  // presses it again.
  EXPECT_EQ(SendMessageW(r2, BM_GETSTATE, 0, 0), BST_FOCUS);
  win32::InjectMouseMove(CentreOf(r2));
  Pump(nullptr);
  EXPECT_EQ(SendMessageW(r2, BM_GETSTATE, 0, 0), BST_PUSHED | BST_FOCUS);
  Release(CentreOf(r2));
  // Released inside, so it counts as a click: r2 takes the check and r3, the previous holder,
  // loses it.
  EXPECT_EQ(SendMessageW(r2, BM_GETSTATE, 0, 0), BST_CHECKED | BST_FOCUS);
  EXPECT_EQ(SendMessageW(r3, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // BM_SETSTATE and BM_SETSTYLE.
  SendMessageW(r1, BM_SETSTATE, TRUE, 0);
  // Masked, because this message is only expected to change the pressed bit and the rest of the
  // state is not under test here.
  EXPECT_EQ(SendMessageW(r1, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  SendMessageW(r1, BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
  // The kind sits in the BS_TYPEMASK bits and must be replaced, while WS_GROUP, a window style
  // outside them, must survive.
  EXPECT_EQ(GetWindowLongW(r1, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_AUTOCHECKBOX));
  EXPECT_TRUE(GetWindowLongW(r1, GWL_STYLE) & WS_GROUP);
}

// A dialog uses these answers to handle its keys and to move the default button, so they are
// compared for equality: an extra bit is as much a failure as a missing one. Note that a group box
// answers as a static although its class is Button.
TEST_F(ButtonStaticControls, DialogCodes) {
  struct Case {
    const char16_t* cls;
    DWORD style;
    LRESULT code;
  };
  const Case cases[] = {
      {u"Button", BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {u"Button", BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {u"Button", BS_AUTOCHECKBOX, DLGC_BUTTON},
      {u"Button", BS_3STATE, DLGC_BUTTON},
      {u"Button", BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {u"Button", BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {u"Button", BS_GROUPBOX, DLGC_STATIC},
      {u"Button", BS_OWNERDRAW, DLGC_BUTTON},
      {u"Static", SS_LEFT, DLGC_STATIC},
      {u"Static", SS_ICON, DLGC_STATIC},
  };
  for (const Case& c : cases) {
    HWND h = Make(c.cls, u"x", c.style, 7);
    // The style is printed on failure, since the rows carry no name.
    EXPECT_EQ(SendMessageW(h, WM_GETDLGCODE, 0, 0), c.code) << c.style;
    DestroyWindow(h);
  }
}

// The last value of each expected entry is the item state that came with WM_DRAWITEM. The test
// looks at the newest entry only, so other messages logged before it do not matter.
TEST_F(ButtonStaticControls, OwnerDrawnButtonAsksItsParent) {
  HWND b = Make(u"Button", u"", BS_OWNERDRAW, 9);
  win32::PumpUntilIdle();
  ASSERT_FALSE(HeardLog().empty());
  EXPECT_EQ(HeardLog().back(), (Heard{WM_DRAWITEM, 9, 0}));
  // The parent's drawing shows in the control.
  EXPECT_EQ(dlgtest::ShownPixelOf(b, 5, 5), GetSysColor(COLOR_HIGHLIGHT));
  HeardLog().clear();
  // Stays held, so the drawing request has to carry both the selected and the focus state.
  Press(b);
  win32::PumpUntilIdle();
  ASSERT_FALSE(HeardLog().empty());
  EXPECT_EQ(HeardLog().back(), (Heard{WM_DRAWITEM, 9, ODS_SELECTED | ODS_FOCUS}));
  Release(CentreOf(b));
  EnableWindow(b, FALSE);
  // Cleared after the release and the disabling but before the pump, since the pump is where the
  // repaint happens. The state wanted is ODS_DISABLED alone: neither the press nor the focus may
  // linger.
  HeardLog().clear();
  win32::PumpUntilIdle();
  ASSERT_FALSE(HeardLog().empty());
  EXPECT_EQ(HeardLog().back(), (Heard{WM_DRAWITEM, 9, ODS_DISABLED}));
}

// A solid bitmap to show in buttons and statics.
win32::ScopedGdiObject SolidTestBitmap(int cx, int cy, COLORREF c) {
  const win32::ScopedGetDC screen(nullptr);
  // Compatible with the screen and not with the memory DC, whose initial bitmap is monochrome and
  // would lose the colour.
  win32::ScopedGdiObject bm(CreateCompatibleBitmap(screen.get(), cx, cy));
  const win32::ScopedDC mem(CreateCompatibleDC(screen.get()));
  // Declared after bm, so it is destroyed first and deselects the bitmap on return; the caller
  // gets one that is free to be selected elsewhere.
  const win32::ScopedSelectObject with_bm(mem.get(), bm.get());
  RECT r{0, 0, cx, cy};
  // The temporary brush lives to the end of the full expression, which is long enough for
  // FillRect.
  FillRect(mem.get(), &r, win32::ScopedGdiObject(CreateSolidBrush(c)).get());
  return bm;
}

TEST_F(ButtonStaticControls, ImagesInButtonsAndStatics) {
  // The scoped owners keep the bitmaps until the test ends, after both windows that show them are
  // destroyed. The raw handles are for passing and comparing.
  const win32::ScopedGdiObject red_owner = SolidTestBitmap(10, 6, RGB(255, 0, 0));
  const HBITMAP red = red_owner.get();
  const win32::ScopedGdiObject blue_owner = SolidTestBitmap(10, 6, RGB(0, 0, 255));
  const HBITMAP blue = blue_owner.get();
  HWND b = Make(u"Button", u"", BS_PUSHBUTTON | BS_BITMAP, 1);
  // Setting an image answers the one it replaces: none at first, then red when blue is set. The
  // owner of the old bitmap can learn from this which handle is no longer shown.
  EXPECT_EQ(SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red)), 0);
  EXPECT_EQ(SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(blue)), reinterpret_cast<LRESULT>(red));
  EXPECT_EQ(SendMessageW(b, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(blue));
  win32::PumpUntilIdle();
  RECT rc;
  GetClientRect(b, &rc);
  // Blue in the middle shows that the second image is painted and not the first.
  EXPECT_EQ(dlgtest::ShownPixelOf(b, rc.right / 2, rc.bottom / 2), RGB(0, 0, 255));
  // A bitmap static takes the bitmap's size.
  HWND s = Make(u"Static", u"", SS_BITMAP, 2, {200, 20, 300, 100});
  EXPECT_EQ(SendMessageW(s, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(red)), 0);  // wrong kind
  // Answers 0 again, which also shows that the refused call above stored nothing.
  EXPECT_EQ(SendMessageW(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red)), 0);
  EXPECT_EQ(SendMessageW(s, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(red));
  win32::PumpUntilIdle();
  GetClientRect(s, &rc);
  // The control was made 100 by 80, so 10 by 6 can only come from the bitmap; the pixel at (5, 3)
  // is then its middle.
  EXPECT_EQ(rc.right, 10);
  EXPECT_EQ(rc.bottom, 6);
  EXPECT_EQ(dlgtest::ShownPixelOf(s, 5, 3), RGB(255, 0, 0));
  DestroyWindow(b);
  DestroyWindow(s);
}

// An icon static sizes itself to the icon and draws its colour part.
TEST_F(ButtonStaticControls, IconStatic) {
  const win32::ScopedGdiObject colour_owner = SolidTestBitmap(16, 16, RGB(0, 0, 255));
  const HBITMAP colour = colour_owner.get();
  const win32::ScopedGdiObject mask_owner(CreateBitmap(16, 16, 1, 1, nullptr));  // all zero: every pixel opaque
  const HBITMAP mask = mask_owner.get();
  // TRUE makes this an icon rather than a cursor, so the hot spot of 0, 0 has no effect.
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  // The icon gets its own copies of both bitmaps. The scoped owners still free theirs, and the
  // icon needs its own DestroyIcon.
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  HWND s = Make(u"Static", u"", SS_ICON, 8, {30, 30, 90, 90});
  // No icon was set before, hence 0. Afterwards STM_GETICON and STM_GETIMAGE must agree on the
  // same handle.
  EXPECT_EQ(SendMessageW(s, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), 0);
  EXPECT_EQ(SendMessageW(s, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendMessageW(s, STM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(icon));
  win32::PumpUntilIdle();
  RECT rc;
  GetClientRect(s, &rc);
  // Shrunk from the 60 by 60 it was created with.
  EXPECT_EQ(rc.right, 16);
  EXPECT_EQ(rc.bottom, 16);
  EXPECT_EQ(dlgtest::ShownPixelOf(s, 8, 8), RGB(0, 0, 255));
  // The window goes first, so that it never refers to a destroyed icon.
  DestroyWindow(s);
  DestroyIcon(icon);
}

TEST_F(ButtonStaticControls, StaticNotifications) {
  // The two statics differ only in SS_NOTIFY and in place, so any difference in what the parent
  // hears comes from that style.
  HWND quiet = Make(u"Static", u"Quiet", SS_LEFT, 1, {20, 20, 140, 40});
  HWND loud = Make(u"Static", u"Loud", SS_LEFT | SS_NOTIFY, 2, {20, 60, 140, 80});
  Click(CentreOf(quiet));
  // Keeps the click on quiet from pairing with the first one on loud. The clock is not advanced
  // between the two clicks on loud, so the second is a double-click.
  clock_->Advance(1000);
  Click(CentreOf(loud));
  Click(CentreOf(loud));
  EnableWindow(loud, FALSE);
  EnableWindow(loud, TRUE);
  EXPECT_TRUE(CommandsFrom(1).empty());  // a click passes through to the parent
  EXPECT_EQ(CommandsFrom(2), (std::vector<WORD>{STN_CLICKED, STN_DBLCLK, STN_DISABLE, STN_ENABLE}));
}

// Where a static's text lands: dark pixels in the left, middle or right third of one line, and
// on a second line only when the text wraps.
TEST_F(ButtonStaticControls, StaticTextLayout) {
  // The flags say where dark pixels are wanted. False is checked as strictly as true, so text that
  // spills into the next third fails the row.
  struct Case {
    DWORD style;
    const char16_t* text;
    bool left, middle, right, secondLine;
  };
  const Case cases[] = {
      {SS_LEFT, u"Wm", true, false, false, false},
      {SS_CENTER, u"Wm", false, true, false, false},
      {SS_RIGHT, u"Wm", false, false, true, false},
      {SS_LEFT, u"Wmmm Wmmm Wmmm Wmmm Wmmm Wmmm", true, true, true, true},
      {SS_LEFTNOWORDWRAP, u"Wmmm Wmmm Wmmm Wmmm Wmmm Wmmm", true, true, true, false},
      {SS_SIMPLE, u"Wm", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // 150 by 50 pixels, which makes each third 50 wide. The long text is wider than 150, so it
    // either wraps or is cut off at the right edge, depending on the style.
    HWND s = Make(u"Static", c.text, c.style, 3, {20, 20, 170, 70});
    win32::PumpUntilIdle();
    TEXTMETRICW tm{};
    {
      // Measures the system font, which a static uses when it has not been sent WM_SETFONT, so
      // that line is the height of its first text line. The block gives the DC back before pixels
      // are read.
      const win32::ScopedGetDC dc(s);
      const win32::ScopedSelectObject with_font(dc.get(), GetStockObject(SYSTEM_FONT));
      GetTextMetricsW(dc.get(), &tm);
    }
    const int line = tm.tmHeight;
    // With a line height of 16, for example, the first three checks look at rows 0 to 15 and the
    // last one at rows 16 to 49.
    EXPECT_EQ(dlgtest::DarkPixelsIn(s, {0, 0, 50, line}) > 0, c.left);
    EXPECT_EQ(dlgtest::DarkPixelsIn(s, {50, 0, 100, line}) > 0, c.middle);
    EXPECT_EQ(dlgtest::DarkPixelsIn(s, {100, 0, 150, line}) > 0, c.right);
    EXPECT_EQ(dlgtest::DarkPixelsIn(s, {0, line, 150, 50}) > 0, c.secondLine);
    DestroyWindow(s);
  }
}

// Frames, rectangles and etched lines in the system colours; text statics on the parent's brush.
// A group box paints its frame and its text only: the controls it frames stay visible, also
// when it lies above them (made after them, as a form made in code has it).
TEST_F(ButtonStaticControls, GroupBoxLeavesWhatItFramesVisible) {
  // Made before the group box and lying wholly inside it, so the box would hide it if it filled
  // its own area.
  HWND inside = Make(u"Static", u"", SS_BLACKRECT, 1, {20, 30, 60, 50});
  HWND box = Make(u"Button", u"Frame", BS_GROUPBOX, 2, {10, 10, 150, 90});
  ASSERT_TRUE(inside && box);
  win32::PumpUntilIdle();
  // Read in the parent's coordinates: (40, 40) is the middle of the rectangle, which spans 20 to
  // 60 and 30 to 50.
  EXPECT_EQ(dlgtest::ShownPixelOf(parent_, 40, 40), GetSysColor(COLOR_WINDOWFRAME));
  // Its frame is there (the etched line's shadow, half a text line down on the left).
  bool frame = false;
  // The frame's top depends on the font's height, so the left edge is searched from y = 10 to 29
  // instead of testing one fixed point. The search stops at the first shadow pixel.
  for (int y = 10; y < 30 && !frame; ++y) frame = dlgtest::ShownPixelOf(parent_, 10, y) == GetSysColor(COLOR_BTNSHADOW);
  EXPECT_TRUE(frame);
}

TEST_F(ButtonStaticControls, StaticShapesAndColours) {
  const win32::ScopedGdiObject green_owner(CreateSolidBrush(RGB(0, 200, 0)));
  const HBRUSH green = green_owner.get();
  // The parent's brush for the text row, which wants this green behind its text. The property is
  // removed before green_owner deletes the brush at the end of the test.
  SetPropW(parent_, u"CtlBrush", green);
  // The point is in the control's own coordinates. Filled shapes are sampled inside at (10, 10),
  // frames and etched lines on their top or left edge, and the text row at (60, 15), to the right
  // of its single letter.
  struct Case {
    DWORD style;
    POINT at;
    COLORREF colour;
  };
  const Case cases[] = {
      {SS_BLACKRECT, {10, 10}, GetSysColor(COLOR_WINDOWFRAME)},
      {SS_GRAYRECT, {10, 10}, GetSysColor(COLOR_BTNSHADOW)},
      {SS_WHITERECT, {10, 10}, GetSysColor(COLOR_WINDOW)},
      {SS_BLACKFRAME, {0, 10}, GetSysColor(COLOR_WINDOWFRAME)},
      {SS_GRAYFRAME, {10, 0}, GetSysColor(COLOR_BTNSHADOW)},
      {SS_ETCHEDHORZ, {10, 0}, GetSysColor(COLOR_BTNSHADOW)},
      {SS_ETCHEDVERT, {0, 10}, GetSysColor(COLOR_BTNSHADOW)},
      {SS_WHITEFRAME, {10, 0}, GetSysColor(COLOR_WINDOW)},
      {SS_ETCHEDFRAME, {0, 10}, GetSysColor(COLOR_BTNSHADOW)},
      {SS_LEFT, {60, 15}, RGB(0, 200, 0)},  // WM_CTLCOLORSTATIC's brush behind the text
  };
  // Every kind asks the parent with WM_CTLCOLORSTATIC before it paints, shapes as well as texts.
  static int asked = 0;
  // Static because a window procedure is a plain function pointer: the lambda may not capture, yet
  // it has to reach the counter and the procedure it replaces.
  static WNDPROC parentProc = nullptr;
  parentProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CTLCOLORSTATIC) ++asked;
        // Passes each message on, so the parent still answers with its brush and keeps its log
        // while requests are counted.
        return CallWindowProcW(parentProc, h, m, w, l);
      })));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // Reset before the control is made, so that the count belongs to this style alone.
    asked = 0;
    HWND s = Make(u"Static", u"T", c.style, 5, {20, 20, 100, 50});
    win32::PumpUntilIdle();
    EXPECT_EQ(dlgtest::ShownPixelOf(s, c.at.x, c.at.y), c.colour);
    EXPECT_GT(asked, 0) << "WM_CTLCOLORSTATIC";
    DestroyWindow(s);
  }
  // Puts the parent's own procedure back, since counting is over and the remaining checks need
  // only its usual behaviour.
  SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(parentProc));
  // Disabled text is grey, not dark.
  HWND text = Make(u"Static", u"Wmmm", SS_LEFT, 7, {20, 20, 100, 50});
  win32::PumpUntilIdle();
  // Checked while enabled first; without this, finding no dark pixels after disabling could simply
  // mean that no text was drawn.
  EXPECT_GT(dlgtest::DarkPixelsIn(text, dlgtest::InnerRect(text, 0)), 0);
  EnableWindow(text, FALSE);
  win32::PumpUntilIdle();
  EXPECT_EQ(dlgtest::DarkPixelsIn(text, dlgtest::InnerRect(text, 0)), 0);
  DestroyWindow(text);
  HWND od = Make(u"Static", u"", SS_OWNERDRAW, 6);
  win32::PumpUntilIdle();
  // An owner-drawn static sends the same request as an owner-drawn button, here with its id 6 and
  // no state bits.
  EXPECT_EQ(HeardLog().back(), (Heard{WM_DRAWITEM, 6, 0}));
  DestroyWindow(od);
  RemovePropW(parent_, u"CtlBrush");
}

// Adds nothing of its own: it gives these tables a suite name and takes the host window, the input
// helpers and CheckTable from ControlTest.
class ButtonStaticTable : public ctltest::ControlTest {};

// The documented button behaviour, one row each; buttons are 120 by 24 at (10, 10).
TEST_F(ButtonStaticTable, ButtonDocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  // Clicks the middle of a 120 by 24 button. These helpers return a fixed 0 because an Act must
  // return a value, so a result of 0 in their rows says nothing about the control; the state and
  // the codes do.
  auto click = [](HWND b) { Click(b, 60, 12); return LRESULT{0}; };
  auto focus = [](HWND b) { SetFocus(b); return LRESULT{0}; };
  // Ignores its window, since injected keys go to whatever has the focus. Rows that use it
  // therefore need focus as their setup.
  auto space = [](HWND) { Press(VK_SPACE); return LRESULT{0}; };
  auto disable = [](HWND b) { EnableWindow(b, FALSE); return LRESULT{0}; };
  // Its pixels are left unset, as only the handle is compared. It has to live until CheckTable
  // returns, because the rows hold it as a bare number.
  const win32::ScopedGdiObject bitmap_owner(CreateBitmap(4, 4, 1, 32, nullptr));
  const HBITMAP bitmap = bitmap_owner.get();
  // One value serves both as the message argument and as the expected answer.
  const auto bm = reinterpret_cast<LRESULT>(bitmap);
  // CheckTable clears the log after setup, so the codes in a row come from the act and from the
  // questions asked after it. An empty list of codes is a claim that none was sent, not a check
  // left out.
  const ctltest::Behaviour rows[] = {
      {"BM_GETCHECK of a push button is BST_UNCHECKED", BS_PUSHBUTTON, {}, Send(BM_GETCHECK), BST_UNCHECKED, {}, {}},
      {"BM_SETCHECK answers 0; BM_GETCHECK reads the state back", BS_CHECKBOX, {}, Send(BM_SETCHECK, BST_CHECKED), 0,
       {{BM_GETCHECK, 0, 0, BST_CHECKED}}, {}},
      {"BS_3STATE takes BST_INDETERMINATE", BS_3STATE, {}, Send(BM_SETCHECK, BST_INDETERMINATE), 0,
       {{BM_GETCHECK, 0, 0, BST_INDETERMINATE}}, {}},
      {"choice: BST_INDETERMINATE on a two-state check box checks it", BS_CHECKBOX, {},
       Send(BM_SETCHECK, BST_INDETERMINATE), 0, {{BM_GETCHECK, 0, 0, BST_CHECKED}}, {}},
      {"BM_SETCHECK of a push button changes nothing", BS_PUSHBUTTON, {}, Send(BM_SETCHECK, BST_CHECKED), 0,
       {{BM_GETCHECK, 0, 0, BST_UNCHECKED}}, {}},
      {"a click on BS_AUTOCHECKBOX checks it and reports BN_CLICKED", BS_AUTOCHECKBOX, {}, click, 0,
       {{BM_GETCHECK, 0, 0, BST_CHECKED}}, {BN_CLICKED}},
      {"a click on BS_AUTOCHECKBOX that is checked clears it", BS_AUTOCHECKBOX, Send(BM_SETCHECK, BST_CHECKED), click,
       0, {{BM_GETCHECK, 0, 0, BST_UNCHECKED}}, {BN_CLICKED}},
      {"a click on BS_CHECKBOX reports BN_CLICKED and leaves the state to the owner", BS_CHECKBOX, {}, click, 0,
       {{BM_GETCHECK, 0, 0, BST_UNCHECKED}}, {BN_CLICKED}},
      {"BS_AUTO3STATE goes from checked to indeterminate", BS_AUTO3STATE, Send(BM_SETCHECK, BST_CHECKED), click, 0,
       {{BM_GETCHECK, 0, 0, BST_INDETERMINATE}}, {BN_CLICKED}},
      {"BS_AUTO3STATE goes from indeterminate to unchecked", BS_AUTO3STATE, Send(BM_SETCHECK, BST_INDETERMINATE), click,
       0, {{BM_GETCHECK, 0, 0, BST_UNCHECKED}}, {BN_CLICKED}},
      {"a click on BS_AUTORADIOBUTTON checks it", BS_AUTORADIOBUTTON, {}, click, 0, {{BM_GETCHECK, 0, 0, BST_CHECKED}},
       {BN_CLICKED}},
      {"a click on a checked BS_AUTORADIOBUTTON keeps it checked", BS_AUTORADIOBUTTON, Send(BM_SETCHECK, BST_CHECKED),
       click, 0, {{BM_GETCHECK, 0, 0, BST_CHECKED}}, {BN_CLICKED}},
      {"BM_CLICK reports BN_CLICKED", BS_PUSHBUTTON, {}, Send(BM_CLICK), 0, {}, {BN_CLICKED}},
      {"BM_CLICK changes an automatic button's state", BS_AUTOCHECKBOX, {}, Send(BM_CLICK), 0,
       {{BM_GETCHECK, 0, 0, BST_CHECKED}}, {BN_CLICKED}},
      {"a disabled button takes no BM_CLICK", BS_AUTOCHECKBOX, disable, Send(BM_CLICK), 0,
       {{BM_GETCHECK, 0, 0, BST_UNCHECKED}}, {}},
      {"a disabled button takes no click", BS_PUSHBUTTON, disable, click, 0, {}, {}},
      {"BM_SETSTATE TRUE shows BST_PUSHED in BM_GETSTATE, with the check state", BS_CHECKBOX,
       Send(BM_SETCHECK, BST_CHECKED), Send(BM_SETSTATE, TRUE), 0, {{BM_GETSTATE, 0, 0, BST_PUSHED | BST_CHECKED}}, {}},
      {"BM_GETSTATE shows BST_FOCUS", BS_PUSHBUTTON, focus, Send(BM_GETSTATE), BST_FOCUS, {}, {}},
      {"BS_NOTIFY: the focus arriving reports BN_SETFOCUS", BS_PUSHBUTTON | BS_NOTIFY, {}, focus, 0, {}, {BN_SETFOCUS}},
      {"without BS_NOTIFY the focus is not reported", BS_PUSHBUTTON, {}, focus, 0, {}, {}},
      {"Space on a focused automatic check box checks it", BS_AUTOCHECKBOX, focus, space, 0,
       {{BM_GETCHECK, 0, 0, BST_CHECKED}}, {BN_CLICKED}},
      {"WM_GETDLGCODE of a push button", BS_PUSHBUTTON, {}, Send(WM_GETDLGCODE), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON,
       {}, {}},
      {"WM_GETDLGCODE of a default push button", BS_DEFPUSHBUTTON, {}, Send(WM_GETDLGCODE),
       DLGC_BUTTON | DLGC_DEFPUSHBUTTON, {}, {}},
      {"WM_GETDLGCODE of a radio button", BS_AUTORADIOBUTTON, {}, Send(WM_GETDLGCODE), DLGC_BUTTON | DLGC_RADIOBUTTON,
       {}, {}},
      {"WM_GETDLGCODE of a check box", BS_AUTOCHECKBOX, {}, Send(WM_GETDLGCODE), DLGC_BUTTON, {}, {}},
      {"WM_GETDLGCODE of a group box", BS_GROUPBOX, {}, Send(WM_GETDLGCODE), DLGC_STATIC, {}, {}},
      {"BM_SETSTYLE changes the kind", BS_PUSHBUTTON, {}, Send(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE), 0,
       {{WM_GETDLGCODE, 0, 0, DLGC_BUTTON | DLGC_DEFPUSHBUTTON}}, {}},
      {"BM_SETSTYLE keeps the style bits beside the kind", BS_PUSHBUTTON | BS_FLAT | BS_MULTILINE | BS_NOTIFY, {},
       Then({Send(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE),
             [](HWND b) { return static_cast<LRESULT>(GetWindowLongW(b, GWL_STYLE) & 0xFFFF); }}),
       BS_DEFPUSHBUTTON | BS_FLAT | BS_MULTILINE | BS_NOTIFY, {}, {}},
      {"a group box lets clicks through", BS_GROUPBOX, {},
       [](HWND b) { return SendMessageW(b, WM_NCHITTEST, 0, MAKELPARAM(OnScreen(b, 5, 5).x, OnScreen(b, 5, 5).y)); },
       HTTRANSPARENT, {}, {}},
      {"a click on a group box reports nothing", BS_GROUPBOX, {}, click, 0, {}, {}},
      {"BM_SETIMAGE answers the previous image, none at first", BS_BITMAP, {}, Send(BM_SETIMAGE, IMAGE_BITMAP, bm), 0,
       {{BM_GETIMAGE, IMAGE_BITMAP, 0, bm}}, {}},
      {"BM_GETIMAGE of the other kind is none", BS_BITMAP, Send(BM_SETIMAGE, IMAGE_BITMAP, bm),
       Send(BM_GETIMAGE, IMAGE_ICON), 0, {}, {}},
  };
  // Runs once per row, so a row never sees state left by the one before; the style comes from the
  // row and the rest is the same throughout.
  CheckTable(rows, [&](DWORD style) { return Child(u"Button", style, {10, 10, 130, 34}, u"Button"); });
}

// The documented static control behaviour, one row each.
TEST_F(ButtonStaticTable, StaticDocumentedBehaviour) {
  using ctltest::Send;
  auto click = [](HWND s) { Click(s, 20, 8); return LRESULT{0}; };
  // WM_NCHITTEST takes screen coordinates packed into one LPARAM, so the client point (5, 5) is
  // converted first. HTTRANSPARENT in a row means that the click goes to the window beneath.
  auto hitTest = [](HWND s) {
    const POINT p = OnScreen(s, 5, 5);
    return SendMessageW(s, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  };
  // As in the button table, only the handle matters, and it has to outlive the rows.
  const win32::ScopedGdiObject bitmap_owner(CreateBitmap(4, 4, 1, 32, nullptr));
  const HBITMAP bitmap = bitmap_owner.get();
  const auto bm = reinterpret_cast<LRESULT>(bitmap);
  // EnableWindow answers whether the window was disabled before the call. Disabling a fresh static
  // therefore gives FALSE, and enabling one that setup has disabled gives TRUE. The STN_DISABLE
  // sent during that setup is cleared with the log, which leaves just STN_ENABLE to be seen.
  const ctltest::Behaviour rows[] = {
      {"WM_GETDLGCODE of a static is DLGC_STATIC", SS_LEFT, {}, Send(WM_GETDLGCODE), DLGC_STATIC, {}, {}},
      {"without SS_NOTIFY a static lets clicks through", SS_LEFT, {}, hitTest, HTTRANSPARENT, {}, {}},
      {"with SS_NOTIFY a static takes clicks", SS_LEFT | SS_NOTIFY, {}, hitTest, HTCLIENT, {}, {}},
      {"SS_NOTIFY: a click reports STN_CLICKED", SS_LEFT | SS_NOTIFY, {}, click, 0, {}, {STN_CLICKED}},
      {"without SS_NOTIFY a click reports nothing", SS_LEFT, {}, click, 0, {}, {}},
      {"SS_NOTIFY: disabling reports STN_DISABLE", SS_LEFT | SS_NOTIFY, {},
       [](HWND s) { return LRESULT{EnableWindow(s, FALSE)}; }, FALSE, {}, {STN_DISABLE}},
      {"SS_NOTIFY: enabling reports STN_ENABLE", SS_LEFT | SS_NOTIFY, [](HWND s) { return LRESULT{EnableWindow(s, FALSE)}; },
       [](HWND s) { return LRESULT{EnableWindow(s, TRUE)}; }, TRUE, {}, {STN_ENABLE}},
      {"WM_SETTEXT answers TRUE and sets the text", SS_LEFT, {}, Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc")),
       TRUE, {{WM_GETTEXTLENGTH, 0, 0, 3}}, {}},
      {"STM_SETIMAGE of a bitmap static answers the previous image, none at first", SS_BITMAP, {},
       Send(STM_SETIMAGE, IMAGE_BITMAP, bm), 0, {{STM_GETIMAGE, IMAGE_BITMAP, 0, bm}}, {}},
      {"STM_SETIMAGE answers the image it replaces", SS_BITMAP, Send(STM_SETIMAGE, IMAGE_BITMAP, bm),
       Send(STM_SETIMAGE, IMAGE_BITMAP, 0), bm, {{STM_GETIMAGE, IMAGE_BITMAP, 0, 0}}, {}},
      {"choice: STM_SETIMAGE of a bitmap on a text static is refused", SS_LEFT, {},
       Send(STM_SETIMAGE, IMAGE_BITMAP, bm), 0, {{STM_GETIMAGE, IMAGE_BITMAP, 0, 0}}, {}},
  };
  // These statics are 120 by 20, so both the click at (20, 8) and the hit test at (5, 5) fall
  // inside. The bitmap rows click nowhere, so a control that takes on its image's size does not
  // disturb them.
  CheckTable(rows, [&](DWORD style) { return Child(u"Static", style, {10, 10, 130, 30}, u"Static"); });
}

}  // namespace
