#include "client_addressing/entry_syntax.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace veldra::addressing {
namespace {

TEST(EntrySyntax, LinesSplitIntoEntries) {
  struct Case {
    std::string line;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"Smith [SMTP]; Jones;", {"Smith [SMTP]", "Jones"}},
      {"Smith [SMT;", {"Smith"}},  // an unclosed bracket gives an empty service
      {";", {}},
      {"", {}},
      {"   Miller [FAXG3];  Doe", {"Miller [FAXG3]", "Doe"}},  // the last entry is still typed
      {"a@b.de [SMTP]; ; +49 30 1234 [FAXG3];", {"a@b.de [SMTP]", "+49 30 1234 [FAXG3]"}},
      {"Smith  [SMTP];", {"Smith  [SMTP]"}},  // only one blank before "[" leaves the name
  };
  for (const auto& c : cases) EXPECT_EQ(GetEntries(c.line), c.entries) << c.line;
}

TEST(EntrySyntax, EntryDataGivesNameServiceAndPositions) {
  const std::string line = "Smith [SMTP]; Jones;";
  auto d = GetAddressData(line, 3);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Smith");
  EXPECT_EQ(d->prefix, "Smi");
  EXPECT_EQ(d->service, "SMTP");
  EXPECT_EQ(d->nameLast, 4);
  EXPECT_EQ(d->serviceStart, 7);
  EXPECT_EQ(d->serviceEnd, 11);
  EXPECT_EQ(d->semicolon, 12);
  EXPECT_EQ(d->bounds.start, 0);
  EXPECT_EQ(d->bounds.end, 13);

  // On a semicolon and past the end the entry that semicolon closes counts.
  for (int position : {19, 20, 40}) {
    auto j = GetAddressData(line, position);
    ASSERT_TRUE(j) << position;
    EXPECT_EQ(j->name, "Jones");
    EXPECT_EQ(j->service, "");
    EXPECT_EQ(j->serviceStart, -1);
    EXPECT_EQ(j->semicolon, 19);
    EXPECT_EQ(j->bounds.start, 14);
  }
  // In the blank before an entry the position lies before it: no entry.
  EXPECT_FALSE(GetAddressData(line, 13));
  EXPECT_FALSE(GetAddressData("", 0));

  auto open = GetAddressData("Smith [SMT", 10);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->name, "Smith");
  EXPECT_EQ(open->serviceStart, 7);
  EXPECT_EQ(open->serviceEnd, -1);
  EXPECT_EQ(open->semicolon, -1);
}

TEST(EntrySyntax, LongNamesAndPrefixesAreCut) {
  std::string line(600, 'x');
  auto d = GetAddressData(line, 500);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name.size(), 511u);
  EXPECT_EQ(d->prefix.size(), 63u);
}

TEST(EntrySyntax, FormatRoundTripsThroughTheParser) {
  EXPECT_EQ(FormatEntry("Smith", "SMTP"), "Smith [SMTP];");
  EXPECT_EQ(FormatEntry("Jones", ""), "Jones;");
  std::string line = FormatEntry("Smith", "PHONE.2") + " " + FormatEntry("Jones", "");
  EXPECT_EQ(GetEntries(line), (std::vector<std::string>{"Smith [PHONE.2]", "Jones"}));
}

TEST(ServiceCheck, TablesModesSuffixesAndSource) {
  struct Case {
    std::string text;
    int prefix;
    bool numbersOnly;
    bool phoneMode;
    std::string source;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"smtp", 0, false, false, "", "SMTP"},          // the table's spelling
      {"PHONE.2", 0, false, true, "", "PHONE"},       // suffix cut at the last point
      {"PHONE", 0, false, false, "", std::nullopt},   // not in the full table
      {"SMTP", 0, false, true, "", std::nullopt},     // phone mode: only phone services
      {"SMTP", 0, true, false, "", std::nullopt},     // numbers only
      {"fax", 3, true, false, "", "FAXG3"},           // typed beginning
      {"FAXG", 0, false, false, "", std::nullopt},    // a beginning is not a whole key
      {"x400", 0, false, false, "X400", "X400"},      // the contact's own SOURCE
      {"x400", 0, false, true, "X400", std::nullopt}, // ... but not in phone mode
      {"A.B.SMS", 0, false, false, "", std::nullopt}, // cut at the LAST point: "A.B"
      {"GSM.1", 0, false, false, "", "GSM"},
  };
  for (const auto& c : cases) {
    ServiceContext ctx{c.phoneMode, c.source};
    EXPECT_EQ(IsKnownService(c.text, c.prefix, c.numbersOnly, ctx), c.expected) << c.text;
  }
}

