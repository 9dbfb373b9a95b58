// The agenda's entries and calendars and their synchronisation with the server, beneath the
// agenda view: the entry (`AgendaItem`), the calendar (`Calendar`) in the process-wide list, the
// time profile of a day, the calendars a view shows and its day columns' entries, and the two
// kinds of worker: the save worker (saves changed entries, then asks the server to synchronise
// the calendars) and the calendar loader (attaches a calendar once the start-up synchronisation
// is done).
//
// Threads: the model belongs to the user-interface thread. The workers never touch its lists:
// they post the save, the synchronisation and the attach to the user-interface thread through
// AgendaServices::PostToUi and read only the atomic flags. An entry whose update the server did
// not accept stays modified and is sent again at the next pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "directory/journal_record.h"
#include "win32/windef.h"

namespace agenda {

struct Calendar;

// The part of an entry a calendar stores.
struct EntryCore {
  std::string reference;  // carried along, not interpreted
  std::uint32_t journalId = 0;  // 0: typed into the agenda, no server counterpart yet
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string subject;
  std::string secondText;  // carried along, not interpreted
};

// One entry as a day column holds it.
struct AgendaItem : EntryCore {
  Calendar* calendar = nullptr;  // not owned
  bool visible = false;
  RECT box{};
  int column = 0;
  int spanEnd = 0;
  int columnCount = 0;
  std::vector<int> rightNeighbours;
  std::vector<int> leftNeighbours;
  bool modified = false;
  // A typed entry handed to the server as a new appointment: it is not sent again; the
  // calendar's next reading brings it back with its journal id.
  bool submitted = false;
};

// One calendar database that agenda views show. Calendars live at stable addresses for the
// whole run (the process-wide list only grows).
struct Calendar {
  std::string databaseName;  // synchronised with type 2; at most 255 characters
  std::string owner;
  std::string name;
  std::map<std::int32_t, EntryCore> entries;
  std::uint32_t spare = 0;
  std::string spareText;
};

// The database name a calendar gets: "<owner>/<name>", or the owner alone for the unnamed one.
std::string CalendarDatabaseName(const std::string& owner, const std::string& name);
// The process-wide list: the calendar of owner and name (exact comparison), null when none.
Calendar* FindCalendar(const std::string& owner, const std::string& name);
// Appends a calendar; the pointer stays valid for the whole run.
Calendar* AppendCalendar(const std::string& owner, const std::string& name);
// The calendar whose database name is `database`, null when none.
Calendar* FindCalendarByDatabase(const std::string& database);

// The entry of an appointment's journal record: content type 5933, start and end from the
// appointment block, the subject with its continuation, the file name as reference text and the
// originator as second text. False for another kind of record, a record without journal id, or
// times that are no dates.
bool EntryFromJournalRecord(const directory::JRNREC& record, EntryCore& entry);
// Replaces the calendar's entries by those of the records, keyed by journal id.
void FillCalendar(Calendar& calendar, const std::vector<directory::JRNREC>& records);

// A coloured time band of a day column.
struct TIMEPROFILE {
  bool wholeDay = false;
  int startHour = 0;
  int startMinute = 0;
  int endHour = 0;
  int endMinute = 0;
  std::string profileName;  // "@HOME" ...
};
struct DayProfiles {
  std::vector<TIMEPROFILE> bands;
  bool workDay = false;
};

// One day column's data.
struct DayColumn {
  std::int64_t date = 0;  // 00:00 local time
  std::vector<AgendaItem> entries;
};

// What the model uses of the client: the login and start-up state, the directory, the client
// library's calls, the user-interface thread and the workers' clock. All but PostToUi and
// WaitStep are called on the user-interface thread only. The application's closing reaches the
// workers as the view's stop (the view is destroyed when the application closes).
class AgendaServices {
 public:
  virtual ~AgendaServices() = default;
  virtual bool LoggedIn() const = 0;
  virtual bool StartupSyncDone() const = 0;
  virtual std::string LoggedInUser() const = 0;
  virtual std::string NodeName() const = 0;
  // The owner's directory alias; false when the directory does not give one.
  virtual bool UserAlias(const std::string& owner, std::string& alias) = 0;
  virtual bool DbSync(std::uint32_t type, const std::string& name) = 0;
  // The update report of a stored entry (subject and both times); true when accepted.
  virtual bool SendUpdate(const AgendaItem& item) = 0;
  // A typed entry as a new appointment of the calendar; true when accepted.
  virtual bool SendNew(const Calendar& calendar, const AgendaItem& item) = 0;
  // The journal records the calendar's entries come from (read after its synchronisation).
  virtual std::vector<directory::JRNREC> CalendarRecords(const Calendar& calendar) = 0;
  // Runs the task on the user-interface thread, later.
  virtual void PostToUi(std::function<void()> task) = 0;
  // One wait step of a worker (500 ms); returns early when `stop` is set.
  virtual void WaitStep(const std::atomic<bool>& stop) = 0;
};

// The services of the running client: login state and record, the application's start-up
// state, the directory alias, the client library's synchronisation, the appointment
// records, a real 500 ms wait; tasks for the user-interface thread go to `post`.
std::unique_ptr<AgendaServices> MakeClientAgendaServices(std::function<void(std::function<void()>)> post);

// The calendars, day columns and workers of one agenda view.
class AgendaModel {
 public:
  explicit AgendaModel(AgendaServices& services);
  ~AgendaModel();  // stops and joins the workers
  AgendaModel(const AgendaModel&) = delete;
  AgendaModel& operator=(const AgendaModel&) = delete;

