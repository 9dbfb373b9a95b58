// The no-preview frame: its text in the caption bar, the caption "Preview" whatever the event
// code, and Alt+letter reaching the main window's menu.
#include "dock_fixture.h"
#include "docking/no_preview.h"

namespace docktest {
namespace {

class CLocalNoPreview : public CNoPreviewFrame {
 protected:
  void PostNcDestroy() override {}
};

// A main window that records the system commands it is sent.
class CMainProbe : public CWnd {
 public:
  std::vector<std::pair<UINT, LPARAM>> sysCommands;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SYSCOMMAND) {
      sysCommands.emplace_back(static_cast<UINT>(wParam & 0xFFF0), lParam);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST_F(DockTest, NoPreviewFrameTextCaptionAndMenuKey) {
  CLocalNoPreview tool;
  tool.m_nMode = 1;
  ASSERT_TRUE(tool.LoadFrame(IDR_DOCK_JOURNAL, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr));
  tool.SetWindowPos(nullptr, 0, 0, 320, 140, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_NE(tool.GetView(), nullptr);
  EXPECT_FALSE(tool.GetView()->GetExStyle() & WS_EX_CLIENTEDGE);
  CToolCap& cap = tool.GetCaptionBar();
  ASSERT_EQ(cap.GetItemCount(), 1);
  EXPECT_EQ(cap.GetItemWindow(0), &tool.GetTextBar());
  EXPECT_EQ(cap.GetOuterEdges(), 2048u);  // the options loader's flag is set

  for (const UINT id : {CNoPreviewFrame::kNoPreviewWindow, CNoPreviewFrame::kNoPreviewOnServer}) {
    CString s;
    ASSERT_TRUE(s.LoadString(id));
    tool.SetText(s);
    EXPECT_EQ(tool.GetTextBar().GetLastLine(), 0);
    EXPECT_EQ(ui::Driver::Text(tool.GetTextBar().GetLabelCtrl(0)->m_hWnd), std::u16string(static_cast<LPCWSTR>(s)));
  }
  CString expected;
  expected.LoadString(CNoPreviewFrame::kNoPreviewOnServer);
  EXPECT_EQ(expected, CString(u"Preview of documents not possible on server"));
  tool.RecalcLayout();
  tool.RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ASSERT_TRUE(driver.SavePng(tool.m_hWnd, VELDRA_BINARY_DIR "/client_docking_no_preview.png"));

  // Any event code puts the caption back to "Preview".
  for (const WPARAM code : {0, 7, 1234}) {
    tool.SetWindowText(u"Something else");
    tool.GetView()->PostMessage(CNoPreviewWnd::s_nVeldraEvent, code, 0);
    driver.Pump();
    EXPECT_EQ(WindowTextOf(tool.m_hWnd), "Preview") << code;
  }

  // Alt+F in the frame reaches the main window's menu too.
  CMainProbe mainWnd;
  ASSERT_TRUE(mainWnd.CreateEx(0, AfxRegisterWndClass(0), u"Main", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  app.m_pMainWnd = &mainWnd;
  driver.Activate(tool.m_hWnd);
  tool.GetView()->SetFocus();
  driver.Keys("Alt+F");
  app.m_pMainWnd = &frame;
  ASSERT_FALSE(mainWnd.sysCommands.empty());
  EXPECT_EQ(mainWnd.sysCommands[0].first, static_cast<UINT>(SC_KEYMENU));
  EXPECT_EQ(mainWnd.sysCommands[0].second, LPARAM('f'));
  mainWnd.DestroyWindow();
  tool.DestroyWindow();
}

}  // namespace
}  // namespace docktest
