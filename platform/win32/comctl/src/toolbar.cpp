// The toolbar.
#include "win32/toolbar.h"

#include "comctl_internal.h"

namespace win32::comctl {

namespace {

class Toolbar : public Control {
 public:
  using Control::Control;
};

}  // namespace

ControlClass ToolbarClass() { return {ICC_BAR_CLASSES, TOOLBARCLASSNAMEW, ControlProc<Toolbar>, CS_DBLCLKS}; }

}  // namespace win32::comctl
