#include "numberconversion/number_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vo::NumberConversion {

namespace {

// True when one of the four characters in the word is "\" or ":" (a zero-lane test on the word
// with each character's distance to them).
bool HasKeySpecial(std::uint64_t chars) {
  constexpr std::uint64_t kLow = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
  const std::uint64_t backslash = chars ^ (kLow * u'\\'), colon = chars ^ (kLow * u':');
  return (((backslash - kLow) & ~backslash) | ((colon - kLow) & ~colon)) & kHigh;
}

#if defined(__SSE2__)
// The lanes of the eight characters that are "\" or ":".
__m128i KeySpecialLanes(__m128i chars) {
  return _mm_or_si128(_mm_cmpeq_epi16(chars, _mm_set1_epi16(static_cast<short>(u'\\'))),
                      _mm_cmpeq_epi16(chars, _mm_set1_epi16(static_cast<short>(u':'))));
}
#endif

// Whether the text holds "\" or ":": eight characters a step where the processor compares eight
// at once, else four; the last step reads the last eight (or four) again, any that overlap were
// clean already.
bool HasKeySpecials(std::u16string_view text) {
  const char16_t* at = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 8) {
    const auto special = [](const char16_t* from) {
      return _mm_movemask_epi8(KeySpecialLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)))) != 0;
    };
    for (std::size_t i = 0; i + 8 <= size; i += 8)
      if (special(at + i)) return true;
    return special(at + size - 8);
  }
#endif
  if (size < 4) {
    for (const char16_t c : text)
      if (c == u'\\' || c == u':') return true;
    return false;
  }
  std::uint64_t word;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::memcpy(&word, at + i, sizeof word);
    if (HasKeySpecial(word)) return true;
  }
  std::memcpy(&word, at + size - 4, sizeof word);
  return HasKeySpecial(word);
}

// Writes the part from `to` on, with "\" and ":" quoted when `quote`; answers the end.
char16_t* PutKeyPart(char16_t* to, std::u16string_view part, bool quote) {
  if (!quote) {
    if (!part.empty()) std::memcpy(to, part.data(), part.size() * sizeof(char16_t));
    return to + part.size();
  }
  for (const char16_t c : part) {
    if (c == u'\\' || c == u':') *to++ = u'\\';
    *to++ = c;
  }
  return to;
}

// Writes the part from `to` on, one Char_T a character, when it holds neither "\" nor ":" (nor,
// into bytes, a character above 255); else false, with some of the part written. Checks and
// copies eight characters a step where the processor compares eight at once, the last step
// copying the last eight again.
template <class Char_T>
bool PutPlainChars(Char_T* to, std::u16string_view part) {
  constexpr bool kBytes = sizeof(Char_T) == 1;
  const char16_t* from = part.data();
  const std::size_t size = part.size();
#if defined(__SSE2__)
  if (size >= 8) {
    __m128i bad = _mm_setzero_si128();  // lanes not zero for the characters that cannot be put
    const auto step = [&](std::size_t at) {
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      bad = _mm_or_si128(bad, KeySpecialLanes(chars));
      if constexpr (kBytes) {
        bad = _mm_or_si128(bad, _mm_srli_epi16(chars, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at), _mm_packus_epi16(chars, chars));
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), chars);
      }
    };
    for (std::size_t at = 0; at + 8 <= size; at += 8) step(at);
    step(size - 8);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xffff;
  }
#endif
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t c = from[i];
    if (c == u'\\' || c == u':' || (kBytes && c > 0xff)) return false;
    to[i] = static_cast<Char_T>(c);
  }
  return true;
}

// The same into characters, answering the end or null.
char16_t* PutPlainKeyPart(char16_t* to, std::u16string_view part) {
  return PutPlainChars(to, part) ? to + part.size() : nullptr;
}

// Bit i set: slot i has a living owner. Releasing a slot (release) and taking it (acquire) order
// the old owner's last writes before the new owner's first read.
std::atomic<std::uint32_t> g_ownedSlots{0};
static_assert(kOwnedThreadSlots <= 32);


// Gives the thread's slot back when the thread ends; later counts of the thread go to the shared
// slot.
struct OwnedSlotRelease {
  ~OwnedSlotRelease() {
    if (t_numberCacheThreadSlot < kOwnedThreadSlots)
      g_ownedSlots.fetch_and(~(std::uint32_t{1} << t_numberCacheThreadSlot), std::memory_order_release);
    t_numberCacheThreadSlot = kSharedThreadSlot;
  }
};

}  // namespace

thread_local constinit std::size_t t_numberCacheThreadSlot = kThreadSlotNotTaken;

std::size_t TakeOwnedThreadSlot() {
  thread_local OwnedSlotRelease release;
  (void)release;
  constexpr std::uint32_t all = kOwnedThreadSlots == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << kOwnedThreadSlots) - 1;
  std::uint32_t owned = g_ownedSlots.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint32_t free = ~owned & all;
    if (!free) return t_numberCacheThreadSlot = kSharedThreadSlot;
    const std::uint32_t bit = free & (~free + 1);
    if (g_ownedSlots.compare_exchange_weak(owned, owned | bit, std::memory_order_acquire, std::memory_order_relaxed))
      return t_numberCacheThreadSlot = static_cast<std::size_t>(std::countr_zero(bit));
  }
}


