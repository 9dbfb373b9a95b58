/*
 * Splits, builds and stores address texts of the form ZVK:system.class/user, in which class and
 * user may be absent. The C-style functions work on fixed buffers of ADDRESS_SIZE bytes and
 * shorten what is too long, while qel_address keeps the parts as strings and refuses bad input by
 * exception or false. Between them lies the process-wide user address, built by the same builder
 * and stored under a lock with a version counter, so that each thread can answer from its own copy
 * until the text changes.
 */
#include "tpxclient/address.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "trace.h"

using tpx::detail::kTraceWarning;

namespace {

constexpr char kPrefix[] = "ZVK:";
constexpr std::size_t kPrefixLength = 4;
constexpr std::size_t kAddressMax = ADDRESS_SIZE - 1;

void ClearOut(char* out) {
  if (out != nullptr) out[0] = '\0';
}

// Needs room for n characters and the terminator; a null buffer means the caller does not want
// this part.
void CopyOut(char* out, const char* from, std::size_t n) {
  if (out == nullptr) return;
  std::memcpy(out, from, n);
  out[n] = '\0';
}

}  // namespace

// Cuts the text from the right: first the user, then the class, and what remains is the system.
// ZVK:HOST.MAIL/joe.b gives HOST, MAIL and joe.b. The outputs are cleared first, so a refused
// address leaves empty strings. The result 1 only means that the prefix was there; a bare "ZVK:"
// also returns 1, with three empty parts.
int Adress_Parse(const char* address, char* system, char* klass, char* user) {
  ClearOut(system);
  ClearOut(klass);
  ClearOut(user);
  if (address == nullptr) {
    CUtil_Trace(kTraceWarning, nullptr, "NULL address at address parse");
    return 0;
  }
  if (!Adress_HasPrefix(address)) return 0;
  // Looking one byte past the limit is enough to tell a text that just fits (63) from one that is
  // too long (64), without walking the whole input.
  std::size_t length = strnlen(address, kAddressMax + 1);
  if (length > kAddressMax) {
    CUtil_Trace(kTraceWarning, nullptr, "Address %s too long. Truncating", address);
    length = kAddressMax;
  }
  const char* begin = address + kPrefixLength;
  const char* end = address + length;
  const char* slash = static_cast<const char*>(std::memchr(begin, '/', end - begin));
  const char* stop = end;
  if (slash != nullptr) {
    CopyOut(user, slash + 1, end - slash - 1);
    stop = slash;
  }
  // The dot counts only before the slash. In ZVK:HOST/a.b it belongs to the user, so the class
  // stays empty and the system is HOST.
  const char* dot = static_cast<const char*>(std::memchr(begin, '.', end - begin));
  if (dot != nullptr && dot < stop) {
    CopyOut(klass, dot + 1, stop - dot - 1);
    stop = dot;
  }
  CopyOut(system, begin, stop - begin);
  return 1;
}

bool Adress_HasPrefix(const char* address) {
  return address != nullptr && std::strncmp(address, kPrefix, kPrefixLength) == 0;
}

int Adress_ParseStrings(const std::string& address, std::string* system, std::string* klass,
                        std::string* user) {
  // A parsed part has at most 59 characters, 63 less the prefix, and the parser clears all three
  // buffers even when it fails, so they can be copied without looking at the result.
  char s[128], c[128], u[128];
  const int result = Adress_Parse(address.c_str(), s, c, u);
  if (system != nullptr) *system = s;
  if (klass != nullptr) *klass = c;
  if (user != nullptr) *user = u;
  return result;
}

