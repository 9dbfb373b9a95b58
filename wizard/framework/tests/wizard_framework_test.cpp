// The wizard framework driven as a user would: the wizard buttons of every page position, the
// save query that keeps a wizard open, Apply and OK committing (a refusing page keeps the sheet
// open), a sheet opened from a page making that page re-read, the title with its prefix, and the
// page marking itself modified by user changes only.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/wizard_res.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/combobox.h"
#include "win32/prsht.h"
#include "wizard/wizard_framework.h"

namespace {

class TestWizardPage : public Vo::WizardPage {
 public:
  TestWizardPage() : Vo::WizardPage(IDD_WPAGE, 0, IDS_WTITLE, IDS_WSUBTITLE) {}
  // What SaveData returns. With 1 the page accepts; the tests use both -1 and 0 as a refusal.
  int saveAnswer = 1;
  // Counters that let a test prove which pages were asked, re-read or activated, and how often.
  int saves = 0, refreshes = 0, activations = 0;
  CString text = u"Ada";
  BOOL active = FALSE;
  int choice = 0;

  int SaveData() override {
    ++saves;
    return saveAnswer;
  }
  void RefreshData() override { ++refreshes; }

 protected:
  // One exchange serves both directions: it fills the controls from the members when the page
  // opens and brings the user's input back into them.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_WEDIT, text);
    DDX_Check(dx, IDC_WCHECK, active);
    DDX_CBIndex(dx, IDC_WCOMBO, choice);
  }
  BOOL OnInitDialog() override {
    ::SendDlgItemMessageW(m_hWnd, IDC_WCOMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"One"));
    ::SendDlgItemMessageW(m_hWnd, IDC_WCOMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Two"));
    // Called after the strings are added, because the base class runs the first data exchange, and
    // index 0 can be selected only once the combo box has entries.
    return Vo::WizardPage::OnInitDialog();
  }
  BOOL OnSetActive() override {
    ++activations;
    return Vo::WizardPage::OnSetActive();
  }
};

class TestWizardSheet : public Vo::WizardSheet {
 public:
  using Vo::WizardSheet::WizardSheet;
  // Counts successful commits; a refused save must leave it alone.
  int applied = 0;
  void OnChangesApplied() override { ++applied; }
};

// Pages and their sheet, made together.
struct WizardSet {
  explicit WizardSet(int n, DWORD flags = 0, CWnd* parent = nullptr) : sheet(u"Account", parent) {
    // The flags have to be in the header before DoModal builds the window from it.
    sheet.m_psh.dwFlags |= flags;
    for (int i = 0; i < n; ++i) {
      // Each page is allocated on its own, so the pointer given to the sheet stays valid when the
      // vector grows.
      pages.push_back(std::make_unique<TestWizardPage>());
      sheet.AddPage(pages.back().get());
    }
  }
  TestWizardSheet sheet;
  std::vector<std::unique_ptr<TestWizardPage>> pages;
};

using WizardFramework = testing_support::RootTest;

