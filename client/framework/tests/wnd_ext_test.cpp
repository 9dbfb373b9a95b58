// The window extension driven as a user drives it: a sizable window whose children follow their
// alignment bits when its border is dragged, children attached as they are created, the stored
// rectangles, a later subclass living beside it, and a window docked by its caption and undocked.
#include "client_framework/wnd_ext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/sysmetrics.h"

namespace {

// Rectangles compare as text, so that a failure shows them.
std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Gives the window's rectangle in its parent's client coordinates, the system in which the
// children are created and the expected values are written. MapWindowPoints with a count of 2
// treats the RECT as its two corner points, so both corners move by the same offset.
CRect RectInParent(HWND h) {
  CRect r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Gives each test a fresh, visible 400 by 300 popup with a sizing border, and a driver for the
// mouse. The frame starts without the extension; each test attaches it by building its own WndExt.
class WndExtTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), u"Frame", WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE,
                               CRect(100, 100, 500, 400), nullptr, 0));
  }
  void TearDown() override {
    // A test may have destroyed the frame already, which leaves no handle here. The window goes
    // before the base class takes its surroundings down, the reverse of SetUp.
    if (frame.GetSafeHwnd()) frame.DestroyWindow();
    RootTest::TearDown();
  }
  // Makes a plain visible child of the frame; r is in the frame's client coordinates. For a child
  // window the menu argument carries the control id.
  HWND Child(const CRect& r, UINT id, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.Width(), r.Height(),
                           frame.GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  }
  ui::Driver driver;
  CWnd frame;
};

TEST_F(WndExtTest, ChildrenFollowTheirAlignmentWhenTheBorderIsDragged) {
  struct Case {
    DWORD bits;
    int dx, dy;  // the border drag
    CRect expected;
  } cases[] = {
      {wnd_align::kStretchWidth, 50, 0, CRect(10, 10, 160, 40)},
      {wnd_align::kFollowRight, 50, 0, CRect(60, 10, 160, 40)},
      {0, 50, 0, CRect(10, 10, 110, 40)},
      {wnd_align::kFollowCorner, 50, 30, CRect(60, 40, 160, 70)},
      {wnd_align::kFill, 50, 30, CRect(10, 10, 160, 70)},
      // Neither edge held: the centre keeps its share of the width (set below).
      {wnd_align::kTop, 50, 0, CRect()},
  };
  CRect client;
  frame.GetClientRect(&client);
  // The border drag passes half way first: two size changes, each scaling the centre.
  const int w0 = client.Width(), w1 = w0 + 25, w2 = w0 + 50;
  // Each step rounds down, so the two size changes must be computed one after the other. With a
  // client width of 384, the centre 60 goes to 409 * 60 / 384 = 63, then to 434 * 63 / 409 = 66, a
  // shift of 6; a single step would give 67.
  const int m1 = w1 * 60 / w0, shift = w2 * m1 / w1 - 60;
  cases[5].expected = CRect(10 + shift, 10, 110 + shift, 40);
  for (const Case& c : cases) {
    // Undoes the growth of the previous case, since every expected rectangle starts from the
    // original client size.
    frame.MoveWindow(100, 100, 400, 300);
    WndExt ext(&frame);
    HWND child = Child(CRect(10, 10, 110, 40), 100);
    ASSERT_TRUE(WndExt::IsAttached(child)) << "created after the frame was attached";
    // The temporary is gone before the drag begins, so the bits have to stay with the window and
    // not with the WndExt object.
    WndExt(child, FALSE).SetAlignment(c.bits);
    driver.Advance(1000);  // no double-click on the border
    if (c.dx) driver.DragBorder(frame.GetSafeHwnd(), WMSZ_RIGHT, c.dx, 0);
    if (c.dy) driver.DragBorder(frame.GetSafeHwnd(), WMSZ_BOTTOM, 0, c.dy);
    EXPECT_EQ(Str(RectInParent(child)), Str(c.expected)) << std::hex << c.bits;
    DestroyWindow(child);
  }
}

