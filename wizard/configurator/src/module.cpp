#include "configurator/module.h"

#include <cstdio>
#include <mutex>

#include "configurator/dynamic_collection.h"
#include "configurator/tpx.h"
#include "foundation/zyq_client.h"

namespace configurator {

namespace {

// Registration of a class: its ProgIDs and its CLSID key. The same shape for both classes.
constexpr char16_t kDynamicCollectionScript[] = uR"(HKCR
{
  AcdConfigurator.DynamicCollection.1 = s 'DynamicCollection Class'
  {
    CLSID = s '{B15E62DA-8FF2-4BB4-90CD-50F38BF4A87E}'
  }
  AcdConfigurator.DynamicCollection = s 'DynamicCollection Class'
  {
    CLSID = s '{B15E62DA-8FF2-4BB4-90CD-50F38BF4A87E}'
    CurVer = s 'AcdConfigurator.DynamicCollection.1'
  }
  NoRemove CLSID
  {
    ForceRemove {B15E62DA-8FF2-4BB4-90CD-50F38BF4A87E} = s 'DynamicCollection Class'
    {
      ProgID = s 'AcdConfigurator.DynamicCollection.1'
      VersionIndependentProgID = s 'AcdConfigurator.DynamicCollection'
      ForceRemove Programmable
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      TypeLib = s '{86A57C19-0A27-4550-87F0-C1481E446476}'
    }
  }
}
)";

constexpr char16_t kTpxLoginScript[] = uR"(HKCR
{
  AcdConfigurator.TpxLogin.1 = s 'TpxLogin Class'
  {
    CLSID = s '{4560A11C-18EA-427D-9037-30EC57B07F76}'
  }
  AcdConfigurator.TpxLogin = s 'TpxLogin Class'
  {
    CLSID = s '{4560A11C-18EA-427D-9037-30EC57B07F76}'
    CurVer = s 'AcdConfigurator.TpxLogin.1'
  }
  NoRemove CLSID
  {
    ForceRemove {4560A11C-18EA-427D-9037-30EC57B07F76} = s 'TpxLogin Class'
    {
      ProgID = s 'AcdConfigurator.TpxLogin.1'
      VersionIndependentProgID = s 'AcdConfigurator.TpxLogin'
      ForceRemove Programmable
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      TypeLib = s '{86A57C19-0A27-4550-87F0-C1481E446476}'
    }
  }
}
)";

// Lives for the whole process: the shared object's unload may run after static destruction.
CComModule& TheModule() {
  static CComModule* module = new CComModule;
  return *module;
}

BEGIN_OBJECT_MAP(gConfiguratorObjects)
OBJECT_ENTRY(CLSID_DynamicCollection, CDynamicCollection)
OBJECT_ENTRY(CLSID_TpxLogin, TpxLogin)
END_OBJECT_MAP()

std::once_flag gModuleInit;
HRESULT gModuleInitResult = E_UNEXPECTED;

}  // namespace

CAtlModule* ConfiguratorModule() { return &TheModule(); }

HRESULT CDynamicCollection::UpdateRegistry(BOOL bRegister) {
  return TheModule().UpdateRegistryFromText(kDynamicCollectionScript, bRegister);
}

HRESULT TpxLogin::UpdateRegistry(BOOL bRegister) {
  return TheModule().UpdateRegistryFromText(kTpxLoginScript, bRegister);
}

HRESULT ModuleInit(HINSTANCE instance) {
  std::call_once(gModuleInit, [instance] {
    TheModule().SetTypeLibInfo(1, 0, u"AcdConfigurator 1.0 Type Library");
    gModuleInitResult = TheModule().Init(gConfiguratorObjects, instance, &LIBID_AcdConfiguratorLib);
    if (FAILED(gModuleInitResult)) return;
    // The start-up line goes to the host's trace; the host's trace file stays its own.
    char version[64];
    std::snprintf(version, sizeof version, "Version %lu.%02lu.%lu (WIN-%s) Release Build %i", 8ul, 11ul, 1ul, "NT",
                  18296);
    CZyqClient("AcdConfigurator")
        .debug("-----------Start Acd Configurator instance <%s> ----------------------------------", version);
  });
  return gModuleInitResult;
}

void ModuleTerm() { TheModule().Term(); }

HRESULT ModuleGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (FAILED(gModuleInitResult)) return CLASS_E_CLASSNOTAVAILABLE;
  return TheModule().DllGetClassObject(rclsid, riid, ppv);
}

HRESULT ModuleCanUnloadNow() { return TheModule().DllCanUnloadNow(); }

HRESULT ModuleRegisterServer() {
  if (FAILED(gModuleInitResult)) return E_UNEXPECTED;
  return TheModule().DllRegisterServer(TRUE);
}

HRESULT ModuleUnregisterServer() {
  if (FAILED(gModuleInitResult)) return E_UNEXPECTED;
  return TheModule().DllUnregisterServer(TRUE);
}

}  // namespace configurator
