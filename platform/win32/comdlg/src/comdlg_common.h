// Shared pieces of the common dialogs: the thread's extended error,
// control text and the file checks the dialogs make.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32/commdlg.h"
#include "win32/dialog.h"
#include "win32/dlgtemplate.h"
#include "win32/message.h"

namespace win32::comdlg {

// The thread's CommDlgExtendedError value.
void SetExtendedError(DWORD code);
DWORD ExtendedError();
// Records `code` as the thread's error and answers FALSE.
BOOL CallFailed(DWORD code);
// Starts a dialog call: clears the error; false (CDERR_STRUCTSIZE) for a missing structure or
// one smaller than T.
template <class T>
bool CallStart(const T* p) {
  SetExtendedError(0);
  if (p && p->lStructSize >= sizeof(T)) return true;
  SetExtendedError(CDERR_STRUCTSIZE);
  return false;
}

std::u16string WindowText(HWND h);
std::u16string ControlText(HWND dlg, int id);
// Names ordered ignoring case.
bool NameLessIgnoreCase(std::u16string_view a, std::u16string_view b);
// A warning box owned by the dialog, with its caption: the box's answer.
int DialogWarning(HWND dlg, const std::u16string& text, UINT buttons = MB_OK);

// Windows path helpers over the file functions.
bool PathIsFolder(const std::u16string& path);
bool PathIsFile(const std::u16string& path);
// `name` taken against `folder` (unless absolute) and folded; false for a malformed name.
bool PathResolve(const std::u16string& folder, const std::u16string& name, std::u16string& full);
// The folder holding `path` ("X:\" and "\" keep their separator); empty at a root.
std::u16string PathParent(const std::u16string& path);
std::u16string PathJoin(const std::u16string& folder, std::u16string_view name);
// The last component of `path`.
std::u16string_view PathLeaf(std::u16string_view path);
// The subfolders of `folder`, sorted ignoring case, without hidden ones and "." / "..".
std::vector<std::u16string> ListSubfolders(const std::u16string& folder);

// Copies `text` with its terminator into a caller's buffer of `size` characters; false (and
// nothing written) when it does not fit.
bool CopyToBuffer(std::u16string_view text, LPWSTR buffer, std::size_t size);
// The CDM_GET* answer: characters needed with the terminator, the text copied when it fits.
LRESULT AnswerTextQuery(std::u16string_view text, WPARAM size, LPARAM buffer);

}  // namespace win32::comdlg
