// Password forms: computing, encoding by key flags, verifying; the two directory settings they read.
#include "dba/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/key_properties.h"
#include "dba/oem_case.h"
#include "dba/text_conversion.h"
#include "foundation/base64_coder.h"
#include "foundation/crypto_hash.h"
#include "foundation/crypto_random.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_keys.h"

namespace {

constexpr std::int32_t kPasswordSha1 = 48;
constexpr std::int32_t kPasswordSha256 = 49;
constexpr int kPasswordIterations = 100;
constexpr std::size_t kPasswordKeyLength = 20;
constexpr std::size_t kPasswordMaxClear = 255;

std::string PasswordBase64(const std::vector<unsigned char>& bytes) {
  std::string out;
  Base64Coder::Standard().Base64Encode(bytes.data(), bytes.size(), out, false, '=');
  return out;
}

void PasswordFinish(std::string& out, std::string text, bool time_stamp) {
  if (time_stamp) SMI_AppendTimestamp(text);
  out = std::move(text);
}

// The text into a caller's buffer, cut to size - 1 characters.
bool PasswordToBuffer(bool ok, const std::string& text, char* out, std::size_t size) {
  if (!out || size == 0) return false;
  CopyTextN(out, text.c_str(), size);
  return ok;
}

// An ANSI text converted to OEM, at most `max` characters.
void PasswordToOem(const char* text, std::size_t max, dba::SecretText& out) {
  if (!text) return;
  out.str().resize(max + 1);
  AnsiToOemN(text, out.str().data(), max + 1);
  out.str().resize(std::strlen(out.c_str()));
}

// The checksum of the upper-cased password's OEM bytes: what the name checksum of the ANSI
// password upper-cased in the ANSI code page gives after its conversion to OEM.
std::string PasswordLegacy(const char* password) {
  dba::SecretText upper(std::string_view(password ? password : "").substr(0, kPasswordMaxClear));
  dba::OemStrUpper(upper.str().data());
  return std::to_string(SMI_NameHash(upper.c_str()));
}

// The part of a stored text before its first ",".
std::string_view PasswordNamePart(std::string_view stored) { return stored.substr(0, stored.find(',')); }

bool PasswordVerifySalted(const char* password, std::string_view stored, bool v1) {
  const std::string_view cut = PasswordNamePart(stored);
  const std::size_t brace = cut.find('}');
  if (brace == std::string_view::npos) return false;
  const std::string b64(cut.substr(brace + 1));
  if (b64.size() <= 9) return false;
  std::vector<std::uint8_t> bytes;
  const std::size_t n = Base64Coder::Standard().Base64Decode(b64 + "\n", bytes);
  bytes.resize(n);
  std::string again;
  if (v1) {
    if (n < dba::kPasswordSaltV1) return false;
    if (!DBA_HashPasswordV1(password, bytes.data(), again, false)) return false;
  } else {
    if (n <= kPasswordKeyLength) return false;
    if (!DBA_HashPasswordV2(password, bytes.data() + kPasswordKeyLength, n - kPasswordKeyLength, again, false))
      return false;
  }
  return dba::SecretEquals(again, cut);
}

}  // namespace

void dba::SecretText::Wipe() {
  if (!text_.empty()) OPENSSL_cleanse(text_.data(), text_.size());
  text_.clear();
}

bool dba::SecretEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool dba::ReadPasswordType(std::string& type) {
  type.clear();
  char value[dba::kValueSize] = {};
  if (DBA_DCorrelReadEntry(DBA_GetSystemName(), "DATABASE", "SETTINGS", "PWD_TYPE", value, nullptr, 1)) {
    type = value;
    return true;
  }
  return dba::LastReadOutcome() == dba::ReadOutcome::kAbsent;
}

int dba::ReadPasswordSaltLength() {
  char value[dba::kValueSize] = {};
  if (!DBA_DCorrelReadEntryA(DBA_GetSystemName(), "DATABASE", "SETTINGS", "PWD_SALT_LEN", value, nullptr, 1))
    return 10;
  unsigned long n = 0;
  if (std::sscanf(value, "%lu", &n) != 1 || n < 1 || n > 10) return 10;
  return static_cast<int>(n);
}

