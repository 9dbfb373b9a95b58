// ActiveX controls in their hosts: a gauge control named by CLSID in a dialog template is built
// in place at the item's rectangle, answers property puts, gets and method calls through the
// wrapper, and fires events into the dialog's event sink map (also from a click made by the test
// driver and from its own window's destruction); a control made with CreateControl moves and
// resizes through its site; a template whose control cannot be made fails as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "data/olectl_res.h"
#include "mfc_test_util.h"
#include "olectl_test_control.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/dlgitemhook.h"

namespace {

class CGaugeDlg : public CDialog {
 public:
  explicit CGaugeDlg(UINT id = IDD_CTL_HOST) : CDialog(id) {}
  CGauge m_gauge;
  std::vector<std::pair<LONG, std::u16string>> changes;
  int clicks = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_CTL_GAUGE, m_gauge); }
  void OnGaugeChanged(LONG value, LPCWSTR label) { changes.emplace_back(value, label); }
  void OnGaugeClick() { ++clicks; }
  DECLARE_EVENTSINK_MAP()
};

BEGIN_EVENTSINK_MAP(CGaugeDlg, CDialog)
  ON_EVENT(CGaugeDlg, IDC_CTL_GAUGE, 1, OnGaugeChanged, VTS_I4 VTS_BSTR)
  ON_EVENT(CGaugeDlg, IDC_CTL_GAUGE, DISPID_CLICK, OnGaugeClick, VTS_NONE)
END_EVENTSINK_MAP()

class OleControlHostTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    previous_ = win32::GetDialogItemCreator();
    AfxEnableControlContainer();
    GaugeLog::Steps().clear();
  }
  void TearDown() override {
    EXPECT_EQ(GaugeLog::Live(), 0);
    win32::SetDialogItemCreator(previous_);
    COleObjectFactory::RevokeAll();
    CoUninitialize();
    RootTest::TearDown();
  }
  CGaugeCtrl* GaugeOf(HWND h) { return dynamic_cast<CGaugeCtrl*>(CWnd::FromHandlePermanent(h)); }
  static SCODE ErrorOf(const std::function<void()>& call, std::u16string* description = nullptr) {
    try {
      call();
    } catch (COleDispatchException* e) {
      const SCODE sc = e->m_scError;
      if (description) *description = e->m_strDescription.GetString();
      e->Delete();
      return sc;
    }
    return S_OK;
  }
  static std::size_t StepAt(const std::string& step) {
    const auto& s = GaugeLog::Steps();
    return static_cast<std::size_t>(std::find(s.begin(), s.end(), step) - s.begin());
  }
  win32::DialogItemCreator previous_ = nullptr;
};

