// The texts of the body editors (the module's string table) and the message boxes they show.
#pragma once

#include "afxwin.h"

namespace editors {

CString EditorString(UINT id);
// A message box of the editors' caption ("Zovaderoriviza") over the window.
int EditorMessageBox(CWnd* owner, UINT textId, UINT type);
int EditorMessageBox(CWnd* owner, const CString& text, UINT type);

// "Do you want to save your changes?" over the owner: Yes saves (FALSE when that fails), No
// leaves the document, Cancel gives FALSE.
BOOL AskToSaveChanges(CDocument& doc, CWnd* owner);
// Posts WM_CLOSE to the view's frame (a print frame when it has printed).
void CloseFrameOf(CView& view);

// The wait cursor for a scope.
class WaitCursor {
 public:
  explicit WaitCursor(CCmdTarget& target) : m_target(target) { m_target.BeginWaitCursor(); }
  ~WaitCursor() { m_target.EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  CCmdTarget& m_target;
};

}  // namespace editors
