// Frames: loading from resources (caption, menu, accelerators), the status line strings of the
// menu, view activation and the main frame's Cancel on exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxwin.h"
#include "data/app_sample_res.h"
#include "ui_driver/driver.h"

namespace {

// Shared by the frame and view classes below. The tests that compare it clear it first, and they
// compare the whole vector, so an extra entry or a changed order fails as well as a missing one.
std::vector<std::string> g_frameLog;

// Records the status line requests the frame makes.
class CStatusLogFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CStatusLogFrame)

 protected:
  // wParam is the string ID, which for a menu item equals its command ID. The message is answered
  // here without the base class.
  afx_msg LRESULT OnStatusString(WPARAM wParam, LPARAM) {
    g_frameLog.push_back("status " + std::to_string(wParam));
    return 0;
  }
  afx_msg void OnAdd() { g_frameLog.push_back("add"); }
  afx_msg void OnSave() { g_frameLog.push_back("save"); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CStatusLogFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CStatusLogFrame, CFrameWnd)
  ON_MESSAGE(WM_SETMESSAGESTRING, OnStatusString)
  ON_COMMAND(ID_SAMPLE_ADD, OnAdd)
  ON_COMMAND(ID_FILE_SAVE, OnSave)
END_MESSAGE_MAP()

class CLoggingView : public CView {
  DECLARE_DYNCREATE(CLoggingView)

 public:
  // Set by the test after creation, because the runtime class creates the view without arguments.
  // An activation before that would be logged without a name.
  std::string name;
  void OnDraw(CDC*) override {}
  void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override {
    g_frameLog.push_back(name + (bActivate ? " on" : " off"));
    CView::OnActivateView(bActivate, pActivateView, pDeactiveView);
  }
};
IMPLEMENT_DYNCREATE(CLoggingView, CView)

TEST(FrameWnd, LoadsFromResourcesAndReportsMenuItemsOnTheStatusLine) {
  ui::Driver driver;
  g_frameLog.clear();
  auto* frame = new CStatusLogFrame;
  ASSERT_TRUE(frame->LoadFrame(IDR_SAMPLE, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
  const HWND h = frame->m_hWnd;
  EXPECT_EQ(ui::Driver::Text(h), u"Sample");  // the first field of the string; no document yet
  EXPECT_EQ(::GetMenuItemCount(::GetMenu(h)), 3);
  ASSERT_NE(frame->m_hAccelTable, nullptr);
  frame->ShowWindow(SW_SHOW);

  // Highlighting the item asks for its string, closing the menu asks for the idle message, and
  // only then does the command arrive. That gives the three entries in this order.
  driver.ChooseMenu(h, u"Edit/Add line");
  const std::vector<std::string> expected{"status " + std::to_string(ID_SAMPLE_ADD),
                                          "status " + std::to_string(AFX_IDS_IDLEMESSAGE), "add"};
  EXPECT_EQ(g_frameLog, expected);

  // Ctrl+S through the frame's accelerator table.
  g_frameLog.clear();
  // No application loop runs in this test, so the driver has to be given the table to translate
  // the keys. A shortcut passes through no menu, so "save" is the only entry.
  driver.UseAccelerators(h, frame->m_hAccelTable);
  ::SetFocus(h);
  driver.Keys("Ctrl+S");
  EXPECT_EQ(g_frameLog, (std::vector<std::string>{"save"}));
  frame->DestroyWindow();  // deletes the frame
}

TEST(FrameWnd, TheIdlePassSetsTheCaptionOnlyOfFramesThatAddTheTitle) {
  ui::Driver driver;
  // Both values are spelled as DWORD because the braced list needs a single element type.
  for (const DWORD style : {DWORD{WS_OVERLAPPEDWINDOW}, DWORD{WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE}}) {
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(IDR_SAMPLE, style));
    EXPECT_EQ(ui::Driver::Text(frame->m_hWnd), u"Sample");
    // A caption that differs from the resource string shows whether the idle pass rewrites it.
    frame->SetWindowText(u"Folders");
    // Sends the idle message directly, as there is no loop to do it. With FWS_ADDTOTITLE "Folders"
    // turns back into "Sample"; without it "Folders" stays.
    frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_EQ(ui::Driver::Text(frame->m_hWnd), (style & FWS_ADDTOTITLE) ? u"Sample" : u"Folders");
    frame->DestroyWindow();
  }
}

TEST(FrameWnd, ActiveViewChangesNotifyBothViews) {
  ui::Driver driver;
  g_frameLog.clear();
  CCreateContext context;
  // LoadFrame creates a view of this class inside the frame, under the ID AFX_IDW_PANE_FIRST that
  // is looked up below.
  context.m_pNewViewClass = RUNTIME_CLASS(CLoggingView);
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(IDR_SAMPLE, WS_OVERLAPPEDWINDOW, nullptr, &context));
  auto* first = dynamic_cast<CLoggingView*>(frame->GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE));
  // The second view needs a child ID of its own, hence the + 1.
  auto* second = dynamic_cast<CLoggingView*>(frame->CreateView(&context, AFX_IDW_PANE_FIRST + 1));
  ASSERT_TRUE(first && second);
  first->name = "first";
  second->name = "second";
  frame->SetActiveView(first);
  frame->SetActiveView(second);
  frame->SetActiveView(second);  // no change, no notice
  // The first call logs "first on"; the second logs "first off" before "second on", so the old
  // view hears first; the third logs nothing. Creating the views did not activate them either, or
  // there would be earlier entries.
  EXPECT_EQ(g_frameLog, (std::vector<std::string>{"first on", "first off", "second on"}));
  EXPECT_EQ(frame->GetActiveView(), second);
  // The pointer second is dead after this line, and the frame must have dropped it as its active
  // view.
  second->DestroyWindow();  // the view deletes itself and leaves the frame
  EXPECT_EQ(frame->GetActiveView(), nullptr);
  frame->DestroyWindow();
}

