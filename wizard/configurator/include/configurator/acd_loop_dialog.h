// The dialog in which the user picks playback files (voice prompts of the server's loop folder)
// for a waiting loop's play list, and plays one before picking it.
#pragma once

#include <memory>
#include <string>

#include "configurator/config_pages.h"

// Plays a voice file of the server for the user, modally: the wave player's prompt playback
// dialog once it is linked in. `login` is the text the group sheet hands down for the player's
// login; `path` the file's server path.
class PromptPlayback {
 public:
  virtual ~PromptPlayback() = default;
  virtual void Play(CWnd* parent, const CString& login, const std::string& path) = 0;
};

namespace configurator {

// The player the playback dialogs use (none: Play does nothing); tests install their own.
void SetPromptPlayback(std::shared_ptr<PromptPlayback> player);
// The player installed (none by default).
std::shared_ptr<PromptPlayback>& CurrentPromptPlayback();

}  // namespace configurator

class ACDLoopPlaybackFilesDialog : public AcdConfiguratorDialog {
 public:
  // `files`: the texts of IqelObjects::GetACDLoopPlaybackFiles.
  ACDLoopPlaybackFilesDialog(IDynamicCollection* files, CWnd* parent);
  ~ACDLoopPlaybackFilesDialog() override;

  // The text handed on to the player.
  void SetText(LPCWSTR text) { m_text = text ? text : u""; }
  // After OK: a 1-D SAFEARRAY of VT_BSTR with the chosen names, owned by the caller.
  SAFEARRAY* DetachResult();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnPlay();
  afx_msg void OnSelectionChanged(NMHDR* notification, LRESULT* result);
  afx_msg void OnRowDoubleClick(NMHDR* notification, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  CComPtr<IDynamicCollection> m_files;
  CReportCtrl m_report;
  CString m_text;
  SAFEARRAY* m_result = nullptr;
};
