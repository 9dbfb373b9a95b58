// The time interval control: its editing rules as tables over the model alone (insert, delete,
// move, resize, combine, snap, keys, the notify mask, the menu's greying, the tiling invariant
// under random edits), then the window in a host dialog driven by mouse, keys and context menu,
// with its picture read back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/wizard_res.h"
#include "testing/root_fixture.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/input.h"
#include "win32/mmsystem.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"
#include "wizard/time_interval_ctrl.h"

namespace {

using Span = std::tuple<int, int, std::u16string>;  // start, length, type

// Copies start, length and type by value, so one expectation can compare the whole list with a
// literal and later edits to the model leave the copy as it was.
std::vector<Span> Spans(TimeIntervalModel& m) {
  std::vector<Span> out;
  for (TIC_INTERVAL* iv : m.Intervals()) out.emplace_back(iv->start, iv->length, iv->type.GetString());
  return out;
}

// Takes the window's place behind the model: it answers the delete question with `answer` and
// records what the model reports, so the editing rules can be tested without a window.
struct RecordingHost : TimeIntervalModel::Host {
  std::vector<std::pair<UINT, Span>> notices;
  int refusals = 0;
  bool answer = true;
  int asked = 0;
  void Notify(UINT code, TIC_INTERVAL* iv) override {
    // The values are copied at the moment of the notice. The tests read them later, when a deleted
    // interval has already left the list and others may have been edited again.
    notices.push_back({code, {iv->start, iv->length, iv->type.GetString()}});
  }
  bool ConfirmDelete(const CString&) override {
    // Counting the questions shows whether a bulk delete goes on asking after a refusal.
    ++asked;
    return answer;
  }
  void Refuse() override { ++refusals; }
  void Changed() override {}
  std::vector<UINT> Codes() const {
    std::vector<UINT> c;
    for (const auto& n : notices) c.push_back(n.first);
    return c;
  }
};

struct Model : ::testing::Test {
  void SetUp() override {
    m.SetHost(&host);
    m.AddBlockType(u"OPEN", u"Open", RGB(0, 160, 0), RGB(255, 255, 255));
    m.AddBlockType(u"CLOSED", u"Closed", RGB(200, 0, 0), RGB(255, 255, 255));
  }
  // gap, OPEN [480,540), gap, OPEN [600,660), gap
  void TwoOpen() {
    // Afterwards the list has five entries: the typed intervals are At(1) and At(3), the gaps
    // At(0), At(2) and At(4). The tests rely on these indices.
    ASSERT_TRUE(m.AddInterval(480, 60, u"OPEN", nullptr));
    ASSERT_TRUE(m.AddInterval(600, 60, u"OPEN", nullptr));
  }
  TIC_INTERVAL* At(int index) { return m.Intervals().at(static_cast<std::size_t>(index)); }
  // Checks the rule that the edits must keep: the intervals cover minutes 0 to 1440 without holes
  // or overlaps, and typed intervals and gaps take turns, with a gap at both ends.
  void ExpectTiling() {
    int at = 0;
    bool lastTyped = true;  // the list starts with a gap
    for (TIC_INTERVAL* iv : m.Intervals()) {
      EXPECT_EQ(iv->start, at);
      // Zero is a legal length: two typed intervals that touch, or one that touches an end of the
      // day, still have an empty gap beside them, which keeps the alternation intact.
      EXPECT_GE(iv->length, 0);
      // After a typed interval `!lastTyped` is false, so IsGap() has to be true; after a gap it is
      // the other way round.
      EXPECT_NE(iv->IsGap(), !lastTyped) << "typed intervals alternate with gaps";
      lastTyped = !iv->IsGap();
      at = iv->End();
    }
    EXPECT_EQ(at, 1440);
    EXPECT_FALSE(lastTyped) << "the last interval is a gap";
  }

