// Message-list items, the autopreview cache and the MidText section.
#include "client_mailbox/message_lists.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "client_mailbox/box_reader.h"
#include "client_mailbox/mailbox_session.h"
#include "directory/address_book.h"
#include "directory/journal_cache.h"
#include "directory/journal_format.h"
#include "directory/session.h"
#include "foundation/fs_operations.h"
#include "foundation/zyq_client.h"
#include "win32/inifile.h"

namespace mailbox {
namespace {

using directory::JournalMap;
using directory::JRNREC;
namespace jrn = directory::jrn;

constexpr char kMidTextSection[] = "MidText";
// Longest preview that can be read back; the reading buffer adds one byte for the terminator and
// is 1601 bytes long.
constexpr std::size_t kMidTextRead = 1600;
// At most this many bytes from the start of a text message go into its preview, however long the
// file is.
constexpr std::size_t kMidTextSource = 1599;
constexpr std::size_t kPreviewCacheSize = 40;
constexpr std::uint32_t kReadFlagged = 1u << 27;
constexpr std::uint32_t kReadHiddenFlag = 0x100;

CZyqClient& ListTrace() {
  static CZyqClient trace("global");
  return trace;
}

struct PreviewEntry {
  std::string text;
  int type = 0;
  std::uint32_t mid = 0;
};
// State shared by the functions below. The lock covers the cache, the walker and the opener; both
// callbacks are copied out under it and called after it is released, so a callback may itself call
// the functions here that take the lock.
struct ListState {
  std::mutex lock;
  std::deque<PreviewEntry> cache;
  JournalWalker walker = JournalNextEntry;
  PreviewOpener opener;
};
// A function-local static, so the state is built on first use, and the language makes that first
// use safe against two threads arriving together.
ListState& MailboxLists() {
  static ListState state;
  return state;
}

// Copies the entries of one map while its lock is held, so the id list and the lookups agree.
// Callers then filter and format the copies without the lock. An id with no entry is skipped, and
// each copy is stamped with the given kind.
std::vector<JRNREC> ListMapRecords(JournalMap map, std::uint32_t kind) {
  std::vector<JRNREC> out;
  directory::JournalMapLock lock(map);
  for (const std::uint32_t mid : directory::JournalMapIds(map)) {
    JRNREC r;
    if (!directory::FindJournalEntry(map, mid, r)) continue;
    r.set_kind(kind);
    out.push_back(r);
  }
  return out;
}

// Without withSort the item keeps its default sort value and the cost of formatting the field is
// saved. A pending value other than 0 is passed only for sends that are not in the outbox map.
std::unique_ptr<CFileObject> ListItemOf(const JRNREC& r, std::uint32_t kind, int sortColumn, bool withSort,
                                      int pending = 0, std::string folder = {}) {
  auto item = std::make_unique<CFileObject>(kind, r.mid(), pending, std::move(folder));
  if (withSort) item->sort = SortValueOf(r, sortColumn);
  return item;
}

// The user id the peer address of an entry resolves to, "" when it does not.
std::string ListPeerUser(std::uint32_t kind, std::uint32_t mid) {
  directory::AddressWindowResult out;
  if (!directory::OpenAddressWindow(kind, mid, out, false, false, false)) return {};
  return out.id;
}

// The key is the message id in decimal, so message 42 is looked up under "42". An absent key gives
// the same empty result as an empty file name, which callers take as "no preview stored".
std::string ListReadMidText(const std::string& file, std::uint32_t mid) {
  if (file.empty()) return {};
  char value[kMidTextRead + 1] = {};
  const std::string key = std::to_string(mid);
  GetPrivateProfileStringA(kMidTextSection, key.c_str(), "", value, static_cast<DWORD>(sizeof value), file.c_str());
  return value;
}

// Hands the message to the installed opener (nothing happens without one).
void ListOpenForPreview(std::uint32_t mid, bool fetch) {
  PreviewOpener opener;
  {
    std::lock_guard g(MailboxLists().lock);
    opener = MailboxLists().opener;
  }
  if (opener) opener(mid, fetch);
}

}  // namespace

void SetPreviewOpener(PreviewOpener opener) {
  std::lock_guard g(MailboxLists().lock);
  MailboxLists().opener = std::move(opener);
}

void SetJournalWalker(JournalWalker walker) {
  std::lock_guard g(MailboxLists().lock);
  // An empty walker restores the default one, so the generic box always has something to call.
  MailboxLists().walker = walker ? std::move(walker) : JournalWalker(JournalNextEntry);
}

// Turns one journal field into a value of the type its column sorts by: a date for class 2, a
// number for class 1, the formatted text otherwise. A negative column means unsorted and gives the
// default value.
CFileObject::SortValue SortValueOf(const JRNREC& record, int sortColumn) {
  if (sortColumn < 0) return {};
  const directory::FieldResult f = directory::FormatJournalField(sortColumn, record, true);
  switch (directory::GetSortClass(sortColumn)) {
    case 2: {
      SmiDate d{};
      // Too few raw bytes leave the date zeroed instead of reading past the end of the field.
      if (f.raw.size() >= sizeof d) std::memcpy(&d, f.raw.data(), sizeof d);
      return d;
    }
    case 1: {
      // Builds the number from up to four bytes, lowest first, and takes missing bytes as zero:
      // the bytes 2C 01 give 0x012C, which is 300. The cast to unsigned char keeps bytes of 0x80
      // and above from spreading their sign into the higher bits.
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4 && i < f.raw.size(); ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(f.raw[i])) << (8 * i);
      return v;
    }
    default:
      return f.text;
  }
}

