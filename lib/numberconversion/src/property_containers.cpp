/*
 * Supplies the container code with item keys of the form prefix[index], the parsing of such keys,
 * and the exceptions for failed adding, inserting and removing.
 */
#include "numberconversion/property_containers.h"

#include <limits>

namespace Vo::NumberConversion::Private {

// Inverse of VectorItemKey, with -1 for any other key. With prefix "Item", the key "Item[12]"
// gives the digits "12" and the result 12. The 64-bit result leaves room for -1 beside the full
// 32-bit index range.
std::int64_t VectorIndexOfKey(const Vo::String& prefix, const Vo::String& key) {
  const std::u16string& text = key.Str();
  const std::u16string& head = prefix.Str();
  if (text.size() < head.size() + 3 || text.compare(0, head.size(), head) != 0) return -1;
  if (text[head.size()] != u'[' || text.back() != u']') return -1;
  std::u16string digits = text.substr(head.size() + 1, text.size() - head.size() - 2);
  // Leading zeros are refused so that each index has just one key: "Item[0]" is accepted,
  // "Item[01]" is not.
  if (digits.size() > 1 && digits[0] == u'0') return -1;
  std::int64_t index = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    index = index * 10 + (c - u'0');
    // Checked after each digit, so the 64-bit index cannot overflow however long the key is.
    if (index > std::numeric_limits<std::uint32_t>::max()) return -1;
  }
  return index;
}

Vo::String VectorItemKey(const Vo::String& prefix, std::uint32_t index) {
  Vo::String key;
  key.Format(u"%s[%u]", prefix.GetBuffer(), index);
  return key;
}

void ThrowAddFailed(const Vo::String& itemTypeName) {
  Vo::String message;
  message.Format(u"PropVector::Add: Failed adding item '%s'.", itemTypeName.GetBuffer());
  throw Vo::InvalidArgumentException(message);
}

void ThrowInvalidInsertIndex(std::uint32_t index, std::uint32_t count) {
  Vo::String message;
  // The count itself is the highest valid index, as inserting there appends.
  message.Format(u"PropContainer::InsertAt: Invalid index '%d'. Maximum valid index: '%d',",
                 static_cast<int>(index), static_cast<int>(count));
  throw Vo::InvalidArgumentException(message);
}

void ThrowNoSuchEntry(const Vo::String& key) {
  Vo::String message;
  message.Format(u"PropVector<T>::Remove: Entry '%s' does not exist.", key.GetBuffer());
  throw MissingPropertyException(message);
}

}  // namespace Vo::NumberConversion::Private
