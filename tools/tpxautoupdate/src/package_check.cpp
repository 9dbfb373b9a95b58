// Signature check of downloaded packages and the protected copy that runs.
#include "tpxautoupdate/package_check.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace tpxautoupdate {

namespace {

template <typename T, void (*Free)(T*)>
struct CheckDeleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, CheckDeleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CheckDeleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, CheckDeleter<X509_STORE, X509_STORE_free>>;

std::string CheckOpensslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool CheckNative(const std::string& windowsPath, std::string& native) {
  return win32::MapPath(win32::Utf8ToUtf16(windowsPath), native);
}

// Opens a regular file for reading, links not followed; anything else at the path (a FIFO, a
// device, a folder) is refused before it is opened, so that nothing can block the check.
int CheckOpenRegular(const std::string& native) {
  struct stat before{}, st{};
  if (lstat(native.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
  const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != before.st_ino || st.st_dev != before.st_dev) {
    close(fd);
    return -1;
  }
  return fd;
}

// A signature file is small; a larger one is refused rather than read.
constexpr off_t kMaxSignatureSize = 1 << 20;

bool CheckReadSmallFile(const std::string& native, std::string& bytes) {
  const int fd = CheckOpenRegular(native);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0 && st.st_size <= kMaxSignatureSize;
  bytes.clear();
  char buffer[65536];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || bytes.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > kMaxSignatureSize) ok = false;
    if (n <= 0 || !ok) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

bool CheckWriteAll(int fd, const char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// Copies the whole of `in` to `out`; holes of a sparse file stay holes. False when a read or a
// write fails (a full disk: the copy does not fit).
bool CheckCopy(int in, int out) {
  struct stat st{};
  if (fstat(in, &st) != 0) return false;
  std::vector<char> buffer(1 << 20);
  off_t at = 0;
  while (at < st.st_size) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole up to the end
    if (data < 0) data = at;                // no hole support: copy everything
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) hole = st.st_size;
    for (off_t pos = data; pos < hole;) {
      const ssize_t n = pread(in, buffer.data(), std::min<off_t>(buffer.size(), hole - pos), pos);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        hole = pos;  // shortened meanwhile
        break;
      }
      if (!CheckWriteAll(out, buffer.data(), static_cast<std::size_t>(n), pos)) return false;
      pos += n;
    }
    at = hole;
  }
  return ftruncate(out, st.st_size) == 0 && fsync(out) == 0;
}

}  // namespace

std::string TrustedCaFile() {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return {};
  char buffer[1024] = {};
  DWORD size = sizeof buffer - 1, type = 0;
  std::string path;
  if (RegQueryValueExA(key.get(), kTrustedCaValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ))
    path.assign(buffer, strnlen(buffer, size));
  return path;
}

bool VerifyDetachedSignature(int contentFd, const std::string& signature, const std::string& caNativePath,
                             std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  ERR_clear_error();
  StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), caNativePath.c_str()) != 1)
    return fail("the trusted certificate authority cannot be read: " + CheckOpensslError());
  if (signature.size() > static_cast<std::size_t>(kMaxSignatureSize)) return fail("the signature file is too large");
  BioPtr sig(BIO_new_mem_buf(signature.data(), static_cast<int>(signature.size())));
  CmsPtr cms(signature.rfind("-----BEGIN", 0) == 0 ? PEM_read_bio_CMS(sig.get(), nullptr, nullptr, nullptr)
                                                    : d2i_CMS_bio(sig.get(), nullptr));
  if (!cms) return fail("the signature is not a CMS signature: " + CheckOpensslError());
  // The content is streamed from its start through a file BIO: no size limit, nothing held whole.
  if (lseek(contentFd, 0, SEEK_SET) != 0) return fail("the package cannot be read");
  BioPtr data(BIO_new_fd(contentFd, BIO_NOCLOSE));
  if (!data) return fail("the package cannot be read: " + CheckOpensslError());
  if (CMS_verify(cms.get(), nullptr, store.get(), data.get(), nullptr, CMS_BINARY | CMS_DETACHED) != 1)
    return fail("the signature does not verify: " + CheckOpensslError());
  return true;
}

bool VerifyToProtectedCopy(const std::string& package, const std::string& copyFolder, bool executable, std::string* copy,
                           std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  const std::string ca = TrustedCaFile();
  if (ca.empty()) return fail("no trusted certificate authority is configured");
  std::string caNative, packageNative, signatureNative, folderNative;
  if (!CheckNative(ca, caNative) || !CheckNative(package, packageNative) ||
      !CheckNative(package + ".p7s", signatureNative) || !CheckNative(copyFolder, folderNative))
    return fail("a path cannot be mapped");
  std::string signature;
  if (!CheckReadSmallFile(signatureNative, signature)) return fail("the package has no signature file");
  const int in = CheckOpenRegular(packageNative);
  if (in < 0) return fail("the package cannot be read");

  // A fresh folder of our own: a stale one of ours goes first, and a folder that someone puts
  // back in between makes mkdir fail. The package is copied there first and the copy is what
  // is checked, so the bytes that run are the bytes that were checked.
  std::error_code ec;
  std::filesystem::remove_all(folderNative, ec);
  if (mkdir(folderNative.c_str(), 0700) != 0) {
    close(in);
    return fail("the protected folder cannot be made: " + std::string(strerror(errno)));
  }
  const std::size_t slash = package.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? package : package.substr(slash + 1);
  const std::string target = folderNative + "/" + name;
  const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) {
    close(in);
    return fail("the protected copy cannot be made");
  }
  const bool written = CheckCopy(in, fd);
  close(in);
  std::string reason = "the protected copy cannot be written";
  const bool verified = written && VerifyDetachedSignature(fd, signature, caNative, &reason);
  close(fd);
  if (!verified) {
    std::filesystem::remove_all(folderNative, ec);
    return fail(reason);
  }
  if (copy) *copy = copyFolder + "\\" + name;
  return true;
}

}  // namespace tpxautoupdate
