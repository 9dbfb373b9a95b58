/*
 * Extends the common file dialog with a folder mode and keeps the typed name in step with the
 * chosen filter. In folder mode OnInitDone hides the file controls and subclasses the dialog, so
 * that OK closes it directly. When the filter changes, OnTypeChange takes the extension from the
 * filter's description and swaps it into the typed name. The current folder is copied to
 * m_strFolder at the start and on each folder change.
 */
#include "uicommon/file_dialog.h"

#include <string>

namespace {

constexpr int kFdMaxExtension = 9;

}  // namespace

IMPLEMENT_DYNAMIC(CMyFileDialog, CFileDialog)

CMyFileDialog::CMyFileDialog(BOOL openDialog, LPCTSTR defaultExtension, LPCTSTR fileName, DWORD flags,
                             LPCTSTR filter, CWnd* parent, BOOL folderMode)
    : CFileDialog(openDialog, defaultExtension, fileName, flags, filter, parent), m_bFolderMode(folderMode) {}

CMyFileDialog::~CMyFileDialog() = default;

// Ending the dialog here keeps the standard OK handling, which works on the file name, from
// running.
LRESULT CMyFileDialog::COkEndsDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    ::EndDialog(m_hWnd, IDOK);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CMyFileDialog::OnInitDialog() {
  CFileDialog::OnInitDialog();
  // FALSE tells the dialog manager not to set the default focus.
  return FALSE;
}

void CMyFileDialog::OnInitDone() {
  // Systems before Windows 2000 are not served: the dialog keeps its size.
  HWND dialog = ::GetParent(m_hWnd);
  if (m_bFolderMode && dialog) {
    for (int id : {stc2, stc3, cmb1, edt1}) HideControl(id);
    SetControlText(IDOK, u"&OK");
    m_okEndsDialog.SubclassWindow(dialog);
  }
  OnFolderChange();
  if (dialog) {
    CWnd* frame = CWnd::FromHandle(dialog);
    frame->CenterWindow();
  }
}

void CMyFileDialog::OnFolderChange() { m_strFolder = GetFolderPath(); }

// "Fax (*.tif;*.tiff)" gives tif, since only the first pattern counts. The result is cut to nine
// characters.
CString CMyFileDialog::ExtensionOfFilter(LPCTSTR description) {
  const std::u16string d = description ? description : u"";
  const auto at = d.find(u"(*.");
  if (at == std::u16string::npos) return CString();
  std::u16string ext = d.substr(at + 3);
  ext = ext.substr(0, ext.find_first_of(u";)"));
  if (ext.size() > kFdMaxExtension) ext.resize(kFdMaxExtension);
  return CString(ext);
}

// An ending of one to four characters is replaced: report.doc with tif gives report.tif. A longer
// one stays part of the name: notes.version2 gives notes.version2.tif.
CString CMyFileDialog::SwapExtension(LPCTSTR name, LPCTSTR extension) {
  std::u16string n = name ? name : u"";
  const auto slash = n.find_last_of(u"\\/");
  const auto dot = n.rfind(u'.');
  const bool hasDot = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  const std::size_t extLength = hasDot ? n.size() - dot - 1 : 0;
  if (hasDot && extLength >= 1 && extLength <= 4) n.resize(dot + 1);
  else if (n.empty() || n.back() != u'.') n += u'.';
  return CString(n + (extension ? extension : u""));
}

void CMyFileDialog::OnTypeChange() {
  // The description of the chosen entry in the filter's "description\0patterns\0" pairs.
  const WCHAR* p = m_ofn.lpstrFilter;
  DWORD index = m_ofn.nFilterIndex;
  if (!p || index == 0) return;
  // The filter index counts from 1. Each pass skips one description and its patterns, and an empty
  // string marks the end of the list.
  for (DWORD i = 1; i < index && *p; ++i) {
    p += std::char_traits<char16_t>::length(p) + 1;
    if (*p) p += std::char_traits<char16_t>::length(p) + 1;
  }
  if (!*p) return;
  const CString extension = ExtensionOfFilter(p);
  HWND dialog = ::GetParent(m_hWnd);
  if (extension.IsEmpty() || !dialog) return;
  WCHAR typed[MAX_PATH] = {};
  ::GetDlgItemTextW(dialog, edt1, typed, MAX_PATH);
  if (!typed[0]) return;
  SetControlText(edt1, SwapExtension(typed, extension));
}
