// The prompt playback dialog: a small modal dialog that hosts the wave player control, logs it in
// with a login profile and plays a file of the server's loop folder ("/userdata/Voice/Loop/").
// The waiting-loop pages reach it through the PromptPlayback interface:
//
//   configurator::SetPromptPlayback(configurator::MakePlayWaveDialogPlayback());
#pragma once

#include <memory>

#include "afxctl.h"
#include "afxwin.h"
#include "configurator/acd_loop_dialog.h"
#include "configurator/play_wave_ids.h"


// The wave player control's dispatch wrapper, by DISPID (the members the dialog uses).
class VantorelWav : public CWnd {
 public:
  CString GetStrWaveFilename() {
    CString result;
    GetProperty(1, VT_BSTR, &result);
    return result;
  }
  void SetStrWaveFilename(LPCWSTR name) { SetProperty(1, VT_BSTR, name); }
  void Play() { InvokeHelper(9, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
  void Stop() { InvokeHelper(12, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
  BOOL CanPlay() {
    BOOL result = FALSE;
    InvokeHelper(13, DISPATCH_METHOD, VT_BOOL, &result, nullptr);
    return result;
  }
  BOOL Login(LPCWSTR profile) {
    BOOL result = FALSE;
    static BYTE parms[] = VTS_BSTR;
    InvokeHelper(21, DISPATCH_METHOD, VT_BOOL, &result, parms, profile);
    return result;
  }
  void AboutBox() { InvokeHelper(DISPID_ABOUTBOX, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
};

class PlayWaveDialog : public CDialog {
 public:
  explicit PlayWaveDialog(CWnd* parent);

  // Set by the caller before DoModal.
  CString m_strProfile;
  CString m_strFile;  // relative to the loop folder, e.g. "sub/x.wav"

  VantorelWav m_wave;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
};

namespace configurator {

// The PromptPlayback the loop pages use: runs PlayWaveDialog over `parent` with the login text
// as profile and the path's part below the loop folder as file (a path outside the folder is
// not played).
std::shared_ptr<PromptPlayback> MakePlayWaveDialogPlayback();

}  // namespace configurator
