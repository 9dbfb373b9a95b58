/*
 * Runs ResolveNames against a small in-memory directory and compares the addresses, kinds, emails,
 * names and display texts it returns with literals. The fake answers lookups from a few users and
 * fixed group names, and stores the message ids it is asked to show, so reported and silent
 * failures can be told apart. Expected values rest on the fake's data and number rule, so changing
 * a user there shifts rows in the tables. Recorded messages pile up in the fake, which is why the
 * table test builds a new one for each row.
 */
#include "client_addressing/name_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tpxclient/address.h"

namespace veldra::addressing {
namespace {

std::string UpperOf(std::string s) {
  // The lambda takes unsigned char because toupper is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// A small directory: users by display name and id, the session's groups, one registered node.
class FakeDirectory : public ResolutionDirectory {
 public:
  // The blanks in the phone numbers are deliberate: a lookup matches only if both sides are
  // normalised. Smith has an SMTP value but no PREFERRED, so the bare name fails while "Smith
  // [SMTP]" resolves.
  FakeDirectory() {
    Add({"SMITH", {{"NAME", "Smith"}, {"SMTP", "smith@example.org"}, {"PASSWORD", "x"}}});
    Add({"JONES",
         {{"NAME", "Jones"}, {"PREFERRED", "FAXG3"}, {"FAXG3", "030 1234567"},
          {"VOICE", "030 7654321"}, {"SMTP", "jones@example.org"}, {"PASSWORD", "x"}}});
    Add({"BOSS", {{"NAME", "Boss"}, {"PREFERRED", "TCPIP"}, {"TCPIP", "10.0.0.1"},
                  {"MAILBOX", "1"}, {"PASSWORD", "x"}}});
    Add({"MAX", {{"PREFERRED", "SMTP"}, {"SMTP", "max@example.org"}}});  // an id, no NAME
    Add({"ANN", {{"NAME", "Ann"}, {"VOICE", "p4711"}}});
    Add({"NOPREF", {{"SMTP", "np@example.org"}}});
  }
  void Add(DirectoryUser u) { users.push_back(std::move(u)); }

  // Matches case-sensitively and ignores the flag. Users without a NAME, such as MAX, are skipped
  // here and can be found only by id.
  std::optional<DirectoryUser> FindByName(std::string_view name, bool) override {
    for (const auto& u : users)
      if (const std::string* n = u.Value("NAME"); n && *n == name) return u;
    return std::nullopt;
  }
  // The comparison is exact and the stored ids are upper case, so a typed "max" is found only if
  // the caller passes "MAX".
  std::optional<DirectoryUser> FindUserId(std::string_view id) override {
    for (const auto& u : users)
      if (u.id == id) return u;
    return std::nullopt;
  }
  // Folds case, so "friends" finds FRIENDS, but the kind must match too: Sales asked for as a
  // private group yields nothing.
  std::optional<std::string> FindGroup(std::string_view name, GroupKind kind) override {
    std::string n = UpperOf(std::string(name));
    if (kind == GroupKind::CorrelGroup && n == "SALES") return "G1";
    if (kind == GroupKind::PrivateGroup && n == "FRIENDS") return "P7";
    if (kind == GroupKind::DistributionList && n == "TEAM") return "L3";
    return std::nullopt;
  }
  bool IsRegisteredNode(std::string_view system) override { return system == "NODE2"; }
  bool IsNumberField(std::string_view key) override {
    return key == "FAXG3" || key == "FAXG4" || key == "SMS" || key == "GSM" || key == "VOICE";
  }
  // German numbers: the trunk 0 becomes +49.
  std::string NormalizeNumber(std::string_view number) override {
    std::string digits;
    for (char c : number)
      if ((c >= '0' && c <= '9') || c == '+') digits += c;
    // "030 1234567" is first stripped to "0301234567", then becomes "+49301234567". A second
    // leading zero, a leading plus or a lone "0" leaves the digits as they are.
    if (digits.size() > 1 && digits[0] == '0' && digits[1] != '0') return "+49" + digits.substr(1);
    return digits;
  }
  // Expects an already normalised number and normalises only the stored values. FAXG3 counts as
  // well as VOICE, so Jones is also found by the fax number 030 1234567.
  std::optional<DirectoryUser> UserOfNumber(std::string_view normalized) override {
    for (const auto& u : users)
      for (const char* key : {"VOICE", "FAXG3"})
        if (const std::string* v = u.Value(key); v && NormalizeNumber(*v) == normalized) return u;
    return std::nullopt;
  }
  std::string SessionNode() override { return "NODE1"; }
  void ShowMessage(int id, const std::vector<std::string>&) override { messages.push_back(id); }

  std::vector<DirectoryUser> users;
  std::vector<int> messages;
};

TEST(NameResolution, EntriesToAddressesAndKinds) {
  // addresses and kinds are parallel, one element for each resolved entry; messages holds the ids
  // in the order shown.
  struct Case {
    std::string line;
    ComposeKind compose;
    bool ok;
    std::vector<std::string> addresses;
    std::vector<int> kinds;
    std::vector<int> messages;
  };
  const Case cases[] = {
      // A user with an SMTP value but no PREFERRED, named without service.
      {"Smith;", ComposeKind::Other, false, {}, {}, {9114}},
      {"Smith [SMTP];", ComposeKind::Other, true, {"ZVK:SMTP/smith@example.org"}, {1}, {}},
      {"Jones;", ComposeKind::Other, true, {"ZVK:FAXG3/+49301234567"}, {0}, {}},
      {"Jones [FAXG3.2];", ComposeKind::Other, true, {"ZVK:FAXG3/+49301234567"}, {1}, {}},
      {"Boss;", ComposeKind::Other, true, {"ZVK:NODE1/BOSS"}, {0}, {}},  // a mailbox user
      {"Sales [GRP];", ComposeKind::Other, true, {"ZVK:NODE1/GRP:G1"}, {0}, {}},
      {"Sales [PGRP];", ComposeKind::Other, false, {}, {}, {9046}},  // not a private group
      {"friends [pgrp];", ComposeKind::Other, true, {"ZVK:NODE1/PGRP:P7"}, {0}, {}},
      {"Friends [GRP];", ComposeKind::Other, false, {}, {}, {9046}},
      {"Team [LIST];", ComposeKind::Other, true, {"ZVK:NODE1/LST:L3"}, {0}, {}},
      {"zvk:node1/max;", ComposeKind::Other, true, {"ZVK:NODE1/max"}, {1}, {}},
      {"zvk:node2/max;", ComposeKind::Other, true, {"ZVK:NODE2/max"}, {0}, {}},  // registered
      {"zvk:node1/max [SMTP];", ComposeKind::Other, false, {}, {}, {9034}},
      {"a@b.de;", ComposeKind::Other, true, {"ZVK:SMTP/a@b.de"}, {1}, {}},
      {"030 999888;", ComposeKind::Other, true, {"ZVK:FAXG3/+4930999888"}, {1}, {}},
      {"030 999888;", ComposeKind::ShortText, true, {"ZVK:FAXG3/+4930999888"}, {1}, {}},
      // A VOICE number of nobody stays as typed after "p"; one of a user is normalised.
      {"030999888;", ComposeKind::Voice, true, {"ZVK:VOICE/p030999888"}, {0}, {}},
      {"030 7654321;", ComposeKind::Voice, true, {"ZVK:VOICE/+49307654321"}, {0}, {}},
      {"030 1234567;", ComposeKind::Voice, true, {"ZVK:VOICE/+49301234567"}, {1}, {}},
      {"Ann [VOICE];", ComposeKind::Other, true, {"ZVK:VOICE/p4711"}, {0}, {}},  // a "p" value
      // User ids: with a known service, alone (explicit PREFERRED needed), unknown.
      {"max;", ComposeKind::Other, true, {"ZVK:NODE1/MAX"}, {0}, {}},
      {"max [SMTP];", ComposeKind::Other, true, {"ZVK:SMTP/MAX"}, {0}, {}},
      {"nopref;", ComposeKind::Other, false, {}, {}, {9113}},
      {"nobody;", ComposeKind::Other, false, {}, {}, {9073}},
      {"nobody [X400];", ComposeKind::Other, true, {"ZVK:X400/nobody"}, {2}, {}},
      // The first failing entry ends the call; earlier outputs stay.
      {"Jones; Ghost [GRP]; Smith [SMTP];", ComposeKind::Other, false,
       {"ZVK:FAXG3/+49301234567"}, {0}, {9046}},
  };
  for (const auto& c : cases) {
    FakeDirectory dir;
    ResolutionOptions opt;
    // Without this the failing rows would record no ids and their messages column could not match.
    opt.showMessages = true;
    opt.compose = c.compose;
    auto r = ResolveNames(c.line, dir, opt);
    EXPECT_EQ(r.ok, c.ok) << c.line;
    EXPECT_EQ(r.addresses, c.addresses) << c.line;
    EXPECT_EQ(r.kinds, c.kinds) << c.line;
    EXPECT_EQ(dir.messages, c.messages) << c.line;
    // Also covers addresses left over from a failed call, so the expected literals cannot drift
    // from what the address library accepts.
    for (const auto& a : r.addresses)
      EXPECT_TRUE(qel_address::is_valid(a, true)) << a;
  }
}

// Default options keep the same failure quiet. The first entry already fails, so lastName stays
// "Smith" and Jones is not reached.
TEST(NameResolution, SilentCallersGetNoMessage) {
  FakeDirectory dir;
  auto r = ResolveNames("Smith; Jones;", dir, ResolutionOptions{});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(dir.messages.empty());
  EXPECT_EQ(r.lastName, "Smith");
}

TEST(NameResolution, InternalOnlyEmailsAndNames) {
  FakeDirectory dir;
  auto users = ResolveNames("Jones; Smith [SMTP];", dir, ResolutionOptions{});
  ASSERT_TRUE(users.ok);
  EXPECT_TRUE(users.internalOnly);  // directory users who can log in
  // Jones resolves to a fax address, yet the email list carries the user's SMTP value.
  EXPECT_EQ(users.emailAddresses,
            (std::vector<std::string>{"jones@example.org", "smith@example.org"}));
  EXPECT_EQ(users.names, (std::vector<std::string>{"Jones", "Smith"}));
  // The display text names the service that was chosen, so a bare "Jones" gains [FAXG3] from
  // PREFERRED.
  EXPECT_EQ(users.displayTexts, (std::vector<std::string>{"Jones [FAXG3]", "Smith [SMTP]"}));

  // Each line pairs Jones, who alone would keep the flag set, with one entry that clears it: a
  // typed email, a group, or a user id with an explicit service.
  for (const char* line : {"Jones; a@b.de;", "Jones; Sales [GRP];", "Jones; max [SMTP];"}) {
    auto r = ResolveNames(line, dir, ResolutionOptions{});
    ASSERT_TRUE(r.ok) << line;
    EXPECT_FALSE(r.internalOnly) << line;
  }
  auto typed = ResolveNames("a@b.de ;", dir, ResolutionOptions{});
  EXPECT_EQ(typed.emailAddresses, (std::vector<std::string>{"a@b.de"}));
  // A typed address has no directory name but still adds an empty string, so names stays in step
  // with emailAddresses.
  EXPECT_EQ(typed.names, (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace veldra::addressing
