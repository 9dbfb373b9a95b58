#include "agentpanel/transaction_parser.h"

#include <gtest/gtest.h>

namespace agentpanel {
namespace {

struct ValueCase {
  const char* text;
  const char* name;
  const char* value;
};

TEST(TransactionParser, ValuesTable) {
  const ValueCase cases[] = {
      {R"(MONAGENTSTATUS USER="Jane Doe" STATE=READY)", "USER", "Jane Doe"},
      {"MONAGENTSTATUS USER=jane STATE=READY", "USER", "jane"},
      {"MONAGENTSTATUS USER=jane doe STATE=READY", "USER", "jane"},
      {"MONAGENTSTATUS STATE=READY", "USER", ""},
      {R"(MONAGENTSTATUS USER="" STATE=Ready)", "STATE", "Ready"},
      {"MONAGENTSTATUS STATE=break", "STATE", "break"},
      {"MONAGENTSTATUS state=Break", "STATE", "Break"},
      // A missing closing quote runs to the end of the text.
      {R"(MONAGENTSTATUS USER="Jane Doe STATE=READY)", "USER", "Jane Doe STATE=READY"},
      {R"(MONAGENTSTATUS USER="Jane Doe STATE=READY)", "STATE", ""},
      {"MONAGENTSTATUS STATE=", "STATE", ""},
      // Whole names only: the tail of a longer name does not match.
      {"MONAGENTSTATUS OFSTATE=ON STATE=LOGIN", "STATE", "LOGIN"},
      {"MONAGENTSTATUS CAMPSTATE=ON", "STATE", ""},
      // A name inside a quoted value is not a parameter.
      {R"(URLSTATUS URL="http://x/?USER=EVE" USER="ALICE")", "USER", "ALICE"},
      {R"(CAMPGET COMMENT="call USER=EVE STATE=X" USER=ALICE)", "USER", "ALICE"},
      {R"(CAMPGET COMMENT="call USER=EVE STATE=X" USER=ALICE)", "STATE", ""},
      // The keyword itself is never a parameter name.
      {"USER=X USER=Y", "USER", "Y"},
      // The first occurrence wins.
      {"AGENT DEVICE=1 DEVICE=2", "DEVICE", "1"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    CTransactionParser p(text.substr(0, text.find(' ')));
    ASSERT_TRUE(p.Match(text)) << text;
    EXPECT_EQ(p.GetValue(c.name), c.value) << text << " / " << c.name;
  }
}

TEST(TransactionParser, FlagsTable) {
  const struct {
    const char* text;
    bool bac;
  } cases[] = {
      {"MONAGENT STATE=READY -BAC ", true},
      {"MONAGENT -BAC STATE=READY", true},
      {"MONAGENT -bac STATE=READY", true},
      {"MONAGENT STATE=READY -BAC", false},  // no blank after the flag
      {"MONAGENT STATE=READY -BACK ", false},
      {R"(MONAGENT COMMENT="x -BAC y" STATE=READY)", false},
      {"MONAGENT X=-BAC STATE=1", false},
  };
  CTransactionParser p("MONAGENT");
  for (const auto& c : cases) {
    ASSERT_TRUE(p.Match(c.text));
    EXPECT_EQ(p.HasFlag("BAC"), c.bac) << c.text;
  }
}

TEST(TransactionParser, KeywordMatching) {
  CTransactionParser p("MonAgentStatus");
  EXPECT_EQ(p.Keyword(), "MONAGENTSTATUS ");
  EXPECT_EQ(CTransactionParser("AGENT ").Keyword(), "AGENT ");

  EXPECT_TRUE(p.Match("monagentstatus USER=a"));
  EXPECT_EQ(p.GetValue("USER"), "a");
  EXPECT_FALSE(p.Match("MONAGENTSTATUSX USER=a"));
  EXPECT_FALSE(p.Bound());
  EXPECT_EQ(p.GetValue("USER"), "");  // the mismatch unbound the earlier text
  EXPECT_FALSE(p.Match("MONAGENTSTATUS"));  // no blank after the keyword
  // AGENT does not bind a MONAGENT text.
  EXPECT_FALSE(CTransactionParser("AGENT").Match("MONAGENT STATE=READY"));
}

}  // namespace
}  // namespace agentpanel
