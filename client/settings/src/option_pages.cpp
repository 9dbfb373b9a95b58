/*
 * Implements the settings pages for fax output, telephony, signatures and the interface. Each
 * constructor copies stored values into page members, DoDataExchange moves them between members
 * and controls, and on a saving pass most pages write them on into the shared COptions. The
 * signature page instead reads and saves through callbacks of the session and writes only in
 * OnApply. COptionPage supplies the change tracking: its OnInitDialog runs the first exchange and
 * only then sets m_ready, so pages with combo boxes fill them before calling it. Many combo and
 * radio values are plain positions, which makes the order of entries part of the stored format.
 */
#include "client_settings/option_pages.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "../res/settings_res.h"
#include "settings_text.h"
#include "client_framework/login_state.h"
#include "cutil/trace_hook.h"
#include "uicommon/message_box.h"

namespace {

using settings_text::Ansi;
using settings_text::LoadText;
using settings_text::Wide;

void AddItem(CWnd* page, int comboId, LPCWSTR text) {
  page->SendDlgItemMessage(comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Clears the combo first, so a second call does not double the entries. The order of the items
// matters: DDX_CBIndex exchanges positions, so with {"Letter", "A4"} choosing A4 yields 1, which
// is what m_FaxlogoA4 receives.
void Fill(CWnd* page, int comboId, std::initializer_list<const char16_t*> items) {
  page->SendDlgItemMessage(comboId, CB_RESETCONTENT, 0, 0);
  for (const char16_t* item : items) AddItem(page, comboId, item);
}

// A row's position in its table is also its position in the combo box, so a row is looked up by
// the selected index and rows cannot be reordered separately from the filling loops.
struct Language {
  UINT nameId;
  DWORD value;    // the stored value (voice) or the language identifier (interface)
  int primary;    // the primary language that preselects an interface language; 0: none
};

// The voice mail languages; the part after the first six only with the Italian menu present.
constexpr Language kVoiceLanguages[] = {
    {IDS_LANG_ENGLISH_US, 1033, 0}, {IDS_LANG_GERMAN, 7, 0},      {IDS_LANG_ENGLISH, 9, 0},
    {IDS_LANG_DUTCH, 19, 0},        {IDS_LANG_SPANISH, 10, 0},    {IDS_LANG_FRENCH, 12, 0},
    {IDS_LANG_ITALIAN, 16, 0},      {IDS_LANG_PORTUGUESE, 22, 0}, {IDS_LANG_PORTUGUESE_BR, 1046, 0},
    {IDS_LANG_TURKISH, 31, 0},      {IDS_LANG_RUSSIAN, 25, 0},
};
// Stored when the voice language combo has no valid selection; it equals the value of the plain
// English row.
constexpr DWORD kVoiceLanguageOutOfList = 9;
// The interface languages; Brazilian Portuguese is preselected only by its own identifier.
constexpr Language kGuiLanguages[] = {
    {IDS_LANG_ENGLISH, 1033, 0},       {IDS_LANG_DUTCH, 1043, 19},  {IDS_LANG_GERMAN, 1031, 7},
    {IDS_LANG_SPANISH, 3082, 10},      {IDS_LANG_FRENCH, 1036, 12}, {IDS_LANG_PORTUGUESE, 2070, 22},
    {IDS_LANG_PORTUGUESE_BR, 1046, 0}, {IDS_LANG_ITALIAN, 1040, 16}, {IDS_LANG_TURKISH, 1055, 31},
    {IDS_LANG_RUSSIAN, 1049, 25},
};
// Both counts cut a table after its French row, so a row inserted before that point has to raise
// the matching count.
constexpr std::size_t kBaseLanguages = 6;  // voice; the interface list has five before the rest
constexpr std::size_t kBaseGuiLanguages = 5;

// Filling, preselecting and saving all take their limit from these two functions, which keeps a
// combo index valid for the table it is looked up in.
std::size_t VoiceLanguageCount(bool italian) { return italian ? std::size(kVoiceLanguages) : kBaseLanguages; }
std::size_t GuiLanguageCount(bool italian) { return italian ? std::size(kGuiLanguages) : kBaseGuiLanguages; }

// A text of nothing but blanks and control characters is stored empty.
std::string StoredSignature(const CString& text) {
  const std::string ansi = Ansi(text);
  // The cast matters where char is signed: a byte such as 0xE4 would be -28 there and count as
  // blank. A text of line breaks alone (13, 10) is blank, and an empty text passes all_of as well.
  const bool blank = std::all_of(ansi.begin(), ansi.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
  return blank ? std::string() : ansi;
}

constexpr int kOutputDevice = 1, kOutputPrinter = 2;
constexpr int kPlayOnLocalPhone = 1;
constexpr int kMaxRoute = 63;
constexpr int kMaxLocalPhone = 16;

}  // namespace

// ---- COptionPage

BOOL COptionPage::OnInitDialog() {
  // The MFC base call runs UpdateData(FALSE) and so the derived page's DoDataExchange. Setting
  // edit texts there sends EN_CHANGE, which must not mark the page as modified, so m_ready follows
  // afterwards.
  CPropertyPage::OnInitDialog();
  m_ready = true;
  return TRUE;
}

BOOL COptionPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT code = HIWORD(wParam);
  const int id = LOWORD(wParam);
  // Menu commands carry a notification code of 0, the same as BN_CLICKED; the lParam test keeps
  // them out, since only controls pass a window handle. The control named by m_unmarked can change
  // without enabling Apply.
  if (m_ready && lParam != 0 && id != m_unmarked && (code == BN_CLICKED || code == EN_CHANGE || code == CBN_SELCHANGE))
    SetModified(TRUE);
  return CPropertyPage::OnCommand(wParam, lParam);
}

// ---- CServiceTeminalPage

BEGIN_MESSAGE_MAP(CServiceTeminalPage, CPropertyPage)
  ON_BN_CLICKED(IDC_G3_WINDOWS, OnOutputChoice)
  ON_BN_CLICKED(IDC_G3_DEVICE, OnOutputChoice)
  ON_BN_CLICKED(IDC_G3_PRINTER, OnOutputChoice)
  ON_BN_CLICKED(IDC_G4_WINDOWS, OnOutputChoice)
  ON_BN_CLICKED(IDC_G4_DEVICE, OnOutputChoice)
  ON_BN_CLICKED(IDC_G4_PRINTER, OnOutputChoice)
END_MESSAGE_MAP()

CServiceTeminalPage::CServiceTeminalPage(COptions& options, const OptionSession& session)
    : COptionPage(IDD_PAGE_FAX_OUTPUT),
      m_options(options),
      m_session(session),
      m_nG3(static_cast<int>(options.m_G3Output)),
      m_nG4(static_cast<int>(options.m_G4Output)),
      m_strG3Route(options.m_strG3Route),
      m_strG3Printer(options.m_strG3RoutePrinter),
      m_strG4Route(options.m_strG4Route),
      m_strG4Printer(options.m_strG4RoutePrinter) {}

BOOL CServiceTeminalPage::OnInitDialog() {
  COptionPage::OnInitDialog();
  // Without G4 fax in the system the G4 choice is hidden; its stored values stay as they are.
  if (m_session.loggedIn && m_session.hasSystemMask && !m_session.hasSystemMask("FAXG4"))
    for (int id : {IDC_G4_WINDOWS, IDC_G4_DEVICE, IDC_G4_PRINTER, IDC_G4_ROUTE, IDC_G4_ROUTE_PRINTER, IDC_G4_GROUP})
      GetDlgItem(id)->ShowWindow(SW_HIDE);
  // Has to follow the base call, because it reads the radio buttons that the first exchange sets.
  EnableEdits();
  return TRUE;
}

// Asks the buttons rather than m_nG3 and m_nG4, which change only during an exchange and would be
// out of date inside a click handler. A disabled edit keeps its text, and that text is still
// saved.
void CServiceTeminalPage::EnableEdits() {
  GetDlgItem(IDC_G3_ROUTE)->EnableWindow(IsDlgButtonChecked(IDC_G3_DEVICE) == BST_CHECKED);
  GetDlgItem(IDC_G3_ROUTE_PRINTER)->EnableWindow(IsDlgButtonChecked(IDC_G3_PRINTER) == BST_CHECKED);
  GetDlgItem(IDC_G4_ROUTE)->EnableWindow(IsDlgButtonChecked(IDC_G4_DEVICE) == BST_CHECKED);
  GetDlgItem(IDC_G4_ROUTE_PRINTER)->EnableWindow(IsDlgButtonChecked(IDC_G4_PRINTER) == BST_CHECKED);
}

void CServiceTeminalPage::OnOutputChoice() { EnableEdits(); }

void CServiceTeminalPage::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
  // The radio value is the button's position in its group, counted from 0 at the button named
  // here.
  DDX_Radio(pDX, IDC_G3_WINDOWS, m_nG3);
  DDX_Radio(pDX, IDC_G4_WINDOWS, m_nG4);
  DDX_Text(pDX, IDC_G3_ROUTE, m_strG3Route);
  // A DDV call must directly follow the DDX call of its field, since a failure puts the focus on
  // the control exchanged last. It also leaves this function by an exception, so no option below
  // is written unless every field passes.
  DDV_MaxChars(pDX, m_strG3Route, kMaxRoute);
  DDX_Text(pDX, IDC_G3_ROUTE_PRINTER, m_strG3Printer);
  DDX_Text(pDX, IDC_G4_ROUTE, m_strG4Route);
  DDV_MaxChars(pDX, m_strG4Route, kMaxRoute);
  DDX_Text(pDX, IDC_G4_ROUTE_PRINTER, m_strG4Printer);
  if (!pDX->m_bSaveAndValidate) return;
  // With no button checked the value is -1, which would become 4294967295 as a DWORD; the lower
  // bound stores 0 instead.
  m_options.m_G3Output = static_cast<DWORD>(std::max(m_nG3, 0));
  m_options.m_G4Output = static_cast<DWORD>(std::max(m_nG4, 0));
  m_options.m_strG3Route = m_strG3Route;
  m_options.m_strG3RoutePrinter = m_strG3Printer;
  m_options.m_strG4Route = m_strG4Route;
  m_options.m_strG4RoutePrinter = m_strG4Printer;
}

// ---- CDlgTelephony

CDlgTelephony::CDlgTelephony(COptions& options, const OptionSession& session)
    : COptionPage(IDD_PAGE_GENERAL),
      m_options(options),
      m_session(session),
      m_nPlayOn(static_cast<int>(options.m_VoicePlayPc2)),
      m_nMailFormat(static_cast<int>(options.m_VoiceMailFormat)),
      m_nPaper(static_cast<int>(options.m_FaxlogoA4)),
      m_bDeleteOnLogout(options.m_DeleteOnLogout),
      m_bHistoryLast(options.m_TelephonyHistoryLast),
      m_bMonitor(options.m_TelephoneMonitor),
      m_bOsTimeZone(options.m_OsTimeZone),
      m_bNotify(session.directNotification && session.directNotification()),
      m_monitorAtStart(options.m_TelephoneMonitor != 0),
      m_strLocalPhone(Wide(client::LocalizeNumberForUser(Ansi(options.m_LocalPhone)))),
      m_strOwnPhone(Wide(client::LocalizeNumberForUser(session.ownPhoneNumber))) {
  CUtil_Trace(64, nullptr, "iPlayVoiceDevice in CDlgTelephony constructor is %d", m_nPlayOn);
}

BOOL CDlgTelephony::OnInitDialog() {
  // "Local telephone number" is entry 1 and has to stay there, because OnApply compares the saved
  // index with kPlayOnLocalPhone.
  Fill(this, IDC_PLAY_VOICE_ON, {u"My telephone number", u"Local telephone number"});
  Fill(this, IDC_MAIL_FORMAT, {u"A-law", u"\u00b5-law"});
  Fill(this, IDC_STATIONERY_PAPER, {u"Letter", u"A4"});
  m_localPhone.SubclassDlgItem(IDC_LOCAL_PHONE, this);
  m_localPhone.SetMode(CEditFiltered::kPhone);
  // Called last because its first exchange selects combo entries by index, which needs the entries
  // to be present.
  return COptionPage::OnInitDialog();
}

void CDlgTelephony::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
  DDX_CBIndex(pDX, IDC_PLAY_VOICE_ON, m_nPlayOn);
  DDX_CBIndex(pDX, IDC_MAIL_FORMAT, m_nMailFormat);
  DDX_CBIndex(pDX, IDC_STATIONERY_PAPER, m_nPaper);
  DDX_Check(pDX, IDC_DELETE_ON_LOGOUT, m_bDeleteOnLogout);
  DDX_Check(pDX, IDC_HISTORY_LAST, m_bHistoryLast);
  DDX_Check(pDX, IDC_MONITOR_PHONE, m_bMonitor);
  DDX_Check(pDX, IDC_OS_TIME_ZONE, m_bOsTimeZone);
  DDX_Check(pDX, IDC_NOTIFY_MAIL, m_bNotify);
  DDX_Text(pDX, IDC_LOCAL_PHONE, m_strLocalPhone);
  DDV_MaxChars(pDX, m_strLocalPhone, kMaxLocalPhone);
  // The user's own number is display only: it is set when loading and never read back.
  if (!pDX->m_bSaveAndValidate) {
    SetDlgItemText(IDC_OWN_PHONE, m_strOwnPhone);
    return;
  }
  m_options.m_VoicePlayPc2 = static_cast<DWORD>(std::max(m_nPlayOn, 0));
  m_options.m_VoiceMailFormat = static_cast<DWORD>(std::max(m_nMailFormat, 0));
  m_options.m_FaxlogoA4 = static_cast<DWORD>(std::max(m_nPaper, 0));
  m_options.m_DeleteOnLogout = m_bDeleteOnLogout;
  m_options.m_TelephonyHistoryLast = m_bHistoryLast;
  m_options.m_TelephoneMonitor = m_bMonitor;
  m_options.m_OsTimeZone = m_bOsTimeZone;
  // The typed number in the stored form, shown again as stored.
  const std::string typed = Ansi(m_strLocalPhone);
  // An empty number skips the conversion and stays empty, which OnApply relies on to detect a
  // missing local number.
  const std::string stored = typed.empty() ? typed : client::NormalizeNumberForUser(typed);
  m_options.m_LocalPhone = Wide(stored);
  m_strLocalPhone = Wide(stored);
  SetDlgItemText(IDC_LOCAL_PHONE, m_strLocalPhone);
  // Runs on every successful saving pass, not just on Apply: MFC also saves when the user leaves
  // the page.
  if (m_session.loggedIn && m_session.syncPhoneDatabase) m_session.syncPhoneDatabase();
  CUtil_Trace(64, nullptr, "iPlayVoiceDevice in CDlgTelephony SaveAndValidate is %d", m_nPlayOn);
}

