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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A key as the cache hashes and compares it: one byte a character when every character is below
// 256 (the usual key), else the characters as they are, two bytes each. One text has one form,
// so equal keys meet whichever way they were built.
struct NumberCacheKey {
  const unsigned char* chars = nullptr;
  std::size_t length = 0;  // in characters
  bool bytes = true;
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
  // Whether the texts are equal, four characters a step (the last step may read some again).
  [[gnu::always_inline]] static bool SameText(std::u16string_view a, const std::u16string& b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    if (size < 4) {
      if (size < 2) return size == 0 || a[0] == b[0];
      std::uint32_t x, y, z, w;  // the first two and the last two
      std::memcpy(&x, a.data(), sizeof x);
      std::memcpy(&y, b.data(), sizeof y);
      std::memcpy(&z, a.data() + size - 2, sizeof z);
      std::memcpy(&w, b.data() + size - 2, sizeof w);
      return x == y && z == w;
    }
    std::uint64_t x, y;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
      std::memcpy(&x, a.data() + i, sizeof x);
      std::memcpy(&y, b.data() + i, sizeof y);
      if (x != y) return false;
    }
    std::memcpy(&x, a.data() + size - 4, sizeof x);
    std::memcpy(&y, b.data() + size - 4, sizeof y);
    return x == y;
  }

 private:
  // Build's general case.
  std::u16string_view BuildAny(const VariableSet* inputVariables, const Vo::String& client,
                               const Vo::String& connectPoint, const Vo::String& number);
  // Room for `size` characters, keeping the first `keep`.
  char16_t* Reserve(std::size_t size, std::size_t keep);
  // Whether the pair at the start of the storage is the request's.
  bool SamePair(const Vo::String& client, const Vo::String& connectPoint) const {
    return m_pairValid && SameText(client.Str(), m_client) && SameText(connectPoint.Str(), m_connectPoint);
  }
  // Makes the quoted "<client>:<connect point>:" the start of the storage.
  void MakePair(const Vo::String& client, const Vo::String& connectPoint);

  std::unique_ptr<char16_t[]> m_chars;
  std::size_t m_capacity = 0;
  // What the quoted "<client>:<connect point>:" at the start of m_chars was made from, while valid.
  bool m_pairValid = false;
  std::size_t m_pairLength = 0;
  std::u16string m_client, m_connectPoint;
};

// The hash of `size` bytes for the cache's table: 16 bytes a step, every bit reaching the low
// bits the table uses.
[[gnu::always_inline]] inline std::size_t HashNumberCacheBytes(const void* data, std::size_t size) {
  // The two halves of the 128-bit product folded together.
  const auto fold = [](std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  };
  const auto word = [](const unsigned char* at, auto size) {
    decltype(size) value;
    std::memcpy(&value, at, sizeof value);
    return std::uint64_t{value};
  };
  constexpr std::uint64_t kOdd1 = 0x9e3779b97f4a7c15ull, kOdd2 = 0xd6e8feb86659fd93ull;
  const auto* at = static_cast<const unsigned char*>(data);
  std::size_t left = size;
  std::uint64_t hash = kOdd2 ^ left;
  const auto step = [&] {
    hash = fold(word(at, std::uint64_t{}) ^ kOdd1, word(at + 8, std::uint64_t{}) ^ hash);
    at += 16;
    left -= 16;
  };
  // The usual key, 16 to 31 bytes, in one step without a loop.
  if (left >= 16) {
    step();
    while (left >= 16) step();
  }
  // The last 0 to 15 bytes, read as two words that may overlap (whole-word reads only).
  std::uint64_t first = 0, second = 0;
  if (left >= 8) {
    first = word(at, std::uint64_t{});
    second = word(at + left - 8, std::uint64_t{});
  } else if (left >= 4) {
    first = word(at, std::uint32_t{});
    second = word(at + left - 4, std::uint32_t{});
  } else if (left > 0) {
    first = std::uint64_t{at[0]} | std::uint64_t{at[left / 2]} << 8 | std::uint64_t{at[left - 1]} << 16;
  }
  return fold(first ^ kOdd1, second ^ hash ^ kOdd2);
}

// The hash of a key's characters as they are, two bytes each.
inline std::size_t HashNumberCacheKey(std::u16string_view key) {
  return HashNumberCacheBytes(key.data(), key.size() * sizeof(char16_t));
}


