/*
 * Runs the interactive login and the error box that goes with it. DoLoginDialog fetches the stored
 * profiles, shows CDlgLoginC5 and, after a successful login, turns the result into a login record
 * that becomes the process's login state. Inside the dialog, ApplyProfile fills the controls from
 * the selected profile, and OnOK validates the input with the library and either closes the dialog
 * or reports the error and stays open. Two flags separate a typed password from the placeholder
 * that stands for a stored one. Password copies are overwritten once they have been used.
 */
#include "client_framework/login_dlg.h"

#include <cstring>

#include "../res/framework_res.h"
#include "client_framework/login_state.h"
#include "foundation/zyq_client.h"
#include "system_text.h"
#include "tpxclient/login_profiles.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "win32/sysmetrics.h"

namespace client {
namespace {

CZyqClient& LoginDialogLog() {
  static CZyqClient log("LoginDialog");
  return log;
}

// What a remembered password shows instead of itself.
constexpr char16_t kRememberedPlaceholder[] = u"xxxxxxxxxx";

// Each row holds an error code, the string id of its details text and whether the focus should
// return to the password edit after the error box.
constexpr LoginErrorText kLoginErrors[] = {
    {21, IDS_LOGIN_ERR_21, false},          {67, IDS_LOGIN_ERR_67, false},
    {109, IDS_LOGIN_ERR_109, false},        {232, IDS_LOGIN_ERR_232, false},
    {10049, IDS_LOGIN_ERR_10049, false},    {10051, IDS_LOGIN_ERR_10051, false},
    {10054, IDS_LOGIN_ERR_10054, false},    {10060, IDS_LOGIN_ERR_10060, false},
    {10061, IDS_LOGIN_ERR_10061, false},    {11001, IDS_LOGIN_ERR_11001, false},
    {20004, IDS_LOGIN_ERR_20004, false},    {20005, IDS_LOGIN_ERR_20005, false},
    {20006, IDS_LOGIN_ERR_20006, false},    {20009, IDS_LOGIN_ERR_20009, false},
    {20011, IDS_LOGIN_ERR_20011, false},    {20012, IDS_LOGIN_ERR_20012, true},
    {20016, IDS_LOGIN_ERR_20016, true},     {20017, IDS_LOGIN_ERR_20017, true},
    {20018, IDS_LOGIN_ERR_20018, true},     {20019, IDS_LOGIN_ERR_20019, true},
};

CString LoadText(UINT id) {
  CString s;
  // Id 0 means "no text" and gives an empty string, so callers such as ShowErrorBoxIds can pass 0
  // for a part they don't have.
  if (id) s.LoadString(id);
  return s;
}

// The system's message font, made once per process, on a window and all its children.
void ApplyMessageFont(HWND window) {
  // The initializer runs on the first call only. If it fails, the null font is kept and later
  // calls leave the windows' fonts as they are. The font is shared by the dialogs, so none of them
  // may delete it.
  static HFONT font = [] {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return HFONT{};
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }();
  if (!font) return;
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void WipeString(std::string& secret) {
  // The bytes are overwritten first, because clear() only resets the length and would leave the
  // password in the buffer.
  WipeSecret(secret.data(), secret.size());
  secret.clear();
}

void WipeString(CString& secret) {
  const int n = secret.GetLength();
  // The length counts characters while WipeSecret counts bytes, hence the factor. ReleaseBuffer(0)
  // then sets the string's length to zero.
  WipeSecret(secret.GetBuffer(n), static_cast<std::size_t>(n) * sizeof(WCHAR));
  secret.ReleaseBuffer(0);
}

// Empties a password edit, overwriting the text it held first.
void WipeEdit(HWND edit) {
  if (!edit || !IsWindow(edit)) return;
  const int n = GetWindowTextLengthW(edit);
  // Spaces of the same length take the place of the old text before the edit is emptied, so that
  // its buffer does not keep the password.
  if (n > 0) SetWindowTextW(edit, std::u16string(static_cast<std::size_t>(n), u' ').c_str());
  SetWindowTextW(edit, u"");
}

bool IsDomainUser(const std::string& user) { return user.find('\\') != std::string::npos; }

}  // namespace

LoginErrorText LoginErrorFor(std::uint32_t code) {
  for (const LoginErrorText& e : kLoginErrors)
    if (e.code == code) return e;
  // An unknown code comes back with details id 0, which loads as an empty text, and without moving
  // the focus.
  return {code, 0, false};
}

// ---- CDlgErrorBoxC5

BEGIN_MESSAGE_MAP(CDlgErrorBoxC5, CDialog)
  ON_BN_CLICKED(IDC_ERROR_DETAILS, OnDetails)
END_MESSAGE_MAP()

CDlgErrorBoxC5::CDlgErrorBoxC5(const CString& simpleText, const CString& detailsText, DWORD code, CWnd* parent)
    : CDialog(IDD_ERRORBOX, parent), m_strSimple(simpleText), m_strDetails(detailsText), m_dwError(code) {}

BOOL CDlgErrorBoxC5::OnInitDialog() {
  CDialog::OnInitDialog();
  ApplyMessageFont(m_hWnd);
  SetWindowText(LoadText(IDS_ERROR_CAPTION));
  // Code 0 means there is no error code to show. Any other code adds at least the code line, so
  // the details are then never empty.
  if (m_dwError != 0) {
    // A code the system has no text for gets no heading without a text under it.
    const std::u16string system = SystemErrorText(m_dwError);
    if (!system.empty()) {
      if (!m_strDetails.IsEmpty()) m_strDetails += u"\r\n\r\n";
      m_strDetails += LoadText(IDS_ERROR_SYSTEM_TEXT);
      m_strDetails += u"\r\n";
      m_strDetails += system.c_str();
    }
    if (!m_strDetails.IsEmpty()) m_strDetails += u"\r\n";
    CString line;
    line.Format(LoadText(IDS_ERROR_CODE).GetString(), static_cast<unsigned>(m_dwError));
    m_strDetails += line;
    m_strDetails += u"\r\n";
  }
  SetDlgItemText(IDC_ERROR_SIMPLE_TEXT, m_strSimple);
  SetDlgItemText(IDC_ERROR_DETAILS_TEXT, m_strDetails);
  // Both heights must be measured before the window is shrunk. The rectangles are in screen
  // coordinates: with the window from 100 to 500 and the details edit starting at 300, the full
  // height is 400 and the collapsed height 200, which cuts the window off just above the details.
  RECT window{}, details{};
  GetWindowRect(&window);
  ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_ERROR_DETAILS_TEXT), &details);
  m_nFullHeight = window.bottom - window.top;
  m_nCollapsedHeight = details.top - window.top;
  m_bCollapsed = true;
  SetWindowPos(nullptr, 0, 0, window.right - window.left, m_nCollapsedHeight, SWP_NOMOVE | SWP_NOZORDER);
  SetDlgItemText(IDC_ERROR_DETAILS, LoadText(IDS_ERROR_DETAILS_MORE));
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ERROR_DETAILS), !m_strDetails.IsEmpty());
  return TRUE;
}

