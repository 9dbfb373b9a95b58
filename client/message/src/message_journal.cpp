/*
 * Holds the journal record of a message and carries out the actions that depend on it, such as
 * marking it read, flagging, routing and storno. Calls to the journal, the sending functions and
 * the main frame go through the function table JournalServices, which Default fills with the real
 * calls. The checks for reply, forward, flags, routing and storno treat an id of 0 as no journal
 * entry. CloseDocumentFiles ends the life of a message: it deletes the temporary files and then
 * has the journal drop its records.
 */
#include "message/message_journal.h"

#include <cstdlib>
#include <strings.h>

#include "cheapcvl/file_names.h"
#include "client_framework/login_state.h"
#include "client_framework/services.h"
#include "directory/dba_object.h"
#include "foundation/fs_operations.h"
#include "directory/journal_cache.h"
#include "message/pmf_message.h"
#include "tpxclient/address.h"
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
  s.markRefresh = [](bool inbox, bool journal) {
    if (client::MainFrameServices* frame = client::MainFrame()) frame->MarkListsForRefresh(inbox, journal);
  };
  s.newDocumentNumber = [] {
    // Without a session the document number is 0.
    client::SessionServices* session = client::Session();
    return session ? static_cast<std::int32_t>(session->NewDocumentNumber()) : 0;
  };
  s.route = [](const std::string& recipient, const t_send& source, std::int32_t word, std::uint32_t flags,
               std::uint32_t priority) {
    return client::RouteDocument(tpx::user_address(), recipient, source.text(tsend_offset::kSubject, 80),
                                 nullptr, source, static_cast<std::uint32_t>(word), nullptr, flags, priority);
  };
  s.send = [](const std::string& recipient, const std::string& file, std::int32_t word, std::uint32_t flags) {
    client::SendOptions options;
    options.flags = flags;
    return client::SendDocument(tpx::user_address(), recipient, file, 0, "", 0, nullptr,
                                static_cast<std::uint32_t>(word), nullptr, options);
  };
  s.forgetOpenMessage = [](std::uint32_t mid) {
    if (client::MainFrameServices* frame = client::MainFrame()) frame->RemoveOpenMessage(mid);
  };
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
  // Only the kinds 41, 42 and 43 can be answered. The bar on replies sits in entry_flags, while
  // CanForward tests its own bar in read_flags; the two words must not be mixed up.
  return (k == 41 || k == 42 || k == 43) && (record_->entry_flags() & kNoReply) == 0;
}

bool MessageJournal::CanForward(bool loggedIn) const {
  return record_ && loggedIn && record_->mid() != 0 && (record_->read_flags() & kNoForward) == 0;
}

std::string MessageJournal::GetDocumentPath() const {
  // A message read from a file keeps to that file. Otherwise the file name in the record goes
  // first, and documentFile_ fills in when the record has none.
  if (readFromFile_) return documentFile_;
  const std::string local = GetRecord().text(jrn::kFileName, 128);
  return local.empty() ? documentFile_ : local;
}

bool MessageJournal::MarkInboxMessageRead() {
  // False also covers the plain case that there is nothing to do, such as a message that is read
  // already.
  if (!record_ || record_->kind() != directory::kKindInbox || !record_->unread()) return false;
  if (!services_.reportRead(record_->mid())) return false;
  // The lists are marked only after the report was accepted, so a failed report causes no refresh.
  services_.markRefresh(true, false);
  return true;
}

bool MessageJournal::ToggleJournalFlag(std::uint32_t mask, bool toggle) {
  if (!record_ || record_->kind() != directory::kKindInbox || record_->mid() == 0) return false;
  const std::uint32_t mid = record_->mid();
  directory::JRNREC current;
  std::uint32_t flags = record_->read_flags();
  // The held record may be older than the inbox list, so the flags of the list win when it has the
  // entry.
  if (services_.findInboxEntry(mid, current)) flags = current.read_flags();
  // With toggle false the call can only set a flag. If a bit of the mask is on already, it
  // succeeds without writing anything.
  if (!toggle && (flags & mask) != 0) return true;
  directory::JRNREC fresh;
  // Read before the report, because this copy becomes the held record. If the read fails, nothing
  // has been changed yet.
  if (!services_.readRecord(mid, fresh, directory::kKindInbox)) return false;
  // The exclusive or flips the bits of the mask. Flags 0x8000001 with mask 0x8000000 give 0x1 and
  // the event for a cleared flag; starting from 0x1 they give 0x8000001 and event 0.
  const std::uint32_t updated = flags ^ mask;
  const std::uint32_t event = (flags & mask) ? kFlagClearedEvent : 0;
  if (!services_.reportEntry(mid, kReportKind, kReportStatus, updated, 0, event)) {
    Trace().error("ToggleJournalFlag - the update of %u failed", mid);
    return false;
  }
  // The copy was read before the report, so the new flags are put in by hand. The kind is carried
  // over from the record held so far.
  fresh.set_kind(record_->kind());
  fresh.set_u32(jrn::kReadFlags, updated);
  record_ = fresh;
  services_.markRefresh(true, true);
  return true;
}

