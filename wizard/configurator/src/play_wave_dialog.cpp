// The prompt playback dialog and its player for the loop pages.
#include "configurator/play_wave_dialog.h"

#include <string>

#include "afxctl.h"
#include "configurator/acd_loop.h"
#include "win32/utf.h"

PlayWaveDialog::PlayWaveDialog(CWnd* parent) : CDialog(IDD_PLAY_WAVE, parent) {}

void PlayWaveDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PLAY_WAVE_CONTROL, m_wave);
}

BOOL PlayWaveDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // A failing login or a missing file is shown by the control itself.
  try {
    m_wave.Login(m_strProfile);
    m_wave.SetStrWaveFilename(CString(win32::Utf8ToUtf16(configurator::kLoopVoiceFolder).c_str()) + m_strFile);
    m_wave.Play();
  } catch (COleDispatchException* e) {
    e->Delete();
  }
  return TRUE;
}

namespace configurator {
namespace {

class PlayWaveDialogPlayback : public PromptPlayback {
 public:
  void Play(CWnd* parent, const CString& login, const std::string& path) override {
    const std::string folder = kLoopVoiceFolder;
    if (path.rfind(folder, 0) != 0) return;
    PlayWaveDialog dialog(parent);
    dialog.m_strProfile = login;
    dialog.m_strFile = CString(win32::Utf8ToUtf16(path.substr(folder.size())).c_str());
    dialog.DoModal();
  }
};

}  // namespace

std::shared_ptr<PromptPlayback> MakePlayWaveDialogPlayback() { return std::make_shared<PlayWaveDialogPlayback>(); }

}  // namespace configurator
