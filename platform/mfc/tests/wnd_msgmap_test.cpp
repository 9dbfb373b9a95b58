// Message maps driven through real windows: dispatch to the right handler, chaining to the base
// class's map, reflection of control notifications, command routing through an OnCmdMsg
// override, and the update-UI pass over a menu and a dialog's buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxwin.h"
#include "data/wnd_res.h"
#include "ui_driver/driver.h"
#include "win32/notify.h"

namespace {

// Small window, control and command-target classes write a line here from their handlers, and the
// tests compare the whole list, so a missing, extra or misplaced call fails. Messages come in
// through SendMessage, window calls or the UI driver, pass through the message maps and end in
// those handlers. Commands take a longer way, since the frame's OnCmdMsg offers them to view,
// document, frame and application in turn, and update-UI requests follow the same route. The list
// is shared by the tests, so one that reads it must clear it first.
std::vector<std::string> g_log;

// The id is handed out at run time for the string, so it cannot be a case constant. The static
// keeps the first answer for later calls.
UINT WndTestRegisteredMessage() {
  static const UINT msg = RegisterWindowMessageW(u"MfcWndTest.Ping");
  return msg;
}
// ON_REGISTERED_MESSAGE takes a variable, not a constant, because the id is unknown until the
// program runs.
UINT g_pingMessage = WndTestRegisteredMessage();

// The destructor reports through a flag the test owns, so deletion can be checked without touching
// the freed object. The flag must outlive the window object.
class CBaseTestWnd : public CWnd {
 public:
  bool* deleted = nullptr;
  ~CBaseTestWnd() override {
    if (deleted) *deleted = true;
  }

 protected:
  afx_msg void OnTimer(UINT_PTR id) { g_log.push_back("base timer " + std::to_string(id)); }
  afx_msg void OnSize(UINT, int cx, int cy) { g_log.push_back("base size " + std::to_string(cx) + "x" + std::to_string(cy)); }
  // The returned 7 travels back as the result of SendMessage, which shows that the reply, and not
  // just the call, comes through the map.
  afx_msg LRESULT OnUserHello(WPARAM w, LPARAM) {
    g_log.push_back("base hello " + std::to_string(w));
    return 7;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseTestWnd, CWnd)
  ON_WM_TIMER()
  ON_WM_SIZE()
  ON_MESSAGE(WM_USER + 1, OnUserHello)
END_MESSAGE_MAP()

class CDerivedTestWnd : public CBaseTestWnd {
 protected:
  // The base result is passed on because -1 from WM_CREATE would make the window's creation fail.
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    g_log.push_back(std::string("create ") + (cs->lpszName ? "named" : "unnamed"));
    return CWnd::OnCreate(cs);
  }
  // The map search stops at the derived entry, so the base handler runs only through this explicit
  // call. That is why one resize logs "derived size" and then "base size".
  afx_msg void OnSize(UINT type, int cx, int cy) {
    g_log.push_back("derived size");
    CBaseTestWnd::OnSize(type, cx, cy);
  }
  afx_msg LRESULT OnPing(WPARAM, LPARAM l) {
    g_log.push_back("ping " + std::to_string(l));
    return 42;
  }
  afx_msg void OnDestroy() {
    g_log.push_back("destroy");
    CWnd::OnDestroy();
  }
  // The window owns its object: it must be made with new, and nobody may use the pointer after the
  // window is destroyed.
  void PostNcDestroy() override { delete this; }
  DECLARE_MESSAGE_MAP()
};

// The second argument names the map searched next. WM_TIMER and WM_USER + 1 have no entry here and
// are found in CBaseTestWnd's map.
BEGIN_MESSAGE_MAP(CDerivedTestWnd, CBaseTestWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_DESTROY()
  ON_REGISTERED_MESSAGE(g_pingMessage, OnPing)
END_MESSAGE_MAP()

TEST(MessageMap, DispatchChainsToBaseAndFallsBackToTheWindowProcedure) {
  ui::Driver driver;
  g_log.clear();
  bool deleted = false;
  auto* wnd = new CDerivedTestWnd;
  wnd->deleted = &deleted;
  ASSERT_TRUE(wnd->CreateEx(0, nullptr, u"Test", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr));
  // Kept apart from the object, since the checks after DestroyWindow need the handle when the
  // object is already gone.
  HWND h = wnd->m_hWnd;
  EXPECT_EQ(CWnd::FromHandlePermanent(h), wnd);
  // WM_CREATE reached the map: the window was taken over before its first message.
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log[0], "create named");

  // Drops what creation logged, so the list below starts with the resize.
  g_log.clear();
  wnd->MoveWindow(10, 10, 300, 150);
  EXPECT_EQ(wnd->SendMessage(WM_USER + 1, 5), 7);  // only the base class maps it
  EXPECT_EQ(wnd->SendMessage(g_pingMessage, 0, 9), 42);
  wnd->SetTimer(3, 100);
  // With a period of 100, an advance of 150 passes one expiry and stops before the second at 200,
  // so exactly one timer line is expected.
  driver.Advance(150);
  wnd->KillTimer(3);
  // WM_SIZE carries the client size, which is smaller than the 300x150 window by its borders and
  // caption, so the expected text is built from the real client area.
  CRect client;
  wnd->GetClientRect(&client);
  const std::vector<std::string> expected = {"derived size",
                                             "base size " + std::to_string(client.Width()) + "x" + std::to_string(client.Height()),
                                             "base hello 5", "ping 9", "base timer 3"};
  EXPECT_EQ(g_log, expected);

  // Unmapped messages get the window's default behaviour.
  wnd->SetWindowText(u"Renamed");
  CString text;
  wnd->GetWindowText(text);
  EXPECT_EQ(text, CString(u"Renamed"));

  // Destruction ends with PostNcDestroy deleting the heap object; the handle is forgotten.
  wnd->DestroyWindow();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
  EXPECT_FALSE(IsWindow(h));
}

// ---- Reflection.

class CSelfButton : public CButton {
 public:
  // Decides the reply of OnReflectedClick: TRUE ends the notification at the button, FALSE lets
  // the parent see it as well.
  BOOL keepFromParent = FALSE;

