// Each case gets a fresh system root (an empty registry) and en-US as the module default, so
// the user's and the system's locale come only from what the case writes.
#pragma once

#include <string>

#include "testing/root_fixture.h"
#include "win32/locale.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

class LocaleTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    win32::SetDefaultLanguages(0x0409, 0x0409);
  }
  void TearDown() override {
    SetThreadLocale(LOCALE_USER_DEFAULT);
    SetThreadUILanguage(0);
    RootTest::TearDown();
  }

  // Writes a string value of HKCU\Control Panel\International (or of another key).
  static void SetIntl(const std::u16string& name, const std::u16string& value,
                      HKEY root = HKEY_CURRENT_USER, LPCWSTR path = u"Control Panel\\International") {
    win32::ScopedHKey key;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr), 0);
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              0);
  }

  static std::string Info(LCID lcid, LCTYPE type) {
    WCHAR buf[128];
    if (GetLocaleInfoW(lcid, type, buf, 128) == 0) return "<error " + std::to_string(GetLastError()) + ">";
    return win32::Utf16ToUtf8(buf);
  }
};
