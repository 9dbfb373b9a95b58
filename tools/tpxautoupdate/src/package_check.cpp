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
#include <filesystem>
#include <memory>

#include "win32/path_map.h"
#include "win32/registry.h"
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

// The whole file through one descriptor; links are not followed.
bool CheckReadFile(const std::string& native, std::string& bytes) {
  const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bytes.clear();
  char buffer[65536];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace

std::string TrustedCaFile() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char buffer[1024] = {};
  DWORD size = sizeof buffer - 1, type = 0;
  std::string path;
  if (RegQueryValueExA(key, kTrustedCaValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ))
    path.assign(buffer, strnlen(buffer, size));
  RegCloseKey(key);
  return path;
}

bool VerifyDetachedSignature(const std::string& content, const std::string& signature, const std::string& caNativePath,
                             std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  ERR_clear_error();
  StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), caNativePath.c_str()) != 1)
    return fail("the trusted certificate authority cannot be read: " + CheckOpensslError());
  BioPtr sig(BIO_new_mem_buf(signature.data(), static_cast<int>(signature.size())));
  CmsPtr cms(signature.rfind("-----BEGIN", 0) == 0 ? PEM_read_bio_CMS(sig.get(), nullptr, nullptr, nullptr)
                                                    : d2i_CMS_bio(sig.get(), nullptr));
  if (!cms) return fail("the signature is not a CMS signature: " + CheckOpensslError());
  BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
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
  std::string bytes, signature;
  if (!CheckReadFile(packageNative, bytes)) return fail("the package cannot be read");
  if (!CheckReadFile(signatureNative, signature)) return fail("the package has no signature file");
  if (!VerifyDetachedSignature(bytes, signature, caNative, why)) return false;

  // A fresh folder of our own: a stale one of ours goes first, and a folder that someone puts
  // back in between makes mkdir fail.
  std::error_code ec;
  std::filesystem::remove_all(folderNative, ec);
  if (mkdir(folderNative.c_str(), 0700) != 0) return fail("the protected folder cannot be made: " + std::string(strerror(errno)));
  const std::size_t slash = package.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? package : package.substr(slash + 1);
  const std::string target = folderNative + "/" + name;
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) return fail("the protected copy cannot be made");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == bytes.size() && fsync(fd) == 0;
  close(fd);
  if (!written) return fail("the protected copy cannot be written");
  if (copy) *copy = copyFolder + "\\" + name;
  return true;
}

}  // namespace tpxautoupdate
