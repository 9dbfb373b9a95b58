// The rich-text view answers the format bar's state message with one state per button; the HTML
// editor's editing surface is its third nested child window.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client_standins/editor_hooks.h"
#include "ui_driver/driver.h"

namespace {

using State = CRtfView::ButtonState;

TEST(RtfView, FormatBarBitsGiveOnOffOrIndeterminate) {
  const struct {
    LPARAM bits;
    std::array<State, 7> want;
  } cases[] = {
      {0, {State::Indeterminate, State::Indeterminate, State::Indeterminate, State::Indeterminate,
           State::Indeterminate, State::Indeterminate, State::Indeterminate}},
      // Bold on, italic off, underline unknown, left aligned, bullets off.
      {MAKELPARAM(0x7B, 0x09), {State::On, State::Off, State::Indeterminate, State::On, State::Off, State::Off,
                                State::Off}},
      // A value without its validity bit stays unknown.
      {MAKELPARAM(0x20, 0x60), {State::Indeterminate, State::Indeterminate, State::Indeterminate,
                                State::Indeterminate, State::Indeterminate, State::On, State::Indeterminate}},
  };
  for (const auto& c : cases) EXPECT_EQ(CRtfView::DecodeFormatBarState(c.bits), c.want) << c.bits;
}

TEST(RtfView, AnswersTheFormatBarWithOne) {
  ui::Driver driver;
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, u"STATIC", u"", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
  auto* view = new CRtfView;  // a view deletes itself with its window
  ASSERT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &parent, 1, nullptr));
  CRtfView::Log().Take();
  EXPECT_EQ(::SendMessageW(view->m_hWnd, 1075, 59392, MAKELPARAM(0x01, 0x01)), 1);
  EXPECT_EQ(view->m_buttonStates[0], State::On);
  EXPECT_EQ(CRtfView::Log().Take(), (std::vector<std::string>{"FormatBarState(59392,65537)"}));
  parent.DestroyWindow();
}

TEST(HtmlEditView, TheEditingSurfaceIsTheThirdNestedChild) {
  ui::Driver driver;
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, u"STATIC", u"", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
  auto* view = new CHTMLEditView;
  ASSERT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &parent, 1, nullptr));
  HWND h = view->m_hWnd;
  for (int i = 0; i < 3; ++i) {
    h = ::CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, h, nullptr, nullptr, nullptr);
    EXPECT_EQ(view->EditingSurface(), i == 2 ? h : nullptr);
  }
  parent.DestroyWindow();
}

}  // namespace
