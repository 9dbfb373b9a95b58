// The client's login: the dialog that picks one of the user's login profiles, takes its password
// and validates it at the server, the error box that explains every failure (a short text with
// details that expand below it, the system's text and the code), and DoLoginDialog, which runs
// the dialog and fills the login record. The program adds the framework's resources
// (client_framework_resources).
//
// A typed password lives in the password edit, in the dialog's buffers and in the login record
// (memory only); the buffers and the edit are overwritten when the dialog ends. It travels to the
// client library only as a password, never as part of a user name, and a remembered password is
// kept only by the library's protected profile store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "tpxclient/tpx_login.h"

namespace client {

// The details text of a failed login by the library's error code (0: none) and whether the
// focus goes back to the password edit after the error box.
struct LoginErrorText {
  std::uint32_t code;
  UINT details;
  bool passwordFocus;
};
LoginErrorText LoginErrorFor(std::uint32_t code);

// The error box: the simple text, the details below it (collapsed at the start, the details
// button toggles them; disabled without details) and, with a non-zero code, the system's text
// for the code and the code itself under the details.
class CDlgErrorBoxC5 : public CDialog {
 public:
  CDlgErrorBoxC5(const CString& simpleText, const CString& detailsText, DWORD code, CWnd* parent = nullptr);

  CString m_strSimple;
  CString m_strDetails;
  DWORD m_dwError = 0;
  int m_nFullHeight = 0;
  int m_nCollapsedHeight = 0;
  bool m_bCollapsed = true;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnDetails();
  DECLARE_MESSAGE_MAP()
};

// Shows the error box modally; nothing when the simple text is empty.
void ShowErrorBox(const CString& simpleText, const CString& detailsText, DWORD code, CWnd* parent = nullptr);
// The same with texts of the string table; details id 0: no details.
void ShowErrorBoxIds(UINT simpleTextId, UINT detailsTextId, DWORD code, CWnd* parent = nullptr);

// The login dialog over the given profiles. `login` names the profile to preselect when it is in
// the list (else the one used last, else the first) and receives the profile logged on with: its
// password key and protected text only when the password is remembered, and with fetchUserName
// the user name the service provider reports. IDOK means validated (and attached).
class CDlgLoginC5 : public CDialog {
 public:
  static constexpr int kMaxPassword = 127;

  CDlgLoginC5(bool profileEditing, const std::vector<tpx::LoginProfile>& profiles, const std::string& lastProfile,
              tpx::LoginProfile& login, bool fetchUserName, CWnd* parent = nullptr);
  ~CDlgLoginC5() override;

  // After IDOK: the validation's result bits (0x40: the password should be changed), whether
  // the password is remembered, and the password typed for the login (empty when the stored one
  // was used). The password is overwritten with the dialog.
  std::uint32_t ValidationResult() const { return m_nResult; }
  bool ResultRemembered() const { return m_bResultRemembered; }
  const std::string& ResultPassword() const { return m_strResultPassword; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  afx_msg void OnProfileChange();
  afx_msg void OnPasswordChange();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  const tpx::LoginProfile* SelectedProfile() const;
  // The selected profile's password text, remember box and enabling.
  void ApplyProfile();

  bool m_bProfileEditing;
  const std::vector<tpx::LoginProfile>& m_profiles;
  std::string m_strLastProfile;
  tpx::LoginProfile& m_login;
  bool m_bFetchUserName;
  bool m_bPasswordTyped = false;
  bool m_bFilling = false;  // the dialog sets the password text itself
  std::uint32_t m_nResult = 0;
  bool m_bResultRemembered = false;
  std::string m_strResultPassword;
  CToolTipCtrl m_tips;
};

// Runs the login dialog over the user's profiles with the main window as parent and fills the
// login record from it; true when logged on. False without a dialog when the network policy
// check fails (the library's last error is then 109) or there is no profile.
bool DoLoginDialog();

}  // namespace client
