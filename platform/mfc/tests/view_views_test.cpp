// Views inside a frame: scrolling moves the DC origin and stops at the ends, a form view
// exchanges data with its controls, and the control views are their controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "afxcview.h"
#include "afxdlgs.h"
#include "afxeditview_.h"
#include "afxext.h"
#include "afxrich.h"
#include "afxarch_.h"
#include "afxfile_.h"
#include "data/app_sample_res.h"
#include "mfc_test_util.h"
#include "testing/root_fixture.h"
#include "win32/button.h"
#include "win32/commdlg.h"
#include "win32/gdi_print.h"
#include "win32/richedit.h"
#include "win32/scoped_hkey.h"
#include "ui_driver/driver.h"

namespace {

class CLongView : public CScrollView {
  DECLARE_DYNCREATE(CLongView)

 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(CLongView, CScrollView)

class CCountForm : public CFormView {
  DECLARE_DYNCREATE(CCountForm)

 public:
  CCountForm() : CFormView(IDD_SAMPLE_FORM) {}
  int m_count = 12;
  int saves = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_SAMPLE_FORM_EDIT, m_count);
    DDV_MinMaxInt(pDX, m_count, 0, 99);
  }
  afx_msg void OnSave() { ++saves; }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CCountForm, CFormView)
BEGIN_MESSAGE_MAP(CCountForm, CFormView)
  ON_COMMAND(ID_FILE_SAVE, OnSave)
END_MESSAGE_MAP()

// A frame (not the application's) holding one view of the class given, initially updated.
template <class V>
struct ViewInFrame {
  explicit ViewInFrame(CRuntimeClass* viewClass) {
    CCreateContext context;
    context.m_pNewViewClass = viewClass;
    frame = new CFrameWnd;
    if (!frame->LoadFrame(IDR_SAMPLE, WS_OVERLAPPEDWINDOW, nullptr, &context)) {
      delete frame;
      frame = nullptr;
      return;
    }
    frame->SetWindowPos(nullptr, 0, 0, 400, 300, SWP_NOZORDER);
    frame->InitialUpdateFrame(nullptr, TRUE);
    view = dynamic_cast<V*>(frame->GetActiveView());
  }
  ~ViewInFrame() {
    if (frame) frame->DestroyWindow();  // the frame and its view delete themselves
  }
  CFrameWnd* frame = nullptr;
  V* view = nullptr;
};

TEST(Views, ScrollViewMovesTheOriginAndStopsAtTheEnds) {
  ui::Driver driver;
  ViewInFrame<CLongView> f(RUNTIME_CLASS(CLongView));
  ASSERT_NE(f.view, nullptr);
  CLongView& view = *f.view;
  view.SetScrollSizes(MM_TEXT, CSize(1000, 2000));
  CRect client;
  view.GetClientRect(&client);
  ASSERT_LT(client.Height(), 2000);

  const struct {
    UINT code;
    long expectedY;
  } steps[] = {
      {SB_LINEDOWN, 20},                          // a hundredth of the total
      {SB_PAGEDOWN, 220},                         // a tenth
      {SB_LINEUP, 200},
      {SB_BOTTOM, 2000 - client.Height()},        // no further than the last page
      {SB_PAGEDOWN, 2000 - client.Height()},
      {SB_TOP, 0},
      {SB_LINEUP, 0},
  };
  for (const auto& s : steps) {
    view.SendMessage(WM_VSCROLL, MAKEWPARAM(s.code, 0), 0);
    EXPECT_EQ(view.GetScrollPosition().y, s.expectedY) << s.code;
    EXPECT_EQ(view.GetScrollPos(SB_VERT), s.expectedY) << s.code;
  }
  view.ScrollToPosition(CPoint(30, 400));
  CClientDC dc(&view);
  view.OnPrepareDC(&dc);
  EXPECT_EQ(dc.GetViewportOrg(), CPoint(-30, -400));
  view.SetScrollSizes(MM_TEXT, CSize(100, 100));  // everything fits: back to the origin
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 0));
}

