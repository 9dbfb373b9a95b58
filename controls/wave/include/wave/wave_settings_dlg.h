// The voice settings dialog: where voice messages play on the telephone (the own telephone or
// a local number), the recording format and the seek step of the go-back and go-forward buttons.
// It edits the process's wave player settings record.
#pragma once

#include "afxwin.h"

class CWaveSettings : public CDialog {
 public:
  explicit CWaveSettings(CWnd* pParent);
  ~CWaveSettings() override;

  CEdit m_editServerNumber;
  CComboBox m_comboPlayDevice;
  CString m_strServerNumber;
  CString m_strLocalPhone;
  int m_nPlayDevice = 0;
  // The stored format value (1 A-law, 0 mu-law), whatever place its entry has in the list.
  int m_nVoiceFormat = 1;
  BOOL m_bDisableConfiguration = FALSE;
  int m_nSeekSelection = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
};
