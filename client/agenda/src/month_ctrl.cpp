/*
 * Shows a column of month sheets with buttons for moving one month back or forward. The control
 * keeps consecutive months in sheets_, beginning with the month of firstMonth_; resizing adds
 * sheets at the end and scrolling exchanges one at either end. Each CMonth computes its day cells
 * once in Build, relative to its own origin, and is then only moved, marked and painted. Marks
 * live in the cells, so they vanish with a sheet that is scrolled away.
 */
#include "agenda/month_ctrl.h"

#include "afxframe_.h"
#include "agenda/day_layout.h"
#include "win32/commctrl.h"
#include "win32/locale.h"
#include "win32/syscolor.h"
#include "wizard/edit_list_box.h"  // CMemDC

namespace agenda {

namespace {

constexpr COLORREF kButtonMask = RGB(192, 192, 192);
constexpr COLORREF kToday = RGB(255, 0, 0);
constexpr char16_t kWeekdayInitials[] = u"MoTuWeThFrSaSu";

// The title text: the month in the user's locale, pattern "MMMM yyyy".
CString MonthTitle(const CivilDate& month) {
  return CString(FormatAgendaDate(LocalMidnight(month), u"MMMM yyyy", LOCALE_USER_DEFAULT).c_str());
}

}  // namespace

// ---- Sheet ---------------------------------------------------------------------------------------

void CMonth::Build(std::int64_t date) {
  const CivilDate day = LocalDate(date);
  // Any time within the month will do as input, since the sheet is fixed to the first day.
  month_ = {day.year, day.month, 1};
  days_ = agenda::DaysInMonth(day.year, day.month);
  firstWeekday_ = WeekdayMondayFirst(month_);
  firstDay_ = LocalMidnight(month_);
  cells_.clear();
  int k = 0;
  for (const SheetDay& d : MonthSheetDays(day.year, day.month)) {
    SDay cell;
    cell.date = LocalMidnight(d.date);
    cell.inMonth = d.inMonth;
    // k counts cells from the Monday of the first week: k 9 is the third day of the second row.
    // The rectangles leave out the origin, so moving a sheet needs no rebuild.
    const int x = kDayCellWidth * (k % 7), y = kSheetDaysTop + kDayCellHeight * (k / 7);
    cell.cell = RECT{x, y, x + kDayCellWidth, y + kDayCellHeight};
    cells_.push_back(cell);
    ++k;
  }
}

bool CMonth::MarkDay(std::int64_t date) {
  const CivilDate wanted = LocalDate(date);
  for (SDay& d : cells_)
    if (d.inMonth && LocalDate(d.date) == wanted) {
      d.marked = true;
      return true;
    }
  return false;
}

void CMonth::ClearMarks() {
  for (SDay& d : cells_) d.marked = false;
}

void CMonth::Paint(CDC* dc, std::int64_t today) const {
  const int x = origin.x, y = origin.y;
  CRect title(x, y, x + kSheetWidth, y + kSheetTitleHeight);
  dc->FillSolidRect(&title, ::GetSysColor(COLOR_BTNFACE));
  dc->Draw3dRect(&title, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
  CRect text = title;
  text.DeflateRect(2, 2);
  dc->SetTextColor(RGB(0, 0, 0));
  dc->DrawText(MonthTitle(month_), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

  for (int i = 0; i < 7; ++i) {
    CRect cell(x + kDayCellWidth * i, y + kSheetTitleHeight, x + kDayCellWidth * (i + 1), y + 32);
    // The weekday string is not split by separators; each name is the two characters at offset 2 *
    // i.
    dc->DrawText(reinterpret_cast<LPCWSTR>(kWeekdayInitials + 2 * i), 2, &cell,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }

  const CivilDate now = LocalDate(today);
  CPen red(PS_SOLID, 1, kToday);
  for (const SDay& d : cells_) {
    if (!d.inMonth) continue;
    CRect cell = d.cell;
    cell.OffsetRect(x, y);
    // Filled before the frame and the number are drawn, which would otherwise be covered.
    if (d.marked) dc->FillSolidRect(&cell, ::GetSysColor(COLOR_BTNFACE));
    const CivilDate date = LocalDate(d.date);
    if (date == now) {
      CPen* oldPen = dc->SelectObject(&red);
      // The hollow brush makes Rectangle draw a frame only and keeps the mark's fill visible.
      CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
      dc->Rectangle(&cell);
      // The pen is a local object and must be out of the device context before it is destroyed.
      dc->SelectObject(oldPen);
      dc->SelectObject(oldBrush);
    }
    CRect number = cell;
    number.left += 2;
    CString n;
    n.Format(u"%d", date.day);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->DrawText(n, &number, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
}

// ---- Control -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMonthCtrl, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CMonthCtrl::CMonthCtrl() = default;
CMonthCtrl::~CMonthCtrl() = default;

BOOL CMonthCtrl::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        CCreateContext* context) {
  return CWnd::Create(className, windowName, style, rect, parent, id, context);
}

void CMonthCtrl::SetAgendaFont(HFONT font) {
  // Only the handle is kept and this class does not delete it, so the font must stay valid while
  // the control uses it.
  font_ = font;
  if (m_hWnd) Invalidate();
}

void CMonthCtrl::SetClock(std::function<std::int64_t()> now) { now_ = std::move(now); }

// Without a clock set, the system time is used. OnCreate already asks for it, so a clock meant to
// choose the first month must be set before the window is created.
std::int64_t CMonthCtrl::Now() const { return now_ ? now_() : CTime::GetCurrentTime().GetTime(); }

// A button's image: a small black triangle pointing left or right on the mask colour.
bool CMonthCtrl::MakeButton(CToolBarCtrl& bar, CImageList& images, UINT command, UINT bitmapId, int x) {
  constexpr int kImage = 6, kImageHeight = 7;
  if (!bar.Create(WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NOPARENTALIGN |
                      CCS_NODIVIDER,
                  CRect(x, 2, x + 15, 18), this, AFX_IDW_TOOLBAR))
    return false;
  CClientDC screen(this);
  CDC memory;
  CBitmap bitmap;
  if (!memory.CreateCompatibleDC(&screen) || !bitmap.CreateCompatibleBitmap(&screen, kImage, kImageHeight))
    return false;
  CBitmap* old = memory.SelectObject(&bitmap);
  memory.FillSolidRect(0, 0, kImage, kImageHeight, kButtonMask);
  const bool left = bitmapId == IDB_MONTH_PREVIOUS;
  for (int column = 0; column < 4; ++column) {
    // Columns 0 to 3 are 1, 3, 5 and 7 pixels high. The tip lies at x 1 for the left arrow and at
    // x 4 for the right one, where the columns are laid out backwards.
    const int px = left ? 1 + column : 4 - column;
    for (int py = 3 - column; py <= 3 + column; ++py) memory.SetPixel(px, py, RGB(0, 0, 0));
  }
  // A bitmap still selected into a device context cannot be added to an image list, so it is
  // released first.
  memory.SelectObject(old);
  if (!images.Create(kImage, kImageHeight, ILC_COLOR24 | ILC_MASK, 1, 0)) return false;
  // Pixels in the mask colour become transparent.
  images.Add(&bitmap, kButtonMask);
  bar.SetBitmapSize(CSize(kImage, kImageHeight));
  bar.SetButtonSize(CSize(13, 14));
  // The toolbar refers to the list without owning it, so images must outlive the button; the
  // callers pass members.
  bar.SetImageList(&images);
  TBBUTTON button{};
  button.iBitmap = 0;
  button.idCommand = static_cast<int>(command);
  button.fsState = TBSTATE_ENABLED;
  button.fsStyle = TBSTYLE_BUTTON;
  return bar.AddButtons(1, &button) != FALSE;
}

int CMonthCtrl::OnCreate(LPCREATESTRUCT create) {
  if (CWnd::OnCreate(create) == -1) return -1;
  // Must be set before AppendMonth, which counts its months from here.
  firstMonth_ = Now();
  InitCommonControls();  // the buttons' window class
  MakeButton(previous_, previousImages_, ID_MONTH_PREVIOUS, IDB_MONTH_PREVIOUS, 1);
  MakeButton(next_, nextImages_, ID_MONTH_NEXT, IDB_MONTH_NEXT, 128);
  AppendMonth();
  return 0;
}

void CMonthCtrl::AppendMonth() {
  auto sheet = std::make_unique<CMonth>();
  const CivilDate first = LocalDate(firstMonth_);
  // The number of sheets already present is the new sheet's distance from the first month, which
  // holds only while the months are consecutive.
  sheet->Build(LocalMidnight(AddMonths(first, static_cast<int>(sheets_.size()))));
  // The one pixel at the top leaves room for the line drawn in OnPaint.
  sheet->origin = POINT{0, 1 + kSheetHeight * static_cast<int>(sheets_.size())};
  sheets_.push_back(std::move(sheet));
}

void CMonthCtrl::OnSize(UINT type, int cx, int cy) {
  // Sheets are added until the height is filled with whole ones. A smaller window removes none, so
  // the surplus sheets stay ready below the edge.
  CWnd::OnSize(type, cx, cy);
  while (static_cast<int>(sheets_.size()) < cy / kSheetHeight) AppendMonth();
}

void CMonthCtrl::PlaceSheets() {
  for (std::size_t i = 0; i < sheets_.size(); ++i) sheets_[i]->origin = POINT{0, 1 + kSheetHeight * static_cast<int>(i)};
}

void CMonthCtrl::ScrollMonths(int direction) {
  if (sheets_.empty()) return;
  const CivilDate first = LocalDate(firstMonth_);
  if (direction < 0) {
    firstMonth_ = LocalMidnight(AddMonths(first, -1));
    // One sheet goes and one comes, so their number stays the same in both directions.
    sheets_.pop_back();
    auto sheet = std::make_unique<CMonth>();
    sheet->Build(firstMonth_);
    sheets_.insert(sheets_.begin(), std::move(sheet));
  } else {
    sheets_.erase(sheets_.begin());
    firstMonth_ = LocalMidnight(AddMonths(first, 1));
    auto sheet = std::make_unique<CMonth>();
    // The size is already one less here, which makes it the offset of the last month: three sheets
    // from January leave two, and February plus 2 is April.
    sheet->Build(LocalMidnight(AddMonths(LocalDate(firstMonth_), static_cast<int>(sheets_.size()))));
    sheets_.push_back(std::move(sheet));
  }
  // The sheets that stay have changed places and the new one has no origin yet.
  PlaceSheets();
  if (m_hWnd) Invalidate();
}

void CMonthCtrl::MarkDay(std::int64_t date) {
  // Stops at the first sheet that shows the day; a day outside the months on display is not marked
  // and not remembered for later scrolling.
  for (auto& sheet : sheets_)
    if (sheet->MarkDay(date)) break;
}

void CMonthCtrl::ClearMarks() {
  for (auto& sheet : sheets_) sheet->ClearMarks();
}

BOOL CMonthCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word holds the command id of the button pressed; commands of other ids go on to the
  // base class.
  switch (LOWORD(wParam)) {
    case ID_MONTH_NEXT:
      ScrollMonths(+1);
      return TRUE;
    case ID_MONTH_PREVIOUS:
      ScrollMonths(-1);
      return TRUE;
    default:
      return CWnd::OnCommand(wParam, lParam);
  }
}

// Reports the background as done, because OnPaint fills the whole client area; erasing it first
// would cause flicker.
BOOL CMonthCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CMonthCtrl::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemDC dc(&paint);
  dc.SetBkMode(TRANSPARENT);
  dc.FillSolidRect(client.left, client.top, client.Width(), 1, ::GetSysColor(COLOR_BTNSHADOW));
  dc.FillSolidRect(client.left, client.top + 1, client.Width(), client.Height() - 1, RGB(255, 255, 255));
  HFONT font = font_ ? font_ : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  // The old font is put back after the sheets are drawn, so the device context does not end with a
  // foreign font selected.
  HGDIOBJ oldFont = ::SelectObject(dc.GetSafeHdc(), font);
  // Read once, so that all sheets agree on today even if midnight passes during painting.
  const std::int64_t today = Now();
  for (const auto& sheet : sheets_) sheet->Paint(&dc, today);
  ::SelectObject(dc.GetSafeHdc(), oldFont);
}

}  // namespace agenda
