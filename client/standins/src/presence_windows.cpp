/*
 * Provides two property pages that copy the user's input into members when the page is left, so
 * the caller can read it after the sheet closes. The setters fill the privileges page before it is
 * shown, and both classes log to a log shared by their instances.
 */
#include "client_standins/presence_windows.h"

#include "../res/standins_res.h"
#include "standin_names.h"

// ---- CPriviligesDlg

CPriviligesDlg::CPriviligesDlg() : CPropertyPage(IDD_PRIVILEGES_PAGE) {}

standins::CallLog& CPriviligesDlg::Log() {
  static standins::CallLog log;
  return log;
}

void CPriviligesDlg::SetServerFolder(LPCWSTR key, LPCWSTR name, BOOL write) {
  Log().Add("SetServerFolder", key, name, write);
  m_key = key;
  m_name = name;
  m_bWrite = write;
}

void CPriviligesDlg::SetUserGroup(LPCWSTR key, BOOL supervisor) {
  Log().Add("SetUserGroup", key, supervisor);
  m_key = key;
  // An empty name makes OnInitDialog show the key, so a name from an earlier SetServerFolder must
  // not remain.
  m_name.Empty();
  m_bWrite = supervisor;
}

BOOL CPriviligesDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SetDlgItemText(IDC_STANDIN_TEXT, m_name.IsEmpty() ? m_key : m_name);
  CheckDlgButton(IDC_STANDIN_CHANGED, m_bWrite ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

BOOL CPriviligesDlg::OnKillActive() {
  // Read while the check box still exists; a page that is never shown keeps the value its setter
  // gave.
  m_bWrite = IsDlgButtonChecked(IDC_STANDIN_CHANGED) == BST_CHECKED;
  Log().Add("Leave", m_key, m_bWrite);
  return CPropertyPage::OnKillActive();
}

// ---- CDlgUserSelect

CDlgUserSelect::CDlgUserSelect(int mode, LPCWSTR userName, int option) : CPropertyPage(IDD_USER_SELECT_PAGE) {
  Log().Add("Construct", mode, userName, option);
}

standins::CallLog& CDlgUserSelect::Log() {
  static standins::CallLog log;
  return log;
}

BOOL CDlgUserSelect::OnKillActive() {
  CString text;
  GetDlgItemText(IDC_STANDIN_NAMES, text);
  // Replaces the whole list, so leaving the page again does not add names twice.
  m_names = standins::SplitNames(text);
  Log().Add("Chosen", static_cast<int>(m_names.size()));
  return CPropertyPage::OnKillActive();
}
