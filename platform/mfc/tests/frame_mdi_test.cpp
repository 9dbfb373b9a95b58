// Document windows inside a main frame: each new document gets a child frame, the active child's
// document gets the commands and names the caption, a click or MDINext activates another child,
// closing a child closes its document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxwin.h"
#include "data/app_sample_res.h"
#include "ui_driver/driver.h"

namespace {

std::vector<std::string> g_mdiLog;

class CMdiDoc : public CDocument {
  DECLARE_DYNCREATE(CMdiDoc)

 protected:
  afx_msg void OnAdd() { g_mdiLog.push_back("add to " + std::string(CStringA(GetTitle()).GetString())); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CMdiDoc, CDocument)
BEGIN_MESSAGE_MAP(CMdiDoc, CDocument)
  ON_COMMAND(ID_SAMPLE_ADD, OnAdd)
END_MESSAGE_MAP()

class CMdiView : public CView {
  DECLARE_DYNCREATE(CMdiView)

 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(CMdiView, CView)

TEST(MdiFrames, ChildFramesTakeCommandsAndTheCaptionInTurn) {
  ui::Driver driver;
  g_mdiLog.clear();
  CWinApp app(u"Mdi");
  auto* main = new CMDIFrameWnd;
  ASSERT_TRUE(main->LoadFrame(IDR_SAMPLE));
  app.m_pMainWnd = main;
  main->SetWindowPos(nullptr, 0, 0, 600, 400, SWP_NOZORDER);
  main->ShowWindow(SW_SHOW);
  auto* docTemplate = new CMultiDocTemplate(IDR_SAMPLE, RUNTIME_CLASS(CMdiDoc), RUNTIME_CLASS(CMDIChildWnd),
                                            RUNTIME_CLASS(CMdiView));
  app.AddDocTemplate(docTemplate);

  CDocument* first = docTemplate->OpenDocumentFile(nullptr);
  CDocument* second = docTemplate->OpenDocumentFile(nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(main->GetActiveDocument(), second);
  EXPECT_EQ(ui::Driver::Text(main->m_hWnd), u"Untitled2 - Sample");
  CMDIChildWnd* secondChild = main->MDIGetActive();
  ASSERT_NE(secondChild, nullptr);
  EXPECT_EQ(ui::Driver::Text(secondChild->m_hWnd), u"Untitled2");
  EXPECT_EQ(::GetParent(secondChild->m_hWnd), main->m_hWndMDIClient);

  main->SendMessage(WM_COMMAND, ID_SAMPLE_ADD);
  main->MDINext();
  EXPECT_EQ(main->GetActiveDocument(), first);
  EXPECT_EQ(ui::Driver::Text(main->m_hWnd), u"Untitled1 - Sample");
  main->SendMessage(WM_COMMAND, ID_SAMPLE_ADD);

  // A click into the other child's view activates it (the application's loop offers the click
  // to the windows it is for first).
  driver.SetPreTranslate([&](MSG& msg) { return app.PreTranslateMessage(&msg) != FALSE; });
  // The first child overlaps the second but for its bottom right corner.
  const HWND secondView = secondChild->GetActiveView()->m_hWnd;
  RECT r;
  ::GetClientRect(secondView, &r);
  driver.Click(ui::Driver::ScreenPoint(secondView, {r.right - 4, r.bottom - 4}));
  EXPECT_EQ(main->MDIGetActive(), secondChild);
  EXPECT_EQ(g_mdiLog, (std::vector<std::string>{"add to Untitled2", "add to Untitled1"}));

  // Closing the active child closes its document; the other child takes over.
  secondChild->SendMessage(WM_CLOSE);
  EXPECT_EQ(main->GetActiveDocument(), first);
  POSITION pos = docTemplate->GetFirstDocPosition();
  EXPECT_EQ(docTemplate->GetNextDoc(pos), first);
  EXPECT_EQ(pos, nullptr);

  main->SendMessage(WM_CLOSE);  // nothing modified: everything closes and the loop ends
  EXPECT_EQ(docTemplate->GetFirstDocPosition(), nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(app.Run(), 0);
}

}  // namespace
