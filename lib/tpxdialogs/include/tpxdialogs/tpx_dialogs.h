// The client library's dialogs and configuration pages: the login dialog, the password change,
// the error box with expandable details, the profile and server dialogs, and the profile, server
// and advanced pages of the configuration sheet (also the first-run wizard). Their templates and
// texts come from the connection settings applet module, which the caller makes the current
// resource module while they run (tpxdialogs/tpx_config.h does).
//
// Typed passwords live only in the edit controls and in buffers that are wiped when a dialog
// ends; they are never written to a log line or to a file in clear.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxdlgs.h"
#include "afxwin.h"
#include "tpxclient/login_profiles.h"
#include "tpxclient/tpx_login.h"
#include "tpxdialogs/tpxcfg_ids.h"

namespace tpxdlg {

// The message font of the system's non-client metrics, made once per process; set on a window
// and all its children.
HFONT DialogFont();
void ApplyDialogFont(HWND window);
// A tool tip control for `owner` with one tool per {control id, string id}; its maximum width is
// the screen width minus the width of a sizing frame.
struct TipText {
  int control;
  UINT text;
};
void AddToolTips(CWnd& owner, CToolTipCtrl& tips, const std::vector<TipText>& table);
// The text of string `id` of the current resource module (empty when missing).
CString Text(UINT id);
// Narrow (ANSI code page) and wide forms of texts of the profile store.
CString Wide(const std::string& text);
std::string Narrow(const CString& text);
// Overwrites a buffer that held a password, then empties it.
void Wipe(std::string& secret);
void Wipe(CString& secret);
// Empties an edit control that held a password, overwriting its text first.
void WipeEdit(HWND edit);

}  // namespace tpxdlg

// The error box: a short text, details that expand below it, the code and the system's text.
class CDlgErrorBox : public CDialog {
 public:
  CDlgErrorBox(const CString& shortText, const CString& details, DWORD code, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  const CString& details() const { return m_details; }

 protected:
  afx_msg void OnDetails();
  DECLARE_MESSAGE_MAP()

 private:
  CString m_short, m_details;
  DWORD m_code;
  int m_fullHeight = 0, m_collapsedHeight = 0;
  bool m_collapsed = true;
};

// Does nothing when the short text is empty.
void ShowErrorBox(const CString& shortText, const CString& details, DWORD code, CWnd* parent = nullptr);
// Each text may be a string id (MAKEINTRESOURCE) of the current resource module; null details
// are empty.
void ShowErrorBoxById(LPCWSTR shortText, LPCWSTR details, DWORD code, CWnd* parent = nullptr);

// The login dialog: picks a profile, takes a password and validates it at the server (a login,
// or a test of the profile when realLogin is false).
class CDlgLogin : public CDialog {
 public:
  CDlgLogin(bool editingAllowed, const std::vector<tpx::LoginProfile>& profiles, const std::string& defaultName,
            tpx::LoginProfile& login, bool realLogin, CWnd* parent = nullptr);
  ~CDlgLogin() override;
  BOOL OnInitDialog() override;
  // The key and protected text with which the validation succeeded (0 and empty otherwise).
  std::uint32_t GetResult(std::string& text) const {
    text = m_resultText;
    return m_resultKey;
  }
  std::uint32_t validation_flags() const { return m_flags; }

 protected:
  void OnOK() override;
  afx_msg void OnProfileChange();
  afx_msg void OnPasswordChange();
  afx_msg void OnDestroy();
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  void ShowProfile(bool preselected);
  const tpx::LoginProfile* Selected() const;