TEST_F(OleControlHostTest, TemplateItemHostsTheControlThatAnswersTheWrapperAndFiresEvents) {
  ui::Driver driver;
  CGaugeDlg dlg;
  bool checked = false;
  driver.ExpectDialog(IDD_CTL_HOST, [&](HWND d) {
    const HWND ctl = GetDlgItem(d, IDC_CTL_GAUGE);
    ASSERT_NE(ctl, nullptr);
    CGaugeCtrl* gauge = GaugeOf(ctl);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(dlg.m_gauge.m_hWnd, ctl);
    EXPECT_EQ(::GetParent(ctl), d);
    EXPECT_NE(::GetWindowLongPtrW(ctl, GWL_STYLE) & WS_TABSTOP, 0);
    // In place at the item's rectangle (dialog units to pixels).
    CRect want(7, 30, 127, 70);
    MapDialogRect(d, &want);
    RECT got{};
    ::GetWindowRect(ctl, &got);
    POINT tl{got.left, got.top}, br{got.right, got.bottom};
    ::ScreenToClient(d, &tl);
    ::ScreenToClient(d, &br);
    EXPECT_EQ(CRect(tl.x, tl.y, br.x, br.y), want);
    EXPECT_EQ(gauge->m_nActivations, 1);

    // Started afresh: the defaults of DoPropExchange.
    EXPECT_EQ(dlg.m_gauge.GetValue(), 5);
    EXPECT_EQ(dlg.m_gauge.GetLabel(), u"Gauge");

    dlg.m_gauge.SetValue(42);
    EXPECT_EQ(gauge->m_lValue, 42);
    ASSERT_FALSE(dlg.changes.empty());
    EXPECT_EQ(dlg.changes.back(), (std::pair<LONG, std::u16string>{42, u"Gauge"}));
    EXPECT_TRUE(gauge->IsModified());

    EXPECT_TRUE(dlg.m_gauge.Step(3));
    EXPECT_EQ(dlg.m_gauge.GetValue(), 45);
    EXPECT_EQ(dlg.changes.back().first, 45);
    EXPECT_FALSE(dlg.m_gauge.Step(60));  // BOOL result from VT_BOOL
    dlg.m_gauge.SetLabel(u"Tank \u00fc");
    EXPECT_EQ(dlg.m_gauge.GetLabel(), u"Tank \u00fc");
    EXPECT_EQ(dlg.m_gauge.Describe(u"n", 2), u"n:105:2");
    dlg.m_gauge.AboutBox();
    EXPECT_LT(StepAt("about"), GaugeLog::Steps().size());

    // Errors arrive as exceptions with the control's code and text.
    std::u16string text;
    EXPECT_EQ(ErrorOf([&] { dlg.m_gauge.SetActivations(9); }), CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(ErrorOf([&] { dlg.m_gauge.Fail(); }, &text), CTL_E_ILLEGALFUNCTIONCALL);
    EXPECT_EQ(text, u"Not now");
    EXPECT_EQ(gauge->m_nActivations, 1);

    // The control takes part in the dialog's Tab order at the item's place.
    ::SetFocus(GetDlgItem(d, IDC_CTL_NOTE));
    driver.Press(VK_TAB);
    EXPECT_EQ(::GetFocus(), ctl);

    // A click on the control is its stock Click event.
    driver.Click(ctl);
    EXPECT_EQ(dlg.clicks, 1);
    checked = true;
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(checked);
  // The window went while the event sink was still connected, then the object.
  ASSERT_FALSE(dlg.changes.empty());
  EXPECT_EQ(dlg.changes.back(), (std::pair<LONG, std::u16string>{-1, u"closing"}));
  EXPECT_LT(StepAt("activate"), StepAt("create"));
  EXPECT_LT(StepAt("create"), StepAt("destroy"));
  EXPECT_LT(StepAt("destroy"), StepAt("destruct"));
  EXPECT_LT(StepAt("destruct"), GaugeLog::Steps().size());
  EXPECT_EQ(dlg.m_gauge.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_gauge.GetControlSite(), nullptr);
}

TEST_F(OleControlHostTest, TemplateWhoseControlCannotBeMadeFailsWholly) {
  struct Case {
    const char* what;
    UINT dialog;
    bool container;
  } cases[] = {
      {"an unregistered class", IDD_CTL_MISSING, true},
      {"no control container", IDD_CTL_HOST, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.container) win32::SetDialogItemCreator(nullptr);
    CGaugeDlg dlg(c.dialog);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(GaugeLog::Live(), 0);
    AfxEnableControlContainer();
  }
}

TEST_F(OleControlHostTest, CreateControlInAWindowMovesThroughItsSiteAndDestroysInOrder) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
  CGauge gauge;
  ASSERT_TRUE(gauge.CreateControl(u"{0F9E5C4A-6B1D-4E27-9A3C-2B7D8E1F4A29}", u"Gauge", WS_VISIBLE | WS_TABSTOP,
                                  CRect(10, 20, 110, 60), &parent, 29010));
  ASSERT_NE(gauge.m_hWnd, nullptr);
  EXPECT_EQ(::GetParent(gauge.m_hWnd), parent.m_hWnd);
  EXPECT_EQ(::GetDlgCtrlID(gauge.m_hWnd), 29010);
  CGaugeCtrl* ctl = GaugeOf(gauge.m_hWnd);
  ASSERT_NE(ctl, nullptr);
  auto placed = [&] {
    CRect r;
    ::GetWindowRect(gauge.m_hWnd, &r);
    POINT tl{r.left, r.top};
    ::ScreenToClient(parent.m_hWnd, &tl);
    return CRect(tl.x, tl.y, tl.x + r.Width(), tl.y + r.Height());
  };
  EXPECT_EQ(placed(), CRect(10, 20, 110, 60));

  // The container moves it (extent, then rectangles) ...
  COleControlSite* site = gauge.GetControlSite();
  ASSERT_NE(site, nullptr);
  site->MoveControl(CRect(30, 40, 230, 90));
  EXPECT_EQ(placed(), CRect(30, 40, 230, 90));
  int cx = 0, cy = 0;
  ctl->GetControlSize(&cx, &cy);
  EXPECT_EQ(cx, 200);
  EXPECT_EQ(cy, 50);
  // ... and the control asks its container for a new size.
  EXPECT_TRUE(ctl->SetControlSize(150, 70));
  EXPECT_EQ(placed(), CRect(30, 40, 180, 110));
  EXPECT_EQ(site->m_rect, CRect(30, 40, 180, 110));

  // Ambient properties come from the site.
  EXPECT_TRUE(ctl->AmbientUserMode());
  site->SetUserMode(FALSE);
  EXPECT_FALSE(ctl->AmbientUserMode());
  EXPECT_EQ(ctl->AmbientBackColor(), 0x80000000u | COLOR_BTNFACE);

  // A class nobody registered: nothing is made and the container keeps what it had.
  CGauge nobody;
  static const GUID kNobody = {0x0F9E5C4A, 0, 0x4E27, {0x9A, 0x3C, 0x2B, 0x7D, 0x8E, 0x1F, 0x4A, 0x29}};
  EXPECT_FALSE(nobody.CreateControl(kNobody, u"", WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 29011));
  EXPECT_EQ(nobody.m_hWnd, nullptr);
  ASSERT_NE(parent.m_pCtrlCont, nullptr);
  EXPECT_EQ(parent.m_pCtrlCont->GetCount(), 1u);

  EXPECT_TRUE(gauge.DestroyWindow());
  EXPECT_EQ(gauge.m_hWnd, nullptr);
  EXPECT_EQ(parent.m_pCtrlCont->GetCount(), 0u);
  EXPECT_EQ(GaugeLog::Live(), 0);
  EXPECT_LT(StepAt("destroy"), StepAt("destruct"));
  parent.DestroyWindow();
}

TEST_F(OleControlHostTest, PropertiesVerbShowsThePagesBoundToTheControlsProperties) {
  ui::Driver driver;
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
  CGauge gauge;
  ASSERT_TRUE(gauge.CreateControl(kGaugeClsid, u"Gauge", WS_VISIBLE, CRect(10, 10, 110, 60), &parent, 29010));
  CGaugeCtrl* ctl = GaugeOf(gauge.m_hWnd);
  ASSERT_NE(ctl, nullptr);
  gauge.SetLabel(u"Before");
  std::u16string shown;
  LRESULT flatShown = -1;
  driver.ExpectDialog(u"Gauge Properties", [&](HWND sheet) {
    const HWND edit = driver.ChildById(sheet, IDC_CTL_PAGE_LABEL);
    const HWND flat = driver.ChildById(sheet, IDC_CTL_PAGE_FLAT);
    shown = ui::Driver::Text(edit);
    flatShown = SendMessageW(flat, BM_GETCHECK, 0, 0);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    driver.Type(u"After");
    SetFocus(flat);
    driver.Press(VK_SPACE);
    driver.Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ(gauge.GetControlSite()->ShowProperties(), S_OK);
  EXPECT_EQ(shown, u"Before");
  EXPECT_EQ(flatShown, BST_CHECKED);
  EXPECT_EQ(ctl->m_strLabel, u"After");
  EXPECT_FALSE(ctl->m_bFlat);

  // Cancel writes nothing.
  driver.ExpectDialog(u"Gauge Properties", [&](HWND sheet) {
    const HWND edit = driver.ChildById(sheet, IDC_CTL_PAGE_LABEL);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    driver.Type(u"Dropped");
    driver.Click(GetDlgItem(sheet, IDCANCEL));
  });
  EXPECT_EQ(gauge.GetControlSite()->ShowProperties(), S_OK);
  EXPECT_EQ(ctl->m_strLabel, u"After");
  gauge.DestroyWindow();
  parent.DestroyWindow();
}

TEST_F(OleControlHostTest, ContainerWindowTakesItsControlsAlong) {
  auto* parent = new CWnd;
  ASSERT_TRUE(parent->CreateEx(0, nullptr, u"host", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  CGauge a, b;
  ASSERT_TRUE(a.CreateControl(kGaugeClsid, u"a", WS_VISIBLE, CRect(0, 0, 50, 20), parent, 1));
  ASSERT_TRUE(b.CreateControl(kGaugeClsid, u"b", 0, CRect(0, 30, 50, 50), parent, 2));
  EXPECT_FALSE(::IsWindowVisible(b.m_hWnd));
  EXPECT_EQ(GaugeLog::Live(), 2);
  // The object goes before its window: the controls go first, and the wrappers let go.
  delete parent;
  EXPECT_EQ(GaugeLog::Live(), 0);
  EXPECT_EQ(a.m_hWnd, nullptr);
  EXPECT_EQ(b.m_hWnd, nullptr);
}

}  // namespace