TEST(Views, FormViewExchangesDataWithItsControls) {
  ui::Driver driver;
  ViewInFrame<CCountForm> f(RUNTIME_CLASS(CCountForm));
  ASSERT_NE(f.view, nullptr);
  CCountForm& form = *f.view;
  EXPECT_EQ(form.GetDlgCtrlID(), static_cast<int>(AFX_IDW_PANE_FIRST));
  HWND edit = ::GetDlgItem(form.m_hWnd, IDC_SAMPLE_FORM_EDIT);
  EXPECT_EQ(ui::Driver::Text(edit), u"12");  // the initial update filled the controls
  ::SetWindowTextW(edit, u"42");
  EXPECT_TRUE(form.UpdateData(TRUE));
  EXPECT_EQ(form.m_count, 42);
  ::SetWindowTextW(edit, u"420");
  driver.ExpectMessageBox(IDOK, u"between 0 and 99");
  EXPECT_FALSE(form.UpdateData(TRUE));
  EXPECT_EQ(::GetFocus(), edit);  // back on the refused field

  // Keys in the form reach the frame's accelerators before the dialog keyboard interface.
  CWinApp app(u"Forms");
  app.m_pMainWnd = f.frame;
  driver.SetPreTranslate([&](MSG& msg) { return app.PreTranslateMessage(&msg) != FALSE; });
  driver.Keys("Ctrl+S");
  EXPECT_EQ(form.saves, 1);
  app.m_pMainWnd = nullptr;
}

TEST(Views, ControlViewsAreTheirControls) {
  ui::Driver driver;
  {
    ViewInFrame<CListView> f(RUNTIME_CLASS(CListView));
    ASSERT_NE(f.view, nullptr);
    EXPECT_EQ(ui::Driver::ClassName(f.view->m_hWnd), u"SysListView32");
    CListCtrl& list = f.view->GetListCtrl();
    EXPECT_EQ(list.m_hWnd, f.view->m_hWnd);
    list.InsertItem(0, u"first");
    EXPECT_EQ(f.view->SendMessage(LVM_GETITEMCOUNT), 1);
  }
  {
    ViewInFrame<CTreeView> f(RUNTIME_CLASS(CTreeView));
    ASSERT_NE(f.view, nullptr);
    EXPECT_EQ(ui::Driver::ClassName(f.view->GetTreeCtrl().m_hWnd), u"SysTreeView32");
  }
  {
    // The edit view's text round trips through an archive as ANSI bytes.
    const mfc_test::AnsiCodePage1252 ansi;
    ViewInFrame<CEditView> f(RUNTIME_CLASS(CEditView));
    ASSERT_NE(f.view, nullptr);
    f.view->GetEditCtrl().SetWindowText(u"caf\u00e9\r\nline");
    CMemFile file;
    {
      CArchive ar(&file, CArchive::store);
      f.view->SerializeRaw(ar);
    }
    EXPECT_EQ(file.GetLength(), 10u);
    f.view->SetWindowText(u"");
    file.SeekToBegin();
    {
      CArchive ar(&file, CArchive::load);
      f.view->SerializeRaw(ar);
    }
    CString text;
    f.view->GetWindowText(text);
    EXPECT_EQ(text, CString(u"caf\u00e9\r\nline"));
  }
  {
    // Find and replace in the rich edit view.
    ViewInFrame<CRichEditView> f(RUNTIME_CLASS(CRichEditView));
    ASSERT_NE(f.view, nullptr);
    CRichEditView& view = *f.view;
    view.SetWindowText(u"one two one Two");
    view.GetRichEditCtrl().SetSel(0, 0);
    EXPECT_TRUE(view.FindText(u"two", FALSE, TRUE));
    CHARRANGE sel{};
    view.GetRichEditCtrl().GetSel(sel);
    EXPECT_EQ(sel.cpMin, 4);
    EXPECT_EQ(sel.cpMax, 7);
    view.OnReplaceAll(u"one", u"1", TRUE, TRUE);
    CString text;
    view.GetWindowText(text);
    EXPECT_EQ(text, CString(u"1 two 1 Two"));
    EXPECT_FALSE(view.FindText(u"three"));
  }
}


