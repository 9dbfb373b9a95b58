// The journal record maps, GetJournalRecord and the deletion of journal entries.
#include "directory/journal_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "client_framework/services.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/text_conversion.h"
#include "directory/dba_object.h"
#include "directory/session.h"
#include "foundation/zyq_client.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_date_hours.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tsend.h"
#include "tpxclient/wire.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/named_objects.h"
#include "win32/synch.h"

namespace directory {
namespace {

// The one shared state of the journal cache, reached through Maps(). The maps are indexed by the
// JournalMap value, but there are only two lock slots: one for Inbox, and one that Outbox and
// JournalView share.
struct JournalMaps {
  std::mutex lock;  // guards the handles and the hooks below, not the maps
  std::map<std::uint32_t, JRNREC> maps[3];
  // Taken after the named mutex, so that the maps stay guarded even where named mutexes cannot
  // be made.
  std::recursive_mutex local[2];
  HANDLE mutexes[2] = {nullptr, nullptr};
  // Negative means not set; MapMutex then forms the mutex name from the module handle.
  int number = -1;
  JournalReader reader;
  JournalDeleteSender sender;
  DeletedIdsListener listener;
  UnreadDeletionConfirmer confirmer;
};
JournalMaps& Maps() {
  static JournalMaps maps;
  return maps;
}
std::map<std::uint32_t, JRNREC>& MapOf(JournalMap map) { return Maps().maps[static_cast<int>(map)]; }

// Makes the named mutex on first use and keeps its handle in the slot. If neither call yields a
// handle the slot stays null, and the next lock tries again.
HANDLE MapMutex(JournalMap map) {
  JournalMaps& m = Maps();
  const int slot = map == JournalMap::Inbox ? 0 : 1;
  std::lock_guard g(m.lock);
  if (!m.mutexes[slot]) {
    // The number ends the mutex name, so 7 gives QelBox7 and QelOutBox7; processes that use the
    // same number share the same mutexes.
    const int number = m.number >= 0 ? m.number : static_cast<int>(reinterpret_cast<std::intptr_t>(GetModuleHandleW(nullptr)));
    char name[64];
    std::snprintf(name, sizeof name, slot == 0 ? "QelBox%d" : "QelOutBox%d", number);
    std::u16string wide(name, name + std::strlen(name));
    HANDLE h = OpenMutexW(MUTEX_ALL_ACCESS, TRUE, reinterpret_cast<LPCWSTR>(wide.c_str()));
    // If another process makes the mutex between the two calls, CreateMutexW returns a handle to
    // that one, so both still share it.
    if (!h) h = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(wide.c_str()));
    m.mutexes[slot] = h;
  }
  return m.mutexes[slot];
}

// Returns a copy, so that the lock is free again while the hook runs. A hook that calls one of the
// setters would otherwise deadlock on this non-recursive mutex.
JournalReader Reader() {
  JournalMaps& m = Maps();
  std::lock_guard g(m.lock);
  return m.reader;
}

std::uint16_t SendDeleteBatch(std::uint16_t mode, const std::vector<std::uint32_t>& batch) {
  JournalDeleteSender sender;
  {
    JournalMaps& m = Maps();
    std::lock_guard g(m.lock);
    sender = m.sender;
  }
  // The count fits 16 bits because DeleteInBatches is called with sizes of 30 and 31 only.
  const auto count = static_cast<std::uint16_t>(batch.size());
  return sender ? sender(mode, count, batch.data()) : APL_JournalDeleteN(mode, count, batch.data());
}

CZyqClient& JournalTrace() {
  static CZyqClient trace("global");
  return trace;
}

// Sends the ids in batches of `size`; before each batch the preview is cleared when it shows the
// id just added. Appends the ids of every batch sent to `sent`; a failed batch ends the pass.
void DeleteInBatches(const std::vector<std::uint32_t>& ids, std::size_t size, std::uint16_t mode,
                     std::vector<std::uint32_t>& sent) {
  client::MainFrameServices* frame = client::MainFrame();
  std::vector<std::uint32_t> batch;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    batch.push_back(ids[i]);
    if (frame && frame->IsShownInPreview(ids[i])) frame->ShowNoPreview(1077);
    // A batch goes out when it is full or the ids end: 70 ids with a size of 31 make batches of
    // 31, 31 and 8.
    if (batch.size() == size || i + 1 == ids.size()) {
      if (SendDeleteBatch(mode, batch) == 0) {
        JournalTrace().warning("journal delete of %u entries failed (mode %u)", static_cast<unsigned>(batch.size()),
                               static_cast<unsigned>(mode));
        return;
      }
      sent.insert(sent.end(), batch.begin(), batch.end());
      batch.clear();
    }
  }
}

