// Results of whole conversions, remembered under a key made from the request: the result value
// and the variables the conversion produced. A repeated request is answered with copies of them
// instead of running the rules. Stores are counted per result type; every 101st store looks at
// the size and drops the entries that were neither stored nor used during the last `max` stores,
// and, should entries kept alive by lookups alone still number more than twice `max`, the least
// recently used ones down to that hard bound.
//
// A lookup that hits writes nothing shared by all threads: its read lock and the hit and miss
// counts are kept per thread slot on cache lines of their own, and an entry's last use is written
// only when the store clock has moved.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/lock.h"
#include "foundation/ref_holder.h"
#include "foundation/refcountable.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/phone_number.h"
#include "numberconversion/variable.h"

namespace Vo::NumberConversion {

// The engine-wide settings a cache reads at each use.
struct NumberCacheSettings {
  bool enabled = true;
  std::uint32_t maxItems = 10000;
};
using NumberCacheSettingsSource = std::function<NumberCacheSettings()>;

// The settings as a cache reads them without any lock: the main tree's caches read its switch,
// which the tree's global settings write whenever their values change.
class NumberCacheSwitch {
 public:
  NumberCacheSettings Get() const {
    return NumberCacheSettings{m_enabled.load(std::memory_order_relaxed), m_maxItems.load(std::memory_order_relaxed)};
  }
  void Set(const NumberCacheSettings& settings) {
    m_enabled.store(settings.enabled, std::memory_order_relaxed);
    m_maxItems.store(settings.maxItems, std::memory_order_relaxed);
  }

 private:
  std::atomic<bool> m_enabled{NumberCacheSettings{}.enabled};
  std::atomic<std::uint32_t> m_maxItems{NumberCacheSettings{}.maxItems};
};

// The key of a request: "<input variables>:<client>:<connect point>:<number>", the first part only
// when the request has input variables. Every part has "\" and ":" quoted with a "\", so names
// that hold ":" cannot make two requests share a key.
Vo::String BuildNumberCacheKey(const VariableSet* inputVariables, const Vo::String& client,
                               const Vo::String& connectPoint, const Vo::String& number);
// The parts joined by ":", each with "\" and ":" quoted.
Vo::String JoinQuotedKey(std::initializer_list<Vo::String> parts);

// Builds keys into storage it keeps from key to key, so that once it has grown to the longest key
// a lookup's key allocates nothing. A key stays valid until the next one is built. The client and
// connect point of the last key without input variables stay at the start of the storage, so a
// key for the same pair writes only its number.
class NumberCacheKeyBuffer {
 public:
  // The key BuildNumberCacheKey makes.
  std::u16string_view Build(const VariableSet* inputVariables, const Vo::String& client,
                            const Vo::String& connectPoint, const Vo::String& number);
  // The parts joined by ":", each with "\" and ":" quoted.
  std::u16string_view Join(const std::u16string_view* parts, std::size_t count);

 private:
  // Room for `size` characters, keeping the first `keep`.
  char16_t* Reserve(std::size_t size, std::size_t keep);