char* DBA_GetPasswordType(const char* domain, char* out, std::size_t size) {
  if (!out || size == 0) return out;
  char value[dba::kValueSize] = {};
  DBA_DCorrelReadEntry(domain ? domain : DBA_GetSystemName(), "DATABASE", "SETTINGS", "PWD_TYPE", value, nullptr, 1);
  PasswordToBuffer(true, value, out, size);
  return out;
}

// --- Forms --------------------------------------------------------------------------------------

bool DBA_HashPassword(const char* owner, const char* password, std::string& out, bool time_stamp) {
  out.clear();
  dba::SecretText joined;
  if (owner) joined.str().append(owner);
  if (password) joined.str().append(password);
  if (joined.str().empty()) return false;
  Cryptography::Hash hash(kPasswordSha256);
  hash.Update(joined.str());
  const std::vector<unsigned char>& digest = hash.Final();
  if (digest.size() != 32) return false;
  PasswordFinish(out, PasswordBase64(digest).substr(0, 43), time_stamp);
  return true;
}

bool DBA_HashPasswordV1(const char* password, const std::uint8_t* salt, std::string& out, bool time_stamp) {
  out.clear();
  if (!password || !*password || !salt) return false;
  std::vector<unsigned char> bytes(salt, salt + dba::kPasswordSaltV1);
  bytes.resize(dba::kPasswordSaltV1 + kPasswordKeyLength);
  if (PKCS5_PBKDF2_HMAC(password, static_cast<int>(std::strlen(password)), salt,
                        static_cast<int>(dba::kPasswordSaltV1), kPasswordIterations, EVP_sha1(),
                        static_cast<int>(kPasswordKeyLength), bytes.data() + dba::kPasswordSaltV1) != 1)
    return false;
  PasswordFinish(out, "{1}" + PasswordBase64(bytes), time_stamp);
  return true;
}

bool DBA_HashPasswordV2(const char* password, const std::uint8_t* salt, std::size_t salt_length, std::string& out,
                        bool time_stamp) {
  out.clear();
  if (!password || !*password || !salt || salt_length == 0) return false;
  dba::SecretText input(password);
  input.str().append(reinterpret_cast<const char*>(salt), salt_length);
  Cryptography::Hash hash(kPasswordSha1);
  hash.Update(input.str());
  std::vector<unsigned char> bytes = hash.Final();
  if (bytes.size() != kPasswordKeyLength) return false;
  bytes.insert(bytes.end(), salt, salt + salt_length);
  PasswordFinish(out, "{2}" + PasswordBase64(bytes), time_stamp);
  return true;
}

bool DBA_EncodePassword(const char* owner, const char* password, std::uint32_t flags, const char* type,
                        std::string& out, bool time_stamp) {
  out.clear();
  // The secure form wins when both bits are set: writing the legacy checksum beside a secure
  // property would weaken the stored secret.
  if (flags & dba::kKeyCryptSec) {
    const std::string kind = type ? type : "";
    if (kind.empty()) return DBA_HashPassword(owner, password, out, time_stamp);
    Cryptography::NumberGenerator random;
    std::vector<unsigned char> salt;
    if (kind == "SYM") {
      random.Random(salt, static_cast<std::int32_t>(dba::kPasswordSaltV1));
      return DBA_HashPasswordV1(password, salt.data(), out, time_stamp);
    }
    if (kind == "SUN") {
      random.Random(salt, dba::ReadPasswordSaltLength());
      return DBA_HashPasswordV2(password, salt.data(), salt.size(), out, time_stamp);
    }
    return false;
  }
  if (flags & dba::kKeyKrypt) {
    PasswordFinish(out, PasswordLegacy(password), time_stamp);
    return true;
  }
  return false;
}

bool DBA_VerifyPassword(const char* owner, const char* password, const char* stored) {
  if (!stored) return false;
  const std::string_view text(stored);
  if (SMI_IsNumericName(stored)) return dba::SecretEquals(PasswordLegacy(password), PasswordNamePart(text));
  if (text.rfind("{1}", 0) == 0) return PasswordVerifySalted(password, text, true);
  if (text.rfind("{2}", 0) == 0) return PasswordVerifySalted(password, text, false);
  std::string again;
  if (!DBA_HashPassword(owner, password, again, false)) return false;
  return dba::SecretEquals(again, PasswordNamePart(text));
}

// --- Buffer and ANSI forms ----------------------------------------------------------------------

