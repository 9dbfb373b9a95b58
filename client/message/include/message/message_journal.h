// The journal side of one message (the part of the send document that a message window's journal
// commands work on): its journal record, or the second record of a message without one, and the
// operations on the journal entry (mark read, flags, cancel a send). The requests to the service
// provider and the refresh marks of the lists go through JournalServices, which defaults to the
// client library and the journal maps; tests put fakes in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cheapcvl/pmf.h"
#include "directory/journal_record.h"
#include "tpxclient/tsend.h"

namespace message {

// State flags of a journal entry.
inline constexpr std::uint32_t kPrintedFlag = 0x4;

struct JournalServices {
  // Reads a record anew by kind (GetJournalRecord).
  std::function<bool(std::uint32_t mid, directory::JRNREC& record, std::uint32_t kind)> readRecord;
  // The current entry of the inbox list.
  std::function<bool(std::uint32_t mid, directory::JRNREC& record)> findInboxEntry;
  // The report of an entry to the server (id, kind, status, value, value2, event code).
  std::function<bool(std::uint32_t mid, std::uint16_t kind, std::uint16_t status, std::uint32_t value,
                     std::uint32_t value2, std::uint32_t eventCode)> reportEntry;
  // The simple report that sets the read flag on the server; nonzero on success.
  std::function<int(std::uint32_t mid)> reportRead;
  // Cancels a sent document; its result is the caller's answer.
  std::function<int(std::uint32_t mid)> storno;
  // Whether an outbox entry has reached its end (delivered or failed for good).
  std::function<bool(const directory::JRNREC& record)> isFinished;
  // Marks lists for a refresh: inbox (value 2) and, for flag changes, the journal too.
  std::function<void(bool inbox, bool journal)> markRefresh;
  // A new document number of the session (the routing word of a route or send).
  std::function<std::int32_t()> newDocumentNumber;
  // Routes a stored document (its send record) to a recipient; nonzero on success.
  std::function<int(const std::string& recipient, const t_send& source, std::int32_t routingWord,
                    std::uint32_t flags, std::uint32_t priority)> route;
  // Sends a file as a new document from the user's own address; nonzero on success.
  std::function<int(const std::string& recipient, const std::string& file, std::int32_t routingWord,
                    std::uint32_t flags)> send;
  // Removes a message id from the main frame's list of open messages.
  std::function<void(std::uint32_t mid)> forgetOpenMessage;

  // The client library's and the journal maps' functions.
  static JournalServices Default();
};

class MessageJournal {
 public:
  explicit MessageJournal(JournalServices services = JournalServices::Default());

  const JournalServices& Services() const { return services_; }
  void SetRecord(const directory::JRNREC& record) { record_ = record; }
  void ClearRecord() { record_.reset(); }
  // Forgets both records (the id of a journal record leaves the open-message list).
  void ReleaseRecords();
  void SetSecondRecord(const directory::JRNREC& record) { second_ = record; }
  void SetReadFromFile(bool v) { readFromFile_ = v; }
  // The record was read from the message file itself, not from the journal.
  bool ReadFromFile() const { return readFromFile_; }
  void SetDocumentFile(const std::string& path) { documentFile_ = path; }

  const directory::JRNREC* JournalRecord() const { return record_ ? &*record_ : nullptr; }
  // The journal record, else the second record.
  const directory::JRNREC& GetRecord() const { return record_ ? *record_ : second_; }
  bool HasOrgJournal() const;
  std::uint32_t GetJournalId() const { return record_ ? record_->mid() : 0; }
  bool IsInboxMessage() const { return GetRecord().kind() == directory::kKindInbox; }
  bool IsOutboxMessage() const { return GetRecord().kind() == directory::kKindOutbox; }
  bool CanReply(bool loggedIn) const;
  bool CanForward(bool loggedIn) const;
  // The document file when the record came from it, else the record's local file, else the
  // document file.
  std::string GetDocumentPath() const;

  // Sets the read flag of an unread inbox message on the server; true when a report was sent.
  bool MarkInboxMessageRead();
  // Flips (toggle) or sets (not toggle) a state bit of an inbox message on the server. True when
  // the bit is as wanted; false without an inbox record, when the record cannot be read, or when
  // the server update failed (the local record is then left as it was).
  bool ToggleJournalFlag(std::uint32_t mask, bool toggle);
  // Stores the record (the given one, else the message's record read anew with kind 39) and the
  // addresses into the message file (WriteJournalToPmf); false when there is no record to store or
  // the file could not be written.
  bool WriteJournalToFile(const std::string& path, const directory::JRNREC* record,
                          const std::string& to, const std::string& cc);
  // The path of a saved rich-text document becomes the document file name (at most 256
  // characters), unless the message has a journal record with an id, the user is logged in and
  // the record was not read from the message file.
  void SetDocumentFileName(const std::string& path, bool loggedIn);
  const std::string& DocumentFileName() const { return documentFile_; }
  // Routes the stored document of a journal message to every address (delivery receipt, no
  // preferred address, priority 5000), or sends the message's file to them as a new document.
  // The number of addresses that were accepted.
  int RouteOrSend(const std::vector<std::string>& addresses);
  // Cancels the send of an outbox message still in transfer: the cancel request's result, or 0
  // without a request when there is no such entry or it has finished.
  int Storno();

 private:
  JournalServices services_;
  std::optional<directory::JRNREC> record_;
  directory::JRNREC second_{};
  bool readFromFile_ = false;
  std::string documentFile_;
};

// The files a message holds while it is shown: a temporary file, the extracted files, the parts
// list and the extracted current part.
struct MessageFiles {
  std::string tempFile;
  CVL_FILELIST extracted;
  CVL_FILELIST parts;
  std::string currentPartFile;
};
// Deletes the message's files (the current part only when it is not the document file itself,
// compared without case) and forgets its records; the journal id leaves the open-message list.
void CloseDocumentFiles(MessageFiles& files, MessageJournal& journal, const std::string& documentFile);

// Copies a file into the user's local data folder under a name kept from `name` (a numbered
// "msg<n>.pmf" name when it cannot be kept) and hands the copy with the name to addFile. The
// copy's path, "" when it could not be made.
std::string OpenFileCopy(const std::string& sourcePath, const std::string& name, const std::string& localFolder,
                         const std::function<void(const std::string& path, const std::string& name)>& addFile);

}  // namespace message
