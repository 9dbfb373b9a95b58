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
inline constexpr char16_t kVarSet[] = u"VarSet";
inline constexpr char16_t kWriteLog[] = u"WriteLog";

inline const char16_t* TrueFalse(bool value) { return value ? u"true" : u"false"; }

// "true" or "false" in any letter case; any other text gives `otherwise`.
inline bool ReadTrueFalse(const Vo::String& text, bool otherwise) {
  Vo::String lower = text;
  lower.MakeLower();
  if (lower == u"true") return true;
  if (lower == u"false") return false;
  return otherwise;
}

// Keeps the child "WriteLog" (value "true") present exactly while a history flag is on.
void SetWriteLogChild(Property& node, bool on);
// A "WriteLog" child of a source node read as a flag; false when there is none.
bool ReadWriteLogChild(const ConfigNode& source);

}  // namespace Vo::NumberConversion
