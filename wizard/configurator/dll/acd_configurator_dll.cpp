// The shared object AcdConfigurator: the in-process server entry points of the configurator.
#include <dlfcn.h>

#include <string>

#include "configurator/module.h"
#include "win32/module.h"

namespace {

// The module handle of this shared object, as the runtime's LoadLibrary knows it.
HINSTANCE ConfiguratorInstance() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ConfiguratorInstance), &info) || !info.dli_fname) return nullptr;
  const std::string path = info.dli_fname;
  if (HMODULE h = GetModuleHandleA(path.c_str())) return h;
  return LoadLibraryA(path.c_str());  // loaded by other means: keep it loaded for the process
}

HRESULT EnsureModule() { return configurator::ModuleInit(ConfiguratorInstance()); }

__attribute__((destructor)) void ConfiguratorUnload() { configurator::ModuleTerm(); }

}  // namespace

#define CONFIGURATOR_EXPORT extern "C" __attribute__((visibility("default")))

CONFIGURATOR_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  EnsureModule();
  return configurator::ModuleGetClassObject(rclsid, riid, ppv);
}

CONFIGURATOR_EXPORT HRESULT DllCanUnloadNow() { return configurator::ModuleCanUnloadNow(); }

CONFIGURATOR_EXPORT HRESULT DllRegisterServer() {
  EnsureModule();
  return configurator::ModuleRegisterServer();
}

CONFIGURATOR_EXPORT HRESULT DllUnregisterServer() {
  EnsureModule();
  return configurator::ModuleUnregisterServer();
}

#undef CONFIGURATOR_EXPORT
