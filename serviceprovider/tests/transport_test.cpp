// The transport framework over a scripted transport: the reference count as servers open and
// close sessions, the session table, and the receive dispatch to the owning server.
#include "serviceprovider/transport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "win32/errors.h"

namespace {

namespace fs = std::filesystem;
using sp::CSmiHdr;

// Counts open/close and the sessions made; can be told to fail opening or session creation.
class FakeTransport : public sp::CTransport {
 public:
  // The first string is what the browse handler later gets as its transport argument, because a
  // browse event itself carries only a name and an address.
  FakeTransport() : CTransport("FAKE", "Transport") {}
  bool check_address(const std::string& a) override { return a.find('/') == std::string::npos; }
  bool open(void*) override {
    ++opens;
    return open_ok;
  }
  void close() override { ++closes; }
  std::uint32_t create_session(const std::string& address) override {
    // Leaves before anything is recorded, so a refused session shows up in neither created nor
    // live. The 0 means failure and cannot clash with a real id, since those count up from 100.
    if (!create_ok) return 0;
    created.push_back(address);
    const std::uint32_t id = next_id++;
    live.insert(id);
    return id;
  }
  void delete_session(std::uint32_t id) override { live.erase(id); }
  bool send_to_session(std::uint32_t id, std::uint32_t applet, const CSmiHdr&) override {
    sent.emplace_back(id, applet);
    return true;
  }
  HANDLE start_browser(const std::string&, DWORD* error) override {
    *error = ERROR_NOT_SUPPORTED;
    return nullptr;
  }
  bool _tioctl(std::uint32_t, std::uint32_t, std::uint32_t, bool, void*, std::uint32_t) override {
    return false;
  }