BOOL CDlgTelephony::OnApply() {
  // A page that was never opened has no window, and its members still hold what the constructor
  // loaded, so there is nothing to read. Returning FALSE keeps the sheet open.
  if (m_hWnd != nullptr && !UpdateData(TRUE)) return FALSE;
  // Tests the options, not the members, as the saving pass has just written them. The page is
  // brought to the front because another one may be active when the sheet applies.
  if (m_options.m_VoicePlayPc2 == kPlayOnLocalPhone && m_options.m_LocalPhone.IsEmpty()) {
    ShowMessageBoxId(m_hWnd, IDS_LOCAL_PHONE_MISSING, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    if (CPropertySheet* sheet = GetParentSheet()) sheet->SetActivePage(this);
    return FALSE;
  }
  // Only a change against the state at the page's making starts or ends the monitor.
  const bool monitor = m_bMonitor != 0;
  if (monitor && !m_monitorAtStart && m_session.monitorOwnPhone) m_session.monitorOwnPhone();
  if (!monitor && m_monitorAtStart && m_session.releaseOwnPhone) m_session.releaseOwnPhone();
  // The applied state becomes the new base for comparison. Starting unchecked, checking and
  // applying calls monitorOwnPhone once; applying again calls nothing; unchecking and applying
  // calls releaseOwnPhone.
  m_monitorAtStart = monitor;
  const bool notify = m_bNotify != 0;
  // Unlike the monitor, this is compared with the session's current state, so a setting changed
  // elsewhere in the meantime is taken into account.
  if (m_session.directNotification && notify != m_session.directNotification() && m_session.setDirectNotification)
    m_session.setDirectNotification(notify);
  return CPropertyPage::OnApply();
}

// ---- CDlgSignature

BEGIN_MESSAGE_MAP(CDlgSignature, CPropertyPage)
  ON_CBN_SELCHANGE(IDC_SIGNATURE_CHOICE, OnChooseSignature)
END_MESSAGE_MAP()

CDlgSignature::CDlgSignature(COptions&, const OptionSession& session)
    : COptionPage(IDD_PAGE_SIGNATURES, IDC_SIGNATURE_CHOICE), m_session(session) {
  if (session.signatures) m_settings = session.signatures();
  for (int i = 0; i < 4; ++i) m_texts[i] = Wide(m_settings.texts[static_cast<std::size_t>(i)]);
  m_bNew = m_settings.signature != 0;
  m_bReply = m_settings.signatureReply != 0;
  m_bForward = m_settings.signatureForward != 0;
  m_bSms = m_settings.signature3ForSms != 0;
  // The radio position is the reverse of the flag: a set defaultSignature1 selects button 0.
  // OnApply turns it back.
  m_nDefault = m_settings.defaultSignature1 ? 0 : 1;
}

BOOL CDlgSignature::OnInitDialog() {
  Fill(this, IDC_SIGNATURE_CHOICE, {u"1", u"2", u"3", u"4"});
  // The combo is not part of DoDataExchange, so its first entry is selected by hand.
  SendDlgItemMessage(IDC_SIGNATURE_CHOICE, CB_SETCURSEL, 0, 0);
  return COptionPage::OnInitDialog();
}

void CDlgSignature::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
  // Only the shown signature is exchanged; the others wait in m_texts. m_nShown must therefore
  // always name the text on screen, or an edit would land in the wrong signature.
  DDX_Text(pDX, IDC_SIGNATURE_TEXT, m_texts[m_nShown]);
  DDX_Check(pDX, IDC_SIGNATURE_NEW, m_bNew);
  DDX_Check(pDX, IDC_SIGNATURE_REPLY, m_bReply);
  DDX_Check(pDX, IDC_SIGNATURE_FORWARD, m_bForward);
  DDX_Check(pDX, IDC_SIGNATURE_SMS, m_bSms);
  DDX_Radio(pDX, IDC_SIGNATURE_DEFAULT1, m_nDefault);
}