// ---- Printing: a three-page job of a view through the default printer (PDF), judged by poppler.

std::vector<std::string> g_printLog;

class CPagesView : public CView {
  DECLARE_DYNCREATE(CPagesView)

 public:
  void OnDraw(CDC*) override {}
  BOOL OnPreparePrinting(CPrintInfo* pInfo) override {
    pInfo->SetMaxPage(3);
    g_printLog.push_back(pInfo->m_bDirect ? "prepare direct" : "prepare");
    return DoPreparePrinting(pInfo);
  }
  void OnBeginPrinting(CDC*, CPrintInfo*) override { g_printLog.push_back("begin"); }
  void OnPrint(CDC* pDC, CPrintInfo* pInfo) override {
    CString text;
    text.Format(u"Printed page %u", pInfo->m_nCurPage);
    pDC->TextOut(100, 100, text);
    g_printLog.push_back("page " + std::to_string(pInfo->m_nCurPage));
  }
  void OnEndPrinting(CDC*, CPrintInfo*) override { g_printLog.push_back("end"); }

 protected:
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CPagesView, CView)
BEGIN_MESSAGE_MAP(CPagesView, CView)
  ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrint)
END_MESSAGE_MAP()

std::string ViewCapture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class ViewPrinting : public testing_support::RootTest {};

TEST_F(ViewPrinting, DirectPrintRunsEveryPageIntoOneDocument) {
  if (!std::filesystem::exists("/usr/bin/pdfinfo") || !std::filesystem::exists("/usr/bin/pdftotext"))
    FAIL() << "pdfinfo/pdftotext missing: install the Debian package poppler-utils";
  ui::Driver driver;
  g_printLog.clear();
  // The default printer (installed on first use) writes its documents into the test's root.
  WCHAR printer[64] = {};
  DWORD size = 64;
  ASSERT_TRUE(GetDefaultPrinterW(printer, &size));
  const std::u16string printerKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(printer);
  win32::ScopedHKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, printerKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr),
            ERROR_SUCCESS);
  const std::string dir = root().string();
  const std::u16string dir16(dir.begin(), dir.end());
  RegSetValueExW(key.get(), u"Directory", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir16.c_str()),
                 static_cast<DWORD>((dir16.size() + 1) * sizeof(char16_t)));
  key.reset();

  ViewInFrame<CPagesView> f(RUNTIME_CLASS(CPagesView));
  ASSERT_NE(f.view, nullptr);
  f.frame->SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT);
  EXPECT_EQ(g_printLog,
            (std::vector<std::string>{"prepare direct", "begin", "page 1", "page 2", "page 3", "end"}));
  std::string pdf;
  for (const auto& entry : std::filesystem::directory_iterator(root()))
    if (entry.path().extension() == ".pdf") pdf = entry.path().string();
  ASSERT_FALSE(pdf.empty());
  EXPECT_NE(ViewCapture("/usr/bin/pdfinfo '" + pdf + "'").find("Pages:           3"), std::string::npos);
  EXPECT_NE(ViewCapture("/usr/bin/pdftotext '" + pdf + "' -").find("Printed page 3"), std::string::npos);
}

}  // namespace