  int opens = 0, closes = 0;
  bool open_ok = true, create_ok = true;
  std::uint32_t next_id = 100;
  std::vector<std::string> created;
  std::set<std::uint32_t> live;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;
};

// Stands in for the server that owns a session and records what the dispatch hands it, arguments
// in the order they arrived.
class FakeServer : public sp::SessionOwner {
 public:
  // Ownership follows the result: with keep set the header is moved out and true returned,
  // otherwise the caller still holds the message and has to dispose of it.
  bool receive(std::uint32_t applet, std::unique_ptr<CSmiHdr>& header) override {
    received.push_back(applet);
    if (keep) kept = std::move(header);
    return keep;
  }
  void network_error(std::uint32_t reason, bool down) override { errors.emplace_back(reason, down); }
  bool progress(std::uint32_t applet, std::uint32_t call, std::uint32_t sent, std::uint32_t rem) override {
    progresses.push_back({applet, call, sent, rem});
    return true;
  }
  bool keep = true;
  std::unique_ptr<CSmiHdr> kept;
  std::vector<std::uint32_t> received;
  std::vector<std::pair<std::uint32_t, bool>> errors;
  std::vector<std::vector<std::uint32_t>> progresses;
};

TEST(TransportTest, SessionsHoldOneReferenceEachAndTheLastCloseClosesTheTransport) {
  FakeTransport t;
  FakeServer a, b;
  const auto ida = t.open_session(&a, "host1:1107");
  ASSERT_NE(ida, 0u);
  EXPECT_EQ(t.open_session(&a, "host1:1107"), ida);  // same server: same session, no new one
  EXPECT_EQ(t.created.size(), 1u);
  EXPECT_EQ(t.reference_count(), 1u);
  const auto idb = t.open_session(&b, "host2");
  EXPECT_NE(idb, ida);
  EXPECT_EQ(t.reference_count(), 2u);
  // Two sessions but one open: the transport is opened when the count leaves 0, not once per
  // session.
  EXPECT_EQ(t.opens, 1);

  t.close_session(ida);
  EXPECT_EQ(t.live.count(ida), 0u);
  EXPECT_EQ(t.reference_count(), 1u);
  EXPECT_EQ(t.closes, 0);
  t.close_session(ida);  // unknown by now: ignored
  // Counting the repeated close would bring this to 0 and close the transport while idb still uses
  // it.
  EXPECT_EQ(t.reference_count(), 1u);

  // Another user of the transport keeps it open past the last session.
  ASSERT_TRUE(t.try_open(nullptr));
  // try_open leaves the count as it was, so idb still holds the only reference and closing it
  // takes the count from 1 to 0.
  EXPECT_EQ(t.reference_count(), 1u);
  t.close_session(idb);
  EXPECT_EQ(t.reference_count(), 0u);
  EXPECT_EQ(t.closes, 1);
  EXPECT_EQ(t.session_count(), 0u);

  // Opened again on demand.
  EXPECT_NE(t.open_session(&a, "host1"), 0u);
  // The count had dropped to 0, so this session needs a second open.
  EXPECT_EQ(t.opens, 2);
}

TEST(TransportTest, FailuresTakeNoReference) {
  FakeTransport t;
  FakeServer a;
  t.open_ok = false;
  EXPECT_EQ(t.open_session(&a, "host"), 0u);
  EXPECT_FALSE(t.try_open(nullptr));
  EXPECT_EQ(t.reference_count(), 0u);

  t.open_ok = true;
  t.create_ok = false;
  EXPECT_EQ(t.open_session(&a, "host"), 0u);
  EXPECT_EQ(t.reference_count(), 0u);  // opened and closed again
  // Exactly 1 also shows that the two failed opens above led to no close.
  EXPECT_EQ(t.closes, 1);  // the transport it opened for the session is closed again
  EXPECT_EQ(t.session_count(), 0u);

  // The preset 7 makes it visible that browse writes the result itself, even when it returns no
  // handle.
  DWORD result = 7;
  EXPECT_EQ(t.browse("*", &result), nullptr);
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(t.browse_all(true));
  EXPECT_EQ(t.reference_count(), 0u);
}

TEST(TransportTest, SendAndReceiveGoThroughTheTable) {
  FakeTransport t;
  // The transport_recv_* functions take no transport argument and find this one through the
  // registered instance. It is a local object, so the registration is taken back before the test
  // ends.
  sp::set_transport_instance(&t);
  FakeServer a;
  const auto id = t.open_session(&a, "host");
  CSmiHdr h;
  EXPECT_TRUE(t.send(id, 17, h));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0], std::make_pair(id, 17u));
  // Cleared first so that the code read below can only come from the failing send. The only
  // session has id 100, which makes id + 1 unknown.
  SetLastError(0);
  EXPECT_FALSE(t.send(id + 1, 17, h));
  EXPECT_EQ(GetLastError(), sp::kErrorUnknownSession);

  EXPECT_TRUE(sp::transport_recv_object(id, 17, std::make_unique<CSmiHdr>()));
  EXPECT_TRUE(sp::transport_recv_error(id, 10054, true));
  EXPECT_TRUE(sp::transport_recv_progress(id, 17, 5, 100, 200));
  EXPECT_EQ(a.received, std::vector<std::uint32_t>{17});
  ASSERT_EQ(a.errors.size(), 1u);
  EXPECT_EQ(a.errors[0], std::make_pair(10054u, true));
  EXPECT_EQ(a.progresses, (std::vector<std::vector<std::uint32_t>>{{17, 5, 100, 200}}));

  // A message the server does not take is dropped with its files, also for a session that has
  // just left the table.
  const fs::path dir = fs::temp_directory_path() / ("transport_test_" + std::to_string(::getpid()));
  // The process id in the name keeps test runs side by side out of each other's files.
  fs::create_directories(dir);
  // Builds a message that refers to a real file on disk. The path is returned next to it because
  // the message is moved away before the file is checked.
  auto with_file = [&](const char* name) {
    const auto path = (dir / name).string();
    std::ofstream(path) << "content";
    auto m = std::make_unique<CSmiHdr>();
    m->AddObject(std::make_unique<sp::CSmiObj>(2, SMI_OBJTYPE_FILE, path.c_str(), 7));
    return std::make_pair(path, std::move(m));
  };
  a.keep = false;
  auto [p1, m1] = with_file("refused");
  EXPECT_FALSE(sp::transport_recv_object(id, 3, std::move(m1)));
  EXPECT_FALSE(fs::exists(p1));
  // From here the id is no longer in the table, so the late message, the error and the progress
  // report all find no owner and return false.
  t.close_session(id);
  auto [p2, m2] = with_file("late");
  EXPECT_FALSE(sp::transport_recv_object(id, 3, std::move(m2)));
  EXPECT_FALSE(fs::exists(p2));
  EXPECT_FALSE(sp::transport_recv_error(id, 10054, false));
  EXPECT_FALSE(sp::transport_recv_progress(id, 3, 1, 1, 1));
  fs::remove_all(dir);
  sp::set_transport_instance(nullptr);
}

TEST(TransportTest, BrowseEventsReachTheHandler) {
  FakeTransport t;
  sp::set_transport_instance(&t);
  std::vector<std::string> seen;
  t.set_browse_result_handler([&](const std::string& n, const std::string& tr, const std::string& a) {
    seen = {n, tr, a};
  });
  // Through the stream form and back, as a browse thread hands it over.
  std::stringstream s;
  sp::CBrowseEvent("SRV1", "127.0.0.1:1113").write(s);
  auto event = std::make_unique<sp::CBrowseEvent>("", "");
  event->read(s);
  // No session is open in this test, so the event reaches the handler without an entry in the
  // session table.
  EXPECT_TRUE(sp::transport_recv_object(0, 0, std::move(event)));
  EXPECT_EQ(seen, (std::vector<std::string>{"SRV1", "FAKE", "127.0.0.1:1113"}));
  // An object that is not a browse event is not taken, and _recvioctl reports that with false.
  sp::CSmiBasic other(42, 2, false);
  EXPECT_FALSE(t._recvioctl(other));
  sp::set_transport_instance(nullptr);
}

}  // namespace
