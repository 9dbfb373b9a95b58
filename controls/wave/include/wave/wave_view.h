// The voice view: a fixed panel of small toolbars, a position slider, a volume slider and a
// five-pane status bar over a voice document, playing, pausing, seeking, looping between two
// marks and recording through the sound card's MCI "WaveAudio" device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxext.h"
#include "afxwin.h"
#include "win32/mci.h"
#include "win32/scoped_generic.h"

class CWaveDoc;

class CWaveView : public CView {
  DECLARE_DYNCREATE(CWaveView)

 public:
  enum State { kPlaying = 0, kRecording = 1, kStopped = 2, kPaused = 3 };

  CWaveView();
  ~CWaveView() override;

  CWaveDoc* GetDocument() const;
  void OnDraw(CDC* pDC) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override;

  void SetActiveForEditing(int flag);
  void SetDrawBorder(BOOL flag) { m_bDrawBorder = flag; }
  void SetVirtualFilename(const CString& text);
  void ShowSettingsButton();
  BOOL CanDoPlay();
  BOOL CanRecordLocal() const;
  int GetTrackLength();
  UINT GetPosition();
  void OnDocumentLoaded();
  void UpdateSlider();
  void UpdateInformationRect();
  void UpdateLastPane();
  void DoWaveStop(BOOL resetPosition);
  void DoWaveSeek(int deltaMs);
  void ShowMciError(DWORD error);
  void StartPositionTimer();
  void StopPositionTimer();
  // ---- The telephone half: the server's CTI service watches the telephone, the telephony
  // script library starts a playback script that calls it, and the script's voice port plays,
  // records and reports ("PLAYWAVE ...") while the view follows.
  // Codes of the "WAVECOMMAND" message besides the client library's 4, 5 and 6.
  static constexpr WPARAM kHostText = 60000;
  static constexpr WPARAM kLoginSucceeded = 60001;
  static constexpr WPARAM kLoginFailed = 60002;
  static UINT WaveCommandMessage();
  // Every voice view of the process, in creation order.
  static std::vector<CWaveView*>& WaveViews();
  // Starts the login for the view's window with the profile (on the worker thread unless
  // synchronous or the worker already ran once).
  static void StartupServerConnection(CWaveView* view, const CString& profile, BOOL synchronous);
  // Where the view's transactions go (the client library's APL_TransactionSendSimpleA unless
  // replaced); tests record the sent texts through it.
  using TransactionSender = std::function<int(const char* recipient, const char* text)>;
  static TransactionSender& WaveTransactionSender();

  // The telephone is in use while a script holds the line.
  BOOL PhoneInUse() const { return !m_strLine.IsEmpty(); }
  BOOL PhoneIsIdle() const;
  void ClosePlayingDocument();
  void SetMessageId(DWORD id);
  static void SetPhoneplayNumber(const CString& number);
  // The number of the telephone used for playback (empty until known) and its display form.
  static CString PhoneplayNumber();
  static CString PhoneplayDisplay();
  // Forgets the number and the resume positions (a new session).
  static void ResetPhoneplayState();
  // Timer 1: one tick a minute; the fifth idle one hangs up.
  static constexpr UINT_PTR kIdleTimer = 1;
  static void SetPhoneplayNumberEx(const CString& number);
  CString GetServerPhoneplayNumber();
  void MonitorPhone();
  // A text from the server (sender empty for texts handed in by the host) with its result code.
  void DispatchInput(const std::string& sender, const std::string& text, std::uint32_t code);
  void ProcessInput(const std::string& sender, const std::string& text, std::uint32_t code);
  BOOL CanDoPlayOnTel();
  BOOL CanRecordOnPhone();
  void Hangup();
  void AnswerCall();
  void ReLoginIfLoggedOut();
  void OnLoginDone();
  BOOL RunSettingsDialog();
  void SetStartup(int value);
  BOOL StartPhoneScript();
  void OnScriptExit();
  void SendToVoiceService();
  void OnIdleMinute();

  // The texts of the status panes (position, length, phone, state, last) for given values.
  static CString FormatTimePane(const CString& label, UINT ms);
  CString LastPaneText() const;

