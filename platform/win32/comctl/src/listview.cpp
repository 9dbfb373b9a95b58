// The list view.
#include "win32/listview.h"

#include "comctl_internal.h"

namespace win32::comctl {

namespace {

class ListView : public Control {
 public:
  using Control::Control;
};

}  // namespace

ControlClass ListViewClass() { return {ICC_LISTVIEW_CLASSES, WC_LISTVIEWW, ControlProc<ListView>, CS_DBLCLKS}; }

}  // namespace win32::comctl
