/*
 * Hosts the fax control in an ordinary frame window: CreateHost makes both, OpenFax drives the
 * control through its properties, and OnClose asks it before the window goes. PostNcDestroy
 * deletes the object, so it must be allocated with new and not touched after its window is
 * destroyed.
 */
#include "faxview_control/host_window.h"

#include <string>

#include "faxview_control/faxview_ctrl.h"

BEGIN_MESSAGE_MAP(CFaxViewerHostWnd, CFrameWnd)
  ON_WM_SIZE()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CFaxViewerHostWnd::CreateHost(const RECT& rect) {
  if (!Create(nullptr, u"Vantorel Fax View", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, rect)) return FALSE;
  CRect client;
  GetClientRect(&client);
  return m_control.CreateControl(faxview::kControlClsid, u"VantorelFaxview", WS_VISIBLE, client, this, kControlId);
}

CVantorelFaxviewCtrl* CFaxViewerHostWnd::Control() const {
  return m_control.m_hWnd ? dynamic_cast<CVantorelFaxviewCtrl*>(CWnd::FromHandlePermanent(m_control.m_hWnd))
                          : nullptr;
}

void CFaxViewerHostWnd::OpenFax(LPCWSTR path, BOOL editMode) {
  if (!m_control.m_hWnd) return;
  // Goes before the file name, because setting the name opens the document and applies the editing
  // mode at that moment.
  m_control.SetProperty(faxview::kBEditMode, VT_BOOL, editMode);
  m_control.SetProperty(faxview::kStrFaxFilename, VT_BSTR, path);
  const std::u16string name(path);
  const std::size_t slash = name.find_last_of(u"\\/");
  SetWindowText((u"Vantorel Fax View - " + (slash == std::u16string::npos ? name : name.substr(slash + 1))).c_str());
}

void CFaxViewerHostWnd::OnSize(UINT nType, int cx, int cy) {
  CFrameWnd::OnSize(nType, cx, cy);
  if (COleControlSite* site = m_control.m_hWnd ? m_control.GetControlSite() : nullptr)
    site->MoveControl(CRect(0, 0, cx, cy));
}

void CFaxViewerHostWnd::OnClose() {
  if (m_control.m_hWnd) {
    BOOL canClose = TRUE;
    LONG window = 0;
    static const BYTE params[] = VTS_PI4;
    m_control.InvokeHelper(faxview::kCanCloseFrame, DISPATCH_METHOD, VT_BOOL, &canClose, params, &window);
    // The control's veto, for instance after a cancelled save, keeps the window open.
    if (!canClose) return;
  }
  DestroyWindow();
}

void CFaxViewerHostWnd::PostNcDestroy() {
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  delete this;
}
