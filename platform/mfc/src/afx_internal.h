// Helpers the class library's sources share.
#pragma once

#include "afxwin.h"

// The text of a list or combo box item through the control's length and text messages (empty
// for an index the control does not have).
CString AfxControlItemText(HWND h, UINT lenMsg, UINT textMsg, int index);

// Window procedures running on this thread (AfxCallWndProc counts them): temporary objects are
// freed at idle only when none is.
void AfxEnterDispatch();
void AfxLeaveDispatch();

// Hooks the thread's modal loops so their messages reach PreTranslateMessage (once per thread).
void AfxInstallMessageFilter();