 protected:
  afx_msg BOOL OnReflectedClick() {
    g_log.push_back("button " + std::to_string(GetDlgCtrlID()));
    return keepFromParent;
  }
  // A plain ON_NOTIFY_REFLECT handler has no return value to pass the message on with, so it
  // counts as handled and the 5 becomes the sender's reply.
  afx_msg void OnReflectedNotify(NMHDR* hdr, LRESULT* result) {
    g_log.push_back("button notify " + std::to_string(static_cast<int>(hdr->code)));
    *result = 5;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSelfButton, CButton)
  ON_CONTROL_REFLECT_EX(BN_CLICKED, OnReflectedClick)
  ON_NOTIFY_REFLECT(NM_CLICK, OnReflectedNotify)
END_MESSAGE_MAP()

class CParentTestWnd : public CWnd {
 protected:
  afx_msg void OnClickRange(UINT id) { g_log.push_back("parent " + std::to_string(id)); }
  afx_msg void OnAnyNotify(NMHDR* hdr, LRESULT* result) {
    g_log.push_back("parent notify " + std::to_string(hdr->idFrom));
    *result = 1;
  }
  DECLARE_MESSAGE_MAP()
};

// The click range includes both ends, 100 and 102, while NM_CLICK is mapped for 100 and 101 only.
// Id 102 is thus the case of a notification without a handler.
BEGIN_MESSAGE_MAP(CParentTestWnd, CWnd)
  ON_CONTROL_RANGE(BN_CLICKED, 100, 102, OnClickRange)
  ON_NOTIFY(NM_CLICK, 100, OnAnyNotify)
  ON_NOTIFY(NM_CLICK, 101, OnAnyNotify)
END_MESSAGE_MAP()

TEST(MessageMap, ControlsHandleReflectedNotificationsBeforeTheirParent) {
  ui::Driver driver;
  g_log.clear();
  CParentTestWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  CSelfButton passOn, keep;
  CButton plain;
  keep.keepFromParent = TRUE;
  ASSERT_TRUE(passOn.Create(u"A", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 60, 30), &parent, 100));
  ASSERT_TRUE(keep.Create(u"B", WS_VISIBLE | BS_PUSHBUTTON, CRect(70, 10, 120, 30), &parent, 101));
  ASSERT_TRUE(plain.Create(u"C", WS_VISIBLE | BS_PUSHBUTTON, CRect(130, 10, 180, 30), &parent, 102));

