// A small program written as programs of the class library are: an application with one
// document template, a main frame with a menu, a note document with its view, a settings dialog
// with validation and a setup wizard. The UI driver uses it as a user would: commands reach the
// view first, then the document, frame and application; update handlers grey menu items; the
// settings refuse an out-of-range number; closing the modified note asks to save and writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "afxdlgs.h"
#include "afxext.h"
#include "data/app_sample_res.h"
#include "mfc_test_util.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/file_system.h"
#include "win32/path_map.h"

namespace {

std::vector<std::string> g_sampleLog;

// ---- The document: lines of text, stored as ANSI lines ending in CR LF.

class CNoteDoc : public CDocument {
  DECLARE_DYNCREATE(CNoteDoc)

 public:
  std::vector<CString> lines;

  void DeleteContents() override { lines.clear(); }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      for (const CString& line : lines) {
        const CStringA text(line);
        ar.Write(text.GetString(), static_cast<UINT>(text.GetLength()));
        ar.Write("\r\n", 2);
      }
      return;
    }
    std::string all;
    char buffer[256];
    for (UINT n; (n = ar.Read(buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    for (std::size_t start = 0, end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.emplace_back(CStringA(all.substr(start, end - start).c_str()));
  }

 protected:
  afx_msg void OnAdd() {
    CString line;
    line.Format(u"line %d", static_cast<int>(lines.size()) + 1);
    lines.push_back(line);
    SetModifiedFlag();
    UpdateAllViews(nullptr);
  }
  afx_msg void OnClear() {
    lines.clear();
    SetModifiedFlag();
    UpdateAllViews(nullptr);
  }
  afx_msg void OnUpdateClear(CCmdUI* pCmdUI) { pCmdUI->Enable(!lines.empty()); }
  afx_msg BOOL OnRoute(UINT) {
    g_sampleLog.push_back("doc");
    return FALSE;  // let the command go on
  }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CNoteDoc, CDocument)
BEGIN_MESSAGE_MAP(CNoteDoc, CDocument)
  ON_COMMAND(ID_SAMPLE_ADD, OnAdd)
  ON_COMMAND(ID_SAMPLE_CLEAR, OnClear)
  ON_UPDATE_COMMAND_UI(ID_SAMPLE_CLEAR, OnUpdateClear)
  ON_COMMAND_EX(ID_SAMPLE_ROUTE, OnRoute)
END_MESSAGE_MAP()

// ---- The view: draws the lines, counts the updates it hears.

class CNoteView : public CView {
  DECLARE_DYNCREATE(CNoteView)

 public:
  int updates = 0;
  CNoteDoc* GetDocument() const { return static_cast<CNoteDoc*>(CView::GetDocument()); }
  void OnDraw(CDC* pDC) override {
    int y = 0;
    for (const CString& line : GetDocument()->lines) {
      pDC->TextOut(0, y, line);
      y += 16;
    }
  }
  void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override {
    ++updates;
    CView::OnUpdate(pSender, lHint, pHint);
  }

 protected:
  afx_msg BOOL OnRoute(UINT) {
    g_sampleLog.push_back("view");
    return FALSE;
  }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CNoteView, CView)
BEGIN_MESSAGE_MAP(CNoteView, CView)
  ON_COMMAND_EX(ID_SAMPLE_ROUTE, OnRoute)
END_MESSAGE_MAP()

// ---- The settings dialog and the wizard page.

class CSampleSettingsDlg : public CDialog {
 public:
  explicit CSampleSettingsDlg(CWnd* pParent) : CDialog(IDD_SAMPLE_SETTINGS, pParent) {}
  int m_keep = 10;

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_SAMPLE_COUNT, m_keep);
    DDV_MinMaxInt(pDX, m_keep, 1, 50);
  }
};

class CSampleOwnerPage : public CPropertyPage {
 public:
  CSampleOwnerPage() : CPropertyPage(IDD_SAMPLE_PAGE) {}
  CString m_owner;
  BOOL OnSetActive() override {
    if (CPropertySheet* sheet = GetParentSheet()) sheet->SetWizardButtons(PSWIZB_FINISH);
    return CPropertyPage::OnSetActive();
  }

