// The agenda's windows: the view (`CAgendaView`) that shows one day, a working week, a week or a
// month as day columns beside the month control, with a scroll bar for the time grid; the day
// column (`CDayDisplay`) with its time grid or list, its entries' boxes, the selection of rows,
// typing, in-place editing (`CAgendaEdit`), resizing by the edges and dragging by the bar to any
// column of the program (`CAgendaOleDropTarget`, clipboard format "AgendaItem"); and the tool
// frame that holds the view (`CAgendaFrame`).
//
// The entries of a column live in the model's day column of the same index (agenda_model.h); the
// windows draw and edit them. User-interface thread only; the model's workers post to it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "afxcmn.h"
#include "afxole.h"
#include "afxwin.h"
#include "agenda/agenda_model.h"
#include "agenda/day_layout.h"
#include "agenda/month_ctrl.h"
#include "docking/tool_frame.h"

namespace agenda {

class CAgendaView;
class CDayDisplay;

inline constexpr UINT ID_AGENDA_DAY = 33254;
inline constexpr UINT ID_AGENDA_WORKING_WEEK = 33255;
inline constexpr UINT ID_AGENDA_WEEK = 33256;
inline constexpr UINT ID_AGENDA_MONTH = 33257;
inline constexpr UINT ID_AGENDA_TOOLBAR = 33258;
inline constexpr UINT ID_AGENDA_TODAY = 33259;
inline constexpr UINT ID_AGENDA_NEXT = 33260;
inline constexpr UINT ID_AGENDA_PREVIOUS = 33261;
inline constexpr UINT ID_AGENDA_SMALL_CALENDAR = 33262;
inline constexpr UINT ID_AGENDA_MONTH_CTRL = 38402;
inline constexpr UINT ID_AGENDA_EDIT_OK = 38202;
inline constexpr UINT IDR_AGENDA_MENU = 7321;
inline constexpr UINT kMonthCtrlId = 333;
inline constexpr UINT kScrollBarId = 3000;
inline constexpr UINT kDayDisplayId = 785;
inline constexpr UINT kAgendaEditId = 786;

// Hit-test results of a day column.
enum DayHit : int {
  kHitHeader = 1,
  kHitUpArea = 2,
  kHitDownArea = 4,
  kHitTopEdge = 8,
  kHitBottomEdge = 16,
  kHitBar = 32,
  kHitBox = 64,
  kHitRow = 128,
};

// The in-place editor of an entry's subject.
class CAgendaEdit : public CRichEditCtrl {
 public:
  std::uint32_t journalId = 0;  // of the entry edited; 0 when none or typed in the agenda
  CAgendaView* view = nullptr;

 protected:
  afx_msg void OnKillFocus(CWnd* newWnd);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// A day column's drop target for entries dragged in this program.
class CAgendaOleDropTarget : public COleDropTarget {
 public:
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
  void OnDragLeave(CWnd* wnd) override;
};

// The clipboard format of a dragged entry, registered once per process.
UINT AgendaItemFormat();
// The column a dragged entry's block names: 8 bytes, this process's id and the column's serial,
// of a column whose drag is going on. Null for any other bytes.
CDayDisplay* DragSourceOfBlock(const std::uint8_t* bytes, std::size_t size);

class CDayDisplay : public CWnd {
 public:
  CDayDisplay(CAgendaView& view, std::size_t index);
  ~CDayDisplay() override;
  using CWnd::Create;
  BOOL Create(CWnd* parent);

  // The date (00:00 local) and the day's profiles.
  void SetDay(std::int64_t date, const DayProfiles& profiles);
  std::int64_t Date() const { return date_; }
  std::vector<AgendaItem>& Entries();
  const DayProfiles& Profiles() const { return profiles_; }

  bool listMode = true;
  bool wideTimeColumn = false;
  bool inPeriod = true;

  void LayoutEntries();
  int HitTest(CPoint point, int* index);
  int TimeColumn() const { return wideTimeColumn ? kWideTimeColumn : kTimeColumn; }

  // Editing.
  void SetCurrentEdit(int index);
  bool DoEditOk();
  void ResizeTo(bool top, int y);
  void NewEntryFromRows(Calendar* calendar, int from, int to);
  void RecalcTimeFromRect(int index, bool top, bool bottom, bool snap);
  int EditedIndex() const { return edited_; }
  CAgendaEdit& Editor() { return edit_; }

  // Drag and drop.
  void StartDrag(int index);
  std::uint32_t Serial() const { return serial_; }
  int DraggedIndex() const { return dragged_; }
  const AgendaItem* Ghost() const { return ghost_; }
  void InvalidateEntryRow(int index);
  void InvalidateBand(const AgendaItem& item);
  // The live column of a serial (the drag block names its source by it), null when gone.
  static CDayDisplay* FromSerial(std::uint32_t serial);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* newWnd);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  afx_msg UINT OnGetDlgCode();
  DECLARE_MESSAGE_MAP()