  driver.Click(passOn.m_hWnd);
  driver.Advance(1000);
  driver.Click(keep.m_hWnd);
  driver.Advance(1000);
  driver.Click(plain.m_hWnd);
  // Button 100 returns FALSE, so the parent logs too; 101 returns TRUE and the parent stays
  // silent; 102 is a plain CButton with no reflection entry, so only the parent logs.
  EXPECT_EQ(g_log, (std::vector<std::string>{"button 100", "parent 100", "button 101", "parent 102"}));

  g_log.clear();
  NMHDR hdr{};
  // The parent also maps NM_CLICK for id 100 and would answer 1, so a reply of 5 proves the button
  // was asked first and the parent not at all.
  EXPECT_EQ(win32::SendNotifyToParent(passOn.m_hWnd, &hdr, NM_CLICK), 5);  // reflected, kept
  NMHDR other{};
  EXPECT_EQ(win32::SendNotifyToParent(plain.m_hWnd, &other, NM_CLICK), 0);  // nobody maps id 102
  EXPECT_EQ(g_log, (std::vector<std::string>{"button notify " + std::to_string(static_cast<int>(NM_CLICK))}));
  parent.DestroyWindow();
  EXPECT_EQ(passOn.m_hWnd, nullptr);  // children let go of their handles as they go
}

// ---- Command routing: view, then document, then frame, then application.

class CTestTarget : public CCmdTarget {
 public:
  std::string name;
  BOOL enableSend = TRUE;

 protected:
  afx_msg void OnViewOnly() { g_log.push_back(name + " view-only"); }
  afx_msg void OnDocAndFrame() { g_log.push_back(name + " doc-and-frame"); }
  afx_msg void OnAppOnly() { g_log.push_back(name + " app-only"); }
  afx_msg void OnSendNow() { g_log.push_back(name + " send"); }
  // Reads the flag afresh on each request, so a test can change it between two passes.
  afx_msg void OnUpdateSendNow(CCmdUI* ui) { ui->Enable(enableSend); }
};

class CTestView : public CTestTarget {
  DECLARE_MESSAGE_MAP()
};
// CTestTarget supplies the handlers but declares no map, so the chain goes straight on to
// CCmdTarget. Which commands a target answers depends on the entries here, not on the handlers it
// inherits.
BEGIN_MESSAGE_MAP(CTestView, CCmdTarget)
  ON_COMMAND(ID_VIEW_ONLY, OnViewOnly)
END_MESSAGE_MAP()

class CTestDoc : public CTestTarget {
  DECLARE_MESSAGE_MAP()
};
// ID_DOC_AND_FRAME is mapped by the frame too; the document is asked earlier and must win.
BEGIN_MESSAGE_MAP(CTestDoc, CCmdTarget)
  ON_COMMAND(ID_DOC_AND_FRAME, OnDocAndFrame)
  ON_COMMAND(ID_SEND_NOW, OnSendNow)
  ON_UPDATE_COMMAND_UI(ID_SEND_NOW, OnUpdateSendNow)
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp(u"MfcWndTest") {}

