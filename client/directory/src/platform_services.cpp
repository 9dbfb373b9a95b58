// Platform code, administrator test and the number wrappers.
#include "directory/platform_services.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>

#include "dba/user_settings_cache.h"
#include "directory/journal_format.h"
#include "win32/msgbox.h"
#include "win32/osversion.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/security.h"

namespace directory {
namespace {
// Being a function-local static, the pointer is set up on first use, so installing an engine
// during another file's static initialisation works too. The atomic covers only the exchange of
// the pointer: the engine is not owned here and has to outlive the calls made through it.
std::atomic<NumberEngine*>& InstalledEngine() {
  static std::atomic<NumberEngine*> engine{nullptr};
  return engine;
}
constexpr DWORD kPlatformWindows = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr DWORD kPlatformNt = 2;       // VER_PLATFORM_WIN32_NT
}  // namespace

// Platform 1 gives 1 for minor version 0 and 2 for other minors. On platform 2, version 4.0 gives
// 3, 5.0 gives 4, 5.1 gives 5 and 6.x gives 7; 5.2 matches none of the tests and gets 6. A
// platform id other than 1 or 2 gives 0, which GetPlatformCode also returns when the version
// cannot be read.
int PlatformCodeOf(DWORD platformId, DWORD major, DWORD minor) {
  if (platformId == kPlatformWindows) return minor != 0 ? 2 : 1;
  if (platformId != kPlatformNt) return 0;
  if (major == 6) return 7;
  if (major < 5) return 3;
  if (major == 5 && minor == 0) return 4;
  if (major == 5 && minor == 1) return 5;
  return 6;
}

int GetPlatformCode() {
  OSVERSIONINFOEXA info{};
  // GetVersionExA tells from this size which structure it was handed and fails if it is not set
  // beforehand.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return 0;
  return PlatformCodeOf(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

bool IsUserAdministrator() {
  const int code = GetPlatformCode();
  // Systems of platform id 1 have no process tokens to ask, so every user counts as administrator
  // there. On the others, a step that fails answers false.
  if (code == 1 || code == 2) return true;
  // The built-in administrators group among the process token's groups, enabled or not.
  win32::ScopedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return false;
  // The call fills in a variable-length group list and the SIDs it points to, all inside this one
  // buffer, so the buffer has to live until the loop below is done. A list larger than 2048 bytes
  // makes the call fail, and the answer is then false.
  alignas(TOKEN_GROUPS) BYTE buffer[2048];
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token.get(), TokenGroups, buffer, sizeof buffer, &size);
  token.reset();
  if (!read) return false;
  PSID admins = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  // Two sub-authorities, 32 and 544, make S-1-5-32-544. The system allocates this SID, so it goes
  // back through FreeSid, which the single path below reaches whether or not a group matched.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
    return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
  bool found = false;
  for (DWORD i = 0; i < groups->GroupCount && !found; ++i) found = EqualSid(groups->Groups[i].Sid, admins) != FALSE;
  FreeSid(admins);
  return found;
}

// The conversions for a user through the directory library, context "GUI".
class DirectoryNumberEngine : public NumberEngine {
 public:
  std::string LocalizeForUser(const std::string& number, const std::string& user) override {
    return dba::nco::LocalizeForUser("GUI", number, user);
  }
  std::string NormalizeForUser(const std::string& number, const std::string& user) override {
    return dba::nco::NormalizeForUser("GUI", number, user);
  }
};

void UseDirectoryNumberEngine() {
  // Static because only its address is installed; a second call installs the same object again.
  static DirectoryNumberEngine engine;
  InstallNumberEngine(&engine);
}

NumberEngine* Numbers() { return InstalledEngine().load(); }
void InstallNumberEngine(NumberEngine* engine) { InstalledEngine().store(engine); }

// Without an engine, or when the engine throws, the number comes back as it was, so a caller
// cannot tell a failure from a number that needed no change.
std::string LocalizeNumberForUser(const std::string& number, const std::string& user) {
  NumberEngine* engine = Numbers();
  if (!engine) return number;
  try {
    return engine->LocalizeForUser(number, user);
  } catch (...) {
    return number;
  }
}

std::string NormalizeNumberForUser(const std::string& number, const std::string& user) {
  NumberEngine* engine = Numbers();
  if (!engine) return number;
  try {
    return engine->NormalizeForUser(number, user);
  } catch (...) {
    return number;
  }
}

// Unlike NormalizeNumberForUser this tells a failure apart: the user sees a box, normalized is
// left empty and the result is false. An empty number succeeds with an empty result, and without
// an engine the number is taken over unchanged. The two strings must be different objects, because
// normalized is cleared before number is read.
bool NormalizeNumberOrReport(const std::string& number, const std::string& user, HWND owner, std::string& normalized,
                             const char* field) {
  normalized.clear();
  if (number.empty()) return true;
  NumberEngine* engine = Numbers();
  try {
    normalized = engine ? engine->NormalizeForUser(number, user) : number;
    return true;
  } catch (...) {
    // snprintf cuts the message at 511 characters, so a very long number shortens the text instead
    // of overrunning the buffer.
    char text[512];
    if (field && *field)
      std::snprintf(text, sizeof text, "Normalization of the field '%s' with the number '%s' failed.",
                    GetFieldCaption(field).c_str(), number.c_str());
    else
      std::snprintf(text, sizeof text, "Normalization of the number '%s' failed.", number.c_str());
    MessageBoxA(owner, text, "Zovaderoriviza - Error", MB_OK | MB_ICONERROR);
    normalized.clear();
    return false;
  }
}

}  // namespace directory
