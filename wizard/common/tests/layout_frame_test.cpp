// A layout form view and a layout dialog bar in a frame: both follow the frame's size, the view's
// size limits count the frame's border, and a separator draws its etched line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "afxext.h"
#include "data/layout_res.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/syscolor.h"
#include "wizard/layout_windows.h"

namespace {

// Form with a list above a separator. The separator keeps its height, so the list takes up the
// change when the form is resized.
class CTestForm : public CLayoutFormView {
 public:
  CTestForm() : CLayoutFormView(IDD_FORM) {}
  CSeparator separator;
  void OnInitialUpdate() override {
    CLayoutFormView::OnInitialUpdate();
    // Attaches the dialog's control to the member, so that CSeparator paints it; the base class
    // call before it comes first.
    separator.SubclassDlgItem(IDC_SEPARATOR, this);
    CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 0);
    root.AddItem(m_layout.NewItemById(IDC_FORM_LIST, 0, 0, 0, 60, 30));
    root.AddItem(m_layout.NewItemById(IDC_SEPARATOR, FixedHeight));
    // The items have only just been added, so the layout is run once here instead of waiting for
    // the next resize.
    m_layout.UpdateLayout();
  }
};

// Bar whose single edit fills its width. InitLayout is reached from Create, and the flag lets the
// caller check that.
class CTestBar : public CLayoutDialogBar {
 public:
  bool initialised = false;
  BOOL InitLayout() override {
    initialised = true;
    CLayoutMgr::PaneRef root = m_layout.CreateRoot(0, 5, 0);
    root.AddItem(m_layout.NewItemById(IDC_BAR_EDIT, FixedHeight));
    return TRUE;
  }
};

class CLayoutApp : public CWinApp {
 public:
  CLayoutApp() : CWinApp(u"LayoutFrame") {}
};

// Gives a child's rectangle in its parent's client coordinates. A RECT is two points in a row, so
// both corners are mapped in one call.
RECT InParent(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST(LayoutFrame, FormViewAndDialogBarFollowTheFrame) {
  ui::Driver driver;
  CLayoutApp app;
  // The app has to be attached before any window is created, and it is detached at the end, after
  // the frame has gone.
  app.AttachToCurrentThread();
  CFrameWnd frame;
  ASSERT_TRUE(frame.Create(nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 480, 360)));
  CTestBar bar;
  ASSERT_TRUE(bar.Create(&frame, IDD_BAR, CBRS_BOTTOM | WS_VISIBLE, AFX_IDW_DIALOGBAR));
  EXPECT_TRUE(bar.initialised);
  auto* form = new CTestForm;  // a view deletes itself with its window
  // The first pane id is the one a frame's RecalcLayout fits into the space left by the bars. The
  // 100 by 100 rectangle is therefore only a start.
  ASSERT_TRUE(form->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &frame, AFX_IDW_PANE_FIRST));
  // No document template creates this view, so the initial update that builds its layout is called
  // by hand.
  form->OnInitialUpdate();
  frame.RecalcLayout();
  driver.Pump();

  // The first size is the one the frame was created with; the second makes both layouts follow a
  // real change.
  for (const CSize size : {CSize(480, 360), CSize(620, 420)}) {
    SCOPED_TRACE(size.cx);
    frame.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    driver.Pump();
    RECT fc{}, bc{};
    form->GetClientRect(&fc);
    const RECT list = InParent(form->GetDlgItem(IDC_FORM_LIST)->m_hWnd);
    EXPECT_EQ(list.left, 5);
    EXPECT_EQ(list.right, fc.right - 5);
    const RECT sep = InParent(form->separator.m_hWnd);
    EXPECT_EQ(sep.bottom, fc.bottom - 5);
    // The bar has no outer border: its edit spans it.
    bar.GetClientRect(&bc);
    const RECT edit = InParent(bar.GetDlgItem(IDC_BAR_EDIT)->m_hWnd);
    EXPECT_EQ(edit.left, 0);
    EXPECT_EQ(edit.right, bc.right);
  }
  // The view's smallest tracking size counts the frame around it.
  MINMAXINFO mmi{};
  form->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  RECT fw{}, vc{};
  frame.GetWindowRect(&fw);
  form->GetClientRect(&vc);
  const auto root = form->m_layout.Root();
  // The 10 is the 5 pixel margin on both sides. The rest is what the frame takes beyond the view:
  // a frame 620 wide around a view of 604 would add 16. Vertically this includes the bar.
  EXPECT_EQ(mmi.ptMinTrackSize.x, root->MinWidth() + 10 + (fw.right - fw.left) - vc.right);
  EXPECT_EQ(mmi.ptMinTrackSize.y, root->MinHeight() + 10 + (fw.bottom - fw.top) - vc.bottom);

  // The separator's etched line runs through its middle, shadow above highlight, to its right end.
  form->separator.RedrawWindow();
  const std::string png = testing_support::ScratchPath("layout_frame.png");
  ASSERT_TRUE(driver.SavePng(frame, png));
  RECT sr{};
  form->separator.GetWindowRect(&sr);
  const int h = sr.bottom - sr.top;
  // With a height of 10 the shadow is in row 4 and the highlight in row 5. The x lies 3 pixels
  // before the right end, so a line that stopped short would be missed. Both are relative to the
  // frame's corner, because the picture shows the frame.
  const int x = sr.right - 3 - fw.left, y = sr.top + h / 2 - 1 - fw.top;
  const std::string out = testing_support::RunPython(
      "from PIL import Image\n"
      "im = Image.open('" + png + "').convert('RGB')\n"
      "print(im.getpixel((" + std::to_string(x) + "," + std::to_string(y) + ")), im.getpixel((" + std::to_string(x) +
      "," + std::to_string(y + 1) + ")))\n");
  // Writes a colour the way Python prints a tuple, spaces included, since the outputs are compared
  // as text.
  auto rgb = [](COLORREF c) {
    return "(" + std::to_string(GetRValue(c)) + ", " + std::to_string(GetGValue(c)) + ", " + std::to_string(GetBValue(c)) + ")";
  };
  EXPECT_EQ(out, rgb(GetSysColor(COLOR_BTNSHADOW)) + " " + rgb(GetSysColor(COLOR_BTNHIGHLIGHT)) + "\n");
  if (!std::getenv("KEEP_PNG")) std::remove(png.c_str());
  // This destroys the view's window too, and the view deletes itself with it, so form must not be
  // used from here on.
  frame.DestroyWindow();
  app.DetachFromCurrentThread();
}

}  // namespace