 protected:
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_SAMPLE_NAME, m_owner); }
};

// ---- The main frame.

class CSampleFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CSampleFrame)

 public:
  static int s_keep;
  static CString s_owner;
  static INT_PTR s_wizardResult;
  CToolBar m_toolBar;
  CStatusBar m_statusBar;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs) {
    if (CFrameWnd::OnCreate(lpcs) == -1) return -1;
    static const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS};
    if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP) ||
        !m_toolBar.LoadToolBar(IDR_SAMPLE))
      return -1;
    if (!m_statusBar.Create(this) || !m_statusBar.SetIndicators(indicators, 2)) return -1;
    RecalcLayout();
    return 0;
  }
  afx_msg BOOL OnRoute(UINT) {
    g_sampleLog.push_back("frame");
    return FALSE;
  }
  afx_msg void OnSettings() {
    CSampleSettingsDlg dlg(this);
    dlg.m_keep = s_keep;
    if (dlg.DoModal() == IDOK) s_keep = dlg.m_keep;
  }
  afx_msg void OnWizard() {
    CPropertySheet sheet(u"Sample setup", this);
    CSampleOwnerPage page;
    sheet.AddPage(&page);
    sheet.SetWizardMode();
    s_wizardResult = sheet.DoModal();
    if (s_wizardResult == ID_WIZFINISH) s_owner = page.m_owner;
  }
  DECLARE_MESSAGE_MAP()
};

int CSampleFrame::s_keep = 10;
CString CSampleFrame::s_owner;
INT_PTR CSampleFrame::s_wizardResult = 0;

