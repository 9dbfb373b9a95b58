// The small calendar beside the agenda view: a column of month sheets from the shown month on,
// today framed in red, the days the agenda shows shaded, and two buttons that page the months.
// The control only displays: clicks on its days do nothing. The view marks its days (MarkDay,
// ClearMarks), forwards the commands 38400/38401 and hands in its font (a default font until
// then). User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "agenda/calendar_days.h"

namespace agenda {

inline constexpr UINT ID_MONTH_NEXT = 38400;
inline constexpr UINT ID_MONTH_PREVIOUS = 38401;
inline constexpr UINT IDB_MONTH_PREVIOUS = 33408;
inline constexpr UINT IDB_MONTH_NEXT = 33409;

// Sheet geometry.
inline constexpr int kSheetWidth = 144;
inline constexpr int kSheetHeight = 130;
inline constexpr int kSheetTitleHeight = 18;
inline constexpr int kSheetDaysTop = 46;
inline constexpr int kDayCellWidth = 16;
inline constexpr int kDayCellHeight = 14;

// One day cell of a month sheet.
struct SDay {
  std::int64_t date = 0;  // 00:00 local time
  RECT cell{};            // relative to the sheet's origin
  bool inMonth = false;
  bool marked = false;
};

// One month sheet.
class CMonth {
 public:
  // Fills the sheet for the month of the date.
  void Build(std::int64_t date);
  // Draws the sheet at its origin; `today` frames the day it falls on.
  void Paint(CDC* dc, std::int64_t today) const;
  // Marks the in-month day of the date; false when the sheet has none.
  bool MarkDay(std::int64_t date);
  void ClearMarks();

  int DaysInMonth() const { return days_; }
  int FirstWeekday() const { return firstWeekday_; }  // 1 = Monday ... 7 = Sunday
  const std::vector<SDay>& Days() const { return cells_; }
  std::int64_t FirstDay() const { return firstDay_; }
  CivilDate Month() const { return month_; }
  POINT origin{0, 0};

 private:
  int days_ = 0;
  int firstWeekday_ = 1;
  std::vector<SDay> cells_;
  std::int64_t firstDay_ = 0;
  CivilDate month_;
};

class CMonthCtrl : public CWnd {
 public:
  CMonthCtrl();
  ~CMonthCtrl() override;
  BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context = nullptr) override;

  void ScrollMonths(int direction);  // +1 next, -1 previous
  void MarkDay(std::int64_t date);
  void ClearMarks();
  void AppendMonth();
  // The font the days and titles are drawn in (not owned); null: the default GUI font.
  void SetAgendaFont(HFONT font);
  // The clock for "today" and the first month (tests); the platform's clock by default.
  void SetClock(std::function<std::int64_t()> now);

  const std::vector<std::unique_ptr<CMonth>>& Sheets() const { return sheets_; }
  std::int64_t FirstMonth() const { return firstMonth_; }
  CToolBarCtrl& PreviousButton() { return previous_; }
  CToolBarCtrl& NextButton() { return next_; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  bool MakeButton(CToolBarCtrl& bar, CImageList& images, UINT command, UINT bitmapId, int x);
  void PlaceSheets();
  std::int64_t Now() const;

  std::int64_t firstMonth_ = 0;
  std::vector<std::unique_ptr<CMonth>> sheets_;
  CToolBarCtrl previous_, next_;
  CImageList previousImages_, nextImages_;
  HFONT font_ = nullptr;
  std::function<std::int64_t()> now_;
};

}  // namespace agenda