  std::unique_ptr<char16_t[]> m_chars;
  std::size_t m_capacity = 0;
  // What the quoted "<client>:<connect point>:" at the start of m_chars was made from, while valid.
  bool m_pairValid = false;
  std::size_t m_pairLength = 0;
  std::u16string m_client, m_connectPoint;
};

// The hash of a key for the cache's table: 16 bytes a step, every bit of the key reaching the
// low bits the table uses.
std::size_t HashNumberCacheKey(std::u16string_view key);

// Slots of counts that their owner thread alone writes: at most kOwnedThreadSlots living threads
// hold one each; the others share slot kSharedThreadSlot.
inline constexpr std::size_t kOwnedThreadSlots = 16;
inline constexpr std::size_t kSharedThreadSlot = kOwnedThreadSlots;
// The calling thread's slot: its own when one was free at the thread's first count (the same
// until the thread ends, then free for another thread), else the shared one.
std::size_t OwnedThreadSlot();

// How an entry keeps a result. By default as a value of its own; a result whose whole content is
// a short text (and a small number, the tag) keeps that text in the entry's own block instead,
// so that a hit reads no memory beyond the entry and copies into the caller's storage.
template <class Result_T>
struct NumberCacheText {
  static bool Get(const Result_T&, std::u16string_view&, std::int32_t&) { return false; }
  static void Put(Result_T&, std::u16string_view, std::int32_t) {}
};

template <>
struct NumberCacheText<Vo::String> {
  static bool Get(const Vo::String& result, std::u16string_view& text, std::int32_t&) {
    text = result.Str();
    return true;
  }
  static void Put(Vo::String& result, std::u16string_view text, std::int32_t) { result.Assign(text); }
};

// A number without variables is its form and digits.
template <>
struct NumberCacheText<PhoneNumber> {
  static bool Get(const PhoneNumber& result, std::u16string_view& text, std::int32_t& tag) {
    if (result.HasVariables()) return false;
    text = result.GetNumber().Str();
    tag = result.GetForm();
    return true;
  }
  static void Put(PhoneNumber& result, std::u16string_view text, std::int32_t tag) { result.AssignNumber(tag, text); }
};

template <class Result_T>
class NumberCache : public Vo::NonCopyable {
 public:
  explicit NumberCache(const Vo::String& name, NumberCacheSettingsSource settings = {})
      : m_name(name), m_settings(std::move(settings)) {}
  NumberCache(const Vo::String& name, std::shared_ptr<const NumberCacheSwitch> settings)
      : m_name(name), m_switch(std::move(settings)) {}
  ~NumberCache() override { Clear(); }

  // True when the request was answered from the cache: the result, and the stored variables
  // when the entry has any and the caller passed a set (which is then replaced).
  bool GetResult(const Vo::String& key, Result_T& result, VariableSet* variables) {
    return LookUp(key.Str(), result, variables);
  }
  // The same on a key that needs no string of its own.
  bool LookUp(std::u16string_view key, Result_T& result, VariableSet* variables) {
    const std::size_t hash = HashKey(key);
    const ReadGuard guard(*this);
    if (!Settings().enabled) return false;
    Node* node = Find(key, hash);
    if (!node) {
      Raise(m_slots[guard.at].misses, guard.at);
      return false;
    }
    if (m_logger.IsEnabled())
      m_logger.DbgInfo3("NumberCache %S: using cached result for conversion '%S'", m_name.GetBuffer(),
                      Vo::String(std::u16string(node->Key())).GetBuffer());
    if (node->value)
      result = *node->value;
    else
      NumberCacheText<Result_T>::Put(result, node->Text(), node->textTag);
    if (variables && node->variables) *variables = *node->variables;
    const std::uint64_t now = m_useCounter.load(std::memory_order_relaxed);
    if (node->lastUse.load(std::memory_order_relaxed) != now) node->lastUse.store(now, std::memory_order_relaxed);
    Raise(m_slots[guard.at].hits, guard.at);
    return true;
  }

