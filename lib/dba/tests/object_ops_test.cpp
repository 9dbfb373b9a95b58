// Object-level operations: set-if-changed with case folding, deletion of emptied entries, length
// checks, keys written by their properties, object deletion in batches, existence, and class
// values made unique from a free text.
#include "dba/object_ops.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dba/key_properties.h"
#include "dba/password_hash.h"
#include "directory_fixture.h"
#include "read_failures.h"

namespace {

using dba_test::Sent;

// Fixture whose key properties come from MASK entries in the directory instead of a function.
// Tests can therefore make the properties themselves unreadable by failing reads.
class ObjectOps : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    Put("SYS/$SYSTEM", "MASK", "USER", "ALIAS", "UPPER,UNIQUE");
    Put("SYS/$SYSTEM", "MASK", "USER", "PASSWORD", "CRYPT_SEC,KRYPT");
    Put("SYS/$SYSTEM", "MASK", "USER", "CODE", "CIPH");
    dba::UseDirectoryKeyProperties();
  }
  // The comparison yields 0 or 1, so the sum is the number of requests of that type sent since
  // Sent() was last cleared.
  std::size_t SentOf(std::uint32_t type) const {
    std::size_t n = 0;
    for (const auto& s : Sent()) n += s.request_type == type;
    return n;
  }
  std::string Value(const char* object, const char* key) {
    // The buffer starts zeroed and the read result is ignored, so a missing entry comes back as an
    // empty string.
    char value[64] = {};
    DBA_CorrelReadEntry("USER", object, key, value, nullptr, 1);
    return value;
  }
};

TEST_F(ObjectOps, SetEntryWritesOnlyChanges) {
  Put("SYS", "USER", "ALICE", "ALIAS", "ABC");
  Put("SYS/$SYSTEM", "PROFILE", "ALICE", "ALIAS", "ABC");
  Sent().clear();
  // "abc" becomes "ABC" before the comparison with the stored value, so there is no difference to
  // write.
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "ALICE", "ALIAS", "abc"), kSetUnchanged);  // folded by UPPER
  EXPECT_EQ(SentOf(SMI_DBA_WRITE), 0u);
  // The MASK entry for ALIAS names class USER. For PROFILE "abc" stays as it is, differs from
  // "ABC" and is written.
  EXPECT_EQ(DBA_CorrelSetEntry("PROFILE", "ALICE", "ALIAS", "abc"), kSetWritten);  // other class, no folding
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "ALICE", "ALIAS", "xyz"), kSetWritten);
  EXPECT_EQ(Value("ALICE", "ALIAS"), "XYZ");
  // "Xyz" folds to "XYZ", which ALICE now holds, so UNIQUE refuses it for BOB.
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "BOB", "ALIAS", "Xyz"), kSetValueTaken);

  Sent().clear();
  // An empty or null value asks for deletion. NOTE does not exist, so nothing is left to do and
  // neither a write nor a delete goes out.
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "ALICE", "NOTE", ""), kSetUnchanged);
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "ALICE", "NOTE", nullptr), kSetUnchanged);
  EXPECT_EQ(SentOf(SMI_DBA_WRITE) + SentOf(SMI_DBA_DELETE), 0u);
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "ALICE", "ALIAS", ""), kSetDeleted);
  EXPECT_EQ(Value("ALICE", "ALIAS"), "");
  // The A variant takes ANSI text and stores OEM: o umlaut goes in as 0xF6 and is read back as
  // 0x94.
  EXPECT_EQ(DBA_CorrelSetEntryA("USER", "ALICE", "NAME", "J\xF6rg"), kSetWritten);
  EXPECT_EQ(Value("ALICE", "NAME"), "J\x94rg");

  // A failed read: whether the entry exists is unknown, nothing is written.
  dba_test::FailReadsMentioning(directory_, {"NAME"});
  Sent().clear();
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "ALICE", "NAME", "Other"), kSetWriteFailed);
  EXPECT_EQ(SentOf(SMI_DBA_WRITE), 0u);
}