  const std::vector<tpx::LoginProfile>& m_profiles;
  std::string m_defaultName;
  tpx::LoginProfile& m_login;
  bool m_realLogin, m_editing;
  bool m_edited = false, m_filling = false;
  std::uint32_t m_resultKey = 0, m_flags = 0;
  std::string m_resultText;
  CToolTipCtrl m_tips;
};

// The password change: old password, new password and its repetition, changed at the server.
class CDlgPassword : public CDialog {
 public:
  CDlgPassword(const std::string& server, const std::string& profile, const std::string& user, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  std::uint32_t result_key() const { return m_key; }
  const std::string& result_text() const { return m_text; }
  // The texts that a refusal bit set gives, in the order they are shown (2205 when none).
  static std::vector<UINT> RefusalTexts(std::uint32_t bits);

 protected:
  void OnOK() override;
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  std::string m_server, m_profile, m_user, m_text;
  std::uint32_t m_key = 0;
};

// Creates or edits one login profile of the working list.
class CDlgProfile : public CDialog {
 public:
  CDlgProfile(tpx::LoginProfile& profile, bool editing, const std::vector<tpx::LoginProfile>& workingProfiles,
              const std::vector<tpx::ServerRecord>& servers, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  // The name a profile without one gets: "<User> on <server>" or "My Windows Account on <server>".
  static CString AutomaticName(const CString& user, bool windowsAccount, const CString& server);

 protected:
  void OnOK() override;
  afx_msg void OnRemember();
  afx_msg void OnWindowsAccount();
  afx_msg void OnUserChange();
  afx_msg void OnPasswordChange();
  afx_msg void OnDestroy();
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  void EnableFields();
  tpx::LoginProfile& m_profile;
  bool m_editing;
  const std::vector<tpx::LoginProfile>& m_working;
  const std::vector<tpx::ServerRecord>& m_servers;
  bool m_edited = false, m_userChanged = false, m_filling = false;
  CToolTipCtrl m_tips;
};

// Creates or edits one server entry: protocol, address (looked up at the provider) and name.
class CDlgServer : public CDialog {
 public:
  CDlgServer(tpx::ServerRecord& server, bool editing, const std::vector<std::string>& lines,
             const std::vector<tpx::ServerRecord>& workingServers, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

 protected:
  void OnOK() override;
  afx_msg void OnProtocolChange();
  afx_msg void OnLookUp();
  afx_msg void OnDestroy();
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  std::string SelectedNode() const;
  void UpdateAddressTip();
  tpx::ServerRecord& m_record;
  bool m_editing;
  const std::vector<std::string>& m_lines;
  const std::vector<tpx::ServerRecord>& m_servers;
  std::vector<std::string> m_nodes;  // the protocol entries' node texts
  tpx::ServerRecord m_working, m_verified;
  CToolTipCtrl m_tips;
};

namespace tpxdlg {
// What the configuration pages edit while a sheet runs: loaded by the first page made, written
// back when a page applies, dropped with the sheet.
struct WorkingCopies {
  std::vector<tpx::LoginProfile> profiles;
  std::string defaultName;
  std::set<std::string> hidden;
  std::vector<tpx::ServerRecord> servers;
  std::vector<std::string> lines;
};
WorkingCopies& Working();
}  // namespace tpxdlg

// The sheet of the configuration and of the first-run wizard; sets the dialog font on itself.
class CDefaultFontPropertySheet : public CPropertySheet {
 public:
  explicit CDefaultFontPropertySheet(LPCWSTR caption, CWnd* parent = nullptr, UINT startPage = 0)
      : CPropertySheet(caption, parent, startPage) {}
  INT_PTR DoModal() override;
};

class CPropProfile : public CPropertyPage {
 public:
  CPropProfile();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  LRESULT OnWizardBack() override;
  BOOL OnWizardFinish() override;

 protected:
  afx_msg void OnNew();
  afx_msg void OnEdit();
  afx_msg void OnRename();
  afx_msg void OnDelete();
  afx_msg void OnTest();
  afx_msg void OnChangePassword();
  afx_msg void OnDefault();
  afx_msg void OnItemChanged(NMHDR*, LRESULT* result);
  afx_msg void OnDoubleClick(NMHDR*, LRESULT* result);
  afx_msg void OnEndLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnDestroy();
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  int SelectedItem() const;
  tpx::LoginProfile* SelectedProfile();
  void Fill();
  void UpdateButtons();
  void UpdateImages();
  void WizardButtons();
  void Modified();
  bool Write();
  void CompatibilityValues();
  CListCtrl m_list;
  bool m_modified = false, m_editing = true;
  HINSTANCE m_resources;
  CToolTipCtrl m_tips;
};

class CPropServer : public CPropertyPage {
 public:
  CPropServer();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;

 protected:
  afx_msg void OnNew();
  afx_msg void OnEdit();
  afx_msg void OnHide();
  afx_msg void OnShowAll();
  afx_msg void OnItemChanged(NMHDR*, LRESULT* result);
  afx_msg void OnDoubleClick(NMHDR*, LRESULT* result);
  afx_msg void OnDestroy();
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  int SelectedItem() const;
  tpx::ServerRecord* SelectedServer();
  void Fill();
  void UpdateButtons();
  void WizardButtons();
  void Modified();
  bool Write();
  CListCtrl m_list;
  bool m_modified = false;
  HINSTANCE m_resources;
  CToolTipCtrl m_tips;
};

class CPropAdvanced : public CPropertyPage {
 public:
  CPropAdvanced();

 protected:
  afx_msg void OnDeleteNow();
  DECLARE_MESSAGE_MAP()
};
