/*
 * Caches the subject and recipient shown for journal entries and container files. A request is
 * answered at once with what the record holds, while values that may be incomplete are queued and
 * later filled in from a container file by RunPass, normally on the worker thread. The lock guards
 * the queue, the retired items and the shown texts. GetItem searches the two maps without it, so
 * GetSubject, GetRecipient and RetireProvisional must not run at the same time on different
 * threads; the worker never touches the maps.
 */
#include "client_journal/subject_cache.h"

#include <algorithm>
#include <atomic>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/pmf_properties.h"
#include "directory/address_solving.h"
#include "directory/journal_format.h"
#include "directory/session.h"
#include "foundation/zyq_client.h"

namespace journal {

namespace {

using directory::JRNREC;
namespace jrn = directory::jrn;

// Marks an item that is known only by its path; RetireProvisional recognises such items by it.
constexpr std::uint32_t kNoMid = 0xFFFFFFFFu;
constexpr std::size_t kPropertyMax = 512;
constexpr std::size_t kFileNameSize = 128;
constexpr std::uint32_t kFinalFlag = 0x100;

CZyqClient& CacheTrace() {
  static CZyqClient trace("global");
  return trace;
}

// Fills only the sources the caller left empty. The name lookup falls back to the address itself,
// and the file lookup gives an empty path when there is no session.
void FillDefaults(SubjectCache::Sources& s) {
  if (!s.recipientText)
    s.recipientText = [](const JRNREC& r) { return directory::FormatJournalField(1, r).text.substr(0, kPropertyMax); };
  if (!s.realName)
    s.realName = [](const std::string& address) {
      std::string name;
      return directory::GetAddressDisplayName(address.c_str(), name) && !name.empty() ? name : address;
    };
  if (!s.messageFile)
    s.messageFile = [](std::uint32_t mid) {
      directory::DirectorySession* session = directory::Session();
      return session != nullptr ? session->GetMidFile(mid) : std::string();
    };
}

// A text property of an open container's property table, at most 512 characters; false when
// the container lacks it.
bool ReadTextProperty(PMF_PROPERTIES& table, const char* name, std::string& value) {
  char buffer[kPropertyMax + 1] = {};
  std::uint32_t length = kPropertyMax;
  if (PMF_GetProperty(table, name, buffer, length) != CVL_OK) return false;
  // The clamp puts the terminator at index 512 at the latest, the last of the 513 bytes.
  buffer[std::min<std::size_t>(length, kPropertyMax)] = 0;
  value = buffer;
  return true;
}

std::atomic<SubjectCache*>& Installed() {
  static std::atomic<SubjectCache*> cache{nullptr};
  return cache;
}

}  // namespace

struct SubjectCache::Item {
  std::uint32_t mid = kNoMid;
  // Set before the item is queued and never changed afterwards.
  std::string recordFile, secondFile, messageFile, storedSubject;
  bool provisional = false;
  // Guarded by the cache's lock.
  std::string shownSubject, recipient;
};

// Evaluated once, when the item is created. RetireProvisional drops such an item, so the next
// request builds it afresh from the record as it is then.
bool IsProvisionalRecord(const JRNREC& record) {
  const std::uint16_t status = record.u16(jrn::kStatusBlock);
  return record.transport_state() == 1 && (status == 1 || status == 2) && (record.entry_flags() & kFinalFlag) == 0;
}

// Strips one pair of enclosing quotes, leading blanks and angle brackets, and trailing commas and
// brackets. If no @ is left in the text, the first dot becomes one: "<user.node>," gives
// "ZVK:SMTP/user@node". The result is empty if nothing remains.
std::string RecipientFromToValue(const std::string& to) {
  std::string value = to;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  const std::size_t start = value.find_first_not_of(" <");
  value = start == std::string::npos ? std::string() : value.substr(start);
  while (!value.empty() && (value.back() == ',' || value.back() == '>')) value.pop_back();
  if (value.empty()) return {};
  if (value.find('@') == std::string::npos) {
    const std::size_t dot = value.find('.');
    if (dot != std::string::npos) value[dot] = '@';
  }
  return "ZVK:SMTP/" + value;
}

SubjectCache::SubjectCache(Sources sources, bool withWorker, std::chrono::milliseconds pause)
    : sources_(std::move(sources)), pause_(pause) {
  // Must come before the thread starts, because the worker calls these sources.
  FillDefaults(sources_);
  // Without a worker, queued items are completed only when RunPass is called directly.
  if (withWorker) worker_ = std::thread([this] { WorkerLoop(); });
}

SubjectCache::~SubjectCache() {
  {
    std::lock_guard guard(lock_);
    // Changed under the lock so that the worker cannot miss it between testing the condition and
    // going to sleep. The join below then waits for a pass in progress to finish.
    running_ = false;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// With a record the key is its mid, and the path only goes to the trace. A hit returns the item as
// it was first built, even if the record has changed since. Null comes back only when there is
// neither a record nor a path.
std::shared_ptr<SubjectCache::Item> SubjectCache::GetItem(const JRNREC* record, const std::string& path) {
  if (record != nullptr) {
    const std::uint32_t mid = record->mid();
    if (auto hit = byId_.find(mid); hit != byId_.end()) return hit->second;
    auto item = DeferCreateItem(mid, record, path);
    byId_.emplace(mid, item);
    return item;
  }
  if (path.empty()) return nullptr;
  if (auto hit = byPath_.find(path); hit != byPath_.end()) return hit->second;
  auto item = DeferCreateItem(kNoMid, nullptr, path);
  byPath_.emplace(path, item);
  return item;
}

std::shared_ptr<SubjectCache::Item> SubjectCache::DeferCreateItem(std::uint32_t mid, const JRNREC* record,
                                                                  const std::string& path) {
  auto item = std::make_shared<Item>();
  item->mid = mid;
  std::string recipient;
  if (record != nullptr) {
    item->recordFile = record->text(jrn::kFileName, kFileNameSize);
    item->secondFile = sources_.messageFile(mid);
    // Keeps CreateItem from trying the same file twice.
    if (item->secondFile == item->recordFile) item->secondFile.clear();
    item->storedSubject = record->subject();
    item->provisional = IsProvisionalRecord(*record);
    recipient = sources_.recipientText(*record);
  } else {
    item->messageFile = path;
  }
  item->shownSubject = item->storedSubject;
  item->recipient = recipient;
  // A short subject with a known recipient needs no file. Everything else is queued, including
  // every item known only by path, since its recipient starts out empty.
  if (item->storedSubject.size() <= kStoredSubjectWhole && !recipient.empty()) return item;
  CacheTrace().dbg(4, "CCache::DeferCreateItem subject has 79 or more characters");
  CacheTrace().dbg(4, "ulMid: %d", static_cast<int>(mid));
  if (!path.empty()) CacheTrace().dbg(4, "Pmf File: %s", path.c_str());
  {
    std::lock_guard guard(lock_);
    pending_.push_back(item);
  }
  wake_.notify_all();
  return item;
}

std::string SubjectCache::GetSubject(const JRNREC* record, const std::string& path) {
  const auto item = GetItem(record, path);
  if (!item) return record != nullptr ? record->subject() : std::string();
  std::lock_guard guard(lock_);
  return item->shownSubject;
}

std::string SubjectCache::GetRecipient(const JRNREC* record, const std::string& path) {
  const auto item = GetItem(record, path);
  if (!item) return record != nullptr ? sources_.recipientText(*record) : std::string();
  std::lock_guard guard(lock_);
  return item->recipient;
}

void SubjectCache::RetireProvisional() {
  std::lock_guard guard(lock_);
  for (auto it = byId_.begin(); it != byId_.end();) {
    if (it->second->provisional) {
      // Retired items are kept here until the end of a later RunPass, which frees them.
      retired_.push_back(std::move(it->second));
      it = byId_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [path, item] : byPath_) retired_.push_back(std::move(item));
  byPath_.clear();
  // A retired item is no longer completed: it leaves the queue with the maps.
  std::erase_if(pending_, [](const std::shared_ptr<Item>& item) {
    // These are the same two groups that were taken out of the maps above. An item the worker has
    // already taken from the queue is still finished, kept alive by the worker's own pointer.
    return item->provisional || item->mid == kNoMid;
  });
}

// Uses the first file that opens, in the order message, record, second file; the others are not
// tried even if it lacks a property. The files are read without the lock, so readers are not held
// up. If none opens, the item keeps its values and is not queued again.
void SubjectCache::CreateItem(Item& item) {
  CacheTrace().dbg(4, "CCache::CreateItem");
  PMF_HANDLE_PTR pmf = nullptr;
  std::string chosen;
  for (const std::string* file : {&item.messageFile, &item.recordFile, &item.secondFile}) {
    if (file->empty() || PMF_OpenRead(file->c_str(), pmf) != CVL_OK) continue;
    chosen = *file;
    break;
  }
  if (chosen.empty()) return;
  CacheTrace().dbg(4, "file: %s", chosen.c_str());
  bool recipientMissing = false;
  {
    std::lock_guard guard(lock_);
    recipientMissing = item.recipient.empty();
  }
  std::string fileSubject, recipient;
  PMF_PROPERTIES table;
  if (PMF_ReadProperties(*pmf, table) == CVL_OK) {
    if (item.storedSubject.size() > kStoredSubjectWhole) {
      const bool has = ReadTextProperty(table, "SUBJECTOVERWRITE", fileSubject);
      CacheTrace().dbg(4, has ? "file has SUBJECTOVERWRITE" : "file does NOT have SUBJECTOVERWRITE");
    }
    std::string to;
    if (recipientMissing && ReadTextProperty(table, "TO", to)) {
      const std::string address = RecipientFromToValue(to);
      if (!address.empty()) recipient = sources_.realName(address).substr(0, kPropertyMax);
    }
  }
  PMF_Close(pmf);
  // An empty result never replaces a text that is already shown.
  std::lock_guard guard(lock_);
  if (!recipient.empty()) item.recipient = recipient;
  if (!fileSubject.empty()) item.shownSubject = fileSubject;
}

// Handles at most kPassItems items and returns how many it took; a smaller number means the queue
// ran empty.
std::size_t SubjectCache::RunPass() {
  std::size_t done = 0;
  for (; done < kPassItems; ++done) {
    std::shared_ptr<Item> item;
    {
      std::lock_guard guard(lock_);
      if (pending_.empty()) break;
      item = std::move(pending_.front());
      pending_.pop_front();
    }
    CreateItem(*item);
  }
  // Declared outside the block so that the items are destroyed on return, after the lock is
  // released.
  std::deque<std::shared_ptr<Item>> freed;
  {
    std::lock_guard guard(lock_);
    freed.swap(retired_);
  }
  return done;
}

void SubjectCache::WorkerLoop() {
  std::unique_lock guard(lock_);
  while (running_) {
    // RunPass takes the lock itself, so it must not be held here.
    guard.unlock();
    RunPass();
    guard.lock();
    // The pause between passes ends early only when the cache goes.
    wake_.wait_for(guard, pause_, [this] { return !running_; });
  }
}

std::size_t SubjectCache::PendingCount() const {
  std::lock_guard guard(lock_);
  return pending_.size();
}

SubjectCache& Cache() {
  if (SubjectCache* installed = Installed().load()) return *installed;
  static SubjectCache process;
  return process;
}

// The pointer is not owned: the cache must outlive its use through Cache(). Passing null brings
// back the process-wide one.
void InstallCache(SubjectCache* cache) { Installed().store(cache); }

}  // namespace journal
