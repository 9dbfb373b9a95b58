/*
 * Answers yes-or-no questions about configuration and machine: whether requirements are met, a
 * platform fits, a prerequisite still has to run. The decision functions take short textual checks
 * apart and pass the pieces to probes of the registry, services, Windows Installer and file
 * versions. The probes turn a failed query into absence or a default value, so a key that cannot
 * be opened looks like a missing one. The replaceable file-version reader is the only changeable
 * state kept between calls.
 */
#include "installstarter/conditions.h"

#include <cstring>
#include <new>
#include <vector>

#include "installstarter/trace_log.h"
#include "msi/msi.h"
#include "win32/environment.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"
#include "win32/version.h"
#include "win32/winsvc.h"

namespace installstarter {
namespace {

// A local static exists from its first use on, and the returned reference lets the setter replace
// it. Empty means that the system's version data is read.
std::function<FileVersionNumbers(const std::u16string&)>& FileVersionProbe() {
  static std::function<FileVersionNumbers(const std::u16string&)> probe;
  return probe;
}

bool BeginsWith(std::u16string_view text, std::u16string_view head) {
  // substr clips to the text's length, so a text shorter than the head compares unequal instead of
  // throwing.
  return text.substr(0, head.size()) == head;
}

// A whole number: blanks, an optional sign, decimal digits, blanks; nothing else.
bool ParseWholeNumber(std::u16string_view text, long long& out) {
  std::size_t i = 0;
  auto space = [&] {
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                               text[i] == u'\r' || text[i] == u'\v' || text[i] == u'\f'))
      ++i;
  };
  space();
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::size_t digits = i;
  long long value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    value = value * 10 + (text[i++] - u'0');
    // Checked after each digit, long before the 64-bit value could overflow. 4294967295, the
    // largest DWORD, passes and 4294967296 is refused.
    if (value > 0xFFFFFFFFLL) return false;
  }
  // A lone sign or blank text has no digits and is refused; out is written only on success.
  if (i == digits) return false;
  space();
  if (i != text.size()) return false;
  out = negative ? -value : value;
  return true;
}

}  // namespace

bool EvaluateExpression(std::u16string_view text, const TermTest& termTest) {
  std::u16string s;
  for (char16_t c : text)
    if (c != u' ') s += c;
  std::vector<std::u16string> tokens;
  std::u16string_view rest(s);
  while (!rest.empty()) {
    const auto op = rest.find_first_of(u"|&");
    // An operator where a term should begin ends the reading. In A|&B only A counts, and the rest
    // is ignored.
    if (op == 0) break;
    if (op == std::u16string_view::npos) {
      tokens.emplace_back(rest);
      break;
    }
    tokens.emplace_back(rest.substr(0, op));
    tokens.emplace_back(rest.substr(op, 1));
    rest.remove_prefix(op + 1);
  }
  bool value = false;
  char16_t pending = u'|';
  // Terms stand at even positions and operators at odd ones. There is no precedence: A|B&C means
  // (A|B)&C, so with A true and C false the result is false.
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const std::u16string& term = tokens[i];
    // A term that cannot change the result is not asked. This matters because a term test may be
    // costly or throw.
    if (value && pending == u'|') value = true;
    else if (!value && pending == u'&') value = false;
    else {
      const bool negate = !term.empty() && term[0] == u'!';
      bool answer = termTest(negate ? term.substr(1) : term);
      if (negate) answer = !answer;
      value = pending == u'|' ? (value || answer) : (value && answer);
    }
    if (i + 1 < tokens.size()) pending = tokens[i + 1][0];
  }
  return value;
}

// A requirement without a name or of an unknown type counts as met; the unknown type is only
// traced.
bool RequirementMet(const std::u16string& name, const std::u16string& value,
                    const VariableLookup& lookup) {
  if (name.empty()) return true;
  if (name == u"RegistryKey") {
    const auto [root, subkey] = SplitRootKey(value);
    return KeyExists(root, subkey);
  }
  if (name == u"Variable") return EvaluateExpression(value, lookup);
  Trace() << u"unknown requirement type: " << name;
  return true;
}

bool CheckRequirements(const std::vector<std::u16string>& names,
                       const std::vector<std::u16string>& values, const VariableLookup& lookup) {
  bool met = true;
  try {
    for (std::size_t i = 0; i < names.size() && met; ++i) {
      // A name without a matching value is checked with an empty one. For a Variable requirement
      // that is an empty expression, which is false.
      const std::u16string value = i < values.size() ? values[i] : std::u16string();
      if (!RequirementMet(names[i], value, lookup)) {
        Trace() << u"requirement failed: " << names[i] << u"=" << value;
        met = false;
      }
    }
  } catch (const std::exception&) {
    Trace() << u"unkonwn bootstrapper exception while checking requiremetns";
  }
  Trace() << (met ? u"requirements pass" : u"requirements fail");
  return met;
}