bool MessageJournal::WriteJournalToFile(const std::string& path, const directory::JRNREC* record,
                                        const std::string& to, const std::string& cc) {
  // Declared outside the block, since record may point to it until the write is done.
  directory::JRNREC read;
  if (!record) {
    if (GetJournalId() == 0 || !services_.readRecord(GetJournalId(), read, directory::kKindAsk)) return false;
    record = &read;
  }
  // WriteJournalToPmf returns 0 for success, which becomes true here.
  return WriteJournalToPmf(path, *record, to, cc) == 0;
}

void MessageJournal::SetDocumentFileName(const std::string& path, bool loggedIn) {
  // A logged-in user's message with a journal entry keeps its path, unless it was read from a
  // file.
  if (record_ && record_->mid() != 0 && loggedIn && !readFromFile_) return;
  documentFile_ = path.substr(0, 256);
}

void MessageJournal::ReleaseRecords() {
  // Must come before the reset, which drops the id that is needed here.
  if (record_ && services_.forgetOpenMessage) services_.forgetOpenMessage(record_->mid());
  record_.reset();
  second_ = directory::JRNREC{};
}

int MessageJournal::RouteOrSend(const std::vector<std::string>& addresses) {
  Trace().dbg(3, "RouteOrSend");
  constexpr std::uint32_t kFlags = 0x1000100;  // delivery receipt, no preferred address
  // Taken once for the whole call, so all addresses share the same document number.
  const std::int32_t word = services_.newDocumentNumber();
  int accepted = 0;
  // A message with a journal entry is routed from that entry, without sending a file. The count
  // returned covers the accepted addresses, so a value below addresses.size() means that some were
  // refused.
  if (record_ && record_->mid() != 0) {
    t_send source;
    std::copy(record_->entry(), record_->entry() + t_send::kSize, source.bytes.begin());
    for (const std::string& a : addresses) accepted += services_.route(a, source, word, kFlags, 5000) ? 1 : 0;
    return accepted;
  }
  const std::string file = GetDocumentPath();
  for (const std::string& a : addresses) accepted += services_.send(a, file, word, kFlags) ? 1 : 0;
  return accepted;
}

int MessageJournal::Storno() {
  Trace().dbg(3, "Storno");
  if (!record_ || record_->mid() == 0) return 0;
  directory::JRNREC outbox;
  // The outbox entry is read anew, because the held record may not show that the job has finished
  // meanwhile. A finished job is not cancelled, and the result is 0.
  if (!services_.readRecord(record_->mid(), outbox, directory::kKindOutbox)) return 0;
  if (services_.isFinished(outbox)) return 0;
  return services_.storno(record_->mid());
}

void CloseDocumentFiles(MessageFiles& files, MessageJournal& journal, const std::string& documentFile) {
  Trace().dbg(3, "Calling close of %u", journal.GetJournalId());
  if (!files.tempFile.empty()) std::remove(files.tempFile.c_str());
  // Each name is cleared once its file is removed, so a second call finds nothing left to delete.
  files.tempFile.clear();
  for (const CVL_FILESPEC& f : files.extracted) std::remove(f.path);
  files.extracted.clear();
  files.parts.clear();
  // The current part can be the document file itself, which has to stay. The names are compared
  // without regard to case.
  if (!files.currentPartFile.empty() && strcasecmp(files.currentPartFile.c_str(), documentFile.c_str()) != 0)
    std::remove(files.currentPartFile.c_str());
  files.currentPartFile.clear();
  journal.ReleaseRecords();
}

std::string OpenFileCopy(const std::string& sourcePath, const std::string& name, const std::string& localFolder,
                         const std::function<void(const std::string& path, const std::string& name)>& addFile) {
  const std::string tmpl = localFolder + "/msg%d.pmf";
  std::string target;
  if (!CVL_GetBestFilename(name.c_str(), 0, target, tmpl.c_str(), std::rand() % 10000)) return {};
  if (!Vo::FsCopyFile(sourcePath.c_str(), Vo::FsPathFromText(target.c_str()), true)) {
    Trace().error("OpenFileCopy - copying <%s> to <%s> failed", sourcePath.c_str(), target.c_str());
    return {};
  }
  // The caller is told only after the copy succeeded, and gets the new path together with the
  // original name. An empty result means that no name was found or the copy failed.
  if (addFile) addFile(target, name);
  return target;
}

}  // namespace message
