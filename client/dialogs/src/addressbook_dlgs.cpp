/*
 * Collects the choices for an address-book export or import. The export dialog reads its check
 * boxes on OK, asks the supplied callback for a file and runs the export itself before closing.
 * The import dialog just transfers two check boxes to its members, which the caller reads after
 * OK.
 */
#include "client_dialogs/addressbook_dlgs.h"

#include "../res/dialogs_res.h"
#include "client_framework/services.h"
#include "directory/address_book.h"
#include "win32/utf.h"

CDlgAddressbookExport::CDlgAddressbookExport(FileChooser chooseFile, CWnd* pParent)
    : CDialog(IDD_ADDRESSBOOK_EXPORT, pParent), m_chooseFile(std::move(chooseFile)) {}

BOOL CDlgAddressbookExport::OnInitDialog() {
  CDialog::OnInitDialog();
  const client::SessionServices* session = client::Session();
  // Without a session the user counts as no supervisor: the users and global books stay disabled
  // and the private book is preselected.
  const bool supervisor = session && session->IsSupervisor();
  GetDlgItem(IDC_BOOK_USERS)->EnableWindow(supervisor);
  GetDlgItem(IDC_BOOK_GLOBAL)->EnableWindow(supervisor);
  if (!supervisor) CheckDlgButton(IDC_BOOK_PRIVATE, BST_CHECKED);
  return TRUE;
}

void CDlgAddressbookExport::OnOK() {
  m_bUsers = IsDlgButtonChecked(IDC_BOOK_USERS) == BST_CHECKED;
  m_bGlobal = IsDlgButtonChecked(IDC_BOOK_GLOBAL) == BST_CHECKED;
  m_bPrivate = IsDlgButtonChecked(IDC_BOOK_PRIVATE) == BST_CHECKED;
  m_bDnoFields = IsDlgButtonChecked(IDC_BOOK_DNO) == BST_CHECKED;
  // A missing callback counts like a cancelled file choice. The dialog still closes with IDOK
  // then, so a caller learns the outcome from m_nExported: 1 for success, -1 for failure, 0 when
  // nothing ran.
  const CString file = m_chooseFile ? m_chooseFile() : CString();
  if (!file.IsEmpty()) {
    BeginWaitCursor();
    m_nExported = directory::ExportAddressBook(win32::Utf16ToUtf8(file.GetString()), m_bUsers, m_bGlobal, m_bPrivate,
                                               m_bDnoFields)
                      ? 1
                      : -1;
    EndWaitCursor();
  }
  CDialog::OnOK();
}

CDlgAddressbookImport::CDlgAddressbookImport(CWnd* pParent) : CDialog(IDD_ADDRESSBOOK_IMPORT, pParent) {}

void CDlgAddressbookImport::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Check(pDX, IDC_IMPORT_UNENCRYPTED, m_bUnencrypted);
  DDX_Check(pDX, IDC_IMPORT_REMOVE_EMPTY, m_bRemoveEmpty);
}
