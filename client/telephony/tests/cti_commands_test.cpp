/*
 * Pins down the exact text of the commands for the telephone server, and the input for which no
 * text is made. A refused command comes back as an empty result, so there is nothing half-built to
 * send. The tests go from valid commands, through one fed back into the parser, to refused
 * numbers, tokens, ids and lengths.
 */
#include "telephony/cti_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "telephony/cti_message.h"

namespace telephony {
namespace {

TEST(CtiCommands, ExactTexts) {
  namespace c = cti_command;
  struct Case {
    std::optional<std::string> text;
    const char* expected;
  };
  // The largest id, 4294967295, shows that ids are written unsigned; as a signed 32-bit value it
  // would read -1.
  const Case cases[] = {
      {c::Monitor("4711", "ZVK:NODE/ME", false), "MONITOR DEVICE=4711 REPLY=ZVK:NODE/ME"},
      {c::Monitor("4711", "ZVK:NODE/ME", true), "MONITOR DEVICE=4711 REPLY=ZVK:NODE/ME OFF"},
      {c::QueryCapabilities(), "QUERY CAPABILITIES"},
      {c::PhoneState("200"), "PHONESTATE DEVICE=200"},
      {c::PhoneCall("200", "+49(89)123-4", "PC1", false),
       "PHONECALL CALLER=200 CALLEE=+49(89)123-4 COMPUTER=PC1"},
      {c::PhoneCall("200", "300", "PC1", true),
       "PHONECALL CALLER=200 CALLEE=300 COMPUTER=PC1 OPTIONS=USESPEAKER"},
      {c::AnswerCall(17, "PC1"), "ANSWERCALL ID=17 COMPUTER=PC1"},
      {c::Alternate(1, 2), "ALTERNATE ID=1 HOLDID=2"},
      {c::Forward(3, "*55#"), "FORWARD ID=3 TO=*55#"},
      {c::ForwardHeld(3, 4), "FORWARD ID=3 HOLDID=4"},
      {c::Consultation(3, "301"), "CONSULTATION ID=3 TO=301"},
      {c::Hold(4294967295u, false), "HOLD ID=4294967295"},
      {c::Hold(9, true), "HOLD ID=9 OFF"},
      {c::ConferenceNext(5, "302"), "CONFERENCE ID=5 NEXT=302"},
      {c::ConferenceHeld(5, 6), "CONFERENCE ID=5 HOLDID=6"},
      {c::Deflect(7, "299"), "DEFLECT ID=7 TO=299"},
      {c::Disconnect(8), "DISCONNECT ID=8"},
      {c::DisconnectDevice("200"), "DISCONNECT DEVICE=200"},
  };
  for (const Case& k : cases) {
    // Has to stop the test on a refusal, because the next line dereferences the optional.
    ASSERT_TRUE(k.text.has_value()) << k.expected;
    EXPECT_EQ(*k.text, k.expected);
  }
  EXPECT_EQ(CtiAddress("4711"), std::optional<std::string>("ZVK:CTI/4711"));
}

// A MONITOR command comes back from the server as its echo; the parser reads it as one.
TEST(CtiCommands, MonitorEchoParses) {
  CtiMessage m;
  EXPECT_EQ(m.Parse(*cti_command::Monitor("4711", "ZVK:NODE/ME", true)), CtiKind::kMonitorReply);
  EXPECT_EQ(m.device, "4711");
  EXPECT_EQ(m.off, 1);
}

// Typed or stored text must not add items to a command or reach past the address limit.
TEST(CtiCommands, RefusesWhatCouldInjectItems) {
  namespace c = cti_command;
  // Plus, brackets, minus, star and hash are accepted in the table above; letters and blanks are
  // not. A blank would end the value, so 300 CALLER=666 would carry a second CALLER item.
  const std::string bad_numbers[] = {"", "300 CALLER=666", "300=1", "30\"0", "300\n", "abc",
                                     "300\tX", "3 00"};
  for (const std::string& n : bad_numbers) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(c::PhoneCall("200", n, "PC1", false));
    EXPECT_FALSE(c::Forward(1, n));
    EXPECT_FALSE(c::Consultation(1, n));
    EXPECT_FALSE(c::ConferenceNext(1, n));
    EXPECT_FALSE(c::Deflect(1, n));
  }
  // Tokens may contain letters, as PC1 does, but a blank, an equals sign, a quote or a control
  // character refuses them.
  const std::string bad_tokens[] = {"", "20 0", "a=b", "\"x", std::string("a\x01")};
  for (const std::string& t : bad_tokens) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(c::Monitor(t, "R", false));
    EXPECT_FALSE(c::Monitor("200", t, false));
    EXPECT_FALSE(c::PhoneState(t));
    EXPECT_FALSE(c::PhoneCall(t, "300", "PC1", false));
    EXPECT_FALSE(c::PhoneCall("200", "300", t, false));
    EXPECT_FALSE(c::AnswerCall(1, t));
    EXPECT_FALSE(c::DisconnectDevice(t));
    EXPECT_FALSE(CtiAddress(t));
  }
  // Id 0 is refused even with a good number.
  EXPECT_FALSE(c::Consultation(0, "300"));
  // Length limits: the address holds 63 characters, a command 255.
  EXPECT_TRUE(CtiAddress(std::string(55, '1')));
  // ZVK:CTI/ takes 8 characters, so 55 digits make 63 and 56 make 64.
  EXPECT_FALSE(CtiAddress(std::string(56, '1')));
  // FORWARD ID=1 TO= takes 16 characters, so 239 digits make exactly 255 and 240 make one too
  // many.
  EXPECT_TRUE(c::Forward(1, std::string(255 - 16, '1')));
  EXPECT_FALSE(c::Forward(1, std::string(255 - 15, '1')));
}

}  // namespace
}  // namespace telephony