  // Attaches the calendar of owner and name: at once when logged in, else once the start-up
  // synchronisation is done (a loader thread waits for it). Opening one that is attached or
  // waiting to be attached changes nothing.
  void OpenCalendar(const std::string& owner, const std::string& name);
  // The attaching step proper (user-interface thread).
  void AddCalendar(const std::string& owner, const std::string& name, bool first);
  const std::vector<Calendar*>& Calendars() const { return calendars_; }
  const std::string& UserObject() const { return userObject_; }
  // Called after a calendar was attached to an existing calendar (the view lays out and repaints).
  std::function<void()> onCalendarsChanged;

  // Day columns.
  std::vector<DayColumn>& Columns() { return columns_; }
  void AddColumn(std::int64_t date);
  void ResetColumns();
  // Copies each entry of the calendar into the first column of its start day.
  void LoadEntries(Calendar& calendar);
  // Every column drops its entries; then every attached calendar is loaded, in list order.
  void ReloadAll();
  // The server says a calendar database changed (the view's Ev::AgendaEntryChanged with the
  // name): when an attached calendar has that name (the first one), its entries are read again
  // and every column reloaded; false otherwise.
  bool DatabaseChanged(const std::string& database);
  // The calendars' type 2 synchronisation, in list order.
  void SyncCalendars();
  // Sends the column's modified entries: an update for stored ones, a new appointment for a
  // typed one not yet submitted. What the server did not accept stays modified; returns whether
  // everything went.
  bool SaveChanged(DayColumn& column);
  bool SaveAll();
  // One whole-day "@HOME" band; the work-day flag unchanged.
  void LoadDayProfile(std::int64_t date, DayProfiles& profiles) const;

  // Shared with the workers.
  void SetDirty() { dirty_ = true; }
  bool Dirty() const { return dirty_; }
  // Clears the dirty flag; whether it was set.
  bool TakeDirty() { return dirty_.exchange(false); }
  void SetBusy(bool busy) { busy_ = busy; }

  // The save worker: started by the view's creation; stopped by the destructor or Stop.
  void StartSaveWorker();
  // Sets the stop flag and waits for every worker; then saves what is still changed and runs
  // the synchronisation a recent save still owes (user-interface thread).
  void Stop();
  // Number of loader threads still recorded.
  std::size_t PendingLoaders() const;

 private:
  struct Loader;
  void SaveWorker();
  void CalendarLoader(Loader* loader);
  bool Attached(const std::string& owner, const std::string& name) const;

  AgendaServices& services_;
  std::vector<Calendar*> calendars_;
  std::vector<DayColumn> columns_;
  std::string userObject_;

  void PostSave();
  void PostSync();
  void RunOnUi(std::function<void(AgendaModel&)> task);

  std::atomic<bool> stop_{false};
  std::atomic<bool> dirty_{false};
  std::atomic<bool> busy_{false};
  std::atomic<bool> savePosted_{false};
  // The worker ended less than 10 steps after a save: Stop synchronises the calendars.
  std::atomic<bool> syncOwed_{false};
  std::thread saveWorker_;
  mutable std::mutex loadersLock_;
  std::vector<std::unique_ptr<Loader>> loaders_;
  // Tasks posted by the workers hold this; the destructor clears it so that a task that runs
  // after the model is gone does nothing.
  std::shared_ptr<AgendaModel*> self_;
};

}  // namespace agenda
