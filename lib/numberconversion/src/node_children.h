// Small helpers of the node classes' constructors and traces.
#pragma once

#include "foundation/ref_holder.h"
#include "foundation/string.h"
#include "numberconversion/property.h"

namespace Vo::NumberConversion {

// Files a newly made child under the parent, which keeps the only reference.
template <class T>
void AdoptChild(Property& parent, T* child) {
  auto holder = Vo::RefHolder<T>::Adopt(child);
  parent.AddProperty(holder.Get());
}

// Child keys that several node classes use.
inline constexpr char16_t kAssignmentSet[] = u"AssignmentSet";
inline constexpr char16_t kCondition[] = u"Condition";
inline constexpr char16_t kPurpose[] = u"Purpose";
inline constexpr char16_t kRegExp[] = u"RegExp";
inline constexpr char16_t kVersion[] = u"Version";

inline const char16_t* TrueFalse(bool value) { return value ? u"true" : u"false"; }

// "true" or "false" in any letter case; any other text gives `otherwise`.
inline bool ReadTrueFalse(const Vo::String& text, bool otherwise) {
  Vo::String lower = text;
  lower.MakeLower();
  if (lower == u"true") return true;
  if (lower == u"false") return false;
  return otherwise;
}

}  // namespace Vo::NumberConversion
