/*
 * Seals and opens secrets with a per-user key that is read from its file, and checked, on every
 * call. CryptProtectData packs description and data into one plaintext, encrypts it behind a
 * header and returns the result in LocalAlloc memory. CryptUnprotectData checks length and header,
 * decrypts, and hands data out only once the tag has matched. Both pass the header and the
 * caller's entropy through Aad, so any change there makes existing blobs unreadable. Sealing may
 * create the key, opening may not.
 */
#include "win32/dpapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "win32/errors.h"
#include "win32/root.h"

namespace {

// Blob: "VDP1", u8 scope (0 user), 12-byte nonce, ciphertext, 16-byte tag.
// Plaintext: u32 LE description length in UTF-16 units, the description (UTF-16 LE), the data.
constexpr char kMagic[4] = {'V', 'D', 'P', '1'};
constexpr std::size_t kNonceSize = 12, kTagSize = 16, kKeySize = 32;
// 4 + 1 + 12 = 17 bytes. Six bytes of data without a description thus make a blob of 17 + 4 + 6 +
// 16 = 43 bytes.
constexpr std::size_t kHeaderSize = sizeof kMagic + 1 + kNonceSize;

// Frees the context on every return path. The allocation can fail, so users test ctx before the
// first call on it.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Closes the descriptor at the end of the scope. A negative value from a failed open is kept but
// not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The effective user id is part of the name, so user 1000 gets user-1000.key.
std::filesystem::path KeyFile(bool machine) {
  const auto dir = win32::SystemRoot() / "protect";
  return dir / (machine ? std::string("machine.key") : "user-" + std::to_string(geteuid()) + ".key");
}

// O_NOFOLLOW refuses a symbolic link as the key file, and fstat looks at the opened descriptor, so
// the file checked is the file read. The mask 077 lets mode 0600 pass and stops 0640. A file of
// any length but 32 bytes is refused too.
bool ReadKey(const std::filesystem::path& file, std::vector<unsigned char>& key) {
  Fd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  // A key that others could read or that belongs to someone else is not trusted.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(kKeySize))
    return false;
  key.resize(kKeySize);
  return read(fd.get(), key.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
}

// The key of the scope, made on first use. Written to a temporary file and linked into place,
// so that processes starting together agree on one key.
bool LoadKey(bool machine, bool create, std::vector<unsigned char>& key) {
  const auto file = KeyFile(machine);
  if (ReadKey(file, key)) return true;
  std::error_code ec;
  // A key file that exists but failed the checks is left as it is. Replacing it would make every
  // blob sealed under it unreadable.
  if (!create || std::filesystem::exists(file, ec)) return false;
  std::filesystem::create_directories(file.parent_path(), ec);
  chmod(file.parent_path().c_str(), 0700);
  std::vector<unsigned char> fresh(kKeySize);
  if (RAND_priv_bytes(fresh.data(), kKeySize) != 1) return false;
  // The process id keeps processes starting together from sharing a temporary file. It sits beside
  // the final file because a hard link cannot cross file systems.
  const std::string temp = file.string() + ".tmp." + std::to_string(getpid());
  {
    Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return false;
    // The key must be complete and flushed before the link gives it its final name, so that no
    // reader finds a partial one there.
    const bool ok = write(fd.get(), fresh.data(), kKeySize) == static_cast<ssize_t>(kKeySize) &&
                    fsync(fd.get()) == 0;
    if (!ok) {
      unlink(temp.c_str());
      return false;
    }
  }
  // Unlike a rename, link fails when the name exists, so a key already in use is never
  // overwritten. The result can be ignored because ReadKey decides below.
  link(temp.c_str(), file.c_str());  // loses to a concurrent creator: then theirs is read
  unlink(temp.c_str());
  return ReadKey(file, key);
}

// Data that is authenticated but not encrypted: the 17 header bytes, then the entropy if there is
// some. Altering the magic, scope or nonce, or giving other entropy, therefore makes the tag check
// fail.
std::vector<unsigned char> Aad(const unsigned char* header, const DATA_BLOB* entropy) {
  std::vector<unsigned char> aad(header, header + kHeaderSize);
  if (entropy && entropy->pbData) aad.insert(aad.end(), entropy->pbData, entropy->pbData + entropy->cbData);
  return aad;
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace

BOOL CryptProtectData(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID,
                      CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* out) {
  // A null data pointer is accepted when the length is 0, so an empty secret can be sealed.
  if (!in || !out || (in->cbData && !in->pbData)) return Fail(ERROR_INVALID_PARAMETER);
  // Machine scope (any user of the machine may open the blob) is not offered.
  if (flags & CRYPTPROTECT_LOCAL_MACHINE) return Fail(ERROR_NOT_SUPPORTED);
  const bool machine = false;
  std::vector<unsigned char> key;
  if (!LoadKey(machine, true, key)) return Fail(ERROR_ACCESS_DENIED);

  std::vector<unsigned char> plain;
  // No description is stored like an empty one, with length 0. "ab" gives 02 00 00 00 61 00 62 00,
  // and the data follows directly.
  std::size_t units = 0;
  if (description)
    while (description[units]) ++units;
  for (int i = 0; i < 4; ++i) plain.push_back(static_cast<unsigned char>(units >> (8 * i)));
  for (std::size_t i = 0; i < units; ++i) {
    plain.push_back(static_cast<unsigned char>(description[i] & 0xFF));
    plain.push_back(static_cast<unsigned char>(description[i] >> 8));
  }
  if (in->cbData) plain.insert(plain.end(), in->pbData, in->pbData + in->cbData);

  std::vector<unsigned char> blob(kHeaderSize + plain.size() + kTagSize);
  std::memcpy(blob.data(), kMagic, sizeof kMagic);
  blob[4] = machine ? 1 : 0;
  // GCM must not repeat a nonce under one key, so each blob draws its own. The header has to be
  // complete before Aad copies it on the next line.
  if (RAND_bytes(blob.data() + 5, kNonceSize) != 1) return Fail(ERROR_GEN_FAILURE);
  const auto aad = Aad(blob.data(), entropy);

  CipherContext c;
  int len = 0;
  // The order is fixed by GCM: the additional data goes in first, with a null output, then the
  // plaintext, and the tag can be fetched only after the final step.
  bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data() + 5) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(c.ctx, blob.data() + kHeaderSize, &len, plain.data(),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(c.ctx, blob.data() + kHeaderSize + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                                blob.data() + kHeaderSize + plain.size()) == 1;
  // Wiped before ok is examined, so a failed encryption clears the plaintext and key as well.
  OPENSSL_cleanse(plain.data(), plain.size());
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return Fail(ERROR_GEN_FAILURE);

  auto* buffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, blob.size()));
  if (!buffer) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(buffer, blob.data(), blob.size());
  out->cbData = static_cast<DWORD>(blob.size());
  out->pbData = buffer;
  return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID,
                        CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB* out) {
  if (!in || !out || (in->cbData && !in->pbData)) return Fail(ERROR_INVALID_PARAMETER);
  // The shortest valid blob is 17 + 4 + 16 = 37 bytes: header, description length and tag.
  // Checking this first keeps the subtraction for cipher_size from wrapping and guarantees the
  // four length bytes read later.
  if (in->cbData < kHeaderSize + 4 + kTagSize || std::memcmp(in->pbData, kMagic, 4) != 0 ||
      in->pbData[4] != 0)
    return Fail(ERROR_INVALID_DATA);
  const bool machine = false;
  std::vector<unsigned char> key;
  // Without a usable key the blob cannot be opened, and a fresh key would not help, so none is
  // created.
  if (!LoadKey(machine, false, key)) return Fail(ERROR_INVALID_DATA);

  const std::size_t cipher_size = in->cbData - kHeaderSize - kTagSize;
  std::vector<unsigned char> plain(cipher_size);
  std::vector<unsigned char> tag(in->pbData + kHeaderSize + cipher_size,
                                 in->pbData + in->cbData);
  const auto aad = Aad(in->pbData, entropy);
  CipherContext c;
  int len = 0;
  // The tag is compared in the final step. Until that succeeds the decrypted bytes are unverified,
  // which is why a failure wipes them and returns nothing.
  const bool ok =
      c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), in->pbData + 5) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(c.ctx, plain.data(), &len, in->pbData + kHeaderSize,
                        static_cast<int>(cipher_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, plain.data() + len, &len) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Fail(ERROR_INVALID_DATA);
  }
  std::size_t units = 0;
  for (int i = 0; i < 4; ++i) units |= static_cast<std::size_t>(plain[i]) << (8 * i);
  // Dividing the space left avoids an overflow in 2 * units. A plaintext of 10 bytes leaves 6
  // after the length, so at most 3 units fit.
  if (units > (plain.size() - 4) / 2) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Fail(ERROR_INVALID_DATA);
  }
  const std::size_t data_start = 4 + 2 * units;
  const std::size_t data_size = plain.size() - data_start;
  // Both blocks are allocated before any output is written, so running out of memory leaves the
  // caller's variables untouched. The description gets one extra unit for its terminator and is
  // allocated only if asked for.
  auto* buffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, data_size));
  WCHAR* text = nullptr;
  if (description) text = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (units + 1) * sizeof(WCHAR)));
  if (!buffer || (description && !text)) {
    LocalFree(buffer);
    LocalFree(text);
    OPENSSL_cleanse(plain.data(), plain.size());
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (data_size) std::memcpy(buffer, plain.data() + data_start, data_size);
  if (text) {
    for (std::size_t i = 0; i < units; ++i)
      text[i] = static_cast<WCHAR>(plain[4 + 2 * i] | (plain[5 + 2 * i] << 8));
    text[units] = 0;
    *description = text;
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  out->cbData = static_cast<DWORD>(data_size);
  out->pbData = buffer;
  return TRUE;
}
