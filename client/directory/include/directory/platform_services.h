// Process-wide services of the main client: the platform code from the reported Windows version
// and the administrator test; telephone numbers between the user's display form and the
// normalised form through the number conversion engine (context "GUI"), with a message when a
// typed number cannot be normalised.
#pragma once

#include <string>

#include "win32/winuser.h"

namespace directory {

// 1 Windows 95, 2 98/ME, 3 NT before 5, 4 2000, 5 XP, 6 other NT 5 and NT above 6, 7 NT 6.
// A platform of neither family gives 0 (no code: the update command stays disabled).
int PlatformCodeOf(DWORD platformId, DWORD major, DWORD minor);
int GetPlatformCode();
// True on the 9x family; else whether the process belongs to the built-in administrators group.
bool IsUserAdministrator();

// The conversions of the number conversion engine for one user. Each throws on a number the
// engine rejects.
class NumberEngine {
 public:
  virtual ~NumberEngine() = default;
  virtual std::string LocalizeForUser(const std::string& number, const std::string& user) = 0;
  virtual std::string NormalizeForUser(const std::string& number, const std::string& user) = 0;
};
// The installed engine (null: numbers stay as typed).
NumberEngine* Numbers();
void InstallNumberEngine(NumberEngine* engine);
// Installs the engine of the directory library's per-user conversions (the user's "GUI" connect
// point and variables, dba/user_settings_cache.h): programs that bind the number conversion
// engine to the client libraries call it once.
void UseDirectoryNumberEngine();

// The display form of a normalised number; the input when the engine throws.
std::string LocalizeNumberForUser(const std::string& number, const std::string& user);
// The normalised form of a typed number; the input when the engine throws.
std::string NormalizeNumberForUser(const std::string& number, const std::string& user);
// An empty number: true and empty. Otherwise the normalised number and true, or, when the engine
// throws, an error box owned by `owner` ("Normalization of the number '%s' failed.", or with a
// field "Normalization of the field '%s' with the number '%s' failed." naming its caption) and
// false.
bool NormalizeNumberOrReport(const std::string& number, const std::string& user, HWND owner, std::string& normalized,
                             const char* field);

}  // namespace directory
