// The journal record maps of the main client (inbox, outbox and the server journal view, keyed
// by message id), the look-up that decides where a record comes from, and the deletion of
// journal entries in batches. The maps are filled by the box readers; every access, theirs and
// the user-interface thread's, takes the map's mutex, and records are copied out whole, so no
// caller keeps a pointer into a map.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "directory/journal_record.h"

namespace directory {

enum class JournalMap { Inbox, Outbox, JournalView };

// Holds the mutex of a map for a scope: the box mutex guards the inbox map, the outbox mutex the
// outbox and the journal-view maps. Both are named mutexes shared with the main frame and the
// box readers, created on first use under the frame's names ("QelBox%d", "QelOutBox%d", %d the
// number SetJournalMutexNumber gave, by default the program's module handle value).
class JournalMapLock {
 public:
  explicit JournalMapLock(JournalMap map);
  ~JournalMapLock();
  JournalMapLock(const JournalMapLock&) = delete;
  JournalMapLock& operator=(const JournalMapLock&) = delete;

 private:
  void* handle_;
  void* local_;
};
void SetJournalMutexNumber(int number);

// Map operations (each takes the map's mutex).
void PutJournalEntry(JournalMap map, const JRNREC& record);
bool FindJournalEntry(JournalMap map, std::uint32_t mid, JRNREC& out);
bool RemoveJournalEntry(JournalMap map, std::uint32_t mid);
bool JournalMapHolds(JournalMap map, std::uint32_t mid);
std::vector<std::uint32_t> JournalMapIds(JournalMap map);
// Sets the spare word of an entry in the map; false when the id is not there.
bool SetJournalSpare(JournalMap map, std::uint32_t mid, std::uint32_t value);
void ClearJournalMaps();

// Reads one journal entry of the user from the service provider (box 0xFFFF any, 1 outbox).
bool dba_JournalEntryRead(std::uint32_t mid, std::uint8_t* entry, std::uint16_t box);
// The reader GetJournalRecord uses (tests may replace it; null restores dba_JournalEntryRead).
using JournalReader = std::function<bool(std::uint32_t mid, std::uint8_t* entry, std::uint16_t box)>;
void SetJournalReader(JournalReader reader);

// Fills the record by the kind wanted: 41 inbox, 42 outbox (pending sends first), 51 or 52 read
// from the journal keeping that kind, any other value everywhere (pending sends, outbox, inbox,
// then the journal as 43). The file name is replaced by the message's local file.
bool GetJournalRecord(std::uint32_t mid, JRNREC& record, std::uint32_t kind, std::uint32_t* foundKind = nullptr);
// 41 when the id is in the inbox map (the folder is its box index), 42 outbox, else 43.
std::uint32_t GetJournalBox(std::uint32_t mid, std::uint32_t* folder = nullptr);
// List kinds 6 and 7 give 41, 8 gives 42, 28 gives 43, others 39.
std::uint32_t GetListRecordKind(int listKind);

// The journal-delete request sender (tests may replace it; null restores APL_JournalDeleteN).
// Returns the mode when the batch was handed on, else 0.
using JournalDeleteSender = std::function<std::uint16_t(std::uint16_t mode, std::uint16_t count,
                                                         const std::uint32_t* mids)>;
void SetJournalDeleteSender(JournalDeleteSender sender);

// Deletes the ids of a list of the given kind: inbox lists (7) in batches of 31 with mode 34
// (extended) or 2, after asking once when unread ones are among them and the setting says so;
// outbox and folder lists (8, 63, 64) in batches of 31 with mode 17 or 1; the journal view (28)
// first the ids outside its map with mode 32, then those in it with mode 16, in batches of 30.
// Only the ids of batches actually sent leave the message-id map and the views. Returns the
// number of ids sent.
std::size_t DeleteJournalEntries(const std::vector<std::uint32_t>& mids, int listKind, bool askUnread,
                                 bool extended);
// Deletes every inbox-map entry of the folder, asking first for unread ones.
std::size_t DeleteInboxFolderEntries(std::uint32_t folder);
// The queue-agent report on an unread message that is being deleted.
void ReportUnreadDeletion(std::uint32_t mid);

// Builds a journal report record for the message (priority 5000, current dates) and hands it to
// the service provider; false for a zero id, kind or status, or when it could not be sent.
bool PutJournalRecord(std::uint32_t mid, std::uint16_t reportKind, std::uint16_t statusId, std::uint32_t value,
                      std::uint32_t value2, std::uint32_t value3);

// The question before unread inbox messages are deleted (true: go on). By default a message box
// "Confirm deletion of unread message"; the main frame installs its dialog.
using UnreadDeletionConfirmer = std::function<bool()>;
void SetUnreadDeletionConfirmer(UnreadDeletionConfirmer confirmer);

// What the deletion tells the frame: the views drop these ids (a journal-view list or the
// message lists). Null: nothing is told.
using DeletedIdsListener = std::function<void(int listKind, const std::vector<std::uint32_t>& mids)>;
void SetDeletedIdsListener(DeletedIdsListener listener);

}  // namespace directory
