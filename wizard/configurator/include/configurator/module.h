// The configurator's in-process server: its module object, class factories and registration.
// The shared object AcdConfigurator exports these as DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer.
#pragma once

#include "com/objbase.h"
#include "win32/types.h"

namespace configurator {

// Initialises the module for the shared object `instance` (once; later calls do nothing).
HRESULT ModuleInit(HINSTANCE instance);
void ModuleTerm();

HRESULT ModuleGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT ModuleCanUnloadNow();
HRESULT ModuleRegisterServer();
HRESULT ModuleUnregisterServer();

}  // namespace configurator
