// The profile dialog and the server dialog of the configuration pages.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "tpxclient/login_profiles.h"
#include "tpxdialogs/tpx_dialogs.h"
#include "win32/toolhelp.h"

namespace {

// Stands in for a stored password. Both password fields get the same mark, so an untouched pair
// passes the comparison in OnOK, where m_edited keeps it from being saved as a password.
const char16_t kProfileStoredMark[] = u"xxxxxxxxxx";

void ProfileEnable(HWND dialog, int id, bool on) { ::EnableWindow(::GetDlgItem(dialog, id), on); }

}  // namespace

// ---- Profile dialog.

BEGIN_MESSAGE_MAP(CDlgProfile, CDialog)
  ON_BN_CLICKED(IDC_TPX_REMEMBER, OnRemember)
  ON_BN_CLICKED(IDC_TPX_WINDOWS_ACCOUNT, OnWindowsAccount)
  ON_EN_CHANGE(IDC_TPX_USER, OnUserChange)
  ON_EN_CHANGE(IDC_TPX_PASSWORD, OnPasswordChange)
  ON_EN_CHANGE(IDC_TPX_CONFIRM, OnPasswordChange)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgProfile::CDlgProfile(tpx::LoginProfile& profile, bool editing, const std::vector<tpx::LoginProfile>& workingProfiles,
                         const std::vector<tpx::ServerRecord>& servers, CWnd* parent)
    : CDialog(IDD_TPX_PROFILE, parent), m_profile(profile), m_editing(editing), m_working(workingProfiles), m_servers(servers) {}

// Fills the fields from the profile when editing, or with suggestions for a new one. EnableFields
// comes last because it reads the ticks set here.
BOOL CDlgProfile::OnInitDialog() {
  CDialog::OnInitDialog();
  tpxdlg::ApplyDialogFont(m_hWnd);
  tpxdlg::AddToolTips(*this, m_tips,
                      {{IDOK, m_editing ? 10007u : 10006u}, {IDCANCEL, 10008}, {IDC_TPX_PROFILE_NAME, 10000},
                       {IDC_TPX_USER, 10001}, {IDC_TPX_PASSWORD, 10003}, {IDC_TPX_CONFIRM, 10004},
                       {IDC_TPX_REMEMBER, 10002}, {IDC_TPX_SERVER_LIST, 10005}, {IDC_TPX_WINDOWS_ACCOUNT, 10009}});
  SetWindowText(tpxdlg::Text(m_editing ? 6 : 7));
  SetDlgItemText(IDOK, tpxdlg::Text(m_editing ? 11 : 10));
  SendDlgItemMessageW(m_hWnd, IDC_TPX_PROFILE_NAME, EM_LIMITTEXT, 127, 0);
  SendDlgItemMessageW(m_hWnd, IDC_TPX_USER, EM_LIMITTEXT, 63, 0);
  SendDlgItemMessageW(m_hWnd, IDC_TPX_PASSWORD, EM_LIMITTEXT, 127, 0);
  SendDlgItemMessageW(m_hWnd, IDC_TPX_CONFIRM, EM_LIMITTEXT, 127, 0);
  HWND list = ::GetDlgItem(m_hWnd, IDC_TPX_SERVER_LIST);
  for (const tpx::ServerRecord& s : m_servers)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(tpxdlg::Wide(s.name).GetString()));
  // Filling the fields raises EN_CHANGE. Without the flag, OnUserChange would wipe the stored mark
  // and OnPasswordChange would take it for typed text.
  m_filling = true;
  int selection = 0;
  if (m_editing) {
    SetDlgItemText(IDC_TPX_PROFILE_NAME, tpxdlg::Wide(m_profile.name()));
    const std::string& user = m_profile.user();
    const auto slash = user.find('\\');
    const bool windows = user.empty() || slash != std::string::npos;
    SetDlgItemText(IDC_TPX_USER, tpxdlg::Wide(slash == std::string::npos ? user : user.substr(0, slash)));
    CheckDlgButton(IDC_TPX_WINDOWS_ACCOUNT, windows ? BST_CHECKED : BST_UNCHECKED);
    if (m_profile.key() != 0) {
      SetDlgItemText(IDC_TPX_PASSWORD, kProfileStoredMark);
      SetDlgItemText(IDC_TPX_CONFIRM, kProfileStoredMark);
      CheckDlgButton(IDC_TPX_REMEMBER, BST_CHECKED);
    }
    // A profile can name a server that is no longer in the list. The user is then told so, and the
    // first server is selected instead.
    selection = -1;
    for (std::size_t i = 0; i < m_servers.size(); ++i)
      if (m_servers[i].name == m_profile.server()) selection = static_cast<int>(i);
    if (selection < 0) {
      AfxMessageBox(tpxdlg::Text(1013).GetString(), MB_OK | MB_ICONEXCLAMATION);
      selection = 0;
    }
    // The name stays fixed while editing, which is why OnOK looks for a name already taken only
    // with new profiles.
    ProfileEnable(m_hWnd, IDC_TPX_PROFILE_NAME, false);
  } else {
    WCHAR name[256] = {};
    DWORD size = 256;
    CString user;
    if (GetUserNameW(name, &size)) user = name;
    user.Remove(u' ');
    user.Trim();
    // EM_LIMITTEXT restricts typing, not text set by the program, so the suggestion is cut to the
    // same 63 characters here. If the account name cannot be read, the field stays empty.
    SetDlgItemText(IDC_TPX_USER, user.Left(63));
  }
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  ::EnableWindow(list, m_servers.size() > 1);
  m_filling = false;
  EnableFields();
  return TRUE;
}

