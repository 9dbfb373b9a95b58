// The phone model's end-to-end fixture: the real client library and provider program against
// the test server's CTI peer, the received texts handed to a phone monitor as the shell does.
// Only where the tree builds the provider program (TPX_PROGRAM).
#pragma once
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "telephony/phone.h"
#include "testing/root_fixture.h"
#include "testing_server/cti_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_transactions.h"
#include "win32/message.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/thread.h"
#include "win32/winuser.h"

namespace telephony {

inline constexpr UINT kTelephonyE2eEvent = WM_APP + 11;

// The client library's posted codes, counted on a thread with a message queue.
struct PostedCodes {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::uint32_t> codes;
  void Post(std::uint32_t code) {
    std::lock_guard lock(mutex);
    codes.push_back(code);
    cv.notify_all();
  }
  bool Await(std::uint32_t code, std::size_t count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] {
      std::size_t n = 0;
      for (std::uint32_t c : codes) n += c == code;
      return n >= count;
    });
  }
};

// The host as the shell wires it: the client library's sends, events recorded.
struct LibraryHost : TelephonyHost {
  void PostEvent(std::uint32_t code, std::uintptr_t value) override {
    events.emplace_back(code, value);
  }
  void PostEventText(std::uint32_t code, const std::string&) override {
    events.emplace_back(code, 0);
  }
  bool TransactionSend(const std::string& recipient, std::uint32_t number,
                       const std::string& text) override {
    return APL_TransactionSend(recipient.c_str(), number, text.c_str()) == 1;
  }
  bool TransactionSendSimple(const std::string& recipient, const std::string& text) override {
    return APL_TransactionSendSimple(recipient.c_str(), text.c_str()) == 1;
  }
  std::string LocalNetworkAddress() const override { return address; }
  std::string ComputerName() const override { return "PC1"; }
  std::string VoiceBoxNumber() const override { return voice_box; }
  std::string PhoneDatabase() const override { return phone_database; }
  std::string OwnPhoneNumber() const override { return own_phone; }
  bool Has(std::uint32_t code, std::uintptr_t value) const {
    for (const auto& e : events) {
      if (e.first == code && e.second == value) return true;
    }
    return false;
  }

  std::string address;
  std::string voice_box = "299";
  std::string own_phone = "200";
  std::string phone_database;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> events;
};

class TelephonyEndToEnd : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_EQ(RunTpx("install"), 0);
    cti_.AddDevice("200");
    cti_.Serve(server_);
    server_.SetTransactionHandler("WHOAMI", [](const testing_server::TransactionRequest&) {
      return testing_server::TransactionReply{1, "OK", std::nullopt};
    });
    const std::uint16_t port = server_.Start();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(e2e::SetProviderListener(e2e::FreeTcpPort()));
    ASSERT_TRUE(e2e::AddKnownServer("TESTSRV", port));
    pump_ = std::make_unique<e2e::MessageThread>([this](const MSG& msg) {
      if (msg.message == kTelephonyE2eEvent) posted_.Post(static_cast<std::uint32_t>(msg.wParam));
    });
    ASSERT_TRUE(tpx::startup("telephony", pump_->id(), kTelephonyE2eEvent, nullptr))
        << tpx::last_error();
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
    // The address the server sees this program under: what the shell reports as its own.
    std::uint32_t status = 0;
    char answer[512] = {};
    ASSERT_EQ(APL_TransactionCallSimple("ZVK:TESTSRV/CTI", "WHOAMI", 10000, &status, answer,
                                        nullptr),
              1);
    for (const auto& r : server_.ReceivedMessages()) {
      if (r.message.request_type() == SMI_TRANSACTION) host_.address = r.message.sender();
    }
    ASSERT_FALSE(host_.address.empty());
  }
  void TearDown() override {
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    tpx::clear_user_address();
    pump_.reset();
    server_.Stop();
    RunTpx("qstop");
    RootTest::TearDown();
  }

  static int RunTpx(const std::string& verb) {
    std::u16string cmd = u"\"";
    for (char c : std::string(TPX_PROGRAM)) cmd += static_cast<char16_t>(c);
    cmd += u"\" ";
    for (char c : verb) cmd += static_cast<char16_t>(c);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      return -1;
    }
    win32::ScopedHandle thread(pi.hThread), process(pi.hProcess);
    thread.reset();
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
  }

  // Monitors the own phone 200 and lets the server report it idle.
  void MonitorOwnPhone() {
    own_.SetDevice("200");
    own_.SetUsers("ALICE", "TESTSRV");
    ASSERT_TRUE(monitor_.ConnectPhone(&own_, nullptr, nullptr));
    Deliver(0, 2);  // the answers to QUERY CAPABILITIES and MONITOR
    ASSERT_TRUE(cti_.Run("send 200 MONITORSTATUS DEVICE=200 STATE=IDLE"));
    Deliver(1, 0);
  }

  // Waits for `requests` more received texts and `replies` more answers and hands each to the
  // phone monitor, as the shell's dispatcher does on the user-interface thread.
  void Deliver(std::size_t requests, std::size_t replies) {
    seen_requests_ += requests;
    seen_replies_ += replies;
    ASSERT_TRUE(posted_.Await(tpx::TPX_RECEIVED_TRANSACTION, seen_requests_));
    ASSERT_TRUE(posted_.Await(tpx::TPX_RECEIVED_TRANSACTION_REPLY, seen_replies_));
    char query[512];
    TransactionHandle handle = nullptr;
    while (tpx::TransactionGet(&handle, nullptr, nullptr, query, nullptr, nullptr, nullptr)) {
      received_.push_back(query);
      monitor_.HandleMessage(query, 1);
      APL_TransactionReply(handle, 1, "");
    }
    std::uint32_t status = 0;
    while (tpx::TransactionGetReply(nullptr, nullptr, &status, query, nullptr, nullptr, nullptr,
                                    nullptr)) {
      monitor_.HandleMessage(query, status);
    }
  }

  testing_server::MessagingServer server_;
  testing_server::CtiService cti_;
  PostedCodes posted_;
  std::unique_ptr<e2e::MessageThread> pump_;
  LibraryHost host_;
  CTelephone own_{host_};
  PhoneMonitor monitor_{host_, own_};
  std::vector<std::string> received_;
  std::size_t seen_requests_ = 0;
  std::size_t seen_replies_ = 0;
};

}  // namespace telephony

#endif  // TPX_PROGRAM