void CDlgErrorBoxC5::OnDetails() {
  RECT window{};
  GetWindowRect(&window);
  // The flag is flipped first, so the height and the button text below both follow the new state.
  // The width is read from the window and stays as it is.
  m_bCollapsed = !m_bCollapsed;
  SetWindowPos(nullptr, 0, 0, window.right - window.left, m_bCollapsed ? m_nCollapsedHeight : m_nFullHeight,
               SWP_NOMOVE | SWP_NOZORDER);
  SetDlgItemText(IDC_ERROR_DETAILS, LoadText(m_bCollapsed ? IDS_ERROR_DETAILS_MORE : IDS_ERROR_DETAILS_LESS));
}

void ShowErrorBox(const CString& simpleText, const CString& detailsText, DWORD code, CWnd* parent) {
  // Without a main text no box appears at all, even if there are details or a code.
  if (simpleText.IsEmpty()) return;
  CDlgErrorBoxC5 box(simpleText, detailsText, code, parent);
  box.DoModal();
}

void ShowErrorBoxIds(UINT simpleTextId, UINT detailsTextId, DWORD code, CWnd* parent) {
  ShowErrorBox(LoadText(simpleTextId), LoadText(detailsTextId), code, parent);
}

// ---- CDlgLoginC5

BEGIN_MESSAGE_MAP(CDlgLoginC5, CDialog)
  ON_CBN_SELCHANGE(IDC_LOGIN_PROFILES, OnProfileChange)
  ON_EN_CHANGE(IDC_LOGIN_PASSWORD, OnPasswordChange)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgLoginC5::CDlgLoginC5(bool profileEditing, const std::vector<tpx::LoginProfile>& profiles,
                         const std::string& lastProfile, tpx::LoginProfile& login, bool fetchUserName, CWnd* parent)
    : CDialog(IDD_LOGIN, parent),
      m_bProfileEditing(profileEditing),
      m_profiles(profiles),
      m_strLastProfile(lastProfile),
      m_login(login),
      m_bFetchUserName(fetchUserName) {
  InitCommonControls();  // the tooltips' window class
}

