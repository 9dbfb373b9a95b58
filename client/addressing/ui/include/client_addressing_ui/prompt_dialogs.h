// The small dialogs of the send and new-mail paths: the empty-subject prompt, the new-mail
// notice (modeless, opened once at a time) and the new-layout name. Their callers decide what
// the answers do, through the decisions of client_addressing/send_prompts.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "afxwin.h"
#include "client_addressing/send_prompts.h"

namespace veldra::addressing {

// Dialog 672. Yes/No for a user who may send without a subject; OK alone for one who may not.
class CDlgNoSubject : public CDialog {
 public:
  CDlgNoSubject(CWnd* parent, bool hasNoSubjectPrivilege, int noSubjectDialogSetting);
  int m_bDontAsk = 0;  // the check box, stored into the setting on Yes or OK

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void OnOkButton();
  DECLARE_MESSAGE_MAP()

 private:
  bool privilege_;
};

// The send operation's handling of an empty subject: the prompt (while the setting allows it),
// the setting updated from its check box, and the outcome.
EmptySubjectOutcome AskEmptySubject(CWnd* parent, bool hasNoSubjectPrivilege, int& noSubjectDialogSetting);

// Dialog 630, modeless, owned by the main frame. The sender comes from the journal record of the
// new mail; an unreadable record leaves the template's texts.
class CDlgNewmail : public CDialog {
 public:
  using SenderOf = std::function<std::optional<std::string>(std::uint32_t journalId)>;
  explicit CDlgNewmail(SenderOf senderOf) : senderOf_(std::move(senderOf)) {}
  ~CDlgNewmail() override;

  // The new-mail event: opens the notice when the setting is on and it is not open already.
  bool OnNewMail(bool settingOn, std::uint32_t journalId);
  bool IsOpen() const { return gate_.IsOpen(); }
  std::uint32_t m_journalId = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  SenderOf senderOf_;
  NewMailNoticeGate gate_;
  HWND focusBefore_ = nullptr;
};

// Dialog 639: the name of a new layout (at most 32 characters).
class CDlgNewlayout : public CDialog {
 public:
  explicit CDlgNewlayout(CWnd* parent = nullptr);
  CString m_strName;
  // After IDOK: whether the name makes a layout.
  bool CreatesLayout() const;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
};

}  // namespace veldra::addressing
