// The HTML edit view in a frame window, typed into as a user would.
#include <gtest/gtest.h>

#include "afxhtml.h"
#include "ui_driver/driver.h"

namespace {

TEST(HtmlEditViewWindow, TypingReturnShiftArrowsAndCtrlBThroughTheKeyboard) {
  ui::Driver driver;
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(CHtmlEditView);
  CFrameWnd frameWnd;  // made by Create, not LoadFrame: it stays with its owner; the view deletes itself
  CFrameWnd* frame = &frameWnd;
  ASSERT_TRUE(frame->Create(nullptr, u"Mail", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300), nullptr, nullptr, 0, &context));
  frame->InitialUpdateFrame(nullptr, TRUE);
  auto* view = dynamic_cast<CHtmlEditView*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Navigate2(u"about:blank"));
  view->SetDesignMode(TRUE);
  view->SetFocus();
  driver.Type(u"Dear Ann,\nHello there");
  for (int i = 0; i < 5; ++i) driver.Keys("Shift+Left");
  driver.Keys("Ctrl+B");
  driver.Keys("End");
  driver.Type(u"!");
  EXPECT_EQ(view->GetHtmlDocument().BodyInnerHtml(), "<div>Dear Ann,</div><div>Hello <b>there!</b></div>");  // typing at the end of a run continues it
  driver.Keys("Ctrl+Z");
  EXPECT_EQ(view->GetHtmlDocument().BodyInnerHtml(), "<div>Dear Ann,</div><div>Hello <b>there</b></div>");
  frame->DestroyWindow();
}

}  // namespace
