/*
 * Keeps component categories in the registry under HKEY_CLASSES_ROOT: the categories themselves
 * with a description per locale, and the marks that tie a class to the categories it implements or
 * requires. The marks are bare keys, so registering creates them and unregistering deletes them. A
 * static manager does this work and a static factory hands it out, both to the runtime's class
 * lookup and through CreateComponentCategoryManager. Neither object has state, so the registry is
 * all that calls share.
 */
#include <cstdio>
#include <string>

#include "classes_key.h"
#include "com/comcat.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

// Gives the locale as lower-case hex without padding, so 0x0409 becomes "409"; eight digits and
// the terminator fit the buffer.
std::u16string CatLocaleName(LCID lcid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(lcid));
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// Opens or creates the key, and with a null text stops there, leaving any values alone. The byte
// count includes the terminator, as REG_SZ expects: three characters are stored as 8 bytes.
HRESULT CatWriteKey(const std::u16string& path, const char16_t* valueName, const std::u16string* text) {
  win32::ScopedHKey key;
  LSTATUS rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.receive(), nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  if (text)
    rc = RegSetValueExW(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                        static_cast<DWORD>((text->size() + 1) * sizeof(char16_t)));
  key.reset();
  return HRESULT_FROM_WIN32(rc);
}

// Removes HKCR\path when it has neither subkeys nor values.
void CatDeleteIfEmpty(const std::u16string& path) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return;
  DWORD subKeys = 0, values = 0;
  LSTATUS rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                nullptr, nullptr, nullptr);
  // The handle is closed before the key is deleted, since a key deleted while open lingers until
  // its last handle closes.
  key.reset();
  if (rc == ERROR_SUCCESS && subKeys == 0 && values == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
}

// Both reference counts are constants because the instance is static; QueryInterface can therefore
// return the pointer without calling AddRef.
class CategoryManager final : public ICatRegister {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICatRegister) {
      *ppv = static_cast<ICatRegister*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // One static instance serves the process.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT RegisterCategories(ULONG n, CATEGORYINFO* info) override {
    if (n && !info) return E_INVALIDARG;
    for (ULONG i = 0; i < n; ++i) {
      // Descriptions are cut to 127 characters, so one of 200 loses its last 73.
      std::u16string desc(info[i].szDescription, std::char_traits<char16_t>::length(info[i].szDescription) > 127
                                                     ? 127
                                                     : std::char_traits<char16_t>::length(info[i].szDescription));
      std::u16string locale = CatLocaleName(info[i].lcid);
      // The locale names the value, so registering a category again with another lcid adds a
      // description beside the first, while the same lcid overwrites it.
      HRESULT hr = CatWriteKey(u"Component Categories\\" + com::GuidToString(info[i].catid), locale.c_str(), &desc);
      // The first failure ends the loop, and entries already written stay in the registry.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  HRESULT UnRegisterCategories(ULONG n, CATID* ids) override {
    if (n && !ids) return E_INVALIDARG;
    // Deleting the tree drops the descriptions for every locale at once. The result is not looked
    // at, so a category that is not there still gives S_OK.
    for (ULONG i = 0; i < n; ++i)
      RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Component Categories\\" + com::GuidToString(ids[i])).c_str());
    return S_OK;
  }
  HRESULT RegisterClassImplCategories(REFCLSID c, ULONG n, CATID* ids) override {
    return Mark(c, u"Implemented Categories", n, ids);
  }
  HRESULT UnRegisterClassImplCategories(REFCLSID c, ULONG n, CATID* ids) override {
    return Unmark(c, u"Implemented Categories", n, ids);
  }
  HRESULT RegisterClassReqCategories(REFCLSID c, ULONG n, CATID* ids) override {
    return Mark(c, u"Required Categories", n, ids);
  }
  HRESULT UnRegisterClassReqCategories(REFCLSID c, ULONG n, CATID* ids) override {
    return Unmark(c, u"Required Categories", n, ids);
  }

 private:
  // Creates CLSID\{class}\kind\{category} for each id, with no value, as the key's presence is the
  // whole mark. Repeating a mark just reopens its key.
  static HRESULT Mark(REFCLSID c, const char16_t* kind, ULONG n, CATID* ids) {
    if (n && !ids) return E_INVALIDARG;
    for (ULONG i = 0; i < n; ++i) {
      HRESULT hr = CatWriteKey(u"CLSID\\" + com::GuidToString(c) + u"\\" + kind + u"\\" + com::GuidToString(ids[i]),
                               nullptr, nullptr);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  static HRESULT Unmark(REFCLSID c, const char16_t* kind, ULONG n, CATID* ids) {
    if (n && !ids) return E_INVALIDARG;
    std::u16string base = u"CLSID\\" + com::GuidToString(c) + u"\\" + kind;
    for (ULONG i = 0; i < n; ++i) RegDeleteTreeW(HKEY_CLASSES_ROOT, (base + u"\\" + com::GuidToString(ids[i])).c_str());
    // The kind key goes only once its last category is gone, so marks not listed in this call
    // survive. This runs even when n is zero.
    CatDeleteIfEmpty(base);
    return S_OK;
  }
};

CategoryManager gCategoryManager;

class CategoryManagerFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The manager has no support for an outer object, so aggregation is refused after the out
    // pointer has been cleared.
    if (outer) return CLASS_E_NOAGGREGATION;
    return gCategoryManager.QueryInterface(riid, ppv);
  }
  // There is nothing to keep loaded or count, because both objects are static.
  HRESULT LockServer(BOOL) override { return S_OK; }
};

CategoryManagerFactory gCategoryManagerFactory;

}  // namespace

namespace com::detail {
IClassFactory* ComponentCategoriesFactory() { return &gCategoryManagerFactory; }
}  // namespace com::detail

// Going through the factory gives direct callers the same null check and interface lookup as class
// activation.
HRESULT CreateComponentCategoryManager(REFIID riid, void** ppv) {
  return gCategoryManagerFactory.CreateInstance(nullptr, riid, ppv);
}