bool DBA_HashPasswordBuf(const char* owner, const char* password, char* out, std::size_t size, bool time_stamp) {
  std::string text;
  const bool ok = DBA_HashPassword(owner, password, text, time_stamp);
  return PasswordToBuffer(ok, text, out, size);
}

bool DBA_HashPasswordA(const char* owner, const char* password, std::string& out, bool time_stamp) {
  dba::SecretText oem;
  PasswordToOem(password, 254, oem);
  return DBA_HashPassword(owner, password ? oem.c_str() : nullptr, out, time_stamp);
}

bool DBA_HashPasswordBufA(const char* owner, const char* password, char* out, std::size_t size, bool time_stamp) {
  std::string text;
  const bool ok = DBA_HashPasswordA(owner, password, text, time_stamp);
  return PasswordToBuffer(ok, text, out, size);
}

bool DBA_HashPasswordV1Buf(const char* password, const std::uint8_t* salt, char* out, std::size_t size,
                           bool time_stamp) {
  std::string text;
  const bool ok = DBA_HashPasswordV1(password, salt, text, time_stamp);
  return PasswordToBuffer(ok, text, out, size);
}

bool DBA_HashPasswordV1A(const char* password, const std::uint8_t* salt, std::string& out, bool time_stamp) {
  dba::SecretText oem;
  PasswordToOem(password, 254, oem);
  return DBA_HashPasswordV1(password ? oem.c_str() : nullptr, salt, out, time_stamp);
}

bool DBA_HashPasswordV1BufA(const char* password, const std::uint8_t* salt, char* out, std::size_t size,
                            bool time_stamp) {
  std::string text;
  const bool ok = DBA_HashPasswordV1A(password, salt, text, time_stamp);
  return PasswordToBuffer(ok, text, out, size);
}

bool DBA_HashPasswordV2Buf(const char* password, const std::uint8_t* salt, std::size_t salt_length, char* out,
                           std::size_t size, bool time_stamp) {
  std::string text;
  const bool ok = DBA_HashPasswordV2(password, salt, salt_length, text, time_stamp);
  return PasswordToBuffer(ok, text, out, size);
}

bool DBA_HashPasswordV2A(const char* password, const std::uint8_t* salt, std::size_t salt_length,
                         std::string& out, bool time_stamp) {
  dba::SecretText oem;
  PasswordToOem(password, 254, oem);
  return DBA_HashPasswordV2(password ? oem.c_str() : nullptr, salt, salt_length, out, time_stamp);
}

bool DBA_HashPasswordV2BufA(const char* password, const std::uint8_t* salt, std::size_t salt_length, char* out,
                            std::size_t size, bool time_stamp) {
  std::string text;
  const bool ok = DBA_HashPasswordV2A(password, salt, salt_length, text, time_stamp);
  return PasswordToBuffer(ok, text, out, size);
}

bool DBA_EncodePasswordBuf(const char* owner, const char* password, std::uint32_t flags, const char* type,
                           char* out, std::size_t size, bool time_stamp) {
  std::string text;
  const bool ok = DBA_EncodePassword(owner, password, flags, type, text, time_stamp);
  return PasswordToBuffer(ok, text, out, size);
}

bool DBA_EncodePasswordA(const char* owner, const char* password, std::uint32_t flags, const char* type,
                         std::string& out, bool time_stamp) {
  dba::SecretText oem_owner, oem_password;
  PasswordToOem(owner, 63, oem_owner);
  PasswordToOem(password, 63, oem_password);
  return DBA_EncodePassword(owner ? oem_owner.c_str() : nullptr, password ? oem_password.c_str() : nullptr, flags,
                            type, out, time_stamp);
}

bool DBA_EncodePasswordBufA(const char* owner, const char* password, std::uint32_t flags, const char* type,
                            char* out, std::size_t size, bool time_stamp) {
  std::string text;
  const bool ok = DBA_EncodePasswordA(owner, password, flags, type, text, time_stamp);
  return PasswordToBuffer(ok, text, out, size);
}

bool DBA_VerifyPasswordA(const char* owner, const char* password, const char* stored) {
  dba::SecretText oem_password, oem_stored;
  PasswordToOem(password, kPasswordMaxClear, oem_password);
  PasswordToOem(stored, 63, oem_stored);
  return DBA_VerifyPassword(owner, password ? oem_password.c_str() : nullptr, stored ? oem_stored.c_str() : nullptr);
}
