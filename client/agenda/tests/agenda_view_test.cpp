// The agenda view in its frame, driven as a user would: the first start's settings and modes,
// the week's and the month's columns, "Next" and "Previous" over the clock changes (GNU date as
// judge), typing an entry into selected rows, resizing by the top edge, moving and copying by
// drag and drop (Escape cancels), a drop on another day, and the look saved as PNG.
#include "agenda/agenda_view.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "afx.h"
#include "client_doubles/recording_services.h"
#include "client_framework/veldra_events.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "ui_driver/driver.h"
#include "uicommon/registry_keys.h"
#include "win32/globalmem.h"
#include "win32/process.h"
#include "win32/timezone.h"

namespace agenda {
namespace {

// The client as the view's model sees it: logged in, nothing from the server; the workers wait
// until the view stops them and post to the view.
class ViewServices : public AgendaServices {
 public:
  explicit ViewServices(CAgendaView& view) : view_(view) {}
  bool LoggedIn() const override { return true; }
  bool StartupSyncDone() const override { return true; }
  std::string LoggedInUser() const override { return "me"; }
  std::string NodeName() const override { return "NODE"; }
  bool UserAlias(const std::string& owner, std::string& alias) override {
    alias = owner;
    return true;
  }
  bool DbSync(std::uint32_t, const std::string&) override { return true; }
  bool SendUpdate(const AgendaItem&) override { return true; }
  bool SendNew(const Calendar&, const AgendaItem&) override { return true; }
  std::vector<directory::JRNREC> CalendarRecords(const Calendar&) override { return {}; }
  void PostToUi(std::function<void()> task) override { view_.Post(std::move(task)); }
  void WaitStep(const std::atomic<bool>& stop) override {
    std::unique_lock lock(mutex_);
    while (!stop) wake_.wait_for(lock, std::chrono::milliseconds(5));
  }

