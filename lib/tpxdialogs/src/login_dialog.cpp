// The login dialog and the password-change dialog.
#include <string>
#include <utility>
#include <vector>

#include "tpxclient/login_profiles.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/tpx_login.h"
#include "tpxdialogs/tpx_dialogs.h"

namespace {

// The text a stored password shows in a password field.
const char16_t kLoginStoredMark[] = u"xxxxxxxxxx";

// Pairs an error code of a failed login with the text for the details. Code 20012, for example,
// shows text 2148 and sends the focus to the password field. A code that is not in the table
// leaves the details to the error box, which adds the system text and the number.
struct LoginFailureText {
  std::uint32_t code;
  UINT text;
  bool password;  // the password field gets the focus
};
const LoginFailureText kLoginFailureTexts[] = {
    {21, 2139, false},    {67, 2141, false},    {109, 2140, false},   {232, 2155, false},   {10049, 2153, false},
    {10051, 2152, false}, {10054, 2151, false}, {10060, 2154, false}, {10061, 2150, false}, {11001, 2149, false},
    {20004, 2142, false}, {20005, 2143, false}, {20006, 2144, false}, {20009, 2146, false}, {20011, 2147, false},
    {20012, 2148, true},  {20016, 2157, true},  {20017, 2159, true},  {20018, 2156, true},  {20019, 2158, true},
};

bool LoginHasBackslash(const std::string& user) { return user.find('\\') != std::string::npos; }

}  // namespace

// ---- Login.

BEGIN_MESSAGE_MAP(CDlgLogin, CDialog)
  ON_CBN_SELCHANGE(IDC_TPX_PROFILES, OnProfileChange)
  ON_EN_CHANGE(IDC_TPX_PASSWORD, OnPasswordChange)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgLogin::CDlgLogin(bool editingAllowed, const std::vector<tpx::LoginProfile>& profiles,
                     const std::string& defaultName, tpx::LoginProfile& login, bool realLogin, CWnd* parent)
    : CDialog(IDD_TPX_LOGIN, parent),
      m_profiles(profiles),
      m_defaultName(defaultName),
      m_login(login),
      m_realLogin(realLogin),
      m_editing(editingAllowed) {}

CDlgLogin::~CDlgLogin() { tpxdlg::Wipe(m_resultText); }

// Fills the list, picks a profile and sets the fields to match. The position in the list serves as
// the index into m_profiles, so the entries must stay in the order in which they are added here.
BOOL CDlgLogin::OnInitDialog() {
  CDialog::OnInitDialog();
  tpxdlg::ApplyDialogFont(m_hWnd);
  tpxdlg::AddToolTips(*this, m_tips, {{IDC_TPX_PROFILES, 10080}, {IDC_TPX_PASSWORD, 10081}, {IDOK, 10082},
                                      {IDCANCEL, 10083}, {IDC_TPX_REMEMBER, 10084}});
  SendDlgItemMessageW(m_hWnd, IDC_TPX_PASSWORD, EM_LIMITTEXT, 127, 0);
  HWND list = ::GetDlgItem(m_hWnd, IDC_TPX_PROFILES);
  for (const tpx::LoginProfile& p : m_profiles)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(tpxdlg::Wide(p.name()).GetString()));
  // A single profile leaves no choice, so the list is disabled. With more, a complete incoming
  // login whose name is listed comes first, then the default name. If neither is found, the first
  // entry is shown but does not count as preselected, which changes the prompt and the focus.
  int selection = 0;
  bool preselected = false;
  const auto indexOf = [&](const std::string& name) {
    for (std::size_t i = 0; i < m_profiles.size(); ++i)
      if (m_profiles[i].name() == name) return static_cast<int>(i);
    return -1;
  };
  if (m_profiles.size() == 1) {
    ::EnableWindow(list, FALSE);
  } else if (!m_login.IsIncomplete() && indexOf(m_login.name()) >= 0) {
    selection = indexOf(m_login.name());
    preselected = true;
  } else if (indexOf(m_defaultName) >= 0) {
    selection = indexOf(m_defaultName);
    preselected = true;
  }
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  ShowProfile(preselected);
  CString caption, prompt;
  const CString flavor = tpxdlg::Wide(tpx::product_flavor());
  caption.Format(tpxdlg::Text(1015).GetString(), flavor.GetString());
  prompt.Format(tpxdlg::Text(preselected ? 1115 : 1116).GetString(), flavor.GetString());
  SetWindowText(caption);
  SetDlgItemText(IDC_TPX_PROMPT, prompt);
  if (preselected) {
    const tpx::LoginProfile* p = Selected();
    // A profile without a user needs no password, and its password field is disabled, so the focus
    // goes to OK.
    HWND focus = p && p->user().empty() ? ::GetDlgItem(m_hWnd, IDOK) : ::GetDlgItem(m_hWnd, IDC_TPX_PASSWORD);
    ::SetFocus(focus);
    // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
    // focus to its default control.
    return FALSE;
  }
  return TRUE;
}

