#pragma once
// What a text view remembers of find and replace: its open dialog and the last request.

#include "afxstr.h"
#include "win32/windef.h"

struct AfxFindState {
  // The open dialog's window, until it reports FR_DIALOGTERM. Kept as a handle: the dialog
  // object goes with its window, which may go first (its owner destroyed).
  HWND hDialog = nullptr;
  BOOL bFindOnly = TRUE;
  CString strFind, strReplace;
  BOOL bCase = FALSE, bWord = FALSE, bNext = TRUE;
};
