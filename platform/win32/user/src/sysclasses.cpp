// The window classes that exist in every process without RegisterClass: the standard controls
// and the dialog class. Each control appends its entry here.
#include "dialog_internal.h"
#include "user_internal.h"

namespace win32::user {

std::vector<SystemClass> SystemClasses() {
  std::vector<SystemClass> v;
  v.push_back({u"#32770", DialogClassInfo()});
  v.push_back({u"Button", ButtonClassInfo()});
  v.push_back({u"Static", StaticClassInfo()});
  return v;
}

}  // namespace win32::user