// Returns a pointer into m_profiles, or null if nothing is selected, since CB_GETCURSEL then gives
// -1.
const tpx::LoginProfile* CDlgLogin::Selected() const {
  const auto i = static_cast<int>(SendDlgItemMessageW(m_hWnd, IDC_TPX_PROFILES, CB_GETCURSEL, 0, 0));
  return i >= 0 && static_cast<std::size_t>(i) < m_profiles.size() ? &m_profiles[static_cast<std::size_t>(i)] : nullptr;
}

void CDlgLogin::ShowProfile(bool preselected) {
  (void)preselected;
  const tpx::LoginProfile* p = Selected();
  HWND password = ::GetDlgItem(m_hWnd, IDC_TPX_PASSWORD);
  HWND remember = ::GetDlgItem(m_hWnd, IDC_TPX_REMEMBER);
  // Setting the text raises EN_CHANGE just as typing does. The flag makes OnPasswordChange ignore
  // it, so that m_edited tells only of changes made after the profile was shown.
  m_filling = true;
  tpxdlg::WipeEdit(password);
  if (p && p->key() != 0) {
    SetWindowTextW(password, kLoginStoredMark);
    CheckDlgButton(IDC_TPX_REMEMBER, BST_CHECKED);
  } else {
    CheckDlgButton(IDC_TPX_REMEMBER, BST_UNCHECKED);
  }
  m_filling = false;
  m_edited = false;
  bool passwordOn = m_editing, rememberOn = m_editing;
  // A user with a backslash can type a password but not have it remembered. An empty user gets
  // neither field. This comes after the stored mark is set, so it also takes back the tick that a
  // stored key has caused.
  if (p && (p->user().empty() || LoginHasBackslash(p->user()))) {
    CheckDlgButton(IDC_TPX_REMEMBER, BST_UNCHECKED);
    rememberOn = false;
    if (p->user().empty()) passwordOn = false;
  }
  ::EnableWindow(password, passwordOn);
  ::EnableWindow(remember, rememberOn);
}

void CDlgLogin::OnProfileChange() { ShowProfile(false); }

void CDlgLogin::OnPasswordChange() {
  if (!m_filling) m_edited = true;
}