// WS_EX_NOPARENTNOTIFY keeps a child from sending WM_PARENTNOTIFY when it is created, so the
// extended parent does not hear of the second child.
TEST_F(WndExtTest, LaterChildrenAttachOnlyWhileTheyNotifyTheParent) {
  WndExt ext(&frame);
  EXPECT_TRUE(WndExt::IsAttached(frame.GetSafeHwnd()));
  HWND notifying = Child(CRect(0, 0, 10, 10), 1);
  HWND silent = Child(CRect(0, 0, 10, 10), 2, WS_EX_NOPARENTNOTIFY);
  EXPECT_TRUE(WndExt::IsAttached(notifying));
  EXPECT_FALSE(WndExt::IsAttached(silent));
  DestroyWindow(notifying);
  EXPECT_FALSE(WndExt::IsAttached(notifying)) << "destruction detaches";
}

TEST_F(WndExtTest, ZeroIsStoredAsAnAbsentProperty) {
  WndExt ext(&frame);
  ext.SetClientProps(CRect(0, 5, 30, 0));
  EXPECT_EQ(GetProp(frame.GetSafeHwnd(), u"Vantorel.Dnx.Client.Left"), nullptr);
  EXPECT_EQ(GetProp(frame.GetSafeHwnd(), u"Vantorel.Dnx.Client.Bottom"), nullptr);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(GetProp(frame.GetSafeHwnd(), u"Vantorel.Dnx.Client.Top")), 5);
  // GetProp returns null for a missing property, so the absent left and bottom read back as 0 and
  // the rectangle survives the round trip.
  EXPECT_EQ(Str(ext.GetClientProps()), "0,5,30,0");
  // A nonzero value goes in first, so that the zero has something to remove.
  ext.SetAlignment(wnd_align::kFill);
  ext.SetAlignment(0);
  EXPECT_EQ(GetProp(frame.GetSafeHwnd(), u"Vantorel.Dnx.Alignment"), nullptr);
  EXPECT_EQ(ext.GetAlignment(), 0u);
}

// A subclass of someone else's, installed after the extension.
std::vector<UINT> g_laterSeen;
WNDPROC g_beforeLater = nullptr;
// Records the message before passing it on, so messages sent from within the inner procedures are
// listed after the one that caused them.
LRESULT CALLBACK LaterSubclass(HWND h, UINT msg, WPARAM w, LPARAM l) {
  g_laterSeen.push_back(msg);
  return CallWindowProc(g_beforeLater, h, msg, w, l);
}

TEST_F(WndExtTest, ALaterSubclassKeepsWorkingAndTheChainEndsAtDestruction) {
  WndExt ext(&frame);
  HWND child = Child(CRect(10, 10, 110, 40), 100);
  WndExt(child, FALSE).SetAlignment(wnd_align::kFollowRight);
  // Kept separately because the frame has lost its handle after DestroyWindow, while the last
  // check still asks about it.
  HWND h = frame.GetSafeHwnd();
  g_laterSeen.clear();
  g_beforeLater = reinterpret_cast<WNDPROC>(SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LaterSubclass)));
  // The extension was outermost until now, so a message runs from LaterSubclass to
  // WndExt::WindowProc and on to the framework's procedure.
  ASSERT_EQ(g_beforeLater, &WndExt::WindowProc);
  driver.DragBorder(h, WMSZ_RIGHT, 50, 0);
  EXPECT_EQ(Str(RectInParent(child)), Str(CRect(60, 10, 160, 40))) << "the extension still lays out";
  EXPECT_NE(std::find(g_laterSeen.begin(), g_laterSeen.end(), WM_WINDOWPOSCHANGED), g_laterSeen.end());
  frame.DestroyWindow();
  EXPECT_FALSE(frame.GetSafeHwnd()) << "the framework's own procedure saw WM_NCDESTROY";
  // WM_NCDESTROY is the last message a window receives; seeing it here shows that the later
  // subclass stayed in the chain to the end.
  EXPECT_EQ(g_laterSeen.back(), static_cast<UINT>(WM_NCDESTROY));
  EXPECT_FALSE(WndExt::IsAttached(h));
}

