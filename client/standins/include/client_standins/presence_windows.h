// Stand-ins of the privileges and user-selection wizard pages (dialogs 17001 and 17101). Each
// records its calls in its class's log.
#pragma once

#include <vector>

#include "afxdlgs.h"
#include "afxwin.h"
#include "client_standins/call_log.h"

// Wizard page 17001 "Default Access Rights": for a server folder (key, name, read or write) or
// a user group (key, supervisor state). The stand-in's check box is the write right.
class CPriviligesDlg : public CPropertyPage {
 public:
  CPriviligesDlg();
  static standins::CallLog& Log();
  void SetServerFolder(LPCWSTR key, LPCWSTR name, BOOL write);
  void SetUserGroup(LPCWSTR key, BOOL supervisor);
  BOOL m_bWrite = FALSE;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnKillActive() override;

 private:
  CString m_key, m_name;
};

// Wizard page 17101: chooses users or contacts; after the sheet ends it holds the chosen names
// (the stand-in's edit field, names separated by ";").
class CDlgUserSelect : public CPropertyPage {
 public:
  CDlgUserSelect(int mode = 0, LPCWSTR userName = nullptr, int option = 0);
  static standins::CallLog& Log();
  std::vector<CString> m_names;

 protected:
  BOOL OnKillActive() override;
};
