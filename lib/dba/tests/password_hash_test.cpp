// Stored password forms: Python's hashlib and base64 (and openssl's PBKDF2) reproduce every form
// for given salts, including salts drawn by the encoder; every form verifies the right password
// only, whatever time stamp follows it.
#include "dba/password_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dba/key_properties.h"
#include "directory_fixture.h"
#include "foundation/base64_coder.h"
#include "testing/python_tool.h"
#include "testing/run_command.h"

namespace {

using dba_test::DirectoryTest;

// Turns bytes into hex for the judge's input lines. Empty input becomes "-", because the script
// splits on blanks and an empty field would vanish; its function b turns "-" back into no bytes.
std::string PasswordHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex = bytes.empty() ? "-" : "";
  // The loop variable is unsigned so that bytes from 0x80 up do not give a negative index into the
  // digits.
  for (const unsigned char c : bytes) (hex += digits[c >> 4]) += digits[c & 15];
  return hex;
}

// Each input line "kind hex hex" gives one output line: the form as Python computes it.
constexpr const char* kPasswordJudge = R"(
import sys, hashlib, base64, binascii
def b(x): return b'' if x == '-' else bytes.fromhex(x)
for line in sys.stdin.read().splitlines():
    kind, *args = line.split()
    a = [b(x) for x in args]
    if kind == 'digest':
        print(base64.b64encode(hashlib.sha256(a[0] + a[1]).digest()).decode()[:43])
    elif kind == 'v1':
        print('{1}' + base64.b64encode(a[1] + hashlib.pbkdf2_hmac('sha1', a[0], a[1], 100, 20)).decode())
    elif kind == 'v2':
        print('{2}' + base64.b64encode(hashlib.sha1(a[0] + a[1]).digest() + a[1]).decode())
    elif kind == 'legacy':  # an ANSI password
        t = a[0].decode('cp1252').upper().encode('cp1252').decode('cp1252').encode('cp850')
        c = 0
        for x in t:
            c = ((c >> 1) | ((c & 1) << 15)) + x & 0xFFFF
        print((binascii.crc_hqx(t, 0xFFFF) << 16) | c)
)";

// Sends all cases through a single Python run. Results come back in input order, one line each, so
// callers match them by index and check the count first.
std::vector<std::string> PasswordJudge(const std::vector<std::string>& lines) {
  std::string input;
  for (const auto& l : lines) input += l + "\n";
  std::istringstream out(testing_support::RunPython(kPasswordJudge, input));
  std::vector<std::string> result;
  for (std::string line; std::getline(out, line);) result.push_back(line);
  return result;
}

// The decoded bytes of a "{n}" form (without time stamp).
std::vector<std::uint8_t> PasswordBytes(const std::string& form) {
  std::vector<std::uint8_t> bytes;
  // The text starts after the three characters of "{n}" and ends before a comma. Without a comma
  // the count is huge and substr stops at the end of the text. The vector is then cut to the
  // number of bytes decoded.
  bytes.resize(Base64Coder::Standard().Base64Decode(form.substr(3, form.find(',') - 3), bytes));
  return bytes;
}

