// The NetWare name of the logged-on user, from the NetWare client libraries loaded at run time.
// Without the NetWare client the libraries are missing and the lookup fails cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tpx {

class NdsError : public std::runtime_error {
 public:
  NdsError(const std::string& text, std::uint32_t code);
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// The value of the first component "A=value" of a dotted distinguished name whose attribute is
// exactly `attribute` (case-sensitive); false when there is none.
bool extractNameValue(const std::string& name, const std::string& attribute, std::string& value);

// The directory's answers that the name lookup needs (the NetWare client, or a test's own).
class NdsDirectory {
 public:
  virtual ~NdsDirectory() = default;
  virtual bool isAuthenticated() = 0;
  // The distinguished name of the current user; throws NdsError.
  virtual std::string whoAmI() = 0;
};

// True when the user is authenticated and has a common name; with a buffer (capacity above 0)
// the name is copied upper-cased, and a name of `capacity` characters or more fails.
bool get_netware_username(char* buffer, std::size_t capacity);
bool get_netware_username(NdsDirectory& directory, char* buffer, std::size_t capacity);

}  // namespace tpx
