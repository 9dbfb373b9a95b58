/*
 * Maps numeric algorithm ids to the OpenSSL functions that return the matching digest or cipher.
 * GetHash and GetCipher first make sure the OpenSSL providers are loaded, then look the id up in a
 * constant table and throw if it has no entry. They return the function itself, so the caller
 * makes the call and has to handle a null result.
 */
#include "foundation/crypto_algorithms.h"

#include <map>
#include <mutex>

#include <openssl/provider.h>

namespace Cryptography {
namespace {

// Keeps an id known although no digest stands behind it. GetHash(47) therefore succeeds and the
// null appears only when the result is called, while an id such as 44 throws in GetHash.
const EVP_MD* Missing() { return nullptr; }

const std::map<std::int32_t, DigestAccessor>& DigestTable() {
  static const std::map<std::int32_t, DigestAccessor> table = {
      {45, &EVP_md4},  {46, &EVP_md5},  {47, &Missing},  // 47: SHA-0
      {48, &EVP_sha1}, {49, &EVP_sha256},
      {50, &Missing},  {51, &Missing},                   // 50, 51: DSS, DSS1
      {52, &EVP_ripemd160},
  };
  return table;
}

const std::map<std::int32_t, CipherAccessor>& CipherTable() {
  static const std::map<std::int32_t, CipherAccessor> table = {
      {1, &EVP_des_ecb},          {2, &EVP_des_ede},          {3, &EVP_des_ede3},
      {4, &EVP_des_ede_ecb},      {5, &EVP_des_ede3_ecb},     {6, &EVP_des_cfb64},
      {7, &EVP_des_ede_cfb64},    {8, &EVP_des_ede3_cfb64},   {9, &EVP_des_ofb},
      {10, &EVP_des_ede_ofb},     {11, &EVP_des_ede3_ofb},    {12, &EVP_des_cbc},
      {13, &EVP_des_ede_cbc},     {14, &EVP_des_ede3_cbc},    {15, &EVP_desx_cbc},
      {16, &EVP_rc4},             {17, &EVP_rc4_40},          {18, &EVP_rc2_ecb},
      {19, &EVP_rc2_cbc},         {20, &EVP_rc2_40_cbc},      {21, &EVP_rc2_64_cbc},
      {22, &EVP_rc2_cfb64},       {23, &EVP_rc2_ofb},         {24, &EVP_bf_ecb},
      {25, &EVP_bf_cbc},          {26, &EVP_bf_cfb64},        {27, &EVP_bf_ofb},
      {28, &EVP_cast5_ecb},       {29, &EVP_cast5_cbc},       {30, &EVP_cast5_cfb64},
      {31, &EVP_cast5_ofb},       {32, &EVP_aes_128_ecb},     {33, &EVP_aes_128_cbc},
      {34, &EVP_aes_128_cfb128},  {35, &EVP_aes_128_ofb},     {36, &EVP_aes_192_ecb},
      {37, &EVP_aes_192_cbc},     {38, &EVP_aes_192_cfb128},  {39, &EVP_aes_192_ofb},
      {40, &EVP_aes_256_ecb},     {41, &EVP_aes_256_cbc},     {42, &EVP_aes_256_cfb128},
      {43, &EVP_aes_256_ofb},
  };
  return table;
}

// Filled while the module's statics are initialised, read-only afterwards.
[[maybe_unused]] const bool tables_ready = (DigestTable(), CipherTable(), true);

}  // namespace

// The providers stay loaded for the life of the process and are unloaded at its end.
class Providers {
 public:
  Providers()
      // Loading any provider explicitly stops OpenSSL from loading "default" on its own.
      : default_(OSSL_PROVIDER_load(nullptr, "default")),
        legacy_(OSSL_PROVIDER_load(nullptr, "legacy")) {}
  ~Providers() {
    // Unloading runs in reverse order of loading, and a provider that failed to load is null and
    // skipped.
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    if (default_) OSSL_PROVIDER_unload(default_);
  }
  bool HaveLegacy() const { return legacy_ != nullptr; }

 private:
  OSSL_PROVIDER* default_;
  OSSL_PROVIDER* legacy_;
};

bool LoadProviders() {
  // The local static is built once, on the first call, even when several threads arrive together;
  // later calls only report whether the legacy provider loaded.
  static const Providers providers;
  return providers.HaveLegacy();
}

DigestAccessor GetHash(std::int32_t id) {
  // The result is ignored, so an id is still found when the legacy provider is absent. An
  // algorithm that needs it, such as MD4, then fails only when it is initialised.
  LoadProviders();
  auto it = DigestTable().find(id);
  if (it == DigestTable().end()) throw Exception(0, "GetHash: invalid/unknown algorithm requested");
  return it->second;
}

CipherAccessor GetCipher(std::int32_t id) {
  LoadProviders();
  auto it = CipherTable().find(id);
  if (it == CipherTable().end())
    throw Exception(0, "GetCipher: invalid/unknown algorithm requested");
  return it->second;
}

}  // namespace Cryptography