CDlgLoginC5::~CDlgLoginC5() { WipeString(m_strResultPassword); }

BOOL CDlgLoginC5::OnInitDialog() {
  CDialog::OnInitDialog();
  ApplyMessageFont(m_hWnd);
  SendDlgItemMessageW(m_hWnd, IDC_LOGIN_PASSWORD, EM_LIMITTEXT, kMaxPassword, 0);
  HWND list = ::GetDlgItem(m_hWnd, IDC_LOGIN_PROFILES);
  // SelectedProfile uses the list index directly as an index into m_profiles, so the combo box has
  // to keep the entries in this order and must not sort them.
  for (const tpx::LoginProfile& p : m_profiles)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(CString(p.name().c_str()).GetString()));
  const auto indexOf = [&](const std::string& name) {
    for (std::size_t i = 0; i < m_profiles.size(); ++i)
      if (m_profiles[i].name() == name) return static_cast<int>(i);
    return -1;
  };
  // Preselection goes by priority: a single profile is taken and the list disabled, then comes the
  // profile named in m_login, then the last one used, else the first entry. Only the two matches
  // by name set focusPlaced, which later picks the prompt text and the initial focus.
  int selection = 0;
  bool focusPlaced = false;
  if (m_profiles.size() == 1) {
    ::EnableWindow(list, FALSE);
  } else if (!m_login.name().empty() && indexOf(m_login.name()) >= 0) {
    selection = indexOf(m_login.name());
    focusPlaced = true;
  } else if (indexOf(m_strLastProfile) >= 0) {
    selection = indexOf(m_strLastProfile);
    focusPlaced = true;
  }
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the controls have to be filled by hand here.
  ApplyProfile();
  if (focusPlaced) {
    const tpx::LoginProfile* p = SelectedProfile();
    // For a profile without a user name ApplyProfile has disabled the password edit, so the focus
    // goes to the OK button instead.
    GotoDlgCtrl(GetDlgItem(p && p->user().empty() ? IDOK : IDC_LOGIN_PASSWORD));
  }

  const CString flavor(tpx::product_flavor().c_str());
  CString caption, prompt;
  caption.Format(LoadText(IDS_LOGIN_CAPTION).GetString(), flavor.GetString());
  prompt.Format(LoadText(focusPlaced ? IDS_LOGIN_PROMPT_PASSWORD : IDS_LOGIN_PROMPT_PROFILE).GetString(),
                flavor.GetString());
  SetWindowText(caption);
  SetDlgItemText(IDC_LOGIN_PROMPT, prompt);

  if (m_tips.Create(this)) {
    static const int tipWidth = GetSystemMetrics(SM_CXSCREEN) - GetSystemMetrics(SM_CXFRAME);
    // A maximum width makes the tooltip control break long texts into several lines.
    m_tips.SetMaxTipWidth(tipWidth);
    const struct {
      int control;
      UINT text;
    } tips[] = {{IDC_LOGIN_PROFILES, IDS_LOGIN_TIP_PROFILES}, {IDC_LOGIN_PASSWORD, IDS_LOGIN_TIP_PASSWORD},
                {IDOK, IDS_LOGIN_TIP_LOGIN},                  {IDCANCEL, IDS_LOGIN_TIP_CANCEL},
                {IDC_LOGIN_REMEMBER, IDS_LOGIN_TIP_REMEMBER}};
    for (const auto& t : tips)
      if (CWnd* control = GetDlgItem(t.control)) m_tips.AddTool(control, LoadText(t.text).GetString());
    m_tips.Activate(TRUE);
  }
  // FALSE tells Windows that the focus has been set already; TRUE lets it choose the first
  // control.
  return focusPlaced ? FALSE : TRUE;
}

