// Property sheets driven as a user drives them: a three-page wizard and a tabbed sheet whose
// pages are compiled from a resource script. Each page records the notifications it hears.
// The scripts avoid ASSERT: a script that stopped early would leave the modal sheet running.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/propsheet_res.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/button.h"
#include "win32/commctrl.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/resources.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// Entries have the form "page number:notification", in the order they arrive. It is global because
// the page procedure is a plain callback that knows nothing of the fixture.
std::vector<std::string> g_sheetLog;

// An unlisted code still gets a name, so an unexpected notification shows up in the log and breaks
// the exact comparisons.
std::string SheetCodeName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_WIZBACK: return "back";
    case PSN_WIZNEXT: return "next";
    case PSN_WIZFINISH: return "finish";
    case PSN_QUERYCANCEL: return "querycancel";
    default: return "other";
  }
}

// lParam of each page record: its number, which the page reads back from the copy it is given.
INT_PTR CALLBACK SheetTestPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  // The number is stored in the window here because later messages do not bring the page record
  // with them.
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lp)->lParam);
    return TRUE;
  }
  const int n = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
  HWND sheet = GetParent(page);
  // A change of the edit's text, typed or set by a program, tells the sheet that the page has
  // changes to apply.
  if (msg == WM_COMMAND && LOWORD(wp) == IDC_PS_EDIT && HIWORD(wp) == EN_CHANGE) {
    PropSheet_Changed(sheet, page);
    return TRUE;
  }
  // The answer travels in DWLP_MSGRESULT, while the returned TRUE only says that the message was
  // handled. Zero passes the question on to the next page; page 12 asked for 12 answers 70 + 12 =
  // 82.
  if (msg == PSM_QUERYSIBLINGS) {
    g_sheetLog.push_back(std::to_string(n) + ":query");
    SetWindowLongPtrW(page, DWLP_MSGRESULT, static_cast<LPARAM>(wp) == n ? 70 + n : 0);
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  const auto* n2 = reinterpret_cast<const PSHNOTIFY*>(lp);
  std::string entry = std::to_string(n) + ":" + SheetCodeName(n2->hdr.code);
  // A nonzero lParam means the apply came from OK, zero that it came from the Apply button and the
  // sheet stays open.
  if (n2->hdr.code == PSN_APPLY) entry += n2->lParam ? "(ok)" : "(now)";
  g_sheetLog.push_back(entry);
  LRESULT result = 0;
  // Only pages numbered 1 to 3 act as wizard steps: the first offers Next, the second Back and
  // Next, the third Back and Finish. The zero entry fills the unused index 0. Pages with other
  // numbers leave the buttons alone.
  if (n2->hdr.code == PSN_SETACTIVE && n >= 1 && n <= 3) {
    static constexpr DWORD kButtons[] = {0, PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_FINISH};
    SendMessageW(sheet, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(kButtons[n]));
  }
  // An edit reading "bad" keeps its page from being left; "invalid" fails the apply.
  char16_t text[16] = {};
  // The buffer starts empty, so a page without this edit matches neither word and lets everything
  // through.
  GetDlgItemTextW(page, IDC_PS_EDIT, text, 16);
  if (n2->hdr.code == PSN_KILLACTIVE) result = std::u16string(text) == u"bad";
  if (n2->hdr.code == PSN_APPLY && std::u16string(text) == u"invalid") result = PSNRET_INVALID;
  // The name page will not be left forward while its name is empty.
  if (n2->hdr.code == PSN_WIZNEXT && n == 2 && GetWindowTextLengthW(GetDlgItem(page, IDC_PS_EDIT)) == 0) result = -1;
  // Written for each notification, zero included, so that an earlier refusal is not left standing
  // as the answer to the next one.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
  return TRUE;
}

// The number ends up in the log entries and also picks behaviour in SheetTestPageProc, so numbers
// 1 to 3 are for wizard pages only.
PROPSHEETPAGEW SheetTestPage(int templateId, int number) {
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof p;
  p.pszTemplate = MAKEINTRESOURCEW(templateId);
  p.pfnDlgProc = SheetTestPageProc;
  p.lParam = number;
  return p;
}