namespace {

// ---- Find and replace through the modeless dialog, the same script in both text views.

CHARRANGE FindSelection(CView* view) {
  DWORD a = 0, b = 0;
  view->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return CHARRANGE{static_cast<LONG>(a), static_cast<LONG>(b)};
}

void FindScript(ui::Driver& driver, CFrameWnd* frame, CView* view) {
  AfxGetFindState() = AfxFindState{};  // the options are the process's: each run starts afresh
  view->SetWindowText(u"Cat cat concat cat.");
  view->SendMessage(EM_SETSEL, 0, 0);
  frame->SendMessage(WM_COMMAND, ID_EDIT_FIND);
  HWND find = driver.TopLevelByCaption(u"Find");
  ASSERT_NE(find, nullptr);
  auto type = [&](HWND dlg, int id, std::u16string_view text) {
    driver.Click(GetDlgItem(dlg, id));
    SendDlgItemMessageW(dlg, id, EM_SETSEL, 0, -1);
    driver.Type(text);
  };
  auto selectionIs = [&](LONG a, LONG b) {
    const CHARRANGE r = FindSelection(view);
    return r.cpMin == a && r.cpMax == b;
  };
  type(find, edt1, u"cat");
  driver.Click(GetDlgItem(find, chx1));  // whole word
  driver.Click(GetDlgItem(find, chx2));  // match case
  driver.Click(GetDlgItem(find, IDOK));
  EXPECT_TRUE(selectionIs(4, 7));
  // The dialog does not hide the match (on the view's first line).
  RECT dialogRect{};
  ::GetWindowRect(find, &dialogRect);
  POINT lineStart{0, 0};
  ::ClientToScreen(view->m_hWnd, &lineStart);
  EXPECT_TRUE(dialogRect.top >= lineStart.y + 10 || dialogRect.bottom <= lineStart.y || dialogRect.left > lineStart.x + 60)
      << dialogRect.left << "," << dialogRect.top << " line at " << lineStart.x << "," << lineStart.y;
  driver.Click(GetDlgItem(find, IDOK));
  EXPECT_TRUE(selectionIs(15, 18));  // "concat" is not the whole word
  driver.Click(GetDlgItem(find, IDOK));
  EXPECT_TRUE(selectionIs(4, 7));  // none further: once round from the start
  driver.Click(GetDlgItem(find, rad1));  // up: none before "Cat" matches the case, so round from the end
  driver.Click(GetDlgItem(find, IDOK));
  EXPECT_TRUE(selectionIs(15, 18));
  driver.Click(GetDlgItem(find, chx2));  // any case
  driver.Click(GetDlgItem(find, IDOK));
  EXPECT_TRUE(selectionIs(4, 7));
  // Find Again repeats the last search.
  frame->SendMessage(WM_COMMAND, ID_EDIT_REPEAT);
  EXPECT_TRUE(selectionIs(0, 3));

  // The replace dialog takes the find dialog's place, seeded with the selection.
  frame->SendMessage(WM_COMMAND, ID_EDIT_REPLACE);
  EXPECT_FALSE(IsWindow(find));
  HWND replace = driver.TopLevelByCaption(u"Replace");
  ASSERT_NE(replace, nullptr);
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(replace, edt1)), u"Cat");
  EXPECT_EQ(IsDlgButtonChecked(replace, chx1), static_cast<UINT>(BST_CHECKED));
  type(replace, edt2, u"dog");
  driver.Click(GetDlgItem(replace, psh2));  // all, any case, whole words
  CString text;
  view->GetWindowText(text);
  EXPECT_EQ(text, CString(u"dog dog concat dog."));
  // Replace: the selection when it matches, then the next match.
  view->SetWindowText(u"cat cat");
  view->SendMessage(EM_SETSEL, 0, 3);
  driver.Click(GetDlgItem(replace, chx2));  // match case
  type(replace, edt1, u"cat");
  type(replace, edt2, u"cow");
  driver.Click(GetDlgItem(replace, psh1));
  view->GetWindowText(text);
  EXPECT_EQ(text, CString(u"cow cat"));
  EXPECT_TRUE(selectionIs(4, 7));
  // A replacement holding the text sought is replaced once, not again and again.
  type(replace, edt2, u"cats");
  driver.Click(GetDlgItem(replace, chx1));  // parts of words too
  driver.Click(GetDlgItem(replace, psh2));
  view->GetWindowText(text);
  EXPECT_EQ(text, CString(u"cow cats"));
  // Nothing found: a beep, nothing changes.
  driver.TakeBeeps();
  type(replace, edt1, u"zebra");
  driver.Click(GetDlgItem(replace, IDOK));
  EXPECT_FALSE(driver.TakeBeeps().empty());
  view->GetWindowText(text);
  EXPECT_EQ(text, CString(u"cow cats"));
  driver.Click(GetDlgItem(replace, IDCANCEL));
  EXPECT_FALSE(IsWindow(replace));
}