bool NeedsRun(const std::u16string& runCheck, bool forced, bool firstRun) {
  // Force comes before everything else, so it also runs entries whose check is empty or "0".
  if (forced || runCheck == u"RunAlways") return true;
  if (runCheck.empty() || runCheck == u"0") return false;
  if (runCheck == u"RunOnce") return firstRun;
  // The text between the opening word and the last character (the closing parenthesis).
  auto inner = [&](std::u16string_view word) {
    return runCheck.size() > word.size() ? runCheck.substr(word.size(), runCheck.size() - word.size() - 1)
                                         : std::u16string();
  };
  if (BeginsWith(runCheck, u"Service(")) return !ServiceExists(inner(u"Service("));
  if (BeginsWith(runCheck, u"RegistryKey(")) {
    const auto [root, subkey] = SplitRootKey(inner(u"RegistryKey("));
    return !KeyExists(root, subkey);
  }
  // RegistryNumber(Software\Demo\Build=5) splits at the last backslash into key Software\Demo and
  // value Build, and asks for a run unless Build is 5. A text without a value name does not run.
  if (BeginsWith(runCheck, u"RegistryNumber(")) {
    const std::u16string text = inner(u"RegistryNumber(");
    const auto slash = text.rfind(u'\\');
    if (slash == std::u16string::npos || slash + 1 == text.size()) return false;
    // Exactly a name and a number are accepted. "Build=" yields one piece, since an empty last
    // piece is dropped, and so does not run.
    const auto pieces = SplitList(std::u16string_view(text).substr(slash + 1), u"=");
    if (pieces.size() != 2) return false;
    long long number = 0;
    if (!ParseWholeNumber(pieces[1], number))
      throw ConfigurationError("RegistryNumber run check without a whole number");
    const auto [root, subkey] = SplitRootKey(text.substr(0, slash));
    // A missing key or value reads as -1 and so differs from an expected 5, which means run. The
    // cast gives both sides the same signed form: 4294967295 matches a stored DWORD with all bits
    // set.
    return ReadDword(root, subkey, pieces[0], -1, 0) != static_cast<int32_t>(number);
  }
  if (BeginsWith(runCheck, u"ComponentCheck(")) return !ComponentRegistered(inner(u"ComponentCheck("));
  if (BeginsWith(runCheck, u"{")) {
    // Windows Installer states up to 2 cover errors, unknown, advertised and absent products,
    // which need a run. Installed states begin at 3; a normally installed product reports 5 and is
    // skipped.
    const int state = ProductState(runCheck);
    return state >= -7 && state <= 2;
  }
  return false;
}

// Keywords are compared exactly, including case. An empty or unknown one matches no machine, so
// its prerequisite is skipped.
bool PlatformMatches(const std::u16string& platform) {
  if (platform == u"any") return true;
  if (IsWindows64()) return platform == u"x64" || platform == u"amd64" || platform == u"64bits";
  return platform == u"x86" || platform == u"32bits";
}

bool ConditionHolds(const std::u16string& condition, const VariableLookup& lookup) {
  if (condition == u"0") return false;
  if (condition == u"1") return true;
  // The whole text is looked up as one name; operators in it are not evaluated here.
  return lookup(condition);
}

// The prefixes are case-sensitive and include the backslash. HKEY_USERS\X gives that root and X,
// while Software\X, or a path with an abbreviated root, stays whole as a subkey of
// HKEY_LOCAL_MACHINE.
std::pair<HKEY, std::u16string> SplitRootKey(const std::u16string& path) {
  static const std::pair<const char16_t*, HKEY> roots[] = {
      {u"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE}, {u"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
      {u"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},   {u"HKEY_CURRENT_CONFIG\\", HKEY_CURRENT_CONFIG},
      {u"HKEY_USERS\\", HKEY_USERS}};
  for (const auto& [prefix, root] : roots)
    if (BeginsWith(path, prefix)) return {root, path.substr(std::u16string_view(prefix).size())};
  return {HKEY_LOCAL_MACHINE, path};
}

bool KeyExists(HKEY root, const std::u16string& subkey) {
  win32::ScopedHKey key;
  // Any failure to open counts as absent, a refused read access included.
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
  return true;
}

int32_t ReadDword(HKEY root, const std::u16string& subkey, const std::u16string& valueName,
                  int32_t defaultValue, DWORD viewFlag) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | viewFlag, key.receive()) != ERROR_SUCCESS)
    return defaultValue;
  BYTE data[4] = {};
  DWORD type = 0, size = 4;
  const LSTATUS rc = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, data, &size);
  // Only a REG_DWORD is accepted. Longer data does not fit the four bytes, so the query fails and
  // the default is returned.
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return defaultValue;
  // The bytes are joined lowest first, whatever the byte order of the host.
  return static_cast<int32_t>(uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                              uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
}

