#include "numberconversion/number_cache.h"

#include <bit>
#include <cstring>

namespace Vo::NumberConversion {

namespace {

void AppendCacheKeyPart(std::u16string& key, const Vo::String& part) {
  const std::u16string& text = part.Str();
  // Most parts hold neither character: one pass without branches finds out.
  unsigned specials = 0;
  for (const char16_t c : text) specials |= static_cast<unsigned>(c == u'\\') | static_cast<unsigned>(c == u':');
  if (!specials) {
    key.append(text);
    return;
  }
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != u'\\' && text[at] != u':') continue;
    key.append(text, from, at - from);
    key.push_back(u'\\');
    from = at;
  }
  key.append(text, from, std::u16string::npos);
}

// The two halves of the 128-bit product folded together.
std::uint64_t MultiplyFold(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t ReadWord(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t ReadWord32(const unsigned char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t ReadWord16(const unsigned char* at) {
  std::uint16_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Bit i set: slot i has a living owner. Releasing a slot (release) and taking it (acquire) order
// the old owner's last writes before the new owner's first read.
std::atomic<std::uint32_t> g_ownedSlots{0};
static_assert(kOwnedThreadSlots <= 32);

constexpr std::size_t kSlotNotTaken = ~std::size_t{0};
thread_local std::size_t t_ownedSlot = kSlotNotTaken;

// Gives the thread's slot back when the thread ends; later counts of the thread go to the shared
// slot.
struct OwnedSlotRelease {
  ~OwnedSlotRelease() {
    if (t_ownedSlot < kOwnedThreadSlots)
      g_ownedSlots.fetch_and(~(std::uint32_t{1} << t_ownedSlot), std::memory_order_release);
    t_ownedSlot = kSharedThreadSlot;
  }
};

std::size_t TakeOwnedSlot() {
  thread_local OwnedSlotRelease release;
  (void)release;
  constexpr std::uint32_t all = kOwnedThreadSlots == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << kOwnedThreadSlots) - 1;
  std::uint32_t owned = g_ownedSlots.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint32_t free = ~owned & all;
    if (!free) return t_ownedSlot = kSharedThreadSlot;
    const std::uint32_t bit = free & (~free + 1);
    if (g_ownedSlots.compare_exchange_weak(owned, owned | bit, std::memory_order_acquire, std::memory_order_relaxed))
      return t_ownedSlot = static_cast<std::size_t>(std::countr_zero(bit));
  }
}

}  // namespace

std::size_t OwnedThreadSlot() {
  const std::size_t slot = t_ownedSlot;
  return slot != kSlotNotTaken ? slot : TakeOwnedSlot();
}

std::size_t HashNumberCacheKey(std::u16string_view key) {
  constexpr std::uint64_t kOdd1 = 0x9e3779b97f4a7c15ull, kOdd2 = 0xd6e8feb86659fd93ull;
  const auto* at = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t left = key.size() * sizeof(char16_t);
  std::uint64_t hash = kOdd2 ^ left;
  for (; left >= 16; at += 16, left -= 16) hash = MultiplyFold(ReadWord(at) ^ kOdd1, ReadWord(at + 8) ^ hash);
  // The last 0 to 15 bytes, read as two words that may overlap (whole-word reads only).
  std::uint64_t first = 0, second = 0;
  if (left >= 8) {
    first = ReadWord(at);
    second = ReadWord(at + left - 8);
  } else if (left >= 4) {
    first = ReadWord32(at);
    second = ReadWord32(at + left - 4);
  } else if (left > 0) {
    first = ReadWord16(at);  // one character
  }
  return MultiplyFold(first ^ kOdd1, second ^ hash ^ kOdd2);
}

Vo::String JoinQuotedKey(std::initializer_list<Vo::String> parts) {
  std::u16string key;
  bool first = true;
  for (const Vo::String& part : parts) {
    if (!first) key.push_back(u':');
    first = false;
    AppendCacheKeyPart(key, part);
  }
  return Vo::String(std::move(key));
}

Vo::String BuildNumberCacheKey(const VariableSet* inputVariables, const Vo::String& client,
                               const Vo::String& connectPoint, const Vo::String& number) {
  std::u16string key;
  BuildNumberCacheKeyInto(key, inputVariables, client, connectPoint, number);
  return Vo::String(std::move(key));
}

void BuildNumberCacheKeyInto(std::u16string& key, const VariableSet* inputVariables, const Vo::String& client,
                             const Vo::String& connectPoint, const Vo::String& number) {
  key.clear();
  if (inputVariables && inputVariables->GetChildCount() > 0) {
    AppendCacheKeyPart(key, inputVariables->GetText());
    key.push_back(u':');
  }
  AppendCacheKeyPart(key, client);
  key.push_back(u':');
  AppendCacheKeyPart(key, connectPoint);
  key.push_back(u':');
  AppendCacheKeyPart(key, number);
}

}  // namespace Vo::NumberConversion