// Rebuilds the item list from scratch for one kind of list; a kind without a case leaves it empty.
// The folder and filter flags matter only for kind 7, and the contact only for kind 9.
void FillMidList(int listKind, std::uint32_t folder, int sortColumn, std::vector<std::unique_ptr<CFileObject>>& items,
                 const std::string& contact, std::uint32_t filterFlags) {
  items.clear();
  items.reserve(100);
  switch (listKind) {
    case 7:
      for (const JRNREC& r : ListMapRecords(JournalMap::Inbox, directory::kKindInbox)) {
        // The unread filter wins over the flagged one, and either of them ignores the folder.
        // Without a filter the folder must match, and folder 1 also demands sub-kind 1 or 2.
        const std::uint32_t f = r.u32(jrn::kFolder);
        bool pass;
        if (filterFlags & kFilterUnread) pass = r.unread();
        else if (filterFlags & kFilterFlagged) pass = (r.read_flags() & kReadFlagged) != 0;
        else pass = f == folder && (folder != 1 || r.u16(jrn::kSubKind) == 1 || r.u16(jrn::kSubKind) == 2);
        if (pass) items.push_back(ListItemOf(r, directory::kKindInbox, sortColumn, sortColumn >= 0, 0, std::to_string(f)));
      }
      break;
    case 8:
    case 63:
    case 64: {
      for (const JRNREC& r : ListMapRecords(JournalMap::Outbox, directory::kKindOutbox))
        if (directory::IsInOutboxList(listKind, r))
          items.push_back(ListItemOf(r, directory::kKindOutbox, sortColumn, sortColumn > 0));
      // Only list 64 goes on to add the sends that are still pending; the other two outbox lists
      // end with the journal entries.
      if (listKind != 64) break;
      const std::shared_ptr<MailboxSession> session = Session();
      directory::DirectorySession* dir = directory::Session();
      if (!session || !dir) break;
      for (const std::uint32_t mid : session->PendingSendIds()) {
        directory::EntryBytes bytes;
        // The ids were taken as a snapshot, so a send may be gone by the time it is looked up, and
        // is then left out.
        if (!dir->FindPendingSend(mid, bytes)) continue;
        JRNREC r;
        r.set_kind(directory::kKindOutbox);
        std::memcpy(r.entry(), bytes.data(), bytes.size());
        items.push_back(ListItemOf(r, directory::kKindOutbox, sortColumn, sortColumn > 0, 1));
      }
      break;
    }
    case 9:
      // An unresolved peer also yields an empty user id, so an empty contact would match every
      // entry whose address cannot be resolved.
      if (contact.empty()) break;
      for (const auto& [map, kind] : {std::pair{JournalMap::Inbox, directory::kKindInbox},
                                      std::pair{JournalMap::Outbox, directory::kKindOutbox}})
        for (const JRNREC& r : ListMapRecords(map, kind))
          if (ListPeerUser(kind, r.mid()) == contact) items.push_back(ListItemOf(r, kind, sortColumn, sortColumn > 0));
      break;
    case 28: {
      ListTrace().info("Reading generic box");
      JournalWalker walker;
      {
        std::lock_guard g(MailboxLists().lock);
        walker = MailboxLists().walker;
      }
      const std::shared_ptr<MailboxSession> session = Session();
      if (walker && session) {
        const std::string user = session->UserAddress();
        std::uint32_t lastFolder = 0, lastMid = 0;
        JRNREC r;
        // The folder and id of the last entry are the walker's position: they start at 0, 0 and
        // must be updated on each round, before any filtering, or the walk would not advance past
        // a rejected entry.
        while (walker(user, 4, lastFolder, lastMid, r, 0xFFFF)) {
          lastFolder = r.u32(jrn::kFolder);
          lastMid = r.mid();
          r.set_kind(directory::kKindJournal);
          // Walked entries need bit 2 without bit 0x20: a value of 0x02 is listed, 0x22 is not.
          // The journal-view entries below use the pair 1 and 0x10 in the same way.
          const std::uint16_t by = r.u16(jrn::kDeletedBy);
          if ((by & 2) && !(by & 0x20) && !(r.read_flags() & kReadHiddenFlag))
            items.push_back(ListItemOf(r, directory::kKindJournal, sortColumn, true));
        }
      }
      for (const JRNREC& r : ListMapRecords(JournalMap::JournalView, directory::kKindJournal)) {
        const std::uint16_t by = r.u16(jrn::kDeletedBy);
        if ((by & 1) && !(by & 0x10) && !(r.read_flags() & kReadHiddenFlag))
          items.push_back(ListItemOf(r, directory::kKindJournal, sortColumn, true));
      }
      break;
    }
    default:
      break;
  }
  ListTrace().info("End fill mid list");
}

