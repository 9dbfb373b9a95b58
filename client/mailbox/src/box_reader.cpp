// The box readers and the inbox folder check.
#include "client_mailbox/box_reader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client_framework/veldra_events.h"
#include "dba/directory.h"
#include "dba/text_conversion.h"
#include "directory/journal_cache.h"
#include "directory/session.h"
#include "foundation/zyq_client.h"
#include "tpxclient/smi_date.h"
#include "tpxclient/wire.h"
#include "win32/message.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace mailbox {
namespace {

using directory::JournalMap;
using directory::JRNREC;
namespace jrn = directory::jrn;

constexpr std::uint16_t kDumpMarker = 0x1002;
constexpr std::uint16_t kDumpRecordMarker = 0x1003;
constexpr std::size_t kDumpHead = 12;
constexpr std::size_t kDumpRecordHead = 8;
constexpr std::uint32_t kReadHidden = 0x100;   // read-flag bit 8: the entry is not listed
constexpr std::uint16_t kDeletedByOriginator = 1;
constexpr std::uint16_t kDeletedByRecipient = 2;

CZyqClient& BoxTrace() {
  static CZyqClient trace("global");
  return trace;
}

// Milliseconds since `start`, for the batch traces.
int BoxElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

enum class RecordRead { Ok, NoHead, NoBody };
// The next record of the dump: its header must carry the record marker and the entry's length.
RecordRead ReadDumpRecord(std::FILE* f, JRNREC& record) {
  unsigned char head[kDumpRecordHead];
  if (std::fread(head, 1, sizeof head, f) != sizeof head || tpx::wire::GetU16(head) != kDumpRecordMarker ||
      tpx::wire::GetU16(head + 4) != directory::kEntrySize)
    return RecordRead::NoHead;
  if (std::fread(record.entry(), 1, directory::kEntrySize, f) != directory::kEntrySize) return RecordRead::NoBody;
  return RecordRead::Ok;
}

}  // namespace

