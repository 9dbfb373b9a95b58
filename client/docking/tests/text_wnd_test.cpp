// The text bar: label and value columns under the fixed metrics, capped heights, the attached
// window, clearing, and Ctrl+C in a value.
#include <algorithm>

#include "dock_fixture.h"
#include "docking/text_wnd.h"
#include "win32/clipboard.h"

namespace docktest {
namespace {

class TextWndTest : public DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300),
                              nullptr, 0));
    ASSERT_TRUE(text.CWnd::Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 200),
                                  &host, 6789));
  }
  void TearDown() override {
    text.DestroyWindow();
    host.DestroyWindow();
    DockTest::TearDown();
  }
  CRect InBar(CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    text.ScreenToClient(&r);
    return r;
  }
  // The height the bar gives a text of that font at that width (a blank when empty), uncapped.
  static int TextHeight(const CString& s, int width, bool bold = false) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CFont* old = dc.SelectObject(bold ? &DockFonts::Get().fontBold : &DockFonts::Get().fontNormal);
    CRect r(0, 0, width, 0);
    dc.DrawText(s.IsEmpty() ? CString(u" ") : s, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    dc.SelectObject(old);
    return r.Height();
  }
  CWnd host;
  CTextWnd text;
};

TEST_F(TextWndTest, ColumnsHeightsAndTheAttachedWindow) {
  const int column = static_cast<int>(70 * DockFonts::Get().dScale);
  const int right = 300 - 5;
  CWnd icon;
  ASSERT_TRUE(icon.Create(AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 16, 16), &text, 9));
  CString many;
  for (int i = 0; i < 12; ++i) many += u"line of a long list\r\n";
  text.SetLine(FALSE, 0, u"From:", TRUE, u"Anna Berg", FALSE);
  text.SetLine(FALSE, 1, u"Subject: quarterly numbers", FALSE, nullptr, FALSE);
  text.SetLine(FALSE, 2, u"Notes:", FALSE, many, FALSE);
  text.SetLineWindow(0, &icon);
  const int height = text.CalcDynamicLayout(300, 0).cy;

  // Line 0: the label ends 3 px before the value column; the icon sits there and pushes the value.
  const int h0 = std::max(TextHeight(u"From:", right - 3, true), TextHeight(u"Anna Berg", right - column));
  EXPECT_EQ(InBar(text.GetLabelCtrl(0)).left, 3);
  EXPECT_EQ(InBar(text.GetLabelCtrl(0)).right, column - 3 + 3);
  EXPECT_EQ(InBar(&icon).TopLeft(), CPoint(column, 1));
  EXPECT_EQ(RectText(InBar(text.GetValueCtrl(0))),
            RectText(CRect(column + 19, 2, right + 19, 2 + TextHeight(u"Anna Berg", right - column))));
  // Line 1 without a value: the label across the full width, the value control hidden.
  const int y1 = 2 + h0 + 2;
  EXPECT_EQ(RectText(InBar(text.GetLabelCtrl(1))),
            RectText(CRect(3, y1, right, y1 + TextHeight(u"Subject: quarterly numbers", right - 3))));
  EXPECT_FALSE(text.GetValueCtrl(1)->IsWindowVisible());
  EXPECT_TRUE(text.GetValueCtrl(0)->IsWindowVisible());
  // Line 2: a long value is capped at 52 px and scrolls.
  const CRect notes = InBar(text.GetValueCtrl(2));
  EXPECT_EQ(notes.Height(), CTextWnd::kMaxTextHeight);
  EXPECT_TRUE(text.GetValueCtrl(2)->GetStyle() & WS_VSCROLL);
  EXPECT_EQ(height, notes.bottom + 2);
  EXPECT_TRUE(text.HasLineControls(2));
  EXPECT_TRUE(ThrowsInvalidArg([&] { text.HasLineControls(3); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { text.HasLineControls(-1); }));

  // After clearing only line 0 is laid out, until a line raises the last line again.
  text.Clear();
  EXPECT_EQ(text.GetLastLine(), 0);
  EXPECT_EQ(text.GetLineCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(text.GetValueCtrl(i)->IsWindowVisible()) << i;
  EXPECT_EQ(text.CalcDynamicLayout(300, 0).cy, 2 + TextHeight(u"", right - 3) + 2);
  text.SetLine(FALSE, 1, u"When:", FALSE, u"Monday", FALSE);
  EXPECT_GT(text.CalcDynamicLayout(300, 0).cy, 2 + TextHeight(u"", right - 3) + 2);
  EXPECT_EQ(InBar(&icon).TopLeft(), CPoint(column, 1));  // detached: not moved again
  icon.DestroyWindow();
}

TEST_F(TextWndTest, CtrlCCopiesTheSelectionAndStopsThere) {
  text.SetLine(FALSE, 0, u"Location:", FALSE, u"Room 4, second floor", FALSE);
  text.CalcDynamicLayout(400, 0);
  CTransparentRichEditCtrl* value = text.GetValueCtrl(0);
  driver.Activate(host.m_hWnd);
  value->SetFocus();
  value->SetSel(0, 6);
  std::vector<WPARAM> reachedFrame;
  driver.SetPreTranslate([&](MSG& msg) {
    if (CWnd::WalkPreTranslateTree(host.m_hWnd, &msg)) return true;
    if (msg.message == WM_KEYDOWN) reachedFrame.push_back(msg.wParam);  // where accelerators would run
    return false;
  });
  driver.Keys("Ctrl+C");
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  std::u16string copied = data ? static_cast<const char16_t*>(::GlobalLock(data)) : u"";
  if (data) ::GlobalUnlock(data);
  ::CloseClipboard();
  EXPECT_EQ(copied, u"Room 4");
  EXPECT_EQ(std::count(reachedFrame.begin(), reachedFrame.end(), WPARAM('C')), 0);
  // Other keys go on to the frame.
  driver.Press(VK_END);
  EXPECT_EQ(std::count(reachedFrame.begin(), reachedFrame.end(), WPARAM(VK_END)), 1);
  driver.SetPreTranslate(nullptr);
}

}  // namespace
}  // namespace docktest
