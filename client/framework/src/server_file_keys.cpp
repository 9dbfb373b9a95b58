/*
 * Lists the keys of one server in a modal dialog and takes a single name and value in a second
 * one. The list is filled from tpx when the dialog opens; after that each change is written to tpx
 * first and the row follows only if the write succeeded, so the list needs no reload. Text is
 * UTF-16 in the windows and UTF-8 in the tpx calls.
 */
#include "client_framework/server_file_keys.h"

#include <string>
#include <vector>

#include "../res/framework_res.h"
#include "tpxclient/tpx_distrib.h"
#include "win32/utf.h"

namespace client {
namespace {

std::string KeysUtf8(const CString& s) { return win32::Utf16ToUtf8(s.GetString()); }
CString KeysText(const std::string& s) { return CString(win32::Utf8ToUtf16(s)); }

// A double quote or a control character: text that could not travel as one argument.
bool KeysHasBadCharacter(const CString& s) {
  for (char16_t c : std::u16string_view(s.GetString()))
    if (c == u'"' || c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

// ---- CDlgPropEdit

CDlgPropEdit::CDlgPropEdit(CWnd* parent) : CDialog(IDD_PROP_EDIT, parent) {}

BOOL CDlgPropEdit::OnInitDialog() {
  // A key set before DoModal marks an edit: its name is then locked, so the write goes to the same
  // key.
  const bool editing = !m_strKey.IsEmpty();
  CDialog::OnInitDialog();
  if (editing) {
    GetDlgItem(IDC_PROP_KEY)->EnableWindow(FALSE);
    GetDlgItem(IDC_PROP_VALUE)->SetFocus();
    // FALSE keeps the focus set above; TRUE would let the dialog manager give it to the default
    // control.
    return FALSE;
  }
  return TRUE;
}

void CDlgPropEdit::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_PROP_KEY, m_strKey);
  DDV_MaxChars(dx, m_strKey, kMaxKey);
  // Fail throws, so nothing after it runs and the dialog stays open. The key is checked before the
  // value's DDX_Text, while the key box is still the control that gets the focus back.
  if (dx->m_bSaveAndValidate && m_strKey.IsEmpty()) {
    AfxMessageBox(IDS_PROP_KEY_REQUIRED, MB_ICONEXCLAMATION);
    dx->Fail();
  }
  if (dx->m_bSaveAndValidate && KeysHasBadCharacter(m_strKey)) {
    AfxMessageBox(IDS_PROP_BAD_CHARACTERS, MB_ICONEXCLAMATION);
    dx->Fail();
  }
  DDX_Text(dx, IDC_PROP_VALUE, m_strValue);
  DDV_MaxChars(dx, m_strValue, kMaxValue);
  if (dx->m_bSaveAndValidate && KeysHasBadCharacter(m_strValue)) {
    AfxMessageBox(IDS_PROP_BAD_CHARACTERS, MB_ICONEXCLAMATION);
    dx->Fail();
  }
}

// ---- CDlgPropServerfile

BEGIN_MESSAGE_MAP(CDlgPropServerfile, CDialog)
  ON_BN_CLICKED(IDC_PROP_ADD, OnAdd)
  ON_BN_CLICKED(IDC_PROP_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_PROP_REMOVE, OnRemove)
END_MESSAGE_MAP()

CDlgPropServerfile::CDlgPropServerfile(CWnd* parent) : CDialog(IDD_PROP_SERVERFILE, parent) {
  InitCommonControls();  // the key list's window class
}

void CDlgPropServerfile::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROP_LIST, m_list);
}

BOOL CDlgPropServerfile::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches m_list; the list can't be used before it.
  CDialog::OnInitDialog();
  SetWindowText(m_strCaption);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_list.InsertColumn(0, u"Key", LVCFMT_LEFT, 100);
  m_list.InsertColumn(1, u"Value", LVCFMT_LEFT, 200);
  m_list.InsertItem(0, u"SHORTNAME");
  m_list.SetItemText(0, 1, m_strServerName);
  std::vector<tpx::distrib::Key> keys;
  if (tpx::distrib::getkeys(KeysUtf8(m_strServerName), keys)) {
    for (const auto& k : keys) {
      const int row = m_list.InsertItem(m_list.GetItemCount(), KeysText(k.name));
      m_list.SetItemText(row, 1, KeysText(k.value));
    }
  }
  return TRUE;
}

int CDlgPropServerfile::SelectedKeyRow() const {
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  // Row 0 is the SHORTNAME row, filled from m_strServerName and not from getkeys, so it counts as
  // no selection: 0 and -1 both give -1, while 3 gives 3.
  return row > 0 ? row : -1;
}

bool CDlgPropServerfile::SetKey(const CString& key, const CString& value) const {
  return tpx::distrib::setkey(KeysUtf8(m_strServerName), KeysUtf8(key), KeysUtf8(value));
}

void CDlgPropServerfile::OnAdd() {
  CDlgPropEdit edit(this);
  if (edit.DoModal() != IDOK || !SetKey(edit.m_strKey, edit.m_strValue)) return;
  const int row = m_list.InsertItem(m_list.GetItemCount(), edit.m_strKey);
  m_list.SetItemText(row, 1, edit.m_strValue);
}

void CDlgPropServerfile::OnEdit() {
  const int row = SelectedKeyRow();
  if (row < 0) return;
  CDlgPropEdit edit(this);
  edit.m_strKey = m_list.GetItemText(row, 0);
  edit.m_strValue = m_list.GetItemText(row, 1);
  if (edit.DoModal() != IDOK || !SetKey(edit.m_strKey, edit.m_strValue)) return;
  m_list.SetItemText(row, 1, edit.m_strValue);
}

void CDlgPropServerfile::OnRemove() {
  const int row = SelectedKeyRow();
  // A key is removed by writing an empty value to it.
  if (row < 0 || !SetKey(m_list.GetItemText(row, 0), CString())) return;
  m_list.DeleteItem(row);
}

}  // namespace client
