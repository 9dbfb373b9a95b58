/*
 * Keeps the calendars an agenda view shows, spreads their entries over its day columns and carries
 * changes to and from the server. Journal records become entries in FillCalendar, ReloadAll copies
 * these into the columns by start date, and SaveAll sends back the items marked modified.
 * Calendars sit in one process-wide list that models point into, while columns belong to the
 * model. A save worker and the loaders waiting for the start-up synchronisation run on their own
 * threads; they reach calendars and columns through tasks posted to the user-interface thread.
 * Stop joins these threads before the model goes.
 */
#include "agenda/agenda_model.h"

#include <algorithm>
#include <deque>

#include "afx.h"
#include "agenda/appointment_records.h"
#include "agenda/calendar_days.h"

namespace agenda {

namespace {

// The process-wide calendar list; only the user-interface thread uses it.
std::deque<std::unique_ptr<Calendar>>& AllCalendars() {
  // Calendars are held by pointer because models keep raw Calendar pointers: the addresses must
  // stay put as the list grows, and nothing here removes an element.
  static std::deque<std::unique_ptr<Calendar>> all;
  return all;
}

constexpr int kStepsPerPass = 20;   // 20 x 500 ms
constexpr int kStepsToSync = 10;    // a save is followed by a synchronisation 5 s later

}  // namespace

std::string CalendarDatabaseName(const std::string& owner, const std::string& name) {
  std::string db = name.empty() ? owner : owner + "/" + name;
  if (db.size() > 255) db.resize(255);
  return db;
}

Calendar* FindCalendar(const std::string& owner, const std::string& name) {
  for (const auto& c : AllCalendars())
    if (c->owner == owner && c->name == name) return c.get();
  return nullptr;
}

Calendar* AppendCalendar(const std::string& owner, const std::string& name) {
  auto c = std::make_unique<Calendar>();
  c->owner = owner;
  c->name = name;
  c->databaseName = CalendarDatabaseName(owner, name);
  AllCalendars().push_back(std::move(c));
  return AllCalendars().back().get();
}

Calendar* FindCalendarByDatabase(const std::string& database) {
  for (const auto& c : AllCalendars())
    if (c->databaseName == database) return c.get();
  return nullptr;
}

namespace {

// The local time of a date record; false for fields that are no date and time.
bool RecordTime(const directory::JRNREC& record, std::size_t offset, std::int64_t& time) {
  const std::uint8_t* b = record.bytes.data() + offset;
  // Century and year are signed bytes, so 0xFF reads as -1 and fails the range test. The bytes 20,
  // 24, 2, 29 pass as 29 February 2024; 20, 23, 2, 29 fail because that month has 28 days.
  const int century = static_cast<std::int8_t>(b[0]), year = static_cast<std::int8_t>(b[1]);
  const int month = b[2], day = b[3], hour = b[4], minute = b[5], second = b[6];
  if (century < 19 || century > 30 || year < 0 || year > 99 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(century * 100 + year, month) || hour > 23 || minute > 59 || second > 59)
    return false;
  try {
    time = CTime(century * 100 + year, month, day, hour, minute, second).GetTime();
  } catch (CException* e) {
    e->Delete();
    return false;
  }
  return true;
}

}  // namespace

bool EntryFromJournalRecord(const directory::JRNREC& record, EntryCore& entry) {
  namespace ao = appointment_offset;
  constexpr std::size_t kEntry = directory::jrn::kEntry;  // the send record starts here
  if (record.u16(kEntry + tsend_offset::kAttachmentKind) != kAppointmentKind) return false;
  const std::uint32_t mid = record.u32(directory::jrn::kMid);
  // Number 0 is refused because SaveChanged takes a zero journalId for an entry the server does
  // not have yet.
  if (mid == 0) return false;
  EntryCore e;
  if (!RecordTime(record, kEntry + ao::kStart, e.start) || !RecordTime(record, kEntry + ao::kEnd, e.end)) return false;
  e.journalId = mid;
  e.subject = record.text(kEntry + tsend_offset::kSubject, tsend_offset::kSubjectSize);
  // A subject that fills its field up to the terminator continues in a second field.
  if (e.subject.size() == tsend_offset::kSubjectSize - 1)
    e.subject += record.text(kEntry + ao::kSubjectMore, ao::kSubjectMoreSize);
  e.reference = record.text(kEntry + tsend_offset::kFilename, tsend_offset::kFilenameSize);
  e.secondText = record.text(kEntry + tsend_offset::kOriginator, tsend_offset::kAddressSize);
  entry = std::move(e);
  return true;
}

// Replaces the calendar's entries. Records that are no valid appointment are left out, and of two
// with the same journal number the later one stays.
void FillCalendar(Calendar& calendar, const std::vector<directory::JRNREC>& records) {
  calendar.entries.clear();
  for (const directory::JRNREC& r : records) {
    EntryCore e;
    if (EntryFromJournalRecord(r, e)) calendar.entries[static_cast<std::int32_t>(e.journalId)] = std::move(e);
  }
}

// One waiting OpenCalendar call. Its thread holds a raw pointer to it, so it stays allocated until
// Stop has joined the thread.
struct AgendaModel::Loader {
  std::string owner;
  std::string name;
  std::atomic<bool> done{false};
  std::thread thread;
};

AgendaModel::AgendaModel(AgendaServices& services)
    : services_(services), self_(std::make_shared<AgendaModel*>(this)) {}

AgendaModel::~AgendaModel() {
  Stop();
  *self_ = nullptr;
}

// Tasks share self_ instead of the model's address, and the destructor sets its pointer to null,
// so a task still queued after the model's end does nothing. The pointer has no lock: the model
// must be destroyed on the thread that runs the tasks.
void AgendaModel::RunOnUi(std::function<void(AgendaModel&)> task) {
  services_.PostToUi([self = self_, task = std::move(task)] {
    if (*self) task(**self);
  });
}

bool AgendaModel::Attached(const std::string& owner, const std::string& name) const {
  return std::any_of(calendars_.begin(), calendars_.end(),
                     [&](const Calendar* c) { return c->owner == owner && c->name == name; });
}

void AgendaModel::OpenCalendar(const std::string& owner, const std::string& name) {
  if (Attached(owner, name)) return;
  if (services_.LoggedIn()) {
    AddCalendar(owner, name, calendars_.empty());
    return;
  }
  std::lock_guard lock(loadersLock_);
  for (const auto& l : loaders_)
    if (!l->done && l->owner == owner && l->name == name) return;  // already waiting
  auto loader = std::make_unique<Loader>();
  loader->owner = owner;
  loader->name = name;
  Loader* raw = loader.get();
  try {
    loader->thread = std::thread([this, raw] { CalendarLoader(raw); });
  } catch (const std::system_error&) {
    return;  // no thread: nothing else happens
  }
  loaders_.push_back(std::move(loader));
}

void AgendaModel::AddCalendar(const std::string& owner, const std::string& name, bool first) {
  // Asked again because a loader gets here later, when the calendar may already be attached.
  if (Attached(owner, name)) return;
  if (first) {
    std::string alias;
    if (services_.UserAlias(owner, alias)) {
      userObject_ = services_.NodeName() + "/" + alias;
      if (owner != services_.LoggedInUser()) services_.DbSync(1, userObject_);
    }
  }
  // A calendar the process knows may already have entries and is shown at once; a new one is empty
  // until DatabaseChanged reports its records.
  if (Calendar* existing = FindCalendar(owner, name)) {
    calendars_.push_back(existing);
    ReloadAll();
    if (onCalendarsChanged) onCalendarsChanged();
    return;
  }
  Calendar* created = AppendCalendar(owner, name);
  calendars_.push_back(created);
  services_.DbSync(2, created->databaseName);
}

void AgendaModel::AddColumn(std::int64_t date) { columns_.push_back(DayColumn{date, {}}); }

void AgendaModel::ResetColumns() { columns_.clear(); }

// An entry goes into the first column of the local day it starts on: one from 23:00 to 01:00
// appears under its start date and not under the next.
void AgendaModel::LoadEntries(Calendar& calendar) {
  for (const auto& [key, core] : calendar.entries) {
    const CivilDate day = LocalDate(core.start);
    for (DayColumn& column : columns_) {
      if (LocalDate(column.date) != day) continue;
      AgendaItem item;
      item.EntryCore::operator=(core);
      item.calendar = &calendar;
      item.visible = true;
      column.entries.push_back(std::move(item));
      break;
    }
  }
}

// Column items are thrown away and built anew from the calendars, so edits not yet sent are lost
// unless the caller saved them first.
void AgendaModel::ReloadAll() {
  for (DayColumn& column : columns_) column.entries.clear();
  for (Calendar* c : calendars_) LoadEntries(*c);
}

bool AgendaModel::DatabaseChanged(const std::string& database) {
  for (Calendar* c : calendars_) {
    if (c->databaseName != database) continue;
    FillCalendar(*c, services_.CalendarRecords(*c));
    ReloadAll();
    return true;
  }
  return false;
}

void AgendaModel::SyncCalendars() {
  for (const Calendar* c : calendars_) services_.DbSync(2, c->databaseName);
}

bool AgendaModel::SaveChanged(DayColumn& column) {
  bool all = true;
  for (AgendaItem& item : column.entries) {
    if (!item.modified) continue;
    bool sent = false;
    // A journal number means the server knows the entry and gets an update. A new entry is sent
    // once: submitted blocks a second sending.
    if (item.journalId != 0) {
      sent = services_.SendUpdate(item);
    } else if (!item.submitted && item.calendar) {
      sent = services_.SendNew(*item.calendar, item);
      item.submitted = sent;
    } else {
      continue;  // submitted already, or of no calendar: nothing to send
    }
    if (sent)
      item.modified = false;
    else
      all = false;
  }
  return all;
}

bool AgendaModel::SaveAll() {
  bool all = true;
  // SaveChanged stands first so that a failure in one column does not keep the next ones from
  // being sent.
  for (DayColumn& column : columns_) all = SaveChanged(column) && all;
  return all;
}

void AgendaModel::LoadDayProfile(std::int64_t, DayProfiles& profiles) const {
  TIMEPROFILE band;
  band.wholeDay = true;
  band.profileName = "@HOME";
  profiles.bands.push_back(band);
}

void AgendaModel::PostSave() {
  if (savePosted_.exchange(true)) return;
  RunOnUi([](AgendaModel& m) {
    m.savePosted_ = false;
    // While the user edits, the test stops at busy_ and leaves dirty_ set, so a later pass tries
    // again.
    if (m.busy_ || !m.dirty_.exchange(false)) return;
    // What did not reach the server stays modified and makes the next pass try again.
    if (!m.SaveAll()) m.dirty_ = true;
  });
}

void AgendaModel::PostSync() {
  RunOnUi([](AgendaModel& m) { m.SyncCalendars(); });
}

void AgendaModel::StartSaveWorker() {
  if (saveWorker_.joinable()) return;
  try {
    saveWorker_ = std::thread([this] { SaveWorker(); });
  } catch (const std::system_error&) {
    // Without the worker the view works without background saving.
  }
}

// A pass is 20 steps, about 10 seconds. The countdown starts at 0, so the first step asks for a
// synchronisation; then it runs negative and asks no more until a save sets it to 10, which puts
// the next request ten steps later.
void AgendaModel::SaveWorker() {
  int countdown = 0;
  while (!stop_) {
    for (int step = 0; step < kStepsPerPass && !stop_; ++step) {
      if (countdown == 0) PostSync();
      services_.WaitStep(stop_);
      --countdown;
    }
    if (!stop_ && dirty_ && !busy_) {
      PostSave();
      countdown = kStepsToSync;
    }
  }
  // A synchronisation still ahead when the stop came is left to Stop.
  if (countdown > 0) syncOwed_ = true;
}

void AgendaModel::CalendarLoader(Loader* loader) {
  while (!stop_ && !loader->done) {
    services_.WaitStep(stop_);
    if (stop_) break;
    RunOnUi([loader](AgendaModel& m) {
      if (m.stop_ || loader->done || !m.services_.StartupSyncDone()) return;  // stop first: a stopped
                                                                              // model has freed its loaders
      loader->done = true;
      m.AddCalendar(loader->owner, loader->name, m.calendars_.empty());
    });
  }
}

std::size_t AgendaModel::PendingLoaders() const {
  std::lock_guard lock(loadersLock_);
  return static_cast<std::size_t>(
      std::count_if(loaders_.begin(), loaders_.end(), [](const auto& l) { return !l->done; }));
}

void AgendaModel::Stop() {
  stop_ = true;
  if (saveWorker_.joinable()) saveWorker_.join();
  // The loaders are taken out under the lock and joined outside it. With no worker left, the last
  // changes are saved on the calling thread, and a failure leaves dirty_ set.
  std::vector<std::unique_ptr<Loader>> loaders;
  {
    std::lock_guard lock(loadersLock_);
    loaders.swap(loaders_);
  }
  for (auto& l : loaders)
    if (l->thread.joinable()) l->thread.join();
  const bool saved = dirty_.exchange(false);
  if (saved && !SaveAll()) dirty_ = true;
  if (saved || syncOwed_.exchange(false)) SyncCalendars();
}

}  // namespace agenda
