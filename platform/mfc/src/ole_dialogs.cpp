// The insert-object, paste-special and busy dialogs.
#include <string>

#include "afx_internal.h"
#include "afxole.h"
#include "win32/button.h"
#include "win32/dlgtemplate.h"
#include "win32/edit.h"
#include "win32/listbox.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/static.h"

// Runs three modal dialogs from templates built in memory: one picks an object to insert, one a
// paste format, one an answer to a busy server. The first two gather their choices in DoModal,
// list them in OnInitDialog and record the pick in OnOK. After DoModal returns IDOK, the caller
// passes an item to CreateItem, which acts on that pick. A list row serves as index into the
// vector behind it, so both must keep the same order.
IMPLEMENT_DYNAMIC(COleInsertDialog, CDialog)
IMPLEMENT_DYNAMIC(COlePasteSpecialDialog, CDialog)
IMPLEMENT_DYNAMIC(COleBusyDialog, CDialog)

namespace {

using win32::comdlg::DialogTemplateWriter;
using win32::comdlg::DlgClass;

constexpr DWORD kOleDlgStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK;

int OleDlgListIndex(HWND dlg, int id) {
  // Without a selection LB_GETCURSEL gives LB_ERR, which is -1, so callers test for a negative
  // index.
  return static_cast<int>(SendDlgItemMessageW(dlg, id, LB_GETCURSEL, 0, 0));
}

// The list boxes lack the LBS_SORT style, so row 2 is names[2]. Adding that style would break the
// lookup in both OnOK methods. The first row starts out selected, which makes the first entry the
// default choice.
void OleDlgFillList(HWND dlg, int id, const std::vector<CString>& names) {
  for (const CString& name : names)
    SendDlgItemMessageW(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(name)));
  if (!names.empty()) SendDlgItemMessageW(dlg, id, LB_SETCURSEL, 0, 0);
}

}  // namespace

// ---- COleInsertDialog

COleInsertDialog::COleInsertDialog(DWORD, CWnd* pParentWnd) { m_pParentWnd = pParentWnd; }

INT_PTR COleInsertDialog::DoModal() {
  // The classes marked insertable, by their user type.
  m_classes.clear();
  win32::ScopedHKey clsidKey;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, clsidKey.receive()) == ERROR_SUCCESS) {
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      // RegEnumKeyExW reads the buffer size from cch and writes the name length back, so it must
      // be set anew on each pass. A GUID in braces has 38 characters and fits.
      DWORD cch = 64;
      if (RegEnumKeyExW(clsidKey.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      CLSID clsid{};
      win32::ScopedHKey insertable;
      // The presence of the Insertable subkey is the mark; no value is read from it. Key names
      // that are not GUIDs are skipped before the key is opened.
      const std::u16string sub = std::u16string(name, cch) + u"\\Insertable";
      if (!com::GuidFromString(std::u16string_view(name, cch), &clsid) ||
          RegOpenKeyExW(clsidKey.get(), sub.c_str(), 0, KEY_READ, insertable.receive()) != ERROR_SUCCESS)
        continue;
      insertable.reset();
      LPOLESTR type = nullptr;
      if (SUCCEEDED(OleRegGetUserType(clsid, USERCLASSTYPE_FULL, &type))) {
        m_classes.push_back({clsid, CString(type)});
        CoTaskMemFree(type);
      }
    }
    clsidKey.reset();
  }
  DialogTemplateWriter t(kOleDlgStyle, 240, 150, u"Insert Object");
  t.Add(DlgClass::Static, -1, u"Object &Type:", SS_LEFT | WS_VISIBLE, 7, 7, 120, 8);
  t.Add(DlgClass::ListBox, IDC_TYPES, u"", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 7, 18, 160, 80);
  t.Add(DlgClass::Button, IDC_FROMFILE, u"Create from &File", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 7, 104, 120, 10);
  t.Add(DlgClass::Edit, IDC_FILE, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 7, 118, 160, 12);
  t.Add(DlgClass::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 180, 18, 50, 14);
  t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 180, 36, 50, 14);
  InitModalIndirect(t.Get(), m_pParentWnd);
  const INT_PTR result = CDialog::DoModal();
  // The template belongs to t, which ends with this function, so the pointer must not outlive the
  // call.
  m_lpDialogTemplate = nullptr;
  return result;
}

