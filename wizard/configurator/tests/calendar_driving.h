// Gestures on the calendar profiles sheet shared by its window tests and its end-to-end test.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "configurator/calendar_resource.h"
#include "configurator/calendar_sheet.h"
#include "ui_driver/driver.h"

namespace configurator {

// The application whose profile keeps the sheet's layouts.
class CalendarTestApp : public CWinApp {
 public:
  CalendarTestApp() : CWinApp(u"Configurator") {}
};

inline std::vector<std::u16string> ReportRows(CReportCtrl& r, int column = 0) {
  std::vector<std::u16string> rows;
  for (int i = 0; i < r.GetItemCount(); ++i) rows.push_back(r.GetItemText(i, column).GetString());
  return rows;
}

inline int ReportRowOf(CReportCtrl& list, const std::u16string& text) {
  const auto rows = ReportRows(list);
  const auto it = std::find(rows.begin(), rows.end(), text);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

inline LPARAM ReportRowData(CReportCtrl& list, int row) {
  RVITEM item{};
  item.nMask = RVIM_LPARAM;
  item.iItem = row;
  return list.GetItem(&item) ? item.lParam : 0;
}

inline void ClickReportRow(ui::Driver& driver, CReportCtrl& list, int row) {
  RECT r{};
  list.GetItemRect(row, &r);
  driver.Click(ui::Driver::ScreenPoint(list.m_hWnd, POINT{r.left + 20, (r.top + r.bottom) / 2}));
  driver.Advance(1000);  // no double-click with the next one
}

// A click on the sheet's tab `index`.
inline void ShowSheetPage(ui::Driver& driver, HWND sheet, int index) {
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  RECT r{};
  SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  driver.Click(ui::Driver::ScreenPoint(tab, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  driver.Pump();
}

inline POINT MinutePoint(CTimeIntervalCtrl& tic, int minute) {
  const RECT& bar = tic.IntervalRect();
  return ui::Driver::ScreenPoint(tic.m_hWnd, POINT{tic.Model().MinuteToX(minute), (bar.top + bar.bottom) / 2});
}

// The sheet of `profiles` shown modally while `act` runs on it; closed with its Close button.
inline void RunCalendarSheet(ui::Driver& driver, IDynamicCollection* profiles,
                             const std::function<void(HWND, CalendarProfilesSheet&)>& act) {
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(profiles->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
  CComPtr<IConfigSheet> sheet;
  ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
  bool ran = false;
  driver.ExpectDialog(u"Calendar Profiles", [&](HWND h) {
    auto* window = dynamic_cast<CalendarProfilesSheet*>(CWnd::FromHandlePermanent(h));
    ASSERT_TRUE(window);
    act(h, *window);
    ran = true;
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(sheet->Show(), S_OK);
  EXPECT_TRUE(ran);
}

}  // namespace configurator
