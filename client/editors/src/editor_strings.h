// The texts of the body editors (the module's string table) and the message boxes they show.
#pragma once

#include "afxwin.h"

namespace editors {

CString EditorString(UINT id);
// A message box of the editors' caption ("Zovaderoriviza") over the window.
int EditorMessageBox(CWnd* owner, UINT textId, UINT type);
int EditorMessageBox(CWnd* owner, const CString& text, UINT type);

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
