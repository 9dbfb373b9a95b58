// Stored recipient lists read and written, automation recipients, and private groups expanded
// through a small fake directory (nested and self-containing groups).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/pmf_properties.h"
#include "client_entries/file_object.h"
#include "message/recipients.h"
#include "testing/root_fixture.h"

namespace {

using Strings = std::vector<std::string>;

TEST(StoredList, Parse) {
  struct Case {
    const char* text;
    Strings addresses;
  } cases[] = {
      {"\"Anna Berg\" <ZVK:SMTP/anna@x.de>, <ZVK:FAXG3/0301234>", {"ZVK:SMTP/anna@x.de", "ZVK:FAXG3/0301234"}},
      {"bert@y.com", {"ZVK:SMTP/bert@y.com"}},
      {"  bert@y.com,  zvk:mailbox/carl", {"ZVK:SMTP/bert@y.com", "zvk:mailbox/carl"}},
      {"<>, <ZVK:SMTP/after@empty>", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(message::ParseStoredList(c.text), c.addresses) << c.text;
  // The limit of 256 applies to the finished address, so a prefix added to the 300 characters
  // counts towards it.
  EXPECT_EQ(message::ParseStoredList(std::string(300, 'a')).front().size(), 256u);

  const auto nameOf = [](const std::string& a) { return a == "ZVK:FAXG3/0301234" ? std::string("Office fax") : ""; };
  EXPECT_EQ(message::DisplayText(message::ParseStoredList("<ZVK:SMTP/bert@y.com>, <ZVK:FAXG3/0301234>"), nameOf),
            "bert@y.com; Office fax");
  // Once a "<" follows, the bracketed form rules: an unbracketed entry before it is not taken.
  EXPECT_EQ(message::ParseStoredList("bert@y.com, <ZVK:FAXG3/0301234>"), Strings{"ZVK:FAXG3/0301234"});
}

// The leading digit picks the line: 1 is To, 2 is Cc, 3 is Bcc, and text without one goes to To.
// If no service follows, the whole text is kept behind "ZVK:/". That includes the digit, so "2#no
// service" goes to Cc as "ZVK:/2#no service".
TEST(AutomationRecipient, LinesAndServices) {
  struct Case {
    const char* text;
    message::RecipientLine line;
    const char* address;
  } cases[] = {
      {"2#Office#FAX:0301234", message::RecipientLine::Cc, "ZVK:FAXG3/0301234"},
      {"3#Bert#SMTP:bert@y.com", message::RecipientLine::Bcc, "ZVK:SMTP/bert@y.com"},
      {"1#Carl#MAILBOX:carl", message::RecipientLine::To, "ZVK:MAILBOX/carl"},
      {"2#no service", message::RecipientLine::Cc, "ZVK:/2#no service"},
      {"plain", message::RecipientLine::To, "ZVK:/plain"},
  };
  for (const auto& c : cases) {
    const auto r = message::ParseAutomationRecipient(c.text);
    EXPECT_EQ(r.line, c.line) << c.text;
    EXPECT_EQ(r.address, c.address) << c.text;
  }
}

// Groups of the private domain "SRV/ali" keyed by upper-case name; users with preferred fields.
class FakeDirectory : public message::GroupDirectory {
 public:
  // Joined to the server name, this gives the private domain "SRV/ali". Tests clear it to stand
  // for a user without a private domain.
  std::string alias = "ali";
  // The lookup is exact, so a group addressed as "PGRP:team" is found only if the caller turns the
  // name into upper case first.
  std::map<std::string, Strings> groups;
  std::map<std::string, std::string> voiceGroups;
  std::map<std::string, std::string> fields;  // "domain|user|field" -> value
  std::string Alias(const std::string&) override { return alias; }
  std::string GroupOfAddress(const std::string&, const std::string& address) override {
    auto it = voiceGroups.find(address);
    return it == voiceGroups.end() ? "" : it->second;
  }
  // An unknown group yields an empty list, the same as a group without members. The expectation
  // inside also makes a test fail if a group is looked up in another domain.
  Strings Members(const std::string& domain, const std::string& group) override {
    EXPECT_EQ(domain, "SRV/ali");
    auto it = groups.find(group);
    return it == groups.end() ? Strings{} : it->second;
  }
  std::string UserField(const std::string& domain, const std::string& user, const std::string& field) override {
    auto it = fields.find(domain + "|" + user + "|" + field);
    return it == fields.end() ? "" : it->second;
  }
};

TEST(GroupExpansion, NestedAndSelfContainingGroups) {
  FakeDirectory dir;
  // One member of each kind: a full address that is copied, two plain user names and a nested
  // group. The preferences of bert are stored under "SRV" and those of carl under "SRV/ali", so
  // both domains have to be consulted.
  dir.groups["TEAM"] = {"ZVK:SMTP/x@y.z", "bert", "ZVK:SRV/PGRP:inner", "carl"};
  dir.groups["INNER"] = {"ZVK:FAXG3/111", "ZVK:SRV/PGRP:team"};  // refers back to TEAM
  dir.fields["SRV|bert|PREFERRED"] = "SMTP";
  dir.fields["SRV|bert|SMTP"] = "bert@y.com";
  dir.fields["SRV/ali|carl|PREFERRED"] = "FAXG3";
  dir.fields["SRV/ali|carl|FAXG3"] = "222";
  Strings out;
  message::ExpandContact("SRV/ali", "SRV", "ZVK:SRV/PGRP:team", dir, out);
  EXPECT_EQ(out, (Strings{"ZVK:SMTP/x@y.z", "ZVK:SMTP/bert@y.com", "ZVK:FAXG3/111", "ZVK:FAXG3/222"}));

  // A group that holds only itself gives nothing, finitely; a voice address names its group.
  dir.groups["SELF"] = {"ZVK:SRV/PGRP:self"};
  // The key has no "P", although the contact below is "ZVK:VOICE/P77": the letter is dropped
  // before the group is looked up.
  dir.voiceGroups["ZVK:VOICE/77"] = "self";
  out.clear();
  message::ExpandContact("SRV/ali", "SRV", "ZVK:VOICE/P77", dir, out);
  EXPECT_TRUE(out.empty());
  // Not a group: kept as it is.
  out.clear();
  // The server part is OTHER, not SRV, so the address is not expanded even though a group TEAM
  // exists.
  message::ExpandContact("SRV/ali", "SRV", "ZVK:OTHER/PGRP:team", dir, out);
  EXPECT_EQ(out, Strings{"ZVK:OTHER/PGRP:team"});
}

TEST(StoredList, WriteWithGroups) {
  FakeDirectory dir;
  // The fake holds no fields for dora, so no preferred service is found and she is written as the
  // server address "ZVK:SRV/dora".
  dir.groups["TEAM"] = {"ZVK:SMTP/x@y.z", "dora"};
  // The second value tells how an entry is treated: "GRP:" is replaced by its members, each with a
  // display name, while the "" and "LST:" entries are written in brackets as they stand.
  const std::vector<message::JobAddress> job = {
      {"ZVK:SMTP/anna@x.de", ""}, {"ZVK:SRV/PGRP:team", "GRP:"}, {"not an address", "LST:"}};
  EXPECT_EQ(message::WriteStoredList(job, "ZVK:SRV/me", dir),
            "<ZVK:SMTP/anna@x.de>, \"x@y.z\" <ZVK:SMTP/x@y.z>, \"dora\" <ZVK:SRV/dora>, <not an address>");
  // Without a private domain the group is written unexpanded in the member form.
  dir.alias.clear();
  EXPECT_EQ(message::WriteStoredList({{"ZVK:SRV/PGRP:team", "GRP:"}}, "ZVK:SRV/me", dir),
            "\"PGRP:team\" <ZVK:SRV/PGRP:team>");
  EXPECT_EQ(message::WriteStoredList({}, "ZVK:SRV/me", dir), "");
  // What is written reads back as the same addresses.
  dir.alias = "ali";
  // Display names are dropped on reading, and the entry without a "ZVK:" prefix comes back with
  // one: "not an address" becomes "ZVK:SMTP/not an address".
  EXPECT_EQ(message::ParseStoredList(message::WriteStoredList(job, "ZVK:SRV/me", dir)),
            (Strings{"ZVK:SMTP/anna@x.de", "ZVK:SMTP/x@y.z", "ZVK:SRV/dora", "ZVK:SMTP/not an address"}));
}

class StoredListsInContainer : public testing_support::RootTest {};

// The lists as the packer writes them come back from the container as they were written; an
// empty CC list leaves no property.
TEST_F(StoredListsInContainer, WrittenWhilePackedAndReadBack) {
  FakeDirectory dir;
  dir.groups["TEAM"] = {"ZVK:SMTP/x@y.z"};
  const std::string path = (root() / "m.pmf").string();
  PMF_HANDLE_PTR pmf;
  ASSERT_EQ(PMF_CreateOem(path.c_str(), pmf), CVL_OK);
  PMF_PROPERTIES table;
  ASSERT_EQ(PMF_ReadProperties(*pmf, table), CVL_OK);
  ASSERT_EQ(message::WriteStoredLists(table, {{"ZVK:SMTP/anna@x.de", ""}, {"ZVK:SRV/PGRP:team", "GRP:"}}, {},
                                      "ZVK:SRV/me", dir),
            CVL_OK);
  // The table is flushed and the container closed before the lists are read, because
  // ReadStoredLists gets only the path and not this handle.
  ASSERT_EQ(PMF_FlushProperties(table), CVL_OK);
  ASSERT_EQ(PMF_Close(pmf), CVL_OK);

  message::StoredLists lists;
  ASSERT_EQ(message::ReadStoredLists(path, lists), 0);
  EXPECT_EQ(lists.to, "<ZVK:SMTP/anna@x.de>, \"x@y.z\" <ZVK:SMTP/x@y.z>");
  ASSERT_EQ(PMF_OpenReadOem(path.c_str(), pmf), CVL_OK);
  PMF_PROPERTIES read;
  ASSERT_EQ(PMF_ReadProperties(*pmf, read), CVL_OK);
  char cc[16];
  std::uint32_t length = sizeof cc;
  // The property is queried directly, so that a missing CC is told apart from one stored as an
  // empty string.
  EXPECT_EQ(PMF_GetProperty(read, "CC", cc, length), CVL_ERR_NO_PROPERTY);
  PMF_Close(pmf);
}

TEST(AddRecipient, FromAListEntry) {
  message::RecipientLists lists;
  CFileObject contact(kKindContact, "ANNA", 0);
  // With this flag set, the added entry is expected to report Database() as 1.
  contact.flags |= kFilePrivate;
  EXPECT_TRUE(message::AddRecipient(lists, contact));
  ASSERT_EQ(lists.added.size(), 1u);
  EXPECT_EQ(lists.added[0].GetName(), "ANNA");
  EXPECT_EQ(lists.added[0].Database(), 1);
  ASSERT_NE(lists.lastEntry, nullptr);
  EXPECT_EQ(lists.lastEntry->key, "ANNA");
  // A local file names nobody: nothing is added.
  EXPECT_FALSE(message::AddRecipient(lists, CFileObject(kKindLocalFile, "notes.txt")));
  // The refused file must leave the earlier entry as the only one.
  EXPECT_EQ(lists.added.size(), 1u);
}

}  // namespace

namespace {

// The rows are filled by position, so a change in the member order of SignatureCase would alter
// their meaning. The fourth row has the options for new and forward on and is still refused, which
// shows that a reply depends on its own option alone.
TEST(AutomaticSignature, Cases) {
  struct Case {
    message::SignatureCase c;
    bool wanted;
    const char* what;
  } cases[] = {
      {{false, 0, 0, true, false, false, 1, 1}, true, "new text message"},
      {{false, 0, 0, true, false, false, 5, 0}, false, "To line empty or unresolved"},
      {{true, 0, 0, true, true, true, 1, 1}, false, "hidden forward"},
      {{false, 7, 0, true, false, true, 2, 1}, false, "reply with the reply option off"},
      {{false, 7, 0, false, true, false, 7, 2}, true, "reply, SMS"},
      {{false, 0, 9, false, false, true, 5, 1}, true, "forward, HTML"},
      {{false, 0, 0, true, true, true, 3, 1}, false, "fax view"},
  };
  for (const auto& c : cases) EXPECT_EQ(message::WantsAutomaticSignature(c.c), c.wanted) << c.what;

  directory::SignatureSettings settings;
  // Only the reply setting is given, so the checks below also prove that it does not spill over
  // into the other two options.
  settings.signatureReply = 1;
  message::SignatureCase c;
  message::TakeSignatureOptions(c, settings);
  EXPECT_FALSE(c.optionNew);
  EXPECT_TRUE(c.optionReply);
  EXPECT_FALSE(c.optionForward);
}

TEST(RecipientTests, PlainTextAndAllUsers) {
  EXPECT_TRUE(message::IsPlainTextMessage(2, 0));
  EXPECT_FALSE(message::IsPlainTextMessage(1, 1));
  EXPECT_FALSE(message::IsPlainTextMessage(5, 0));
  const auto isUser = [](const std::string& n) { return n != "guest"; };
  // An empty list counts as all users, so a caller that needs at least one recipient has to check
  // that itself.
  EXPECT_TRUE(message::AllRecipientsAreUsers({}, isUser));
  EXPECT_TRUE(message::AllRecipientsAreUsers({"anna", "bert"}, isUser));
  EXPECT_FALSE(message::AllRecipientsAreUsers({"anna", "guest"}, isUser));
}

}  // namespace
