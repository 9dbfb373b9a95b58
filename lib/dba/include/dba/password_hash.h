// Stored forms of passwords and other secret key values, and their verification. Every form that
// the directory may hold stays verifiable, since servers and other clients share them:
//   legacy checksum  decimal text of the 32-bit name checksum of the upper-cased password;
//   default digest   Base64 of SHA-256(owner + password), cut to 43 characters;
//   "{1}" form       "{1}" + Base64(10-byte salt + PBKDF2-HMAC-SHA-1(password, salt, 100, 20 bytes));
//   "{2}" form       "{2}" + Base64(SHA-1(password + salt) + salt), salt of PWD_SALT_LEN bytes.
// Any form may carry "," and a time stamp; verifiers ignore everything from the first ",".
// Comparisons run in constant time and clear-text copies are wiped after use.
//
// Texts are OEM; the A forms take ANSI texts and convert them first. The Buf forms write into a
// caller's buffer of `size` bytes (cut to size - 1 characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dba {

// A string that wipes its characters when it goes (clear-text passwords and their copies).
class SecretText {
 public:
  SecretText() { text_.reserve(kReserve); }
  explicit SecretText(std::string_view text) : SecretText() { text_.append(text); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { Wipe(); }
  void Wipe();
  std::string& str() { return text_; }
  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }

 private:
  static constexpr std::size_t kReserve = 288;  // passwords are at most 255 characters
  std::string text_;
};

// Equal length and equal bytes, compared in constant time for equal lengths.
bool SecretEquals(std::string_view a, std::string_view b);

// The directory's PWD_TYPE (class "DATABASE", object "SETTINGS", domain = system name): false
// only when the read failed (an absent setting gives an empty type).
bool ReadPasswordType(std::string& type);
// PWD_SALT_LEN, 1 to 10; anything else (absent, out of range, unreadable) gives 10.
int ReadPasswordSaltLength();

inline constexpr std::size_t kPasswordSaltV1 = 10;
inline constexpr std::size_t kPasswordSaltMax = 10;

}  // namespace dba

// Key flag bits the encoder looks at: KRYPT 0x2, CRYPT_SEC 0x2000.

bool DBA_HashPassword(const char* owner, const char* password, std::string& out, bool time_stamp);
bool DBA_HashPasswordBuf(const char* owner, const char* password, char* out, std::size_t size, bool time_stamp);
bool DBA_HashPasswordA(const char* owner, const char* password, std::string& out, bool time_stamp);
bool DBA_HashPasswordBufA(const char* owner, const char* password, char* out, std::size_t size, bool time_stamp);

// `salt` holds 10 bytes.
bool DBA_HashPasswordV1(const char* password, const std::uint8_t* salt, std::string& out, bool time_stamp);
bool DBA_HashPasswordV1Buf(const char* password, const std::uint8_t* salt, char* out, std::size_t size,
                           bool time_stamp);
bool DBA_HashPasswordV1A(const char* password, const std::uint8_t* salt, std::string& out, bool time_stamp);
bool DBA_HashPasswordV1BufA(const char* password, const std::uint8_t* salt, char* out, std::size_t size,
                            bool time_stamp);

bool DBA_HashPasswordV2(const char* password, const std::uint8_t* salt, std::size_t salt_length, std::string& out,
                        bool time_stamp);
bool DBA_HashPasswordV2Buf(const char* password, const std::uint8_t* salt, std::size_t salt_length, char* out,
                           std::size_t size, bool time_stamp);
bool DBA_HashPasswordV2A(const char* password, const std::uint8_t* salt, std::size_t salt_length,
                         std::string& out, bool time_stamp);
bool DBA_HashPasswordV2BufA(const char* password, const std::uint8_t* salt, std::size_t salt_length, char* out,
                            std::size_t size, bool time_stamp);

// The stored form for a key with these flags: CRYPT_SEC gives the secure form of the password
// type (empty or null: default digest, "SYM": "{1}", "SUN": "{2}"), also when KRYPT is set too;
// KRYPT alone gives the legacy checksum. False when neither bit is set, the type is unknown or
// the encoder fails. Salts come from the strong random generator, whose failure throws
// Cryptography::Exception.
bool DBA_EncodePassword(const char* owner, const char* password, std::uint32_t flags, const char* type,
                        std::string& out, bool time_stamp);
bool DBA_EncodePasswordBuf(const char* owner, const char* password, std::uint32_t flags, const char* type,
                           char* out, std::size_t size, bool time_stamp);
// Owner and password ANSI, at most 63 characters each.
bool DBA_EncodePasswordA(const char* owner, const char* password, std::uint32_t flags, const char* type,
                         std::string& out, bool time_stamp);
bool DBA_EncodePasswordBufA(const char* owner, const char* password, std::uint32_t flags, const char* type,
                            char* out, std::size_t size, bool time_stamp);

// Whether the clear password matches the stored text, whichever form it has.
bool DBA_VerifyPassword(const char* owner, const char* password, const char* stored);
// Password (at most 255) and stored text (at most 63 characters) in ANSI; the owner unchanged.
bool DBA_VerifyPasswordA(const char* owner, const char* password, const char* stored);

// PWD_TYPE of the domain (null: the system name) cut to size - 1 characters; empty when absent
// or unreadable. Returns the buffer.
char* DBA_GetPasswordType(const char* domain, char* out, std::size_t size);
