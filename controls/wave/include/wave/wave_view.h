// The voice view: a fixed panel of small toolbars, a position slider, a volume slider and a
// five-pane status bar over a voice document, playing, pausing, seeking, looping between two
// marks and recording through the sound card's MCI "WaveAudio" device.
#pragma once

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
  // Telephone half of the view: no voice port is used by this view.
  BOOL PhoneInUse() const { return !m_strLine.IsEmpty() && !m_bPhoneIsIdle; }
  void ClosePlayingDocument() {}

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
  BOOL m_bPhoneIsIdle = TRUE;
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
  afx_msg void OnUpdatePhoneOnly(CCmdUI* pCmdUI);
  afx_msg void OnUpdateBack(CCmdUI* pCmdUI);
  afx_msg void OnUpdateForward(CCmdUI* pCmdUI);
  afx_msg void OnUpdateAppend(CCmdUI* pCmdUI);
  afx_msg void OnUpdateLoopStart(CCmdUI* pCmdUI);
  afx_msg void OnUpdateLoopEnd(CCmdUI* pCmdUI);
  afx_msg void OnUpdateDisabled(CCmdUI* pCmdUI);
  DECLARE_MESSAGE_MAP()

 private:
  // Seeks as at the end of a slider drag (or only stops when `endOfDrag` is false).
  void SeekTo(UINT targetMs, bool endOfDrag);
  void ShowAppendState();
  MCIDEVICEID Device() const;
};
