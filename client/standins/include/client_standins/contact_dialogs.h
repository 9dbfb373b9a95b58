// Stand-ins of the contact windows: the directory record viewer, and the user-delete and
// object-access dialogs (modal, with their real template ids). Each records its calls in its
// class's log. (The recipient entry control is the real one of client/addressing.)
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

// The object-access dialog 657: add mode (class word) or modify mode (object id and class word).
// The stand-in's check box says whether the user changed the access list.
class CDlgObjectPhoneAccess : public CDialog {
 public:
  explicit CDlgObjectPhoneAccess(CWnd* parent = nullptr);
  static standins::CallLog& Log();

  void SetAddMode(LPCWSTR classWord);
  void SetModifyMode(LPCWSTR objectId, LPCWSTR classWord);
  BOOL HasChanged() const { return m_bChanged; }

  INT_PTR DoModal() override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CString m_classWord, m_objectId;
  BOOL m_bChanged = FALSE;
};
