// Four pages of the options sheet: fax print output, general (telephony), signatures and the
// interface. They edit the application's COptions members (which COptions writes to the registry
// under their value names) and, through OptionSession, the session's signatures, immediate mail
// notification and own-phone monitor. Each control the user changes marks its page modified.
#pragma once

#include <functional>
#include <string>

#include "afxdlgs.h"
#include "client_framework/filtered_edit.h"
#include "client_options/options.h"
#include "directory/signatures.h"

// What the pages need of the session.
struct OptionSession {
  bool loggedIn = false;
  std::string ownPhoneNumber;  // the user's monitored phone, stored form
  // The system's user mask holds the field (FAXG4 decides whether the G4 settings are shown).
  std::function<bool(const std::string& field)> hasSystemMask;
  std::function<bool()> directNotification;
  std::function<void(bool wish)> setDirectNotification;
  std::function<void()> monitorOwnPhone;
  std::function<void()> releaseOwnPhone;
  std::function<void()> syncPhoneDatabase;
  std::function<directory::SignatureSettings()> signatures;
  std::function<bool(const directory::SignatureSettings&)> saveSignatures;
  int platformClass = 0;     // 1 and 2: the interface language cannot be chosen
  LANGID uiLanguage = 1033;  // the interface language in use
  bool italianMenu = false;  // the language resources hold the Italian menu
};

// A page that marks itself modified when the user changes one of its controls (a click, an edit
// or a selection), except the control `unmarked`.
class COptionPage : public CPropertyPage {
 public:
  explicit COptionPage(UINT templateId, int unmarked = 0) : CPropertyPage(templateId), m_unmarked(unmarked) {}

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  bool m_ready = false;  // the controls hold their first values

 private:
  int m_unmarked;
};

// "Fax Print Output": where received G3 and G4 faxes are printed.
class CServiceTeminalPage : public COptionPage {
 public:
  CServiceTeminalPage(COptions& options, const OptionSession& session);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  afx_msg void OnOutputChoice();
  DECLARE_MESSAGE_MAP()

 private:
  void EnableEdits();
  COptions& m_options;
  const OptionSession& m_session;
  int m_nG3 = 0, m_nG4 = 0;
  CString m_strG3Route, m_strG3Printer, m_strG4Route, m_strG4Printer;
};

// "General": voice mail playing, fax stationery paper, cached messages, call history, phone
// monitoring, the local phone number, the time zone and the immediate mail notification.
class CDlgTelephony : public COptionPage {
 public:
  CDlgTelephony(COptions& options, const OptionSession& session);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnApply() override;

 private:
  COptions& m_options;
  const OptionSession& m_session;
  CEditFiltered m_localPhone;
  int m_nPlayOn = 0, m_nMailFormat = 0, m_nPaper = 0;
  int m_bDeleteOnLogout = 0, m_bHistoryLast = 0, m_bMonitor = 0, m_bOsTimeZone = 0, m_bNotify = 0;
  bool m_monitorAtStart = false;
  CString m_strLocalPhone, m_strOwnPhone;
};

// "Signatures": four signature texts and when they are added.
class CDlgSignature : public COptionPage {
 public:
  CDlgSignature(COptions& options, const OptionSession& session);
  const directory::SignatureSettings& Settings() const { return m_settings; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnApply() override;
  afx_msg void OnChooseSignature();
  DECLARE_MESSAGE_MAP()

 private:
  const OptionSession& m_session;
  directory::SignatureSettings m_settings;
  CString m_texts[4];
  int m_nShown = 0;
  int m_bNew = 0, m_bReply = 0, m_bForward = 0, m_bSms = 0, m_nDefault = 0;
};

// "Interface": sounds and pop-ups, the no-subject warning, the download limit, the alert time and
// the voice mail and interface languages.
class CDlgUsage : public COptionPage {
 public:
  static constexpr DWORD kMaxBalloonTime = 1000;
  CDlgUsage(COptions& options, OptionSession& session);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  COptions& m_options;
  OptionSession& m_session;
  int m_bSoundGreet = 0, m_bSoundMail = 0, m_bSoundCall = 0, m_bDlgMail = 0, m_bDlgCall = 0, m_bSubjectWarn = 0;
  int m_nDownload = 0, m_nVoiceLang = 0, m_nGuiLang = 0;
  UINT m_nBalloon = 0;
};
