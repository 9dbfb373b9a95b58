#include "message/message_journal.h"

#include "directory/dba_object.h"
#include "directory/journal_cache.h"
#include "message/pmf_message.h"
#include "tpxclient/tpx_store_forward.h"
#include "trace.h"

namespace message {

namespace jrn = directory::jrn;

namespace {
constexpr std::uint32_t kReadFlag = 0x1;
constexpr std::uint32_t kNoForward = 0x200000;
constexpr std::uint32_t kNoReply = 0x1000;
constexpr std::uint16_t kReportKind = 2;
constexpr std::uint16_t kReportStatus = 25000;
constexpr std::uint32_t kFlagClearedEvent = 5930;
}  // namespace

JournalServices JournalServices::Default() {
  JournalServices s;
  s.readRecord = [](std::uint32_t mid, directory::JRNREC& r, std::uint32_t kind) {
    return directory::GetJournalRecord(mid, r, kind);
  };
  s.findInboxEntry = [](std::uint32_t mid, directory::JRNREC& r) {
    return directory::FindJournalEntry(directory::JournalMap::Inbox, mid, r);
  };
  s.reportEntry = [](std::uint32_t mid, std::uint16_t kind, std::uint16_t status, std::uint32_t value,
                     std::uint32_t value2, std::uint32_t event) {
    return directory::PutJournalRecord(mid, kind, status, value, value2, event);
  };
  s.reportRead = [](std::uint32_t mid) { return APL_SendReportSimple(mid, 2, 25000, 1, 2, 0); };
  s.storno = [](std::uint32_t mid) { return APL_SendStorno(mid); };
  s.isFinished = [](const directory::JRNREC& r) { return IsJournalEntryFinished(r); };
  s.markRefresh = [](bool, bool) {};
  return s;
}

MessageJournal::MessageJournal(JournalServices services) : services_(std::move(services)) {}

bool MessageJournal::HasOrgJournal() const {
  Trace().dbg(4, "HasOrgJournal");
  return record_ && record_->mid() != 0;
}

bool MessageJournal::CanReply(bool loggedIn) const {
  if (!record_ || !loggedIn || record_->mid() == 0) return false;
  const std::uint32_t k = record_->kind();
  return (k == 41 || k == 42 || k == 43) && (record_->entry_flags() & kNoReply) == 0;
}

bool MessageJournal::CanForward(bool loggedIn) const {
  return record_ && loggedIn && record_->mid() != 0 && (record_->read_flags() & kNoForward) == 0;
}

std::string MessageJournal::GetDocumentPath() const {
  if (readFromFile_) return documentFile_;
  const std::string local = GetRecord().text(jrn::kFileName, 128);
  return local.empty() ? documentFile_ : local;
}

bool MessageJournal::MarkInboxMessageRead() {
  if (!record_ || record_->kind() != directory::kKindInbox || !record_->unread()) return false;
  if (!services_.reportRead(record_->mid())) return false;
  services_.markRefresh(true, false);
  return true;
}

bool MessageJournal::ToggleJournalFlag(std::uint32_t mask, bool toggle) {
  if (!record_ || record_->kind() != directory::kKindInbox || record_->mid() == 0) return false;
  const std::uint32_t mid = record_->mid();
  directory::JRNREC current;
  std::uint32_t flags = record_->read_flags();
  if (services_.findInboxEntry(mid, current)) flags = current.read_flags();
  if (!toggle && (flags & mask) != 0) return true;
  directory::JRNREC fresh;
  if (!services_.readRecord(mid, fresh, directory::kKindInbox)) return false;
  const std::uint32_t updated = flags ^ mask;
  const std::uint32_t event = (flags & mask) ? kFlagClearedEvent : 0;
  if (!services_.reportEntry(mid, kReportKind, kReportStatus, updated, 0, event)) {
    Trace().error("ToggleJournalFlag - the update of %u failed", mid);
    return false;
  }
  fresh.set_kind(record_->kind());
  fresh.set_u32(jrn::kReadFlags, updated);
  record_ = fresh;
  services_.markRefresh(true, true);
  return true;
}

bool MessageJournal::WriteJournalToFile(const std::string& path, const directory::JRNREC* record,
                                        const std::string& to, const std::string& cc) {
  directory::JRNREC read;
  if (!record) {
    if (GetJournalId() == 0 || !services_.readRecord(GetJournalId(), read, directory::kKindAsk)) return false;
    record = &read;
  }
  return WriteJournalToPmf(path, *record, to, cc) == 0;
}

void MessageJournal::SetDocumentFileName(const std::string& path, bool loggedIn) {
  if (record_ && record_->mid() != 0 && loggedIn && !readFromFile_) return;
  documentFile_ = path.substr(0, 256);
}

int MessageJournal::Storno() {
  Trace().dbg(3, "Storno");
  if (!record_ || record_->mid() == 0) return 0;
  directory::JRNREC outbox;
  if (!services_.readRecord(record_->mid(), outbox, directory::kKindOutbox)) return 0;
  if (services_.isFinished(outbox)) return 0;
  return services_.storno(record_->mid());
}

}  // namespace message
