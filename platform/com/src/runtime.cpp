/*
 * Holds the process's COM runtime state and turns a CLSID into a class factory or an object.
 * CoGetClassObject looks in turn at registered class objects, the built-in category manager, and
 * the server named in the registry, which may be linked in, already loaded, or loaded on demand.
 * CoCreateInstance builds on it and can fall back to an object running in another process. The
 * tables are shared by all threads under one mutex, while the apartment state belongs to a single
 * thread, which must initialize before registering or requesting classes.
 */
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "classes_key.h"
#include "com/comcat.h"
#include "com/objbase.h"
#include "com/rot.h"
#include "rot_wire.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace com::detail {

// Reads a text value below HKEY_CLASSES_ROOT; a null valueName means the key's default value. On
// false, *out is unchanged. REG_EXPAND_SZ text is returned with its variables unexpanded.
bool ReadClassesText(const std::u16string& subKey, const char16_t* valueName, std::u16string* out) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, cb = 0;
  bool ok = false;
  // The first query obtains the type and the size in bytes, the second the data.
  if (RegQueryValueExW(key.get(), valueName, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::u16string text(cb / 2, u'\0');
    if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &cb) ==
        ERROR_SUCCESS) {
      // Stored text usually includes its terminator: "AB" with one NUL is 6 bytes, so 3 units,
      // trimmed to 2.
      text.resize(cb / 2);
      while (!text.empty() && text.back() == u'\0') text.pop_back();
      *out = std::move(text);
      ok = true;
    }
  }
  return ok;
}

}  // namespace com::detail

