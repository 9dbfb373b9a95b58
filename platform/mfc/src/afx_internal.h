// Helpers the class library's sources share.
#pragma once

#include <vector>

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

// Iteration positions over a vector (index + 1; null past the end), as the framework's lists
// hand them out.
template <class T>
POSITION AfxVectorFirst(const std::vector<T>& items) {
  return items.empty() ? nullptr : reinterpret_cast<POSITION>(std::size_t{1});
}
// The item at rPosition (null when none), moving rPosition on.
template <class T>
const T* AfxVectorNext(const std::vector<T>& items, POSITION& rPosition) {
  const std::size_t i = reinterpret_cast<std::size_t>(rPosition) - 1;
  if (!rPosition || i >= items.size()) {
    rPosition = nullptr;
    return nullptr;
  }
  rPosition = i + 1 < items.size() ? reinterpret_cast<POSITION>(i + 2) : nullptr;
  return &items[i];
}

// Runs a data exchange between a window's controls and members; FALSE when a field was refused
// (the user was told and the focus is back on it).
template <class Exchange>
BOOL AfxRunDataExchange(CWnd* pWnd, BOOL bSaveAndValidate, Exchange&& exchange) {
  CDataExchange dx(pWnd, bSaveAndValidate);
  try {
    exchange(&dx);
  } catch (CException* e) {
    e->Delete();
    return FALSE;
  }
  return TRUE;
}
