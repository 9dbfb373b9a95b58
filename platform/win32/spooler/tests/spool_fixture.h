// A fresh root per test with printers of the root's own spool and the test monitor registered.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_monitor.h"
#include "testing/root_fixture.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_spool.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/spooler_model.h"
#include "win32/utf.h"
#include "win32/winspool.h"

namespace spooler_test {

class SpoolTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // The machine's own CUPS server stays out of these tests.
    win32::ScopedHKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, key.receive(), nullptr), ERROR_SUCCESS);
    const std::u16string none = u"none";
    RegSetValueExW(key.get(), u"CupsServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(none.c_str()), DWORD(10));
    key.reset();
    out = root() / "printed";
    std::filesystem::create_directories(out);
    Log().Reset();
  }

  // Registers and loads the test monitor, whose port "TEST:" then exists.
  void AddTestMonitor() {
    RegisterTestMonitorModule();
    std::u16string name = u"Test Monitor", env = u"Windows x64", dll = u"testmon.dll";
    MONITOR_INFO_2W mi{name.data(), env.data(), dll.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi))) << GetLastError();
  }

  HANDLE Open(const std::u16string& printer, ACCESS_MASK access = PRINTER_ACCESS_USE) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    std::u16string n = printer;
    EXPECT_TRUE(OpenPrinterW(n.data(), &h, &d)) << GetLastError();
    return h;
  }

  std::u16string OutDir() const { return win32::Utf8ToUtf16(out.string()); }

  std::filesystem::path out;
};

// The records of a Get/Enum call that sizes its buffer first.
template <class Fn>
std::vector<BYTE> Fetch(Fn call) {
  DWORD needed = 0;
  call(nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  EXPECT_TRUE(call(buf.data(), needed, &needed)) << GetLastError();
  return buf;
}

}  // namespace spooler_test