  // Members the document and the control reach (times in milliseconds).
  BOOL m_bPlayOnPhonePending = FALSE;
  BOOL m_bCanRecord = FALSE;
  BOOL m_bCanPlay = FALSE;
  BOOL m_bHasData = FALSE;
  BOOL m_bLoadedWithData = FALSE;
  int m_nLength = -1;
  UINT m_nPosition = 0;
  int m_nState = kStopped;
  UINT_PTR m_nTimerId = 0;
  BOOL m_bDrawBorder = FALSE;
  CSliderCtrl m_posSlider;
  CSliderCtrl m_volumeSlider;
  CToolBar m_toolBars[10];
  CStatusBar m_statusBar;
  CString m_strVirtualName;
  DWORD m_dwMessageId = 0;
  CString m_strLine;
  int m_startup = 0;
  BOOL m_bPhoneIsIdle = TRUE;
  BOOL m_bPhoneIsAlerting = FALSE;
  BOOL m_bMonitorError = FALSE;
  BOOL m_bRecord = FALSE;
  BOOL m_bPlay = FALSE;
  BOOL m_bLastWasPlay = FALSE;
  BOOL m_bAutoHangup = FALSE;
  BOOL m_bSeekPending = FALSE;
  // A SCRIPTSTART was sent and no script has announced itself yet: only then may a voice port
  // introduce itself.
  BOOL m_bScriptStartPending = FALSE;
  int m_nPhonePosition = 0;
  int m_nPhoneLength = 0;
  CString m_strOutFile;
  CString m_strPhoneDisplay;
  int m_nIdleMinutes = 0;
  BOOL m_bEditMode = TRUE;
  CString m_strProfile = u"<1234567890>";
  BOOL m_bLocalChanges = FALSE;
  BOOL m_bAppend = TRUE;
  CString m_strError;
  int m_nLoopStart = -1;
  int m_nLoopEnd = -1;
  win32::ScopedHandle m_hLoginDone;
  CFont m_font;
  CImageList m_images[10];
  CImageList m_hotImages[10];

  static UINT s_waveCommandMessage;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg LRESULT OnWaveCommand(WPARAM wParam, LPARAM lParam);
  afx_msg void OnWavePlayTel();
  afx_msg void OnWaveAnnotateTel();
  afx_msg void OnHangup() { Hangup(); }
  afx_msg void OnPickup() { AnswerCall(); }
  afx_msg void OnUpdateRecordTel(CCmdUI* pCmdUI);
  afx_msg void OnUpdateHangup(CCmdUI* pCmdUI);
  afx_msg void OnUpdatePickup(CCmdUI* pCmdUI);
  afx_msg BOOL OnTooltipText(UINT id, NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnWavePlay();
  afx_msg void OnWavePause();
  afx_msg void OnWaveStop();
  afx_msg void OnWaveRecord();
  afx_msg void OnWaveBack();
  afx_msg void OnWaveForward();
  afx_msg void OnWaveAppend();
  afx_msg void OnWaveSettings();
  afx_msg void OnLoopStart();
  afx_msg void OnLoopEnd();
  afx_msg void OnUpdatePosition();
  afx_msg void OnFilePrint() {}
  afx_msg void OnNothing() {}
  afx_msg void OnUpdatePlay(CCmdUI* pCmdUI);
  afx_msg void OnUpdatePause(CCmdUI* pCmdUI);
  afx_msg void OnUpdateStop(CCmdUI* pCmdUI);
  afx_msg void OnUpdateRecord(CCmdUI* pCmdUI);
  afx_msg void OnUpdateAlways(CCmdUI* pCmdUI);
  afx_msg void OnUpdateBack(CCmdUI* pCmdUI);
  afx_msg void OnUpdateForward(CCmdUI* pCmdUI);
  afx_msg void OnUpdateAppend(CCmdUI* pCmdUI);
  afx_msg void OnUpdateLoopStart(CCmdUI* pCmdUI);
  afx_msg void OnUpdateLoopEnd(CCmdUI* pCmdUI);
  afx_msg void OnUpdateDisabled(CCmdUI* pCmdUI);
  DECLARE_MESSAGE_MAP()

 private:
  void SendTo(const CString& recipient, const CString& text);
  void SendToLine(const char* text);
  void SendToCti(const char* verb, bool withReply = false, bool off = false);
  void SendCtiFor(const CString& number, const char* verb, bool withReply, bool off);
  void OnLoginFailed();
  void DoSaveLocalChanges();
  void GetServerChanges();
  void DrainTransactions();
  void DrainReplies();
  void OnPlayWave(const std::string& sender, const std::string& text);
  // Seeks as at the end of a slider drag (or only stops when `endOfDrag` is false).
  void SeekTo(UINT targetMs, bool endOfDrag);
  void ShowAppendState();
  MCIDEVICEID Device() const;
};
