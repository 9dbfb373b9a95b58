// The viewer's own host: a top-level window that holds one fax viewer control, made by its class
// id, over its whole client area, with the file it shows in its caption. Closing the window asks
// the control whether its document may go (the user may be asked to save), as a host should.
// Made with new: the window deletes itself when it goes.
#pragma once

#include "afxctl.h"
#include "afxocc_.h"
#include "afxwin.h"

class CVantorelFaxviewCtrl;

class CFaxViewerHostWnd : public CFrameWnd {
 public:
  static constexpr UINT kControlId = 100;

  // The window with its control; FALSE when either cannot be made.
  BOOL CreateHost(const RECT& rect);
  // Sets the editing mode, then opens the file in the control (an empty document when it names
  // no file).
  void OpenFax(LPCWSTR path, BOOL editMode);

  // The control's wrapper (dispatch calls by DISPID) and the control object itself.
  CWnd m_control;
  CVantorelFaxviewCtrl* Control() const;

 protected:
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnClose();
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()
};