 private:
  CAgendaView& view_;
  std::mutex mutex_;
  std::condition_variable wake_;
};

// The check marks the view's update handlers give the four mode commands, as "0010".
class CCheckProbe : public CCmdUI {
 public:
  int checked = 0;
  void SetCheck(int check) override { checked = check; }
};
std::string ModeChecks(CView& view) {
  std::string marks;
  for (const UINT id : {ID_AGENDA_DAY, ID_AGENDA_WORKING_WEEK, ID_AGENDA_WEEK, ID_AGENDA_MONTH}) {
    CCheckProbe probe;
    probe.m_nID = id;
    probe.DoUpdate(&view, FALSE);
    marks += probe.checked ? '1' : '0';
  }
  return marks;
}

std::int64_t GnuMidnight(const CivilDate& day) {
  char command[160];
  std::snprintf(command, sizeof command, "TZ=Europe/Berlin date -d '%04d-%02d-%02d 00:00' +%%s", day.year, day.month,
                day.day);
  const auto [rc, out] = testing_support::RunCommand(command);
  EXPECT_EQ(rc, 0);
  return std::stoll(out);
}

class AgendaViewTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(win32::SetProcessTimeZone("Europe/Berlin"));
    ASSERT_TRUE(AfxOleInit());  // as the program does at its start: drop targets need it
    now_ = CTime(2024, 11, 15, 12, 0, 0).GetTime();
    CAgendaView::s_now = [this] { return now_; };
    CAgendaView::s_makeServices = [](CAgendaView& view) { return std::make_unique<ViewServices>(view); };
  }
  void TearDown() override {
    Close();
    CAgendaView::s_now = nullptr;
    CAgendaView::s_makeServices = nullptr;
    win32::SetProcessTimeZone("");
    RootTest::TearDown();
  }
  CAgendaView& Open(int width = 144 + 616, int height = 520) {
    frame_ = new CAgendaFrame;
    frame_->m_nMode = 1;
    EXPECT_TRUE(frame_->LoadFrame(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr));
    frame_->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOZORDER);
    driver_.Pump();
    return *frame_->GetAgendaView();
  }
  void Close() {
    if (frame_) frame_->DestroyWindow();  // the frame and its view delete themselves
    frame_ = nullptr;
    driver_.Pump();
  }
  CAgendaView& View() { return *frame_->GetAgendaView(); }
  CDayDisplay& Column(std::size_t i) { return *View().Days().at(i); }
  void Command(UINT id) {
    View().SendMessage(WM_COMMAND, id, 0);
    driver_.Pump();
  }
  void ScrollTo(int row) {
    View().SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, row), reinterpret_cast<LPARAM>(View().ScrollBar().m_hWnd));
    driver_.Pump();
  }
  POINT At(CDayDisplay& column, int x, int y) { return ui::Driver::ScreenPoint(column.m_hWnd, POINT{x, y}); }
  int RowY(int row) { return (row - View().ScrollPosition()) * kRowHeight + kHeaderHeight + 8; }
  CRect RectInView(CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    View().ScreenToClient(&r);
    return r;
  }
  // A calendar of the owner attached to the view, holding the entries (keyed 1, 2, ...), shown
  // again in the current mode.
  void Show(const std::string& owner, const std::vector<EntryCore>& entries) {
    View().OpenCalendar(owner, "");
    Calendar* calendar = FindCalendar(owner, "");
    ASSERT_NE(calendar, nullptr);
    calendar->entries.clear();
    std::int32_t key = 1;
    for (const EntryCore& e : entries) calendar->entries[key++] = e;
    const AgendaMode mode = ModeOf(View().WorkingWeek(), View().Days().size());
    Command(mode == AgendaMode::Day           ? ID_AGENDA_DAY
            : mode == AgendaMode::WorkingWeek ? ID_AGENDA_WORKING_WEEK
            : mode == AgendaMode::Week        ? ID_AGENDA_WEEK
                                              : ID_AGENDA_MONTH);
  }
  static EntryCore Core(std::uint32_t id, std::int64_t start, std::int64_t end, const char* subject) {
    EntryCore e;
    e.journalId = id;
    e.start = start;
    e.end = end;
    e.subject = subject;
    e.reference = "ref" + std::to_string(id);
    return e;
  }
  static std::int64_t T(int d, int h, int m) { return CTime(2024, 11, d, h, m, 0).GetTime(); }
  DWORD Setting(LPCWSTR name) {
    CAppKey key;
    DWORD value = 0xDEAD;
    if (key.Open(HKEY_CURRENT_USER, u"Calendar", KEY_READ)) key.GetDword(value, name);
    return value;
  }
  void Repaint(CWnd& w) { w.RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

  ui::Driver driver_;
  doubles::RecordingMainFrame mainFrame_;
  doubles::RecordingApp app_;
  doubles::RecordingSession session_;
  client::ScopedServices services_{&mainFrame_, &app_, &session_};
  CAgendaFrame* frame_ = nullptr;
  std::int64_t now_ = 0;
};

