// "Group Properties": the attributes the directory keeps for a group (class "GROUPATTR" in the
// server's or the user's private database): a skill group of the call distribution, whether the
// skill is mandatory, and the address under which the group is reached.
#pragma once

#include <string>

#include "afxwin.h"
#include "client_framework/filtered_edit.h"

class CDlgGroupAttribs : public CDialog {
 public:
  static constexpr int kServerDatabase = 0;
  static constexpr int kPrivateDatabase = 1;
  static constexpr int kMaxAddress = 63;
  static constexpr DWORD kSkillFlag = 0x4;

  explicit CDlgGroupAttribs(CWnd* pParent = nullptr);

  CString m_strGroup;
  int m_nDatabase = kServerDatabase;
  BOOL m_bSkill = FALSE;
  BOOL m_bMandatory = TRUE;
  CString m_strAddress;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  afx_msg void OnSkillClicked();
  DECLARE_MESSAGE_MAP()

 private:
  bool Read(const char* key, std::string& value) const;
  bool Write(const char* key, const std::string& value) const;
  void Delete(const char* key) const;
  // The skill entry and, when the group is in the session's list, its skill flag.
  void WriteSkill() const;
  bool Privileged() const;
  std::string m_domain;
  CEditFiltered m_editAddress;
};
