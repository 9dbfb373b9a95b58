// Reading text values below HKEY_CLASSES_ROOT, shared by the runtime's class lookups.
#pragma once

#include <string>

struct IClassFactory;

namespace com::detail {

// The value (null name = default) of HKCR\subKey as text without trailing terminators; false
// when the key or value is missing or not text.
bool ReadClassesText(const std::u16string& subKey, const char16_t* valueName, std::u16string* out);

// The process's component category manager factory (static, never destroyed).
IClassFactory* ComponentCategoriesFactory();

}  // namespace com::detail
