/*
 * Implements an ordered string list once, as a template over the UTF-16 and ANSI string types,
 * with one vector as its only state. Add, AddList and InsertAt grow the list, while Split and
 * FromMultiString clear it first and fill it from a single text. JoinText and ToMultiString go the
 * other way and leave the list unchanged. A bad index throws in the accessors and in InsertAt, but
 * RemoveAt reports it by returning false.
 */
#include "foundation/stringlist.h"

#include "foundation/exception.h"
#include "win32/crt_printf.h"

namespace Vo {
namespace {

// The bound is printed as count - 1 in signed form, so index 3 in a list of 3 reports a maximum of
// 2, and an empty list reports -1.
[[noreturn]] void ThrowIndex(unsigned index, std::size_t count) {
  throw InvalidIndexException(String(
      win32::FormatText(u"Index '%d' out of range. Max valid index: '%d'",
                        static_cast<int>(index), static_cast<int>(count) - 1)));
}

}  // namespace

template <class S>
const S& BasicStringList<S>::GetAt(unsigned index) const {
  if (index >= items_.size()) ThrowIndex(index, items_.size());
  return items_[index];
}

template <class S>
S& BasicStringList<S>::ElementAt(unsigned index) {
  if (index >= items_.size()) ThrowIndex(index, items_.size());
  return items_[index];
}

template <class S>
bool BasicStringList<S>::Add(const S& s) {
  items_.push_back(s);
  return true;
}

template <class S>
bool BasicStringList<S>::AddList(const BasicStringList& other) {
  // A vector must not be given its own iterators to insert, since growing would invalidate them.
  // The copy makes [a, b] become [a, b, a, b].
  if (&other == this) {
    std::vector<S> copy = items_;
    items_.insert(items_.end(), copy.begin(), copy.end());
  } else {
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
  }
  return true;
}

template <class S>
bool BasicStringList<S>::InsertAt(unsigned index, const S& s) {
  // An index equal to the size is allowed and appends.
  if (index > items_.size()) ThrowIndex(index, items_.size());
  items_.insert(items_.begin() + index, s);
  return true;
}

template <class S>
bool BasicStringList<S>::RemoveAt(unsigned index) {
  if (index >= items_.size()) return false;
  items_.erase(items_.begin() + index);
  return true;
}

// With separator ";", "a;b;" gives "a" and "b", and ";a" gives an empty element and "a". Neither
// argument may be an element of this list, because the list is cleared before they are read.
template <class S>
bool BasicStringList<S>::Split(const S& text, const S& separator) {
  items_.clear();
  const auto& t = text.Str();
  const auto& sep = separator.Str();
  if (t.size() < sep.size()) return true;
  if (sep.empty()) {
    items_.push_back(text);
    return true;
  }
  // Walk the pieces in place: each separator occurrence ends one element, and the text's
  // end ends the last one unless a separator just did.
  std::size_t begin = 0;
  while (begin < t.size()) {
    std::size_t p = t.find(sep, begin);
    if (p == std::remove_cvref_t<decltype(t)>::npos) {
      items_.push_back(S(t.substr(begin)));
      break;
    }
    items_.push_back(S(t.substr(begin, p - begin)));
    begin = p + sep.size();
  }
  return true;
}

template <class S>
S BasicStringList<S>::JoinText(const S& separator, bool trailing) const {
  S result;
  result.Reserve(200 * items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    result += items_[i];
    if (trailing || i + 1 < items_.size()) result += separator;
  }
  return result;
}

// Reads zero-terminated strings up to the first empty one, so the block needs an extra zero at its
// end: "a\0b\0\0" gives "a" and "b". A null block leaves the list empty.
template <class S>
bool BasicStringList<S>::FromMultiString(const char* block) {
  items_.clear();
  if (!block) return true;
  while (*block) {
    std::size_t n = std::char_traits<char>::length(block);
    items_.push_back(S(ANSIString(block, n)));
    block += n + 1;
  }
  return true;
}

// An empty element would end the block early for a reader such as FromMultiString.
template <class S>
ANSIString BasicStringList<S>::ToMultiString() const {
  std::string out;
  for (const S& s : items_) {
    out += ANSIString(s).Str();
    out.push_back('\0');
  }
  out.push_back('\0');
  return ANSIString(std::move(out));
}

template <class S>
bool BasicStringList<S>::operator==(const BasicStringList& other) const {
  if (this == &other) return true;
  if (items_.size() != other.items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!(items_[i] == other.items_[i])) return false;
  return true;
}

template class BasicStringList<String>;
template class BasicStringList<ANSIString>;

String StringList::GetTypeName() const { return String(u"StringList"); }
String ANSIStringList::GetTypeName() const { return String(u"ANSIStringList"); }

}  // namespace Vo