TEST_F(ObjectOps, LengthChecksSendNothing) {
  // Sixteen characters are already too long for a class or key name, and 64 for a value or a
  // directory name. An empty object name is refused as well.
  const std::string c16(16, 'C'), v64(64, 'v'), d64(64, 'd');
  Sent().clear();
  EXPECT_EQ(DBA_CorrelSetEntry(c16.c_str(), "ALICE", "NOTE", "x"), 0);
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "ALICE", c16.c_str(), "x"), 0);
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "", "NOTE", "x"), 0);
  EXPECT_EQ(DBA_DCorrelSetEntry(d64.c_str(), "USER", "ALICE", "NOTE", "x"), 0);
  EXPECT_EQ(DBA_CorrelSetEntry("USER", "ALICE", "NOTE", v64.c_str()), 0);
  EXPECT_EQ(DBA_CorrelSetEntryA("USER", "ALICE", "NOTE", v64.c_str()), 0);
  EXPECT_EQ(DBA_CorrelSetKey("USER", "ALICE", c16.c_str(), "x", true, 0), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ObjectOps, SetKeyAppliesTheKeysProperties) {
  ASSERT_EQ(DBA_CorrelSetKey("USER", "ALICE", "PASSWORD", "Secret1", true, 0), kSetWritten);
  const std::string stored = Value("ALICE", "PASSWORD");
  // The time stamp is a comma and 19 characters, as in "2026.01.02 03:04:05". The 63 characters in
  // all just fit the 64-byte buffer in Value with its terminator.
  EXPECT_EQ(stored.size(), 43u + 20u);  // default digest (CRYPT_SEC wins over KRYPT) and time stamp
  EXPECT_TRUE(DBA_VerifyPassword("ALICE", "Secret1", stored.c_str()));
  // The text is converted to OEM before it is scrambled, so descrambling gives u umlaut as 0x81
  // and not as the 0xFC passed in.
  ASSERT_EQ(DBA_CorrelSetKeyA("USER", "ALICE", "CODE", "g\xFCltig", true, 0), kSetWritten);
  std::string restored;
  ASSERT_TRUE(dba::AppendDescrambledText(restored, Value("ALICE", "CODE").c_str()));
  EXPECT_EQ(restored, "g\x81ltig");
  EXPECT_EQ(DBA_CorrelSetKey("USER", "ALICE", "ALIAS", "abc", true, 0), kSetWritten);
  EXPECT_EQ(DBA_CorrelSetKey("USER", "BOB", "ALIAS", "ABC", true, 0), kSetValueTaken);  // UNIQUE still applies
  // With false the folding by UPPER is skipped, so "abc" differs from the stored "ABC" and
  // replaces it.
  EXPECT_EQ(DBA_CorrelSetKey("USER", "ALICE", "ALIAS", "abc", false, 0), kSetWritten);  // stored as given
  EXPECT_EQ(Value("ALICE", "ALIAS"), "abc");
  // An empty value deletes the entry, it is not hashed and stored as a password.
  EXPECT_EQ(DBA_CorrelSetKey("USER", "ALICE", "PASSWORD", "", true, 0), kSetDeleted);

  // Properties that cannot be read: a secret is never written in clear.
  dba_test::FailReadsMentioning(directory_, {"PASSWORD"});
  Sent().clear();
  EXPECT_EQ(DBA_CorrelSetKey("USER", "ALICE", "PASSWORD", "Secret1", true, 0), kSetWriteFailed);
  EXPECT_EQ(SentOf(SMI_DBA_WRITE), 0u);
}

TEST_F(ObjectOps, DeleteObjectInBatchesOf512) {
  // 512 entries fill one request exactly and must not be followed by an empty one. The 513th entry
  // needs a second request holding a single id.
  for (const int count : {512, 513}) {
    const std::string object = "BULK" + std::to_string(count);
    for (int i = 0; i < count; ++i) Put("SYS", "USER", object.c_str(), ("K" + std::to_string(i)).c_str(), "v");
    Sent().clear();
    ASSERT_TRUE(DBA_DCorrelDeleteObject(nullptr, "USER", object.c_str()));
    std::vector<std::size_t> batches;
    for (const auto& s : Sent())
      if (s.request_type == SMI_DBA_DELETE) {
        // The ids are counted in the decoded request body, so the test sees the batch sizes as
        // they were sent.
        const auto request =
            dba::DeleteRequest::Decode(reinterpret_cast<const std::uint8_t*>(s.body.data()), s.body.size());
        ASSERT_TRUE(request);
        batches.push_back(request->ids.size());
      }
    const std::vector<std::size_t> expected = count == 512 ? std::vector<std::size_t>{512} : std::vector<std::size_t>{512, 1};
    EXPECT_EQ(batches, expected);
    EXPECT_FALSE(DBA_DCorrelObjectExists(nullptr, "USER", object.c_str()));
  }
  // An object without entries counts as deleted.
  EXPECT_TRUE(DBA_DCorrelDeleteObject(nullptr, "USER", "NOBODY"));
  Put("SYS", "USER", "CAROL", "A", "1");
  Put("SYS", "USER", "CAROL", "B", "2");
  // The length 2 keeps the zero byte in the pattern. The bare literal would shrink to "A", which
  // also occurs in CAROL.
  dba_test::FailReadsMentioning(directory_, {std::string("A\0", 2)}, dba::kIndexObject);
  EXPECT_FALSE(DBA_DCorrelDeleteObject(nullptr, "USER", "CAROL"));  // the walk broke off
}