  TimeIntervalModel m;
  RecordingHost host;
};

TEST_F(Model, InsertSplitsTheGapAndAddIntervalRefusesWhatDoesNotFit) {
  // A new model is not empty: it holds one gap over the whole day, and that gap is already
  // selected.
  EXPECT_EQ(Spans(m), (std::vector<Span>{{0, 1440, u""}}));
  EXPECT_TRUE(At(0)->Selected());
  TIC_INTERVAL* open = m.AddInterval(480, 60, u"OPEN", nullptr);
  ASSERT_NE(open, nullptr);
  // The day's gap of 1440 minutes is split into 480 before the interval, the 60 of the interval
  // and 900 behind it.
  EXPECT_EQ(Spans(m), (std::vector<Span>{{0, 480, u""}, {480, 60, u"OPEN"}, {540, 900, u""}}));
  EXPECT_EQ(host.Codes(), std::vector<UINT>{TICN_INSERTED});
  // A range inside a typed interval gives that interval; one across a boundary, none.
  EXPECT_EQ(m.AddInterval(490, 10, u"OPEN", nullptr), open);
  // [500, 600) begins inside OPEN but runs past its end at 540, so nothing is returned and nothing
  // is inserted.
  EXPECT_EQ(m.AddInterval(500, 100, u"OPEN", nullptr), nullptr);
  // A type has to be registered with AddBlockType before it can be used for an interval, as the
  // type of new ones or as the default.
  EXPECT_EQ(m.AddInterval(0, 60, u"NOSUCH", nullptr), nullptr);
  EXPECT_FALSE(m.SetNewIntervalType(u"NOSUCH"));
  EXPECT_FALSE(m.SetDefaultType(u"NOSUCH", nullptr));

  TimeIntervalModel fresh;
  fresh.AddBlockType(u"OPEN", u"Open", 0, 0);
  ASSERT_TRUE(fresh.AddInterval(0, 60, u"OPEN", nullptr));
  // An interval at minute 0 leaves an empty gap in front of it, so the list still begins with a
  // gap; the rest of the day is 1440 - 60 = 1380.
  EXPECT_EQ(Spans(fresh), (std::vector<Span>{{0, 0, u""}, {0, 60, u"OPEN"}, {60, 1380, u""}}));
}

TEST_F(Model, MovesAndResizesSnapAndStayWithinTheirGaps) {
  // The zoom level sets the snap step: 30 minutes at level 0, then 15, 5, 1 and 1. At level 0 a
  // delta of 44 snaps to 30, giving start 510, while 45 snaps to 60, giving 540. Moves stop at 0
  // and at 1440 - 60 = 1380. A resize keeps the start, never goes below one snap step (30 at level
  // 0, 1 at level 3) and ends at the day's end, 1440 - 480 = 960.
  struct Case {
    int zoom;
    bool resize;
    int delta;
    int start, length;  // of the interval [480, 540) after the edit
  } cases[] = {
      {0, false, 44, 510, 60},   {0, false, 45, 540, 60},    {0, false, -44, 450, 60},
      {0, false, -9999, 0, 60},  {0, false, 9999, 1380, 60}, {1, false, 8, 495, 60},
      {2, false, 3, 485, 60},    {3, false, 1, 481, 60},     {4, false, 1, 481, 60},
      {0, true, 44, 480, 90},    {0, true, -300, 480, 30},   {3, true, -300, 480, 1},
      {0, true, 9999, 480, 960},
  };
  for (const Case& c : cases) {
    // A new model for each case, so that each edit starts from [480, 540) with no other typed
    // interval to stop it.
    TimeIntervalModel model;
    model.AddBlockType(u"OPEN", u"Open", 0, 0);
    for (int i = 0; i < c.zoom; ++i) model.ZoomIn();
    TIC_INTERVAL* iv = model.AddInterval(480, 60, u"OPEN", nullptr);
    if (c.resize)
      model.Resize(iv, c.delta);
    else
      model.Move(iv, c.delta);
    EXPECT_EQ(std::make_pair(iv->start, iv->length), std::make_pair(c.start, c.length))
        << "zoom " << c.zoom << (c.resize ? " resize " : " move ") << c.delta;
  }
  // A move stops at the previous interval; a gap does not move.
  TwoOpen();
  // At(3) starts at 600, and 200 minutes earlier would overlap At(1), which ends at 540. The move
  // therefore stops at 540, and the gap between them shrinks to length 0 but stays in the list.
  m.Move(At(3), -200);
  EXPECT_EQ(At(3)->start, 540);
  EXPECT_EQ(At(2)->length, 0);
  m.Move(At(2), 30);
  EXPECT_EQ(Spans(m)[2], (Span{540, 0, u""}));
}

TEST_F(Model, DeleteMergesTheGapsAndCombineKeepsTheGapBetween) {
  TwoOpen();
  EXPECT_FALSE(m.Delete(At(0)));  // a gap
  EXPECT_EQ(host.refusals, 1);
  ASSERT_TRUE(m.Delete(At(1)));
  // The gap before, the deleted interval and the gap behind it become one gap: 480 + 60 + 60 =
  // 600.
  EXPECT_EQ(Spans(m), (std::vector<Span>{{0, 600, u""}, {600, 60, u"OPEN"}, {660, 780, u""}}));
  // The deleting notice still carries the interval's own start, length and type, so a host can
  // read them before they are lost.
  EXPECT_EQ(host.notices.back(), (std::pair<UINT, Span>{TICN_DELETING, {480, 60, u"OPEN"}}));

  // Puts back the interval just deleted, so the two OPEN ones are At(1) and At(3) again.
  m.AddInterval(480, 60, u"OPEN", nullptr);
  TIC_INTERVAL* first = At(1);
  ASSERT_EQ(m.CombinePartner(first), At(3));
  host.notices.clear();
  m.Combine(first);
  // The partner's 60 minutes are added to the first interval, 60 + 60 = 120, and the partner
  // disappears. The hour that lay between them is not swallowed: it joins the last gap, 60 + 780 =
  // 840.
  EXPECT_EQ(Spans(m), (std::vector<Span>{{0, 480, u""}, {480, 120, u"OPEN"}, {600, 840, u""}}));
  // The partner's deletion is reported before the new length of the interval that stays.
  EXPECT_EQ(host.Codes(), (std::vector<UINT>{TICN_DELETING, TICN_RESIZED}));
  // Combining from the later interval moves it to the earlier one's place.
  TimeIntervalModel later;
  later.AddBlockType(u"OPEN", u"Open", 0, 0);
  later.AddInterval(480, 60, u"OPEN", nullptr);
  TIC_INTERVAL* second = later.AddInterval(600, 60, u"OPEN", nullptr);
  later.Combine(second);
  // The later interval keeps its end at 660 and grows backwards to 120 minutes, so it starts at
  // 540; the hour between the two now belongs to the gap in front, 480 + 60 = 540.
  EXPECT_EQ(Spans(later), (std::vector<Span>{{0, 540, u""}, {540, 120, u"OPEN"}, {660, 780, u""}}));
  // Different types have no partner.
  m.AddInterval(700, 30, u"CLOSED", nullptr);
  // At(3) is the new CLOSED interval at 700, and the only other typed one is OPEN.
  EXPECT_EQ(m.CombinePartner(At(3)), nullptr);
}

TEST_F(Model, NotificationsFollowTheirMaskBits) {
  // Each notice code with the mask bit that lets it through.
  const struct {
    UINT code;
    unsigned bit;
  } codes[] = {{TICN_DEFAULTTYPE, 0}, {TICN_INSERTED, 1}, {TICN_DELETING, 2}, {TICN_TYPECHANGED, 4},
               {TICN_MOVED, 5},       {TICN_RESIZED, 6},  {TICN_PROPERTIES, 7}};
  for (const auto& c : codes) {
    TimeIntervalModel model;
    RecordingHost seen;
    model.SetHost(&seen);
    model.AddBlockType(u"OPEN", u"Open", 0, 0);
    model.AddBlockType(u"CLOSED", u"Closed", 0, 0);
    // All bits are set except the one under test, so exactly one kind of notice should be missing.
    model.SetNotifyMask(~(1u << c.bit));
    model.SetDefaultType(u"OPEN", nullptr);
    TIC_INTERVAL* iv = model.AddInterval(480, 60, u"OPEN", nullptr);
    model.ChooseType(iv, u"CLOSED");
    // Keys act on the selected interval, so it has to be selected before the two key presses
    // below.
    model.Select(iv);
    // Of the three flags after the key, the first turns the arrow into a move and the second into
    // a resize; the third says that the key is repeating.
    model.Key(VK_RIGHT, true, false, false);
    model.Key(VK_RIGHT, false, true, false);
    model.Properties(iv);
    // Comes last, because the interval must not be used once it has been deleted.
    model.Delete(iv);
    std::vector<UINT> want;
    for (const auto& all : codes)
      if (all.code != c.code) want.push_back(all.code);
    // The order of the edits above: default, inserted, type changed, moved, resized, properties, deleting.
    std::vector<UINT> order = {TICN_DEFAULTTYPE, TICN_INSERTED, TICN_TYPECHANGED, TICN_MOVED,
                               TICN_RESIZED,     TICN_PROPERTIES, TICN_DELETING};
    // Removing one code from the full sequence checks two things at once: the masked notice is
    // silent, and the other six still arrive in their order.
    std::erase(order, c.code);
    EXPECT_EQ(seen.Codes(), order) << "mask without bit " << c.bit;
  }
}

TEST_F(Model, KeysCycleZoomSelectMoveResizeInsertDeleteAndCombine) {
  ASSERT_TRUE(m.SetNewIntervalType(u"CLOSED"));
  m.Key(VK_INSERT, false, false, false);  // over the selected whole-day gap
  // Insert fills the selected gap completely, which leaves an empty gap at each end of the day.
  EXPECT_EQ(Spans(m), (std::vector<Span>{{0, 0, u""}, {0, 1440, u"CLOSED"}, {1440, 0, u""}}));
  // Brings back the single whole-day gap, in which TwoOpen has room for its intervals.
  m.Delete(At(1));
  TwoOpen();
  m.Select(At(1));
  // Space walks the map's order from the current type.
  const std::vector<CString> keys = m.BlockTypeKeys();
  ASSERT_EQ(keys.size(), 2u);
  // The order of the keys is not assumed. With two types, the one after OPEN is simply the other
  // one, and a second press of Space comes back to OPEN.
  const CString next = keys[0] == CString(u"OPEN") ? keys[1] : keys[0];
  m.Key(VK_SPACE, false, false, false);
  EXPECT_EQ(At(1)->type, next);
  m.Key(VK_SPACE, false, false, false);
  EXPECT_EQ(At(1)->type, CString(u"OPEN"));
  // Ctrl+Right: one snap step, five when the key repeats.
  m.Key(VK_RIGHT, true, false, false);
  // One step at zoom 0 is 30 minutes: 480 + 30.
  EXPECT_EQ(At(1)->start, 510);
  m.Key(VK_LEFT, true, false, true);
  // Five steps of 30 minutes back: 510 - 150.
  EXPECT_EQ(At(1)->start, 360);
  m.Key(VK_RIGHT, false, true, false);
  EXPECT_EQ(At(1)->length, 90);
  // Right selects the next interval of positive length: the gap after.
  m.Key(VK_RIGHT, false, false, false);
  EXPECT_TRUE(At(2)->Selected());
  m.Key(VK_DELETE, false, false, false);  // a gap: refused
  EXPECT_EQ(host.refusals, 1);
  // Goes back from the gap to the OPEN interval, which has a partner of its type to combine with.
  m.Key(VK_LEFT, false, false, false);
  m.Key(VK_F5, false, false, false);
  // F5 combined the two OPEN intervals, leaving one typed interval and the gaps around it.
  EXPECT_EQ(Spans(m).size(), 3u);
  // Page Up four times: one hour, one-minute steps; a fifth does nothing.
  for (int i = 0; i < 5; ++i) m.Key(VK_PRIOR, false, false, false);
  EXPECT_EQ(m.Zoom(), 4);
  EXPECT_EQ(m.Page(), 1);
  EXPECT_EQ(m.SnapStep(), 1);
  m.Key(VK_NEXT, false, false, false);
  EXPECT_EQ(m.Page(), 3);
}

TEST_F(Model, MenuGreyingFollowsTheIntervalAndItsCommandsEdit) {
  TwoOpen();
  m.SetPropertiesItem(true);
  // On a gap the items that need a typed interval are greyed and New is open; on a typed interval
  // it is the reverse. Zoom out is greyed because the model is still at level 0.
  const auto gap = m.MenuFor(At(0));
  EXPECT_TRUE(gap.statusGreyed);
  EXPECT_TRUE(gap.deleteGreyed);
  EXPECT_TRUE(gap.combineGreyed);
  EXPECT_FALSE(gap.newGreyed);
  EXPECT_TRUE(gap.propertiesGreyed) << "a gap without a default type";
  EXPECT_FALSE(gap.zoomInGreyed);
  EXPECT_TRUE(gap.zoomOutGreyed);
  const auto typed = m.MenuFor(At(1));
  EXPECT_FALSE(typed.statusGreyed);
  // Combine is open because At(3) has the same type and can be the partner.
  EXPECT_FALSE(typed.combineGreyed);
  EXPECT_TRUE(typed.newGreyed);
  EXPECT_FALSE(typed.propertiesGreyed);
  EXPECT_EQ(typed.checkedType, CString(u"OPEN"));
  // "New" with a type over the first gap; the greyed Status submenu does nothing there.
  const std::size_t closed = typed.types[0] == CString(u"CLOSED") ? 0 : 1;
  m.MenuCommand(At(0), gap, gap.StatusId(closed));
  // Still five entries, so the command of a greyed item changes nothing even when it is sent
  // directly.
  EXPECT_EQ(Spans(m).size(), 5u);
  m.MenuCommand(At(0), gap, gap.NewId(closed));
  // The new interval fills the whole gap [0, 480) and comes second, behind an empty gap at minute
  // 0.
  EXPECT_EQ(Spans(m)[1], (Span{0, 480, u"CLOSED"}));
  // Default from the menu, then "(None)".
  m.MenuCommand(At(1), typed, typed.DefaultId(closed));
  EXPECT_EQ(m.DefaultType(), CString(u"CLOSED"));
  // A default type gives a gap something to show properties for, so the item is no longer greyed.
  EXPECT_FALSE(m.MenuFor(At(0)).propertiesGreyed);
  m.MenuCommand(At(1), typed, typed.NoneId());
  EXPECT_TRUE(m.DefaultType().IsEmpty());
  // Auto-combine after a retype from the menu: the partner two places before goes, and the
  // retyped interval takes its length at its own place.
  TimeIntervalModel combining;
  combining.AddBlockType(u"OPEN", u"Open", 0, 0);
  combining.AddBlockType(u"CLOSED", u"Closed", 0, 0);
  // The first argument of SetStyle takes style bits away, the second adds them.
  combining.SetStyle(0, TICS_AUTOCOMBINE);
  combining.AddInterval(480, 60, u"CLOSED", nullptr);
  TIC_INTERVAL* open = combining.AddInterval(600, 60, u"OPEN", nullptr);
  const auto menu = combining.MenuFor(open);
  const std::size_t closedAt = menu.types[0] == CString(u"CLOSED") ? 0 : 1;
  combining.MenuCommand(open, menu, menu.StatusId(closedAt));
  // Once retyped, [600, 660) matches the CLOSED interval at 480. That one goes, and the retyped
  // one grows to 120 minutes with its end still at 660, so it starts at 540.
  EXPECT_EQ(Spans(combining), (std::vector<Span>{{0, 540, u""}, {540, 120, u"CLOSED"}, {660, 780, u""}}));
}

TEST_F(Model, DeleteAllEndsWhenTheUserRefusesAndTheTilingHoldsUnderRandomEdits) {
  TwoOpen();
  m.SetStyle(0, TICS_CONFIRMDELETE);
  host.answer = false;
  m.DeleteAllIntervals();
  // One question for two typed intervals: the first refusal ends the whole run, and all five
  // entries are still there.
  EXPECT_EQ(host.asked, 1);
  EXPECT_EQ(Spans(m).size(), 5u);
  host.answer = true;
  m.DeleteAllIntervals();
  EXPECT_EQ(Spans(m), (std::vector<Span>{{0, 1440, u""}}));
  m.SetStyle(TICS_CONFIRMDELETE, 0);

  // A fixed seed, so a failing run can be repeated with the same edits.
  std::mt19937 random(7);
  const CString types[] = {u"OPEN", u"CLOSED"};
  for (int step = 0; step < 3000; ++step) {
    // Fetched anew at each step, because the previous edit may have removed intervals. The pick
    // below includes gaps, so edits that must be refused are tried as well.
    const auto all = m.Intervals();
    TIC_INTERVAL* iv = all[random() % all.size()];
    switch (random() % 9) {
      // Start and length are drawn independently, so many ranges cross a boundary, run past 1440
      // or have length 0; the tiling must hold whether or not they are accepted.
      case 0: m.AddInterval(static_cast<int>(random() % 1440), static_cast<int>(random() % 200), types[random() % 2], nullptr); break;
      case 1: m.Move(iv, static_cast<int>(random() % 400) - 200); break;
      case 2: m.Resize(iv, static_cast<int>(random() % 400) - 200); break;
      case 3: m.Delete(iv); break;
      case 4: m.Combine(iv); break;
      case 5: m.ChooseType(iv, types[random() % 2]); break;
      case 6: m.Key(VK_SPACE, false, false, false); break;
      case 7: random() % 2 ? m.ZoomIn() : m.ZoomOut(); break;
      default: m.Select(iv); m.Key(VK_INSERT, false, false, false); break;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTiling()) << "step " << step;
    // ExpectTiling reports through EXPECTs, which do not stop the test. This check ends the loop
    // at the first broken step instead of repeating the failure for the remaining ones.
    if (HasFailure()) return;
  }
}

// ---- The window.

class CTicHost : public CDialog {
 public:
  CTicHost() : CDialog(IDD_WHOST) {}
  std::vector<std::pair<UINT, Span>> seen;

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    // The cast is made before the sender is known, so only the common header may be read until the
    // id has been checked; other senders go on to the base class.
    const auto* nm = reinterpret_cast<const TIC_NMHDR*>(lParam);
    if (nm->hdr.idFrom == 50) {
      seen.push_back({nm->hdr.code, {nm->interval->start, nm->interval->length, nm->interval->type.GetString()}});
      return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
  }
};

struct Control : testing_support::RootTest {
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(host.Create(IDD_WHOST));
    host.MoveWindow(0, 0, 560, 160);
    host.ShowWindow(SW_SHOW);
    // Id 50 is the one that CTicHost::OnNotify listens for.
    ASSERT_TRUE(tic.Create(WS_VISIBLE | WS_TABSTOP, RECT{10, 10, 530, 110}, &host, 50));
    tic.AddBlockType(u"OPEN", u"Open", RGB(0, 160, 0), RGB(255, 255, 255));
    tic.AddBlockType(u"CLOSED", u"Closed", RGB(200, 0, 0), RGB(255, 255, 255));
    // The type that the Insert key gives to a new interval.
    tic.SetNewIntervalType(u"OPEN");
    driver.Pump();
  }
  void TearDown() override {
    // The last test destroys the host itself, so there may be no window left here. Otherwise it
    // has to go before the base fixture is torn down.
    if (host.m_hWnd) host.DestroyWindow();
    RootTest::TearDown();
  }
  // Screen position of a minute on the bar, for the mouse. A negative y stands for the middle of
  // the bar.
  POINT At(int minute, int y = -1) {
    const RECT& bar = tic.IntervalRect();
    return ui::Driver::ScreenPoint(tic, POINT{tic.Model().MinuteToX(minute), y < 0 ? (bar.top + bar.bottom) / 2 : y});
  }