TEST(ServiceCheck, ProposalsForUnknownNames) {
  EXPECT_EQ(ProposeServiceForUnknown("s", AddressClass::Name, false, false), "SMS");
  EXPECT_EQ(ProposeServiceForUnknown("sm", AddressClass::Name, false, false), "SMS");
  EXPECT_EQ(ProposeServiceForUnknown("smt", AddressClass::Name, false, false), "SMTP");
  EXPECT_EQ(ProposeServiceForUnknown("p", AddressClass::Name, false, false), "PRINTER");
  EXPECT_EQ(ProposeServiceForUnknown("p", AddressClass::Name, true, false), "PHONE");
  EXPECT_EQ(ProposeServiceForUnknown("smt", AddressClass::Name, true, false), std::nullopt);
  EXPECT_EQ(ProposeServiceForUnknown("", AddressClass::Number, false, false), "FAXG3");
  EXPECT_EQ(ProposeServiceForUnknown("", AddressClass::TextNumber, false, true), "SMS");
  EXPECT_EQ(ProposeServiceForUnknown("", AddressClass::VoiceNumber, false, true), "VOICE");
  EXPECT_EQ(ProposeServiceForUnknown("", AddressClass::Name, false, false), std::nullopt);
  auto has = [](std::string_view k) { return k == "SMS" || k == "FAXG3"; };
  EXPECT_EQ(ProposeServiceForContact("", "FAXG3", has), "FAXG3");
  EXPECT_EQ(ProposeServiceForContact("sm", "FAXG3", has), "FAXG3");  // not its beginning
  EXPECT_EQ(ProposeServiceForContact("f", "FAXG3", has), "FAXG3");   // first with a value
  EXPECT_EQ(ProposeServiceForContact("s", "SMTP", has), "SMS");      // SMTP has no value
  EXPECT_EQ(ProposeServiceForContact("sm", "SMTP", has), "SMS");
  EXPECT_EQ(ProposeServiceForContact("v", "VOICE", has), std::nullopt);
  EXPECT_EQ(GroupServiceName(true, true), "LIST");
  EXPECT_EQ(GroupServiceName(false, true), "PGRP");
  EXPECT_EQ(GroupServiceName(false, false), "GRP");
}

TEST(ServiceCheck, PhoneModePicksPhoneGsmPrivtelVoiceInThatOrder) {
  struct Case {
    std::set<std::string> values;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{"VOICE", "PRIVTEL", "GSM", "PHONE"}, "PHONE"},
      {{"VOICE", "PRIVTEL", "GSM"}, "GSM"},
      {{"VOICE", "PRIVTEL", "SMTP"}, "PRIVTEL"},
      {{"VOICE", "FAXG3"}, "VOICE"},
      {{"FAXG3", "SMTP"}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PreferredPhoneService([&](std::string_view k) { return c.values.count(std::string(k)) > 0; }),
              c.expected);
}

TEST(Classify, TextClasses) {
  struct Case {
    std::string text;
    ComposeKind compose;
    AddressClass expected;
  };
  const Case cases[] = {
      {"zvk:node1/max", ComposeKind::Other, AddressClass::ServerAddress},
      {"ZVK:SMTP/a@b.de", ComposeKind::Other, AddressClass::ServerAddress},
      {"ZVK:nouser", ComposeKind::Other, AddressClass::Name},  // no "/"
      {"+49 (30) 1234-5*#", ComposeKind::Other, AddressClass::Number},
      {"0301234", ComposeKind::Voice, AddressClass::VoiceNumber},
      {"0301234", ComposeKind::ShortText, AddressClass::TextNumber},
      {"max@example.org", ComposeKind::Other, AddressClass::Email},
      {"max@example.org/x", ComposeKind::Other, AddressClass::Email},
      {"dept/max@example.org", ComposeKind::Other, AddressClass::Name},  // "@" after "/"
      {"Smith", ComposeKind::Voice, AddressClass::Name},
      {"12a", ComposeKind::Other, AddressClass::Name},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyAddress(c.text, c.compose), c.expected) << c.text;
}

// The underline of a line: every character of the given ranges.
struct UnderlineFixture {
  std::vector<std::pair<int, int>> ranges;
  bool operator()(int p) const {
    for (auto [a, b] : ranges)
      if (p >= a && p < b) return true;
    return false;
  }
};