TEST(PasswordForms, PythonReproducesEveryFormForGivenSalts) {
  // Both salts contain a zero byte, so their lengths are given explicitly; otherwise the strings
  // would end there.
  const std::string salt10("\x01\x02\x03\xfe\xff\x00\x10\x20\x7f\x80", 10), salt4("ab\x00z", 4);
  struct Case {
    std::string judge, ours;
  };
  std::vector<Case> cases;
  std::string out;
  for (const auto& [owner, pw] : std::vector<std::pair<std::string, std::string>>{
           {"ALICE", "Secret1"}, {"", "only password"}, {"BOB", "p\xE4ss w\xF6rd"}}) {
    // An empty owner is passed as null, and the judge gets "-" for it, so both sides hash the
    // password alone.
    ASSERT_TRUE(DBA_HashPassword(owner.empty() ? nullptr : owner.c_str(), pw.c_str(), out, false));
    // SHA-256 gives 32 bytes, which base64 writes as 43 characters and one padding sign. The
    // stored form leaves the padding out, as the script does with its cut at 43.
    EXPECT_EQ(out.size(), 43u);
    cases.push_back({"digest " + PasswordHex(owner) + " " + PasswordHex(pw), out});
    // This form takes no salt length: the salt is a fixed 10 bytes and stands in front of the
    // derived key.
    ASSERT_TRUE(DBA_HashPasswordV1(pw.c_str(), reinterpret_cast<const std::uint8_t*>(salt10.data()), out, false));
    cases.push_back({"v1 " + PasswordHex(pw) + " " + PasswordHex(salt10), out});
    // The second form takes salts of different lengths. The salt follows the 20-byte digest, so
    // its length can be worked out from the decoded size.
    for (const std::string& salt : {salt4, salt10}) {
      ASSERT_TRUE(DBA_HashPasswordV2(pw.c_str(), reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size(), out,
                                     false));
      cases.push_back({"v2 " + PasswordHex(pw) + " " + PasswordHex(salt), out});
    }
  }
  // The last literal is split after \xFC because the b and e of "ber" are hex digits and would be
  // read as part of the escape.
  for (const char* pw : {"secret", "Secret", "p\xE4ss", "\xC4rger \xFC" "ber \xE9t\xE9 42"}) {
    // The password goes in as ANSI and so does its hex text; the script does the same upper-casing
    // and conversion to code page 850 before it computes the checksum.
    ASSERT_TRUE(DBA_EncodePasswordA(nullptr, pw, dba::kKeyKrypt, nullptr, out, false));
    cases.push_back({"legacy " + PasswordHex(pw), out});
  }
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.judge);
  const auto expected = PasswordJudge(lines);
  // Has to stop the test on a mismatch, since the loop below indexes both lists with the same
  // number.
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].ours, expected[i]) << cases[i].judge;

  // Plain concatenation, owner first: a character moving across the border changes nothing.
  std::string moved;
  // ALIC with ESecret1 and ALICE with Secret1 both hash the text ALICESecret1.
  ASSERT_TRUE(DBA_HashPassword("ALIC", "ESecret1", moved, false));
  ASSERT_TRUE(DBA_HashPassword("ALICE", "Secret1", out, false));
  EXPECT_EQ(moved, out);
  // An empty password is refused, and the output is cleared, so the earlier digest does not stay
  // in it.
  EXPECT_FALSE(DBA_HashPassword(nullptr, "", out, false));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(DBA_HashPasswordV1("", reinterpret_cast<const std::uint8_t*>(salt10.data()), out, false));
  EXPECT_FALSE(DBA_HashPasswordV2("x", nullptr, 0, out, false));
}

TEST(PasswordForms, OpensslPbkdf2AgreesWithTheFirstForm) {
  const auto [status, version] = testing_support::RunCommand("openssl version 2>/dev/null");
  ASSERT_EQ(status, 0) << "openssl is missing: install the Debian package openssl";
  const std::string salt("saltsalt\x01\x02", 10);
  std::string form;
  ASSERT_TRUE(DBA_HashPasswordV1("Secret1", reinterpret_cast<const std::uint8_t*>(salt.data()), form, false));
  const auto bytes = PasswordBytes(form);
  // 10 bytes of salt and 20 bytes of derived key.
  ASSERT_EQ(bytes.size(), 30u);
  std::string ours;
  char hex[4];
  // Skips the salt and writes the key as openssl prints it: upper-case pairs with colons between
  // them and none after the last. Three characters and the terminator fill hex.
  for (std::size_t i = 10; i < 30; ++i) {
    std::snprintf(hex, sizeof hex, i + 1 < 30 ? "%02X:" : "%02X", bytes[i]);
    ours += hex;
  }
  const auto [rc, out] = testing_support::RunCommand(
      "openssl kdf -keylen 20 -kdfopt digest:SHA1 -kdfopt pass:Secret1 -kdfopt hexsalt:" + PasswordHex(salt) +
      " -kdfopt iter:100 PBKDF2");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), ours);
}

class PasswordStore : public DirectoryTest {};

