/*
 * Shows a confirmation for deleting an item and records its use, and records the users handed to
 * the viewer. Each class keeps one log shared by its instances. Callers set the delete dialog's
 * fields before DoModal, because the caption id, question id and shown text are taken from them.
 */
#include "client_standins/contact_dialogs.h"

#include "../res/standins_res.h"

// ---- CDbViewer

standins::CallLog& CDbViewer::Log() {
  static standins::CallLog log;
  return log;
}
void CDbViewer::SetUser(LPCWSTR name, int database) { Log().Add("SetUser", name, database); }

// ---- CDlgUserDelete

CDlgUserDelete::CDlgUserDelete(CWnd* parent) : CDialog(IDD_USER_DELETE, parent) {}

standins::CallLog& CDlgUserDelete::Log() {
  static standins::CallLog log;
  return log;
}

UINT CDlgUserDelete::CaptionId() const {
  switch (m_kind) {
    case kFolder: return 9143;
    case kInboxFolder: return 9122;
    case kAcdGroup: return 9157;
    case kAccessObject: return 9079;
    case kGroup: return m_bUserGroup ? 9078 : 9079;
  }
  return 0;
}

UINT CDlgUserDelete::QuestionId() const {
  switch (m_kind) {
    case kFolder: return 9144;
    case kInboxFolder: return 9123;
    case kAcdGroup: return 9156;
    case kAccessObject: return 9155;
    // Only a group looks at m_scope. A scope or kind outside the listed cases ends at the 0 below.
    case kGroup:
      switch (m_scope) {
        case kGlobal: return 7051;
        case kLocal: return 7052;
        case kList: return 7053;
        case kUserGroup: return 7054;
      }
  }
  return 0;
}

INT_PTR CDlgUserDelete::DoModal() {
  const INT_PTR result = CDialog::DoModal();
  // Logged after the dialog has closed, since the entry includes the answer.
  Log().Add("DoModal", m_strText, CaptionId(), QuestionId(), static_cast<long long>(result));
  return result;
}

BOOL CDlgUserDelete::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_STANDIN_TEXT, m_strText);
  return TRUE;
}