TEST_F(AgendaViewTest, FirstStartWeekMonthAndWorkingWeekWithTheirSettings) {
  CAgendaView& view = Open();
  EXPECT_EQ(Setting(u"bShowworkdays"), 0u);
  EXPECT_EQ(Setting(u"iDaysInDisplay"), 7u);
  EXPECT_EQ(ui::Driver::Text(frame_->m_hWnd), u"Calendar");
  ASSERT_EQ(view.Days().size(), 7u);
  EXPECT_EQ(Column(0).Date(), LocalMidnight({2024, 11, 11}));
  EXPECT_EQ(Column(6).Date(), LocalMidnight({2024, 11, 17}));
  EXPECT_TRUE(Column(0).listMode);
  EXPECT_FALSE(view.ScrollBar().IsWindowVisible());
  EXPECT_EQ(ModeChecks(view), "0010");

  // Two halves: Monday to Wednesday left in thirds, Thursday and Friday right, Saturday a sixth,
  // Sunday the rest; the right half takes the odd pixel.
  CRect client;
  view.GetClientRect(&client);
  const int f = client.Width() - kMonthCtrlWidth, g = client.Height() - 1;
  EXPECT_EQ(RectInView(view.MonthCtrl()), CRect(0, 0, kMonthCtrlWidth, client.Height()));
  const int heights[] = {g / 3, g / 3, g - 2 * (g / 3), g / 3, g / 3, g / 6, g - 2 * (g / 3) - g / 6};
  for (int i = 0; i < 7; ++i) {
    const CRect r = RectInView(Column(i));
    EXPECT_EQ(r.Height(), heights[i]) << i;
    EXPECT_EQ(r.Width(), i < 3 ? f / 2 : f - f / 2) << i;
    EXPECT_EQ(r.left, i < 3 ? kMonthCtrlWidth : kMonthCtrlWidth + f / 2) << i;
  }
  EXPECT_EQ(RectInView(Column(6)).bottom, client.Height());

  Show("weekly", {Core(1, T(12, 9, 0), T(12, 10, 0), "Review"), Core(2, T(12, 14, 0), T(12, 15, 0), "Call")});
  Repaint(*frame_);
  ASSERT_TRUE(driver_.SavePng(frame_->m_hWnd, VELDRA_BINARY_DIR "/client_agenda_week.png"));
  // In the list a click on an entry edits its subject in place.
  driver_.Click(At(Column(1), 120, kHeaderHeight + 8));
  ASSERT_TRUE(Column(1).Editor().IsWindowVisible());
  EXPECT_EQ(ui::Driver::Text(Column(1).Editor().m_hWnd), u"Review");
  driver_.Keys("End");
  driver_.Type(u" 2");
  driver_.Click(At(Column(1), 120, kHeaderHeight + 5 * kRowHeight));
  EXPECT_EQ(Column(1).Entries()[0].subject, "Review 2");
  EXPECT_TRUE(Column(1).Entries()[0].modified);

  // The month: 35 days from Monday 28 October, five weekdays of f / 6, the weekend sharing the
  // sixth cell, the lead days outside the period.
  Command(ID_AGENDA_MONTH);
  ASSERT_EQ(view.Days().size(), 35u);
  EXPECT_EQ(ModeChecks(view), "0001");
  EXPECT_EQ(Column(0).Date(), LocalMidnight({2024, 10, 28}));
  EXPECT_FALSE(Column(3).inPeriod);
  EXPECT_TRUE(Column(4).inPeriod);
  const int r = g / 5;
  for (int i = 0; i < 7; ++i) {
    const CRect cell = RectInView(Column(7 + i));
    EXPECT_EQ(cell.left, kMonthCtrlWidth + std::min(i, 5) * (f / 6)) << i;
    EXPECT_EQ(cell.top, i == 6 ? 1 + r + r / 2 : 1 + r) << i;
    EXPECT_EQ(cell.Height(), i == 5 ? r / 2 : i == 6 ? r - r / 2 : r) << i;
  }
  Repaint(*frame_);
  ASSERT_TRUE(driver_.SavePng(frame_->m_hWnd, VELDRA_BINARY_DIR "/client_agenda_month.png"));
  Close();
  EXPECT_EQ(Setting(u"iDaysInDisplay"), 35u);
  EXPECT_EQ(Open().Days().size(), 35u);  // month mode again

  // Working week: Monday to Friday side by side, with the time grid and its scroll bar.
  Command(ID_AGENDA_WORKING_WEEK);
  ASSERT_EQ(View().Days().size(), 5u);
  EXPECT_EQ(Column(4).Date(), LocalMidnight({2024, 11, 15}));
  EXPECT_FALSE(Column(0).listMode);
  EXPECT_TRUE(View().ScrollBar().IsWindowVisible());
  EXPECT_EQ(ModeChecks(View()), "0100");
  Command(ID_AGENDA_DAY);
  EXPECT_EQ(ModeChecks(View()), "1000");
  Command(ID_AGENDA_WORKING_WEEK);
  Close();
  EXPECT_EQ(Setting(u"bShowworkdays"), 1u);
  EXPECT_EQ(Setting(u"iDaysInDisplay"), 5u);
  EXPECT_TRUE(Open().WorkingWeek());
}