// The header only points at the caller's pages, so that array must still exist when PropertySheetW
// is called. PSH_PROPSHEETPAGE says that they are page records and not handles.
PROPSHEETHEADERW SheetTestHeader(DWORD flags, LPCWSTR caption, const PROPSHEETPAGEW* pages, UINT count) {
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = flags | PSH_PROPSHEETPAGE;
  h.pszCaption = caption;
  h.nPages = count;
  h.ppsp = pages;
  return h;
}

// A missing button counts as not shown, so a check for false passes whether the sheet hides the
// button or never made it.
bool SheetButtonShown(HWND h) { return h && IsWindowVisible(h); }
bool SheetButtonUsable(HWND h) { return SheetButtonShown(h) && IsWindowEnabled(h); }

// The log is emptied before each test because it outlives the fixture.
class PropSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { g_sheetLog.clear(); }
  ui::Driver driver;
};

TEST_F(PropSheetTest, WizardRunsBackNextFinishAndRefusesToLeaveAnIncompletePage) {
  PROPSHEETPAGEW pages[] = {SheetTestPage(IDD_PS_WIZ1, 1), SheetTestPage(IDD_PS_WIZ2, 2), SheetTestPage(IDD_PS_WIZ3, 3)};
  const PROPSHEETHEADERW h = SheetTestHeader(PSH_WIZARD, u"Setup", pages, 3);
  // The script is registered first because PropertySheetW does not return until the modal sheet
  // closes; the script runs while the sheet is up.
  driver.ExpectDialog(u"Setup", [&](HWND sheet) {
    // Asks the sheet each time, since the current page changes as the script goes on.
    auto page = [&] { return PropSheet_GetCurrentPageHwnd(sheet); };
    auto button = [&](int id) { return GetDlgItem(sheet, id); };
    EXPECT_EQ(nullptr, GetDlgItem(sheet, IDC_PROPSHEET_TAB));
    EXPECT_FALSE(IsWindowEnabled(button(IDC_PROPSHEET_BACK)));
    EXPECT_TRUE(SheetButtonUsable(button(IDC_PROPSHEET_NEXT)));
    EXPECT_FALSE(SheetButtonShown(button(IDC_PROPSHEET_FINISH)));
    EXPECT_NE(nullptr, driver.ChildByText(page(), u"First step"));

    driver.Click(button(IDC_PROPSHEET_NEXT));
    // Kept to show later that Back returns to this same window and not to a new page.
    HWND second = page();
    EXPECT_NE(nullptr, GetDlgItem(second, IDC_PS_EDIT));
    EXPECT_TRUE(SheetButtonUsable(button(IDC_PROPSHEET_BACK)));
    // Refused while the name is empty: the page stays.
    driver.Keys("Enter");
    EXPECT_EQ(second, page());
    driver.Click(GetDlgItem(second, IDC_PS_EDIT));
    driver.Type(u"Ann");
    driver.Click(button(IDC_PROPSHEET_NEXT));
    EXPECT_NE(second, page());
    EXPECT_FALSE(SheetButtonShown(button(IDC_PROPSHEET_NEXT)));
    EXPECT_TRUE(SheetButtonUsable(button(IDC_PROPSHEET_FINISH)));

    driver.Click(button(IDC_PROPSHEET_BACK));
    EXPECT_EQ(second, page());
    EXPECT_TRUE(SheetButtonUsable(button(IDC_PROPSHEET_NEXT)));
    EXPECT_FALSE(SheetButtonShown(button(IDC_PROPSHEET_FINISH)));
    // No typing is needed this time: the page was kept, and "Ann" is still in its edit.
    driver.Click(button(IDC_PROPSHEET_NEXT));
    driver.Click(button(IDC_PROPSHEET_FINISH));
  });
  EXPECT_EQ(1, PropertySheetW(&h));
  // The first "2:next" is the refused Enter, so no killactive follows it. A page is asked about
  // Next before it is told that it is being left, while at the end killactive comes before finish.
  const std::vector<std::string> want = {
      "1:setactive", "1:next",  "1:killactive", "2:setactive", "2:next", "2:next", "2:killactive",
      "3:setactive", "3:back",  "3:killactive", "2:setactive",  "2:next",      "2:killactive", "3:setactive",
      "3:killactive", "3:finish"};
  EXPECT_EQ(want, g_sheetLog);
}

