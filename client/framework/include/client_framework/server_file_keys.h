// The key dialogs of a server file: the list of a file's keys (named text properties in the
// distribution store) with Add, Edit and Remove, and the dialog that asks for one key and value.
// Changes go to the server through the client library's set-key command; a row changes only when
// the server accepted. The program adds the framework's resources (client_framework_resources).
#pragma once

#include "afxcmn.h"
#include "afxwin.h"

namespace client {

// One key and its value. With a key set before opening, only the value can be changed. OK
// refuses a key longer than 15 or a value longer than 63 characters, an empty key, and double
// quotes or control characters in either (each travels to the server as one argument).
class CDlgPropEdit : public CDialog {
 public:
  static constexpr int kMaxKey = 15;
  static constexpr int kMaxValue = 63;
  explicit CDlgPropEdit(CWnd* parent = nullptr);
  CString m_strKey;
  CString m_strValue;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
};

// The keys of one server file: row 0 "SHORTNAME" with the server name (neither editable nor
// removable), then the file's keys in the order the server lists them.
class CDlgPropServerfile : public CDialog {
 public:
  explicit CDlgPropServerfile(CWnd* parent = nullptr);
  CString m_strServerName;
  CString m_strCaption;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void OnAdd();
  afx_msg void OnEdit();
  afx_msg void OnRemove();
  DECLARE_MESSAGE_MAP()

 private:
  // The first selected row when it is a key row (not row 0), else -1.
  int SelectedKeyRow() const;
  bool SetKey(const CString& key, const CString& value) const;

  CListCtrl m_list;
};

}  // namespace client