 protected:
  afx_msg void OnAppOnly() { g_log.push_back("app app-only"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
  ON_COMMAND(ID_APP_ONLY, OnAppOnly)
END_MESSAGE_MAP()

class CTestFrame : public CWnd {
 public:
  CTestView view;
  CTestDoc doc;

  // The first target to return TRUE ends the search. nCode and pExtra are handed on unchanged, so
  // update-UI requests take the same route as commands. The CWnd call searches the frame's own
  // map, and without an application the answer is FALSE.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override {
    if (view.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (doc.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
  }

 protected:
  afx_msg void OnDocAndFrame() { g_log.push_back("frame doc-and-frame"); }
  afx_msg void OnFrameOnly() { g_log.push_back("frame frame-only"); }
  // The system menu is left out because its items are not commands of these targets, and the TRUE
  // would grey items that have no handler.
  afx_msg void OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
    if (!sysMenu) AfxUpdateMenuCmdUI(popup, this, TRUE);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestFrame, CWnd)
  ON_COMMAND(ID_DOC_AND_FRAME, OnDocAndFrame)
  ON_COMMAND(ID_FRAME_ONLY, OnFrameOnly)
  ON_WM_INITMENUPOPUP()
END_MESSAGE_MAP()

TEST(CommandRouting, GoesThroughViewDocumentFrameAndApplicationInOrder) {
  ui::Driver driver;
  g_log.clear();
  CTestApp app;
  // The frame's route ends at AfxGetApp, so the application has to be in place before ID_APP_ONLY
  // can reach it.
  app.AttachToCurrentThread();
  CTestFrame frame;
  frame.view.name = "view";
  frame.doc.name = "doc";
  ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  // A high word of 0 with no control handle marks a menu command. ID_NOBODY has no handler
  // anywhere and must leave no line, hence five commands and four entries.
  for (UINT id : {ID_VIEW_ONLY, ID_DOC_AND_FRAME, ID_FRAME_ONLY, ID_APP_ONLY, ID_NOBODY})
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"view view-only", "doc doc-and-frame", "frame frame-only", "app app-only"}));

  // A menu or accelerator command its update handler disables is not carried out.
  g_log.clear();
  frame.doc.enableSend = FALSE;
  // The high word 1 marks an accelerator. The document's update handler disables the command here,
  // so the single "doc send" comes from the second message, after the flag is set again.
  frame.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SEND_NOW, 1), 0);
  frame.doc.enableSend = TRUE;
  frame.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SEND_NOW, 1), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"doc send"}));
  // Children find the object of the window they sit in.
  CButton child;
  ASSERT_TRUE(child.Create(u"x", WS_VISIBLE, CRect(0, 0, 10, 10), &frame, 7));
  EXPECT_EQ(child.GetParentFrame<CTestFrame>(), &frame);
  frame.DestroyWindow();
}

// A modeless dialog pane inside the frame that updates its buttons on the idle pass.
class CToolsPane : public CDialog {
 public:
  // Receives the update requests of the pane's controls. It is not owned, and has to be set before
  // the first idle pass.
  CCmdTarget* target = nullptr;

 protected:
  // The message's WPARAM says whether controls without a handler are to be disabled, and is passed
  // straight through.
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM disableIfNoHandler, LPARAM) {
    UpdateDialogControls(target, static_cast<BOOL>(disableIfNoHandler));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CToolsPane, CDialog)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