TEST_F(PasswordStore, EncoderSaltsAreReproducedAndEveryFormVerifies) {
  // The setting governs the salt of the second form only, as the decoded sizes below show.
  Put("SYS", "DATABASE", "SETTINGS", "PWD_SALT_LEN", "4");
  std::string sym, sun, digest, legacy;
  // SYM selects the first form, SUN the second, and an empty type the plain digest. The legacy
  // checksum is chosen by the key flag and needs no type.
  ASSERT_TRUE(DBA_EncodePassword("ALICE", "Secret1", dba::kKeyCryptSec, "SYM", sym, true));
  ASSERT_TRUE(DBA_EncodePassword("ALICE", "Secret1", dba::kKeyCryptSec, "SUN", sun, true));
  ASSERT_TRUE(DBA_EncodePassword("ALICE", "Secret1", dba::kKeyCryptSec, "", digest, true));
  ASSERT_TRUE(DBA_EncodePassword("ALICE", "Secret1", dba::kKeyKrypt, nullptr, legacy, true));
  // Starts non-empty so that the check below proves that a refused call clears its output.
  std::string unknown = "x";
  EXPECT_FALSE(DBA_EncodePassword("ALICE", "Secret1", dba::kKeyCryptSec, "MD5", unknown, true));
  EXPECT_FALSE(DBA_EncodePassword("ALICE", "Secret1", dba::kKeyChar, nullptr, unknown, true));
  EXPECT_TRUE(unknown.empty());

  // The salts the encoder drew, reproduced by Python.
  const auto sym_bytes = PasswordBytes(sym), sun_bytes = PasswordBytes(sun);
  // 30 bytes are 10 of salt and 20 of key, whatever the setting says. The 24 bytes of the other
  // form are a 20-byte digest and the 4 salt bytes set above.
  ASSERT_EQ(sym_bytes.size(), 30u);
  ASSERT_EQ(sun_bytes.size(), 24u);
  // The salt is cut from the front in the first form and from the back in the second, following
  // the order in which the script joins the parts.
  const auto expected = PasswordJudge({
      "v1 " + PasswordHex("Secret1") + " " + PasswordHex(std::string(sym_bytes.begin(), sym_bytes.begin() + 10)),
      "v2 " + PasswordHex("Secret1") + " " + PasswordHex(std::string(sun_bytes.begin() + 20, sun_bytes.end())),
  });
  ASSERT_EQ(expected.size(), 2u);
  // The comma starts the time stamp and does not occur in base64, so the cut leaves just the form
  // to compare.
  EXPECT_EQ(sym.substr(0, sym.find(',')), expected[0]);
  EXPECT_EQ(sun.substr(0, sun.find(',')), expected[1]);

  // A changed salt length does not matter: verification takes the salt from the stored text.
  Put("SYS", "DATABASE", "SETTINGS", "PWD_SALT_LEN", "8");
  // Each form has to verify with its time stamp and without it, and refuse a password that differs
  // in one character.
  for (const std::string& stored : {sym, sun, digest, legacy}) {
    EXPECT_NE(stored.find(','), std::string::npos) << stored;  // time stamp
    EXPECT_TRUE(DBA_VerifyPassword("ALICE", "Secret1", stored.c_str())) << stored;
    EXPECT_FALSE(DBA_VerifyPassword("ALICE", "Secret2", stored.c_str())) << stored;
    EXPECT_TRUE(DBA_VerifyPassword("ALICE", "Secret1", stored.substr(0, stored.find(',')).c_str())) << stored;
  }
  EXPECT_FALSE(DBA_VerifyPassword("BOB", "Secret1", digest.c_str()));  // the owner is part of the digest
}

TEST(PasswordForms, SecureFormWinsWhenBothSecretBitsAreSet) {
  std::string out, digest;
  // The empty type stands for the plain digest, which allows a direct comparison: there is no salt
  // and the time stamp is off.
  ASSERT_TRUE(DBA_EncodePassword("ALICE", "Secret1", dba::kKeyKrypt | dba::kKeyCryptSec, "", out, false));
  ASSERT_TRUE(DBA_HashPassword("ALICE", "Secret1", digest, false));
  EXPECT_EQ(out, digest);
}

