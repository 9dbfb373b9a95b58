// Control bars in a frame: the layout of toolbar, status bar and dialog bar around the pane, the
// idle update of buttons and panes, showing and hiding bars from the View menu, the status line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "afxext.h"
#include "data/bar_res.h"
#include "ui_driver/driver.h"

// Rectangles compare as text, so failures show them.
std::string RectText(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}
#define EXPECT_RECT(a, b) EXPECT_EQ(RectText(a), RectText(b))

static_assert(BAR_ID_VIEW_TOOLBAR == ID_VIEW_TOOLBAR && BAR_ID_VIEW_STATUS_BAR == ID_VIEW_STATUS_BAR &&
              BAR_IDS_IDLEMESSAGE == AFX_IDS_IDLEMESSAGE);

namespace {

std::vector<std::string> g_barLog;

class CBarApp : public CWinApp {
 public:
  CBarApp() : CWinApp(u"BarTest") {}
};

class CBarFrame : public CFrameWnd {
 public:
  CToolBar toolBar;
  CStatusBar statusBar;
  CDialogBar dialogBar;
  CWnd pane;
  BOOL canSend = TRUE;
  BOOL printChecked = FALSE;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    static const UINT indicators[] = {ID_SEPARATOR, ID_BAR_PANE, ID_INDICATOR_CAPS};
    if (!toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS) ||
        !toolBar.LoadToolBar(IDR_BARFRAME))
      return -1;
    if (!statusBar.Create(this) || !statusBar.SetIndicators(indicators, 3)) return -1;
    if (!dialogBar.Create(this, IDD_BARDLG, CBRS_BOTTOM | WS_VISIBLE, AFX_IDW_DIALOGBAR)) return -1;
    if (!pane.Create(u"STATIC", nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this, AFX_IDW_PANE_FIRST))
      return -1;
    return 0;
  }
  afx_msg void OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
    if (!sysMenu) AfxUpdateMenuCmdUI(popup, this, TRUE);
  }
  afx_msg void OnSend() { g_barLog.push_back("send"); }
  afx_msg void OnPrint() { g_barLog.push_back("print"); }
  afx_msg void OnUpdateSend(CCmdUI* ui) { ui->Enable(canSend); }
  afx_msg void OnUpdatePrint(CCmdUI* ui) { ui->SetCheck(printChecked ? 1 : 0); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBarFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_INITMENUPOPUP()
  ON_COMMAND(ID_BAR_SEND, OnSend)
  ON_COMMAND(ID_BAR_PRINT, OnPrint)
  ON_UPDATE_COMMAND_UI(ID_BAR_SEND, OnUpdateSend)
  ON_UPDATE_COMMAND_UI(ID_BAR_PRINT, OnUpdatePrint)
END_MESSAGE_MAP()

// A child's rectangle in its parent's client coordinates.
CRect RectInParent(const CWnd& child) {
  CRect r;
  child.GetWindowRect(&r);
  ::MapWindowPoints(nullptr, ::GetParent(child.m_hWnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class BarFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    g_barLog.clear();
    app.AttachToCurrentThread();
    ASSERT_TRUE(frame.Create(nullptr, u"Bars", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 400), nullptr,
                             MAKEINTRESOURCEW(IDR_BARFRAME)));
    app.m_pMainWnd = &frame;
  }
  void TearDown() override {
    app.m_pMainWnd = nullptr;
    if (frame.m_hWnd) frame.DestroyWindow();
    app.DetachFromCurrentThread();
  }
  CRect Client() const {
    CRect r;
    frame.GetClientRect(&r);
    return r;
  }

  ui::Driver driver;
  CBarApp app;
  CBarFrame frame;
};

TEST_F(BarFrame, BarsTakeTheirStripsInCreationOrderAndThePaneGetsTheRest) {
  ASSERT_EQ(frame.m_listControlBars.size(), 3u);
  EXPECT_EQ(frame.GetControlBar(AFX_IDW_STATUS_BAR), &frame.statusBar);
  EXPECT_EQ(frame.GetMessageBar(), &frame.statusBar);

  for (const CSize size : {CSize(500, 400), CSize(640, 300)}) {
    frame.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    const CRect client = Client();
    const CRect tool = RectInParent(frame.toolBar), status = RectInParent(frame.statusBar),
                dialog = RectInParent(frame.dialogBar), pane = RectInParent(frame.pane);
    // The toolbar across the top, the status bar at the very bottom, the dialog bar above it.
    EXPECT_RECT(tool, CRect(0, 0, client.right, tool.Height()));
    EXPECT_GT(tool.Height(), frame.toolBar.m_sizeButton.cy);
    EXPECT_RECT(status, CRect(0, client.bottom - status.Height(), client.right, client.bottom));
    EXPECT_GT(status.Height(), 0);
    EXPECT_RECT(dialog, CRect(0, status.top - frame.dialogBar.m_sizeDefault.cy, client.right, status.top));
    EXPECT_RECT(pane, CRect(0, tool.bottom, client.right, dialog.top));
    // A query measures the same rectangle and moves nothing.
    CRect query;
    frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST, CWnd::reposQuery,
                         &query);
    EXPECT_RECT(query, pane);
  }

  // Docking: only to a side both the frame and the bar allow.
  frame.EnableDocking(CBRS_ALIGN_ANY);
  frame.dialogBar.EnableDocking(CBRS_ALIGN_LEFT | CBRS_ALIGN_BOTTOM);
  frame.DockControlBar(&frame.dialogBar, AFX_IDW_DOCKBAR_RIGHT);
  EXPECT_TRUE(frame.dialogBar.GetBarStyle() & CBRS_ALIGN_BOTTOM);
  frame.DockControlBar(&frame.dialogBar, AFX_IDW_DOCKBAR_LEFT);
  const CRect tool = RectInParent(frame.toolBar), status = RectInParent(frame.statusBar);
  const CRect dialog = RectInParent(frame.dialogBar);
  EXPECT_RECT(dialog, CRect(0, tool.bottom, frame.dialogBar.m_sizeDefault.cx, status.top));
  EXPECT_RECT(RectInParent(frame.pane), CRect(dialog.right, tool.bottom, Client().right, status.top));

  // A toolbar docked to the left stands as one column over the full height (it came first).
  frame.toolBar.EnableDocking(CBRS_ALIGN_ANY);
  frame.DockControlBar(&frame.toolBar, AFX_IDW_DOCKBAR_LEFT);
  const CRect column = RectInParent(frame.toolBar);
  EXPECT_RECT(column, CRect(0, 0, column.right, Client().bottom));
  EXPECT_LT(column.Width(), 2 * frame.toolBar.m_sizeButton.cx);
  EXPECT_EQ(RectInParent(frame.statusBar).left, column.right);
  CRect last;
  frame.toolBar.GetItemRect(frame.toolBar.GetCount() - 1, &last);
  EXPECT_GE(last.top, 2 * frame.toolBar.m_sizeButton.cy);
}

