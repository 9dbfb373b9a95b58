// The view of a journal tool frame: made as its pane and made the active view.
#pragma once

#include "docking/tool_frame.h"

namespace journal {

template <class View>
View* CreateActiveView(CToolFrame& frame, CRuntimeClass* viewClass, DWORD style) {
  auto* view = static_cast<View*>(frame.CreateChildView(viewClass, AFX_IDW_PANE_FIRST, style));
  if (view != nullptr) frame.SetActiveView(view);
  return view;
}

}  // namespace journal