TEST_F(PropSheetTest, CancelOrEscReturnsZeroAndResetsEveryCreatedPage) {
  PROPSHEETPAGEW pages[] = {SheetTestPage(IDD_PS_WIZ1, 1), SheetTestPage(IDD_PS_WIZ2, 2), SheetTestPage(IDD_PS_WIZ3, 3)};
  const PROPSHEETHEADERW h = SheetTestHeader(PSH_WIZARD, u"Setup", pages, 3);
  driver.ExpectDialog(u"Setup", [&](HWND sheet) {
    driver.Click(GetDlgItem(sheet, IDC_PROPSHEET_NEXT));
    driver.Click(GetDlgItem(sheet, IDCANCEL));
  });
  EXPECT_EQ(0, PropertySheetW(&h));
  // Only the current page is asked whether to cancel, but both created pages are reset. Page 3 was
  // never shown, so it has no window and no entry.
  EXPECT_EQ((std::vector<std::string>{"1:setactive", "1:next", "1:killactive", "2:setactive", "2:querycancel",
                                      "1:reset", "2:reset"}),
            g_sheetLog);

  // The second run uses the same pages and header, so the first run's entries have to go.
  g_sheetLog.clear();
  driver.ExpectDialog(u"Setup", [&](HWND) { driver.Keys("Esc"); });
  EXPECT_EQ(0, PropertySheetW(&h));
  EXPECT_EQ((std::vector<std::string>{"1:setactive", "1:querycancel", "1:reset"}), g_sheetLog);
}

