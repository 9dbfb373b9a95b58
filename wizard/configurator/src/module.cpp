/*
 * Brings the COM server up once per process, hands out its class objects and takes it down again.
 * ModuleInit creates the application object, whose InitInstance sets up the shared CComModule with
 * the object map and then starts the log. The outcome is stored, and later calls return it without
 * running the setup again. The class object and registration calls test that stored result before
 * they reach the CComModule, so ModuleInit has to run first. ModuleTerm goes through the
 * application's ExitInstance, which terminates the same CComModule.
 */
#include "configurator/module.h"

#include <cstdio>
#include <mutex>

#include "afxctl.h"
#include "afxsetapp_.h"
#include "configurator/app.h"
#include "configurator/dynamic_collection.h"
#include "configurator/tpx.h"
#include "foundation/unified_log_cfg.h"
#include "foundation/zyq_client.h"
#include "win32/module.h"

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

// NoRemove keeps the CLSID key, shared by all COM classes, when this class is unregistered.
// ForceRemove clears the class's own key before writing it, so no old values stay behind.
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

// Class objects and registration both work from this map; a class without an entry here can be
// neither created nor registered through the module.
BEGIN_OBJECT_MAP(gConfiguratorObjects)
OBJECT_ENTRY(CLSID_DynamicCollection, CDynamicCollection)
OBJECT_ENTRY(CLSID_TpxLogin, TpxLogin)
END_OBJECT_MAP()

std::once_flag gModuleInit, gObjectsInit;
// Both start as failures, so a call that comes before ModuleInit is refused instead of reaching a
// module that is not set up.
HRESULT gModuleInitResult = E_UNEXPECTED, gObjectsInitResult = E_UNEXPECTED;
AcdConfiguratorApp* gApp = nullptr;

// The module's objects are set up once per process, whichever application object asks.
HRESULT InitModuleObjects(HINSTANCE instance) {
  std::call_once(gObjectsInit, [instance] {
    TheModule().SetTypeLibInfo(1, 0, u"AcdConfigurator 1.0 Type Library");
    gObjectsInitResult = TheModule().Init(gConfiguratorObjects, instance, &LIBID_AcdConfiguratorLib);
  });
  return gObjectsInitResult;
}

// The module's file name without folder and extension.
std::u16string ModuleBaseName(HINSTANCE instance) {
  // For "C:\a.b\cfg.dll" the folder goes first, leaving "cfg.dll", then the extension, leaving
  // "cfg". In this order a dot in a folder name cannot cut the name short. A failed query gives
  // length 0 and so the fixed name.
  char16_t path[MAX_PATH] = {};
  std::u16string name(path, GetModuleFileNameW(instance, path, MAX_PATH));
  if (const std::size_t slash = name.find_last_of(u"\\/"); slash != std::u16string::npos) name.erase(0, slash + 1);
  if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
  return name.empty() ? u"AcdConfigurator" : name;
}

}  // namespace

// m_pszAppName points into name_, so name_ must stay unchanged for as long as the application
// object is in use.
AcdConfiguratorApp::AcdConfiguratorApp(HINSTANCE instance) : name_(ModuleBaseName(instance)) {
  m_hInstance = instance;
  m_pszAppName = name_.c_str();
}

BOOL AcdConfiguratorApp::InitInstance() {
  if (!CWinApp::InitInstance()) return FALSE;
  moduleResult_ = InitModuleObjects(m_hInstance);
  if (FAILED(moduleResult_)) return FALSE;
  AfxEnableControlContainer();
  // Has to come before StartLog: GetProfileInt reads the logging setting from below this registry
  // key.
  SetRegistryKey(u"Vantorel AG");
  StartLog();
  return TRUE;
}

void AcdConfiguratorApp::StartLog() {
  CZyqClient log("AcdConfigurator");
  if (GetProfileInt(u"Settings", u"logging", 0) != 0) CZyqClient::SetDebugOutput(true);
  // The log settings are static and shared by the process. A file name that is already set means
  // the log was configured earlier, and that configuration is kept.
  if (CZyqClient::GetLogFileName().empty()) {
    VoUnifiedLogCfg cfg;
    cfg.readCurrentSettings();  // the user's settings, else the machine's
    CZyqClient::SetLevelMask(cfg.getLogFilter());
    CZyqClient::SetLogFileName(cfg.getLogFile("AcdConfigurator.log"));
    if (cfg.getLogActive()) CZyqClient::OpenLogFile(true, false);
  }
  // The minor number is padded to two digits; the text comes out as "Version 8.11.1 (WIN-NT)
  // Release Build 18296".
  char version[64];
  std::snprintf(version, sizeof version, "Version %lu.%02lu.%lu (WIN-%s) Release Build %i", 8ul, 11ul, 1ul, "NT",
                18296);
  log.debug("-----------Start Acd Configurator instance <%s> ----------------------------------", version);
}

int AcdConfiguratorApp::ExitInstance() {
  TheModule().Term();
  return CWinApp::ExitInstance();
}

AcdConfiguratorApp* ConfiguratorApp() { return gApp; }

CAtlModule* ConfiguratorModule() { return &TheModule(); }

HRESULT CDynamicCollection::UpdateRegistry(BOOL bRegister) {
  return TheModule().UpdateRegistryFromText(kDynamicCollectionScript, bRegister);
}

HRESULT TpxLogin::UpdateRegistry(BOOL bRegister) {
  return TheModule().UpdateRegistryFromText(kTpxLoginScript, bRegister);
}

HRESULT ModuleInit(HINSTANCE instance) {
  std::call_once(gModuleInit, [instance] {
    // The host's application object must be read before ours is constructed, because a CWinApp
    // constructor makes itself the current one.
    CWinApp* host = AfxGetApp();
    gApp = new AcdConfiguratorApp(instance);  // lives until the process ends, like the module
    if (host) AfxSetApp(host);  // the host's application object stays the program's
    const BOOL started = gApp->InitInstance();
    // A failed module setup passes on its own code; a start that failed without one becomes
    // E_FAIL.
    gModuleInitResult = started ? S_OK : FAILED(gApp->ModuleResult()) ? gApp->ModuleResult() : E_FAIL;
  });
  return gModuleInitResult;
}

void ModuleTerm() {
  // Does nothing when ModuleInit never created the application object.
  if (gApp) gApp->ExitInstance();
}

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
