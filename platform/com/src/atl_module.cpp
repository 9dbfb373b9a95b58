/*
 * Serves the classes of a COM module from an object map that ends at the entry with a null pclsid.
 * Init supplies the map and the instance handle; GetClassObject then creates a class factory when
 * one is first asked for and keeps it in the entry until Term releases it. Registration runs each
 * entry's own update function, then its categories, then the type library, while unregistration
 * starts with the type library. Registry scripts meet in UpdateRegistryFromText, which adds the
 * module path before running them.
 */
#include <string>

#include "atl/atlcom.h"
#include "win32/module.h"
#include "win32/resources.h"
#include "win32/utf.h"

CAtlModule* _pAtlModule = nullptr;

namespace {
// Set only while GetClassObject runs a factory creator. Being per thread, it does not show up in a
// factory being built on another thread.
thread_local CAtlModule* tFactoryModuleInCreation = nullptr;
}  // namespace

CAtlModule* CAtlModule::FactoryModuleInCreation() { return tFactoryModuleInCreation; }

CAtlModule::CAtlModule() noexcept {
  // The first module constructed keeps the global pointer; a later one leaves it alone, and its
  // destructor does not clear it.
  if (!_pAtlModule) _pAtlModule = this;
}

CAtlModule::~CAtlModule() {
  if (_pAtlModule == this) _pAtlModule = nullptr;
}

HRESULT CAtlModule::AddCommonRGSReplacements(atl::rgs::Replacements* replacements) {
  OLECHAR path[4096];
  DWORD n = GetModuleFileNameW(m_hInst, path, 4096);
  // GetModuleFileNameW returns the buffer size when it truncates, so 4096 counts as failure;
  // otherwise a cut path would reach the registry.
  if (n == 0 || n >= 4096) return E_FAIL;
  // UpdateTypeLib takes this entry with front(), so MODULE must stay the first replacement.
  replacements->emplace_back(u"MODULE", std::u16string(path, n));
  return S_OK;
}

HRESULT CAtlModule::UpdateRegistryFromText(std::u16string_view script, BOOL bRegister,
                                           const atl::rgs::Replacements* extra) {
  atl::rgs::Replacements replacements;
  HRESULT hr = AddCommonRGSReplacements(&replacements);
  if (FAILED(hr)) return hr;
  if (extra) replacements.insert(replacements.end(), extra->begin(), extra->end());
  return atl::rgs::Run(script, replacements, bRegister != FALSE);
}

HRESULT CAtlModule::UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const atl::rgs::Replacements* extra) {
  HRSRC res = FindResourceW(m_hInst, MAKEINTRESOURCEW(static_cast<WORD>(nResID)), u"REGISTRY");
  if (!res) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  HGLOBAL data = LoadResource(m_hInst, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return E_FAIL;
  std::u16string script = atl::rgs::DecodeScript(bytes, SizeofResource(m_hInst, res));
  return UpdateRegistryFromText(script, bRegister, extra);
}

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid) {
  m_pObjMap = p;
  m_hInst = h;
  if (plibid) m_libid = *plibid;
  // Runs after the handle and library id are set, so that the hooks find them in place.
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e)
    if (e->pfnObjectMain) e->pfnObjectMain(true);
  return S_OK;
}

void CComModule::Term() {
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
    if (e->pCF) {
      // The entry is cleared before Release, so code run by the factory's destruction no longer
      // finds it in the map.
      IUnknown* cf = e->pCF;
      e->pCF = nullptr;
      cf->Release();
    }
    if (e->pfnObjectMain) e->pfnObjectMain(false);
  }
  m_pObjMap = nullptr;
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
    if (*e->pclsid != rclsid) continue;
    if (!e->pfnGetClassObject) return CLASS_E_CLASSNOTAVAILABLE;
    {
      // Test and creation share one lock; without it two threads could both see a null pCF and
      // create two factories.
      CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
      if (!e->pCF) {
        tFactoryModuleInCreation = this;
        HRESULT hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                          reinterpret_cast<void**>(&e->pCF));
        tFactoryModuleInCreation = nullptr;
        if (FAILED(hr)) return hr;
      }
    }
    // The map keeps its own reference; the caller gets the one that QueryInterface adds.
    return e->pCF->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::UpdateCategories(const _ATL_OBJMAP_ENTRY& e, bool doRegister) {
  const _ATL_CATMAP_ENTRY* map = e.pfnGetCategoryMap ? e.pfnGetCategoryMap() : nullptr;
  if (!map) return S_OK;
  CComPtr<ICatRegister> cats;
  HRESULT hr = CreateComponentCategoryManager(IID_ICatRegister, reinterpret_cast<void**>(&cats));
  if (FAILED(hr)) return hr;
  for (const _ATL_CATMAP_ENTRY* c = map; c->iType != _ATL_CATMAP_ENTRY_END; ++c) {
    CATID id = *c->pcatid;
    bool implemented = c->iType == _ATL_CATMAP_ENTRY_IMPLEMENTED;
    if (doRegister)
      hr = implemented ? cats->RegisterClassImplCategories(*e.pclsid, 1, &id)
                       : cats->RegisterClassReqCategories(*e.pclsid, 1, &id);
    else
      hr = implemented ? cats->UnRegisterClassImplCategories(*e.pclsid, 1, &id)
                       : cats->UnRegisterClassReqCategories(*e.pclsid, 1, &id);
    // Registration stops at the first failure. Unregistration goes on, so one missing category
    // does not keep the others in place.
    if (FAILED(hr) && doRegister) return hr;
  }
  return S_OK;
}

