// The readers of the user's inbox and outbox journals: the full read after login and the update
// reads after each change notice, both from dump files of 400 entries ordered by update id, into
// the journal record maps; and the check of the inbox folders with its new-mail counting.
//
// Dump file (little-endian): a 12-byte header {u16 0x1002, u16 kind, u16 record count, u16 0,
// u32 lowest update id}, then per record {u16 0x1003, u16 type, u16 length, u16 0} and a 2024-byte
// journal entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_mailbox/mailbox_session.h"
#include "directory/journal_record.h"
#include "win32/timezone.h"
#include "win32/winuser.h"

namespace mailbox {

inline constexpr int kListInbox = 6;
inline constexpr int kListOutbox = 8;
inline constexpr std::uint16_t kDumpBatch = 400;

// One changed entry of an update read: whether it belongs in the lists, its inbox folder and id.
struct JrnUpdateInfo {
  std::uint8_t show = 0;
  std::uint32_t folder = 0;
  std::uint32_t mid = 0;
};

// Asks the service provider for a dump of the user's inbox (`outbox` false) or outbox journal
// from an update id on, at most `maxCount` entries; the file name, or "" when the request failed.
using JournalDumpRequester = std::function<std::string(bool outbox, const std::string& userAddress,
                                                       std::uint16_t box, std::uint32_t startUpdateId,
                                                       std::uint16_t maxCount)>;
// The dump requests through the service provider's local journal (a directory read of the
// journal by recipient or originator and update id, answered as a file). The records of the file
// are converted to the client's character set in place.
// The directory read request of such a dump (empty for an address of 64 characters or more).
std::vector<unsigned char> JournalDumpRequest(bool outbox, const std::string& userAddress, std::uint32_t startUpdateId,
                                              std::uint16_t maxCount);
bool JournalDumpInbox(const std::string& userAddress, std::uint16_t box, std::uint32_t startUpdateId,
                      std::uint16_t maxCount, std::string& fileName);
bool JournalDumpOutbox(const std::string& userAddress, std::uint16_t box, std::uint32_t startUpdateId,
                       std::uint16_t maxCount, std::string& fileName);

// The journal walk: the user's next journal entry after (folder, message id) in the order of
// folder and message id, among the entries whose inbox state (the entry's word at 1358) is the
// walk kind; (0, 0) starts the walk. A read of the journal by recipient, inbox state, folder and
// id (index 33), the entry in memory, its texts converted to the client's character set and its
// dates to local time. False at the end of the walk and when the request fails.
std::vector<unsigned char> JournalNextEntryRequest(const std::string& userAddress, int walkKind, std::uint32_t folder,
                                                   std::uint32_t mid, std::uint16_t box);
bool JournalNextEntry(const std::string& userAddress, int walkKind, std::uint32_t folder, std::uint32_t mid,
                      directory::JRNREC& entry, std::uint16_t box);

// The zone the dump requests convert the entries' dates to; nullopt (the default) is the
// process's zone, asked at each conversion. The zone in use: nullopt when the process's zone
// cannot be told (the dates then stay in UTC).
void SetJournalDateZone(std::optional<TIME_ZONE_INFORMATION> zone);
std::optional<TIME_ZONE_INFORMATION> CurrentJournalDateZone();
// Converts the two dates of a 2024-byte journal entry (offsets 764 and 780) from UTC to local time
// of the zone (mark 'd', or 'e' in daylight time). Dates that are empty, already local or invalid
// stay as they are, so a converted entry is never shifted twice.
void JournalDatesToLocal(std::uint8_t* entry, const TIME_ZONE_INFORMATION& zone);
// Converts every record of a dump file in place: texts to the client's character set, dates to
// local time of the dump date zone. False when the file cannot be opened or has no dump header.
bool ConvertJournalDump(const std::string& fileName);

// The native path of a file name the client library hands out ("C:\\..." or a native path).
std::string NativeFilePath(const std::string& name);

// An open dump file positioned after its header.
struct DumpFile {
  std::FILE* file = nullptr;
  std::string name;
  std::uint16_t count = 0;  // the records the header announces
  ~DumpFile();
  // Closes and deletes the file.
  void Discard();
};
// Opens the dump and reads its header; false when it cannot be opened or the header is short or
// wrong (the file is then deleted).
bool ReadJournalHeader(const std::string& fileName, DumpFile& out);

class BoxReader {
 public:
  // `frame`: the main window the new-mail events go to (null: none are posted). `requester`:
  // null uses JournalDumpInbox and JournalDumpOutbox.
  BoxReader(std::shared_ptr<MailboxSession> session, HWND frame, JournalDumpRequester requester = nullptr);

  // The full read of a box (kListInbox or kListOutbox) into its map, from update id 0; false
  // only when logout stopped it. The caller holds the box's mutex.
  bool ReadBoxJournal(int box);
  // The update read of a box from its last update id on: the update list gets one element per
  // entry; the inbox posts the new-mail event. False only when logout stopped it. The caller holds
  // the box's mutex.
  bool ReadBoxUpdates(int box, std::vector<JrnUpdateInfo>& updates);
  // Recounts the unread entries per inbox folder and posts the folder events; with `validate`
  // (the first check after login) entries of unknown folders move to folder 0.
  void CheckInboxFolders(bool validate);

 private:
  std::string RequestDump(bool outbox, std::uint16_t box, std::uint32_t start);
  void Post(WPARAM code, LPARAM value) const;

  std::shared_ptr<MailboxSession> session_;
  HWND frame_;
  JournalDumpRequester requester_;
};

}  // namespace mailbox