bool ConfirmUnreadDeletion() {
  UnreadDeletionConfirmer confirmer;
  {
    JournalMaps& m = Maps();
    std::lock_guard g(m.lock);
    confirmer = m.confirmer;
  }
  // An installed confirmer replaces the message box altogether.
  if (confirmer) return confirmer();
  return MessageBoxA(nullptr, "Are you sure you want to delete unread messages?",
                     "Confirm deletion of unread message", MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

}  // namespace

namespace {
// Per thread and map: the named mutex the outermost lock holds and how deep the locks nest. A
// nested lock of the same mutex does not wait for it again (a mutex is its owner's already), so
// a reader holding the map for a whole load pays the named mutex once, not once an entry.
struct HeldMap {
  void* handle = nullptr;
  int depth = 0;
};
// Indexed by mutex slot, not by map, so a JournalView lock taken inside an Outbox lock counts as
// nested.
thread_local HeldMap t_held[2];
}  // namespace

// After construction handle_ is non-null only if this very lock waited for the named mutex and
// therefore has to release it. The lock must end on the thread that made it, since the nesting
// depth and the ownership of both mutexes belong to that thread.
JournalMapLock::JournalMapLock(JournalMap map)
    : handle_(MapMutex(map)), local_(&Maps().local[map == JournalMap::Inbox ? 0 : 1]) {
  HeldMap& held = t_held[map == JournalMap::Inbox ? 0 : 1];
  // The handles are compared because an outer lock may have run without a named mutex. If one
  // exists by now, the nested lock waits for it and releases it itself.
  if (held.depth > 0 && held.handle == handle_) {
    handle_ = nullptr;  // held by an outer lock of this thread
  } else if (handle_) {
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    if (held.depth == 0) held.handle = handle_;
  }
  ++held.depth;
  // Taken at each nesting level, which the recursive mutex allows, and after the named mutex, so
  // that threads acquire the two in one order.
  static_cast<std::recursive_mutex*>(local_)->lock();
}
JournalMapLock::~JournalMapLock() {
  static_cast<std::recursive_mutex*>(local_)->unlock();
  // The slot is found through local_, because handle_ is null in a nested lock and cannot tell
  // which map was meant.
  HeldMap& held = t_held[local_ == &Maps().local[0] ? 0 : 1];
  if (--held.depth == 0) held.handle = nullptr;
  if (handle_) ReleaseMutex(static_cast<HANDLE>(handle_));
}

// Has an effect only before the first lock of a map; a mutex already made keeps its name.
void SetJournalMutexNumber(int number) {
  JournalMaps& m = Maps();
  std::lock_guard g(m.lock);
  m.number = number;
}

// The record is filed under its own message id and replaces one already there.
void PutJournalEntry(JournalMap map, const JRNREC& record) {
  JournalMapLock lock(map);
  MapOf(map)[record.mid()] = record;
}
// Hands out a copy made under the lock, since a pointer into the map would dangle once another
// thread removed the entry. On a miss, out is left as it was.
bool FindJournalEntry(JournalMap map, std::uint32_t mid, JRNREC& out) {
  JournalMapLock lock(map);
  const auto& m = MapOf(map);
  const auto it = m.find(mid);
  if (it == m.end()) return false;
  out = it->second;
  return true;
}
bool RemoveJournalEntry(JournalMap map, std::uint32_t mid) {
  JournalMapLock lock(map);
  return MapOf(map).erase(mid) != 0;
}
bool JournalMapHolds(JournalMap map, std::uint32_t mid) {
  JournalMapLock lock(map);
  return MapOf(map).count(mid) != 0;
}
// The ids come in ascending order and are a snapshot: entries may come or go as soon as the lock
// ends.
std::vector<std::uint32_t> JournalMapIds(JournalMap map) {
  JournalMapLock lock(map);
  std::vector<std::uint32_t> ids;
  for (const auto& [mid, r] : MapOf(map)) ids.push_back(mid);
  return ids;
}
bool SetJournalSpare(JournalMap map, std::uint32_t mid, std::uint32_t value) {
  JournalMapLock lock(map);
  auto& m = MapOf(map);
  const auto it = m.find(mid);
  if (it == m.end()) return false;
  it->second.set_u32(jrn::kSpare, value);
  return true;
}
void ClearJournalMaps() {
  // The maps are locked and emptied one after another, so another thread can find one empty while
  // the next is still filled.
  for (JournalMap map : {JournalMap::Inbox, JournalMap::Outbox, JournalMap::JournalView}) {
    JournalMapLock lock(map);
    MapOf(map).clear();
  }
}

// Builds the 24-byte request by hand: ten 16-bit words and then the 32-bit message id. The entry
// is written only when the read has passed its checks, so a failed read leaves the caller's buffer
// alone.
bool dba_JournalEntryRead(std::uint32_t mid, std::uint8_t* entry, std::uint16_t box) {
  if (!entry || mid == 0) return false;
  // A read of the journal database by message id (index 1), the record in memory.
  std::uint8_t request[24] = {};
  // Stores the low byte first whatever the machine's own order, so 0x1011 becomes the bytes 0x11,
  // 0x10.
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    request[at] = static_cast<std::uint8_t>(v);
    request[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(0, 0x1011);
  put16(2, 1);  // journal database
  put16(4, 1);  // index: message id
  put16(6, 4);  // key length
  put16(8, static_cast<std::uint16_t>(kEntrySize));
  put16(10, 1);     // mask
  put16(12, 1);     // one record
  put16(14, 4);     // match length
  put16(16, 0x11);  // exact, in memory
  // Box 1 selects 2; other values, such as the 0xFFFF that GetJournalRecord passes, select 1.
  put16(18, box == 1 ? 2 : 1);
  for (int i = 0; i < 4; ++i) request[20 + i] = static_cast<std::uint8_t>(mid >> (8 * i));
  std::uint8_t answer[kEntrySize] = {};
  std::uint32_t length = 0;
  if (!DBA_Read(request, sizeof request, answer, sizeof answer, &length) || length != kEntrySize) return false;
  // The answer must carry the id that was asked for, or another message's record would be taken
  // for this one.
  if (tpx::wire::GetU32(answer) != mid) return false;
  JournalRecordOemToAnsi(answer);
  std::memcpy(entry, answer, kEntrySize);
  return true;
}

void SetJournalReader(JournalReader reader) {
  JournalMaps& m = Maps();
  std::lock_guard g(m.lock);
  m.reader = std::move(reader);
}

// Tries the sources that suit the kind, from pending sends through the maps to the journal
// database, and stops at the first hit. Rely on foundKind only after a true result, since
// fromJournal sets it before it reads.
bool GetJournalRecord(std::uint32_t mid, JRNREC& record, std::uint32_t kind, std::uint32_t* foundKind) {
  DirectorySession* session = Session();
  const auto pending = [&]() {
    EntryBytes bytes;
    if (!session || !session->FindPendingSend(mid, bytes)) return false;
    std::memcpy(record.entry(), bytes.data(), kEntrySize);
    record.set_kind(kKindOutbox);
    if (foundKind) *foundKind = kKindOutbox;
    return true;
  };
  const auto fromMap = [&](JournalMap map, std::uint32_t k) {
    JRNREC copy;
    if (!FindJournalEntry(map, mid, copy)) return false;
    record = copy;
    record.set_kind(k);
    if (foundKind) *foundKind = k;
    return true;
  };
  const auto fromJournal = [&](std::uint16_t box, std::uint32_t k) {
    if (foundKind) *foundKind = k;
    JournalReader reader = Reader();
    const bool ok = reader ? reader(mid, record.entry(), box) : dba_JournalEntryRead(mid, record.entry(), box);
    if (ok) record.set_kind(k);
    return ok;
  };

  bool ok = false;
  if (kind == kKindInbox) {
    ok = fromMap(JournalMap::Inbox, kKindInbox) || fromJournal(0xFFFF, kKindInbox);
  } else if (kind == kKindOutbox) {
    // A pending send returns straight away and so skips the file name step at the end.
    if (pending()) return true;
    ok = fromMap(JournalMap::Outbox, kKindOutbox) || fromJournal(1, kKindOutbox);
  } else if (kind == 51 || kind == 52) {
    ok = fromJournal(0xFFFF, kind);
  } else {
    if (pending()) return true;
    // With no particular box asked for, the outbox map comes first, so an id held in both maps is
    // reported as an outbox entry.
    ok = fromMap(JournalMap::Outbox, kKindOutbox) || fromMap(JournalMap::Inbox, kKindInbox) ||
         fromJournal(0xFFFF, kKindJournal);
  }
  if (!ok) return false;
  // Cutting at 127 characters leaves one of the 128 bytes for the ending null.
  record.set_text(jrn::kFileName, 128, session ? session->GetMidFile(mid).substr(0, 127) : std::string());
  return true;
}

// Looks in the maps only and never asks the database, so kKindJournal means no more than that
// neither map holds the id. Unlike GetJournalRecord without a box, it prefers the inbox.
std::uint32_t GetJournalBox(std::uint32_t mid, std::uint32_t* folder) {
  JRNREC r;
  if (FindJournalEntry(JournalMap::Inbox, mid, r)) {
    if (folder) *folder = r.u32(jrn::kFolder);
    return kKindInbox;
  }
  if (folder) *folder = 0;
  return JournalMapHolds(JournalMap::Outbox, mid) ? kKindOutbox : kKindJournal;
}

std::uint32_t GetListRecordKind(int listKind) {
  switch (listKind) {
    case 6: case 7: return kKindInbox;
    case 8: return kKindOutbox;
    case 28: return kKindJournal;
    default: return kKindAsk;
  }
}

void SetJournalDeleteSender(JournalDeleteSender sender) {
  JournalMaps& m = Maps();
  std::lock_guard g(m.lock);
  m.sender = std::move(sender);
}

void SetUnreadDeletionConfirmer(UnreadDeletionConfirmer confirmer) {
  JournalMaps& m = Maps();
  std::lock_guard g(m.lock);
  m.confirmer = std::move(confirmer);
}

void SetDeletedIdsListener(DeletedIdsListener listener) {
  JournalMaps& m = Maps();
  std::lock_guard g(m.lock);
  m.listener = std::move(listener);
}

// Returns how many ids were in batches that went out, which can be fewer than were passed in. The
// result is 0 when the user declines, when the list kind is not handled and when the first batches
// fail.
std::size_t DeleteJournalEntries(const std::vector<std::uint32_t>& mids, int listKind, bool askUnread,
                                 bool extended) {
  std::vector<std::uint32_t> sent;
  if (listKind == 7) {
    client::AppServices* app = client::App();
    if (askUnread && app && app->Settings().deleteUnreadDocs) {
      // The user is asked once for the whole list: the loop stops at the first unread entry, and a
      // refusal ends the call before anything is sent.
      for (std::uint32_t mid : mids) {
        JRNREC r;
        if (FindJournalEntry(JournalMap::Inbox, mid, r) && r.unread()) {
          if (!ConfirmUnreadDeletion()) return 0;
          break;
        }
      }
    }
    // Reported before the delete, because ReportUnreadDeletion has to look the record up to see
    // whether it is unread.
    for (std::uint32_t mid : mids) ReportUnreadDeletion(mid);
    DeleteInBatches(mids, 31, extended ? 34 : 2, sent);
  } else if (listKind == 8 || listKind == 63 || listKind == 64) {
    DeleteInBatches(mids, 31, extended ? 17 : 1, sent);
  } else if (listKind == 28) {
    std::vector<std::uint32_t> outside, inside;
    for (std::uint32_t mid : mids) (JournalMapHolds(JournalMap::JournalView, mid) ? inside : outside).push_back(mid);
    // Entries outside and inside the journal view need different modes, hence two passes. A failed
    // batch ends only its own pass, and sent collects the ids of both.
    DeleteInBatches(outside, 30, 32, sent);
    DeleteInBatches(inside, 30, 16, sent);
  } else {
    return 0;
  }
  if (sent.empty()) return 0;
  // Only the ids of batches actually sent leave the session and the views.
  if (DirectorySession* session = Session())
    for (std::uint32_t mid : sent) session->RemoveMid(mid);
  DeletedIdsListener listener;
  {
    JournalMaps& m = Maps();
    std::lock_guard g(m.lock);
    listener = m.listener;
  }
  if (listener) listener(listKind, sent);
  return sent.size();
}

std::size_t DeleteInboxFolderEntries(std::uint32_t folder) {
  std::vector<std::uint32_t> ids;
  {
    // The lock covers only the collecting of ids. The deletion may show a message box and sends
    // requests, and holding the named mutex that long would block every other process that shares
    // it.
    JournalMapLock lock(JournalMap::Inbox);
    for (const auto& [mid, r] : MapOf(JournalMap::Inbox))
      if (r.u32(jrn::kFolder) == folder) ids.push_back(mid);
  }
  return DeleteJournalEntries(ids, 7, true, false);
}

void ReportUnreadDeletion(std::uint32_t mid) {
  DirectorySession* session = Session();
  // Goes on only for a user who is both an ACD agent and a queue agent; for others the deletion is
  // not reported.
  if (!session || !session->IsAcdAgent() || !IsQueueAgent(session->UserName().c_str())) return;
  JRNREC r;
  if (GetJournalRecord(mid, r, kKindInbox) && r.unread()) PutJournalRecord(mid, 2, 25000, 0, 0, 0);
}

// Writes nothing to the journal itself: it builds a report record and sends it from the user's own
// address to that same address. A zero id, report kind or status id is refused.
bool PutJournalRecord(std::uint32_t mid, std::uint16_t reportKind, std::uint16_t statusId, std::uint32_t value,
                      std::uint32_t value2, std::uint32_t value3) {
  if (mid == 0 || reportKind == 0 || statusId == 0) return false;
  t_send record;
  record.set_mid(mid);
  record.set_doc_type(TS_DOCTYPE_REPORT);
  record.set_u16(tsend_offset::kPriority, 5000);
  record.set_u16(tsend_offset::kSuccessCode, reportKind);
  record.set_u16(tsend_offset::kStatusId, statusId);
  record.set_u16(tsend_offset::kStatusMark, TS_STATUS_MARK);
  record.set_u32(tsend_offset::kField1044, value);
  record.set_u32(tsend_offset::kField1048, value2);
  record.set_u32(tsend_offset::kField1332, value3);
  const std::string own = tpx::user_address();
  record.set_originator(own);
  record.set_recipient(own);
  SmiDate now{};
  SmiDate_Now(&now);
  record.set_date(tsend_offset::kTOri, now);
  record.set_date(tsend_offset::kTRec, now);
  SmiMessagePtr message(TSendBuildRecordMessage(record));
  // A message that could not be built is null and makes the call return false without sending.
  return message && tpx::send(message.get(), 0);
}

}  // namespace directory