namespace {

struct RuntimeApartment {
  int count = 0;
  // Meaningful only while count is above zero.
  DWORD model = 0;
};
thread_local RuntimeApartment tApartment;

// A server whose entry points were handed over by RegisterLinkedServer. It has no module handle,
// and CoFreeUnusedLibraries does not consider it.
struct RuntimeLinkedServer {
  PFN_DllGetClassObject getClassObject;
  PFN_DllCanUnloadNow canUnload;
};

struct RuntimeLoadedModule {
  HMODULE module;
  PFN_DllGetClassObject getClassObject;
  // Null when the module does not export DllCanUnloadNow; such a module stays loaded.
  PFN_DllCanUnloadNow canUnload;
};

struct RuntimeTables {
  std::mutex lock;
  // Each entry owns one reference, taken in CoRegisterClassObject and given up in
  // CoRevokeClassObject.
  std::map<DWORD, std::pair<CLSID, IUnknown*>> classObjects;
  DWORD nextCookie = 1;
  std::map<std::string, RuntimeLinkedServer> linked;
  std::map<std::string, RuntimeLoadedModule> loaded;  // by the path as registered
};

RuntimeTables& Runtime() {
  // Built on first use, so servers can register themselves even during static initialization.
  static RuntimeTables t;
  return t;
}

// "C:\x\AcdConfigurator.DLL" and "acdconfigurator" name the same server.
std::string RuntimeServerKey(std::u16string_view path) {
  std::size_t cut = path.find_last_of(u"/\\");
  if (cut != std::u16string_view::npos) path.remove_prefix(cut + 1);
  std::string name = win32::Utf16ToUtf8(path);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The size test keeps a file named just ".dll" from becoming an empty key.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
  return name;
}

bool RuntimeInitialized() { return tApartment.count > 0; }

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  DWORD model = (dwCoInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  if (tApartment.count > 0) {
    // The count is not raised here, so a caller that gets this error must not call CoUninitialize
    // for it.
    if (tApartment.model != model) return RPC_E_CHANGED_MODE;
    ++tApartment.count;
    // S_FALSE is still a success and needs its own CoUninitialize.
    return S_FALSE;
  }
  tApartment.model = model;
  tApartment.count = 1;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // Surplus calls are ignored. Reaching zero releases nothing: class objects and modules belong to
  // the process, not the thread.
  if (tApartment.count > 0) --tApartment.count;
}

namespace com {

void RegisterLinkedServer(const char16_t* moduleName, PFN_DllGetClassObject getClassObject,
                          PFN_DllCanUnloadNow canUnload) {
  RuntimeTables& t = Runtime();
  std::lock_guard g(t.lock);
  // A second registration under the same key replaces the first.
  t.linked[RuntimeServerKey(moduleName)] = {getClassObject, canUnload};
}

void UnregisterLinkedServer(const char16_t* moduleName) {
  RuntimeTables& t = Runtime();
  std::lock_guard g(t.lock);
  t.linked.erase(RuntimeServerKey(moduleName));
}

}  // namespace com

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD, DWORD, LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  if (!RuntimeInitialized()) return CO_E_NOTINITIALIZED;
  RuntimeTables& t = Runtime();
  pUnk->AddRef();
  std::lock_guard g(t.lock);
  DWORD cookie = t.nextCookie++;
  // Skips 0 when the counter wraps, so a zero cookie is never handed out.
  if (t.nextCookie == 0) t.nextCookie = 1;
  t.classObjects[cookie] = {rclsid, pUnk};
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  RuntimeTables& t = Runtime();
  IUnknown* unk = nullptr;
  {
    std::lock_guard g(t.lock);
    auto it = t.classObjects.find(dwRegister);
    if (it == t.classObjects.end()) return CO_E_OBJNOTREG;
    unk = it->second.second;
    t.classObjects.erase(it);
  }
  // Released after the lock is dropped, because the object's destructor may call back into this
  // runtime and the mutex is not recursive.
  unk->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!RuntimeInitialized()) return CO_E_NOTINITIALIZED;
  // CoCreateInstance relies on this exact code to go on to a running object when only
  // CLSCTX_LOCAL_SERVER was asked for.
  if (!(dwClsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  RuntimeTables& t = Runtime();

  IUnknown* registered = nullptr;
  {
    std::lock_guard g(t.lock);
    // Entries are visited in cookie order, so of two registrations for one CLSID the lower cookie
    // wins.
    for (auto& [cookie, entry] : t.classObjects)
      if (entry.first == rclsid) {
        registered = entry.second;
        // Taken under the lock, so a revoke on another thread cannot destroy the object before
        // QueryInterface runs.
        registered->AddRef();
        break;
      }
  }
  if (registered) {
    HRESULT hr = registered->QueryInterface(riid, ppv);
    registered->Release();
    return hr;
  }
  if (rclsid == CLSID_StdComponentCategoriesMgr) {
    if (riid != IID_IClassFactory && riid != IID_IUnknown) return E_NOINTERFACE;
    IClassFactory* f = com::detail::ComponentCategoriesFactory();
    f->AddRef();
    *ppv = f;
    return S_OK;
  }

  std::u16string path;
  if (!com::detail::ReadClassesText(u"CLSID\\" + com::GuidToString(rclsid) + u"\\InprocServer32",
                                    nullptr, &path) ||
      path.empty())
    return REGDB_E_CLASSNOTREG;

  PFN_DllGetClassObject get = nullptr;
  {
    std::lock_guard g(t.lock);
    // Matched by bare file name, so a linked server takes the place of a registered DLL in
    // whatever folder, and is preferred to a loaded one.
    auto it = t.linked.find(RuntimeServerKey(path));
    if (it != t.linked.end()) get = it->second.getClassObject;
    std::string loadedKey = win32::Utf16ToUtf8(path);
    auto lt = t.loaded.find(loadedKey);
    if (!get && lt != t.loaded.end()) get = lt->second.getClassObject;
  }
  if (!get) {
    // Runs without the lock, since a module's initializers may call RegisterLinkedServer, which
    // takes it.
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    get = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (!get) {
      FreeLibrary(module);
      return CO_E_ERRORINDLL;
    }
    auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
    std::lock_guard g(t.lock);
    auto [it, added] = t.loaded.emplace(win32::Utf16ToUtf8(path), RuntimeLoadedModule{module, get, canUnload});
    if (!added) FreeLibrary(module);  // another thread loaded it meanwhile; keep one load
    // If another thread won the race, this is the entry point from its table entry.
    get = it->second.getClassObject;
  }
  return get(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // An aggregated object must first be requested as IUnknown, so that the outer object gets the
  // inner one's own IUnknown.
  if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  // Only "not registered" leads to the fallback; a DLL that is missing or lacks its entry point is
  // reported as such. Aggregation is excluded.
  if (hr == REGDB_E_CLASSNOTREG && (dwClsContext & CLSCTX_LOCAL_SERVER) && !pUnkOuter)
    return com::detail::CreateFromRunningObject(rclsid, riid, ppv, hr);
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  RuntimeTables& t = Runtime();
  std::vector<RuntimeLoadedModule> candidates;
  {
    std::lock_guard g(t.lock);
    // Works on a copy so that canUnload, which is server code, runs without the lock held.
    for (auto& [path, m] : t.loaded) candidates.push_back(m);
  }
  for (const RuntimeLoadedModule& m : candidates) {
    if (!m.canUnload || m.canUnload() != S_OK) continue;
    {
      std::lock_guard g(t.lock);
      // Searched again by handle because the table may have changed since the copy. The entry goes
      // before the module is freed, so later lookups cannot find its entry point.
      for (auto it = t.loaded.begin(); it != t.loaded.end(); ++it)
        if (it->second.module == m.module) {
          t.loaded.erase(it);
          break;
        }
    }
    FreeLibrary(m.module);
  }
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  // Follows CurVer at most once: if App.Doc has no CLSID key but its CurVer says App.Doc.1, the
  // second pass reads App.Doc.1\CLSID. A name with a backslash is rejected because it would reach
  // into a subkey.
  std::u16string progId(lpszProgID), text;
  // A version-independent ProgID may carry its own CLSID; otherwise CurVer names the versioned one.
  for (int hop = 0; hop < 2 && !progId.empty() && progId.find(u'\\') == std::u16string::npos; ++hop) {
    if (com::detail::ReadClassesText(progId + u"\\CLSID", nullptr, &text))
      return com::GuidFromString(text, lpclsid) ? S_OK : CO_E_CLASSSTRING;
    if (!com::detail::ReadClassesText(progId + u"\\CurVer", nullptr, &text)) break;
    progId = text;
  }
  *lpclsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::u16string text;
  if (!com::detail::ReadClassesText(u"CLSID\\" + com::GuidToString(clsid) + u"\\ProgID", nullptr, &text) ||
      text.empty())
    return REGDB_E_CLASSNOTREG;
  // The caller owns this string and frees it with CoTaskMemFree; the extra unit is for the
  // terminator.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  *lplpszProgID = out;
  return S_OK;
}

namespace com::detail {

// A local server here is the object that a process of this account has registered as running
// (servers are not started on demand).
HRESULT CreateFromRunningObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv, HRESULT notFound) {
  IUnknown* running = nullptr;
  HRESULT hr = GetActiveObject(rclsid, nullptr, &running);
  // Other errors, such as access denied, pass through so the caller can tell them from an absent
  // object.
  if (FAILED(hr)) return hr == MK_E_UNAVAILABLE ? notFound : hr;
  hr = running->QueryInterface(riid, ppv);
  running->Release();
  return hr;
}

// COINIT_MULTITHREADED is 0, so test the result against -1 and not for zero.
int ApartmentModel() { return tApartment.count > 0 ? static_cast<int>(tApartment.model) : -1; }

}  // namespace com::detail