// Builds the one-line value kept for a message: "txt:" with the start of the text, a bare "fax:"
// or "wav:", or the format number itself for other formats, so format 8 is stored as "8".
std::string MidTextValue(const std::string& contentFile, std::uint32_t format) {
  switch (format) {
    case 2:
    case 4:
    case 512: {
      std::string raw(kMidTextSource, '\0');
      std::size_t n = 0;
      if (std::FILE* f = std::fopen(NativeFilePath(contentFile).c_str(), "rb")) {
        n = std::fread(raw.data(), 1, raw.size(), f);
        std::fclose(f);
      }
      // Cut to what was really read. A file that cannot be opened gives zero bytes, and the result
      // is then just "txt:".
      raw.resize(n);
      // Leading blanks and control characters are skipped, so the preview starts at the first
      // visible character.
      std::size_t i = 0;
      while (i < raw.size() && static_cast<unsigned char>(raw[i]) < '!') ++i;
      std::string out = "txt:";
      int breaks = 0;
      while (i < raw.size() && breaks < 4) {
        // compare clamps the length at the end of the string, so a test near the end simply fails.
        const auto at = [&](const char* s) { return raw.compare(i, std::strlen(s), s) == 0; };
        // A blank line becomes a backslash and the letter r, which GetAutopreviewText turns back
        // into a line break; the fourth one ends the preview. A single line end becomes a space:
        // "Hi", blank line, "A", line end, "B" is stored as txt:Hi\rA B.
        if (at("\r\n\r\n") || at("\n\n")) {
          out += "\\r";
          i += at("\n\n") ? 2 : 4;
          ++breaks;
        } else if (raw[i] == '\n') {
          out += ' ';
          ++i;
        } else if (raw[i] == '\r' || raw[i] == '\0') {
          ++i;  // a lone carriage return or a zero byte would end or break the stored line
        } else {
          out += raw[i++];
        }
      }
      return out;
    }
    case 16:
    case 32:
    case 0x4000000:
    case 0x8000000:
      return "fax:";
    case 64:
    case 0x2000000:
    case 0x10000000:
    case 0x20000000:
    case 0x80000000:
      return "wav:";
    default:
      return std::to_string(format);
  }
}

