// The main client's options: one process-wide object loaded from the registry at start-up and
// saved at exit. User values live under the application key's "GUI" sub key of the current user
// (every missing value is written with its default when loaded, so after the first start the key
// holds them all), machine values under "Internal" of the local machine, the recently used
// recipients under "Mru2". Also the measurement units of the rich-text editor: reading a length
// with its unit and printing twips in the current unit.
#pragma once

#include <vector>

#include "afx.h"
#include "win32/gdi_text.h"
#include "win32/locale.h"

// One measurement unit: twips per unit, ruler divisions, minimum move and its abbreviation.
struct MeasurementUnit {
  int twipsPerUnit;
  int smallDivision;
  int mediumDivision;
  int largeDivision;
  int minimumMove;
  UINT abbreviationId;  // string table id
  bool blank;           // a blank separates number and abbreviation
  CString abbreviation;
};

class COptions {
 public:
  static constexpr int kUnitCount = 4;  // inch, centimetre, point, pica
  static constexpr int kMruLoadLimit = 40;

  // The interface language and the platform code the load depends on (English (United States)
  // and platform 0 until set).
  void SetEnvironment(LANGID interfaceLanguage, int platformCode);
  // Loads the unit abbreviations, the machine values, the policy, the user values and the
  // recently used list.
  void Load();
  // Writes everything back; nothing when the object was never loaded.
  void Save();
  bool IsLoaded() const { return m_loaded; }
  // The fax editor's stamp loader: each load calls it once, after the user values, with a list
  // that is then dropped (the editor keeps what it needs). None until the editor installs one.
  using StampLoader = void (*)(std::vector<CString>& stamps);
  static void SetStampLoader(StampLoader loader);

  // Moves the recipient to the front of the recently used list.
  void AddRecentRecipient(const CString& recipient);
  const std::vector<CString>& RecentRecipients() const { return m_mru; }

  // A number, optionally followed by one of the unit abbreviations (any case), in twips of that
  // unit or of the current one; rounded half away from zero. False for an empty text, no number
  // or an unknown unit.
  bool ParseMeasurement(LPCTSTR text, int& twips) const;
  // Twips in the current unit with up to `decimals` places (trailing zero places dropped),
  // followed by the unit's abbreviation.
  CString PrintTwips(int twips, int decimals) const;
  const MeasurementUnit& CurrentUnit() const;
  const MeasurementUnit& Unit(int index) const { return m_units[index]; }

  // Machine values and the policy.
  DWORD m_FaxlogoA4 = 0;
  DWORD m_AutomaticPollInbox = 1;
  DWORD m_TcpipFromHostname = 1;
  DWORD m_MultipleTempPath = 1;
  DWORD m_NoControlPanel = 0;