BOOL COleInsertDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  std::vector<CString> names;
  for (const Entry& e : m_classes) names.push_back(e.name);
  OleDlgFillList(m_hWnd, IDC_TYPES, names);
  return TRUE;
}

// Returning without CDialog::OnOK keeps the dialog open, so a caller does not get IDOK without a
// file name or a valid class row. Whether the file exists shows up later, in CreateFromFile.
void COleInsertDialog::OnOK() {
  if (::IsDlgButtonChecked(m_hWnd, IDC_FROMFILE) == BST_CHECKED) {
    WCHAR path[MAX_PATH] = {};
    GetDlgItemTextW(m_hWnd, IDC_FILE, path, MAX_PATH);
    if (!path[0]) return;  // nothing named yet: the dialog stays
    m_nSelection = insertFromFile;
    m_strFile = path;
  } else {
    const int index = OleDlgListIndex(m_hWnd, IDC_TYPES);
    if (index < 0 || index >= static_cast<int>(m_classes.size())) return;
    m_nSelection = createNewItem;
    m_clsid = m_classes[static_cast<std::size_t>(index)].clsid;
  }
  CDialog::OnOK();
}

BOOL COleInsertDialog::CreateItem(COleClientItem* pItem) {
  if (!pItem) return FALSE;
  return m_nSelection == insertFromFile ? pItem->CreateFromFile(m_strFile) : pItem->CreateNewItem(m_clsid);
}

// ---- COlePasteSpecialDialog

COlePasteSpecialDialog::COlePasteSpecialDialog(DWORD, COleDataObject* pDataObject, CWnd* pParentWnd)
    : m_pDataObject(pDataObject) {
  m_pParentWnd = pParentWnd;
}

COlePasteSpecialDialog::~COlePasteSpecialDialog() = default;

// A data object given by the caller wins. Otherwise the clipboard is attached once and kept, so
// DoModal and CreateItem work from the same data object. After a failed attach the next call tries
// again.
COleDataObject* COlePasteSpecialDialog::Data() {
  if (m_pDataObject) return m_pDataObject;
  if (!m_clipboard.GetIDataObject(FALSE)) m_clipboard.AttachClipboard();
  return &m_clipboard;
}

// The first entry for a format wins: adding CF_DIB again, even with another name or tymed, changes
// nothing. To replace a standard name, add the format before calling AddStandardFormats.
void COlePasteSpecialDialog::AddFormat(CLIPFORMAT cf, DWORD tymed, LPCWSTR lpszName, LPCWSTR) {
  for (const Format& f : m_formats)
    if (f.cf == cf) return;
  m_formats.push_back({cf, tymed, CString(lpszName ? lpszName : u"")});
}

void COlePasteSpecialDialog::AddStandardFormats() {
  AddFormat(com::EmbedSourceFormat(), TYMED_ISTORAGE | TYMED_HGLOBAL, u"Embedded Object");
  AddFormat(CF_ENHMETAFILE, TYMED_ENHMF, u"Picture (Enhanced Metafile)");
  AddFormat(CF_METAFILEPICT, TYMED_MFPICT, u"Picture (Metafile)");
  AddFormat(CF_DIB, TYMED_HGLOBAL, u"Device Independent Bitmap");
}

INT_PTR COlePasteSpecialDialog::DoModal() {
  m_shown.clear();
  COleDataObject* data = Data();
  // Formats must be registered by now. If just CF_ENHMETAFILE and CF_DIB of the standard four are
  // available, they become rows 0 and 1, and picking row 1 selects CF_DIB.
  for (const Format& f : m_formats) {
    FORMATETC fe{f.cf, nullptr, DVASPECT_CONTENT, -1, f.tymed};
    if (data->IsDataAvailable(f.cf, &fe)) m_shown.push_back(f);
  }
  DialogTemplateWriter t(kOleDlgStyle, 240, 120, u"Paste Special");
  t.Add(DlgClass::Static, -1, u"&As:", SS_LEFT | WS_VISIBLE, 7, 7, 120, 8);
  t.Add(DlgClass::ListBox, IDC_FORMATS, u"", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 7, 18, 160, 90);
  t.Add(DlgClass::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 180, 18, 50, 14);
  t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 180, 36, 50, 14);
  InitModalIndirect(t.Get(), m_pParentWnd);
  const INT_PTR result = CDialog::DoModal();
  m_lpDialogTemplate = nullptr;
  return result;
}