// Moves the single edit field from one signature to another. Choosing does not mark the page as
// modified, because the constructor names this combo as the unmarked control, and m_ready is
// lowered while the text is replaced since that sends EN_CHANGE at once.
void CDlgSignature::OnChooseSignature() {
  // The shown text goes into its signature before the chosen one is shown.
  GetDlgItemText(IDC_SIGNATURE_TEXT, m_texts[m_nShown]);
  const int chosen = static_cast<int>(SendDlgItemMessage(IDC_SIGNATURE_CHOICE, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is selected; m_nShown then stays with the text still on
  // screen.
  if (chosen < 0 || chosen > 3) return;
  m_nShown = chosen;
  m_ready = false;  // showing another signature changes nothing
  SetDlgItemText(IDC_SIGNATURE_TEXT, m_texts[m_nShown]);
  m_ready = true;
}

BOOL CDlgSignature::OnApply() {
  if (m_hWnd != nullptr && !UpdateData(TRUE)) return FALSE;
  m_settings.signature = m_bNew ? 1 : 0;
  m_settings.signatureReply = m_bReply ? 1 : 0;
  m_settings.signatureForward = m_bForward ? 1 : 0;
  m_settings.signature3ForSms = m_bSms ? 1 : 0;
  m_settings.defaultSignature1 = m_nDefault == 0 ? 1 : 0;
  // Saves all the texts, including those not shown, after the UpdateData call above has fetched
  // the visible one.
  for (std::size_t i = 0; i < 4; ++i) m_settings.texts[i] = StoredSignature(m_texts[i]);
  if (m_session.saveSignatures) m_session.saveSignatures(m_settings);
  SetModified(FALSE);
  return CPropertyPage::OnApply();
}

// ---- CDlgUsage

CDlgUsage::CDlgUsage(COptions& options, OptionSession& session)
    : COptionPage(IDD_PAGE_INTERFACE),
      m_options(options),
      m_session(session),
      m_bSoundGreet(options.m_SoundGreet),
      m_bSoundMail(options.m_SoundNewmail),
      m_bSoundCall(options.m_SoundCall),
      m_bDlgMail(options.m_DlgNewmail),
      m_bDlgCall(options.m_DlgCall),
      m_bSubjectWarn(options.m_NoSbjDlg ? 0 : 1),
      m_nDownload(static_cast<int>(options.m_DownloadTreshhold)),
      m_nBalloon(options.m_BalloonAppearTime) {
  // Only the offered rows are searched. A stored 16 (Italian) without the Italian menu finds no
  // row and leaves m_nVoiceLang at its initial value.
  const std::size_t count = VoiceLanguageCount(session.italianMenu);
  for (std::size_t i = 0; i < count; ++i)
    if (kVoiceLanguages[i].value == options.m_VoiceLang) {
      m_nVoiceLang = static_cast<int>(i);
      break;
    }
}

BOOL CDlgUsage::OnInitDialog() {
  const bool italian = m_session.italianMenu;
  // The low ten bits of a language identifier are its primary language: 2055 (Swiss German) gives
  // 7 and so preselects German.
  const int primary = m_session.uiLanguage & 0x3FF;
  m_nGuiLang = 0;
  for (std::size_t i = 0; i < GuiLanguageCount(italian); ++i) {
    const Language& l = kGuiLanguages[i];
    AddItem(this, IDC_GUI_LANGUAGE, LoadText(l.nameId));
    // For 1046 the primary language is 22, so Portuguese (row 5) matches first and Brazilian
    // Portuguese (row 6) then replaces it by its exact identifier. Row 0 needs no match, as it is
    // the preset; with the short list 1046 therefore ends at English.
    const bool exact = l.primary == 0 && l.value == m_session.uiLanguage && i != 0;
    if (exact || (l.primary != 0 && l.primary == primary)) m_nGuiLang = static_cast<int>(i);  // later ones win
  }
  for (std::size_t i = 0; i < VoiceLanguageCount(italian); ++i)
    AddItem(this, IDC_VOICE_LANGUAGE, LoadText(kVoiceLanguages[i].nameId));
  Fill(this, IDC_DOWNLOAD_LIMIT,
       {u"None", u"Warn me if message exceeds 100 KB ", u"Warn me if message exceeds 250 KB ",
        u"Warn me if message exceeds 500 KB ", u"Warn me if message exceeds 1 MB "});
  // Disabling only bars the user: the preselected row is still read when the page saves.
  if (m_session.platformClass == 1 || m_session.platformClass == 2) GetDlgItem(IDC_GUI_LANGUAGE)->EnableWindow(FALSE);
  return COptionPage::OnInitDialog();
}

void CDlgUsage::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
  DDX_Check(pDX, IDC_SOUND_GREET, m_bSoundGreet);
  DDX_Check(pDX, IDC_SOUND_MAIL, m_bSoundMail);
  DDX_Check(pDX, IDC_SOUND_CALL, m_bSoundCall);
  DDX_Check(pDX, IDC_POPUP_MAIL, m_bDlgMail);
  DDX_Check(pDX, IDC_POPUP_CALL, m_bDlgCall);
  DDX_Check(pDX, IDC_SUBJECT_WARNING, m_bSubjectWarn);
  DDX_CBIndex(pDX, IDC_DOWNLOAD_LIMIT, m_nDownload);
  DDX_CBIndex(pDX, IDC_VOICE_LANGUAGE, m_nVoiceLang);
  DDX_CBIndex(pDX, IDC_GUI_LANGUAGE, m_nGuiLang);
  DDX_Text(pDX, IDC_BALLOON_TIME, m_nBalloon);
  DDV_MinMaxUInt(pDX, m_nBalloon, 0, kMaxBalloonTime);
  if (!pDX->m_bSaveAndValidate) return;
  const bool italian = m_session.italianMenu;
  // Stores the language's value, not its position: index 1 gives 7. No selection (-1) falls back
  // to the value for a language outside the list.
  m_options.m_VoiceLang = m_nVoiceLang >= 0 && static_cast<std::size_t>(m_nVoiceLang) < VoiceLanguageCount(italian)
                              ? kVoiceLanguages[m_nVoiceLang].value
                              : kVoiceLanguageOutOfList;
  m_options.m_SoundGreet = m_bSoundGreet ? 1 : 0;
  m_options.m_SoundNewmail = m_bSoundMail ? 1 : 0;
  m_options.m_SoundCall = m_bSoundCall ? 1 : 0;
  m_options.m_DlgNewmail = m_bDlgMail ? 1 : 0;
  m_options.m_DlgCall = m_bDlgCall ? 1 : 0;
  // The check box asks for the warning while the option suppresses it, so the value is inverted
  // here and in the constructor.
  m_options.m_NoSbjDlg = m_bSubjectWarn ? 0 : 1;
  m_options.m_DownloadTreshhold = static_cast<DWORD>(std::max(m_nDownload, 0));
  m_options.m_BalloonAppearTime = m_nBalloon;
  // Without a valid selection the stored language stays untouched. Options that must be saved
  // regardless belong above this return.
  if (m_nGuiLang < 0 || static_cast<std::size_t>(m_nGuiLang) >= GuiLanguageCount(italian)) return;
  const DWORD language = kGuiLanguages[m_nGuiLang].value;
  m_options.m_Language = language;
  if (language != m_session.uiLanguage) {
    ShowMessageBoxId(m_hWnd, IDS_LANGUAGE_RESTART, IDS_CAPTION_INFORMATION, MB_OK | MB_ICONINFORMATION);
    // Recording the new language in the session keeps the restart message from appearing again on
    // the next saving pass, which can follow directly when leaving the page and applying each
    // save.
    m_session.uiLanguage = static_cast<LANGID>(language);
  }
}
