/*
 * Keeps the installed products and components in the registry and answers the Msi query calls from
 * there. Each product or component is a subkey named by its code in upper case, so a code finds
 * the same entry however its letters were typed. The functions in namespace msi write, read and
 * remove entries, and the global Msi functions check their arguments and read through EnumStore,
 * FindProduct and ProductLanguage. Nothing is cached between calls, so each query sees the store
 * as it is at that moment. A product must be recorded before its language can be.
 */
#include "msi/msi.h"

#include <cstring>

#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace msi {
namespace {

constexpr const WCHAR* kProductsKey = u"SOFTWARE\\Veldra\\Installer\\Products";
constexpr const WCHAR* kComponentsKey = u"SOFTWARE\\Veldra\\Installer\\Components";

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Builds the path without checking the code. A malformed code could name some other key, so it has
// to pass IsPackageCode before it gets here.
std::u16string StoreKey(const WCHAR* base, std::u16string_view code) {
  return std::u16string(base) + u"\\" + CanonicalCode(code);
}

// Asks for the size first and then reads the value. A missing value, a type other than REG_SZ or a
// failed read all give an empty text, so a caller cannot tell these from a stored empty one.
std::u16string ReadText(HKEY key, const WCHAR* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  // The size is in bytes, and a REG_SZ value may be stored without its terminator, hence the extra
  // unit. "2.1.0" is stored as 12 bytes, which gives 6 + 1 = 7 units here.
  std::u16string text(size / sizeof(WCHAR) + 1, u'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) !=
      ERROR_SUCCESS)
    return {};
  // Cuts at the first NUL, which drops the stored terminator and the extra unit: the 7 units for
  // "2.1.0" become 5.
  text.resize(std::u16string(text.c_str()).size());
  return text;
}

void WriteText(HKEY key, const WCHAR* name, const std::u16string& text) {
  // The registry wants the size in bytes with the terminator counted, so "2.1.0" is written as (5
  // + 1) * 2 = 12 bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// The index-th subkey name of a store key; false past the last.
bool EnumStore(const WCHAR* base, DWORD index, std::u16string& name) {
  // The key is opened again on each call, and a store key that does not exist yet reads as an
  // empty list.
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, base, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
  // A registry key name has at most 255 characters, so 256 units also hold the terminator. On
  // success cch is the length without it, as the assign below needs.
  WCHAR buffer[256];
  DWORD cch = 256;
  const LSTATUS rc = RegEnumKeyExW(key.get(), index, buffer, &cch, nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return false;
  name.assign(buffer, cch);
  return true;
}

// Copies the terminator too, so the buffer needs 39 units for a code of 38. The constant result
// lets callers return this call directly.
UINT CopyCode(const std::u16string& code, LPWSTR buffer) {
  std::memcpy(buffer, code.c_str(), (code.size() + 1) * sizeof(WCHAR));
  return ERROR_SUCCESS;
}

}  // namespace

// The 38 units are two braces around groups of 8, 4, 4, 4 and 12 hex digits. The first group fills
// positions 1 to 8, so the dashes fall at 9, 14, 19 and 24. Letters of either case pass.
bool IsPackageCode(std::u16string_view code) {
  if (code.size() != 38 || code.front() != u'{' || code.back() != u'}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? code[i] != u'-' : !IsHex(code[i])) return false;
  }
  return true;
}

// Changes only the letters a to z and does not check the form. Stored and wanted codes both go
// through it, so a plain text comparison is enough to match them.
std::u16string CanonicalCode(std::u16string_view code) {
  std::u16string out(code);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

// Opens the key if it already exists, so recording a product again replaces these four values and
// leaves a recorded Language as it was.
bool RecordProduct(const Product& product) {
  if (!IsPackageCode(product.productCode)) return false;
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, StoreKey(kProductsKey, product.productCode).c_str(), 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  WriteText(key.get(), u"UpgradeCode", CanonicalCode(product.upgradeCode));
  WriteText(key.get(), u"ProductName", product.name);
  WriteText(key.get(), u"VersionString", product.version);
  const DWORD state = static_cast<DWORD>(product.state);
  RegSetValueExW(key.get(), u"State", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&state), 4);
  return true;
}

// Opens the key but does not create it, so this fails for a product that RecordProduct has not
// recorded yet.
bool RecordProductLanguage(std::u16string_view productCode, std::u16string_view language) {
  win32::ScopedHKey key;
  if (!IsPackageCode(productCode) ||
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, StoreKey(kProductsKey, productCode).c_str(), 0, KEY_ALL_ACCESS, key.receive()) !=
          ERROR_SUCCESS)
    return false;
  WriteText(key.get(), u"Language", std::u16string(language));
  return true;
}

// The language RecordProductLanguage recorded.
std::u16string ProductLanguage(std::u16string_view productCode) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, StoreKey(kProductsKey, productCode).c_str(), 0, KEY_READ, key.receive()) !=
      ERROR_SUCCESS)
    return {};
  std::u16string language = ReadText(key.get(), u"Language");
  return language;
}

