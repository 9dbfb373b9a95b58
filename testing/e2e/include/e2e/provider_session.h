// A test fixture for client code that runs in this process on the client library: a fresh system
// root with the real provider program installed, an in-process test messaging server known to it
// as TESTSRV, and a thread with a message queue that counts the library's posted codes (message
// mode). Header only: the test program links veldra_e2e, veldra_testserver and the client library,
// and defines TPX_PROGRAM.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_transactions.h"
#include "win32/message.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/winuser.h"

namespace e2e {

class ProviderSessionTest : public testing_support::RootTest {
 protected:
  static constexpr UINT kLibraryEvent = WM_APP + 23;

  void SetUp() override {
    RootTest::SetUp();
    ASSERT_EQ(RunTpx("install"), 0);
    server_ = std::make_unique<testing_server::MessagingServer>(ServerOptions());
    // The address under which the server sees this program.
    server_->SetTransactionHandler("WHOAMI", [](const testing_server::TransactionRequest&) {
      return testing_server::TransactionReply{1, "OK", std::nullopt};
    });
  }

  void TearDown() override {
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    tpx::clear_user_address();
    pump_.reset();
    if (server_) server_->Stop();
    RunTpx("qstop");
    RootTest::TearDown();
  }

  virtual testing_server::Options ServerOptions() { return {}; }

  // Starts the server and the library in message mode as `applet`; the library is not attached.
  void StartLibrary(const std::string& applet) {
    const std::uint16_t port = server_->Start();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(SetProviderListener(FreeTcpPort()));
    ASSERT_TRUE(AddKnownServer("TESTSRV", port));
    pump_ = std::make_unique<MessageThread>([this](const MSG& msg) {
      if (msg.message == kLibraryEvent) Post(static_cast<std::uint32_t>(msg.wParam));
    });
    ASSERT_TRUE(tpx::startup(applet.c_str(), pump_->id(), kLibraryEvent, nullptr)) << tpx::last_error();
  }

  // StartLibrary, then attached to TESTSRV as the user ALICE; own_address_ is the applet's
  // address as the server sees it.
  void StartAttached(const std::string& applet) {
    StartLibrary(applet);
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
    std::uint32_t status = 0;
    char answer[512] = {};
    ASSERT_EQ(APL_TransactionCallSimple("ZVK:TESTSRV/CTI", "WHOAMI", 10000, &status, answer, nullptr), 1);
    for (const auto& r : server_->ReceivedMessages())
      if (r.message.request_type() == SMI_TRANSACTION) {
        own_address_ = r.message.sender();
        session_ = r.session;
      }
    ASSERT_FALSE(own_address_.empty());
  }

  // Waits until the library has posted `code` `count` times in all.
  bool AwaitPosted(std::uint32_t code, std::size_t count) { return AwaitPosted({code}, count); }
  // The same for any of the codes.
  bool AwaitPosted(std::initializer_list<std::uint32_t> codes, std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      std::size_t n = 0;
      for (std::uint32_t c : codes_)
        for (std::uint32_t wanted : codes) n += c == wanted;
      return n >= count;
    });
  }

  // How often the library has posted any of the codes so far.
  std::size_t PostedCount(std::initializer_list<std::uint32_t> codes) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (std::uint32_t c : codes_)
      for (std::uint32_t wanted : codes) n += c == wanted;
    return n;
  }

  static int RunTpx(const std::string& verb) {
    std::u16string cmd = u"\"";
    for (char c : std::string(TPX_PROGRAM)) cmd += static_cast<char16_t>(c);
    cmd += u"\" ";
    for (char c : verb) cmd += static_cast<char16_t>(c);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    win32::ScopedHandle thread(pi.hThread), process(pi.hProcess);
    thread.reset();
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
  }

  std::unique_ptr<testing_server::MessagingServer> server_;
  std::string own_address_;
  std::uint32_t session_ = 0;

 private:
  void Post(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    codes_.push_back(code);
    cv_.notify_all();
  }

  std::unique_ptr<MessageThread> pump_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::uint32_t> codes_;
};

}  // namespace e2e