IMPLEMENT_DYNCREATE(CSampleFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CSampleFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND_EX(ID_SAMPLE_ROUTE, OnRoute)
  ON_COMMAND(ID_SAMPLE_SETTINGS, OnSettings)
  ON_COMMAND(ID_SAMPLE_WIZARD, OnWizard)
END_MESSAGE_MAP()

// ---- The application: the file prompt answers what the test put in nextFileName.

class CSampleApp : public CWinApp {
 public:
  CSampleApp() : CWinApp(u"Sample") {}
  CString nextFileName;
  std::vector<bool> prompts;  // TRUE for an open prompt

  BOOL InitInstance() override {
    SetRegistryKey(u"Veldra Test");
    LoadStdProfileSettings(4);
    AddDocTemplate(new CSingleDocTemplate(IDR_SAMPLE, RUNTIME_CLASS(CNoteDoc), RUNTIME_CLASS(CSampleFrame),
                                          RUNTIME_CLASS(CNoteView)));
    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    return ProcessShellCommand(cmdInfo);
  }
  BOOL DoPromptFileName(CString& fileName, UINT, DWORD, BOOL bOpenFileDialog, CDocTemplate*) override {
    prompts.push_back(bOpenFileDialog != FALSE);
    if (nextFileName.IsEmpty()) return FALSE;
    fileName = nextFileName;
    return TRUE;
  }

 protected:
  afx_msg BOOL OnRoute(UINT) {
    g_sampleLog.push_back("app");
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSampleApp, CWinApp)
  ON_COMMAND(ID_FILE_NEW, OnFileNew)
  ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
  ON_COMMAND_EX(ID_SAMPLE_ROUTE, OnRoute)
END_MESSAGE_MAP()

bool SampleGreyed(HWND frame, int popup, UINT id) {
  return (::GetMenuState(::GetSubMenu(::GetMenu(frame), popup), id, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

class SampleApp : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    g_sampleLog.clear();
    CSampleFrame::s_keep = 10;
    CSampleFrame::s_owner.Empty();
    CSampleFrame::s_wizardResult = 0;
  }
};

TEST_F(SampleApp, RoutesCommandsGreysItemsValidatesAndSavesOnClose) {
  ui::Driver driver;
  CSampleApp app;
  PostQuitMessage(0);  // WinMain runs InitInstance, then the loop, which this ends at once
  ASSERT_EQ(app.WinMain(nullptr, u"", SW_SHOWNORMAL), 0);
  auto* frame = dynamic_cast<CSampleFrame*>(app.m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  const HWND main = frame->m_hWnd;
  EXPECT_EQ(ui::Driver::Text(main), u"Untitled - Sample");
  auto* view = dynamic_cast<CNoteView*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  auto* doc = view->GetDocument();
  ASSERT_EQ(frame->GetActiveDocument(), doc);

  // One command every level handles: the view hears it first, the application last.
  driver.ChooseMenu(main, u"Edit/Route");
  EXPECT_EQ(g_sampleLog, (std::vector<std::string>{"view", "doc", "frame", "app"}));

  // The Edit popup opened while the note was empty: Clear was greyed; opened again with a line
  // in the note it is enabled and clears it.
  // The same update handler serves the toolbar button in the idle pass; the bars take their
  // strips and the view the rest.
  CToolBarCtrl& buttons = frame->m_toolBar.GetToolBarCtrl();
  driver.Pump();
  EXPECT_FALSE(buttons.IsButtonEnabled(ID_SAMPLE_CLEAR));
  EXPECT_TRUE(buttons.IsButtonEnabled(ID_SAMPLE_ADD));
  CRect viewRect, toolRect, statusRect;
  view->GetWindowRect(&viewRect);
  frame->m_toolBar.GetWindowRect(&toolRect);
  frame->m_statusBar.GetWindowRect(&statusRect);
  EXPECT_EQ(viewRect.top, toolRect.bottom);
  EXPECT_EQ(viewRect.bottom, statusRect.top);
  const int updatesBefore = view->updates;
  driver.ChooseMenu(main, u"Edit/Add line");
  EXPECT_TRUE(SampleGreyed(main, 1, ID_SAMPLE_CLEAR));
  driver.Pump();
  EXPECT_TRUE(buttons.IsButtonEnabled(ID_SAMPLE_CLEAR));
  EXPECT_FALSE(SampleGreyed(main, 1, ID_SAMPLE_ADD));
  driver.ChooseMenu(main, u"Edit/Clear");
  EXPECT_FALSE(SampleGreyed(main, 1, ID_SAMPLE_CLEAR));
  EXPECT_TRUE(doc->lines.empty());
  driver.ChooseMenu(main, u"Edit/Add line");
  driver.ChooseMenu(main, u"Edit/Add line");
  EXPECT_EQ(view->updates - updatesBefore, 4);
  EXPECT_TRUE(doc->IsModified());

  // The settings refuse 99 with the framework's message and keep the dialog open on the field.
  bool focusBack = false;
  driver.ExpectDialog(IDD_SAMPLE_SETTINGS, [&](HWND d) {
    SetDlgItemTextW(d, IDC_SAMPLE_COUNT, u"99");
    driver.ExpectMessageBox(IDOK, u"Please enter an integer between 1 and 50.");
    driver.Click(GetDlgItem(d, IDOK));
    focusBack = IsWindow(d) && GetFocus() == GetDlgItem(d, IDC_SAMPLE_COUNT);
    SetDlgItemTextW(d, IDC_SAMPLE_COUNT, u"7");
    driver.Click(GetDlgItem(d, IDOK));
  });
  driver.ChooseMenu(main, u"Tools/Settings...");
  EXPECT_TRUE(focusBack);
  EXPECT_EQ(CSampleFrame::s_keep, 7);

  driver.ExpectDialog(u"Sample setup", [&](HWND sheet) {
    SetDlgItemTextW(PropSheet_GetCurrentPageHwnd(sheet), IDC_SAMPLE_NAME, u"Ada");
    PropSheet_PressButton(sheet, PSBTN_FINISH);
    driver.Pump();
  });
  driver.ChooseMenu(main, u"Tools/Setup wizard...");
  EXPECT_EQ(CSampleFrame::s_wizardResult, ID_WIZFINISH);
  EXPECT_EQ(CSampleFrame::s_owner, CString(u"Ada"));

  // Exit: the untitled note asks to be saved, is written under the name the prompt gives, and
  // the frame going ends the program.
  app.nextFileName = u"C:\\note.note";
  driver.ExpectMessageBox(IDYES, u"Save changes to Untitled?");
  driver.ChooseMenu(main, u"File/Exit");
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(app.prompts, (std::vector<bool>{false}));
  EXPECT_EQ(mfc_test::WindowsFileBytes(u"C:\\note.note"), "line 1\r\nline 2\r\n");
  EXPECT_EQ(app.GetProfileString(u"Recent File List", u"File1"), CString(u"C:\\note.note"));
  EXPECT_EQ(app.Run(), 0);  // the quit the main frame posted
}

TEST_F(SampleApp, OpensFromTheCommandLineAndTheRecentFileMenu) {
  ui::Driver driver;
  ASSERT_TRUE(mfc_test::WriteWindowsFile(u"C:\\a.note", "alpha\r\n"));
  ASSERT_TRUE(mfc_test::WriteWindowsFile(u"C:\\b.note", "beta\r\ngamma\r\n"));
  CSampleApp app;
  PostQuitMessage(0);
  ASSERT_EQ(app.WinMain(nullptr, u"C:\\a.note", SW_SHOWNORMAL), 0);
  auto* frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  const HWND main = frame->m_hWnd;
  EXPECT_EQ(ui::Driver::Text(main), u"a.note - Sample");
  auto* doc = dynamic_cast<CNoteDoc*>(frame->GetActiveDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->lines, (std::vector<CString>{u"alpha"}));

  // File/Open through the prompt; the single template reuses its document.
  app.nextFileName = u"C:\\b.note";
  driver.ChooseMenu(main, u"File/Open...");
  EXPECT_EQ(frame->GetActiveDocument(), doc);
  EXPECT_EQ(doc->lines, (std::vector<CString>{u"beta", u"gamma"}));
  EXPECT_EQ(ui::Driver::Text(main), u"b.note - Sample");

  // The recent files are on the menu, newest first; choosing one opens it.
  HMENU file = ::GetSubMenu(::GetMenu(main), 0);
  frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  CString first, second;
  CMenu::FromHandle(file)->GetMenuString(ID_FILE_MRU_FILE1, first, MF_BYCOMMAND);
  CMenu::FromHandle(file)->GetMenuString(ID_FILE_MRU_FILE1 + 1, second, MF_BYCOMMAND);
  EXPECT_EQ(first, CString(u"&1 C:\\b.note"));
  EXPECT_EQ(second, CString(u"&2 C:\\a.note"));
  driver.ChooseMenu(main, ID_FILE_MRU_FILE1 + 1);
  EXPECT_EQ(doc->lines, (std::vector<CString>{u"alpha"}));

  // A file that became unreadable is reported and leaves the list; the note stays as it was.
  ASSERT_TRUE(::DeleteFileW(u"C:\\b.note"));
  driver.ExpectMessageBox(IDOK);
  driver.ChooseMenu(main, ID_FILE_MRU_FILE1 + 1);
  EXPECT_EQ(doc->lines, (std::vector<CString>{u"alpha"}));
  EXPECT_EQ(app.GetProfileString(u"Recent File List", u"File2", u"none"), CString(u"none"));

  driver.ChooseMenu(main, u"File/Exit");  // nothing changed: no question
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(app.Run(), 0);
}

}  // namespace
