// The month control in a host window, driven as a user would: sheets added as the control grows,
// the paging buttons, marks, today's frame, and the look saved as PNG.
#include "agenda/month_ctrl.h"

#include <gtest/gtest.h>

#include <string>

#include "afx.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/timezone.h"

namespace agenda {
namespace {

constexpr UINT kControlId = 333;

class MonthCtrlTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(win32::SetProcessTimeZone("Europe/Berlin"));
    now_ = CTime(2024, 11, 15, 12, 0, 0).GetTime();
    ASSERT_TRUE(host_.CreateEx(0, AfxRegisterWndClass(0), u"Agenda", WS_POPUP | WS_VISIBLE, CRect(0, 0, 160, 600),
                               nullptr, 0));
    control_.SetClock([this] { return now_; });
  }
  void TearDown() override {
    host_.DestroyWindow();
    win32::SetProcessTimeZone("");
    RootTest::TearDown();
  }
  void CreateControl(int height) {
    ASSERT_TRUE(control_.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, kSheetWidth, height), &host_,
                                kControlId));
    driver_.Pump();
  }
  std::vector<std::string> Months() const {
    std::vector<std::string> out;
    for (const auto& s : control_.Sheets())
      out.push_back(std::to_string(s->Month().year) + "-" + std::to_string(s->Month().month));
    return out;
  }
  // Clicks the toolbar's one button.
  void ClickButton(CToolBarCtrl& bar) {
    RECT r{};
    ::SendMessageW(bar.m_hWnd, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    driver_.Click(ui::Driver::ScreenPoint(bar.m_hWnd, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    driver_.Pump();
  }

  ui::Driver driver_;
  CWnd host_;
  CMonthCtrl control_;
  std::int64_t now_ = 0;
};

TEST_F(MonthCtrlTest, SheetsFollowTheHeightAndTheButtonsPageTheMonths) {
  CreateControl(400);
  EXPECT_EQ(Months(), (std::vector<std::string>{"2024-11", "2024-12", "2025-1"}));  // 400 / 130
  control_.SetWindowPos(nullptr, 0, 0, kSheetWidth, 519, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(control_.Sheets().size(), 3u);
  control_.SetWindowPos(nullptr, 0, 0, kSheetWidth, 520, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(control_.Sheets().size(), 4u);
  control_.SetWindowPos(nullptr, 0, 0, kSheetWidth, 200, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_EQ(control_.Sheets().size(), 4u);  // never removed
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(control_.Sheets()[i]->origin.y, 1 + 130 * static_cast<int>(i));

  // The buttons sit where the control puts them and page by calendar months across the years.
  CRect previous, next;
  control_.PreviousButton().GetWindowRect(&previous);
  control_.NextButton().GetWindowRect(&next);
  control_.ScreenToClient(&previous);
  control_.ScreenToClient(&next);
  const auto text = [](const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  EXPECT_EQ(text(previous), "1,2,16,18");
  EXPECT_EQ(text(next), "128,2,143,18");
  ClickButton(control_.NextButton());
  ClickButton(control_.NextButton());
  EXPECT_EQ(Months(), (std::vector<std::string>{"2025-1", "2025-2", "2025-3", "2025-4"}));
  EXPECT_EQ(LocalDate(control_.FirstMonth()), (CivilDate{2025, 1, 1}));
  for (int i = 0; i < 3; ++i) ClickButton(control_.PreviousButton());
  EXPECT_EQ(Months(), (std::vector<std::string>{"2024-10", "2024-11", "2024-12", "2025-1"}));
  // Commands forwarded by the view do the same.
  control_.SendMessage(WM_COMMAND, ID_MONTH_NEXT, 0);
  EXPECT_EQ(Months().front(), "2024-11");
}

TEST_F(MonthCtrlTest, SheetCellsMarksAndThePaintedLook) {
  CreateControl(400);
  const CMonth& november = *control_.Sheets()[0];
  EXPECT_EQ(november.DaysInMonth(), 30);
  EXPECT_EQ(november.FirstWeekday(), 5);  // a Friday
  ASSERT_EQ(november.Days().size(), 35u);
  EXPECT_EQ(november.Days()[0].date, CTime(2024, 10, 28, 0, 0, 0).GetTime());  // lead days from Monday
  EXPECT_FALSE(november.Days()[0].inMonth);
  EXPECT_EQ(CRect(november.Days()[4].cell), CRect(64, 46, 80, 60));
  EXPECT_EQ(CRect(november.Days()[34].cell), CRect(96, 102, 112, 116));

  // A week shown in the agenda: each day marked in the first sheet that has it in its month.
  for (int d = 25; d <= 31; ++d) control_.MarkDay(CTime(2024, 11, 1, 0, 0, 0).GetTime() + (d - 1) * 86400LL);
  control_.MarkDay(CTime(2024, 12, 1, 0, 0, 0).GetTime());
  int markedNovember = 0, markedDecember = 0;
  for (const SDay& d : control_.Sheets()[0]->Days()) markedNovember += d.marked;
  for (const SDay& d : control_.Sheets()[1]->Days()) markedDecember += d.marked;
  EXPECT_EQ(markedNovember, 6);  // 25 to 30; the 31st is no November day
  EXPECT_EQ(markedDecember, 1);
  control_.RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  const std::string png = VELDRA_BINARY_DIR "/client_agenda_month_ctrl.png";
  ASSERT_TRUE(driver_.SavePng(control_.m_hWnd, png));

  // In the picture: today (the 15th, cell 18 of November) framed in red, a marked day (the 29th)
  // shaded in the button face, the top line in the button shadow, the page white.
  const std::string script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                             "for x, y in [(64, 1 + 46 + 2 * 14), (79, 1 + 46 + 4 * 14 + 1), (70, 0), (140, 300)]:\n"
                             "    print('%02x%02x%02x' % im.getpixel((x, y)))\n";
  std::string out = testing_support::RunPython(
      "import sys\nsys.argv = ['x', '" + png + "']\n" + script);
  char expected[64];
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE), shadow = ::GetSysColor(COLOR_BTNSHADOW);
  std::snprintf(expected, sizeof expected, "ff0000\n%02x%02x%02x\n%02x%02x%02x\nffffff\n", GetRValue(face),
                GetGValue(face), GetBValue(face), GetRValue(shadow), GetGValue(shadow), GetBValue(shadow));
  EXPECT_EQ(out, expected);

  control_.ClearMarks();
  for (const auto& sheet : control_.Sheets())
    for (const SDay& d : sheet->Days()) EXPECT_FALSE(d.marked);
}

}  // namespace
}  // namespace agenda
