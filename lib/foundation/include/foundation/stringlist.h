// Vo::StringList / Vo::ANSIStringList: ordered string lists with bounds-tested access,
// splitting at a whole separator, joining, and the registry's double-NUL multi-string form.
#pragma once

#include <vector>

#include "foundation/object.h"
#include "foundation/string.h"

namespace Vo {

template <class S>
class BasicStringList : public Object {
 public:
  BasicStringList() = default;
  // Split of text at separator.
  BasicStringList(const S& text, const S& separator) { Split(text, separator); }

  unsigned GetCount() const { return static_cast<unsigned>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // Both throw InvalidIndexException for an index not below the count.
  const S& GetAt(unsigned index) const;
  S& ElementAt(unsigned index);
  bool Add(const S& s);
  bool AddList(const BasicStringList& other);
  // index == count appends; a greater index throws InvalidIndexException.
  bool InsertAt(unsigned index, const S& s);
  // false (and no change) for an index not below the count.
  bool RemoveAt(unsigned index);
  void RemoveAll() { items_.clear(); }
  // Each occurrence of the whole separator ends one element; a trailing separator adds no
  // empty element; a text shorter than the separator gives no element; an empty separator
  // gives the whole text as one element.
  bool Split(const S& text, const S& separator);
  // The elements with separator between them (and after the last with trailing).
  S JoinText(const S& separator, bool trailing) const;
  // Replaces the contents by the NUL-terminated texts of a block ending in an empty text.
  bool FromMultiString(const char* block);
  // Each element's narrow text followed by NUL, then one more NUL (all in the length).
  ANSIString ToMultiString() const;

  bool operator==(const BasicStringList& other) const;
  bool operator!=(const BasicStringList& other) const { return !(*this == other); }

 protected:
  std::vector<S> items_;
};

class StringList : public BasicStringList<String> {
 public:
  using BasicStringList::BasicStringList;
  String GetTypeName() const override;
  String Join(const String& separator, bool trailing = false) const {
    return JoinText(separator, trailing);
  }
};

class ANSIStringList : public BasicStringList<ANSIString> {
 public:
  using BasicStringList::BasicStringList;
  String GetTypeName() const override;
  ANSIString Join(const ANSIString& separator, bool trailing = false) const {
    return JoinText(separator, trailing);
  }
};

extern template class BasicStringList<String>;
extern template class BasicStringList<ANSIString>;

}  // namespace Vo
