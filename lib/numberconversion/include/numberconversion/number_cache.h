// Results of whole conversions, remembered under a key made from the request: the result value
// and the variables the conversion produced. A repeated request is answered with copies of them
// instead of running the rules. Stores are counted per result type; every 101st store looks at
// the size and drops the entries that were neither stored nor used during the last `max` stores,
// and, should entries kept alive by lookups alone still number more than twice `max`, the least
// recently used ones down to that hard bound.
//
// A lookup that hits writes nothing shared by all threads: the hit and miss counts are spread
// over cache lines, and an entry's last use is written only when the store clock has moved.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/lockreadwrite.h"
#include "foundation/ref_holder.h"
#include "foundation/refcountable.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/variable.h"

namespace Vo::NumberConversion {

// The engine-wide settings a cache reads at each use.
struct NumberCacheSettings {
  bool enabled = true;
  std::uint32_t maxItems = 10000;
};
using NumberCacheSettingsSource = std::function<NumberCacheSettings()>;

// The key of a request: "<input variables>:<client>:<connect point>:<number>", the first part only
// when the request has input variables. Every part has "\" and ":" quoted with a "\", so names
// that hold ":" cannot make two requests share a key.
Vo::String BuildNumberCacheKey(const VariableSet* inputVariables, const Vo::String& client,
                               const Vo::String& connectPoint, const Vo::String& number);
// The parts joined by ":", each with "\" and ":" quoted.
Vo::String JoinQuotedKey(std::initializer_list<Vo::String> parts);
// The same key as BuildNumberCacheKey written into `key` (emptied first), which keeps its
// storage from call to call.
void BuildNumberCacheKeyInto(std::u16string& key, const VariableSet* inputVariables, const Vo::String& client,
                             const Vo::String& connectPoint, const Vo::String& number);

// A count that many threads raise at once: each thread raises one of several slots on cache lines
// of their own; reading adds them up.
class SpreadCounter {
 public:
  void Add() { m_slots[Vo::CurrentThreadSlot()].value.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t Get() const {
    std::uint64_t sum = 0;
    for (const Slot& slot : m_slots) sum += slot.value.load(std::memory_order_relaxed);
    return sum;
  }

 private:
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> value{0};
  };
  Slot m_slots[Vo::kThreadSlots];
};

template <class Result_T>
class NumberCache : public Vo::NonCopyable {
 public:
  explicit NumberCache(const Vo::String& name, NumberCacheSettingsSource settings = {})
      : m_name(name), m_settings(std::move(settings)) {}
  ~NumberCache() override { Clear(); }

  // True when the request was answered from the cache: the result, and the stored variables
  // when the entry has any and the caller passed a set (which is then replaced).
  bool GetResult(const Vo::String& key, Result_T& result, VariableSet* variables) {
    return LookUp(key.Str(), result, variables);
  }
  // The same on a key that needs no string of its own.
  bool LookUp(std::u16string_view key, Result_T& result, VariableSet* variables) {
    Vo::GuardRead guard(m_lock);
    if (!Settings().enabled) return false;
    Entry* entry = Find(key);
    if (!entry) {
      m_missCount.Add();
      return false;
    }
    if (Vo::Logging& logger = GetLibraryLogger(); logger.IsEnabled())
      logger.DbgInfo3("NumberCache %S: using cached result for conversion '%S'", m_name.GetBuffer(),
                      Vo::String(entry->first).GetBuffer());
    CachedItem& item = entry->second;
    result = item.m_result;
    if (variables && item.m_variables) *variables = *item.m_variables;
    const std::uint64_t now = m_useCounter.load(std::memory_order_relaxed);
    if (item.m_lastUse.load(std::memory_order_relaxed) != now) item.m_lastUse.store(now, std::memory_order_relaxed);
    m_hitCount.Add();
    return true;
  }

  // Stores the result (and a copy of the variables when there are any); never throws.
  void AddResult(const Vo::String& key, const Result_T& result, const VariableSet* variables) noexcept {
    try {
      const NumberCacheSettings settings = Settings();
      if (!settings.enabled) return;
      Vo::RefHolder<VariableSet> copy;
      if (variables && variables->GetChildCount() > 0) copy = CopyVariableSet(*variables);
      Vo::GuardWrite guard(m_lock);
      auto [it, added] = m_items.try_emplace(key.Str(), result);
      CachedItem& item = it->second;
      if (added) {
        try {
          AddToIndex(*it);
        } catch (...) {
          m_items.erase(it);  // an entry no lookup could find
          throw;
        }
      } else {
        item.m_result = result;
      }
      item.m_variables = std::move(copy);
      item.m_lastUse = ++m_useCounter;
      GetLibraryLogger().DbgInfo3("NumberCache %S: storing result for conversion '%S'", m_name.GetBuffer(),
                                  key.GetBuffer());
      if (++StoreCounter() > 100) {
        CleanUp(settings.maxItems);
        StoreCounter() = 0;
      }
    } catch (...) {
      GetLibraryLogger().DbgWrn("NumberCache<Result_T>::AddResult failure");
    }
  }

  void Clear() {
    Vo::GuardWrite guard(m_lock);
    m_items.clear();
    m_index.clear();
  }

