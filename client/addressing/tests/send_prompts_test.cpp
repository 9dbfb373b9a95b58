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
  EXPECT_FALSE(CreatesLayout("   "));
  EXPECT_TRUE(CreatesLayout(std::string(kMaxLayoutName, 'a')));
  EXPECT_FALSE(CreatesLayout(std::string(kMaxLayoutName + 1, 'a')));
}

}  // namespace
}  // namespace veldra::addressing