std::vector<unsigned char> JournalDumpRequest(bool outbox, const std::string& userAddress, std::uint32_t startUpdateId,
                                              std::uint16_t maxCount) {
  if (userAddress.size() >= 64) return {};
  std::vector<unsigned char> request(20 + 68);
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    request[at] = static_cast<unsigned char>(v);
    request[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  put16(0, 0x1011);
  put16(2, 1);                  // journal database
  put16(4, outbox ? 2 : 3);     // index: originator or recipient, then update id
  put16(6, 68);                 // key length
  put16(8, static_cast<std::uint16_t>(directory::kEntrySize));
  put16(10, 0);                 // no mask: deleted entries are read too
  put16(12, maxCount);
  put16(14, 64);                // the address must match
  put16(16, 0x22);              // prefix match, answer as a file
  put16(18, 1);                 // ascending
  std::memcpy(request.data() + 20, userAddress.data(), userAddress.size());
  for (int i = 0; i < 4; ++i) request[20 + 64 + i] = static_cast<unsigned char>(startUpdateId >> (8 * i));
  return request;
}

namespace {

// The journal read of one box by address and update id, answered by the provider as a file.
bool JournalDump(bool outbox, const std::string& userAddress, std::uint32_t startUpdateId, std::uint16_t maxCount,
                 std::string& fileName) {
  fileName.clear();
  if (userAddress.empty() || maxCount == 0) return false;
  const std::vector<unsigned char> request = JournalDumpRequest(outbox, userAddress, startUpdateId, maxCount);
  if (request.empty()) return false;
  char name[129] = {};
  std::uint32_t length = 0;
  if (!DBA_Read(request.data(), request.size(), name, 128, &length) || name[0] == '\0') return false;
  fileName.assign(name, strnlen(name, 128));
  ConvertJournalDump(fileName);  // the reader reports a file it cannot open
  return true;
}

}  // namespace

bool JournalDumpInbox(const std::string& userAddress, std::uint16_t box, std::uint32_t startUpdateId,
                      std::uint16_t maxCount, std::string& fileName) {
  (void)box;  // the recipient index holds every entry of the user's inbox
  return JournalDump(false, userAddress, startUpdateId, maxCount, fileName);
}
bool JournalDumpOutbox(const std::string& userAddress, std::uint16_t box, std::uint32_t startUpdateId,
                       std::uint16_t maxCount, std::string& fileName) {
  (void)box;
  return JournalDump(true, userAddress, startUpdateId, maxCount, fileName);
}

namespace {

std::mutex& DateZoneLock() {
  static std::mutex lock;
  return lock;
}
std::optional<TIME_ZONE_INFORMATION>& DateZone() {
  static std::optional<TIME_ZONE_INFORMATION> zone;
  return zone;
}

}  // namespace

std::optional<TIME_ZONE_INFORMATION> CurrentJournalDateZone() {
  {
    std::lock_guard g(DateZoneLock());
    if (DateZone()) return *DateZone();
  }
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
  return zone;
}

void SetJournalDateZone(std::optional<TIME_ZONE_INFORMATION> zone) {
  std::lock_guard g(DateZoneLock());
  DateZone() = zone;
}

void JournalDatesToLocal(std::uint8_t* entry, const TIME_ZONE_INFORMATION& zone) {
  for (std::size_t at : {jrn::kFirstDate - jrn::kEntry, jrn::kSecondDate - jrn::kEntry}) {
    SmiDate date;
    std::memcpy(&date, entry + at, sizeof date);
    if (date.century == 0 || date.mark != kSmiDateUtc || !UTC_IsValid(date)) continue;
    SYSTEMTIME utc{}, local{};
    SmiDateToSystemTime(date, utc);
    BYTE daylight = 0;
    if (!UtcToLocalSystemTime(zone, utc, local, daylight)) continue;
    SmiDateFromSystemTime(local, date, daylight ? kSmiDateLocalDaylight : kSmiDateLocalStandard);
    std::memcpy(entry + at, &date, sizeof date);
  }
}

bool ConvertJournalDump(const std::string& fileName) {
  // The dump is converted in memory and written back once: one read and one write for a dump,
  // not a seek and a write for every record.
  const std::string path = NativeFilePath(fileName);
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool dump = bytes.size() >= kDumpHead && tpx::wire::GetU16(bytes.data()) == kDumpMarker;
  if (dump) {
    const std::optional<TIME_ZONE_INFORMATION> zone = CurrentJournalDateZone();
    const std::uint16_t count = tpx::wire::GetU16(bytes.data() + 4);
    JRNREC record;
    std::size_t at = kDumpHead, converted = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
      // A record: its header with the record marker and the entry's length, then the entry.
      if (bytes.size() - at < kDumpRecordHead + directory::kEntrySize) break;
      const unsigned char* head = bytes.data() + at;
      if (tpx::wire::GetU16(head) != kDumpRecordMarker || tpx::wire::GetU16(head + 4) != directory::kEntrySize) break;
      unsigned char* entry = bytes.data() + at + kDumpRecordHead;
      std::memcpy(record.entry(), entry, directory::kEntrySize);
      ::JournalRecordOemToAnsi(record.entry());
      if (zone) JournalDatesToLocal(record.entry(), *zone);
      std::memcpy(entry, record.entry(), directory::kEntrySize);
      at += kDumpRecordHead + directory::kEntrySize;
      converted = at;
    }
    if (converted > kDumpHead && std::fseek(f, static_cast<long>(kDumpHead), SEEK_SET) == 0)
      std::fwrite(bytes.data() + kDumpHead, 1, converted - kDumpHead, f);
  }
  std::fclose(f);
  return dump;
}

std::string NativeFilePath(const std::string& name) {
  std::string native;
  if (name.empty() || !win32::MapPath(win32::Utf8ToUtf16(name), native)) return name;
  return native;
}