// Builds the login from the selected profile and the fields, and has it validated. The dialog
// closes only on success; after a refusal or a missing password it stays open for another try.
void CDlgLogin::OnOK() {
  const tpx::LoginProfile* selected = Selected();
  if (!selected) return;
  // One copy stays as it was saved, while r takes the changes for this attempt.
  const tpx::LoginProfile stored = *selected;
  tpx::LoginProfile r = stored;
  CString typedWide;
  GetDlgItemText(IDC_TPX_PASSWORD, typedWide);
  // Without an edit the field may hold the stored mark, which is no password and must not be read
  // as one.
  std::string typed = m_edited ? tpxdlg::Narrow(typedWide) : std::string();
  tpxdlg::Wipe(typedWide);
  const bool remember = IsDlgButtonChecked(IDC_TPX_REMEMBER) == BST_CHECKED;
  if (m_edited) r.SetPassword(typed);
  // Unticking the box without typing removes the stored key from the saved profile at once,
  // whatever the login brings. The copy r still has the key, so this login can use it.
  if (!m_edited && !remember && stored.key() != 0) {
    tpx::LoginProfile without = stored;
    without.SetKey(0, "");
    tpx::updateProfile(without);
  }
  // An untouched mark has ten characters and so counts as a password. Only a profile with a user
  // is held back here; an empty user goes on without one.
  const bool typedEmpty = m_edited ? typed.empty() : ::GetWindowTextLengthW(::GetDlgItem(m_hWnd, IDC_TPX_PASSWORD)) == 0;
  if (typedEmpty && !r.user().empty()) {
    ShowErrorBox(tpxdlg::Text(1100), CString(), 0, this);
    GotoDlgCtrl(GetDlgItem(IDC_TPX_PASSWORD));
    tpxdlg::Wipe(typed);
    return;
  }
  std::string userText = r.user();
  if (LoginHasBackslash(userText)) userText += "\\" + typed;
  tpxdlg::Wipe(typed);
  BeginWaitCursor();
  const int result = tpx::validate(r.server().c_str(), userText.c_str(), r.key(), r.text().c_str(), m_realLogin);
  EndWaitCursor();
  tpxdlg::Wipe(userText);
  m_flags = static_cast<std::uint32_t>(result);
  // The result is a set of flags, kept whole in m_flags; bit 0x01 alone decides whether the login
  // succeeded.
  if (result & 0x01) {
    // Key and text are taken before the lines below may remove them from r, so the caller gets
    // them even if nothing is to be remembered.
    m_resultKey = r.key();
    m_resultText = r.text();
    // A newly typed password to be remembered is saved. An untouched one with the box ticked stays
    // in r unchanged. In the other cases r loses its key, so that m_login does not carry it on.
    if (m_edited && remember) {
      tpx::updateProfile(r);
    } else if (!(!m_edited && remember)) {
      r.SetKey(0, "");
    }
    // Comes after updateProfile, so the saved profile keeps the user it was set up with.
    if (m_realLogin) r.set_user(tpx::user(false));
    m_login = r;
    EndDialog(IDOK);
    return;
  }
  m_resultKey = 0;
  tpxdlg::Wipe(m_resultText);
  m_login = r;
  std::uint32_t error = tpx::last_error();
  // A refusal without an error code gets one of its own, so that the box does not treat it as 0
  // and leave out the code.
  if (error == 0) error = tpx::kErrorLoginRefused;
  CString details;
  bool passwordFocus = false;
  for (const LoginFailureText& t : kLoginFailureTexts) {
    if (t.code != error) continue;
    details = tpxdlg::Text(t.text);
    passwordFocus = t.password;
  }
  ShowErrorBox(tpxdlg::Text(2100), details, error, this);
  if (passwordFocus) GotoDlgCtrl(GetDlgItem(IDC_TPX_PASSWORD));
}

