// The file dialog: the platform's open and save dialogs, hooked so the object hears them.
#include <algorithm>
#include <string>

#include "afx_internal.h"
#include "afxdlgs.h"
#include "win32/text_buffer.h"

// Runs the platform's open or save dialog and reports the chosen paths. DoModal arms the shared
// hook around the platform call, so the object has a window only while the dialog is up.
// GetPathName and GetFileName rely on that: with a window they ask the live dialog by message, and
// without one they read the result buffer in m_ofn. Notifications arrive in OnNotify, which passes
// them to the handler methods.
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)

namespace {

std::size_t FileDialogLength(const WCHAR* s) { return std::char_traits<WCHAR>::length(s); }

// The file name part of a path.
CString FileDialogLeaf(const CString& path) {
  // ReverseFind gives -1 when the character is absent, so a bare name is returned whole. For
  // C:\a/b.txt the separators are at 2 and 4, and Mid(5) gives b.txt.
  const int cut = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
  return path.Mid(cut + 1);
}

CString FileDialogJoin(const CString& folder, const WCHAR* name) {
  CString s = folder;
  if (!s.IsEmpty() && s[s.GetLength() - 1] != u'\\' && s[s.GetLength() - 1] != u'/') s += u'\\';
  return s + name;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = 64;
  // The pointer is kept, not the text, so the caller's string must live until the dialog has run.
  m_ofn.lpstrDefExt = lpszDefExt;
  m_ofn.Flags = dwFlags | OFN_ENABLEHOOK | OFN_EXPLORER;
  if (lpszFileName) win32::CopyToBuffer(m_szFileName, std::u16string_view(lpszFileName, FileDialogLength(lpszFileName)));
  if (lpszFilter) {
    // '|' stands for the terminators of the entries; the list ends with an empty one.
    m_strFilter = lpszFilter;
    m_filterChars.assign(lpszFilter);
    for (auto& c : m_filterChars)
      if (c == u'|') c = u'\0';
    // Ends the list even when the filter lacks its closing bars: A|*.a becomes A, *.a and, with
    // the terminator c_str() adds, an empty entry. m_ofn points into m_filterChars, which must not
    // change afterwards.
    m_filterChars += u'\0';
    m_ofn.lpstrFilter = m_filterChars.c_str();
  }
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = PreModal();
  m_ofn.Flags |= OFN_ENABLEHOOK | OFN_EXPLORER;
  m_ofn.lpfnHook = &AfxCommDlgProc;
  if (!m_ofn.lpstrFile) {
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
  }
  ArmHook();
  const BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
  DisarmHook();
  return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::QueryParent(UINT message) const {
  // The hook of an Explorer-style dialog gets a child window; the dialog that answers the CDM_
  // messages is its parent.
  HWND dlg = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (!dlg) return CString();
  // The call without a buffer returns the size needed, and the second call fills a buffer of that
  // size. Zero or less means failure and gives an empty string.
  const LRESULT need = ::SendMessageW(dlg, message, 0, 0);
  if (need <= 0) return CString();
  std::u16string buf(static_cast<std::size_t>(need), u'\0');
  if (::SendMessageW(dlg, message, static_cast<WPARAM>(need), reinterpret_cast<LPARAM>(buf.data())) <= 0)
    return CString();
  return CString(buf.c_str());
}

CString CFileDialog::GetPathName() const {
  if (m_hWnd) return QueryParent(CDM_GETFILEPATH);
  return m_ofn.lpstrFile ? CString(m_ofn.lpstrFile) : CString();
}

CString CFileDialog::GetFileName() const {
  if (m_hWnd) return FileDialogLeaf(QueryParent(CDM_GETSPEC));
  // An offset at or past the end of the text gives an empty name.
  if (!m_ofn.lpstrFile || m_ofn.nFileOffset >= FileDialogLength(m_ofn.lpstrFile)) return CString();
  return CString(m_ofn.lpstrFile + m_ofn.nFileOffset);
}

CString CFileDialog::GetFileExt() const {
  const CString name = GetFileName();
  const int dot = name.ReverseFind(u'.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
  const CString name = GetFileName();
  const int dot = name.ReverseFind(u'.');
  return dot < 0 ? name : name.Left(dot);
}

POSITION CFileDialog::GetStartPosition() const {
  return m_ofn.lpstrFile && *m_ofn.lpstrFile ? reinterpret_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
  const auto* p = reinterpret_cast<const WCHAR*>(pos);
  const WCHAR* start = m_ofn.lpstrFile;
  if (!p || !start) {
    pos = nullptr;
    return CString();
  }
  const std::size_t firstLen = FileDialogLength(start);
  // One name alone (or no multiple selection): the buffer is the path.
  if (p == start && (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || start[firstLen + 1] == u'\0')) {
    pos = nullptr;
    return CString(start);
  }
  const WCHAR* name = p == start ? start + firstLen + 1 : p;
  const WCHAR* next = name + FileDialogLength(name) + 1;
  pos = *next ? reinterpret_cast<POSITION>(const_cast<WCHAR*>(next)) : nullptr;
  return FileDialogJoin(CString(start), name);
}

CString CFileDialog::GetFolderPath() const { return QueryParent(CDM_GETFOLDERPATH); }

void CFileDialog::SetControlText(int nID, LPCWSTR lpsz) {
  if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_SETCONTROLTEXT, static_cast<WPARAM>(nID), reinterpret_cast<LPARAM>(lpsz));
}

void CFileDialog::HideControl(int nID) {
  if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_HIDECONTROL, static_cast<WPARAM>(nID), 0);
}

void CFileDialog::SetDefExt(LPCWSTR lpsz) {
  if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(lpsz));
}

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* n = reinterpret_cast<const OFNOTIFYW*>(lParam);
  if (!n) return FALSE;
  switch (n->hdr.code) {
    case CDN_INITDONE: OnInitDone(); break;
    case CDN_SELCHANGE: OnFileNameChange(); break;
    case CDN_FOLDERCHANGE: OnFolderChange(); break;
    case CDN_TYPECHANGE: OnTypeChange(); break;
    // A non-zero result keeps the dialog open, so OnFileNameOK returns non-zero to refuse the
    // name.
    case CDN_FILEOK: *pResult = OnFileNameOK() ? 1 : 0; break;
    default: return CCommonDialog::OnNotify(wParam, lParam, pResult);
  }
  return TRUE;
}
