// Server addresses: the texts that name the sender and the recipient of every SMI message,
// "ZVK:" system ["." class] ["/" user], at most 63 characters. Procedural functions parse, build,
// normalise and compare address texts (narrow, OEM code page); `qel_address` is an address value
// with three parts; the process-wide user address names the logged-in user as a sender.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t ADDRESS_SIZE = 64;       // buffer of an address text with its zero
inline constexpr std::size_t ADDRESS_SYSTEM_MAX = 15;  // longest system part
inline constexpr std::size_t ADDRESS_CLASS_MAX = 15;   // longest class part

// Splits an address into system, class and user (each output may be null; outputs need 64 bytes).
// 1 on success; 0 for a null text or a text that does not begin with "ZVK:".
int Adress_Parse(const char* address, char* system, char* klass, char* user);
// Whether Adress_Parse takes the text: it is not null and begins with "ZVK:".
bool Adress_HasPrefix(const char* address);
int Adress_ParseStrings(const std::string& address, std::string* system, std::string* klass,
                        std::string* user);
// Builds "ZVK:system[.class][/user]" into a 64-byte buffer. 1 when nothing had to be cut; 0 when a
// part was cut (the address is still built) or when buffer or system is null or empty.
int Adress_Build(char* buffer, const char* system, const char* klass, const char* user);
// Upper-cases system and class, and the user unless `case_by_lists` selects its case by the
// comma-framed lists of systems; rebuilds the address in place (64-byte buffer). 0 when the text
// does not parse.
int Adress_Normalize(char* address, int case_by_lists, const char* upper_list,
                     const char* lower_list);
// Compares two addresses: 0 when either does not parse, 2 a match, 3 no match, 4 a match of a
// more general second address (flags 1, 2, 4 and 8 tune the class and user rules).
int Adress_Match(const char* first, const char* second, int flags);
// The same with wildcards in either address.
int Adress_MatchWildcard(const char* first, const char* second, int flags);

namespace tpx {
// The process-wide user address, ZVK:server/user while logged in, empty otherwise.
void set_user_address(const char* server, const char* user);
void clear_user_address();
std::string user_address();
// The same into `out` (ADDRESS_SIZE bytes), with its zero; its length. A thread keeps its own copy
// until the address changes, so that a call takes no lock while the address stays.
std::size_t copy_user_address(char* out);
}  // namespace tpx

// An address with three parts and a cached text. The system and the class are kept upper-case.
class qel_address {
 public:
  qel_address() = default;
  // Parses the text; throws std::invalid_argument on a bad text.
  explicit qel_address(const std::string& text, bool user_required = false);

  const std::string& text() const;
  const std::string& system() const { return system_; }
  const std::string& klass() const { return class_; }
  const std::string& user() const { return user_; }

  bool set_system(const std::string& system);
  bool set_class(const std::string& klass);
  void clear_class();
  void set_user(const std::string& user);
  void clear();

  bool equals(const qel_address& other) const;
  static bool is_valid(const std::string& text, bool user_required = false);
  static bool matches(const std::string& text, const qel_address& address);
  static bool matches(const qel_address& address, const std::string& text);

 private:
  std::string system_;
  std::string class_;
  std::string user_;
  mutable std::string text_;
};
