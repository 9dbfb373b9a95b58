// The transaction record's query parser: tokens, quoting, flags, first-occurrence rule, integer
// parameters, long queries and replies.
#include <gtest/gtest.h>

#include <string>

#include "client_shell/transaction.h"

namespace {

TEST(TransactionParser, ReadsVerbPairsAndFlags) {
  const Transaction t("ZVK:SYS/A", "ZVK:PRESENCE/BOB",
                      "PRESENCE-NOTIFY USERID=\"A B\" WATCHES=\"\" LOGINSTATE=LOGIN  GUI REMOVE REPLY=ZVK:SYS/A");
  EXPECT_EQ("PRESENCE-NOTIFY", t.GetVerb());
  EXPECT_EQ("A B", t.GetParameter("USERID"));
  EXPECT_TRUE(t.HasParameter("WATCHES"));
  EXPECT_EQ("", t.GetParameter("WATCHES"));
  EXPECT_EQ("LOGIN", t.GetParameter("LOGINSTATE"));
  EXPECT_TRUE(t.HasParameter("GUI"));
  EXPECT_TRUE(t.HasParameter("REMOVE"));
  EXPECT_FALSE(t.HasParameter("PHONE1"));
  EXPECT_EQ("ZVK:SYS/A", t.GetParameter("REPLY"));
}

TEST(TransactionParser, TokenTable) {
  struct Case {
    const char* query;
    const char* name;
    bool present;
    const char* value;
  } cases[] = {
      {"V A=\"x=y z\"", "A", true, "x=y z"},   // quotes keep blanks and "="
      {"V A=\"unterminated", "A", true, "unterminated"},
      {"V A=", "A", true, ""},                  // "=" at the end: empty value
      {"V A= B=1", "A", true, "B"},              // a value is the next token, whatever it is
      {"V =X", "X", true, ""},                  // a stray "=" names nothing
      {"V\tA=1\r\n", "A", true, "1"},           // control characters separate
      {"V USERID=\"A\" USERID=\"EVIL\"", "USERID", true, "A"},  // the first occurrence counts
      {"", "V", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Transaction t("s", "r", c.query);
    EXPECT_EQ(c.present, t.HasParameter(c.name));
    EXPECT_EQ(c.value, t.GetParameter(c.name));
  }
}

TEST(TransactionParser, IntegerParameters) {
  const Transaction t("s", "r", "V A=180 B=-5 C=12x D E=\"7\" F=99999999999");
  std::int32_t v = 0;
  EXPECT_TRUE(t.GetParameterInt("A", v));
  EXPECT_EQ(180, v);
  EXPECT_TRUE(t.GetParameterInt("B", v));
  EXPECT_EQ(-5, v);
  EXPECT_TRUE(t.GetParameterInt("E", v));
  EXPECT_EQ(7, v);
  v = 42;
  EXPECT_FALSE(t.GetParameterInt("C", v));
  EXPECT_FALSE(t.GetParameterInt("D", v));
  EXPECT_FALSE(t.GetParameterInt("F", v));
  EXPECT_FALSE(t.GetParameterInt("G", v));
  EXPECT_EQ(42, v);
}

TEST(TransactionRecord, IdsLongQueriesAndReplies) {
  const Transaction a("s", "r", "V"), b("s", "r", "V");
  EXPECT_NE(0, a.GetId());
  EXPECT_NE(a.GetId(), b.GetId());
  EXPECT_EQ(77, Transaction("s", "r", "V", 0, nullptr, 0, 77).GetId());

  const std::string long_query = "V A=" + std::string(600, 'x');
  const Transaction l("s", "r", long_query);
  EXPECT_TRUE(l.IsLongQuery());
  EXPECT_EQ(511u, l.GetQueryFirstPart().size());
  EXPECT_EQ(long_query, l.GetQueryFirstPart() + l.GetQueryOverflow());
  EXPECT_FALSE(Transaction("s", "r", std::string(511, 'x')).IsLongQuery());

  const Transaction reply = a.MakeReply(8);
  EXPECT_EQ("r", reply.GetSender());
  EXPECT_EQ("s", reply.GetRecipient());
  EXPECT_EQ(a.GetId(), reply.GetId());
  EXPECT_EQ(8, reply.GetStatus());
  EXPECT_EQ("V", reply.GetVerb());
}

}  // namespace
