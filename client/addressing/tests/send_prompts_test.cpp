/*
 * Checks the small decisions around sending and receiving mail: what happens to a message without
 * a subject, which names create a layout, and what the new-mail notice says and when it may open.
 * The questions and look-ups are passed in as callbacks, so each rule runs without a window or a
 * mailbox.
 */
#include "client_addressing/send_prompts.h"

#include <gtest/gtest.h>

#include <string>

namespace veldra::addressing {
namespace {

TEST(SendPrompts, EmptySubjectByPrivilegeSettingAndAnswer) {
  using O = EmptySubjectOutcome;
  struct Case {
    bool privilege;
    bool dontAsk;
    bool answerOk;
    O expected;
    bool asked;
  };
  // In the last two rows the prepared answer contradicts the expected outcome, which shows that it
  // has no influence once asking is switched off: a prepared "no" still sends with the privilege,
  // and a prepared "yes" still only beeps without it.
  const Case cases[] = {
      {true, false, true, O::Send, true},
      {true, false, false, O::RefuseToSubject, true},
      {false, false, true, O::RefuseToSubject, true},  // OK without the privilege still refuses
      {false, false, false, O::RefuseToSubject, true},
      {true, true, false, O::Send, false},       // "do not ask again" with the privilege
      {false, true, true, O::BeepOnly, false},   // ... without it: a beep only
  };
  for (const auto& c : cases) {
    bool asked = false;
    auto outcome = DecideEmptySubject(c.privilege, c.dontAsk, [&] {
      asked = true;
      return c.answerOk;
    });
    EXPECT_EQ(outcome, c.expected) << c.privilege << c.dontAsk << c.answerOk;
    EXPECT_EQ(asked, c.asked) << c.privilege << c.dontAsk << c.answerOk;
  }
}

TEST(SendPrompts, OnlyANonEmptyLayoutNameCreatesALayout) {
  EXPECT_TRUE(CreatesLayout("Reading"));
  EXPECT_FALSE(CreatesLayout(""));
  // Blanks alone count as empty.
  EXPECT_FALSE(CreatesLayout("   "));
  // The limit is inclusive: exactly kMaxLayoutName characters pass, one more is refused.
  EXPECT_TRUE(CreatesLayout(std::string(kMaxLayoutName, 'a')));
  EXPECT_FALSE(CreatesLayout(std::string(kMaxLayoutName + 1, 'a')));
}

TEST(SendPrompts, NewMailNoticeTextsAndSingleOpening) {
  auto senderOf = [](std::uint32_t id) -> std::optional<std::string> {
    if (id == 7) return "Smith";
    return std::nullopt;  // an unreadable journal record
  };
  auto one = NewMailNotice(7, senderOf);
  EXPECT_EQ(one.label, "You have new mail from:");
  EXPECT_EQ(one.sender, "Smith");
  auto unreadable = NewMailNotice(8, senderOf);
  EXPECT_EQ(unreadable.label, "You have new mail from:");
  EXPECT_EQ(unreadable.sender, "");
  EXPECT_EQ(NewMailNotice(0, senderOf).label, "You have several new messages in your mailbox.");

  NewMailNoticeGate gate;
  // A call refused by the setting must not mark the notice as open, or the next call would fail.
  EXPECT_FALSE(gate.Open(false));  // setting off
  EXPECT_TRUE(gate.Open(true));
  EXPECT_FALSE(gate.Open(true));   // not a second time while open
  gate.Closed();
  EXPECT_TRUE(gate.Open(true));
}

}  // namespace
}  // namespace veldra::addressing