DumpFile::~DumpFile() {
  if (file) std::fclose(file);
}
void DumpFile::Discard() {
  if (file) std::fclose(file);
  file = nullptr;
  if (!name.empty()) std::remove(NativeFilePath(name).c_str());
}

bool ReadJournalHeader(const std::string& fileName, DumpFile& out) {
  BoxTrace().info("Reading journal header");
  out.Discard();
  out.name = fileName;
  out.count = 0;
  out.file = std::fopen(NativeFilePath(fileName).c_str(), "rb");
  if (!out.file) {
    BoxTrace().warning("Cannot open journal dump %s", fileName.c_str());
    out.Discard();
    return false;
  }
  std::setvbuf(out.file, nullptr, _IOFBF, 16 * 1024);
  unsigned char head[kDumpHead];
  if (std::fread(head, 1, sizeof head, out.file) != sizeof head || tpx::wire::GetU16(head) != kDumpMarker) {
    BoxTrace().warning("Cannot read the header of journal dump %s", fileName.c_str());
    out.Discard();
    return false;
  }
  out.count = tpx::wire::GetU16(head + 4);
  if (out.count > kDumpBatch) {
    BoxTrace().info("Journal of user contains more than %d entries -> additional entries ignored",
                    static_cast<int>(kDumpBatch));
  }
  return true;
}

BoxReader::BoxReader(std::shared_ptr<MailboxSession> session, HWND frame, JournalDumpRequester requester)
    : session_(std::move(session)), frame_(frame), requester_(std::move(requester)) {
  veldra::RegisterEventMessages();
}

std::string BoxReader::RequestDump(bool outbox, std::uint16_t box, std::uint32_t start) {
  const std::string user = session_->UserAddress();
  if (requester_) return requester_(outbox, user, box, start, kDumpBatch);
  std::string name;
  const bool ok = outbox ? JournalDumpOutbox(user, box, start, kDumpBatch, name)
                         : JournalDumpInbox(user, box, start, kDumpBatch, name);
  return ok ? name : std::string();
}

void BoxReader::Post(WPARAM code, LPARAM value) const {
  if (frame_) PostMessageW(frame_, veldra::VeldraMessage(), code, value);
}

bool BoxReader::ReadBoxJournal(int box) {
  const bool outbox = box == kListOutbox;
  BoxTrace().info(outbox ? "Reading inbox/outbox (outbox)" : "Reading inbox/outbox (inbox)");
  const std::uint32_t kind = outbox ? directory::kKindOutbox : directory::kKindInbox;
  const std::string user = session_->UserAddress();
  std::uint32_t n = 0;
  int stored = 0;
  for (;;) {
    const std::string name = RequestDump(outbox, outbox ? 1 : 2, n);
    if (name.empty()) break;
    if (session_->LoggingOut()) {
      std::remove(NativeFilePath(name).c_str());
      BoxTrace().info("Stop reading inbox/outbox because of login-out");
      return false;
    }
    DumpFile dump;
    if (!ReadJournalHeader(name, dump)) break;
    const auto started = std::chrono::steady_clock::now();
    const std::uint16_t count = std::min(dump.count, kDumpBatch);
    bool stop = false;
    JRNREC record;
    for (std::uint16_t i = 0; i < count && !stop; ++i) {
      const RecordRead r = ReadDumpRecord(dump.file, record);
      if (r != RecordRead::Ok) {
        BoxTrace().warning(r == RecordRead::NoHead ? "Error while reading journal entries from file"
                                                   : "Error while reading journal entries from file (can't read T_SEND)");
        stop = true;
        break;
      }
      record.set_kind(kind);
      record.set_u32(jrn::kSpare, 0);
      const std::uint32_t update = record.u32(jrn::kUpdateId);
      if (update < n) {
        BoxTrace().info("Stop reading inbox/outbox because of update id rollover");
        stop = true;
        break;
      }
      record.set_text(jrn::kFileName, 128, "");
      const bool hidden = (record.read_flags() & kReadHidden) != 0;
      if (outbox) {
        session_->SetLastUpdateId(Box::Outbox, update);
        if (record.originator() != user) {
          n = update;
          stop = true;
          break;
        }
        if (!hidden) {
          directory::PutJournalEntry(JournalMap::Outbox, record);
          ++stored;
        }
      } else {
        session_->SetLastUpdateId(Box::Inbox, update);
        if (record.mid() > session_->HighestInboxId()) session_->SetHighestInboxId(record.mid());
        if (!hidden) {
          directory::PutJournalEntry(JournalMap::Inbox, record);
          ++stored;
        }
      }
      n = update;
    }
    const std::uint16_t announced = dump.count;
    dump.Discard();
    BoxTrace().info("Reading journal header end (ms %d count %d)", BoxElapsedMs(started), static_cast<int>(announced));
    ++n;
    if (stop || announced < kDumpBatch) break;
  }
  BoxTrace().info("Reading inbox/outbox end, with %d entries (%s)", stored, outbox ? "Outbox" : "Inbox");
  return true;
}

