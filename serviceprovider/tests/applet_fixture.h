// A fixture for tests of one applet connection over in-process pipes: the test plays the
// client, writing requests and reading what the provider writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "front_door_client.h"
#include "serviceprovider/accept.h"
#include "serviceprovider/applet_connection.h"
#include "testing/root_fixture.h"

namespace front_door_test {

namespace rec = tpx::sp;

// One connection: the test writes requests and reads what the provider writes.
class AppletTest : public testing_support::RootTest {
 protected:
  void Start(int version, const win32::PeerIdentity* peer, const std::string& text = "unit|9") {
    HANDLE request_read, request_write, reply_read, reply_write;
    ASSERT_TRUE(CreatePipe(&request_read, &request_write, nullptr, 16384));
    ASSERT_TRUE(CreatePipe(&reply_read, &reply_write, nullptr, 16384));
    requests_.reset(request_write);
    replies_.reset(reply_read);
    ASSERT_TRUE(sp::spawn_applet(request_read, reply_write, version, peer));
    ASSERT_TRUE(Send(rec::StartupFrame(1, text)));
    rec::FrameHeader head;
    ASSERT_TRUE(ReadHead(head));
    ASSERT_EQ(head.frame_class, rec::kStartup);
    rec::ControlReply name;
    ASSERT_TRUE(Control(rec::kControlAppletName, {}, name));
    const std::string full(name.reply.begin(), name.reply.end() - 1);
    id_ = static_cast<std::uint32_t>(std::stoul(full.substr(full.rfind('.') + 1)));
  }
  void TearDown() override {
    requests_.reset();
    EXPECT_TRUE(sp::WaitForNoApplets(10000));
    RootTest::TearDown();
  }
  bool Send(const std::vector<std::uint8_t>& frame) { return WriteAll(requests_, frame.data(), frame.size()); }
  bool Read(void* buffer, std::size_t size) { return ReadAll(replies_, buffer, size); }
  bool ReadHead(rec::FrameHeader& head) {
    std::uint8_t raw[rec::kFrameHeaderSize];
    return Read(raw, sizeof raw) && rec::FrameHeader::Read(raw, sizeof raw, head);
  }
  bool Control(std::uint32_t code, const std::vector<std::uint8_t>& input, rec::ControlReply& out) {
    std::uint8_t head[16];
    if (!Send(rec::ControlFrame(code, input.data(), input.size())) || !Read(head, sizeof head))
      return false;
    std::vector<std::uint8_t> whole(head, head + sizeof head);
    whole.resize(16 + tpx::wire::GetU32(head + 12));
    return Read(whole.data() + 16, whole.size() - 16) &&
           rec::ReadControlAnswer(whole.data(), whole.size(), out);
  }
  // Reads a received-message frame; the message (its length as the frame gives it).
  bool ReadMessage(std::vector<std::uint8_t>& message) {
    std::vector<std::uint8_t> frame(12 + 4096);
    if (!Read(frame.data(), frame.size()) || !rec::ReadReceivedFrame(frame.data(), frame.size(), message))
      return false;
    message.resize(std::min<std::size_t>(message.size(), tpx::wire::GetU32(frame.data() + 8)));
    return true;
  }
  // Runs fn on the connection; fails the test when it is gone.
  template <class Fn>
  void With(Fn fn) {
    ASSERT_TRUE(sp::WithApplet(id_, [&](sp::AppletConnection& a) { fn(a); }));
  }

  Handle requests_, replies_;
  std::uint32_t id_ = 0;
};

inline win32::PeerIdentity Account(uid_t uid, const std::string& name) {
  win32::PeerIdentity p;
  p.processId = 1;
  p.uid = uid;
  p.userName = name;
  return p;
}

}  // namespace front_door_test