TEST_F(WizardFramework, WizardButtonsFollowThePagePosition) {
  constexpr DWORD B = PSWIZB_BACK, N = PSWIZB_NEXT, F = PSWIZB_FINISH, D = PSWIZB_DISABLEDFINISH;
  // For each page: the buttons when it opens, after EnableForward(false) and after
  // EnableForward(true). With PSH_WIZARDHASFINISH the first of two pages opens with Next, changes
  // to a disabled Finish when forward is off, and gets Next and Finish when it is on. Without the
  // flag, switching forward off leaves only Back, or nothing on the first page.
  const struct {
    int pages;
    DWORD flags;
    std::vector<DWORD> opened, forwardOff, forwardOn;  // per page
  } cases[] = {
      {1, PSH_WIZARDHASFINISH, {F}, {D}, {F}},
      {1, 0, {F}, {0}, {F}},
      {2, PSH_WIZARDHASFINISH, {N, B | F}, {D, B | D}, {N | F, B | F}},
      {2, 0, {N, B | F}, {0, B}, {N, B | F}},
      {3, PSH_WIZARDHASFINISH, {N, B | N, B | F}, {D, B | D, B | D}, {N | F, B | N | F, B | F}},
      {3, 0, {N, B | N, B | F}, {0, B, B}, {N, B | N, B | F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, flags " << c.flags);
    ui::Driver driver;
    WizardSet set(c.pages, PSH_WIZARD | c.flags);
    // Registered before DoModal, which does not return until the dialog closes; the steps run
    // while it is open.
    driver.ExpectDialog(u"Account", [&](HWND h) {
      for (int i = 0; i < c.pages; ++i) {
        PropSheet_SetCurSel(h, nullptr, i);
        // The button bits are posted, not sent, so the queue has to be emptied before the real
        // buttons show them.
        driver.Pump();
        TestWizardPage& page = *set.pages[static_cast<std::size_t>(i)];
        EXPECT_EQ(page.GetWizardButtons(), c.opened[static_cast<std::size_t>(i)]) << "page " << i;
        if (i == c.pages - 1) {
          // The posted bits reached the sheet's buttons.
          EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_PROPSHEET_FINISH)));
          // Back makes sense only when there is an earlier page, so it stays disabled in a wizard
          // of one page.
          EXPECT_EQ(IsWindowEnabled(GetDlgItem(h, IDC_PROPSHEET_BACK)) != FALSE, i > 0);
        }
        page.EnableForward(false);
        EXPECT_EQ(page.GetWizardButtons(), c.forwardOff[static_cast<std::size_t>(i)]) << "page " << i;
        page.EnableForward(true);
        EXPECT_EQ(page.GetWizardButtons(), c.forwardOn[static_cast<std::size_t>(i)]) << "page " << i;
      }
      // Closes the wizard, so that DoModal returns and the next case can start.
      driver.Click(GetDlgItem(h, IDCANCEL));
    });
    EXPECT_EQ(set.sheet.DoModal(), IDCANCEL);
  }
}

TEST_F(WizardFramework, SaveQueryStopsAtTheFirstRefusalAndKeepsTheWizardOpen) {
  ui::Driver driver;
  WizardSet set(3, PSH_WIZARD | PSH_WIZARDHASFINISH);
  bool stayed = false;
  driver.ExpectDialog(u"Account", [&](HWND h) {
    // Page 0 is made when the wizard opens. Selecting pages 1 and 2 makes the others and ends on
    // the last page, where Finish is clicked.
    for (int i = 1; i < 3; ++i) {
      PropSheet_SetCurSel(h, nullptr, i);  // every page made
      driver.Pump();
    }
    // The middle page refuses, so the query has to pass page 0, ask page 1 and never reach page 2.
    set.pages[1]->saveAnswer = -1;
    driver.Click(GetDlgItem(h, IDC_PROPSHEET_FINISH));
    // The refusal neither closes the wizard nor changes the page: the last one is still shown.
    stayed = IsWindow(h) && IsWindowVisible(h) && PropSheet_GetCurrentPageHwnd(h) == set.pages[2]->m_hWnd;
    EXPECT_EQ(set.pages[0]->saves, 1);
    EXPECT_EQ(set.pages[1]->saves, 1);
    EXPECT_EQ(set.pages[2]->saves, 0);  // the query stopped at the refusal
    EXPECT_EQ(set.sheet.applied, 0);
    set.pages[1]->saveAnswer = 1;
    driver.Click(GetDlgItem(h, IDC_PROPSHEET_FINISH));
  });
  EXPECT_EQ(set.sheet.DoModal(), ID_WIZFINISH);
  EXPECT_TRUE(stayed);
  // The second Finish got past page 1 and asked the last page for the first time.
  EXPECT_EQ(set.pages[2]->saves, 1);
  EXPECT_EQ(set.sheet.applied, 1);
  // The sheet remembers the button's control id, which is not the value that DoModal returns for a
  // finished wizard.
  EXPECT_EQ(set.sheet.GetCommittedButton(), IDC_PROPSHEET_FINISH);
}

