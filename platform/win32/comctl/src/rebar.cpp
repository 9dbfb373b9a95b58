// The rebar.
#include "win32/rebar.h"

#include "comctl_internal.h"

namespace win32::comctl {

namespace {

class Rebar : public Control {
 public:
  using Control::Control;
};

}  // namespace

ControlClass RebarClass() { return {ICC_COOL_CLASSES, REBARCLASSNAMEW, ControlProc<Rebar>, CS_DBLCLKS}; }

}  // namespace win32::comctl