TEST_F(PropSheetTest, ApplyEnablesOnChangeAndReachesEveryShownPageOnly) {
  // Numbers above 3 keep SheetTestPageProc from setting wizard buttons on a tabbed sheet.
  PROPSHEETPAGEW pages[] = {SheetTestPage(IDD_PS_GENERAL, 11), SheetTestPage(IDD_PS_ADVANCED, 12),
                            SheetTestPage(IDD_PS_EXTRA, 13)};
  const PROPSHEETHEADERW h = SheetTestHeader(0, u"Options", pages, 3);
  driver.ExpectDialog(u"Options", [&](HWND sheet) {
    HWND tab = GetDlgItem(sheet, IDC_PROPSHEET_TAB);
    EXPECT_EQ(tab, reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0)));
    EXPECT_EQ(3, SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    HWND apply = GetDlgItem(sheet, IDC_PROPSHEET_APPLYNOW);
    EXPECT_FALSE(IsWindowEnabled(apply));
    driver.Type(u"x");  // the first page's edit has the focus
    EXPECT_TRUE(IsWindowEnabled(apply));
    // Takes back the one change there was, so Apply greys out again. The next letter typed marks
    // the page as changed once more.
    SendMessageW(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(PropSheet_GetCurrentPageHwnd(sheet)), 0);
    EXPECT_FALSE(IsWindowEnabled(apply));
    driver.Type(u"y");

    RECT r{};
    // The rectangle is in the tab control's own coordinates, so its centre is converted to a
    // screen point for the click.
    SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    driver.Click(ui::Driver::ScreenPoint(tab, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    EXPECT_EQ(1, SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    driver.Click(apply);
    EXPECT_FALSE(IsWindowEnabled(apply));
    driver.Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ(1, PropertySheetW(&h));
  // Apply first asks the current page, 12, whether it may be left, then goes through the shown
  // pages in order. OK repeats the round although nothing changed in between. Page 13 was never
  // shown and hears nothing.
  const std::vector<std::string> want = {"11:setactive", "11:killactive", "12:setactive", "12:killactive",
                                         "11:apply(now)", "12:apply(now)", "12:killactive", "11:apply(ok)",
                                         "12:apply(ok)"};
  EXPECT_EQ(want, g_sheetLog);
}

// A click on a check box of a page reaches it, through the tab control and the group box
// that lie under and over it.
TEST_F(PropSheetTest, ClickTogglesACheckBoxOnAPage) {
  // The page with the check box comes first, so it is the current one when the sheet opens.
  PROPSHEETPAGEW pages[] = {SheetTestPage(IDD_PS_EXTRA, 13), SheetTestPage(IDD_PS_GENERAL, 11)};
  const PROPSHEETHEADERW h = SheetTestHeader(0, u"Options", pages, 2);
  // Filled by the script and compared only after the sheet has closed.
  std::vector<LRESULT> states;
  driver.ExpectDialog(u"Options", [&](HWND sheet) {
    HWND check = GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), IDC_PS_CHECK);
    for (int i = 0; i < 2; ++i) {
      driver.Click(check);
      states.push_back(SendMessageW(check, BM_GETCHECK, 0, 0));
    }
    driver.Click(GetDlgItem(sheet, IDCANCEL));
  });
  EXPECT_EQ(0, PropertySheetW(&h));
  EXPECT_EQ((std::vector<LRESULT>{BST_CHECKED, BST_UNCHECKED}), states);
}

TEST_F(PropSheetTest, KeysTurnPagesInTheSheetsOwnLoop) {
  PROPSHEETPAGEW pages[] = {SheetTestPage(IDD_PS_GENERAL, 11), SheetTestPage(IDD_PS_ADVANCED, 12)};
  const PROPSHEETHEADERW h = SheetTestHeader(0, u"Options", pages, 2);
  // Queued without pumping, so that the sheet's loop (not the driver's) takes the keys.
  driver.ExpectDialog(u"Options", [&](HWND) {
    // Ctrl stays down over both keys. Ctrl+Page Down goes from page 11 to 12, and Ctrl+Tab goes on
    // past the last page, back to 11. Esc then cancels, which ends the modal loop.
    win32::InjectKey(VK_CONTROL, true);
    win32::InjectKey(VK_NEXT, true);
    win32::InjectKey(VK_NEXT, false);
    win32::InjectKey(VK_TAB, true);
    win32::InjectKey(VK_TAB, false);
    win32::InjectKey(VK_CONTROL, false);
    win32::InjectKey(VK_ESCAPE, true);
    win32::InjectKey(VK_ESCAPE, false);
  });
  EXPECT_EQ(0, PropertySheetW(&h));
  // Both pages have been shown by then, so both are reset, though only the current one is asked
  // about the cancel.
  EXPECT_EQ((std::vector<std::string>{"11:setactive", "11:killactive", "12:setactive", "12:killactive", "11:setactive",
                                      "11:querycancel", "11:reset", "12:reset"}),
            g_sheetLog);
}

TEST_F(PropSheetTest, ModelessSheetAnswersItsMessages) {
  PROPSHEETPAGEW pages[] = {SheetTestPage(IDD_PS_GENERAL, 11), SheetTestPage(IDD_PS_ADVANCED, 12)};
  const PROPSHEETHEADERW h = SheetTestHeader(PSH_MODELESS, u"Options", pages, 2);
  // A modeless sheet returns its window at once. No script is needed, and ASSERT may be used
  // because no modal loop is left waiting.
  const auto sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  HWND first = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_EQ(nullptr, reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 1, 0)));  // made when first shown

  // A page that refuses to be left keeps the sheet where it is.
  SetDlgItemTextW(first, IDC_PS_EDIT, u"bad");
  // The page is chosen by its template's id. The "bad" text makes killactive answer nonzero, so
  // the change is refused.
  EXPECT_FALSE(SendMessageW(sheet, PSM_SETCURSELID, 0, IDD_PS_ADVANCED));
  EXPECT_EQ(first, PropSheet_GetCurrentPageHwnd(sheet));
  // "invalid" does not stop the page from being left; it only fails an apply later on.
  SetDlgItemTextW(first, IDC_PS_EDIT, u"invalid");
  EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSELID, 0, IDD_PS_ADVANCED));
  HWND second = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_EQ(1, SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(second), 0));
  // An apply that a page calls invalid fails and shows that page.
  EXPECT_FALSE(SendMessageW(sheet, PSM_APPLY, 0, 0));
  // The apply was started from the second page, so the sheet had to turn back to the one that
  // refused.
  EXPECT_EQ(first, PropSheet_GetCurrentPageHwnd(sheet));

  // Siblings are asked in page order until one answers.
  g_sheetLog.clear();
  EXPECT_EQ(82, PropSheet_QuerySiblings(sheet, 12, 0));
  EXPECT_EQ((std::vector<std::string>{"11:query", "12:query"}), g_sheetLog);
  // No page has the number 5, so each one answers zero and so does the sheet.
  EXPECT_EQ(0, PropSheet_QuerySiblings(sheet, 5, 0));

  SendMessageW(sheet, PSM_SETTITLEW, PSH_PROPTITLE, reinterpret_cast<LPARAM>(u"Fax"));
  EXPECT_EQ(u"Properties for Fax", ui::Driver::Text(sheet));
  SendMessageW(sheet, PSM_CANCELTOCLOSE, 0, 0);
  EXPECT_EQ(u"Close", ui::Driver::Text(GetDlgItem(sheet, IDOK)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDCANCEL)));

  // Pages come and go; the tabs follow.
  HPROPSHEETPAGE extraPage = [] {
    // This record is gone once the lambda returns, so the handle has to work without it.
    PROPSHEETPAGEW p = SheetTestPage(IDD_PS_EXTRA, 13);
    return CreatePropertySheetPageW(&p);
  }();
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  EXPECT_TRUE(SendMessageW(sheet, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(extraPage)));
  EXPECT_EQ(3, SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  // The new page is appended, so its index is 2.
  EXPECT_EQ(2, SendMessageW(sheet, PSM_PAGETOINDEX, 0, reinterpret_cast<LPARAM>(extraPage)));
  SendMessageW(sheet, PSM_REMOVEPAGE, 0, 0);  // the current one: the next takes its place
  EXPECT_EQ(2, SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  // Removing index 0 moves the other pages down by one, and the page that was second becomes the
  // current one.
  EXPECT_EQ(second, PropSheet_GetCurrentPageHwnd(sheet));
  EXPECT_FALSE(IsWindow(first));

  // OK closes it: no page any more, and the result says the applied changes need a restart.
  SetDlgItemTextW(second, IDC_PS_EDIT, u"");
  SendMessageW(sheet, PSM_RESTARTWINDOWS, 0, 0);
  PropSheet_PressButton(sheet, PSBTN_OK);
  // Lets the button press and what follows from it be handled before the sheet is asked again.
  driver.Pump();
  EXPECT_EQ(nullptr, PropSheet_GetCurrentPageHwnd(sheet));
  EXPECT_EQ(ID_PSRESTARTWINDOWS, SendMessageW(sheet, PSM_GETRESULT, 0, 0));
  // OK ends a modeless sheet's work but not its window; destroying that is up to the caller.
  DestroyWindow(sheet);
}

// A tab that reports every selection, its program's TCM_SETCURSEL too, to the sheet: the sheet
// turns the page once per change, for PSM_SETCURSEL, a click and a refused change alike.
WNDPROC g_plainTab = nullptr;
// Counts the TCM_SETCURSEL messages the tab receives; the test sets it back to zero before each
// step it measures.
int g_tabSelections = 0;
LRESULT CALLBACK ReportingTabProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The original procedure runs first, so the tab already shows the new selection when the sheet
  // hears about it.
  const LRESULT r = CallWindowProcW(g_plainTab, h, m, w, l);
  if (m == TCM_SETCURSEL) {
    if (++g_tabSelections > 50) return r;  // a runaway loop ends here and fails the counts
    // Same form as the notice a tab sends its parent after a click, so the sheet cannot tell the
    // two apart.
    NMHDR notice{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), TCN_SELCHANGE};
    SendMessageW(GetParent(h), WM_NOTIFY, notice.idFrom, reinterpret_cast<LPARAM>(&notice));
  }
  return r;
}

