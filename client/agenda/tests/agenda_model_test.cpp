#include "agenda/agenda_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "afx.h"
#include "agenda/appointment_records.h"
#include "agenda/calendar_days.h"
#include "client_framework/login_state.h"
#include "uicommon/date_text.h"
#include "win32/timezone.h"

namespace agenda {
namespace {

// The client as the model sees it, with a step clock the test drives: a worker's wait step ends
// when the test grants it, and tasks posted for the user-interface thread wait in a queue that
// the test (the user-interface thread here) runs.
class FakeServices : public AgendaServices {
 public:
  bool loggedIn = true;
  bool startupSyncDone = false;
  bool acceptSends = true;
  std::vector<std::pair<std::uint32_t, std::string>> syncs;
  std::vector<std::uint32_t> updates;
  std::vector<std::string> newEntries;

  bool LoggedIn() const override { return loggedIn; }
  bool StartupSyncDone() const override { return startupSyncDone; }
  std::string LoggedInUser() const override { return "me"; }
  std::string NodeName() const override { return "TESTSRV"; }
  bool UserAlias(const std::string& owner, std::string& alias) override {
    if (owner.rfind("noalias", 0) == 0) return false;
    alias = "A-" + owner;
    return true;
  }
  bool DbSync(std::uint32_t type, const std::string& name) override {
    syncs.emplace_back(type, name);
    return true;
  }
  bool SendUpdate(const AgendaItem& item) override {
    updates.push_back(item.journalId);
    return acceptSends;
  }
  bool SendNew(const Calendar&, const AgendaItem& item) override {
    newEntries.push_back(item.subject);
    return acceptSends;
  }
  std::map<std::string, std::vector<directory::JRNREC>> records;  // by database name
  std::vector<directory::JRNREC> CalendarRecords(const Calendar& calendar) override {
    return records[calendar.databaseName];
  }
  void PostToUi(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void WaitStep(const std::atomic<bool>& stop) override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    // The stop flag is not signalled: look at it now and then.
    while (grants_ == 0 && !stop) changed_.wait_for(lock, std::chrono::milliseconds(5));
    if (grants_ > 0) {
      --grants_;
      ++consumed_;
    }
    --waiting_;
    changed_.notify_all();
  }

  // Lets the waiting worker take n steps, one at a time, each until it waits again.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return waiting_ > 0; });
      const long target = consumed_ + 1;
      ++grants_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return consumed_ >= target && waiting_ > 0; });
    }
  }
  // Runs the posted tasks.
  void Drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  // Steps and runs what the worker posted.
  void Pass(int steps) {
    Step(steps);
    Drain();
  }
  std::size_t SyncsOf(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& s : syncs) n += s.first == 2 && s.second == name;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  int waiting_ = 0;
  int grants_ = 0;
  long consumed_ = 0;
};

class AgendaModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(win32::SetProcessTimeZone("Europe/Berlin")); }
  void TearDown() override { win32::SetProcessTimeZone(""); }

  // Local wall-clock time (the day has 23 hours: midnight plus 23:30 would be the next day).
  static std::int64_t At(const CivilDate& day, int hour, int minute) {
    return CTime(day.year, day.month, day.day, hour, minute, 0).GetTime();
  }
  // A calendar attached to the model with entries: journal ids 11 and 12 on the day, and a
  // typed entry (id 0).
  Calendar* Attach(AgendaModel& model, const std::string& owner) {
    model.OpenCalendar(owner, "work");
    Calendar* c = model.Calendars().back();
    c->entries[1] = EntryCore{"", 11, At(day_, 9, 0), At(day_, 10, 0), "Stand-up", ""};
    c->entries[2] = EntryCore{"", 12, At(day_, 11, 0), At(day_, 12, 0), "Review", ""};
    c->entries[3] = EntryCore{"", 0, At(day_, 14, 0), At(day_, 15, 0), "Typed", ""};
    model.AddColumn(LocalMidnight(day_));
    model.ReloadAll();
    return c;
  }
  AgendaItem& Entry(AgendaModel& model, const std::string& subject) {
    for (AgendaItem& item : model.Columns()[0].entries)
      if (item.subject == subject) return item;
    throw std::logic_error("no entry " + subject);
  }
  void Edit(AgendaModel& model, const std::string& subject, const std::string& to) {
    AgendaItem& item = Entry(model, subject);
    item.subject = to;
    item.modified = true;
    model.SetDirty();
  }

  FakeServices services_;
  CivilDate day_{2024, 3, 31};  // the day the clocks go forward
};