TEST(Views, FindAndReplaceDialogInTheEditAndTheRichEditView) {
  ui::Driver driver;
  {
    SCOPED_TRACE("edit view");
    ViewInFrame<CEditView> f(RUNTIME_CLASS(CEditView));
    ASSERT_NE(f.view, nullptr);
    FindScript(driver, f.frame, f.view);
    EXPECT_EQ(AfxGetFindState().hDialog, nullptr);
  }
  {
    SCOPED_TRACE("rich edit view");
    ViewInFrame<CRichEditView> f(RUNTIME_CLASS(CRichEditView));
    ASSERT_NE(f.view, nullptr);
    // The last search and its options are the process's: this view's dialog opens with them.
    f.frame->SendMessage(WM_COMMAND, ID_EDIT_FIND);
    HWND find = driver.TopLevelByCaption(u"Find");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(find, edt1)), u"zebra");
    EXPECT_EQ(IsDlgButtonChecked(find, chx2), static_cast<UINT>(BST_CHECKED));
    driver.Click(GetDlgItem(find, IDCANCEL));
    FindScript(driver, f.frame, f.view);
    // A dialog still open when its view goes goes with it.
    f.frame->SendMessage(WM_COMMAND, ID_EDIT_FIND);
    ASSERT_NE(driver.TopLevelByCaption(u"Find"), nullptr);
  }
  EXPECT_EQ(driver.TopLevelByCaption(u"Find"), nullptr);
}

// ---- The rich edit view prints its text page by page through EM_FORMATRANGE.

class CRichPagesView : public CRichEditView {
  DECLARE_DYNCREATE(CRichPagesView)

 protected:
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CRichPagesView, CRichEditView)
BEGIN_MESSAGE_MAP(CRichPagesView, CRichEditView)
  ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrint)
END_MESSAGE_MAP()

TEST_F(ViewPrinting, RichEditViewPrintsEveryPageOfItsText) {
  if (!std::filesystem::exists("/usr/bin/pdfinfo") || !std::filesystem::exists("/usr/bin/pdftotext"))
    FAIL() << "pdfinfo/pdftotext missing: install the Debian package poppler-utils";
  ui::Driver driver;
  WCHAR printer[64] = {};
  DWORD size = 64;
  ASSERT_TRUE(GetDefaultPrinterW(printer, &size));
  const std::u16string printerKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(printer);
  win32::ScopedHKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, printerKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr),
            ERROR_SUCCESS);
  const std::string dir = root().string();
  const std::u16string dir16(dir.begin(), dir.end());
  RegSetValueExW(key.get(), u"Directory", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir16.c_str()),
                 static_cast<DWORD>((dir16.size() + 1) * sizeof(char16_t)));
  key.reset();

  ViewInFrame<CRichPagesView> f(RUNTIME_CLASS(CRichPagesView));
  ASSERT_NE(f.view, nullptr);
  f.view->m_rectMargin = CRect(1440, 1440, 1440, 1440);
  std::u16string text;
  for (int i = 1; i <= 120; ++i) {
    const std::string n = std::to_string(i);
    text += u"Line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u" number " +
            std::u16string(n.begin(), n.end()) + u"\r";
  }
  text += u"The end.";
  f.view->SetWindowText(text.c_str());
  f.frame->SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT);
  EXPECT_TRUE(f.view->m_aPageStart.empty());  // released after the job
  std::string pdf;
  for (const auto& entry : std::filesystem::directory_iterator(root()))
    if (entry.path().extension() == ".pdf") pdf = entry.path().string();
  ASSERT_FALSE(pdf.empty());
  const std::string info = ViewCapture("/usr/bin/pdfinfo '" + pdf + "'");
  EXPECT_EQ(info.find("Pages:           1\n"), std::string::npos) << info;  // more than one page
  const std::string printed = ViewCapture("/usr/bin/pdftotext '" + pdf + "' -");
  size_t at = 0;
  for (const char* want : {"number 1\n", "number 60\n", "number 120\n", "The end."}) {
    const size_t next = printed.find(want, at);
    EXPECT_NE(next, std::string::npos) << want << " in order in:\n" << printed;
    if (next != std::string::npos) at = next;
  }
}