char16_t* NumberCacheKeyBuffer::Reserve(std::size_t size, std::size_t keep) {
  if (size > m_capacity) {
    const std::size_t capacity = std::max({size, 2 * m_capacity, std::size_t{64}});
    std::unique_ptr<char16_t[]> chars(new char16_t[capacity]);
    if (keep > 0) std::memcpy(chars.get(), m_chars.get(), keep * sizeof(char16_t));
    m_chars = std::move(chars);
    m_capacity = capacity;
  }
  return m_chars.get();
}

std::u16string_view NumberCacheKeyBuffer::Join(const std::u16string_view* parts, std::size_t count) {
  m_pairValid = false;
  // Most parts hold neither character; a part that does takes at most twice its length.
  constexpr std::size_t kMostParts = 8;
  bool quoteFew[kMostParts];
  std::unique_ptr<bool[]> quoteMany(count > kMostParts ? new bool[count] : nullptr);
  bool* quote = quoteMany ? quoteMany.get() : quoteFew;
  std::size_t size = count > 0 ? count - 1 : 0;
  for (std::size_t i = 0; i < count; ++i) {
    quote[i] = HasKeySpecials(parts[i]);
    size += quote[i] ? 2 * parts[i].size() : parts[i].size();
  }
  char16_t* const start = Reserve(size, 0);
  char16_t* to = start;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) *to++ = u':';
    to = PutKeyPart(to, parts[i], quote[i]);
  }
  return {start, static_cast<std::size_t>(to - start)};
}

std::u16string_view NumberCacheKeyBuffer::Build(const VariableSet* inputVariables, const Vo::String& client,
                                                const Vo::String& connectPoint, const Vo::String& number) {
  // The usual request: no input variables, the client and connect point of the last key, a
  // number without "\" or ":" that fits the storage.
  if (!inputVariables && SamePair(client, connectPoint)) {
    const std::u16string_view text = number.Str();
    if (m_pairLength + 2 * text.size() <= m_capacity)
      if (const char16_t* end = PutPlainKeyPart(m_chars.get() + m_pairLength, text))
        return {m_chars.get(), static_cast<std::size_t>(end - m_chars.get())};
  }
  return BuildAny(inputVariables, client, connectPoint, number);
}

void NumberCacheKeyBuffer::MakePair(const Vo::String& client, const Vo::String& connectPoint) {
  const std::u16string_view pair[] = {client.Str(), connectPoint.Str(), std::u16string_view()};
  m_pairLength = Join(pair, std::size(pair)).size();  // ends with the ":" before the number
  m_client = client.Str();
  m_connectPoint = connectPoint.Str();
  m_pairValid = true;
}

namespace NumberCacheBytes {

bool PutPlain(unsigned char* to, std::u16string_view part) { return PutPlainChars(to, part); }

std::size_t PutQuoted(unsigned char* to, std::size_t room, std::u16string_view part) {
  std::size_t at = 0;
  for (const char16_t c : part) {
    const bool quote = c == u'\\' || c == u':';
    if (c > 0xff || at + 1 + quote > room) return std::u16string_view::npos;
    if (quote) to[at++] = '\\';
    to[at++] = static_cast<unsigned char>(c);
  }
  return at;
}

}  // namespace NumberCacheBytes

std::u16string_view NumberCacheKeyBuffer::BuildAny(const VariableSet* inputVariables, const Vo::String& client,
                                                   const Vo::String& connectPoint, const Vo::String& number) {
  if (inputVariables && inputVariables->GetChildCount() > 0) {
    const Vo::String variables = inputVariables->GetText();
    const std::u16string_view parts[] = {variables.Str(), client.Str(), connectPoint.Str(), number.Str()};
    return Join(parts, std::size(parts));
  }
  if (!SamePair(client, connectPoint)) MakePair(client, connectPoint);
  // Room for the number with every character quoted.
  const std::u16string_view text = number.Str();
  char16_t* const start = Reserve(m_pairLength + 2 * text.size(), m_pairLength);
  const char16_t* end = PutPlainKeyPart(start + m_pairLength, text);
  if (!end) end = PutKeyPart(start + m_pairLength, text, true);
  return {start, static_cast<std::size_t>(end - start)};
}

Vo::String JoinQuotedKey(std::initializer_list<Vo::String> parts) {
  std::vector<std::u16string_view> views;
  views.reserve(parts.size());
  for (const Vo::String& part : parts) views.push_back(part.Str());
  NumberCacheKeyBuffer buffer;
  return Vo::String(std::u16string(buffer.Join(views.data(), views.size())));
}

Vo::String BuildNumberCacheKey(const VariableSet* inputVariables, const Vo::String& client,
                               const Vo::String& connectPoint, const Vo::String& number) {
  NumberCacheKeyBuffer buffer;
  return Vo::String(std::u16string(buffer.Build(inputVariables, client, connectPoint, number)));
}

}  // namespace Vo::NumberConversion
