// Stand-ins of the contact windows: the directory record viewer and the user-delete dialog (modal,
// with its real template id). Each records its calls in its class's log. (The recipient entry
// control is the real one of client/addressing.)
#pragma once

#include "afxwin.h"
#include "client_standins/call_log.h"

class CDbViewer {
 public:
  static standins::CallLog& Log();
  void SetUser(LPCWSTR name, int database);
};

// Confirmation dialog 659. The caller sets the item name and one flag, which choose caption and
// question; IDOK means Yes.
class CDlgUserDelete : public CDialog {
 public:
  enum Kind { kFolder, kInboxFolder, kAcdGroup, kAccessObject, kGroup };
  enum Scope { kGlobal, kLocal, kList, kUserGroup };

  explicit CDlgUserDelete(CWnd* parent = nullptr);
  static standins::CallLog& Log();

  CString m_strText;
  Kind m_kind = kFolder;
  BOOL m_bUserGroup = FALSE;  // with kGroup
  Scope m_scope = kGlobal;    // with kGroup: chooses the question

  // The string ids of the caption and the question for the flags set.
  UINT CaptionId() const;
  UINT QuestionId() const;

  INT_PTR DoModal() override;

 protected:
  BOOL OnInitDialog() override;
};