BOOL CDlgLogin::PreTranslateMessage(MSG* msg) {
  if (m_tips.GetSafeHwnd()) m_tips.RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

// The child windows still exist while the parent handles WM_DESTROY, so the field can be emptied
// here on each way out of the dialog.
void CDlgLogin::OnDestroy() {
  tpxdlg::WipeEdit(::GetDlgItem(m_hWnd, IDC_TPX_PASSWORD));
  CDialog::OnDestroy();
}

// ---- Password change.

BEGIN_MESSAGE_MAP(CDlgPassword, CDialog)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgPassword::CDlgPassword(const std::string& server, const std::string& profile, const std::string& user,
                           CWnd* parent)
    : CDialog(IDD_TPX_PASSWORD, parent), m_server(server), m_profile(profile), m_user(user) {}

BOOL CDlgPassword::OnInitDialog() {
  CDialog::OnInitDialog();
  tpxdlg::ApplyDialogFont(m_hWnd);
  SetDlgItemText(IDC_TPX_PROFILE_SHOWN, tpxdlg::Wide(m_profile));
  GotoDlgCtrl(GetDlgItem(IDC_TPX_OLD_PASSWORD));
  return FALSE;
}

// The order of the table, not that of the bits, decides the order of the texts. The two bits that
// share 2203 stand side by side, because only neighbours are compared: 0x0600 gives 2203 once.
// Bits that match no entry, or none at all, give the general text 2205.
std::vector<UINT> CDlgPassword::RefusalTexts(std::uint32_t bits) {
  static const std::pair<std::uint32_t, UINT> kTable[] = {
      {0x0100, 2202}, {0x0800, 2201}, {0x1000, 2200}, {0x0200, 2203}, {0x0400, 2203}, {0x0002, 2212},
      {0x0004, 2211}, {0x0008, 2207}, {0x0010, 2208}, {0x0020, 2209}, {0x0080, 2210}, {0x0040, 2206}};
  std::vector<UINT> texts;
  for (const auto& [bit, text] : kTable)
    if ((bits & bit) && (texts.empty() || texts.back() != text)) texts.push_back(text);
  if (texts.empty()) texts.push_back(2205);
  return texts;
}

void CDlgPassword::OnOK() {
  CString oldW, newW, repW;
  GetDlgItemText(IDC_TPX_OLD_PASSWORD, oldW);
  GetDlgItemText(IDC_TPX_NEW_PASSWORD, newW);
  GetDlgItemText(IDC_TPX_REPETITION, repW);
  std::string oldPassword = tpxdlg::Narrow(oldW), fresh = tpxdlg::Narrow(newW), repetition = tpxdlg::Narrow(repW);
  tpxdlg::Wipe(oldW);
  tpxdlg::Wipe(newW);
  tpxdlg::Wipe(repW);
  // What the dialog can tell by itself never goes to the server: a missing password or a
  // repetition that differs.
  std::uint32_t bits = 0;
  if (fresh.empty()) bits |= 0x0100;
  if (oldPassword.empty()) bits |= 0x0800;
  if (fresh != repetition) bits |= 0x0200;
  // Starts as a failure, so that bits found here lead straight to the refusal message without a
  // call. They use the same values as the bits that change_password returns, and one table serves
  // both.
  std::uint32_t rc = tpx::kErrorPasswordNotChanged;
  if (bits == 0) {
    std::string text;
    std::uint32_t key = 0;
    BeginWaitCursor();
    rc = tpx::change_password(m_server.c_str(), m_user.c_str(), fresh.c_str(), repetition.c_str(),
                              oldPassword.c_str(), &text, &key, &bits);
    EndWaitCursor();
    // The new text and key are handed over only on success; the local copy of the text is wiped in
    // either case.
    if (rc == 0) {
      m_text = text;
      m_key = key;
    }
    tpxdlg::Wipe(text);
  }
  // Wiped before a message box opens, so the passwords do not stay in these strings while it waits
  // for the user.
  tpxdlg::Wipe(oldPassword);
  tpxdlg::Wipe(fresh);
  tpxdlg::Wipe(repetition);
  if (rc == 0) {
    AfxMessageBox(tpxdlg::Text(2204).GetString(), MB_OK | MB_ICONINFORMATION);
    EndDialog(IDOK);
    return;
  }
  CString message;
  int focus = IDC_TPX_NEW_PASSWORD;
  bool hasOld = false, hasRepetition = false;
  // With all three fields empty the bits are 0x0900, which gives texts 2202 and 2201 on two lines.
  // The old password then takes the focus: it goes before the repetition, and the new password is
  // the fallback.
  for (UINT id : RefusalTexts(bits)) {
    if (!message.IsEmpty()) message += u"\n";
    message += tpxdlg::Text(id);
    hasOld = hasOld || id == 2200 || id == 2201;
    hasRepetition = hasRepetition || id == 2203;
  }
  if (hasOld) {
    focus = IDC_TPX_OLD_PASSWORD;
  } else if (hasRepetition) {
    focus = IDC_TPX_REPETITION;
  }
  AfxMessageBox(message.GetString(), MB_OK | MB_ICONERROR);
  GotoDlgCtrl(GetDlgItem(focus));
}

void CDlgPassword::OnDestroy() {
  for (int id : {IDC_TPX_OLD_PASSWORD, IDC_TPX_NEW_PASSWORD, IDC_TPX_REPETITION})
    tpxdlg::WipeEdit(::GetDlgItem(m_hWnd, id));
  CDialog::OnDestroy();
}
