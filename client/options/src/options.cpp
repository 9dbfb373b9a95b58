// Loading and saving of the options, and the measurement units.
#include "client_options/options.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "uicommon/registry_keys.h"
#include "win32/sysmetrics.h"

namespace {

// Null until a loader is installed. Load copies the pointer once before testing and calling it, so
// a change from another thread cannot come between the two steps.
std::atomic<COptions::StampLoader> g_stamp_loader{nullptr};

CZyqClient& OptionsLog() {
  static CZyqClient log("COptions");
  return log;
}

constexpr WCHAR kUserKey[] = u"GUI";
constexpr WCHAR kMachineKey[] = u"Internal";
constexpr WCHAR kMruKey[] = u"Mru2";
constexpr WCHAR kPolicyKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

constexpr RECT kDefaultWindowRect{20, 20, 520, 400};
constexpr RECT kDefaultMargins{1440, 1440, 1440, 1440};
constexpr RECT kDefaultInfoRect{0, 0, 500, 400};
// In twips, so about 0.28 inch (400 / 1440). A single margin below it makes ApplyRules drop the
// whole set.
constexpr LONG kSmallestMargin = 400;
// Fonts and rectangles are stored as raw bytes of their sizeof. A build where LONG has eight bytes
// would lay them out differently and could not read the values already saved.
static_assert(sizeof(LOGFONTA) == 60 && sizeof(RECT) == 16, "the stored blocks keep their sizes");
constexpr LANGID kEnglishUs = 0x0409;
constexpr LANGID kPortugueseBrazil = 0x0416;

// Abbreviations used when the string table has none (the inch has none by design).
constexpr const WCHAR* kFallbackAbbreviations[COptions::kUnitCount] = {u"", u"cm", u"Points", u"Picas"};

enum class Kind { Flag, Number, String, Block };

// One row of the table that load and save walk. kind says which of the four accessors is filled
// in, and both loops use that one without a null test, so kind and accessor must agree. size
// matters for blocks alone.
struct UserValue {
  LPCTSTR name;
  Kind kind;
  bool load;  // read at load (the deletion questions are only written)
  bool save;  // written at save
  BOOL COptions::*flag = nullptr;
  DWORD COptions::*number = nullptr;
  CString COptions::*text = nullptr;
  void* (*block)(COptions&) = nullptr;
  DWORD size = 0;
};

// The overloads let a table row name just its member: the pointer's type picks the slot to fill.
// BOOL and DWORD are distinct types, so &COptions::m_Units lands in number. kind is still written
// by hand; Kind::Number with a BOOL member would compile yet leave number null.
struct Row : UserValue {
  Row(LPCTSTR n, Kind k, bool l, bool s, BOOL COptions::*m) : UserValue{n, k, l, s, m} {}
  Row(LPCTSTR n, Kind k, bool l, bool s, DWORD COptions::*m) : UserValue{n, k, l, s, nullptr, m} {}
  Row(LPCTSTR n, Kind k, bool l, bool s, CString COptions::*m) : UserValue{n, k, l, s, nullptr, nullptr, m} {}
  explicit Row(const UserValue& v) : UserValue(v) {}
};

Row Block(LPCTSTR n, bool l, bool s, void* (*access)(COptions&), DWORD size) {
  return Row(UserValue{n, Kind::Block, l, s, nullptr, nullptr, nullptr, access, size});
}

// Every user value in the order of the save; the last ones are read but not saved.
const std::vector<Row>& UserValues() {
  // Built on the first call and shared by load and save. A new option needs its member, a default
  // in SetDefaults and a row here. The two bools are load, then save: the deletion questions have
  // false, true because ApplyRules sets them, and the last eight rows have true, false. Signature0
  // to Signature3 have no row; LoadUserValues reads them separately and Save does not write them.
  static const std::vector<Row> values = {
      {u"tbTree", Kind::Flag, true, true, &COptions::m_tbTree},
      {u"sbTxt", Kind::Flag, true, true, &COptions::m_sbTxt},
      {u"sbWav", Kind::Flag, true, true, &COptions::m_sbWav},
      {u"sbFax", Kind::Flag, true, true, &COptions::m_sbFax},
      {u"previewRead", Kind::Flag, true, true, &COptions::m_previewRead},
      {u"previewUnread", Kind::Flag, true, true, &COptions::m_previewUnread},
      {u"previewSubject", Kind::Flag, true, true, &COptions::m_previewSubject},
      {u"DeleteOnLogout", Kind::Flag, true, true, &COptions::m_DeleteOnLogout},
      {u"SMSCounter", Kind::Flag, true, true, &COptions::m_SMSCounter},
      {u"TelephonyHistoryLast", Kind::Flag, true, true, &COptions::m_TelephonyHistoryLast},
      {u"DlgCall", Kind::Flag, true, true, &COptions::m_DlgCall},
      {u"DlgNewmail", Kind::Flag, true, true, &COptions::m_DlgNewmail},
      {u"SoundCall", Kind::Flag, true, true, &COptions::m_SoundCall},
      {u"SoundGreet", Kind::Flag, true, true, &COptions::m_SoundGreet},
      {u"SoundNewmail", Kind::Flag, true, true, &COptions::m_SoundNewmail},
      {u"OsTimeZone", Kind::Flag, true, true, &COptions::m_OsTimeZone},
      {u"BalloonAppearTime", Kind::Number, true, true, &COptions::m_BalloonAppearTime},
      {u"LogoZoomPreview", Kind::Number, true, true, &COptions::m_LogoZoomPreview},
      {u"LogoGridPreview", Kind::Number, true, true, &COptions::m_LogoGridPreview},
      {u"LogoZoom", Kind::Number, true, true, &COptions::m_LogoZoom},
      {u"LogoGrid", Kind::Number, true, true, &COptions::m_LogoGrid},
      {u"FaxZoomPreview", Kind::Number, true, true, &COptions::m_FaxZoomPreview},
      {u"FaxGridPreview", Kind::Number, true, true, &COptions::m_FaxGridPreview},
      {u"FaxZoom", Kind::Number, true, true, &COptions::m_FaxZoom},
      {u"FaxGrid", Kind::Number, true, true, &COptions::m_FaxGrid},
      {u"Language", Kind::Number, true, true, &COptions::m_Language},
      {u"LeftFaxMargin", Kind::Number, true, true, &COptions::m_LeftFaxMargin},
      {u"DownloadTreshhold", Kind::Number, true, true, &COptions::m_DownloadTreshhold},
      {u"VoiceLang", Kind::Number, true, true, &COptions::m_VoiceLang},
      {u"SoftUpdateAuto", Kind::Flag, true, true, &COptions::m_SoftUpdateAuto},
      {u"G4Output", Kind::Number, true, true, &COptions::m_G4Output},
      {u"G3Output", Kind::Number, true, true, &COptions::m_G3Output},
      {u"DeliveryReceipt", Kind::Flag, true, true, &COptions::m_DeliveryReceipt},
      {u"NonDeliveryReceipt", Kind::Flag, true, true, &COptions::m_NonDeliveryReceipt},
      {u"ReadReceipt", Kind::Flag, true, true, &COptions::m_ReadReceipt},
      {u"NonReadReceipt", Kind::Flag, true, true, &COptions::m_NonReadReceipt},
      {u"logZm", Kind::Number, true, true, &COptions::m_logZm},
      {u"logZmPrev", Kind::Number, true, true, &COptions::m_logZmPrev},
      {u"FaxZm", Kind::Number, true, true, &COptions::m_FaxZm},
      {u"FaxZmPrev", Kind::Number, true, true, &COptions::m_FaxZmPrev},
      {u"bCommunicationsBarAutoHide", Kind::Flag, true, true, &COptions::m_bCommunicationsBarAutoHide},
      {u"bCommunicationsBarOnNewMail", Kind::Flag, true, true, &COptions::m_bCommunicationsBarOnNewMail},
      {u"bCommunicationsBarOnPickupPhone", Kind::Flag, true, true, &COptions::m_bCommunicationsBarOnPickupPhone},
      {u"bCommunicationsBarOnIncomingCall", Kind::Flag, true, true, &COptions::m_bCommunicationsBarOnIncomingCall},
      {u"tbNoBrk", Kind::Flag, true, true, &COptions::m_tbNoBrk},
      {u"PhoneWithMail", Kind::Flag, true, true, &COptions::m_PhoneWithMail},
      Block(u"rectMessageWnd", true, true, [](COptions& o) -> void* { return &o.m_rectMessageWnd; }, sizeof(COptions::m_rectMessageWnd)),
      Block(u"rectDbWnd", true, true, [](COptions& o) -> void* { return &o.m_rectDbWnd; }, sizeof(COptions::m_rectDbWnd)),
      Block(u"FaxTxtFnt", true, true, [](COptions& o) -> void* { return &o.m_FaxTxtFnt; }, sizeof(COptions::m_FaxTxtFnt)),
      Block(u"FaxLogoFnt", true, true, [](COptions& o) -> void* { return &o.m_FaxLogoFnt; }, sizeof(COptions::m_FaxLogoFnt)),
      Block(u"FaxTxtFntCol", true, true, [](COptions& o) -> void* { return &o.m_FaxTxtFntCol; }, sizeof(COptions::m_FaxTxtFntCol)),
      Block(u"FaxFillCol", true, true, [](COptions& o) -> void* { return &o.m_FaxFillCol; }, sizeof(COptions::m_FaxFillCol)),
      Block(u"FaxLineCol", true, true, [](COptions& o) -> void* { return &o.m_FaxLineCol; }, sizeof(COptions::m_FaxLineCol)),
      Block(u"InfoRect", true, true, [](COptions& o) -> void* { return &o.m_InfoRect; }, sizeof(COptions::m_InfoRect)),
      Block(u"Margins", true, true, [](COptions& o) -> void* { return &o.m_Margins; }, sizeof(COptions::m_Margins)),
      {u"tbFileAct", Kind::Flag, true, true, &COptions::m_tbFileAct},
      {u"tbFaxZoom", Kind::Flag, true, true, &COptions::m_tbFaxZoom},
      {u"tbFaxPageSel", Kind::Flag, true, true, &COptions::m_tbFaxPageSel},
      {u"tbFaxEdit", Kind::Flag, true, true, &COptions::m_tbFaxEdit},
      {u"tbEdit", Kind::Flag, true, true, &COptions::m_tbEdit},
      {u"tbTxt", Kind::Flag, true, true, &COptions::m_tbTxt},
      {u"tbPmfSkip", Kind::Flag, true, true, &COptions::m_tbPmfSkip},
      {u"tbFind", Kind::Flag, true, true, &COptions::m_tbFind},
      {u"tbWavPlay", Kind::Flag, true, true, &COptions::m_tbWavPlay},
      {u"tbLogoFields", Kind::Flag, true, true, &COptions::m_tbLogoFields},
      {u"tbLogoZoom", Kind::Flag, true, true, &COptions::m_tbLogoZoom},
      {u"tbCovEdit", Kind::Flag, true, true, &COptions::m_tbCovEdit},
      {u"tbAttach", Kind::Flag, true, true, &COptions::m_tbAttach},
      {u"DeleteUnreadDocs", Kind::Flag, false, true, &COptions::m_DeleteUnreadDocs},
      {u"DeleteFileAsk", Kind::Flag, false, true, &COptions::m_DeleteFileAsk},
      {u"NoSbjDlg", Kind::Flag, true, true, &COptions::m_NoSbjDlg},
      {u"TelephoneMonitor", Kind::Flag, true, true, &COptions::m_TelephoneMonitor},
      {u"HadDialToolbar", Kind::Flag, true, true, &COptions::m_HadDialToolbar},
      {u"HadPresenceToolbar", Kind::Flag, true, true, &COptions::m_HadPresenceToolbar},
      {u"winSTime", Kind::Flag, true, true, &COptions::m_winSTime},
      {u"winSFaxt", Kind::Flag, true, true, &COptions::m_winSFaxt},
      {u"winSPrio", Kind::Flag, true, true, &COptions::m_winSPrio},
      {u"winSSheet", Kind::Flag, true, true, &COptions::m_winSSheet},
      {u"winCC", Kind::Flag, true, true, &COptions::m_winCC},
      {u"winBCC", Kind::Flag, true, true, &COptions::m_winBCC},
      {u"lastTxtFormat", Kind::Number, true, true, &COptions::m_lastTxtFormat},
      {u"SoftUpdateSkipVersion", Kind::String, true, true, &COptions::m_SoftUpdateSkipVersion},
      {u"strG3Route", Kind::String, true, true, &COptions::m_strG3Route},
      {u"strG4Route", Kind::String, true, true, &COptions::m_strG4Route},
      {u"strG3RoutePrinter", Kind::String, true, true, &COptions::m_strG3RoutePrinter},
      {u"strG4RoutePrinter", Kind::String, true, true, &COptions::m_strG4RoutePrinter},
      {u"lastSavePath", Kind::String, true, true, &COptions::m_lastSavePath},
      {u"LocalPhone", Kind::String, true, true, &COptions::m_LocalPhone},
      {u"LastFontInCombo", Kind::String, true, true, &COptions::m_LastFontInCombo},
      {u"FontSize", Kind::Number, true, true, &COptions::m_FontSize},
      {u"FontSizeHtml", Kind::Number, true, true, &COptions::m_FontSizeHtml},
      {u"PrHdrSet", Kind::Number, true, true, &COptions::m_PrHdrSet},
      {u"FaxOverPrint", Kind::Flag, true, true, &COptions::m_FaxOverPrint},
      {u"FaxPrintMode", Kind::Number, true, true, &COptions::m_FaxPrintMode},
      {u"VoicePlayPc2", Kind::Number, true, true, &COptions::m_VoicePlayPc2},
      {u"VoiceMailFormat", Kind::Number, true, true, &COptions::m_VoiceMailFormat},
      {u"SeekSelection", Kind::Number, true, true, &COptions::m_SeekSelection},
      {u"AppendSource", Kind::Flag, true, true, &COptions::m_AppendSource},
      {u"Units", Kind::Number, true, true, &COptions::m_Units},
      {u"WordSel", Kind::Number, true, true, &COptions::m_WordSel},
      {u"Signature", Kind::Flag, true, false, &COptions::m_Signature},
      {u"SignatureReply", Kind::Flag, true, false, &COptions::m_SignatureReply},
      {u"SignatureForward", Kind::Flag, true, false, &COptions::m_SignatureForward},
      {u"MonitoringSucceededFromPhone", Kind::Flag, true, false, &COptions::m_MonitoringSucceededFromPhone},
      {u"sbSig1", Kind::Flag, true, false, &COptions::m_sbSig1},
      {u"bFetchLayoutsAllways", Kind::Flag, true, false, &COptions::m_bFetchLayoutsAllways},
      {u"ServerPollRate", Kind::Number, true, false, &COptions::m_ServerPollRate},
      {u"AutomaticLoginProfile", Kind::String, true, false, &COptions::m_AutomaticLoginProfile},
  };
  return values;
}

}  // namespace