// Returns 0 in two different cases: without a system the buffer is left untouched, but after a
// truncation it holds the shortened, usable address. The buffer must have ADDRESS_SIZE bytes and
// must not overlap the parts, because it is cleared before they are read.
int Adress_Build(char* buffer, const char* system, const char* klass, const char* user) {
  if (buffer == nullptr || system == nullptr || system[0] == '\0') return 0;
  std::memset(buffer, 0, ADDRESS_SIZE);
  bool truncated = false;
  // Copying up to one character more than allowed lets the size test below notice an overlong
  // part.
  std::string sys(system, strnlen(system, ADDRESS_SYSTEM_MAX + 1));
  if (sys.size() > ADDRESS_SYSTEM_MAX) {
    CUtil_Trace(kTraceWarning, nullptr, "The Adress_Build NODE is too long: %s. Truncating",
                system);
    sys.resize(ADDRESS_SYSTEM_MAX);
    truncated = true;
  }
  std::string cls;
  if (klass != nullptr) {
    cls.assign(klass, strnlen(klass, ADDRESS_CLASS_MAX + 1));
    if (cls.size() > ADDRESS_CLASS_MAX) {
      CUtil_Trace(kTraceWarning, nullptr, "The Adress_Build CLASS is too long: %s. Truncating",
                  klass);
      cls.resize(ADDRESS_CLASS_MAX);
      truncated = true;
    }
  }
  std::string usr;
  if (user != nullptr) usr.assign(user, strnlen(user, kAddressMax));
  // Room for the user: the whole text stays within 63 characters.
  const std::size_t fixed = kPrefixLength + sys.size() + (cls.empty() ? 0 : 1 + cls.size()) + 1;
  // With an 8-character system and no class, fixed is 4 + 8 + 1 = 13, which leaves 50 characters
  // for the user.
  if (!usr.empty() && fixed + usr.size() > kAddressMax) {
    CUtil_Trace(kTraceWarning, nullptr, "The Adress_Build USER is too long: %s. Truncating", user);
    usr.resize(kAddressMax - fixed);
    truncated = true;
  }
  std::string text = kPrefix + sys;
  if (!cls.empty()) text += "." + cls;
  if (!usr.empty()) text += "/" + usr;
  std::memcpy(buffer, text.data(), text.size());
  return truncated ? 0 : 1;
}

// --- The user address ------------------------------------------------------------------------

namespace {
std::mutex user_address_lock;
char user_address_text[ADDRESS_SIZE];
// Counts the changes of the text (under the lock): a thread's copy is current while it matches.
std::atomic<std::uint64_t> user_address_version{1};

// Copies the full ADDRESS_SIZE bytes, so the argument must be an array of that size, not just a
// terminated string.
void StoreUserAddress(const char* text) {
  std::lock_guard<std::mutex> guard(user_address_lock);
  std::memcpy(user_address_text, text, ADDRESS_SIZE);
  user_address_version.fetch_add(1, std::memory_order_release);
}
}  // namespace

// A null or empty server builds nothing, and the zeroed array then stores an empty address. A
// truncated address is stored as it is.
void tpx::set_user_address(const char* server, const char* user) {
  char built[ADDRESS_SIZE] = {};
  Adress_Build(built, server, nullptr, user);
  StoreUserAddress(built);
}

void tpx::clear_user_address() {
  const char none[ADDRESS_SIZE] = {};
  StoreUserAddress(none);
}

std::string tpx::user_address() {
  std::lock_guard<std::mutex> guard(user_address_lock);
  return std::string(user_address_text, strnlen(user_address_text, ADDRESS_SIZE));
}

// The lock is taken only when the version differs from the one this thread copied. The counter
// starts at 1 and a new copy at 0, so the first call on a thread fetches the text. The out buffer
// must hold ADDRESS_SIZE bytes, since the zero padding is copied too.
std::size_t tpx::copy_user_address(char* out) {
  struct Copy {
    std::uint64_t version = 0;  // none yet
    std::size_t length = 0;
    char text[ADDRESS_SIZE] = {};
  };
  thread_local Copy copy;
  if (user_address_version.load(std::memory_order_acquire) != copy.version) {
    std::lock_guard<std::mutex> guard(user_address_lock);
    std::memcpy(copy.text, user_address_text, ADDRESS_SIZE);
    copy.text[ADDRESS_SIZE - 1] = '\0';
    copy.length = strnlen(copy.text, ADDRESS_SIZE);
    // The version changes only under this lock, so the number read here belongs to the text just
    // copied, and relaxed order is enough.
    copy.version = user_address_version.load(std::memory_order_relaxed);
  }
  std::memcpy(out, copy.text, ADDRESS_SIZE);
  return copy.length;
}