  // Flags (REG_DWORD 0 or 1).
  BOOL m_tbTree = FALSE;
  BOOL m_DlgCall = FALSE;
  BOOL m_DlgNewmail = FALSE;
  BOOL m_SoundCall = FALSE;
  BOOL m_SoundGreet = FALSE;
  BOOL m_SoundNewmail = FALSE;
  BOOL m_OsTimeZone = FALSE;
  BOOL m_NonDeliveryReceipt = FALSE;
  BOOL m_bCommunicationsBarAutoHide = FALSE;
  BOOL m_bCommunicationsBarOnNewMail = FALSE;
  BOOL m_bCommunicationsBarOnPickupPhone = FALSE;
  BOOL m_bCommunicationsBarOnIncomingCall = FALSE;
  BOOL m_tbFileAct = FALSE;
  BOOL m_tbFaxZoom = FALSE;
  BOOL m_tbFaxPageSel = FALSE;
  BOOL m_tbFaxEdit = FALSE;
  BOOL m_tbCovEdit = FALSE;
  BOOL m_tbAttach = FALSE;
  BOOL m_tbTxt = FALSE;
  BOOL m_tbWavPlay = FALSE;
  BOOL m_SMSCounter = FALSE;
  BOOL m_TelephonyHistoryLast = FALSE;
  BOOL m_tbNoBrk = FALSE;
  BOOL m_PhoneWithMail = FALSE;
  BOOL m_Signature = FALSE;
  BOOL m_SignatureReply = FALSE;
  BOOL m_SignatureForward = FALSE;
  BOOL m_TelephoneMonitor = FALSE;
  BOOL m_SoftUpdateAuto = FALSE;
  BOOL m_MonitoringSucceededFromPhone = FALSE;
  BOOL m_sbTxt = FALSE;
  BOOL m_sbWav = FALSE;
  BOOL m_sbFax = FALSE;
  BOOL m_sbSig1 = FALSE;
  BOOL m_DeliveryReceipt = FALSE;
  BOOL m_ReadReceipt = FALSE;
  BOOL m_NonReadReceipt = FALSE;
  BOOL m_tbEdit = FALSE;
  BOOL m_NoSbjDlg = FALSE;
  BOOL m_tbLogoFields = FALSE;
  BOOL m_tbLogoZoom = FALSE;
  BOOL m_tbPmfSkip = FALSE;
  BOOL m_tbFind = FALSE;
  BOOL m_previewRead = FALSE;
  BOOL m_previewUnread = FALSE;
  BOOL m_previewSubject = FALSE;
  BOOL m_DeleteOnLogout = FALSE;
  BOOL m_winSTime = FALSE;
  BOOL m_winSFaxt = FALSE;
  BOOL m_winSPrio = FALSE;
  BOOL m_winSSheet = FALSE;
  BOOL m_winCC = FALSE;
  BOOL m_winBCC = FALSE;
  BOOL m_bFetchLayoutsAllways = FALSE;
  BOOL m_HadDialToolbar = FALSE;
  BOOL m_HadPresenceToolbar = FALSE;
  BOOL m_AppendSource = FALSE;
  BOOL m_FaxOverPrint = FALSE;
  BOOL m_DeleteUnreadDocs = FALSE;
  BOOL m_DeleteFileAsk = FALSE;
  // Numbers (REG_DWORD).
  DWORD m_ServerPollRate = 0;
  DWORD m_BalloonAppearTime = 0;
  DWORD m_LogoZoomPreview = 0;
  DWORD m_LogoZoom = 0;
  DWORD m_FaxZoomPreview = 0;
  DWORD m_FaxGridPreview = 0;
  DWORD m_FaxZoom = 0;
  DWORD m_FaxGrid = 0;
  DWORD m_LogoGridPreview = 0;
  DWORD m_LogoGrid = 0;
  DWORD m_Language = 0;
  DWORD m_logZm = 0;
  DWORD m_logZmPrev = 0;
  DWORD m_FaxZm = 0;
  DWORD m_FaxZmPrev = 0;
  DWORD m_lastTxtFormat = 0;
  DWORD m_G4Output = 0;
  DWORD m_G3Output = 0;
  DWORD m_LeftFaxMargin = 0;
  DWORD m_DownloadTreshhold = 0;
  DWORD m_VoiceLang = 0;
  DWORD m_VoicePlayPc2 = 0;
  DWORD m_VoiceMailFormat = 0;
  DWORD m_SeekSelection = 0;
  DWORD m_PrHdrSet = 0;
  DWORD m_FaxPrintMode = 0;
  DWORD m_Units = 0;
  DWORD m_FontSize = 0;
  DWORD m_FontSizeHtml = 0;
  DWORD m_WordSel = 0;
  // Strings (REG_SZ); the signatures are "Signature0" to "Signature3".
  CString m_SoftUpdateSkipVersion;
  CString m_strG3Route;
  CString m_strG4Route;
  CString m_strG3RoutePrinter;
  CString m_strG4RoutePrinter;
  CString m_lastSavePath;
  CString m_LocalPhone;
  CString m_LastFontInCombo;
  CString m_AutomaticLoginProfile;
  CString m_Signatures[4];
  // Blocks (REG_BINARY of their exact size).
  RECT m_rectMessageWnd{};
  RECT m_rectDbWnd{};
  LOGFONTA m_FaxTxtFnt{};
  LOGFONTA m_FaxLogoFnt{};
  COLORREF m_FaxTxtFntCol{};
  COLORREF m_FaxLineCol{};
  COLORREF m_FaxFillCol{};
  RECT m_Margins{};
  RECT m_InfoRect{};

 private:
  bool IsEnglishUs() const;
  DWORD DefaultVoiceLanguage() const;
  static DWORD DefaultUnits();
  static LOGFONTA DefaultFont();
  void SetDefaults();
  void LoadMachineValues();
  void LoadUserValues();
  void ApplyRules();
  void LoadMru();
  void SaveMru();

  LANGID m_interfaceLanguage = 0x0409;
  int m_platformCode = 0;
  bool m_loaded = false;
  std::vector<CString> m_mru;
  MeasurementUnit m_units[kUnitCount] = {
      {1440, 180, 720, 1440, 90, 5411, false, {}},
      {568, 142, 284, 568, 142, 812, true, {}},
      {20, 120, 720, 720, 100, 223, true, {}},
      {240, 240, 1440, 1440, 120, 224, true, {}},
  };
};