// Call this before Load. The language steers the defaults of m_VoiceLang, m_VoiceMailFormat and
// m_FaxlogoA4, and ApplyRules reads the platform code; a later call changes nothing that is
// already loaded.
void COptions::SetEnvironment(LANGID interfaceLanguage, int platformCode) {
  m_interfaceLanguage = interfaceLanguage;
  m_platformCode = platformCode;
}

bool COptions::IsEnglishUs() const { return m_interfaceLanguage == kEnglishUs; }

// English (United States) and Portuguese (Brazil) keep the full identifier; other languages are
// cut to the ten bits of the primary language. German 0x0407 gives 0x07, and Portuguese (Portugal)
// 0x0816 gives 0x16, which stays distinct from Brazil's 0x0416.
DWORD COptions::DefaultVoiceLanguage() const {
  if (m_interfaceLanguage == kEnglishUs || m_interfaceLanguage == kPortugueseBrazil) return m_interfaceLanguage;
  return m_interfaceLanguage & 0x3FF;
}

// LOCALE_IMEASURE is "1" for the US system and "0" for metric, which become unit 0 (inch) and unit
// 1 (centimetre). The buffer starts zeroed, so an empty answer also selects centimetres.
DWORD COptions::DefaultUnits() {
  WCHAR measure[4] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, measure, 4);
  return (measure[0] == u'1' && measure[1] == 0) ? 0 : 1;
}

