/*
 * Three small dialogs ask or tell the user something: a modal prompt for a mail without a subject,
 * a modeless new-mail notice and a modal prompt for a layout name. The notice passes through
 * gate_, which is opened before the window is created and closed once it is gone.
 */
#include "client_addressing_ui/prompt_dialogs.h"

#include <string>

#include "../res/addressing_res.h"
#include "ansi_text.h"

namespace veldra::addressing {

// ---- CDlgNoSubject

BEGIN_MESSAGE_MAP(CDlgNoSubject, CDialog)
  ON_BN_CLICKED(IDC_NOSBJ_OK, OnOkButton)
END_MESSAGE_MAP()

CDlgNoSubject::CDlgNoSubject(CWnd* parent, bool hasNoSubjectPrivilege, int noSubjectDialogSetting)
    : CDialog(IDD_NOSUBJECT, parent), m_bDontAsk(noSubjectDialogSetting ? 1 : 0), privilege_(hasNoSubjectPrivilege) {}

BOOL CDlgNoSubject::OnInitDialog() {
  CDialog::OnInitDialog();
  // With the privilege the user chooses between IDOK and IDCANCEL; without it only IDC_NOSBJ_OK is
  // left to acknowledge the text.
  if (privilege_) {
    GetDlgItem(IDC_NOSBJ_OK)->ShowWindow(SW_HIDE);
  } else {
    CString text;
    if (text.LoadString(IDS_SUBJECT_REQUIRED)) SetDlgItemText(IDC_NOSBJ_TEXT, text);
    GetDlgItem(IDOK)->ShowWindow(SW_HIDE);
    GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
  }
  return TRUE;
}

void CDlgNoSubject::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_NOSBJ_DONTASK, m_bDontAsk);
}

void CDlgNoSubject::OnOkButton() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

EmptySubjectOutcome AskEmptySubject(CWnd* parent, bool hasNoSubjectPrivilege, int& noSubjectDialogSetting) {
  return DecideEmptySubject(hasNoSubjectPrivilege, noSubjectDialogSetting != 0, [&] {
    CDlgNoSubject dlg(parent, hasNoSubjectPrivilege, noSubjectDialogSetting);
    if (dlg.DoModal() != IDOK) return false;
    // The setting is written only after IDOK, so cancelling leaves the caller's value alone.
    noSubjectDialogSetting = dlg.m_bDontAsk ? 1 : 0;
    return true;
  });
}

// ---- CDlgNewmail

BEGIN_MESSAGE_MAP(CDlgNewmail, CDialog)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgNewmail::~CDlgNewmail() {
  // Destroying the window here, not in the base destructor, lets this class's OnDestroy and
  // PostNcDestroy still run.
  if (m_hWnd) DestroyWindow();
}

bool CDlgNewmail::OnNewMail(bool settingOn, std::uint32_t journalId) {
  if (!gate_.Open(settingOn)) return false;
  // Stored before Create, because OnInitDialog runs inside that call and reads it.
  m_journalId = journalId;
  if (!Create(IDD_NEWMAIL, nullptr)) {
    gate_.Closed();
    return false;
  }
  CenterWindow();
  ShowWindow(SW_SHOW);
  return true;
}

BOOL CDlgNewmail::OnInitDialog() {
  CDialog::OnInitDialog();
  focusBefore_ = ::GetFocus();
  // Journal id 0 stands for several mails, so no single sender is looked up.
  if (m_journalId == 0) {
    CString several;
    if (several.LoadString(IDS_SEVERAL_NEW_MAILS)) SetDlgItemText(IDC_NEWMAIL_LABEL, several);
    return TRUE;
  }
  const NewMailTexts texts = NewMailNotice(m_journalId, senderOf_);
  if (!texts.sender.empty()) {
    SetDlgItemText(IDC_NEWMAIL_SENDER, AnsiToWide(texts.sender).c_str());
  }
  return TRUE;
}

// The default OnOK calls EndDialog, which would only hide a modeless dialog and leave its window
// alive.
void CDlgNewmail::OnOK() { DestroyWindow(); }
void CDlgNewmail::OnCancel() { DestroyWindow(); }

void CDlgNewmail::OnDestroy() {
  if (focusBefore_ && ::IsWindow(focusBefore_)) ::SetFocus(focusBefore_);
  CDialog::OnDestroy();
}

// This comes after the window's last message, so the gate closes only when m_hWnd is free for
// another Create.
void CDlgNewmail::PostNcDestroy() { gate_.Closed(); }

// ---- CDlgNewlayout

CDlgNewlayout::CDlgNewlayout(CWnd* parent) : CDialog(IDD_NEWLAYOUT, parent) {}

BOOL CDlgNewlayout::OnInitDialog() {
  CDialog::OnInitDialog();
  GetDlgItem(IDC_LAYOUT_NAME)->SendMessage(EM_LIMITTEXT, kMaxLayoutName, 0);
  GetDlgItem(IDC_LAYOUT_NAME)->SetFocus();
  // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
  return FALSE;
}

void CDlgNewlayout::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_LAYOUT_NAME, m_strName);
  DDV_MaxChars(dx, m_strName, kMaxLayoutName);
}

bool CDlgNewlayout::CreatesLayout() const {
  // The qualifier is needed: the member's own name hides the free function.
  return addressing::CreatesLayout(WideToAnsi(m_strName));
}

}  // namespace veldra::addressing
