// The window classes that exist in every process without RegisterClass: the standard controls
// and the dialog class. Each control appends its entry here.
#include "user_internal.h"

namespace win32::user {

std::vector<SystemClass> SystemClasses() {
  std::vector<SystemClass> v;
  v.push_back(ScrollBarSystemClass());
  return v;
}

}  // namespace win32::user
