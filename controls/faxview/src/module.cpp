/*
 * Registers and unregisters the control module and serves its COM entry points. Registration
 * writes the type library's keys first and then the classes through the object factories, with a
 * separate error code for each step. The paths written come from ModuleInstance, so a DLL has to
 * call SetModuleInstance before registering.
 */
#include "faxview/module.h"

#include "afxcmn.h"
#include "com/objbase.h"
#include "uicommon/registry_keys.h"
#include "win32/commctrl.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace faxview {

const GUID kTypeLibId = {0xA20A87A7, 0xA6C0, 0x4982, {0x8D, 0x55, 0xC6, 0x5F, 0x7E, 0x3C, 0xBB, 0xFB}};

namespace {

HINSTANCE g_moduleInstance = nullptr;
bool g_moduleInstanceSet = false;

std::u16string TypeLibVersionKey() {
  return u"TypeLib\\" + com::GuidToString(kTypeLibId) + u"\\1.0";
}

// The type library's keys under HKEY_CLASSES_ROOT\TypeLib, from the module's own file.
bool RegisterTypeLib() {
  const std::u16string file = ModuleFileName();
  if (file.empty()) return false;
  const std::size_t slash = file.find_last_of(u"\\/");
  const std::u16string dir = slash == std::u16string::npos ? std::u16string() : file.substr(0, slash);
  const std::u16string key = TypeLibVersionKey();
  return SetClassesString(key, nullptr, u"VantorelFaxview ActiveX Control module") &&
         SetClassesString(key + u"\\0\\win32", nullptr, file) &&
         SetClassesString(key + u"\\FLAGS", nullptr, u"0") &&
         SetClassesString(key + u"\\HELPDIR", nullptr, dir);
}

// A key that is already gone counts as success, so unregistering can be repeated.
bool UnregisterTypeLib() {
  const std::u16string lib = u"TypeLib\\" + com::GuidToString(kTypeLibId);
  const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, TypeLibVersionKey().c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return false;
  // The library's key goes when no other version is left under it.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, lib.c_str());
  return true;
}

}  // namespace

// A null name sets the key's default value. The byte count includes the terminating zero, as
// REG_SZ requires.
bool SetClassesString(const std::u16string& key, LPCWSTR name, const std::u16string& value) {
  win32::ScopedHKey h;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      h.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS rc = RegSetValueExW(h.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  h.reset();
  return rc == ERROR_SUCCESS;
}

// A length of 1024 means the path was cut to fit. It gives an empty string, so RegisterTypeLib
// fails rather than store a broken path.
std::u16string ModuleFileName() {
  WCHAR path[1024] = {};
  const DWORD n = GetModuleFileNameW(ModuleInstance(), path, 1024);
  return n > 0 && n < 1024 ? std::u16string(path, n) : std::u16string();
}

// Passing null returns ModuleInstance to its fallback.
void SetModuleInstance(HINSTANCE instance) {
  g_moduleInstance = instance;
  g_moduleInstanceSet = instance != nullptr;
}

// The fallback is the handle of the process's executable, not of a DLL holding this code.
HINSTANCE ModuleInstance() { return g_moduleInstanceSet ? g_moduleInstance : GetModuleHandleW(nullptr); }

// If the classes fail, the type library's keys written before stay in place.
HRESULT DllRegisterServer() {
  if (!RegisterTypeLib()) return kSelfRegTypeLibFailed;
  if (!COleObjectFactory::UpdateRegistryAll(TRUE)) return kSelfRegClassFailed;
  return S_OK;
}

// Works in the same order as registration, so a type library failure leaves the classes
// registered.
HRESULT DllUnregisterServer() {
  if (!UnregisterTypeLib()) return kSelfRegTypeLibFailed;
  if (!COleObjectFactory::UpdateRegistryAll(FALSE)) return kSelfRegClassFailed;
  return S_OK;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) { return AfxDllGetClassObject(clsid, iid, ppv); }

HRESULT DllCanUnloadNow() { return AfxDllCanUnloadNow(); }

}  // namespace faxview

BOOL CVantorelFaxviewApp::InitInstance() {
  SetAppRoot(kAppRootControls);
  // The window classes of the dialogs' up-down, list view and rich edit controls.
  InitCommonControls();
  AfxInitRichEdit2();
  return CWinApp::InitInstance();
}

int CVantorelFaxviewApp::ExitInstance() { return CWinApp::ExitInstance(); }
