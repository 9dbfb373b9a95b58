// The tree view.
#include "win32/treeview.h"

#include "comctl_internal.h"

namespace win32::comctl {

namespace {

class TreeView : public Control {
 public:
  using Control::Control;
};

}  // namespace

ControlClass TreeViewClass() { return {ICC_TREEVIEW_CLASSES, WC_TREEVIEWW, ControlProc<TreeView>, CS_DBLCLKS}; }

}  // namespace win32::comctl
