// Views inside a frame: scrolling moves the DC origin and stops at the ends, a form view
// exchanges data with its controls, and the control views are their controls.
#include <gtest/gtest.h>

#include "afxcview.h"
#include "afxeditview_.h"
#include "afxrich.h"
#include "afxarch_.h"
#include "afxfile_.h"
#include "data/app_sample_res.h"
#include "mfc_test_util.h"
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

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_SAMPLE_FORM_EDIT, m_count);
    DDV_MinMaxInt(pDX, m_count, 0, 99);
  }
};
IMPLEMENT_DYNCREATE(CCountForm, CFormView)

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

}  // namespace