// Derives the state of four controls from the two ticks and changes no tick itself. A Windows
// account switches all four off; otherwise the password fields follow the remember box. Call it
// after each change of a tick, since CheckDlgButton sends no click message.
void CDlgProfile::EnableFields() {
  const bool windows = IsDlgButtonChecked(IDC_TPX_WINDOWS_ACCOUNT) == BST_CHECKED;
  const bool remember = IsDlgButtonChecked(IDC_TPX_REMEMBER) == BST_CHECKED;
  ProfileEnable(m_hWnd, IDC_TPX_REMEMBER, !windows);
  ProfileEnable(m_hWnd, IDC_TPX_PASSWORD, remember && !windows);
  ProfileEnable(m_hWnd, IDC_TPX_CONFIRM, remember && !windows);
  ProfileEnable(m_hWnd, IDC_TPX_USER, !windows);
}

void CDlgProfile::OnRemember() {
  EnableFields();
  if (IsDlgButtonChecked(IDC_TPX_REMEMBER) == BST_CHECKED) {
    if (::GetWindowTextLengthW(::GetDlgItem(m_hWnd, IDC_TPX_PASSWORD)) == 0) GotoDlgCtrl(GetDlgItem(IDC_TPX_PASSWORD));
  } else {
    // m_filling is left off here, so wiping a filled field counts as an edit. Ticking the box
    // again therefore does not bring the stored password back: a new one has to be typed.
    tpxdlg::WipeEdit(::GetDlgItem(m_hWnd, IDC_TPX_PASSWORD));
    tpxdlg::WipeEdit(::GetDlgItem(m_hWnd, IDC_TPX_CONFIRM));
  }
}

void CDlgProfile::OnWindowsAccount() {
  EnableFields();
  // Ticking it empties the user; a profile opened with a domain user keeps showing the domain
  // in the disabled field until then.
  if (IsDlgButtonChecked(IDC_TPX_WINDOWS_ACCOUNT) == BST_CHECKED) {
    // Emptying the user here must not look like typing, or OnUserChange would wipe the passwords
    // and untick the remember box.
    m_filling = true;
    SetDlgItemText(IDC_TPX_USER, u"");
    m_filling = false;
  } else if (::GetWindowTextLengthW(::GetDlgItem(m_hWnd, IDC_TPX_USER)) == 0) {
    GotoDlgCtrl(GetDlgItem(IDC_TPX_USER));
  }
}

// A stored password belongs to the old user, so the first change of the user while editing drops
// it. The m_userChanged flag lets this happen once; otherwise each further letter would wipe a
// password typed in the meantime.
void CDlgProfile::OnUserChange() {
  if (m_filling || !m_editing || m_userChanged) return;
  m_userChanged = true;
  m_filling = true;
  tpxdlg::WipeEdit(::GetDlgItem(m_hWnd, IDC_TPX_PASSWORD));
  tpxdlg::WipeEdit(::GetDlgItem(m_hWnd, IDC_TPX_CONFIRM));
  CheckDlgButton(IDC_TPX_REMEMBER, BST_UNCHECKED);
  m_filling = false;
  EnableFields();
}

void CDlgProfile::OnPasswordChange() {
  if (!m_filling) m_edited = true;
}

// Joins user, text 2000 and server with blanks. The first letter stays as typed and the rest
// becomes lower case, so USER turns into User. For a Windows account text 2001 takes the place of
// the user.
CString CDlgProfile::AutomaticName(const CString& user, bool windowsAccount, const CString& server) {
  CString name;
  if (windowsAccount) {
    name = tpxdlg::Text(2001);
  } else {
    CString rest = user.Mid(1);
    rest.MakeLower();
    name = user.Left(1) + rest;
  }
  return name + u" " + tpxdlg::Text(2000) + u" " + server;
}

