// The address lines of a message window as an automation caller and a new message use them: the
// real addressing controls in a window whose bar shows the hidden CC and BCC lines on command,
// and an editor that records the signature request.
#include "message/recipient_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "addressing_fake_directory.h"
#include "client_addressing_ui/addressing_ctrl.h"
#include "message/message_document.h"
#include "ui_driver/driver.h"

namespace {

using veldra::addressing::CAddressingCtrl;
using Strings = std::vector<std::string>;

// The message window's bar: shows the CC or BCC line on its command and records the commands.
class LinesHost : public CWnd {
 public:
  CWnd* cc = nullptr;
  CWnd* bcc = nullptr;
  std::vector<UINT> commands;
  BOOL OnCommand(WPARAM w, LPARAM) override {
    if (HIWORD(w) != 0) return TRUE;  // the rich edits' own notifications
    commands.push_back(LOWORD(w));
    if (LOWORD(w) == message::kCmdShowCcLine) cc->ShowWindow(SW_SHOW);
    if (LOWORD(w) == message::kCmdShowBccLine) bcc->ShowWindow(SW_SHOW);
    return TRUE;
  }
};

struct RecordingEditor : message::MessageEditor {
  std::vector<Strings> requests;
  void InsertAutomaticSignature(const Strings& recipients) override { requests.push_back(recipients); }
  bool SaveTo(const std::string&) override { return true; }
};

bool Holds(CAddressingCtrl& line, const std::string& text) { return line.GetFirstLine().find(text) != std::string::npos; }

class RecipientLines : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::make_shared<veldra::addressing::testing::WindowTestDirectory>();
    host.CreateEx(0, AfxRegisterWndClass(0), u"New message", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 440, 120,
                  nullptr, nullptr);
    to = MakeLine(8, true);
    cc = MakeLine(38, false);
    bcc = MakeLine(68, false);
    host.cc = cc.get();
    host.bcc = bcc.get();
    driver.Pump();
  }
  void TearDown() override {
    for (CAddressingCtrl* c : {to.get(), cc.get(), bcc.get()}) c->DestroyWindow();
    host.DestroyWindow();
  }
  std::unique_ptr<CAddressingCtrl> MakeLine(int top, bool visible) {
    veldra::addressing::AddressingServices services;
    services.directory = directory.get();
    services.search = directory;
    auto c = std::make_unique<CAddressingCtrl>(services);
    c->m_pOwner = &host;
    c->Create((visible ? WS_VISIBLE : 0) | WS_BORDER, CRect(10, top, 420, top + 24), &host, 1000 + top);
    return c;
  }
  message::AddressingLines Lines() { return {to.get(), cc.get(), bcc.get(), &host}; }

  ui::Driver driver;
  std::shared_ptr<veldra::addressing::testing::WindowTestDirectory> directory;
  LinesHost host;
  std::unique_ptr<CAddressingCtrl> to, cc, bcc;
};

TEST_F(RecipientLines, AutomationRecipientsGoToTheirLinesAndShowHiddenOnes) {
  ASSERT_TRUE(message::AddAutomationRecipient("2#Office#FAX:0301234", Lines()));
  EXPECT_TRUE(cc->IsWindowVisible());
  EXPECT_FALSE(bcc->IsWindowVisible());
  ASSERT_TRUE(message::AddAutomationRecipient("2#Desk#SMTP:desk@x.de", Lines()));  // already shown: no command
  ASSERT_TRUE(message::AddAutomationRecipient("3#Boss#SMTP:boss@x.de", Lines()));
  ASSERT_TRUE(message::AddAutomationRecipient("1#Carl#MAILBOX:carl", Lines()));
  driver.Pump();
  EXPECT_EQ(host.commands, (std::vector<UINT>{message::kCmdShowCcLine, message::kCmdShowBccLine}));
  EXPECT_TRUE(Holds(*cc, "ZVK:FAXG3/0301234")) << cc->GetFirstLine();
  EXPECT_TRUE(Holds(*cc, "ZVK:SMTP/desk@x.de")) << cc->GetFirstLine();
  EXPECT_TRUE(Holds(*bcc, "ZVK:SMTP/boss@x.de")) << bcc->GetFirstLine();
  EXPECT_TRUE(Holds(*to, "ZVK:MAILBOX/carl")) << to->GetFirstLine();
  EXPECT_FALSE(Holds(*to, "boss"));
  driver.SaveScreenPng(VELDRA_BINARY_DIR "/client_message_automation_recipients.png");

  // A window without a BCC line refuses such a recipient.
  message::AddressingLines noBcc = Lines();
  noBcc.bcc = nullptr;
  EXPECT_FALSE(message::AddAutomationRecipient("3#Boss#SMTP:boss@x.de", noBcc));
}

TEST_F(RecipientLines, AutomaticSignatureOnlyForAResolvedToLine) {
  RecordingEditor editor;
  message::SignatureCase newText;
  newText.optionNew = true;
  newText.viewKind = message::kViewText;

  // An empty To line: no signature.
  EXPECT_FALSE(message::SetAutomaticSignature(newText, *to, editor));
  // A case that takes no signature does not resolve the line at all (resolution may ask).
  to->AppendEntry("Smith");
  driver.Pump();
  const auto lookupCount = [this] {
    std::lock_guard lock(directory->callsMutex);
    return directory->findByNameCalls.size();
  };
  const std::size_t lookups = lookupCount();
  message::SignatureCase fax = newText;
  fax.viewKind = message::kViewFax;
  message::SignatureCase noOption = newText;
  noOption.optionNew = false;
  EXPECT_FALSE(message::SetAutomaticSignature(fax, *to, editor));
  EXPECT_FALSE(message::SetAutomaticSignature(noOption, *to, editor));
  EXPECT_EQ(lookupCount(), lookups);
  EXPECT_TRUE(editor.requests.empty());

  EXPECT_TRUE(message::SetAutomaticSignature(newText, *to, editor));
  ASSERT_EQ(editor.requests.size(), 1u);
  EXPECT_EQ(editor.requests[0], Strings{"ZVK:SMTP/smith@example.org"});
}

}  // namespace
