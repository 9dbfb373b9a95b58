// CMyFileDialog: the file dialog under all document dialogs. It keeps the typed file name's
// extension in step with the chosen file type and can serve as a folder chooser (OK then ends the
// dialog at once with the folder shown, m_strFolder).
#pragma once

#include "afxdlgs.h"

class CMyFileDialog : public CFileDialog {
  DECLARE_DYNAMIC(CMyFileDialog)

 public:
  CMyFileDialog(BOOL openDialog, LPCTSTR defaultExtension, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                CWnd* parent, BOOL folderMode = FALSE);
  ~CMyFileDialog() override;

  CString m_strFolder;
  BOOL m_bFolderMode;

  // The extension a filter description names: the text after "(*." up to ";" or ")", at most 9
  // characters; empty when there is none.
  static CString ExtensionOfFilter(LPCTSTR description);
  // The typed name with its extension replaced: an extension of 1 to 4 characters is removed
  // (the dot stays), otherwise a dot is added unless the name ends in one; then `extension`.
  static CString SwapExtension(LPCTSTR name, LPCTSTR extension);

 protected:
  BOOL OnInitDialog() override;
  void OnInitDone() override;
  void OnFolderChange() override;
  void OnTypeChange() override;

 private:
  // The file dialog in folder mode: OK ends it at once, the folder shown being the choice.
  class COkEndsDialog : public CWnd {
   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  };
  COkEndsDialog m_okEndsDialog;
};