  // Stores the result (and a copy of the variables when there are any), replacing an entry of
  // the same key; never throws.
  void AddResult(const Vo::String& key, const Result_T& result, const VariableSet* variables) noexcept {
    try {
      const NumberCacheSettings settings = Settings();
      if (!settings.enabled) return;
      // The entry is made before the lock is taken.
      NodeHolder node = MakeNode(key.Str(), result);
      if (variables && variables->GetChildCount() > 0) node->variables = CopyVariableSet(*variables);
      NodeHolder replaced;
      {
        const WriteGuard guard(*this);
        if (Slot* slot = FindSlot(node->Key(), node->hash)) {
          replaced.reset(slot->node);
          slot->node = m_nodes[slot->at - 1] = node.get();
        } else {
          m_nodes.push_back(node.get());  // may throw: nothing changed
          try {
            if (4 * m_nodes.size() > 3 * m_index.size())
              Rebuild();
            else
              Place(m_index, *node, static_cast<std::uint32_t>(m_nodes.size()));
          } catch (...) {
            m_nodes.pop_back();  // an entry no lookup could find
            throw;
          }
        }
        Node& stored = *node.release();
        stored.lastUse = ++m_useCounter;
        GetLibraryLogger().DbgInfo3("NumberCache %S: storing result for conversion '%S'", m_name.GetBuffer(),
                                    key.GetBuffer());
        if (++StoreCounter() > 100) {
          CleanUp(settings.maxItems);
          StoreCounter() = 0;
        }
      }
    } catch (...) {
      GetLibraryLogger().DbgWrn("NumberCache<Result_T>::AddResult failure");
    }
  }

  void Clear() {
    std::vector<Node*> nodes;
    {
      const WriteGuard guard(*this);
      nodes.swap(m_nodes);
      m_index.clear();
    }
    for (Node* node : nodes) DeleteNode(node);
  }

  std::size_t GetSize() {
    const ReadGuard guard(*this);
    return m_nodes.size();
  }
  std::uint64_t GetHitCount() const { return Sum(&ThreadSlot::hits); }
  std::uint64_t GetMissCount() const { return Sum(&ThreadSlot::misses); }