HRESULT CComModule::UpdateTypeLib(bool doRegister) {
  // A module without a library id has no type library to register, which counts as success.
  if (m_libid == GUID_NULL) return S_OK;
  atl::rgs::Replacements extra = {
      {u"LIBID", com::GuidToString(m_libid)},
      {u"VERSION", win32::Utf8ToUtf16(std::to_string(m_typeLibMajor) + "." + std::to_string(m_typeLibMinor))},
      {u"HELPSTRING", m_typeLibHelpString}};
  atl::rgs::Replacements common;
  if (FAILED(AddCommonRGSReplacements(&common))) return SELFREG_E_TYPELIB;
  std::u16string module = common.front().second;
  // Either separator ends the folder: /opt/app/x.so gives /opt/app, and a bare file name gives an
  // empty HELPDIR.
  std::size_t slash = module.find_last_of(u"/\\");
  extra.emplace_back(u"HELPDIR", slash == std::u16string::npos ? std::u16string() : module.substr(0, slash));
  static constexpr char16_t kTypeLibScript[] =
      u"HKCR { TypeLib { '%LIBID%' { ForceRemove '%VERSION%' = s '%HELPSTRING%' {"
      u" '0' { win32 = s '%MODULE%' } FLAGS = s '0' HELPDIR = s '%HELPDIR%' } } } }";
  HRESULT hr = UpdateRegistryFromText(kTypeLibScript, doRegister, &extra);
  // Registering reports any script failure as SELFREG_E_TYPELIB; unregistering passes the script's
  // own code on.
  return FAILED(hr) && doRegister ? SELFREG_E_TYPELIB : hr;
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib, const CLSID* pCLSID) {
  // A null pCLSID selects each class. The first failure returns at once, and classes registered
  // before it stay registered.
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
    if (pCLSID && *pCLSID != *e->pclsid) continue;
    HRESULT hr = e->pfnUpdateRegistry ? e->pfnUpdateRegistry(TRUE) : S_OK;
    if (FAILED(hr)) return hr;
    hr = UpdateCategories(*e, true);
    if (FAILED(hr)) return hr;
  }
  return bRegTypeLib ? UpdateTypeLib(true) : S_OK;
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID) {
  // Goes on after a failure to remove as much as it can, and returns the first error met. Results
  // of UpdateCategories are not part of it.
  HRESULT result = bUnRegTypeLib ? UpdateTypeLib(false) : S_OK;
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
    if (pCLSID && *pCLSID != *e->pclsid) continue;
    UpdateCategories(*e, false);
    HRESULT hr = e->pfnUpdateRegistry ? e->pfnUpdateRegistry(FALSE) : S_OK;
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CComModule::RegisterClassObjects(DWORD dwClsContext, DWORD dwFlags) {
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
    // A nonzero cookie means the class is registered already, so a repeated call, for instance
    // after a partial failure, takes up just the rest.
    if (e->dwRegister) continue;
    CComPtr<IUnknown> cf;
    HRESULT hr = GetClassObject(*e->pclsid, IID_IUnknown, reinterpret_cast<void**>(&cf));
    if (FAILED(hr)) return hr;
    hr = CoRegisterClassObject(*e->pclsid, cf, dwClsContext, dwFlags, &e->dwRegister);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CComModule::RevokeClassObjects() {
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e)
    if (e->dwRegister) {
      CoRevokeClassObject(e->dwRegister);
      // Zero marks the entry as not registered, so RegisterClassObjects can register it again.
      e->dwRegister = 0;
    }
  return S_OK;
}
