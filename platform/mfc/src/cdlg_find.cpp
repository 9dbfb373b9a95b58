// The modeless Find and Replace dialog over the platform's FindText / ReplaceText.
#include <iterator>

#include "afxdlgs.h"
#include "afxfind_.h"
#include "afxwin.h"
#include "win32/commdlg.h"
#include "win32/message.h"

// Runs a modeless Find or Replace dialog bound to the life of its window. The platform reads and
// writes the texts through buffers inside the object, so the object must not go before the window.
// Messages reach the owner under the registered id, and GetNotifier recovers the object from the
// structure they carry. When the window dies, the hook detaches it and calls PostNcDestroy.
IMPLEMENT_DYNAMIC(CFindReplaceDialog, CCommonDialog)

UINT g_afxFindMessage = 0;

UINT AfxFindMessage() {
  if (!g_afxFindMessage) g_afxFindMessage = ::RegisterWindowMessageW(FINDMSGSTRINGW);
  return g_afxFindMessage;
}

// Lets the object go with its window: the platform dialog calls its hook last with WM_NCDESTROY.
UINT_PTR CALLBACK AfxFindReplaceHook(HWND hWnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_NCDESTROY) return 0;
  if (auto* dlg = dynamic_cast<CFindReplaceDialog*>(CWnd::FromHandlePermanent(hWnd))) {
    // Detached first, because PostNcDestroy may free the object and nothing may touch it
    // afterwards.
    dlg->Detach();
    dlg->PostNcDestroy();
  }
  return 0;
}

AfxFindState& AfxGetFindState() {
  static AfxFindState state;
  return state;
}

CFindReplaceDialog::CFindReplaceDialog() : CCommonDialog(nullptr) {
  AfxFindMessage();
  m_fr.lStructSize = sizeof m_fr;
  m_fr.lpstrFindWhat = m_szFindWhat;
  m_fr.wFindWhatLen = static_cast<WORD>(std::size(m_szFindWhat));
  m_fr.lpstrReplaceWith = m_szReplaceWith;
  m_fr.wReplaceWithLen = static_cast<WORD>(std::size(m_szReplaceWith));
}

BOOL CFindReplaceDialog::Create(BOOL bFindDialogOnly, LPCWSTR lpszFindWhat, LPCWSTR lpszReplaceWith, DWORD dwFlags,
                                CWnd* pParentWnd) {
  auto copy = [](LPCWSTR from, WCHAR* to, size_t size) {
    size_t n = 0;
    // Null text becomes empty, and longer text is cut to size - 1 characters to leave room for the
    // terminator.
    for (; from && from[n] && n + 1 < size; ++n) to[n] = from[n];
    to[n] = 0;
  };
  copy(lpszFindWhat, m_szFindWhat, std::size(m_szFindWhat));
  copy(lpszReplaceWith, m_szReplaceWith, std::size(m_szReplaceWith));
  CWnd* owner = pParentWnd ? pParentWnd : AfxGetMainWnd();
  m_fr.hwndOwner = owner ? owner->GetSafeHwnd() : nullptr;
  m_fr.Flags = dwFlags | FR_ENABLEHOOK;
  m_fr.lpfnHook = &AfxFindReplaceHook;
  m_fr.lCustData = reinterpret_cast<LPARAM>(this);
  HWND h = bFindDialogOnly ? ::FindTextW(&m_fr) : ::ReplaceTextW(&m_fr);
  // Attach records the window in the permanent map, where the hook looks the object up.
  return h && Attach(h);
}

CFindReplaceDialog* CFindReplaceDialog::GetNotifier(LPARAM lParam) {
  const auto* fr = reinterpret_cast<const FINDREPLACEW*>(lParam);
  return fr ? reinterpret_cast<CFindReplaceDialog*>(fr->lCustData) : nullptr;
}
