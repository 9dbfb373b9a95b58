/*
 * Implements the configurator's Directory interface over the client directory library, turning
 * std::string arguments into C strings or fixed buffers and copying results back. Reads, steps and
 * searches skip records marked deleted, and their output arguments are assigned only after the
 * library call has succeeded. Encoding a value and checking it for another holder both start from
 * the same key-property lookup. Localization, number normalization and privilege checks act for
 * the current login name. The class holds no state of its own, so one instance serves the whole
 * process.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "configurator/directory.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/group_rights.h"
#include "dba/key_properties.h"
#include "dba/object_ops.h"
#include "dba/privileges.h"
#include "dba/user_settings_cache.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_login.h"

namespace configurator {

namespace {

// Buffers of the directory library: values and class values of up to 63 characters, keys of 15.
constexpr std::size_t kDirValueSize = 64;
constexpr std::size_t kDirKeySize = 16;
// The record flag of deleted entries: deletes set it, reads with it skip such records.
constexpr std::uint16_t kDirLive = 1;

// A text copied into a directory buffer; false when it does not fit (the library call would fail).
bool DirCopy(char* out, std::size_t size, const std::string& text) {
  // The size counts the terminator, so 63 characters fit a 64-byte buffer and 64 are refused; text
  // is never cut short.
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

class ClientDirectory final : public Directory {
 public:
  // The switch to the directory's key properties depends on DBA_Init succeeding; the caller gets
  // no result either way.
  void Attach(const std::string& server) override {
    // The directory library keeps the first system name it was given in the process.
    if (DBA_Init(server.c_str(), 1)) dba::UseDirectoryKeyProperties();
  }
  bool Read(const std::string& domain, const std::string& cls, const std::string& cv, const std::string& key,
            std::string& value) override {
    char buffer[kDirValueSize] = {};
    // On failure the caller's value stays as it was, so a default put there beforehand survives.
    if (!DBA_DCorrelReadEntryA(domain.c_str(), cls.c_str(), cv.c_str(), key.c_str(), buffer, nullptr, kDirLive))
      return false;
    value = buffer;
    return true;
  }
  bool Write(const std::string& domain, const std::string& cls, const std::string& cv, const std::string& key,
             const std::string& value) override {
    return DBA_DCorrelWriteEntryA(domain.c_str(), cls.c_str(), cv.c_str(), key.c_str(), value.c_str());
  }
  bool WriteEncoded(const std::string& domain, const std::string& cls, const std::string& cv, const std::string& key,
                    const std::string& value) override {
    // Flags 0: the library looks the key's properties up and scrambles a secret key's value.
    return DBA_DCorrelWriteEntryEx(domain.c_str(), cls.c_str(), cv.c_str(), key.c_str(), value.c_str(), nullptr,
                                        0) == 1;
  }
  bool Delete(const std::string& domain, const std::string& cls, const std::string& cv,
              const std::string& key) override {
    // The record is marked deleted; the reads above skip records so marked.
    return DBA_DCorrelDeleteEntry(domain.c_str(), cls.c_str(), cv.c_str(), key.c_str(), kDirLive);
  }
  // One step of a walk over an object's entries: the caller passes the key it got last and
  // receives the next one, until false ends the walk. False also covers arguments that do not fit
  // and leaves key, value and update unchanged.
  bool NextEntry(const std::string& domain, const std::string& cls, const std::string& cv, std::string& key,
                 std::string& value, std::uint32_t& update) override {
    char d[kDirValueSize], c[kDirKeySize], v[kDirValueSize], k[kDirKeySize], text[kDirValueSize] = {};
    // The library moves on by overwriting these buffers, so it gets writable copies instead of the
    // caller's strings.
    if (!DirCopy(d, sizeof d, domain) || !DirCopy(c, sizeof c, cls) || !DirCopy(v, sizeof v, cv) ||
        !DirCopy(k, sizeof k, key))
      return false;
    T_CORREL record;
    if (!DBA_DCorrelNextEntryA(d, c, v, k, text, &record, kDirLive)) return false;
    // The step leaves the object when the next entry belongs to another one.
    if (cls != c || cv != v) return false;
    key = k;
    value = text;
    update = record.update;
    return true;
  }
  // Both cv and value are input and output: they carry the search position in and the found object
  // out. They change only on success, so a failed search leaves the last position intact.
  bool FindNextObject(const std::string& domain, const std::string& cls, std::string& cv, const std::string& key,
                      std::string& value) override {
    char v[kDirValueSize], text[kDirValueSize];
    if (!DirCopy(v, sizeof v, cv) || !DirCopy(text, sizeof text, value)) return false;
    if (!DBA_DCorrelFindNextObjectA(domain.c_str(), cls.c_str(), v, key.c_str(), text, nullptr, kDirLive)) return false;
    cv = v;
    value = text;
    return true;
  }
  bool FindByValue(const std::string& domain, const std::string& cls, const std::string& value, const std::string& cv,
                   std::string& key) override {
    char k[kDirKeySize] = {};
    if (!DBA_DCorrelFindByValueA(domain.c_str(), cls.c_str(), value.c_str(), cv.c_str(), k, nullptr, kDirLive))
      return false;
    key = k;
    return true;
  }
  bool CreateUniqueValue(const std::string& domain, const std::string& cls, const std::string& text,
                         std::string& value) override {
    char out[kDirValueSize] = {};
    if (!DBA_DCorrelCreateUniqueValue(domain.c_str(), cls.c_str(), text.c_str(), out, 50)) return false;
    value = out;
    return true;
  }
  bool ValueHeldByOther(const std::string& domain, const std::string& cls, const std::string& cv,
                        const std::string& key, const std::string& value) override {
    // The key's property flags go along, so the library compares with the same properties that
    // EncodeValue uses for this key.
    return DBA_DCorrelValueHeldByOther(domain.c_str(), cls.c_str(), cv.c_str(), key.c_str(), value.c_str(),
                                       KeyProperties(key, cls));
  }
  bool EncodeValue(const std::string& owner, const std::string& key, const std::string& cls, const std::string& value,
                   std::string& out) override {
    // The flags decide both whether the text is upper-cased here and how the library encodes it.
    const std::uint32_t flags = KeyProperties(key, cls);
    std::string text = value;
    if (flags & kKeyCrypt)  // the legacy checksum is taken over the upper-cased password
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char buffer[kDirValueSize] = {};
    // Longer texts are refused before the call; upper-casing byte by byte has not changed the
    // length.
    if (owner.size() >= kDirValueSize || text.size() >= kDirValueSize) return false;
    if (!DBA_EncodeKeyValueA(owner.c_str(), text.c_str(), flags, buffer)) return false;
    out = buffer;
    return true;
  }
  std::uint32_t KeyProperties(const std::string& key, const std::string& cls) override {
    return DBA_GetKeyProperties(key.c_str(), nullptr, nullptr, cls.c_str());
  }
  bool Sync(const std::string& domain, bool wait) override {
    return APL_DbSync(1, domain.c_str(), wait ? 1 : 0) != 0;
  }
  std::string Localize(const std::string& value) override {
    std::string text;
    // A text the library cannot localize comes back unchanged, so callers always have something to
    // show.
    if (NCO_LocalizeForUser("GUI", &value, tpx::login_name().c_str(), &text) != 1) return value;
    return text;
  }
  std::string Normalize(const std::string& value) override {
    std::string number;
    // As in Localize, any result but 1 returns the input itself, so the caller cannot tell a
    // failure from an already normal number.
    if (NCO_NormalizeForUser("GUI", value.c_str(), tpx::login_name().c_str(), &number) != 1) return value;
    return number;
  }
  // Three results: -1 for a name without a privilege index, 0 for not held, 1 for held. Compare
  // with 1, since -1 is also true as a condition.
  int HasPrivilege(const std::string& name) override {
    const int index = getPrivilegeIndex(name);
    if (index < 0) return -1;
    // A set that cannot be read holds nothing.
    return getEffectivePrivilegesNoThrow(tpx::login_name()).test(index) ? 1 : 0;
  }
  bool HasObjectRight(const std::string& object) override {
    return DBA_UserHasObjectRight(tpx::login_name().c_str(), object.c_str(), kGroupRightVersion);
  }
};

}  // namespace

// The instance is built on the first call and lives until the process ends, so the reference may
// be kept.
Directory& ClientLibraryDirectory() {
  static ClientDirectory directory;
  return directory;
}

}  // namespace configurator
