/*
 * Handles lists of texts in two forms: zero-terminated items closed by an empty one, for narrow
 * and 16-bit characters, and single strings joined or cut at a separator. JoinList and SplitList
 * link the two, since with a zero separator they write and read the first form. The walks over the
 * first form stop only at the closing empty item, so the caller must supply it.
 */
#include "tpxclient/separated_lists.h"

#include <cstring>
#include <string_view>

namespace {

template <class Char>
std::size_t Length(const Char* s) {
  return std::basic_string_view<Char>(s).size();
}

template <class Char>
std::size_t Size(const Char* list) {
  // The size is in characters, not bytes, closing zero included: the items ab and c take 3 + 2 + 1
  // = 6. An empty or null list is given room for two zeros.
  if (!list || !*list) return 2;
  std::size_t total = 0;
  for (const Char* p = list; *p; p += Length(p) + 1) total += Length(p) + 1;
  return total + 1;
}

template <class Char>
std::size_t Count(const Char* list) {
  std::size_t n = 0;
  if (list)
    for (const Char* p = list; *p; p += Length(p) + 1) ++n;
  return n;
}

template <class Char>
const Char* Item(const Char* list, std::size_t index) {
  if (!list) return nullptr;
  for (const Char* p = list; *p; p += Length(p) + 1)
    if (index-- == 0) return p;
  return nullptr;
}

template <class Char>
void ToArray(const Char* list, const Char** items, std::size_t count) {
  const Char* p = list;
  for (std::size_t i = 0; i < count; ++i) {
    // The pointers lead into list, which must outlive them. count must not exceed the number of
    // items, since the end of the list is not looked for.
    items[i] = p;
    p += Length(p) + 1;
  }
}

}  // namespace

std::size_t MultiSz_Size(const char* list) { return Size(list); }
std::size_t MultiSzW_Size(const char16_t* list) { return Size(list); }
std::size_t MultiSz_Count(const char* list) { return Count(list); }
std::size_t MultiSzW_Count(const char16_t* list) { return Count(list); }
const char* MultiSz_Item(const char* list, std::size_t index) { return Item(list, index); }
const char16_t* MultiSzW_Item(const char16_t* list, std::size_t index) { return Item(list, index); }
void MultiSz_ToArray(const char* list, const char** items, std::size_t count) { ToArray(list, items, count); }
void MultiSzW_ToArray(const char16_t* list, const char16_t** items, std::size_t count) {
  ToArray(list, items, count);
}

std::size_t TokenLength(const char* text, char separator) {
  if (!text) return 0;
  std::size_t len = std::strlen(text);
  if (separator == 0 || len < 2) return len;
  // The search starts at the second character, so a leading separator belongs to the token: ;a;b
  // gives 2.
  const char* p = std::strchr(text + 1, separator);
  return p ? static_cast<std::size_t>(p - text) : len;
}

std::size_t JoinedSize(const std::vector<std::string>& list) {
  // A separator follows each item, the last one too, and a zero closes the text: ab and c need 1 +
  // 3 + 2 = 6 bytes.
  std::size_t total = 1;
  for (const auto& s : list) total += s.size() + 1;
  return total;
}

bool JoinList(const std::vector<std::string>& list, char* buffer, std::size_t size, char separator) {
  if (!buffer || size < JoinedSize(list)) return false;
  char* p = buffer;
  for (const auto& s : list) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
    *p++ = separator;
  }
  *p = '\0';
  return true;
}

int SplitList(const char* text, std::vector<std::string>& list, char separator) {
  int pieces = 0;
  const char* rest = text;
  while (rest && *rest) {
    std::size_t len = TokenLength(rest, separator);
    if (len == 0) break;
    // Pieces are added behind whatever list already holds; it is not cleared first.
    list.emplace_back(rest, len);
    ++pieces;
    // A text cut at a separator ends at its own zero: never step past it.
    if (separator != 0 && rest[len] == '\0') break;
    rest += len + 1;
  }
  return pieces;
}
