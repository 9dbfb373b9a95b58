// Key properties read from MASK entries, their text forms, value encoding by properties, the
// entry operations using the directory's properties, which keys an export carries, and the check
// of stored USER values.
#include "dba/key_properties.h"

#include <gtest/gtest.h>

#include <string>

#include "dba/password_hash.h"
#include "directory_fixture.h"
#include "read_failures.h"

namespace {

using dba_test::LogLines;
using dba_test::Sent;

// Adds a helper that stores the properties of one key. The class it applies to is the MASK entry's
// class value, so the same key name can have different properties per class.
class KeyProperties : public dba_test::DirectoryTest {
 protected:
  void Mask(const char* key, const char* text, const char* cls = "USER") { Put("SYS/$SYSTEM", "MASK", cls, key, text); }
};

TEST_F(KeyProperties, LookupTable) {
  // The text is split at semicolons: names first, the number third. UPPER 0x4 and UNIQUE 0x8 add
  // up to 0xC, and the middle part is not returned.
  Mask("ALIAS", "UPPER,UNIQUE;middle;12");
  Mask("ODD", "SHOUT");
  // Contradicting names are both kept: LOWER 0x100, UPPER 0x4 and MULTI 0x1000 give 0x1104. Which
  // one wins is settled when a value is encoded.
  Mask("MAIL", "LOWER,UPPER,MULTI");
  Mask("PASSWORD", "CRYPT_SEC,HIDE,PSUPER");
  Mask("TITLE", "upper;x");
  // Stored for PROFILE alone. A null class looks under USER, so the last case finds no mask and
  // gets the default CHAR.
  Mask("PHONE", "UNIQUE", "PROFILE");
  struct Case {
    const char* key;
    const char* cls;
    std::uint32_t flags;
    const char* names;
    std::int32_t number;
  };
  const Case cases[] = {
      {"ALIAS", nullptr, 0x000C, "UPPER,UNIQUE", 12},
      {"ODD", nullptr, 0, "SHOUT", 0},  // unrecognised only: 0, not CHAR
      {"MAIL", nullptr, 0x1104, "LOWER,UPPER,MULTI", 0},
      {"PASSWORD", nullptr, 0x20C0, "CRYPT_SEC,HIDE,PSUPER", 0},
      {"TITLE", nullptr, 0, "upper", 0},  // names are case-sensitive
      {"NOMASK", nullptr, 0x1, "CHAR", 0},
      {"PHONE", "PROFILE", 0x8, "UNIQUE", 0},
      {"PHONE", nullptr, 0x1, "CHAR", 0},
  };
  for (const Case& c : cases) {
    // The start values show that both outputs are written even when no mask or no number exists.
    char names[64] = "stale";
    std::int32_t number = -1;
    EXPECT_EQ(DBA_GetKeyProperties(c.key, names, &number, c.cls), c.flags) << c.key;
    EXPECT_STREQ(names, c.names) << c.key;
    EXPECT_EQ(number, c.number) << c.key;
  }
  // An empty key gives 0 and leaves the number alone, in contrast to a key without a mask, which
  // gets CHAR and the number 0.
  std::int32_t untouched = 7;
  EXPECT_EQ(DBA_GetKeyProperties("", nullptr, &untouched, nullptr), 0u);
  EXPECT_EQ(untouched, 7);
  EXPECT_EQ(DBA_GetKeyFlagsAndNumber("ALIAS", &untouched), 0xCu);
  EXPECT_EQ(untouched, 12);
}

TEST(KeyPropertyText, FlagsToTextAndList) {
  char text[dba::kKeyFlagsTextSize];
  // 0x1003 is CHAR 0x1, KRYPT 0x2 and MULTI 0x1000. A bit without a name, such as 0x4000 below,
  // adds no text.
  EXPECT_STREQ(DBA_KeyFlagsToText(text, 0x1003), "CHAR,KRYPT,MULTI");
  EXPECT_STREQ(DBA_KeyFlagsToText(text, 0x4000), "");
  DBA_KeyFlagsToText(text, 0xFFFFFFFF);
  EXPECT_EQ(std::string(text).size(), 86u);
  char list[16] = "stale";
  // UNIQUE takes 7 bytes with its terminator, yet 8 is the smallest size accepted for it. With 7
  // the call fails and empties the buffer instead of leaving a cut list.
  EXPECT_TRUE(DBA_KeyFlagsToList(0x8, list, 8));
  EXPECT_STREQ(list, "UNIQUE");
  EXPECT_FALSE(DBA_KeyFlagsToList(0x8, list, 7));
  EXPECT_STREQ(list, "");
  EXPECT_TRUE(DBA_KeyFlagsToList(0x0, list, 1));
}

TEST_F(KeyProperties, EncodingByProperties) {
  char out[64];
  // 0x104 combines LOWER 0x100 and UPPER 0x4.
  ASSERT_TRUE(DBA_EncodeKeyValue("ALICE", "MiXed", 0x104, out));  // LOWER wins over UPPER
  EXPECT_STREQ(out, "mixed");
  ASSERT_TRUE(DBA_EncodeKeyValue("ALICE", "m\x84x", 0x4, out));  // OEM a umlaut upper-cased
  EXPECT_STREQ(out, "M\x8EX");
  ASSERT_TRUE(DBA_EncodeKeyValue("ALICE", "plain", 0x1, out));
  EXPECT_STREQ(out, "plain");

  ASSERT_TRUE(DBA_EncodeKeyValue("ALICE", "secret", dba::kKeyCiph, out));
  std::string restored;
  ASSERT_TRUE(dba::AppendDescrambledText(restored, out));
  EXPECT_EQ(restored, "secret");
  // The 40 characters would fit the 64-byte buffer as plain text; the enciphered form is longer
  // than its input and does not.
  EXPECT_FALSE(DBA_EncodeKeyValue("ALICE", std::string(40, 'x').c_str(), dba::kKeyCiph, out));  // does not fit

  Put("SYS", "DATABASE", "SETTINGS", "PWD_TYPE", "SYM");
  ASSERT_TRUE(DBA_EncodeKeyValue("ALICE", "Secret1", dba::kKeyCryptSec, out));
  const std::string sym = out;
  EXPECT_EQ(sym.rfind("{1}", 0), 0u);
  // The prefix {1} takes indexes 0 to 2, so the comma at 43 leaves 40 characters between them.
  EXPECT_EQ(sym[43], ',');  // followed by the time stamp
  EXPECT_TRUE(DBA_VerifyPassword("ALICE", "Secret1", out));
  ASSERT_TRUE(DBA_EncodeKeyValueA("ALICE", "gr\xFCn", dba::kKeyKrypt, out));
  // Passwords stored under KRYPT are compared without regard to case, and that includes the
  // umlaut: FC and DC are its lower and upper case forms in the ANSI code page.
  EXPECT_TRUE(DBA_VerifyPasswordA("ALICE", "GR\xDCN", out));

  // An unknown password type makes the encoding fail instead of choosing a form by itself.
  Put("SYS", "DATABASE", "SETTINGS", "PWD_TYPE", "ROT13");
  EXPECT_FALSE(DBA_EncodeKeyValue("ALICE", "Secret1", dba::kKeyCryptSec, out));
  // An unreadable password type never falls back on another form.
  Put("SYS", "DATABASE", "SETTINGS", "PWD_TYPE", "");
  dba_test::FailReadsMentioning(directory_, {"PWD_TYPE"});
  EXPECT_FALSE(DBA_EncodeKeyValue("ALICE", "Secret1", dba::kKeyCryptSec, out));

  // 64 characters leave no room for the terminator in a 64-byte field; the same limit holds for
  // the object's name on the next line.
  EXPECT_FALSE(DBA_EncodeKeyValueA("ALICE", std::string(64, 'x').c_str(), 0x1, out));
  EXPECT_FALSE(DBA_EncodeKeyValueA(std::string(64, 'o').c_str(), "x", 0x1, out));
}

TEST_F(KeyProperties, EntryOperationsUseTheDirectorysProperties) {
  Mask("ALIAS", "UPPER,UNIQUE");
  // From here on writes look up the masks in the directory; the fixture's TearDown removes the
  // lookup so that other tests are not affected.
  dba::UseDirectoryKeyProperties();
  ASSERT_TRUE(DBA_CorrelWriteEntry("USER", "ALICE", "ALIAS", "abc"));
  char value[64];
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "ALIAS", value, nullptr, 1));
  EXPECT_STREQ(value, "ABC");
  // The value is upper-cased before the uniqueness check, so Abc collides with the ABC that ALICE
  // already holds and the write returns -3.
  EXPECT_EQ(DBA_DCorrelWriteEntryEx(nullptr, "USER", "BOB", "ALIAS", "Abc", nullptr, 0), -3);
}

