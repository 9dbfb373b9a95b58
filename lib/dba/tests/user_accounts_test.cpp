// User accounts: credentials and PINs (failing closed on read and privilege failures), the user
// behind an address, keys with the tenant's fall-back, display names, aliases, the login counter
// and the service walk.
#include "dba/user_accounts.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dba/key_properties.h"
#include "dba/password_hash.h"
#include "directory_fixture.h"
#include "read_failures.h"

namespace {

using dba_test::LogLines;

// Tests the account functions on a small directory in which ALICE has a plain PIN, two phones and
// a tenant, BOB has no credentials and CAROL has an encoded PIN. The set-up writes the PHONE mask
// before it turns to the directory's key properties, then adds the accounts and installs a
// privilege callback with fixed answers. Cases make that callback fail, remove it, or replace the
// directory's responder with one that fails chosen reads, and expect a refusal each time. The
// callback refers to the fixture, so it is removed on the way down.
class UserAccounts : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    Put("SYS/$SYSTEM", "MASK", "USER", "PHONE", "MULTI");
    dba::UseDirectoryKeyProperties();
    Put("SYS", "USER", "ALICE", "PIN", "1234,2026.01.02 03:04:05");
    // 0x94 is o-umlaut in the OEM code page; the calls that return ANSI text give it as 0xF6.
    Put("SYS", "USER", "ALICE", "NAME", "Alice J\x94rg");
    Put("SYS", "USER", "ALICE", "PHONE", "555");
    Put("SYS", "USER", "ALICE", "PHONE.01", "556");
    Put("SYS", "USER", "ALICE", "TENANT", "ACME");
    Put("SYS", "USER", "ALICE", "LEVEL", "7");
    Put("SYS", "USER", "BOB", "NOTE", "no credentials");
    Put("SYS", "TENANT", "ACME", "COMPANY", "Acme Inc");
    std::string pin;
    // CAROL's PIN is stored encoded, so her cases go through the password code, while ALICE's is
    // compared as a plain number.
    DBA_EncodePassword("CAROL", "4711", dba::kKeyCryptSec, "SYM", pin, true);
    Put("SYS", "USER", "CAROL", "PIN", pin.c_str());
    InstallPrivileges();
  }
  // Grants SYS_USER to everybody and SYS_PHONE to ALICE, and denies the rest. The failure flag is
  // read at each call and comes first, so a case can switch failures on and off without installing
  // the callback again.
  void InstallPrivileges() {
    dba::SetPrivilegeCheck([this](const char* user, const char* privilege) {
      if (privileges_failing_) return dba::PrivilegeAnswer::kFailed;
      const std::string p = privilege;
      const bool granted = p == "SYS_USER" || (std::string(user) == "ALICE" && p == "SYS_PHONE");
      return granted ? dba::PrivilegeAnswer::kGranted : dba::PrivilegeAnswer::kDenied;
    });
  }
  void TearDown() override {
    dba::SetPrivilegeCheck(nullptr);
    DirectoryTest::TearDown();
  }
  bool privileges_failing_ = false;
};