// A negative lfHeight asks for a character height of 12, not a cell height. It must not be 0,
// since ApplyRules takes a zero height as an unusable font and puts this one in its place.
LOGFONTA COptions::DefaultFont() {
  LOGFONTA font{};
  font.lfHeight = -12;
  font.lfWeight = 400;
  std::strcpy(font.lfFaceName, "Courier New");
  return font;
}

// Must run before LoadUserValues, which passes the value a member holds as the default for a
// missing registry entry; a member left out here would offer its leftover from an earlier load.
// The two deletion flags are absent because ApplyRules sets them on each load.
void COptions::SetDefaults() {
  m_tbTree = TRUE;
  m_sbTxt = FALSE;
  m_sbWav = FALSE;
  m_sbFax = FALSE;
  m_previewRead = FALSE;
  m_previewUnread = FALSE;
  m_previewSubject = FALSE;
  m_DeleteOnLogout = FALSE;
  m_SMSCounter = TRUE;
  m_TelephonyHistoryLast = TRUE;
  m_DlgCall = TRUE;
  m_DlgNewmail = TRUE;
  m_SoundCall = TRUE;
  m_SoundGreet = TRUE;
  m_SoundNewmail = TRUE;
  m_OsTimeZone = TRUE;
  m_BalloonAppearTime = 30;
  m_LogoZoomPreview = 0;
  m_LogoGridPreview = 1;
  m_LogoZoom = 0;
  m_LogoGrid = 1;
  m_FaxZoomPreview = 0;
  m_FaxGridPreview = 0;
  m_FaxZoom = 0;
  m_FaxGrid = 0;
  m_Language = 1033;
  m_LeftFaxMargin = 10;
  m_DownloadTreshhold = 0;
  m_VoiceLang = DefaultVoiceLanguage();
  m_SoftUpdateAuto = TRUE;
  m_G4Output = 0;
  m_G3Output = 0;
  m_DeliveryReceipt = FALSE;
  m_NonDeliveryReceipt = TRUE;
  m_ReadReceipt = FALSE;
  m_NonReadReceipt = FALSE;
  m_logZm = 50;
  m_logZmPrev = 50;
  m_FaxZm = 50;
  m_FaxZmPrev = 50;
  m_bCommunicationsBarAutoHide = TRUE;
  m_bCommunicationsBarOnNewMail = TRUE;
  m_bCommunicationsBarOnPickupPhone = TRUE;
  m_bCommunicationsBarOnIncomingCall = TRUE;
  m_tbNoBrk = TRUE;
  m_PhoneWithMail = TRUE;
  m_rectMessageWnd = kDefaultWindowRect;
  m_rectDbWnd = kDefaultWindowRect;
  m_FaxTxtFnt = DefaultFont();
  m_FaxLogoFnt = DefaultFont();
  m_FaxTxtFntCol = 0;
  m_FaxFillCol = 255;
  m_FaxLineCol = 0;
  m_InfoRect = kDefaultInfoRect;
  m_Margins = kDefaultMargins;
  m_tbFileAct = TRUE;
  m_tbFaxZoom = TRUE;
  m_tbFaxPageSel = TRUE;
  m_tbFaxEdit = TRUE;
  m_tbEdit = FALSE;
  m_tbTxt = TRUE;
  m_tbPmfSkip = FALSE;
  m_tbFind = FALSE;
  m_tbWavPlay = TRUE;
  m_tbLogoFields = FALSE;
  m_tbLogoZoom = FALSE;
  m_tbCovEdit = TRUE;
  m_tbAttach = TRUE;
  m_NoSbjDlg = FALSE;
  m_TelephoneMonitor = TRUE;
  m_HadDialToolbar = FALSE;
  m_HadPresenceToolbar = FALSE;
  m_winSTime = FALSE;
  m_winSFaxt = FALSE;
  m_winSPrio = FALSE;
  m_winSSheet = FALSE;
  m_winCC = FALSE;
  m_winBCC = FALSE;
  m_lastTxtFormat = 4;
  m_SoftUpdateSkipVersion = u"0";
  m_strG3Route = u"";
  m_strG4Route = u"";
  m_strG3RoutePrinter = u"DEFAULT";
  m_strG4RoutePrinter = u"DEFAULT";
  m_lastSavePath = u"";
  m_LocalPhone = u"";
  m_LastFontInCombo = u"Arial";
  m_FontSize = static_cast<DWORD>(-1);
  m_FontSizeHtml = 2;
  m_PrHdrSet = 2;
  m_FaxOverPrint = FALSE;
  m_FaxPrintMode = 1;
  m_VoicePlayPc2 = 0;
  // 0 makes recordings mu-law and 1 A-law, so English (United States) starts with mu-law and other
  // languages with A-law.
  m_VoiceMailFormat = IsEnglishUs() ? 0u : 1u;
  m_SeekSelection = 3;
  m_AppendSource = FALSE;
  m_Units = DefaultUnits();
  m_WordSel = 1;
  m_Signature = TRUE;
  m_SignatureReply = TRUE;
  m_SignatureForward = TRUE;
  m_MonitoringSucceededFromPhone = FALSE;
  m_sbSig1 = FALSE;
  m_bFetchLayoutsAllways = FALSE;
  m_ServerPollRate = 3;
  m_AutomaticLoginProfile = u"";
  // Matters when the user key cannot be created: LoadUserValues then returns early, and the
  // signatures of a previous load would remain.
  for (CString& signature : m_Signatures) signature.Empty();
}