const tpx::LoginProfile* CDlgLoginC5::SelectedProfile() const {
  const auto i = static_cast<int>(SendDlgItemMessageW(m_hWnd, IDC_LOGIN_PROFILES, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is selected, which ends up as a null pointer for the caller
  // to check. The pointer refers into m_profiles.
  return i >= 0 && static_cast<std::size_t>(i) < m_profiles.size() ? &m_profiles[static_cast<std::size_t>(i)]
                                                                    : nullptr;
}

void CDlgLoginC5::ApplyProfile() {
  const tpx::LoginProfile* p = SelectedProfile();
  HWND password = ::GetDlgItem(m_hWnd, IDC_LOGIN_PASSWORD);
  const bool remembered = p && p->key() != 0;
  // Setting the edit's text raises EN_CHANGE while the call is still running. The flag makes
  // OnPasswordChange ignore it, so the placeholder is not taken for a typed password.
  m_bFilling = true;
  WipeEdit(password);
  if (remembered) SetWindowTextW(password, kRememberedPlaceholder);
  m_bFilling = false;
  m_bPasswordTyped = false;
  CheckDlgButton(IDC_LOGIN_REMEMBER, remembered ? BST_CHECKED : BST_UNCHECKED);
  // A user "ann" may type and store a password, "DOM\ann" may type one but not store it, and an
  // empty user name can do neither. Without profile editing both controls are disabled in any
  // case.
  bool passwordOn = true, rememberOn = true;
  if (p && (p->user().empty() || IsDomainUser(p->user()))) {
    // A Windows account: its password is never remembered; without a user name there is none.
    CheckDlgButton(IDC_LOGIN_REMEMBER, BST_UNCHECKED);
    rememberOn = false;
    passwordOn = !p->user().empty();
  }
  ::EnableWindow(password, m_bProfileEditing && passwordOn);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_LOGIN_REMEMBER), m_bProfileEditing && rememberOn);
}

void CDlgLoginC5::OnProfileChange() { ApplyProfile(); }

void CDlgLoginC5::OnPasswordChange() {
  if (!m_bFilling) m_bPasswordTyped = true;
}

