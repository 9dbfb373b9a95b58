// Password policy check.
#include "dba/password_policy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/key_properties.h"
#include "dba/password_hash.h"
#include "dba/text_conversion.h"
#include "foundation/char_table.h"

namespace {

constexpr std::string_view kPolicyKeyboardRow = "qwertyuiopasdfghjklzxcvbnm";
constexpr std::string_view kPolicySpecialAscii = "!\"#$%&'()*+,-.:;<=>?@[\\]_{|}~";
// The umlauts and sharp s of the ANSI code page count as special characters too.
constexpr std::string_view kPolicySpecialAnsi = "\xF6\xE4\xFC\xD6\xC4\xDC\xDF";

bool PolicyIsSpecial(unsigned char c) {
  if (c < 0x80) return c != 0 && kPolicySpecialAscii.find(static_cast<char>(c)) != std::string_view::npos;
  // The password is OEM: compare the character's ANSI form.
  char oem[2] = {static_cast<char>(c), 0}, ansi[2] = {};
  CharTable::OemToAnsi(oem, ansi);
  return ansi[0] && kPolicySpecialAnsi.find(ansi[0]) != std::string_view::npos;
}

// Longest stretch of consecutive characters of `text` that stand consecutively in the row.
int PolicyRowStretch(std::string_view text) {
  int best = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    for (std::size_t j = 0; j < kPolicyKeyboardRow.size(); ++j) {
      // The row has no breaks between the keyboard's lines, so "opas" counts as a stretch of 4
      // just like "qwer".
      std::size_t k = 0;
      while (i + k < text.size() && j + k < kPolicyKeyboardRow.size() && text[i + k] == kPolicyKeyboardRow[j + k]) ++k;
      best = std::max(best, static_cast<int>(k));
    }
  return best;
}

// Longest run of characters whose codes climb or fall by one, each step from a letter or digit.
int PolicyAlphabetRun(std::string_view text) {
  if (text.empty()) return 0;
  int best = 1, count = 1, direction = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned char prev = static_cast<unsigned char>(text[i - 1]);
    const int step = static_cast<int>(static_cast<unsigned char>(text[i])) - prev;
    // Only the character before the step must be a letter or digit, so "Z[" is a run of 2 and "@A"
    // is not.
    if (!std::isalnum(prev) || (step != 1 && step != -1)) {
      count = 1;
      direction = 0;
    } else if (step == direction) {
      ++count;
    } else {
      // A change of direction starts a new run that includes the previous character: in "abcb" the
      // run "abc" counts 3, then "cb" counts 2.
      count = 2;
      direction = step;
    }
    best = std::max(best, count);
  }
  return best;
}

// Counts equal neighbours, so "baaa" gives 3. Upper and lower case differ here, as the password
// comes in unfolded.
int PolicyLongestRepeat(std::string_view text) {
  if (text.size() < 2) return 0;
  int best = 1, count = 1;
  for (std::size_t i = 1; i < text.size(); ++i) {
    count = text[i] == text[i - 1] ? count + 1 : 1;
    best = std::max(best, count);
  }
  return best;
}

std::string PolicyLower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The lower-cased name or its reverse occurs in the lower-cased password.
bool PolicyContainsName(const std::string& lower_password, std::string_view name) {
  // An empty text is found in any string, so without this test an empty display name would reject
  // every password.
  if (name.empty()) return false;
  std::string lower = PolicyLower(name);
  if (lower_password.find(lower) != std::string::npos) return true;
  std::reverse(lower.begin(), lower.end());
  return lower_password.find(lower) != std::string::npos;
}

}  // namespace

// Counts the insertions, deletions and replacements that turn one text into the other, keeping a
// single row of the table. After round i, row[j] is the distance between the first i characters of
// `a` and the first j of `b`. "cat" and "cart" give 1.
std::size_t dba::EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old value must be saved before it is overwritten, because the next column needs it as
      // its diagonal.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

int dba::LongestPasswordSequence(std::string_view password) {
  dba::SecretText lower(PolicyLower(password));
  dba::SecretText reversed(lower.str());
  std::reverse(reversed.str().begin(), reversed.str().end());
  // The reversed text finds keyboard stretches typed backwards, such as "lkjh". The alphabet run
  // handles both directions itself and gets the password unfolded, so "aB" is no run.
  return std::max({PolicyRowStretch(lower.str()), PolicyRowStretch(reversed.str()), PolicyAlphabetRun(password)});
}