TEST_F(WizardFramework, ApplyCommitsAndReactivatesARefusalKeepsTheSheetOpen) {
  ui::Driver driver;
  WizardSet set(2);
  driver.ExpectDialog(u"Account", [&](HWND h) {
    TestWizardPage& page = *set.pages[0];
    // A user change is needed first, because Apply is enabled only for a modified page.
    driver.Click(GetDlgItem(page.m_hWnd, IDC_WCHECK));
    HWND apply = GetDlgItem(h, IDC_PROPSHEET_APPLYNOW);
    ASSERT_TRUE(IsWindowEnabled(apply));
    EXPECT_TRUE(set.sheet.IsModified());
    const int before = page.activations;
    driver.Click(apply);
    EXPECT_EQ(page.saves, 1);
    EXPECT_EQ(set.sheet.applied, 1);
    EXPECT_EQ(page.activations, before + 1);  // the page is activated again
    // Apply carried the click from the check box into the page's member.
    EXPECT_TRUE(page.active);
    EXPECT_EQ(set.sheet.GetCommittedButton(), IDC_PROPSHEET_APPLYNOW);

    // A page that cannot store its data keeps the sheet open and nothing is announced.
    page.saveAnswer = 0;
    // Changes the page again, so that OK has something to save and the page can refuse it.
    driver.Click(GetDlgItem(page.m_hWnd, IDC_WCHECK));
    driver.Click(GetDlgItem(h, IDOK));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(set.sheet.applied, 1);
    page.saveAnswer = 1;
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(set.sheet.DoModal(), IDOK);
  // One commit from Apply and one from the second OK; the refused OK added none.
  EXPECT_EQ(set.sheet.applied, 2);
  EXPECT_EQ(set.sheet.GetCommittedButton(), IDOK);
}

TEST_F(WizardFramework, ASheetOpenedFromAPageMakesThatSheetsPagesReRead) {
  ui::Driver driver;
  WizardSet outer(2);
  INT_PTR innerResult = 0;
  driver.ExpectDialog(u"Account", [&](HWND h) {
    // Page 1 has to be visited once so that its window exists; page 0 is then shown again and
    // becomes the parent of the inner sheet.
    PropSheet_SetCurSel(h, nullptr, 1);
    PropSheet_SetCurSel(h, nullptr, 0);
    driver.Pump();
    // The parent is a page's window, not the sheet's, and through it the outer sheet can learn
    // that the inner one has closed.
    WizardSet inner(1, 0, CWnd::FromHandle(outer.pages[0]->m_hWnd));
    inner.sheet.SetCaption(u"Mailbox");
    driver.ExpectDialog(u"Mailbox", [&](HWND ih) { driver.Click(GetDlgItem(ih, IDOK)); });
    innerResult = inner.sheet.DoModal();
    // Both pages of the outer sheet re-read their data exactly once, including the one that is not
    // showing.
    EXPECT_EQ(outer.pages[0]->refreshes, 1);
    EXPECT_EQ(outer.pages[1]->refreshes, 1);
    driver.Click(GetDlgItem(h, IDCANCEL));
  });
  EXPECT_EQ(outer.sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(innerResult, IDOK);
}

TEST_F(WizardFramework, TitleReadsPrefixAndCaption) {
  ui::Driver driver;
  WizardSet set(1);
  set.sheet.SetVersionText(u"8.11.1");
  // The word "Version " is put in front of the text that was set.
  EXPECT_EQ(std::u16string(set.sheet.GetVersionText()), u"Version 8.11.1");
  driver.ExpectDialog(u"Account", [&](HWND h) {
    EXPECT_EQ(ui::Driver::Text(h), u"Account");
    SendMessageW(h, Vo::WM_WIZARD_TITLEPREFIX, 0, reinterpret_cast<LPARAM>(u"Ada Lovelace"));
    EXPECT_EQ(ui::Driver::Text(h), u"Ada Lovelace - Account");
    // A title set from outside replaces the caption behind the prefix; plain window texts cannot.
    SendMessageW(h, PSM_SETTITLEW, 0, reinterpret_cast<LPARAM>(u"User"));
    EXPECT_EQ(ui::Driver::Text(h), u"Ada Lovelace - User");
    SetWindowTextW(h, u"Something else");
    EXPECT_EQ(ui::Driver::Text(h), u"Ada Lovelace - User");
    // The prefix from a control of the page: the name the user typed.
    HWND edit = GetDlgItem(set.pages[0]->m_hWnd, IDC_WEDIT);
    ASSERT_NE(edit, nullptr);
    // Empties the field first, because the page had filled it with "Ada" and the typed name would
    // be added to that.
    SetWindowTextW(edit, u"");
    SetFocus(edit);
    driver.Type(u"Grace Hopper");
    set.pages[0]->SetTitlePrefixFromControl(IDC_WEDIT);
    EXPECT_EQ(ui::Driver::Text(h), u"Grace Hopper - User");
    // An empty prefix takes the separator with it, leaving the bare caption.
    set.pages[0]->SetTitlePrefix(u"");
    EXPECT_EQ(ui::Driver::Text(h), u"User");
    // Message 1092 enables and disables OK.
    SendMessageW(h, Vo::WM_WIZARD_ENABLEOK, FALSE, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDOK)));
    set.pages[0]->EnableOK(true);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDOK)));
    // The page's own title is separate from the window's text, which reads "User" at this point.
    EXPECT_EQ(std::u16string(set.pages[0]->GetTitle()), u"Mailbox");
    driver.Click(GetDlgItem(h, IDCANCEL));
  });
  EXPECT_EQ(set.sheet.DoModal(), IDCANCEL);
}

