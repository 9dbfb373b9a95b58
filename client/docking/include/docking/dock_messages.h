// The registered window messages of the docking framework. The ids are process-wide; the docking
// frame registers them when it is created, and every reader registers them on first use, so a
// window that comes before the docking frame still hears the same ids.
#pragma once

#include "win32/types.h"

struct DockMessages {
  static UINT s_nFloatMove;    // "ComFloatMove": drop proposal -> main frame
  static UINT s_nSqueeze;      // "ComSqueeze": tab strip -> node, a tab is torn out
  static UINT s_nReBared;      // "ComReBared": node -> tool frames, entering (1) or leaving (0) the rebar
  static UINT s_nReactivate;   // the view re-activation message of tool frames

  // Registers the four messages, in that order (repeats answer the same ids).
  static void Register();
  // Registers them unless they are: a window whose message map names them must not be created
  // before (an id of 0 would catch WM_NULL).
  static void EnsureRegistered() {
    if (!s_nReactivate) Register();
  }
  static UINT FloatMove() { return Ensure(s_nFloatMove); }
  static UINT Squeeze() { return Ensure(s_nSqueeze); }
  static UINT ReBared() { return Ensure(s_nReBared); }
  static UINT Reactivate() { return Ensure(s_nReactivate); }

 private:
  static UINT Ensure(UINT& id) {
    if (!id) Register();
    return id;
  }
};