TEST_F(ObjectOps, UniqueValuesFromFreeText) {
  char out[64];
  // Umlauts become two letters, the blank an underscore and the rest upper case. The name is free,
  // so no digits are added.
  ASSERT_TRUE(DBA_DCorrelCreateUniqueValue(nullptr, "USER", "J\xF6rg M\xFCller", out, 50));
  EXPECT_STREQ(out, "JOERG_MUELLER");
  Put("SYS", "USER", "JOERG_MUELLER", "NAME", "x");
  EXPECT_TRUE(DBA_DCorrelObjectExists(nullptr, "USER", "JOERG_MUELLER"));
  EXPECT_FALSE(DBA_DCorrelObjectExists(nullptr, "USER", ""));
  ASSERT_TRUE(DBA_DCorrelCreateUniqueValue(nullptr, "USER", "J\xF6rg M\xFCller", out, 50));
  // The name is taken by now, so five digits follow it. Their value is left open and just the
  // shape is checked.
  EXPECT_TRUE(std::regex_match(out, std::regex("JOERG_MUELLER[0-9]{5}"))) << out;
  // Longer than the maximum: cut, and cut again to leave room for the digits.
  const std::string long_name(60, 'a');
  // The result stops at 50 characters although 80 are allowed here, so it fits the 64-byte buffer.
  ASSERT_TRUE(DBA_DCorrelCreateUniqueValue(nullptr, "USER", long_name.c_str(), out, 80));
  EXPECT_EQ(std::string(out), std::string(50, 'A'));
  Put("SYS", "USER", std::string(50, 'A').c_str(), "NAME", "x");
  ASSERT_TRUE(DBA_DCorrelCreateUniqueValue(nullptr, "USER", long_name.c_str(), out, 80));
  // Once the 50-character name is taken, 44 letters and five digits remain, 49 characters
  // together.
  EXPECT_TRUE(std::regex_match(out, std::regex("A{44}[0-9]{5}"))) << out;
  // Candidates that cannot be checked are not handed out.
  dba_test::FailReadsMentioning(directory_, {"JOERG"});
  EXPECT_FALSE(DBA_DCorrelCreateUniqueValue(nullptr, "USER", "J\xF6rg M\xFCller", out, 50));
}

TEST_F(ObjectOps, UniqueValuesStayWithinTheMaximum) {
  // The buffer holds exactly the maximum plus the terminator, so a longer result is caught.
  Put("SYS", "USER", "AB", "NAME", "x");
  // AB is taken, so a result needs five digits. Maxima of 2 and 4 cannot hold them, 5 leaves no
  // letter, 7 gives one letter and 8 gives both.
  struct Case {
    std::size_t max_length;
    bool made;
    const char* pattern;
  } cases[] = {
      {2, false, ""}, {4, false, ""}, {5, true, "[0-9]{5}"}, {7, true, "A[0-9]{5}"}, {8, true, "AB[0-9]{5}"},
  };
  for (const auto& c : cases) {
    // The # filling makes a write on failure visible, and the zero at the end lets the untouched
    // buffer be read as a string.
    std::vector<char> out(c.max_length + 1, '#');
    out.back() = '\0';
    EXPECT_EQ(DBA_DCorrelCreateUniqueValue(nullptr, "USER", "ab", out.data(), c.max_length), c.made) << c.max_length;
    if (c.made) {
      EXPECT_TRUE(std::regex_match(out.data(), std::regex(c.pattern))) << out.data();
    } else {
      EXPECT_EQ(std::string(out.data()), std::string(c.max_length, '#')) << "untouched on failure";
    }
  }
}

TEST(ObjectTexts, TransliterationAndReplacement) {
  struct Case {
    const char* source;
    std::size_t size;
    const char* key_value;
    const char* identifier;
  };
  // The size includes the terminator. With size 5 "abcdef" stops at three letters although a
  // fourth would fit, while the two letters AE may use the last two places. The two result columns
  // differ in the third case: a key value keeps dot, hyphen and brackets, an identifier turns them
  // into underscores.
  const Case cases[] = {
      {"J\xF6rg M\xFCller", 64, "JOERG_MUELLER", "JOERG_MUELLER"},
      {"\xC5se \xD8\xDF\xF7\xFF", 64, "AASE_0SS_Y", "AASE_0SS_Y"},
      {"a.b-c(d)", 64, "A.B-C(D)", "A_B_C_D_"},
      {"x\"%'*/:<>?\\|~y", 64, "X____________Y", "X____________Y"},
      {"tab\there\x7F", 64, "TAB_HERE_", "TAB_HERE_"},
      {"abcdef", 5, "ABC", "ABC"},
      {"ab\xC4", 5, "ABAE", "ABAE"},  // a two-letter transliteration may end the text
  };
  for (const Case& c : cases) {
    char out[64];
    // Both functions return the length without the terminator, here the shortened length where the
    // text was cut.
    EXPECT_EQ(DBA_MakeKeyValueText(out, c.size, c.source), std::strlen(c.key_value)) << c.source;
    EXPECT_STREQ(out, c.key_value);
    EXPECT_EQ(DBA_MakeIdentifierText(out, c.size, c.source), std::strlen(c.identifier)) << c.source;
    EXPECT_STREQ(out, c.identifier);
  }
}

}  // namespace
