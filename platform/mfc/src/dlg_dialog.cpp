// Dialogs: modal ones through the platform's dialog box loop (so a test script sees them like any
// other), modeless ones through CreateDialog; both taken over at creation by the CDialog object.
#include "afx_internal.h"
#include "win32/idle.h"
#include "win32/resources.h"

// Runs dialog boxes on top of the platform's own dialog functions, binding each window to its
// CDialog object while the window is being created. Creation hooks the object first, then calls
// the system, then unhooks; the unhook result tells whether a window was really taken over.
// WM_INITDIALOG reaches OnInitDialog through AfxDlgProc, and that loads the controls from the
// object's data. OnOK moves the data back and ends the dialog only if that succeeds. m_bModal
// separates the two modes, because a modal loop already does its own keyboard handling.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
  ON_MESSAGE(WM_COMMANDHELP, OnCommandHelp)
  ON_WM_HELPINFO()
END_MESSAGE_MAP()

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
  // FALSE tells the system's dialog procedure to go on with its default handling. Only
  // initialization needs an answer from here.
  if (message != WM_INITDIALOG) return FALSE;
  auto* pDlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
  if (!pDlg) return TRUE;
  // An exception must not unwind through the system's frames that called this procedure, so it
  // ends here. The dialog still opens, and TRUE lets the system set the default focus.
  try {
    return pDlg->OnInitDialog();
  } catch (CException* e) {
    e->Delete();
    return TRUE;
  }
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate),
      m_lpszTemplateName(MAKEINTRESOURCEW(static_cast<WORD>(nIDTemplate))),
      m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  return Create(MAKEINTRESOURCEW(static_cast<WORD>(nIDTemplate)), pParentWnd);
}

BOOL CDialog::Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd) {
  m_lpszTemplateName = lpszTemplateName;
  // A help ID that is already set wins. A template given by string name has no number to use, so
  // the help ID then stays as it was.
  if (IS_INTRESOURCE(lpszTemplateName) && m_nIDHelp == 0)
    m_nIDHelp = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpszTemplateName));
  // A null parent keeps the one given to the constructor. With neither, the main window becomes
  // the owner.
  if (pParentWnd) m_pParentWnd = pParentWnd;
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : AfxSafeHwnd(AfxGetMainWnd());
  m_bModal = FALSE;
  AfxHookWindowCreate(this);
  HWND h = ::CreateDialogParamW(AfxGetResourceHandle(), lpszTemplateName, parent, &AfxDlgProc, 0);
  // No window was taken over, so no destroy message will ever reach the object, and the final
  // cleanup is run by hand. An override may delete the object there, so nothing after this line
  // touches a member.
  if (!AfxUnhookWindowCreate()) PostNcDestroy();
  return h != nullptr;
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd) {
  if (pParentWnd) m_pParentWnd = pParentWnd;
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : AfxSafeHwnd(AfxGetMainWnd());
  m_bModal = FALSE;
  AfxHookWindowCreate(this);
  HWND h = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), lpDialogTemplate, parent, &AfxDlgProc, 0);
  if (!AfxUnhookWindowCreate()) PostNcDestroy();
  return h != nullptr;
}

// Only the pointer is kept, so the template memory must stay valid until the modal run is over.
// Clearing the name matters because RunModalDialog prefers a name over a template in memory.
BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd) {
  m_lpDialogTemplate = lpDialogTemplate;
  m_lpszTemplateName = nullptr;
  if (pParentWnd) m_pParentWnd = pParentWnd;
  return lpDialogTemplate != nullptr;
}

HWND CDialog::PreModal() {
  if (m_pParentWnd) return m_pParentWnd->m_hWnd;
  CWnd* main = AfxGetMainWnd();
  return main && ::IsWindow(main->m_hWnd) ? main->m_hWnd : ::GetActiveWindow();
}

INT_PTR CDialog::DoModal() { return RunModalDialog(PreModal()); }

INT_PTR CDialog::RunModalDialog(HWND hWndParent) {
  // With neither a name nor a template there is nothing to show. The result is -1, the same as for
  // a window that could not be created.
  if (!m_lpszTemplateName && !m_lpDialogTemplate) return -1;
  m_bModal = TRUE;
  AfxInstallMessageFilter();
  // The idle pass of the modal loop: the dialog hears WM_KICKIDLE (its update handlers run on it).
  const UINT_PTR idle = win32::AddIdleHandler([this](LONG count) {
    if (!m_hWnd || !::IsWindowEnabled(m_hWnd)) return false;  // a nested modal window is up
    return ::SendMessageW(m_hWnd, WM_KICKIDLE, MSGF_DIALOGBOX, count) != 0;
  });
  AfxHookWindowCreate(this);
  const INT_PTR result =
      m_lpszTemplateName
          ? ::DialogBoxParamW(AfxGetResourceHandle(), m_lpszTemplateName, hWndParent, &AfxDlgProc, 0)
          : ::DialogBoxIndirectParamW(AfxGetResourceHandle(), m_lpDialogTemplate, hWndParent, &AfxDlgProc, 0);
  // Unhook right after the loop, whatever its result, so that the object is not left waiting to
  // claim some later window.
  const BOOL created = AfxUnhookWindowCreate();
  // The handler captured this object, so it must be gone before the object can be.
  win32::RemoveIdleHandler(idle);
  m_bModal = FALSE;
  if (m_hWnd) Detach();  // the loop destroyed the window
  if (!created) return -1;
  return result;
}

void CDialog::EndDialog(int nResult) {
  if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  return AfxRunDataExchange(this, bSaveAndValidate, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
}

void CDialog::OnOK() {
  // Failed validation leaves the dialog open, with the user's input still in the controls.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// With a last argument of 0, the first one is a direction: 0 moves the focus forward, 1 back.
// GotoDlgCtrl passes TRUE instead, which makes the first argument a window handle.
void CDialog::NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  if (HWND h = AfxSafeHwnd(pWndCtrl)) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // Modeless dialogs get the dialog keyboard interface here; a modal loop does it itself.
  if (m_bModal || !m_hWnd) return FALSE;
  // Only keyboard messages are offered to IsDialogMessage; mouse and other input takes the normal
  // path.
  if (pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
  return ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // Only commands and their update queries with IDs from 0x8000 to 0xEFFF travel further. IDOK (1)
  // or a control numbered 1000 stops here, so an owner never mistakes it for one of its own.
  if ((nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI) || nID < 0x8000 || nID >= 0xF000) return FALSE;
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  // A child dialog has no owner window, so its parent takes that place in the route. The
  // application object comes last.
  if (!owner && (GetStyle() & WS_CHILD)) owner = ::GetParent(m_hWnd);
  if (CWnd* pOwner = FromHandlePermanent(owner); pOwner && pOwner->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
