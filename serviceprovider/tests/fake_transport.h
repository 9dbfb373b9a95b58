// A transport for tests of the server list and its servers: sessions are numbers, sent objects
// are recorded (or refused, or fail with a network error, as the test asks), the endpoint
// control answers a fixed address, and a browse answers from a thread of its own with the
// entry the test configured.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serviceprovider/smi_object.h"
#include "serviceprovider/socket_stream.h"
#include "serviceprovider/transport.h"
#include "win32/thread.h"

namespace sp_test {

class FakeTransport : public sp::CTransport {
 public:
  struct Sent {
    std::uint32_t session;
    std::uint32_t applet;
    std::unique_ptr<sp::CSmiHdr> header;
  };

  FakeTransport() : sp::CTransport("ZVK:TCPIP", "TCP/IP") {}

  bool check_address(const std::string& address) override {
    return !address.empty() && address.find_first_of("/\\?*") == std::string::npos;
  }
  bool open(void*) override { return open_ok; }
  void close() override {}
  std::uint32_t create_session(const std::string& address) override {
    std::lock_guard<std::mutex> hold(lock);
    if (!sessions_ok) return 0;
    addresses.push_back(address);
    ++live_sessions;
    return ++last_session;
  }
  void delete_session(std::uint32_t) override {
    if (before_delete) before_delete();
    std::lock_guard<std::mutex> hold(lock);
    --live_sessions;
  }
  bool session_ready(std::uint32_t session) override {
    std::lock_guard<std::mutex> hold(lock);
    return session != connecting_session;
  }
  bool send_to_session(std::uint32_t session, std::uint32_t applet, const sp::CSmiHdr& object) override {
    if (before_send) before_send();
    std::unique_lock<std::mutex> hold(lock);
    if (session == connecting_session) {
      // Its connection is being made: the send waits until the test lets it go on.
      ++waiting_for_connection;
      sent_cv.notify_all();
      sent_cv.wait(hold, [&] { return connecting_session != session; });
    }
    if (send_error) throw sp::network_error(send_error);
    if (!send_ok) return false;
    sent.push_back({session, applet, std::make_unique<sp::CSmiHdr>(object)});
    sent_cv.notify_all();
    return true;
  }
  // Ends the connecting of connecting_session: its waiting sends go on.
  void Connected() {
    std::lock_guard<std::mutex> hold(lock);
    connecting_session = 0;
    sent_cv.notify_all();
  }
  bool WaitForConnectionWaiters(int count) {
    std::unique_lock<std::mutex> hold(lock);
    return sent_cv.wait_for(hold, std::chrono::seconds(30), [&] { return waiting_for_connection >= count; });
  }
  // Waits until `count` objects have been sent; false after a wait only a broken provider needs.
  bool WaitForSent(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return sent_cv.wait_for(hold, std::chrono::seconds(30), [&] { return sent.size() >= count; });
  }
  HANDLE start_browser(const std::string& target, DWORD* error) override {
    *error = 0;
    browsed.push_back(target);
    if (!browse_runs) return nullptr;
    return CreateThread(nullptr, 0, &BrowseThread, this, 0, nullptr);
  }
  bool _tioctl(std::uint32_t, std::uint32_t code, std::uint32_t in_value, bool has_in_value,
               void* out, std::uint32_t size) override {
    if (code != sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT || !out) return false;
    std::string text = "ZVK:TCPIP/127.0.0.1:8968;" + std::to_string(has_in_value ? in_value : 0);
    if (text.size() >= size) return false;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<char*>(out));
    return true;
  }

  std::size_t sent_count() {
    std::lock_guard<std::mutex> hold(lock);
    return sent.size();
  }

  std::mutex lock;
  std::condition_variable sent_cv;
  // Run at the start of every send and every session deletion (the test may hold them there).
  std::function<void()> before_send, before_delete;
  bool open_ok = true;
  bool sessions_ok = true;
  bool send_ok = true;
  std::uint32_t send_error = 0;
  std::uint32_t last_session = 100;
  // A session whose connection is being made: not ready, and its sends wait (see Connected).
  std::uint32_t connecting_session = 0;
  int waiting_for_connection = 0;
  int live_sessions = 0;
  std::vector<std::string> addresses;
  std::vector<Sent> sent;
  std::vector<std::string> browsed;
  // Whether a browse thread starts, what it hears ((system name, contact address) or nothing)
  // and its exit code when it hears nothing.
  bool browse_runs = true;
  std::optional<std::pair<std::string, std::string>> browse_answer;
  DWORD browse_exit = 0;

 private:
  static DWORD WINAPI BrowseThread(void* self) {
    auto* t = static_cast<FakeTransport*>(self);
    if (!t->browse_answer) return t->browse_exit;
    t->_recvioctl(sp::CBrowseEvent(t->browse_answer->first, t->browse_answer->second));
    return 1;
  }
};

}  // namespace sp_test