TEST_F(AgendaViewTest, NextAndPreviousAcrossTheClockChanges) {
  now_ = CTime(2024, 3, 30, 12, 0, 0).GetTime();
  Open();
  Command(ID_AGENDA_DAY);
  ASSERT_EQ(View().Days().size(), 1u);
  const CivilDate spring[] = {{2024, 3, 31}, {2024, 4, 1}};
  for (const CivilDate& day : spring) {
    Command(ID_AGENDA_NEXT);
    ASSERT_EQ(View().Days().size(), 1u);
    EXPECT_EQ(Column(0).Date(), GnuMidnight(day));
  }
  Command(ID_AGENDA_PREVIOUS);
  Command(ID_AGENDA_PREVIOUS);
  EXPECT_EQ(Column(0).Date(), GnuMidnight({2024, 3, 30}));

  // "Today" goes to today, in the mode shown.
  now_ = CTime(2024, 10, 26, 8, 0, 0).GetTime();
  Command(ID_AGENDA_TODAY);
  EXPECT_EQ(Column(0).Date(), GnuMidnight({2024, 10, 26}));
  Command(ID_AGENDA_NEXT);
  EXPECT_EQ(Column(0).Date(), GnuMidnight({2024, 10, 27}));
  Command(ID_AGENDA_NEXT);
  EXPECT_EQ(Column(0).Date(), GnuMidnight({2024, 10, 28}));

  // A week back from the week of 28 October: the week of the clock change, day by day.
  Command(ID_AGENDA_WEEK);
  Command(ID_AGENDA_PREVIOUS);
  ASSERT_EQ(View().Days().size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Column(i).Date(), GnuMidnight({2024, 10, 21 + i})) << i;
  Command(ID_AGENDA_MONTH);
  Command(ID_AGENDA_NEXT);
  EXPECT_EQ(View().Days().size(), 35u);
  EXPECT_EQ(Column(4).Date(), GnuMidnight({2024, 11, 1}));
}

TEST_F(AgendaViewTest, TypingIntoSelectedRowsMakesAnEntry) {
  Open();
  Command(ID_AGENDA_DAY);
  Show("typist", {});
  CDayDisplay& day = Column(0);
  driver_.Click(At(day, 120, RowY(2)));
  driver_.Wheel(-8 * WHEEL_DELTA, At(day, 120, 100));  // eight notches of three rows
  ASSERT_EQ(View().ScrollPosition(), 24);
  driver_.Click(At(day, 120, RowY(30)));
  EXPECT_EQ(View().GetSelectedRows(day.Date()), (std::optional<std::pair<int, int>>({30, 31})));

  // The key that starts the entry opens the editor empty; the text typed then is the subject.
  driver_.Type(u"d");
  ASSERT_EQ(day.Entries().size(), 1u);
  EXPECT_EQ(day.Entries()[0].start, T(15, 10, 0));
  EXPECT_EQ(day.Entries()[0].end, T(15, 10, 40));
  EXPECT_EQ(day.Entries()[0].journalId, 0u);
  ASSERT_TRUE(day.Editor().IsWindowVisible());
  EXPECT_EQ(ui::Driver::Text(day.Editor().m_hWnd), u"");
  driver_.Type(u"Dentist");
  driver_.Click(At(day, 120, RowY(40)));  // leaving the editor commits it
  EXPECT_FALSE(day.Editor().IsWindowVisible());
  EXPECT_EQ(day.Entries()[0].subject, "Dentist");
  EXPECT_TRUE(day.Entries()[0].modified);
  EXPECT_TRUE(View().Model().Dirty());

  // The last row: an entry ending at 24:00.
  ScrollTo(kDayRows);
  driver_.Click(At(day, 120, RowY(71)));
  EXPECT_EQ(View().GetSelectedRows(day.Date()), (std::optional<std::pair<int, int>>({71, 71})));
  driver_.Type(u"L");
  ASSERT_EQ(day.Entries().size(), 2u);
  EXPECT_EQ(day.Entries()[1].start, T(15, 23, 40));
  EXPECT_EQ(day.Entries()[1].end, LocalMidnight({2024, 11, 16}));
  driver_.Type(u"Late call");
  driver_.Click(At(day, 120, RowY(60)));
  EXPECT_EQ(day.Entries()[1].subject, "Late call");

  // A double-click on an empty row asks for a new appointment form of the first calendar.
  app_.log.Take();
  driver_.Advance(1000);
  driver_.DoubleClick(At(day, 120, RowY(62)));
  const std::vector<std::string> calls = app_.log.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "NewAppointment(typist," + std::to_string(T(15, 20, 40)) + "," +
                              std::to_string(T(15, 21, 0)) + ")");
  ScrollTo(24);
  Repaint(*frame_);
  ASSERT_TRUE(driver_.SavePng(frame_->m_hWnd, VELDRA_BINARY_DIR "/client_agenda_day.png"));
}

