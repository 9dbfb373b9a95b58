// Stand-in of the message window's send options bar, which the framework's controls serve.
#pragma once

#include "afxwin.h"

// The message window's send options bar; an edit finds its message window's active view through
// it when it is the edit's grandparent.
class CSendOptionsWin : public CWnd {
  DECLARE_DYNAMIC(CSendOptionsWin)
};