// Checks the fields one after the other and writes to m_profile only when all have passed, so a
// refused entry leaves the profile as it was. The passwords are read after the user and server
// checks, whose early returns thus have nothing to wipe.
void CDlgProfile::OnOK() {
  CString name, user;
  GetDlgItemText(IDC_TPX_PROFILE_NAME, name);
  GetDlgItemText(IDC_TPX_USER, user);
  name.Trim();
  user.Trim();
  name.Replace(u'"', u'\'');
  const bool windows = IsDlgButtonChecked(IDC_TPX_WINDOWS_ACCOUNT) == BST_CHECKED;
  if (user.IsEmpty() && !windows) {
    AfxMessageBox(tpxdlg::Text(1001).GetString(), MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(GetDlgItem(IDC_TPX_USER));
    return;
  }
  const auto server = static_cast<int>(SendDlgItemMessageW(m_hWnd, IDC_TPX_SERVER_LIST, CB_GETCURSEL, 0, 0));
  if (server < 0 || static_cast<std::size_t>(server) >= m_servers.size()) {
    AfxMessageBox(tpxdlg::Text(1002).GetString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  CString password, confirm;
  GetDlgItemText(IDC_TPX_PASSWORD, password);
  GetDlgItemText(IDC_TPX_CONFIRM, confirm);
  const bool same = password == confirm;
  tpxdlg::Wipe(confirm);
  if (!same) {
    tpxdlg::Wipe(password);
    AfxMessageBox(tpxdlg::Text(1003).GetString(), MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(GetDlgItem(IDC_TPX_PASSWORD));
    return;
  }
  bool remember = IsDlgButtonChecked(IDC_TPX_REMEMBER) == BST_CHECKED;
  // A missing password does not stop the user: after a notice the tick is removed, and the profile
  // is saved without a password.
  if (password.IsEmpty() && remember) {
    AfxMessageBox(tpxdlg::Text(1004).GetString(), MB_OK | MB_ICONINFORMATION);
    CheckDlgButton(IDC_TPX_REMEMBER, BST_UNCHECKED);
    remember = false;
  }
  const std::string serverName = m_servers[static_cast<std::size_t>(server)].name;
  if (name.IsEmpty()) name = AutomaticName(user, windows, tpxdlg::Wide(serverName));
  if (!m_editing) {
    const auto taken = [&](const CString& candidate) {
      // Names are compared in their narrow form, the form in which the profile stores them.
      const std::string n = tpxdlg::Narrow(candidate);
      return std::any_of(m_working.begin(), m_working.end(), [&](const tpx::LoginProfile& p) { return p.name() == n; });
    };
    if (taken(name)) {
      const CString base = name;
      // A suggested or typed name that is taken gets a number, starting at 2: if X and X (2)
      // exist, the new profile becomes X (3). The number is put after the base each time, not
      // after the previous try.
      for (unsigned i = 2; i <= 998; ++i) {
        name.Format(u"%s (%u)", base.GetString(), i);
        if (!taken(name)) break;
      }
    }
  }
  // A Windows account is stored as an empty user, the form that OnInitDialog recognizes when the
  // profile is opened again.
  if (windows) user.Empty();
  m_profile.set_name(tpxdlg::Narrow(name));
  m_profile.set_user(tpxdlg::Narrow(user));
  m_profile.set_server(serverName);
  // A typed password to be remembered replaces the key. An untouched one keeps the stored key, as
  // the field holds only the mark. In all other cases the key is removed, for instance when the
  // box is not ticked.
  if (remember && m_edited) {
    std::string typed = tpxdlg::Narrow(password);
    m_profile.SetPassword(typed);
    tpxdlg::Wipe(typed);
  } else if (!(remember && m_profile.key() != 0)) {
    m_profile.SetKey(0, "");
  }
  tpxdlg::Wipe(password);
  EndDialog(IDOK);
}

BOOL CDlgProfile::PreTranslateMessage(MSG* msg) {
  if (m_tips.GetSafeHwnd()) m_tips.RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

// Runs for OK and Cancel alike, while the two fields still exist.
void CDlgProfile::OnDestroy() {
  tpxdlg::WipeEdit(::GetDlgItem(m_hWnd, IDC_TPX_PASSWORD));
  tpxdlg::WipeEdit(::GetDlgItem(m_hWnd, IDC_TPX_CONFIRM));
  CDialog::OnDestroy();
}

// ---- Server dialog.

BEGIN_MESSAGE_MAP(CDlgServer, CDialog)
  ON_CBN_SELCHANGE(IDC_TPX_PROTOCOL, OnProtocolChange)
  ON_BN_CLICKED(IDC_TPX_LOOKUP, OnLookUp)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgServer::CDlgServer(tpx::ServerRecord& server, bool editing, const std::vector<std::string>& lines,
                       const std::vector<tpx::ServerRecord>& workingServers, CWnd* parent)
    : CDialog(IDD_TPX_SERVER, parent),
      m_record(server),
      m_editing(editing),
      m_lines(lines),
      m_servers(workingServers),
      m_working(server),
      m_verified(server) {}

// Splits the protocol lines, fills the fields from the record when editing, and sets the tips
// last.
BOOL CDlgServer::OnInitDialog() {
  CDialog::OnInitDialog();
  tpxdlg::ApplyDialogFont(m_hWnd);
  SetWindowText(tpxdlg::Text(m_editing ? 9 : 8));
  SetDlgItemText(IDOK, tpxdlg::Text(m_editing ? 11 : 10));
  SendDlgItemMessageW(m_hWnd, IDC_TPX_ADDRESS, EM_LIMITTEXT, 127, 0);
  SendDlgItemMessageW(m_hWnd, IDC_TPX_SERVER_NAME, EM_LIMITTEXT, 15, 0);
  HWND list = ::GetDlgItem(m_hWnd, IDC_TPX_PROTOCOL);
  for (const std::string& line : m_lines) {
    // A line holds a node, a comma and the caption. The first comma splits it, so a,b,c gives node
    // a and caption b,c. Lines without a comma are skipped in both lists, which keeps m_nodes and
    // the list box in step.
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    m_nodes.push_back(line.substr(0, comma));
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(tpxdlg::Wide(line.substr(comma + 1)).GetString()));
  }
  // A node that is not among the lines leaves the first protocol selected. CB_SETCURSEL sends no
  // CBN_SELCHANGE, so OnProtocolChange does not run and the address set above stays.
  int selection = 0;
  if (m_editing) {
    SetDlgItemText(IDC_TPX_SERVER_NAME, tpxdlg::Wide(m_record.name));
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TPX_SERVER_NAME), FALSE);
    SetDlgItemText(IDC_TPX_ADDRESS, tpxdlg::Wide(m_record.first.rest));
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
      if (m_nodes[i] == m_record.first.node) selection = static_cast<int>(i);
  }
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  ::EnableWindow(list, m_nodes.size() > 1);
  tpxdlg::AddToolTips(*this, m_tips,
                      {{IDOK, m_editing ? 10025u : 10024u}, {IDCANCEL, 10026}, {IDC_TPX_SERVER_NAME, 10022},
                       {IDC_TPX_PROTOCOL, 10020}, {IDC_TPX_ADDRESS, 10021}, {IDC_TPX_LOOKUP, 10023}});
  // Needs the tip window and the selected protocol, so it comes after both.
  UpdateAddressTip();
  return TRUE;
}

// Translates the list position into the node text; without a selection the result is an empty
// string.
std::string CDlgServer::SelectedNode() const {
  const auto i = static_cast<int>(SendDlgItemMessageW(m_hWnd, IDC_TPX_PROTOCOL, CB_GETCURSEL, 0, 0));
  return i >= 0 && static_cast<std::size_t>(i) < m_nodes.size() ? m_nodes[static_cast<std::size_t>(i)] : std::string();
}

void CDlgServer::UpdateAddressTip() {
  if (!m_tips.GetSafeHwnd()) return;
  m_tips.UpdateTipText(tpxdlg::Text(SelectedNode() == "ZVK:SPX" ? 10027 : 10021).GetString(),
                       GetDlgItem(IDC_TPX_ADDRESS));
}

// A record carries two addresses. Going back to the protocol of either one brings its saved
// address back, the first having precedence; any other protocol starts with an empty field. What
// was typed before the switch is lost.
void CDlgServer::OnProtocolChange() {
  const std::string node = SelectedNode();
  if (node == m_record.first.node) {
    SetDlgItemText(IDC_TPX_ADDRESS, tpxdlg::Wide(m_record.first.rest));
    m_working.first = m_record.first;
  } else if (node == m_record.second.node) {
    SetDlgItemText(IDC_TPX_ADDRESS, tpxdlg::Wide(m_record.second.rest));
    m_working.first = m_record.second;
  } else {
    SetDlgItemText(IDC_TPX_ADDRESS, u"");
  }
  UpdateAddressTip();
}

// Has the entered server looked up and notes the result in m_verified, which OnOK compares with
// the final entry to decide whether it must ask.
void CDlgServer::OnLookUp() {
  CString address, name;
  GetDlgItemText(IDC_TPX_ADDRESS, address);
  GetDlgItemText(IDC_TPX_SERVER_NAME, name);
  address.Trim();
  if (address.IsEmpty()) {
    AfxMessageBox(tpxdlg::Text(1005).GetString(), MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(GetDlgItem(IDC_TPX_ADDRESS));
    return;
  }
  m_working.name = tpxdlg::Narrow(name);
  m_working.first = tpx::AddressPair(SelectedNode(), tpxdlg::Narrow(address));
  std::string server = tpxdlg::Narrow(name);
  const tpx::AddressPair pair = tpx::AddressPair::FromText(SelectedNode() + "/" + tpxdlg::Narrow(address));
  // The call gets its own variables, because server, node and rest are read back afterwards and
  // may differ from what was entered.
  std::string node = pair.node, rest = pair.rest;
  BeginWaitCursor();
  const bool found = tpx::resolveServerAddress(server, node, rest);
  EndWaitCursor();
  if (found) {
    SetDlgItemText(IDC_TPX_SERVER_NAME, tpxdlg::Wide(server));
    SetDlgItemText(IDC_TPX_ADDRESS, tpxdlg::Wide(rest));
    // The fields and m_verified now hold the same server, so pressing OK next should need no
    // question, while a later change makes the two differ again.
    m_verified.name = server;
    m_verified.first = tpx::AddressPair(node, rest);
    GotoDlgCtrl(GetDlgItem(IDOK));
    return;
  }
  // OnOK accepts no empty name, so after a failed search no entry can match m_verified by its
  // name.
  m_verified.name.clear();
  // Text 1006 serves for each error without a text of its own; 1214 and 10049 share 2120.
  UINT details = 1006;
  switch (tpx::server_error()) {
    case 67: details = 2122; break;
    case 1214:
    case 10049: details = 2120; break;
    case 10054: details = 2124; break;
    case 10060: details = 2125; break;
    case 11001: details = 2121; break;
    default: break;
  }
  ShowErrorBox(tpxdlg::Text(2102), tpxdlg::Text(details), tpx::server_error(), this);
  GotoDlgCtrl(GetDlgItem(IDC_TPX_ADDRESS));
}

// Reads the fields anew, as they may have changed since the last search, and writes to m_record
// only at the very end. Each refusal before that keeps the dialog open and the record untouched.
void CDlgServer::OnOK() {
  CString address, name;
  GetDlgItemText(IDC_TPX_ADDRESS, address);
  GetDlgItemText(IDC_TPX_SERVER_NAME, name);
  address.Trim();
  name.Trim();
  if (address.IsEmpty()) {
    AfxMessageBox(tpxdlg::Text(1009).GetString(), MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(GetDlgItem(IDC_TPX_ADDRESS));
    return;
  }
  if (name.IsEmpty()) {
    AfxMessageBox(tpxdlg::Text(1008).GetString(), MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(GetDlgItem(IDC_TPX_SERVER_NAME));
    return;
  }
  m_working.name = tpxdlg::Narrow(name);
  m_working.first = tpx::AddressPair(SelectedNode(), tpxdlg::Narrow(address));
  // Only a new server can clash, as the name field is disabled while editing. Unlike a profile
  // name, a taken server name is refused, not numbered.
  if (!m_editing && std::any_of(m_servers.begin(), m_servers.end(),
                                [&](const tpx::ServerRecord& s) { return s.name == m_working.name; })) {
    AfxMessageBox(tpxdlg::Text(1104).GetString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // An entry that matches neither the last successful search nor the record the dialog was opened
  // with is accepted only after a Yes. With No the focus goes to the search button.
  if (!(m_working == m_verified) &&
      AfxMessageBox(tpxdlg::Text(1007).GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    GotoDlgCtrl(GetDlgItem(IDC_TPX_LOOKUP));
    return;
  }
  // An entry equal to the record ends as IDCANCEL, so the caller takes IDOK to mean that something
  // has changed.
  if (!(m_working == m_record)) {
    m_record = m_working;
    EndDialog(IDOK);
  } else {
    EndDialog(IDCANCEL);
  }
}

BOOL CDlgServer::PreTranslateMessage(MSG* msg) {
  if (m_tips.GetSafeHwnd()) m_tips.RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

void CDlgServer::OnDestroy() {
  // OnInitDialog appends to m_nodes, so it has to be empty should the same object be opened again;
  // old entries would shift the positions against the list.
  m_nodes.clear();
  CDialog::OnDestroy();
}