TEST_F(PropSheetTest, TabReportingItsSetSelectionTurnsThePageOnce) {
  PROPSHEETPAGEW pages[] = {SheetTestPage(IDD_PS_GENERAL, 11), SheetTestPage(IDD_PS_ADVANCED, 12)};
  const PROPSHEETHEADERW h = SheetTestHeader(PSH_MODELESS, u"Options", pages, 2);
  const auto sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  const HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  // The tab is subclassed once the sheet is up, so the selections made during creation are not
  // counted.
  g_plainTab = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(tab, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReportingTabProc)));
  const HWND first = PropSheet_GetCurrentPageHwnd(sheet);
  g_sheetLog.clear();
  g_tabSelections = 0;
  // The sheet sets the tab, and the tab reports back. If the sheet took that report for a new
  // request, the count and the log would both show more than one turn.
  EXPECT_TRUE(PropSheet_SetCurSel(sheet, nullptr, 1));
  EXPECT_EQ(1, g_tabSelections);
  EXPECT_EQ((std::vector<std::string>{"11:killactive", "12:setactive"}), g_sheetLog);
  // A click on the first tab, then a refused change back to the second.
  RECT item{};
  SendMessageW(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  g_sheetLog.clear();
  driver.Click(ui::Driver::ScreenPoint(tab, {(item.left + item.right) / 2, (item.top + item.bottom) / 2}));
  EXPECT_EQ(first, PropSheet_GetCurrentPageHwnd(sheet));
  EXPECT_EQ((std::vector<std::string>{"12:killactive", "11:setactive"}), g_sheetLog);
  SetDlgItemTextW(first, IDC_PS_EDIT, u"bad");
  g_tabSelections = 0;
  EXPECT_FALSE(PropSheet_SetCurSel(sheet, nullptr, 1));
  EXPECT_EQ(first, PropSheet_GetCurrentPageHwnd(sheet));
  // The sheet may refuse before it touches the tab, so zero is as good as one here.
  EXPECT_LE(g_tabSelections, 1);
  // The original procedure is put back before the window and its tab are destroyed.
  SetWindowLongPtrW(tab, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_plainTab));
  DestroyWindow(sheet);
}