// A pass saves every modified entry once, whatever the number of edits; a typed entry goes to the
// server once as a new appointment; the calendars are synchronised when the worker starts and
// ten steps after each save.
TEST_F(AgendaModelTest, SavePassesSendEachChangeOnceAndSynchroniseFiveSecondsLater) {
  AgendaModel model(services_);
  Calendar* calendar = Attach(model, "save-owner");
  const std::string db = calendar->databaseName;
  EXPECT_EQ(services_.SyncsOf(db), 1u);  // on attaching
  model.StartSaveWorker();
  services_.Pass(1);
  EXPECT_EQ(services_.SyncsOf(db), 2u);  // the worker's first step

  Edit(model, "Stand-up", "Stand-up, moved");
  Edit(model, "Stand-up, moved", "Stand-up, moved again");
  Edit(model, "Typed", "Typed, named");
  services_.Pass(19);
  EXPECT_EQ(services_.updates, std::vector<std::uint32_t>{11});
  EXPECT_EQ(services_.newEntries, std::vector<std::string>{"Typed, named"});
  EXPECT_FALSE(Entry(model, "Stand-up, moved again").modified);
  EXPECT_TRUE(Entry(model, "Typed, named").submitted);

  services_.Pass(9);
  EXPECT_EQ(services_.SyncsOf(db), 2u);
  services_.Pass(1);
  EXPECT_EQ(services_.SyncsOf(db), 3u);  // 10 steps after the save

  // A submitted typed entry edited again is not sent as a second new appointment.
  Edit(model, "Typed, named", "Typed, renamed");
  services_.Pass(20);
  services_.Pass(20);
  EXPECT_EQ(services_.updates, std::vector<std::uint32_t>{11});
  EXPECT_EQ(services_.newEntries.size(), 1u);
}

TEST_F(AgendaModelTest, AChangeTheServerRefusesStaysModifiedAndIsSentAgain) {
  AgendaModel model(services_);
  Attach(model, "refuse-owner");
  model.StartSaveWorker();
  services_.acceptSends = false;
  Edit(model, "Review", "Review, later");
  services_.Pass(20);
  EXPECT_EQ(services_.updates, std::vector<std::uint32_t>{12});
  EXPECT_TRUE(Entry(model, "Review, later").modified);
  EXPECT_TRUE(model.Dirty());

  services_.acceptSends = true;
  services_.Pass(20);
  EXPECT_EQ(services_.updates, (std::vector<std::uint32_t>{12, 12}));
  EXPECT_FALSE(Entry(model, "Review, later").modified);
  services_.Pass(20);
  EXPECT_EQ(services_.updates.size(), 2u);

  // No save while an edit or a drag is going on.
  model.SetBusy(true);
  Edit(model, "Stand-up", "Stand-up, busy");
  services_.Pass(20);
  EXPECT_EQ(services_.updates.size(), 2u);
  model.SetBusy(false);
  services_.Pass(20);
  EXPECT_EQ(services_.updates, (std::vector<std::uint32_t>{12, 12, 11}));
}

TEST_F(AgendaModelTest, ClosingSoonAfterASaveStillSynchronises) {
  auto model = std::make_unique<AgendaModel>(services_);
  const std::string db = Attach(*model, "close-owner")->databaseName;
  model->StartSaveWorker();
  Edit(*model, "Stand-up", "Stand-up, closing");
  services_.Pass(20);
  services_.Pass(3);
  const std::size_t before = services_.SyncsOf(db);
  model.reset();
  services_.Drain();  // what was still posted finds no model
  EXPECT_EQ(services_.SyncsOf(db), before + 1);
  EXPECT_EQ(services_.updates, std::vector<std::uint32_t>{11});
}

TEST_F(AgendaModelTest, CalendarsAttachOnceAndAreSharedBetweenViews) {
  AgendaModel first(services_), second(services_);
  first.OpenCalendar("share-owner", "work");
  first.OpenCalendar("share-owner", "work");
  first.OpenCalendar("share-owner", "home");
  ASSERT_EQ(first.Calendars().size(), 2u);
  EXPECT_EQ(first.UserObject(), "TESTSRV/A-share-owner");
  // Another user's calendar: the user object is synchronised (type 1), each calendar once (type 2).
  EXPECT_EQ(services_.syncs, (std::vector<std::pair<std::uint32_t, std::string>>{
                                 {1, "TESTSRV/A-share-owner"}, {2, "share-owner/work"}, {2, "share-owner/home"}}));

  // The second view gets the same calendar object; its entries show, without a new request.
  Calendar* work = first.Calendars()[0];
  work->entries[7] = EntryCore{"ref", 70, At(day_, 23, 30), At(AddDays(day_, 1), 1, 0), "Late", "x"};
  services_.syncs.clear();
  int changes = 0;
  second.onCalendarsChanged = [&] { ++changes; };
  second.AddColumn(LocalMidnight(day_));
  second.AddColumn(LocalMidnight(AddDays(day_, 1)));
  second.OpenCalendar("share-owner", "work");
  ASSERT_EQ(second.Calendars().size(), 1u);
  EXPECT_EQ(second.Calendars()[0], work);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(services_.syncs, (std::vector<std::pair<std::uint32_t, std::string>>{{1, "TESTSRV/A-share-owner"}}));
  // Shown only on its start day, with its core, calendar and visibility.
  ASSERT_EQ(second.Columns()[0].entries.size(), 1u);
  EXPECT_TRUE(second.Columns()[1].entries.empty());
  const AgendaItem& late = second.Columns()[0].entries[0];
  EXPECT_EQ(late.reference, "ref");
  EXPECT_EQ(late.secondText, "x");
  EXPECT_EQ(late.calendar, work);
  EXPECT_TRUE(late.visible);

  // Two calendars reloaded: the entries of both, each once.
  first.Calendars()[1]->entries[1] = EntryCore{"", 71, At(day_, 8, 0), At(day_, 9, 0), "Home", ""};
  second.OpenCalendar("share-owner", "home");
  second.ReloadAll();
  second.ReloadAll();
  EXPECT_EQ(second.Columns()[0].entries.size(), 2u);

  // An owner without an alias leaves the user object alone and sends no type 1 request.
  AgendaModel third(services_);
  services_.syncs.clear();
  third.OpenCalendar("noalias-owner", "");
  EXPECT_EQ(third.UserObject(), "");
  EXPECT_EQ(services_.syncs, (std::vector<std::pair<std::uint32_t, std::string>>{{2, "noalias-owner"}}));
}