// Characters of an entry kept one byte each: the entries whose characters are all below 256
// (numbers, the usual client and connect point names) store the low bytes only.
namespace NumberCacheBytes {

inline bool Fit(std::u16string_view text) {
  char16_t all = 0;
  for (const char16_t c : text) all |= c;
  return all < 0x100;
}

inline void Put(unsigned char* to, std::u16string_view text) {
  for (const char16_t c : text) *to++ = static_cast<unsigned char>(c);
}

// The characters of `count` bytes, each byte the character of its value.
[[gnu::always_inline]] inline void Widen(char16_t* to, const unsigned char* from, std::size_t count) {
  Vo::String::WidenLatin1(to, reinterpret_cast<const char*>(from), count);
}

// Whether the `count` bytes are the characters, compared the same way.
[[gnu::always_inline]] inline bool Equal(const unsigned char* bytes, const char16_t* chars, std::size_t count) {
#if defined(__SSE2__)
  if (count >= 8) {
    const auto differs = [&](std::size_t at) {
      const __m128i wide =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at)), _mm_setzero_si128());
      const __m128i given = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
      return _mm_movemask_epi8(_mm_cmpeq_epi16(wide, given)) != 0xffff;
    };
    for (std::size_t at = 0; at + 8 <= count; at += 8)
      if (differs(at)) return false;
    return !differs(count - 8);
  }
#endif
  for (std::size_t i = 0; i < count; ++i)
    if (bytes[i] != chars[i]) return false;
  return true;
}