TEST_F(AgendaViewTest, TheTopEdgeDraggedMovesTheStartByRows) {
  Open();
  Command(ID_AGENDA_DAY);
  struct Case {
    int dy;
    int hour, minute;
  };
  // Up by 17 and 20 pixels; down past the bottom, where the top stops 17 pixels above it.
  const Case cases[] = {{-17, 9, 40}, {-20, 9, 20}, {80, 10, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dy);
    Show("resizer", {Core(7, T(15, 10, 0), T(15, 11, 0), "Meeting")});
    ScrollTo(24);
    CDayDisplay& day = Column(0);
    const int top = TimeToY(10, 0, 24);
    driver_.Drag(At(day, 120, top), {ui::Driver::DragTo(At(day, 120, top + c.dy))});
    ASSERT_EQ(day.Entries().size(), 1u);
    EXPECT_EQ(day.Entries()[0].start, T(15, c.hour, c.minute));
    EXPECT_EQ(day.Entries()[0].end, T(15, 11, 0));
    EXPECT_TRUE(day.Entries()[0].modified);
    EXPECT_TRUE(View().Model().TakeDirty());
  }
}

TEST_F(AgendaViewTest, DraggingAnEntryMovesCopiesOrCancels) {
  Open();
  Command(ID_AGENDA_DAY);
  enum class End { Drop, CtrlDrop, Escape };
  const auto drag = [&](End end) {
    ScrollTo(24);
    CDayDisplay& day = Column(0);
    const POINT from = At(day, 32, TimeToY(9, 0, 24) + 8);
    const POINT to = At(day, 120, TimeToY(14, 0, 24) + 5);
    std::vector<ui::Driver::DragStep> steps{ui::Driver::DragTo({from.x + 12, from.y + 12}), ui::Driver::DragTo(to)};
    if (end == End::CtrlDrop) {
      steps.push_back(ui::Driver::DragKeyDown(VK_CONTROL));
      steps.push_back(ui::Driver::DragTo({to.x + 1, to.y}));
    } else if (end == End::Escape) {
      steps.push_back(ui::Driver::DragKeyDown(VK_ESCAPE));
    }
    driver_.Drag(from, steps);
    return &day;
  };

  Show("mover", {Core(9, T(15, 9, 0), T(15, 10, 0), "Standup")});
  CDayDisplay* day = drag(End::Drop);
  ASSERT_EQ(day->Entries().size(), 1u);
  EXPECT_EQ(day->Entries()[0].start, T(15, 14, 0));
  EXPECT_EQ(day->Entries()[0].end, T(15, 15, 0));
  EXPECT_EQ(day->Entries()[0].journalId, 9u);
  EXPECT_EQ(day->Entries()[0].reference, "ref9");
  EXPECT_TRUE(day->Entries()[0].modified);
  EXPECT_TRUE(day->Entries()[0].visible);
  EXPECT_TRUE(View().Model().TakeDirty());

  // With Ctrl: the entry stays and a copy without journal id goes to 14:00.
  Show("mover", {Core(9, T(15, 9, 0), T(15, 10, 0), "Standup")});
  day = drag(End::CtrlDrop);
  ASSERT_EQ(day->Entries().size(), 2u);
  EXPECT_EQ(day->Entries()[0].start, T(15, 9, 0));
  EXPECT_EQ(day->Entries()[0].journalId, 9u);
  EXPECT_TRUE(day->Entries()[0].visible);
  EXPECT_EQ(day->Entries()[1].start, T(15, 14, 0));
  EXPECT_EQ(day->Entries()[1].journalId, 0u);
  EXPECT_EQ(day->Entries()[1].subject, "Standup");
  View().Model().TakeDirty();

  // Escape: nothing moved, the entry visible where it was.
  Show("mover", {Core(9, T(15, 9, 0), T(15, 10, 0), "Standup")});
  day = drag(End::Escape);
  ASSERT_EQ(day->Entries().size(), 1u);
  EXPECT_EQ(day->Entries()[0].start, T(15, 9, 0));
  EXPECT_TRUE(day->Entries()[0].visible);
  EXPECT_FALSE(day->Entries()[0].modified);
  EXPECT_EQ(day->DraggedIndex(), -1);
  EXPECT_EQ(day->Ghost(), nullptr);
  EXPECT_FALSE(View().Model().Dirty());
}