// Missing input and a differing confirmation return at once with a single code. The policy rules
// after that collect their bits, so the caller learns of every broken rule in one call. The two
// encoded forms are produced only if no bit is set; otherwise both stay empty.
std::uint32_t DBA_CheckPasswordPolicy(const char* user, const char* password, const char* confirmation,
                                      const char* old_password, std::string* secure, std::string* legacy,
                                      DBA_PasswordPolicy* policy) {
  if (secure) secure->clear();
  if (legacy) legacy->clear();
  if (!user || !*user) return kPolicyNoUser;
  if (!password || !*password) return kPolicyEmpty;
  if (confirmation && !*confirmation) return kPolicyConfirmEmpty;
  if (confirmation && std::strcmp(confirmation, password) != 0) return kPolicyConfirmDiffers;
  DBA_PasswordPolicy defaults;
  DBA_PasswordPolicy& p = policy ? *policy : defaults;

  const std::string_view pw(password);
  dba::SecretText lower(PolicyLower(pw));
  std::uint32_t bits = 0;
  // The default is written back, so a caller that passed a policy sees the length that was
  // applied.
  if (p.min_length <= 0) p.min_length = 8;
  if (pw.size() < static_cast<std::size_t>(p.min_length)) bits |= kPolicyTooShort;

  // Characters are classified only if at least one minimum is set; without one, the test for
  // invalid characters is skipped too.
  if (p.min_upper > 0 || p.min_lower > 0 || p.min_digits > 0 || p.min_special > 0) {
    int upper = 0, lower_count = 0, digits = 0, special = 0;
    for (const char ch : pw) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 'a' && c <= 'z') ++lower_count;
      else if (c >= 'A' && c <= 'Z') ++upper;
      else if (c >= '0' && c <= '9') ++digits;
      else if (PolicyIsSpecial(c)) ++special;
    }
    if (lower_count < p.min_lower) bits |= kPolicyLower;
    if (upper < p.min_upper) bits |= kPolicyUpper;
    if (digits < p.min_digits) bits |= kPolicyDigits;
    if (special < p.min_special) bits |= kPolicySpecial;
    // Whatever fell into none of the four classes is invalid. In "Ab 1" the space is not counted,
    // so 3 is less than 4 and the bit is set.
    if (static_cast<std::size_t>(upper + lower_count + digits + special) < pw.size()) bits |= kPolicyInvalidChar;
  }
  // The limits are inclusive, and 0 turns a rule off: with max_repeat 2, "aa" passes and "aaa"
  // does not.
  if (p.max_repeat > 0 && PolicyLongestRepeat(pw) > p.max_repeat) bits |= kPolicyRepeat;
  if (p.max_sequence > 0 && dba::LongestPasswordSequence(pw) > p.max_sequence) bits |= kPolicySequence;

  if (p.name_test != 0) {
    if (PolicyContainsName(lower.str(), user)) {
      bits |= kPolicyName;
    } else {
      char display[dba::kValueSize] = {};
      // The display name is read only if the user name did not match already. If it cannot be
      // read, this test sets no bit.
      if (DBA_DCorrelReadEntry(DBA_GetSystemName(), "USER", user, "NAME", display, nullptr, 1) &&
          PolicyContainsName(lower.str(), display))
        bits |= kPolicyName;
    }
  }
  // Forbidden words are compared with the unfolded password, so case matters here, unlike in the
  // name test.
  for (const std::string& word : p.forbidden_words)
    if (!word.empty() && pw.find(word) != std::string_view::npos) {
      bits |= kPolicyForbidden;
      break;
    }
  // With min_difference 3, a change from "Secret01" to "Secret02" has distance 1 and sets the bit.
  // Without an old password the rule is skipped.
  if (p.min_difference > 0 && old_password &&
      dba::EditDistance(pw, old_password) < static_cast<std::size_t>(p.min_difference))
    bits |= kPolicySimilar;

  if (bits == 0) {
    std::string type;
    if (legacy) DBA_EncodePassword(user, password, dba::kKeyKrypt, nullptr, *legacy, true);
    // If the password type cannot be read, `secure` stays empty although the result is 0.
    if (secure && dba::ReadPasswordType(type))
      DBA_EncodePassword(user, password, dba::kKeyCryptSec, type.c_str(), *secure, true);
  }
  return bits;
}

std::uint32_t DBA_CheckPasswordPolicyA(const char* user, const char* password, const char* confirmation,
                                       const char* old_password, std::string* secure, std::string* legacy,
                                       DBA_PasswordPolicy* policy) {
  // Null must stay null, since the check skips the confirmation and the old password only when
  // they are null. The returned pointer refers to `out`, which therefore has to live until the
  // check returns.
  const auto convert = [](const char* text, dba::SecretText& out) -> const char* {
    if (!text) return nullptr;
    out.str().resize(256);
    AnsiToOemN(text, out.str().data(), 256);
    // Cuts the buffer back from 256 characters to the converted text.
    out.str().resize(std::strlen(out.c_str()));
    return out.c_str();
  };
  // The old password is converted too, so that the distance compares texts of one code page.
  dba::SecretText oem_password, oem_confirmation, oem_old;
  return DBA_CheckPasswordPolicy(user, convert(password, oem_password), convert(confirmation, oem_confirmation),
                                 convert(old_password, oem_old), secure, legacy, policy);
}