  ui::Driver driver;
  CTicHost host;
  CTimeIntervalCtrl tic;
};

TEST_F(Control, TheMouseMovesAndResizesAndThePictureShowsEachTypeBetweenItsEnds) {
  tic.AddInterval(480, 120, u"OPEN", nullptr);
  tic.AddInterval(900, 60, u"CLOSED", nullptr);
  // Adding the two intervals was reported too; only the notices from the mouse should count.
  host.seen.clear();
  // Grab the inside of [480, 600) and drag it by two hours.
  driver.Drag(At(520), {ui::Driver::DragTo(At(640))});
  driver.Pump();
  ASSERT_FALSE(host.seen.empty());
  EXPECT_EQ(host.seen.back(), (std::pair<UINT, Span>{TICN_MOVED, {600, 120, u"OPEN"}}));
  // Its right edge, pulled by an hour.
  driver.Drag(At(720), {ui::Driver::DragTo(At(780))});
  driver.Pump();
  EXPECT_EQ(host.seen.back(), (std::pair<UINT, Span>{TICN_RESIZED, {600, 180, u"OPEN"}}));

  const std::string png = testing_support::ScratchPath("time_interval_control.png");
  ASSERT_TRUE(driver.SavePng(tic.m_hWnd, png));
  const RECT& bar = tic.IntervalRect();
  const int y = bar.top + 1;  // inside the fill, above the texts
  win32::ScopedGetDC dc(tic.m_hWnd);
  const auto& model = tic.Model();
  // Points ten minutes inside each end of [600, 780) and [900, 960), read from the window itself
  // and not from the saved picture.
  const struct {
    int minute;
    COLORREF colour;
  } probes[] = {{610, RGB(0, 160, 0)}, {770, RGB(0, 160, 0)}, {910, RGB(200, 0, 0)}, {950, RGB(200, 0, 0)}};
  for (const auto& p : probes) EXPECT_EQ(::GetPixel(dc.get(), model.MinuteToX(p.minute), y), p.colour) << p.minute;
  // Ten minutes outside each end of the same two intervals.
  for (int minute : {590, 790, 890, 970})
    EXPECT_NE(::GetPixel(dc.get(), model.MinuteToX(minute), y), RGB(0, 160, 0)) << minute;
}