TEST_F(AgendaViewTest, ADropOnAnotherDayLaysOutBothColumns) {
  Open();
  Command(ID_AGENDA_WORKING_WEEK);
  Show("planner", {Core(1, T(11, 9, 0), T(11, 10, 0), "Move me"), Core(2, T(11, 9, 20), T(11, 10, 20), "Stays"),
                   Core(3, T(12, 14, 0), T(12, 15, 0), "Tuesday")});
  ScrollTo(24);
  CDayDisplay& monday = Column(0);
  CDayDisplay& tuesday = Column(1);
  ASSERT_EQ(monday.Entries().size(), 2u);
  EXPECT_EQ(monday.Entries()[1].columnCount, 2);
  const POINT from = At(monday, 32, TimeToY(9, 0, 24) + 8);
  const POINT to = At(tuesday, 60, TimeToY(14, 0, 24) + 5);
  driver_.Drag(from, {ui::Driver::DragTo({from.x + 12, from.y + 12}), ui::Driver::DragTo(to)});
  ASSERT_EQ(monday.Entries().size(), 1u);
  EXPECT_EQ(monday.Entries()[0].subject, "Stays");
  EXPECT_EQ(monday.Entries()[0].columnCount, 1);
  ASSERT_EQ(tuesday.Entries().size(), 2u);
  EXPECT_EQ(tuesday.Entries()[1].subject, "Move me");
  EXPECT_EQ(tuesday.Entries()[1].start, T(12, 14, 0));
  EXPECT_EQ(tuesday.Entries()[1].journalId, 1u);
  EXPECT_EQ(tuesday.Entries()[1].column, 1);
  EXPECT_EQ(tuesday.Entries()[0].columnCount, 2);
  Repaint(*frame_);
  ASSERT_TRUE(driver_.SavePng(frame_->m_hWnd, VELDRA_BINARY_DIR "/client_agenda_working_week.png"));

  // A block that names no live column of this process is refused.
  CAgendaOleDropTarget target;
  const auto offer = [&](std::uint32_t process, std::uint32_t serial) {
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, 8);
    void* p = ::GlobalLock(block);
    std::memcpy(p, &process, 4);
    std::memcpy(static_cast<char*>(p) + 4, &serial, 4);
    ::GlobalUnlock(block);
    COleDataSource source;
    source.CacheGlobalData(static_cast<CLIPFORMAT>(AgendaItemFormat()), block);
    COleDataObject data;
    data.Attach(source.GetDataObject(), FALSE);
    return target.OnDragEnter(&tuesday, &data, 0, CPoint(60, 200));
  };
  EXPECT_EQ(offer(::GetCurrentProcessId(), 0xFFFFFFF0u), DROPEFFECT_NONE);  // no such column
  EXPECT_EQ(offer(::GetCurrentProcessId() + 1, monday.Serial()), DROPEFFECT_NONE);  // another process
  EXPECT_EQ(offer(::GetCurrentProcessId(), monday.Serial()), DROPEFFECT_NONE);  // no drag going on
}

