// The transaction record's query parser: tokens, quoting, flags, first-occurrence rule, integer
// parameters, long queries and replies.
#include <gtest/gtest.h>

#include <string>

#include "client_shell/transaction.h"

namespace {

// A token without "=" counts as a flag: it is present but has no value. WATCHES="" is present as
// well, so only HasParameter can tell an empty value from a name that was not given, such as
// PHONE1.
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
    // What GetParameter returns. It is "" both for an absent name and for an empty value, so the
    // present column carries the difference.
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

// The whole value has to be a number that fits 32 signed bits; quotes around it do not matter. C
// has trailing text, D is a flag without a value, F=99999999999 exceeds 2147483647 and G is not in
// the query.
TEST(TransactionParser, IntegerParameters) {
  const Transaction t("s", "r", "V A=180 B=-5 C=12x D E=\"7\" F=99999999999");
  std::int32_t v = 0;
  EXPECT_TRUE(t.GetParameterInt("A", v));
  EXPECT_EQ(180, v);
  EXPECT_TRUE(t.GetParameterInt("B", v));
  EXPECT_EQ(-5, v);
  EXPECT_TRUE(t.GetParameterInt("E", v));
  EXPECT_EQ(7, v);
  // A failed read must leave the caller's variable alone, so a default set beforehand survives all
  // four refusals below.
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
  // An id given as the last argument is kept instead of one being drawn from the counter.
  EXPECT_EQ(77, Transaction("s", "r", "V", 0, nullptr, 0, 77).GetId());

  // 4 + 600 = 604 characters: the first part takes 511 and the overflow the remaining 93.
  const std::string long_query = "V A=" + std::string(600, 'x');
  const Transaction l("s", "r", long_query);
  EXPECT_TRUE(l.IsLongQuery());
  EXPECT_EQ(511u, l.GetQueryFirstPart().size());
  EXPECT_EQ(long_query, l.GetQueryFirstPart() + l.GetQueryOverflow());
  EXPECT_FALSE(Transaction("s", "r", std::string(511, 'x')).IsLongQuery());

  // The reply swaps sender and recipient but keeps the request's id, by which the two are matched,
  // and its query, so the verb is still V.
  const Transaction reply = a.MakeReply(8);
  EXPECT_EQ("r", reply.GetSender());
  EXPECT_EQ("s", reply.GetRecipient());
  EXPECT_EQ(a.GetId(), reply.GetId());
  EXPECT_EQ(8, reply.GetStatus());
  EXPECT_EQ("V", reply.GetVerb());

  // A received request keeps the sender's id (also 0) and status, takes no counter number, is
  // parsed, and its reply carries none of its data.
  const char data[] = "payload";
  // Marks the counter. If this one draws 12, the received request draws nothing and the next
  // transaction built below gets 13; another transaction constructed in between would break that
  // check.
  const Transaction before("s", "r", "V");
  const Transaction received = Transaction::ReceivedRequest("ZVK:SYS/SRV", "ZVK:SYS/ME", "RING A=\"1 2\"", 2, data,
                                                            sizeof data, 0, 5, nullptr);
  EXPECT_EQ(0, received.GetId());
  EXPECT_EQ(5, received.GetStatus());
  EXPECT_EQ(0, received.GetRequestId());
  EXPECT_EQ("1 2", received.GetParameter("A"));
  // sizeof counts the terminator, so all 8 bytes of "payload" are kept.
  EXPECT_EQ(sizeof data, received.GetData().size());
  EXPECT_EQ(before.GetId() + 1, Transaction("s", "r", "V").GetId());
  Transaction answered = received.MakeReply(1);
  EXPECT_TRUE(answered.GetData().empty());
  EXPECT_EQ(0u, answered.GetDataType());
}

// 511 characters still fit the first part; the 512th is the first to overflow, here as a single
// "q".
TEST(TransactionLongQuery, SplitAndJoinTable) {
  const std::string q511(511, 'q'), q512(512, 'q');
  const Transaction short_query("A", "B", q511);
  EXPECT_FALSE(short_query.IsLongQuery());
  EXPECT_EQ(q511, short_query.GetQueryFirstPart());
  const Transaction long_query("A", "B", q512);
  EXPECT_TRUE(long_query.IsLongQuery());
  EXPECT_EQ(q511, long_query.GetQueryFirstPart());
  EXPECT_EQ("q", long_query.GetQueryOverflow());
  EXPECT_EQ(q512, long_query.GetQuery());

  struct Case {
    const char* what;
    // Passed as the last argument of ReceivedReply. Data is joined to the query only if this is
    // set, the kind is 2, and the bytes end in their one and only zero; each later row breaks one
    // of these conditions.
    bool flag;
    std::uint32_t kind;
    std::string data;  // sent with its bytes as given (terminators included)
    std::string query;
  } cases[] = {
      {"joined", true, 2, std::string("X=2 Y=\x84\0", 8), "VERB W=1 X=2 Y=\x84"},
      {"no flag", false, 2, std::string("X=2\0", 4), "VERB W=1 "},
      {"not text", true, 1, std::string("X=2\0", 4), "VERB W=1 "},
      {"unterminated", true, 2, "X=2", "VERB W=1 "},
      {"zero inside", true, 2, std::string("X\0=2\0", 5), "VERB W=1 "},
      {"empty", true, 2, "", "VERB W=1 "},
  };
  for (const Case& c : cases) {
    const Transaction t = Transaction::ReceivedReply("ZVK:SYS/SRV", "ZVK:SYS/ME", "VERB W=1 ", c.kind, c.data.data(),
                                                     c.data.size(), 42, c.flag);
    // The row is recognised by its label, so renaming it would change which checks run.
    const bool joined = std::string(c.what) == "joined";
    EXPECT_EQ(joined, t.IsLongQuery()) << c.what;
    EXPECT_EQ(42, t.GetRequestId()) << c.what;
    EXPECT_EQ("1", t.GetParameter("W")) << c.what;
    // X occurs only in the data, so finding it shows that parameters are parsed from the joined
    // query.
    EXPECT_EQ(joined ? "2" : "", t.GetParameter("X")) << c.what;
    if (joined) {
      EXPECT_EQ("VERB W=1 ", t.GetQueryFirstPart());
      // "VERB W=1 " has 9 characters, and the 8 data bytes add 7 because the terminator is
      // dropped.
      EXPECT_EQ(9u + 7u, t.GetQuery().size());
      EXPECT_NE('\x84', t.GetQuery().back());  // converted from the OEM code page
    } else {
      EXPECT_EQ(c.query, t.GetQuery()) << c.what;
    }
  }
}

// The full unsigned range is accepted: A is the largest 32-bit value and B is one more, so B is
// refused. A sign, trailing text, an empty value, a flag and an absent name are refused too.
TEST(TransactionParameters, DWordsNeverThrow) {
  const Transaction t("A", "B", "V A=4294967295 B=4294967296 C=-1 D=12x F=\"7\" G E=");
  struct Case {
    const char* name;
    bool ok;
    std::uint32_t value;
  } cases[] = {{"A", true, 4294967295u}, {"B", false, 0}, {"C", false, 0}, {"D", false, 0},
               {"E", false, 0},          {"F", true, 7},  {"G", false, 0}, {"H", false, 0}};
  for (const Case& c : cases) {
    // 99 occurs in no row, so finding it afterwards proves that a refusal wrote nothing.
    std::uint32_t v = 99;
    EXPECT_EQ(c.ok, t.GetParameterDWord(c.name, v)) << c.name;
    EXPECT_EQ(c.ok ? c.value : 99u, v) << c.name;
  }
}

}  // namespace