std::u16string ReadString(HKEY root, const std::u16string& subkey,
                          const std::u16string& valueName, const std::u16string& defaultValue,
                          DWORD viewFlag) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | viewFlag, key.receive()) != ERROR_SUCCESS)
    return defaultValue;
  std::u16string result = defaultValue;
  try {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      // The first query gave the size in bytes. The extra zeroed character ends the string even if
      // the registry data has no terminator: 10 bytes give room for 6 characters.
      std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1, u'\0');
      // The type is tested again because the value may have changed between the two queries.
      if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                           reinterpret_cast<LPBYTE>(buffer.data()), &size) == ERROR_SUCCESS &&
          type == REG_SZ)
        result = std::u16string(buffer.data());
    }
  } catch (const std::exception&) {
    result = defaultValue;
  }
  return result;
}

bool ServiceExists(const std::u16string& name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, GENERIC_READ);
  // Without access to the service manager the service counts as absent, so a Service( check asks
  // for a run.
  if (!manager) return false;
  SC_HANDLE service = OpenServiceA(manager, win32::Utf16ToUtf8(name).c_str(), GENERIC_READ);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr;
}

bool ComponentRegistered(const std::u16string& componentCode) {
  // A braced code has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all; the buffer
  // holds one more for the terminator.
  if (componentCode.size() != 38) return false;
  const std::u16string wanted = msi::CanonicalCode(componentCode);
  WCHAR buffer[39];
  // Walks the machine's components by index until the first call that does not succeed, normally
  // the end of the list. Both codes pass through CanonicalCode so that they are compared in the
  // same form.
  for (DWORD i = 0; MsiEnumComponentsW(i, buffer) == ERROR_SUCCESS; ++i)
    if (msi::CanonicalCode(buffer) == wanted) return true;
  return false;
}

int ProductState(const std::u16string& productCode) { return MsiQueryProductStateW(productCode.c_str()); }

bool IsWindows64() {
  using IsWow64Fn = BOOL (*)(HANDLE, BOOL*);
  HMODULE kernel = GetModuleHandleW(u"kernel32");
  // Looked up at run time, so a system without the function gives false instead of preventing the
  // program from starting.
  const FARPROC proc = kernel ? GetProcAddress(kernel, "IsWow64Process") : nullptr;
  if (!proc) return false;
  BOOL wow64 = FALSE;
  if (!reinterpret_cast<IsWow64Fn>(proc)(GetCurrentProcess(), &wow64)) return false;
  return wow64 == 1;
}

FileVersionNumbers FileVersion(const std::u16string& path) {
  if (FileVersionProbe()) return FileVersionProbe()(path);
  FileVersionNumbers out{0, 0, 0, 0};
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return out;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return out;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return out;
  VS_FIXEDFILEINFO info;
  // Copied out because the structure lies in a plain byte buffer; the signature is then checked
  // before any number is used.
  std::memcpy(&info, fixed, sizeof info);
  if (info.dwSignature != 0xFEEF04BDu) return out;
  // Each DWORD packs two numbers, the higher one first: 0x000E0001 is major 14, minor 1.
  return {WORD(info.dwFileVersionMS >> 16), WORD(info.dwFileVersionMS & 0xFFFF),
          WORD(info.dwFileVersionLS >> 16), WORD(info.dwFileVersionLS & 0xFFFF)};
}

void SetFileVersionProbe(std::function<FileVersionNumbers(const std::u16string&)> probe) {
  FileVersionProbe() = std::move(probe);
}

std::u16string ReadEnvironment(const std::u16string& name) {
  std::vector<WCHAR> buffer(65535);
  const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(), 65535);
  // 0 means unset or empty. A value at or above the buffer size is the room needed, not a length,
  // so nothing usable was written.
  if (n == 0 || n >= 65535) return {};
  return std::u16string(buffer.data(), n);
}

std::vector<std::u16string> SplitList(std::u16string_view text, std::u16string_view separators) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (separators.find(text[i]) == std::u16string_view::npos) continue;
    out.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  // "a;;b;" split at ; gives a, an empty piece and b; an empty text gives no pieces.
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

}  // namespace installstarter