BOOL COlePasteSpecialDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  std::vector<CString> names;
  for (const Format& f : m_shown) names.push_back(f.name);
  OleDlgFillList(m_hWnd, IDC_FORMATS, names);
  // With no rows OnOK would return without closing, so the button is disabled and Cancel remains.
  if (m_shown.empty()) ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
  return TRUE;
}

void COlePasteSpecialDialog::OnOK() {
  const int index = OleDlgListIndex(m_hWnd, IDC_FORMATS);
  if (index < 0 || index >= static_cast<int>(m_shown.size())) return;
  m_cfSelected = m_shown[static_cast<std::size_t>(index)].cf;
  CDialog::OnOK();
}

UINT COlePasteSpecialDialog::GetSelectionType() const {
  // EmbeddedObjectFormat counts as well, although AddStandardFormats does not register it; a
  // caller can do so through AddFormat.
  if (m_cfSelected == com::EmbedSourceFormat() || m_cfSelected == com::EmbeddedObjectFormat()) return pasteNormal;
  if (m_cfSelected == CF_ENHMETAFILE || m_cfSelected == CF_METAFILEPICT || m_cfSelected == CF_DIB) return pasteStatic;
  return pasteOther;
}

BOOL COlePasteSpecialDialog::CreateItem(COleClientItem* pItem) {
  if (!pItem || !m_cfSelected) return FALSE;
  switch (GetSelectionType()) {
    case pasteNormal:
      return pItem->CreateFromData(Data());
    case pasteStatic:
      // The picked format has to be passed on, because OLERENDER_FORMAT renders the one format it
      // is given. The embedded case above leaves the choice to OLE.
      return pItem->CreateStaticFromData(Data(), OLERENDER_FORMAT, m_cfSelected);
    default:
      return FALSE;  // the caller pastes other formats itself
  }
}

// ---- COleBusyDialog

COleBusyDialog::COleBusyDialog(HTASK, BOOL bNotResponding, DWORD, CWnd* pParentWnd) : m_bNotResponding(bNotResponding) {
  m_pParentWnd = pParentWnd;
}

INT_PTR COleBusyDialog::DoModal() {
  DialogTemplateWriter t(kOleDlgStyle, 250, 80, u"Server Busy");
  t.Add(DlgClass::Static, -1,
        m_bNotResponding ? u"This action cannot be completed because the other program is not responding."
                         : u"This action cannot be completed because the other program is busy.",
        SS_LEFT | WS_VISIBLE, 7, 7, 236, 32);
  t.Add(DlgClass::Button, IDC_SWITCHTO, u"&Switch To...", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 40, 56, 60, 14);
  t.Add(DlgClass::Button, IDC_RETRY, u"&Retry", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 110, 56, 60, 14);
  t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 180, 56, 60, 14);
  InitModalIndirect(t.Get(), m_pParentWnd);
  // Cleared before each run, so a cancel leaves 0 and not the answer from an earlier run.
  m_nSelection = 0;
  const INT_PTR result = CDialog::DoModal();
  m_lpDialogTemplate = nullptr;
  return result;
}

BOOL COleBusyDialog::OnInitDialog() { return CDialog::OnInitDialog(); }

BOOL COleBusyDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == IDC_SWITCHTO || id == IDC_RETRY) {
    // Both buttons close the dialog with IDOK, so the caller must read m_nSelection to tell them
    // apart. Cancel goes on to the base class.
    m_nSelection = id == IDC_SWITCHTO ? switchTo : retry;
    EndDialog(IDOK);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}
