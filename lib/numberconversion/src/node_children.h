// Small helpers of the node classes' constructors and traces.
#pragma once

#include "foundation/ref_holder.h"
#include "numberconversion/property.h"

namespace Vo::NumberConversion {

// Files a newly made child under the parent, which keeps the only reference.
template <class T>
void AdoptChild(Property& parent, T* child) {
  auto holder = Vo::RefHolder<T>::Adopt(child);
  parent.AddProperty(holder.Get());
}

inline const char16_t* TrueFalse(bool value) { return value ? u"true" : u"false"; }

}  // namespace Vo::NumberConversion
