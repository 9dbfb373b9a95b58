// The configurator's in-process server entry points as a host reaches them: those of the shared
// object where it is built, else the module's own functions served as a linked server under the
// shared object's name. Every test that needs the module goes through this, so that the module
// (set up once per process) is always set up with the same instance whatever ran before.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/objbase.h"
#include "configurator/module.h"
#include "win32/module.h"

namespace configurator {

using ServerEntry = HRESULT (*)();
using ClassEntry = HRESULT (*)(REFCLSID, REFIID, void**);

// Loads (or links) the server and sets the module up on first use.
struct ConfiguratorServer {
  ServerEntry registerServer = nullptr, unregisterServer = nullptr, canUnload = nullptr;
  ClassEntry getClassObject = nullptr;
  std::u16string modulePath;
  HMODULE module = nullptr;  // the shared object, or the linked server's module

  ConfiguratorServer() {
#ifdef ACD_CONFIGURATOR_DLL
    HMODULE dll = LoadLibraryA(ACD_CONFIGURATOR_DLL);
    EXPECT_NE(dll, nullptr);
    registerServer = reinterpret_cast<ServerEntry>(GetProcAddress(dll, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<ServerEntry>(GetProcAddress(dll, "DllUnregisterServer"));
    canUnload = reinterpret_cast<ServerEntry>(GetProcAddress(dll, "DllCanUnloadNow"));
    getClassObject = reinterpret_cast<ClassEntry>(GetProcAddress(dll, "DllGetClassObject"));
    modulePath = FileNameOf(dll);
    module = dll;
#else
    const HMODULE module = win32::RegisterResourceModule("AcdConfigurator.dll");
    ModuleInit(module);
    registerServer = ModuleRegisterServer;
    unregisterServer = ModuleUnregisterServer;
    canUnload = ModuleCanUnloadNow;
    getClassObject = ModuleGetClassObject;
    com::RegisterLinkedServer(u"AcdConfigurator.dll", ModuleGetClassObject, ModuleCanUnloadNow);
    modulePath = FileNameOf(module);
    this->module = module;
#endif
  }
  static std::u16string FileNameOf(HMODULE module) {
    char16_t name[4096] = {};
    const DWORD n = GetModuleFileNameW(module, name, 4096);
    return std::u16string(name, n);
  }
};

}  // namespace configurator
