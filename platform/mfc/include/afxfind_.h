#pragma once
// What the text views share of find and replace: one dialog at a time in the process, and the
// last texts and options.

#include "afxstr.h"
#include "win32/windef.h"

struct AfxFindState {
  // The open dialog's window, until it reports FR_DIALOGTERM. Kept as a handle: the dialog
  // object goes with its window, which may go first (its owner destroyed).
  HWND hDialog = nullptr;
  HWND hOwner = nullptr;  // the view it reports to
  BOOL bFindOnly = TRUE;
  CString strFind, strReplace;
  BOOL bCase = FALSE, bWord = FALSE, bNext = TRUE;
};

// The process's find state (the user-interface thread's).
AfxFindState& AfxGetFindState();
