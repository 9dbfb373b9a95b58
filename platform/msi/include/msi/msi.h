// The installer stand-in: a store of installed products and registered components kept in the
// registry of the system root (HKEY_LOCAL_MACHINE "SOFTWARE\Veldra\Installer"), read through the
// installer's query calls. The msiexec program of this folder records what it installs here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win32/types.h"

using INSTALLSTATE = int;
inline constexpr INSTALLSTATE INSTALLSTATE_NOTUSED = -7;
inline constexpr INSTALLSTATE INSTALLSTATE_BADCONFIG = -6;
inline constexpr INSTALLSTATE INSTALLSTATE_INCOMPLETE = -5;
inline constexpr INSTALLSTATE INSTALLSTATE_SOURCEABSENT = -4;
inline constexpr INSTALLSTATE INSTALLSTATE_MOREDATA = -3;
inline constexpr INSTALLSTATE INSTALLSTATE_INVALIDARG = -2;
inline constexpr INSTALLSTATE INSTALLSTATE_UNKNOWN = -1;
inline constexpr INSTALLSTATE INSTALLSTATE_BROKEN = 0;
inline constexpr INSTALLSTATE INSTALLSTATE_ADVERTISED = 1;
inline constexpr INSTALLSTATE INSTALLSTATE_ABSENT = 2;
inline constexpr INSTALLSTATE INSTALLSTATE_LOCAL = 3;
inline constexpr INSTALLSTATE INSTALLSTATE_SOURCE = 4;
inline constexpr INSTALLSTATE INSTALLSTATE_DEFAULT = 5;

inline constexpr UINT ERROR_UNKNOWN_PRODUCT = 1605;
inline constexpr UINT ERROR_UNKNOWN_PROPERTY = 1608;
inline constexpr UINT ERROR_INSTALL_FAILURE = 1603;
inline constexpr UINT ERROR_INSTALL_LANGUAGE_UNSUPPORTED = 1623;
inline constexpr UINT ERROR_INSTALL_TRANSFORM_FAILURE = 1624;
inline constexpr UINT ERROR_SUCCESS_REBOOT_REQUIRED = 3010;
inline constexpr UINT ERROR_INVALID_COMMAND_LINE = 1639;

// The index-th product (from 0) whose upgrade code is `upgradeCode`, into a buffer of 39
// characters. ERROR_NO_MORE_ITEMS past the last; ERROR_INVALID_PARAMETER for a code that is not
// a braced 38-character code or a null buffer.
UINT MsiEnumRelatedProductsW(LPCWSTR upgradeCode, DWORD reserved, DWORD index, LPWSTR productBuf);
// INSTALLSTATE_INVALIDARG for a malformed code, INSTALLSTATE_UNKNOWN for a product not in the
// store, else the state recorded for it.
INSTALLSTATE MsiQueryProductStateW(LPCWSTR product);
// The index-th registered component code (from 0), into a buffer of 39 characters.
UINT MsiEnumComponentsW(DWORD index, LPWSTR componentBuf);
// Properties "VersionString", "UpgradeCode", "ProductName" and "Language" (the decimal language
// id the product was installed in; empty when the package named none). *cch is the buffer size in
// characters and becomes the length; too small: ERROR_MORE_DATA with the length needed.
UINT MsiGetProductInfoW(LPCWSTR product, LPCWSTR property, LPWSTR buffer, LPDWORD cch);

namespace msi {

struct Product {
  std::u16string productCode;
  std::u16string upgradeCode;
  std::u16string name;
  std::u16string version;
  INSTALLSTATE state = INSTALLSTATE_DEFAULT;
};

// A braced 38-character code: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} of hexadecimal digits.
bool IsPackageCode(std::u16string_view code);
// The code in upper case, the form the store keeps.
std::u16string CanonicalCode(std::u16string_view code);

bool RecordProduct(const Product& product);
// The decimal language id a recorded product was installed in (empty: none named).
bool RecordProductLanguage(std::u16string_view productCode, std::u16string_view language);
std::optional<Product> FindProduct(std::u16string_view productCode);
bool RemoveProduct(std::u16string_view productCode);
// Components with their key paths (the file or registry path that marks them installed).
bool RecordComponent(std::u16string_view componentCode, std::u16string_view keyPath,
                     std::u16string_view productCode);
bool RemoveComponent(std::u16string_view componentCode);

}  // namespace msi