TEST_F(BarFrame, OneIdlePassUpdatesToolbarButtonsDialogBarControlsAndTheMenu) {
  CToolBarCtrl& buttons = frame.toolBar.GetToolBarCtrl();
  HWND barPrint = ::GetDlgItem(frame.dialogBar.m_hWnd, ID_BAR_PRINT);
  HWND barOrphan = ::GetDlgItem(frame.dialogBar.m_hWnd, ID_BAR_ORPHAN);
  HMENU file = ::GetSubMenu(::GetMenu(frame.m_hWnd), 0);

  frame.canSend = FALSE;
  frame.printChecked = TRUE;
  driver.Pump();  // the idle pass
  EXPECT_FALSE(buttons.IsButtonEnabled(ID_BAR_SEND));
  EXPECT_FALSE(buttons.IsButtonEnabled(ID_BAR_FIND));  // no handler of any kind
  EXPECT_TRUE(buttons.IsButtonEnabled(ID_BAR_PRINT));
  EXPECT_TRUE(buttons.IsButtonChecked(ID_BAR_PRINT));
  EXPECT_TRUE(::IsWindowEnabled(barPrint));
  EXPECT_FALSE(::IsWindowEnabled(barOrphan));
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  EXPECT_TRUE(::GetMenuState(file, ID_BAR_SEND, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(::GetMenuState(file, ID_BAR_PRINT, MF_BYCOMMAND) & MF_CHECKED);

  frame.canSend = TRUE;
  frame.printChecked = FALSE;
  driver.Pump();
  EXPECT_TRUE(buttons.IsButtonEnabled(ID_BAR_SEND));
  EXPECT_FALSE(buttons.IsButtonChecked(ID_BAR_PRINT));

  // Clicks on a button and on a dialog bar control reach the frame's handlers.
  CRect r;
  frame.toolBar.GetItemRect(frame.toolBar.CommandToIndex(ID_BAR_SEND), &r);
  driver.Click(ui::Driver::ScreenPoint(frame.toolBar.m_hWnd, r.CenterPoint()));
  driver.Click(barPrint);
  EXPECT_EQ(g_barLog, (std::vector<std::string>{"send", "print"}));
}

TEST_F(BarFrame, ViewMenuHidesAndShowsABarAndChecksItsItem) {
  const int paneTop = RectInParent(frame.pane).top;
  ASSERT_GT(paneTop, 0);
  HMENU view = ::GetSubMenu(::GetMenu(frame.m_hWnd), 1);
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view), 1);
  EXPECT_TRUE(::GetMenuState(view, ID_VIEW_TOOLBAR, MF_BYCOMMAND) & MF_CHECKED);

  driver.ChooseMenu(frame.m_hWnd, u"View/Toolbar");
  EXPECT_FALSE(frame.toolBar.IsVisible());
  EXPECT_EQ(RectInParent(frame.pane).top, 0);
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view), 1);
  EXPECT_FALSE(::GetMenuState(view, ID_VIEW_TOOLBAR, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_TRUE(::GetMenuState(view, ID_VIEW_STATUS_BAR, MF_BYCOMMAND) & MF_CHECKED);

  driver.ChooseMenu(frame.m_hWnd, u"View/Toolbar");
  EXPECT_TRUE(frame.toolBar.IsVisible());
  EXPECT_EQ(RectInParent(frame.pane).top, paneTop);

  // A delayed show lays the frame out at the next idle pass.
  const int paneBottom = RectInParent(frame.pane).bottom;
  frame.ShowControlBar(&frame.statusBar, FALSE, TRUE);
  EXPECT_EQ(RectInParent(frame.pane).bottom, paneBottom);
  driver.Pump();
  EXPECT_GT(RectInParent(frame.pane).bottom, paneBottom);
}

TEST_F(BarFrame, StatusPanesAndTheMessageLine) {
  CStatusBar& bar = frame.statusBar;
  ASSERT_EQ(bar.GetCount(), 3);
  EXPECT_EQ(bar.GetPaneText(1), CString(u"Online"));
  EXPECT_EQ(bar.GetPaneText(2), CString(u"CAP"));  // the framework's text when the program has none
  EXPECT_EQ(bar.CommandToIndex(ID_BAR_PANE), 1);
  EXPECT_EQ(bar.GetItemID(2), ID_INDICATOR_CAPS);
  EXPECT_EQ(bar.GetPaneStyle(0), SBPS_NOBORDERS | SBPS_STRETCH);

  // The message pane stretches: the last pane ends at the bar's right edge.
  CRect client, last, first;
  bar.GetClientRect(&client);
  bar.GetItemRect(0, &first);
  bar.GetItemRect(2, &last);
  EXPECT_EQ(last.right, client.right);
  UINT paneId = 0, paneStyle = 0;
  int oldWidth = 0;
  bar.GetPaneInfo(1, paneId, paneStyle, oldWidth);
  CRect narrow;
  bar.GetItemRect(1, &narrow);
  bar.SetPaneInfo(1, ID_BAR_PANE, SBPS_NORMAL, 150);
  CRect wide, firstAfter;
  bar.GetItemRect(1, &wide);
  bar.GetItemRect(0, &firstAfter);
  // The pane grows by the width added and the message pane gives it up.
  EXPECT_EQ(wide.Width() - narrow.Width(), 150 - oldWidth);
  EXPECT_EQ(first.Width() - firstAfter.Width(), 150 - oldWidth);

  EXPECT_TRUE(bar.SetPaneText(1, u"Offline"));
  EXPECT_EQ(bar.GetStatusBarCtrl().GetText(1), CString(u"Offline"));
  EXPECT_FALSE(bar.SetPaneText(7, u"x"));
  // A missing string refuses the whole set.
  const UINT bad[] = {ID_SEPARATOR, ID_BAR_NO_TEXT};
  EXPECT_FALSE(bar.SetIndicators(bad, 2));
  EXPECT_EQ(bar.GetCount(), 3);

  // The key indicator shows only while its key is toggled on.
  driver.Pump();
  const bool capsOn = (::GetKeyState(VK_CAPITAL) & 1) != 0;
  EXPECT_EQ((bar.GetPaneStyle(2) & SBPS_DISABLED) == 0, capsOn);
  EXPECT_EQ(bar.GetStatusBarCtrl().GetText(2), CString(capsOn ? u"CAP" : u""));
  driver.Press(VK_CAPITAL);
  driver.Pump();
  EXPECT_EQ((bar.GetPaneStyle(2) & SBPS_DISABLED) == 0, !capsOn);

  // Prompts: the text before the line break; id 0 is the idle message.
  frame.SetMessageText(ID_BAR_SEND);
  EXPECT_EQ(bar.GetPaneText(0), CString(u"Sends the message"));
  frame.SendMessage(WM_SETMESSAGESTRING, ID_BAR_PRINT);
  CString line;
  bar.GetWindowText(line);
  EXPECT_EQ(line, CString(u"Prints the message"));
  EXPECT_EQ(bar.GetStatusBarCtrl().GetText(0), CString(u"Prints the message"));
  frame.SetMessageText(0U);
  EXPECT_EQ(bar.GetPaneText(0), CString(u"Ready"));
  frame.SetMessageText(u"Connecting");
  EXPECT_EQ(bar.GetPaneText(0), CString(u"Connecting"));
}

TEST_F(BarFrame, ToolbarButtonsFromTheResourceAndTheirEdits) {
  CToolBar& bar = frame.toolBar;
  ASSERT_EQ(bar.GetCount(), 4);
  EXPECT_EQ(bar.GetItemID(0), static_cast<UINT>(ID_BAR_SEND));
  EXPECT_EQ(bar.GetItemID(1), ID_SEPARATOR);
  EXPECT_EQ(bar.CommandToIndex(ID_BAR_FIND), 3);
  EXPECT_EQ(bar.m_sizeImage, CSize(16, 15));
  UINT id = 0, style = 0;
  int image = -1;
  bar.GetButtonInfo(3, id, style, image);
  EXPECT_EQ(id, static_cast<UINT>(ID_BAR_FIND));
  EXPECT_EQ(image, 2);  // images count the buttons, not the separators
  EXPECT_EQ(style & TBBS_DISABLED, 0u);

  // A button turned into a wide separator (room for a control laid over it).
  bar.SetButtonInfo(3, ID_BAR_FIND, TBBS_SEPARATOR, 120);
  CRect r;
  bar.GetItemRect(3, &r);
  EXPECT_EQ(r.Width(), 120);
  EXPECT_EQ(bar.GetItemID(3), ID_SEPARATOR);
  EXPECT_EQ(bar.CommandToIndex(ID_BAR_FIND), 3);

  bar.SetButtonStyle(0, TBBS_CHECKBOX | TBBS_CHECKED);
  EXPECT_TRUE(bar.GetToolBarCtrl().IsButtonChecked(ID_BAR_SEND));
  EXPECT_TRUE(bar.SetButtonText(0, u"Send"));
  EXPECT_EQ(bar.GetButtonText(0), CString(u"Send"));

  // Tips nobody answers show the text after the line break of the command's string.
  for (const auto& [command, tip] : {std::pair{ID_BAR_SEND, u"Send"}, std::pair{ID_BAR_FIND, u""}}) {
    NMTTDISPINFOW info{};
    info.hdr.idFrom = command;
    info.hdr.code = TTN_GETDISPINFOW;
    bar.SendMessage(WM_NOTIFY, command, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(info.szText), std::u16string(tip));
  }

  // Wrapping to a width: two rows when only part of the buttons fit.
  const CSize one = bar.CalcFixedLayout(FALSE, TRUE);
  const CSize wrapped = bar.CalcDynamicLayout(one.cx / 2, 0);
  EXPECT_LT(wrapped.cx, one.cx);
  EXPECT_GT(wrapped.cy, one.cy);
  const CSize docked = bar.CalcDynamicLayout(-1, LM_HORZ | LM_HORZDOCK);
  EXPECT_EQ(docked, one);

  // Refused loads leave the bar as it was.
  EXPECT_FALSE(bar.LoadToolBar(IDR_BARNOBITMAP));  // no bitmap of that id
  EXPECT_FALSE(bar.LoadToolBar(999));
  EXPECT_EQ(bar.GetCount(), 4);
  EXPECT_EQ(bar.m_sizeImage, CSize(16, 15));

  // A dialog bar needs a child template.
  CDialogBar popupBar;
  EXPECT_FALSE(popupBar.Create(&frame, IDD_BARPOPUP, CBRS_TOP, AFX_IDW_DIALOGBAR + 1));
  EXPECT_EQ(frame.m_listControlBars.size(), 3u);
}

}  // namespace

