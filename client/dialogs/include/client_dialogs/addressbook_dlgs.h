// The address-book dialogs: which books an export writes (then the file it goes to), and the two
// options its caller reads before an import.
#pragma once

#include <functional>
#include <string>

#include "afxwin.h"

class CDlgAddressbookExport : public CDialog {
 public:
  // Asks for the file to write; empty when the user chose none.
  using FileChooser = std::function<CString()>;
  explicit CDlgAddressbookExport(FileChooser chooseFile, CWnd* pParent = nullptr);

  BOOL m_bUsers = FALSE, m_bGlobal = FALSE, m_bPrivate = FALSE, m_bDnoFields = FALSE;
  // The result of the export that ran (0 when none ran).
  int m_nExported = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  FileChooser m_chooseFile;
};

class CDlgAddressbookImport : public CDialog {
 public:
  explicit CDlgAddressbookImport(CWnd* pParent = nullptr);
  BOOL m_bUnencrypted = FALSE;
  BOOL m_bRemoveEmpty = FALSE;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};