TEST_F(WizardFramework, UserChangesMarkThePageModifiedDataExchangeDoesNot) {
  ui::Driver driver;
  WizardSet set(2);
  driver.ExpectDialog(u"Account", [&](HWND h) {
    TestWizardPage& page = *set.pages[0];
    HWND apply = GetDlgItem(h, IDC_PROPSHEET_APPLYNOW);
    // The exchange filled the edit field (EN_CHANGE) and the combo box: nothing changed yet.
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_WEDIT)), u"Ada");
    EXPECT_FALSE(set.sheet.IsModified());
    // UpdateData(FALSE) writes the new text into the edit field, which raises the same EN_CHANGE
    // as typing; the page must not take it for a change by the user.
    page.text = u"Bob";
    page.UpdateData(FALSE);
    EXPECT_FALSE(set.sheet.IsModified());
    driver.Click(GetDlgItem(page.m_hWnd, IDC_WPUSH));  // a push button changes nothing
    EXPECT_FALSE(set.sheet.IsModified());

    // One user action for each kind of control that should mark the page.
    const struct {
      const char* what;
      std::function<void()> act;
    } changes[] = {
        {"check box", [&] { driver.Click(GetDlgItem(page.m_hWnd, IDC_WCHECK)); }},
        {"edit field",
         [&] {
           SetFocus(GetDlgItem(page.m_hWnd, IDC_WEDIT));
           driver.Type(u"x");
         }},
        {"combo box",
         [&] {
           SetFocus(GetDlgItem(page.m_hWnd, IDC_WCOMBO));
           // Moves the selection from the first entry to the second, as a user would with the
           // keyboard.
           driver.Press(VK_DOWN);
         }},
    };
    for (const auto& change : changes) {
      SCOPED_TRACE(change.what);
      // Clears the mark left by the previous action, and the check below confirms that Apply is
      // off again. Without this, one working control would hide another that marks nothing.
      page.SetModified(FALSE);
      EXPECT_FALSE(IsWindowEnabled(apply));
      change.act();
      EXPECT_TRUE(set.sheet.IsModified());
      EXPECT_TRUE(IsWindowEnabled(apply));
    }
    driver.Click(GetDlgItem(h, IDCANCEL));
  });
  EXPECT_EQ(set.sheet.DoModal(), IDCANCEL);
}

}  // namespace