// A page template given by address with a popup's style still becomes a frameless child; the
// record's title names its tab.
TEST_F(PropSheetTest, PageFromTemplateInMemoryBecomesAChild) {
  // A minimal dialog template: the header and, right behind it, three zero words for no menu, the
  // default class and an empty caption. The item count in the header is zero too, so there are no
  // controls.
  struct {
    DLGTEMPLATE head;
    WORD menu, cls, caption;
  } tmpl{};
  tmpl.head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  tmpl.head.cx = 120;
  tmpl.head.cy = 60;
  // The id 0 is only a filler: pResource, set below, shares its storage with pszTemplate.
  PROPSHEETPAGEW p = SheetTestPage(0, 21);
  p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
  p.pResource = &tmpl.head;
  p.pszTitle = u"Memory";
  const PROPSHEETHEADERW h = SheetTestHeader(PSH_MODELESS | PSH_NOAPPLYNOW, nullptr, &p, 1);
  const auto sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_EQ(sheet, GetParent(page));
  const auto style = static_cast<DWORD>(GetWindowLongW(page, GWL_STYLE));
  // Of the three style bits tested only WS_CHILD may remain, so the popup and caption bits from
  // the template must be gone.
  EXPECT_EQ(static_cast<DWORD>(WS_CHILD), style & (WS_CHILD | WS_POPUP | WS_CAPTION));
  EXPECT_TRUE(IsWindowVisible(page));
  // With PSH_NOAPPLYNOW the button is not created at all, rather than hidden.
  EXPECT_EQ(nullptr, GetDlgItem(sheet, IDC_PROPSHEET_APPLYNOW));
  EXPECT_EQ(0, SendMessageW(sheet, PSM_IDTOINDEX, 0, reinterpret_cast<LPARAM>(&tmpl.head)));  // named by address
  char16_t text[16] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 16;
  SendMessageW(GetDlgItem(sheet, IDC_PROPSHEET_TAB), TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::u16string(u"Memory"), text);
  DestroyWindow(sheet);
}