// ---- The rectangle tracker, driven by the mouse.

class CTrackerWnd : public CWnd {
 public:
  CRectTracker tracker{CRect(40, 40, 120, 100), CRectTracker::solidLine | CRectTracker::resizeOutside};
  CRect swept;
  BOOL lastResult = FALSE;

 protected:
  afx_msg void OnLButtonDown(UINT, CPoint point) {
    if (tracker.HitTest(point) != CRectTracker::hitNothing) {
      lastResult = tracker.Track(this, point);
    } else {
      CRectTracker band;
      lastResult = band.TrackRubberBand(this, point);
      swept = band.m_rect;
    }
    Invalidate();
  }
  afx_msg void OnPaint() {
    CPaintDC dc(this);
    tracker.Draw(&dc);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTrackerWnd, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(Views, RectTrackerSizesMovesAndSweeps) {
  ui::Driver driver;
  CTrackerWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Tracker", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  CRectTracker& t = wnd.tracker;
  auto at = [&](int x, int y) { return ui::Driver::ScreenPoint(wnd.m_hWnd, POINT{x, y}); };
  // Hit tests: the outside handles, the inside, and nothing.
  struct {
    POINT p;
    int hit;
  } hits[] = {{{36, 36}, CRectTracker::hitTopLeft}, {{123, 103}, CRectTracker::hitBottomRight},
              {{80, 36}, CRectTracker::hitTop},      {{36, 70}, CRectTracker::hitLeft},
              {{80, 70}, CRectTracker::hitMiddle},   {{200, 150}, CRectTracker::hitNothing}};
  for (const auto& h : hits) EXPECT_EQ(t.HitTest(CPoint(h.p.x, h.p.y)), h.hit) << h.p.x << "," << h.p.y;
  const auto shot = std::filesystem::temp_directory_path() / ("veldra-tracker-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(driver.SavePng(wnd.m_hWnd, shot.string()));  // the rectangle, its outline and eight handles
  std::filesystem::remove(shot);

  // The bottom-right handle dragged by (30, 20) sizes the rectangle.
  driver.Drag(at(123, 103), {ui::Driver::DragTo(at(140, 110)), ui::Driver::DragTo(at(153, 123))});
  EXPECT_TRUE(wnd.lastResult);
  EXPECT_EQ(t.m_rect, CRect(40, 40, 150, 120));
  // Dragging the inside moves it whole.
  driver.Drag(at(80, 70), {ui::Driver::DragTo(at(90, 75)), ui::Driver::DragTo(at(100, 60))});
  EXPECT_EQ(t.m_rect, CRect(60, 30, 170, 110));
  // Esc during a drag leaves it where it was.
  // (a press where the last one was would make a double-click: the clock moves on first)
  driver.Advance(1000);
  driver.Drag(at(80, 70), {ui::Driver::DragTo(at(120, 90)), ui::Driver::DragKeyDown(VK_ESCAPE)});
  EXPECT_FALSE(wnd.lastResult);
  EXPECT_EQ(t.m_rect, CRect(60, 30, 170, 110));
  // Sizing stops at the least size instead of turning the rectangle over.
  driver.Drag(at(173, 113), {ui::Driver::DragTo(at(20, 20))});
  EXPECT_EQ(t.m_rect, CRect(60, 30, 60 + t.m_sizeMin.cx, 30 + t.m_sizeMin.cy));
  // A sweep from outside, up and to the left, gives the normalised rectangle.
  driver.Drag(at(250, 180), {ui::Driver::DragTo(at(230, 170)), ui::Driver::DragTo(at(200, 150))});
  EXPECT_TRUE(wnd.lastResult);
  EXPECT_EQ(wnd.swept, CRect(200, 150, 250, 180));
  // A click without moving sweeps nothing.
  driver.Click(at(260, 20));
  EXPECT_FALSE(wnd.lastResult);
  wnd.DestroyWindow();
}

}  // namespace