TEST(CommandUI, OneUpdateHandlerGreysTheMenuItemAndTheDialogButton) {
  ui::Driver driver;
  g_log.clear();
  CTestApp app;
  app.AttachToCurrentThread();
  CTestFrame frame;
  frame.doc.name = "doc";
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_MAINFRAME));
  ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, menu.m_hMenu));
  menu.Detach();  // the window owns its menu bar now
  app.m_pMainWnd = &frame;
  CToolsPane pane;
  // Button updates enter the frame's OnCmdMsg and so reach the same document handler as the menu
  // item.
  pane.target = &frame;
  ASSERT_TRUE(pane.Create(IDD_TOOLS, &frame));
  // Handles, not objects: temporary objects from GetDlgItem go at the next idle pass.
  HWND sendButton = ::GetDlgItem(pane.m_hWnd, ID_SEND_NOW);
  HWND nobodyButton = ::GetDlgItem(pane.m_hWnd, ID_NOBODY);
  HWND uncheckedBox = ::GetDlgItem(pane.m_hWnd, ID_UNHANDLED_CHECK);

  frame.doc.enableSend = FALSE;
  driver.Pump();  // one idle pass
  EXPECT_FALSE(IsWindowEnabled(sendButton));
  EXPECT_FALSE(IsWindowEnabled(nobodyButton));  // no handler at all: a push button is greyed
  EXPECT_TRUE(IsWindowEnabled(uncheckedBox));   // check boxes keep their state
  // The popup is updated as it opens (the driver refuses to choose a greyed item).
  HMENU file = ::GetSubMenu(::GetMenu(frame.m_hWnd), 0);
  // Sent by hand, so that the greyed state can be read without choosing an item. An LPARAM of 0
  // means position 0 and not the system menu, so OnInitMenuPopup does its update.
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  EXPECT_TRUE(::GetMenuState(file, ID_SEND_NOW, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(::GetMenuState(file, ID_NOBODY, MF_BYCOMMAND) & MF_GRAYED);

  frame.doc.enableSend = TRUE;
  driver.Pump();
  EXPECT_TRUE(IsWindowEnabled(sendButton));
  // The item is still grey from the earlier update; opening the popup runs the update handler
  // again and enables it before the choice is made.
  driver.ChooseMenu(frame.m_hWnd, u"File/Send now");
  EXPECT_FALSE(::GetMenuState(file, ID_SEND_NOW, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(g_log, (std::vector<std::string>{"doc send"}));
  frame.DestroyWindow();
  // The frame is declared after the application and is destroyed before it, so the pointer is
  // cleared while both still exist.
  app.m_pMainWnd = nullptr;
}

}  // namespace

namespace {

class CMenuStateTarget : public CCmdTarget {
 protected:
  afx_msg void OnUpdateCheck(CCmdUI* ui) { ui->SetCheck(1); }
  // One handler serves both ids of the range: 2011 gets FALSE and 2012 gets TRUE, which leaves a
  // single item marked.
  afx_msg void OnUpdateRadio(CCmdUI* ui) { ui->SetRadio(ui->m_nID == 2012); }
  afx_msg void OnUpdateText(CCmdUI* ui) {
    ui->SetText(u"&Renamed");
    ui->Enable(FALSE);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMenuStateTarget, CCmdTarget)
  ON_UPDATE_COMMAND_UI(2010, OnUpdateCheck)
  ON_UPDATE_COMMAND_UI_RANGE(2011, 2012, OnUpdateRadio)
  ON_UPDATE_COMMAND_UI(2013, OnUpdateText)
END_MESSAGE_MAP()

TEST(CommandUI, MenuItemsTakeCheckRadioTextAndGreyFromTheirHandlers) {
  // No window or driver is needed, as the update pass works on the menu and the target alone.
  CMenu popup;
  ASSERT_TRUE(popup.CreatePopupMenu());
  popup.AppendMenu(MF_STRING, 2010, u"Check");
  popup.AppendMenu(MF_SEPARATOR);
  popup.AppendMenu(MF_STRING, 2011, u"One");
  popup.AppendMenu(MF_STRING, 2012, u"Two");
  popup.AppendMenu(MF_STRING, 2013, u"Text");
  popup.AppendMenu(MF_STRING, 2014, u"Orphan");
  CMenuStateTarget target;
  // TRUE asks for items without a handler to be greyed, which is what happens to 2014.
  AfxUpdateMenuCmdUI(&popup, &target, TRUE);
  EXPECT_TRUE(popup.GetMenuState(2010, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(popup.GetMenuState(2011, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_TRUE(popup.GetMenuState(2012, MF_BYCOMMAND) & MF_CHECKED);
  CString text;
  popup.GetMenuString(2013, text, MF_BYCOMMAND);
  EXPECT_EQ(text, CString(u"&Renamed"));
  EXPECT_TRUE(popup.GetMenuState(2013, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(popup.GetMenuState(2014, MF_BYCOMMAND) & MF_GRAYED);  // no handler of any kind
  // The handler of 2010 sets the check and never calls Enable; having an update handler is enough
  // to keep the item from being greyed.
  EXPECT_FALSE(popup.GetMenuState(2010, MF_BYCOMMAND) & MF_GRAYED);
}

}  // namespace