bool BoxReader::ReadBoxUpdates(int box, std::vector<JrnUpdateInfo>& updates) {
  const bool outbox = box == kListOutbox;
  const Box which = outbox ? Box::Outbox : Box::Inbox;
  updates.clear();
  updates.reserve(100);
  const std::uint32_t last = session_->LastUpdateId(which);
  BoxTrace().info(outbox ? "Start fill update list for outbox, updateid: %d" : "Start fill update list for inbox, updateid: %d",
                  static_cast<int>(last));
  const std::string user = session_->UserAddress();
  std::uint32_t start = last + 1;
  int newMails = 0;
  std::uint32_t newMid = 0;
  for (;;) {
    const std::string name = RequestDump(outbox, 0xFFFF, start);
    if (name.empty()) return true;
    if (session_->LoggingOut()) {
      std::remove(NativeFilePath(name).c_str());
      BoxTrace().info("Stop reading update inbox/outbox because of login-out");
      return false;
    }
    DumpFile dump;
    if (!ReadJournalHeader(name, dump)) return true;
    const auto started = std::chrono::steady_clock::now();
    const std::uint16_t count = std::min(dump.count, kDumpBatch);
    std::uint32_t compare = start, lastRead = start;
    bool stop = false;
    JRNREC record;
    for (std::uint16_t i = 0; i < count && !stop; ++i) {
      const RecordRead r = ReadDumpRecord(dump.file, record);
      if (r != RecordRead::Ok) {
        BoxTrace().warning(r == RecordRead::NoHead
                               ? "Error while reading update journal entries from file"
                               : "Error while reading update journal entries from file (can't read T_SEND)");
        stop = true;
        break;
      }
      const std::uint32_t update = record.u32(jrn::kUpdateId);
      if (update < compare) {
        BoxTrace().info("Stop reading update inbox/outbox because of update id rollover");
        stop = true;
        break;
      }
      compare = update;
      if (outbox && record.originator() != user) {
        stop = true;
        break;
      }
      lastRead = update;
      record.set_u32(jrn::kSpare, 0);
      record.set_text(jrn::kFileName, 128, "");
      const std::uint32_t mid = record.mid(), folder = record.u32(jrn::kFolder);
      const bool hidden = (record.read_flags() & kReadHidden) != 0;
      const std::uint16_t deletedBy = record.u16(jrn::kDeletedBy);
      JrnUpdateInfo info{0, folder, mid};
      if (!outbox) {
        record.set_kind(directory::kKindInbox);
        info.show = !hidden && !(deletedBy & kDeletedByRecipient);
        if (info.show) {
          JRNREC old;
          if (directory::FindJournalEntry(JournalMap::Inbox, mid, old)) record.set_u32(jrn::kSpare, old.u32(jrn::kSpare));
          directory::PutJournalEntry(JournalMap::Inbox, record);
          // New mail: an unread entry above every id seen, outside folder 1.
          if (mid > session_->HighestInboxId()) {
            session_->SetHighestInboxId(mid);
            if (record.unread() && folder != 1) {
              ++newMails;
              newMid = mid;
            }
          }
        } else {
          directory::RemoveJournalEntry(JournalMap::Inbox, mid);
        }
        session_->SetLastUpdateId(Box::Inbox, update);
      } else {
        record.set_kind(directory::kKindOutbox);
        info.show = !hidden && !(deletedBy & kDeletedByOriginator) && folder != 1;
        if ((deletedBy & kDeletedByOriginator) && !hidden)
          directory::PutJournalEntry(JournalMap::JournalView, record);
        else
          directory::RemoveJournalEntry(JournalMap::JournalView, mid);
        if (info.show)
          directory::PutJournalEntry(JournalMap::Outbox, record);
        else
          directory::RemoveJournalEntry(JournalMap::Outbox, mid);
        session_->SetLastUpdateId(Box::Outbox, update);
      }
      updates.push_back(info);
    }
    const std::uint16_t announced = dump.count;
    dump.Discard();
    BoxTrace().info("Update journal end (ms %d count %d)", BoxElapsedMs(started), static_cast<int>(announced));
    if (stop || announced < kDumpBatch) break;
    // The next batch starts with the entry read last; a batch that made no progress moves on by one
    // so that a full batch of one update id cannot repeat for ever.
    start = lastRead > start ? lastRead : start + 1;
  }
  BoxTrace().info(outbox ? "outbox updateid ends with: %d" : "inbox updateid ends with: %d",
                  static_cast<int>(session_->LastUpdateId(which)));
  if (outbox || newMails == 0)
    Post(static_cast<WPARAM>(veldra::Ev::NoNewMail), 0);
  else
    Post(static_cast<WPARAM>(veldra::Ev::NewMail), newMails == 1 ? static_cast<LPARAM>(newMid) : 0);
  return true;
}