// Adds nothing to CDocument; the template needs a class it can create at run time, and the
// modified flag alone brings up the save question.
class CCancelDoc : public CDocument {
  DECLARE_DYNCREATE(CCancelDoc)
};
IMPLEMENT_DYNCREATE(CCancelDoc, CDocument)

TEST(FrameWnd, CancellingTheSaveQuestionKeepsTheMainFrameAndTheLoop) {
  ui::Driver driver;
  CWinApp app(u"Frames");
  auto* docTemplate = new CSingleDocTemplate(IDR_SAMPLE, RUNTIME_CLASS(CCancelDoc), RUNTIME_CLASS(CFrameWnd),
                                             RUNTIME_CLASS(CLoggingView));
  app.AddDocTemplate(docTemplate);
  // Creates the document, view and frame through the only template, and the frame becomes the main
  // window.
  app.OnFileNew();
  ASSERT_NE(app.m_pMainWnd, nullptr);
  const HWND main = app.m_pMainWnd->m_hWnd;
  EXPECT_EQ(ui::Driver::Text(main), u"Untitled - Sample");
  CDocument* doc = static_cast<CFrameWnd*>(app.m_pMainWnd)->GetActiveDocument();
  ASSERT_NE(doc, nullptr);
  doc->SetModifiedFlag();

  driver.ExpectMessageBox(IDCANCEL, u"Save changes to Untitled?");
  ::SendMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(main));
  MSG msg;
  // A cancelled close must not have posted WM_QUIT, or the loop would end with the window still
  // open. PM_NOREMOVE only looks and leaves the queue as it is.
  EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

  // The document is still modified after Cancel, so the second close asks again. No discards the
  // changes and lets the frame go.
  driver.ExpectMessageBox(IDNO);
  ::SendMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(main));
  EXPECT_EQ(docTemplate->GetFirstDocPosition(), nullptr);
  // Run returns only because closing the main frame ended the loop; otherwise it would wait here
  // for messages.
  EXPECT_EQ(app.Run(), 0);
}

}  // namespace
