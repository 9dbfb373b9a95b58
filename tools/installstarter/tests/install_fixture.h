// A fresh system root per case, with helpers to write files of the C: drive, seed the registry,
// capture the trace lines and give the machine a 64-bit or 32-bit Windows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installstarter/trace_log.h"
#include "testing/root_fixture.h"
#include "win32/debug_output.h"
#include "win32/module.h"
#include "win32/path_map.h"
#include "win32/registry_text.h"
#include "win32/utf.h"

namespace installstarter_test {

// IsWow64Process as the machine reports it; the tests flip it.
inline BOOL g_wow64 = FALSE;
inline BOOL FakeIsWow64Process(HANDLE, BOOL* wow64) {
  *wow64 = g_wow64;
  return TRUE;
}

class InstallTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    static const HMODULE kernel = [] {
      HMODULE m = win32::RegisterResourceModule("kernel32.dll");
      win32::RegisterModuleExport(m, "IsWow64Process", reinterpret_cast<FARPROC>(&FakeIsWow64Process));
      return m;
    }();
    (void)kernel;
    g_wow64 = FALSE;
    win32::SetDebugOutputSink([this](const std::string& line) { trace_.push_back(line); });
  }
  void TearDown() override {
    win32::SetDebugOutputSink(nullptr);
    installstarter::TraceLog::Instance().SetClock(nullptr);
    RootTest::TearDown();
  }

  // The native path of a Windows path (its folders made).
  static std::string Native(const std::string& windowsPath) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(windowsPath), native)) << windowsPath;
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    return native;
  }
  static void WriteFile(const std::string& windowsPath, const std::string& text) {
    std::ofstream(Native(windowsPath), std::ios::binary) << text;
  }
  static void Registry(const std::string& text) {
    std::string error;
    ASSERT_EQ(win32::ImportRegistryText(text, &error), ERROR_SUCCESS) << error;
  }
  // The trace lines without their prefix.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& line : trace_) {
      const auto t = line.find(" T", 30);
      const auto end = t == std::string::npos ? t : line.find(' ', t + 2);
      out.push_back(end == std::string::npos ? line : line.substr(end + 1));
    }
    return out;
  }
  bool Traced(const std::string& message) const {
    for (const auto& m : Messages())
      if (m == message) return true;
    return false;
  }

  std::vector<std::string> trace_;
};

}  // namespace installstarter_test