 private:
  friend class CAgendaOleDropTarget;
  void PaintGrid(CDC& dc, const CRect& client);
  void PaintList(CDC& dc, const CRect& client);
  void PaintEntry(CDC& dc, AgendaItem& item, bool selected, int index, const CRect& client);
  void PaintHeader(CDC& dc, const CRect& client);
  int Scroll() const;
  bool PressHeld(int key) const;

  CAgendaView& view_;
  std::size_t index_;
  std::uint32_t serial_;
  std::int64_t date_ = 0;
  DayProfiles profiles_;
  CAgendaOleDropTarget drop_;
  CAgendaEdit edit_;
  int edited_ = -1;
  int dragged_ = -1;
  bool resizingTop_ = false;
  bool resizingBottom_ = false;
  bool dragging_ = false;
  AgendaItem* ghost_ = nullptr;
  CRect upArea_{0, 0, 0, 0}, downArea_{0, 0, 0, 0};
  bool autoScrollUp_ = false, autoScrollDown_ = false;
  COLORREF textColour_;
  COLORREF highlightTextColour_;
};

class CAgendaView : public CView {
  DECLARE_DYNCREATE(CAgendaView)

 public:
  CAgendaView();
  ~CAgendaView() override;

  // The services the next view's model uses (tests); the running client's by default.
  static std::function<std::unique_ptr<AgendaServices>(CAgendaView& view)> s_makeServices;
  // The clock of "today" (tests); the platform's clock by default.
  static std::function<std::int64_t()> s_now;

  AgendaModel& Model() { return *model_; }
  void OpenCalendar(const std::string& owner, const std::string& name);

  // Selection.
  void SetSelection(std::int64_t date, bool extend, int row);
  std::optional<std::pair<int, int>> GetSelectedRows(std::int64_t date) const;
  void MoveSelectionByDay(int direction, bool extend);
  void SetCurrentDateFromDay(CDayDisplay* column);
  std::int64_t CurrentDate() const { return current_; }

  // Layout and columns.
  void Scroll(int delta);
  int ScrollPosition() const { return scroll_; }
  int VisibleRows() const;
  void RecalcLayout();
  void ResetDays();
  void AddDay(std::int64_t date, const DayProfiles& profiles);
  const std::vector<std::unique_ptr<CDayDisplay>>& Days() const { return days_; }
  bool WorkingWeek() const { return workingWeek_; }
  CMonthCtrl& MonthCtrl() { return month_; }
  CScrollBar& ScrollBar() { return scrollBar_; }
  bool MonthCtrlShown() const { return monthShown_; }
  HFONT Font() const;

  // Mode commands.
  void OnDayMode();
  void OnWorkingWeek();
  void OnWeekMode();
  void OnMonthMode();
  void OnToday();
  void OnNext();
  void OnPrevious();
  void OnEditOk();

  // Flags shared with the workers.
  void SetBusy(bool busy) { model_->SetBusy(busy); }
  void SetDirty() { model_->SetDirty(); }

  // Runs a task on this view's thread, later (the model's workers use it); dropped once the view
  // is gone.
  void Post(std::function<void()> task);

 protected:
  void OnDraw(CDC*) override {}
  // The active view puts its menu into the main menu bar.
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnMonthNext();
  afx_msg void OnMonthPrevious();
  afx_msg void OnToggleMonthCtrl();
  afx_msg void OnNothing();
  afx_msg void OnUpdateDayMode(CCmdUI* ui);
  afx_msg void OnUpdateWorkingWeek(CCmdUI* ui);
  afx_msg void OnUpdateWeekMode(CCmdUI* ui);
  afx_msg void OnUpdateMonthMode(CCmdUI* ui);
  afx_msg void OnUpdateMonthCtrl(CCmdUI* ui);
  afx_msg void OnUpdateEnabled(CCmdUI* ui);
  afx_msg LRESULT OnVeldra(WPARAM code, LPARAM value);
  afx_msg LRESULT OnRunTasks(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowMode(AgendaMode mode);
  void RepaintColumns();

  std::unique_ptr<AgendaServices> services_;
  std::unique_ptr<AgendaModel> model_;
  std::vector<std::unique_ptr<CDayDisplay>> days_;
  CMonthCtrl month_;
  CScrollBar scrollBar_;
  bool monthShown_ = true;
  bool workingWeek_ = false;
  std::int64_t current_ = 0;
  int scroll_ = 0;
  RowSelection selection_;
  bool inEditOk_ = false;
  struct TaskQueue {
    std::mutex lock;
    HWND window = nullptr;
    std::deque<std::function<void()>> tasks;
  };
  std::shared_ptr<TaskQueue> tasks_;
};

// The dockable frame of the agenda view.
class CAgendaFrame : public CToolFrame {
  DECLARE_DYNCREATE(CAgendaFrame)

 public:
  static constexpr UINT kCalendarToolbarId = 1;
  CAgendaView* GetAgendaView() const { return view_; }

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()

 private:
  CAgendaView* view_ = nullptr;
};

}  // namespace agenda