TEST_F(UserAccounts, CredentialsAndPins) {
  EXPECT_TRUE(DBA_UserHasCredentials("ALICE"));
  EXPECT_FALSE(DBA_UserHasCredentials("BOB"));
  EXPECT_TRUE(DBA_IsSystemUser("ALICE"));
  struct Case {
    const char* user;
    std::uint32_t number;
    const char* privilege;
    bool ok;
  };
  // A right PIN is not enough when the named privilege is denied, as SYS_ADMIN is. BOB has no PIN,
  // and that must not match the number 0.
  const Case cases[] = {
      {"alice", 1234, nullptr, true},  // the id is upper-cased, the time stamp ignored
      {"ALICE", 1234, "", true},
      {"ALICE", 1234, "SYS_PHONE", true},
      {"ALICE", 1234, "SYS_ADMIN", false},
      {"ALICE", 1235, nullptr, false},
      {"BOB", 0, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DBA_UserCheckPinNumber(c.user, c.number, c.privilege), c.ok) << c.user << " " << c.number;
  EXPECT_TRUE(DBA_UserCheckPin("CAROL", "4711", nullptr));
  EXPECT_FALSE(DBA_UserCheckPin("CAROL", "4712", nullptr));
  EXPECT_TRUE(DBA_UserKeyEquals("alice", "LEVEL", 7));
  EXPECT_FALSE(DBA_UserKeyEquals("ALICE", "LEVEL", 8));
  // A missing key equals no number, not even 0.
  EXPECT_FALSE(DBA_UserKeyEquals("ALICE", "MISSING", 0));
}

TEST_F(UserAccounts, FailuresDenyAndAreLogged) {
  privileges_failing_ = true;
  // The PIN is right and no privilege is named, yet the call asks the privilege callback, and its
  // failure counts as a refusal.
  EXPECT_FALSE(DBA_UserCheckPinNumber("ALICE", 1234, nullptr));
  EXPECT_FALSE(DBA_IsSystemUser("ALICE"));
  privileges_failing_ = false;
  dba::SetPrivilegeCheck(nullptr);  // none installed
  EXPECT_FALSE(DBA_UserCheckPinNumber("ALICE", 1234, nullptr));
  ASSERT_FALSE(LogLines().empty());
  EXPECT_NE(LogLines().back().find("access denied"), std::string::npos);

  InstallPrivileges();
  LogLines().clear();
  // The PIN is right here too; a read that fails must not pass for a match.
  dba_test::FailReadsMentioning(directory_, {"PIN"});
  EXPECT_FALSE(DBA_UserCheckPinNumber("ALICE", 1234, nullptr));
  EXPECT_FALSE(DBA_UserCheckPin("CAROL", "4711", nullptr));
  // This responder replaces the one before, so PIN reads work again and PASSWORD reads fail. ALICE
  // does have a PIN, but the failed read settles the answer.
  dba_test::FailReadsMentioning(directory_, {"PASSWORD"});
  EXPECT_FALSE(DBA_UserHasCredentials("ALICE"));  // PIN is not even asked for
  EXPECT_FALSE(LogLines().empty());
}

TEST_F(UserAccounts, UsersBehindAddresses) {
  struct Case {
    const char* address;
    const char* user;  // null: none
  };
  const Case cases[] = {
      {"ZVK:sys/alice", "ALICE"},
      {"ZVK:SYS.X400/alice", "ALICE"},
      {"ZVK:SYS/nobody", nullptr},
      {"ZVK:PHONE/555", "ALICE"},
      {"ZVK:phone/556", "ALICE"},  // a numbered value of the multi-valued key
      {"ZVK:PHONE/999", nullptr},
      {"ZVK:SYS", nullptr},
      {"garbage", nullptr},
  };
  for (const Case& c : cases) {
    // The old text makes a call that reports success without writing the user fail the comparison.
    char user[64] = "stale";
    EXPECT_EQ(DBA_UserFromAddress(c.address, user), c.user != nullptr) << c.address;
    if (c.user) { EXPECT_STREQ(user, c.user) << c.address; }
  }
  char out[64];
  // No VOICE entry holds 556. As PHONE it matches ALICE's PHONE.01, and the result names her by
  // user id under the new node.
  EXPECT_TRUE(DBA_ConvertAddress("FAXNODE", "ZVK:VOICE/556", out));  // retried as PHONE
  EXPECT_STREQ(out, "ZVK:FAXNODE/ALICE");
  // A failed conversion still writes its output: the address comes back upper-cased and without
  // the ".x", so callers must go by the return value.
  EXPECT_FALSE(DBA_ConvertAddress("FAXNODE", "ZVK:voice.x/999", out));
  EXPECT_STREQ(out, "ZVK:VOICE/999");
  EXPECT_TRUE(DBA_ConvertAddressA("N", "ZVK:SYS/alice", out));
  EXPECT_STREQ(out, "ZVK:N/ALICE");

  // The same user was found above, so the refusal that follows comes from the closed library
  // alone.
  DBA_Exit();
  char user[64];
  EXPECT_FALSE(DBA_UserFromAddress("ZVK:SYS/alice", user));
  EXPECT_NE(LogLines().back().find("DBA_Init not done"), std::string::npos);
}

TEST_F(UserAccounts, KeysNamesAndParts) {
  char value[64], user[64];
  // ALICE has no COMPANY of her own. Her TENANT entry names ACME, and the value is read from that
  // tenant object; BOB has no TENANT entry, so the same key fails for him below.
  ASSERT_TRUE(DBA_UserGetKey("ZVK:PHONE/555", "company", value, user));  // the tenant's
  EXPECT_STREQ(value, "Acme Inc");
  EXPECT_STREQ(user, "ALICE");
  // No SYS entry is stored for ALICE; asking for this key returns the user id itself.
  ASSERT_TRUE(DBA_UserReadKey("ZVK:SYS/ALICE", "SYS", value));
  EXPECT_STREQ(value, "ALICE");
  EXPECT_FALSE(DBA_UserReadKey("ZVK:SYS/ALICE", "FAX", value));
  EXPECT_FALSE(DBA_UserGetKey("ZVK:SYS/BOB", "COMPANY", value, nullptr));  // no tenant
  ASSERT_TRUE(DBA_UserGetKeyA("ZVK:SYS/ALICE", "NAME", value, user));
  EXPECT_STREQ(value, "Alice J\xF6rg");

  struct Case {
    const char* address;
    const char* fallback;
    const char* shown;
  };
  // The stored name comes first, then the id of a known user in upper case. An unknown SYS address
  // shows its last part as written, and other types show type and number, with the fallback text
  // taking the number's place.
  const Case cases[] = {
      {"ZVK:SYS/alice", nullptr, "Alice J\xF6rg"},
      {"ZVK:SYS/bob", nullptr, "BOB"},
      {"ZVK:SYS/ghost", nullptr, "ghost"},
      {"ZVK:PHONE/999", nullptr, "PHONE 999"},
      {"ZVK:PHONE/999", "Someone", "PHONE Someone"},
  };
  for (const Case& c : cases) {
    char shown[128];
    ASSERT_TRUE(DBA_UserDisplayName(c.address, c.fallback, shown, sizeof shown));
    EXPECT_STREQ(shown, c.shown) << c.address;
  }
  EXPECT_FALSE(DBA_UserDisplayName(nullptr, nullptr, value, sizeof value));

  std::string parts[4];
  ASSERT_TRUE(DBA_UserAddressParts("ALICE", parts));
  EXPECT_EQ((std::vector<std::string>(parts, parts + 4)), (std::vector<std::string>{"ZVK", "SYS", "", "ALICE"}));
  // The parts describe the user found, so the last one is ALICE and not 555.
  ASSERT_TRUE(DBA_AddressUserParts("ZVK:PHONE/555", parts));
  EXPECT_EQ(parts[3], "ALICE");
  EXPECT_FALSE(DBA_AddressUserParts("ZVK:PHONE/999", parts));
}

TEST_F(UserAccounts, AliasLoginCounterAndServices) {
  char alias[12];
  ASSERT_TRUE(DBA_UserGetAlias("", alias, false));
  EXPECT_STREQ(alias, "00000000");
  // Without a stored alias the call proposes eight hex digits, which with the terminator fit the
  // 12-byte buffer.
  ASSERT_TRUE(DBA_UserGetAlias("ALICE", alias, true));
  EXPECT_TRUE(std::regex_match(alias, std::regex("[0-9A-F]{8}")));
  const std::string proposal = alias;
  EXPECT_FALSE(DBA_UserGetAlias("NOBODY", alias, true));
  Put("SYS", "USER", "BOB", "ALIAS", proposal.c_str());  // taken by another user
  // The case relies on ALICE's proposal coming out the same again. It now belongs to BOB, so the
  // call fails instead of handing out a duplicate.
  EXPECT_FALSE(DBA_UserGetAlias("ALICE", alias, true));
  ASSERT_TRUE(DBA_UserGetAliasA("BOB", alias));
  EXPECT_EQ(alias, proposal);

  ASSERT_TRUE(DBA_UserCountLogin("ALICE", "client"));
  ASSERT_TRUE(DBA_UserCountLogin("ALICE", "client"));
  char value[64];
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "LOGIN_STAT", value, nullptr, 1));
  // Two logins give a count of 2, followed by time, date and the client's name.
  EXPECT_TRUE(std::regex_match(value, std::regex(R"(2, \d\d:\d\d:\d\d \d\d\.\d\d\.\d{4}, client)"))) << value;
  dba_test::FailReadsMentioning(directory_, {"LOGIN_STAT"});
  EXPECT_FALSE(DBA_UserCountLogin("ALICE", "client"));  // the counter is not restarted
  // The check below reads LOGIN_STAT itself, so normal answers have to be restored first.
  dba_test::FailNoReads(directory_);
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "LOGIN_STAT", value, nullptr, 1));
  EXPECT_EQ(value[0], '2');

  Put("SYS/$SYSTEM", "SERVICE", "FAX", "TEXT", "Fax");
  Put("SYS/$SYSTEM", "SERVICE", "MAIL", "text", "Mail \x94");
  Put("SYS/$SYSTEM", "SERVICE", "MAIL", "PORT", "25");
  Put("SYS/$SYSTEM", "SERVICE", "VOICE", "TEXT", "Voice");
  std::vector<std::string> seen;
  // Returns false once two services are collected, which ends the walk with a third one still
  // left.
  const auto collect = [](const char* object, const char* text, void* data) {
    auto* out = static_cast<std::vector<std::string>*>(data);
    out->push_back(std::string(object) + "=" + text);
    return out->size() < 2;
  };
  EXPECT_EQ(DBA_ForEachService("Text", collect, &seen), 2);
  EXPECT_EQ(seen.size(), 2u);
  // No order is assumed, so any two of the three will do. MAIL shows that the key matches in
  // either case and that the text arrives in ANSI.
  for (const auto& s : seen) EXPECT_TRUE(s == "FAX=Fax" || s == "MAIL=Mail \xF6" || s == "VOICE=Voice") << s;
}

}  // namespace
