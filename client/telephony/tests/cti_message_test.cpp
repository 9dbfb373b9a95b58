#include "telephony/cti_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/python_tool.h"

namespace telephony {
namespace {

TEST(CtiMessageParse, KindsAndFields) {
  struct Case {
    const char* text;
    CtiKind kind;
    const char* device;
    std::uint32_t id;
    const char* state;
    std::int32_t off;
  };
  const Case cases[] = {
      {"monitorstatus DEVICE=4711 ID=17 STATE=connected", CtiKind::kMonitorStatus, "4711", 17,
       "connected", 0},
      {"MONITOR DEVICE=4711 REPLY=ZVK:NODE/ME OFF ID=3 STATE=IDLE", CtiKind::kMonitorReply,
       "4711", 0, "", 1},
      {"PHONESTATE DEVICE=200 STATE=IDLE", CtiKind::kPhoneState, "200", 0, "IDLE", 0},
      {"QUERY CONFERENCE HOLD", CtiKind::kCapabilities, "", 0, "", 0},
      {"HOLD ID=5 STATE=HOLD", CtiKind::kNone, "", 5, "HOLD", 0},
      // A longer name that begins with a known one is stored under it.
      {"MONITORSTATUS DEVICEXYZ=12 identity=9", CtiKind::kMonitorStatus, "12", 9, "", 0},
      // Separators of every kind, a value after "= ", an item without "=".
      {"MONITORSTATUS\t\r\nDEVICE= 7\r\nSTATE\tID=2\r\n", CtiKind::kMonitorStatus, "7", 2, "", 0},
      // Shorter than the prefix it names: no items, nothing read past the end.
      {"MONITORSTA", CtiKind::kMonitorStatus, "", 0, "", 0},
      {"MONITOR ", CtiKind::kMonitorReply, "", 0, "", 0},
      {"", CtiKind::kNone, "", 0, "", 0},
      // An id that does not fit 32 bits is no id.
      {"MONITORSTATUS ID=4294967296 DEVICE=1", CtiKind::kMonitorStatus, "1", 0, "", 0},
      {"MONITORSTATUS ID=4294967295", CtiKind::kMonitorStatus, "", 4294967295u, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CtiMessage m;
    m.caller = "left over";
    EXPECT_EQ(m.Parse(c.text), c.kind);
    EXPECT_EQ(m.device, c.device);
    EXPECT_EQ(m.call_id, c.id);
    EXPECT_EQ(m.state, c.state);
    EXPECT_EQ(m.off, c.off);
    EXPECT_EQ(m.caller, "");
  }
}

TEST(CtiMessageParse, ItemLimitsQuotesAndLengths) {
  CtiMessage m;
  // Ten items at most: the eleventh (STATE) is dropped.
  m.Parse("MONITORSTATUS A=1 B=2 C=3 D=4 E=5 F=6 G=7 H=8 I=9 J=10 STATE=IDLE");
  EXPECT_EQ(m.state, "");
  // Four for a MONITOR echo.
  m.Parse("MONITOR A=1 B=2 C=3 D=4 DEVICE=9");
  EXPECT_EQ(m.device, "");

  // Quoted values keep blanks and an escaped quote; text after the closing quote is dropped.
  m.Parse(R"(MONITORSTATUS CALLER="Smith, \"J\" x"junk STATE=RINGING)");
  EXPECT_EQ(m.caller, "Smith, \"J\" x");
  EXPECT_EQ(m.state, "RINGING");
  // An unterminated quote runs to the end.
  m.Parse("MONITORSTATUS CALLEE=\"abc def");
  EXPECT_EQ(m.callee, "abc def");

  m.Parse("MONITORSTATUS CALLER=" + std::string(200, 'c'));
  EXPECT_EQ(m.caller, std::string(126, 'c'));
  m.Parse("MONITORSTATUS STATE=" + std::string(300, 's'));
  EXPECT_EQ(m.state.size(), 126u);
  m.Parse("MONITORSTATUS CONFERENCELIST=" + std::string(600, '1'));
  EXPECT_EQ(m.conference_list, std::string(510, '1'));
  // A decoded NUL ends the value.
  m.Parse(R"(MONITORSTATUS CALLER="ab\0cd")");
  EXPECT_EQ(m.caller, "ab");
}

TEST(CtiStateCode, WordsAndDisplayTexts) {
  struct Case {
    const char* word;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"DEAD", 3, "DEAD"},          {"idle", 4, "IDLE"},          {"HELD", 5, "Being held"},
      {"Dialing", 6, "Dialing"},    {"ALERTING", 7, "ALERTING"},  {"RINGING", 8, "Rings"},
      {"Hold", 9, "On hold"},       {"BUSY", 10, "Phone is busy"},
      {"CONNECTING", 11, "CONNECTING"}, {"CONNECTED", 12, "Connected"},
      {"conferenced", 13, "Conference"}, {"", 2, ""},             {"HOLDING", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(CtiStateCode(c.word), c.code);
    EXPECT_EQ(CallStateText(c.code), c.text);
  }
  EXPECT_EQ(CallStateText(0), "");
  EXPECT_EQ(CallStateText(14), "");
}

TEST(CtiCapabilities, QueryWordsAndDevCapa) {
  EXPECT_EQ(QueryFlagsOf("QUERY HOLDOFF"), kQueryHold | kQueryHoldOff);
  EXPECT_EQ(QueryFlagsOf("QUERY hold"), 0u);  // case matters
  EXPECT_EQ(QueryFlagsOf("QUERY CONFERENCE,ANSWERCALL,ALTERNATE,FORWARD,CONSULTATION,DEFLECT,"
                         "DISCONNECT"),
            0x07Fu);

  std::uint64_t mask = 7;
  EXPECT_FALSE(ParseDevCapa("", mask));
  EXPECT_FALSE(ParseDevCapa("zz", mask));
  EXPECT_EQ(mask, 7u);  // unchanged without digits
  EXPECT_TRUE(ParseDevCapa("3e1", mask));
  EXPECT_EQ(mask, 0x3E1u);
  EXPECT_TRUE(ParseDevCapa("0x1FFFFFFFF", mask));
  EXPECT_EQ(mask, 0x1FFFFFFFFull);
  EXPECT_TRUE(ParseDevCapa("123456789abcdef0123", mask));
  EXPECT_EQ(mask, ~0ull);  // saturates
}

// Quoted values are decoded as C escapes; Python's codecs.escape_decode is the judge for the
// escapes both know (\e and backslash before an unknown character differ by design).
TEST(CtiEscapes, AgreeWithPythonEscapeDecode) {
  std::mt19937 rng(20261217);
  const std::vector<std::string> escapes = {"\\a", "\\b", "\\f", "\\n", "\\r", "\\t", "\\\\",
                                            "\\'", "\\\""};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* hex = "0123456789abcdefABCDEF";
  std::vector<std::string> bodies;
  for (int i = 0; i < 400; ++i) {
    std::string body;
    const int parts = pick(40);
    for (int p = 0; p < parts; ++p) {
      switch (pick(5)) {
        case 0: body += escapes[static_cast<std::size_t>(pick(static_cast<int>(escapes.size())))]; break;
        case 1: body += std::string("\\x") + hex[pick(22)] + hex[pick(22)]; break;
        case 2: {
          body += '\\';
          const int digits = 1 + pick(3);
          for (int d = 0; d < digits; ++d) body += static_cast<char>('0' + pick(8));
          // A following digit must not join the escape in one decoder and not the other.
          body += 'z';
          break;
        }
        default: {
          char c;
          do {
            c = static_cast<char>(0x20 + pick(0xE0));
          } while (c == '\\' || c == '"' || c == 0x7F);
          body += c;
        }
      }
    }
    bodies.push_back(body);
  }
  std::ostringstream input;
  for (const std::string& b : bodies) {
    for (unsigned char c : b) input << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    input << '\n';
  }
  const std::string out = testing_support::RunPython(
      "import codecs, sys, warnings\n"
      "warnings.simplefilter('ignore')\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    print(codecs.escape_decode(bytes.fromhex(line))[0].hex())\n",
      input.str());
  std::istringstream lines(out);
  for (const std::string& body : bodies) {
    std::string hexline;
    ASSERT_TRUE(std::getline(lines, hexline)) << "python gave fewer lines";
    std::string expected;
    for (std::size_t i = 0; i + 1 < hexline.size(); i += 2) {
      expected += static_cast<char>(std::stoi(hexline.substr(i, 2), nullptr, 16));
    }
    SCOPED_TRACE(body);
    EXPECT_EQ(DecodeCtiEscapes(body), expected);
    CtiMessage m;
    m.Parse("MONITORSTATUS CALLER=\"" + body + "\" DEVICE=1");
    std::string stored = expected.substr(0, expected.find('\0'));
    if (stored.size() > CtiMessage::kMaxValue) stored.resize(CtiMessage::kMaxValue);
    EXPECT_EQ(m.caller, stored);
    EXPECT_EQ(m.device, "1");
  }
}

TEST(CtiEscapes, OwnRules) {
  EXPECT_EQ(DecodeCtiEscapes(R"(\e\q\x4G\x\777)"), std::string("\x1bq\x04G") + "x" + "\xff");
  EXPECT_EQ(DecodeCtiEscapes("trailing\\"), "trailing\\");
}

}  // namespace
}  // namespace telephony