std::string Erase(std::string line, std::pair<int, int> r) { return line.erase(r.first, r.second - r.first); }

TEST(DeleteEntry, BackspaceAndDeleteRemoveWholeUnderlinedEntries) {
  //                 0         1         2
  //                 0123456789012345678901234567
  const std::string line = "Ann [SMTP]; Bob [SMTP]; Cy";
  UnderlineFixture u{{{0, 11}, {12, 23}}};  // Ann and Bob resolved, Cy typed
  struct Case {
    int caret;
    int direction;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      // Backspace right after Bob's semicolon: Bob goes with it, both blanks stay.
      {23, -1, "Ann [SMTP];  Cy"},
      {11, -1, " Bob [SMTP]; Cy"},       // first entry: from the start of the line
      {15, -1, "Ann [SMTP];  Cy"},       // inside the entry
      {12, +1, "Ann [SMTP];  Cy"},       // Delete before Bob
      {0, +1, " Bob [SMTP]; Cy"},
      {26, -1, std::nullopt},            // Cy is not underlined: ordinary Backspace
      {0, -1, std::nullopt},             // nothing left of the caret
      {26, +1, std::nullopt},            // nothing right of the caret
  };
  for (const auto& c : cases) {
    auto r = UnderlinedEntryRange(line, c.caret, c.direction, u);
    ASSERT_EQ(r.has_value(), c.after.has_value()) << c.caret << " " << c.direction;
    if (r) { EXPECT_EQ(Erase(line, *r), *c.after) << c.caret << " " << c.direction; }
  }
  // An underlined last entry without a semicolon goes to the end of the line.
  const std::string open = "Ann [SMTP]; Bob";
  auto r = UnderlinedEntryRange(open, 15, -1, UnderlineFixture{{{12, 15}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(Erase(open, *r), "Ann [SMTP]; ");
}

TEST(EntrySyntax, BlanksBeforeAConfirmedEntry) {
  struct Case {
    std::string line;
    int start;
    std::string after;
    int newStart;
  };
  const Case cases[] = {
      {"Ann;    Bob;", 8, "Ann; Bob;", 5},
      {"Ann; Bob;", 5, "Ann; Bob;", 5},
      {"Ann;Bob;", 4, "Ann;Bob;", 4},
      {"   Bob;", 3, "Bob;", 0},
      {"  Bob;", 2, "  Bob;", 2},
      {"x   Bob;", 4, "x   Bob;", 4},  // only blanks are ever removed
  };
  for (auto c : cases) {
    EXPECT_EQ(TidyBlanksBefore(c.line, c.start), c.newStart) << c.after;
    EXPECT_EQ(c.line, c.after);
  }
}

TEST(EntrySyntax, DroppedObjectLists) {
  EXPECT_TRUE(AcceptsObjectList({46, 47}, true));
  EXPECT_FALSE(AcceptsObjectList({46, 12}, true));  // another kind is refused
  EXPECT_TRUE(AcceptsObjectList({46, 12}, false));  // a query looks at the first only
  EXPECT_FALSE(AcceptsObjectList({12}, false));
  EXPECT_FALSE(AcceptsObjectList({}, true));
  auto both = JoinDroppedAddresses({"Smith [SMTP]", "Jones"});
  EXPECT_EQ(both.text, "Smith [SMTP]; Jones");
  EXPECT_TRUE(both.allFit);
  auto cut = JoinDroppedAddresses({"aaaa", "bbbb", "cc"}, 9);
  EXPECT_EQ(cut.text, "aaaa; cc");
  EXPECT_FALSE(cut.allFit);
}

TEST(LineLimits, DialableCharactersAndPasteLimit) {
  EXPECT_EQ(DialableCharacters("+49 (30) 1234-56 #1*; 999"), "+4930123456#1*");
  EXPECT_EQ(DialableCharacters(std::string(29, 'a') + "12"), "1");  // first 30 characters only
  EXPECT_EQ(DialableCharacters("Smith;"), "");
  EXPECT_FALSE(PasteRefused(4000, std::string(31, 'x')));
  EXPECT_TRUE(PasteRefused(4000, std::string(32, 'x')));  // reaching 4032 beeps
  EXPECT_TRUE(PasteRefused(0, std::string(kMaxPastedLine, 'x')));
}

}  // namespace
}  // namespace veldra::addressing
