// Test fixture for the client library against a real provider process: a fresh system root whose
// registry names the provider program in "Module", and clean-up of the library and of every
// provider started in this root.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "tpxclient/registry_key.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace tpx_test {

inline void SetProviderValue(HKEY root, const char* name, const std::string& text) {
  RegistryKey key;
  ASSERT_TRUE(key.Open(root, tpx::kProviderKey, true));
  ASSERT_TRUE(key.SetString(name, text));
}

inline void SetProviderDword(HKEY root, const char* name, std::uint32_t value) {
  RegistryKey key;
  ASSERT_TRUE(key.Open(root, tpx::kProviderKey, true));
  ASSERT_TRUE(key.SetValue(name, REG_DWORD, &value, sizeof value));
}

class ProviderTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    unsetenv("FAKE_SP_HOLD");
    unsetenv("FAKE_SP_REFUSE");
    SetProviderValue(HKEY_LOCAL_MACHINE, "Module", TPX_FAKE_PROVIDER);
    // Held for the whole case, so that no release by the provider is lost.
    hung_.reset(CreateSemaphoreW(nullptr, 0, 1000, u"fake.sp.hung"));
    ASSERT_TRUE(hung_.get());
  }

  // Waits until the provider has left `count` more requests unanswered.
  void AwaitHung(int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(WaitForSingleObject(hung_.get(), 30000), WAIT_OBJECT_0);
  }

  void TearDown() override {
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    for (DWORD pid : Providers()) Kill(pid);
    unsetenv("FAKE_SP_HOLD");
    unsetenv("FAKE_SP_REFUSE");
    hung_.reset();
    RootTest::TearDown();
  }

  // Process ids of the providers started in this root, in start order.
  std::vector<DWORD> Providers() const {
    std::vector<DWORD> pids;
    std::ifstream in(root() / "fake_provider.starts");
    for (DWORD pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

  static void Kill(DWORD pid) {
    win32::ScopedHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!p) return;
    TerminateProcess(p.get(), 9);
    WaitForSingleObject(p.get(), 30000);
  }

  win32::ScopedHandle hung_;
};

}  // namespace tpx_test