// Writes the preview first and marks the inbox entry with its type only when that succeeded, so a
// failed write leaves the entry's mark as it was.
bool StoreMidText(const std::string& contentFile, std::uint32_t mid, std::uint32_t format) {
  const std::shared_ptr<MailboxSession> session = Session();
  if (!session || session->SettingsFile().empty()) return false;
  const std::string value = MidTextValue(contentFile, format);
  const std::string key = std::to_string(mid);
  if (!WritePrivateProfileStringA(kMidTextSection, key.c_str(), value.c_str(), session->SettingsFile().c_str()))
    return false;
  // A value that is only a format number keeps type 0, and the journal entry is then not touched.
  int type = 0;
  if (value.rfind("txt:", 0) == 0) type = kPreviewText;
  else if (value == "fax:") type = kPreviewFax;
  else if (value == "wav:") type = kPreviewVoice;
  if (type != 0) directory::SetJournalSpare(JournalMap::Inbox, mid, static_cast<std::uint32_t>(type));
  return true;
}

// Looks in the cache, then in the settings file, and as a last step asks the opener for the
// message. That last path returns 0 at once and leaves text and index unchanged; the preview can
// be found by a later call once StoreMidText has written it.
int GetAutopreviewText(std::uint32_t mid, std::string& text, int& index) {
  ListState& s = MailboxLists();
  {
    std::lock_guard g(s.lock);
    for (std::size_t i = 0; i < s.cache.size(); ++i)
      if (s.cache[i].mid == mid) {
        // The index is the position at this moment; it shifts down when older entries are dropped
        // and means nothing after the cache is cleared.
        index = static_cast<int>(i);
        text = s.cache[i].text;
        return s.cache[i].type;
      }
  }
  const std::shared_ptr<MailboxSession> session = Session();
  const std::string value = session ? ListReadMidText(session->SettingsFile(), mid) : std::string();
  if (!value.empty()) {
    PreviewEntry e;
    e.mid = mid;
    if (value.rfind("txt:", 0) == 0) {
      e.type = kPreviewText;
      // Starts behind the four characters of "txt:" and undoes the line-break marks written by
      // MidTextValue.
      for (std::size_t i = 4; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'r') {
          e.text += '\n';
          ++i;
        } else {
          e.text += value[i];
        }
      }
    } else if (value.rfind("fax:", 0) == 0) {
      e.text = "<fax>";
      e.type = kPreviewFax;
    } else if (value.rfind("wav:", 0) == 0) {
      e.text = "<voice-mail>";
      e.type = kPreviewVoice;
    } else {
      e.text = "<?>";
      e.type = kPreviewOther;
    }
    std::lock_guard g(s.lock);
    while (s.cache.size() >= kPreviewCacheSize) s.cache.pop_front();
    // New entries go to the back and the oldest leave at the front, so the cache holds at most 40.
    // A hit does not move an entry, which makes this first in, first out.
    s.cache.push_back(e);
    index = static_cast<int>(s.cache.size() - 1);
    text = e.text;
    return e.type;
  }
  JRNREC r;
  if (directory::GetJournalRecord(mid, r, directory::kKindInbox) && r.u32(jrn::kSpare) == 0) {
    // Marked before the opener runs, so a repeated call for the same message finds a value other
    // than 0 and does not ask again. StoreMidText later replaces the mark with the preview type.
    directory::SetJournalSpare(JournalMap::Inbox, mid, 0xFFFFFFFFu);
    const std::string file = r.text(jrn::kFileName, 128);
    // A file already on disk is only opened; otherwise a fetch is asked for, provided the message
    // has an id and a length.
    if (!file.empty() && Vo::FsFileExists(NativeFilePath(file).c_str())) {
      ListTrace().info("Mid is there for autopreview %d", static_cast<int>(mid));
      ListOpenForPreview(mid, false);
    } else if (mid != 0 && r.u32(jrn::kLength) != 0) {
      ListTrace().info("Fetching mid for autopreview %d", static_cast<int>(mid));
      ListOpenForPreview(mid, true);
    }
  }
  return 0;
}

void ClearAutopreviewCache() {
  std::lock_guard g(MailboxLists().lock);
  MailboxLists().cache.clear();
}

}  // namespace mailbox