 private:
  // One per thread slot (OwnedThreadSlot), on a cache line of its own: the readers inside the
  // cache and the hits and misses the slot's threads counted. The owner thread of a slot writes
  // it without a read-modify-write; the threads of the shared slot use one.
  struct alignas(64) ThreadSlot {
    std::atomic<std::int64_t> readers{0};
    std::atomic<std::uint64_t> hits{0};
    std::atomic<std::uint64_t> misses{0};
  };
  template <class T>
  static void Raise(std::atomic<T>& value, std::size_t at) {
    if (at == kSharedThreadSlot)
      value.fetch_add(1, std::memory_order_relaxed);
    else
      value.store(value.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  std::uint64_t Sum(std::atomic<std::uint64_t> ThreadSlot::*count) const {
    std::uint64_t sum = 0;
    for (const ThreadSlot& slot : m_slots) sum += (slot.*count).load(std::memory_order_relaxed);
    return sum;
  }

  // The readers-writer lock. A reader counts itself in its thread's slot with one ordered store
  // and then looks at the writer flag; a writer (a store, a clear) raises the flag and then waits
  // until no slot counts a reader. Sequentially consistent, at least one of the two sees the
  // other: a reader that sees the flag steps back and waits until the writer is done. Leaving is
  // a plain store. Writers exclude each other with a mutex; nothing takes the lock twice.
  void LockRead(std::size_t at) const {
    std::atomic<std::int64_t>& readers = m_slots[at].readers;
    for (;;) {
      if (at == kSharedThreadSlot)
        readers.fetch_add(1, std::memory_order_seq_cst);
      else
        readers.store(readers.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
      if (!m_writing.load(std::memory_order_seq_cst)) return;
      UnlockRead(at);
      m_writing.wait(true, std::memory_order_acquire);
    }
  }
  void UnlockRead(std::size_t at) const {
    std::atomic<std::int64_t>& readers = m_slots[at].readers;
    if (at == kSharedThreadSlot)
      readers.fetch_sub(1, std::memory_order_release);
    else
      readers.store(readers.load(std::memory_order_relaxed) - 1, std::memory_order_release);
  }
  void LockWrite() {
    m_writers.lock();
    m_writing.store(true, std::memory_order_seq_cst);
    // Readers stay inside for a lookup only.
    for (const ThreadSlot& slot : m_slots)
      while (slot.readers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  }
  void UnlockWrite() {
    m_writing.store(false, std::memory_order_seq_cst);
    m_writing.notify_all();
    m_writers.unlock();
  }
  struct ReadGuard {
    explicit ReadGuard(const NumberCache& cache) : cache(cache), at(OwnedThreadSlot()) { cache.LockRead(at); }
    ~ReadGuard() { cache.UnlockRead(at); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    const NumberCache& cache;
    const std::size_t at;
  };
  struct WriteGuard {
    explicit WriteGuard(NumberCache& cache) : cache(cache) { cache.LockWrite(); }
    ~WriteGuard() { cache.UnlockWrite(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    NumberCache& cache;
  };
  static constexpr std::uint32_t kNoText = 0xffffffffu;

  // One block per entry: these fields, then the key's characters, then the result's text when it
  // is kept as text.
  struct Node {
    std::atomic<std::uint64_t> lastUse{0};
    std::size_t hash = 0;
    std::uint32_t keyLength = 0;
    std::uint32_t textLength = kNoText;
    std::int32_t textTag = 0;
    Vo::RefHolder<VariableSet> variables;  // null when the conversion produced none
    std::unique_ptr<Result_T> value;       // null when the result is kept as text

    const char16_t* Chars() const { return reinterpret_cast<const char16_t*>(this + 1); }
    char16_t* Chars() { return reinterpret_cast<char16_t*>(this + 1); }
    std::u16string_view Key() const { return {Chars(), keyLength}; }
    std::u16string_view Text() const { return {Chars() + keyLength, textLength}; }
  };
  static_assert(sizeof(Node) % alignof(char16_t) == 0);

  static void DeleteNode(Node* node) {
    node->~Node();
    ::operator delete(node);
  }
  struct NodeDeleter {
    void operator()(Node* node) const { DeleteNode(node); }
  };
  using NodeHolder = std::unique_ptr<Node, NodeDeleter>;

  static NodeHolder MakeNode(std::u16string_view key, const Result_T& result) {
    std::u16string_view text;
    std::int32_t tag = 0;
    const bool asText = NumberCacheText<Result_T>::Get(result, text, tag);
    const std::size_t chars = key.size() + (asText ? text.size() : 0);
    NodeHolder node(new (::operator new(sizeof(Node) + chars * sizeof(char16_t))) Node);
    node->hash = HashKey(key);
    node->keyLength = static_cast<std::uint32_t>(key.size());
    key.copy(node->Chars(), key.size());
    if (asText) {
      node->textLength = static_cast<std::uint32_t>(text.size());
      node->textTag = tag;
      text.copy(node->Chars() + key.size(), text.size());
    } else {
      node->value = std::make_unique<Result_T>(result);
    }
    return node;
  }

  // Stores of this result type, over all its caches, since the last clean-up.
  static std::atomic<std::int32_t>& StoreCounter() {
    static std::atomic<std::int32_t> counter{0};
    return counter;
  }

  NumberCacheSettings Settings() const {
    if (m_switch) return m_switch->Get();
    return m_settings ? m_settings() : NumberCacheSettings{};
  }

  // The cache owns its entries through a dense list; they are found through an open-addressed
  // table of 16-byte slots (the upper half of the hash, the entry's place in the list, 0 for a
  // free slot, and the entry), a power of two in size and at most three quarters full. A lookup
  // reads one slot (seldom two) and the entry; the table stays small enough to live in a core's
  // cache. Entries never move; erasing entries builds the table again.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t at = 0;  // place in m_nodes plus one
    Node* node = nullptr;
  };

  static std::size_t HashKey(std::u16string_view key) { return HashNumberCacheKey(key); }
  static std::uint32_t TagOf(std::size_t hash) { return static_cast<std::uint32_t>(std::uint64_t{hash} >> 32); }

  // The slot of the entry, or null.
  Slot* FindSlot(std::u16string_view key, std::size_t hash) {
    if (m_index.empty()) return nullptr;
    const std::size_t mask = m_index.size() - 1;
    const std::uint32_t tag = TagOf(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = m_index[at];
      if (!slot.at) return nullptr;
      if (slot.tag != tag) continue;
      const Node& node = *slot.node;
      if (node.keyLength == key.size() && std::memcmp(node.Chars(), key.data(), key.size() * sizeof(char16_t)) == 0)
        return &slot;
    }
  }
  Node* Find(std::u16string_view key, std::size_t hash) {
    const Slot* slot = FindSlot(key, hash);
    return slot ? slot->node : nullptr;
  }

  static void Place(std::vector<Slot>& index, Node& node, std::uint32_t at) {
    const std::size_t mask = index.size() - 1;
    std::size_t where = node.hash & mask;
    while (index[where].at) where = (where + 1) & mask;
    index[where] = Slot{TagOf(node.hash), at, &node};
  }

  // A new table for the entries of m_nodes; throws with nothing changed.
  void Rebuild() {
    std::size_t size = 16;
    while (4 * m_nodes.size() > 3 * size) size *= 2;
    std::vector<Slot> index(size);
    for (std::size_t i = 0; i < m_nodes.size(); ++i) Place(index, *m_nodes[i], static_cast<std::uint32_t>(i + 1));
    m_index.swap(index);
  }

  // Runs with the writer side held. Every allocation comes before the first entry goes, so a
  // failure leaves the cache as it was.
  void CleanUp(std::uint32_t max) {
    const std::uint64_t hits = GetHitCount(), misses = GetMissCount();
    const std::uint64_t ratio = hits + misses ? hits * 100 / (hits + misses) : 0;
    GetLibraryLogger().DbgInfo2("NumberCache %S statistics: hit ratio %d%%, cache size %d, max size %d",
                                m_name.GetBuffer(), static_cast<int>(ratio), static_cast<int>(m_nodes.size()),
                                static_cast<int>(max));
    if (m_nodes.size() <= max) return;
    const std::uint64_t threshold = m_useCounter - max;
    std::vector<Node*> kept, stale;
    kept.reserve(m_nodes.size());
    stale.reserve(m_nodes.size());
    for (Node* node : m_nodes)
      (node->lastUse.load(std::memory_order_relaxed) < threshold ? stale : kept).push_back(node);
    GetLibraryLogger().DbgInfo2("NumberCache %S clean up: removing %d items from the cache", m_name.GetBuffer(),
                                static_cast<int>(stale.size()));
    // Entries kept alive by hits alone could make the cache grow with the lookups: past a hard
    // bound the least recently used go too.
    const std::size_t bound = 2 * static_cast<std::size_t>(max) + 1;
    if (kept.size() > bound) {
      std::sort(kept.begin(), kept.end(), [](const Node* a, const Node* b) {
        return a->lastUse.load(std::memory_order_relaxed) < b->lastUse.load(std::memory_order_relaxed);
      });
      const auto drop = static_cast<std::ptrdiff_t>(kept.size() - bound);
      stale.insert(stale.end(), kept.begin(), kept.begin() + drop);
      kept.erase(kept.begin(), kept.begin() + drop);
    }
    std::vector<Node*> all = std::move(kept);
    m_nodes.swap(all);
    try {
      Rebuild();
    } catch (...) {
      m_nodes.swap(all);  // the table still matches the old list
      throw;
    }
    for (Node* node : stale) DeleteNode(node);
  }

  mutable ThreadSlot m_slots[kOwnedThreadSlots + 1];
  mutable std::atomic<bool> m_writing{false};
  std::mutex m_writers;
  std::atomic<std::uint64_t> m_useCounter{0};
  std::vector<Node*> m_nodes;  // owned
  std::vector<Slot> m_index;
  Vo::String m_name;
  NumberCacheSettingsSource m_settings;
  std::shared_ptr<const NumberCacheSwitch> m_switch;  // read instead of m_settings when set
  Vo::Logging& m_logger = GetLibraryLogger();         // the one library logger, found once
};

}  // namespace Vo::NumberConversion