void CDlgLoginC5::OnOK() {
  const tpx::LoginProfile* selected = SelectedProfile();
  if (!selected) return;
  const tpx::LoginProfile stored = *selected;
  tpx::LoginProfile out = stored;
  const bool remember = IsDlgButtonChecked(IDC_LOGIN_REMEMBER) == BST_CHECKED;
  CString text;
  GetDlgItemText(IDC_LOGIN_PASSWORD, text);
  const bool textEmpty = text.IsEmpty();
  std::string typed;
  // The edit may hold just the placeholder, so its text counts as a password only if the user
  // changed it. Otherwise out keeps the stored key and text.
  if (m_bPasswordTyped) {
    CStringA narrow(text);
    typed = narrow.GetString();
    WipeSecret(narrow.GetBuffer(narrow.GetLength()), static_cast<std::size_t>(narrow.GetLength()));
    narrow.ReleaseBuffer(0);
    out.SetPassword(typed);
  }
  WipeString(text);
  // Untyped with the box cleared: the stored password is forgotten (this login still uses it).
  if (!m_bPasswordTyped && !remember && stored.key() != 0) {
    tpx::LoginProfile forgotten = stored;
    forgotten.SetKey(0, "");
    tpx::updateProfile(forgotten);
  }
  // A remembered password shows the placeholder, so its edit is not empty and passes this test. A
  // profile without a user name needs no password and goes on as well.
  if (textEmpty && !out.user().empty()) {
    ShowErrorBoxIds(IDS_LOGIN_NO_PASSWORD, 0, 0, this);
    GotoDlgCtrl(GetDlgItem(IDC_LOGIN_PASSWORD));
    WipeString(typed);
    return;
  }

  BeginWaitCursor();
  // A domain account's typed password goes to the library as a password of its own.
  const int result = m_bPasswordTyped && IsDomainUser(out.user())
                         ? tpx::validate_domain(out.server().c_str(), out.user().c_str(), typed.c_str(), out.key(),
                                                out.text().c_str(), m_bFetchUserName)
                         : tpx::validate(out.server().c_str(), out.user().c_str(), out.key(), out.text().c_str(),
                                         m_bFetchUserName);
  EndWaitCursor();
  // The whole result is kept, not only its success bit: DoLoginDialog later tests 0x40 in it.
  m_nResult = static_cast<std::uint32_t>(result);

  if (result & 0x01) {
    m_bResultRemembered = remember;
    // This stays empty when a stored password was used, because typed is filled only from the
    // user's own input.
    m_strResultPassword = typed;
    if (m_bPasswordTyped && remember) tpx::updateProfile(out);  // sealed by the profile store
    // The caller's profile must not carry the password key when the user did not want it
    // remembered. The login itself is already done and no longer needs it.
    if (!remember) out.SetKey(0, "");
    if (m_bFetchUserName) out.set_user(tpx::user(false));
    // The caller's profile is written only on success; after a failed attempt or a cancel it is
    // unchanged.
    m_login = out;
    WipeString(typed);
    LoginDialogLog().info("logged on with profile \"%s\"", out.name().c_str());
    EndDialog(IDOK);
    return;
  }

  WipeString(typed);
  // The dialog stays open after a failure, so nothing from this attempt may remain as a result.
  m_bResultRemembered = false;
  WipeString(m_strResultPassword);
  // The login form tells a refusal by its result alone: that is a user name or password the
  // server did not take.
  std::uint32_t error = tpx::last_error();
  if (error == 0) error = tpx::kErrorLoginRefused;
  LoginDialogLog().warning("the login with profile \"%s\" failed (%u)", out.name().c_str(),
                           static_cast<unsigned>(error));
  const LoginErrorText e = LoginErrorFor(error);
  ShowErrorBoxIds(IDS_LOGIN_FAILED, e.details, error, this);
  if (e.passwordFocus) GotoDlgCtrl(GetDlgItem(IDC_LOGIN_PASSWORD));
}

BOOL CDlgLoginC5::PreTranslateMessage(MSG* msg) {
  // The tooltip control needs to see the mouse messages meant for the other controls, and they
  // pass through here before being dispatched.
  if (m_tips.GetSafeHwnd()) m_tips.RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

void CDlgLoginC5::OnDestroy() {
  // The child controls still exist during WM_DESTROY, so this is the last moment to overwrite the
  // edit's text.
  WipeEdit(::GetDlgItem(m_hWnd, IDC_LOGIN_PASSWORD));
  CDialog::OnDestroy();
}

// ---- DoLoginDialog

bool DoLoginDialog() {
  // False here, or with no stored profiles, means that no dialog was shown.
  if (!tpxapi_internal::perform_netware_login()) return false;
  std::vector<tpx::LoginProfile> profiles;
  std::string lastProfile;
  tpx::getProfiles(profiles, lastProfile);
  if (profiles.empty()) return false;
  tpx::LoginProfile login;
  CDlgLoginC5 dlg(tpx::profile_editing(), profiles, lastProfile, login, true, AfxGetMainWnd());
  // Cancelling does not undo an earlier login: the return value still tells whether the process is
  // logged on.
  if (dlg.DoModal() != IDOK) return LoginState() == 1;
  LoginRecord record = MakeLoginRecord(login.name(), login.server(), login.user(), dlg.ResultRemembered(),
                                       dlg.ResultPassword().c_str());
  SetLoginRecord(record);
  // SetLoginRecord has made its own copy, so the local one, which contains the password, is
  // overwritten right away.
  WipeSecret(&record, sizeof record);
  if (dlg.ValidationResult() & 0x40) AfxMessageBox(IDS_LOGIN_CHANGE_PASSWORD, MB_OK | MB_ICONEXCLAMATION);
  return LoginState() == 1;
}

}  // namespace client
