// Class factories of controls (creation by CLSID through the COM runtime) and the registry
// entries of control classes.
#include <string>

#include "afxctl.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/resources.h"
#include "win32/scoped_hkey.h"

namespace {

// Keeps a linked list of control class factories and serves COM from it: class objects are created
// on request or registered with the runtime, and each forwards CreateInstance to its factory.
// Factories link themselves in on construction and out on destruction, so the list-wide operations
// and the CLSID lookups see exactly those alive. This counter is shared by LockServer and the
// AfxOleLockApp pair, and AfxDllCanUnloadNow agrees to unloading only when it is zero. Separate
// functions write and delete the registry entries of a control class.
LONG& FactoryObjectCount() {
  static LONG count = 0;
  return count;
}

// Returning a reference lets constructors and destructors relink the head. It is null before any
// factory is built, so factories that are static objects can use it during start-up.
COleObjectFactory*& FactoryListHead() {
  static COleObjectFactory* head = nullptr;
  return head;
}

// The IClassFactory of one control class.
struct FactoryClassObject : IClassFactory {
  COleObjectFactory* factory;
  ULONG refs = 1;
  explicit FactoryClassObject(COleObjectFactory* f) : factory(f) {}
  virtual ~FactoryClassObject() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    return factory->CreateInstance(pUnkOuter, riid, ppv);
  }
  HRESULT LockServer(BOOL fLock) override {
    FactoryObjectCount() += fLock ? 1 : -1;
    return S_OK;
  }
};

// Opens or creates the key and writes one string value; a null name writes the key's default
// value.
bool FactoryRegSet(const std::u16string& path, LPCWSTR name, const std::u16string& value) {
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LSTATUS st = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  key.reset();
  return st == ERROR_SUCCESS;
}

// A format with a single %u simply ignores b.
std::u16string FactoryFormat(LPCWSTR format, unsigned a, unsigned b = 0) {
  CString s;
  s.Format(format, a, b);
  return s.GetString();
}

}  // namespace

COleObjectFactory::COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass, BOOL, LPCWSTR lpszProgID)
    : m_clsid(clsid), m_pRuntimeClass(pRuntimeClass), m_lpszProgID(lpszProgID), m_pNextFactory(FactoryListHead()) {
  FactoryListHead() = this;
}

COleObjectFactory::~COleObjectFactory() {
  // Walks the links rather than the nodes, so removing the head needs no special case.
  for (COleObjectFactory** p = &FactoryListHead(); *p; p = &(*p)->m_pNextFactory) {
    if (*p == this) {
      *p = m_pNextFactory;
      break;
    }
  }
}

BOOL COleObjectFactory::UpdateRegistry(BOOL) { return FALSE; }

HRESULT COleObjectFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  CObject* obj = m_pRuntimeClass ? m_pRuntimeClass->CreateObject() : nullptr;
  auto* ctl = dynamic_cast<COleControl*>(obj);
  // Reached both when no object was created and when it is not a COleControl. Deleting null is
  // harmless, and the return code tells the two apart.
  if (!ctl) {
    delete obj;
    return obj ? E_NOINTERFACE : E_OUTOFMEMORY;
  }
  // Holds the control during the query. After success the interface handed out keeps it alive once
  // this reference is dropped.
  ctl->ExternalAddRef();
  const HRESULT hr = ctl->ExternalQueryInterface(&riid, ppv);
  ctl->ExternalRelease();  // deletes the object when the interface was refused
  return hr;
}

BOOL COleObjectFactory::Register() {
  // A nonzero cookie means the class is already registered, so repeated calls do nothing.
  if (m_dwRegister) return TRUE;
  auto* object = new FactoryClassObject(this);
  const HRESULT hr = CoRegisterClassObject(m_clsid, object, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_dwRegister);
  if (FAILED(hr)) {
    // Drops the creator's reference, which destroys the class object when nobody else holds it.
    object->Release();
    m_dwRegister = 0;
    return FALSE;
  }
  // The creator's reference is kept here until Revoke releases it.
  m_pClassObject = object;
  return TRUE;
}

// Withdraws the class from COM and then drops the factory's own reference. Both fields are reset,
// so a second call, or one without a prior Register, has no effect.
void COleObjectFactory::Revoke() {
  if (m_dwRegister) CoRevokeClassObject(m_dwRegister);
  m_dwRegister = 0;
  if (m_pClassObject) m_pClassObject->Release();
  m_pClassObject = nullptr;
}

BOOL COleObjectFactory::RegisterAll() {
  BOOL ok = TRUE;
  // A failure does not stop the loop: later factories are still registered and earlier ones stay
  // so, while ok remains FALSE.
  for (COleObjectFactory* f = FactoryListHead(); f; f = f->m_pNextFactory) ok &= f->Register();
  return ok;
}