// The result carries the code in upper case, not as the caller typed it. A text value that is
// missing comes back empty and does not make the lookup fail.
std::optional<Product> FindProduct(std::u16string_view productCode) {
  if (!IsPackageCode(productCode)) return std::nullopt;
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, StoreKey(kProductsKey, productCode).c_str(), 0, KEY_READ,
                    key.receive()) != ERROR_SUCCESS)
    return std::nullopt;
  Product p;
  p.productCode = CanonicalCode(productCode);
  p.upgradeCode = ReadText(key.get(), u"UpgradeCode");
  p.name = ReadText(key.get(), u"ProductName");
  p.version = ReadText(key.get(), u"VersionString");
  DWORD state = 0, type = 0, size = 4;
  // If State is missing or is not a DWORD, p.state keeps the value that Product starts with.
  if (RegQueryValueExW(key.get(), u"State", nullptr, &type, reinterpret_cast<LPBYTE>(&state), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD)
    p.state = static_cast<INSTALLSTATE>(state);
  return p;
}

bool RemoveProduct(std::u16string_view productCode) {
  // The form is checked first because RegDeleteTreeW removes a key with everything below it.
  return IsPackageCode(productCode) &&
         RegDeleteTreeW(HKEY_LOCAL_MACHINE, StoreKey(kProductsKey, productCode).c_str()) ==
             ERROR_SUCCESS;
}

// A component has a single entry, so recording it again for another product replaces both the key
// path and the product.
bool RecordComponent(std::u16string_view componentCode, std::u16string_view keyPath,
                     std::u16string_view productCode) {
  if (!IsPackageCode(componentCode)) return false;
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, StoreKey(kComponentsKey, componentCode).c_str(), 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  WriteText(key.get(), u"KeyPath", std::u16string(keyPath));
  WriteText(key.get(), u"Product", CanonicalCode(productCode));
  return true;
}

bool RemoveComponent(std::u16string_view componentCode) {
  return IsPackageCode(componentCode) &&
         RegDeleteTreeW(HKEY_LOCAL_MACHINE, StoreKey(kComponentsKey, componentCode).c_str()) ==
             ERROR_SUCCESS;
}

}  // namespace msi

// The index counts only the products with this upgrade code, so each call walks the store from its
// start. A caller raises it from 0 until ERROR_NO_MORE_ITEMS.
UINT MsiEnumRelatedProductsW(LPCWSTR upgradeCode, DWORD reserved, DWORD index,
                             LPWSTR productBuf) {
  if (!upgradeCode || !productBuf || reserved != 0 || !msi::IsPackageCode(upgradeCode))
    return ERROR_INVALID_PARAMETER;
  const std::u16string wanted = msi::CanonicalCode(upgradeCode);
  DWORD found = 0;
  std::u16string code;
  for (DWORD i = 0; msi::EnumStore(msi::kProductsKey, i, code); ++i) {
    const auto product = msi::FindProduct(code);
    // A subkey whose name is not a package code makes FindProduct return nothing, and is passed
    // over without being counted.
    if (!product || product->upgradeCode != wanted) continue;
    // The count before this match is compared, so with index 1 the first match (0) is passed over
    // and the second (1) is returned.
    if (found++ == index) return msi::CopyCode(product->productCode, productBuf);
  }
  return ERROR_NO_MORE_ITEMS;
}

INSTALLSTATE MsiQueryProductStateW(LPCWSTR product) {
  if (!product || !msi::IsPackageCode(product)) return INSTALLSTATE_INVALIDARG;
  const auto found = msi::FindProduct(product);
  return found ? found->state : INSTALLSTATE_UNKNOWN;
}

UINT MsiEnumComponentsW(DWORD index, LPWSTR componentBuf) {
  if (!componentBuf) return ERROR_INVALID_PARAMETER;
  std::u16string code;
  if (!msi::EnumStore(msi::kComponentsKey, index, code)) return ERROR_NO_MORE_ITEMS;
  return msi::CopyCode(code, componentBuf);
}

UINT MsiGetProductInfoW(LPCWSTR product, LPCWSTR property, LPWSTR buffer, LPDWORD cch) {
  if (!product || !property || !msi::IsPackageCode(product) || (buffer && !cch))
    return ERROR_INVALID_PARAMETER;
  const auto found = msi::FindProduct(product);
  if (!found) return ERROR_UNKNOWN_PRODUCT;
  const std::u16string_view name(property);
  std::u16string value;
  if (name == u"VersionString") value = found->version;
  else if (name == u"UpgradeCode") value = found->upgradeCode;
  else if (name == u"ProductName") value = found->name;
  else if (name == u"Language") value = msi::ProductLanguage(found->productCode);
  else return ERROR_UNKNOWN_PROPERTY;
  // Without a buffer this is a size query. With cch null as well, it only tells whether the
  // product and the property are known.
  if (!buffer || !cch) {
    if (cch) *cch = static_cast<DWORD>(value.size());
    return ERROR_SUCCESS;
  }
  // The terminator needs a unit too: "2.1.0" has length 5, so a cch of 5 is refused and 6 is
  // enough. The length reported back leaves the terminator out, so a caller adds one before trying
  // again.
  if (*cch <= value.size()) {
    *cch = static_cast<DWORD>(value.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(WCHAR));
  *cch = static_cast<DWORD>(value.size());
  return ERROR_SUCCESS;
}
