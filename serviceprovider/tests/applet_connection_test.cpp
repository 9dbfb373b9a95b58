// An applet connection over in-process pipes, with the client's account given: the frames that
// other threads hand to it by protocol version, the checks on the database-erase and login-key
// controls, and messages passed to the client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "applet_fixture.h"
#include "serviceprovider/accept.h"
#include "serviceprovider/applet_connection.h"
#include "serviceprovider/smi_object.h"
#include "testing/root_fixture.h"
#include "win32/tickclock.h"

namespace {

using namespace front_door_test;
namespace rec = tpx::sp;
using tpx::wire::GetU32;

std::atomic<int> g_erase_requests{0};

// The accept loop's late-start check reads the time before it takes the applet list, so an
// applet listed meanwhile began after that time: it is not late. One whose start-up is older than
// the limit is cut off.
TEST_F(AppletTest, OnlyAStartUpOlderThanTheLimitIsCutOff) {
  win32::ManualTickClock clock(10'000);
  HANDLE request_read, request_write, reply_read, reply_write;
  ASSERT_TRUE(CreatePipe(&request_read, &request_write, nullptr, 16384));
  ASSERT_TRUE(CreatePipe(&reply_read, &reply_write, nullptr, 16384));
  requests_.reset(request_write);
  replies_.reset(reply_read);
  ASSERT_TRUE(sp::spawn_applet(request_read, reply_write, 2, nullptr));
  for (ULONGLONG now : {9'000ull, 14'999ull}) {
    clock.Set(now);
    sp::AbortLateStartups(5000);
  }
  // Still open: the start-up exchange goes through.
  ASSERT_TRUE(Send(rec::StartupFrame(1, "unit|9")));
  rec::FrameHeader head;
  ASSERT_TRUE(ReadHead(head));
  EXPECT_EQ(head.frame_class, rec::kStartup);
  requests_.reset();
  replies_.reset();
  ASSERT_TRUE(sp::WaitForNoApplets(10000));

  // A second applet that never sends its start-up record is closed once the limit has passed.
  ASSERT_TRUE(CreatePipe(&request_read, &request_write, nullptr, 16384));
  ASSERT_TRUE(CreatePipe(&reply_read, &reply_write, nullptr, 16384));
  requests_.reset(request_write);
  replies_.reset(reply_read);
  clock.Set(20'000);
  ASSERT_TRUE(sp::spawn_applet(request_read, reply_write, 2, nullptr));
  clock.Set(25'000);
  sp::AbortLateStartups(5000);
  EXPECT_TRUE(sp::WaitForNoApplets(10000));
  std::uint8_t byte = 0;
  EXPECT_FALSE(Read(&byte, 1));  // the provider closed its end without answering
}

TEST_F(AppletTest, FramesFromOtherThreadsFollowTheClientsVersion) {
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    Start(version, nullptr);
    With([](sp::AppletConnection& a) {
      a.send_warning(112);
      a.clear_warning(112);
      EXPECT_EQ(a.report_progress(5, 100, 900), a.version() >= 2);
      a.recv_error(20009, false);  // no login pending: nothing is written
      a.recv_error(232, true);
    });
    std::vector<std::uint32_t> seen;  // class * 10 + status
    for (;;) {
      rec::FrameHeader head;
      ASSERT_TRUE(ReadHead(head));
      std::uint8_t rest[12];
      const std::size_t more = head.frame_class == rec::kKeepAlive ? 12 : 4;
      ASSERT_EQ(head.frame_class == rec::kKeepAlive || head.frame_class == rec::kStatus, true)
          << head.frame_class;
      ASSERT_TRUE(Read(rest, more));
      if (head.frame_class == rec::kKeepAlive) {
        EXPECT_EQ(GetU32(rest), 5u);
        EXPECT_EQ(GetU32(rest + 4), 100u);
        EXPECT_EQ(GetU32(rest + 8), 900u);
        seen.push_back(100);
        continue;
      }
      seen.push_back(90 + GetU32(rest));
      if (GetU32(rest) == rec::kStatusConnectionLost) {
        EXPECT_EQ(head.value, 232u);
        break;
      }
      EXPECT_EQ(head.value, 112u);
    }
    const std::vector<std::vector<std::uint32_t>> expected = {{90}, {91, 92, 90}, {91, 92, 100, 90}};
    EXPECT_EQ(seen, expected[version]);
    EXPECT_EQ(Send(rec::CleanupFrame()), true);
    rec::FrameHeader head;
    ASSERT_TRUE(ReadHead(head));
    EXPECT_EQ(head.frame_class, rec::kCleanup);
    requests_.reset();
    ASSERT_TRUE(sp::WaitForNoApplets(10000));
  }
}

TEST_F(AppletTest, DatabaseEraseOnlyForTheProvidersAccountOrRoot) {
  sp::SetAppletServices({[] { ++g_erase_requests; }});
  const win32::PeerIdentity own = Account(::geteuid(), "me"), root = Account(0, "root"),
                            other = Account(::geteuid() + 4242, "intruder");
  const struct {
    const win32::PeerIdentity* peer;
    std::uint32_t result;
  } cases[] = {{&own, 0}, {&root, 0}, {&other, 5}, {nullptr, 5}};
  for (const auto& c : cases) {
    Start(2, c.peer);
    const int before = g_erase_requests;
    rec::ControlReply reply;
    ASSERT_TRUE(Control(rec::kControlDeleteDatabases, {}, reply));
    EXPECT_EQ(reply.result, c.result);
    // The erase is asked for after the answer was written, on the reader thread: the next
    // answer comes after it.
    ASSERT_TRUE(Control(rec::kControlAppletName, {}, reply));
    EXPECT_EQ(g_erase_requests - before, c.result == 0 ? 1 : 0);
    requests_.reset();
    ASSERT_TRUE(sp::WaitForNoApplets(10000));
  }
  sp::SetAppletServices({});
}

TEST_F(AppletTest, ControlsWithoutDataAnswer87) {
  Start(2, nullptr);
  for (std::uint32_t code : {1000u, 1001u, 1002u, 1003u, 2000u}) {
    rec::ControlReply reply;
    ASSERT_TRUE(Control(code, {}, reply));
    EXPECT_EQ(reply.result, 87u) << code;
    EXPECT_TRUE(reply.reply.empty());
  }
  // A short login-key record counts as none.
  rec::ControlReply reply;
  ASSERT_TRUE(Control(2000, std::vector<std::uint8_t>(100, 'a'), reply));
  EXPECT_EQ(reply.result, 87u);
}

TEST_F(AppletTest, LoginKeyQueryOfAnotherAccountGetsNoKey) {
  const win32::PeerIdentity me = Account(::geteuid(), "alice");
  Start(2, &me);
  for (const char* asked : {"alice", "bob"}) {
    rec::LoginKeyQuery q;
    q.windows_user = asked;
    q.server = "SRV";
    q.user = "ALICE";
    q.key = 77;
    rec::ControlReply reply;
    ASSERT_TRUE(Control(rec::kControlLoginKey, q.Write(), reply));
    EXPECT_EQ(reply.result, 0u);
    rec::LoginKeyQuery back;
    ASSERT_TRUE(rec::LoginKeyQuery::Read(reply.reply.data(), reply.reply.size(), back));
    EXPECT_EQ(back.windows_user, asked);
    EXPECT_EQ(back.key, 0u);  // no server knows a login here either way
  }
}

TEST_F(AppletTest, MessagesReachTheClientWholeOrAreDropped) {
  Start(2, nullptr, "Zovaderoriviza|1");
  // A login answer while no login is pending is passed on unchanged.
  SmiMessagePtr login(SMI_GenHeader("ZVK:SRV", "ZVK:TPX", 0, 31, SMI_ANSWER, 9, SMI_OBJTAG_LOGIN, 132));
  std::uint8_t* object = login.get() + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE;
  std::memcpy(object, "ALICE", 5);
  tpx::wire::PutU32(object + 64, 4711);
  auto message = sp::CSmiHdr::FromAppletFlat(login.get(), SMI_HEADER_SIZE + 16 + 132);
  With([&](sp::AppletConnection& a) {
    EXPECT_TRUE(a.recv_object(*message));
    // A document is taken only by the main client serving its recipient: nobody is logged in.
    EXPECT_FALSE(a.try_recv(*message));
  });
  std::vector<std::uint8_t> frame(12 + 4096);
  ASSERT_TRUE(Read(frame.data(), frame.size()));
  std::vector<std::uint8_t> body;
  ASSERT_TRUE(rec::ReadReceivedFrame(frame.data(), frame.size(), body));
  EXPECT_EQ(GetU32(frame.data() + 8), SMI_HEADER_SIZE + 16 + 132);
  EXPECT_EQ(std::memcmp(body.data(), login.get(), SMI_HEADER_SIZE + 16 + 132), 0);

  // Too long for a frame: dropped, and its file deleted.
  const std::string path = (root() / "doc.tmp").string();
  { std::FILE* f = std::fopen(path.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
  sp::CSmiHdr big;
  big.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, path.c_str(), 0));
  std::string filler(4000, 'x');
  big.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_BINARYBLOB, SMI_OBJTYPE_DATA, filler.data(),
                                              static_cast<std::uint32_t>(filler.size())));
  With([&](sp::AppletConnection& a) { EXPECT_FALSE(a.recv_object(big)); });
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  // Nothing was written for it: the next frame is the answer to this request.
  rec::ControlReply reply;
  ASSERT_TRUE(Control(rec::kControlProtocols, {}, reply));
  EXPECT_EQ(reply.result, 0u);
}

TEST_F(AppletTest, AShortMessageAfterALongOneCarriesNothingOfIt) {
  Start(2, nullptr, "Zovaderoriviza|1");
  sp::CSmiHdr long_one;
  const std::string filler(3000, 'x');
  long_one.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_BINARYBLOB, SMI_OBJTYPE_DATA, filler.data(),
                                                   static_cast<std::uint32_t>(filler.size())));
  SmiMessagePtr short_one(SMI_GenHeader("ZVK:SRV", "ZVK:TPX", 0, 31, SMI_ANSWER, 9, SMI_OBJTAG_LOGIN, 132));
  const std::size_t short_size = SMI_HEADER_SIZE + 16 + 132;
  auto second = sp::CSmiHdr::FromAppletFlat(short_one.get(), short_size);
  // Both frames are made on this thread, one after the other.
  With([&](sp::AppletConnection& a) {
    EXPECT_TRUE(a.recv_object(long_one));
    EXPECT_TRUE(a.recv_object(*second));
  });
  std::vector<std::uint8_t> frame(12 + 4096);
  ASSERT_TRUE(Read(frame.data(), frame.size()));
  EXPECT_GT(GetU32(frame.data() + 8), filler.size());
  ASSERT_TRUE(Read(frame.data(), frame.size()));
  ASSERT_EQ(GetU32(frame.data() + 8), short_size);
  EXPECT_EQ(std::memcmp(frame.data() + 12, short_one.get(), short_size), 0);
  EXPECT_TRUE(std::all_of(frame.begin() + 12 + short_size, frame.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