TEST(KeyPropertyExport, SecretsOnlyWhenAskedFor) {
  for (const std::uint32_t secret : {dba::kKeyKrypt, dba::kKeyCiph, dba::kKeyCryptSec}) {
    EXPECT_FALSE(dba::KeyIsExported(secret | dba::kKeyHide, false));
    EXPECT_TRUE(dba::KeyIsExported(secret, true));
  }
  EXPECT_TRUE(dba::KeyIsExported(dba::kKeyChar | dba::kKeyUpper | dba::kKeyMulti, false));
}

// Two values are wrong, abc and Alice@Example. BOB's alias already fits, and NOTE has no mask, so
// mixed case is allowed there.
TEST_F(KeyProperties, VerifyAddressBookFindsAndFixesCaseOnlyValues) {
  Mask("ALIAS", "UPPER");
  Mask("MAIL", "LOWER");
  Mask("PASSWORD", "KRYPT");
  Put("SYS", "USER", "ALICE", "ALIAS", "abc");
  Put("SYS", "USER", "ALICE", "MAIL", "Alice@Example");
  Put("SYS", "USER", "ALICE", "PASSWORD", "NotDigits");  // secret keys are skipped
  Put("SYS", "USER", "BOB", "ALIAS", "BOB");
  Put("SYS", "USER", "BOB", "NOTE", "Free Text");

  // The first argument switches the check on and the second the fixing. Asking for a fix alone
  // does nothing but log.
  EXPECT_EQ(DBA_VerifyAddressBook(false, true), 0);
  EXPECT_EQ(LogLines().back(), "2 No option(s) given for Verify addressbook");
  // Without fixing, the two values are counted and left as they are, which the read below
  // confirms.
  EXPECT_EQ(DBA_VerifyAddressBook(true, false), 2);
  char value[64];
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "ALIAS", value, nullptr, 1));
  EXPECT_STREQ(value, "abc");
  LogLines().clear();
  EXPECT_EQ(DBA_VerifyAddressBook(true, true), 2);
  EXPECT_EQ(LogLines().front(), "4 Verifying - wrong properties in USER ALICE ALIAS >>>abc<<<, fixed -> ABC");
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "MAIL", value, nullptr, 1));
  EXPECT_STREQ(value, "alice@example");
  // The count falls to 0 because the run before stored the corrected values.
  EXPECT_EQ(DBA_VerifyAddressBook(true, false), 0);
}

}  // namespace
