// The journal subject cache: the full subject and a recipient text of a journal entry or of a
// message file, for the journal lists and the send document. A journal record holds at most 79
// subject characters and may lack a recipient text; a look-up answers at once from what the cache
// has and queues an entry that may be incomplete for the worker thread, which reads the message
// file's "SUBJECTOVERWRITE" and "TO" properties.
//
// Threads: look-ups and retirement run on the user-interface thread, which alone uses the two
// maps. Items are shared between the maps, the worker's queue and the worker while it completes
// one: a retired item leaves the maps and the queue under the lock, and the worker keeps its own
// reference to the item it works on, so nothing is freed that either thread still reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "directory/journal_record.h"

namespace journal {

// The texts a record's item starts with, and the longest stored subject that is surely whole.
inline constexpr std::size_t kStoredSubjectWhole = 78;
inline constexpr std::size_t kPassItems = 20;

// Whether an item of the record is rebuilt at the next retirement: an entry still in transport
// (transport state 1, status word 1 or 2) without the final flag 0x100.
bool IsProvisionalRecord(const directory::JRNREC& record);

// The recipient text made from a message file's "TO" value: surrounding quotes removed, leading
// blanks and "<" and trailing "," and ">" trimmed, "ZVK:SMTP/" put in front, and the first "."
// turned into "@" when there is no "@". Empty for an empty value.
std::string RecipientFromToValue(const std::string& to);

class SubjectCache {
 public:
  // What the cache reads besides the message files; unset members use the directory.
  struct Sources {
    // The recipient field of a record as the lists show it (journal field 1).
    std::function<std::string(const directory::JRNREC& record)> recipientText;
    // The display text of an address (the directory's real name, else the address itself).
    std::function<std::string(const std::string& address)> realName;
    // The local message file of a message id ("" when there is none).
    std::function<std::string(std::uint32_t mid)> messageFile;
  };

  // withWorker false: no thread; the owner steps the worker with RunPass (tests).
  explicit SubjectCache(Sources sources = {}, bool withWorker = true,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(1000));
  // Stops the worker and waits for it.
  ~SubjectCache();
  SubjectCache(const SubjectCache&) = delete;
  SubjectCache& operator=(const SubjectCache&) = delete;

  // The shown subject of the record's item (or the file's); without an item the record's own
  // subject; with neither an empty text.
  std::string GetSubject(const directory::JRNREC* record, const std::string& path);
  // The item's recipient text; without an item the record's recipient field; else empty.
  std::string GetRecipient(const directory::JRNREC* record, const std::string& path);
  // Drops the provisional items and every item known by its file (timer and refresh of the
  // journal lists); they leave the worker's queue too.
  void RetireProvisional();

  // One pass of the worker: completes up to 20 queued items and frees the retired ones. The
  // number of items completed.
  std::size_t RunPass();
  std::size_t PendingCount() const;
  std::size_t CachedCount() const { return byId_.size() + byPath_.size(); }

 private:
  struct Item;
  std::shared_ptr<Item> GetItem(const directory::JRNREC* record, const std::string& path);
  std::shared_ptr<Item> DeferCreateItem(std::uint32_t mid, const directory::JRNREC* record, const std::string& path);
  void CreateItem(Item& item);
  void WorkerLoop();

  Sources sources_;
  std::chrono::milliseconds pause_;
  // User-interface thread only.
  std::unordered_map<std::uint32_t, std::shared_ptr<Item>> byId_;
  std::unordered_map<std::string, std::shared_ptr<Item>> byPath_;
  // Guarded by lock_: the queue, the retired items and the items' shown texts.
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Item>> pending_;
  std::deque<std::shared_ptr<Item>> retired_;
  bool running_ = true;
  std::thread worker_;
};

// The process-wide cache (made on first use, stopped at exit); Install replaces it (tests), null
// goes back to the process-wide one.
SubjectCache& Cache();
void InstallCache(SubjectCache* cache);

}  // namespace journal
