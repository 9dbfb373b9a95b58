// The prompts of the send and new-mail paths, answered through the test driver as a user would.
#include "client_addressing_ui/prompt_dialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "../res/addressing_res.h"
#include "ui_driver/driver.h"

namespace veldra::addressing {
namespace {

// Drives two modal dialogs and one modeless notice, checking what they show and what they report
// back. A modal call does not return until its dialog closes, so the handler that answers it is
// registered with ExpectDialog first and captures or checks the controls while they exist. The
// notice stays open between calls, so the test body reads and clicks it directly, and has to close
// it before the next one can open.
TEST(NoSubjectPrompt, PrivilegeSettingAndAnswerDecideTheSend) {
  // kNone means that no prompt may appear, so no handler is registered; kOkTicked ticks the "don't
  // ask" box before pressing OK.
  enum Answer { kNone, kYes, kNo, kOk, kOkTicked };
  const struct {
    bool privilege;
    int setting;
    Answer answer;
    EmptySubjectOutcome outcome;
    // The setting is passed in and written back: without the privilege, 0 becomes 1 only when the
    // box was ticked, and a 1 stays 1.
    int settingAfter;
  } cases[] = {
      {true, 0, kYes, EmptySubjectOutcome::Send, 0},
      {true, 0, kNo, EmptySubjectOutcome::RefuseToSubject, 0},
      {false, 0, kOk, EmptySubjectOutcome::RefuseToSubject, 0},  // OK alone, and still refused
      {false, 0, kOkTicked, EmptySubjectOutcome::RefuseToSubject, 1},
      {false, 1, kNone, EmptySubjectOutcome::BeepOnly, 1},  // ticked before: a beep, no prompt
      {true, 1, kNone, EmptySubjectOutcome::Send, 1},
  };
  for (const auto& c : cases) {
    ui::Driver driver;
    bool yesShown = false, okShown = false;
    std::u16string text;
    if (c.answer != kNone) {
      driver.ExpectDialog(IDD_NOSUBJECT, [&](HWND d) {
        yesShown = IsWindowVisible(GetDlgItem(d, IDOK));
        okShown = IsWindowVisible(GetDlgItem(d, IDC_NOSBJ_OK));
        text = ui::Driver::Text(GetDlgItem(d, IDC_NOSBJ_TEXT));
        if (!c.privilege && c.answer == kOkTicked) driver.SavePng(d, VELDRA_BINARY_DIR "/client_addressing_no_subject.png");
        if (c.answer == kOkTicked) driver.Click(GetDlgItem(d, IDC_NOSBJ_DONTASK));
        // The Yes button carries IDOK and No carries IDCANCEL; the lone OK has its own id, used
        // for both kOk and kOkTicked.
        driver.Click(GetDlgItem(d, c.answer == kYes ? IDOK : c.answer == kNo ? IDCANCEL : IDC_NOSBJ_OK));
      });
    }
    int setting = c.setting;
    EXPECT_EQ(AskEmptySubject(nullptr, c.privilege, setting), c.outcome) << c.privilege << c.setting << c.answer;
    EXPECT_EQ(setting, c.settingAfter) << c.privilege << c.setting << c.answer;
    // Without a prompt the handler never ran, so the captured values are still defaults and say
    // nothing.
    if (c.answer != kNone) {
      EXPECT_EQ(yesShown, c.privilege);
      EXPECT_EQ(okShown, !c.privilege);
      EXPECT_EQ(text, c.privilege ? u"This message has no subject. Do you want to send it anyway?"
                                  : u"You must specify a subject for every outgoing message.");
    }
  }
}

TEST(NewMailNotice, OpensOnceAndKeepsTheTemplateForAnUnreadableRecord) {
  ui::Driver driver;
  // Only id 5 has a readable sender; 7 gives nullopt.
  CDlgNewmail notice([](std::uint32_t id) -> std::optional<std::string> {
    if (id == 5) return "Smith";
    return std::nullopt;
  });
  auto label = [&] { return ui::Driver::Text(notice.GetDlgItem(IDC_NEWMAIL_LABEL)->m_hWnd); };
  auto sender = [&] { return ui::Driver::Text(notice.GetDlgItem(IDC_NEWMAIL_SENDER)->m_hWnd); };

  EXPECT_FALSE(notice.OnNewMail(false, 5));  // the setting is off
  ASSERT_TRUE(notice.OnNewMail(true, 5));
  EXPECT_EQ(sender(), u"Smith");
  EXPECT_EQ(label(), u"You have new mail from:");
  driver.SavePng(notice.m_hWnd, VELDRA_BINARY_DIR "/client_addressing_new_mail.png");
  EXPECT_FALSE(notice.OnNewMail(true, 6));  // open already: not a second one
  driver.Click(notice.GetDlgItem(IDOK)->m_hWnd);
  EXPECT_FALSE(notice.IsOpen());

  // Opening again shows that OK released the notice; the empty sender below shows that "Smith" did
  // not linger.
  ASSERT_TRUE(notice.OnNewMail(true, 7));  // a record that cannot be read
  EXPECT_EQ(label(), u"You have new mail from:");
  EXPECT_EQ(sender(), u"");
  driver.Click(notice.GetDlgItem(IDCANCEL)->m_hWnd);

  // Id 0 selects the plural label, unlike the unreadable 7, which keeps the singular one.
  ASSERT_TRUE(notice.OnNewMail(true, 0));  // several mails
  EXPECT_EQ(label(), u"You have several new messages in your mailbox.");
  driver.Click(notice.GetDlgItem(IDOK)->m_hWnd);
  EXPECT_FALSE(notice.IsOpen());
}

TEST(NewLayoutDialog, AnEmptyNameCreatesNothing) {
  const struct {
    const char16_t* typed;
    bool creates;
  } cases[] = {{u"Desk", true}, {u"", false}, {u"   ", false}};
  for (const auto& c : cases) {
    ui::Driver driver;
    driver.ExpectDialog(IDD_NEWLAYOUT, [&](HWND d) {
      // Type is given no control, so the name field must already have the focus.
      EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_LAYOUT_NAME));
      driver.Type(c.typed);
      driver.Click(GetDlgItem(d, IDOK));
    });
    CDlgNewlayout dlg;
    // OK closes the dialog with IDOK even for an empty or blank name; only CreatesLayout tells the
    // cases apart.
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.CreatesLayout(), c.creates) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
  }
}

}  // namespace
}  // namespace veldra::addressing