  std::size_t GetSize() {
    Vo::GuardRead guard(m_lock);
    return m_items.size();
  }
  std::uint64_t GetHitCount() const { return m_hitCount.Get(); }
  std::uint64_t GetMissCount() const { return m_missCount.Get(); }

 private:
  // Held in the map's own node, next to its key: a hit follows no pointer to reach it.
  struct CachedItem {
    explicit CachedItem(const Result_T& result) : m_result(result) {}
    CachedItem(const CachedItem&) = delete;
    CachedItem& operator=(const CachedItem&) = delete;
    // What a hit reads and writes comes first. The variables are made only for a result that has
    // some: an entry stays small, so that many fit in the caches.
    std::atomic<std::uint64_t> m_lastUse{0};
    Result_T m_result;
    Vo::RefHolder<VariableSet> m_variables;  // null when the conversion produced none
  };

  // Stores of this result type, over all its caches, since the last clean-up.
  static std::atomic<std::int32_t>& StoreCounter() {
    static std::atomic<std::int32_t> counter{0};
    return counter;
  }

  NumberCacheSettings Settings() const { return m_settings ? m_settings() : NumberCacheSettings{}; }

  using Map = std::unordered_map<std::u16string, CachedItem>;
  using Entry = typename Map::value_type;

  // The entries are found through an open-addressed table of (hash, entry) slots, a power of two
  // in size and at most half full: a lookup reads one slot and then the entry itself, where the
  // map's own buckets would cost a division and a walk over nodes. Map nodes never move, so the
  // slots stay valid until an entry is erased, after which the table is built again.
  struct Slot {
    std::size_t hash = 0;
    Entry* entry = nullptr;
  };

  static std::size_t HashKey(std::u16string_view key) { return std::hash<std::u16string_view>{}(key); }

  Entry* Find(std::u16string_view key) const {
    if (m_index.empty()) return nullptr;
    const std::size_t hash = HashKey(key), mask = m_index.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = m_index[at];
      if (!slot.entry) return nullptr;
      if (slot.hash == hash && slot.entry->first == key) return slot.entry;
    }
  }

  // Runs with the writer side held; the entry is not in the table yet.
  void AddToIndex(Entry& entry) {
    if (2 * m_items.size() > m_index.size()) {
      RebuildIndex();  // the new entry is in the map already
      return;
    }
    Place(entry, HashKey(entry.first));
  }

  void Place(Entry& entry, std::size_t hash) {
    const std::size_t mask = m_index.size() - 1;
    std::size_t at = hash & mask;
    while (m_index[at].entry) at = (at + 1) & mask;
    m_index[at] = Slot{hash, &entry};
  }

  void RebuildIndex() {
    std::size_t size = 16;
    while (size < 2 * m_items.size()) size *= 2;
    m_index.assign(size, Slot{});
    for (Entry& entry : m_items) Place(entry, HashKey(entry.first));
  }

  // Runs with the writer side held.
  void CleanUp(std::uint32_t max) {
    const std::uint64_t hits = m_hitCount.Get(), misses = m_missCount.Get();
    const std::uint64_t ratio = hits + misses ? hits * 100 / (hits + misses) : 0;
    GetLibraryLogger().DbgInfo2("NumberCache %S statistics: hit ratio %d%%, cache size %d, max size %d",
                                m_name.GetBuffer(), static_cast<int>(ratio), static_cast<int>(m_items.size()),
                                static_cast<int>(max));
    if (m_items.size() <= max) return;
    // Erased entries leave stale slots: the table is built again however the clean-up ends, and
    // should that fail the cache starts empty rather than keep them.
    struct Reindex {
      NumberCache& cache;
      ~Reindex() {
        try {
          cache.RebuildIndex();
        } catch (...) {
          cache.m_index.clear();
          cache.m_items.clear();
        }
      }
    } reindex{*this};
    const std::uint64_t threshold = m_useCounter - max;
    std::vector<std::u16string> stale;
    for (const auto& [key, item] : m_items)
      if (item.m_lastUse < threshold) stale.push_back(key);
    GetLibraryLogger().DbgInfo2("NumberCache %S clean up: removing %d items from the cache", m_name.GetBuffer(),
                                static_cast<int>(stale.size()));
    for (const std::u16string& key : stale) m_items.erase(key);
    // Entries kept alive by hits alone could make the cache grow with the lookups: past a hard
    // bound the least recently used go too.
    const std::uint64_t bound = 2 * static_cast<std::uint64_t>(max) + 1;
    if (m_items.size() > bound) {
      std::vector<std::pair<std::uint64_t, std::u16string>> byUse;
      byUse.reserve(m_items.size());
      for (const auto& [key, item] : m_items) byUse.emplace_back(item.m_lastUse.load(), key);
      std::sort(byUse.begin(), byUse.end());
      for (std::size_t i = 0; i + bound < byUse.size(); ++i) m_items.erase(byUse[i].second);
    }
  }

  Vo::LockReadWrite m_lock;
  std::atomic<std::uint64_t> m_useCounter{0};
  SpreadCounter m_hitCount;
  SpreadCounter m_missCount;
  Map m_items;
  std::vector<Slot> m_index;
  Vo::String m_name;
  NumberCacheSettingsSource m_settings;
};

}  // namespace Vo::NumberConversion
