// The client's about box: a dialog without caption whose whole surface is the picture of the
// installation's edition (picture modes 0-4, see SessionServices::EditionMode), with the title in
// the status-bar font at double height and bold, a version line and a legal notice over it. A
// press anywhere on it moves it as its caption would. The program adds the framework's resources
// (client_framework_resources).
#pragma once

#include <string>

#include "afxwin.h"
#include "win32/scoped_gdi.h"

namespace client {

// The picture mode of an edition code ("ProductFlavor"; letters compared without regard to case):
// 4 the code contains "QZH" and "ZIW", 1 it is "WORB", 2 it is "HUFT" or "ZIW", 3 it contains
// "QZH", else 0.
int EditionModeOf(const std::string& editionCode);

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CWnd* parent = nullptr);
  ~CAboutDlg() override;

  CString m_strTitle;
  CString m_strVersion;
  CString m_strLegal;
  // The picture mode; -1 (the default) takes the session's edition mode, 0 without a session.
  int m_nMode = -1;

  // The bitmap resource of a picture mode for a display of many (more than 256) or few colours;
  // 0 for an unknown mode.
  static UINT BitmapFor(int mode, bool manyColours);
  // After opening: the mode shown and the bitmap chosen for it (0: none).
  int Mode() const { return mode_; }
  UINT BitmapId() const { return bitmapId_; }

 protected:
  BOOL OnInitDialog() override;
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg LRESULT OnSysColorChange(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void ChooseBitmap();
  void Offset(int id, int dx, int dy);

  int mode_ = 0;
  UINT bitmapId_ = 0;
  win32::ScopedGdiObject bitmap_;
  win32::ScopedGdiObject titleFont_;
};

}  // namespace client