TEST_F(AgendaViewTest, KeysMoveTheSelectionAndTheServerChangeReloads) {
  Open();
  Command(ID_AGENDA_WORKING_WEEK);
  Show("keys", {Core(5, T(13, 10, 0), T(13, 11, 0), "Wednesday")});
  ScrollTo(24);
  using Rows = std::optional<std::pair<int, int>>;
  driver_.Click(At(Column(0), 60, RowY(30)));
  driver_.Press(VK_DOWN);
  EXPECT_EQ(View().GetSelectedRows(Column(0).Date()), Rows({32, 33}));
  driver_.Press(VK_UP);
  EXPECT_EQ(View().GetSelectedRows(Column(0).Date()), Rows({31, 32}));
  driver_.Press(VK_RIGHT);  // the same rows on the next day, which takes the focus
  EXPECT_EQ(View().GetSelectedRows(Column(0).Date()), Rows());
  EXPECT_EQ(View().GetSelectedRows(Column(1).Date()), Rows({31, 32}));
  EXPECT_EQ(View().CurrentDate(), Column(1).Date());
  driver_.Keys("Shift+Right");
  EXPECT_EQ(View().GetSelectedRows(Column(1).Date()), Rows({31, 71}));
  EXPECT_EQ(View().GetSelectedRows(Column(2).Date()), Rows({0, 31}));

  // A double-click on an entry opens its message.
  mainFrame_.log.Take();
  CDayDisplay& wednesday = Column(2);
  driver_.Advance(1000);
  driver_.DoubleClick(At(wednesday, 60, TimeToY(10, 30, 24)));
  const std::vector<std::string> calls = mainFrame_.log.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().rfind("OpenJournalFile(52,5,0,0,1,", 0), 0u) << calls.back();

  // The server's notice of a changed calendar database: another name changes nothing, the
  // calendar's reads it again (nothing stored on this server).
  driver_.Click(At(wednesday, 60, RowY(40)));
  ASSERT_EQ(wednesday.Entries().size(), 1u);
  veldra::PostVeldra<veldra::Ev::AgendaEntryChanged>(View().m_hWnd, std::make_unique<std::string>("nobody"));
  driver_.Pump();
  EXPECT_EQ(wednesday.Entries().size(), 1u);
  veldra::PostVeldra<veldra::Ev::AgendaEntryChanged>(View().m_hWnd, std::make_unique<std::string>("keys"));
  driver_.Pump();
  EXPECT_TRUE(Column(2).Entries().empty());
}

TEST_F(AgendaViewTest, TheFrameBorderFlagLeavesTheExtraBorderOut) {
  CRect inner[2];
  for (const bool border : {false, true}) {
    mainFrame_.frameBorder = border;
    Open(700, 400);
    // The caption bar holds only the calendar buttons.
    ASSERT_EQ(frame_->GetCaptionBar().GetItemCount(), 1);
    auto* bar = dynamic_cast<CToolBar*>(frame_->GetCaptionBar().GetItemWindow(0));
    ASSERT_NE(bar, nullptr);
    std::vector<UINT> commands;
    for (int i = 0; i < bar->GetCount(); ++i) commands.push_back(bar->GetItemID(i));
    EXPECT_EQ(commands, (std::vector<UINT>{ID_AGENDA_DAY, ID_AGENDA_WORKING_WEEK, ID_AGENDA_WEEK, ID_AGENDA_MONTH,
                                           ID_SEPARATOR, ID_AGENDA_PREVIOUS, ID_AGENDA_NEXT}));
    View().GetClientRect(&inner[border]);
    Close();
  }
  EXPECT_EQ(inner[1].Width() - inner[0].Width(), 4);
  EXPECT_EQ(inner[1].Height() - inner[0].Height(), 4);

  // The active view's menu for the main menu bar: the "Calendar" popup of the mode commands.
  bool inserted = false;
  for (const std::string& call : mainFrame_.log.Take())
    inserted = inserted || (call.rfind("InsertViewMenu(", 0) == 0 && call.find(",7321,Calendar)") != std::string::npos);
  EXPECT_TRUE(inserted);
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_AGENDA_MENU));
  CString caption;
  menu.GetMenuString(0, caption, MF_BYPOSITION);
  EXPECT_EQ(caption, CString(u"Calendar"));
  CMenu* popup = menu.GetSubMenu(0);
  ASSERT_NE(popup, nullptr);
  std::vector<std::pair<UINT, std::string>> items;
  for (int i = 0; i < popup->GetMenuItemCount(); ++i) {
    CString text;
    popup->GetMenuString(i, text, MF_BYPOSITION);
    items.emplace_back(popup->GetMenuItemID(i), CStringA(text).GetString());
  }
  const std::vector<std::pair<UINT, std::string>> want{
      {ID_AGENDA_DAY, "Day view"}, {ID_AGENDA_WORKING_WEEK, "Working week"}, {ID_AGENDA_WEEK, "Week"},
      {ID_AGENDA_MONTH, "Month"},  {0, ""},                                   {ID_AGENDA_TODAY, "Today"},
      {ID_AGENDA_NEXT, "Next"},    {ID_AGENDA_PREVIOUS, "Previous"},          {0, ""},
      {ID_AGENDA_SMALL_CALENDAR, "Small calendar view"}, {ID_AGENDA_TOOLBAR, "Toolbar"}};
  EXPECT_EQ(items, want);
}

}  // namespace
}  // namespace agenda
