// The agenda's services over the running client.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include "afx.h"
#include "agenda/agenda_model.h"
#include "agenda/appointment_records.h"
#include "client_framework/login_state.h"
#include "client_framework/services.h"
#include "dba/user_accounts.h"
#include "directory/journal_cache.h"
#include "uicommon/date_text.h"

namespace agenda {

namespace {

SmiDate ToSmi(std::int64_t time) {
  SmiDate d{};
  TimeToSmiDate(CTime(time), &d);
  return d;
}

// Connects the agenda to the logged-in client. Its only state is the function that brings tasks to
// the user interface; login, session and journal data are asked for anew at each call, so nothing
// here goes stale.
class ClientAgendaServices final : public AgendaServices {
 public:
  explicit ClientAgendaServices(std::function<void(std::function<void()>)> post) : post_(std::move(post)) {}

  bool LoggedIn() const override { return client::LoginState() != 0; }
  bool StartupSyncDone() const override {
    const client::AppServices* app = client::App();
    // Without an application object the sync counts as not done.
    return app && app->StartupSyncDone();
  }
  std::string LoggedInUser() const override { return client::GetLoginUser(); }
  std::string NodeName() const override { return client::GetLoginServer(); }
  bool UserAlias(const std::string& owner, std::string& alias) override {
    char out[16] = {};
    // On failure the caller's alias keeps its old value.
    if (!DBA_UserGetAliasA(owner.c_str(), out)) return false;
    alias = out;
    return true;
  }
  bool DbSync(std::uint32_t type, const std::string& name) override {
    return client::SendDbSync(type, name.c_str());
  }
  bool SendUpdate(const AgendaItem& item) override {
    const SmiDate start = ToSmi(item.start), end = ToSmi(item.end);
    // The journal id selects the stored block on which the update is based; the status word is
    // sent as 0.
    return SendAppointmentUpdate(item.journalId, &item.subject, 0, &start, &end);
  }
  // The new appointment's file holds its subject; it goes to the calendar owner's mailbox, from
  // where the calendar's next reading brings it back as a journal record.
  bool SendNew(const Calendar& calendar, const AgendaItem& item) override {
    client::SessionServices* session = client::Session();
    // The session supplies the unique file name, so without one nothing can be sent.
    if (!session) return false;
    const CString name = session->MakeUniqueUserFileName(u"apt");
    if (name.IsEmpty()) return false;
    const std::string path(CStringA(name).GetString());
    // The stream is a temporary that closes at the end of this statement. The file is therefore
    // complete on disk before the send below detects its format, asked for by the 0, and reads its
    // size.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << item.subject;
    const SmiDate start = ToSmi(item.start), end = ToSmi(item.end);
    return SendAppointmentToMailbox(calendar.owner, path, 0, &item.subject, 0, &start, &end);
  }
  // The appointments in the owner's mailbox: the journal records of the inbox and the journal
  // view addressed to "ZVK:MAILBOX/<owner>" (ignoring case), of content type 5933.
  std::vector<directory::JRNREC> CalendarRecords(const Calendar& calendar) override {
    const std::string mailbox = "ZVK:MAILBOX/" + calendar.owner;
    std::vector<directory::JRNREC> records;
    for (const directory::JournalMap map : {directory::JournalMap::Inbox, directory::JournalMap::JournalView}) {
      for (const std::uint32_t mid : directory::JournalMapIds(map)) {
        directory::JRNREC r;
        // An id may be listed without its entry being found; it is passed over.
        if (!directory::FindJournalEntry(map, mid, r)) continue;
        const std::string to = r.text(directory::jrn::kEntry + tsend_offset::kRecipient, tsend_offset::kAddressSize);
        // The lengths are compared first because std::equal reads as many characters from mailbox
        // as the recipient has. The casts are needed because toupper is undefined for negative
        // char values.
        if (to.size() == mailbox.size() && std::equal(to.begin(), to.end(), mailbox.begin(), [](char a, char b) {
              return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            }))
          records.push_back(r);
      }
    }
    return records;
  }
  // The task is handed to the function given at construction, which decides when and on which
  // thread it runs.
  void PostToUi(std::function<void()> task) override { post_(std::move(task)); }
  void WaitStep(const std::atomic<bool>& stop) override {
    // Waits about half a second in ten steps of 50 ms, so that a stop request is noticed after one
    // step at the latest.
    for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

 private:
  std::function<void(std::function<void()>)> post_;
};

}  // namespace

// The caller owns the result. The post function is called without a test, so it must not be empty
// once PostToUi is used.
std::unique_ptr<AgendaServices> MakeClientAgendaServices(std::function<void(std::function<void()>)> post) {
  return std::make_unique<ClientAgendaServices>(std::move(post));
}

}  // namespace agenda
