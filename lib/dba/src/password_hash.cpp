/*
 * Hashes the owner and password joined together and returns the digest as Base64 text, with a
 * timestamp appended on request. The text is empty after a failure.
 */
#include "dba/password_hash.h"

#include <algorithm>
#include <vector>

#include "foundation/crypto_hash.h"
#include "foundation/crypto_io.h"
#include "tpxclient/smi.h"

namespace {
constexpr int kPasswordDigestSha256 = 49;
// A 32-byte digest makes 44 Base64 characters, the last one a "=" pad, which this length drops.
constexpr std::size_t kPasswordTextLength = 43;
}  // namespace

bool DBA_HashPassword(const char* owner, const char* password, std::string& text,
                      bool append_timestamp) {
  text.clear();
  const std::string joined = std::string(owner ? owner : "") + (password ? password : "");
  if (joined.empty()) return false;
  try {
    Cryptography::HashHolder hash(kPasswordDigestSha256);
    const std::vector<unsigned char>& digest = hash.Update(joined).Final();
    if (digest.empty()) return false;
    std::string b64;
    Cryptography::IO::EncodeBase64(digest, b64);
    // Line breaks must go before the cut, or they would count towards the 43 characters.
    b64.erase(std::remove(b64.begin(), b64.end(), '\n'), b64.end());
    text = b64.substr(0, kPasswordTextLength);
  } catch (const std::exception&) {
    text.clear();
    return false;
  }
  if (append_timestamp) SMI_AppendTimestamp(text);
  return true;
}