// FaxlogoA4 goes through a key opened with Create, so that a missing value can be written with its
// default. The other values use keys opened for reading, which needs no right to write to the
// machine branch; they are preset, so a key that does not open leaves the presets.
void COptions::LoadMachineValues() {
  const DWORD faxlogoDefault = IsEnglishUs() ? 0 : 1;
  CAppKey machine;
  if (machine.Create(HKEY_LOCAL_MACHINE, kMachineKey)) {
    m_FaxlogoA4 = machine.GetDwordDefault(faxlogoDefault, u"FaxlogoA4");
  } else {
    m_FaxlogoA4 = faxlogoDefault;
  }
  m_AutomaticPollInbox = m_TcpipFromHostname = m_MultipleTempPath = 1;
  CAppKey readOnly;
  if (readOnly.Open(HKEY_LOCAL_MACHINE, kMachineKey, KEY_READ)) {
    readOnly.GetDword(m_AutomaticPollInbox, u"AutomaticPollInbox");
    readOnly.GetDword(m_TcpipFromHostname, u"TcpipFromHostname");
    readOnly.GetDword(m_MultipleTempPath, u"MultipleTempPath");
  }
  m_NoControlPanel = 0;
  CKey policy;
  if (policy.Open(HKEY_CURRENT_USER, kPolicyKey, KEY_READ)) policy.GetDword(m_NoControlPanel, u"NoControlPanel");
}

