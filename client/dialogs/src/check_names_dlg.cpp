/*
 * Shows the users that share a name and hands the chosen key back to the directory. The installed
 * callback builds the dialog from the candidate keys, the first paint fills the list, and OK
 * stores the key of the selected row. Cancel and OK without a selection both give the directory an
 * empty string. Names, keys and numbers are converted between ANSI and UTF-16 on the way in and
 * out.
 */
#include "client_dialogs/check_names_dlg.h"

#include "../res/dialogs_res.h"
#include "ansi_text.h"
#include "client_framework/services.h"
#include "directory/dba_object.h"
#include "win32/commctrl.h"

namespace {

using dialogs_text::Ansi;
using dialogs_text::Wide;


CString LoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgCheckNames, CDialog)
  ON_WM_PAINT()
  ON_BN_CLICKED(IDC_CHECKNAMES_PROPERTIES, OnProperties)
END_MESSAGE_MAP()

CDlgCheckNames::CDlgCheckNames(const CString& name, std::vector<std::string> ids, CWnd* pParent)
    : CDialog(IDD_CHECK_NAMES, pParent), m_strName(name), m_ids(std::move(ids)) {}

void CDlgCheckNames::OnPaint() {
  CDialog::OnPaint();
  if (!m_bFilled) FillList();
}

void CDlgCheckNames::FillList() {
  // Set before any work, so that a paint arriving during the fill cannot subclass the list and add
  // the columns a second time.
  m_bFilled = true;
  m_list.SubclassDlgItem(IDC_CHECKNAMES_LIST, this);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FLATSB | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  CRect r;
  m_list.GetClientRect(&r);
  const UINT headers[] = {IDS_CHECKNAMES_NAME, IDS_CHECKNAMES_NAME_ID, IDS_CHECKNAMES_PHONE};
  for (int i = 0; i < 3; ++i) m_list.InsertColumn(i, LoadText(headers[i]), LVCFMT_RIGHT, r.Width() / 3);
  CString found;
  found.Format(LoadText(IDS_CHECKNAMES_FOUND), m_strName.GetString());
  SetDlgItemText(IDC_CHECKNAMES_TEXT, found);
  for (const std::string& id : m_ids) {
    std::string name, phone;
    // A key whose record cannot be read, or whose name differs from the searched one, gets no row;
    // the list can therefore be shorter than m_ids.
    if (!directory::GetUserField(id.c_str(), "NAME", name) || Wide(name) != m_strName) continue;
    directory::GetUserField(id.c_str(), "PHONE#", phone);
    const int row = m_list.InsertItem(m_list.GetItemCount(), Wide(name));
    m_list.SetItemText(row, 1, Wide(id));
    m_list.SetItemText(row, 2, Wide(phone));
  }
}

CString CDlgCheckNames::SelectedId() const {
  // Until the first paint the list control is not attached, so there is no selection to ask for.
  if (!m_list.GetSafeHwnd()) return CString();
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  // Column 1 holds the key, as FillList wrote it; reordering the columns there breaks this lookup.
  return row < 0 ? CString() : m_list.GetItemText(row, 1);
}

void CDlgCheckNames::OnProperties() {
  const CString id = SelectedId();
  if (!id.IsEmpty() && client::App()) client::App()->OpenContactWindow(id, false, nullptr, nullptr);
}

void CDlgCheckNames::OnOK() {
  m_strChosenId = SelectedId();
  // Cleared so that a further DoModal on the same object fills its new window again.
  m_bFilled = false;
  CDialog::OnOK();
}

void CDlgCheckNames::OnCancel() {
  m_strChosenId.Empty();
  m_bFilled = false;
  CDialog::OnCancel();
}

void InstallNameCheckChooser() {
  directory::SetNameChooser([](const std::vector<std::string>& ids) -> std::string {
    if (ids.empty()) return {};
    std::string name;
    // The first key supplies the name for the whole list, and FillList compares every other record
    // with it.
    directory::GetUserField(ids.front().c_str(), "NAME", name);
    CWnd* owner = client::MainFrame() ? CWnd::FromHandle(client::MainFrame()->Window()) : nullptr;
    CDlgCheckNames dlg(Wide(name), ids, owner);
    if (dlg.DoModal() != IDOK) return {};
    return Ansi(dlg.ChosenId());
  });
}