// Whether the `count` bytes at `a` and `b` are the same: 16 a step, the last step comparing the
// last 16 again; short runs as two words that may overlap.
[[gnu::always_inline]] inline bool Same(const unsigned char* a, const unsigned char* b, std::size_t count) {
  const auto differ = [&](std::size_t at, auto size) {
    decltype(size) x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x != y;
  };
#if defined(__SSE2__)
  if (count >= 16) {
    const auto differs = [&](std::size_t at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xffff;
    };
    // The usual key, 16 to 32 bytes, in two steps without a loop.
    if (differs(0)) return false;
    for (std::size_t at = 16; at + 16 < count; at += 16)
      if (differs(at)) return false;
    return !differs(count - 16);
  }
#endif
  if (count >= 8) {
    for (std::size_t at = 0; at + 8 <= count; at += 8)
      if (differ(at, std::uint64_t{})) return false;
    return !differ(count - 8, std::uint64_t{});
  }
  if (count >= 4) return !differ(0, std::uint32_t{}) && !differ(count - 4, std::uint32_t{});
  for (std::size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Writes the characters of a key part one byte each from `to` on when all are below 256 and none
// is "\" or ":"; else false, with some of them written.
bool PutPlain(unsigned char* to, std::u16string_view part);
// Writes the key part with "\" and ":" quoted, one byte a character, in at most `room` bytes from
// `to` on, and answers how many; npos when a character is above 255 or the room is too small.
std::size_t PutQuoted(unsigned char* to, std::size_t room, std::u16string_view part);

}  // namespace NumberCacheBytes

// A key of characters in the form the cache compares (NumberCacheKey), narrowed into storage of
// its own when it fits bytes.
class NumberCacheKeyChars {
 public:
  explicit NumberCacheKeyChars(std::u16string_view key) {
    m_key.length = key.size();
    m_key.bytes = NumberCacheBytes::Fit(key);
    if (!m_key.bytes) {
      m_key.chars = reinterpret_cast<const unsigned char*>(key.data());
      return;
    }
    unsigned char* to = m_few;
    if (key.size() > sizeof m_few) {
      m_many.reset(new unsigned char[key.size()]);
      to = m_many.get();
    }
    NumberCacheBytes::Put(to, key);
    m_key.chars = to;
  }
  NumberCacheKeyChars(const NumberCacheKeyChars&) = delete;
  NumberCacheKeyChars& operator=(const NumberCacheKeyChars&) = delete;
  const NumberCacheKey& Get() const { return m_key; }

 private:
  NumberCacheKey m_key;
  unsigned char m_few[128];
  std::unique_ptr<unsigned char[]> m_many;
};

// Slots of counts that their owner thread alone writes: at most kOwnedThreadSlots living threads
// hold one each; the others share slot kSharedThreadSlot.
inline constexpr std::size_t kOwnedThreadSlots = 16;
inline constexpr std::size_t kSharedThreadSlot = kOwnedThreadSlots;
// The calling thread's slot: its own when one was free at the thread's first count (the same
// until the thread ends, then free for another thread), else the shared one.
inline constexpr std::size_t kThreadSlotNotTaken = ~std::size_t{0};
// The calling thread's slot once it has one, else kThreadSlotNotTaken.
extern thread_local constinit std::size_t t_numberCacheThreadSlot;
std::size_t TakeOwnedThreadSlot();
inline std::size_t OwnedThreadSlot() {
  const std::size_t slot = t_numberCacheThreadSlot;
  return slot != kThreadSlotNotTaken ? slot : TakeOwnedThreadSlot();
}

// How an entry keeps a result. By default as a value of its own; a result whose whole content is
// a short text (and a small number, the tag) keeps that text in the entry's own block instead,
// so that a hit reads no memory beyond the entry and copies into the caller's storage.
// PutBytes writes a text the entry keeps one byte a character (Latin-1).
template <class Result_T>
struct NumberCacheText {
  static bool Get(const Result_T&, std::u16string_view&, std::int32_t&) { return false; }
  static void Put(Result_T&, std::u16string_view, std::int32_t) {}
  static void PutBytes(Result_T&, const char*, std::size_t, std::int32_t) {}
};

template <>
struct NumberCacheText<Vo::String> {
  static bool Get(const Vo::String& result, std::u16string_view& text, std::int32_t&) {
    text = result.Str();
    return true;
  }
  static void Put(Vo::String& result, std::u16string_view text, std::int32_t) { result.Assign(text); }
  static void PutBytes(Vo::String& result, const char* bytes, std::size_t size, std::int32_t) {
    result.AssignLatin1(bytes, size);
  }
};

// A number without variables is its form and prefixed number.
template <>
struct NumberCacheText<PhoneNumber> {
  static bool Get(const PhoneNumber& result, std::u16string_view& text, std::int32_t& tag) {
    if (result.HasVariables()) return false;
    text = result.GetPrefixedNumber().Str();
    tag = result.GetForm();
    return true;
  }
  static void Put(PhoneNumber& result, std::u16string_view text, std::int32_t tag) {
    result.AssignPrefixedNumber(tag, text);
  }
  static void PutBytes(PhoneNumber& result, const char* bytes, std::size_t size, std::int32_t tag) {
    result.AssignPrefixedLatin1(tag, bytes, size);
  }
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
    return LookUp(NumberCacheKeyChars(key).Get(), result, variables);
  }
  // The same on a key in the form the cache compares. A hit on an entry that keeps its result as
  // text and no variables, with the cache's log off, is copied here; any other goes through
  // PutEntry.
  [[gnu::always_inline]] bool LookUp(const NumberCacheKey& key, Result_T& result, VariableSet* variables) {
    const std::uint32_t hash = HashKey(key);
    const ReadGuard guard(*this);
    if (!Settings().enabled) return false;
    Node* node = Find(key, hash);
    if (!node) {
      Raise(m_slots[guard.at].misses, guard.at);
      return false;
    }
    if (!(node->flags & (kHasValue | kHasVariables)) && !m_logger.IsEnabled())
      PutText(result, *node);
    else
      PutEntry(*node, result, variables);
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
      const NumberCacheKeyChars compared(key.Str());
      NodeHolder node = MakeNode(key.Str(), compared.Get(), result, variables);
      NodeHolder replaced;
      {
        const WriteGuard guard(*this);
        if (Slot* slot = FindSlot(compared.Get(), node->hash)) {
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
  [[gnu::always_inline]] static void Raise(std::atomic<T>& value, std::size_t at) {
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
  [[gnu::always_inline]] void LockRead(std::size_t at) const {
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
  [[gnu::always_inline]] void UnlockRead(std::size_t at) const {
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
    [[gnu::always_inline]] explicit ReadGuard(const NumberCache& cache) : cache(cache), at(OwnedThreadSlot()) {
      cache.LockRead(at);
    }
    [[gnu::always_inline]] ~ReadGuard() { cache.UnlockRead(at); }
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
  static constexpr std::uint16_t kNoText = 0xffff;
  enum : std::uint8_t { kBytes = 1, kHasVariables = 2, kHasValue = 4, kLineAligned = 8 };
  static constexpr std::size_t kLine = 64;

  // One block per entry: these fields; the variables, then the result value, each only when
  // the entry has one; then the key's characters and the result's text when it is kept as text,
  // one byte each when all of them are below 256 (kBytes), else two. An entry that fits a cache
  // line is placed on one of its own, so that a hit reads one line beside the table's slot.
  struct Node {
    std::atomic<std::uint64_t> lastUse{0};
    std::uint32_t hash = 0;  // HashKey of the key
    std::int32_t textTag = 0;
    std::uint32_t keyLength = 0;
    std::uint16_t textLength = kNoText;
    std::uint8_t flags = 0;
    std::uint8_t charsAt = 0;  // the size of the extras before the characters

    static std::size_t ExtrasSize(std::uint8_t flags) {
      return sizeof(void*) * (((flags & kHasVariables) ? 1 : 0) + ((flags & kHasValue) ? 1 : 0));
    }
    unsigned char* Extras() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Extras() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    Vo::RefHolder<VariableSet>* VariablesHolder() { return std::launder(reinterpret_cast<Vo::RefHolder<VariableSet>*>(Extras())); }
    const VariableSet* Variables() const {
      return std::launder(reinterpret_cast<const Vo::RefHolder<VariableSet>*>(Extras()))->Get();
    }
    std::unique_ptr<Result_T>* ValueHolder() {
      return std::launder(reinterpret_cast<std::unique_ptr<Result_T>*>(Extras() + ExtrasSize(flags & kHasVariables)));
    }
    const Result_T* Value() const {
      return std::launder(reinterpret_cast<const std::unique_ptr<Result_T>*>(Extras() + ExtrasSize(flags & kHasVariables)))
          ->get();
    }
    const unsigned char* Chars() const { return Extras() + charsAt; }
    unsigned char* Chars() { return Extras() + charsAt; }
    std::size_t CharSize() const { return (flags & kBytes) ? 1 : sizeof(char16_t); }
    const unsigned char* TextChars() const { return Chars() + keyLength * CharSize(); }

    // An entry keeps its key in bytes (kBytes) only when the key fits them, and a key fits them
    // only in bytes: a key in two-byte characters never equals an entry's key in bytes.
    [[gnu::always_inline]] bool HasKey(const NumberCacheKey& key) const {
      if (keyLength != key.length) return false;
      if (key.bytes) {
        if (flags & kBytes) return NumberCacheBytes::Same(Chars(), key.chars, key.length);
        return NumberCacheBytes::Equal(key.chars, reinterpret_cast<const char16_t*>(Chars()), key.length);
      }
      return !(flags & kBytes) && std::memcmp(Chars(), key.chars, key.length * sizeof(char16_t)) == 0;
    }
    std::u16string KeyText() const {
      std::u16string text(keyLength, u'\0');
      if (flags & kBytes)
        NumberCacheBytes::Widen(text.data(), Chars(), keyLength);
      else if (keyLength > 0)
        std::memcpy(text.data(), Chars(), keyLength * sizeof(char16_t));
      return text;
    }
  };
  static_assert(sizeof(Node) == 24 && alignof(Node) == 8);
  static_assert(sizeof(Vo::RefHolder<VariableSet>) == sizeof(void*) && sizeof(std::unique_ptr<Result_T>) == sizeof(void*));

  static void DeleteNode(Node* node) {
    if (node->flags & kHasValue) std::destroy_at(node->ValueHolder());
    if (node->flags & kHasVariables) std::destroy_at(node->VariablesHolder());
    const bool aligned = node->flags & kLineAligned;
    node->~Node();
    if (aligned)
      ::operator delete(node, std::align_val_t{kLine});
    else
      ::operator delete(node);
  }
  struct NodeDeleter {
    void operator()(Node* node) const { DeleteNode(node); }
  };
  using NodeHolder = std::unique_ptr<Node, NodeDeleter>;

  // `compared` is the key in the form the cache compares.
  static NodeHolder MakeNode(std::u16string_view key, const NumberCacheKey& compared, const Result_T& result,
                             const VariableSet* variables) {
    std::u16string_view text;
    std::int32_t tag = 0;
    const bool asText = NumberCacheText<Result_T>::Get(result, text, tag) && text.size() < kNoText;
    if (!asText) text = {};
    std::uint8_t flags = 0;
    if (variables && variables->GetChildCount() > 0) flags |= kHasVariables;
    if (!asText) flags |= kHasValue;
    if (compared.bytes && NumberCacheBytes::Fit(text)) flags |= kBytes;
    const std::size_t charSize = (flags & kBytes) ? 1 : sizeof(char16_t);
    const std::size_t size = sizeof(Node) + Node::ExtrasSize(flags) + (key.size() + text.size()) * charSize;
    if (size <= kLine) flags |= kLineAligned;
    void* block = size <= kLine ? ::operator new(kLine, std::align_val_t{kLine}) : ::operator new(size);
    Node* made = new (block) Node;
    made->flags = flags & (kBytes | kLineAligned);  // the extras count once they are made
    NodeHolder node(made);
    // Made in the order DeleteNode reads them: variables first, the value after them.
    if (flags & kHasVariables) {
      new (node->Extras()) Vo::RefHolder<VariableSet>();
      node->flags |= kHasVariables;
      *node->VariablesHolder() = CopyVariableSet(*variables);
    }
    if (flags & kHasValue) {
      new (node->Extras() + Node::ExtrasSize(node->flags)) std::unique_ptr<Result_T>();
      node->flags |= kHasValue;
      *node->ValueHolder() = std::make_unique<Result_T>(result);
    }
    node->charsAt = static_cast<std::uint8_t>(Node::ExtrasSize(node->flags));
    node->hash = HashKey(compared);
    node->keyLength = static_cast<std::uint32_t>(key.size());
    if (asText) {
      node->textLength = static_cast<std::uint16_t>(text.size());
      node->textTag = tag;
    }
    unsigned char* chars = node->Chars();
    if (flags & kBytes) {
      NumberCacheBytes::Put(chars, key);
      NumberCacheBytes::Put(chars + key.size(), text);
    } else {
      if (!key.empty()) std::memcpy(chars, key.data(), key.size() * sizeof(char16_t));
      if (!text.empty()) std::memcpy(chars + key.size() * sizeof(char16_t), text.data(), text.size() * sizeof(char16_t));
    }
    return node;
  }

  // The entry's result into `result`, its variables into `variables` when both have some.
  [[gnu::noinline]] void PutEntry(const Node& node, Result_T& result, VariableSet* variables) const {
    if (m_logger.IsEnabled())
      m_logger.DbgInfo3("NumberCache %S: using cached result for conversion '%S'", m_name.GetBuffer(),
                        Vo::String(node.KeyText()).GetBuffer());
    if (node.flags & kHasValue)
      result = *node.Value();
    else
      PutText(result, node);
    if (variables && (node.flags & kHasVariables)) *variables = *node.Variables();
  }

  // The entry's text, widened straight into the result's storage when it is kept in bytes.
  [[gnu::always_inline]] static void PutText(Result_T& result, const Node& node) {
    const std::size_t size = node.textLength;
    const unsigned char* chars = node.TextChars();
    if (node.flags & kBytes)
      NumberCacheText<Result_T>::PutBytes(result, reinterpret_cast<const char*>(chars), size, node.textTag);
    else
      NumberCacheText<Result_T>::Put(result, {reinterpret_cast<const char16_t*>(chars), size}, node.textTag);
  }

  // Stores of this result type, over all its caches, since the last clean-up.
  static std::atomic<std::int32_t>& StoreCounter() {
    static std::atomic<std::int32_t> counter{0};
    return counter;
  }

  [[gnu::always_inline]] NumberCacheSettings Settings() const {
    if (m_switch) return m_switch->Get();
    return m_settings ? m_settings() : NumberCacheSettings{};
  }

  // The cache owns its entries through a dense list; they are found through an open-addressed
  // table of 16-byte slots (the entry's hash, its place in the list, 0 for a free slot, and the
  // entry), a power of two in size and at most three quarters full. A lookup reads one slot
  // (seldom two) and reads an entry only when the hash in the slot is the key's; the table stays
  // small enough to live in a core's cache. Entries never move; erasing entries builds the table
  // again.
  struct Slot {
    std::uint32_t tag = 0;  // the entry's hash
    std::uint32_t at = 0;   // place in m_nodes plus one
    Node* node = nullptr;
  };

  // The hash of the key's bytes folded to 32 bits, which give both the slot and the tag.
  [[gnu::always_inline]] static std::uint32_t HashKey(const NumberCacheKey& key) {
    const std::uint64_t hash = HashNumberCacheBytes(key.chars, key.length * (key.bytes ? 1 : sizeof(char16_t)));
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }

  // The slot of the entry, or null.
  [[gnu::always_inline]] Slot* FindSlot(const NumberCacheKey& key, std::uint32_t hash) {
    if (m_index.empty()) return nullptr;
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = m_index[at];
      if (!slot.at) return nullptr;
      if (slot.tag == hash && slot.node->HasKey(key)) return &slot;
    }
  }
  [[gnu::always_inline]] Node* Find(const NumberCacheKey& key, std::uint32_t hash) {
    const Slot* slot = FindSlot(key, hash);
    return slot ? slot->node : nullptr;
  }

  static void Place(std::vector<Slot>& index, Node& node, std::uint32_t at) {
    const std::size_t mask = index.size() - 1;
    std::size_t where = node.hash & mask;
    while (index[where].at) where = (where + 1) & mask;
    index[where] = Slot{node.hash, at, &node};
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
