// Property sheets through the class library: a wizard whose first page will not be left without
// a name and whose Finish ends it with ID_WIZFINISH, and a tabbed sheet whose OK applies the
// changed page. The scripts avoid ASSERT: a script that stopped early would leave the sheet up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxdlgs.h"
#include "data/wnd_res.h"
#include "ui_driver/driver.h"

namespace {

std::vector<std::string> g_pageLog;

class CNamePage : public CPropertyPage {
 public:
  explicit CNamePage(UINT id) : CPropertyPage(id) {}
  CString m_name;
  std::string tag;

  BOOL OnSetActive() override {
    g_pageLog.push_back(tag + " active");
    if (auto* sheet = GetParentSheet(); sheet && sheet->IsWizard())
      sheet->SetWizardButtons(tag == "one" ? PSWIZB_NEXT : PSWIZB_BACK | PSWIZB_FINISH);
    return CPropertyPage::OnSetActive();
  }
  LRESULT OnWizardNext() override {
    g_pageLog.push_back(tag + " next");
    return m_name.IsEmpty() ? -1 : 0;  // OnKillActive has not run yet: read what was saved last
  }
  BOOL OnKillActive() override {
    g_pageLog.push_back(tag + " kill");
    return CPropertyPage::OnKillActive();
  }
  BOOL OnWizardFinish() override {
    g_pageLog.push_back(tag + " finish");
    return TRUE;
  }
  BOOL OnApply() override {
    g_pageLog.push_back(tag + " apply");
    return CPropertyPage::OnApply();
  }

 protected:
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PAGE_EDIT, m_name); }
  afx_msg void OnEditChange() { SetModified(TRUE); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNamePage, CPropertyPage)
  ON_EN_CHANGE(IDC_PAGE_EDIT, OnEditChange)
END_MESSAGE_MAP()

HWND SheetCurrentPage(HWND sheet) { return PropSheet_GetCurrentPageHwnd(sheet); }

// A sheet of two name pages, with the driver that answers it.
struct TwoPageSheet {
  explicit TwoPageSheet(LPCWSTR caption) : sheet(caption) {
    g_pageLog.clear();
    one.tag = "one";
    two.tag = "two";
    sheet.AddPage(&one);
    sheet.AddPage(&two);
  }
  ui::Driver driver;
  CPropertySheet sheet;
  CNamePage one{IDD_PAGE_ONE}, two{IDD_PAGE_TWO};
};

TEST(PropertySheet, WizardRefusesNextUntilNamedAndFinishes) {
  TwoPageSheet f(u"Setup");
  ui::Driver& driver = f.driver;
  CPropertySheet& sheet = f.sheet;
  CNamePage &one = f.one, &two = f.two;
  sheet.SetWizardMode();

  bool stayedOnFirst = false, reachedSecond = false;
  driver.ExpectDialog(u"Setup", [&](HWND h) {
    HWND first = SheetCurrentPage(h);
    driver.Click(GetDlgItem(h, ID_WIZNEXT));
    stayedOnFirst = SheetCurrentPage(h) == first;
    // Once a name was saved, Next leaves the page.
    SetDlgItemTextW(first, IDC_PAGE_EDIT, u"Ada");
    one.UpdateData(TRUE);
    driver.Click(GetDlgItem(h, ID_WIZNEXT));
    reachedSecond = SheetCurrentPage(h) == two.m_hWnd && two.m_hWnd != nullptr;
    PropSheet_PressButton(h, PSBTN_FINISH);
    driver.Pump();
  });
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
  EXPECT_TRUE(stayedOnFirst);
  EXPECT_TRUE(reachedSecond);
  EXPECT_EQ(one.m_name, CString(u"Ada"));
  EXPECT_EQ(g_pageLog, (std::vector<std::string>{"one active", "one next", "one next", "one kill", "two active",
                                                 "two kill", "two finish"}));
  EXPECT_EQ(one.m_hWnd, nullptr);  // the pages let go of their windows with the sheet
}

TEST(PropertySheet, OkAppliesTheChangedPageAndCancelReportsCancel) {
  TwoPageSheet f(u"Options");
  ui::Driver& driver = f.driver;
  CPropertySheet& sheet = f.sheet;
  CNamePage& one = f.one;
  one.m_name = u"old";

  bool applyEnabled = false;
  std::u16string loaded;
  driver.ExpectDialog(u"Options", [&](HWND h) {
    HWND page = SheetCurrentPage(h);
    loaded = ui::Driver::Text(GetDlgItem(page, IDC_PAGE_EDIT));
    HWND edit = GetDlgItem(page, IDC_PAGE_EDIT);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 3, 3);
    driver.Type(u"er");
    applyEnabled = IsWindowEnabled(GetDlgItem(h, ID_APPLY_NOW)) != FALSE;
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(loaded, u"old");
  EXPECT_TRUE(applyEnabled);
  EXPECT_EQ(one.m_name, CString(u"older"));
  EXPECT_EQ(g_pageLog, (std::vector<std::string>{"one active", "one kill", "one apply"}));

  driver.ExpectDialog(u"Options", [&](HWND h) { driver.Click(GetDlgItem(h, IDCANCEL)); });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

}  // namespace
