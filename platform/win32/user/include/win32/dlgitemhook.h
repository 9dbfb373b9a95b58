// Dialog template items that name an embedded control by class id: the class text of such an
// item is a braced CLSID ("{...}", as resource compilers write it for embedded controls). The
// dialog manager does not create these itself; it hands them to the creator a control container
// installs, which builds the control at the item's place before WM_INITDIALOG.
#pragma once

#include "win32/windef.h"
#include "win32/winuser.h"

namespace win32 {

struct DialogItemCreateInfo {
  HWND hDlg;             // the dialog being built
  LPCWSTR className;     // "{CLSID}"
  LPCWSTR text;          // the item's text
  DWORD style;
  DWORD exStyle;
  RECT rect;             // in pixels, in the dialog's client area
  DWORD id;
  const BYTE* creationData;  // the item's creation data (size word first) or null
};

// Returns the control's window, or null (with the last error set) when it cannot be made.
using DialogItemCreator = HWND (*)(const DialogItemCreateInfo& info);

// Installs the process-wide creator and returns the one before (null: none). Without one, such
// items fail with ERROR_CLASS_DOES_NOT_EXIST.
DialogItemCreator SetDialogItemCreator(DialogItemCreator creator);
DialogItemCreator GetDialogItemCreator();

}  // namespace win32