namespace {

TEST_F(BarFrame, ReBarHoldsAToolbarWhoseCommandsReachTheFrame) {
  CReBar rebar;
  CToolBar inner;
  ASSERT_TRUE(rebar.Create(&frame));
  ASSERT_TRUE(inner.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR + 10));
  ASSERT_TRUE(inner.LoadToolBar(IDR_BARFRAME));
  ASSERT_TRUE(rebar.AddBar(&inner, u"Tools"));
  EXPECT_EQ(rebar.GetCount(), 1);
  EXPECT_EQ(inner.GetParent()->m_hWnd, rebar.m_hWnd);
  EXPECT_EQ(rebar.GetReBarCtrl().GetBandCount(), 1u);

  // The rebar takes the strip below the first toolbar; the pane starts under it.
  const CRect tool = RectInParent(frame.toolBar), band = RectInParent(rebar);
  EXPECT_EQ(band.top, tool.bottom);
  EXPECT_GE(band.Height(), inner.m_sizeButton.cy);
  EXPECT_EQ(RectInParent(frame.pane).top, band.bottom);

  // The idle pass reaches the toolbar inside the band, and its clicks go through the rebar.
  frame.canSend = FALSE;
  driver.Pump();
  EXPECT_FALSE(inner.GetToolBarCtrl().IsButtonEnabled(ID_BAR_SEND));
  CRect r;
  inner.GetItemRect(inner.CommandToIndex(ID_BAR_PRINT), &r);
  driver.Click(ui::Driver::ScreenPoint(inner.m_hWnd, r.CenterPoint()));
  EXPECT_EQ(g_barLog, (std::vector<std::string>{"print"}));
}

}  // namespace

