// The password policy check a client runs before it sets a new password: length, character
// classes, repeats, keyboard and alphabet sequences, the user's names, forbidden words and the
// distance from the old password. An accepted password comes back in its two stored forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DBA_PasswordPolicy {
  std::vector<std::string> forbidden_words;
  std::int32_t min_length = 0;      // 0 or less: 8 (written back by the check)
  std::int32_t min_upper = 0;
  std::int32_t min_lower = 0;
  std::int32_t min_digits = 0;
  std::int32_t min_special = 0;
  std::int32_t max_repeat = 0;      // longest run of one character; 0 or less: no test
  std::int32_t max_sequence = 0;    // longest keyboard or alphabet sequence; 0 or less: no test
  std::int32_t name_test = 0;       // not 0: the user's names may not occur
  std::int32_t min_difference = 0;  // edit distance from the old password; 0 or less: no test
};

// Violation bits; 0 = accepted.
enum : std::uint32_t {
  kPolicyNoUser = 0x1,
  kPolicyTooShort = 0x2,
  kPolicyUpper = 0x4,
  kPolicyLower = 0x8,
  kPolicyDigits = 0x10,
  kPolicySpecial = 0x20,
  kPolicyInvalidChar = 0x80,
  kPolicyEmpty = 0x100,
  kPolicyConfirmEmpty = 0x200,
  kPolicyConfirmDiffers = 0x400,
  kPolicyRepeat = 0x8000,
  kPolicySequence = 0x10000,
  kPolicyName = 0x20000,
  kPolicySimilar = 0x40000,
  kPolicyForbidden = 0x80000,
};

// User name and passwords in OEM; confirmation and old password may be null. When the password
// is accepted, `secure` receives the form of the directory's PWD_TYPE and `legacy` the legacy
// checksum, both with a time stamp (owner = the user name); an empty `secure` then means the
// password type is unknown or unreadable and the password cannot be stored securely.
std::uint32_t DBA_CheckPasswordPolicy(const char* user, const char* password, const char* confirmation,
                                      const char* old_password, std::string* secure, std::string* legacy,
                                      DBA_PasswordPolicy* policy);
// Password and confirmation in ANSI (at most 255 characters each).
std::uint32_t DBA_CheckPasswordPolicyA(const char* user, const char* password, const char* confirmation,
                                       const char* old_password, std::string* secure, std::string* legacy,
                                       DBA_PasswordPolicy* policy);

namespace dba {
// Insertions, deletions and substitutions of one byte, each costing 1.
std::size_t EditDistance(std::string_view a, std::string_view b);
// The longest keyboard-row or alphabet sequence of the password, as the policy measures it.
int LongestPasswordSequence(std::string_view password);
}  // namespace dba