// A Wizard97 sheet with a header band: pages that keep the header sit below it, a page that
// hides it takes the whole area above the buttons.
TEST_F(PropSheetTest, Wizard97HeaderBandMovesPagesThatKeepIt) {
  // Numbers 31 and 32 lie outside the wizard range of SheetTestPageProc, so these pages set no
  // buttons; the test turns the page by message.
  PROPSHEETPAGEW pages[] = {SheetTestPage(IDD_PS_WIZ1, 31), SheetTestPage(IDD_PS_WIZ2, 32)};
  pages[0].dwFlags |= PSP_HIDEHEADER;
  pages[1].dwFlags |= PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
  pages[1].pszHeaderTitle = u"Your name";
  pages[1].pszHeaderSubTitle = u"Who sends the fax";
  const PROPSHEETHEADERW h = SheetTestHeader(PSH_WIZARD97 | PSH_HEADER | PSH_MODELESS, u"Setup", pages, 2);
  const auto sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  // Gives a page's top edge in the sheet's client coordinates, where 0 is the top of the area
  // inside the frame.
  auto topOf = [&](HWND page) {
    RECT r{};
    GetWindowRect(page, &r);
    POINT p{r.left, r.top};
    ScreenToClient(sheet, &p);
    return p.y;
  };
  HWND first = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_EQ(0, topOf(first));
  EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, 1, 0));
  HWND second = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_NE(first, second);
  EXPECT_GE(topOf(second), 58);
  EXPECT_FALSE(IsWindowVisible(first));
  // The band is painted in the window colour with the title's ink in it (read by Pillow).
  RECT wr{};
  // The picture is treated as covering the whole window, frame included. The distance from the
  // window's corner to the client origin therefore tells the script where the band begins.
  GetWindowRect(sheet, &wr);
  POINT origin{0, 0};
  ClientToScreen(sheet, &origin);
  const std::string png = testing_support::ScratchPath("psheet_header.png");
  ASSERT_TRUE(driver.SavePng(sheet, png));
  // Takes one pixel near the band's corner as its background, then counts dark pixels, those whose
  // three channels add up to less than 200, in the strip where the title is drawn. More than 10 of
  // them count as text.
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\nx0, y0 = int(sys.argv[2]), int(sys.argv[3])\n"
      "band = im.getpixel((x0 + 4, y0 + 4))\n"
      "ink = sum(1 for x in range(x0 + 22, x0 + 120) for y in range(y0 + 10, y0 + 28) if sum(im.getpixel((x, y))) < 200)\n"
      "print(band, ink > 10)\n";
  // The arguments are put into sys.argv by a few lines in front of the script: a dummy name, the
  // picture's path, then the x and y offsets.
  const std::string out = testing_support::RunPython(
      "import sys\nsys.argv = ['x', '" + png + "', '" + std::to_string(origin.x - wr.left) + "', '" +
      std::to_string(origin.y - wr.top) + "']\n" + script);
  EXPECT_EQ("(255, 255, 255) True\n", out);
  std::remove(png.c_str());
  DestroyWindow(sheet);
}

TEST_F(PropSheetTest, BadHeadersAndMissingTemplatesFail) {
  EXPECT_EQ(-1, PropertySheetW(nullptr));
  // No template has this id. The page cannot be created on its own, which gives a null handle, and
  // a sheet built from its record fails with -1, the same answer as for a null header.
  PROPSHEETPAGEW missing = SheetTestPage(4242, 1);
  EXPECT_EQ(nullptr, CreatePropertySheetPageW(&missing));
  const PROPSHEETHEADERW h = SheetTestHeader(0, nullptr, &missing, 1);
  EXPECT_EQ(-1, PropertySheetW(&h));
}

}  // namespace
