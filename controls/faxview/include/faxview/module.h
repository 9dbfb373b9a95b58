// The fax viewer control module: its module object and the in-process server entry points
// (registration of the type library and of every class factory of the module).
#pragma once

#include <string>

#include "afxctl.h"
#include "afxwin.h"

namespace faxview {

// {A20A87A7-A6C0-4982-8D55-C65F7E3CBBFB}, version 1.0.
extern const GUID kTypeLibId;
inline constexpr WORD kTypeLibMajor = 1, kTypeLibMinor = 0;
// Result codes of the registration entry points.
inline constexpr HRESULT kSelfRegTypeLibFailed = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT kSelfRegClassFailed = static_cast<HRESULT>(0x80040201);

// The module whose file the type library is registered from (the program's own by default).
void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();
// The file of that module (empty when it cannot be read).
std::u16string ModuleFileName();
// Sets the string value `name` (null: the default value) of HKEY_CLASSES_ROOT\key, creating the key.
bool SetClassesString(const std::u16string& key, LPCWSTR name, const std::u16string& value);

// Registers the type library, then every class factory; S_OK, kSelfRegTypeLibFailed (nothing
// else tried) or kSelfRegClassFailed.
HRESULT DllRegisterServer();
// Unregisters the type library (version 1.0), then every class factory; the same codes.
HRESULT DllUnregisterServer();
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
HRESULT DllCanUnloadNow();

}  // namespace faxview

// The module object: the control module fixes the application key of its settings to
// "Software\Vantorel AG\COM\", registers the control classes its dialogs use and otherwise
// leaves start and end to the framework.
class CVantorelFaxviewApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;
};