TEST_F(Control, KeysAndTheContextMenuEditTheSelectedInterval) {
  tic.SetFocus();
  driver.Pump();
  // A new control has the whole-day gap selected, so Insert works without a selection made first.
  driver.Press(VK_INSERT);
  driver.Pump();
  ASSERT_FALSE(host.seen.empty());
  EXPECT_EQ(host.seen.back().first, TICN_INSERTED);
  // The keyboard's context menu (at -1, -1): Delete.
  driver.ExpectPopupMenu(kTicCommandDelete);
  tic.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tic.m_hWnd), MAKELPARAM(-1, -1));
  driver.Pump();
  EXPECT_EQ(host.seen.back().first, TICN_DELETING);
  // Only the whole-day gap is left, and it is what the next steps work on.
  EXPECT_EQ(tic.Model().Intervals().size(), 1u);
  // A gap: Delete is refused with the exclamation sound.
  win32::TakePlayedSounds();
  driver.Press(VK_DELETE);
  driver.Pump();
  const auto sounds = win32::TakePlayedSounds();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].sound, std::u16string(u"SystemExclamation"));
  // The menu of a gap by its path: New / Closed.
  driver.ExpectPopupMenu(u"New/Closed");
  tic.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tic.m_hWnd), MAKELPARAM(-1, -1));
  driver.Pump();
  EXPECT_EQ(tic.Model().Intervals().at(1)->type, CString(u"CLOSED"));
  // Page Up enables the scroll bar.
  EXPECT_FALSE(tic.ScrollBar().IsWindowEnabled());
  driver.Press(VK_PRIOR);
  driver.Pump();
  EXPECT_TRUE(tic.ScrollBar().IsWindowEnabled());
  // Destroying the window deletes the intervals it holds unless the host silenced it first.
  host.seen.clear();
  tic.SetNotifyMask(0);
  host.DestroyWindow();
  EXPECT_TRUE(host.seen.empty());
}

}  // namespace