// --- qel_address -----------------------------------------------------------------------------

namespace {

// Changes only a to z; other bytes, accented letters included, stay as they are whatever the
// locale.
std::string UpperClassic(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

[[noreturn]] void Invalid(const char* reason, const std::string& text) {
  throw std::invalid_argument(std::string("qel_address: invalid qel address (") + reason +
                              "): " + text);
}

}  // namespace

// Unlike Adress_Parse, refuses an overlong text instead of cutting it. System and class become
// upper case, the user keeps its case: ZVK:host.mail/Joe gives HOST, MAIL and Joe. A slash with
// nothing behind it counts as no user.
qel_address::qel_address(const std::string& text, bool user_required) {
  if (text.compare(0, kPrefixLength, kPrefix) != 0) Invalid("bad prefix", text);
  if (text.size() >= ADDRESS_SIZE) Invalid("too long", text);
  const std::size_t slash = text.find('/', kPrefixLength);
  if (slash != std::string::npos && slash + 1 < text.size())
    user_ = text.substr(slash + 1);
  else if (user_required)
    Invalid("missing user", text);
  const std::size_t dot = text.find('.', kPrefixLength);
  std::string system;
  if (dot != std::string::npos && (slash == std::string::npos || dot < slash)) {
    const std::size_t class_end = slash == std::string::npos ? text.size() : slash;
    class_ = UpperClassic(text.substr(dot + 1, class_end - dot - 1));
    system = text.substr(kPrefixLength, dot - kPrefixLength);
  } else {
    const std::size_t end = slash == std::string::npos ? text.size() : slash;
    system = text.substr(kPrefixLength, end - kPrefixLength);
  }
  if (system.empty()) Invalid("missing protocol", text);
  if (system.size() > ADDRESS_SYSTEM_MAX) Invalid("protocol too long", text);
  system_ = UpperClassic(system);
}

// The text is put together on first use and kept; an empty text_ marks it as out of date, so each
// change of a part must clear it.
const std::string& qel_address::text() const {
  if (text_.empty()) {
    text_ = kPrefix + system_;
    if (!class_.empty()) text_ += "." + class_;
    if (!user_.empty()) text_ += "/" + user_;
  }
  return text_;
}

bool qel_address::set_system(const std::string& system) {
  if (system.empty() || system.size() > ADDRESS_SYSTEM_MAX) return false;
  system_ = UpperClassic(system);
  text_.clear();
  return true;
}

bool qel_address::set_class(const std::string& klass) {
  if (klass.empty() || klass.size() > ADDRESS_CLASS_MAX) return false;
  class_ = UpperClassic(klass);
  text_.clear();
  return true;
}

void qel_address::clear_class() {
  if (!class_.empty()) {
    class_.clear();
    text_.clear();
  }
}

void qel_address::set_user(const std::string& user) {
  if (user.empty() || user.size() > kAddressMax) return;
  user_ = user;
  text_.clear();
}

void qel_address::clear() {
  system_.clear();
  class_.clear();
  user_.clear();
  text_.clear();
}

// A class missing on either side matches any class, so this is not transitive: ZVK:A.X equals
// ZVK:A and ZVK:A equals ZVK:A.Y, yet ZVK:A.X and ZVK:A.Y differ. The user is compared with its
// case.
bool qel_address::equals(const qel_address& other) const {
  if (user_ != other.user_ || system_ != other.system_) return false;
  if (!class_.empty() && !other.class_.empty()) return class_ == other.class_;
  return true;
}

bool qel_address::is_valid(const std::string& text, bool user_required) {
  try {
    qel_address probe(text, user_required);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The validity test comes first so that a malformed text gives false rather than the constructor's
// exception.
bool qel_address::matches(const std::string& text, const qel_address& address) {
  if (!is_valid(text, false)) return false;
  return qel_address(text, false).equals(address);
}

bool qel_address::matches(const qel_address& address, const std::string& text) {
  return matches(text, address);
}