void COptions::LoadUserValues() {
  CAppKey key;
  if (!key.Create(HKEY_CURRENT_USER, kUserKey)) return;  // every value keeps its default
  for (const Row& v : UserValues()) {
    if (!v.load) continue;
    switch (v.kind) {
      case Kind::Flag: this->*v.flag = key.GetFlagDefault(static_cast<BYTE>(this->*v.flag), v.name); break;
      case Kind::Number: this->*v.number = key.GetDwordDefault(this->*v.number, v.name); break;
      // Target and default are the same member, so the default is handed over as a copy that stays
      // intact while the call writes to its target. The block case below copies its bytes for the
      // same reason.
      case Kind::String: key.GetStringDefault(this->*v.text, CString(this->*v.text), v.name); break;
      case Kind::Block: {
        void* field = v.block(*this);
        std::vector<BYTE> fallback(static_cast<const BYTE*>(field), static_cast<const BYTE*>(field) + v.size);
        key.GetBinaryDefault(field, fallback.data(), v.size, v.name);
        break;
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    CString name;
    name.Format(u"Signature%d", i);
    key.GetStringDefault(m_Signatures[i], u"", name);
  }
}

void COptions::ApplyRules() {
  if (m_Language == 0) m_Language = 1033;
  // Both calls affect the calling thread alone, so Load has to run on the thread whose locale
  // should follow the chosen language.
  SetThreadLocale(MAKELCID(static_cast<WORD>(m_Language), SORT_DEFAULT));
  SetThreadUILanguage(static_cast<LANGID>(m_Language));
  if (m_Units > 3) m_Units = 0;
  // Keeps the size within 1 to 7: 0 becomes 1, 7 stays and 9 becomes 7.
  if (m_FontSizeHtml == 0) m_FontSizeHtml = 1;
  else if (m_FontSizeHtml > 6) m_FontSizeHtml = 7;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  for (RECT* r : {&m_rectMessageWnd, &m_rectDbWnd}) {
    // Moves the window back without resizing it: left -30 and right 470 become 0 and 500. right is
    // adjusted first because the sum needs the old left.
    if (r->left < 0) {
      r->right -= r->left;
      r->left = 0;
    }
    if (r->top < 0) {
      r->bottom -= r->top;
      r->top = 0;
    }
    // A window wider than the screen shrinks to 500: on a screen of 1920, 0 to 2560 becomes 0 to
    // 500. GetSystemMetrics returns 0 on failure, and without the first test such a 0 would shrink
    // a normal window.
    if (screenWidth > 0 && r->right - r->left > screenWidth) r->right = r->left + 500;
    if (screenHeight > 0 && r->bottom - r->top > screenHeight) r->bottom = r->top + 280;
  }
  for (LOGFONTA* font : {&m_FaxTxtFnt, &m_FaxLogoFnt})
    if (font->lfHeight == 0) *font = DefaultFont();
  // One margin that is too small replaces the whole set: left 300 with the others at 1000 gives
  // 1440 on each side.
  if (m_Margins.left < kSmallestMargin || m_Margins.top < kSmallestMargin || m_Margins.right < kSmallestMargin ||
      m_Margins.bottom < kSmallestMargin)
    m_Margins = kDefaultMargins;
  // Their table rows are not read, so each load ends with TRUE whatever the registry holds; a
  // FALSE set during a session is saved but not read back.
  m_DeleteUnreadDocs = TRUE;
  m_DeleteFileAsk = TRUE;
  // Overrides what the user stored, and since both rows are saved, the next Save writes FALSE to
  // the registry as well.
  if (m_platformCode == 1 || m_platformCode == 2) m_previewRead = m_previewUnread = FALSE;
}

void COptions::LoadMru() {
  m_mru.clear();
  CAppKey key;
  if (!key.Open(HKEY_CURRENT_USER, kMruKey, KEY_READ)) return;
  // A missing or empty entry is skipped, not taken as the end: with mru0 and mru2 present the list
  // has two. The limit applies here alone; AddRecentRecipient and SaveMru do not trim the list.
  for (int i = 0; i < kMruLoadLimit; ++i) {
    CString name, entry;
    name.Format(u"mru%d", i);
    if (key.GetString(entry, name) && !entry.IsEmpty()) m_mru.push_back(entry);
  }
}

// The order matters: defaults first, because the registry readers fall back on them; the rules
// after the user values they correct; the stamp loader after both, so that it finds corrected
// options. m_loaded comes last and is what lets Save write.
void COptions::Load() {
  for (int i = 0; i < kUnitCount; ++i) {
    CString text;
    m_units[i].abbreviation = text.LoadString(m_units[i].abbreviationId) ? text : CString(kFallbackAbbreviations[i]);
  }
  SetDefaults();
  LoadMachineValues();
  LoadUserValues();
  OptionsLog().debug("iPlayVoiceDevice in COptions initial %d", static_cast<int>(m_VoicePlayPc2));
  ApplyRules();
  if (StampLoader loader = g_stamp_loader.load()) {
    std::vector<CString> stamps;
    loader(stamps);
  }
  LoadMru();
  m_loaded = true;
}

void COptions::SetStampLoader(StampLoader loader) { g_stamp_loader = loader; }

void COptions::SaveMru() {
  CAppKey::DeleteTree(HKEY_CURRENT_USER, u"MRU");
  CAppKey::DeleteTree(HKEY_CURRENT_USER, u"MRUS");
  // The old entries go first, so that a shorter list leaves none of them behind.
  CAppKey::DeleteTree(HKEY_CURRENT_USER, kMruKey);
  CAppKey key;
  if (!key.Create(HKEY_CURRENT_USER, kMruKey)) return;
  // The front of the list is the latest recipient, so mru0 is the most recent one and the order
  // survives the next load.
  for (std::size_t i = 0; i < m_mru.size(); ++i) {
    CString name;
    name.Format(u"mru%d", static_cast<int>(i));
    key.SetString(m_mru[i], name);
  }
}

void COptions::Save() {
  // Before Load the members hold their initialisers from the header, mostly zero, and writing
  // those would wipe the user's settings.
  if (!m_loaded) return;
  CAppKey machine;
  // Open can fail for a user without write access to the machine branch; that value is then left
  // alone and the user values are still saved.
  if (machine.Open(HKEY_LOCAL_MACHINE, kMachineKey, KEY_ALL_ACCESS)) machine.SetDword(m_FaxlogoA4, u"FaxlogoA4");
  CAppKey key;
  if (key.Create(HKEY_CURRENT_USER, kUserKey)) {
    for (const Row& v : UserValues()) {
      if (!v.save) continue;
      switch (v.kind) {
        case Kind::Flag: key.SetFlag(this->*v.flag ? 1 : 0, v.name); break;
        case Kind::Number: key.SetDword(this->*v.number, v.name); break;
        case Kind::String: key.SetString(this->*v.text, v.name); break;
        case Kind::Block: key.SetBinary(v.block(*this), v.size, v.name); break;
      }
    }
  }
  SaveMru();
}

// Moves an existing entry instead of duplicating it: adding C to A, B, C gives C, A, B. The loop
// must stop after the erase, which invalidates its iterator.
void COptions::AddRecentRecipient(const CString& recipient) {
  for (auto it = m_mru.begin(); it != m_mru.end(); ++it) {
    if (*it == recipient) {
      m_mru.erase(it);
      break;
    }
  }
  m_mru.insert(m_mru.begin(), recipient);
}

// m_Units is public and can change after ApplyRules has checked it, so the index is tested again;
// a value above 3 reads as inches.
const MeasurementUnit& COptions::CurrentUnit() const { return m_units[m_Units < kUnitCount ? m_Units : 0]; }

// Splits the text where strtof stops; what follows, after blanks, must be empty or match an
// abbreviation in full. With 568 twips to the centimetre, "2 cm" and "2cm" both give 1136. On
// failure twips is left untouched.
bool COptions::ParseMeasurement(LPCTSTR text, int& twips) const {
  if (!text || !*text) return false;
  std::string narrow;
  // Characters outside ASCII become 0x7F, which cannot be part of a number, so strtof stops there
  // instead of meeting a truncated character that happens to look like a digit.
  for (const WCHAR* p = text; *p; ++p) narrow += (*p < 0x80) ? static_cast<char>(*p) : '\x7f';
  const char* start = narrow.c_str();
  char* end = nullptr;
  const float number = std::strtof(start, &end);
  if (end == start) return false;
  while (*end == ' ' || *end == '\t') ++end;
  int perUnit = CurrentUnit().twipsPerUnit;
  if (*end) {
    const CString rest(end);
    int found = -1;
    for (int i = 0; i < kUnitCount && found < 0; ++i)
      if (!m_units[i].abbreviation.IsEmpty() && rest.CompareNoCase(m_units[i].abbreviation) == 0) found = i;
    if (found < 0) return false;
    perUnit = m_units[found].twipsPerUnit;
  }
  // For example, 0.125 points is 0.125 * 20 = 2.5 twips and gives 3; -0.125 gives -3.
  const double value = std::round(static_cast<double>(number) * perUnit);  // half away from zero
  // strtof also accepts "inf" and "nan". The range test is negated because comparisons with NaN
  // are false, so NaN is refused here together with values that do not fit an int.
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) return false;
  twips = static_cast<int>(value);
  return true;
}

// Works out the digits in integers to learn how many places to show; the text itself, sign
// included, comes from the division passed to Format. 852 twips in centimetres (568) with two
// decimals give the digits 1, 5, 0, so one place is shown: "1.5 cm".
CString COptions::PrintTwips(int twips, int decimals) const {
  const MeasurementUnit& unit = CurrentUnit();
  const long long t = unit.twipsPerUnit;
  // A negative count would make the vector below empty or ask for a huge size.
  if (decimals < 0) decimals = 0;
  std::vector<int> digits(static_cast<std::size_t>(decimals) + 1);
  // Widened before llabs, since the magnitude of the smallest int does not fit an int.
  long long r = std::llabs(static_cast<long long>(twips));
  for (int k = 0; k <= decimals; ++k) {
    digits[k] = static_cast<int>(r / t);
    r = (r % t) * 10;
  }
  if (r >= t / 2) {
    ++digits[decimals];
    for (int k = decimals; k > 0 && digits[k] >= 10; --k) {
      digits[k] = 0;
      ++digits[k - 1];
    }
  }
  int shown = decimals;
  while (shown > 0 && digits[shown] == 0) --shown;
  CString text;
  text.Format(u"%.*f", shown, static_cast<double>(twips) / static_cast<double>(t));
  // Without an abbreviation the bare number is printed, which ParseMeasurement reads back in the
  // current unit.
  if (!unit.abbreviation.IsEmpty()) {
    if (unit.blank) text += u" ";
    text += unit.abbreviation;
  }
  return text;
}
