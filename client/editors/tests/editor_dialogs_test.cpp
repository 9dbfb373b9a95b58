// The tab-stop dialog's list and limits, the date list without repeats, and the font page as the
// text editors open it.
#include <gtest/gtest.h>

#include <set>

#include "editors/editor_dialogs.h"
#include "editors/editors_ids.h"
#include "faxview/font_page.h"
#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/help.h"

namespace {

// Drives the editors' modal dialogs through real windows. A test registers a callback for a dialog
// template, then calls DoModal; the callback types and clicks inside the open dialog and must
// close it, or DoModal would not return. Results are checked afterwards in the caller's structure
// or the dialog's members. Measurement parsing and the date texts are also tested directly,
// without a window. This helper replaces a combo's text by selecting all of it before typing.
void TypeInto(ui::Driver& driver, HWND combo, const char16_t* text) {
  ::SetFocus(combo);
  ::SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
  driver.Type(text);
}

TEST(FormatTabDialog, SetsAtMost32AscendingStopsWithinTheLimits) {
  ui::Driver driver;
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  // The alignment bit is set on purpose: after OK the mask must hold the tab-stop bit alone.
  pf.dwMask = PFM_TABSTOPS | PFM_ALIGNMENT;
  pf.cTabCount = 1;
  pf.rgxTabs[0] = 1440;
  CFormatTabDlg dlg(pf, nullptr);
  driver.ExpectDialog(IDD_EDITOR_TABS, [&](HWND h) {
    HWND combo = ::GetDlgItem(h, IDC_TABS_POSITION);
    HWND set = ::GetDlgItem(h, IDC_TABS_SET);
    EXPECT_FALSE(::IsWindowEnabled(set));  // an empty field
    struct Refused {
      const char16_t* text;
      // The upper limit is 20000 twips: 20000 / 1440 = 13.888, shown as 13.89, so 14" (20160
      // twips) is refused.
      const char16_t* message;
    } refused[] = {{u"abc", u"This is not a valid measurement."},
                   {u"14\"", u"The measurement must be between 0.00\" and 13.89\"."}};
    for (const Refused& r : refused) {
      TypeInto(driver, combo, r.text);
      // Registered before the click, because the box is modal and opens while the click is being
      // handled.
      driver.ExpectMessageBox(IDOK, r.message);
      driver.Click(set);
      EXPECT_TRUE(::GetFocus() == combo || ::GetParent(::GetFocus()) == combo);  // back in the field
      EXPECT_TRUE(::IsWindow(h));
    }
    TypeInto(driver, combo, u"1\"");  // a duplicate of the stop given
    driver.Click(set);
    EXPECT_EQ(dlg.m_nCount, 1);
    // Adds 0.07" to 2.17", which with the 1" stop makes 32. None of them repeats 1", since 14
    // steps give 0.98 and 15 give 1.05.
    for (int i = 1; i <= 31; ++i) {
      CString text;
      text.Format(u"%.2f\"", i * 0.07);
      TypeInto(driver, combo, text);
      driver.Click(set);
    }
    EXPECT_EQ(dlg.m_nCount, 32);
    // A valid position not yet in the list, so only the count can be the reason for refusing it.
    TypeInto(driver, combo, u"0.05\"");
    driver.ExpectMessageBox(IDOK, u"There are too many tab stops in this paragraph.");
    driver.Click(set);
    EXPECT_EQ(dlg.m_nCount, 32);
    driver.Click(::GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(pf.dwMask, DWORD{PFM_TABSTOPS});
  ASSERT_EQ(pf.cTabCount, 32);
  for (int i = 1; i < 32; ++i) EXPECT_LT(pf.rgxTabs[i - 1], pf.rgxTabs[i]);
  // 0.07 * 1440 = 100.8, rounded to 101. It sorts ahead of the 1440 that was there first.
  EXPECT_EQ(pf.rgxTabs[0], 101);  // 0.07"
}

TEST(FormatTabDialog, MeasurementsInTheClientsUnits) {
  const struct {
    const char16_t* text;
    bool ok;
    // Twips are 1/1440 inch, so 36 pt is 36 * 20 = 720. A number without a unit counts as inches,
    // and a comma works as the decimal sign.
    LONG twips;
  } cases[] = {{u"1\"", true, 1440}, {u"2.54 cm", true, 1440}, {u"0,5", true, 720}, {u"36 pt", true, 720},
               {u"", false, 0},       {u"1 parsec", false, 0}};
  for (const auto& c : cases) {
    LONG twips = -1;
    EXPECT_EQ(CFormatTabDlg::ParseMeasurement(c.text, twips), c.ok) << CStringA(c.text).GetString();
    if (c.ok) {
      EXPECT_EQ(twips, c.twips);
    }
  }
  EXPECT_EQ(CFormatTabDlg::FormatMeasurement(20000), CString(u"13.89\""));
}

TEST(DateDialog, ListsEachTextOnceAndGivesTheChosenOne) {
  const std::time_t when = 1798761600;  // a fixed clock
  const std::vector<CString> entries = CDateDialog::Entries(when);
  // Also guards the use of entries[1] below.
  ASSERT_GT(entries.size(), 2u);
  EXPECT_EQ(std::set<CString>(entries.begin(), entries.end()).size(), entries.size());

  ui::Driver driver;
  // The dialog gets the same fixed clock as Entries, so both lists can be compared.
  CDateDialog dlg(nullptr, [&] { return when; });
  driver.ExpectDialog(IDD_EDITOR_DATETIME, [&](HWND h) {
    HWND list = ::GetDlgItem(h, IDC_DATETIME_LIST);
    EXPECT_EQ(::SendMessageW(list, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(entries.size()));
    EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    ::SendMessageW(list, LB_SETCURSEL, 1, 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the choice has to be picked up without that
    // notification.
    driver.Click(::GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strSel, entries[1]);
}

TEST(FormatTabDialog, F1AsksForTheHelpOfTheControl) {
  ui::Driver driver;
  ui::Shell shell(driver);
  PARAFORMAT pf{};
  pf.cbSize = sizeof pf;
  CFormatTabDlg dlg(pf, nullptr);
  driver.ExpectDialog(IDD_EDITOR_TABS, [&](HWND h) {
    shell.HelpKey(::GetDlgItem(h, IDC_TABS_POSITION));
    driver.Click(::GetDlgItem(h, IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  const auto requests = shell.HelpRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, static_cast<UINT>(HELP_WM_HELP));
  // The request carries the whole control-to-topic table, not just the focused control's pair, and
  // the comparison depends on its order.
  EXPECT_EQ(requests[0].idPairs, (std::vector<std::pair<DWORD, DWORD>>{
                                     {IDC_TABS_SET, 1004}, {IDC_TABS_CLEAR, 1005}, {IDC_TABS_CLEAR_ALL, 1006},
                                     {IDC_TABS_POSITION, 1007}, {IDC_TABS_HELP, 1026}}));
}

TEST(FontPage, WeightSixHundredOpensAsRegular) {
  ui::Driver driver;
  LOGFONTW lf{};
  lf.lfHeight = 10;
  lf.lfWeight = 600;
  // Copies five characters without a terminator; the zeroed structure supplies it.
  std::u16string_view(u"Arial").copy(reinterpret_cast<char16_t*>(lf.lfFaceName), 5);
  CFontPage page(nullptr, &lf);
  driver.ExpectDialog(IDD_FONTPAGE, [&](HWND h) {
    EXPECT_EQ(ui::Driver::Text(::GetDlgItem(h, IDC_FONT_STYLE)), u"Regular");
    driver.Click(::GetDlgItem(h, IDCANCEL));
  });
  EXPECT_EQ(page.DoModal(), IDCANCEL);
}

}  // namespace