namespace {

TEST_F(BarFrame, AFloatingDialogBarLivesInAToolWindowOfItsOwn) {
  const CRect status = RectInParent(frame.statusBar);
  frame.EnableDocking(CBRS_ALIGN_ANY);
  frame.FloatControlBar(&frame.dialogBar, CPoint(100, 120));
  ASSERT_TRUE(frame.dialogBar.IsFloating());
  HWND tool = ::GetParent(frame.dialogBar.m_hWnd);
  ASSERT_NE(tool, frame.m_hWnd);
  EXPECT_TRUE(::GetWindowLongW(tool, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(::GetWindow(tool, GW_OWNER), frame.m_hWnd);
  CRect outer, inner;
  ::GetWindowRect(tool, &outer);
  ::GetClientRect(tool, &inner);
  EXPECT_EQ(outer.TopLeft(), CPoint(100, 120));
  EXPECT_EQ(inner.Size(), frame.dialogBar.m_sizeDefault);
  // Its strip goes back to the pane.
  EXPECT_EQ(RectInParent(frame.pane).bottom, status.top);

  // Updated in the idle pass; its controls' commands still reach the frame.
  HWND orphan = ::GetDlgItem(frame.dialogBar.m_hWnd, ID_BAR_ORPHAN);
  HWND print = ::GetDlgItem(frame.dialogBar.m_hWnd, ID_BAR_PRINT);
  driver.Pump();
  EXPECT_FALSE(::IsWindowEnabled(orphan));
  driver.Click(print);
  EXPECT_EQ(g_barLog, (std::vector<std::string>{"print"}));

  // Closing the tool window hides the bar; showing the bar shows it again.
  ::SendMessageW(tool, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindowVisible(tool));
  EXPECT_FALSE(frame.dialogBar.IsVisible());
  frame.ShowControlBar(&frame.dialogBar, TRUE, FALSE);
  EXPECT_TRUE(::IsWindowVisible(tool));

  // Docked again, it takes its strip back and the tool window goes.
  frame.DockControlBar(&frame.dialogBar, AFX_IDW_DOCKBAR_BOTTOM);
  EXPECT_FALSE(frame.dialogBar.IsFloating());
  EXPECT_EQ(::GetParent(frame.dialogBar.m_hWnd), frame.m_hWnd);
  EXPECT_FALSE(::IsWindow(tool));
  EXPECT_EQ(RectInParent(frame.pane).bottom, RectInParent(frame.dialogBar).top);
}

}  // namespace