TEST_F(WndExtTest, ACaptionDragDocksBesideAChildAndOutAgain) {
  CWinApp app(u"Dock");
  app.m_pMainWnd = &frame;
  WndExt main(&frame);
  main.SetEnableDocking(TRUE);
  CRect client;
  frame.GetClientRect(&client);
  HWND existing = Child(client, 7);
  WndExt(existing, FALSE).SetAlignment(wnd_align::kFill);
  CWnd floating;
  ASSERT_TRUE(floating.CreateEx(0, AfxRegisterWndClass(0), u"Floating", WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE,
                                CRect(600, 100, 800, 250), nullptr, 0));
  WndExt dragged(&floating);
  dragged.SetEnableDocking(TRUE);

  // Into the bottom strip of the existing child: the floating window takes its lower half.
  CRect target;
  GetWindowRect(existing, &target);
  // A screen point 50 pixels in from the left edge and half way down the caption: with a border of
  // 4 and a caption of 20, y is 100 + 4 + 10 = 114.
  const POINT grab{650, 100 + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
  driver.Drag(grab, {ui::Driver::DragWait(1), ui::Driver::DragTo({400, 300}), ui::Driver::DragWait(1),
                    ui::Driver::DragTo({target.CenterPoint().x, target.bottom - 5}), ui::Driver::DragWait(1)});
  HWND container = GetParent(existing);
  ASSERT_NE(container, frame.GetSafeHwnd()) << "the child moved into a split container";
  EXPECT_EQ(GetDlgCtrlID(container), static_cast<int>(kDockContainerId));
  EXPECT_EQ(GetParent(container), frame.GetSafeHwnd());
  EXPECT_EQ(GetParent(floating.GetSafeHwnd()), container);
  HWND splitter = GetDlgItem(container, kDockSplitterId);
  ASSERT_TRUE(splitter);
  // All three windows are children of the container, so their rectangles share one coordinate
  // system and their edges can be compared directly.
  const CRect upper = RectInParent(existing), lower = RectInParent(floating.GetSafeHwnd()), bar = RectInParent(splitter);
  EXPECT_EQ(upper.bottom, bar.top);
  EXPECT_EQ(bar.Height(), 4);
  EXPECT_EQ(lower.top, bar.bottom);
  EXPECT_EQ(lower.bottom, client.Height());
  EXPECT_EQ(WndExt(container, FALSE).GetAlignment(), wnd_align::kFill) << "the container took the child's place";

  // The container still follows the frame; the bar keeps between the two.
  driver.DragBorder(frame.GetSafeHwnd(), WMSZ_BOTTOM, 0, 40);
  EXPECT_EQ(RectInParent(container).Height(), client.Height() + 40);
  // Only the shared edge is checked, not how the 40 extra pixels are divided between the two
  // panes.
  EXPECT_EQ(RectInParent(existing).bottom, RectInParent(splitter).top);

  // Dragged out of the main window: a floating popup again, the child back in the frame.
  CRect now;
  // Docking has moved and resized the window, so the grab point is worked out again from its
  // present screen rectangle.
  floating.GetWindowRect(&now);
  const POINT grab2{now.left + 30, now.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
  // Confirms that the docked window still offers a caption at this point; without it the drag
  // below would not start an undocking.
  ASSERT_EQ(floating.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(grab2.x, grab2.y)), HTCAPTION);
  // The frame now covers 100 to 500 across and 100 to 440 down, so both stops lie outside it.
  driver.Drag(grab2, {ui::Driver::DragWait(1), ui::Driver::DragTo({700, 500}), ui::Driver::DragWait(1),
                     ui::Driver::DragTo({900, 600}), ui::Driver::DragWait(1)});
  EXPECT_FALSE(floating.GetStyle() & WS_CHILD);
  EXPECT_TRUE(floating.GetStyle() & WS_POPUP);
  EXPECT_EQ(GetParent(existing), frame.GetSafeHwnd());
  EXPECT_FALSE(IsWindow(container));
  // With the container gone the child fills the whole client area again, including the 40 pixels
  // gained while it was docked.
  EXPECT_EQ(RectInParent(existing).Height(), client.Height() + 40);
  // The frame is a fixture member and outlives the local app, so the link between them is cut
  // before app goes out of scope.
  app.m_pMainWnd = nullptr;
  floating.DestroyWindow();
}

}  // namespace
