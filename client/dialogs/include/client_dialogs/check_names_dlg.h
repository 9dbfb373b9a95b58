// "Check Names": the user picks one of several directory users that share a name. It is the
// chooser the directory object asks when a name matches more than one user.
#pragma once

#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"

class CDlgCheckNames : public CDialog {
 public:
  // `ids` are the keys of the USER records whose "NAME" is `name`; each gives a row with that
  // name, the key and the record's "PHONE#".
  CDlgCheckNames(const CString& name, std::vector<std::string> ids, CWnd* pParent = nullptr);

  // The chosen user identifier; empty until OK with a selected row.
  const CString& ChosenId() const { return m_strChosenId; }

 protected:
  void OnOK() override;
  void OnCancel() override;
  afx_msg void OnPaint();
  afx_msg void OnProperties();
  DECLARE_MESSAGE_MAP()

 private:
  void FillList();
  CString SelectedId() const;
  CString m_strName;
  std::vector<std::string> m_ids;
  CString m_strChosenId;
  CListCtrl m_list;
  bool m_bFilled = false;
};

// Makes the dialog the directory's name chooser: the ids of one name in, the chosen one out (""
// when the user cancels).
void InstallNameCheckChooser();