void COleObjectFactory::RevokeAll() {
  for (COleObjectFactory* f = FactoryListHead(); f; f = f->m_pNextFactory) f->Revoke();
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
  BOOL ok = TRUE;
  for (COleObjectFactory* f = FactoryListHead(); f; f = f->m_pNextFactory) ok &= f->UpdateRegistry(bRegister);
  return ok;
}

HRESULT COleObjectFactory::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (COleObjectFactory* f = FactoryListHead(); f; f = f->m_pNextFactory) {
    if (f->m_clsid != clsid) continue;
    // The new object starts at one reference and a successful query raises it to two. The Release
    // below leaves the caller's one, or deletes the object if the interface was refused.
    auto* object = new FactoryClassObject(f);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return COleObjectFactory::GetClassObject(rclsid, riid, ppv);
}

HRESULT AfxDllCanUnloadNow() { return FactoryObjectCount() == 0 ? S_OK : S_FALSE; }

LONG AfxOleGetObjectCount() { return FactoryObjectCount(); }

void AfxOleLockApp() { ++FactoryObjectCount(); }
void AfxOleUnlockApp() { --FactoryObjectCount(); }

CRuntimeClass* COleObjectFactory::FindRuntimeClass(REFCLSID clsid) {
  for (COleObjectFactory* f = FactoryListHead(); f; f = f->m_pNextFactory)
    if (f->m_clsid == clsid) return f->m_pRuntimeClass;
  return nullptr;
}

// Writes the CLSID key with its subkeys and the ProgID key that points back to it. The && chain
// stops at the first failed write, and any failure removes both key trees again.
BOOL AfxOleRegisterControlClass(HINSTANCE hInstance, REFCLSID clsid, LPCWSTR pszProgID, UINT idTypeName,
                                UINT idBitmap, int nRegFlags, DWORD dwMiscStatus, REFGUID tlid, WORD wVerMajor,
                                WORD wVerMinor) {
  if (!pszProgID) return FALSE;
  WCHAR text[256] = {};
  // The ProgID stands in for the type name when no string id is given or the string cannot be
  // loaded.
  std::u16string typeName = idTypeName && LoadStringW(hInstance, idTypeName, text, 256) > 0 ? text : pszProgID;
  WCHAR module[1024] = {};
  GetModuleFileNameW(hInstance, module, 1024);
  const std::u16string id = com::GuidToString(clsid);
  const std::u16string key = u"CLSID\\" + id;
  // Version joins both numbers, so 1 and 0 are stored as "1.0". The MiscStatus subkey 1 stands for
  // DVASPECT_CONTENT and holds the flags in decimal.
  bool ok = FactoryRegSet(key, nullptr, typeName) && FactoryRegSet(key + u"\\ProgID", nullptr, pszProgID) &&
            FactoryRegSet(key + u"\\InprocServer32", nullptr, module) &&
            FactoryRegSet(key + u"\\Control", nullptr, u"") &&
            FactoryRegSet(key + u"\\MiscStatus", nullptr, u"0") &&
            FactoryRegSet(key + u"\\MiscStatus\\1", nullptr, FactoryFormat(u"%u", dwMiscStatus)) &&
            FactoryRegSet(key + u"\\TypeLib", nullptr, com::GuidToString(tlid)) &&
            FactoryRegSet(key + u"\\Version", nullptr, FactoryFormat(u"%u.%u", wVerMajor, wVerMinor)) &&
            FactoryRegSet(std::u16string(pszProgID), nullptr, typeName) &&
            FactoryRegSet(std::u16string(pszProgID) + u"\\CLSID", nullptr, id);
  // ThreadingModel is a named value inside InprocServer32, beside the default value that holds the
  // module path.
  if (ok && (nRegFlags & afxRegApartmentThreading))
    ok = FactoryRegSet(key + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
  // The entry is the module path followed by the resource id, for example ", 101".
  if (ok && idBitmap)
    ok = FactoryRegSet(key + u"\\ToolboxBitmap32", nullptr,
                       std::u16string(module) + FactoryFormat(u", %u", idBitmap));
  if (ok && (nRegFlags & afxRegInsertable)) ok = FactoryRegSet(key + u"\\Insertable", nullptr, u"");
  // This deletes whole trees, so entries from an earlier registration of the same class go too.
  if (!ok) AfxOleUnregisterClass(clsid, pszProgID);
  return ok;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCWSTR pszProgID) {
  const std::u16string key = u"CLSID\\" + com::GuidToString(clsid);
  LSTATUS st = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  // A key that is already absent counts as removed, which lets this clean up after a partial
  // registration.
  BOOL ok = st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND;
  if (pszProgID) {
    st = RegDeleteTreeW(HKEY_CLASSES_ROOT, pszProgID);
    ok &= st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND;
  }
  return ok;
}