TEST_F(AgendaModelTest, BeforeLoginACalendarAttachesAfterTheStartupSynchronisation) {
  services_.loggedIn = false;
  AgendaModel model(services_);
  model.OpenCalendar("late-owner", "work");
  model.OpenCalendar("late-owner", "work");
  EXPECT_EQ(model.PendingLoaders(), 1u);
  services_.Pass(3);
  EXPECT_TRUE(model.Calendars().empty());
  services_.startupSyncDone = true;
  services_.Pass(1);
  ASSERT_EQ(model.Calendars().size(), 1u);
  EXPECT_EQ(model.Calendars()[0]->owner, "late-owner");
  EXPECT_EQ(model.PendingLoaders(), 0u);
  EXPECT_EQ(services_.SyncsOf("late-owner/work"), 1u);

  // A view closed first attaches nothing.
  services_.startupSyncDone = false;
  auto closed = std::make_unique<AgendaModel>(services_);
  closed->OpenCalendar("late-owner", "home");
  services_.Pass(1);
  closed.reset();
  services_.startupSyncDone = true;
  services_.Drain();
  EXPECT_EQ(FindCalendar("late-owner", "home"), nullptr);
}

// The calendar's entries come from the appointment records of its journal, as the mailbox send
// writes them: the long subject joined again, other kinds of record and records whose times are
// no dates left out.
TEST_F(AgendaModelTest, ChangedDatabaseReadsTheAppointmentRecords) {
  client::LoginRecord login{};
  std::strcpy(login.server, "TESTSRV");
  client::SetLoginRecord(login);
  const auto record = [&](std::uint32_t mid, const std::string& subject, int hour) {
    SmiDate start{}, end{};
    TimeToSmiDate(CTime(At(day_, hour, 0)), &start);
    TimeToSmiDate(CTime(At(day_, hour + 1, 0)), &end);
    t_send sent;
    EXPECT_TRUE(AppointmentMailboxRecord("read-owner", "", 0, &subject, 0, &start, &end, sent));
    sent.set_mid(mid);
    directory::JRNREC r;
    std::copy(sent.bytes.begin(), sent.bytes.end(), r.entry());
    return r;
  };
  const std::string longSubject = std::string(79, 'a') + "bcdefghij";
  directory::JRNREC notAppointment = record(5, "mail", 8);
  notAppointment.set_u16(directory::jrn::kEntry + tsend_offset::kAttachmentKind, 5915);
  directory::JRNREC noDate = record(6, "broken", 8);
  noDate.bytes[directory::jrn::kEntry + appointment_offset::kStart + 2] = 13;  // month 13

  AgendaModel model(services_);
  model.OpenCalendar("read-owner", "");
  model.AddColumn(LocalMidnight(day_));
  services_.records["read-owner"] = {record(41, longSubject, 9), record(42, "Lunch", 12), notAppointment, noDate};
  EXPECT_FALSE(model.DatabaseChanged("someone-else"));
  EXPECT_TRUE(model.Columns()[0].entries.empty());
  ASSERT_TRUE(model.DatabaseChanged("read-owner"));
  const auto& entries = model.Columns()[0].entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].journalId, 41u);
  EXPECT_EQ(entries[0].subject, longSubject);
  EXPECT_EQ(entries[0].start, At(day_, 9, 0));
  EXPECT_EQ(entries[0].end, At(day_, 10, 0));
  EXPECT_EQ(entries[0].secondText, "ZVK:TESTSRV/read-owner");
  EXPECT_EQ(entries[1].subject, "Lunch");
  EXPECT_EQ(entries[1].start, At(day_, 12, 0));
}

TEST_F(AgendaModelTest, DayProfileIsOneWholeDayHomeBand) {
  AgendaModel model(services_);
  DayProfiles profiles;
  profiles.workDay = true;
  model.LoadDayProfile(LocalMidnight(day_), profiles);
  ASSERT_EQ(profiles.bands.size(), 1u);
  EXPECT_TRUE(profiles.bands[0].wholeDay);
  EXPECT_EQ(profiles.bands[0].profileName, "@HOME");
  EXPECT_TRUE(profiles.workDay);
}

}  // namespace
}  // namespace agenda
