/*
 * Checks that a sealed secret comes back only with the same bytes, entropy and key. Protect and
 * Unprotect wrap the two calls and turn their buffers into strings; Protect leaves its blob for
 * the test to free, while Unprotect frees what it receives. The tests cover round trips, damaged
 * blobs and the key file itself.
 */
#include "win32/dpapi.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "testing/root_fixture.h"
#include "win32/errors.h"

namespace {

class DpapiTest : public testing_support::RootTest {
 protected:
  DATA_BLOB Protect(const std::string& secret, const char16_t* description = nullptr,
                    DATA_BLOB* entropy = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(secret.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    EXPECT_TRUE(CryptProtectData(&in, description, entropy, nullptr, nullptr,
                                 CRYPTPROTECT_UI_FORBIDDEN, &out));
    return out;
  }
  // The blob is taken by value, but its bytes are still the caller's. On failure secret and
  // description keep their old contents.
  bool Unprotect(DATA_BLOB blob, std::string& secret, DATA_BLOB* entropy = nullptr,
                 std::u16string* description = nullptr) {
    DATA_BLOB out{};
    LPWSTR text = nullptr;
    if (!CryptUnprotectData(&blob, description ? &text : nullptr, entropy, nullptr, nullptr, 0,
                            &out))
      return false;
    secret.assign(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    if (description) {
      *description = text;
      LocalFree(text);
    }
    return true;
  }
};

TEST_F(DpapiTest, RoundTripWithDescriptionAndEntropy) {
  BYTE salt[] = {1, 2, 3};
  DATA_BLOB entropy{3, salt};
  const std::string secret = "correct horse battery staple";
  DATA_BLOB blob = Protect(secret, u"profile password", &entropy);
  ASSERT_NE(blob.pbData, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.pbData), blob.cbData).find("horse"),
            std::string::npos);
  std::string back;
  std::u16string description;
  ASSERT_TRUE(Unprotect(blob, back, &entropy, &description));
  EXPECT_EQ(back, secret);
  EXPECT_EQ(description, u"profile password");

  // Differs from the salt in its last byte alone, which is enough to fail the tag check.
  BYTE other[] = {1, 2, 4};
  DATA_BLOB wrong{3, other};
  EXPECT_FALSE(Unprotect(blob, back, &wrong));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_FALSE(Unprotect(blob, back));  // entropy missing
  LocalFree(blob.pbData);

  // An empty secret must give a successful call with length 0, not an error.
  DATA_BLOB empty = Protect("");
  ASSERT_TRUE(Unprotect(empty, back));
  EXPECT_EQ(back, "");
  LocalFree(empty.pbData);
}

TEST_F(DpapiTest, EveryChangedByteIsRefused) {
  DATA_BLOB blob = Protect("secret");
  std::string back;
  // Flips one bit at a time and restores it, so each pass tests a single change in the header,
  // ciphertext or tag.
  for (DWORD i = 0; i < blob.cbData; ++i) {
    blob.pbData[i] ^= 0x01;
    EXPECT_FALSE(Unprotect(blob, back)) << "byte " << i;
    blob.pbData[i] ^= 0x01;
  }
  // The blob of "secret" is 43 bytes long. Cuts below 37 fail the length check, and those from 37
  // to 42 fail the tag check.
  for (DWORD size = 0; size < blob.cbData; ++size) {
    DATA_BLOB cut{size, blob.pbData};
    EXPECT_FALSE(Unprotect(cut, back)) << "cut to " << size;
  }
  EXPECT_TRUE(Unprotect(blob, back));
  LocalFree(blob.pbData);
}

TEST_F(DpapiTest, KeyIsPrivateAndBelongsToTheRoot) {
  DATA_BLOB blob = Protect("secret");
  // Has to match the path that KeyFile builds in dpapi.cpp.
  const auto key = root() / "protect" / ("user-" + std::to_string(geteuid()) + ".key");
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A key others can read is not used.
  chmod(key.c_str(), 0644);
  std::string back;
  EXPECT_FALSE(Unprotect(blob, back));
  chmod(key.c_str(), 0600);
  // Restoring the mode is enough, because the refused key file was neither deleted nor replaced.
  EXPECT_TRUE(Unprotect(blob, back));

  // Another system root has another key.
  testing_support::ScopedRoot other;
  // Opening never creates a key, so a root without one refuses the blob as well.
  EXPECT_FALSE(Unprotect(blob, back));
  LocalFree(blob.pbData);

  DATA_BLOB in{1, reinterpret_cast<BYTE*>(const_cast<char*>("x"))}, out{};
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                CRYPTPROTECT_LOCAL_MACHINE, &out));
  EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
