// The directory operations the connection object needs, behind one seam: the client library's
// directory access in a logged-in process, a recording fake in tests. Texts are narrow (ANSI).
#pragma once

#include <cstdint>
#include <string>

namespace configurator {

// Property bit of a key whose value is a phone number stored in localized form.
inline constexpr std::uint32_t kKeyLocalized = 0x200;
// Property bit of a key "X#" that has a twin "X" written and deleted with it.
inline constexpr std::uint32_t kKeyTwin = 0x400;
// Property bit of a key whose value is a password kept as a checksum of its upper-cased text.
inline constexpr std::uint32_t kKeyCrypt = 0x2;

class Directory {
 public:
  virtual ~Directory() = default;
  // Readies the directory access for the server of a new login.
  virtual void Attach(const std::string& /*server*/) {}
  virtual bool Read(const std::string& domain, const std::string& cls, const std::string& cv, const std::string& key,
                    std::string& value) = 0;
  virtual bool Write(const std::string& domain, const std::string& cls, const std::string& cv, const std::string& key,
                     const std::string& value) = 0;
  // A write of a secret key: the library scrambles the value by the key's properties.
  virtual bool WriteEncoded(const std::string& domain, const std::string& cls, const std::string& cv,
                            const std::string& key, const std::string& value) = 0;
  virtual bool Delete(const std::string& domain, const std::string& cls, const std::string& cv,
                      const std::string& key) = 0;
  // The entry after `key` of the object (an empty key starts at the first); `update` receives the
  // entry's change number.
  virtual bool NextEntry(const std::string& domain, const std::string& cls, const std::string& cv, std::string& key,
                         std::string& value, std::uint32_t& update) = 0;
  // The (value, object) pair of the key after (value, cv).
  virtual bool FindNextObject(const std::string& domain, const std::string& cls, std::string& cv,
                              const std::string& key, std::string& value) = 0;
  virtual bool FindByValue(const std::string& domain, const std::string& cls, const std::string& value,
                           const std::string& cv, std::string& key) = 0;
  virtual bool CreateUniqueValue(const std::string& domain, const std::string& cls, const std::string& text,
                                 std::string& value) = 0;
  // True when an object other than `cv` holds the value in the key or one of its numbered keys.
  virtual bool ValueHeldByOther(const std::string& domain, const std::string& cls, const std::string& cv,
                                const std::string& key, const std::string& value) = 0;
  virtual std::uint32_t KeyProperties(const std::string& key, const std::string& cls) = 0;
  // The stored form of a typed secret (a password) under the key's properties, for its owner;
  // false when it cannot be encoded (nothing is to be written then).
  virtual bool EncodeValue(const std::string& /*owner*/, const std::string& /*key*/, const std::string& /*cls*/,
                           const std::string& /*value*/, std::string& /*out*/) {
    return false;
  }
  // Asks the server to synchronise the domain; true when the request succeeded.
  virtual bool Sync(const std::string& domain, bool wait) = 0;
  // The localized form of a phone number for the logged-in user; the value unchanged on error.
  virtual std::string Localize(const std::string& value) = 0;
  // The stored (normalised) form of a phone number typed by the logged-in user; the value
  // unchanged on error.
  virtual std::string Normalize(const std::string& value) { return value; }
  // Whether the logged-in user holds the named privilege: 1 yes, 0 no, -1 when the privilege
  // catalog knows no such name.
  virtual int HasPrivilege(const std::string& /*name*/) { return -1; }
  // Whether the logged-in user holds the full-access right on the object "CLASS-value".
  virtual bool HasObjectRight(const std::string& /*object*/) { return false; }
};

// The client library's directory access (lib/dba, APL_DbSync, number conversion).
Directory& ClientLibraryDirectory();

}  // namespace configurator