void BoxReader::CheckInboxFolders(bool validate) {
  BoxTrace().info("calling dba_CheckInbox 1");
  std::vector<BoxNewMails> counters;
  {
    directory::JournalMapLock lock(JournalMap::Inbox);
    BoxTrace().info("calling dba_CheckInbox 2");
    counters = session_->NewMailCounters();
    for (BoxNewMails& c : counters) {
      c.previous = c.count;
      c.count = 0;
    }
    const auto counter = [&](std::uint32_t folder) -> BoxNewMails* {
      for (BoxNewMails& c : counters)
        if (c.folder == folder) return &c;
      return nullptr;
    };
    for (const std::uint32_t mid : directory::JournalMapIds(JournalMap::Inbox)) {
      JRNREC record;
      if (!directory::FindJournalEntry(JournalMap::Inbox, mid, record)) continue;
      std::uint32_t folder = record.u32(jrn::kFolder);
      if (validate && !counter(folder)) {
        folder = 0;
        record.set_u32(jrn::kFolder, 0);
        const std::string subject = record.subject();
        if (subject.size() < 60) record.set_text(jrn::kSubject, 80, subject + " (Invalid Inbox)");
        directory::PutJournalEntry(JournalMap::Inbox, record);
      }
      if (record.unread())
        if (BoxNewMails* c = counter(folder)) ++c->count;
    }
    session_->SetNewMailCounters(counters);
    BoxTrace().info("calling dba_CheckInbox 3");
  }
  for (const BoxNewMails& c : counters) {
    if (c.count == c.previous) continue;
    if (c.count != 0)
      Post(static_cast<WPARAM>(veldra::Ev::FolderChanged), static_cast<LPARAM>(c.folder));
    else if (!validate)
      Post(static_cast<WPARAM>(veldra::Ev::FolderNewMailCount), static_cast<LPARAM>(c.folder));
  }
  BoxTrace().info("calling dba_CheckInbox 4");
}

}  // namespace mailbox