TEST(PasswordForms, VerifierTellsTheFormsApart) {
  std::string legacy, digest;
  ASSERT_TRUE(DBA_EncodePassword(nullptr, "x", dba::kKeyKrypt, nullptr, legacy, false));
  ASSERT_TRUE(DBA_HashPassword("ALICE", "x", digest, false));
  const std::string nine = "123456789";
  struct Case {
    std::string stored;
    const char* password;
    bool ok;
  };
  const std::string short_v1 = "{1}" + std::string("QUJDREVGR0g=");  // 8 bytes: no room for the salt
  std::string good_v1;
  ASSERT_TRUE(DBA_HashPasswordV1("x", reinterpret_cast<const std::uint8_t*>("0123456789"), good_v1, false));
  // The damaged forms must fail without a match. A digest with one more character no longer has
  // its 43, and a first form without its last character has 39 base64 characters, which is no
  // whole number of groups of four.
  const Case cases[] = {
      {legacy + ",2026.01.02 03:04:05", "x", true},
      {legacy + ",anything", "X", true},  // the legacy checksum ignores case
      {legacy, "y", false},
      {digest + ",2026.01.02 03:04:05", "x", true},
      {digest + "Z", "x", false},
      {short_v1, "x", false},
      {"{1}QUJDREVGR0g", "x", false},
      {"{1}", "x", false},
      {good_v1, "x", true},
      {good_v1.substr(0, good_v1.size() - 1), "x", false},
      {"{2}", "x", false},
      {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DBA_VerifyPassword("ALICE", c.password, c.stored.c_str()), c.ok) << c.stored;
  // Nine digits and a time stamp are a legacy checksum; twelve digits are not.
  EXPECT_FALSE(DBA_VerifyPassword("ALICE", "x", (nine + ",2026.01.02 03:04:05").c_str()));
  EXPECT_FALSE(DBA_VerifyPassword("ALICE", "x", "123456789012"));
  // Leading zeros keep the number equal to the correct checksum, so the refusal rests on the
  // twelve digits alone. The checksum has 32 bits and so at most ten digits, which keeps the count
  // of zeros positive.
  const std::string twelve = std::string(12 - legacy.size(), '0') + legacy;
  EXPECT_FALSE(DBA_VerifyPassword("ALICE", "x", twelve.c_str()));
}

TEST(PasswordForms, BufferAndAnsiForms) {
  char buffer[20];
  // The call succeeds although the digest does not fit: 19 of its 43 characters and the terminator
  // are stored.
  EXPECT_TRUE(DBA_HashPasswordBuf("ALICE", "Secret1", buffer, sizeof buffer, false));
  std::string full;
  DBA_HashPassword("ALICE", "Secret1", full, false);
  EXPECT_EQ(std::string(buffer), full.substr(0, 19));
  // The ANSI form converts the password to the OEM code page first.
  std::string ansi, oem;
  ASSERT_TRUE(DBA_HashPasswordA("ALICE", "p\xE4ss", ansi, false));
  ASSERT_TRUE(DBA_HashPassword("ALICE", "p\x84ss", oem, false));  // cp850 0x84 = a umlaut
  EXPECT_EQ(ansi, oem);
  ASSERT_TRUE(DBA_EncodePasswordA("ALICE", "p\xE4ss", dba::kKeyCryptSec, nullptr, ansi, false));
  EXPECT_TRUE(DBA_VerifyPasswordA("ALICE", "p\xE4ss", ansi.c_str()));
  // The form made from ANSI input also verifies through the OEM call when the same letter is
  // passed as 0x84, because the hash is taken over OEM bytes.
  EXPECT_TRUE(DBA_VerifyPassword("ALICE", "p\x84ss", ansi.c_str()));
}

TEST(PasswordForms, SecretTextIsWipedAndComparedWhole) {
  EXPECT_TRUE(dba::SecretEquals("abc", "abc"));
  EXPECT_FALSE(dba::SecretEquals("abc", "abd"));
  // A matching beginning is not enough, the lengths have to agree too.
  EXPECT_FALSE(dba::SecretEquals("abc", "ab"));
  dba::SecretText secret("hunter2");
  // Taken before the wipe so that the same seven bytes can be looked at afterwards. An empty
  // string alone would not show that the characters were overwritten.
  const char* data = secret.c_str();
  secret.Wipe();
  EXPECT_TRUE(secret.str().empty());
  EXPECT_EQ(std::string(data, 7), std::string(7, '\0'));
}

}  // namespace
